// quz_relvarobj.cpp --
//
//     The script-facing relvar layer. Relvar names are resolved against the
//     current namespace (and, for lookups, the global one). Each relvar's
//     Tcl variable holds the relvar's value object and carries a trace that
//     refuses writes and brings the variable back when a script unsets it.
//     The ends of subcommands and transactions turn the transaction stack's
//     outcome into results; tuples from scripts are inserted and updated
//     here, through the relvar's traces.

#include "quz_relvarobj.h"

#include <cstring>

#include "quz_owner.h"
#include "quz_relationobj.h"
#include "quz_relvartrace.h"
#include "quz_tupleobj.h"

namespace {

const char rcsid[] = "quz_relvarobj 0.8.5";

const char guardMessage[] = "relvar may only be modified using \"::quz::relvar\" command";

// The variable trace of every relvar: writes are refused, unsets undone.
constexpr int relvarTraceFlags = TCL_TRACE_WRITES | TCL_TRACE_UNSETS | TCL_NAMESPACE_ONLY;

char *relvarTraceProc(ClientData clientData, Tcl_Interp *interp, const char *name1, const char *name2, int flags);

// Names.

int
relvarNameIsAbsName(const char *name)
{
    return name[0] == ':' && name[1] == ':';
}

// Initialises `out` with `name` qualified by the current namespace.
// Results: 1 when the current namespace is the global one, else 0.
int
relvarGetNamespaceName(Tcl_Interp *interp, const char *name, Tcl_DString *out)
{
    Tcl_Namespace *ns = Tcl_GetCurrentNamespace(interp);
    Tcl_DStringInit(out);
    int global = ns->parentPtr == nullptr;
    if (!global) {
        Tcl_DStringAppend(out, ns->fullName, -1);
    }
    Tcl_DStringAppend(out, "::", 2);
    Tcl_DStringAppend(out, name, -1);
    return global;
}

// The fully qualified form of `name`, for something created or named for
// the first time: no fallback to the global namespace.
const char *
relvarResolveName(Tcl_Interp *interp, const char *name, Tcl_DString *out)
{
    if (relvarNameIsAbsName(name)) {
        Tcl_DStringInit(out);
        Tcl_DStringAppend(out, name, -1);
    } else {
        relvarGetNamespaceName(interp, name, out);
    }
    return Tcl_DStringValue(out);
}

// Tcl variables.

int
relvarSetVariable(Tcl_Interp *interp, Quz_Relvar *relvar, int flags)
{
    relvar->variableHolds = Tcl_SetVar2Ex(interp, relvar->name, nullptr, relvar->relObj, flags) != nullptr;
    return relvar->variableHolds ? TCL_OK : TCL_ERROR;
}

void
relvarTrace(Tcl_Interp *interp, Quz_Relvar *relvar)
{
    int status = Tcl_TraceVar(interp, relvar->name, relvarTraceFlags, relvarTraceProc, relvar);
    (void)status;
}

void
relvarUntrace(Tcl_Interp *interp, Quz_Relvar *relvar)
{
    Tcl_UntraceVar(interp, relvar->name, relvarTraceFlags, relvarTraceProc, relvar);
}

// relvarTraceProc --
//     Tcl calls it after a script wrote or unset a relvar's variable, under
//     whatever name the script used (an upvar alias, a relative name): the
//     relvar comes with the trace, and the variable is set by its own fully
//     qualified name. A write is undone and refused; an unset brings the
//     variable back with its trace. When the interpreter goes away, or the
//     namespace of the variable does, nothing is put back.
char *
relvarTraceProc(ClientData clientData, Tcl_Interp *interp, const char *name1, const char *name2, int flags)
{
    if (flags & TCL_INTERP_DESTROYED) {
        return nullptr;
    }
    Quz_Relvar *relvar = static_cast<Quz_Relvar *>(clientData);
    if (flags & TCL_TRACE_WRITES) {
        relvarSetVariable(interp, relvar, TCL_GLOBAL_ONLY);
        return const_cast<char *>(guardMessage);
    }
    if (!(flags & TCL_TRACE_UNSETS)) {
        QUZ_PANIC("trace on non-write, flags = %#x\n", flags);
    }
    if (relvarSetVariable(interp, relvar, TCL_GLOBAL_ONLY) == TCL_OK) {
        relvarTrace(interp, relvar);
    }
    return nullptr;
}

// While a relvar's variable is set or unset, traces that a script put on
// it may run scripts: they run as inside a relvar command, in a transaction
// of their own, so that they cannot create, delete or change relvars
// outside an explicit transaction.
template <typename Work>
int
relvarGuardedVariableWork(Tcl_Interp *interp, Quz_RelvarInfo *info, const char *command, Work work)
{
    Quz_RelvarStartTransaction(info, 1);
    int status;
    {
        Quz_RelvarScope scope(info, command);
        status = work();
        if (scope.closeLeftOpen(interp) != TCL_OK) {
            status = TCL_ERROR;
        }
    }
    return Quz_RelvarObjEndCmd(interp, info, status != TCL_OK) == TCL_OK ? status : TCL_ERROR;
}

// relvarTracedTuple --
//     The tuple that a trace gave in place of `given`, fit for `relation`:
//     `traced` itself, or a copy in the relation's attribute order.
// Results:
//     The tuple object (refCount 0 when new), or null with HEADING_NOT_EQUAL
//     published, whose parameter is the text of the traced tuple's heading.
Tcl_Obj *
relvarTracedTuple(Tcl_Interp *interp, Quz_Relation *relation, Tcl_Obj *given, Tcl_Obj *traced,
                  Quz_ErrorInfo *errorInfo)
{
    if (traced == given) {
        return traced;
    }
    Quz_Tuple *tuple = Quz_TupleObjTuple(traced);
    Quz_TupleHeading *heading = relation->heading->tupleHeading;
    if (!Quz_TupleHeadingEqual(heading, tuple->heading)) {
        Quz_RelvarObjHeadingNotEqual(interp, errorInfo, Quz_TupleHeadingStringOf(tuple->heading));
        return nullptr;
    }
    Quz_IntVector *orderMap = Quz_TupleHeadingNewOrderMap(heading, tuple->heading);
    if (orderMap == nullptr) {
        return traced;
    }
    Tcl_Obj *ordered = Quz_TupleObjNew(Quz_TupleDupOrdered(tuple, heading, orderMap));
    Quz_IntVectorDelete(orderMap);
    return ordered;
}

// Ends.

template <typename End>
int
relvarObjEnd(Tcl_Interp *interp, Quz_RelvarInfo *info, int failed, End end)
{
    Tcl_DString msg;
    Tcl_DStringInit(&msg);
    int committed = end(&msg);
    if (info->hookRefused) {
        info->hookRefused = 0;   // its error is the interpreter's
    } else if (!failed && !committed) {
        Tcl_DStringResult(interp, &msg);
    }
    Tcl_DStringFree(&msg);
    return committed ? TCL_OK : TCL_ERROR;
}

} // namespace

