// quz_relvarconstraintobj.cpp --
//
//     Creating constraints from script arguments and answering the
//     constraint subcommand. A creation reads and checks its arguments in a
//     fixed order and reports the first failure; a constraint registered
//     before a later check failed is deleted again, so no failure leaves a
//     constraint behind, registered or linked. A new constraint is evaluated
//     at once and kept only when the relvars' values satisfy it.

#include "quz_relvarconstraintobj.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <tuple>

#include "quz_association.h"
#include "quz_correlation.h"
#include "quz_heldarray.h"
#include "quz_memory.h"
#include "quz_partition.h"
#include "quz_relvarobj.h"

namespace {

// The string pointer has to stay the first member: Tcl_GetIndexFromObjStruct is called with this
// struct's size as its stride and reads a char pointer at the start of each row.
struct SpecEntry {
    const char *spec;
    int cond;
    int mult;
};

// Row order is free, but the closing null row has to stay, as it ends Tcl's search. The table must
// also outlive the calls, because Tcl may cache its address in the argument object. A set cond
// admits zero tuples and a set mult admits more than one: "?" is found at index 2 and yields cond
// 1, mult 0, so zero or one.
const SpecEntry specTable[] = {
    {"1", 0, 0},
    {"+", 0, 1},
    {"?", 1, 0},
    {"*", 1, 1},
    {nullptr, 0, 0},
};

Quz_JoinMapOwner
newMap(int pairs)
{
    return Quz_JoinMapOwner(Quz_JoinMapNew(pairs, 0));
}

// One relvar argument with its attribute list argument. The relvar's
// heading is held: reading a later argument may turn the relvar's value
// object into another type (an attribute list given as $relvar), which
// frees its relation.
struct Side {
    void
    hold(Quz_Relvar *named, Quz_RelationHeading *held)
    {
        relvar = named;
        Quz_RelationHeadingReference(held);
        heading.reset(held);
    }

    Quz_Relvar *relvar = nullptr;
    Quz_Owner<Quz_RelationHeading, Quz_RelationHeadingUnreference> heading;   // one reference, once held
    Quz_HeldObjs names;   // the attribute list's elements: reading later
                          // arguments (a specification is turned into an
                          // index) may change the list when a script passed
                          // one object twice
    Tcl_Obj *listArg = nullptr;
};

// The road of one creating subcommand; every failure is published under
// its option. A constraint registered through it is deleted again unless
// finish() kept it.
class Creation {
public:
    // The word is kept as a bare pointer, so it has to outlive the object; the creating commands
    // pass string literals. Declare the object before anything that depends on its rollback,
    // because its destructor runs at each return, including those in the middle of argument
    // checks.
    Creation(Tcl_Interp *interp, Quz_RelvarInfo *info, Quz_OptionId opt, const char *word)
        : interp_(interp), info_(info), opt_(opt), word_(word)
    {
    }
    // A null constraint_ means that there is nothing to undo: registration was not reached, the
    // name was already taken, or finish() accepted the constraint. In the second case the
    // constraint that already has the name is left alone.
    ~Creation()
    {
        if (constraint_ != nullptr) {
            Quz_ConstraintDeleteByName(constraint_->name, info_);
        }
    }
    Creation(const Creation &) = delete;
    Creation &operator=(const Creation &) = delete;

    // Returning TCL_ERROR from here lets a caller publish the failure and leave in one statement.
    int
    fail(Quz_ErrorKind kind, Tcl_Obj *param)
    {
        Quz_InterpErrorInfoObj(interp_, CMD_RELVAR, opt_, kind, param);
        return TCL_ERROR;
    }

    int
    outsideTransactions()
    {
        if (Quz_RelvarSchemaLocked(info_)) {
            Quz_InterpErrorInfo(interp_, CMD_RELVAR, opt_, BAD_TRANS_OP, word_);
            return TCL_ERROR;
        }
        return TCL_OK;
    }

