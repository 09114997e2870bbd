// quz_relvartrace.h --
//
//     Relvar traces: operation lists, the trace subcommand's work, and the
//     calls of the variable traces of relvar changes and of the eval traces
//     of transactions. Also what the relvar modules above share with the
//     traces: the scope of a running relvar command, whose end calls eval
//     traces and inside which they run, and the refusal of a value of
//     another heading, which a set trace can give.

#ifndef QUZ_RELVARTRACE_H
#define QUZ_RELVARTRACE_H

#include <tcl.h>

#include "quz_relvar.h"
#include "quz_utils.h"

int Quz_RelvarObjDecodeTraceOps(Tcl_Interp *interp, Tcl_Obj *opsList, int *flags);
int Quz_RelvarObjEncodeTraceFlag(Tcl_Interp *interp, int flags, Tcl_Obj **opsList);

int Quz_RelvarObjTraceVarAdd(Tcl_Interp *interp, Quz_Relvar *relvar, Tcl_Obj *ops, Tcl_Obj *command);
int Quz_RelvarObjTraceVarRemove(Tcl_Interp *interp, Quz_Relvar *relvar, Tcl_Obj *ops, Tcl_Obj *command);
int Quz_RelvarObjTraceVarInfo(Tcl_Interp *interp, Quz_Relvar *relvar);
int Quz_RelvarObjTraceEvalAdd(Tcl_Interp *interp, Quz_RelvarInfo *info, Tcl_Obj *command);
int Quz_RelvarObjTraceEvalRemove(Tcl_Interp *interp, Quz_RelvarInfo *info, Tcl_Obj *command);
int Quz_RelvarObjTraceEvalInfo(Tcl_Interp *interp, Quz_RelvarInfo *info);

// Whether the relvar's traces of the operation `op` (a TRACEOP_* bit) are
// to be called: some watch it, and none of the relvar's traces is running.
// Without them, a change makes nothing for them.
bool Quz_RelvarObjTracesDue(Quz_Relvar *relvar, int op);
Tcl_Obj *Quz_RelvarObjExecInsertTraces(Tcl_Interp *interp, Quz_Relvar *relvar, Tcl_Obj *tuple);
int Quz_RelvarObjExecDeleteTraces(Tcl_Interp *interp, Quz_Relvar *relvar, Tcl_Obj *tuple);
Tcl_Obj *Quz_RelvarObjExecUpdateTraces(Tcl_Interp *interp, Quz_Relvar *relvar, Quz_Tuple *oldTuple,
                                       Tcl_Obj *newTuple);
Tcl_Obj *Quz_RelvarObjExecSetTraces(Tcl_Interp *interp, Quz_Relvar *relvar, Tcl_Obj *newRelation,
                                    Quz_ErrorInfo *errorInfo);
void Quz_RelvarObjExecUnsetTraces(Tcl_Interp *interp, Quz_Relvar *relvar);
void Quz_RelvarObjExecEvalTraces(Tcl_Interp *interp, Quz_RelvarInfo *info, int isBegin, int level);

int Quz_RelvarObjHeadingNotEqual(Tcl_Interp *interp, Quz_ErrorInfo *errorInfo, char *text);

// Quz_RelvarScope --
//     The transactions open when a relvar command starts its work (its own
//     included), kept from the scripts that the command runs for as long as
//     it runs: their transaction end or rollback cannot close them.
class Quz_RelvarScope {
public:
    Quz_RelvarScope(Quz_RelvarInfo *info, const char *command);
    ~Quz_RelvarScope();
    Quz_RelvarScope(const Quz_RelvarScope &) = delete;
    Quz_RelvarScope &operator=(const Quz_RelvarScope &) = delete;
    // Rolls back the transactions that scripts began and left open, each
    // after its eval traces.
    // Results: TCL_OK when there were none, else TCL_ERROR with a message.
    int closeLeftOpen(Tcl_Interp *interp);

private:
    Quz_RelvarInfo *info_;
    int savedDepth_;
    const char *savedCommand_;
    int depth_;
    const char *command_;
};

#endif