// Quz_RelvarObjResolveName --
//     The fully qualified form of `name`, for something created or named
//     for the first time; `out` is initialised here and freed by the caller.
const char *
Quz_RelvarObjResolveName(Tcl_Interp *interp, const char *name, Tcl_DString *out)
{
    return relvarResolveName(interp, name, out);
}

// Quz_RelvarObjLookup --
//     Looks up a name as a script gave it, the way relvars and constraints
//     are found: an absolute name as it is, a relative one in the current
//     namespace and then in the global one. `find` maps a fully qualified
//     name to what it names, or null.
// Results:
//     What was found, with a Tcl_Alloc copy of the name that matched in
//     *fullName when asked for; or null.
void *
Quz_RelvarObjLookup(Tcl_Interp *interp, const char *name, const std::function<void *(const char *)> &find,
                    char **fullName)
{
    // An absolute name is its own fully qualified form: looked up as given.
    Tcl_DString resolved;
    Tcl_DStringInit(&resolved);
    const char *matched = name;
    void *found = nullptr;
    if (relvarNameIsAbsName(name)) {
        found = find(name);
    } else {
        int global = relvarGetNamespaceName(interp, name, &resolved);
        found = find(Tcl_DStringValue(&resolved));
        if (found == nullptr && !global) {
            Tcl_DStringFree(&resolved);
            Tcl_DStringAppend(&resolved, "::", 2);
            Tcl_DStringAppend(&resolved, name, -1);
            found = find(Tcl_DStringValue(&resolved));
        }
        matched = Tcl_DStringValue(&resolved);
    }
    if (found != nullptr && fullName != nullptr) {
        size_t length = std::strlen(matched) + 1;
        *fullName = Tcl_Alloc(static_cast<unsigned>(length));
        std::memcpy(*fullName, matched, length);
    }
    Tcl_DStringFree(&resolved);
    return found;
}

