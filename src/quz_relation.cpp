// quz_relation.cpp --
//
//     Relation values and their identifier index: a vector of tuple slots in
//     insertion order and, per identifier, an index from identifier key to
//     slot. A key is the sequence of the key encodings (quz_key.h)
//     of the tuple's values at the identifier's positions, each by its
//     attribute's type: two tuples share a key exactly when their values
//     there are equal, and the parts keep the values apart, so that (1, 23)
//     and (12, 3) differ.

#include "quz_relation.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "quz_idindex.h"
#include "quz_memory.h"
#include "quz_tupleobj.h"

// Keeps a relation as a growable array of tuple slots with one key index per identifier. The
// indexes are filled lazily: slots from `indexed` on have no entries until completeIndex runs, so
// code that reads or changes an index calls it first. Erasing a tuple leaves a null slot, a hole,
// so the other slot numbers hold; compaction closes the holes and renumbers the indexes. While
// recording is on, a compaction also logs here the slots it removed, and restoring a layout undoes
// that log newest first. Comparison, sorting, copying and the consistency checks are built on
// these slots and indexes.
struct Quz_RelationLayouts {
    unsigned epoch;      // compactions recorded while recording, ever
    bool recording;
    // The slots that each compaction recorded since the last forgetting
    // removed, ascending; the last is the newest, the one that led to epoch.
    std::vector<std::vector<int, Quz_StdAllocator<int>>, Quz_StdAllocator<std::vector<int, Quz_StdAllocator<int>>>>
        removed;
};

namespace {

const char rcsid[] = "quz_relation 0.8.5";

using SlotVector = std::vector<int, Quz_StdAllocator<int>>;

// The identifier indexes are made at their first use: a relation that no
// one searches and that holds at most one tuple (most results) has none.
Quz_IdIndex &
indexOf(Quz_Relation *relation, int idIndex)
{
    Quz_RelationHeading *heading = relation->heading;
    assert(idIndex < heading->idCount);
    if (relation->indexVector == nullptr) {
        // The block is raw memory and each index is constructed in place, so Quz_RelationDelete
        // has to run the destructors itself before it frees the block. All identifiers get their
        // index together; a non-null indexVector therefore means that every one exists.
        relation->indexVector = static_cast<Quz_IdIndex *>(Quz_Alloc(sizeof(Quz_IdIndex) * heading->idCount));
        for (int i = 0; i < heading->idCount; ++i) {
            new (&relation->indexVector[i]) Quz_IdIndex(heading->tupleHeading, heading->identifiers[i]);
        }
    }
    return relation->indexVector[idIndex];
}

int Quz_RelationIndexTuple(Quz_Relation *relation, Quz_Tuple *tuple, int slot);

// Enters the keys of the tuples appended since the index was last used.
void
completeIndex(Quz_Relation *relation)
{
    // Slots below `indexed` have their entries already. A hole counts as done, since it has no
    // key. A clash here means that a tuple was appended without a check although its key was
    // already present.
    for (int slot = relation->indexed; slot < Quz_RelationSlotCount(relation); ++slot) {
        Quz_Tuple *tuple = relation->slots[slot];
        int status = tuple == nullptr || Quz_RelationIndexTuple(relation, tuple, slot);
        assert(status != 0);
        (void)status;
    }
    relation->indexed = Quz_RelationSlotCount(relation);
}

// Entries are erased by key, not by slot, so the tuple must still have the values it was entered
// with, and it must still be held while this runs.
void
Quz_RelationRemoveTupleIndex(Quz_Relation *relation, Quz_Tuple *tuple)
{
    for (int i = 0; i < relation->heading->idCount; ++i) {
        indexOf(relation, i).erase(tuple);
    }
}

// Enters `tuple`'s keys for every identifier with the value `slot`.
// Results:
//     1, or 0 on a clash, with the entries made for this tuple removed again.
int
Quz_RelationIndexTuple(Quz_Relation *relation, Quz_Tuple *tuple, int slot)
{
    int idCount = relation->heading->idCount;
    assert(idCount > 0);
    for (int i = 0; i < idCount; ++i) {
        if (!indexOf(relation, i).insert(tuple, slot)) {
            // Just the identifiers below i have an entry for this tuple. Erasing at i as well
            // would take out the entry of the other tuple, the one that caused the clash.
            for (int j = 0; j < i; ++j) {
                indexOf(relation, j).erase(tuple);
            }
            return 0;
        }
    }
    return 1;
}

void
growIfFull(Quz_Relation *relation)
{
    // Growth is by half plus one: capacities run 1, 2, 4, 7, 11. The extra one matters at the
    // start, where half of 1 is 0 and the array would otherwise not grow.
    if (relation->slotsEnd == relation->storageEnd) {
        int capacity = Quz_RelationCapacity(relation);
        Quz_RelationReserve(relation, capacity + capacity / 2 + 1);
    }
}

// Moves the slots to storage of `capacity` entries, which must be at least the slots in use.
// Iterators into the old storage are invalid afterwards; slot numbers are not affected.
void
resizeStorage(Quz_Relation *relation, int capacity)
{
    int used = Quz_RelationSlotCount(relation);
    // The first slot lies inside the relation record itself and is no block of its own, so it
    // cannot be handed to Quz_Realloc; its content is copied to a new block instead. Later calls
    // take the other branch.
    if (relation->slots == &relation->firstSlot) {
        Quz_Tuple **slots = Quz_AllocArray<Quz_Tuple *>(capacity);
        std::copy(relation->slots, relation->slotsEnd, slots);
        relation->slots = slots;
    } else {
        relation->slots = static_cast<Quz_Tuple **>(Quz_Realloc(relation->slots, sizeof(Quz_Tuple *) * capacity));
    }
    relation->slotsEnd = relation->slots + used;
    relation->storageEnd = relation->slots + capacity;
}

// `newSlots` is read by old slot number and gives the new one. The indexes must be complete
// beforehand, because callers then set `indexed` as if every tuple had its entry.
void
renumberIndexes(Quz_Relation *relation, const SlotVector &newSlots)
{
    for (int i = 0; i < relation->heading->idCount; ++i) {
        indexOf(relation, i).renumber(newSlots.data());
    }
}

// Spreads the tuples of a relation without holes over the slots they had
// before the compaction that removed `removed`.
void
uncompact(Quz_Relation *relation, const SlotVector &removed)
{
    // Holes would be taken for tuples by the loop below, and a tuple without an index entry would
    // miss the renumbering, so both are ruled out before anything moves.
    assert(relation->holes == 0);
    completeIndex(relation);
    int count = Quz_RelationSlotCount(relation);
    int total = count + static_cast<int>(removed.size());
    Quz_RelationReserve(relation, total);
    SlotVector newSlots(static_cast<size_t>(count));
    int from = count - 1;
    int r = static_cast<int>(removed.size()) - 1;
    // Runs from the top down so that a tuple is moved before its old slot is overwritten. With
    // slots A, B, C and `removed` 1, 3 the total is 5: C goes to 4, slot 3 becomes null, B goes to
    // 2, slot 1 becomes null and A stays at 0. This needs `removed` in ascending order.
    for (int to = total - 1; to >= 0; --to) {
        if (r >= 0 && removed[static_cast<size_t>(r)] == to) {
            relation->slots[to] = nullptr;
            --r;
        } else {
            newSlots[static_cast<size_t>(from)] = to;
            relation->slots[to] = relation->slots[from--];
        }
    }
    relation->slotsEnd = relation->slots + total;
    relation->holes = static_cast<int>(removed.size());
    relation->indexed = total;
    renumberIndexes(relation, newSlots);
}

} // namespace

