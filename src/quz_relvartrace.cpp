// quz_relvartrace.cpp --
//
//     Relvar traces: the operation lists that scripts give, the trace
//     subcommand's additions, removals and listings, and the calls of the
//     traces of relvar changes and of transactions. Also the scope of a
//     running relvar command, which calls the eval traces of the
//     transactions that scripts left open in it, and in which the eval
//     traces themselves run.
//
//     The traces called for one operation are those that watch it when the
//     operation starts calling them. A trace added meanwhile is first called
//     by the next operation; one removed meanwhile is not called again, not
//     even later in the same operation. Records are held while they are
//     called, so that a trace may remove itself or any other.

#include "quz_relvartrace.h"

#include <initializer_list>

#include "quz_heldarray.h"
#include "quz_owner.h"
#include "quz_relationobj.h"
#include "quz_tupleobj.h"

namespace {

// The trace operations, by the names scripts give, in the order of their
// bits.
struct TraceOp {
    const char *name;
    int flag;
};
constexpr TraceOp opsTable[] = {
    {"delete", TRACEOP_DELETE}, {"insert", TRACEOP_INSERT}, {"set", TRACEOP_SET},
    {"unset", TRACEOP_UNSET},   {"update", TRACEOP_UPDATE}, {nullptr, 0},
};

// Whether row i of opsTable holds bit i, so that a set of flags is named in
// table order.
constexpr bool
opsInBitOrder()
{
    for (int i = 0; opsTable[i].name != nullptr; ++i) {
        if (opsTable[i].flag != 1 << i) {
            return false;
        }
    }
    return true;
}
static_assert(opsInBitOrder(), "opsTable rows in the order of their bits");

// Calls `command` (a list) with `words` appended, in the current frame.
// Results: the command's status; TCL_ERROR with Tcl's message when
// `command` is not a list.
int
relvarCallTrace(Tcl_Interp *interp, Tcl_Obj *command, std::initializer_list<Tcl_Obj *> words)
{
    Quz_ObjRef call(Tcl_NewListObj(0, nullptr));
    if (Tcl_ListObjAppendList(interp, call.get(), command) != TCL_OK) {
        return TCL_ERROR;
    }
    for (Tcl_Obj *word : words) {
        if (word != nullptr) {
            Tcl_ListObjAppendElement(nullptr, call.get(), word);
        }
    }
    int objc;
    Tcl_Obj **objv;
    Tcl_ListObjGetElements(nullptr, call.get(), &objc, &objv);
    return Tcl_EvalObjv(interp, objc, objv, TCL_EVAL_DIRECT);
}

// The records of `list` whose flags contain `op`, newest first, each held
// until the set goes out of scope.
class HeldTraces : public Quz_HeldArray<Quz_RelvarTraceInfo, Quz_RelvarTraceHold, Quz_RelvarTraceRelease> {
public:
    HeldTraces(Quz_RelvarTraceInfo *list, int op)
    {
        for (Quz_RelvarTraceInfo *trace = list; trace != nullptr; trace = trace->next) {
            if (trace->flags & op) {
                push(trace);
            }
        }
    }
};

// Names the operation whose traces run for the relvar, for a scope.
class ActiveTraceOp {
public:
    ActiveTraceOp(Quz_Relvar *relvar, int op) : relvar_(relvar), saved_(relvar->activeTraceOp)
    {
        relvar->activeTraceOp = op;
    }
    ~ActiveTraceOp() { relvar_->activeTraceOp = saved_; }
    ActiveTraceOp(const ActiveTraceOp &) = delete;
    ActiveTraceOp &operator=(const ActiveTraceOp &) = delete;

private:
    Quz_Relvar *relvar_;
    int saved_;
};

// Quz_RelvarObjExecTraces --
//     Calls the relvar's traces for the operation in activeTraceOp, newest
//     first, with `first` and `second` (either may be null) after the
//     operation word and the relvar's name. With `resultType`, each trace's
//     result, converted to it, replaces `second` (or `first` without one)
//     in the calls that follow.
// Results:
//     The value that replaces, or null with the failing trace's result (or
//     the conversion's error) in the interpreter. A value that a trace gave
//     is the interpreter result, which holds it: take a reference before
//     running anything else.
Tcl_Obj *
Quz_RelvarObjExecTraces(Tcl_Interp *interp, Quz_Relvar *relvar, const Tcl_ObjType *resultType, Tcl_Obj *first,
                        Tcl_Obj *second)
{
    Tcl_Obj *opWord;
    if (Quz_RelvarObjEncodeTraceFlag(interp, relvar->activeTraceOp, &opWord) != 0) {
        return nullptr;
    }
    Quz_ObjRef op(opWord);
    Quz_ObjRef name(Tcl_NewStringObj(relvar->name, -1));
    Tcl_Obj *given = second != nullptr ? second : first;
    Tcl_Obj *current = given;
    if (current != nullptr) {
        Tcl_IncrRefCount(current);
    }
    auto setCurrent = [&](Tcl_Obj *value) {
        if (value != nullptr) {
            Tcl_IncrRefCount(value);
        }
        if (current != nullptr) {
            Tcl_DecrRefCount(current);
        }
        current = value;
    };
    HeldTraces traces(relvar->traces, relvar->activeTraceOp);
    for (Quz_RelvarTraceInfo *trace : traces) {
        if (trace->removed) {
            continue;
        }
        int status = second != nullptr ? relvarCallTrace(interp, trace->command, {op.get(), name.get(), first, current})
                                       : relvarCallTrace(interp, trace->command, {op.get(), name.get(), current});
        if (status == TCL_OK && resultType != nullptr) {
            Tcl_Obj *result = Tcl_GetObjResult(interp);
            status = Tcl_ConvertToType(interp, result, resultType);
            if (status == TCL_OK) {
                setCurrent(result);
            }
        }
        if (status != TCL_OK) {
            setCurrent(nullptr);
            return nullptr;
        }
    }
    if (current != given) {
        Tcl_SetObjResult(interp, current);
    }
    Tcl_Obj *result = current;
    setCurrent(nullptr);
    return result;
}

} // namespace

