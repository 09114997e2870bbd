// quz_relvarcmd.cpp --
//
//     The ::quz::relvar ensemble and its subcommand procedures, each of
//     which takes the interpreter's registry. Each checks its argument
//     count with its usage text first. A value-changing subcommand finds its
//     relvar, starts the command in the transaction stack, changes the
//     value (the traces may take part), and ends the command, which commits
//     or rolls back an implicit transaction; its result is set only when the
//     end succeeds.
//
//     Scripts that these subcommands run (expressions, update scripts, and
//     the traces) may change relvars inside explicit transactions, or turn
//     a relvar's value object into another type by reading it. So the
//     relvar's relation is read afresh after every script, and a walk visits
//     the tuples that the relvar held when it began, each found again by its
//     identifier value when scripts have moved, changed or removed it;
//     tuples added meanwhile are not visited.

#include "quz_relvarcmd.h"

#include <cstring>
#include <optional>

#include "quz_cmdtable.h"
#include "quz_cmdwords.h"
#include "quz_exprloop.h"
#include "quz_owner.h"
#include "quz_relationobj.h"
#include "quz_relationops.h"
#include "quz_relvarconstraintobj.h"
#include "quz_relvarobj.h"
#include "quz_relvartrace.h"
#include "quz_tupleobj.h"

namespace {

const char rcsid[] = "quz_relvarcmd 0.8.5";

// The road of one value-changing subcommand: find the relvar, start the
// command, change, end. Once start() succeeded, end() must be called.
class ChangeCommand {
public:
    ChangeCommand(Tcl_Interp *interp, Quz_RelvarInfo *info, Quz_OptionId opt)
        : errorInfo(CMD_RELVAR, opt), interp_(interp), info_(info)
    {
    }

    // Finds the relvar that `nameObj` names and reads its value.
    // Results: the relvar, or null with the error in the interpreter.
    Quz_Relvar *
    find(Tcl_Obj *nameObj)
    {
        relvar_ = Quz_RelvarObjFindRelvar(interp_, info_, Tcl_GetString(nameObj), nullptr);
        return relvar_ != nullptr && relation() != nullptr ? relvar_ : nullptr;
    }

    // The relvar's current relation, or null with the conversion's error.
    Quz_Relation *relation() const { return Quz_RelvarObjRelation(interp_, relvar_); }

    int
    start(Tcl_Obj *nameObj)
    {
        // The result of an earlier command (relvar set) would hold the
        // value object and make the first change copy it for nobody.
        if (Tcl_GetObjResult(interp_) == relvar_->relObj) {
            Tcl_ResetResult(interp_);
        }
        if (!Quz_RelvarStartCommand(info_, relvar_)) {
            Quz_InterpErrorInfoObj(interp_, CMD_RELVAR, errorInfo.opt, ONGOING_CMD, nameObj);
            return TCL_ERROR;
        }
        scope_.emplace(info_, Quz_ErrorInfoGetOption(&errorInfo));
        return TCL_OK;
    }

    // find() and start() in one: the relvar, or null with the error in the
    // interpreter.
    Quz_Relvar *
    begin(Tcl_Obj *nameObj)
    {
        return find(nameObj) != nullptr && start(nameObj) == TCL_OK ? relvar_ : nullptr;
    }

    // Ends the command, as failed when its work failed or when scripts left
    // transactions open in it.
    int
    end(int failed)
    {
        if (scope_->closeLeftOpen(interp_) != TCL_OK) {
            failed = 1;
        }
        scope_.reset();
        return Quz_RelvarObjEndCmd(interp_, info_, failed);
    }

    Quz_ErrorInfo errorInfo;

private:
    Tcl_Interp *interp_;
    Quz_RelvarInfo *info_;
    Quz_Relvar *relvar_ = nullptr;
    std::optional<Quz_RelvarScope> scope_;
};

// The walk of delete and update: the tuples that the relvar held when it
// began, each found again at its turn (Quz_RelvarFindTuple) and shown to the
// expression through the variable. Scripts run between the steps, so the
// relvar's relation is read afresh at each. Delete's expression may be
// evaluated natively (`native`), when no script can run in its walk.
class Walk {
public:
    // `varWord` and `exprWord` are the command's words that name the
    // variable and give the expression.
    Walk(Tcl_Interp *interp, ChangeCommand &cmd, Quz_Relvar *relvar, Tcl_Obj *varWord, Tcl_Obj *exprWord, bool copy)
        : interp_(interp), cmd_(cmd), varName_(varWord, relvar->relObj), expr_(exprWord, relvar->relObj),
          variable_(interp, varName_.get(), Quz_LoopVariable::KEEP_UNTOUCHED), start_(Quz_RelvarRelation(relvar)),
          copy_(copy)
    {
    }

    // Lets `native` decide the tuples it can (delete only: the variable
    // shows the tuple itself).
    void
    evaluateWith(Quz_ExprLoop *native)
    {
        native->add(expr_.get(), false);
        native_ = native;
    }

    // Sets the variable to the last tuple visited, when the native
    // evaluation decided it. Results: false with Tcl's message when that fails.
    bool
    finish()
    {
        return native_ == nullptr || native_->finish([this](Quz_Tuple *tuple) {
            Quz_ObjRef value(Quz_TupleObjNew(tuple));
            return variable_.set(value.get());
        });
    }

