// quz_relvarconstraint.cpp --
//
//     Constraint records and their evaluation. The full evaluation joins the
//     current values of the relvars that a constraint binds and words every
//     violation it finds; a transaction end calls it only when the
//     incremental check, which looks at the keys of the changed tuples
//     alone, finds that the constraint may no longer hold, so the texts are
//     those of the full evaluation while the common case costs in
//     proportion to the changes. What is particular to a kind is reached
//     through the table of kinds below, by the constraint's type.

#include "quz_relvarconstraint.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "quz_association.h"
#include "quz_constraintkeys.h"
#include "quz_correlation.h"
#include "quz_memory.h"
#include "quz_partition.h"
#include "quz_relationobj.h"

namespace {

// The operations of each kind, by its Quz_ConstraintType.
constexpr const Quz_ConstraintKind *constraintKinds[] = {&Quz_AssociationKind, &Quz_PartitionKind,
                                                         &Quz_CorrelationKind};
static_assert(std::size(constraintKinds) == Quz_ConstraintTypeCount, "one kind per constraint type");
static_assert(constraintKinds[ConstraintAssociation] == &Quz_AssociationKind &&
                  constraintKinds[ConstraintPartition] == &Quz_PartitionKind &&
                  constraintKinds[ConstraintCorrelation] == &Quz_CorrelationKind,
              "each kind at its type");

// Records.

Quz_Constraint *
Quz_ConstraintNew(const char *name, Quz_ConstraintType type)
{
    Quz_Constraint *constraint = static_cast<Quz_Constraint *>(Quz_AllocZero(sizeof(Quz_Constraint)));
    constraint->type = type;
    size_t length = std::strlen(name) + 1;
    constraint->name = static_cast<char *>(Quz_Alloc(length));
    std::memcpy(constraint->name, name, length);
    constraint->keyCounts = Quz_PtrVectorNew(1);
    return constraint;
}

void
relvarConstraintCleanup(Quz_Constraint *constraint)
{
    Quz_ConstraintKindOf(constraint, "relvarConstraintCleanup")->cleanup(constraint);
    for (Quz_PtrVectorIter k = Quz_PtrVectorBegin(constraint->keyCounts); k != Quz_PtrVectorEnd(constraint->keyCounts);
         ++k) {
        Quz_KeyCountDelete(static_cast<Quz_KeyCount *>(*k));
    }
    Quz_PtrVectorDelete(constraint->keyCounts);
    if (constraint->checks != nullptr) {
        Quz_Free(constraint->checks);
    }
    Quz_Free(constraint->name);
    Quz_Free(constraint);
}

void
removeOne(Quz_PtrVector *vector, void *value)
{
    Quz_PtrVectorIter found = Quz_PtrVectorFind(vector, value);
    if (found != Quz_PtrVectorEnd(vector)) {
        Quz_PtrVectorErase(vector, found, found + 1);
    }
}

Quz_Constraint *
registerConstraint(Quz_Constraint *constraint, Quz_RelvarInfo *info)
{
    int isNew;
    Tcl_HashEntry *entry = Tcl_CreateHashEntry(&info->constraints, constraint->name, &isNew);
    if (!isNew) {
        relvarConstraintCleanup(constraint);
        return nullptr;
    }
    Tcl_SetHashValue(entry, constraint);
    return constraint;
}

// Evaluation.

// The relvar's relation, read back from its text when a script turned the
// value object into another type; null when it cannot be.
Quz_Relation *
currentRelation(Quz_Relvar *relvar)
{
    if (Tcl_ConvertToType(nullptr, relvar->relObj, &Quz_RelationObjType) != TCL_OK) {
        return nullptr;
    }
    return Quz_RelvarRelation(relvar);
}

// The first relvar of the constraint whose value cannot be read as a
// relation, or null when all can.
Quz_Relvar *
unreadableRelvar(Quz_Constraint *constraint)
{
    for (int i = 0; i < constraint->checkCount; ++i) {
        if (currentRelation(constraint->checks[i].relvar) == nullptr) {
            return constraint->checks[i].relvar;
        }
    }
    return nullptr;
}

#ifndef NDEBUG
// The full evaluation's verdict on a constraint that the check from the
// changes found to hold: a disagreement is a fault of that check, which
// the panic names as `function`.
void
confirmHolds(Quz_Constraint *constraint, const char *function)
{
    Tcl_DString msg;
    Tcl_DStringInit(&msg);
    if (!Quz_RelvarConstraintEval(constraint, &msg)) {
        Quz_Panic(function, "constraint \"%s\" holds by its changes, but its full evaluation finds:\n%s",
                  constraint->name, Tcl_DStringValue(&msg));
    }
    Tcl_DStringFree(&msg);
}
#endif

} // namespace

