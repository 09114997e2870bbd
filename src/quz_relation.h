// quz_relation.h --
//
//     Relation values: a relation heading, the tuples in insertion order and
//     one index per identifier (quz_idindex.h). The index makes the body a
//     set: a tuple is stored only if no identifier key clashes. Tuples that
//     an operator knows to be unique are appended without their keys, which
//     enter the index at the first use of it.
//
//     The tuples stand in slots, and the index gives a tuple's slot. Erasing
//     a tuple leaves its slot empty (a hole), so that no later tuple moves
//     and no key is entered again: erasing costs the same whatever the
//     relation's size. Holes are removed all at once (the relation is
//     compacted) by the first use that walks the tuples in order or reaches
//     one by its place: Quz_RelationBegin, Quz_RelationEnd, Quz_RelationTupleAt
//     and everything built on them see the tuples with no holes, in order.
//     The slot functions below see the slots as they stand; a relvar changes
//     and undoes its value through them, and its log names slots.

#ifndef QUZ_RELATION_H
#define QUZ_RELATION_H

#include <tcl.h>

#include "quz_heldarray.h"
#include "quz_relationheading.h"
#include "quz_tuple.h"
#include "quz_utils.h"
#include "quz_vector.h"

class Quz_IdIndex;
struct Quz_RelationLayouts;

typedef Quz_Tuple **Quz_RelationIter;

struct Quz_Relation {
    Quz_RelationHeading *heading;   // held with one reference
    Quz_Tuple **slots;              // first slot
    Quz_Tuple **slotsEnd;           // one past the last slot in use
    Quz_Tuple **storageEnd;         // one past the last slot allocated
    int holes;                      // slots in use that hold no tuple (null)
    int indexed;                    // the first `indexed` slots are in the index
    Quz_IdIndex *indexVector;       // idCount indexes: identifier key -> slot; owned, made at first use
    Quz_RelationLayouts *layouts;   // where compactions are recorded, or null; not owned
    Quz_Tuple *firstSlot;           // the storage of a relation of one slot (most results are)
};

Quz_Relation *Quz_RelationNew(Quz_RelationHeading *heading);
void Quz_RelationDelete(Quz_Relation *relation);
int Quz_RelationDegree(const Quz_Relation *relation);
inline int
Quz_RelationCardinality(const Quz_Relation *relation)
{
    return static_cast<int>(relation->slotsEnd - relation->slots) - relation->holes;
}
int Quz_RelationCapacity(const Quz_Relation *relation);
// Removes the holes: the tuples move down in order, the index follows.
void Quz_RelationCompact(Quz_Relation *relation);
inline Quz_RelationIter
Quz_RelationBegin(Quz_Relation *relation)
{
    if (relation->holes != 0) {
        Quz_RelationCompact(relation);
    }
    return relation->slots;
}
inline Quz_RelationIter
Quz_RelationEnd(Quz_Relation *relation)
{
    if (relation->holes != 0) {
        Quz_RelationCompact(relation);
    }
    return relation->slotsEnd;
}
void Quz_RelationReserve(Quz_Relation *relation, int n);
Quz_Tuple *Quz_RelationTupleAt(Quz_Relation *relation, int index);
// Quz_RelationTupleInOrder --
//     The tuple to store in `relation` for `tuple`, whose values stand in
//     the order `orderMap` gives (null: the relation's order).
// Results:
//     `tuple` itself when the map is null, else a new tuple with refCount 0.
inline Quz_Tuple *
Quz_RelationTupleInOrder(Quz_Relation *relation, Quz_Tuple *tuple, Quz_IntVector *orderMap)
{
    return orderMap ? Quz_TupleDupOrdered(tuple, relation->heading->tupleHeading, orderMap) : tuple;
}
int Quz_RelationPushBack(Quz_Relation *relation, Quz_Tuple *tuple, Quz_IntVector *orderMap);
// Appends `tuple` (in the relation's order), which the caller knows clashes
// with no tuple of the relation on any identifier; it gains the relation's
// reference.
void Quz_RelationAppendUnique(Quz_Relation *relation, Quz_Tuple *tuple);
int Quz_RelationUpdate(Quz_Relation *relation, Quz_RelationIter pos, Quz_Tuple *tuple,
                       Quz_IntVector *orderMap);