    Tcl_Obj *varName() const { return varName_.get(); }
    int cardinality() const { return start_.cardinality(); }
    ~Walk() { release(); }
    Walk(const Walk &) = delete;
    Walk &operator=(const Walk &) = delete;

    // Goes on to the next tuple for which the expression is true.
    // Results: 1 with tuple() and position() set; 0 at the end of the walk;
    // -1 when the relvar cannot be read, the variable cannot be set or the
    // expression fails, with Tcl's message in the interpreter.
    int
    next()
    {
        while (next_ < start_.cardinality()) {
            Quz_Relation *relation = cmd_.relation();
            if (relation == nullptr) {
                return -1;
            }
            int at = Quz_RelvarFindTuple(relation, expected_, start_.at(next_++));
            if (at < 0) {
                continue;
            }
            release();
            tuple_ = Quz_RelationSlotTuple(relation, at);
            Quz_TupleReference(tuple_);
            position_ = at;
            expected_ = at + 1;
            int match = native_ != nullptr ? native_->test(tuple_) : -1;
            if (match < 0) {
                Tcl_Obj *value = Quz_TupleObjNew(copy_ ? Quz_TupleShallowCopy(tuple_) : tuple_);
                if (!variable_.set(value) || Tcl_ExprBooleanObj(interp_, expr_.get(), &match) != TCL_OK) {
                    return -1;
                }
            }
            if (match) {
                return 1;
            }
        }
        return 0;
    }

    // The tuple of this step, held by the walk, and where it was found.
    Quz_Tuple *tuple() const { return tuple_; }
    int position() const { return position_; }

private:
    void
    release()
    {
        if (tuple_ != nullptr) {
            Quz_TupleUnreference(tuple_);
            tuple_ = nullptr;
        }
    }

    Tcl_Interp *interp_;
    ChangeCommand &cmd_;
    Quz_HeldWord varName_;
    Quz_HeldWord expr_;
    Quz_LoopVariable variable_;   // left alone when the walk sets it for no tuple
    Quz_RelationHold start_;      // the tuples held when the walk began
    bool copy_;                   // the variable shows a copy that a script may change
    Quz_ExprLoop *native_ = nullptr;   // not owned
    int next_ = 0;                // the index in start_ of the next tuple to visit
    int expected_ = 0;            // where that tuple is while no script moved it
    Quz_Tuple *tuple_ = nullptr;
    int position_ = -1;
};

// The end of set, union, intersect and minus: the new value (null when the
// work failed before it) passes the set traces and is stored, and the
// command ends with the relvar's value as its result.
int
setAndEnd(Tcl_Interp *interp, ChangeCommand &cmd, Quz_Relvar *relvar, Tcl_Obj *valueObj)
{
    int failed = valueObj == nullptr;
    if (!failed) {
        Tcl_Obj *newValue = Quz_RelvarObjExecSetTraces(interp, relvar, valueObj, &cmd.errorInfo);
        failed = newValue == nullptr || cmd.relation() == nullptr;
        if (!failed) {
            Quz_RelvarSetRelation(relvar, newValue);
        }
    }
    if (cmd.end(failed) != TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, relvar->relObj);
    return TCL_OK;
}

typedef Quz_Relation *RelationOperator(Quz_Relation *r1, Quz_Relation *r2, Quz_ErrorInfo *errorInfo);

// intersect and minus of a relvar with no set traces to call: the tuples that
// go are erased where they stand, each one change, so that the work is in
// proportion to the argument (minus) or to the relvar (intersect) and not
// to a copy of it. The relvar's order and every other outcome are those of
// the fold.
int
eraseFromRelvar(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], ChangeCommand &cmd, Quz_Relvar *relvar,
                bool keepFound)
{
    int failed = 0;
    for (int i = 3; i < objc && !failed; ++i) {
        Quz_Relation *value = Quz_RelationObjGet(interp, objv[i]);
        Quz_Relation *current = value == nullptr ? nullptr : cmd.relation();
        failed = current == nullptr;
        if (!failed && !Quz_RelationHeadingMatch(current->heading, value->heading, &cmd.errorInfo)) {
            Quz_InterpFail(interp, &cmd.errorInfo);
            failed = 1;
        }
        if (failed) {
            break;
        }
        if (keepFound) {
            Quz_IntVectorOwner orderMap(
                Quz_TupleHeadingNewOrderMap(value->heading->tupleHeading, current->heading->tupleHeading));
            for (int slot = 0; slot < Quz_RelationSlotCount(Quz_RelvarRelation(relvar)); ++slot) {
                Quz_Tuple *tuple = Quz_RelationSlotTuple(Quz_RelvarRelation(relvar), slot);
                if (tuple != nullptr && Quz_RelationFind(value, 0, tuple, orderMap.get()) == Quz_RelationEnd(value)) {
                    Quz_RelvarErase(relvar, slot);
                }
            }
            continue;
        }
        Quz_IntVectorOwner orderMap(
            Quz_TupleHeadingNewOrderMap(current->heading->tupleHeading, value->heading->tupleHeading));
        for (Quz_Tuple *tuple : Quz_RelationHold(value)) {
            Quz_Relation *stored = Quz_RelvarRelation(relvar);
            int slot = Quz_RelationFindSlot(stored, 0, tuple, orderMap.get());
            if (slot >= 0 && Quz_TupleEqualValues(tuple, Quz_RelationSlotTuple(stored, slot))) {
                Quz_RelvarErase(relvar, slot);
            }
        }
    }
    if (cmd.end(failed) != TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, relvar->relObj);
    return TCL_OK;
}