const Quz_ConstraintKind *
Quz_ConstraintKindOf(Quz_Constraint *constraint, const char *caller)
{
    int type = constraint->type;
    if (type < 0 || type >= Quz_ConstraintTypeCount) {
        Tcl_Panic("%s%sunknown constraint type, %d", caller, *caller != '\0' ? ": " : "", type);
        abort();
    }
    return constraintKinds[type];
}

// Quz_ConstraintRelvars --
//     The relvars that a constraint names, once per mention, in link order;
//     for a constraint whose creation failed half-way, those set so far.
Quz_ConstraintRelvarList
Quz_ConstraintRelvars(Quz_Constraint *constraint)
{
    Quz_ConstraintRelvarList relvars;
    Quz_ConstraintKindOf(constraint, "Quz_ConstraintRelvars")->relvars(constraint, relvars);
    relvars.erase(std::remove(relvars.begin(), relvars.end(), nullptr), relvars.end());
    return relvars;
}

// Records.

Quz_Constraint *
Quz_ConstraintNewAssociation(const char *name)
{
    Quz_Constraint *constraint = Quz_ConstraintNew(name, ConstraintAssociation);
    constraint->association =
        static_cast<Quz_AssociationConstraint *>(Quz_AllocZero(sizeof(Quz_AssociationConstraint)));
    return constraint;
}

Quz_Constraint *
Quz_ConstraintNewPartition(const char *name)
{
    Quz_Constraint *constraint = Quz_ConstraintNew(name, ConstraintPartition);
    constraint->partition = static_cast<Quz_PartitionConstraint *>(Quz_AllocZero(sizeof(Quz_PartitionConstraint)));
    constraint->partition->subsetReferences = Quz_PtrVectorNew(2);
    return constraint;
}

Quz_Constraint *
Quz_ConstraintNewCorrelation(const char *name)
{
    Quz_Constraint *constraint = Quz_ConstraintNew(name, ConstraintCorrelation);
    constraint->correlation =
        static_cast<Quz_CorrelationConstraint *>(Quz_AllocZero(sizeof(Quz_CorrelationConstraint)));
    return constraint;
}

Quz_Constraint *
Quz_ConstraintAssocCreate(const char *name, Quz_RelvarInfo *info)
{
    return registerConstraint(Quz_ConstraintNewAssociation(name), info);
}

Quz_Constraint *
Quz_ConstraintPartitionCreate(const char *name, Quz_RelvarInfo *info)
{
    return registerConstraint(Quz_ConstraintNewPartition(name), info);
}

Quz_Constraint *
Quz_ConstraintCorrelationCreate(const char *name, Quz_RelvarInfo *info)
{
    return registerConstraint(Quz_ConstraintNewCorrelation(name), info);
}

Quz_Constraint *
Quz_ConstraintFindByName(const char *name, Quz_RelvarInfo *info)
{
    Tcl_HashEntry *entry = Tcl_FindHashEntry(&info->constraints, name);
    return entry == nullptr ? nullptr : static_cast<Quz_Constraint *>(Tcl_GetHashValue(entry));
}

// Quz_ConstraintPrepare --
//     Appends the constraint to the constraints of every relvar that it
//     names, once per mention, marks the relvars' current state as checked
//     and has the kind make its key counts.
void
Quz_ConstraintPrepare(Quz_Constraint *constraint)
{
    Quz_ConstraintRelvarList relvars = Quz_ConstraintRelvars(constraint);
    for (Quz_Relvar *relvar : relvars) {
        Quz_PtrVectorPushBack(relvar->constraints, constraint);
    }
    Quz_ConstraintChecksInit(constraint, relvars);
    Quz_ConstraintKindOf(constraint, "Quz_ConstraintPrepare")->prepare(constraint);
}

