// quz_relvar.h --
//
//     Relation variables: the per-interpreter registry, the relvar records,
//     the stack of open transactions and, per relvar and open transaction
//     that changed it, the log of its changes. A rollback undoes a log; a
//     commit hands it to the enclosing transaction, or drops it at the
//     outermost level. Saving a value before its first change therefore
//     copies nothing, and the log says which tuples a transaction inserted
//     and removed. The relvars' variable traces and the registry's eval
//     traces are kept here as records.
//
//     A relvar's value object is a value like any other: while nothing but
//     the relvar and its variable holds it, a change works on it in place;
//     before a change while a script holds it too, the relvar moves to a
//     new object and the old one keeps the value its holders saw.
//
//     Relvars and their constraints are one unit (quz_relvarconstraint.h):
//     every change is told to the key counts of the relvar's constraints,
//     and a transaction's end asks the constraints of the relvars that it
//     changed whether they still hold; constraints read the relvars' values
//     and logs.

#ifndef QUZ_RELVAR_H
#define QUZ_RELVAR_H

#include <tcl.h>

#include "quz_relation.h"
#include "quz_vector.h"

struct Quz_Constraint;
struct Quz_Relvar;

// One relvar trace: a variable trace in its relvar's list, or an eval trace
// in the registry's. Lists run from the newest record to the oldest.
struct Quz_RelvarTraceInfo {
    Quz_RelvarTraceInfo *next;        // the next (older) record; null at the end
    int flags;                        // the watched operations, TRACEOP_* bits
    Tcl_Obj *command;                 // the command prefix; one reference
    int holders;                      // the list while listed, and each running call
    int removed;                      // taken off its list: called no more
};

enum {
    TRACEOP_DELETE = 1,
    TRACEOP_INSERT = 2,
    TRACEOP_SET = 4,
    TRACEOP_UNSET = 8,
    TRACEOP_UPDATE = 16,
    TRACEOP_EVAL = 32
};

struct Quz_Transaction {
    int isSingleCmd;                  // the implicit transaction of one subcommand
    Quz_PtrVector *modifiedRelvars;   // Quz_Relvar *, each once, in order of first change
};

// The hook: one per registry, told of every outermost transaction that is
// about to commit and of what is about to create or delete a relvar or a
// constraint, before it takes effect. Its failure (TCL_ERROR, its error in
// the interpreter) refuses the event: a commit is then rolled back as for a
// violation, and a creation or deletion does not happen. While it runs no
// relvar may be changed, created or unset, and no constraint created or
// deleted. Kept for persistence: quz::util writes relvars to a database.
enum Quz_RelvarHookEvent {
    RELVAR_HOOK_COMMIT,              // trans: the outermost transaction, its logs intact
    RELVAR_HOOK_ROLLBACK,            // the outermost transaction was undone (only with deletedConstraints)
    RELVAR_HOOK_CREATE,              // name: the relvar to be created, heading its heading
    RELVAR_HOOK_UNSET,               // name: the relvar to be unset (before its unset traces)
    RELVAR_HOOK_CONSTRAINT_CREATE,   // name: the constraint, created and found to hold, not yet kept
    RELVAR_HOOK_CONSTRAINT_DELETE    // name: the constraint to be deleted outside transactions
};

struct Quz_Transaction;

struct Quz_RelvarHookCall {
    Quz_RelvarHookEvent event;
    const char *name;                 // create, unset, constraint create and delete
    Quz_RelationHeading *heading;     // create
    Quz_Transaction *trans;           // commit
    Tcl_Obj *deletedConstraints;      // commit, rollback: names deleted inside the transaction; or null
};

typedef int Quz_RelvarHookProc(ClientData clientData, Tcl_Interp *interp, const Quz_RelvarHookCall *call);

struct Quz_RelvarHook {
    Quz_RelvarHookProc *proc;         // null when there is no hook
    ClientData clientData;            // the setter's, which outlives the hook
};

