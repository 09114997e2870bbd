// quz_tclinternal.h --
//
//     The few questions about an interpreter that Tcl's public interface
//     cannot answer: whether a variable is traced or aliased, whether a
//     command is reached through traced imports, whether interpreter-wide
//     traces are set or a cancel is pending, and the command count. They
//     are answered from Tcl's internal structures, which change between
//     releases: the answers are given only when the running Tcl is the
//     exact release this module was written against (Quz_TclInternalKnown);
//     on any other, callers take the path that needs none of them.

#ifndef QUZ_TCLINTERNAL_H
#define QUZ_TCLINTERNAL_H

#include <tcl.h>

// Quz_TclInternalKnown --
//     Whether the running Tcl is the release whose internal structures
//     this module reads (checked once, against Tcl_GetVersion).
bool Quz_TclInternalKnown();

// What a variable name finds in the current scope, found as
// Tcl_ObjSetVar2 and Tcl_ObjGetVar2 with no flags find it, through
// upvar links, without running any trace.
struct Quz_TclVarState {
    enum Kind {
        ABSENT,   // no variable: setting it creates a new, untraced one
        PLAIN,    // a scalar or an unset variable, no trace set or running
        OTHER,    // an array, an array element, traced, or going away
    };
    Kind kind;
    const void *identity;   // the variable itself (PLAIN): names that find
                            // the same one are aliases of each other
    Tcl_Obj *value;         // its value (PLAIN), or null while it is unset
};

// Quz_TclLookupVar --
//     The state of the variable `name` (a plain name: no namespace
//     qualifiers, no array element) in the current scope.
Quz_TclVarState Quz_TclLookupVar(Tcl_Interp *interp, const char *name);

// Quz_TclCommandHops --
//     Follows `command` through the imports that lead to it to the command
//     it stands for.
// Results:
//     The number of imports followed when that command's procedure is
//     `proc` and none of the commands on the way has an execution trace;
//     else -1.
int Quz_TclCommandHops(Tcl_Command command, Tcl_ObjCmdProc *proc);

// Whether the interpreter has interpreter-wide execution traces.
bool Quz_TclInterpTraced(Tcl_Interp *interp);

// Whether the interpreter should stop or look up soon: a cancel is
// pending, or an asynchronous handler is ready to run.
bool Quz_TclInterrupted(Tcl_Interp *interp);

// Adds `count` to the interpreter's command count ([info cmdcount]).
void Quz_TclAddCommandCount(Tcl_Interp *interp, int count);

#endif