// Quz_ConstraintDelete --
//     Unlinks the constraint from every relvar that it names, once per
//     mention, and frees it. Its table entry is the caller's.
void
Quz_ConstraintDelete(Quz_Constraint *constraint)
{
    for (Quz_Relvar *relvar : Quz_ConstraintRelvars(constraint)) {
        removeOne(relvar->constraints, constraint);
    }
    for (Quz_PtrVectorIter k = Quz_PtrVectorBegin(constraint->keyCounts); k != Quz_PtrVectorEnd(constraint->keyCounts);
         ++k) {
        Quz_KeyCount *keyCount = static_cast<Quz_KeyCount *>(*k);
        removeOne(keyCount->relvar->keyCounts, keyCount);
    }
    relvarConstraintCleanup(constraint);
}

int
Quz_ConstraintDeleteByName(const char *name, Quz_RelvarInfo *info)
{
    Tcl_HashEntry *entry = Tcl_FindHashEntry(&info->constraints, name);
    if (entry == nullptr) {
        return 0;
    }
    Quz_Constraint *constraint = static_cast<Quz_Constraint *>(Tcl_GetHashValue(entry));
    Tcl_DeleteHashEntry(entry);
    Quz_ConstraintDelete(constraint);
    return 1;
}

// Frees a constraint without touching relvars, which the registry's
// teardown has freed already.
void
Quz_ConstraintCleanup(Quz_Constraint *constraint)
{
    relvarConstraintCleanup(constraint);
}

// Evaluation.

// Quz_RelvarConstraintEval --
//     Evaluates a constraint against the current values of its relvars.
// Results:
//     1 when it holds; else 0, with its violations appended to msg.
int
Quz_RelvarConstraintEval(Quz_Constraint *constraint, Tcl_DString *msg)
{
    Quz_Relvar *unreadable = unreadableRelvar(constraint);
    if (unreadable != nullptr) {
        Tcl_DStringAppend(msg, "relvar ", -1);
        Tcl_DStringAppend(msg, unreadable->name, -1);
        Tcl_DStringAppend(msg, " no longer holds a relation\n", -1);
        return 0;
    }
    return Quz_ConstraintKindOf(constraint, "")->eval(constraint, msg);
}

// Quz_RelvarConstraintHoldsAfterChanges --
//     Checks a constraint from the changes logged in its relvars since it
//     last held (at the latest, in their last committed values). Debug
//     builds confirm every "holds" with the full evaluation and end the
//     process through Tcl_Panic, naming the constraint, when it disagrees.
// Results:
//     true when it holds; false when it may not (a violation, or a change
//     that replaced a whole value), for the full evaluation to decide.
int
Quz_RelvarConstraintHoldsAfterChanges(Quz_Constraint *constraint)
{
    bool holds = unreadableRelvar(constraint) == nullptr &&
                 Quz_ConstraintKindOf(constraint, __func__)->holdsAfterChanges(constraint);
#ifndef NDEBUG
    if (holds) {
        confirmHolds(constraint, __func__);
    }
#endif
    return holds;
}

// Quz_ConstraintCheckKeyCounts --
//     Recounts each key count of the constraint that is built from its
//     relvar's current relation (Quz_RelationCheckKeyCounts); a value that
//     cannot be read as a relation is not counted.
// Results:
//     Null when every count agrees, else a description of the first that
//     does not, in a buffer that the next check overwrites.
const char *
Quz_ConstraintCheckKeyCounts(Quz_Constraint *constraint)
{
    for (Quz_PtrVectorIter k = Quz_PtrVectorBegin(constraint->keyCounts); k != Quz_PtrVectorEnd(constraint->keyCounts);
         ++k) {
        Quz_KeyCount *keyCount = static_cast<Quz_KeyCount *>(*k);
        Quz_Relation *relation = keyCount->built ? currentRelation(keyCount->relvar) : nullptr;
        const char *fault =
            relation == nullptr ? nullptr : Quz_RelationCheckKeyCounts(relation, keyCount->positions, &keyCount->counts);
        if (fault != nullptr) {
            return fault;
        }
    }
    return nullptr;
}