// Quz_RelvarObjFindRelvar --
//     Looks up a relvar by the name a script gave.
// Results:
//     The relvar, with a Tcl_Alloc copy of the name that matched in
//     *fullName when asked for; or null with UNKNOWN_NAME published.
Quz_Relvar *
Quz_RelvarObjFindRelvar(Tcl_Interp *interp, Quz_RelvarInfo *info, const char *name, char **fullName)
{
    // An absolute name, which loops mostly give, is looked up as it is,
    // as Quz_RelvarObjLookup would look it up.
    Quz_Relvar *relvar =
        relvarNameIsAbsName(name) && fullName == nullptr
            ? Quz_RelvarFind(info, name)
            : static_cast<Quz_Relvar *>(Quz_RelvarObjLookup(
                  interp, name, [&](const char *candidate) -> void * { return Quz_RelvarFind(info, candidate); },
                  fullName));
    if (relvar == nullptr) {
        Quz_InterpErrorInfo(interp, CMD_RELVAR, OPT_NONE, UNKNOWN_NAME, name);
    }
    return relvar;
}

// Quz_RelvarObjRelation --
//     The relvar's current relation. Scripts may have turned the shared
//     value object into another type; it is read back from its text then.
// Results:
//     The relation, or null with the conversion's error in the interpreter.
Quz_Relation *
Quz_RelvarObjRelation(Tcl_Interp *interp, Quz_Relvar *relvar)
{
    return Quz_RelationObjGet(interp, relvar->relObj);
}

// Quz_RelvarObjNew --
//     Creates a relvar of `heading` (refCount 0; deleted unless the relvar
//     takes it) with its guarded Tcl variable, and makes the empty value the
//     result.
int
Quz_RelvarObjNew(Tcl_Interp *interp, Quz_RelvarInfo *info, const char *name, Quz_RelationHeading *heading)
{
    Quz_RelationHeadingRef headingRef(heading);
    if (Quz_RelvarSchemaLocked(info)) {
        Quz_InterpErrorInfo(interp, CMD_RELVAR, OPT_CREATE, BAD_TRANS_OP, "create");
        return TCL_ERROR;
    }
    Tcl_DString resolved;
    const char *fullName = relvarResolveName(interp, name, &resolved);
    int refused = Quz_RelvarFind(info, fullName) != nullptr;
    if (refused) {
        Quz_InterpErrorInfo(interp, CMD_RELVAR, OPT_CREATE, DUP_NAME, fullName);
    } else {
        refused = Quz_RelvarCallHook(info, Quz_RelvarHookCall{RELVAR_HOOK_CREATE, fullName, heading, nullptr,
                                                              nullptr}) != TCL_OK;
    }
    Quz_Relvar *relvar = refused ? nullptr : Quz_RelvarNew(info, fullName, heading);
    Tcl_DStringFree(&resolved);
    if (relvar == nullptr) {
        return TCL_ERROR;
    }
    int status = relvarGuardedVariableWork(interp, info, "create", [&] {
        return relvarSetVariable(interp, relvar, TCL_LEAVE_ERR_MSG);
    });
    if (status != TCL_OK) {
        // The hook wrote what is not made after all.
        Tcl_InterpState state = Tcl_SaveInterpState(interp, TCL_ERROR);
        Quz_RelvarCallHook(info, Quz_RelvarHookCall{RELVAR_HOOK_UNSET, relvar->name, nullptr, nullptr, nullptr});
        Tcl_RestoreInterpState(interp, state);
        Quz_RelvarDelete(info, relvar->name);
        return TCL_ERROR;
    }
    relvarTrace(interp, relvar);
    Tcl_SetObjResult(interp, relvar->relObj);
    return TCL_OK;
}