// union, intersect and minus: the relvar's value combined with each
// relation argument in turn, then stored through the set traces. Reading
// an argument may read the relvar's value object as a list (an argument
// built around $relvar), so the relvar's relation is taken only after it.
int
foldIntoRelvar(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Quz_RelvarInfo *info, Quz_OptionId opt,
               RelationOperator *combine)
{
    ChangeCommand cmd(interp, info, opt);
    Quz_Relvar *relvar = cmd.begin(objv[2]);
    if (relvar == nullptr) {
        return TCL_ERROR;
    }
    if (opt != OPT_UNION && !Quz_RelvarObjTracesDue(relvar, TRACEOP_SET)) {
        return eraseFromRelvar(interp, objc, objv, cmd, relvar, opt == OPT_INTERSECT);
    }
    Quz_Relation *folded = nullptr;   // the result so far, owned; null while it is the relvar's value
    int failed = 0;
    for (int i = 3; i < objc && !failed; ++i) {
        Quz_Relation *value = Quz_RelationObjGet(interp, objv[i]);
        Quz_Relation *left = value == nullptr || folded != nullptr ? folded : cmd.relation();
        Quz_Relation *next = nullptr;
        if (value != nullptr && left != nullptr) {
            next = combine(left, value, &cmd.errorInfo);
            if (next == nullptr) {
                Quz_InterpFail(interp, &cmd.errorInfo);
            }
        }
        failed = next == nullptr;
        if (folded != nullptr) {
            Quz_RelationDelete(folded);
        }
        folded = next;
    }
    if (failed) {
        return setAndEnd(interp, cmd, relvar, nullptr);
    }
    Quz_ObjRef foldedObj(folded != nullptr ? Quz_RelationObjNew(folded) : relvar->relObj);
    return setAndEnd(interp, cmd, relvar, foldedObj.get());
}

// What tells update and updateone whether the tuples they updated are all
// still in the relvar at the end of the walk: the relvar's changes since
// the walk began are then exactly its own updates. When scripts changed
// the relvar too, the updated tuples that they took away or changed again
// are dropped from the result.
class UpdateCount {
public:
    explicit UpdateCount(Quz_Relvar *relvar)
        : relvar_(relvar), serial_(relvar->changeSerial), rollbacks_(relvar->rollbacks)
    {
    }

    // Replaces *updated by a relation of those of its tuples that the
    // relvar holds. TCL_ERROR when the relvar's value cannot be read.
    int
    keepPresent(Tcl_Interp *interp, Quz_Relation **updated) const
    {
        if (relvar_->rollbacks == rollbacks_ && relvar_->changeSerial - serial_ == Quz_RelationCardinality(*updated)) {
            return TCL_OK;
        }
        Quz_Relation *current = Quz_RelvarObjRelation(interp, relvar_);
        if (current == nullptr) {
            return TCL_ERROR;
        }
        Quz_Relation *kept = Quz_RelationNew((*updated)->heading);
        for (Quz_Tuple *tuple : Quz_RelationHold(*updated)) {
            if (Quz_RelationFind(current, 0, tuple, nullptr) != Quz_RelationEnd(current)) {
                Quz_RelationPushBack(kept, tuple, nullptr);
            }
        }
        Quz_RelationDelete(*updated);
        *updated = kept;
        return TCL_OK;
    }

private:
    Quz_Relvar *relvar_;
    Tcl_WideInt serial_;
    int rollbacks_;
};

// The end of update and updateone: with TCL_OK the relation of the updated
// tuples is the result; otherwise it is deleted and the status passes on.
int
updateResult(Tcl_Interp *interp, int status, Quz_Relation *updated)
{
    if (status != TCL_OK) {
        Quz_RelationDelete(updated);
        return status;
    }
    Tcl_SetObjResult(interp, Quz_RelationObjNew(updated));
    return TCL_OK;
}

int
RelvarAssociationCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Quz_RelvarInfo *info)
{
    if (!Quz_CheckArgs(interp, objv, objc == 9,
                       "name refrngRelvar refrngAttrList refToSpec refToRelvar refToAttrList refrngSpec")) {
        return TCL_ERROR;
    }
    return Quz_RelvarObjCreateAssoc(interp, objv + 2, info);
}

