// quz_tuple.h --
//
//     Tuple values: a heading and one Tcl value object per attribute, in
//     heading order. Reference counted; changed in place only while a tuple
//     has at most one holder. Derived tuples share value objects.

#ifndef QUZ_TUPLE_H
#define QUZ_TUPLE_H

#include <tcl.h>

#include "quz_owner.h"
#include "quz_tupleheading.h"
#include "quz_utils.h"

typedef Tcl_Obj **Quz_TupleIter;

struct Quz_Tuple {
    int refCount;                 // holders: Tuple objects and relation bodies
    Quz_TupleHeading *heading;    // shared; this tuple holds one reference
    Tcl_Obj **values;             // values[i] belongs to attribute i; one ref each
    // capacity(heading) value slots follow the record in the same block
};

Quz_Tuple *Quz_TupleNew(Quz_TupleHeading *heading);
void Quz_TupleDelete(Quz_Tuple *tuple);
void Quz_TupleReference(Quz_Tuple *tuple);
void Quz_TupleUnreference(Quz_Tuple *tuple);
int Quz_TupleDegree(const Quz_Tuple *tuple);
Quz_TupleIter Quz_TupleBegin(Quz_Tuple *tuple);
Quz_TupleIter Quz_TupleEnd(Quz_Tuple *tuple);
Tcl_Obj *Quz_TupleGetAttrValue(const Quz_Tuple *tuple, const char *name);
int Quz_TupleUpdateAttrValue(Quz_Tuple *tuple, const char *name, Tcl_Obj *value,
                             Quz_ErrorInfo *errorInfo);
// The same for the attribute at position `index` (which exists).
int Quz_TupleUpdateValueAt(Quz_Tuple *tuple, int index, Tcl_Obj *value, Quz_ErrorInfo *errorInfo);
// The value of `tuple` for attribute i of `order`, a heading equal to the
// tuple's that may list the attributes in another order.
Tcl_Obj *Quz_TupleValueFor(const Quz_Tuple *tuple, const Quz_TupleHeading *order, int i);

// Quz_TupleStorableValue --
//     Converts `value` to the type of the attribute at `index` of `heading`,
//     as a tuple of that heading stores it.
// Results:
//     The object to store (`value` or a new one with refCount 0), or null
//     with BAD_VALUE and the attribute recorded (not published).
Tcl_Obj *Quz_TupleStorableValue(const Quz_TupleHeading *heading, int index, Tcl_Obj *value,
                                Quz_ErrorInfo *errorInfo);
int Quz_TupleCopyValues(Quz_TupleIter first, Quz_TupleIter last, Quz_TupleIter dest);
Quz_Tuple *Quz_TupleExtend(Quz_Tuple *tuple, Quz_TupleHeading *heading);
Quz_Tuple *Quz_TupleSubset(Quz_Tuple *tuple, Quz_TupleHeading *heading, Quz_IntVector *indices);
Quz_Tuple *Quz_TupleDupOrdered(Quz_Tuple *tuple, Quz_TupleHeading *heading, Quz_IntVector *orderMap);
// Appends to `key` the key encodings (quz_key.h) of the tuple's values at
// `positions`, in their order, each read at orderMap[position] when the map
// is given: the key of an identifier or of any list of attributes.
void Quz_TupleAppendKey(Quz_Tuple *tuple, Quz_IntVector *positions, Quz_IntVector *orderMap, Tcl_DString *key);
// Quz_TupleConcatenate --
//     A tuple of `heading` holding `first`'s values, then `second`'s, each
//     taken only at the positions where its map is not -1 (all of them when
//     the map is null).
// Results:
//     A new tuple with refCount 0; each copied value gains one reference.
Quz_Tuple *Quz_TupleConcatenate(Quz_TupleHeading *heading, Quz_Tuple *first, Quz_IntVector *firstMap,
                                Quz_Tuple *second, Quz_IntVector *secondMap);
int Quz_TupleCopy(Quz_Tuple *source, Quz_TupleHeadingIter first, Quz_TupleHeadingIter last,
                  Quz_Tuple *dest);
// Quz_TupleDup --
//     A copy with the same value objects and a heading of its own, which its
//     holder may change (rename does).
// Results:
//     A new tuple with refCount 0; each value gains a reference.
Quz_Tuple *Quz_TupleDup(Quz_Tuple *tuple);
// Quz_TupleShallowCopy --
//     A copy with the same value objects that shares the heading: its holder
//     may change its values in place, never its heading.
// Results:
//     A new tuple with refCount 0; the heading and each value gain a
//     reference.
Quz_Tuple *Quz_TupleShallowCopy(Quz_Tuple *tuple);
int Quz_TupleEqual(Quz_Tuple *t1, Quz_Tuple *t2);
int Quz_TupleEqualValues(Quz_Tuple *t1, Quz_Tuple *t2);

// Holds one reference on a tuple for a scope, so that a command keeps its
// tuple even if converting another argument shimmers the object that held it.
using Quz_TupleHold = Quz_Ref<Quz_Tuple, Quz_TupleReference, Quz_TupleUnreference>;

#endif
