// quz_relation.cpp --
//
//     Relation values and their identifier index: a tuple vector in
//     insertion order and, per identifier, a hash table from identifier key
//     to tuple index. A key is the sequence of the key encodings (quz_key.h)
//     of the tuple's values at the identifier's positions, each by its
//     attribute's type: two tuples share a key exactly when their values
//     there are equal, and the parts keep the values apart, so that (1, 23)
//     and (12, 3) differ.

#include "quz_relation.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "quz_joinmap.h"
#include "quz_keyindex.h"
#include "quz_memory.h"
#include "quz_tupleobj.h"

namespace {

const char rcsid[] = "quz_relation 0.8.5";

int
entryIndex(Tcl_HashEntry *entry)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(Tcl_GetHashValue(entry)));
}

int Quz_RelationIndexTuple(Quz_Relation *relation, Quz_Tuple *tuple, Quz_RelationIter position);

// Enters the keys of the tuples appended since the index was last used.
void
completeIndex(Quz_Relation *relation)
{
    for (Quz_RelationIter t = relation->start + relation->indexed; t != relation->finish; ++t) {
        int status = Quz_RelationIndexTuple(relation, *t, t);
        assert(status != 0);
        (void)status;
    }
    relation->indexed = Quz_RelationCardinality(relation);
}

Tcl_HashEntry *
Quz_RelationFindIndexEntry(Quz_Relation *relation, int idIndex, Quz_Tuple *tuple, Quz_IntVector *orderMap)
{
    assert(idIndex < relation->heading->idCount);
    completeIndex(relation);
    Tcl_DString key;
    Quz_RelationGetIdKey(tuple, relation->heading->identifiers[idIndex], orderMap, &key);
    Tcl_HashEntry *entry = Tcl_FindHashEntry(&relation->indexVector[idIndex], Tcl_DStringValue(&key));
    Tcl_DStringFree(&key);
    return entry;
}

void
Quz_RelationRemoveIndex(Quz_Relation *relation, int idIndex, Quz_Tuple *tuple)
{
    Tcl_HashEntry *entry = Quz_RelationFindIndexEntry(relation, idIndex, tuple, nullptr);
    assert(entry != nullptr);
    Tcl_DeleteHashEntry(entry);
}

void
Quz_RelationRemoveTupleIndex(Quz_Relation *relation, Quz_Tuple *tuple)
{
    for (int i = 0; i < relation->heading->idCount; ++i) {
        Quz_RelationRemoveIndex(relation, i, tuple);
    }
}

// Enters `tuple`'s keys for every identifier with the value `position`.
// Results:
//     1, or 0 on a clash, with the entries made for this tuple removed again.
int
Quz_RelationIndexTuple(Quz_Relation *relation, Quz_Tuple *tuple, Quz_RelationIter position)
{
    Quz_RelationHeading *heading = relation->heading;
    assert(heading->idCount > 0);
    Tcl_DString key;
    for (int i = 0; i < heading->idCount; ++i) {
        Quz_RelationGetIdKey(tuple, heading->identifiers[i], nullptr, &key);
        int isNew;
        Tcl_HashEntry *entry = Tcl_CreateHashEntry(&relation->indexVector[i], Tcl_DStringValue(&key), &isNew);
        Tcl_DStringFree(&key);
        if (!isNew) {
            for (int j = 0; j < i; ++j) {
                Quz_RelationRemoveIndex(relation, j, tuple);
            }
            return 0;
        }
        Tcl_SetHashValue(entry, reinterpret_cast<ClientData>(static_cast<intptr_t>(position - relation->start)));
    }
    return 1;
}

void
growIfFull(Quz_Relation *relation)
{
    if (relation->finish == relation->endOfStorage) {
        int capacity = Quz_RelationCapacity(relation);
        Quz_RelationReserve(relation, capacity + capacity / 2 + 1);
    }
}

// The tuple to store for `tuple` given in the order `orderMap`.
Quz_Tuple *
inRelationOrder(Quz_Relation *relation, Quz_Tuple *tuple, Quz_IntVector *orderMap)
{
    return orderMap ? Quz_TupleDupOrdered(tuple, relation->heading->tupleHeading, orderMap) : tuple;
}

// Sort support: entry comparison and sift-down of the heap sort. The heap
// holds each tuple's index beside the value of its first sort attribute
// when all those are integers held as such (they order as
// Quz_AttributeValueCompare orders them), so that most comparisons read
// the heap alone.
struct HeapEntry {
    long first;
    int index;
};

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
        int first = *restBegin;
        Quz_Attribute *attr = Quz_TupleHeadingFetch(relation->heading->tupleHeading, first);
        for (int i = 0; i < Quz_RelationCardinality(relation); ++i) {
            heap[i] = {0, i};
            intFirst = intFirst && Quz_AttributeIntValue(attr, relation->start[i]->values[first], &heap[i].first);
        }
        restBegin += intFirst;
    }
};

int
Quz_TupleCompare(const SortContext &ctx, const HeapEntry &e1, const HeapEntry &e2)
{
    if (ctx.intFirst) {
        int result = (e1.first > e2.first) - (e1.first < e2.first);
        if (result != 0 || ctx.restBegin == ctx.restEnd) {
            return ctx.sign * result;
        }
    }
    Quz_Tuple *t1 = ctx.relation->start[e1.index];
    Quz_Tuple *t2 = ctx.relation->start[e2.index];
    for (const int *a = ctx.restBegin; a != ctx.restEnd; ++a) {
        Quz_Attribute *attr = Quz_TupleHeadingFetch(ctx.relation->heading->tupleHeading, *a);
        int result = Quz_AttributeValueCompare(attr, t1->values[*a], t2->values[*a]);
        if (result != 0) {
            return ctx.sign * result;
        }
    }
    return 0;
}