namespace {

// Runs the relvar's unset traces as a script runs, outside any
// transaction: they may change relvars and unset them, this one included.
// What they return and whether they fail is ignored, but a transaction
// that they begin and leave open is rolled back.
// Results:
//     TCL_OK, or TCL_ERROR with BAD_TRANS_OP published when they left a
//     transaction open.
int
relvarRunUnsetTraces(Tcl_Interp *interp, Quz_RelvarInfo *info, Quz_Relvar *relvar)
{
    int status;
    {
        Quz_RelvarScope scope(info, "unset");
        Quz_RelvarObjExecUnsetTraces(interp, relvar);
        status = scope.closeLeftOpen(interp);
    }
    Tcl_ResetResult(interp);
    if (status != TCL_OK) {
        Quz_InterpErrorInfo(interp, CMD_RELVAR, OPT_DELETE, BAD_TRANS_OP, "delete");
    }
    return status;
}

} // namespace

// Quz_RelvarObjDelete --
//     Deletes a relvar and its Tcl variable, after its unset traces. They
//     run with no transaction open and may do what a script may, so the
//     refusals are checked again after them: a transaction they left open
//     or a constraint they made on the relvar fails the unset, which keeps
//     the relvar. When they unset the relvar themselves, that inner unset
//     leaves the relvar's record to this one, which frees it and is done.
//     The relvar is gone before the variable is unset, so that traces which
//     a script put on the variable find no half-deleted relvar. A variable
//     that is gone already (its namespace was deleted) leaves nothing to
//     unset.
int
Quz_RelvarObjDelete(Tcl_Interp *interp, Quz_RelvarInfo *info, Tcl_Obj *nameObj)
{
    if (Quz_RelvarSchemaLocked(info)) {
        Quz_InterpErrorInfo(interp, CMD_RELVAR, OPT_DELETE, BAD_TRANS_OP, "delete");
        return TCL_ERROR;
    }
    char *fullName;
    Quz_Relvar *relvar = Quz_RelvarObjFindRelvar(interp, info, Tcl_GetString(nameObj), &fullName);
    if (relvar == nullptr) {
        return TCL_ERROR;
    }
    Quz_TextOwner nameOwner(fullName);
    auto refuseConstrained = [&] {
        if (Quz_PtrVectorEmpty(relvar->constraints)) {
            return false;
        }
        Quz_InterpErrorInfo(interp, CMD_RELVAR, OPT_DELETE, CONSTRAINTS_PRESENT, fullName);
        return true;
    };
    if (Quz_RelvarObjRelation(interp, relvar) == nullptr || refuseConstrained()) {
        return TCL_ERROR;
    }
    if (Quz_RelvarCallHook(info, Quz_RelvarHookCall{RELVAR_HOOK_UNSET, fullName, nullptr, nullptr, nullptr}) !=
        TCL_OK) {
        return TCL_ERROR;
    }
    int status = relvarRunUnsetTraces(interp, info, relvar);
    if (Quz_RelvarFind(info, fullName) != relvar) {
        Quz_RelvarFree(relvar);
        return status;
    }
    if (status != TCL_OK || refuseConstrained()) {
        // The relvar stays: the hook is told of it again, as created.
        Tcl_InterpState state = Tcl_SaveInterpState(interp, TCL_ERROR);
        Quz_RelvarCallHook(info, Quz_RelvarHookCall{RELVAR_HOOK_CREATE, fullName,
                                                    Quz_RelvarRelation(relvar)->heading, nullptr, nullptr});
        Tcl_RestoreInterpState(interp, state);
        return TCL_ERROR;
    }
    relvarUntrace(interp, relvar);
    // While its unset traces run, the unset that called them holds the
    // record (see above).
    if (relvar->activeTraceOp == TRACEOP_UNSET) {
        Quz_RelvarUnregister(info, fullName);
    } else {
        Quz_RelvarDelete(info, fullName);
    }
    status = relvarGuardedVariableWork(interp, info, "unset", [&] {
        Tcl_UnsetVar(interp, fullName, 0);
        return TCL_OK;
    });
    if (status == TCL_OK) {
        Tcl_ResetResult(interp);
    }
    return status;
}