namespace {

// Sort support: entry comparison and sift-down of the heap sort. The heap
// holds each tuple's index beside the value of its first sort attribute
// when all those are integers held as such (they order as
// Quz_AttributeValueCompare orders them), so that most comparisons read
// the heap alone.
struct HeapEntry {
    // Has a meaning only while SortContext::intFirst is true: a single value that is not held as
    // an integer makes the comparison ignore this field in all entries.
    long first;
    int index;
};

// What the comparisons of one sort need. Constructing it also fills `heap`, which must have room
// for one entry per tuple.
struct SortContext {
    Quz_Relation *relation;
    const int *restBegin;   // the sort attributes that the heap does not hold
    const int *restEnd;
    int sign;
    bool intFirst;          // whether HeapEntry::first holds the first sort value

    SortContext(Quz_Relation *r, Quz_IntVector *attrs, int descending, HeapEntry *heap)
        : relation(r), restBegin(Quz_IntVectorBegin(attrs)), restEnd(Quz_IntVectorEnd(attrs)),
          sign(descending ? -1 : 1), intFirst(true)
    {
        // Reads the first sort attribute unconditionally, so `attrs` must not be empty;
        // Quz_RelationSort returns early in that case. The loop reads the slots from 0 up to the
        // cardinality, which also requires a relation without holes.
        int first = *restBegin;
        Quz_Attribute *attr = Quz_TupleHeadingFetch(relation->heading->tupleHeading, first);
        for (int i = 0; i < Quz_RelationCardinality(relation); ++i) {
            heap[i] = {0, i};
            // After the first value that is no integer, the remaining ones are no longer asked
            // for, but the loop goes on because every entry still needs its index.
            intFirst = intFirst && Quz_AttributeIntValue(attr, relation->slots[i]->values[first], &heap[i].first);
        }
        // Adds 1 when the heap holds the first sort value, so that the comparison does not look at
        // that attribute again, and 0 otherwise.
        restBegin += intFirst;
    }
};

// Negative, zero or positive as e1 sorts before, level with or after e2; for a descending sort the
// sign is turned round, so the heap code needs no second form.
int
Quz_TupleCompare(const SortContext &ctx, const HeapEntry &e1, const HeapEntry &e2)
{
    if (ctx.intFirst) {
        // Two comparisons instead of a subtraction, which could overflow for values far apart. For
        // 3 and 7 this is 0 - 1 = -1, and 1 after the sign of a descending sort. On a tie the
        // tuples are read only if there are further sort attributes.
        int result = (e1.first > e2.first) - (e1.first < e2.first);
        if (result != 0 || ctx.restBegin == ctx.restEnd) {
            return ctx.sign * result;
        }
    }
    Quz_Tuple *t1 = ctx.relation->slots[e1.index];
    Quz_Tuple *t2 = ctx.relation->slots[e2.index];
    for (const int *a = ctx.restBegin; a != ctx.restEnd; ++a) {
        Quz_Attribute *attr = Quz_TupleHeadingFetch(ctx.relation->heading->tupleHeading, *a);
        int result = Quz_AttributeValueCompare(attr, t1->values[*a], t2->values[*a]);
        if (result != 0) {
            return ctx.sign * result;
        }
    }
    return 0;
}

// Sifts heap[r] down within the first `s` entries until neither child (2r + 1 and 2r + 2) is
// greater. Both subtrees below r must already be heaps.
void
Quz_DownHeap(const SortContext &ctx, HeapEntry *heap, int r, int s)
{
    for (int j = 2 * r + 1; j < s; j = 2 * r + 1) {
        // On a tie the left child is taken, and an entry level with its child stays where it is.
        // Both choices decide the order of tuples with equal sort values, so changing either
        // comparison changes the results of Quz_RelationSort.
        if (j + 1 < s && Quz_TupleCompare(ctx, heap[j + 1], heap[j]) > 0) {
            ++j;
        }
        if (Quz_TupleCompare(ctx, heap[r], heap[j]) >= 0) {
            return;
        }
        std::swap(heap[r], heap[j]);
        r = j;
    }
}

} // namespace

Quz_Relation *
Quz_RelationNew(Quz_RelationHeading *heading)
{
    // The zero fill sets the starting state: no holes, nothing indexed, no index vector and no
    // layouts. The storage is the single slot inside the record, so a relation of one tuple needs
    // no separate block.
    Quz_Relation *relation = static_cast<Quz_Relation *>(Quz_AllocZero(sizeof(Quz_Relation)));
    relation->heading = heading;
    Quz_RelationHeadingReference(heading);
    relation->slots = relation->slotsEnd = &relation->firstSlot;
    relation->storageEnd = relation->slots + 1;
    return relation;
}

