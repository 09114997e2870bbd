// quz_relvar.cpp --
//
//     The relvar registry of an interpreter, its relvar records and the
//     transaction stack. A change works on the relation inside the relvar's
//     value object and drops the object's string form at once, so that a
//     script reading the variable in the middle of a command sees the value
//     as it is. A value object that a script holds is never changed: before
//     the change the relvar moves to a new object, which its variable then
//     holds, as Tcl duplicates a shared object before changing it.
//
//     Each open transaction that changed a relvar owns one log in the
//     relvar's savedValues stack. A rollback undoes the log's changes from
//     the newest to the oldest, which gives back the value, in its order,
//     that the relvar had when the transaction first changed it. An inner
//     transaction that commits hands its logs to the enclosing transaction,
//     so that the enclosing one can still undo them.
//
//     Trace records have holders: the list they are on, and each running
//     call that is going to call them, so that a trace can take records off
//     the list while they are being called.

#include "quz_relvar.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "quz_constraintkeys.h"
#include "quz_memory.h"
#include "quz_relationobj.h"
#include "quz_relvarconstraint.h"

namespace {

const char rcsid[] = "quz_relvar 0.8.5";

Quz_Transaction *
innermost(Quz_RelvarInfo *info)
{
    assert(!Quz_PtrVectorEmpty(info->transactions));
    return static_cast<Quz_Transaction *>(Quz_PtrVectorBack(info->transactions));
}

// Logs. Most transactions are the implicit one of a single command, which
// logs a change or two: a relvar keeps the last small log it dropped for
// the next, so that opening a log seldom allocates.

constexpr int spareLogCapacity = 64;

Quz_RelvarLog *
relvarNewLog(Quz_Relvar *relvar, int depth)
{
    Quz_RelvarLog *log = relvar->spareLog;
    if (log != nullptr) {
        relvar->spareLog = nullptr;
    } else {
        log = static_cast<Quz_RelvarLog *>(Quz_AllocZero(sizeof(Quz_RelvarLog)));
    }
    log->depth = depth;
    return log;
}

void
relvarReleaseChange(Quz_RelvarChange *change)
{
    if (change->oldTuple != nullptr) {
        Quz_TupleUnreference(change->oldTuple);
    }
    if (change->newTuple != nullptr) {
        Quz_TupleUnreference(change->newTuple);
    }
    if (change->oldRelation != nullptr) {
        Quz_RelationDelete(change->oldRelation);
    }
}

// Releases what the changes of `log` hold, and empties it.
void
relvarEmptyLog(Quz_RelvarLog *log)
{
    for (int i = 0; i < log->count; ++i) {
        relvarReleaseChange(&log->changes[i]);
    }
    log->count = 0;
}

void
relvarDeleteLog(Quz_RelvarLog *log)
{
    relvarEmptyLog(log);
    Quz_Free(log->changes);
    Quz_Free(log);
}

// Drops a log that nothing undoes any more: it becomes the relvar's spare,
// emptied, when the relvar has none and the log is small; else it is freed.
void
relvarDropLog(Quz_Relvar *relvar, Quz_RelvarLog *log)
{
    if (relvar->spareLog != nullptr || log->capacity > spareLogCapacity) {
        relvarDeleteLog(log);
        return;
    }
    relvarEmptyLog(log);
    relvar->spareLog = log;
}

// Appends `change` to `log`, which takes over the references it carries.
void
relvarLogAppend(Quz_RelvarLog *log, const Quz_RelvarChange &change)
{
    if (log->count == log->capacity) {
        log->capacity = log->capacity + log->capacity / 2 + 4;
        log->changes = static_cast<Quz_RelvarChange *>(
            Quz_Realloc(log->changes, sizeof(Quz_RelvarChange) * static_cast<size_t>(log->capacity)));
    }
    log->changes[log->count++] = change;
}

Quz_RelvarLog *
innermostLog(Quz_Relvar *relvar)
{
    assert(!Quz_PtrVectorEmpty(relvar->savedValues));
    return static_cast<Quz_RelvarLog *>(Quz_PtrVectorBack(relvar->savedValues));
}

// Tells the relvar's key counts that `tuple` entered (delta 1) or left
// (delta -1) its value.
void
relvarCount(Quz_Relvar *relvar, Quz_Tuple *tuple, int delta)
{
    Quz_PtrVector *counts = relvar->keyCounts;
    for (Quz_PtrVectorIter k = Quz_PtrVectorBegin(counts); k != Quz_PtrVectorEnd(counts); ++k) {
        Quz_KeyCountNote(static_cast<Quz_KeyCount *>(*k), tuple, delta);
    }
}

// The relvar's value was replaced as a whole: its key counts start over.
void
relvarRecount(Quz_Relvar *relvar)
{
    Quz_PtrVector *counts = relvar->keyCounts;
    for (Quz_PtrVectorIter k = Quz_PtrVectorBegin(counts); k != Quz_PtrVectorEnd(counts); ++k) {
        Quz_KeyCountReset(static_cast<Quz_KeyCount *>(*k));
    }
}

// Tells the key counts of one change: done (direction 1) or undone (-1).
void
relvarCountChange(Quz_Relvar *relvar, const Quz_RelvarChange &change, int direction)
{
    if (change.kind == RELVAR_REPLACE) {
        relvarRecount(relvar);
        return;
    }
    if (change.oldTuple != nullptr) {
        relvarCount(relvar, change.oldTuple, -direction);
    }
    if (change.newTuple != nullptr) {
        relvarCount(relvar, change.newTuple, direction);
    }
}

// Moving to a new value object.

// A write trace that ends the variable access it is called for. It is put
// on the relvar's variable (or its array) just before the variable is set
// to the relvar's new value object, and taken off after: Tcl calls the
// newest trace first and none after one that fails, and has stored the
// value by then, so no trace that a script put there runs for the move.
char *
relvarEndTraces(ClientData, Tcl_Interp *, const char *, const char *, int)
{
    static char moved[] = "moved";
    return moved;
}

// The name to trace so as to be called first for writes of the variable
// `name`: the array for an element name "a(b)", as Tcl reads such a name.
void
relvarTracedName(const char *name, Tcl_DString *out)
{
    Tcl_DStringInit(out);
    const char *open = std::strchr(name, '(');
    size_t length = std::strlen(name);
    bool element = open != nullptr && name[length - 1] == ')';
    Tcl_DStringAppend(out, name, element ? static_cast<int>(open - name) : -1);
}

// Makes the relvar's variable hold its value object again, calling no
// script's trace. The interpreter's result and error state, which Tcl sets
// for the ended access, stay as they were.
void
relvarShowValue(Quz_Relvar *relvar)
{
    constexpr int flags = TCL_TRACE_WRITES | TCL_GLOBAL_ONLY;
    Tcl_Interp *interp = relvar->interp;
    Tcl_InterpState state = Tcl_SaveInterpState(interp, TCL_OK);
    Tcl_DString traced;
    relvarTracedName(relvar->name, &traced);
    if (Tcl_TraceVar2(interp, Tcl_DStringValue(&traced), nullptr, flags, relvarEndTraces, nullptr) == TCL_OK) {
        Tcl_SetVar2Ex(interp, relvar->name, nullptr, relvar->relObj, TCL_GLOBAL_ONLY);
        Tcl_UntraceVar2(interp, Tcl_DStringValue(&traced), nullptr, flags, relvarEndTraces, nullptr);
    } else {
        relvar->variableHolds = 0;
    }
    Tcl_DStringFree(&traced);
    Tcl_RestoreInterpState(interp, state);
}

// relvarOwnValue --
//     Called before the value changes. When the value object has a holder
//     besides the relvar and its variable (a script's variable, a list, a
//     result), the relvar moves to a new object holding a copy of its
//     relation (the tuples shared, in the same slots, so that the slots a
//     caller found stay right), and its variable to that object; the old object keeps
//     the value that its holders saw. Otherwise nothing happens.
void
relvarOwnValue(Quz_Relvar *relvar)
{
    Tcl_Obj *current = relvar->relObj;
    if (current->refCount <= 1 + relvar->variableHolds) {
        return;
    }
    relvar->relObj = Quz_RelationObjNew(Quz_RelationCopySlots(Quz_RelvarSlots(relvar)));
    Tcl_IncrRefCount(relvar->relObj);
    if (relvar->variableHolds) {
        relvarShowValue(relvar);
    }
    Tcl_DecrRefCount(current);
}

// Records one change in the relvar's innermost log, taking a reference on
// each tuple given, and drops the value object's string form.
void
relvarLogChange(Quz_Relvar *relvar, Quz_RelvarChangeKind kind, int position, Quz_Tuple *oldTuple,
                Quz_Tuple *newTuple, Quz_Relation *oldRelation)
{
    if (oldTuple != nullptr) {
        Quz_TupleReference(oldTuple);
    }
    if (newTuple != nullptr) {
        Quz_TupleReference(newTuple);
    }
    Quz_RelvarChange change{kind,     ++relvar->changeSerial, position, Quz_RelationLayoutsEpoch(relvar->layouts),
                            oldTuple, newTuple,             oldRelation};
    relvarCountChange(relvar, change, 1);
    relvarLogAppend(innermostLog(relvar), change);
    Tcl_InvalidateStringRep(relvar->relObj);
}

// relvarSetIntRep --
//     Makes `relation` the value object's internal representation.
// Results:
//     The relation it held before, which now belongs to the caller.
Quz_Relation *
relvarSetIntRep(Quz_Relvar *relvar, Quz_Relation *relation)
{
    Tcl_Obj *obj = relvar->relObj;
    assert(obj->typePtr == &Quz_RelationObjType);
    Quz_Relation *old = Quz_RelationObjRelation(obj);
    old->layouts = nullptr;
    relation->layouts = relvar->layouts;
    obj->internalRep.otherValuePtr = relation;
    Tcl_InvalidateStringRep(obj);
    return old;
}

// Undoes one change; the value is then as it was just before the change,
// down to the slots: a change made before a compaction is undone in the
// layout of its time, brought back first.
void
relvarUndo(Quz_Relvar *relvar, Quz_RelvarChange *change)
{
    relvarCountChange(relvar, *change, -1);
    Quz_Relation *relation = Quz_RelvarSlots(relvar);
    if (change->kind == RELVAR_REPLACE) {
        Quz_RelationLayoutsRewind(relvar->layouts, change->layout);
        Quz_RelationDelete(relvarSetIntRep(relvar, change->oldRelation));
        change->oldRelation = nullptr;
        return;
    }
    Quz_RelationRestoreLayout(relation, change->layout);
    switch (change->kind) {
    case RELVAR_INSERT:
        assert(change->position == Quz_RelationSlotCount(relation) - 1);
        Quz_RelationPopSlot(relation);
        break;
    case RELVAR_ERASE:
        Quz_RelationFillSlot(relation, change->position, change->oldTuple);
        break;
    case RELVAR_UPDATE: {
        int status = Quz_RelationUpdateSlot(relation, change->position, change->oldTuple, nullptr);
        assert(status != 0);
        (void)status;
        break;
    }
    case RELVAR_REPLACE:
        break;
    }
}

// A committed inner transaction at `depth` gives its log of the relvar to
// the enclosing one: appended to the enclosing transaction's own log when
// it has one, else as that log, with the relvar joining its changed set.
void
relvarHandUp(Quz_Relvar *relvar, Quz_Transaction *enclosing, int depth)
{
    Quz_PtrVector *saved = relvar->savedValues;
    Quz_RelvarLog *inner = innermostLog(relvar);
    assert(inner->depth == depth);
    int n = Quz_PtrVectorSize(saved);
    Quz_RelvarLog *outer = n >= 2 ? static_cast<Quz_RelvarLog *>(Quz_PtrVectorFetch(saved, n - 2)) : nullptr;
    if (outer == nullptr || outer->depth != depth - 1) {
        inner->depth = depth - 1;
        Quz_PtrVectorSetAdd(enclosing->modifiedRelvars, relvar);
        return;
    }
    for (int i = 0; i < inner->count; ++i) {
        relvarLogAppend(outer, inner->changes[i]);
    }
    inner->count = 0;
    relvarDropLog(relvar, inner);
    Quz_PtrVectorPopBack(saved);
}

// Takes every record off `list`, which is left empty.
void
relvarTraceListClear(Quz_RelvarTraceInfo **list)
{
    while (*list != nullptr) {
        Quz_RelvarTraceInfo *trace = *list;
        *list = trace->next;
        trace->removed = 1;
        Quz_RelvarTraceRelease(trace);
    }
}

// Whether the constraint at `at`, among those of the relvar at `r` in
// `relvars`, was met before: earlier among them, or among those of an
// earlier relvar (a constraint binds each of its relvars).
bool
metBefore(Quz_PtrVector *relvars, Quz_PtrVectorIter r, Quz_PtrVectorIter at)
{
    Quz_PtrVector *own = static_cast<Quz_Relvar *>(*r)->constraints;
    if (std::find(Quz_PtrVectorBegin(own), at, *at) != at) {
        return true;
    }
    for (Quz_PtrVectorIter q = Quz_PtrVectorBegin(relvars); q != r; ++q) {
        Quz_PtrVector *earlier = static_cast<Quz_Relvar *>(*q)->constraints;
        if (Quz_PtrVectorFind(earlier, *at) != Quz_PtrVectorEnd(earlier)) {
            return true;
        }
    }
    return false;
}

// Calls f(constraint) for each constraint of the relvars, once, in the
// order first met: relvar by relvar, each relvar's in order of creation.
template <typename F>
void
forEachConstraintOnce(Quz_PtrVector *relvars, F f)
{
    for (Quz_PtrVectorIter r = Quz_PtrVectorBegin(relvars); r != Quz_PtrVectorEnd(relvars); ++r) {
        Quz_PtrVector *constraints = static_cast<Quz_Relvar *>(*r)->constraints;
        for (Quz_PtrVectorIter c = Quz_PtrVectorBegin(constraints); c != Quz_PtrVectorEnd(constraints); ++c) {
            if (!metBefore(relvars, r, c)) {
                f(static_cast<Quz_Constraint *>(*c));
            }
        }
    }
}

// Disposes of an ended transaction's record: kept, emptied, for the next
// transaction to start when the registry has none, else deleted.
void
relvarRetireTransaction(Quz_RelvarInfo *info, Quz_Transaction *trans)
{
    if (info->spareTransaction != nullptr) {
        Quz_RelvarDeleteTransaction(trans);
        return;
    }
    Quz_PtrVector *modified = trans->modifiedRelvars;
    Quz_PtrVectorErase(modified, Quz_PtrVectorBegin(modified), Quz_PtrVectorEnd(modified));
    info->spareTransaction = trans;
}

// Whether any of the relvars has a change in its innermost log.
bool
relvarsChanged(Quz_PtrVector *relvars)
{
    return std::any_of(Quz_PtrVectorBegin(relvars), Quz_PtrVectorEnd(relvars),
                       [](void *relvar) { return innermostLog(static_cast<Quz_Relvar *>(relvar))->count > 0; });
}

// The constraints deleted inside an outermost transaction that was undone,
// or whose commit the hook refused, told to the hook on their own; the
// interpreter's result and error stay those of the transaction's end.
void
relvarWriteDeletions(Quz_RelvarInfo *info)
{
    Tcl_Obj *names = info->deletedConstraints;
    info->deletedConstraints = nullptr;
    Tcl_InterpState state = Tcl_SaveInterpState(info->interp, TCL_OK);
    Quz_RelvarHookCall call{RELVAR_HOOK_ROLLBACK, nullptr, nullptr, nullptr, names};
    Quz_RelvarCallHook(info, call);
    Tcl_RestoreInterpState(info->interp, state);
    Tcl_DecrRefCount(names);
}

void
relvarCleanup(Quz_Relvar *relvar)
{
    relvarTraceListClear(&relvar->traces);
    while (!Quz_PtrVectorEmpty(relvar->savedValues)) {
        Quz_RelvarDiscardPrev(relvar);
    }
    if (relvar->relObj->typePtr == &Quz_RelationObjType) {
        Quz_RelvarRelation(relvar)->layouts = nullptr;   // the value may outlive the relvar
    }
    Tcl_DecrRefCount(relvar->relObj);
    if (relvar->spareLog != nullptr) {
        relvarDeleteLog(relvar->spareLog);
    }
    Quz_PtrVectorDelete(relvar->savedValues);
    Quz_RelationLayoutsDelete(relvar->layouts);
    Quz_PtrVectorDelete(relvar->constraints);
    Quz_PtrVectorDelete(relvar->keyCounts);
    Quz_Free(relvar->name);
    Quz_Free(relvar);
}

} // namespace

