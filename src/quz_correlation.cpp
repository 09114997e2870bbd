// quz_correlation.cpp --
//
//     The operations of correlations: two references from the correlation
//     relvar, checked as an association's are, with exactly one referred-to
//     tuple for each correlation tuple, and for a complete correlation the
//     test that every combination of the two relvars' tuples occurs.

#include "quz_correlation.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "quz_constraintkeys.h"
#include "quz_constraintreport.h"
#include "quz_memory.h"

namespace {

template <typename T>
using Vec = std::vector<T, Quz_StdAllocator<T>>;

void
correlationRelvars(Quz_Constraint *constraint, Quz_ConstraintRelvarList &relvars)
{
    Quz_CorrelationConstraint *c = constraint->correlation;
    relvars.insert(relvars.end(), {c->aRefToRelvar, c->bRefToRelvar, c->referringRelvar});
}

// The correlation relvar counted by its keys into each relvar, in the order
// of that relvar's identifier, and for a complete correlation by both keys
// together.
void
correlationPrepare(Quz_Constraint *constraint)
{
    Quz_CorrelationConstraint *c = constraint->correlation;
    c->aCounts = Quz_KeyCountNew(constraint, c->referringRelvar, c->aReferenceMap);
    c->bCounts = Quz_KeyCountNew(constraint, c->referringRelvar, c->bReferenceMap);
    if (c->complete) {
        Quz_IntVector *both = Quz_IntVectorDup(c->aCounts->positions);
        for (Quz_IntVectorIter p = Quz_IntVectorBegin(c->bCounts->positions);
             p != Quz_IntVectorEnd(c->bCounts->positions); ++p) {
            Quz_IntVectorPushBack(both, *p);
        }
        c->pairCounts = Quz_KeyCountNew(constraint, c->referringRelvar, nullptr, both);
    }
}

// Whether the correlation tuples still refer to every combination of the
// two relvars' tuples, as far as the changes can have broken it: a removed
// correlation tuple may have been the last of its combination, and a new
// tuple of either relvar needs one for each tuple of the other.
bool
stillComplete(Quz_Constraint *constraint)
{
    Quz_CorrelationConstraint *c = constraint->correlation;
    Quz_IntVector *aId = c->aCounts->referredPositions;
    Quz_IntVector *bId = c->bCounts->referredPositions;
    Quz_Relation *a = Quz_RelvarRelation(c->aRefToRelvar);
    Quz_Relation *b = Quz_RelvarRelation(c->bRefToRelvar);
    int aIndex = Quz_ReferredIdentifier(a, aId);
    int bIndex = Quz_ReferredIdentifier(b, bId);
    bool complete = true;
    auto combined = [&](Quz_Tuple *aTuple, Quz_IntVector *aPos, Quz_Tuple *bTuple, Quz_IntVector *bPos) {
        Tcl_DString aKey, bKey;
        Quz_ConstraintTupleKey(aTuple, aPos, &aKey);
        Quz_ConstraintTupleKey(bTuple, bPos, &bKey);
        bool found = !Quz_ReferredHasKey(a, aIndex, Quz_KeyOf{aTuple, aPos}) ||
                     !Quz_ReferredHasKey(b, bIndex, Quz_KeyOf{bTuple, bPos});
        if (!found) {
            Tcl_DStringAppend(&aKey, Tcl_DStringValue(&bKey), Tcl_DStringLength(&bKey));
            found = Quz_KeyCountOf(c->pairCounts, Tcl_DStringValue(&aKey)) > 0;
        }
        Tcl_DStringFree(&aKey);
        Tcl_DStringFree(&bKey);
        complete = complete && found;
    };
    bool known = Quz_ConstraintForEachChangedTuple(constraint, c->referringRelvar, [&](Quz_Tuple *t) {
        combined(t, c->aCounts->positions, t, c->bCounts->positions);
    });
    known = known && Quz_ConstraintForEachChangedTuple(constraint, c->aRefToRelvar, [&](Quz_Tuple *t) {
        for (Quz_RelationIter u = Quz_RelationBegin(b); complete && u != Quz_RelationEnd(b); ++u) {
            combined(t, aId, *u, bId);
        }
    });
    known = known && Quz_ConstraintForEachChangedTuple(constraint, c->bRefToRelvar, [&](Quz_Tuple *t) {
        for (Quz_RelationIter u = Quz_RelationBegin(a); complete && u != Quz_RelationEnd(a); ++u) {
            combined(*u, aId, t, bId);
        }
    });
    return known && complete;
}

bool
correlationHolds(Quz_Constraint *constraint)
{
    Quz_CorrelationConstraint *c = constraint->correlation;
    Quz_ConstraintKeySet aKeys, bKeys;
    if (!Quz_ConstraintCollectKeys(constraint, c->referringRelvar, c->aCounts->positions, aKeys) ||
        !Quz_ConstraintCollectKeys(constraint, c->aRefToRelvar, c->aCounts->referredPositions, aKeys) ||
        !Quz_ConstraintCollectKeys(constraint, c->referringRelvar, c->bCounts->positions, bKeys) ||
        !Quz_ConstraintCollectKeys(constraint, c->bRefToRelvar, c->bCounts->referredPositions, bKeys)) {
        return false;
    }
    return Quz_ReferenceHolds(aKeys, Quz_RelvarRelation(c->aRefToRelvar), c->aCounts, c->aCond, c->aMult, 0) &&
           Quz_ReferenceHolds(bKeys, Quz_RelvarRelation(c->bRefToRelvar), c->bCounts, c->bCond, c->bMult, 0) &&
           (!c->complete || stillComplete(constraint));
}

// Appends the description of a correlation used in its reports.
void
relvarCorrelationConstraintToString(const char *name, Quz_CorrelationConstraint *c, Tcl_DString *msg)
{
    Tcl_DStringAppend(msg, name, -1);
    Tcl_DStringAppend(msg, "(", 1);
    Tcl_DStringAppend(msg, c->aRefToRelvar->name, -1);
    Tcl_DStringAppend(msg, " <== [", -1);
    Quz_ConstraintAppendSpec(msg, c->aCond, c->aMult);
    Tcl_DStringAppend(msg, "] ", 2);
    Tcl_DStringAppend(msg, c->referringRelvar->name, -1);
    if (c->complete) {
        Tcl_DStringAppend(msg, " (Complete)", -1);
    }
    Tcl_DStringAppend(msg, " [", 2);
    Quz_ConstraintAppendSpec(msg, c->bCond, c->bMult);
    Tcl_DStringAppend(msg, "] ==> ", -1);
    Tcl_DStringAppend(msg, c->bRefToRelvar->name, -1);
    Tcl_DStringAppend(msg, ")", 1);
}

// Appends one report of the correlation's tuples of `relvar` at
// `positions`, under its header; nothing at all for no positions.
void
relvarCorrelationConstraintErrorMsg(Tcl_DString *msg, const char *name, Quz_CorrelationConstraint *c,
                                    Quz_Relvar *relvar, Quz_IntVector *positions, const char *text)
{
    if (Quz_IntVectorEmpty(positions)) {
        return;
    }
    Tcl_DStringAppend(msg, "for correlation ", -1);
    relvarCorrelationConstraintToString(name, c, msg);
    relvarConstraintErrorMsg(msg, relvar->name, Quz_RelvarRelation(relvar), positions, text);
}

// The referred-to position of every correlation tuple in the map's tuple
// pairs, -1 for none.
Vec<int>
partnerOf(Quz_JoinMap *map, int cardinality)
{
    Vec<int> partner(static_cast<size_t>(cardinality), -1);
    for (Quz_JoinMapIter e = Quz_JoinMapTupleBegin(map); e != Quz_JoinMapTupleEnd(map); ++e) {
        partner[static_cast<size_t>(e->m[0])] = e->m[1];
    }
    return partner;
}

// Whether the correlation tuples refer to every combination of a tuple of
// the first relvar and one of the second.
bool
formsCompleteCorrelation(const Vec<int> &aPartner, const Vec<int> &bPartner, int aCount, int bCount)
{
    Vec<int64_t> combinations;
    for (size_t c = 0; c < aPartner.size(); ++c) {
        if (aPartner[c] >= 0 && bPartner[c] >= 0) {
            combinations.push_back(static_cast<int64_t>(aPartner[c]) * bCount + bPartner[c]);
        }
    }
    std::sort(combinations.begin(), combinations.end());
    size_t distinct = static_cast<size_t>(std::unique(combinations.begin(), combinations.end()) - combinations.begin());
    return static_cast<int64_t>(distinct) == static_cast<int64_t>(aCount) * bCount;
}

// Each reference is checked on both of its sides, the correlation tuples
// against exactly one partner, before the completeness test.
int
evalCorrelation(Quz_Constraint *constraint, Tcl_DString *msg)
{
    Quz_CorrelationConstraint *c = constraint->correlation;
    auto report = [&](Quz_Relvar *relvar, Quz_IntVector *positions, const char *text) {
        relvarCorrelationConstraintErrorMsg(msg, constraint->name, c, relvar, positions, text);
    };
    int cardinality = Quz_RelationCardinality(Quz_RelvarRelation(c->referringRelvar));
    auto side = [&](Quz_Relvar *relvar, Quz_JoinMap *map, int cond, int mult, Vec<int> &partner) {
        Quz_ConstraintFindReferences(c->referringRelvar, relvar, map);
        int holds = Quz_ConstraintCheckSide(map, 1, relvar, cond, mult, Quz_ReferredToTexts, report);
        holds &= Quz_ConstraintCheckSide(map, 0, c->referringRelvar, 0, 0, Quz_ReferringTexts, report);
        partner = partnerOf(map, cardinality);
        Quz_JoinMapTupleEmpty(map);
        return holds;
    };
    Vec<int> aPartner, bPartner;
    int holds = side(c->aRefToRelvar, c->aReferenceMap, c->aCond, c->aMult, aPartner);
    holds &= side(c->bRefToRelvar, c->bReferenceMap, c->bCond, c->bMult, bPartner);
    if (c->complete &&
        !formsCompleteCorrelation(aPartner, bPartner, Quz_RelationCardinality(Quz_RelvarRelation(c->aRefToRelvar)),
                                  Quz_RelationCardinality(Quz_RelvarRelation(c->bRefToRelvar)))) {
        Tcl_DStringAppend(msg, "correlation ", -1);
        relvarCorrelationConstraintToString(constraint->name, c, msg);
        Tcl_DStringAppend(msg, " does not form a complete correlation", -1);
        holds = 0;
    }
    return holds;
}

// ?-complete? name corrRelvar corr-attr-list1 spec1 relvar1 attr-list1
// corr-attr-list2 spec2 relvar2 attr-list2, each pair of lists in the order
// of its relvar's identifier.
void
correlationInfo(Quz_Constraint *constraint, Tcl_Obj *description)
{
    Quz_CorrelationConstraint *c = constraint->correlation;
    if (c->complete) {
        Quz_ConstraintInfoAppend(description, {Tcl_NewStringObj("-complete", -1)});
    }
    Quz_ConstraintInfoAppend(
        description,
        {Tcl_NewStringObj(constraint->name, -1), Quz_ConstraintRelvarName(c->referringRelvar),
         relvarConstraintAttrNames(c->referringRelvar, c->aReferenceMap, 0), relvarAssocSpec(c->aCond, c->aMult),
         Quz_ConstraintRelvarName(c->aRefToRelvar), relvarConstraintAttrNames(c->aRefToRelvar, c->aReferenceMap, 1),
         relvarConstraintAttrNames(c->referringRelvar, c->bReferenceMap, 0), relvarAssocSpec(c->bCond, c->bMult),
         Quz_ConstraintRelvarName(c->bRefToRelvar), relvarConstraintAttrNames(c->bRefToRelvar, c->bReferenceMap, 1)});
}

void
correlationCleanup(Quz_Constraint *constraint)
{
    for (Quz_JoinMap *map : {constraint->correlation->aReferenceMap, constraint->correlation->bReferenceMap}) {
        if (map != nullptr) {
            Quz_JoinMapDelete(map);
        }
    }
    Quz_Free(constraint->correlation);
}

} // namespace

const Quz_ConstraintKind Quz_CorrelationKind = {
    "correlation",
    correlationRelvars,
    correlationPrepare,
    correlationHolds,
    evalCorrelation,
    correlationInfo,
    correlationCleanup,
};