int
RelvarConstraintCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Quz_RelvarInfo *info)
{
    enum ConstraintSubcommand {
        CONSTRAINT_DELETE, CONSTRAINT_INFO, CONSTRAINT_NAMES, CONSTRAINT_MEMBER, CONSTRAINT_PATH, CONSTRAINT_COUNT
    };
    static constexpr Quz_OptionWord<ConstraintSubcommand> constraintCmds[] = {
        {"delete", CONSTRAINT_DELETE}, {"info", CONSTRAINT_INFO}, {"names", CONSTRAINT_NAMES},
        {"member", CONSTRAINT_MEMBER}, {"path", CONSTRAINT_PATH},   {nullptr, CONSTRAINT_COUNT},
    };
    static_assert(Quz_RowsMatchEnum(constraintCmds, CONSTRAINT_COUNT, true), "rows in enumerator order");
    if (!Quz_CheckArgs(interp, objv, objc >= 3, "delete | info | names ?args? | member <relvar> | path <name>")) {
        return TCL_ERROR;
    }
    ConstraintSubcommand index;
    if (Quz_LookupOption(interp, objv[2], constraintCmds, "constraint subcommand", &index) != TCL_OK) {
        return TCL_ERROR;
    }
    auto wrongArgs = [&](const char *usage) {
        Tcl_WrongNumArgs(interp, 3, objv, usage);
        return TCL_ERROR;
    };
    switch (index) {
    case CONSTRAINT_DELETE:
        // Constraints deleted before a failure stay deleted.
        for (int i = 3; i < objc; ++i) {
            if (Quz_RelvarObjConstraintDelete(interp, objv[i], info) != TCL_OK) {
                return TCL_ERROR;
            }
        }
        return TCL_OK;
    case CONSTRAINT_INFO:
        return objc == 4 ? Quz_RelvarObjConstraintInfo(interp, objv[3], info) : wrongArgs("name");
    case CONSTRAINT_NAMES:
        if (objc > 4) {
            return wrongArgs("?pattern?");
        }
        return Quz_RelvarObjConstraintNames(interp, objc == 4 ? Tcl_GetString(objv[3]) : "*", info);
    case CONSTRAINT_MEMBER:
        return objc == 4 ? Quz_RelvarObjConstraintMember(interp, objv[3], info) : wrongArgs("relvarName");
    default:
        return objc >= 4 ? Quz_RelvarObjConstraintPath(interp, objv[3], info) : wrongArgs("name");
    }
}

int
RelvarCorrelationCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Quz_RelvarInfo *info)
{
    // Ten words follow the option, or stand without it; no word is ignored.
    int complete = objc > 2 && std::strcmp(Tcl_GetString(objv[2]), "-complete") == 0;
    if (!Quz_CheckArgs(interp, objv, objc == 12 + complete,
                       "?-complete? name corrRelvar corr-attr-list1 spec1 relvar1 attr-list1 "
                       "corr-attr-list2 spec2 relvar2 attr-list2")) {
        return TCL_ERROR;
    }
    return Quz_RelvarObjCreateCorrelation(interp, objv + 2, info);
}

int
RelvarCreateCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Quz_RelvarInfo *info)
{
    if (!Quz_CheckArgs(interp, objv, objc == 4, "relvarName heading")) {
        return TCL_ERROR;
    }
    Quz_ErrorInfo errorInfo(CMD_RELVAR, OPT_CREATE);
    int partc;
    Tcl_Obj **partv;
    if (Tcl_ListObjGetElements(interp, objv[3], &partc, &partv) != TCL_OK) {
        return TCL_ERROR;
    }
    if (partc != 3) {
        Quz_InterpErrorInfoObj(interp, CMD_RELVAR, OPT_CREATE, FORMAT_ERR, objv[3]);
        return TCL_ERROR;
    }
    if (std::strcmp(Tcl_GetString(partv[0]), relationKeyword) != 0) {
        Quz_InterpErrorInfoObj(interp, CMD_RELVAR, OPT_CREATE, BAD_KEYWORD, partv[0]);
        return TCL_ERROR;
    }
    Quz_RelationHeading *heading = Quz_RelationHeadingNewFromObjs(interp, partv[1], partv[2], &errorInfo);
    if (heading == nullptr) {
        return TCL_ERROR;
    }
    return Quz_RelvarObjNew(interp, info, Tcl_GetString(objv[2]), heading);
}

int
RelvarDeleteCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Quz_RelvarInfo *info)
{
    if (!Quz_CheckArgs(interp, objv, objc == 5, "relvarName tupleVarName expr")) {
        return TCL_ERROR;
    }
    ChangeCommand cmd(interp, info, OPT_DELETE);
    Quz_Relvar *relvar = cmd.begin(objv[2]);
    if (relvar == nullptr) {
        return TCL_ERROR;
    }
    int deleted = 0;
    int step;
    {
        Walk walk(interp, cmd, relvar, objv[3], objv[4], false);
        Quz_ExprLoop native(interp, Quz_RelvarRelation(relvar)->heading->tupleHeading, walk.cardinality(),
                            walk.varName());
        // Delete traces are scripts, which would see the variable.
        if (Quz_RelvarObjTracesDue(relvar, TRACEOP_DELETE)) {
            native.decline();
        }
        walk.evaluateWith(&native);
        while ((step = walk.next()) > 0) {
            Quz_ObjRef tupleObj(Quz_TupleObjNew(walk.tuple()));
            Quz_Relation *relation = Quz_RelvarObjExecDeleteTraces(interp, relvar, tupleObj.get()) == TCL_OK
                                         ? cmd.relation()
                                         : nullptr;
            if (relation == nullptr) {
                step = -1;
                break;
            }
            int at = Quz_RelvarFindTuple(relation, walk.position(), walk.tuple());
            if (at >= 0) {
                Quz_RelvarErase(relvar, at);
                ++deleted;
            }
        }
        if (step == 0 && !walk.finish()) {
            step = -1;
        }
    }
    if (cmd.end(step < 0) != TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Tcl_NewIntObj(deleted));
    return TCL_OK;
}

