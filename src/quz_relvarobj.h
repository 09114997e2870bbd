// quz_relvarobj.h --
//
//     The script-facing relvar layer: relvar names as scripts give them,
//     creation and deletion of relvars with their guarded Tcl variables, the
//     ends of subcommands and transactions with their results, tuple
//     insertion and update from script values.

#ifndef QUZ_RELVAROBJ_H
#define QUZ_RELVAROBJ_H

#include <tcl.h>

#include <functional>

#include "quz_owner.h"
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

Quz_Tuple *Quz_RelvarObjInsertTuple(Tcl_Interp *interp, Quz_Relvar *relvar, Tcl_Obj *nameValueList,
                                    Quz_ObjOwner *shown, Quz_ErrorInfo *errorInfo);
int Quz_RelvarObjDuplicateTuple(Tcl_Interp *interp, Quz_ErrorInfo *errorInfo, Quz_Tuple *tuple, Tcl_Obj *shown);
int Quz_RelvarObjUpdateTuple(Tcl_Interp *interp, Quz_Relvar *relvar, Quz_Tuple *tuple, int position, Tcl_Obj *script,
                             Tcl_Obj *tupleVarName, Quz_Relation *updated, Quz_ErrorInfo *errorInfo);

const char *Quz_RelvarObjVersion();

#endif
