// quz_joinmap.cpp --
//
//     Join maps: two growable vectors of position pairs, one for matching
//     attributes and one for matching tuples.

#include "quz_joinmap.h"

#include <cassert>
#include <cstdlib>

#include "quz_memory.h"

namespace {

// Stores pairs of left and right positions in two arrays that grow separately, and answers
// questions about either side of them. The join code reads the attribute pairs to learn what to
// compare and may append a tuple pair for each match. Queries scan the pairs linearly and take an
// offset, 0 for left or 1 for right. The vectors they return are new and are the caller's to
// delete. Adding or reserving can move an array, so iterators fetched before it must be fetched
// again.
const char rcsid[] = "quz_joinmap 0.8.5";

int size(const Quz_JoinMapVector &v) { return static_cast<int>(v.finish - v.start); }
int capacity(const Quz_JoinMapVector &v) { return static_cast<int>(v.endOfStorage - v.start); }

void
init(Quz_JoinMapVector &v, int cap)
{
    v.start = static_cast<Quz_JoinMapElement *>(Quz_Alloc(sizeof(Quz_JoinMapElement) * (cap > 0 ? cap : 0)));
    v.finish = v.start;
    v.endOfStorage = v.start + (cap > 0 ? cap : 0);
}

void
reserve(Quz_JoinMapVector &v, int n)
{
    if (capacity(v) >= n) {
        return;
    }
    // Taken before the reallocation, since finish can only be rebuilt from a count once the block
    // may have moved.
    int used = size(v);
    v.start = static_cast<Quz_JoinMapElement *>(Quz_Realloc(v.start, sizeof(Quz_JoinMapElement) * n));
    v.finish = v.start + used;
    v.endOfStorage = v.start + n;
}

void
pushBack(Quz_JoinMapVector &v, int left, int right)
{
    if (v.finish == v.endOfStorage) {
        // Growing by half keeps appending cheap on average, and the added 1 gets an empty vector
        // started: capacities run 0, 1, 2, 4, 7, 11.
        reserve(v, capacity(v) + capacity(v) / 2 + 1);
    }
    v.finish->m[0] = left;
    v.finish->m[1] = right;
    ++v.finish;
}

// Size elements, 1 except 0 at each m[offset] of the pairs.
Quz_IntVector *
unmatchedMap(const Quz_JoinMapVector &v, int offset, int n)
{
    assert(offset < MAP_ELEMENT_COUNT);
    Quz_IntVector *map = Quz_IntVectorNew(n, 1);
    for (Quz_JoinMapElement *e = v.start; e != v.finish; ++e) {
        Quz_IntVectorStore(map, e->m[offset], 0);
    }
    return map;
}

int
attr_0_cmp(const void *a, const void *b)
{
    // The plain difference has the right sign because positions are not negative, which keeps it
    // within an int.
    return static_cast<const Quz_JoinMapElement *>(a)->m[0] - static_cast<const Quz_JoinMapElement *>(b)->m[0];
}

int
attr_1_cmp(const void *a, const void *b)
{
    return static_cast<const Quz_JoinMapElement *>(a)->m[1] - static_cast<const Quz_JoinMapElement *>(b)->m[1];
}

// Indexed by the side to sort on, so the entries must stand in the order of m.
constexpr int (*cmpFuncs[MAP_ELEMENT_COUNT])(const void *, const void *) = {attr_0_cmp, attr_1_cmp};

} // namespace

Quz_JoinMap *
Quz_JoinMapNew(int attrCapacity, int tupleCapacity)
{
    Quz_JoinMap *map = static_cast<Quz_JoinMap *>(Quz_Alloc(sizeof(Quz_JoinMap)));
    init(map->attrMap, attrCapacity);
    init(map->tupleMap, tupleCapacity);
    return map;
}

void
Quz_JoinMapDelete(Quz_JoinMap *map)
{
    // Both arrays go before the map, which holds the only pointers to them.
    Quz_Free(map->attrMap.start);
    Quz_Free(map->tupleMap.start);
    Quz_Free(map);
}