int
RelvarDeleteOneCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Quz_RelvarInfo *info)
{
    if (!Quz_CheckArgs(interp, objv, objc >= 3, "relvarName ?attrName1 value1 attrName2 value2 ...?")) {
        return TCL_ERROR;
    }
    ChangeCommand cmd(interp, info, OPT_DELETEONE);
    Quz_Relvar *relvar = cmd.find(objv[2]);
    int position;
    if (relvar == nullptr ||
        Quz_RelationObjFindKeyIn(interp, relvar->relObj, objc - 3, objv + 3, &position, &cmd.errorInfo) != TCL_OK ||
        cmd.start(objv[2]) != TCL_OK) {
        return TCL_ERROR;
    }
    int deleted = 0;
    if (position >= 0) {
        Quz_TupleHold held(Quz_RelationSlotTuple(Quz_RelvarRelation(relvar), position));
        Tcl_Obj *tupleObj = Quz_TupleObjNew(held.get());
        Tcl_IncrRefCount(tupleObj);
        // A failing delete trace keeps the tuple; the command goes on.
        if (Quz_RelvarObjExecDeleteTraces(interp, relvar, tupleObj) == TCL_OK) {
            Quz_Relation *relation = cmd.relation();
            int at = relation == nullptr ? -1 : Quz_RelvarFindTuple(relation, position, held.get());
            if (at >= 0) {
                Quz_RelvarErase(relvar, at);
                deleted = 1;
            }
        }
        Tcl_DecrRefCount(tupleObj);
    }
    if (cmd.end(0) != TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Tcl_NewBooleanObj(deleted));
    return TCL_OK;
}

int
RelvarEvalCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Quz_RelvarInfo *info)
{
    if (!Quz_CheckArgs(interp, objv, objc >= 3, "arg ?arg ...?")) {
        return TCL_ERROR;
    }
    Quz_RelvarStartTransaction(info, 0);
    int level = Quz_RelvarTransDepth(info);
    Quz_RelvarObjExecEvalTraces(interp, info, 1, level);
    Tcl_Obj *script = objc == 3 ? objv[2] : Tcl_ConcatObj(objc - 2, objv + 2);
    Tcl_IncrRefCount(script);
    int status;
    {
        Quz_RelvarScope scope(info, "eval");
        status = Tcl_EvalObjEx(interp, script, 0);
        if (status == TCL_ERROR) {
            char text[64];
            std::snprintf(text, sizeof(text), "\n    (\"in ::quz::relvar eval\" body line %d)", Tcl_GetErrorLine(interp));
            Tcl_AddObjErrorInfo(interp, text, -1);
        }
        if (scope.closeLeftOpen(interp) != TCL_OK) {
            status = TCL_ERROR;
        }
    }
    Tcl_DecrRefCount(script);
    Quz_RelvarObjExecEvalTraces(interp, info, 0, level);
    if (Quz_RelvarObjEndTrans(interp, info, status == TCL_ERROR) != TCL_OK) {
        return TCL_ERROR;
    }
    return status;
}

int
RelvarInsertCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Quz_RelvarInfo *info)
{
    if (!Quz_CheckArgs(interp, objv, objc >= 3, "relvarName ?name-value-list ...?")) {
        return TCL_ERROR;
    }
    ChangeCommand cmd(interp, info, OPT_INSERT);
    Quz_Relvar *relvar = cmd.begin(objv[2]);
    if (relvar == nullptr) {
        return TCL_ERROR;
    }
    Quz_Relation *inserted = Quz_RelationNew(Quz_RelvarRelation(relvar)->heading);
    Quz_RelationReserve(inserted, objc - 3);
    int failed = 0;
    for (int i = 3; i < objc && !failed; ++i) {
        Quz_ObjOwner shown;
        Quz_Tuple *tuple = Quz_RelvarObjInsertTuple(interp, relvar, objv[i], &shown, &cmd.errorInfo);
        if (tuple == nullptr) {
            Quz_AttributeErrorContext(interp, &cmd.errorInfo, i - 2);
            failed = 1;
            break;
        }
        // Insert traces may have taken an earlier tuple of this command away
        // and put one with its identifier value in: the result refuses it.
        if (!Quz_RelationPushBack(inserted, tuple, nullptr)) {
            Quz_RelvarObjDuplicateTuple(interp, &cmd.errorInfo, tuple, shown.get());
            failed = 1;
        }
        Quz_TupleUnreference(tuple);
    }
    if (cmd.end(failed) != TCL_OK) {
        Quz_RelationDelete(inserted);
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Quz_RelationObjNew(inserted));
    return TCL_OK;
}

int
RelvarNamesCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Quz_RelvarInfo *info)
{
    if (!Quz_CheckArgs(interp, objv, objc == 2 || objc == 3, "?pattern?")) {
        return TCL_ERROR;
    }
    const char *pattern = objc == 3 ? Tcl_GetString(objv[2]) : nullptr;
    Tcl_Obj *names = Tcl_NewListObj(0, nullptr);
    Tcl_HashSearch search;
    for (Tcl_HashEntry *entry = Tcl_FirstHashEntry(&info->relvars, &search); entry != nullptr;
         entry = Tcl_NextHashEntry(&search)) {
        const char *name = static_cast<Quz_Relvar *>(Tcl_GetHashValue(entry))->name;
        if (pattern == nullptr || Tcl_StringMatch(name, pattern)) {
            Tcl_ListObjAppendElement(nullptr, names, Tcl_NewStringObj(name, -1));
        }
    }
    Tcl_SetObjResult(interp, names);
    return TCL_OK;
}

