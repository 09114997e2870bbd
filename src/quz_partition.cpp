// quz_partition.cpp --
//
//     The operations of partitions. The check from the changes looks at the
//     keys that the changed tuples of the superset and of the subsets carry:
//     the subsets together must count exactly one tuple of each such key
//     that a superset tuple has, and none of any other. The full evaluation
//     counts the references into the superset from all the subsets
//     together.

#include "quz_partition.h"

#include <cassert>

#include "quz_constraintkeys.h"
#include "quz_constraintreport.h"
#include "quz_memory.h"

namespace {

Quz_SubsetReference *
subsetAt(Quz_PtrVectorIter s)
{
    return static_cast<Quz_SubsetReference *>(*s);
}

void
partitionRelvars(Quz_Constraint *constraint, Quz_ConstraintRelvarList &relvars)
{
    Quz_PartitionConstraint *p = constraint->partition;
    relvars.push_back(p->supersetRelvar);
    for (Quz_PtrVectorIter s = Quz_PtrVectorBegin(p->subsetReferences); s != Quz_PtrVectorEnd(p->subsetReferences);
         ++s) {
        relvars.push_back(subsetAt(s)->subsetRelvar);
    }
}

// Each subset counted by its attributes, in the order of the superset's
// identifier.
void
partitionPrepare(Quz_Constraint *constraint)
{
    Quz_PtrVector *subsets = constraint->partition->subsetReferences;
    for (Quz_PtrVectorIter s = Quz_PtrVectorBegin(subsets); s != Quz_PtrVectorEnd(subsets); ++s) {
        Quz_SubsetReference *subset = subsetAt(s);
        subset->subsetCounts = Quz_KeyCountNew(constraint, subset->subsetRelvar, subset->referenceMap);
    }
}

bool
partitionHolds(Quz_Constraint *constraint)
{
    Quz_PartitionConstraint *p = constraint->partition;
    Quz_PtrVector *subsets = p->subsetReferences;
    Quz_SubsetReference *first = static_cast<Quz_SubsetReference *>(Quz_PtrVectorFront(subsets));
    Quz_IntVector *idPositions = first->subsetCounts->referredPositions;
    Quz_ConstraintKeySet keys;
    if (!Quz_ConstraintCollectKeys(constraint, p->supersetRelvar, idPositions, keys)) {
        return false;
    }
    for (Quz_PtrVectorIter s = Quz_PtrVectorBegin(subsets); s != Quz_PtrVectorEnd(subsets); ++s) {
        Quz_KeyCount *counts = subsetAt(s)->subsetCounts;
        if (!Quz_ConstraintCollectKeys(constraint, counts->relvar, counts->positions, keys)) {
            return false;
        }
    }
    Quz_Relation *superset = Quz_RelvarRelation(p->supersetRelvar);
    int id = Quz_ReferredIdentifier(superset, idPositions);
    return keys.all([&](const char *text, const Quz_KeyOf &key) {
        int total = 0;
        for (Quz_PtrVectorIter s = Quz_PtrVectorBegin(subsets); s != Quz_PtrVectorEnd(subsets); ++s) {
            total += Quz_KeyCountOf(subsetAt(s)->subsetCounts, text);
        }
        return Quz_ReferredHasKey(superset, id, key) ? total == 1 : total == 0;
    });
}

// Appends one report of the partition's tuples of `relvar` at
// `positions`, under its header; nothing at all for no positions.
void
relvarPartitionConstraintErrorMsg(Tcl_DString *msg, const char *name, Quz_PartitionConstraint *p, Quz_Relvar *relvar,
                                  Quz_IntVector *positions, const char *text)
{
    if (Quz_IntVectorEmpty(positions)) {
        return;
    }
    Tcl_DStringAppend(msg, "for partition ", -1);
    Tcl_DStringAppend(msg, name, -1);
    Tcl_DStringAppend(msg, "(", 1);
    Tcl_DStringAppend(msg, p->supersetRelvar->name, -1);
    Tcl_DStringAppend(msg, " is partitioned [", -1);
    Quz_PtrVector *subsets = p->subsetReferences;
    for (Quz_PtrVectorIter s = Quz_PtrVectorBegin(subsets); s != Quz_PtrVectorEnd(subsets); ++s) {
        Tcl_DStringAppend(msg, subsetAt(s)->subsetRelvar->name, -1);
        Tcl_DStringAppend(msg, " | ", 3);
    }
    Tcl_DStringSetLength(msg, Tcl_DStringLength(msg) - 3);
    Tcl_DStringAppend(msg, "])", 2);
    relvarConstraintErrorMsg(msg, relvar->name, Quz_RelvarRelation(relvar), positions, text);
}

// Every superset tuple must be referred to by exactly one tuple of all the
// subsets together, and every subset tuple must refer to one.
int
evalPartition(Quz_Constraint *constraint, Tcl_DString *msg)
{
    Quz_PartitionConstraint *p = constraint->partition;
    auto report = [&](Quz_Relvar *relvar, Quz_IntVector *positions, const char *text) {
        relvarPartitionConstraintErrorMsg(msg, constraint->name, p, relvar, positions, text);
    };
    Quz_IntVectorOwner counts(Quz_IntVectorNew(Quz_RelationCardinality(Quz_RelvarRelation(p->supersetRelvar)), 0));
    int holds = 1;
    Quz_PtrVector *subsets = p->subsetReferences;
    for (Quz_PtrVectorIter s = Quz_PtrVectorBegin(subsets); s != Quz_PtrVectorEnd(subsets); ++s) {
        Quz_SubsetReference *subset = subsetAt(s);
        int cardinality = Quz_RelationCardinality(Quz_RelvarRelation(subset->subsetRelvar));
        Quz_ConstraintFindReferences(subset->subsetRelvar, p->supersetRelvar, subset->referenceMap);
        if (Quz_JoinMapTupleCounts(subset->referenceMap, 1, counts.get()) != cardinality) {
            Quz_IntVectorOwner unmatched(Quz_JoinMapTupleMap(subset->referenceMap, 0, cardinality));
            Quz_IntVectorOwner positions(Quz_IntVectorNewEmpty(0));
            for (int i = 0; i < cardinality; ++i) {
                if (Quz_IntVectorFetch(unmatched.get(), i) == 1) {
                    Quz_IntVectorPushBack(positions.get(), i);
                }
            }
            report(subset->subsetRelvar, positions.get(), Quz_ReferringTexts.none);
            holds = 0;
        }
        Quz_JoinMapTupleEmpty(subset->referenceMap);
    }
    Quz_IntVectorOwner multiple(Quz_IntVectorNewEmpty(0)), none(Quz_IntVectorNewEmpty(0));
    if (!relvarEvalAssocTupleCounts(counts.get(), 0, 0, multiple.get(), none.get())) {
        report(p->supersetRelvar, multiple.get(), "is referred to by multiple tuples");
        report(p->supersetRelvar, none.get(), "is not referred to by any tuple");
        holds = 0;
    }
    return holds;
}

// name super super-attrs sub1 sub1-attrs ..., the superset's attributes
// those of the first subset's map.
void
partitionInfo(Quz_Constraint *constraint, Tcl_Obj *description)
{
    Quz_PartitionConstraint *p = constraint->partition;
    Quz_PtrVector *subsets = p->subsetReferences;
    assert(!Quz_PtrVectorEmpty(subsets));
    Quz_SubsetReference *first = static_cast<Quz_SubsetReference *>(Quz_PtrVectorFront(subsets));
    Quz_ConstraintInfoAppend(description,
                             {Tcl_NewStringObj(constraint->name, -1), Quz_ConstraintRelvarName(p->supersetRelvar),
                              relvarConstraintAttrNames(p->supersetRelvar, first->referenceMap, 1)});
    for (Quz_PtrVectorIter s = Quz_PtrVectorBegin(subsets); s != Quz_PtrVectorEnd(subsets); ++s) {
        Quz_SubsetReference *subset = subsetAt(s);
        Quz_ConstraintInfoAppend(description, {Quz_ConstraintRelvarName(subset->subsetRelvar),
                                               relvarConstraintAttrNames(subset->subsetRelvar, subset->referenceMap, 0)});
    }
}

void
partitionCleanup(Quz_Constraint *constraint)
{
    Quz_PtrVector *subsets = constraint->partition->subsetReferences;
    for (Quz_PtrVectorIter s = Quz_PtrVectorBegin(subsets); s != Quz_PtrVectorEnd(subsets); ++s) {
        Quz_JoinMapDelete(subsetAt(s)->referenceMap);
        Quz_Free(*s);
    }
    Quz_PtrVectorDelete(subsets);
    Quz_Free(constraint->partition);
}

} // namespace

const Quz_ConstraintKind Quz_PartitionKind = {
    "partition",
    partitionRelvars,
    partitionPrepare,
    partitionHolds,
    evalPartition,
    partitionInfo,
    partitionCleanup,
};