Quz_JoinMapIter Quz_JoinMapAttrBegin(Quz_JoinMap *map) { return map->attrMap.start; }
Quz_JoinMapIter Quz_JoinMapAttrEnd(Quz_JoinMap *map) { return map->attrMap.finish; }
Quz_JoinMapIter Quz_JoinMapTupleBegin(Quz_JoinMap *map) { return map->tupleMap.start; }
Quz_JoinMapIter Quz_JoinMapTupleEnd(Quz_JoinMap *map) { return map->tupleMap.finish; }
int Quz_JoinMapAttrSize(const Quz_JoinMap *map) { return size(map->attrMap); }
int Quz_JoinMapAttrCapacity(const Quz_JoinMap *map) { return capacity(map->attrMap); }
int Quz_JoinMapTupleSize(const Quz_JoinMap *map) { return size(map->tupleMap); }
int Quz_JoinMapTupleCapacity(const Quz_JoinMap *map) { return capacity(map->tupleMap); }
void Quz_JoinMapAttrReserve(Quz_JoinMap *map, int n) { reserve(map->attrMap, n); }
void Quz_JoinMapTupleReserve(Quz_JoinMap *map, int n) { reserve(map->tupleMap, n); }
// Keeps the block and its capacity, so the map can be refilled without allocating.
void Quz_JoinMapTupleEmpty(Quz_JoinMap *map) { map->tupleMap.finish = map->tupleMap.start; }
void Quz_JoinMapAddAttrMapping(Quz_JoinMap *map, int leftAttr, int rightAttr) { pushBack(map->attrMap, leftAttr, rightAttr); }
void Quz_JoinMapAddTupleMapping(Quz_JoinMap *map, int leftTuple, int rightTuple) { pushBack(map->tupleMap, leftTuple, rightTuple); }

// Lists one side's positions in pair order, so the vectors for offsets 0 and 1 correspond index by
// index; the joins rely on this to build comparable keys from both relations.
Quz_IntVector *
Quz_JoinMapGetAttr(Quz_JoinMap *map, int offset)
{
    assert(offset < MAP_ELEMENT_COUNT);
    Quz_IntVector *attrs = Quz_IntVectorNewEmpty(Quz_JoinMapAttrSize(map));
    for (Quz_JoinMapIter e = map->attrMap.start; e != map->attrMap.finish; ++e) {
        Quz_IntVectorPushBack(attrs, e->m[offset]);
    }
    return attrs;
}

// Marks the attributes that no pair mentions. With n = 3 and the pairs (0,2) and (1,0), offset 0
// gives 0, 0, 1 and offset 1 gives 0, 1, 0. Each stored position must be below n.
Quz_IntVector *
Quz_JoinMapAttrMap(Quz_JoinMap *map, int offset, int n)
{
    return unmatchedMap(map->attrMap, offset, n);
}

int
Quz_JoinMapFindAttr(Quz_JoinMap *map, int offset, int attr)
{
    assert(offset < MAP_ELEMENT_COUNT);
    for (Quz_JoinMapIter e = map->attrMap.start; e != map->attrMap.finish; ++e) {
        if (e->m[offset] == attr) {
            // With two sides, adding 1 modulo 2 turns either offset into the other. The first
            // matching pair wins if the attribute occurs in several.
            return e->m[(offset + 1) % MAP_ELEMENT_COUNT];
        }
    }
    return -1;
}

// Moves whole pairs, so each position keeps its partner. The join code sorts by the side whose
// identifier it will search, before it reads the other side's positions as the lookup key. Pairs
// equal on the sorted side end up in no particular order, as qsort is not stable.
void
Quz_JoinMapSortAttr(Quz_JoinMap *map, int offset)
{
    assert(offset < MAP_ELEMENT_COUNT);
    std::qsort(map->attrMap.start, Quz_JoinMapAttrSize(map), sizeof(Quz_JoinMapElement), cmpFuncs[offset]);
}

Quz_IntVector *
Quz_JoinMapTupleMap(Quz_JoinMap *map, int offset, int n)
{
    return unmatchedMap(map->tupleMap, offset, n);
}

int
Quz_JoinMapTupleCounts(Quz_JoinMap *map, int offset, Quz_IntVector *counts)
{
    assert(offset < MAP_ELEMENT_COUNT);
    for (Quz_JoinMapIter e = map->tupleMap.start; e != map->tupleMap.finish; ++e) {
        assert(e->m[offset] < Quz_IntVectorSize(counts));
        // Adds to what the vector already holds, so the caller must size and zero it to get the
        // counts of this map alone.
        counts->start[e->m[offset]] += 1;
    }
    return Quz_JoinMapTupleSize(map);
}

// Collects the partners of one tuple: with the pairs (0,4), (1,2) and (0,7), offset 0 and value 0
// give 4 and 7. The result is empty, not null, when nothing matches.
Quz_IntVector *
Quz_JoinMapMatchingTupleSet(Quz_JoinMap *map, int offset, int value)
{
    assert(offset < MAP_ELEMENT_COUNT);
    Quz_IntVector *matches = Quz_IntVectorNewEmpty(5);
    for (Quz_JoinMapIter e = map->tupleMap.start; e != map->tupleMap.finish; ++e) {
        if (e->m[offset] == value) {
            Quz_IntVectorSetAdd(matches, e->m[(offset + 1) % MAP_ELEMENT_COUNT]);
        }
    }
    return matches;
}

const char *
Quz_JoinMapVersion()
{
    return rcsid;
}