void
Quz_DownHeap(const SortContext &ctx, HeapEntry *heap, int r, int s)
{
    for (int j = 2 * r + 1; j < s; j = 2 * r + 1) {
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
    int idCount = heading->idCount;
    size_t size = sizeof(Quz_Relation) + sizeof(Tcl_HashTable) * idCount;
    Quz_Relation *relation = static_cast<Quz_Relation *>(Quz_AllocZero(size));
    relation->heading = heading;
    Quz_RelationHeadingReference(heading);
    relation->indexVector = reinterpret_cast<Tcl_HashTable *>(relation + 1);
    for (int i = 0; i < idCount; ++i) {
        Tcl_InitHashTable(&relation->indexVector[i], TCL_STRING_KEYS);
    }
    return relation;
}

void
Quz_RelationDelete(Quz_Relation *relation)
{
    for (Quz_RelationIter t = relation->start; t != relation->finish; ++t) {
        Quz_TupleUnreference(*t);
    }
    for (int i = 0; i < relation->heading->idCount; ++i) {
        Tcl_DeleteHashTable(&relation->indexVector[i]);
    }
    Quz_Free(relation->start);
    Quz_RelationHeadingUnreference(relation->heading);
    Quz_Free(relation);
}

int Quz_RelationDegree(const Quz_Relation *relation) { return Quz_RelationHeadingDegree(relation->heading); }
int Quz_RelationCardinality(const Quz_Relation *relation) { return static_cast<int>(relation->finish - relation->start); }
int Quz_RelationCapacity(const Quz_Relation *relation) { return static_cast<int>(relation->endOfStorage - relation->start); }
Quz_RelationIter Quz_RelationBegin(Quz_Relation *relation) { return relation->start; }
Quz_RelationIter Quz_RelationEnd(Quz_Relation *relation) { return relation->finish; }

void
Quz_RelationReserve(Quz_Relation *relation, int n)
{
    if (Quz_RelationCapacity(relation) >= n) {
        return;
    }
    int size = Quz_RelationCardinality(relation);
    relation->start = static_cast<Quz_Tuple **>(Quz_Realloc(relation->start, sizeof(Quz_Tuple *) * n));
    relation->finish = relation->start + size;
    relation->endOfStorage = relation->start + n;
}

Quz_Tuple *
Quz_RelationTupleAt(const Quz_Relation *relation, int index)
{
    if (index < 0 || index >= Quz_RelationCardinality(relation)) {
        Tcl_Panic("Quz_RelationTupleAt: attempt to access non-existant tuple at offset %d", index);
    }
    return relation->start[index];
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
//     that nobody searches never builds an index.
int
Quz_RelationPushBack(Quz_Relation *relation, Quz_Tuple *tuple, Quz_IntVector *orderMap)
{
    assert(Quz_TupleHeadingEqual(relation->heading->tupleHeading, tuple->heading));
    bool first = relation->finish == relation->start;
    completeIndex(relation);
    growIfFull(relation);
    Quz_TupleReference(tuple);
    Quz_Tuple *stored = inRelationOrder(relation, tuple, orderMap);
    Quz_TupleReference(stored);
    int status = first || Quz_RelationIndexTuple(relation, stored, relation->finish);
    if (status) {
        *relation->finish++ = stored;
        relation->indexed += first ? 0 : 1;
        Quz_TupleReference(stored);
    }
    Quz_TupleUnreference(stored);
    Quz_TupleUnreference(tuple);
    return status;
}

void
Quz_RelationAppendUnique(Quz_Relation *relation, Quz_Tuple *tuple)
{
    assert(Quz_TupleHeadingEqual(relation->heading->tupleHeading, tuple->heading));
    growIfFull(relation);
    Quz_TupleReference(tuple);
    *relation->finish++ = tuple;
}

int
Quz_RelationUpdate(Quz_Relation *relation, Quz_RelationIter pos, Quz_Tuple *tuple, Quz_IntVector *orderMap)
{
    if (pos >= relation->finish) {
        Tcl_Panic("Quz_RelationUpdate: attempt to update non-existant tuple");
    }
    completeIndex(relation);
    assert(*pos != nullptr);
    Quz_Tuple *old = *pos;
    Quz_RelationRemoveTupleIndex(relation, old);
    Quz_TupleReference(tuple);
    Quz_Tuple *stored = inRelationOrder(relation, tuple, orderMap);
    Quz_TupleReference(stored);
    int status = Quz_RelationIndexTuple(relation, stored, pos);
    if (status) {
        Quz_TupleReference(stored);
        Quz_TupleUnreference(old);
        *pos = stored;
    } else if (!Quz_RelationIndexTuple(relation, old, pos)) {
        char *text = Quz_TupleStringOf(old);
        Tcl_Panic("Quz_RelationUpdate: recovery failure on tuple, \"%s\"", text ? text : quzTextTooLong);
    }
    Quz_TupleUnreference(stored);
    Quz_TupleUnreference(tuple);
    return status;
}

Quz_RelationIter
Quz_RelationErase(Quz_Relation *relation, Quz_RelationIter first, Quz_RelationIter last)
{
    if (first < relation->start || first > relation->finish) {
        Tcl_Panic("Quz_RelationErase: first iterator out of bounds");
    }
    if (last < relation->start || last > relation->finish) {
        Tcl_Panic("Quz_RelationErase: last iterator out of bounds");
    }
    if (first > last) {
        Tcl_Panic("Quz_RelationErase: first iterator greater than last");
    }
    if (first == last) {
        return first;   // nothing to erase: memmove must not get the null iterators of a relation with no storage
    }
    completeIndex(relation);
    for (Quz_RelationIter t = first; t != relation->finish; ++t) {
        Quz_RelationRemoveTupleIndex(relation, *t);
    }
    for (Quz_RelationIter t = first; t != last; ++t) {
        Quz_TupleUnreference(*t);
    }
    std::memmove(first, last, sizeof(Quz_Tuple *) * (relation->finish - last));
    relation->finish -= last - first;
    relation->indexed = Quz_RelationCardinality(relation);
    for (Quz_RelationIter t = first; t != relation->finish; ++t) {
        int status = Quz_RelationIndexTuple(relation, *t, t);
        assert(status != 0);
        (void)status;
    }
    return first;
}

const char *
Quz_RelationGetIdKey(Quz_Tuple *tuple, Quz_IntVector *positions, Quz_IntVector *orderMap, Tcl_DString *key)
{
    Tcl_DStringInit(key);
    for (Quz_IntVectorIter p = Quz_IntVectorBegin(positions); p != Quz_IntVectorEnd(positions); ++p) {
        int attrIndex = orderMap ? Quz_IntVectorFetch(orderMap, *p) : *p;
        assert(attrIndex < Quz_TupleDegree(tuple));
        Quz_AttributeAppendKey(Quz_TupleHeadingFetch(tuple->heading, attrIndex), tuple->values[attrIndex], key);
    }
    return Tcl_DStringValue(key);
}

Quz_RelationIter
Quz_RelationFindKey(Quz_Relation *relation, int idIndex, Quz_Tuple *keyTuple, Quz_IntVector *orderMap)
{
    Tcl_HashEntry *entry = Quz_RelationFindIndexEntry(relation, idIndex, keyTuple, orderMap);
    if (entry == nullptr) {
        return relation->finish;
    }
    int tupleIndex = entryIndex(entry);
    assert(tupleIndex < Quz_RelationCardinality(relation));
    return relation->start + tupleIndex;
}

Quz_RelationIter
Quz_RelationFind(Quz_Relation *relation, int idIndex, Quz_Tuple *tuple, Quz_IntVector *orderMap)
{
    Quz_RelationIter found = Quz_RelationFindKey(relation, idIndex, tuple, orderMap);
    if (found != relation->finish && !Quz_TupleEqualValues(tuple, *found)) {
        return relation->finish;
    }
    return found;
}

int
Quz_RelationFindTupleReference(Quz_Relation *relation, int idIndex, Quz_Tuple *tuple, Quz_IntVector *attrSet)
{
    assert(Quz_IntVectorSize(relation->heading->identifiers[idIndex]) == Quz_IntVectorSize(attrSet));
    completeIndex(relation);
    Tcl_DString key;
    Quz_RelationGetIdKey(tuple, attrSet, nullptr, &key);
    Tcl_HashEntry *entry = Tcl_FindHashEntry(&relation->indexVector[idIndex], Tcl_DStringValue(&key));
    Tcl_DStringFree(&key);
    return entry == nullptr ? -1 : entryIndex(entry);
}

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

// Quz_RelationExtractMatching --
//     For every tuple of `left`, the tuples of `right` that agree with it on
//     the attribute pairs of `map` (side 0 positions in left, side 1 in
//     right), compared by the keys of their values. Each right tuple's key is
//     looked up once in a hash table of the left tuples' keys; left tuples
//     that share a key are chained, so the work is linear in the tuples and
//     the matching pairs.
// Results:
//     One new relation per left tuple, in left's order, on right's (shared)
//     heading and holding the matching right tuples in right's order; the
//     caller deletes them.
std::vector<Quz_Relation *>
Quz_RelationExtractMatching(Quz_Relation *left, Quz_Relation *right, Quz_JoinMap *map)
{
    int leftCount = Quz_RelationCardinality(left);
    Quz_IntVector *leftAttrs = Quz_JoinMapGetAttr(map, 0);
    Quz_IntVector *rightAttrs = Quz_JoinMapGetAttr(map, 1);
    const int *leftAt = Quz_IntVectorBegin(leftAttrs);
    const int *rightAt = Quz_IntVectorBegin(rightAttrs);
    int count = Quz_IntVectorSize(leftAttrs);
    Quz_KeyIndex keys(Quz_KeyIndexIntegerKeys(left->heading->tupleHeading, leftAt, count,
                                              right->heading->tupleHeading, rightAt));
    std::vector<int> lastWithKey;            // by key: the last left tuple with it
    std::vector<int> nextWithKey(leftCount, -1);
    for (int k = 0; k < leftCount; ++k) {
        bool isNew;
        int number = keys.add(left->start[k], leftAt, count, &isNew);
        if (isNew) {
            lastWithKey.push_back(k);
        } else {
            nextWithKey[k] = lastWithKey[number];
            lastWithKey[number] = k;
        }
    }
    std::vector<Quz_Relation *> extracted(leftCount);
    for (Quz_Relation *&matches : extracted) {
        matches = Quz_RelationNew(right->heading);
    }
    for (Quz_RelationIter t = right->start; t != right->finish; ++t) {
        int number = keys.find(*t, rightAt, count);
        for (int k = number >= 0 ? lastWithKey[number] : -1; k >= 0; k = nextWithKey[k]) {
            Quz_RelationAppendUnique(extracted[k], *t);
        }
    }
    Quz_IntVectorDelete(leftAttrs);
    Quz_IntVectorDelete(rightAttrs);
    return extracted;
}

// Quz_RelationSort --
//     A heap sort of the tuple indexes by the values at `attrs`. Not stable:
//     the order of tuples with equal sort values is the one these exact steps
//     give, and callers may rely on it.
Quz_IntVector *
Quz_RelationSort(Quz_Relation *relation, Quz_IntVector *attrs, int descending)
{
    int n = Quz_RelationCardinality(relation);
    Quz_IntVector *v = Quz_IntVectorNew(n, 0);
    if (Quz_IntVectorEmpty(attrs)) {
        Quz_IntVectorFillConsecutive(v, 0);
        return v;
    }
    std::vector<HeapEntry, Quz_StdAllocator<HeapEntry>> heap(static_cast<size_t>(n));
    SortContext ctx(relation, attrs, descending, heap.data());
    for (int r = n / 2 - 1; r >= 0; --r) {
        Quz_DownHeap(ctx, heap.data(), r, n);
    }
    for (int e = n - 1; e >= 1; --e) {
        std::swap(heap[0], heap[e]);
        Quz_DownHeap(ctx, heap.data(), 0, e);
    }
    for (int i = 0; i < n; ++i) {
        Quz_IntVectorStore(v, i, heap[i].index);
    }
    return v;
}

int
Quz_RelationCompare(Quz_Relation *r1, Quz_Relation *r2)
{
    if (!Quz_RelationHeadingEqual(r1->heading, r2->heading)) {
        return -1;
    }
    Quz_IntVector *orderMap = Quz_TupleHeadingNewOrderMap(r2->heading->tupleHeading, r1->heading->tupleHeading);
    int found = 0;
    for (Quz_RelationIter t = r1->start; t != r1->finish; ++t) {
        found += Quz_RelationFind(r2, 0, *t, orderMap) != r2->finish;
    }
    Quz_IntVectorDelete(orderMap);
    return found;
}

namespace {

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
    return compareWith(r1, r2, [](int s1, int s2, int k) { return s1 >= s2 && k == s2; });
}

int
Quz_RelationProperSupersetOf(Quz_Relation *r1, Quz_Relation *r2)
{
    return compareWith(r1, r2, [](int s1, int s2, int k) { return s1 > s2 && k == s2; });
}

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
    for (; first < last; ++first) {
        all &= Quz_RelationPushBack(dst, *first, orderMap);
    }
    return all;
}

Quz_Relation *
Quz_RelationShallowCopy(Quz_Relation *relation)
{
    Quz_Relation *copy = Quz_RelationNew(relation->heading);
    Quz_RelationReserve(copy, Quz_RelationCardinality(relation));
    for (Quz_RelationIter t = relation->start; t != relation->finish; ++t) {
        Quz_RelationAppendUnique(copy, *t);
    }
    return copy;
}

Quz_Relation *
Quz_RelationDup(Quz_Relation *relation)
{
    Quz_RelationHeading *heading = Quz_RelationHeadingDup(relation->heading);
    Quz_Relation *copy = Quz_RelationNew(heading);
    Quz_RelationReserve(copy, Quz_RelationCardinality(relation));
    for (Quz_RelationIter t = relation->start; t != relation->finish; ++t) {
        Quz_Tuple *tuple = Quz_TupleNew(heading->tupleHeading);
        Quz_TupleCopyValues(Quz_TupleBegin(*t), Quz_TupleEnd(*t), tuple->values);
        Quz_RelationAppendUnique(copy, tuple);
    }
    return copy;
}

// Relational operators. Each makes a new relation and leaves its operands
// as they are; results share tuples and value objects with the operands.

namespace {

// The number of slots to reserve for `count` tuples; counts beyond the
// tuple vector's range are left to growth.
int
reservation(long long count)
{
    return count > INT_MAX ? 0 : static_cast<int>(count);
}

// Intersect and Minus: the tuples of r1 that r2 holds (`keepFound`) or
// does not hold, in r1's order.
Quz_Relation *
filterByMembership(Quz_Relation *r1, Quz_Relation *r2, Quz_ErrorInfo *errorInfo, bool keepFound)
{
    if (!Quz_RelationHeadingMatch(r1->heading, r2->heading, errorInfo)) {
        return nullptr;
    }
    Quz_IntVectorOwner orderMap(Quz_TupleHeadingNewOrderMap(r2->heading->tupleHeading, r1->heading->tupleHeading));
    Quz_Relation *result = Quz_RelationNew(r1->heading);
    for (Quz_RelationIter t = r1->start; t != r1->finish; ++t) {
        if ((Quz_RelationFind(r2, 0, *t, orderMap.v) != r2->finish) == keepFound) {
            Quz_RelationAppendUnique(result, *t);
        }
    }
    return result;
}

// A new tuple of `heading` holding `first`'s values, then `second`'s values
// at the positions where `secondMap` is not -1 (all of them when null).
Quz_Tuple *
concatenated(Quz_TupleHeading *heading, Quz_Tuple *first, Quz_IntVector *firstMap, Quz_Tuple *second,
             Quz_IntVector *secondMap)
{
    Quz_Tuple *tuple = Quz_TupleNew(heading);
    Tcl_Obj **dest = tuple->values;
    auto copy = [&dest](Quz_Tuple *from, Quz_IntVector *map) {
        int degree = Quz_TupleDegree(from);
        if (map == nullptr) {
            dest += Quz_TupleCopyValues(from->values, from->values + degree, dest);
            return;
        }
        const int32_t *kept = Quz_IntVectorBegin(map);
        for (int i = 0; i < degree; ++i) {
            if (kept[i] != -1) {
                dest += Quz_TupleCopyValues(from->values + i, from->values + i + 1, dest);
            }
        }
    };
    copy(first, firstMap);
    copy(second, secondMap);
    return tuple;
}

bool
isIdentity(Quz_IntVector *attrSet, int degree)
{
    if (Quz_IntVectorSize(attrSet) != degree) {
        return false;
    }
    for (int i = 0; i < degree; ++i) {
        if (Quz_IntVectorFetch(attrSet, i) != i) {
            return false;
        }
    }
    return true;
}

// Whether `attrSet` holds all of some identifier of `heading`.
bool
keepsIdentifier(Quz_RelationHeading *heading, Quz_IntVector *attrSet)
{
    for (Quz_RelationIdIter id = Quz_RelationHeadingIdBegin(heading); id != Quz_RelationHeadingIdEnd(heading); ++id) {
        if (Quz_IntVectorSubsetOf(*id, attrSet)) {
            return true;
        }
    }
    return false;
}

// For every position of `degree` attributes: its index among the positions
// not in `excluded` (those keep their order), or -1 for an excluded one.
Quz_IntVector *
positionsWithout(int degree, Quz_IntVector *excluded)
{
    Quz_IntVector *map = Quz_IntVectorNew(degree, -1);
    int next = 0;
    for (int i = 0; i < degree; ++i) {
        if (Quz_IntVectorIndexOf(excluded, i) < 0) {
            Quz_IntVectorStore(map, i, next++);
        }
    }
    return map;
}

// Grouping: the inner heading, the grouped attributes with each input
// identifier's part inside them.
Quz_RelationHeading *
groupInnerHeading(Quz_RelationHeading *heading, Quz_IntVector *grpAttrs)
{
    Quz_TupleHeading *inner = Quz_TupleHeadingSubset(heading->tupleHeading, grpAttrs);
    int sharing = 0;
    for (Quz_RelationIdIter id = Quz_RelationHeadingIdBegin(heading); id != Quz_RelationHeadingIdEnd(heading); ++id) {
        sharing += Quz_IntVectorContainsAny(grpAttrs, *id);
    }
    if (sharing == 0) {
        return Quz_RelationHeadingNewDefaultId(inner);
    }
    Quz_RelationHeading *result = Quz_RelationHeadingNew(inner, sharing);
    int added = 0;
    for (Quz_RelationIdIter id = Quz_RelationHeadingIdBegin(heading); id != Quz_RelationHeadingIdEnd(heading); ++id) {
        if (Quz_IntVectorContainsAny(grpAttrs, *id)) {
            Quz_IntVector *part = Quz_IntVectorIntersect(*id, grpAttrs);
            Quz_TupleHeadingMapIndices(heading->tupleHeading, part, inner);
            if (Quz_RelationHeadingAddIdentifier(result, added, part)) {
                ++added;
            } else {
                Quz_IntVectorDelete(part);
            }
        }
    }
    result->idCount = added;
    return result;
}

// Grouping: the outer heading. An input identifier carries over only when
// it is disjoint from the grouped attributes: one with attributes on both
// sides would merge tuples that differ outside it. Without any, the outer
// attributes other than the new one form the identifier.
Quz_RelationHeading *
groupOuterHeading(Quz_RelationHeading *heading, Quz_IntVector *outerOf, const char *newAttrName,
                  Quz_RelationHeading *innerHeading)
{
    int degree = Quz_RelationHeadingDegree(heading);
    Quz_TupleHeading *outer = Quz_TupleHeadingNew(degree - Quz_RelationHeadingDegree(innerHeading) + 1);
    for (int i = 0; i < degree; ++i) {
        if (Quz_IntVectorFetch(outerOf, i) >= 0) {
            Quz_TupleHeadingPushBack(outer, Quz_AttributeDup(Quz_TupleHeadingFetch(heading->tupleHeading, i)));
        }
    }
    Quz_TupleHeadingPushBack(outer, Quz_AttributeNewRelationType(newAttrName, innerHeading));
    auto disjoint = [outerOf](Quz_IntVector *id) {
        for (Quz_IntVectorIter p = Quz_IntVectorBegin(id); p != Quz_IntVectorEnd(id); ++p) {
            if (Quz_IntVectorFetch(outerOf, *p) < 0) {
                return false;
            }
        }
        return true;
    };
    int carried = 0;
    for (Quz_RelationIdIter id = Quz_RelationHeadingIdBegin(heading); id != Quz_RelationHeadingIdEnd(heading); ++id) {
        carried += disjoint(*id);
    }
    if (carried == 0) {
        Quz_RelationHeading *result = Quz_RelationHeadingNew(outer, 1);
        Quz_IntVector *rest = Quz_IntVectorNew(Quz_TupleHeadingSize(outer) - 1, 0);
        Quz_IntVectorFillConsecutive(rest, 0);
        int status = Quz_RelationHeadingAddIdentifier(result, 0, rest);
        assert(status != 0);
        (void)status;
        return result;
    }
    Quz_RelationHeading *result = Quz_RelationHeadingNew(outer, carried);
    int added = 0;
    for (Quz_RelationIdIter id = Quz_RelationHeadingIdBegin(heading); id != Quz_RelationHeadingIdEnd(heading); ++id) {
        if (disjoint(*id)) {
            Quz_IntVector *mapped = Quz_IntVectorDup(*id);
            for (Quz_IntVectorIter p = Quz_IntVectorBegin(mapped); p != Quz_IntVectorEnd(mapped); ++p) {
                *p = Quz_IntVectorFetch(outerOf, *p);
            }
            if (Quz_RelationHeadingAddIdentifier(result, added, mapped)) {
                ++added;
            } else {
                Quz_IntVectorDelete(mapped);
            }
        }
    }
    result->idCount = added;
    return result;
}

// Ungrouping: the identifiers of the result. An outer identifier that holds
// the ungrouped attribute contributes nothing, since tuples of different
// inner relations may agree on the rest of it; without any pair, all
// attributes identify the result.
Quz_RelationHeading *
ungroupHeading(Quz_RelationHeading *heading, int u, Quz_RelationHeading *inner, Quz_TupleHeading *tupleHeading)
{
    int shift = Quz_RelationHeadingDegree(heading) - 1;
    Quz_RelationHeading *result = Quz_RelationHeadingNew(tupleHeading, heading->idCount * inner->idCount);
    int added = 0;
    for (Quz_RelationIdIter id = Quz_RelationHeadingIdBegin(heading); id != Quz_RelationHeadingIdEnd(heading); ++id) {
        if (Quz_IntVectorIndexOf(*id, u) >= 0) {
            continue;
        }
        for (Quz_RelationIdIter jd = Quz_RelationHeadingIdBegin(inner); jd != Quz_RelationHeadingIdEnd(inner); ++jd) {
            Quz_IntVector *candidate = Quz_IntVectorNewEmpty(Quz_IntVectorSize(*id) + Quz_IntVectorSize(*jd));
            for (Quz_IntVectorIter p = Quz_IntVectorBegin(*id); p != Quz_IntVectorEnd(*id); ++p) {
                Quz_IntVectorPushBack(candidate, *p > u ? *p - 1 : *p);
            }
            for (Quz_IntVectorIter p = Quz_IntVectorBegin(*jd); p != Quz_IntVectorEnd(*jd); ++p) {
                Quz_IntVectorPushBack(candidate, *p + shift);
            }
            if (Quz_RelationHeadingAddIdentifier(result, added, candidate)) {
                ++added;
            } else {
                Quz_IntVectorDelete(candidate);
            }
        }
    }
    if (added == 0) {
        Quz_IntVector *all = Quz_IntVectorNew(Quz_TupleHeadingSize(tupleHeading), 0);
        Quz_IntVectorFillConsecutive(all, 0);
        int status = Quz_RelationHeadingAddIdentifier(result, 0, all);
        assert(status != 0);
        (void)status;
        added = 1;
    }
    result->idCount = added;
    return result;
}

// A square matrix of bits, 64 cells a word, one row after another.
class BitMatrix {
public:
    explicit BitMatrix(int n)
        : words_((n + 63) / 64), bits_(static_cast<uint64_t *>(Quz_AllocZero(sizeof(uint64_t) * rowWords(n) * n)))
    {
    }
    ~BitMatrix() { Quz_Free(bits_); }
    BitMatrix(const BitMatrix &) = delete;
    BitMatrix &operator=(const BitMatrix &) = delete;

    void set(int i, int j) { row(i)[j / 64] |= uint64_t(1) << (j % 64); }
    bool test(int i, int j) const { return (row(i)[j / 64] >> (j % 64)) & 1; }
    // Row i gains every cell of row k.
    void orRow(int i, int k)
    {
        uint64_t *to = row(i);
        const uint64_t *from = row(k);
        for (size_t w = 0; w < words_; ++w) {
            to[w] |= from[w];
        }
    }

private:
    static size_t rowWords(int n) { return (static_cast<size_t>(n) + 63) / 64; }
    uint64_t *row(int i) const { return bits_ + words_ * static_cast<size_t>(i); }
    size_t words_;
    uint64_t *bits_;
};

} // namespace

// Quz_RelationUnion --
// Results:
//     r1's tuples, then those of r2 that clash with none already present on
//     any identifier (so r1's tuple stays where the two disagree); null with
//     HEADING_NOT_EQUAL recorded when the headings differ.
Quz_Relation *
Quz_RelationUnion(Quz_Relation *r1, Quz_Relation *r2, Quz_ErrorInfo *errorInfo)
{
    if (!Quz_RelationHeadingMatch(r1->heading, r2->heading, errorInfo)) {
        return nullptr;
    }
    Quz_Relation *result = Quz_RelationNew(r1->heading);
    Quz_RelationReserve(result, reservation(static_cast<long long>(Quz_RelationCardinality(r1)) +
                                            Quz_RelationCardinality(r2)));
    for (Quz_RelationIter t = r1->start; t != r1->finish; ++t) {
        Quz_RelationAppendUnique(result, *t);
    }
    // r1's index tells which of r2's tuples clash; r2's own tuples, on the
    // same identifiers, clash with none of each other.
    Quz_IntVectorOwner orderMap(Quz_TupleHeadingNewOrderMap(r1->heading->tupleHeading, r2->heading->tupleHeading));
    for (Quz_RelationIter t = r2->start; t != r2->finish; ++t) {
        bool clashes = false;
        for (int i = 0; i < r1->heading->idCount && !clashes; ++i) {
            clashes = Quz_RelationFindKey(r1, i, *t, orderMap.v) != r1->finish;
        }
        if (!clashes) {
            Quz_RelationAppendUnique(result, inRelationOrder(result, *t, orderMap.v));
        }
    }
    return result;
}

Quz_Relation *
Quz_RelationIntersect(Quz_Relation *r1, Quz_Relation *r2, Quz_ErrorInfo *errorInfo)
{
    return filterByMembership(r1, r2, errorInfo, true);
}

Quz_Relation *
Quz_RelationMinus(Quz_Relation *r1, Quz_Relation *r2, Quz_ErrorInfo *errorInfo)
{
    return filterByMembership(r1, r2, errorInfo, false);
}

// Quz_RelationTimes --
// Results:
//     Every pair of tuples, r1's values first; null (nothing recorded) when
//     the headings share an attribute name.
Quz_Relation *
Quz_RelationTimes(Quz_Relation *r1, Quz_Relation *r2)
{
    Quz_RelationHeading *heading = Quz_RelationHeadingUnion(r1->heading, r2->heading);
    if (heading == nullptr) {
        return nullptr;
    }
    Quz_Relation *result = Quz_RelationNew(heading);
    Quz_RelationReserve(result, reservation(static_cast<long long>(Quz_RelationCardinality(r1)) *
                                            Quz_RelationCardinality(r2)));
    for (Quz_RelationIter t1 = r1->start; t1 != r1->finish; ++t1) {
        for (Quz_RelationIter t2 = r2->start; t2 != r2->finish; ++t2) {
            Quz_RelationAppendUnique(result, concatenated(heading->tupleHeading, *t1, nullptr, *t2, nullptr));
        }
    }
    return result;
}

// Quz_RelationProject --
//     The tuples cut down to the attributes at `attrSet`, in attrSet's
//     order; tuples that become equal collapse into the first. Projecting
//     on all attributes in their order shares the tuples.
Quz_Relation *
Quz_RelationProject(Quz_Relation *relation, Quz_IntVector *attrSet)
{
    Quz_RelationHeading *heading = Quz_RelationHeadingSubset(relation->heading, attrSet);
    Quz_Relation *result = Quz_RelationNew(heading);
    Quz_RelationReserve(result, Quz_RelationCardinality(relation));
    bool share = isIdentity(attrSet, Quz_RelationDegree(relation));
    if (keepsIdentifier(relation->heading, attrSet)) {
        // Tuples apart on a kept identifier stay apart.
        for (Quz_RelationIter t = relation->start; t != relation->finish; ++t) {
            Quz_RelationAppendUnique(result, share ? *t : Quz_TupleSubset(*t, heading->tupleHeading, attrSet));
        }
        return result;
    }
    // The result's one identifier is all its attributes: a tuple whose
    // projection is present already is found by the key of its own values,
    // before a tuple is made for it.
    const int *positions = Quz_IntVectorBegin(attrSet);
    int count = Quz_IntVectorSize(attrSet);
    Quz_KeyIndex seen(Quz_KeyIndexIntegerKeys(relation->heading->tupleHeading, positions, count));
    for (Quz_RelationIter t = relation->start; t != relation->finish; ++t) {
        bool isNew;
        seen.add(*t, positions, count, &isNew);
        if (isNew) {
            Quz_RelationAppendUnique(result, Quz_TupleSubset(*t, heading->tupleHeading, attrSet));
        }
    }
    return result;
}

// Quz_RelationDivide --
// Results:
//     The dividend tuples that the mediator pairs with every divisor tuple;
//     null with NOT_DISJOINT or NOT_UNION recorded.
Quz_Relation *
Quz_RelationDivide(Quz_Relation *dividend, Quz_Relation *divisor, Quz_Relation *mediator, Quz_ErrorInfo *errorInfo)
{
    Quz_TupleHeading *d = dividend->heading->tupleHeading;
    Quz_TupleHeading *r = divisor->heading->tupleHeading;
    Quz_TupleHeading *m = mediator->heading->tupleHeading;
    if (Quz_TupleHeadingCommonAttributes(d, r, nullptr) != 0) {
        Quz_ErrorInfoSetError(errorInfo, NOT_DISJOINT, "while computing quotient");
        return nullptr;
    }
    bool isUnion = Quz_TupleHeadingSize(m) == Quz_TupleHeadingSize(d) + Quz_TupleHeadingSize(r) &&
                   Quz_TupleHeadingCommonAttributes(d, m, nullptr) == Quz_TupleHeadingSize(d) &&
                   Quz_TupleHeadingCommonAttributes(r, m, nullptr) == Quz_TupleHeadingSize(r);
    if (!isUnion) {
        Quz_ErrorInfoSetError(errorInfo, NOT_UNION, "while computing quotient");
        return nullptr;
    }
    Quz_TupleHeading *both = Quz_TupleHeadingUnion(d, r);
    assert(both != nullptr);
    Quz_Tuple *probe = Quz_TupleNew(both);
    Quz_TupleReference(probe);
    Quz_IntVectorOwner orderMap(Quz_TupleHeadingNewOrderMap(m, both));
    Quz_Relation *quotient = Quz_RelationNew(dividend->heading);
    int wanted = Quz_RelationCardinality(divisor);
    for (Quz_RelationIter t1 = dividend->start; t1 != dividend->finish; ++t1) {
        Quz_TupleCopyValues(Quz_TupleBegin(*t1), Quz_TupleEnd(*t1), probe->values);
        int count = 0;
        for (Quz_RelationIter t2 = divisor->start; t2 != divisor->finish; ++t2) {
            Quz_TupleCopyValues(Quz_TupleBegin(*t2), Quz_TupleEnd(*t2), probe->values + Quz_TupleDegree(*t1));
            count += Quz_RelationFind(mediator, 0, probe, orderMap.v) != mediator->finish;
        }
        if (count == wanted) {
            Quz_RelationAppendUnique(quotient, *t1);
        }
    }
    Quz_TupleUnreference(probe);
    return quotient;
}

// Quz_RelationGroup --
//     Gathers the attributes at `grpAttrs` (fewer than all) into a new
//     relation-valued attribute `newAttrName`, which names no remaining
//     attribute. Result tuples stand in the order of their first input
//     tuple, inner tuples in input order.
// Results:
//     The new relation; the caller has checked the preconditions.
Quz_Relation *
Quz_RelationGroup(Quz_Relation *relation, const char *newAttrName, Quz_IntVector *grpAttrs)
{
    int degree = Quz_RelationDegree(relation);
    Quz_IntVectorOwner outerOf(positionsWithout(degree, grpAttrs));
    Quz_RelationHeading *innerHeading = groupInnerHeading(relation->heading, grpAttrs);
    Quz_RelationHeading *outerHeading = groupOuterHeading(relation->heading, outerOf.v, newAttrName, innerHeading);
    Quz_TupleHeading *outerTuple = outerHeading->tupleHeading;
    int newAttr = Quz_TupleHeadingSize(outerTuple) - 1;
    // The grouping key: outer identifier 0 in input positions.
    Quz_IntVectorOwner key(Quz_IntVectorDup(outerHeading->identifiers[0]));
    for (Quz_IntVectorIter p = Quz_IntVectorBegin(key.v); p != Quz_IntVectorEnd(key.v); ++p) {
        *p = Quz_IntVectorIndexOf(outerOf.v, *p);
    }
    Quz_IntVectorOwner outerAttrs(Quz_IntVectorNewEmpty(newAttr));
    for (int i = 0; i < degree; ++i) {
        if (Quz_IntVectorFetch(outerOf.v, i) >= 0) {
            Quz_IntVectorPushBack(outerAttrs.v, i);
        }
    }
    Quz_Relation *result = Quz_RelationNew(outerHeading);
    std::vector<Quz_Relation *> inner;   // the inner relation of each result tuple
    for (Quz_RelationIter t = relation->start; t != relation->finish; ++t) {
        int found = Quz_RelationFindTupleReference(result, 0, *t, key.v);
        if (found < 0) {
            Quz_Tuple *outer = Quz_TupleSubset(*t, outerTuple, outerAttrs.v);
            Quz_Relation *group = Quz_RelationNew(innerHeading);
            outer->values[newAttr] = Quz_AttributeNewValueObj(Quz_TupleHeadingFetch(outerTuple, newAttr), group);
            Tcl_IncrRefCount(outer->values[newAttr]);
            Quz_RelationAppendUnique(result, outer);
            found = static_cast<int>(inner.size());
            inner.push_back(group);
        }
        Quz_RelationPushBack(inner[found], Quz_TupleSubset(*t, innerHeading->tupleHeading, grpAttrs), nullptr);
    }
    return result;
}

// Quz_RelationUngroup --
//     Replaces the relation-valued attribute `attrName` by the attributes of
//     its relations: one tuple per inner tuple, the outer values first.
// Results:
//     The new relation, or null with UNKNOWN_ATTR, NOT_A_RELATION,
//     DUPLICATE_ATTR or FORMAT_ERR recorded.
Quz_Relation *
Quz_RelationUngroup(Quz_Relation *relation, const char *attrName, Quz_ErrorInfo *errorInfo)
{
    Quz_TupleHeading *tupleHeading = relation->heading->tupleHeading;
    int u = Quz_TupleHeadingIndexOf(tupleHeading, attrName);
    if (u < 0) {
        Quz_ErrorInfoSetError(errorInfo, UNKNOWN_ATTR, attrName);
        return nullptr;
    }
    Quz_Attribute *attr = Quz_TupleHeadingFetch(tupleHeading, u);
    if (attr->attrType != Relation_Type) {
        Quz_ErrorInfoSetError(errorInfo, NOT_A_RELATION, attrName);
        return nullptr;
    }
    Quz_RelationHeading *inner = attr->heading.relationHeading;
    Quz_TupleHeading *innerTuple = inner->tupleHeading;
    Quz_TupleHeading *flat =
        Quz_TupleHeadingNew(Quz_TupleHeadingSize(tupleHeading) - 1 + Quz_TupleHeadingSize(innerTuple));
    Quz_TupleHeadingIter at = Quz_TupleHeadingBegin(tupleHeading) + u;
    if (!Quz_TupleHeadingAppend(tupleHeading, Quz_TupleHeadingBegin(tupleHeading), at, flat) ||
        !Quz_TupleHeadingAppend(tupleHeading, at + 1, Quz_TupleHeadingEnd(tupleHeading), flat) ||
        !Quz_TupleHeadingAppend(innerTuple, Quz_TupleHeadingBegin(innerTuple), Quz_TupleHeadingEnd(innerTuple), flat)) {
        Quz_TupleHeadingDelete(flat);
        Quz_ErrorInfoSetError(errorInfo, DUPLICATE_ATTR, "while ungrouping relation");
        return nullptr;
    }
    Quz_Relation *result = Quz_RelationNew(ungroupHeading(relation->heading, u, inner, flat));
    Quz_IntVectorOwner keep(Quz_IntVectorNew(Quz_TupleHeadingSize(tupleHeading), 1));
    Quz_IntVectorStore(keep.v, u, -1);
    for (Quz_RelationIter t = relation->start; t != relation->finish; ++t) {
        Tcl_Obj *value = (*t)->values[u];
        Quz_Relation *group = static_cast<Quz_Relation *>(Quz_AttributeHeldValue(attr, value));
        if (group == nullptr) {
            Quz_ErrorInfoSetErrorObj(errorInfo, FORMAT_ERR, value);
            Quz_RelationDelete(result);
            return nullptr;
        }
        // A value read back from its text may list the attributes in
        // another order than the attribute's type.
        Quz_IntVectorOwner orderMap(group->heading->tupleHeading == innerTuple
                                    ? nullptr
                                    : Quz_TupleHeadingNewOrderMap(innerTuple, group->heading->tupleHeading));
        for (Quz_RelationIter g = group->start; g != group->finish; ++g) {
            Quz_Tuple *ordered = orderMap.v ? Quz_TupleDupOrdered(*g, innerTuple, orderMap.v) : *g;
            Quz_TupleReference(ordered);
            Quz_RelationPushBack(result, concatenated(flat, *t, keep.v, ordered, nullptr), nullptr);
            Quz_TupleUnreference(ordered);
        }
    }
    return result;
}

// Quz_RelationTclose --
//     The transitive closure of a binary relation whose attributes have one
//     type. Values are numbered in order of first appearance (by their keys,
//     so equal values are one); the result lists the pairs by the number of
//     the first value, then of the second.
// Results:
//     The closure. Its heading is the operand's when the operand's only
//     identifier is both attributes; otherwise the closure, which may pair
//     one value with several, gets that single identifier.
Quz_Relation *
Quz_RelationTclose(Quz_Relation *relation)
{
    Quz_RelationHeading *heading = relation->heading;
    bool keepsHeading = heading->idCount == 1 && Quz_IntVectorSize(heading->identifiers[0]) == 2;
    Quz_Relation *result = Quz_RelationNew(keepsHeading ? heading : Quz_RelationHeadingNewDefaultId(heading->tupleHeading));
    int cardinality = Quz_RelationCardinality(relation);
    std::vector<Tcl_Obj *> values;   // value objects by number
    values.reserve(2 * static_cast<size_t>(cardinality));
    std::vector<int> cells;          // the numbers of each tuple's two values
    cells.reserve(2 * static_cast<size_t>(cardinality));
    // Both attributes have the same type, so one value's key serves for either.
    const int positions[] = {0, 1};
    Quz_KeyIndex numbers(Quz_KeyIndexIntegerKeys(heading->tupleHeading, positions, 1));
    for (Quz_RelationIter t = relation->start; t != relation->finish; ++t) {
        for (int a = 0; a < 2; ++a) {
            bool isNew;
            int number = numbers.add(*t, positions + a, 1, &isNew);
            if (isNew) {
                values.push_back((*t)->values[a]);
            }
            cells.push_back(number);
        }
    }
    int n = static_cast<int>(values.size());
    BitMatrix reach(n);
    for (size_t c = 0; c < cells.size(); c += 2) {
        reach.set(cells[c], cells[c + 1]);
    }
    for (int k = 0; k < n; ++k) {
        for (int i = 0; i < n; ++i) {
            if (reach.test(i, k)) {
                reach.orRow(i, k);
            }
        }
    }
    Quz_RelationReserve(result, cardinality);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (reach.test(i, j)) {
                Quz_Tuple *pair = Quz_TupleNew(heading->tupleHeading);
                Quz_TupleCopyValues(&values[i], &values[i] + 1, pair->values);
                Quz_TupleCopyValues(&values[j], &values[j] + 1, pair->values + 1);
                Quz_RelationAppendUnique(result, pair);
            }
        }
    }
    return result;
}

