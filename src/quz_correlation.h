// quz_correlation.h --
//
//     Correlations: every tuple of a correlation relvar refers to exactly
//     one tuple of each of two other relvars; two multiplicity
//     specifications bound how many correlation tuples may refer to each
//     tuple of those two; a complete correlation holds every combination of
//     them. The record and its operations.

#ifndef QUZ_CORRELATION_H
#define QUZ_CORRELATION_H

#include "quz_joinmap.h"
#include "quz_relvarconstraint.h"

struct Quz_KeyCount;

struct Quz_CorrelationConstraint {
    Quz_Relvar *referringRelvar;      // the correlation relvar
    Quz_Relvar *aRefToRelvar;         // the first relvar referred to
    int aCond, aMult;                 // how many correlation tuples each of its tuples may have
    Quz_JoinMap *aReferenceMap;       // (correlation, first relvar) positions, sorted by the latter; owned
    Quz_Relvar *bRefToRelvar;         // the second relvar referred to
    int bCond, bMult;
    Quz_JoinMap *bReferenceMap;       // (correlation, second relvar) positions, sorted by the latter; owned
    int complete;                     // every combination of the two relvars' tuples must be there
    Quz_KeyCount *aCounts;            // correlation tuples by their key into the first relvar; the constraint's
    Quz_KeyCount *bCounts;            // ... into the second
    Quz_KeyCount *pairCounts;         // ... by both keys together (complete only)
};

extern const Quz_ConstraintKind Quz_CorrelationKind;

#endif