// Drops the relation's reference on each tuple and on the heading. `layouts` is not freed here;
// that record is deleted through Quz_RelationLayoutsDelete.
void
Quz_RelationDelete(Quz_Relation *relation)
{
    for (Quz_RelationIter t = relation->slots; t != relation->slotsEnd; ++t) {
        if (*t != nullptr) {
            Quz_TupleUnreference(*t);
        }
    }
    if (relation->indexVector != nullptr) {
        for (int i = 0; i < relation->heading->idCount; ++i) {
            relation->indexVector[i].~Quz_IdIndex();
        }
        Quz_Free(relation->indexVector);
    }
    if (relation->slots != &relation->firstSlot) {
        Quz_Free(relation->slots);
    }
    // The heading goes after the indexes, since the loop above reads the number of identifiers
    // from it.
    Quz_RelationHeadingUnreference(relation->heading);
    Quz_Free(relation);
}

int Quz_RelationDegree(const Quz_Relation *relation) { return Quz_RelationHeadingDegree(relation->heading); }
int Quz_RelationCapacity(const Quz_Relation *relation) { return static_cast<int>(relation->storageEnd - relation->slots); }

// Closes the holes, keeping the order of the tuples. Slot numbers and iterators obtained earlier
// no longer apply, except through the recorded layouts.
void
Quz_RelationCompact(Quz_Relation *relation)
{
    // Entries still missing must be made now, while the tuples are in their old slots: below,
    // `indexed` is set to the number of kept tuples, which claims that all of them are indexed.
    completeIndex(relation);
    int count = Quz_RelationSlotCount(relation);
    SlotVector newSlots(static_cast<size_t>(count), -1);
    SlotVector removed;
    bool recording = relation->layouts != nullptr && relation->layouts->recording;
    int kept = 0;
    // Slots A, null, B, null, C give newSlots 0, -1, 1, -1, 2 and removed 1, 3. `kept` never
    // passes `slot`, so a write only hits a slot that was already read. The upward walk makes
    // `removed` ascending, as uncompact expects.
    for (int slot = 0; slot < count; ++slot) {
        Quz_Tuple *tuple = relation->slots[slot];
        if (tuple == nullptr) {
            if (recording) {
                removed.push_back(slot);
            }
        } else {
            newSlots[static_cast<size_t>(slot)] = kept;
            relation->slots[kept++] = tuple;
        }
    }
    relation->slotsEnd = relation->slots + kept;
    relation->holes = 0;
    relation->indexed = kept;
    renumberIndexes(relation, newSlots);
    // Storage shrinks only when far too large, and keeps room for further appends: with 10 tuples
    // kept, a capacity above 36 is cut to 31. The slot inside the record, with its capacity of 1,
    // never gets here.
    if (Quz_RelationCapacity(relation) > 2 * kept + 16) {
        resizeStorage(relation, kept + kept / 2 + 16);
    }
    // An entry is logged even when no slot was removed, because undoing takes one list for each
    // step of the epoch.
    if (recording) {
        relation->layouts->removed.push_back(std::move(removed));
        ++relation->layouts->epoch;
    }
}

// `n` is the total number of slots wanted, not the number to be added. Storage is never made
// smaller here.
void
Quz_RelationReserve(Quz_Relation *relation, int n)
{
    if (Quz_RelationCapacity(relation) < n) {
        resizeStorage(relation, n);
    }
}

// `index` counts tuples, not slots, and panics when out of range. The caller gets no reference of
// its own on the result.
Quz_Tuple *
Quz_RelationTupleAt(Quz_Relation *relation, int index)
{
    if (index < 0 || index >= Quz_RelationCardinality(relation)) {
        QUZ_PANIC("attempt to access non-existant tuple at offset %d", index);
    }
    return Quz_RelationBegin(relation)[index];
}

// Quz_RelationPushBack --
//     Appends `tuple` (given in the order `orderMap`, or the relation's own
//     order when null) unless an identifier key clashes.
// Results:
//     1 when stored, 0 on a clash.
// Side effects:
//     A stored tuple gains the relation's reference; a tuple handed in with
//     no reference and not stored is freed. The first tuple of a relation
//     clashes with nothing: its keys enter the index at the first use of
//     it, so that a relation of one tuple (the result of a single insert)
//     that nobody searches never builds an index. The tuple goes into a new
//     last slot; holes stay where they are.
int
Quz_RelationPushBack(Quz_Relation *relation, Quz_Tuple *tuple, Quz_IntVector *orderMap)
{
    assert(Quz_TupleHeadingEqual(relation->heading->tupleHeading, tuple->heading));
    // Judged by slots, not by tuples: a relation whose tuples were all erased but whose holes
    // remain is not treated as empty. The indexes are completed next, so that a first tuple whose
    // entry was put off is found by the clash test.
    bool first = relation->slotsEnd == relation->slots;
    completeIndex(relation);
    growIfFull(relation);
    // The given tuple and the one to be stored, which may be the same, are each held for the
    // duration of the call. The two releases at the end then balance in every case, and free
    // whatever nobody else holds after a clash.
    Quz_TupleReference(tuple);
    Quz_Tuple *stored = Quz_RelationTupleInOrder(relation, tuple, orderMap);
    Quz_TupleReference(stored);
    // The index is given the slot that the tuple is about to take, which is the current slot
    // count; slotsEnd moves only once the keys were accepted.
    int status = first || Quz_RelationIndexTuple(relation, stored, Quz_RelationSlotCount(relation));
    if (status) {
        *relation->slotsEnd++ = stored;
        // For the first tuple `indexed` stays 0, which makes completeIndex enter its keys later.
        // Any other tuple has just been entered and must not be entered twice.
        relation->indexed += first ? 0 : 1;
        Quz_TupleReference(stored);
    }
    Quz_TupleUnreference(stored);
    Quz_TupleUnreference(tuple);
    return status;
}