int
Quz_RelvarObjEndCmd(Tcl_Interp *interp, Quz_RelvarInfo *info, int failed)
{
    return relvarObjEnd(interp, info, failed, [&](Tcl_DString *msg) { return Quz_RelvarEndCommand(info, failed, msg); });
}

int
Quz_RelvarObjEndTrans(Tcl_Interp *interp, Quz_RelvarInfo *info, int failed)
{
    return relvarObjEnd(interp, info, failed,
                        [&](Tcl_DString *msg) { return Quz_RelvarEndTransaction(info, failed, msg); });
}

namespace {

// Appends `tuple` to the relvar's relation, with `shown` standing for it as
// Quz_RelvarObjInsertTuple says. Results: as that function.
Quz_Tuple *
relvarAppend(Tcl_Interp *interp, Quz_Relvar *relvar, Quz_Tuple *tuple, Tcl_Obj *shown, Quz_ErrorInfo *errorInfo)
{
    Quz_TupleReference(tuple);
    if (Quz_RelvarInsert(relvar, tuple)) {
        return tuple;
    }
    Quz_RelvarObjDuplicateTuple(interp, errorInfo, tuple, shown);
    Quz_TupleUnreference(tuple);
    return nullptr;
}

// The insertion of `built` when insert traces are due: they see it as a
// Tuple object and may give another, which is appended in the order of the
// relvar's relation, read afresh. Results: as Quz_RelvarObjInsertTuple.
Quz_Tuple *
relvarInsertTraced(Tcl_Interp *interp, Quz_Relvar *relvar, Quz_Tuple *built, Quz_ObjOwner *shown,
                   Quz_ErrorInfo *errorInfo)
{
    Quz_ObjRef builtObj(Quz_TupleObjNew(built));
    Tcl_Obj *traced = Quz_RelvarObjExecInsertTraces(interp, relvar, builtObj.get());
    if (traced == nullptr) {
        return nullptr;
    }
    Quz_ObjRef tracedRef(traced);
    Quz_Relation *relation = Quz_RelvarObjRelation(interp, relvar);
    Tcl_Obj *tupleObj =
        relation == nullptr ? nullptr : relvarTracedTuple(interp, relation, builtObj.get(), traced, errorInfo);
    if (tupleObj == nullptr) {
        return nullptr;
    }
    Tcl_IncrRefCount(tupleObj);
    shown->reset(tupleObj);
    return relvarAppend(interp, relvar, Quz_TupleObjTuple(tupleObj), tupleObj, errorInfo);
}

} // namespace

// Quz_RelvarObjInsertTuple --
//     Builds a tuple of the relvar's heading from a name-value list, passes
//     it through the insert traces and appends it. Without insert traces no
//     Tuple object is made.
// Results:
//     The tuple inserted, with one reference for the caller; or null with
//     the error published. *shown then holds the Tuple object that the
//     traces left for the tuple, whose text an error about it quotes (null
//     when no traces ran).
Quz_Tuple *
Quz_RelvarObjInsertTuple(Tcl_Interp *interp, Quz_Relvar *relvar, Tcl_Obj *nameValueList, Quz_ObjOwner *shown,
                         Quz_ErrorInfo *errorInfo)
{
    Quz_Relation *relation = Quz_RelvarObjRelation(interp, relvar);
    if (relation == nullptr) {
        return nullptr;
    }
    Quz_Tuple *built = Quz_TupleNew(relation->heading->tupleHeading);
    if (Quz_TupleSetFromObj(built, interp, nameValueList, errorInfo) != TCL_OK) {
        Quz_TupleDelete(built);
        return nullptr;
    }
    Quz_TupleHold builtHold(built);
    if (Quz_RelvarObjTracesDue(relvar, TRACEOP_INSERT)) {
        return relvarInsertTraced(interp, relvar, built, shown, errorInfo);
    }
    // Reading the values may have turned the relvar's value object into
    // another type (a list-typed attribute given $relvar): read it back.
    if (Quz_RelvarObjRelation(interp, relvar) == nullptr) {
        return nullptr;
    }
    return relvarAppend(interp, relvar, built, nullptr, errorInfo);
}

