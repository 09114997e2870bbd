// quz_relationops.h --
//
//     The relational operators other than the joins: union, intersection,
//     difference, product, projection, division, grouping, ungrouping and
//     transitive closure, over relation values.

#ifndef QUZ_RELATIONOPS_H
#define QUZ_RELATIONOPS_H

#include "quz_relation.h"
#include "quz_utils.h"
#include "quz_vector.h"

// Relational operators (results are new relations with no holder).
Quz_Relation *Quz_RelationUnion(Quz_Relation *r1, Quz_Relation *r2, Quz_ErrorInfo *errorInfo);
Quz_Relation *Quz_RelationIntersect(Quz_Relation *r1, Quz_Relation *r2, Quz_ErrorInfo *errorInfo);
Quz_Relation *Quz_RelationMinus(Quz_Relation *r1, Quz_Relation *r2, Quz_ErrorInfo *errorInfo);
Quz_Relation *Quz_RelationTimes(Quz_Relation *r1, Quz_Relation *r2);
Quz_Relation *Quz_RelationProject(Quz_Relation *relation, Quz_IntVector *attrSet);
Quz_Relation *Quz_RelationDivide(Quz_Relation *dividend, Quz_Relation *divisor, Quz_Relation *mediator,
                                 Quz_ErrorInfo *errorInfo);
Quz_Relation *Quz_RelationGroup(Quz_Relation *relation, const char *newAttrName, Quz_IntVector *grpAttrs);
Quz_Relation *Quz_RelationUngroup(Quz_Relation *relation, const char *attrName, Quz_ErrorInfo *errorInfo);
Quz_Relation *Quz_RelationTclose(Quz_Relation *relation);

#endif
