// quz.h --
//
//     The package's entry points, exported under the names Tcl's load looks
//     for.

#ifndef QUZ_H
#define QUZ_H

#include <tcl.h>

#define QUZ_PACKAGE_NAME "quz"
#define QUZ_PACKAGE_VERSION "0.8.5"

extern "C" {
DLLEXPORT int Quz_Init(Tcl_Interp *interp);
DLLEXPORT int Quz_SafeInit(Tcl_Interp *interp);
DLLEXPORT int Quz_Unload(Tcl_Interp *interp, int flags);
DLLEXPORT int Quz_SafeUnload(Tcl_Interp *interp, int flags);
}

#endif