// Quz_RelvarObjDuplicateTuple --
//     Refuses `tuple` for a clash of identifier values: publishes
//     DUPLICATE_TUPLE with the text of `shown`, the object that stands for
//     it, or of a Tuple object made for the message when that is null.
// Results:
//     TCL_ERROR.
int
Quz_RelvarObjDuplicateTuple(Tcl_Interp *interp, Quz_ErrorInfo *errorInfo, Quz_Tuple *tuple, Tcl_Obj *shown)
{
    Quz_ObjRef text(shown != nullptr ? shown : Quz_TupleObjNew(tuple));
    return Quz_InterpFail(interp, errorInfo, DUPLICATE_TUPLE, text.get());
}

// Quz_RelvarObjUpdateTuple --
//     Runs an update script for `tuple`, the relvar's tuple at `position`
//     whose copy the variable `tupleVarName` holds, and replaces it with the
//     tuple that the script leaves in the variable; the new tuple also goes
//     into `updated`. The script and the update traces may change the relvar
//     (inside an explicit transaction): after each, the tuple is found again
//     by its identifier value, and when they took it away nothing is
//     replaced, so that a result never replaces another tuple.
// Results:
//     The script's status when it is not TCL_OK; TCL_ERROR with the error
//     published when the replacement fails; else TCL_OK.
int
Quz_RelvarObjUpdateTuple(Tcl_Interp *interp, Quz_Relvar *relvar, Quz_Tuple *tuple, int position, Tcl_Obj *script,
                         Tcl_Obj *tupleVarName, Quz_Relation *updated, Quz_ErrorInfo *errorInfo)
{
    int status = Tcl_EvalObjEx(interp, script, 0);
    if (status == TCL_ERROR) {
        char text[128];
        std::snprintf(text, sizeof(text), "\n    (\"in ::quz::%s %s\" body line %d)", Quz_ErrorInfoGetCommand(errorInfo),
                      Quz_ErrorInfoGetOption(errorInfo), Tcl_GetErrorLine(interp));
        Tcl_AddObjErrorInfo(interp, text, -1);
        return TCL_ERROR;
    }
    if (status != TCL_OK) {
        return status;
    }
    Tcl_Obj *value = Tcl_ObjGetVar2(interp, tupleVarName, nullptr, TCL_LEAVE_ERR_MSG);
    if (value == nullptr) {
        return TCL_ERROR;
    }
    Quz_ObjRef held(value);
    Quz_Tuple *scripted = Quz_TupleObjGet(interp, value);
    if (scripted == nullptr) {
        return TCL_ERROR;
    }
    Quz_Relation *relation = Quz_RelvarObjRelation(interp, relvar);
    if (relation == nullptr) {
        return TCL_ERROR;
    }
    if (!Quz_TupleHeadingEqual(relation->heading->tupleHeading, scripted->heading)) {
        return Quz_RelvarObjHeadingNotEqual(interp, errorInfo, Quz_TupleHeadingStringOf(scripted->heading));
    }
    position = Quz_RelvarFindTuple(relation, position, tuple);
    if (position < 0) {
        return TCL_OK;
    }
    Tcl_Obj *traced = Quz_RelvarObjExecUpdateTraces(interp, relvar, Quz_RelationSlotTuple(relation, position), value);
    if (traced == nullptr) {
        return TCL_ERROR;
    }
    Quz_ObjRef tracedRef(traced);
    relation = Quz_RelvarObjRelation(interp, relvar);
    Tcl_Obj *newObj = relation == nullptr ? nullptr : relvarTracedTuple(interp, relation, value, traced, errorInfo);
    if (newObj == nullptr) {
        return TCL_ERROR;
    }
    Quz_ObjRef newRef(newObj);
    position = Quz_RelvarFindTuple(relation, position, tuple);
    if (position < 0) {
        return TCL_OK;
    }
    status = Quz_RelvarUpdate(relvar, position, interp, newObj, errorInfo);
    if (status != TCL_OK) {
        return status;
    }
    return Quz_RelationInsertTupleObj(updated, interp, newObj, errorInfo);
}


const char *
Quz_RelvarObjVersion()
{
    return rcsid;
}