// Joins.

namespace {

// The index of an identifier of `relation` made of exactly its join
// attributes (side `offset` of the map), or -1.
int
Quz_RelationFindJoinId(Quz_Relation *relation, Quz_JoinMap *map, int offset)
{
    Quz_IntVectorOwner attrs(Quz_JoinMapGetAttr(map, offset));
    return Quz_RelationHeadingFindIdentifier(relation->heading, attrs.v);
}

// The ways of matching tuples (see Quz_RelationFindJoinTuples) call
// pair(left index, right index) for each matching pair, in the order of
// the pairs.

// How the values of an attribute pair of different types are compared.
// The join operators compare their texts (a string true matches a boolean
// true, an int 1 does not); the relvar constraints compare each side's keys,
// as their incremental checks do. Pairs of one type always compare by the
// type's equality.
enum class AcrossTypes { ByKeys, ByText };

// Whether attribute pair `e` joins attributes of different types.
bool
pairAcrossTypes(Quz_Relation *left, Quz_Relation *right, const Quz_JoinMapElement &e)
{
    return !Quz_AttributeTypeEqual(Quz_TupleHeadingFetch(left->heading->tupleHeading, e.m[0]),
                                   Quz_TupleHeadingFetch(right->heading->tupleHeading, e.m[1]));
}

// Whether some attribute pair is compared by text.
bool
comparesText(Quz_Relation *left, Quz_Relation *right, Quz_JoinMap *map, AcrossTypes across)
{
    return across == AcrossTypes::ByText &&
           std::any_of(Quz_JoinMapAttrBegin(map), Quz_JoinMapAttrEnd(map),
                       [&](const Quz_JoinMapElement &e) { return pairAcrossTypes(left, right, e); });
}

// Looks each tuple of `probe` up in identifier `idIndex` of `indexed`,
// whose attributes are the join attributes of side `indexedSide`, the
// attribute pairs sorted by that side: a pair for every tuple found, in
// `probe`'s order.
template <typename Pair>
void
findByIdentifier(Quz_Relation *indexed, int idIndex, int indexedSide, Quz_Relation *probe, Quz_JoinMap *map,
                 Pair pair)
{
    Quz_IntVectorOwner positions(Quz_JoinMapGetAttr(map, 1 - indexedSide));
    for (Quz_RelationIter t = probe->start; t != probe->finish; ++t) {
        int found = Quz_RelationFindTupleReference(indexed, idIndex, *t, positions.v);
        if (found >= 0) {
            int here = static_cast<int>(t - probe->start);
            if (indexedSide == 0) {
                pair(found, here);
            } else {
                pair(here, found);
            }
        }
    }
}

// Hashes the join keys of side `hashedSide`, then for each tuple of the
// other side in order makes a pair with every tuple of an equal key on the
// hashed side, in that side's order: the pairs and the order of comparing
// every pair of keys, at one lookup per tuple.
template <typename Pair>
void
findByHashing(Quz_Relation *left, Quz_Relation *right, Quz_JoinMap *map, AcrossTypes across, int hashedSide,
              Pair pair)
{
    Quz_Relation *sides[MAP_ELEMENT_COUNT] = {left, right};
    Quz_Relation *hashed = sides[hashedSide];
    Quz_Relation *probe = sides[1 - hashedSide];
    // Each side's values are encoded by its own attributes, in pair order,
    // or as their texts where the pair is compared by text.
    std::vector<int> at[MAP_ELEMENT_COUNT];
    std::vector<char, Quz_StdAllocator<char>> byText;
    bool anyText = false;
    for (Quz_JoinMapIter e = Quz_JoinMapAttrBegin(map); e != Quz_JoinMapAttrEnd(map); ++e) {
        at[0].push_back(e->m[0]);
        at[1].push_back(e->m[1]);
        byText.push_back(across == AcrossTypes::ByText && pairAcrossTypes(left, right, *e));
        anyText = anyText || byText.back();
    }
    const int *hashedAt = at[hashedSide].data();
    const int *probeAt = at[1 - hashedSide].data();
    int count = static_cast<int>(at[0].size());
    Quz_KeyIndex keys(!anyText && Quz_KeyIndexIntegerKeys(hashed->heading->tupleHeading, hashedAt, count,
                                                          probe->heading->tupleHeading, probeAt),
                      anyText ? byText.data() : nullptr);
    int hashedCount = Quz_RelationCardinality(hashed);
    std::vector<int> next(hashedCount, -1);   // the next hashed tuple of the same key
    std::vector<int> first, last;             // per distinct key
    for (int j = 0; j < hashedCount; ++j) {
        bool isNew;
        int chain = keys.add(hashed->start[j], hashedAt, count, &isNew);
        if (isNew) {
            first.push_back(j);
            last.push_back(j);
        } else {
            next[last[chain]] = j;
            last[chain] = j;
        }
    }
    for (int k = 0; k < Quz_RelationCardinality(probe); ++k) {
        int chain = keys.find(probe->start[k], probeAt, count);
        if (chain >= 0) {
            for (int j = first[chain]; j >= 0; j = next[j]) {
                if (hashedSide == 1) {
                    pair(k, j);
                } else {
                    pair(j, k);
                }
            }
        }
    }
}

// How a join's pairs are found: through identifier `idIndex` of side
// `indexedSide`, made of that side's join attributes, or (side -1) by
// hashing the right's join keys.
struct JoinWay {
    int indexedSide;
    int idIndex;
};

// Chooses the way, sorting the attribute pairs by an identifier's side.
JoinWay
chooseJoinWay(Quz_Relation *left, Quz_Relation *right, Quz_JoinMap *map)
{
    JoinWay way = {0, Quz_RelationFindJoinId(left, map, 0)};
    if (way.idIndex < 0) {
        way = {1, Quz_RelationFindJoinId(right, map, 1)};
    }
    if (way.idIndex < 0) {
        return {-1, -1};
    }
    Quz_JoinMapSortAttr(map, way.indexedSide);
    return way;
}

// Finds the pairs the chosen way. Through an identifier there is at most
// one pair per tuple of the other side, in that side's order: the
// identifier's index answers each lookup when the indexed side is the
// larger (and its keys are those compared); otherwise hashing its keys
// anew, as integers where they are, costs less than building a key string
// per lookup.
template <typename Pair>
void
findJoinPairs(Quz_Relation *left, Quz_Relation *right, Quz_JoinMap *map, AcrossTypes across, JoinWay way,
              Pair pair)
{
    if (way.indexedSide < 0) {
        findByHashing(left, right, map, across, 1, pair);
        return;
    }
    Quz_Relation *indexed = way.indexedSide == 0 ? left : right;
    Quz_Relation *probe = way.indexedSide == 0 ? right : left;
    if (Quz_RelationCardinality(indexed) > Quz_RelationCardinality(probe) &&
        !comparesText(left, right, map, across)) {
        findByIdentifier(indexed, way.idIndex, way.indexedSide, probe, map, pair);
    } else {
        findByHashing(left, right, map, across, way.indexedSide, pair);
    }
}

// The tuple pairs of Quz_RelationFindJoinTuples, values of different types
// compared as `across` says.
void
findJoinTuples(Quz_Relation *left, Quz_Relation *right, Quz_JoinMap *map, AcrossTypes across)
{
    findJoinPairs(left, right, map, across, chooseJoinWay(left, right, map),
                  [map](int k, int j) { Quz_JoinMapAddTupleMapping(map, k, j); });
}

} // namespace

