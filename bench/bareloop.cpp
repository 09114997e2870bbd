// bareloop.cpp --
//
//     A loadable extension for the benchmarks only: the least work that a
//     restriction or an extension by a Tcl expression must do, timed beside
//     restrict, restrictwith and extend. The commands
//
//         benchloop::restrict names rows expr
//         benchloop::extend names rows expr
//
//     set, for each row (a list of values, one per name), the variable of
//     each name to its value and evaluate the expression, in the caller's
//     scope; restrict returns how many rows the expression passes, extend
//     the list of the expression's values. The command
//
//         benchloop::update name value script count
//
//     is the least work of an update by key outside its script, timed
//     beside relvar updateone: count times, it sets the variable to a copy
//     of the value (made by the value's type), evaluates the script and
//     unsets the variable. The floors of other cases are in floors.cpp.

#include <tcl.h>

#include <vector>

namespace {

// Sets, for each row, the variable of each name to its value and evaluates
// `expr` in the caller's scope, handing each result to `take`.
template <typename Take>
int
EachRow(Tcl_Interp *interp, Tcl_Obj *nameList, Tcl_Obj *rowList, Tcl_Obj *expr, Take take)
{
    int namec, rowc;
    Tcl_Obj **namev, **rowv;
    if (Tcl_ListObjGetElements(interp, nameList, &namec, &namev) != TCL_OK ||
        Tcl_ListObjGetElements(interp, rowList, &rowc, &rowv) != TCL_OK) {
        return TCL_ERROR;
    }
    // Fresh name objects, as the package makes them: Tcl caches a
    // variable's lookup in its name object.
    std::vector<Tcl_Obj *> names;
    for (int i = 0; i < namec; ++i) {
        names.push_back(Tcl_NewStringObj(Tcl_GetString(namev[i]), -1));
        Tcl_IncrRefCount(names.back());
    }
    Tcl_IncrRefCount(expr);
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
        Tcl_Obj *result = nullptr;
        if (status == TCL_OK) {
            status = Tcl_ExprObj(interp, expr, &result);
        }
        if (status == TCL_OK) {
            status = take(result);
            Tcl_DecrRefCount(result);
        }
    }
    Tcl_DecrRefCount(expr);
    for (Tcl_Obj *name : names) {
        Tcl_DecrRefCount(name);
    }
    return status;
}

// benchloop::restrict names rows expr: how many rows pass the expression.
int
RestrictCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 4) {
        Tcl_WrongNumArgs(interp, 1, objv, "names rows expr");
        return TCL_ERROR;
    }
    int passed = 0;
    int status = EachRow(interp, objv[1], objv[2], objv[3], [&](Tcl_Obj *result) {
        int pass = 0;
        int code = Tcl_GetBooleanFromObj(interp, result, &pass);
        passed += pass;
        return code;
    });
    if (status == TCL_OK) {
        Tcl_SetObjResult(interp, Tcl_NewIntObj(passed));
    }
    return status;
}

// benchloop::extend names rows expr: the list of the expression's values.
int
ExtendCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 4) {
        Tcl_WrongNumArgs(interp, 1, objv, "names rows expr");
        return TCL_ERROR;
    }
    Tcl_Obj *values = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(values);
    int status = EachRow(interp, objv[1], objv[2], objv[3],
                         [&](Tcl_Obj *result) { return Tcl_ListObjAppendElement(interp, values, result); });
    if (status == TCL_OK) {
        Tcl_SetObjResult(interp, values);
    }
    Tcl_DecrRefCount(values);
    return status;
}

// benchloop::update name value script count: the script's last result.
int
UpdateCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    int count;
    if (objc != 5) {
        Tcl_WrongNumArgs(interp, 1, objv, "name value script count");
        return TCL_ERROR;
    }
    if (Tcl_GetIntFromObj(interp, objv[4], &count) != TCL_OK) {
        return TCL_ERROR;
    }
    // The words are used as given, as relvar updateone uses its own.
    Tcl_Obj *name = objv[1];
    Tcl_Obj *script = objv[3];
    int status = TCL_OK;
    for (int i = 0; i < count && status == TCL_OK; ++i) {
        if (Tcl_ObjSetVar2(interp, name, nullptr, Tcl_DuplicateObj(objv[2]), TCL_LEAVE_ERR_MSG) == nullptr) {
            return TCL_ERROR;
        }
        status = Tcl_EvalObjEx(interp, script, 0);
        Tcl_UnsetVar2(interp, Tcl_GetString(name), nullptr, 0);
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
    Tcl_CreateObjCommand(interp, "benchloop::extend", ExtendCmd, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "benchloop::update", UpdateCmd, nullptr, nullptr);
    Benchloop_InitFloors(interp);
    return Tcl_PkgProvide(interp, "benchloop", "1.0");
}