struct Quz_RelvarInfo {
    Quz_PtrVector *transactions;      // Quz_Transaction *, innermost at the back; owned
    Tcl_HashTable relvars;            // fully qualified name -> Quz_Relvar *, owned
    Tcl_HashTable constraints;        // fully qualified name -> Quz_Constraint *
    Tcl_Interp *interp;               // the interpreter whose variables show the relvars
    int guardedDepth;                 // transactions that the running relvar command keeps
    const char *guardingCommand;      // that command's subcommand word, or null
    Quz_RelvarTraceInfo *evalTraces;  // eval traces, newest first; owned
    int evalTracesActive;             // eval traces are running; none run inside them
    Quz_Transaction *spareTransaction; // an ended transaction's record, emptied, for the next; owned, or null
    Quz_Relvar *lastFound;            // the relvar that Quz_RelvarFind found last, or null
    Quz_RelvarHook hook;              // the hook, if any
    int hookRunning;                  // the hook is running: nothing may change
    int hookRefused;                  // the last commit was refused by the hook, its error in the interpreter
    Tcl_Obj *deletedConstraints;      // names deleted inside the open transactions (with a hook); or null
};

enum Quz_RelvarChangeKind {
    RELVAR_INSERT,    // newTuple appended in slot position
    RELVAR_ERASE,     // oldTuple erased from slot position
    RELVAR_UPDATE,    // oldTuple in slot position replaced by newTuple
    RELVAR_REPLACE    // the whole value replaced; oldRelation was it
};

struct Quz_RelvarChange {
    Quz_RelvarChangeKind kind;
    Tcl_WideInt serial;               // the relvar's changeSerial after this change
    int position;                     // the slot changed (not for replace)
    unsigned layout;                  // the value's layout epoch then (Quz_RelationLayoutsEpoch)
    Quz_Tuple *oldTuple;              // erase, update: one reference
    Quz_Tuple *newTuple;              // insert, update: one reference
    Quz_Relation *oldRelation;        // replace: owned
};

// The changes one open transaction made to one relvar, oldest first.
struct Quz_RelvarLog {
    int depth;                        // stack depth of the owning transaction, 1 for the bottom
    int count;
    int capacity;
    Quz_RelvarChange *changes;        // count entries, owned
};

struct Quz_Relvar {
    char *name;                       // fully qualified; the key in relvars and the variable's name
    Tcl_Interp *interp;               // the interpreter of the variable
    Tcl_Obj *relObj;                  // the value object, of Relation type; one reference
    int variableHolds;                // the variable holds relObj (it is gone when its namespace is)
    Quz_PtrVector *savedValues;       // Quz_RelvarLog *, innermost at the back; owned
    Quz_PtrVector *constraints;       // Quz_Constraint * binding this relvar, in order of creation
    Quz_PtrVector *keyCounts;         // Quz_KeyCount * of constraints, told of every change
    Tcl_WideInt changeSerial;         // changes made so far, never reset
    int rollbacks;                    // logs undone so far, never reset
    Quz_RelvarTraceInfo *traces;      // variable traces, newest first; owned
    int activeTraceOp;                // the TRACEOP_* whose traces are running, 0 when none
    Quz_RelvarLog *spareLog;          // a small dropped log, emptied, for the next; owned, or null
    Quz_RelationLayouts *layouts;     // the value's compactions while a log is open; owned
};

// Registry.
Quz_RelvarInfo *Quz_RelvarNewInfo(const char *key, Tcl_Interp *interp);
void Quz_RelvarDeleteInfo(ClientData info, Tcl_Interp *interp);
Quz_Relvar *Quz_RelvarNew(Quz_RelvarInfo *info, const char *fullName, Quz_RelationHeading *heading);
Quz_Relvar *Quz_RelvarFind(Quz_RelvarInfo *info, const char *fullName);
void Quz_RelvarDelete(Quz_RelvarInfo *info, const char *fullName);
Quz_Relvar *Quz_RelvarUnregister(Quz_RelvarInfo *info, const char *fullName);
void Quz_RelvarFree(Quz_Relvar *relvar);

// The relation inside the value object, which must be of Relation type.
inline Quz_Relation *
Quz_RelvarRelation(Quz_Relvar *relvar)
{
    return static_cast<Quz_Relation *>(relvar->relObj->internalRep.otherValuePtr);
}

