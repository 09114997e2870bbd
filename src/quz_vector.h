// quz_vector.h --
//
//     Growable vectors of 32-bit integers and of untyped pointers. Both are
//     one template underneath; the named functions below are the interface.
//     A vector owns its record and its storage block; a pointer vector never
//     frees or dereferences the pointers it holds. Positions (element
//     pointers) stay valid until the vector next grows.

#ifndef QUZ_VECTOR_H
#define QUZ_VECTOR_H

#include <cstdint>

#include "quz_owner.h"

// A vector keeps start <= finish <= endOfStorage. Its size is finish - start and its capacity
// endOfStorage - start, both in elements; slots from finish onward are reserved room whose
// contents mean nothing.
template <typename T>
struct Quz_VectorOf {
    T *start;                    // first element, start of the storage block
    T *finish;                   // one past the last element
    T *endOfStorage;             // one past the end of the storage block
};

typedef Quz_VectorOf<int32_t> Quz_IntVector;
typedef Quz_VectorOf<void *> Quz_PtrVector;
typedef int32_t *Quz_IntVectorIter;
typedef void **Quz_PtrVectorIter;

// Integer vectors.
Quz_IntVector *Quz_IntVectorNew(int size, int32_t value);
// The capacity is only room to push into; the vector starts with no elements, so Store and Fetch
// panic until some are added.
Quz_IntVector *Quz_IntVectorNewEmpty(int capacity);
// Returns an independent vector that the caller must delete.
Quz_IntVector *Quz_IntVectorDup(const Quz_IntVector *v);
void Quz_IntVectorDelete(Quz_IntVector *v);
int Quz_IntVectorSize(const Quz_IntVector *v);
int Quz_IntVectorCapacity(const Quz_IntVector *v);
int Quz_IntVectorEmpty(const Quz_IntVector *v);
Quz_IntVectorIter Quz_IntVectorBegin(Quz_IntVector *v);
// One past the last element: it bounds loops and must not be dereferenced. Fetch it again after
// any call that changes the size.
Quz_IntVectorIter Quz_IntVectorEnd(Quz_IntVector *v);
// Reserving the final size before a run of pushes keeps positions valid throughout that run.
void Quz_IntVectorReserve(Quz_IntVector *v, int n);
void Quz_IntVectorFill(Quz_IntVector *v, int32_t value);
void Quz_IntVectorFillConsecutive(Quz_IntVector *v, int32_t first);
int32_t Quz_IntVectorFetch(const Quz_IntVector *v, int index);
void Quz_IntVectorStore(Quz_IntVector *v, int index, int32_t value);
int32_t Quz_IntVectorFront(const Quz_IntVector *v);
int32_t Quz_IntVectorBack(const Quz_IntVector *v);
void Quz_IntVectorPushBack(Quz_IntVector *v, int32_t value);
void Quz_IntVectorPopBack(Quz_IntVector *v);
// Continue with the returned position rather than pos, which may be stale after growth. A count of
// zero or less inserts nothing.
Quz_IntVectorIter Quz_IntVectorInsert(Quz_IntVector *v, Quz_IntVectorIter pos, int count, int32_t value);
Quz_IntVectorIter Quz_IntVectorErase(Quz_IntVector *v, Quz_IntVectorIter first, Quz_IntVectorIter last);
void Quz_IntVectorExchange(Quz_IntVector *v, int i, int j);
// Returns the end position when the value is absent, so compare with Quz_IntVectorEnd before
// dereferencing.
Quz_IntVectorIter Quz_IntVectorFind(Quz_IntVector *v, int32_t value);
int Quz_IntVectorIndexOf(const Quz_IntVector *v, int32_t value);
int Quz_IntVectorOffsetOf(const Quz_IntVector *v, Quz_IntVectorIter pos);
// Returns 1 if the value was added, 0 if it was already present.
int Quz_IntVectorSetAdd(Quz_IntVector *v, int32_t value);
void Quz_IntVectorSort(Quz_IntVector *v);
int Quz_IntVectorEqual(const Quz_IntVector *a, const Quz_IntVector *b);
int Quz_IntVectorSubsetOf(const Quz_IntVector *a, const Quz_IntVector *b);
int Quz_IntVectorContainsAny(const Quz_IntVector *a, const Quz_IntVector *b);
// Intersect, Minus, BooleanMap and SetComplement each return a new vector that the caller must
// delete.
Quz_IntVector *Quz_IntVectorIntersect(const Quz_IntVector *a, const Quz_IntVector *b);
Quz_IntVector *Quz_IntVectorMinus(const Quz_IntVector *a, const Quz_IntVector *b);
Quz_IntVector *Quz_IntVectorBooleanMap(const Quz_IntVector *v, int n);
// Sorts v in place as a side effect; pass a duplicate if its order matters.
Quz_IntVector *Quz_IntVectorSetComplement(Quz_IntVector *v, int n);
// The source and destination must be different vectors, since growing the destination would
// invalidate first and last.
Quz_IntVectorIter Quz_IntVectorCopy(Quz_IntVector *src, Quz_IntVectorIter first, Quz_IntVectorIter last,
                                    Quz_IntVector *dst, Quz_IntVectorIter pos);