Quz_RelationIter Quz_RelationErase(Quz_Relation *relation, Quz_RelationIter first,
                                   Quz_RelationIter last);

// The slots as they stand, holes included. Slot numbers stay valid until
// the relation is compacted; none of these compacts it.
inline int
Quz_RelationSlotCount(const Quz_Relation *relation)
{
    return static_cast<int>(relation->slotsEnd - relation->slots);
}
// The tuple in `slot`, null for a hole.
Quz_Tuple *Quz_RelationSlotTuple(const Quz_Relation *relation, int slot);
// The slot of the tuple with the key of `keyTuple` for identifier
// `idIndex` (its values read through `orderMap`, when given), or -1.
int Quz_RelationFindSlot(Quz_Relation *relation, int idIndex, Quz_Tuple *keyTuple, Quz_IntVector *orderMap);
// The slot that Quz_RelationFindTupleReference finds, or -1.
int Quz_RelationFindReferenceSlot(Quz_Relation *relation, int idIndex, Quz_Tuple *tuple, Quz_IntVector *attrSet);
// Erases the tuple in `slot`, leaving a hole there.
void Quz_RelationEraseSlot(Quz_Relation *relation, int slot);
// Replaces the tuple in `slot` as Quz_RelationUpdate does.
int Quz_RelationUpdateSlot(Quz_Relation *relation, int slot, Quz_Tuple *tuple, Quz_IntVector *orderMap);
// Puts `tuple`, which clashes with no tuple of the relation, into the hole
// `slot` (the undoing of an erasure).
void Quz_RelationFillSlot(Quz_Relation *relation, int slot, Quz_Tuple *tuple);
// Erases the tuple in the last slot and gives up the slot (the undoing of
// an append).
void Quz_RelationPopSlot(Quz_Relation *relation);
// Compacts the relation when its holes outnumber its tuples, so that it
// holds memory in proportion to its tuples.
void Quz_RelationTrim(Quz_Relation *relation);

// Quz_RelationLayouts --
//     The compactions of a relvar's value while its log may be undone. A
//     log names slots: to undo a change made before a compaction, the
//     layout of that time is brought back first. The record belongs to the
//     relvar, not to a relation, since the value may be read back from its
//     text, and moves with the value to a copy (Quz_RelationCopySlots).
Quz_RelationLayouts *Quz_RelationLayoutsNew();
void Quz_RelationLayoutsDelete(Quz_RelationLayouts *layouts);
// The number of compactions recorded so far: the layout of today.
unsigned Quz_RelationLayoutsEpoch(const Quz_RelationLayouts *layouts);
// Starts or ends recording (a relvar's first log opens, its last closes);
// the end forgets what was recorded.
void Quz_RelationLayoutsRecord(Quz_RelationLayouts *layouts, bool on);
// Forgets the compactions since `epoch` without bringing anything back: the
// relation they were made on is gone (a replaced value comes back).
void Quz_RelationLayoutsRewind(Quz_RelationLayouts *layouts, unsigned epoch);
// Brings back the slots as they stood at `epoch` (no later than today),
// from the compactions of `relation`'s record since then.
void Quz_RelationRestoreLayout(Quz_Relation *relation, unsigned epoch);

const char *Quz_RelationGetIdKey(Quz_Tuple *tuple, Quz_IntVector *positions,
                                 Quz_IntVector *orderMap, Tcl_DString *key);
Quz_RelationIter Quz_RelationFindKey(Quz_Relation *relation, int idIndex, Quz_Tuple *keyTuple,
                                     Quz_IntVector *orderMap);
Quz_RelationIter Quz_RelationFind(Quz_Relation *relation, int idIndex, Quz_Tuple *tuple,
                                  Quz_IntVector *orderMap);
