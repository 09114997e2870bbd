// main.cpp --
//
//     Entry of the unit tests: makes one interpreter, initialises the package
//     in it (which also sets up the stubs table that all package code goes
//     through), and runs the tests. Death tests re-run this program in a
//     child process, so every child gets its own initialised interpreter.

#undef USE_TCL_STUBS
#include <tcl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int Quz_Init(Tcl_Interp *interp);

Tcl_Interp *quzTestInterp = nullptr;

int
main(int argc, char **argv)
{
    // Children of death tests end in abort() with their records still
    // allocated; a leak report from them would only be noise. The parent has
    // read its own options already, so this reaches the children alone.
    std::string asanOptions = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    asanOptions += asanOptions.empty() ? "detect_leaks=0" : ":detect_leaks=0";
    setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);

    Tcl_FindExecutable(argv[0]);
    quzTestInterp = Tcl_CreateInterp();
    if (Quz_Init(quzTestInterp) != TCL_OK) {
        std::fprintf(stderr, "Quz_Init failed: %s\n", Tcl_GetStringResult(quzTestInterp));
        return 1;
    }

    ::testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int status = RUN_ALL_TESTS();

    Tcl_DeleteInterp(quzTestInterp);
    Tcl_Finalize();
    return status;
}
