// quz_partition.h --
//
//     Partitions: every tuple of a superset relvar is referred to by exactly
//     one tuple of exactly one of several subset relvars, and every subset
//     tuple refers to a superset tuple. The record and its operations.

#ifndef QUZ_PARTITION_H
#define QUZ_PARTITION_H

#include "quz_joinmap.h"
#include "quz_relvarconstraint.h"

struct Quz_KeyCount;

struct Quz_SubsetReference {
    Quz_Relvar *subsetRelvar;
    Quz_JoinMap *referenceMap;        // (subset, superset) positions, sorted by the latter; owned
    Quz_KeyCount *subsetCounts;       // one of the constraint's key counts
};

struct Quz_PartitionConstraint {
    Quz_Relvar *supersetRelvar;
    Quz_PtrVector *subsetReferences;  // Quz_SubsetReference *, in argument order; owned
};

extern const Quz_ConstraintKind Quz_PartitionKind;

#endif
