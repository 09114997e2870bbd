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
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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
        QUZ_PANIC("attempt to access non-existant tuple at offset %d", index);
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
    Quz_Tuple *stored = Quz_RelationTupleInOrder(relation, tuple, orderMap);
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
        QUZ_PANIC("attempt to update non-existant tuple");
    }
    completeIndex(relation);
    assert(*pos != nullptr);
    Quz_Tuple *old = *pos;
    Quz_RelationRemoveTupleIndex(relation, old);
    Quz_TupleReference(tuple);
    Quz_Tuple *stored = Quz_RelationTupleInOrder(relation, tuple, orderMap);
    Quz_TupleReference(stored);
    int status = Quz_RelationIndexTuple(relation, stored, pos);
    if (status) {
        Quz_TupleReference(stored);
        Quz_TupleUnreference(old);
        *pos = stored;
    } else if (!Quz_RelationIndexTuple(relation, old, pos)) {
        char *text = Quz_TupleStringOf(old);
        QUZ_PANIC("recovery failure on tuple, \"%s\"", text ? text : quzTextTooLong);
    }
    Quz_TupleUnreference(stored);
    Quz_TupleUnreference(tuple);
    return status;
}

Quz_RelationIter
Quz_RelationErase(Quz_Relation *relation, Quz_RelationIter first, Quz_RelationIter last)
{
    if (first < relation->start || first > relation->finish) {
        QUZ_PANIC("first iterator out of bounds");
    }
    if (last < relation->start || last > relation->finish) {
        QUZ_PANIC("last iterator out of bounds");
    }
    if (first > last) {
        QUZ_PANIC("first iterator greater than last");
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

Quz_RelationHold::Quz_RelationHold(Quz_Relation *relation) : heading_(relation->heading)
{
    tuples_.append(relation->start, Quz_RelationCardinality(relation));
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