    // The relation is fetched here, not just the relvar, because later steps need its heading to
    // turn attribute names into positions. The heading is held before control returns, so that
    // reading the next argument cannot free it.
    int
    relvar(Tcl_Obj *nameObj, Side &side)
    {
        Quz_Relvar *relvar = Quz_RelvarObjFindRelvar(interp_, info_, Tcl_GetString(nameObj), nullptr);
        Quz_Relation *relation = relvar == nullptr ? nullptr : Quz_RelvarObjRelation(interp_, relvar);
        if (relation == nullptr) {
            return TCL_ERROR;
        }
        side.hold(relvar, relation->heading);
        return TCL_OK;
    }

    int
    attrs(Tcl_Obj *listArg, Side &side)
    {
        side.listArg = listArg;
        return Quz_HoldListElements(interp_, listArg, &side.names);
    }

    // The outputs are written only on success; a caller must not read cond or mult after a
    // failure.
    int
    spec(Tcl_Obj *specObj, int *cond, int *mult)
    {
        int index;
        if (Tcl_GetIndexFromObjStruct(interp_, specObj, specTable, sizeof(SpecEntry), "multiplicity specification",
                                      0, &index) != TCL_OK) {
            return TCL_ERROR;
        }
        *cond = specTable[index].cond;
        *mult = specTable[index].mult;
        return TCL_OK;
    }

    // The position of the i-th attribute of the side, or -1 with
    // UNKNOWN_ATTR published.
    int
    position(Side &side, int i)
    {
        int position = Quz_TupleHeadingIndexOf(side.heading->tupleHeading, Tcl_GetString(side.names[i]));
        if (position < 0) {
            fail(UNKNOWN_ATTR, side.names[i]);
        }
        return position;
    }

    // Pairs the attributes of `referring`, position by position, with
    // those that `referredTo(i)` gives (or -1 having published an error).
    template <typename ReferredTo>
    int
    pairUp(Side &referring, Quz_JoinMap *map, ReferredTo referredTo)
    {
        // Both lists must have the same length before this loop starts, since only the referring
        // length bounds it; callers compare the sizes first. A failed lookup on the referring side
        // skips referredTo(i), so the error that was published first is the one the script sees.
        // On failure the map may hold some pairs already and is to be discarded.
        for (int i = 0; i < referring.names.size(); ++i) {
            int from = position(referring, i);
            int to = from < 0 ? -1 : referredTo(i);
            if (to < 0) {
                return TCL_ERROR;
            }
            Quz_JoinMapAddAttrMapping(map, from, to);
        }
        return TCL_OK;
    }

    // Pairs two sides and checks that the referred-to attributes form an
    // identifier of their relvar; the map ends sorted by them.
    int
    reference(Side &referring, Side &referredTo, Quz_JoinMap *map)
    {
        if (pairUp(referring, map, [&](int i) { return position(referredTo, i); }) != TCL_OK) {
            return TCL_ERROR;
        }
        Quz_IntVectorOwner ids(Quz_JoinMapGetAttr(map, 1));
        if (!isIdentifier(referredTo.heading.get(), ids.get())) {
            return fail(NOT_AN_IDENTIFIER, referredTo.listArg);
        }
        Quz_JoinMapSortAttr(map, 1);
        return TCL_OK;
    }

    static bool
    isIdentifier(Quz_RelationHeading *heading, Quz_IntVector *positions)
    {
        Quz_IntVectorOwner sorted(Quz_IntVectorDup(positions));
        Quz_IntVectorSort(sorted.get());
        if (std::adjacent_find(Quz_IntVectorBegin(sorted.get()), Quz_IntVectorEnd(sorted.get())) !=
            Quz_IntVectorEnd(sorted.get())) {
            return false;
        }
        return Quz_RelationHeadingFindIdentifier(heading, sorted.get()) >= 0;
    }

