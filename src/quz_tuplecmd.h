// quz_tuplecmd.h --
//
//     The ::quz::tuple ensemble.

#ifndef QUZ_TUPLECMD_H
#define QUZ_TUPLECMD_H

#include <tcl.h>

int tupleCmd(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

#endif
