// quz_tupleheading.h --
//
//     Tuple headings: the ordered, uniquely named attributes shared by the
//     tuples of one shape, with a name index. Headings are reference counted
//     and never changed once they have a second holder.

#ifndef QUZ_TUPLEHEADING_H
#define QUZ_TUPLEHEADING_H

#include <tcl.h>

#include "quz_attribute.h"
#include "quz_owner.h"
#include "quz_vector.h"

struct Quz_JoinMap;

typedef Quz_Attribute **Quz_TupleHeadingIter;

struct Quz_TupleHeading {
    int refCount;                        // holders: tuples, attributes, relation headings
    Quz_Attribute **start;               // first attribute slot
    Quz_Attribute **finish;              // one past the last attribute
    Quz_Attribute **endOfStorage;        // one past the last slot; fixed at creation
    Tcl_HashTable attrMap;               // name -> index (as client data)
    // the attribute slots follow the record in the same block
};

Quz_TupleHeading *Quz_TupleHeadingNew(int capacity);
void Quz_TupleHeadingDelete(Quz_TupleHeading *heading);
void Quz_TupleHeadingReference(Quz_TupleHeading *heading);
void Quz_TupleHeadingUnreference(Quz_TupleHeading *heading);
Quz_TupleHeading *Quz_TupleHeadingDup(Quz_TupleHeading *heading);
Quz_TupleHeading *Quz_TupleHeadingExtend(Quz_TupleHeading *heading, int count);
Quz_TupleHeading *Quz_TupleHeadingSubset(Quz_TupleHeading *heading, Quz_IntVector *indices);
Quz_TupleHeading *Quz_TupleHeadingUnion(Quz_TupleHeading *h1, Quz_TupleHeading *h2);
Quz_TupleHeading *Quz_TupleHeadingIntersect(Quz_TupleHeading *h1, Quz_TupleHeading *h2);

int Quz_TupleHeadingSize(const Quz_TupleHeading *heading);
int Quz_TupleHeadingCapacity(const Quz_TupleHeading *heading);
int Quz_TupleHeadingEmpty(const Quz_TupleHeading *heading);
Quz_TupleHeadingIter Quz_TupleHeadingBegin(Quz_TupleHeading *heading);
Quz_TupleHeadingIter Quz_TupleHeadingEnd(Quz_TupleHeading *heading);
Quz_Attribute *Quz_TupleHeadingFetch(const Quz_TupleHeading *heading, int index);
Quz_TupleHeadingIter Quz_TupleHeadingFind(Quz_TupleHeading *heading, const char *name);
int Quz_TupleHeadingIndexOf(const Quz_TupleHeading *heading, const char *name);
// Quz_TupleHeadingIndexOfWord --
//     The index of the attribute that the word `word` names, or -1. `hint`
//     is where the attribute is expected (any index, or -1): the attribute
//     there is tried first, by the identity of the word and then by its
//     text, before the name index. The attribute found keeps the word
//     (Quz_AttributeKeepNameWord), so that the next lookup by that word
//     there needs no text.
int Quz_TupleHeadingIndexOfWord(Quz_TupleHeading *heading, Tcl_Obj *word, int hint);

Quz_TupleHeadingIter Quz_TupleHeadingPushBack(Quz_TupleHeading *heading, Quz_Attribute *attr);
int Quz_TupleHeadingAppend(Quz_TupleHeading *source, Quz_TupleHeadingIter first,
                           Quz_TupleHeadingIter last, Quz_TupleHeading *dest);
Quz_TupleHeadingIter Quz_TupleHeadingStore(Quz_TupleHeading *heading, Quz_TupleHeadingIter pos,
                                           Quz_Attribute *attr);

// Levels of tuple and relation types inside the types of the heading's
// attributes (0 when all are Tcl types).
int Quz_TupleHeadingNestingDepth(Quz_TupleHeading *heading);

int Quz_TupleHeadingEqual(const Quz_TupleHeading *h1, const Quz_TupleHeading *h2);
// Whether two equal headings list their attributes in the same order.
int Quz_TupleHeadingSameOrder(const Quz_TupleHeading *h1, const Quz_TupleHeading *h2);
Quz_IntVector *Quz_TupleHeadingNewOrderMap(const Quz_TupleHeading *h1, const Quz_TupleHeading *h2);
int Quz_TupleHeadingCommonAttributes(const Quz_TupleHeading *h1, const Quz_TupleHeading *h2,
                                     Quz_JoinMap *joinMap);
void Quz_TupleHeadingMapIndices(const Quz_TupleHeading *h1, Quz_IntVector *indices,
                                const Quz_TupleHeading *h2);

// One reference on a tuple heading for a scope.
using Quz_TupleHeadingRef = Quz_Ref<Quz_TupleHeading, Quz_TupleHeadingReference, Quz_TupleHeadingUnreference>;

#endif