// Appends without looking for a clash and without reordering values: the caller guarantees that
// the keys are new and that the values are in the relation's order. `indexed` is left behind, so
// the keys are entered at the next use of an index.
void
Quz_RelationAppendUnique(Quz_Relation *relation, Quz_Tuple *tuple)
{
    assert(Quz_TupleHeadingEqual(relation->heading->tupleHeading, tuple->heading));
    growIfFull(relation);
    Quz_TupleReference(tuple);
    *relation->slotsEnd++ = tuple;
}

namespace {

// Whether `a` and `b` have the very same values at the identifier `id`:
// then their keys there are equal and the index entry stays.
bool
sameIdValues(Quz_Tuple *a, Quz_Tuple *b, Quz_IntVector *id)
{
    // Compares the value pointers, not their contents. Equal values in different objects count as
    // changed, which costs a needless re-keying but cannot leave a stale entry.
    for (Quz_IntVectorIter p = Quz_IntVectorBegin(id); p != Quz_IntVectorEnd(id); ++p) {
        if (a->values[*p] != b->values[*p]) {
            return false;
        }
    }
    return true;
}

// Which identifiers an update re-keys: those whose values changed (bit i
// for identifier i; those past the bits are always re-keyed).
class Rekeyed {
public:
    Rekeyed(Quz_RelationHeading *heading, Quz_Tuple *from, Quz_Tuple *to) : bits_(0)
    {
        for (int i = 0; i < heading->idCount && i < 64; ++i) {
            // If identifiers 0 and 2 changed, the bits are 101 in binary, so asking for 1 gives 0
            // and asking for 2 gives 1.
            bits_ |= sameIdValues(from, to, heading->identifiers[i]) ? 0 : 1ULL << i;
        }
    }
    bool operator()(int i) const { return i >= 64 || (bits_ >> i & 1) != 0; }

private:
    unsigned long long bits_;
};

// Moves the keys of the re-keyed identifiers from `from` to `to` (in
// `slot`). Results: 1, or 0 on a clash, with nothing moved.
int
rekey(Quz_Relation *relation, const Rekeyed &rekeyed, Quz_Tuple *from, Quz_Tuple *to, int slot)
{
    int idCount = relation->heading->idCount;
    // All old keys come out before any new one goes in. Otherwise a tuple whose key is equal but
    // held in another object would clash with its own old entry.
    for (int i = 0; i < idCount; ++i) {
        if (rekeyed(i)) {
            indexOf(relation, i).erase(from);
        }
    }
    for (int i = 0; i < idCount; ++i) {
        if (rekeyed(i) && !indexOf(relation, i).insert(to, slot)) {
            // Restores the state before the call. With three re-keyed identifiers and a clash at
            // 1, identifier 0 loses the new key and gets the old one back, while 1 and 2 only get
            // the old one back. The old keys were in the indexes a moment ago, so failing to enter
            // them means a broken index, hence the panic.
            for (int j = 0; j < idCount; ++j) {
                if (rekeyed(j) && j < i) {
                    indexOf(relation, j).erase(to);
                }
                if (rekeyed(j) && !indexOf(relation, j).insert(from, slot)) {
                    char *text = Quz_TupleStringOf(from);
                    Quz_Panic("Quz_RelationUpdate", "recovery failure on tuple, \"%s\"", text ? text : quzTextTooLong);
                }
            }
            return 0;
        }
    }
    return 1;
}

} // namespace

// Replaces the tuple in `slot`, which must not be a hole, and returns 0 on a key clash with slot
// and indexes as before. The indexes are completed first because the old tuple's keys have to be
// there to be taken out.
int
Quz_RelationUpdateSlot(Quz_Relation *relation, int slot, Quz_Tuple *tuple, Quz_IntVector *orderMap)
{
    completeIndex(relation);
    Quz_Tuple *old = relation->slots[slot];
    assert(old != nullptr);
    Quz_TupleReference(tuple);
    Quz_Tuple *stored = Quz_RelationTupleInOrder(relation, tuple, orderMap);
    Quz_TupleReference(stored);
    int status = rekey(relation, Rekeyed(relation->heading, old, stored), old, stored, slot);
    if (status) {
        Quz_TupleReference(stored);
        // The old tuple is let go only now: rekey reads its values to find its keys and, on a
        // clash, to put them back.
        Quz_TupleUnreference(old);
        relation->slots[slot] = stored;
    }
    Quz_TupleUnreference(stored);
    Quz_TupleUnreference(tuple);
    return status;
}

int
Quz_RelationUpdate(Quz_Relation *relation, Quz_RelationIter pos, Quz_Tuple *tuple, Quz_IntVector *orderMap)
{
    if (pos >= relation->slotsEnd) {
        QUZ_PANIC("attempt to update non-existant tuple");
    }
    return Quz_RelationUpdateSlot(relation, static_cast<int>(pos - relation->slots), tuple, orderMap);
}

// Erasing a range marks its slots as holes, then compacts: the iterators
// of the relation then still stand for the same places in order.
Quz_RelationIter
Quz_RelationErase(Quz_Relation *relation, Quz_RelationIter first, Quz_RelationIter last)
{
    if (first < relation->slots || first > relation->slotsEnd) {
        QUZ_PANIC("first iterator out of bounds");
    }
    if (last < relation->slots || last > relation->slotsEnd) {
        QUZ_PANIC("last iterator out of bounds");
    }
    if (first > last) {
        QUZ_PANIC("first iterator greater than last");
    }
    if (first == last) {
        return first;
    }
    // The position is kept as a number because compaction may move the storage. Erasing slots 1
    // and 2 of A, B, C, D leaves A, D, and the result points at slot 1, now D. This counts on a
    // relation without holes; Quz_RelationEraseSlot asserts a tuple in each slot of the range.
    int at = static_cast<int>(first - relation->slots);
    for (Quz_RelationIter t = first; t != last; ++t) {
        Quz_RelationEraseSlot(relation, static_cast<int>(t - relation->slots));
    }
    Quz_RelationCompact(relation);
    return relation->slots + at;
}

// Null when the slot is a hole.
Quz_Tuple *
Quz_RelationSlotTuple(const Quz_Relation *relation, int slot)
{
    assert(slot >= 0 && slot < Quz_RelationSlotCount(relation));
    return relation->slots[slot];
}