// Registry.

Quz_RelvarInfo *
Quz_RelvarNewInfo(const char *key, Tcl_Interp *interp)
{
    Quz_RelvarInfo *info = static_cast<Quz_RelvarInfo *>(Quz_AllocZero(sizeof(Quz_RelvarInfo)));
    info->transactions = Quz_PtrVectorNew(1);
    Tcl_InitHashTable(&info->relvars, TCL_STRING_KEYS);
    Tcl_InitHashTable(&info->constraints, TCL_STRING_KEYS);
    info->interp = interp;
    Tcl_SetAssocData(interp, key, Quz_RelvarDeleteInfo, info);
    return info;
}

// Quz_RelvarDeleteInfo --
//     The association data's delete procedure. Transactions still open (a
//     begin without its end) are discarded with their logs.
void
Quz_RelvarDeleteInfo(ClientData clientData, Tcl_Interp *interp)
{
    Quz_RelvarInfo *info = static_cast<Quz_RelvarInfo *>(clientData);
    for (Quz_PtrVectorIter t = Quz_PtrVectorBegin(info->transactions); t != Quz_PtrVectorEnd(info->transactions);
         ++t) {
        Quz_RelvarDeleteTransaction(static_cast<Quz_Transaction *>(*t));
    }
    Quz_PtrVectorDelete(info->transactions);
    Tcl_HashSearch search;
    for (Tcl_HashEntry *entry = Tcl_FirstHashEntry(&info->relvars, &search); entry != nullptr;
         entry = Tcl_NextHashEntry(&search)) {
        relvarCleanup(static_cast<Quz_Relvar *>(Tcl_GetHashValue(entry)));
    }
    Tcl_DeleteHashTable(&info->relvars);
    for (Tcl_HashEntry *entry = Tcl_FirstHashEntry(&info->constraints, &search); entry != nullptr;
         entry = Tcl_NextHashEntry(&search)) {
        Quz_ConstraintCleanup(static_cast<Quz_Constraint *>(Tcl_GetHashValue(entry)));
    }
    Tcl_DeleteHashTable(&info->constraints);
    if (info->spareTransaction != nullptr) {
        Quz_RelvarDeleteTransaction(info->spareTransaction);
    }
    relvarTraceListClear(&info->evalTraces);
    if (info->deletedConstraints != nullptr) {
        Tcl_DecrRefCount(info->deletedConstraints);
    }
    Quz_Free(info);
}