int
RelvarPartitionCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Quz_RelvarInfo *info)
{
    if (!Quz_CheckArgs(interp, objv, objc >= 7 && objc % 2 == 1,
                       "name super super-attrs sub1 sub1-attrs ?sub2 sub2-attrs sub3 sub3-attrs ...?")) {
        return TCL_ERROR;
    }
    Tcl_ResetResult(interp);
    return Quz_RelvarObjCreatePartition(interp, objc - 2, objv + 2, info);
}

int
RelvarPathCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Quz_RelvarInfo *info)
{
    if (!Quz_CheckArgs(interp, objv, objc == 3, "relvarName")) {
        return TCL_ERROR;
    }
    char *fullName;
    if (Quz_RelvarObjFindRelvar(interp, info, Tcl_GetString(objv[2]), &fullName) == nullptr) {
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Tcl_NewStringObj(fullName, -1));
    Tcl_Free(fullName);
    return TCL_OK;
}

int
RelvarSetCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Quz_RelvarInfo *info)
{
    if (!Quz_CheckArgs(interp, objv, objc == 3 || objc == 4, "relvar ?relationValue?")) {
        return TCL_ERROR;
    }
    ChangeCommand cmd(interp, info, OPT_SET);
    Quz_Relvar *relvar = cmd.find(objv[2]);
    if (relvar == nullptr) {
        return TCL_ERROR;
    }
    if (objc == 3) {
        Tcl_SetObjResult(interp, relvar->relObj);
        return TCL_OK;
    }
    Quz_Relation *value = Quz_RelationObjGet(interp, objv[3]);
    Quz_Relation *current = value == nullptr ? nullptr : cmd.relation();
    if (current == nullptr) {
        return TCL_ERROR;
    }
    if (!Quz_RelationHeadingEqual(current->heading, value->heading)) {
        return Quz_RelvarObjHeadingNotEqual(interp, &cmd.errorInfo, Quz_RelationHeadingStringOf(value->heading));
    }
    if (cmd.start(objv[2]) != TCL_OK) {
        return TCL_ERROR;
    }
    return setAndEnd(interp, cmd, relvar, objv[3]);
}

// relvar trace add | remove | info variable | eval ...
int
RelvarTraceCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Quz_RelvarInfo *info)
{
    enum TraceOption { TRACE_ADD, TRACE_REMOVE, TRACE_INFO, TRACE_OPTION_COUNT };
    enum TraceType { TRACE_VARIABLE, TRACE_EVAL, TRACE_TYPE_COUNT };
    // The argument count and usage of an option with one type.
    struct Form {
        TraceType id;
        int objc;
        const char *usage;
    };
    struct OptionRow {
        const char *name;
        TraceOption id;
        Form forms[TRACE_TYPE_COUNT];
    };
    static constexpr OptionRow traceOptions[] = {
        {"add", TRACE_ADD,
         {{TRACE_VARIABLE, 7, "add variable relvarName ops cmdPrefix"}, {TRACE_EVAL, 5, "add eval cmdPrefix"}}},
        {"remove", TRACE_REMOVE,
         {{TRACE_VARIABLE, 7, "remove variable relvarName ops cmdPrefix"}, {TRACE_EVAL, 5, "remove eval cmdPrefix"}}},
        {"info", TRACE_INFO, {{TRACE_VARIABLE, 5, "info variable relvarName"}, {TRACE_EVAL, 4, "info eval"}}},
        {nullptr, TRACE_OPTION_COUNT, {}},
    };
    static constexpr Quz_OptionWord<TraceType> traceTypes[] = {
        {"variable", TRACE_VARIABLE}, {"eval", TRACE_EVAL}, {nullptr, TRACE_TYPE_COUNT},
    };
    static_assert(Quz_RowsMatchEnum(traceOptions, TRACE_OPTION_COUNT, true) &&
                      Quz_RowsMatchEnum(traceOptions[TRACE_ADD].forms, TRACE_TYPE_COUNT) &&
                      Quz_RowsMatchEnum(traceOptions[TRACE_REMOVE].forms, TRACE_TYPE_COUNT) &&
                      Quz_RowsMatchEnum(traceOptions[TRACE_INFO].forms, TRACE_TYPE_COUNT) &&
                      Quz_RowsMatchEnum(traceTypes, TRACE_TYPE_COUNT, true),
                  "rows in enumerator order");
    if (!Quz_CheckArgs(interp, objv, objc >= 4, "option type ?arg arg ...?")) {
        return TCL_ERROR;
    }
    int option;
    TraceType type;
    if (Tcl_GetIndexFromObjStruct(interp, objv[2], traceOptions, sizeof(traceOptions[0]), "trace option", 0,
                                  &option) != TCL_OK ||
        Quz_LookupOption(interp, objv[3], traceTypes, "trace type", &type) != TCL_OK) {
        return TCL_ERROR;
    }
    const Form &form = traceOptions[option].forms[type];
    Quz_Relvar *relvar = nullptr;
    if (type == TRACE_VARIABLE && objc > 4) {
        relvar = Quz_RelvarObjFindRelvar(interp, info, Tcl_GetString(objv[4]), nullptr);
        if (relvar == nullptr) {
            return TCL_ERROR;
        }
    }
    if (objc != form.objc) {
        Tcl_WrongNumArgs(interp, 2, objv, form.usage);
        return TCL_ERROR;
    }
    switch (option * 2 + type) {
    case TRACE_ADD * 2 + TRACE_VARIABLE:
        return Quz_RelvarObjTraceVarAdd(interp, relvar, objv[5], objv[6]);
    case TRACE_ADD * 2 + TRACE_EVAL:
        return Quz_RelvarObjTraceEvalAdd(interp, info, objv[4]);
    case TRACE_REMOVE * 2 + TRACE_VARIABLE:
        return Quz_RelvarObjTraceVarRemove(interp, relvar, objv[5], objv[6]);
    case TRACE_REMOVE * 2 + TRACE_EVAL:
        return Quz_RelvarObjTraceEvalRemove(interp, info, objv[4]);
    case TRACE_INFO * 2 + TRACE_VARIABLE:
        return Quz_RelvarObjTraceVarInfo(interp, relvar);
    case TRACE_INFO * 2 + TRACE_EVAL:
        return Quz_RelvarObjTraceEvalInfo(interp, info);
    }
    // Its text is fixed word for word, so it does not go through QUZ_PANIC.
    Tcl_Panic("Unknown trace option, %d", option);
    return TCL_ERROR;
}

