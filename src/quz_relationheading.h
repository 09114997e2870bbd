// quz_relationheading.h --
//
//     Relation headings: a tuple heading plus one or more identifiers, each
//     a sorted set of attribute positions, and the derivation of result
//     headings for the relational operators, and the heading's text.
//     Reference counted; never changed once shared.

#ifndef QUZ_RELATIONHEADING_H
#define QUZ_RELATIONHEADING_H

#include <cstdio>

#include "quz_tupleheading.h"
#include "quz_utils.h"
#include "quz_vector.h"

// Describes a relation's attributes and the identifiers that keep its tuples distinct. A heading
// is built in steps: creation sets the number of identifier slots, each slot is then filled, and
// only after that does a relation or an attribute take a reference. Identifiers hold positions
// rather than names, so they have meaning only together with the heading's own tuple heading.
struct Quz_JoinMap;

extern const char relationKeyword[];

struct Quz_RelationHeading {
    // Starts at 0 in a newly parsed heading; the first relation built on it becomes its holder.
    int refCount;                     // holders: relations, relation-typed attributes
    Quz_TupleHeading *tupleHeading;   // the attributes; held with one reference
    int idCount;                      // number of identifiers, at least 1
    // With attributes A, B, C, the identifier {C A} is held as positions 0, 2.
    Quz_IntVector **identifiers;      // idCount slots, allocated with the record
};

typedef Quz_IntVector **Quz_RelationIdIter;

Quz_RelationHeading *Quz_RelationHeadingNew(Quz_TupleHeading *tupleHeading, int idCount);
Quz_RelationIdIter Quz_RelationHeadingIdBegin(Quz_RelationHeading *heading);
Quz_RelationIdIter Quz_RelationHeadingIdEnd(Quz_RelationHeading *heading);
int Quz_RelationHeadingDegree(const Quz_RelationHeading *heading);
Quz_RelationHeading *Quz_RelationHeadingDup(Quz_RelationHeading *heading);
void Quz_RelationHeadingReference(Quz_RelationHeading *heading);
void Quz_RelationHeadingUnreference(Quz_RelationHeading *heading);
void Quz_RelationHeadingDelete(Quz_RelationHeading *heading);
int Quz_RelationHeadingAddIdentifier(Quz_RelationHeading *heading, int idNum, Quz_IntVector *id);
int Quz_RelationHeadingFindIdentifier(Quz_RelationHeading *heading, Quz_IntVector *attrSet);
int Quz_RelationHeadingEqual(Quz_RelationHeading *h1, Quz_RelationHeading *h2);
int Quz_RelationHeadingMatch(Quz_RelationHeading *h1, Quz_RelationHeading *h2,
                             Quz_ErrorInfo *errorInfo);
Quz_RelationHeading *Quz_RelationHeadingNewDefaultId(Quz_TupleHeading *tupleHeading);
Quz_RelationHeading *Quz_RelationHeadingExtend(Quz_RelationHeading *heading,
                                               Quz_TupleHeading *newTupleHeading, int addIdCount);
int Quz_RelationHeadingIdOneShort(Quz_RelationHeading *heading, Quz_IntVector *attrSet);
Quz_RelationHeading *Quz_RelationHeadingTag(Quz_RelationHeading *heading,
                                            Quz_TupleHeading *newTupleHeading, Quz_IntVector *within);
Quz_RelationHeading *Quz_RelationHeadingUnion(Quz_RelationHeading *h1, Quz_RelationHeading *h2);
Quz_RelationHeading *Quz_RelationHeadingSubset(Quz_RelationHeading *heading, Quz_IntVector *attrSet);
Quz_RelationHeading *Quz_RelationHeadingIdSubset(Quz_RelationHeading *heading,
                                                 Quz_TupleHeading *subTupleHeading,
                                                 Quz_IntVector *idNums, Quz_IntVector *attrSet);
Quz_RelationHeading *Quz_RelationHeadingJoin(Quz_RelationHeading *h1, Quz_RelationHeading *h2,
                                             Quz_JoinMap *joinMap, Quz_IntVector **attrMap,
                                             Quz_ErrorInfo *errorInfo);
Quz_RelationHeading *Quz_RelationHeadingCompose(Quz_RelationHeading *h1, Quz_RelationHeading *h2,
                                                Quz_JoinMap *joinMap, Quz_IntVector **attrMap1,
                                                Quz_IntVector **attrMap2, Quz_ErrorInfo *errorInfo);
const char *Quz_RelationHeadingVersion();

// The heading text "Relation {name type ...} identifiers", with its scan
// record (see quz_text.h).
void Quz_RelationHeadingText(Quz_TextSink &sink, Quz_RelationHeading *heading, Quz_AttributeTypeScanFlags *flags);
char *Quz_RelationHeadingStringOf(Quz_RelationHeading *heading);
void Quz_RelationHeadingPrint(Quz_RelationHeading *heading, const char *format, FILE *file);

// One reference on a relation heading for a scope.
using Quz_RelationHeadingRef =
    Quz_Ref<Quz_RelationHeading, Quz_RelationHeadingReference, Quz_RelationHeadingUnreference>;

#endif
