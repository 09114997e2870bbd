// quz_digest.h --
//
//     A keyed 128-bit digest (two lanes of SipHash-2-4 under independent
//     keys) for the key encoding of values too long to enter a key as their
//     bytes. The keys are chosen once per process, so that a script cannot
//     choose two texts that collide.

#ifndef QUZ_DIGEST_H
#define QUZ_DIGEST_H

#include <cstddef>
#include <cstdint>

class Quz_Digest {
public:
    Quz_Digest();
    void add(const char *bytes, size_t length);
    // The digest of everything added, as 32 hexadecimal digits (no
    // terminator is written).
    void finish(char hex[32]);

private:
    struct Lane {
        uint64_t v0, v1, v2, v3;
    };
    static void round(Lane &l);
    void compress(uint64_t word);
    void takeByte(char byte);
    Lane lanes_[2];
    uint64_t pending_;        // bytes not yet making a whole word, low first
    int pendingCount_;
    uint64_t total_;          // bytes added
};

#endif
