// quz_digest.cpp --
//
//     SipHash-2-4, run as two lanes with independent 128-bit keys over the
//     same bytes, so that the digest has 128 bits. The keys mix the clock,
//     the address space layout and a counter at first use.

#include "quz_digest.h"

#include <tcl.h>

#include <cstring>

namespace {

// Reduces a stream of bytes to 32 hexadecimal digits by feeding the same 8-byte words to two hash
// lanes that start from different keys. Construction seeds the lanes, add() compresses whole words
// and holds back a remainder, and finish() folds in that remainder and the length before it writes
// the digits. Since finish() alters the lanes, an object gives one digest and takes no input after
// it.
constexpr uint64_t
rotl(uint64_t x, int b)
{
    return (x << b) | (x >> (64 - b));
}

// splitmix64, to spread the few bits of entropy over the keys.
uint64_t
mix(uint64_t &state)
{
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

struct Keys {
    uint64_t k[4];
    Keys()
    {
        Tcl_Time now;
        Tcl_GetTime(&now);
        uint64_t state = static_cast<uint64_t>(now.sec) * 1000003u ^ static_cast<uint64_t>(now.usec);
        state ^= reinterpret_cast<uintptr_t>(this) ^ (reinterpret_cast<uintptr_t>(&now) << 17);
        for (uint64_t &key : k) {
            key = mix(state);
        }
    }
};

const Keys &
keys()
{
    // Built at the first call and then kept, so equal bytes give equal digests within a process;
    // digests of different processes are not comparable.
    static const Keys chosen;
    return chosen;
}

} // namespace

Quz_Digest::Quz_Digest() : pending_(0), pendingCount_(0), total_(0)
{
    const Keys &k = keys();
    for (int i = 0; i < 2; ++i) {
        uint64_t k0 = k.k[2 * i], k1 = k.k[2 * i + 1];
        lanes_[i] = {k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
                     k1 ^ 0x7465646279746573ULL};
    }
}

void
Quz_Digest::round(Lane &l)
{
    l.v0 += l.v1; l.v1 = rotl(l.v1, 13); l.v1 ^= l.v0; l.v0 = rotl(l.v0, 32);
    l.v2 += l.v3; l.v3 = rotl(l.v3, 16); l.v3 ^= l.v2;
    l.v0 += l.v3; l.v3 = rotl(l.v3, 21); l.v3 ^= l.v0;
    l.v2 += l.v1; l.v1 = rotl(l.v1, 17); l.v1 ^= l.v2; l.v2 = rotl(l.v2, 32);
}

void
Quz_Digest::compress(uint64_t word)
{
    for (Lane &l : lanes_) {
        l.v3 ^= word;
        round(l);
        round(l);
        l.v0 ^= word;
    }
}

// How the input is split over calls does not change the digest. After 3 bytes and then 10, the
// first 5 of the 10 complete the pending word and the last 5 wait, just as for 13 bytes at once.
void
Quz_Digest::add(const char *bytes, size_t length)
{
    total_ += length;
    size_t i = 0;
    for (; i < length && pendingCount_ != 0; ++i) {
        takeByte(bytes[i]);
    }
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof(word));   // little-endian, as SipHash reads it
        compress(word);
    }
    for (; i < length; ++i) {
        takeByte(bytes[i]);
    }
}

void
Quz_Digest::takeByte(char byte)
{
    // The unsigned cast keeps a byte of 0x80 or more from sign-extending over the bytes above it.
    pending_ |= static_cast<uint64_t>(static_cast<unsigned char>(byte)) << (8 * pendingCount_);
    if (++pendingCount_ == 8) {
        compress(pending_);
        pending_ = 0;
        pendingCount_ = 0;
    }
}

void
Quz_Digest::finish(char hex[32])
{
    // At most 7 bytes are pending here, so the top byte is free for the length modulo 256.
    compress(pending_ | (total_ << 56));
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 2; ++i) {
        Lane &l = lanes_[i];
        l.v2 ^= 0xff;
        for (int r = 0; r < 4; ++r) {
            round(l);
        }
        uint64_t h = l.v0 ^ l.v1 ^ l.v2 ^ l.v3;
        for (int d = 0; d < 16; ++d) {
            hex[16 * i + d] = digits[(h >> (60 - 4 * d)) & 0xf];
        }
    }
}
