// quz_keyindex.cpp --
//
//     An open-addressed hash table of key numbers, probed linearly; the keys
//     themselves stand in a vector by number, their encodings in one block.

#include "quz_keyindex.h"

#include <cstring>

#include "quz_attribute.h"
#include "quz_key.h"
#include "quz_tupleheading.h"

namespace {

// Gives each distinct key a number in order of arrival and finds that number again from a tuple.
// Both find and add first call read, which leaves the key in probe_ and encoding_, and then
// slotOf, which compares it with the stored keys. Each read overwrites that shared state, so a
// slot must be used before the next read.
constexpr size_t firstSlots = 64;

// FNV-1a over the bytes, then mixed, so that the low bits that pick a slot
// depend on every byte.
size_t
hashBytes(const char *bytes, int length)
{
    unsigned long long h = 0xcbf29ce484222325ULL;
    for (int i = 0; i < length; ++i) {
        h = (h ^ static_cast<unsigned char>(bytes[i])) * 0x100000001b3ULL;
    }
    return Quz_KeyMixInteger(h);
}

} // namespace

Quz_KeyIndex::Quz_KeyIndex(bool integerKeys, const char *textParts)
    : integerKeys_(integerKeys), textParts_(textParts), probe_(), slots_(firstSlots, -1)
{
    Tcl_DStringInit(&encoding_);
}

Quz_KeyIndex::~Quz_KeyIndex()
{
    Tcl_DStringFree(&encoding_);
}

void
Quz_KeyIndex::read(Quz_Tuple *tuple, const int *positions, int count)
{
    if (integerKeys_ && Quz_KeyReadInteger(tuple->values[positions[0]], &probe_.number)) {
        probe_.hash = Quz_KeyMixInteger(static_cast<unsigned long long>(probe_.number));
        // A length of -1 marks an integer key, which has no bytes; an encoded key's length is
        // never negative.
        probe_.length = -1;
        return;
    }
    Tcl_DStringSetLength(&encoding_, 0);
    for (int i = 0; i < count; ++i) {
        Tcl_Obj *value = tuple->values[positions[i]];
        // Flagged parts are compared by their text, the others by their attribute's kind.
        if (textParts_ != nullptr && textParts_[i] != 0) {
            Quz_KeyAppendText(value, &encoding_);
        } else {
            Quz_AttributeAppendKey(Quz_TupleHeadingFetch(tuple->heading, positions[i]), value, &encoding_);
        }
    }
    probe_.length = Tcl_DStringLength(&encoding_);
    probe_.hash = hashBytes(Tcl_DStringValue(&encoding_), probe_.length);
}

bool
Quz_KeyIndex::matches(const Key &key) const
{
    if (key.hash != probe_.hash || key.length != probe_.length) {
        return false;
    }
    // Equal lengths are established by now: 0 means two empty encodings, and -1 leaves just the
    // numbers to compare.
    if (key.length <= 0) {
        return key.length == 0 || key.number == probe_.number;
    }
    return std::memcmp(bytes_.data() + key.offset, Tcl_DStringValue(&encoding_), static_cast<size_t>(key.length)) == 0;
}

size_t
Quz_KeyIndex::slotOf() const
{
    size_t mask = slots_.size() - 1;
    size_t slot = probe_.hash & mask;
    // Stops at the matching key or an empty slot; one exists because the table is kept at most
    // half full.
    while (slots_[slot] >= 0 && !matches(keys_[static_cast<size_t>(slots_[slot])])) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

void
Quz_KeyIndex::grow()
{
    // Doubling from 64 keeps the size a power of two for the mask. Stored hashes suffice to place
    // the keys again, and being distinct they need no comparing.
    slots_.assign(2 * slots_.size(), -1);
    size_t mask = slots_.size() - 1;
    for (size_t number = 0; number < keys_.size(); ++number) {
        size_t slot = keys_[number].hash & mask;
        while (slots_[slot] >= 0) {
            slot = (slot + 1) & mask;
        }
        slots_[slot] = static_cast<int>(number);
    }
}

int
Quz_KeyIndex::find(Quz_Tuple *tuple, const int *positions, int count)
{
    read(tuple, positions, count);
    // An empty slot holds -1, which is thus the answer for an absent key.
    return slots_[slotOf()];
}

int
Quz_KeyIndex::add(Quz_Tuple *tuple, const int *positions, int count, bool *isNew)
{
    read(tuple, positions, count);
    size_t slot = slotOf();
    *isNew = slots_[slot] < 0;
    if (!*isNew) {
        return slots_[slot];
    }
    Key key = probe_;
    if (key.length >= 0) {
        // An offset stays valid when bytes_ reallocates, where a pointer would not.
        key.offset = bytes_.size();
        bytes_.insert(bytes_.end(), Tcl_DStringValue(&encoding_), Tcl_DStringValue(&encoding_) + key.length);
    }
    int number = size();
    keys_.push_back(key);
    slots_[slot] = number;
    // At most half full, so that probes stay short.
    if (2 * keys_.size() > slots_.size()) {
        // The new key must already be in keys_, from which grow rebuilds the slots. The 33rd key
        // gives 66 > 64 and leads to 128 slots.
        grow();
    }
    return number;
}

bool
Quz_KeyIndexIntegerKeys(Quz_TupleHeading *heading, const int *positions, int count, Quz_TupleHeading *other,
                        const int *otherPositions)
{
    // With a second heading both attributes must be integers, since the two sides' keys have to
    // take the same form to match.
    return count == 1 && Quz_AttributeIsInteger(Quz_TupleHeadingFetch(heading, positions[0])) &&
           (other == nullptr || Quz_AttributeIsInteger(Quz_TupleHeadingFetch(other, otherPositions[0])));
}