// Quz_RelvarNew --
// Results:
//     A new registered relvar whose value is an empty relation of `heading`,
//     or null, creating nothing, when the name is taken.
Quz_Relvar *
Quz_RelvarNew(Quz_RelvarInfo *info, const char *fullName, Quz_RelationHeading *heading)
{
    int isNew;
    Tcl_HashEntry *entry = Tcl_CreateHashEntry(&info->relvars, fullName, &isNew);
    if (!isNew) {
        return nullptr;
    }
    Quz_Relvar *relvar = static_cast<Quz_Relvar *>(Quz_Alloc(sizeof(Quz_Relvar)));
    size_t length = std::strlen(fullName) + 1;
    relvar->name = static_cast<char *>(Quz_Alloc(length));
    std::memcpy(relvar->name, fullName, length);
    relvar->interp = info->interp;
    relvar->relObj = Quz_RelationObjNew(Quz_RelationNew(heading));
    Tcl_IncrRefCount(relvar->relObj);
    relvar->variableHolds = 0;
    relvar->savedValues = Quz_PtrVectorNew(1);
    relvar->constraints = Quz_PtrVectorNew(0);
    relvar->keyCounts = Quz_PtrVectorNew(0);
    relvar->changeSerial = 0;
    relvar->rollbacks = 0;
    relvar->traces = nullptr;
    relvar->activeTraceOp = 0;
    relvar->spareLog = nullptr;
    relvar->layouts = Quz_RelationLayoutsNew();
    Quz_RelvarRelation(relvar)->layouts = relvar->layouts;
    Tcl_SetHashValue(entry, relvar);
    return relvar;
}

