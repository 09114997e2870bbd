// quz_keyindex.h --
//
//     Numbering of distinct keys: the grouping, projection, join and closure
//     operators ask it for the number of the key of some of a tuple's values,
//     the values encoded as by Quz_AttributeAppendKey. A key that is one
//     integer value is held and compared as that integer, without making its
//     encoding; other keys are encoded into a reused buffer, hashed, and kept
//     as bytes. Two keys get one number exactly when their encodings are
//     equal: a hash only picks the slot, and the keys themselves are compared.

#ifndef QUZ_KEYINDEX_H
#define QUZ_KEYINDEX_H

#include <tcl.h>

#include <cstddef>
#include <vector>

#include "quz_memory.h"
#include "quz_tuple.h"

class Quz_KeyIndex {
public:
    // `integerKeys`: whether a key may be held as one integer, which is
    // exact when every key is a single value of an integer attribute, on
    // every side that uses the index (see Quz_KeyIndexIntegerKeys).
    // `textParts`, when given, holds one flag per key part: a non-zero flag
    // encodes that part as its value's text (Quz_KeyAppendText)
    // instead of by its attribute's type. The caller keeps it alive.
    explicit Quz_KeyIndex(bool integerKeys, const char *textParts = nullptr);
    ~Quz_KeyIndex();
    Quz_KeyIndex(const Quz_KeyIndex &) = delete;
    Quz_KeyIndex &operator=(const Quz_KeyIndex &) = delete;

    // The number of the key of `tuple`'s values at the `count` positions
    // `positions`, encoded by the tuple's attributes; a key not yet known
    // gets the next number (from 0) and sets *isNew.
    int add(Quz_Tuple *tuple, const int *positions, int count, bool *isNew);
    // The same number, or -1 for a key not known.
    int find(Quz_Tuple *tuple, const int *positions, int count);
    // How many keys are known.
    int size() const { return static_cast<int>(keys_.size()); }

private:
    struct Key {
        size_t hash;
        long number;     // the integer, when length is -1
        size_t offset;   // else the encoding's bytes in bytes_
        int length;
    };
    // Reads the key into probe_ (and the buffer for an encoding).
    void read(Quz_Tuple *tuple, const int *positions, int count);
    bool matches(const Key &key) const;
    // The slot of the probe's key: one holding its number, or an empty one.
    size_t slotOf() const;
    void grow();

    bool integerKeys_;
    const char *textParts_;
    Key probe_;
    Tcl_DString encoding_;
    std::vector<char, Quz_StdAllocator<char>> bytes_;
    std::vector<Key, Quz_StdAllocator<Key>> keys_;   // by number
    std::vector<int, Quz_StdAllocator<int>> slots_;  // key numbers, -1 empty; a power of two
};

// Whether keys of the `count` attributes at `positions` of `heading` (and,
// when `other` is given, at `otherPositions` of it) may be held as
// integers: a single attribute, of an integer type on each side.
bool Quz_KeyIndexIntegerKeys(Quz_TupleHeading *heading, const int *positions, int count,
                             Quz_TupleHeading *other = nullptr, const int *otherPositions = nullptr);

#endif