// Quz_RelationFindJoinTuples --
//     Appends to `map` a pair (left index, right index) for every two tuples
//     whose join values are equal: in right order when the left's join
//     attributes make up one of its identifiers, else in left order when
//     the right's do, else in left order and within it right order. Values
//     of attributes of different types are equal when their keys are (the
//     relvar constraints' rule; the join operators compare their texts).
// Side effects:
//     The first two ways sort the attribute pairs by the identifier's side.
void
Quz_RelationFindJoinTuples(Quz_Relation *left, Quz_Relation *right, Quz_JoinMap *map)
{
    findJoinTuples(left, right, map, AcrossTypes::ByKeys);
}

// Quz_RelationJoin --
// Results:
//     One tuple per matching pair, in the order of Quz_RelationFindJoinTuples:
//     the left's values, then the right's other than its join attributes;
//     or null with DUPLICATE_ATTR recorded.
// Side effects:
//     The attribute pairs as Quz_RelationFindJoinTuples leaves them; no
//     tuple pair is stored: each pair's tuple is made as the pair is found,
//     while its left tuple is at hand.
Quz_Relation *
Quz_RelationJoin(Quz_Relation *left, Quz_Relation *right, Quz_JoinMap *map, Quz_ErrorInfo *errorInfo)
{
    JoinWay way = chooseJoinWay(left, right, map);
    Quz_IntVector *attrMap;
    Quz_RelationHeading *heading = Quz_RelationHeadingJoin(left->heading, right->heading, map, &attrMap, errorInfo);
    if (heading == nullptr) {
        return nullptr;
    }
    Quz_IntVectorOwner rightMap(attrMap);
    Quz_Relation *result = Quz_RelationNew(heading);
    findJoinPairs(left, right, map, AcrossTypes::ByText, way, [&](int k, int j) {
        // The derived identifiers are keys of the join, so no pair clashes.
        Quz_RelationAppendUnique(result, concatenated(heading->tupleHeading, left->start[k], nullptr,
                                                      right->start[j], rightMap.v));
    });
    return result;
}