    // Registers the constraint under the resolved name; DUP_CONSTRAINT
    // names the fully qualified name, or the name as written when asked.
    Quz_Constraint *
    registerAs(Tcl_Obj *nameObj, Quz_Constraint *(*create)(const char *, Quz_RelvarInfo *), bool paramAsWritten)
    {
        // The full name may live in this buffer, so the buffer is freed only after both the
        // creation and the error report have used it.
        Tcl_DString resolved;
        const char *fullName = Quz_RelvarObjResolveName(interp_, Tcl_GetString(nameObj), &resolved);
        // From this assignment on, the destructor undoes the registration unless finish()
        // succeeds. A null result stands for a name already in use and is reported as such.
        constraint_ = create(fullName, info_);
        if (constraint_ == nullptr) {
            Quz_InterpErrorInfo(interp_, CMD_RELVAR, opt_, DUP_CONSTRAINT,
                                paramAsWritten ? Tcl_GetString(nameObj) : fullName);
        }
        Tcl_DStringFree(&resolved);
        return constraint_;
    }

    // Links the filled constraint into its relvars, evaluates it and keeps
    // it when it holds.
    int
    finish()
    {
        Quz_ConstraintPrepare(constraint_);
        Tcl_DString msg;
        Tcl_DStringInit(&msg);
        if (!Quz_RelvarConstraintEval(constraint_, &msg)) {
            Tcl_DStringResult(interp_, &msg);
            return TCL_ERROR;
        }
        Tcl_DStringFree(&msg);
        if (Quz_RelvarCallHook(info_, Quz_RelvarHookCall{RELVAR_HOOK_CONSTRAINT_CREATE, constraint_->name, nullptr,
                                                         nullptr, nullptr}) != TCL_OK) {
            return TCL_ERROR;
        }
        constraint_ = nullptr;
        Tcl_ResetResult(interp_);
        return TCL_OK;
    }

private:
    Tcl_Interp *interp_;
    Quz_RelvarInfo *info_;
    Quz_OptionId opt_;
    const char *word_;
    Quz_Constraint *constraint_ = nullptr;
};

// Reads every relvar of the constraint as a relation, for their headings.
int
readRelvars(Tcl_Interp *interp, Quz_Constraint *constraint)
{
    for (Quz_Relvar *relvar : Quz_ConstraintRelvars(constraint)) {
        if (Quz_RelvarObjRelation(interp, relvar) == nullptr) {
            return TCL_ERROR;
        }
    }
    return TCL_OK;
}

} // namespace

// Quz_RelvarObjCreateAssoc --
//     relvar association name refrngRelvar refrngAttrList refToSpec
//     refToRelvar refToAttrList refrngSpec
int
Quz_RelvarObjCreateAssoc(Tcl_Interp *interp, Tcl_Obj *const objv[], Quz_RelvarInfo *info)
{
    Creation make(interp, info, OPT_ASSOCIATION, "association");
    Side referring, referredTo;
    int referringCond, referringMult, referredToCond, referredToMult;
    if (make.outsideTransactions() != TCL_OK || make.relvar(objv[1], referring) != TCL_OK ||
        make.attrs(objv[2], referring) != TCL_OK || make.spec(objv[3], &referringCond, &referringMult) != TCL_OK ||
        make.relvar(objv[4], referredTo) != TCL_OK || make.attrs(objv[5], referredTo) != TCL_OK ||
        make.spec(objv[6], &referredToCond, &referredToMult) != TCL_OK) {
        return TCL_ERROR;
    }
    // The referred-to attributes form an identifier: a referring tuple can
    // only ever meet one referred-to tuple.
    if (referredToMult) {
        return make.fail(BAD_MULT, objv[6]);
    }
    if (referring.names.size() != referredTo.names.size()) {
        return make.fail(REFATTR_MISMATCH, objv[5]);
    }
    Quz_JoinMapOwner map = newMap(referring.names.size());
    if (make.reference(referring, referredTo, map.get()) != TCL_OK) {
        return TCL_ERROR;
    }
    Quz_Constraint *constraint = make.registerAs(objv[0], Quz_ConstraintAssocCreate, false);
    if (constraint == nullptr) {
        return TCL_ERROR;
    }
    Quz_AssociationConstraint *a = constraint->association;
    *a = Quz_AssociationConstraint{referring.relvar, referringCond,  referringMult,   referredTo.relvar,
                                   referredToCond,   referredToMult, map.release(), nullptr};
    return make.finish();
}