// Transaction stack.
Quz_Transaction *Quz_RelvarNewTransaction();
void Quz_RelvarDeleteTransaction(Quz_Transaction *trans);
void Quz_RelvarStartTransaction(Quz_RelvarInfo *info, int isSingleCmd);
int Quz_RelvarIsTransOnGoing(Quz_RelvarInfo *info);
int Quz_RelvarTransDepth(Quz_RelvarInfo *info);
int Quz_RelvarTransModifiedRelvar(Quz_RelvarInfo *info, Quz_Relvar *relvar);
int Quz_RelvarStartCommand(Quz_RelvarInfo *info, Quz_Relvar *relvar);
int Quz_RelvarEndTransaction(Quz_RelvarInfo *info, int failed, Tcl_DString *msg);
int Quz_RelvarEndCommand(Quz_RelvarInfo *info, int failed, Tcl_DString *msg);
// Whether relvars and constraints may not be created or deleted now: a
// transaction is open or the hook runs.
int Quz_RelvarSchemaLocked(Quz_RelvarInfo *info);
// The log of the relvar's innermost open transaction that changed it.
Quz_RelvarLog *Quz_RelvarInnermostLog(Quz_Relvar *relvar);

// The hook (see Quz_RelvarHook): set replaces the one before; a null proc
// removes it. Quz_RelvarCallHook runs it, when there is one,
// with changes refused meanwhile. Results: TCL_OK or the hook's TCL_ERROR.
void Quz_RelvarSetHook(Quz_RelvarInfo *info, const Quz_RelvarHook &hook);
int Quz_RelvarCallHook(Quz_RelvarInfo *info, const Quz_RelvarHookCall &call);
// Tells the hook, when there is one, of a constraint about to be deleted:
// outside transactions at once, inside one at the outermost end.
int Quz_RelvarHookConstraintDelete(Quz_RelvarInfo *info, const char *name);

// Changes of a relvar's value, each logged in the innermost transaction
// that changed the relvar (Quz_RelvarStartCommand opened that log). The
// value object must hold the Relation type; each change first moves the
// relvar to a new value object when another holder has the current one.
int Quz_RelvarInsert(Quz_Relvar *relvar, Quz_Tuple *tuple);
void Quz_RelvarErase(Quz_Relvar *relvar, int position);
int Quz_RelvarUpdate(Quz_Relvar *relvar, int position, Tcl_Interp *interp, Tcl_Obj *tupleObj,
                     Quz_ErrorInfo *errorInfo);
void Quz_RelvarSetRelation(Quz_Relvar *relvar, Tcl_Obj *newRelObj);
int Quz_RelvarFindTuple(Quz_Relation *relation, int guess, Quz_Tuple *tuple);
// The relation of the value object, which must be of Relation type, with
// the relvar's record of layouts attached (a value read back from its text
// is a new relation): the one to change by slot.
Quz_Relation *Quz_RelvarSlots(Quz_Relvar *relvar);
void Quz_RelvarRestorePrev(Quz_Relvar *relvar);
void Quz_RelvarDiscardPrev(Quz_Relvar *relvar);

// Trace records. A running call holds each record that it is going to
// call, so that a trace may remove itself or others while it runs.
Quz_RelvarTraceInfo *Quz_RelvarTraceAdd(Quz_Relvar *relvar, int flags, Tcl_Obj *command);
int Quz_RelvarTraceRemove(Quz_Relvar *relvar, int flags, Tcl_Obj *command);
Quz_RelvarTraceInfo *Quz_RelvarTraceListAdd(Quz_RelvarTraceInfo **list, int flags, Tcl_Obj *command);
int Quz_RelvarTraceListRemove(Quz_RelvarTraceInfo **list, int flags, Tcl_Obj *command);
void Quz_RelvarTraceHold(Quz_RelvarTraceInfo *trace);
void Quz_RelvarTraceRelease(Quz_RelvarTraceInfo *trace);

const char *Quz_RelvarVersion();

#endif
