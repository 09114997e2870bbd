// quz_cmdtable.h --
//
//     The shape shared by the ensembles' subcommand tables and their
//     dispatch: an entry is a name (first, as Tcl_GetIndexFromObjStruct
//     expects) and a procedure; tables end with a null name.

#ifndef QUZ_CMDTABLE_H
#define QUZ_CMDTABLE_H

#include <tcl.h>

typedef int Quz_SubcommandProc(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

struct Quz_CmdTableEntry {
    const char *name;
    Quz_SubcommandProc *proc;
};

// In a subcommand procedure: unless `condition` holds for the argument
// count, report it with the subcommand's usage text and return.
#define QUZ_CHECK_ARGS(condition, usage)                        \
    if (!(condition)) {                                         \
        Tcl_WrongNumArgs(interp, 2, objv, usage);               \
        return TCL_ERROR;                                       \
    }

// Looks the subcommand word up in `table` and runs its procedure with the
// unchanged argument vector, followed by any `extra` arguments (the relvar
// procedures take their registry).
template <typename Entry, typename... Extra>
inline int
Quz_DispatchSubcommand(const Entry *table, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[],
                       Extra... extra)
{
    if (objc < 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "subcommand ?arg? ...");
        return TCL_ERROR;
    }
    int index;
    if (Tcl_GetIndexFromObjStruct(interp, objv[1], table, sizeof(Entry), "subcommand", 0, &index) !=
        TCL_OK) {
        return TCL_ERROR;
    }
    return table[index].proc(interp, objc, objv, extra...);
}

#endif