// Quz_RelvarObjCreatePartition --
//     relvar partition name super super-attrs sub1 sub1-attrs ?sub2
//     sub2-attrs ...? A subset is compared with the superset and with the
//     other subsets by the relvar that its name finds, so that two ways of
//     writing one name do not slip through.
int
Quz_RelvarObjCreatePartition(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Quz_RelvarInfo *info)
{
    Creation make(interp, info, OPT_PARTITION, "partition");
    Side superset;
    if (make.outsideTransactions() != TCL_OK || make.relvar(objv[1], superset) != TCL_OK ||
        make.attrs(objv[2], superset) != TCL_OK) {
        return TCL_ERROR;
    }
    Quz_IntVectorOwner superPositions(Quz_IntVectorNewEmpty(superset.names.size()));
    for (int i = 0; i < superset.names.size(); ++i) {
        int position = make.position(superset, i);
        if (position < 0) {
            return TCL_ERROR;
        }
        if (!Quz_IntVectorSetAdd(superPositions.get(), position)) {
            return make.fail(DUP_ATTR_IN_ID, superset.names[i]);
        }
    }
    if (!Creation::isIdentifier(superset.heading.get(), superPositions.get())) {
        return make.fail(NOT_AN_IDENTIFIER, objv[2]);
    }
    Quz_Constraint *constraint = make.registerAs(objv[0], Quz_ConstraintPartitionCreate, true);
    if (constraint == nullptr) {
        return TCL_ERROR;
    }
    Quz_PartitionConstraint *p = constraint->partition;
    p->supersetRelvar = superset.relvar;
    for (int arg = 3; arg + 1 < objc; arg += 2) {
        Side subset;
        if (make.relvar(objv[arg], subset) != TCL_OK) {
            return TCL_ERROR;
        }
        if (subset.relvar == superset.relvar) {
            return make.fail(SUPER_NAME, objv[1]);
        }
        for (int earlier = 3; earlier < arg; earlier += 2) {
            if (static_cast<Quz_SubsetReference *>(Quz_PtrVectorFetch(p->subsetReferences, (earlier - 3) / 2))
                    ->subsetRelvar == subset.relvar) {
                return make.fail(DUP_NAME, objv[arg]);
            }
        }
        if (make.attrs(objv[arg + 1], subset) != TCL_OK) {
            return TCL_ERROR;
        }
        if (subset.names.size() != superset.names.size()) {
            return make.fail(REFATTR_MISMATCH, objv[arg + 1]);
        }
        Quz_JoinMapOwner map = newMap(subset.names.size());
        if (make.pairUp(subset, map.get(), [&](int i) { return Quz_IntVectorFetch(superPositions.get(), i); }) !=
            TCL_OK) {
            return TCL_ERROR;
        }
        Quz_JoinMapSortAttr(map.get(), 1);
        Quz_SubsetReference *reference =
            static_cast<Quz_SubsetReference *>(Quz_AllocZero(sizeof(Quz_SubsetReference)));
        reference->subsetRelvar = subset.relvar;
        reference->referenceMap = map.release();
        Quz_PtrVectorPushBack(p->subsetReferences, reference);
    }
    return make.finish();
}

