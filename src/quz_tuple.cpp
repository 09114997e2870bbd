// quz_tuple.cpp --
//
//     Tuple values: one block holding the record and a value slot per slot
//     of the heading. Derived tuples copy value pointers and add references;
//     no value object is ever copied here.

#include "quz_tuple.h"

#include <cassert>

#include "quz_attribute.h"
#include "quz_memory.h"

namespace {

void
storeValue(Tcl_Obj **slot, Tcl_Obj *value)
{
    Tcl_IncrRefCount(value);
    if (*slot != nullptr) {
        Tcl_DecrRefCount(*slot);
    }
    *slot = value;
}

} // namespace

Quz_Tuple *
Quz_TupleNew(Quz_TupleHeading *heading)
{
    size_t size = sizeof(Quz_Tuple) + sizeof(Tcl_Obj *) * Quz_TupleHeadingCapacity(heading);
    Quz_Tuple *tuple = static_cast<Quz_Tuple *>(Quz_AllocZero(size));
    tuple->refCount = 0;
    tuple->heading = heading;
    tuple->values = reinterpret_cast<Tcl_Obj **>(tuple + 1);
    Quz_TupleHeadingReference(heading);
    return tuple;
}

void
Quz_TupleDelete(Quz_Tuple *tuple)
{
    if (tuple == nullptr) {
        return;
    }
    assert(tuple->refCount <= 0);
    Tcl_Obj **end = Quz_TupleEnd(tuple);
    for (Tcl_Obj **v = Quz_TupleBegin(tuple); v != end; ++v) {
        if (*v != nullptr) {
            Tcl_DecrRefCount(*v);
        }
    }
    Quz_TupleHeadingUnreference(tuple->heading);
    Quz_Free(tuple);
}

void
Quz_TupleReference(Quz_Tuple *tuple)
{
    if (tuple != nullptr) {
        ++tuple->refCount;
    }
}

void
Quz_TupleUnreference(Quz_Tuple *tuple)
{
    if (tuple != nullptr && --tuple->refCount <= 0) {
        Quz_TupleDelete(tuple);
    }
}

int Quz_TupleDegree(const Quz_Tuple *tuple) { return Quz_TupleHeadingSize(tuple->heading); }
Quz_TupleIter Quz_TupleBegin(Quz_Tuple *tuple) { return tuple->values; }
Quz_TupleIter Quz_TupleEnd(Quz_Tuple *tuple) { return tuple->values + Quz_TupleDegree(tuple); }

Tcl_Obj *
Quz_TupleGetAttrValue(const Quz_Tuple *tuple, const char *name)
{
    int index = Quz_TupleHeadingIndexOf(tuple->heading, name);
    return index < 0 ? nullptr : tuple->values[index];
}

// Quz_TupleUpdateAttrValue --
//     Replaces the value of attribute `name` in an unshared tuple, after
//     converting it to the attribute's type.
// Results:
//     1, or 0 with UNKNOWN_ATTR or BAD_VALUE recorded (not published).
// Side effects:
//     The tuple holds one reference on the stored value (the given object or
//     its canonical duplicate) and drops the one on the value replaced.
int
Quz_TupleUpdateAttrValue(Quz_Tuple *tuple, const char *name, Tcl_Obj *value, Quz_ErrorInfo *errorInfo)
{
    int index = Quz_TupleHeadingIndexOf(tuple->heading, name);
    if (index < 0) {
        Quz_ErrorInfoSetError(errorInfo, UNKNOWN_ATTR, name);
        return 0;
    }
    return Quz_TupleUpdateValueAt(tuple, index, value, errorInfo);
}

int
Quz_TupleUpdateValueAt(Quz_Tuple *tuple, int index, Tcl_Obj *value, Quz_ErrorInfo *errorInfo)
{
    if (tuple->refCount > 1) {
        // Its text is fixed word for word, so it does not go through QUZ_PANIC.
        Tcl_Panic("Quz_TupleUpdate: attempt to update a shared tuple");
    }
    Tcl_Obj *stored = Quz_TupleStorableValue(tuple->heading, index, value, errorInfo);
    if (stored == nullptr) {
        return 0;
    }
    storeValue(&tuple->values[index], stored);
    return 1;
}

Tcl_Obj *
Quz_TupleStorableValue(const Quz_TupleHeading *heading, int index, Tcl_Obj *value, Quz_ErrorInfo *errorInfo)
{
    Tcl_Obj *stored;
    const Quz_Attribute *attr = Quz_TupleHeadingFetch(heading, index);
    if (Quz_AttributeConvertValueToType(nullptr, attr, value, errorInfo, &stored) != TCL_OK) {
        // The error quotes the value given, also when a value nested in it
        // was the one refused.
        Quz_ErrorInfoSetErrorObj(errorInfo, BAD_VALUE, value);
        Quz_ErrorInfoSetAttribute(errorInfo, attr);
        return nullptr;
    }
    return stored;
}