// Quz_RelvarFind --
//     Exact lookup of a fully qualified name. Scripts mostly name one relvar
//     many times in a row: the last one found is tried before the table.
Quz_Relvar *
Quz_RelvarFind(Quz_RelvarInfo *info, const char *fullName)
{
    if (info->lastFound != nullptr && std::strcmp(info->lastFound->name, fullName) == 0) {
        return info->lastFound;
    }
    Tcl_HashEntry *entry = Tcl_FindHashEntry(&info->relvars, fullName);
    if (entry == nullptr) {
        return nullptr;
    }
    info->lastFound = static_cast<Quz_Relvar *>(Tcl_GetHashValue(entry));
    return info->lastFound;
}

void
Quz_RelvarDelete(Quz_RelvarInfo *info, const char *fullName)
{
    Quz_RelvarFree(Quz_RelvarUnregister(info, fullName));
}

// Quz_RelvarUnregister --
//     Takes a registered relvar out of the registry, keeping its record.
// Results:
//     The record, which the caller frees with Quz_RelvarFree.
Quz_Relvar *
Quz_RelvarUnregister(Quz_RelvarInfo *info, const char *fullName)
{
    Tcl_HashEntry *entry = Tcl_FindHashEntry(&info->relvars, fullName);
    assert(entry != nullptr);
    Quz_Relvar *relvar = static_cast<Quz_Relvar *>(Tcl_GetHashValue(entry));
    if (info->lastFound == relvar) {
        info->lastFound = nullptr;
    }
    Tcl_DeleteHashEntry(entry);
    return relvar;
}