// The slot of the tuple whose key at identifier `idIndex` equals that of `keyTuple`, or a negative
// number when there is none. Slots are not moved by the search.
int
Quz_RelationFindSlot(Quz_Relation *relation, int idIndex, Quz_Tuple *keyTuple, Quz_IntVector *orderMap)
{
    completeIndex(relation);
    return indexOf(relation, idIndex).find(keyTuple, relation->heading->identifiers[idIndex], orderMap);
}

void
Quz_RelationEraseSlot(Quz_Relation *relation, int slot)
{
    completeIndex(relation);
    Quz_Tuple *tuple = relation->slots[slot];
    assert(tuple != nullptr);
    // The values are read for the keys and, when the tuple goes, freed: ask
    // for them all at once rather than one cache miss after another.
    for (int i = 0; i < Quz_TupleDegree(tuple); ++i) {
        __builtin_prefetch(tuple->values[i]);
    }
    // The keys are computed from the tuple's values, so they must leave the indexes before the
    // reference is dropped, which may free the tuple.
    Quz_RelationRemoveTupleIndex(relation, tuple);
    Quz_TupleUnreference(tuple);
    relation->slots[slot] = nullptr;
    ++relation->holes;
}

// The reverse of Quz_RelationEraseSlot: puts a tuple into a hole and takes a reference on it. The
// values must already be in the relation's order, and a key clash panics rather than being
// reported.
void
Quz_RelationFillSlot(Quz_Relation *relation, int slot, Quz_Tuple *tuple)
{
    assert(relation->slots[slot] == nullptr && relation->holes > 0);
    // Done while the slot is still null, so that completeIndex passes over it; the tuple's keys
    // are then entered exactly once, below.
    completeIndex(relation);
    if (!Quz_RelationIndexTuple(relation, tuple, slot)) {
        char *text = Quz_TupleStringOf(tuple);
        QUZ_PANIC("recovery failure on tuple, \"%s\"", text ? text : quzTextTooLong);
    }
    Quz_TupleReference(tuple);
    relation->slots[slot] = tuple;
    --relation->holes;
}

// Undoes an append: the last slot, which must hold a tuple, disappears instead of staying as a
// hole.
void
Quz_RelationPopSlot(Quz_Relation *relation)
{
    int last = Quz_RelationSlotCount(relation) - 1;
    Quz_RelationEraseSlot(relation, last);
    // Erasing has counted a hole and completed the indexes up to the old end. Both are taken back;
    // if `indexed` stayed above the slot count, completeIndex would skip a tuple appended later
    // without a check.
    --relation->holes;
    --relation->slotsEnd;
    relation->indexed = last;
}

void
Quz_RelationTrim(Quz_Relation *relation)
{
    // With 40 holes it compacts at 39 tuples but not at 40, and 31 holes are left alone whatever
    // the cardinality. The cost of a compaction is thus spread over many erasures. Slot numbers
    // change when it happens.
    if (relation->holes >= 32 && relation->holes > Quz_RelationCardinality(relation)) {
        Quz_RelationCompact(relation);
    }
}

Quz_RelationLayouts *
Quz_RelationLayoutsNew()
{
    // Constructed in place because the record contains a vector; Quz_RelationLayoutsDelete
    // correspondingly runs the destructor before freeing the memory.
    void *memory = Quz_Alloc(sizeof(Quz_RelationLayouts));
    return new (memory) Quz_RelationLayouts{0, false, {}};
}

void
Quz_RelationLayoutsDelete(Quz_RelationLayouts *layouts)
{
    layouts->~Quz_RelationLayouts();
    Quz_Free(layouts);
}

unsigned
Quz_RelationLayoutsEpoch(const Quz_RelationLayouts *layouts)
{
    return layouts->epoch;
}

void
Quz_RelationLayoutsRecord(Quz_RelationLayouts *layouts, bool on)
{
    layouts->recording = on;
    // The lists are forgotten but the epoch keeps its value, so layouts from before this point can
    // no longer be restored. clear() alone would keep the vector's memory.
    if (!on) {
        layouts->removed.clear();
        layouts->removed.shrink_to_fit();
    }
}

// Drops the log entries made after `epoch` without touching any relation, unlike
// Quz_RelationRestoreLayout, which also moves the tuples back.
void
Quz_RelationLayoutsRewind(Quz_RelationLayouts *layouts, unsigned epoch)
{
    while (layouts->epoch > epoch) {
        assert(!layouts->removed.empty());
        layouts->removed.pop_back();
        --layouts->epoch;
    }
}

void
Quz_RelationRestoreLayout(Quz_Relation *relation, unsigned epoch)
{
    Quz_RelationLayouts *layouts = relation->layouts;
    assert(layouts != nullptr);
    // The newest compaction is undone first, because its slot numbers refer to the layout that the
    // earlier ones produced. uncompact asserts that there are no holes, so slots emptied since
    // then have to be filled again before this call.
    while (layouts->epoch > epoch) {
        assert(!layouts->removed.empty());
        uncompact(relation, layouts->removed.back());
        layouts->removed.pop_back();
        --layouts->epoch;
    }
}

// Initializes `key` itself, so the caller must not pass one that still holds allocated text, and
// must free it afterwards. The returned pointer is into `key` and ends with it.
const char *
Quz_RelationGetIdKey(Quz_Tuple *tuple, Quz_IntVector *positions, Quz_IntVector *orderMap, Tcl_DString *key)
{
    Tcl_DStringInit(key);
    Quz_TupleAppendKey(tuple, positions, orderMap, key);
    return Tcl_DStringValue(key);
}

Quz_RelationIter
Quz_RelationFindKey(Quz_Relation *relation, int idIndex, Quz_Tuple *keyTuple, Quz_IntVector *orderMap)
{
    Quz_RelationIter begin = Quz_RelationBegin(relation);
    int slot = Quz_RelationFindSlot(relation, idIndex, keyTuple, orderMap);
    return slot < 0 ? relation->slotsEnd : begin + slot;
}