// Quz_RelvarObjDecodeTraceOps --
//     The flags of a list of operation names; repeated names are harmless.
int
Quz_RelvarObjDecodeTraceOps(Tcl_Interp *interp, Tcl_Obj *opsList, int *flags)
{
    int opc;
    Tcl_Obj **opv;
    if (Tcl_ListObjGetElements(interp, opsList, &opc, &opv) != TCL_OK) {
        return TCL_ERROR;
    }
    if (opc == 0) {
        Tcl_SetResult(interp,
                      const_cast<char *>("bad operation list: must be one or more of delete, insert, update, set "
                                         "or unset"),
                      TCL_STATIC);
        return TCL_ERROR;
    }
    int result = 0;
    for (int i = 0; i < opc; ++i) {
        int index;
        if (Tcl_GetIndexFromObjStruct(interp, opv[i], opsTable, sizeof(opsTable[0]), "traceOp", 0, &index) !=
            TCL_OK) {
            return TCL_ERROR;
        }
        result |= opsTable[index].flag;
    }
    *flags = result;
    return TCL_OK;
}

// Quz_RelvarObjEncodeTraceFlag --
//     A new list (refCount 0) of the names of the operations in `flags`, in
//     the table's order, in *opsList.
// Results:
//     0, or 1 when appending failed (nothing is made then).
int
Quz_RelvarObjEncodeTraceFlag(Tcl_Interp *interp, int flags, Tcl_Obj **opsList)
{
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (const TraceOp *op = opsTable; op->name != nullptr; ++op) {
        if ((flags & op->flag) && Tcl_ListObjAppendElement(interp, list, Tcl_NewStringObj(op->name, -1)) != TCL_OK) {
            Tcl_IncrRefCount(list);
            Tcl_DecrRefCount(list);
            return 1;
        }
    }
    *opsList = list;
    return 0;
}

