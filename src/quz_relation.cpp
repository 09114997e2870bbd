// quz_relation.cpp --
//
//     Relation values and their identifier index: a tuple vector in
//     insertion order and, per identifier, a hash table from identifier key
//     to tuple index. A key is the sequence of the string forms of the
//     tuple's values at the identifier's positions, each written as its
//     byte length, a colon and its bytes, so that (1, 23) and (12, 3) differ.

#include "quz_relation.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <string>

#include "quz_joinmap.h"
#include "quz_memory.h"
#include "quz_relationobj.h"
#include "quz_tupleobj.h"

namespace {

const char rcsid[] = "quz_relation 0.8.5";

int
entryIndex(Tcl_HashEntry *entry)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(Tcl_GetHashValue(entry)));
}

Tcl_HashEntry *
Quz_RelationFindIndexEntry(Quz_Relation *relation, int idIndex, Quz_Tuple *tuple, Quz_IntVector *orderMap)
{
    assert(idIndex < relation->heading->idCount);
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

// Sort support: entry comparison and sift-down of the heap sort.
struct SortContext {
    Quz_Relation *relation;
    Quz_IntVector *attrs;
    int sign;
};

int
Quz_TupleCompare(const SortContext &ctx, int i, int j)
{
    Quz_Tuple *t1 = Quz_RelationTupleAt(ctx.relation, i);
    Quz_Tuple *t2 = Quz_RelationTupleAt(ctx.relation, j);
    for (Quz_IntVectorIter a = Quz_IntVectorBegin(ctx.attrs); a != Quz_IntVectorEnd(ctx.attrs); ++a) {
        Quz_Attribute *attr = Quz_TupleHeadingFetch(ctx.relation->heading->tupleHeading, *a);
        int result = Quz_AttributeValueCompare(attr, t1->values[*a], t2->values[*a]);
        if (result != 0) {
            return ctx.sign * result;
        }
    }
    return 0;
}

void
Quz_DownHeap(const SortContext &ctx, Quz_IntVector *v, int r, int s)
{
    for (int j = 2 * r + 1; j < s; j = 2 * r + 1) {
        if (j + 1 < s && Quz_TupleCompare(ctx, v->start[j + 1], v->start[j]) > 0) {
            ++j;
        }
        if (Quz_TupleCompare(ctx, v->start[r], v->start[j]) >= 0) {
            return;
        }
        Quz_IntVectorExchange(v, r, j);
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
//     no reference and not stored is freed.
int
Quz_RelationPushBack(Quz_Relation *relation, Quz_Tuple *tuple, Quz_IntVector *orderMap)
{
    assert(Quz_TupleHeadingEqual(relation->heading->tupleHeading, tuple->heading));
    growIfFull(relation);
    Quz_TupleReference(tuple);
    Quz_Tuple *stored = inRelationOrder(relation, tuple, orderMap);
    Quz_TupleReference(stored);
    int status = Quz_RelationIndexTuple(relation, stored, relation->finish);
    if (status) {
        *relation->finish++ = stored;
        Quz_TupleReference(stored);
    }
    Quz_TupleUnreference(stored);
    Quz_TupleUnreference(tuple);
    return status;
}

int
Quz_RelationUpdate(Quz_Relation *relation, Quz_RelationIter pos, Quz_Tuple *tuple, Quz_IntVector *orderMap)
{
    if (pos >= relation->finish) {
        Tcl_Panic("Quz_RelationUpdate: attempt to update non-existant tuple");
    }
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
    for (Quz_RelationIter t = first; t != relation->finish; ++t) {
        Quz_RelationRemoveTupleIndex(relation, *t);
    }
    for (Quz_RelationIter t = first; t != last; ++t) {
        Quz_TupleUnreference(*t);
    }
    std::memmove(first, last, sizeof(Quz_Tuple *) * (relation->finish - last));
    relation->finish -= last - first;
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
        int status = Quz_RelationPushBack(result, Quz_RelationTupleAt(relation, *i), nullptr);
        assert(status != 0);
        (void)status;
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
    Tcl_HashTable firstWithKey;   // key -> first left tuple with that key
    Tcl_InitHashTable(&firstWithKey, TCL_STRING_KEYS);
    std::vector<int> nextWithKey(leftCount, -1);
    Tcl_DString key;
    for (int k = 0; k < leftCount; ++k) {
        Quz_RelationGetIdKey(left->start[k], leftAttrs, nullptr, &key);
        int isNew;
        Tcl_HashEntry *entry = Tcl_CreateHashEntry(&firstWithKey, Tcl_DStringValue(&key), &isNew);
        Tcl_DStringFree(&key);
        if (!isNew) {
            nextWithKey[k] = entryIndex(entry);
        }
        Tcl_SetHashValue(entry, reinterpret_cast<ClientData>(static_cast<intptr_t>(k)));
    }
    std::vector<Quz_Relation *> extracted(leftCount);
    for (Quz_Relation *&matches : extracted) {
        matches = Quz_RelationNew(right->heading);
    }
    for (Quz_RelationIter t = right->start; t != right->finish; ++t) {
        Quz_RelationGetIdKey(*t, rightAttrs, nullptr, &key);
        Tcl_HashEntry *entry = Tcl_FindHashEntry(&firstWithKey, Tcl_DStringValue(&key));
        Tcl_DStringFree(&key);
        for (int k = entry ? entryIndex(entry) : -1; k >= 0; k = nextWithKey[k]) {
            int status = Quz_RelationPushBack(extracted[k], *t, nullptr);
            assert(status != 0);
            (void)status;
        }
    }
    Tcl_DeleteHashTable(&firstWithKey);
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
    Quz_IntVectorFillConsecutive(v, 0);
    if (Quz_IntVectorEmpty(attrs)) {
        return v;
    }
    SortContext ctx = {relation, attrs, descending ? -1 : 1};
    for (int r = n / 2 - 1; r >= 0; --r) {
        Quz_DownHeap(ctx, v, r, n);
    }
    for (int e = n - 1; e >= 1; --e) {
        Quz_IntVectorExchange(v, 0, e);
        Quz_DownHeap(ctx, v, 0, e);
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
    int appended = Quz_RelationCopy(relation, relation->start, relation->finish, copy, nullptr);
    assert(appended != 0);
    (void)appended;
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
        int appended = Quz_RelationPushBack(copy, tuple, nullptr);
        assert(appended != 0);
        (void)appended;
    }
    return copy;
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
Quz_RelationVersion()
{
    return rcsid;
}