// relvar transaction begin | end | rollback. End and rollback reach only a
// transaction that a script began: not one that a running relvar command
// (an eval, or the implicit transaction of a change) keeps.
int
RelvarTransactionCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Quz_RelvarInfo *info)
{
    enum TransactionOption { TRANS_BEGIN, TRANS_END, TRANS_ROLLBACK, TRANS_COUNT };
    static constexpr Quz_OptionWord<TransactionOption> transactionOptions[] = {
        {"begin", TRANS_BEGIN}, {"end", TRANS_END}, {"rollback", TRANS_ROLLBACK}, {nullptr, TRANS_COUNT},
    };
    static_assert(Quz_RowsMatchEnum(transactionOptions, TRANS_COUNT, true), "rows in enumerator order");
    if (!Quz_CheckArgs(interp, objv, objc == 3, "transaction option")) {
        return TCL_ERROR;
    }
    TransactionOption index;
    if (Quz_LookupOption(interp, objv[2], transactionOptions, "transaction option", &index) != TCL_OK) {
        return TCL_ERROR;
    }
    if (info->hookRunning) {
        static constexpr const char *verbs[] = {"begin", "end", "roll back"};
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("can't %s transaction: relvars are being committed", verbs[index]));
        return TCL_ERROR;
    }
    if (index == TRANS_BEGIN) {
        Quz_RelvarStartTransaction(info, 0);
        Quz_RelvarObjExecEvalTraces(interp, info, 1, Quz_RelvarTransDepth(info));
        Tcl_ResetResult(interp);
        return TCL_OK;
    }
    const char *verb = index == TRANS_END ? "end" : "roll back";
    if (!Quz_RelvarIsTransOnGoing(info)) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("can't %s transaction: no transaction is open", verb));
        return TCL_ERROR;
    }
    if (Quz_RelvarTransDepth(info) <= info->guardedDepth) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("can't %s transaction: the innermost transaction belongs to the "
                                               "running \"relvar %s\"",
                                               verb, info->guardingCommand));
        return TCL_ERROR;
    }
    Quz_RelvarObjExecEvalTraces(interp, info, 0, Quz_RelvarTransDepth(info));
    int status = Quz_RelvarObjEndTrans(interp, info, index == TRANS_ROLLBACK);
    if (index == TRANS_ROLLBACK || status == TCL_OK) {
        Tcl_ResetResult(interp);
        return TCL_OK;
    }
    return TCL_ERROR;
}

