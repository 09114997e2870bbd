// quz.cpp --
//
//     Package entry: registers the Tuple and Relation object types, creates
//     the ::quz namespace with its three ensemble commands, exports them,
//     registers the configuration values and provides the package.

#include "quz.h"

#include "quz_aggregate.h"
#include "quz_relvarhook.h"
#include "quz_sqliteexec.h"
#include "quz_exprloop.h"
#include "quz_relationcmd.h"
#include "quz_relationobj.h"
#include "quz_relvar.h"
#include "quz_relvarcmd.h"
#include "quz_tuplecmd.h"
#include "quz_tupleobj.h"

namespace {

// Adjacent literals join at compile time, so with version 0.8.5 this reads "quz 0.8.5" and follows
// the version macro.
const char rcsid[] = "quz " QUZ_PACKAGE_VERSION;

// Tcl_RegisterConfig takes no count and stops at the null key, so that pair must stay last.
Tcl_Config configTable[] = {
    {"pkgname", QUZ_PACKAGE_NAME},
    {"version", QUZ_PACKAGE_VERSION},
    {"rcsid", rcsid},
    {"copyright", "Copyright (c) 2026 the quz developers. Distributed under the BSD license."},
    {nullptr, nullptr},
};

struct EnsembleCommand {
    const char *name;
    Tcl_ObjCmdProc *proc;
    bool hasRegistry;   // the client data is a new relvar registry
};

// Quz_Init loops over this table, so a row added here is both created and exported.
constexpr EnsembleCommand ensembles[] = {
    {"tuple", tupleCmd, false},
    {"relation", relationCmd, false},
    {"relvar", relvarCmd, true},
};

} // namespace

// Quz_Init --
//     Loading into a namespace ::quz that already exists is allowed: the
//     commands are created in it and exported from it.
extern "C" int
Quz_Init(Tcl_Interp *interp)
{
    if (Tcl_InitStubs(interp, "8.5", 0) == nullptr) {
        return TCL_ERROR;
    }
    Tcl_RegisterObjType(&Quz_TupleObjType);
    Tcl_RegisterObjType(&Quz_RelationObjType);
    // The attribute kinds of their values, found by the type keywords.
    Quz_AttributeRegisterKind(&Quz_TupleKind);
    Quz_AttributeRegisterKind(&Quz_RelationKind);
    // Their texts, made for error parameters without becoming the objects'.
    Quz_ErrorRegisterValueText(&Quz_TupleObjText);
    Quz_ErrorRegisterValueText(&Quz_RelationObjText);

    Tcl_DString name;
    Tcl_DStringInit(&name);
    Tcl_DStringAppend(&name, "::quz", -1);
    Tcl_Namespace *ns = Tcl_FindNamespace(interp, Tcl_DStringValue(&name), nullptr, 0);
    if (ns == nullptr) {
        ns = Tcl_CreateNamespace(interp, Tcl_DStringValue(&name), nullptr, nullptr);
    }
    if (ns == nullptr) {
        Tcl_DStringFree(&name);
        return TCL_ERROR;
    }
    Tcl_DStringAppend(&name, "::", -1);
    int prefixLength = Tcl_DStringLength(&name);
    for (const EnsembleCommand &command : ensembles) {
        Tcl_DStringAppend(&name, command.name, -1);
        ClientData clientData = command.hasRegistry ? Quz_RelvarNewInfo("quz", interp) : nullptr;
        Tcl_CreateObjCommand(interp, Tcl_DStringValue(&name), command.proc, clientData, nullptr);
        if (Tcl_Export(interp, ns, command.name, 0) != TCL_OK) {
            Tcl_DStringFree(&name);
            return TCL_ERROR;
        }
        Tcl_DStringSetLength(&name, prefixLength);
    }
    Tcl_DStringFree(&name);
    Quz_ExprLoopInit(interp);
    // quz::util's aggregates run here, in C: the command lives in the
    // namespace of quz::util (made now when it is not there yet), whose
    // package exports it.
    Tcl_CreateObjCommand(interp, "::quz::util::aggregate", Quz_AggregateCmd, nullptr, nullptr);
    // The entry through which quz::util keeps relvars in a database.
    Tcl_CreateObjCommand(interp, "::quz::util::RelvarHook", Quz_RelvarHookCmd, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "::quz::util::SqliteExec", Quz_SqliteExecCmd, nullptr, nullptr);
    Tcl_RegisterConfig(interp, QUZ_PACKAGE_NAME, configTable, "iso8859-1");
    return Tcl_PkgProvide(interp, QUZ_PACKAGE_NAME, QUZ_PACKAGE_VERSION);
}

extern "C" int
Quz_SafeInit(Tcl_Interp *interp)
{
    // Tcl calls this entry instead of Quz_Init in a safe interpreter, which therefore gets the
    // same full set of commands.
    return Quz_Init(interp);
}

extern "C" int
Quz_Unload(Tcl_Interp *interp, int flags)
{
    return TCL_OK;
}

extern "C" int
Quz_SafeUnload(Tcl_Interp *interp, int flags)
{
    return TCL_OK;
}
