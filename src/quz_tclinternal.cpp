// quz_tclinternal.cpp --
//
//     Answers read from Tcl's internal structures (tclInt.h), given only on
//     the Tcl release these lines were written against. Every other module
//     of the package uses Tcl's public interface alone.

#include "quz_tclinternal.h"

#include <cstring>

#ifdef QUZ_HAVE_TCLINT
#include <tclInt.h>
#endif

#ifdef QUZ_HAVE_TCLINT

namespace {

// The structures read here are those of this release, with 64-bit longs.
constexpr int knownMajor = 8, knownMinor = 6, knownPatch = 13;

bool
checkVersion()
{
    int major, minor, patch, type;
    Tcl_GetVersion(&major, &minor, &patch, &type);
    return sizeof(long) == 8 && major == knownMajor && minor == knownMinor && patch == knownPatch &&
           type == TCL_FINAL_RELEASE && std::strcmp(TCL_PATCH_LEVEL, "8.6.13") == 0;
}

Interp *
internal(Tcl_Interp *interp)
{
    return reinterpret_cast<Interp *>(interp);
}

} // namespace

bool
Quz_TclInternalKnown()
{
    static const bool known = checkVersion();
    return known;
}

Quz_TclVarState
Quz_TclLookupVar(Tcl_Interp *interp, const char *name)
{
    Var *array = nullptr;
    // No creation and no message: the lookup changes nothing.
    Var *var = TclLookupVar(interp, name, nullptr, 0, nullptr, 0, 0, &array);
    if (var == nullptr) {
        return {Quz_TclVarState::ABSENT, nullptr, nullptr};
    }
    if (TclIsVarArray(var) || TclIsVarArrayElement(var) || TclIsVarLink(var) || TclIsVarDeadHash(var) ||
        (var->flags & (VAR_ALL_TRACES | VAR_TRACE_ACTIVE | VAR_SEARCH_ACTIVE)) != 0 || array != nullptr) {
        return {Quz_TclVarState::OTHER, nullptr, nullptr};
    }
    // Read here rather than through Tcl_ObjGetVar2, which records an error
    // code for an unset variable even when asked for no message.
    return {Quz_TclVarState::PLAIN, var, TclIsVarUndefined(var) ? nullptr : var->value.objPtr};
}

int
Quz_TclCommandHops(Tcl_Command command, Tcl_ObjCmdProc *proc)
{
    // Deeper chains of imports than this are not followed.
    constexpr int maxHops = 8;
    Command *cmd = reinterpret_cast<Command *>(command);
    for (int hops = 0; hops <= maxHops; ++hops) {
        if ((cmd->flags & (CMD_HAS_EXEC_TRACES | CMD_IS_DELETED)) != 0) {
            return -1;
        }
        if (TclGetOriginalCommand(reinterpret_cast<Tcl_Command>(cmd)) == nullptr) {
            return cmd->objProc == proc ? hops : -1;
        }
        // An imported command: its client data leads to the next command.
        cmd = static_cast<ImportedCmdData *>(cmd->objClientData)->realCmdPtr;
    }
    return -1;
}

bool
Quz_TclInterpTraced(Tcl_Interp *interp)
{
    return internal(interp)->tracePtr != nullptr;
}

bool
Quz_TclInterrupted(Tcl_Interp *interp)
{
    Interp *iPtr = internal(interp);
    return TclCanceled(iPtr) || TclAsyncReady(iPtr);
}

void
Quz_TclAddCommandCount(Tcl_Interp *interp, int count)
{
    internal(interp)->cmdCount += count;
}

#else

// Built without Tcl's private headers: nothing is known.

bool
Quz_TclInternalKnown()
{
    return false;
}

Quz_TclVarState
Quz_TclLookupVar(Tcl_Interp *, const char *)
{
    return {Quz_TclVarState::OTHER, nullptr, nullptr};
}

int
Quz_TclCommandHops(Tcl_Command, Tcl_ObjCmdProc *)
{
    return -1;
}

bool
Quz_TclInterpTraced(Tcl_Interp *)
{
    return true;
}

bool
Quz_TclInterrupted(Tcl_Interp *)
{
    return true;
}

void
Quz_TclAddCommandCount(Tcl_Interp *, int)
{
}

#endif