// Quz_RelationCompose --
// Results:
//     The join without the join attributes of either side, tuples that
//     become equal collapsed into one; or null with DUPLICATE_ATTR recorded.
Quz_Relation *
Quz_RelationCompose(Quz_Relation *left, Quz_Relation *right, Quz_JoinMap *map, Quz_ErrorInfo *errorInfo)
{
    findJoinTuples(left, right, map, AcrossTypes::ByText);
    Quz_IntVector *attrMap1, *attrMap2;
    Quz_RelationHeading *heading =
        Quz_RelationHeadingCompose(left->heading, right->heading, map, &attrMap1, &attrMap2, errorInfo);
    if (heading == nullptr) {
        return nullptr;
    }
    Quz_IntVectorOwner leftMap(attrMap1), rightMap(attrMap2);
    Quz_Relation *result = Quz_RelationNew(heading);
    Quz_RelationReserve(result, Quz_JoinMapTupleSize(map));
    for (Quz_JoinMapIter e = Quz_JoinMapTupleBegin(map); e != Quz_JoinMapTupleEnd(map); ++e) {
        Quz_RelationPushBack(result, concatenated(heading->tupleHeading, left->start[e->m[0]], leftMap.v,
                                                  right->start[e->m[1]], rightMap.v), nullptr);
    }
    return result;
}