void
Quz_RelvarFree(Quz_Relvar *relvar)
{
    relvarCleanup(relvar);
}

// Transaction stack.

Quz_Transaction *
Quz_RelvarNewTransaction()
{
    Quz_Transaction *trans = static_cast<Quz_Transaction *>(Quz_Alloc(sizeof(Quz_Transaction)));
    trans->isSingleCmd = 0;
    trans->modifiedRelvars = Quz_PtrVectorNew(1);
    return trans;
}

void
Quz_RelvarDeleteTransaction(Quz_Transaction *trans)
{
    Quz_PtrVectorDelete(trans->modifiedRelvars);
    Quz_Free(trans);
}

// Pushes a transaction of the kind given. Its record is the one the last
// ended transaction left, when there is one: most transactions are the
// implicit one of a single command, and start and end by the thousand.
void
Quz_RelvarStartTransaction(Quz_RelvarInfo *info, int isSingleCmd)
{
    Quz_Transaction *trans = info->spareTransaction;
    if (trans != nullptr) {
        info->spareTransaction = nullptr;
    } else {
        trans = Quz_RelvarNewTransaction();
    }
    trans->isSingleCmd = isSingleCmd;
    Quz_PtrVectorPushBack(info->transactions, trans);
}

int
Quz_RelvarIsTransOnGoing(Quz_RelvarInfo *info)
{
    return !Quz_PtrVectorEmpty(info->transactions);
}

int
Quz_RelvarTransDepth(Quz_RelvarInfo *info)
{
    return Quz_PtrVectorSize(info->transactions);
}

