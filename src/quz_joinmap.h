// quz_joinmap.h --
//
//     Join maps: pairs of corresponding attribute positions of a left (side
//     0) and a right (side 1) relation and, once matched, pairs of matching
//     tuple indexes. The map owns its two storage blocks.

#ifndef QUZ_JOINMAP_H
#define QUZ_JOINMAP_H

#include "quz_vector.h"

constexpr int MAP_ELEMENT_COUNT = 2;

struct Quz_JoinMapElement {
    int m[MAP_ELEMENT_COUNT];        // m[0]: left position, m[1]: right position
};

struct Quz_JoinMapVector {
    Quz_JoinMapElement *start;
    Quz_JoinMapElement *finish;
    Quz_JoinMapElement *endOfStorage;
};

struct Quz_JoinMap {
    Quz_JoinMapVector attrMap;       // attribute pairs
    Quz_JoinMapVector tupleMap;      // tuple pairs
};

typedef Quz_JoinMapElement *Quz_JoinMapIter;

Quz_JoinMap *Quz_JoinMapNew(int attrCapacity, int tupleCapacity);
void Quz_JoinMapDelete(Quz_JoinMap *map);
Quz_JoinMapIter Quz_JoinMapAttrBegin(Quz_JoinMap *map);
Quz_JoinMapIter Quz_JoinMapAttrEnd(Quz_JoinMap *map);
Quz_JoinMapIter Quz_JoinMapTupleBegin(Quz_JoinMap *map);
Quz_JoinMapIter Quz_JoinMapTupleEnd(Quz_JoinMap *map);
int Quz_JoinMapAttrSize(const Quz_JoinMap *map);
int Quz_JoinMapAttrCapacity(const Quz_JoinMap *map);
int Quz_JoinMapTupleSize(const Quz_JoinMap *map);
int Quz_JoinMapTupleCapacity(const Quz_JoinMap *map);
void Quz_JoinMapAttrReserve(Quz_JoinMap *map, int n);
void Quz_JoinMapTupleReserve(Quz_JoinMap *map, int n);
void Quz_JoinMapTupleEmpty(Quz_JoinMap *map);
void Quz_JoinMapAddAttrMapping(Quz_JoinMap *map, int leftAttr, int rightAttr);
void Quz_JoinMapAddTupleMapping(Quz_JoinMap *map, int leftTuple, int rightTuple);
Quz_IntVector *Quz_JoinMapGetAttr(Quz_JoinMap *map, int offset);
Quz_IntVector *Quz_JoinMapAttrMap(Quz_JoinMap *map, int offset, int size);
int Quz_JoinMapFindAttr(Quz_JoinMap *map, int offset, int attr);
void Quz_JoinMapSortAttr(Quz_JoinMap *map, int offset);
Quz_IntVector *Quz_JoinMapTupleMap(Quz_JoinMap *map, int offset, int size);
int Quz_JoinMapTupleCounts(Quz_JoinMap *map, int offset, Quz_IntVector *counts);
Quz_IntVector *Quz_JoinMapMatchingTupleSet(Quz_JoinMap *map, int offset, int value);
const char *Quz_JoinMapVersion();

// Owns a join map (or null) for a scope and deletes it at the end.
using Quz_JoinMapOwner = Quz_Owner<Quz_JoinMap, Quz_JoinMapDelete>;

#endif