// Looks up by one identifier, then compares the whole tuple: a tuple with the same key but another
// value elsewhere gives slotsEnd, like a missing key.
Quz_RelationIter
Quz_RelationFind(Quz_Relation *relation, int idIndex, Quz_Tuple *tuple, Quz_IntVector *orderMap)
{
    Quz_RelationIter found = Quz_RelationFindKey(relation, idIndex, tuple, orderMap);
    if (found != relation->slotsEnd && !Quz_TupleEqualValues(tuple, *found)) {
        return relation->slotsEnd;
    }
    return found;
}

// Here `attrSet` gives positions in `tuple`, which may have another heading than the relation.
// Keys are compared part by part, so its positions must be in the order of the identifier's own.
int
Quz_RelationFindReferenceSlot(Quz_Relation *relation, int idIndex, Quz_Tuple *tuple, Quz_IntVector *attrSet)
{
    assert(Quz_IntVectorSize(relation->heading->identifiers[idIndex]) == Quz_IntVectorSize(attrSet));
    completeIndex(relation);
    return indexOf(relation, idIndex).find(tuple, attrSet, nullptr);
}

int
Quz_RelationFindTupleReference(Quz_Relation *relation, int idIndex, Quz_Tuple *tuple, Quz_IntVector *attrSet)
{
    Quz_RelationBegin(relation);
    return Quz_RelationFindReferenceSlot(relation, idIndex, tuple, attrSet);
}

// The result shares the heading and the tuples. They are appended without a clash check, so
// `indexes` must not name a tuple twice.
Quz_Relation *
Quz_RelationExtract(Quz_Relation *relation, Quz_IntVector *indexes)
{
    Quz_Relation *result = Quz_RelationNew(relation->heading);
    Quz_RelationReserve(result, Quz_IntVectorSize(indexes));
    for (Quz_IntVectorIter i = Quz_IntVectorBegin(indexes); i != Quz_IntVectorEnd(indexes); ++i) {
        Quz_RelationAppendUnique(result, Quz_RelationTupleAt(relation, *i));
    }
    return result;
}

// Quz_RelationSort --
//     A heap sort of the tuple indexes by the values at `attrs`. Not stable:
//     the order of tuples with equal sort values is the one these exact steps
//     give, and callers may rely on it.
Quz_IntVector *
Quz_RelationSort(Quz_Relation *relation, Quz_IntVector *attrs, int descending)
{
    Quz_RelationBegin(relation);
    int n = Quz_RelationCardinality(relation);
    Quz_IntVector *v = Quz_IntVectorNew(n, 0);
    if (Quz_IntVectorEmpty(attrs)) {
        Quz_IntVectorFillConsecutive(v, 0);
        return v;
    }
    std::vector<HeapEntry, Quz_StdAllocator<HeapEntry>> heap(static_cast<size_t>(n));
    SortContext ctx(relation, attrs, descending, heap.data());
    // Builds the heap from the last entry that has a child; with 5 tuples that is entry 1.
    for (int r = n / 2 - 1; r >= 0; --r) {
        Quz_DownHeap(ctx, heap.data(), r, n);
    }
    // Moves the greatest remaining entry to the end and repairs the rest. Values 3, 7, 5 become
    // the heap 7, 3, 5, then 5, 3, 7, then 3, 5, 7, so the resulting indexes are 0, 2, 1.
    for (int e = n - 1; e >= 1; --e) {
        std::swap(heap[0], heap[e]);
        Quz_DownHeap(ctx, heap.data(), 0, e);
    }
    for (int i = 0; i < n; ++i) {
        Quz_IntVectorStore(v, i, heap[i].index);
    }
    return v;
}

// The number of tuples of r1 that r2 also has, or -1 when the headings differ. Identifier 0
// suffices for the search, since Quz_RelationFind compares the remaining values too.
int
Quz_RelationCompare(Quz_Relation *r1, Quz_Relation *r2)
{
    if (!Quz_RelationHeadingEqual(r1->heading, r2->heading)) {
        return -1;
    }
    Quz_IntVector *orderMap = Quz_TupleHeadingNewOrderMap(r2->heading->tupleHeading, r1->heading->tupleHeading);
    int found = 0;
    for (Quz_RelationIter t = Quz_RelationBegin(r1); t != Quz_RelationEnd(r1); ++t) {
        found += Quz_RelationFind(r2, 0, *t, orderMap) != Quz_RelationEnd(r2);
    }
    Quz_IntVectorDelete(orderMap);
    return found;
}

namespace {

// Hands `test` both cardinalities and the number of common tuples. As no relation holds a tuple
// twice, these three numbers settle equality and inclusion; -1 for unlike headings is passed on
// untested.
template <typename Test>
int
compareWith(Quz_Relation *r1, Quz_Relation *r2, Test test)
{
    int k = Quz_RelationCompare(r1, r2);
    return k < 0 ? -1 : test(Quz_RelationCardinality(r1), Quz_RelationCardinality(r2), k);
}

} // namespace

int
Quz_RelationEqual(Quz_Relation *r1, Quz_Relation *r2)
{
    return compareWith(r1, r2, [](int s1, int s2, int k) { return s1 == s2 && k == s1; });
}

int
Quz_RelationNotEqual(Quz_Relation *r1, Quz_Relation *r2)
{
    int equal = Quz_RelationEqual(r1, r2);
    // The -1 must be caught first, because negating it would give 0, the answer for equal
    // relations.
    return equal < 0 ? -1 : !equal;
}

int
Quz_RelationSubsetOf(Quz_Relation *r1, Quz_Relation *r2)
{
    return compareWith(r1, r2, [](int s1, int s2, int k) { return s1 <= s2 && k == s1; });
}

int
Quz_RelationProperSubsetOf(Quz_Relation *r1, Quz_Relation *r2)
{
    return compareWith(r1, r2, [](int s1, int s2, int k) { return s1 < s2 && k == s1; });
}

int
Quz_RelationSupersetOf(Quz_Relation *r1, Quz_Relation *r2)
{
    // All of r2 is in r1 when the common tuples number as many as r2 has: 5 and 3 tuples with 3 in
    // common make r1 a superset.
    return compareWith(r1, r2, [](int s1, int s2, int k) { return s1 >= s2 && k == s2; });
}

