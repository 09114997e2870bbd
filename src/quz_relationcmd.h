// quz_relationcmd.h --
//
//     The ::quz::relation ensemble.

#ifndef QUZ_RELATIONCMD_H
#define QUZ_RELATIONCMD_H

#include <tcl.h>

// Matches Tcl's object command signature, so Tcl_CreateObjCommand can register it directly.
int relationCmd(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

#endif
