// bareloop.cpp --
//
//     A loadable extension for the benchmarks only: the least work that a
//     restriction by a Tcl expression must do, timed beside restrict and
//     restrictwith. One command,
//
//         benchloop::restrict names rows expr
//
//     sets, for each row (a list of values, one per name), the variable of
//     each name to its value and evaluates the expression, in the caller's
//     scope; it returns how many rows the expression passes. The floors of
//     other cases are in floors.cpp.

#include <tcl.h>

#include <vector>

namespace {

int
RestrictCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 4) {
        Tcl_WrongNumArgs(interp, 1, objv, "names rows expr");
        return TCL_ERROR;
    }
    int namec, rowc;
    Tcl_Obj **namev, **rowv;
    if (Tcl_ListObjGetElements(interp, objv[1], &namec, &namev) != TCL_OK ||
        Tcl_ListObjGetElements(interp, objv[2], &rowc, &rowv) != TCL_OK) {
        return TCL_ERROR;
    }
    // Fresh name objects, as restrictwith makes them: Tcl caches a
    // variable's lookup in its name object.
    std::vector<Tcl_Obj *> names;
    for (int i = 0; i < namec; ++i) {
        names.push_back(Tcl_NewStringObj(Tcl_GetString(namev[i]), -1));
        Tcl_IncrRefCount(names.back());
    }
    Tcl_Obj *expr = objv[3];
    Tcl_IncrRefCount(expr);
    int passed = 0;
    int status = TCL_OK;
    for (int r = 0; r < rowc && status == TCL_OK; ++r) {
        int valuec;
        Tcl_Obj **valuev;
        status = Tcl_ListObjGetElements(interp, rowv[r], &valuec, &valuev);
        for (int i = 0; i < namec && i < valuec && status == TCL_OK; ++i) {
            if (Tcl_ObjSetVar2(interp, names[i], nullptr, valuev[i], TCL_LEAVE_ERR_MSG) == nullptr) {
                status = TCL_ERROR;
            }
        }
        int pass = 0;
        if (status == TCL_OK) {
            status = Tcl_ExprBooleanObj(interp, expr, &pass);
        }
        passed += pass;
    }
    Tcl_DecrRefCount(expr);
    for (Tcl_Obj *name : names) {
        Tcl_DecrRefCount(name);
    }
    if (status == TCL_OK) {
        Tcl_SetObjResult(interp, Tcl_NewIntObj(passed));
    }
    return status;
}

} // namespace

void Benchloop_InitFloors(Tcl_Interp *interp);

extern "C" int
Benchloop_Init(Tcl_Interp *interp)
{
    if (Tcl_InitStubs(interp, "8.6", 0) == nullptr) {
        return TCL_ERROR;
    }
    Tcl_CreateObjCommand(interp, "benchloop::restrict", RestrictCmd, nullptr, nullptr);
    Benchloop_InitFloors(interp);
    return Tcl_PkgProvide(interp, "benchloop", "1.0");
}