// Quz_RelvarObjCreateCorrelation --
//     relvar correlation ?-complete? name corrRelvar corr-attr-list1 spec1
//     relvar1 attr-list1 corr-attr-list2 spec2 relvar2 attr-list2; the
//     caller has checked that "-complete" comes with ten words after it.
int
Quz_RelvarObjCreateCorrelation(Tcl_Interp *interp, Tcl_Obj *const objv[], Quz_RelvarInfo *info)
{
    Creation make(interp, info, OPT_CORRELATION, "correlation");
    if (make.outsideTransactions() != TCL_OK) {
        return TCL_ERROR;
    }
    int complete = std::strcmp(Tcl_GetString(objv[0]), "-complete") == 0;
    Tcl_Obj *const *args = objv + complete;
    Side corrA, corrB, a, b;
    int aCond, aMult, bCond, bMult;
    if (make.relvar(args[1], corrA) != TCL_OK || make.attrs(args[2], corrA) != TCL_OK ||
        make.attrs(args[6], corrB) != TCL_OK) {
        return TCL_ERROR;
    }
    corrB.hold(corrA.relvar, corrA.heading.get());
    for (auto [specObj, cond, mult] : {std::tuple{args[3], &aCond, &aMult}, std::tuple{args[7], &bCond, &bMult}}) {
        if (make.spec(specObj, cond, mult) != TCL_OK) {
            return TCL_ERROR;
        }
        if (complete && !(*cond && *mult)) {
            return make.fail(INCOMPLETE_SPEC, specObj);
        }
    }
    if (make.relvar(args[4], a) != TCL_OK || make.attrs(args[5], a) != TCL_OK || make.relvar(args[8], b) != TCL_OK ||
        make.attrs(args[9], b) != TCL_OK) {
        return TCL_ERROR;
    }
    if (corrA.names.size() != a.names.size()) {
        return make.fail(REFATTR_MISMATCH, args[5]);
    }
    if (corrB.names.size() != b.names.size()) {
        return make.fail(REFATTR_MISMATCH, args[9]);
    }
    Quz_Constraint *constraint = make.registerAs(args[0], Quz_ConstraintCorrelationCreate, false);
    if (constraint == nullptr) {
        return TCL_ERROR;
    }
    Quz_CorrelationConstraint *c = constraint->correlation;
    *c = Quz_CorrelationConstraint{corrA.relvar, a.relvar, aCond,    aMult,   Quz_JoinMapNew(a.names.size(), 0),
                                   b.relvar,     bCond,    bMult,    Quz_JoinMapNew(b.names.size(), 0),
                                   complete,     nullptr,  nullptr,  nullptr};
    if (make.reference(corrA, a, c->aReferenceMap) != TCL_OK || make.reference(corrB, b, c->bReferenceMap) != TCL_OK) {
        return TCL_ERROR;
    }
    return make.finish();
}

// Quz_RelvarObjFindConstraint --
//     Looks a constraint up by the name a script gave, as relvars are.
Quz_Constraint *
Quz_RelvarObjFindConstraint(Tcl_Interp *interp, Quz_RelvarInfo *info, const char *name, char **fullName)
{
    // The lookup helper works with untyped pointers; the lambda hands it a Quz_Constraint as void
    // *, which makes the cast back valid. It is called with candidate names until the helper
    // settles on a result. Callers that do not need the full name pass null for fullName.
    return static_cast<Quz_Constraint *>(Quz_RelvarObjLookup(
        interp, name, [&](const char *candidate) -> void * { return Quz_ConstraintFindByName(candidate, info); },
        fullName));
}

namespace {

// The constraint that a script names, or null with UNKNOWN_CONSTRAINT.
Quz_Constraint *
findOrFail(Tcl_Interp *interp, Quz_RelvarInfo *info, Tcl_Obj *nameObj)
{
    Quz_Constraint *constraint = Quz_RelvarObjFindConstraint(interp, info, Tcl_GetString(nameObj), nullptr);
    if (constraint == nullptr) {
        Quz_InterpErrorInfoObj(interp, CMD_RELVAR, OPT_CONSTRAINT, UNKNOWN_CONSTRAINT, nameObj);
    }
    return constraint;
}

} // namespace