int
Quz_RelvarTransModifiedRelvar(Quz_RelvarInfo *info, Quz_Relvar *relvar)
{
    return Quz_PtrVectorSetAdd(innermost(info)->modifiedRelvars, relvar);
}

// Quz_RelvarStartCommand --
//     Opens an implicit transaction on an empty stack and makes sure the
//     innermost transaction has a log for the relvar.
// Results:
//     1 when the change may go ahead; 0, changing nothing, when the
//     innermost transaction is the implicit one of a running subcommand.
int
Quz_RelvarStartCommand(Quz_RelvarInfo *info, Quz_Relvar *relvar)
{
    if (info->hookRunning) {
        return 0;
    }
    if (!Quz_RelvarIsTransOnGoing(info)) {
        Quz_RelvarStartTransaction(info, 1);
    } else if (innermost(info)->isSingleCmd) {
        return 0;
    }
    if (Quz_RelvarTransModifiedRelvar(info, relvar)) {
        if (Quz_PtrVectorEmpty(relvar->savedValues)) {
            Quz_RelationLayoutsRecord(relvar->layouts, true);
        }
        Quz_PtrVectorPushBack(relvar->savedValues, relvarNewLog(relvar, Quz_RelvarTransDepth(info)));
    }
    return 1;
}

// Quz_RelvarEndTransaction --
//     Ends the innermost transaction: unless the work failed, evaluates the
//     constraints of every relvar that it changed; then undoes its changes
//     (a failure or a violation), hands them to the enclosing transaction,
//     or, at the outermost level, drops their logs.
// Results:
//     1 when the changes stand, 0 when they were undone.
int
Quz_RelvarEndTransaction(Quz_RelvarInfo *info, int failed, Tcl_DString *msg)
{
    Quz_Transaction *trans = innermost(info);
    Quz_PtrVector *modified = trans->modifiedRelvars;
    if (!failed) {
        // Each constraint held when it was last checked: the changes since
        // tell whether it still does; only a violation is worded in full.
        forEachConstraintOnce(modified, [&](Quz_Constraint *constraint) {
            if (Quz_RelvarConstraintHoldsAfterChanges(constraint) || Quz_RelvarConstraintEval(constraint, msg)) {
                Quz_ConstraintChecked(constraint);
            } else {
                ++failed;
            }
        });
    }
    int depth = Quz_RelvarTransDepth(info);
    Quz_Transaction *enclosing =
        depth > 1 ? static_cast<Quz_Transaction *>(Quz_PtrVectorFetch(info->transactions, depth - 2)) : nullptr;
    if (!failed && enclosing == nullptr && info->hook.proc != nullptr &&
        (relvarsChanged(modified) || info->deletedConstraints != nullptr)) {
        Quz_RelvarHookCall call{RELVAR_HOOK_COMMIT, nullptr, nullptr, trans, info->deletedConstraints};
        if (Quz_RelvarCallHook(info, call) != TCL_OK) {
            info->hookRefused = 1;
            ++failed;
        } else if (info->deletedConstraints != nullptr) {
            Tcl_DecrRefCount(info->deletedConstraints);
            info->deletedConstraints = nullptr;
        }
    }
    for (Quz_PtrVectorIter r = Quz_PtrVectorBegin(modified); r != Quz_PtrVectorEnd(modified); ++r) {
        Quz_Relvar *relvar = static_cast<Quz_Relvar *>(*r);
        if (failed) {
            Quz_RelvarRestorePrev(relvar);
        } else if (enclosing != nullptr) {
            relvarHandUp(relvar, enclosing, depth);
        } else {
            Quz_RelvarDiscardPrev(relvar);
        }
    }
    Quz_PtrVectorPopBack(info->transactions);
    relvarRetireTransaction(info, trans);
    if (enclosing == nullptr && info->deletedConstraints != nullptr) {
        relvarWriteDeletions(info);
    }
    return failed == 0;
}

int
Quz_RelvarSchemaLocked(Quz_RelvarInfo *info)
{
    return Quz_RelvarIsTransOnGoing(info) || info->hookRunning;
}

Quz_RelvarLog *
Quz_RelvarInnermostLog(Quz_Relvar *relvar)
{
    return innermostLog(relvar);
}

// Hook.

void
Quz_RelvarSetHook(Quz_RelvarInfo *info, const Quz_RelvarHook &hook)
{
    info->hook = hook;
}

int
Quz_RelvarCallHook(Quz_RelvarInfo *info, const Quz_RelvarHookCall &call)
{
    if (info->hook.proc == nullptr) {
        return TCL_OK;
    }
    ++info->hookRunning;
    int status = info->hook.proc(info->hook.clientData, info->interp, &call);
    --info->hookRunning;
    return status;
}