// Quz_RelationSemiJoin --
// Results:
//     The right tuples that have a partner, each once, in pair order.
Quz_Relation *
Quz_RelationSemiJoin(Quz_Relation *left, Quz_Relation *right, Quz_JoinMap *map)
{
    findJoinTuples(left, right, map, AcrossTypes::ByText);
    Quz_Relation *result = Quz_RelationNew(right->heading);
    Quz_RelationReserve(result, Quz_JoinMapTupleSize(map));
    for (Quz_JoinMapIter e = Quz_JoinMapTupleBegin(map); e != Quz_JoinMapTupleEnd(map); ++e) {
        Quz_RelationPushBack(result, right->start[e->m[1]], nullptr);
    }
    return result;
}

// Quz_RelationSemiMinus --
// Results:
//     The right tuples that have no partner, in right order.
Quz_Relation *
Quz_RelationSemiMinus(Quz_Relation *left, Quz_Relation *right, Quz_JoinMap *map)
{
    findJoinTuples(left, right, map, AcrossTypes::ByText);
    Quz_IntVectorOwner unmatched(Quz_JoinMapTupleMap(map, 1, Quz_RelationCardinality(right)));
    Quz_Relation *result = Quz_RelationNew(right->heading);
    for (int j = 0; j < Quz_RelationCardinality(right); ++j) {
        if (Quz_IntVectorFetch(unmatched.v, j)) {
            Quz_RelationAppendUnique(result, right->start[j]);
        }
    }
    return result;
}

