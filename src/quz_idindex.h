// quz_idindex.h --
//
//     The index of one identifier of a relation: the key of a tuple's values
//     at the identifier's attributes -> the slot that holds the tuple. Keys
//     are compared as their encodings (quz_key.h): two tuples share a key
//     exactly when their values there are equal.
//
//     An identifier of one integer attribute keeps the keys that are the
//     encoding of an integer in the range of long as that integer, hashed
//     as an integer, without making the encoding; its other keys (the empty
//     string, a number beyond long) and the keys of every other identifier
//     are kept as encodings in a Tcl string-keyed table.

#ifndef QUZ_IDINDEX_H
#define QUZ_IDINDEX_H

#include <tcl.h>

#include <vector>

#include "quz_memory.h"
#include "quz_tuple.h"
#include "quz_vector.h"

class Quz_IdIndex {
public:
    // An index of the identifier at `positions` of `heading`; the positions
    // outlive it.
    Quz_IdIndex(Quz_TupleHeading *heading, Quz_IntVector *positions);
    ~Quz_IdIndex();
    Quz_IdIndex(const Quz_IdIndex &) = delete;
    Quz_IdIndex &operator=(const Quz_IdIndex &) = delete;

    int size() const { return count_; }
    // The slot of the key of `tuple`'s values at `positions` (as many as
    // the identifier has, in its order; each read through `orderMap` when
    // that is given), or -1 when no tuple has it.
    int find(Quz_Tuple *tuple, Quz_IntVector *positions, Quz_IntVector *orderMap);
    // Enters the key of `tuple` (in the relation's order) for `slot`.
    // Results: false, entering nothing, when the key is there already.
    bool insert(Quz_Tuple *tuple, int slot);
    // Removes the key of `tuple`, which must be there.
    void erase(Quz_Tuple *tuple);
    // Gives every entry the slot `newSlots[slot]`, and fits the tables to
    // the entries (after many erasures).
    void renumber(const int *newSlots);
    // Makes this index (empty, of the same identifier) a copy of `other`.
    void copyFrom(const Quz_IdIndex &other);

private:
    struct Entry {
        long number;
        int slot;   // -1: empty
    };
    // Reads a key held as an integer from an integer value, without its
    // encoding: true with *number, else false (the key is to be encoded).
    bool readInteger(Quz_Tuple *tuple, Quz_IntVector *positions, Quz_IntVector *orderMap, long *number) const;
    // Encodes the key into `encoding` (initialised by the caller): true with
    // *number when it is the encoding of an integer held as such.
    bool encode(Quz_Tuple *tuple, Quz_IntVector *positions, Quz_IntVector *orderMap, long *number,
                Tcl_DString *encoding) const;
    size_t home(long number) const;
    // The entry of `number`, or the empty one where it would go.
    size_t probe(long number) const;
    void resize(size_t capacity);
    Tcl_HashTable *texts();

    Quz_IntVector *positions_;
    bool integerKeys_;
    int count_;
    int integers_;   // of count_, the keys held as integers
    std::vector<Entry, Quz_StdAllocator<Entry>> entries_;   // a power of two, at most half full; or empty
    Tcl_HashTable *texts_;                                  // the keys held as encodings; owned, or null
};

#endif