Quz_Relation *Quz_RelationExtract(Quz_Relation *relation, Quz_IntVector *indexes);
Quz_IntVector *Quz_RelationSort(Quz_Relation *relation, Quz_IntVector *attrs, int descending);
// Quz_RelationCompare --
//     Counts the tuples of r1 that r2 also holds.
// Results:
//     That count, or -1 when the headings are not equal. The comparisons
//     below are built on it and give -1 for unequal headings too.
int Quz_RelationCompare(Quz_Relation *r1, Quz_Relation *r2);
int Quz_RelationEqual(Quz_Relation *r1, Quz_Relation *r2);
int Quz_RelationNotEqual(Quz_Relation *r1, Quz_Relation *r2);
int Quz_RelationSubsetOf(Quz_Relation *r1, Quz_Relation *r2);
int Quz_RelationProperSubsetOf(Quz_Relation *r1, Quz_Relation *r2);
int Quz_RelationSupersetOf(Quz_Relation *r1, Quz_Relation *r2);
int Quz_RelationProperSupersetOf(Quz_Relation *r1, Quz_Relation *r2);
int Quz_RelationRenameAttribute(Quz_Relation *relation, const char *oldName, const char *newName,
                                Quz_ErrorInfo *errorInfo);
int Quz_RelationCopy(Quz_Relation *src, Quz_RelationIter first, Quz_RelationIter last,
                     Quz_Relation *dst, Quz_IntVector *orderMap);
// A relation of the same tuples (shared), compacted.
Quz_Relation *Quz_RelationShallowCopy(Quz_Relation *relation);
// A relation of the same tuples in the same slots, holes included, so that
// slot numbers stay valid; a relvar's record of layouts moves to the copy.
Quz_Relation *Quz_RelationCopySlots(Quz_Relation *relation);
Quz_Relation *Quz_RelationDup(Quz_Relation *relation);
// The index of the tuple whose key for identifier `idIndex` is that of
// `tuple`'s values at `attrSet` (a referring tuple's attributes), or -1.
int Quz_RelationFindTupleReference(Quz_Relation *relation, int idIndex, Quz_Tuple *tuple,
                                   Quz_IntVector *attrSet);
const char *Quz_RelationVersion();

// Quz_RelationCheck --
//     Checks a relation against the invariants of its representation: every
//     tuple has the relation's attributes in the relation's order; each
//     identifier's index has one entry per tuple, keyed by that tuple's key
//     and giving its slot; the holes are counted; and, for relations of up to `pairLimit`
//     tuples, two tuples have equal keys for an identifier exactly when
//     their values there are equal.
// Results:
//     Null when all hold, else a description of the first violation found,
//     in a buffer of this thread that the next call overwrites.
const char *Quz_RelationCheck(Quz_Relation *relation, int pairLimit = 64);

// Quz_RelationCheckKeyCounts --
//     Checks `counts`, a table of the tuples of `relation` counted by their
//     key at `positions` (made by Quz_RelationGetIdKey; the value of an
//     entry is its count, and a key that no tuple carries has no entry),
//     against a recount of the relation's tuples.
// Results:
//     Null when they agree, else a description of the first difference, in
//     the buffer that Quz_RelationCheck uses.
const char *Quz_RelationCheckKeyCounts(Quz_Relation *relation, Quz_IntVector *positions, Tcl_HashTable *counts);

// Owns a relation that is not (yet) a result, deleting it at the end of the
// scope unless it was released; null allowed.
using Quz_RelationOwner = Quz_Owner<Quz_Relation, Quz_RelationDelete>;

// Quz_RelationHold --
//     The heading and the tuples of a relation, held for a scope by their own
//     references. A command that runs scripts (traces, loop bodies,
//     expressions) walks the hold, not the relation: a script may shimmer or
//     replace the object that owns the relation, which frees it.
class Quz_RelationHold {
public:
    explicit Quz_RelationHold(Quz_Relation *relation);

    Quz_RelationHeading *heading() const { return heading_.get(); }
    Quz_Tuple *const *begin() const { return tuples_.begin(); }
    Quz_Tuple *const *end() const { return tuples_.end(); }
    int cardinality() const { return tuples_.size(); }
    Quz_Tuple *at(int index) const { return tuples_[index]; }

private:
    Quz_RelationHeadingRef heading_;                                           // one reference
    Quz_HeldArray<Quz_Tuple, Quz_TupleReference, Quz_TupleUnreference> tuples_;   // one reference each
};

#endif
