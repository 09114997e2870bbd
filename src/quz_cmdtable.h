// quz_cmdtable.h --
//
//     The shape shared by the ensembles' subcommand tables and their
//     dispatch: an entry is a name (first, as Tcl_GetIndexFromObjStruct
//     expects) and a procedure; tables end with a null name. Also the
//     tables of the option words that subcommands look up.

#ifndef QUZ_CMDTABLE_H
#define QUZ_CMDTABLE_H

#include <tcl.h>

#include "quz_utils.h"

typedef int Quz_SubcommandProc(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

struct Quz_CmdTableEntry {
    const char *name;
    Quz_SubcommandProc *proc;
};

// In a subcommand procedure: whether the argument count `fits`; when it
// does not, reports it with the subcommand's usage text.
inline bool
Quz_CheckArgs(Tcl_Interp *interp, Tcl_Obj *const objv[], bool fits, const char *usage)
{
    if (!fits) {
        Tcl_WrongNumArgs(interp, 2, objv, usage);
    }
    return fits;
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

// A row of a table of option words: the word (first, as
// Tcl_GetIndexFromObjStruct expects) and the enumerator it stands for. Row
// i names enumerator i, which the table's static_assert checks
// (Quz_RowsMatchEnum, terminated: the table ends with a null word).
template <typename Id>
struct Quz_OptionWord {
    const char *name;
    Id id;
};

// Looks `word` up in `table` (unique prefixes accepted); `what` names the
// table in Tcl's message for a word that is not in it.
// Results: TCL_OK with the word's enumerator in *id, or TCL_ERROR.
template <typename Id, size_t N>
inline int
Quz_LookupOption(Tcl_Interp *interp, Tcl_Obj *word, const Quz_OptionWord<Id> (&table)[N], const char *what, Id *id)
{
    int index;
    if (Tcl_GetIndexFromObjStruct(interp, word, table, sizeof(table[0]), what, 0, &index) != TCL_OK) {
        return TCL_ERROR;
    }
    *id = table[index].id;
    return TCL_OK;
}

#endif
