// quz_association.h --
//
//     Associations: tuples of a referring relvar refer, through referential
//     attributes, to tuples of a referred-to relvar identified by one of its
//     identifiers; two multiplicity specifications bound how many tuples may
//     stand on each side of a reference. The record and its operations.

#ifndef QUZ_ASSOCIATION_H
#define QUZ_ASSOCIATION_H

#include "quz_joinmap.h"
#include "quz_relvarconstraint.h"

struct Quz_KeyCount;

struct Quz_AssociationConstraint {
    Quz_Relvar *referringRelvar;      // the relvar whose tuples refer
    int referringCond, referringMult; // how many referring tuples each referred-to tuple may have
    Quz_Relvar *referredToRelvar;     // the relvar referred to
    int referredToCond, referredToMult; // how many referred-to tuples a referring tuple may have; mult 0
    Quz_JoinMap *referenceMap;        // (referring, referred-to) positions, sorted by the latter; owned
    Quz_KeyCount *referringCounts;    // one of the constraint's key counts
};

extern const Quz_ConstraintKind Quz_AssociationKind;

#endif