// A deletion inside a transaction is not undone by its rollback: it is
// told at the outermost end, with the commit or after the rollback.
int
Quz_RelvarHookConstraintDelete(Quz_RelvarInfo *info, const char *name)
{
    if (info->hook.proc == nullptr) {
        return TCL_OK;
    }
    if (!Quz_RelvarIsTransOnGoing(info)) {
        Quz_RelvarHookCall call{RELVAR_HOOK_CONSTRAINT_DELETE, name, nullptr, nullptr, nullptr};
        return Quz_RelvarCallHook(info, call);
    }
    if (info->deletedConstraints == nullptr) {
        info->deletedConstraints = Tcl_NewListObj(0, nullptr);
        Tcl_IncrRefCount(info->deletedConstraints);
    }
    Tcl_ListObjAppendElement(nullptr, info->deletedConstraints, Tcl_NewStringObj(name, -1));
    return TCL_OK;
}

// Quz_RelvarEndCommand --
//     The end of one value-changing subcommand: inside an explicit
//     transaction nothing ends; otherwise its own implicit transaction,
//     alone on the stack, ends.
int
Quz_RelvarEndCommand(Quz_RelvarInfo *info, int failed, Tcl_DString *msg)
{
    if (!innermost(info)->isSingleCmd) {
        return failed == 0;
    }
    assert(Quz_RelvarTransDepth(info) == 1);
    return Quz_RelvarEndTransaction(info, failed, msg);
}

// Changes.

// Quz_RelvarInsert --
// Results:
//     1 when the tuple was appended, 0 on an identifier clash (a tuple that
//     nobody held is then freed, as Quz_RelationPushBack does).
int
Quz_RelvarInsert(Quz_Relvar *relvar, Quz_Tuple *tuple)
{
    relvarOwnValue(relvar);
    Quz_Relation *relation = Quz_RelvarSlots(relvar);
    int slot = Quz_RelationSlotCount(relation);
    if (!Quz_RelationPushBack(relation, tuple, nullptr)) {
        return 0;
    }
    relvarLogChange(relvar, RELVAR_INSERT, slot, nullptr, Quz_RelationSlotTuple(relation, slot), nullptr);
    return 1;
}

void
Quz_RelvarErase(Quz_Relvar *relvar, int slot)
{
    relvarOwnValue(relvar);
    Quz_Relation *relation = Quz_RelvarSlots(relvar);
    relvarLogChange(relvar, RELVAR_ERASE, slot, Quz_RelationSlotTuple(relation, slot), nullptr, nullptr);
    Quz_RelationEraseSlot(relation, slot);
}

// Quz_RelvarUpdate --
//     Replaces the tuple at `position` with the tuple of `tupleObj`, whose
//     heading must equal the relvar's (its values are put in the relvar's
//     attribute order).
// Results:
//     TCL_OK; TCL_ERROR with DUPLICATE_TUPLE published when another tuple
//     has the new tuple's identifier value, changing nothing.
int
Quz_RelvarUpdate(Quz_Relvar *relvar, int position, Tcl_Interp *interp, Tcl_Obj *tupleObj, Quz_ErrorInfo *errorInfo)
{
    relvarOwnValue(relvar);
    Quz_Relation *relation = Quz_RelvarSlots(relvar);
    Quz_TupleHold old(Quz_RelationSlotTuple(relation, position));
    int status = Quz_RelationUpdateTupleObj(relation, relation->slots + position, interp, tupleObj, errorInfo);
    if (status == TCL_OK) {
        relvarLogChange(relvar, RELVAR_UPDATE, position, old.get(), Quz_RelationSlotTuple(relation, position), nullptr);
    }
    return status;
}

// Quz_RelvarSetRelation --
//     Stores the relation of `newRelObj`, whose heading must equal the
//     relvar's, in the relvar's own attribute order. The tuples are shared
//     when the orders agree and copied through the order map otherwise; the
//     relation replaced goes into the log.
void
Quz_RelvarSetRelation(Quz_Relvar *relvar, Tcl_Obj *newRelObj)
{
    Quz_Relation *current = Quz_RelvarRelation(relvar);
    Quz_Relation *value = Quz_RelationObjRelation(newRelObj);
    assert(Quz_RelationHeadingEqual(current->heading, value->heading));
    relvarOwnValue(relvar);
    Quz_IntVector *orderMap =
        Quz_TupleHeadingNewOrderMap(current->heading->tupleHeading, value->heading->tupleHeading);
    Quz_Relation *stored;
    if (orderMap == nullptr) {
        stored = Quz_RelationShallowCopy(value);
    } else {
        stored = Quz_RelationNew(current->heading);
        int copied = Quz_RelationCopy(value, Quz_RelationBegin(value), Quz_RelationEnd(value), stored, orderMap);
        assert(copied != 0);
        (void)copied;
        Quz_IntVectorDelete(orderMap);
    }
    relvarLogChange(relvar, RELVAR_REPLACE, 0, nullptr, nullptr, relvarSetIntRep(relvar, stored));
}