// Deleting a constraint is allowed inside a transaction: the transaction's
// end checks the constraints that exist then.
int
Quz_RelvarObjConstraintDelete(Tcl_Interp *interp, Tcl_Obj *name, Quz_RelvarInfo *info)
{
    if (info->hookRunning) {
        Quz_InterpErrorInfo(interp, CMD_RELVAR, OPT_CONSTRAINT, BAD_TRANS_OP, "delete");
        return TCL_ERROR;
    }
    Quz_Constraint *constraint = findOrFail(interp, info, name);
    if (constraint == nullptr || Quz_RelvarHookConstraintDelete(info, constraint->name) != TCL_OK) {
        return TCL_ERROR;
    }
    int deleted = Quz_ConstraintDeleteByName(constraint->name, info);
    assert(deleted);
    (void)deleted;
    return TCL_OK;
}

int
Quz_RelvarObjConstraintInfo(Tcl_Interp *interp, Tcl_Obj *nameObj, Quz_RelvarInfo *info)
{
    Quz_Constraint *constraint = findOrFail(interp, info, nameObj);
    if (constraint == nullptr || readRelvars(interp, constraint) != TCL_OK) {
        return TCL_ERROR;
    }
    const Quz_ConstraintKind *kind = Quz_ConstraintKindOf(constraint, "Quz_RelvarObjConstraintInfo");
    Tcl_Obj *result = Tcl_NewListObj(0, nullptr);
    Tcl_ListObjAppendElement(nullptr, result, Tcl_NewStringObj(kind->word, -1));
    kind->info(constraint, result);
    Tcl_SetObjResult(interp, result);
    return TCL_OK;
}

int
Quz_RelvarObjConstraintNames(Tcl_Interp *interp, const char *pattern, Quz_RelvarInfo *info)
{
    Tcl_Obj *names = Tcl_NewListObj(0, nullptr);
    Tcl_HashSearch search;
    for (Tcl_HashEntry *entry = Tcl_FirstHashEntry(&info->constraints, &search); entry != nullptr;
         entry = Tcl_NextHashEntry(&search)) {
        const char *name = static_cast<Quz_Constraint *>(Tcl_GetHashValue(entry))->name;
        if (Tcl_StringMatch(name, pattern)) {
            Tcl_ListObjAppendElement(nullptr, names, Tcl_NewStringObj(name, -1));
        }
    }
    Tcl_SetObjResult(interp, names);
    return TCL_OK;
}

int
Quz_RelvarObjConstraintMember(Tcl_Interp *interp, Tcl_Obj *relvarNameObj, Quz_RelvarInfo *info)
{
    Quz_Relvar *relvar = Quz_RelvarObjFindRelvar(interp, info, Tcl_GetString(relvarNameObj), nullptr);
    if (relvar == nullptr) {
        return TCL_ERROR;
    }
    Tcl_Obj *names = Tcl_NewListObj(0, nullptr);
    Quz_PtrVector *constraints = relvar->constraints;
    for (Quz_PtrVectorIter c = Quz_PtrVectorBegin(constraints); c != Quz_PtrVectorEnd(constraints); ++c) {
        Tcl_ListObjAppendElement(nullptr, names, Tcl_NewStringObj(static_cast<Quz_Constraint *>(*c)->name, -1));
    }
    Tcl_SetObjResult(interp, names);
    return TCL_OK;
}

int
Quz_RelvarObjConstraintPath(Tcl_Interp *interp, Tcl_Obj *nameObj, Quz_RelvarInfo *info)
{
    Quz_Constraint *constraint = findOrFail(interp, info, nameObj);
    if (constraint == nullptr) {
        return TCL_ERROR;
    }
    // Returns the stored name, which is fully qualified even when the script gave a relative one.
    Tcl_SetObjResult(interp, Tcl_NewStringObj(constraint->name, -1));
    return TCL_OK;
}
