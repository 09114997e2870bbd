// quz_association.cpp --
//
//     The operations of associations. The check from the changes looks at
//     the keys that the changed tuples of either relvar carry: each such key
//     of a referred-to tuple must have an allowed number of referring
//     tuples, and each referring key without a referred-to tuple must be
//     allowed to refer to none. The full evaluation counts the partners of
//     every tuple on both sides and reports both.

#include "quz_association.h"

#include "quz_constraintkeys.h"
#include "quz_constraintreport.h"
#include "quz_memory.h"

namespace {

void
associationRelvars(Quz_Constraint *constraint, Quz_ConstraintRelvarList &relvars)
{
    Quz_AssociationConstraint *a = constraint->association;
    relvars.insert(relvars.end(), {a->referringRelvar, a->referredToRelvar});
}

// The referring side counted by its referring attributes, in the order of
// the referred-to identifier, so that its keys are those of the
// referred-to relvar's identifier index.
void
associationPrepare(Quz_Constraint *constraint)
{
    Quz_AssociationConstraint *a = constraint->association;
    a->referringCounts = Quz_KeyCountNew(constraint, a->referringRelvar, a->referenceMap);
}

bool
associationHolds(Quz_Constraint *constraint)
{
    Quz_AssociationConstraint *a = constraint->association;
    Quz_ConstraintKeySet keys;
    if (!Quz_ConstraintCollectKeys(constraint, a->referringRelvar, a->referringCounts->positions, keys) ||
        !Quz_ConstraintCollectKeys(constraint, a->referredToRelvar, a->referringCounts->referredPositions, keys)) {
        return false;
    }
    return Quz_ReferenceHolds(keys, Quz_RelvarRelation(a->referredToRelvar), a->referringCounts, a->referringCond,
                              a->referringMult, a->referredToCond);
}

// Appends one report of the association's tuples of `relvar` at
// `positions`, under its header; nothing at all for no positions.
void
relvarAssocConstraintErrorMsg(Tcl_DString *msg, const char *name, Quz_AssociationConstraint *a, Quz_Relvar *relvar,
                              Quz_IntVector *positions, const char *text)
{
    if (Quz_IntVectorEmpty(positions)) {
        return;
    }
    Tcl_DStringAppend(msg, "for association ", -1);
    Tcl_DStringAppend(msg, name, -1);
    Tcl_DStringAppend(msg, "(", 1);
    Tcl_DStringAppend(msg, a->referringRelvar->name, -1);
    Tcl_DStringAppend(msg, " [", 2);
    Quz_ConstraintAppendSpec(msg, a->referringCond, a->referringMult);
    Tcl_DStringAppend(msg, "] ==> [", -1);
    Quz_ConstraintAppendSpec(msg, a->referredToCond, a->referredToMult);
    Tcl_DStringAppend(msg, "] ", 2);
    Tcl_DStringAppend(msg, a->referredToRelvar->name, -1);
    Tcl_DStringAppend(msg, ")", 1);
    relvarConstraintErrorMsg(msg, relvar->name, Quz_RelvarRelation(relvar), positions, text);
}

// Both sides are checked, so that one evaluation reports every violation.
int
evalAssociation(Quz_Constraint *constraint, Tcl_DString *msg)
{
    Quz_AssociationConstraint *a = constraint->association;
    auto report = [&](Quz_Relvar *relvar, Quz_IntVector *positions, const char *text) {
        relvarAssocConstraintErrorMsg(msg, constraint->name, a, relvar, positions, text);
    };
    Quz_ConstraintFindReferences(a->referringRelvar, a->referredToRelvar, a->referenceMap);
    int holds = Quz_ConstraintCheckSide(a->referenceMap, 1, a->referredToRelvar, a->referringCond, a->referringMult,
                                        Quz_ReferredToTexts, report);
    holds &= Quz_ConstraintCheckSide(a->referenceMap, 0, a->referringRelvar, a->referredToCond, a->referredToMult,
                                     Quz_ReferringTexts, report);
    Quz_JoinMapTupleEmpty(a->referenceMap);
    return holds;
}

// name refrngRelvar refrngAttrList refToSpec refToRelvar refToAttrList
// refrngSpec, the attribute lists in the referred-to identifier's order.
void
associationInfo(Quz_Constraint *constraint, Tcl_Obj *description)
{
    Quz_AssociationConstraint *a = constraint->association;
    Quz_ConstraintInfoAppend(
        description,
        {Tcl_NewStringObj(constraint->name, -1), Quz_ConstraintRelvarName(a->referringRelvar),
         relvarConstraintAttrNames(a->referringRelvar, a->referenceMap, 0),
         relvarAssocSpec(a->referringCond, a->referringMult), Quz_ConstraintRelvarName(a->referredToRelvar),
         relvarConstraintAttrNames(a->referredToRelvar, a->referenceMap, 1),
         relvarAssocSpec(a->referredToCond, a->referredToMult)});
}

void
associationCleanup(Quz_Constraint *constraint)
{
    if (constraint->association->referenceMap != nullptr) {
        Quz_JoinMapDelete(constraint->association->referenceMap);
    }
    Quz_Free(constraint->association);
}

} // namespace

const Quz_ConstraintKind Quz_AssociationKind = {
    "association",
    associationRelvars,
    associationPrepare,
    associationHolds,
    evalAssociation,
    associationInfo,
    associationCleanup,
};
