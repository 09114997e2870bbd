// tclinternal_test.cpp --
//
//     The answers read from Tcl's internal structures: the state of a
//     variable as a name finds it (through links, without running traces),
//     and the imports that lead to a command. On a Tcl release other than
//     the one the module reads, it knows nothing and the tests say so.

#include <string>

#include "quz_tclinternal.h"
#include "quz_tuplecmd.h"
#include "unit.h"

namespace {

void
eval(const char *script)
{
    ASSERT_EQ(TCL_OK, Tcl_Eval(quzTestInterp, script)) << script << ": " << interpResult();
}

TEST(TclInternal, VariablesAsANameFindsThem)
{
    if (!Quz_TclInternalKnown()) {
        GTEST_SKIP() << "not the Tcl release whose structures are read";
    }
    eval("namespace eval ::vt {}; set ::vt::plain 5; array set ::vt::arr {k 1}; set ::vt::traced 1;"
         "trace add variable ::vt::traced write {apply {args {}}}; variable ::vt::declared;"
         "upvar #0 ::vt::plain ::vt::alias; set ::vt::arr(k) 2");
    struct Case {
        const char *name;
        Quz_TclVarState::Kind kind;
        const char *value;   // of a PLAIN variable, or null while unset
    };
    const Case cases[] = {
        {"::vt::none", Quz_TclVarState::ABSENT, nullptr},
        {"::vt::plain", Quz_TclVarState::PLAIN, "5"},
        {"::vt::declared", Quz_TclVarState::PLAIN, nullptr},
        {"::vt::arr", Quz_TclVarState::OTHER, nullptr},
        {"::vt::traced", Quz_TclVarState::OTHER, nullptr},
        {"::vt::alias", Quz_TclVarState::PLAIN, "5"},
    };
    for (const Case &c : cases) {
        Quz_TclVarState state = Quz_TclLookupVar(quzTestInterp, c.name);
        EXPECT_EQ(c.kind, state.kind) << c.name;
        if (c.kind == Quz_TclVarState::PLAIN) {
            EXPECT_STREQ(c.value, state.value ? Tcl_GetString(state.value) : nullptr) << c.name;
        }
    }
    EXPECT_EQ(Quz_TclLookupVar(quzTestInterp, "::vt::plain").identity,
              Quz_TclLookupVar(quzTestInterp, "::vt::alias").identity)
        << "an alias finds the variable it links to";
    EXPECT_EQ(Quz_TclVarState::ABSENT, Quz_TclLookupVar(quzTestInterp, "::vt::none").kind)
        << "looking created nothing";
    eval("namespace delete ::vt");
}

TEST(TclInternal, CommandsThroughTheirImports)
{
    if (!Quz_TclInternalKnown()) {
        GTEST_SKIP() << "not the Tcl release whose structures are read";
    }
    eval("namespace eval ::ct1 {namespace import ::quz::tuple; namespace export tuple};"
         "namespace eval ::ct2 {namespace import ::ct1::tuple}; proc ::ct3 {} {}");
    auto hops = [](const char *name) {
        Tcl_Command command = Tcl_FindCommand(quzTestInterp, name, nullptr, 0);
        return command == nullptr ? -2 : Quz_TclCommandHops(command, tupleCmd);
    };
    EXPECT_EQ(0, hops("::quz::tuple"));
    EXPECT_EQ(1, hops("::ct1::tuple"));
    EXPECT_EQ(2, hops("::ct2::tuple"));
    EXPECT_EQ(-1, hops("::ct3")) << "another command";
    eval("trace add execution ::ct1::tuple enter {apply {args {}}}");
    EXPECT_EQ(-1, hops("::ct2::tuple")) << "an execution trace on the way";
    eval("trace remove execution ::ct1::tuple enter {apply {args {}}}");
    EXPECT_EQ(2, hops("::ct2::tuple"));
    EXPECT_FALSE(Quz_TclInterpTraced(quzTestInterp));
    eval("namespace delete ::ct1 ::ct2; rename ::ct3 {}");
}

} // namespace