Quz_RelationHold::Quz_RelationHold(Quz_Relation *relation)
    : heading_(relation->heading), tuples_(Quz_AllocArray<Quz_Tuple *>(Quz_RelationCardinality(relation))),
      count_(Quz_RelationCardinality(relation))
{
    Quz_RelationHeadingReference(heading_);
    std::copy(relation->start, relation->finish, tuples_);
    for (Quz_Tuple *tuple : *this) {
        Quz_TupleReference(tuple);
    }
}

Quz_RelationHold::~Quz_RelationHold()
{
    for (Quz_Tuple *tuple : *this) {
        Quz_TupleUnreference(tuple);
    }
    Quz_Free(tuples_);
    Quz_RelationHeadingUnreference(heading_);
}

namespace {

thread_local char checkMessage[256];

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

const char *
Quz_RelationCheck(Quz_Relation *relation, int pairLimit)
{
    Quz_RelationHeading *heading = relation->heading;
    Quz_TupleHeading *tupleHeading = heading->tupleHeading;
    int count = Quz_RelationCardinality(relation);
    completeIndex(relation);
    for (int p = 0; p < count; ++p) {
        Quz_Tuple *tuple = relation->start[p];
        if (tuple == nullptr || tuple->refCount < 1) {
            return violation("tuple missing or not held", p, -1);
        }
        if (tuple->heading != tupleHeading) {
            Quz_IntVector *orderMap = nullptr;
            bool equal = Quz_TupleHeadingEqual(tupleHeading, tuple->heading);
            if (equal) {
                orderMap = Quz_TupleHeadingNewOrderMap(tupleHeading, tuple->heading);
            }
            Quz_IntVectorDelete(orderMap);
            if (!equal || orderMap != nullptr) {
                return violation("tuple heading is not the relation's", p, -1);
            }
        }
    }
    for (int i = 0; i < heading->idCount; ++i) {
        if (relation->indexVector[i].numEntries != count) {
            return violation("index size differs from the cardinality", -1, i);
        }
        for (int p = 0; p < count; ++p) {
            Tcl_HashEntry *entry = Quz_RelationFindIndexEntry(relation, i, relation->start[p], nullptr);
            if (entry == nullptr || entryIndex(entry) != p) {
                return violation("index entry missing or at another position", p, i);
            }
        }
        if (count > pairLimit) {
            continue;
        }
        for (int p = 0; p < count; ++p) {
            std::string key = idKey(relation->start[p], heading->identifiers[i]);
            for (int q = 0; q < count; ++q) {
                bool sameKey = key == idKey(relation->start[q], heading->identifiers[i]);
                bool equal = equalAt(tupleHeading, relation->start[p], relation->start[q], heading->identifiers[i]);
                if (sameKey != equal) {
                    return violation(equal ? "equal values with different keys" : "unequal values with equal keys",
                                     p, i);
                }
            }
        }
    }
    return nullptr;
}

const char *
Quz_RelationCheckKeyCounts(Quz_Relation *relation, Quz_IntVector *positions, Tcl_HashTable *counts)
{
    Tcl_HashTable recount;
    Tcl_InitHashTable(&recount, TCL_STRING_KEYS);
    int count = Quz_RelationCardinality(relation);
    for (int p = 0; p < count; ++p) {
        Tcl_DString key;
        int isNew;
        Tcl_HashEntry *entry =
            Tcl_CreateHashEntry(&recount, Quz_RelationGetIdKey(relation->start[p], positions, nullptr, &key), &isNew);
        Tcl_DStringFree(&key);
        intptr_t tuples = isNew ? 0 : reinterpret_cast<intptr_t>(Tcl_GetHashValue(entry));
        Tcl_SetHashValue(entry, reinterpret_cast<ClientData>(tuples + 1));
    }
    auto countOf = [](Tcl_HashTable *table, const char *key) {
        Tcl_HashEntry *entry = Tcl_FindHashEntry(table, key);
        return entry == nullptr ? 0 : reinterpret_cast<intptr_t>(Tcl_GetHashValue(entry));
    };
    const char *fault = nullptr;
    for (int p = 0; p < count && fault == nullptr; ++p) {
        Tcl_DString key;
        const char *text = Quz_RelationGetIdKey(relation->start[p], positions, nullptr, &key);
        if (countOf(counts, text) != countOf(&recount, text)) {
            fault = violation("the count of the tuple's key differs from the tuples that carry it", p, -1);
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
