// quz_relvarobj.h --
//
//     The script-facing relvar layer: relvar names as scripts give them,
//     creation and deletion of relvars with their guarded Tcl variables, the
//     ends of subcommands and transactions with their results, tuple
//     insertion and update from script values, and the calls of relvar
//     traces.

#ifndef QUZ_RELVAROBJ_H
#define QUZ_RELVAROBJ_H

#include <tcl.h>

#include <functional>

#include "quz_memory.h"
#include "quz_relvar.h"
#include "quz_utils.h"

int Quz_RelvarObjNew(Tcl_Interp *interp, Quz_RelvarInfo *info, const char *name, Quz_RelationHeading *heading);
const char *Quz_RelvarObjResolveName(Tcl_Interp *interp, const char *name, Tcl_DString *out);
void *Quz_RelvarObjLookup(Tcl_Interp *interp, const char *name, const std::function<void *(const char *)> &find,
                          char **fullName);
Quz_Relvar *Quz_RelvarObjFindRelvar(Tcl_Interp *interp, Quz_RelvarInfo *info, const char *name, char **fullName);
int Quz_RelvarObjDelete(Tcl_Interp *interp, Quz_RelvarInfo *info, Tcl_Obj *nameObj);
Quz_Relation *Quz_RelvarObjRelation(Tcl_Interp *interp, Quz_Relvar *relvar);

int Quz_RelvarObjEndCmd(Tcl_Interp *interp, Quz_RelvarInfo *info, int failed);
int Quz_RelvarObjEndTrans(Tcl_Interp *interp, Quz_RelvarInfo *info, int failed);

Tcl_Obj *Quz_RelvarObjInsertTuple(Tcl_Interp *interp, Quz_Relvar *relvar, Tcl_Obj *nameValueList,
                                  Quz_ErrorInfo *errorInfo);
int Quz_RelvarObjUpdateTuple(Tcl_Interp *interp, Quz_Relvar *relvar, Quz_Tuple *tuple, int position, Tcl_Obj *script,
                             Tcl_Obj *tupleVarName, Quz_Relation *updated, Quz_ErrorInfo *errorInfo);

int Quz_RelvarObjDecodeTraceOps(Tcl_Interp *interp, Tcl_Obj *opsList, int *flags);
int Quz_RelvarObjEncodeTraceFlag(Tcl_Interp *interp, int flags, Tcl_Obj **opsList);
int Quz_RelvarObjTraceVarAdd(Tcl_Interp *interp, Quz_Relvar *relvar, Tcl_Obj *ops, Tcl_Obj *command);
int Quz_RelvarObjTraceVarRemove(Tcl_Interp *interp, Quz_Relvar *relvar, Tcl_Obj *ops, Tcl_Obj *command);
int Quz_RelvarObjTraceVarInfo(Tcl_Interp *interp, Quz_Relvar *relvar);
int Quz_RelvarObjTraceEvalAdd(Tcl_Interp *interp, Quz_RelvarInfo *info, Tcl_Obj *command);
int Quz_RelvarObjTraceEvalRemove(Tcl_Interp *interp, Quz_RelvarInfo *info, Tcl_Obj *command);
int Quz_RelvarObjTraceEvalInfo(Tcl_Interp *interp, Quz_RelvarInfo *info);
Tcl_Obj *Quz_RelvarObjExecInsertTraces(Tcl_Interp *interp, Quz_Relvar *relvar, Tcl_Obj *tuple);
int Quz_RelvarObjExecDeleteTraces(Tcl_Interp *interp, Quz_Relvar *relvar, Tcl_Obj *tuple);
Tcl_Obj *Quz_RelvarObjExecUpdateTraces(Tcl_Interp *interp, Quz_Relvar *relvar, Tcl_Obj *oldTuple,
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
    // Rolls back the transactions that scripts began and left open.
    // Results: TCL_OK when there were none, else TCL_ERROR with a message.
    int closeLeftOpen(Tcl_Interp *interp);

private:
    Quz_RelvarInfo *info_;
    int savedDepth_;
    const char *savedCommand_;
    int depth_;
    const char *command_;
};

const char *Quz_RelvarObjVersion();

#endif
