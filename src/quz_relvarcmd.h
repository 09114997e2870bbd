// quz_relvarcmd.h --
//
//     The ::quz::relvar ensemble.

#ifndef QUZ_RELVARCMD_H
#define QUZ_RELVARCMD_H

#include <tcl.h>

// Declares relvarCmd with the signature that Tcl_CreateObjCommand takes, so it can be registered
// directly.
int relvarCmd(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

const char *Quz_RelvarCmdVersion();

#endif