int
RelvarUnsetCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Quz_RelvarInfo *info)
{
    if (!Quz_CheckArgs(interp, objv, objc >= 2, "?relvar1 relvar2 ...?")) {
        return TCL_ERROR;
    }
    for (int i = 2; i < objc; ++i) {
        if (Quz_RelvarObjDelete(interp, info, objv[i]) != TCL_OK) {
            return TCL_ERROR;
        }
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int
RelvarUpdateCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Quz_RelvarInfo *info)
{
    if (!Quz_CheckArgs(interp, objv, objc == 6, "relvarName tupleVarName expr script")) {
        return TCL_ERROR;
    }
    ChangeCommand cmd(interp, info, OPT_UPDATE);
    Quz_Relvar *relvar = cmd.begin(objv[2]);
    if (relvar == nullptr) {
        return TCL_ERROR;
    }
    Quz_HeldWord script(objv[5], relvar->relObj);
    Quz_Relation *updated = Quz_RelationNew(Quz_RelvarRelation(relvar)->heading);
    int status = TCL_OK;
    {
        Walk walk(interp, cmd, relvar, objv[3], objv[4], true);
        UpdateCount count(relvar);
        int found;
        while ((found = walk.next()) > 0) {
            int step = Quz_RelvarObjUpdateTuple(interp, relvar, walk.tuple(), walk.position(), script.get(),
                                                walk.varName(), updated, &cmd.errorInfo);
            if (step == TCL_BREAK) {
                break;
            }
            if (step != TCL_OK && step != TCL_CONTINUE) {
                status = step;
                break;
            }
        }
        if (found < 0) {
            status = TCL_ERROR;
        }
        if (status == TCL_OK) {
            status = count.keepPresent(interp, &updated);
        }
    }
    if (cmd.end(status == TCL_ERROR) != TCL_OK) {
        status = TCL_ERROR;
    }
    return updateResult(interp, status, updated);
}

int
RelvarUpdateOneCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Quz_RelvarInfo *info)
{
    if (!Quz_CheckArgs(interp, objv, objc == 6, "relvarName tupleVarName idValueList script")) {
        return TCL_ERROR;
    }
    ChangeCommand cmd(interp, info, OPT_UPDATEONE);
    Quz_Relvar *relvar = cmd.find(objv[2]);
    if (relvar == nullptr) {
        return TCL_ERROR;
    }
    Quz_HeldWord varName(objv[3], relvar->relObj);
    Quz_HeldWord pairs(objv[4], relvar->relObj);
    Quz_HeldWord script(objv[5], relvar->relObj);
    int pairc;
    Tcl_Obj **pairv;
    int position;
    if (Tcl_ListObjGetElements(interp, pairs.get(), &pairc, &pairv) != TCL_OK ||
        Quz_RelationObjFindKeyIn(interp, relvar->relObj, pairc, pairv, &position, &cmd.errorInfo) != TCL_OK) {
        return TCL_ERROR;
    }
    Quz_Relation *updated = Quz_RelationNew(Quz_RelvarRelation(relvar)->heading);
    int status = TCL_OK;
    if (position >= 0) {
        if (cmd.start(objv[2]) != TCL_OK) {
            Quz_RelationDelete(updated);
            return TCL_ERROR;
        }
        {
            Quz_LoopVariable variable(interp, varName.get(), Quz_LoopVariable::KEEP_UNTOUCHED);
            UpdateCount count(relvar);
            Quz_TupleHold held(Quz_RelationSlotTuple(Quz_RelvarRelation(relvar), position));
            status = variable.set(Quz_TupleObjNew(Quz_TupleShallowCopy(held.get()))) ? TCL_OK : TCL_ERROR;
            if (status == TCL_OK) {
                status = Quz_RelvarObjUpdateTuple(interp, relvar, held.get(), position, script.get(), varName.get(),
                                                  updated, &cmd.errorInfo);
            }
            if (status == TCL_OK) {
                status = count.keepPresent(interp, &updated);
            }
        }
        if (cmd.end(status == TCL_ERROR) != TCL_OK) {
            status = TCL_ERROR;
        }
    }
    return updateResult(interp, status, updated);
}

int
RelvarUnionCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Quz_RelvarInfo *info)
{
    if (!Quz_CheckArgs(interp, objv, objc >= 3, "relvarName ?relationValue ...?")) {
        return TCL_ERROR;
    }
    return foldIntoRelvar(interp, objc, objv, info, OPT_UNION, Quz_RelationUnion);
}

int
RelvarIntersectCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Quz_RelvarInfo *info)
{
    if (!Quz_CheckArgs(interp, objv, objc >= 3, "relvarName ?relationValue ...?")) {
        return TCL_ERROR;
    }
    return foldIntoRelvar(interp, objc, objv, info, OPT_INTERSECT, Quz_RelationIntersect);
}

int
RelvarMinusCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Quz_RelvarInfo *info)
{
    if (!Quz_CheckArgs(interp, objv, objc == 4, "relvarName relationValue")) {
        return TCL_ERROR;
    }
    return foldIntoRelvar(interp, objc, objv, info, OPT_MINUS, Quz_RelationMinus);
}

// The subcommand table; every procedure takes the registry as well.
typedef int RelvarSubcommandProc(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Quz_RelvarInfo *info);

struct RelvarCmdTableEntry {
    const char *name;
    RelvarSubcommandProc *proc;
};

constexpr RelvarCmdTableEntry cmdTable[] = {
    {"association", RelvarAssociationCmd},
    {"constraint", RelvarConstraintCmd},
    {"correlation", RelvarCorrelationCmd},
    {"create", RelvarCreateCmd},
    {"delete", RelvarDeleteCmd},
    {"deleteone", RelvarDeleteOneCmd},
    {"eval", RelvarEvalCmd},
    {"insert", RelvarInsertCmd},
    {"intersect", RelvarIntersectCmd},
    {"minus", RelvarMinusCmd},
    {"names", RelvarNamesCmd},
    {"partition", RelvarPartitionCmd},
    {"path", RelvarPathCmd},
    {"set", RelvarSetCmd},
    {"trace", RelvarTraceCmd},
    {"transaction", RelvarTransactionCmd},
    {"union", RelvarUnionCmd},
    {"unset", RelvarUnsetCmd},
    {"update", RelvarUpdateCmd},
    {"updateone", RelvarUpdateOneCmd},
    {nullptr, nullptr},
};

} // namespace

// The client data is the interpreter's relvar registry.
int
relvarCmd(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    return Quz_DispatchSubcommand(cmdTable, interp, objc, objv, static_cast<Quz_RelvarInfo *>(clientData));
}

const char *
Quz_RelvarCmdVersion()
{
    return rcsid;
}