// Quz_RelvarFindTuple --
//     Finds a tuple of a relvar's value again after scripts ran: the tuple
//     with `tuple`'s value of the first identifier. `guess` is where it was
//     expected; when `tuple` itself is there, nothing is looked up, so that
//     a walk which no script disturbed costs no lookups.
// Results:
//     The tuple's slot, or -1 when no tuple has that identifier value.
int
Quz_RelvarFindTuple(Quz_Relation *relation, int guess, Quz_Tuple *tuple)
{
    if (guess >= 0 && guess < Quz_RelationSlotCount(relation) && Quz_RelationSlotTuple(relation, guess) == tuple) {
        return guess;
    }
    return Quz_RelationFindSlot(relation, 0, tuple, nullptr);
}

Quz_Relation *
Quz_RelvarSlots(Quz_Relvar *relvar)
{
    Quz_Relation *relation = Quz_RelvarRelation(relvar);
    relation->layouts = relvar->layouts;
    return relation;
}

// Quz_RelvarRestorePrev --
//     Undoes the innermost log and drops it. A value object that a script
//     turned into another type and whose text no longer reads back as a
//     relation cannot be undone in place; its log is dropped.
void
Quz_RelvarRestorePrev(Quz_Relvar *relvar)
{
    Quz_RelvarLog *log = innermostLog(relvar);
    ++relvar->rollbacks;
    if (Tcl_ConvertToType(nullptr, relvar->relObj, &Quz_RelationObjType) == TCL_OK) {
        if (log->count > 0) {
            relvarOwnValue(relvar);
        }
        for (int i = log->count - 1; i >= 0; --i) {
            relvarUndo(relvar, &log->changes[i]);
        }
        Tcl_InvalidateStringRep(relvar->relObj);
    } else {
        relvarRecount(relvar);
    }
    Quz_RelvarDiscardPrev(relvar);
}

void
Quz_RelvarDiscardPrev(Quz_Relvar *relvar)
{
    relvarDropLog(relvar, innermostLog(relvar));
    Quz_PtrVectorPopBack(relvar->savedValues);
    if (Quz_PtrVectorEmpty(relvar->savedValues)) {
        Quz_RelationLayoutsRecord(relvar->layouts, false);
        if (relvar->relObj->typePtr == &Quz_RelationObjType) {
            Quz_RelationTrim(Quz_RelvarRelation(relvar));
        }
    }
}

// Trace records.

Quz_RelvarTraceInfo *
Quz_RelvarTraceAdd(Quz_Relvar *relvar, int flags, Tcl_Obj *command)
{
    return Quz_RelvarTraceListAdd(&relvar->traces, flags, command);
}

// Quz_RelvarTraceRemove --
// Results:
//     How many records of the relvar were removed: those watching exactly
//     `flags` whose command has the text of `command`.
int
Quz_RelvarTraceRemove(Quz_Relvar *relvar, int flags, Tcl_Obj *command)
{
    return Quz_RelvarTraceListRemove(&relvar->traces, flags, command);
}

// Quz_RelvarTraceListAdd --
//     Puts a new record at the front of `list`; it takes a reference on
//     `command`. Duplicates are allowed.
Quz_RelvarTraceInfo *
Quz_RelvarTraceListAdd(Quz_RelvarTraceInfo **list, int flags, Tcl_Obj *command)
{
    Quz_RelvarTraceInfo *trace = static_cast<Quz_RelvarTraceInfo *>(Quz_Alloc(sizeof(Quz_RelvarTraceInfo)));
    trace->next = *list;
    trace->flags = flags;
    trace->command = command;
    Tcl_IncrRefCount(command);
    trace->holders = 1;
    trace->removed = 0;
    *list = trace;
    return trace;
}

int
Quz_RelvarTraceListRemove(Quz_RelvarTraceInfo **list, int flags, Tcl_Obj *command)
{
    const char *text = Tcl_GetString(command);
    int removed = 0;
    for (Quz_RelvarTraceInfo **link = list; *link != nullptr;) {
        Quz_RelvarTraceInfo *trace = *link;
        if (trace->flags == flags && std::strcmp(Tcl_GetString(trace->command), text) == 0) {
            *link = trace->next;
            trace->removed = 1;
            Quz_RelvarTraceRelease(trace);
            ++removed;
        } else {
            link = &trace->next;
        }
    }
    return removed;
}

void
Quz_RelvarTraceHold(Quz_RelvarTraceInfo *trace)
{
    ++trace->holders;
}

// Drops one holder; the last one frees the record and its command reference.
void
Quz_RelvarTraceRelease(Quz_RelvarTraceInfo *trace)
{
    if (--trace->holders > 0) {
        return;
    }
    Tcl_DecrRefCount(trace->command);
    Quz_Free(trace);
}

const char *
Quz_RelvarVersion()
{
    return rcsid;
}