int
Quz_RelationProperSupersetOf(Quz_Relation *r1, Quz_Relation *r2)
{
    return compareWith(r1, r2, [](int s1, int s2, int k) { return s1 > s2 && k == s2; });
}

// Changes the tuple heading in place, so everything that shares this heading sees the new name.
// Returns 0 with the error set when the old name is unknown or the new one is taken.
int
Quz_RelationRenameAttribute(Quz_Relation *relation, const char *oldName, const char *newName,
                            Quz_ErrorInfo *errorInfo)
{
    Quz_TupleHeading *heading = relation->heading->tupleHeading;
    Quz_TupleHeadingIter pos = Quz_TupleHeadingFind(heading, oldName);
    if (pos == Quz_TupleHeadingEnd(heading)) {
        Quz_ErrorInfoSetError(errorInfo, UNKNOWN_ATTR, oldName);
        return 0;
    }
    Quz_Attribute *renamed = Quz_AttributeRename(*pos, newName);
    if (Quz_TupleHeadingStore(heading, pos, renamed) == Quz_TupleHeadingEnd(heading)) {
        // The heading refused the renamed attribute, so it is still owned here and has to be
        // deleted.
        Quz_AttributeDelete(renamed);
        Quz_ErrorInfoSetError(errorInfo, DUPLICATE_ATTR, newName);
        return 0;
    }
    return 1;
}

int
Quz_RelationCopy(Quz_Relation *src, Quz_RelationIter first, Quz_RelationIter last, Quz_Relation *dst,
                 Quz_IntVector *orderMap)
{
    assert(Quz_RelationHeadingEqual(src->heading, dst->heading));
    Quz_RelationReserve(dst, static_cast<int>(last - first));
    int all = 1;
    // A clash does not stop the loop: the other tuples are still stored, and the result is 0 if
    // any was refused. The range must not contain holes, since each slot is dereferenced.
    for (; first < last; ++first) {
        all &= Quz_RelationPushBack(dst, *first, orderMap);
    }
    return all;
}

// A copy of a relation without holes whose index is complete takes its
// index too (the same slots), which is cheaper than entering every key anew
// at the copy's first use.
Quz_Relation *
Quz_RelationShallowCopy(Quz_Relation *relation)
{
    Quz_Relation *copy = Quz_RelationNew(relation->heading);
    Quz_RelationReserve(copy, Quz_RelationCardinality(relation));
    for (Quz_RelationIter t = relation->slots; t != relation->slotsEnd; ++t) {
        if (*t != nullptr) {
            Quz_RelationAppendUnique(copy, *t);
        }
    }
    // Slot numbers agree only without holes: with a hole at 1, the tuple of slot 2 lands in slot 1
    // of the copy. An index that lags behind is not taken over, and neither is one when nothing is
    // indexed, which spares making indexes for an empty relation.
    if (relation->holes == 0 && relation->indexed == Quz_RelationSlotCount(relation) && relation->indexed > 0) {
        for (int i = 0; i < relation->heading->idCount; ++i) {
            indexOf(copy, i).copyFrom(indexOf(relation, i));
        }
        copy->indexed = relation->indexed;
    }
    return copy;
}

// Copies holes too, so every tuple keeps its slot number, unlike in Quz_RelationShallowCopy. The
// indexes are not copied; they are made at the copy's first use.
Quz_Relation *
Quz_RelationCopySlots(Quz_Relation *relation)
{
    Quz_Relation *copy = Quz_RelationNew(relation->heading);
    int count = Quz_RelationSlotCount(relation);
    Quz_RelationReserve(copy, count);
    for (Quz_RelationIter t = relation->slots; t != relation->slotsEnd; ++t) {
        if (*t != nullptr) {
            Quz_TupleReference(*t);
        }
    }
    std::copy(relation->slots, relation->slotsEnd, copy->slots);
    copy->slotsEnd = copy->slots + count;
    copy->holes = relation->holes;
    // The layouts record moves to the copy rather than being shared, so later compactions of the
    // source are no longer logged.
    copy->layouts = relation->layouts;
    relation->layouts = nullptr;
    return copy;
}

// Makes new tuples on a duplicated heading, so no tuple is shared with the source. The keys were
// distinct there, which is why they can be appended without a check.
Quz_Relation *
Quz_RelationDup(Quz_Relation *relation)
{
    Quz_RelationHeading *heading = Quz_RelationHeadingDup(relation->heading);
    Quz_Relation *copy = Quz_RelationNew(heading);
    Quz_RelationReserve(copy, Quz_RelationCardinality(relation));
    for (Quz_RelationIter t = Quz_RelationBegin(relation); t != Quz_RelationEnd(relation); ++t) {
        Quz_Tuple *tuple = Quz_TupleNew(heading->tupleHeading);
        Quz_TupleCopyValues(Quz_TupleBegin(*t), Quz_TupleEnd(*t), tuple->values);
        Quz_RelationAppendUnique(copy, tuple);
    }
    return copy;
}

Quz_RelationHold::Quz_RelationHold(Quz_Relation *relation) : heading_(relation->heading)
{
    tuples_.append(Quz_RelationBegin(relation), Quz_RelationCardinality(relation));
}

namespace {

thread_local char checkMessage[256];

// The text sits in one buffer per thread: a returned message lasts until the next violation on the
// same thread overwrites it. -1 stands for no particular tuple or identifier.
const char *
violation(const char *what, int tuple, int idIndex)
{
    std::snprintf(checkMessage, sizeof(checkMessage), "%s (tuple %d, identifier %d)", what, tuple, idIndex);
    return checkMessage;
}

std::string
idKey(Quz_Tuple *tuple, Quz_IntVector *id)
{
    Tcl_DString key;
    Quz_RelationGetIdKey(tuple, id, nullptr, &key);
    std::string text(Tcl_DStringValue(&key), static_cast<size_t>(Tcl_DStringLength(&key)));
    Tcl_DStringFree(&key);
    return text;
}

// Compares by each attribute's type and without the key encoding, which lets Quz_RelationCheck
// test the encoding against it.
bool
equalAt(Quz_TupleHeading *heading, Quz_Tuple *t1, Quz_Tuple *t2, Quz_IntVector *id)
{
    for (Quz_IntVectorIter a = Quz_IntVectorBegin(id); a != Quz_IntVectorEnd(id); ++a) {
        if (!Quz_AttributeValueEqual(Quz_TupleHeadingFetch(heading, *a), t1->values[*a], t2->values[*a])) {
            return false;
        }
    }
    return true;
}

} // namespace