int
Quz_TupleCopyValues(Quz_TupleIter first, Quz_TupleIter last, Quz_TupleIter dest)
{
    int count = 0;
    for (; first < last; ++first, ++dest, ++count) {
        storeValue(dest, *first);
    }
    return count;
}

Quz_Tuple *
Quz_TupleExtend(Quz_Tuple *tuple, Quz_TupleHeading *heading)
{
    Quz_Tuple *extended = Quz_TupleNew(heading);
    Quz_TupleCopyValues(Quz_TupleBegin(tuple), Quz_TupleEnd(tuple), extended->values);
    return extended;
}

Quz_Tuple *
Quz_TupleSubset(Quz_Tuple *tuple, Quz_TupleHeading *heading, Quz_IntVector *indices)
{
    Quz_Tuple *subset = Quz_TupleNew(heading);
    Tcl_Obj **dest = subset->values;
    for (Quz_IntVectorIter i = Quz_IntVectorBegin(indices); i != Quz_IntVectorEnd(indices); ++i) {
        assert(*i < Quz_TupleDegree(tuple));
        storeValue(dest++, tuple->values[*i]);
    }
    return subset;
}

Quz_Tuple *
Quz_TupleDupOrdered(Quz_Tuple *tuple, Quz_TupleHeading *heading, Quz_IntVector *orderMap)
{
    assert(Quz_IntVectorSize(orderMap) == Quz_TupleHeadingSize(heading));
    return Quz_TupleSubset(tuple, heading, orderMap);
}

Quz_Tuple *
Quz_TupleConcatenate(Quz_TupleHeading *heading, Quz_Tuple *first, Quz_IntVector *firstMap, Quz_Tuple *second,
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


// Quz_TupleCopy --
//     Appends copies of the source attributes from `first` up to `last` to
//     the (unshared) heading of `dest`, and their values to its slots.
// Results:
//     1, or 0 when a name is already in the destination (no values copied).
int
Quz_TupleCopy(Quz_Tuple *source, Quz_TupleHeadingIter first, Quz_TupleHeadingIter last, Quz_Tuple *dest)
{
    int insertAt = Quz_TupleDegree(dest);
    if (!Quz_TupleHeadingAppend(source->heading, first, last, dest->heading)) {
        return 0;
    }
    Tcl_Obj **from = source->values + (first - Quz_TupleHeadingBegin(source->heading));
    Tcl_Obj **to = source->values + (last - Quz_TupleHeadingBegin(source->heading));
    Quz_TupleCopyValues(from, to, dest->values + insertAt);
    return 1;
}

Quz_Tuple *
Quz_TupleDup(Quz_Tuple *tuple)
{
    return Quz_TupleExtend(tuple, Quz_TupleHeadingDup(tuple->heading));
}

Quz_Tuple *
Quz_TupleShallowCopy(Quz_Tuple *tuple)
{
    return Quz_TupleExtend(tuple, tuple->heading);
}

int
Quz_TupleEqual(Quz_Tuple *t1, Quz_Tuple *t2)
{
    if (t1 == t2) {
        return 1;
    }
    if (!Quz_TupleHeadingEqual(t1->heading, t2->heading)) {
        return 0;
    }
    return Quz_TupleEqualValues(t1, t2);
}

int
Quz_TupleEqualValues(Quz_Tuple *t1, Quz_Tuple *t2)
{
    Quz_TupleHeading *h1 = t1->heading;
    bool sameOrder = h1 == t2->heading;
    for (int i = 0; i < Quz_TupleHeadingSize(h1); ++i) {
        Quz_Attribute *attr = Quz_TupleHeadingFetch(h1, i);
        int other = sameOrder ? i : Quz_TupleHeadingIndexOf(t2->heading, attr->name);
        assert(other >= 0);
        if (!Quz_AttributeValueEqual(attr, t1->values[i], t2->values[other])) {
            return 0;
        }
    }
    return 1;
}

Tcl_Obj *
Quz_TupleValueFor(const Quz_Tuple *tuple, const Quz_TupleHeading *order, int i)
{
    if (order == tuple->heading) {
        return tuple->values[i];
    }
    int index = Quz_TupleHeadingIndexOf(tuple->heading, Quz_TupleHeadingFetch(order, i)->name);
    assert(index >= 0);
    return tuple->values[index];
}

void
Quz_TupleAppendKey(Quz_Tuple *tuple, Quz_IntVector *positions, Quz_IntVector *orderMap, Tcl_DString *key)
{
    for (Quz_IntVectorIter p = Quz_IntVectorBegin(positions); p != Quz_IntVectorEnd(positions); ++p) {
        int attrIndex = orderMap ? Quz_IntVectorFetch(orderMap, *p) : *p;
        assert(attrIndex < Quz_TupleDegree(tuple));
        Quz_AttributeAppendKey(Quz_TupleHeadingFetch(tuple->heading, attrIndex), tuple->values[attrIndex], key);
    }
}
