// quz_relvarconstraintobj.h --
//
//     The script-facing side of integrity constraints: their creation from
//     subcommand arguments, with every check, and the constraint
//     subcommand's queries and deletion.

#ifndef QUZ_RELVARCONSTRAINTOBJ_H
#define QUZ_RELVARCONSTRAINTOBJ_H

#include <tcl.h>

#include "quz_relvarconstraint.h"

// objv points at the arguments that follow the subcommand word: seven for
// an association, ten or eleven (the first "-complete") for a correlation.
int Quz_RelvarObjCreateAssoc(Tcl_Interp *interp, Tcl_Obj *const objv[], Quz_RelvarInfo *info);
int Quz_RelvarObjCreatePartition(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Quz_RelvarInfo *info);
int Quz_RelvarObjCreateCorrelation(Tcl_Interp *interp, Tcl_Obj *const objv[], Quz_RelvarInfo *info);

Quz_Constraint *Quz_RelvarObjFindConstraint(Tcl_Interp *interp, Quz_RelvarInfo *info, const char *name,
                                            char **fullName);
int Quz_RelvarObjConstraintDelete(Tcl_Interp *interp, Tcl_Obj *name, Quz_RelvarInfo *info);
int Quz_RelvarObjConstraintInfo(Tcl_Interp *interp, Tcl_Obj *nameObj, Quz_RelvarInfo *info);
int Quz_RelvarObjConstraintNames(Tcl_Interp *interp, const char *pattern, Quz_RelvarInfo *info);
int Quz_RelvarObjConstraintMember(Tcl_Interp *interp, Tcl_Obj *relvarNameObj, Quz_RelvarInfo *info);
int Quz_RelvarObjConstraintPath(Tcl_Interp *interp, Tcl_Obj *nameObj, Quz_RelvarInfo *info);

#endif