namespace {

// Decodes `ops` and hands its flags to `change`; the result is empty.
template <typename Change>
int
relvarTraceVarChange(Tcl_Interp *interp, Tcl_Obj *ops, Change change)
{
    int flags;
    if (Quz_RelvarObjDecodeTraceOps(interp, ops, &flags) != TCL_OK) {
        return TCL_ERROR;
    }
    change(flags);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

} // namespace

int
Quz_RelvarObjTraceVarAdd(Tcl_Interp *interp, Quz_Relvar *relvar, Tcl_Obj *ops, Tcl_Obj *command)
{
    return relvarTraceVarChange(interp, ops, [&](int flags) { Quz_RelvarTraceAdd(relvar, flags, command); });
}

// Removes the relvar's traces that watch exactly `ops` with the text of
// `command`; there need be none.
int
Quz_RelvarObjTraceVarRemove(Tcl_Interp *interp, Quz_Relvar *relvar, Tcl_Obj *ops, Tcl_Obj *command)
{
    return relvarTraceVarChange(interp, ops, [&](int flags) { Quz_RelvarTraceRemove(relvar, flags, command); });
}

// The relvar's traces, newest first, each as {operation names, command prefix}.
int
Quz_RelvarObjTraceVarInfo(Tcl_Interp *interp, Quz_Relvar *relvar)
{
    Quz_ObjRef result(Tcl_NewListObj(0, nullptr));
    for (Quz_RelvarTraceInfo *trace = relvar->traces; trace != nullptr; trace = trace->next) {
        Tcl_Obj *entry[2];
        if (Quz_RelvarObjEncodeTraceFlag(interp, trace->flags, &entry[0]) != 0) {
            return TCL_ERROR;
        }
        entry[1] = trace->command;
        Tcl_ListObjAppendElement(nullptr, result.get(), Tcl_NewListObj(2, entry));
    }
    Tcl_SetObjResult(interp, result.get());
    return TCL_OK;
}

int
Quz_RelvarObjTraceEvalAdd(Tcl_Interp *interp, Quz_RelvarInfo *info, Tcl_Obj *command)
{
    Quz_RelvarTraceListAdd(&info->evalTraces, TRACEOP_EVAL, command);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int
Quz_RelvarObjTraceEvalRemove(Tcl_Interp *interp, Quz_RelvarInfo *info, Tcl_Obj *command)
{
    Quz_RelvarTraceListRemove(&info->evalTraces, TRACEOP_EVAL, command);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

// The command prefixes of the eval traces, newest first.
int
Quz_RelvarObjTraceEvalInfo(Tcl_Interp *interp, Quz_RelvarInfo *info)
{
    Tcl_Obj *result = Tcl_NewListObj(0, nullptr);
    for (Quz_RelvarTraceInfo *trace = info->evalTraces; trace != nullptr; trace = trace->next) {
        Tcl_ListObjAppendElement(nullptr, result, trace->command);
    }
    Tcl_SetObjResult(interp, result);
    return TCL_OK;
}

bool
Quz_RelvarObjTracesDue(Quz_Relvar *relvar, int op)
{
    if (relvar->activeTraceOp != 0) {
        return false;
    }
    for (Quz_RelvarTraceInfo *trace = relvar->traces; trace != nullptr; trace = trace->next) {
        if (trace->flags & op) {
            return true;
        }
    }
    return false;
}

// The insert traces; a trace's result replaces the tuple. Results: the
// tuple object to insert (see Quz_RelvarObjExecTraces), or null.
Tcl_Obj *
Quz_RelvarObjExecInsertTraces(Tcl_Interp *interp, Quz_Relvar *relvar, Tcl_Obj *tuple)
{
    if (!Quz_RelvarObjTracesDue(relvar, TRACEOP_INSERT)) {
        return tuple;
    }
    ActiveTraceOp active(relvar, TRACEOP_INSERT);
    return Quz_RelvarObjExecTraces(interp, relvar, &Quz_TupleObjType, tuple, nullptr);
}

// The delete traces; a failing one vetoes the deletion.
int
Quz_RelvarObjExecDeleteTraces(Tcl_Interp *interp, Quz_Relvar *relvar, Tcl_Obj *tuple)
{
    if (!Quz_RelvarObjTracesDue(relvar, TRACEOP_DELETE)) {
        return TCL_OK;
    }
    ActiveTraceOp active(relvar, TRACEOP_DELETE);
    return Quz_RelvarObjExecTraces(interp, relvar, nullptr, tuple, nullptr) == nullptr ? TCL_ERROR : TCL_OK;
}

// The update traces, given the tuple replaced (a Tuple object is made for
// it only when they run); a trace's result replaces the new tuple.
// Results: the tuple object to store (see Quz_RelvarObjExecTraces), or null.
Tcl_Obj *
Quz_RelvarObjExecUpdateTraces(Tcl_Interp *interp, Quz_Relvar *relvar, Quz_Tuple *oldTuple, Tcl_Obj *newTuple)
{
    if (!Quz_RelvarObjTracesDue(relvar, TRACEOP_UPDATE)) {
        return newTuple;
    }
    Quz_ObjRef oldObj(Quz_TupleObjNew(oldTuple));
    ActiveTraceOp active(relvar, TRACEOP_UPDATE);
    return Quz_RelvarObjExecTraces(interp, relvar, &Quz_TupleObjType, oldObj.get(), newTuple);
}

// Quz_RelvarObjExecSetTraces --
//     The set traces; a trace's result replaces the new value, and must
//     have the relvar's heading.
// Results:
//     The relation object to store (see Quz_RelvarObjExecTraces), or null
//     with the error published (HEADING_NOT_EQUAL into `errorInfo`).
Tcl_Obj *
Quz_RelvarObjExecSetTraces(Tcl_Interp *interp, Quz_Relvar *relvar, Tcl_Obj *newRelation, Quz_ErrorInfo *errorInfo)
{
    if (!Quz_RelvarObjTracesDue(relvar, TRACEOP_SET)) {
        return newRelation;
    }
    Tcl_Obj *value;
    {
        ActiveTraceOp active(relvar, TRACEOP_SET);
        value = Quz_RelvarObjExecTraces(interp, relvar, &Quz_RelationObjType, newRelation, nullptr);
    }
    // The relvar's value read afresh, as the traces may have shimmered it.
    Quz_Relation *current = value == nullptr ? nullptr : Quz_RelationObjGet(interp, relvar->relObj);
    if (current == nullptr) {
        return nullptr;
    }
    Quz_RelationHeading *heading = Quz_RelationObjRelation(value)->heading;
    if (!Quz_RelationHeadingEqual(current->heading, heading)) {
        Quz_RelvarObjHeadingNotEqual(interp, errorInfo, Quz_RelationHeadingStringOf(heading));
        return nullptr;
    }
    return value;
}

// The unset traces; what they give and whether they fail is ignored. They
// are guarded as the others are: an unset of the relvar inside them calls
// none again.
void
Quz_RelvarObjExecUnsetTraces(Tcl_Interp *interp, Quz_Relvar *relvar)
{
    if (!Quz_RelvarObjTracesDue(relvar, TRACEOP_UNSET)) {
        return;
    }
    ActiveTraceOp active(relvar, TRACEOP_UNSET);
    Quz_RelvarObjExecTraces(interp, relvar, nullptr, nullptr, nullptr);
}

// Quz_RelvarObjExecEvalTraces --
//     Calls the eval traces, newest first, with eval, begin or end, and the
//     level of the transaction. Their outcome is ignored and the state of
//     the interpreter (result, error information, return options) is kept.
//     They run as inside a relvar command: they cannot end the
//     transactions open now, and one that they begin and leave open is
//     rolled back. No eval trace runs while eval traces run.
void
Quz_RelvarObjExecEvalTraces(Tcl_Interp *interp, Quz_RelvarInfo *info, int isBegin, int level)
{
    if (info->evalTraces == nullptr || info->evalTracesActive) {
        return;
    }
    Quz_ObjRef eval(Tcl_NewStringObj("eval", -1));
    Quz_ObjRef when(Tcl_NewStringObj(isBegin ? "begin" : "end", -1));
    Quz_ObjRef levelObj(Tcl_NewIntObj(level));
    Tcl_InterpState state = Tcl_SaveInterpState(interp, TCL_OK);
    info->evalTracesActive = 1;
    {
        Quz_RelvarScope scope(info, "trace");
        HeldTraces traces(info->evalTraces, TRACEOP_EVAL);
        for (Quz_RelvarTraceInfo *trace : traces) {
            int length;
            if (!trace->removed && Tcl_ListObjLength(nullptr, trace->command, &length) == TCL_OK) {
                relvarCallTrace(interp, trace->command, {eval.get(), when.get(), levelObj.get()});
            }
        }
        scope.closeLeftOpen(interp);
    }
    info->evalTracesActive = 0;
    Tcl_RestoreInterpState(interp, state);
}

// Quz_RelvarObjHeadingNotEqual --
//     Refuses a value that a trace or a script gave a relvar: publishes
//     HEADING_NOT_EQUAL with the text of the value's heading, `text` (from
//     Tcl_Alloc, freed here; null when too long to write).
// Results:
//     TCL_ERROR.
int
Quz_RelvarObjHeadingNotEqual(Tcl_Interp *interp, Quz_ErrorInfo *errorInfo, char *text)
{
    Quz_ErrorInfoSetError(errorInfo, HEADING_NOT_EQUAL, text != nullptr ? text : quzTextTooLong);
    if (text != nullptr) {
        Tcl_Free(text);
    }
    return Quz_InterpFail(interp, errorInfo);
}

// The scope of a running relvar command.

Quz_RelvarScope::Quz_RelvarScope(Quz_RelvarInfo *info, const char *command)
    : info_(info), savedDepth_(info->guardedDepth), savedCommand_(info->guardingCommand),
      depth_(Quz_RelvarTransDepth(info)), command_(command)
{
    info->guardedDepth = depth_;
    info->guardingCommand = command;
}

Quz_RelvarScope::~Quz_RelvarScope()
{
    info_->guardedDepth = savedDepth_;
    info_->guardingCommand = savedCommand_;
}

int
Quz_RelvarScope::closeLeftOpen(Tcl_Interp *interp)
{
    if (Quz_RelvarTransDepth(info_) <= depth_) {
        return TCL_OK;
    }
    while (Quz_RelvarTransDepth(info_) > depth_) {
        Quz_RelvarObjExecEvalTraces(interp, info_, 0, Quz_RelvarTransDepth(info_));
        Quz_RelvarEndTransaction(info_, 1, nullptr);
    }
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("a transaction begun inside \"relvar %s\" was not ended; it has been "
                                           "rolled back",
                                           command_));
    return TCL_ERROR;
}