namespace {

// The tuples of the relation's slots, holes left out, with their slots.
std::vector<std::pair<int, Quz_Tuple *>, Quz_StdAllocator<std::pair<int, Quz_Tuple *>>>
liveTuples(Quz_Relation *relation)
{
    std::vector<std::pair<int, Quz_Tuple *>, Quz_StdAllocator<std::pair<int, Quz_Tuple *>>> live;
    for (int slot = 0; slot < Quz_RelationSlotCount(relation); ++slot) {
        if (relation->slots[slot] != nullptr) {
            live.emplace_back(slot, relation->slots[slot]);
        }
    }
    return live;
}

const char *
checkTuple(Quz_Relation *relation, Quz_Tuple *tuple, int slot)
{
    Quz_TupleHeading *tupleHeading = relation->heading->tupleHeading;
    if (tuple->refCount < 1) {
        return violation("tuple not held", slot, -1);
    }
    // A tuple may carry a heading object of its own, provided it is equal and has the attributes
    // in the same order, which a null order map indicates.
    if (tuple->heading != tupleHeading) {
        Quz_IntVector *orderMap = nullptr;
        bool equal = Quz_TupleHeadingEqual(tupleHeading, tuple->heading);
        if (equal) {
            orderMap = Quz_TupleHeadingNewOrderMap(tupleHeading, tuple->heading);
        }
        Quz_IntVectorDelete(orderMap);
        if (!equal || orderMap != nullptr) {
            return violation("tuple heading is not the relation's", slot, -1);
        }
    }
    return nullptr;
}

} // namespace

// Null when everything holds, else a message on the first fault found. Indexes that merely lag
// behind are completed first and are no fault.
const char *
Quz_RelationCheck(Quz_Relation *relation, int pairLimit)
{
    Quz_RelationHeading *heading = relation->heading;
    completeIndex(relation);
    auto live = liveTuples(relation);
    int count = static_cast<int>(live.size());
    if (Quz_RelationSlotCount(relation) - count != relation->holes || relation->indexed != Quz_RelationSlotCount(relation)) {
        return violation("holes or indexed slots miscounted", -1, -1);
    }
    for (auto &[slot, tuple] : live) {
        if (const char *fault = checkTuple(relation, tuple, slot)) {
            return fault;
        }
    }
    for (int i = 0; i < heading->idCount; ++i) {
        // Together with the lookups below this excludes stray entries: each tuple is found at its
        // own slot, and there are no more entries than tuples.
        if (indexOf(relation, i).size() != count) {
            return violation("index size differs from the cardinality", -1, i);
        }
        for (auto &[slot, tuple] : live) {
            if (Quz_RelationFindSlot(relation, i, tuple, nullptr) != slot) {
                return violation("index entry missing or at another slot", slot, i);
            }
        }
        // The pair test grows with the square of the cardinality and encodes a key for each pair,
        // a million for 1000 tuples, so it is left out above the limit.
        if (count > pairLimit) {
            continue;
        }
        for (auto &[p, t1] : live) {
            std::string key = idKey(t1, heading->identifiers[i]);
            for (auto &[q, t2] : live) {
                bool sameKey = key == idKey(t2, heading->identifiers[i]);
                bool equal = equalAt(heading->tupleHeading, t1, t2, heading->identifiers[i]);
                if (sameKey != equal) {
                    return violation(equal ? "equal values with different keys" : "unequal values with equal keys",
                                     p, i);
                }
                (void)q;
            }
        }
    }
    return nullptr;
}

// Counts the tuples per key anew and compares with `counts`, whose entries hold the count itself
// in the place of a pointer. Null when they agree.
const char *
Quz_RelationCheckKeyCounts(Quz_Relation *relation, Quz_IntVector *positions, Tcl_HashTable *counts)
{
    Tcl_HashTable recount;
    Tcl_InitHashTable(&recount, TCL_STRING_KEYS);
    auto live = liveTuples(relation);
    for (auto &entry : live) {
        Tcl_DString key;
        int isNew;
        Tcl_HashEntry *h =
            Tcl_CreateHashEntry(&recount, Quz_RelationGetIdKey(entry.second, positions, nullptr, &key), &isNew);
        // The table has made its own copy of the string key, so the buffer can go.
        Tcl_DStringFree(&key);
        intptr_t tuples = isNew ? 0 : reinterpret_cast<intptr_t>(Tcl_GetHashValue(h));
        Tcl_SetHashValue(h, reinterpret_cast<ClientData>(tuples + 1));
    }
    // A key without an entry counts as 0, so a key missing from `counts` shows up as a difference.
    auto countOf = [](Tcl_HashTable *table, const char *key) {
        Tcl_HashEntry *h = Tcl_FindHashEntry(table, key);
        return h == nullptr ? 0 : reinterpret_cast<intptr_t>(Tcl_GetHashValue(h));
    };
    const char *fault = nullptr;
    for (auto &entry : live) {
        Tcl_DString key;
        const char *text = Quz_RelationGetIdKey(entry.second, positions, nullptr, &key);
        // After the first fault the loop continues without comparing, so that message is the one
        // returned.
        if (fault == nullptr && countOf(counts, text) != countOf(&recount, text)) {
            fault = violation("the count of the tuple's key differs from the tuples that carry it", entry.first, -1);
        }
        Tcl_DStringFree(&key);
    }
    // Every key of the recount is counted alike: any other entry is one too many.
    if (fault == nullptr && counts->numEntries != recount.numEntries) {
        fault = violation("a key is counted that no tuple carries", -1, -1);
    }
    Tcl_DeleteHashTable(&recount);
    return fault;
}

const char *
Quz_RelationVersion()
{
    return rcsid;
}