// The text lives in a static buffer that the next integer vector print overwrites; it must not be
// freed.
const char *Quz_IntVectorPrint(Quz_IntVector *v, Quz_IntVectorIter from);

// Owns an integer vector (or null) for a scope and deletes it at the end.
using Quz_IntVectorOwner = Quz_Owner<Quz_IntVector, Quz_IntVectorDelete>;

// Pointer vectors.
Quz_PtrVector *Quz_PtrVectorNew(int capacity);
Quz_PtrVector *Quz_PtrVectorDup(const Quz_PtrVector *v);
void Quz_PtrVectorDelete(Quz_PtrVector *v);

int Quz_PtrVectorSize(const Quz_PtrVector *v);
int Quz_PtrVectorCapacity(const Quz_PtrVector *v);
int Quz_PtrVectorEmpty(const Quz_PtrVector *v);
Quz_PtrVectorIter Quz_PtrVectorBegin(Quz_PtrVector *v);
Quz_PtrVectorIter Quz_PtrVectorEnd(Quz_PtrVector *v);
void Quz_PtrVectorReserve(Quz_PtrVector *v, int n);
void Quz_PtrVectorFill(Quz_PtrVector *v, void *value);
void *Quz_PtrVectorFetch(const Quz_PtrVector *v, int index);
void Quz_PtrVectorStore(Quz_PtrVector *v, int index, void *value);
void *Quz_PtrVectorFront(const Quz_PtrVector *v);
void *Quz_PtrVectorBack(const Quz_PtrVector *v);
void Quz_PtrVectorPushBack(Quz_PtrVector *v, void *value);
void Quz_PtrVectorPopBack(Quz_PtrVector *v);
Quz_PtrVectorIter Quz_PtrVectorInsert(Quz_PtrVector *v, Quz_PtrVectorIter pos, int count, void *value);
Quz_PtrVectorIter Quz_PtrVectorErase(Quz_PtrVector *v, Quz_PtrVectorIter first, Quz_PtrVectorIter last);
Quz_PtrVectorIter Quz_PtrVectorFind(Quz_PtrVector *v, void *value);
int Quz_PtrVectorSetAdd(Quz_PtrVector *v, void *value);
void Quz_PtrVectorSort(Quz_PtrVector *v);
int Quz_PtrVectorEqual(const Quz_PtrVector *a, const Quz_PtrVector *b);
int Quz_PtrVectorSubsetOf(const Quz_PtrVector *a, const Quz_PtrVector *b);
Quz_PtrVectorIter Quz_PtrVectorCopy(Quz_PtrVector *src, Quz_PtrVectorIter first, Quz_PtrVectorIter last,
                                    Quz_PtrVector *dst, Quz_PtrVectorIter pos);
const char *Quz_PtrVectorPrint(Quz_PtrVector *v, Quz_PtrVectorIter from);

// Owns a pointer vector (or null) for a scope and deletes it at the end.
using Quz_PtrVectorOwner = Quz_Owner<Quz_PtrVector, Quz_PtrVectorDelete>;

#endif
