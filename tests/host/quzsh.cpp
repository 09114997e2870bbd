// quzsh.cpp --
//
//     A minimal tclsh with the package linked in statically, for running the
//     script tests under the sanitizers. `quzsh file ?arg ...?` evaluates the
//     file like tclsh does; the interpreter is deleted before the process
//     ends, so that anything the package failed to free shows as a leak.

#undef USE_TCL_STUBS
#include <tcl.h>

#include <cstdio>

extern "C" int Quz_Init(Tcl_Interp *interp);
extern "C" int Quz_SafeInit(Tcl_Interp *interp);

int
main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s script ?arg ...?\n", argv[0]);
        return 2;
    }
    Tcl_FindExecutable(argv[0]);
    Tcl_Interp *interp = Tcl_CreateInterp();
    int code = Tcl_Init(interp);
    if (code == TCL_OK) {
        Tcl_StaticPackage(nullptr, "Quz", Quz_Init, Quz_SafeInit);
        Tcl_Eval(interp, "package ifneeded quz 0.8.5 {load {} Quz}");
        Tcl_Obj *args = Tcl_NewListObj(0, nullptr);
        for (int i = 2; i < argc; ++i) {
            Tcl_ListObjAppendElement(nullptr, args, Tcl_NewStringObj(argv[i], -1));
        }
        Tcl_SetVar2Ex(interp, "argv", nullptr, args, TCL_GLOBAL_ONLY);
        Tcl_SetVar2Ex(interp, "argc", nullptr, Tcl_NewIntObj(argc - 2), TCL_GLOBAL_ONLY);
        Tcl_SetVar2Ex(interp, "argv0", nullptr, Tcl_NewStringObj(argv[1], -1), TCL_GLOBAL_ONLY);
        code = Tcl_EvalFile(interp, argv[1]);
    }
    if (code != TCL_OK) {
        std::fprintf(stderr, "%s\n", Tcl_GetVar2(interp, "errorInfo", nullptr, TCL_GLOBAL_ONLY));
    }
    Tcl_DeleteInterp(interp);
    Tcl_Finalize();
    return code == TCL_OK ? 0 : 1;
}
