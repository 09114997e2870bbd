// quz_relvarcmd.h --
//
//     The subcommand procedures of ::quz::relvar. Each takes the registry of
//     its interpreter as its fourth argument.

#ifndef QUZ_RELVARCMD_H
#define QUZ_RELVARCMD_H

#include <tcl.h>

#include "quz_relvar.h"

// Declares the relvar subcommands through one shared function type, so that a pointer of a single
// type can refer to whichever of them is to be called.
typedef int Quz_RelvarSubcommandProc(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Quz_RelvarInfo *info);

// The typedef names a function type, not a pointer, so this line declares a function. Its
// definition cannot use the typedef and must spell out the parameters; in C++ a differing list
// defines a separate overload, and calls through this declaration then fail at link time.
Quz_RelvarSubcommandProc RelvarAssociationCmd;
Quz_RelvarSubcommandProc RelvarConstraintCmd;
Quz_RelvarSubcommandProc RelvarCorrelationCmd;
Quz_RelvarSubcommandProc RelvarCreateCmd;
Quz_RelvarSubcommandProc RelvarDeleteCmd;
Quz_RelvarSubcommandProc RelvarDeleteOneCmd;
Quz_RelvarSubcommandProc RelvarEvalCmd;
Quz_RelvarSubcommandProc RelvarInsertCmd;
Quz_RelvarSubcommandProc RelvarIntersectCmd;
Quz_RelvarSubcommandProc RelvarMinusCmd;
Quz_RelvarSubcommandProc RelvarNamesCmd;
Quz_RelvarSubcommandProc RelvarPartitionCmd;
Quz_RelvarSubcommandProc RelvarPathCmd;
Quz_RelvarSubcommandProc RelvarSetCmd;
Quz_RelvarSubcommandProc RelvarTraceCmd;
Quz_RelvarSubcommandProc RelvarTransactionCmd;
Quz_RelvarSubcommandProc RelvarUnionCmd;
Quz_RelvarSubcommandProc RelvarUnsetCmd;
Quz_RelvarSubcommandProc RelvarUpdateCmd;
Quz_RelvarSubcommandProc RelvarUpdateOneCmd;

const char *Quz_RelvarCmdVersion();

#endif
