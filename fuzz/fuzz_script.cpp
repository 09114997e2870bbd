// fuzz_script.cpp --
//
//     A small script driver. The input bytes choose a sequence of steps:
//     tuple and relation subcommands whose arguments are drawn from a pool of
//     values, new strings taken from the input, lists built from pool values,
//     conversions of pool values to other Tcl types (as llength, string
//     length, dict size or expr would do them in a script), duplicates,
//     variables put in every state a script can give them (arrays, aliases,
//     traces that fail, shimmer, replace, unset or reassign), and values
//     whose texts would pass Tcl's limit. The pool starts from a fixed set of
//     seed values and words and takes in every command result. An argument
//     is mostly any pool value, now and then one chosen to make sense: a
//     value of the command's type, an earlier argument again (the same
//     object), the value of a variable, an attribute name or a name-value
//     list of the first argument's heading.
//
//     Errors are fine. Crashes, sanitizer reports, leaks, values whose
//     canonical text does not read back, broken relation invariants and
//     values that change behind the driver's back are not: every Tuple or
//     Relation result is checked like the other targets check converted
//     text, and every value the driver holds after each step.
//
//     The commands run in a call frame of their own, so that the variables
//     that tuple update, relation array and the assign subcommands set are
//     gone when the input ends. A command that could set a variable outside
//     that frame (a name with :: that does not lead into the namespace
//     nothing creates) is left out.
//
//     Relvar subcommands work on a few fixed relvar names, with expressions
//     and scripts from a fixed set that read and change relvars, open,
//     end and leave transactions, and fail. Each input starts with the
//     relvars R and S; at its end every transaction still open is rolled
//     back and every relvar unset. Relvar traces are added and removed with
//     the trace subcommand; their command prefixes come from a fixed set too.
//     Nesting steps nest relvar transactions three deep (inner commits,
//     caught errors, rollbacks) around changes that keep or break the
//     constraints they create. After every step each constraint's key
//     counts agree with a recount, its check from the changes agrees with
//     its full evaluation whenever it finds that it holds, and outside
//     transactions it holds.
//
//     With QUZ_FUZZ_TRACE=FILE the steps of the last input run are written
//     to FILE as a Tcl script (pool slots are the variables p0, p1, ...) that
//     replays the input in tclsh: see fuzz/README.md.

#include "fuzz_common.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "quz_constraintkeys.h"
#include "quz_relationobj.h"
#include "quz_relvar.h"
#include "quz_relvarconstraint.h"
#include "quz_tupleobj.h"

// Tcl's call frames, exported by libtcl but declared only in its private
// headers.
extern "C" int Tcl_PushCallFrame(Tcl_Interp *interp, Tcl_CallFrame *framePtr, Tcl_Namespace *nsPtr,
                                 int isProcCallFrame);
extern "C" void Tcl_PopCallFrame(Tcl_Interp *interp);

namespace {

const char *const seedValues[] = {
    "Tuple {} {}",
    "Tuple {a int b string} {a 1 b x}",
    "Tuple {name string age int} {name Fred age 42}",
    "Tuple {a {Tuple {x int}}} {a {x 1}}",
    "Tuple {a double b list c dict} {a 1.5 b {p q} c {k v}}",
    "Tuple {r {Relation {X int} X} t {Tuple {}}} {r {{X 1} {X 2}} t {}}",
    "Tuple {A int B string} {B y A 2}",
    "Relation {} {{}} {}",
    "Relation {} {{}} {{}}",
    "Relation {A int B string} A {{A 1 B x} {A 2 B y}}",
    "Relation {A int B string C int} {A {B C}} {{A 1 B x C 1} {A 2 B y C 2}}",
    "Relation {A int R {Relation {X int} X}} A {{A 1 R {{X 1}}} {A 2 R {}}}",
    "Relation {A int T {Tuple {x int y string}}} {{A T}} {{A 1 T {x 1 y a}} {A 1 T {y b x 2}}}",
    "Relation {K string V int} K {{K a V 1} {K b V 2} {K c V 3}}",
    "Relation {X int} X {{X 1} {X 2} {X 3}}",
    "Relation {A int B int} {{A B}} {{A 1 B 2} {A 2 B 1}}",
    "Relation {B string A int} A {{A 3 B z}}",
    "Relation {A int} {{}} {{A 5}}",
    "Tuple {x int} {x 0x10}",
    "Tuple {x int y int} {y 2 x 1}",
    "Relation {X int} X {{X 0x1}}",
    "Relation {T {Tuple {x int}}} T {{T {x 1}}}",
    // Equal values written differently, and numbers at the edges of their types.
    "Relation {b boolean} b {{b yes} {b 0}}",
    "Tuple {b boolean c boolean} {b on c FALSE}",
    "Relation {d double} d {{d -0.0} {d 1e300}}",
    "Relation {d double k int} k {{d NaN k 1} {d -nan k 2} {d Inf k 3}}",
    "Tuple {d double e double} {d 0.0 e -0}",
    "Relation {i int} i {{i 9223372036854775807} {i -9223372036854775808}}",
    "Relation {T {Tuple {x int y int}}} T {{T {x 1 y 2}} {T {y 1 x 2}}}",
    "Relation {T {Tuple {y int x int}}} T {{T {y 2 x 1}}}",
    "Relation {R {Relation {x int} x}} R {{R {{x 1} {x 2}}} {R {}}}",
    "Tuple {R {Relation {x int} x} T {Tuple {y int x int}}} {T {x 1 y 2} R {{x 2} {x 1}}}",
    // Attributes named like the driver's variables, assigned to them.
    "Tuple {v0 int v1 string arr string} {v0 1 v1 x arr y}",
    "Relation {arr int v2 {Tuple {a int}}} arr {{arr 1 v2 {a 1}}}",
    "Tuple {nosuch::v int A int} {nosuch::v 1 A 2}",
    "Relation {arr(k) int v0 {Relation {X int} X}} arr(k) {{arr(k) 1 v0 {{X 1}}}}",
};

const char *const seedWords[] = {
    // Each word is one argument as a command receives it: "x int" is an
    // attribute list, "A B" two identifiers, "{A B}" one identifier of two
    // attributes.
    "A", "B", "C", "K", "V", "X", "R", "T", "a", "b", "x", "y", "r", "t", "name", "",
    "a b", "int", "string", "double", "list", "dict", "boolean", "bytearray",
    "Tuple {x int}", "Relation {X int} X", "Tuple", "Relation", "1", "2", "0x10", "-1",
    "1.5", "x 1", "A 1 B x", "A 9 B q", "{X 1}", "X 4", "A B", "{A B}", "{A} {B C}",
    "==", "!=", "<", "<=", ">", ">=", "subsetof", "equal", "{", "}", "\\",
    "a int", "A int B string", "a 1", "a y", "x int y string",
    "Tuple {B string A int}", "Tuple {A int B string}", "Relation {B string A int} A",
    "Relation {A int B string} A", "deg", "-ascending", "T {Tuple {x int}}",
    "R {Relation {X int} X}", "x 16", "T {x 16}", "{x 16}",
    "yes", "true", "on", "No", "off", "TRUE", "0.0", "-0.0", "-0", "NaN", "nan", "Inf", "-Inf",
    "-NaN", "NaN(1234)", "d NaN", "d -nan",
    "9223372036854775807", "-9223372036854775808", "9223372036854775808", "18446744073709551615",
    "-9223372036854775809", "0xffffffffffffffff", "b boolean", "d double", "i int", "b yes", "d -0.0",
    "i 18446744073709551616", "T {y 2 x 1}", "R {{x 2} {x 1}}", "Tuple {y int x int}",
    "v0", "v1", "arr", "arr(k)", "nosuch::v", "{A v0}", "{A arr}", "{B nosuch::v}", "{v0 arr(k)}",
};

// The variables a command may be given: locals of the driver's frame (the
// first four may also become arrays), an element, and names in a namespace
// that does not exist, which no variable can be set in.
const char *const varNames[] = {"v0", "v1", "v2", "arr", "arr(k)", "nosuch::v", "::nosuch::v"};
constexpr int varCount = sizeof(varNames) / sizeof(varNames[0]);
constexpr int scalarCount = 4;
const char nowhere[] = "nosuch";   // a namespace that nothing creates

// What a read or write trace does: fail, shimmer, replace, unset or reassign
// a value. Run in the driver's frame (uplevel 1 from the trace's lambda).
const char *const traceScripts[] = {
    "error vetoed", "catch {llength $v0}", "catch {llength $v1}", "catch {string length $v2}",
    "catch {dict size $arr(k)}", "set v0 notatuple", "set v1 {Tuple {a int} {a 1}}", "unset -nocomplain v0",
    "unset -nocomplain v1", "catch {set v0 $v1}", "catch {set v1 $v2}", "catch {set v2 $v0}",
    "unset -nocomplain arr; set arr 1", "array set arr {k 2}", "catch {unset arr(k)}",
    "catch {::quz::relation cardinality $v0}",
};
const char *const traceOps[] = {"read", "write", "{read write}"};

constexpr size_t poolLimit = 256;
constexpr int maxSteps = 48;
constexpr int sizeLimit = 1 << 16;   // values with longer texts are not kept in the pool

// Big values share one string of bigStringLength bytes between 64 and 130
// times: their texts pass Tcl's limit of 2^31 - 1 bytes (with 128 and more,
// 2^32 too, where a length summed in 32 bits wraps to a small number).
constexpr int bigStringLength = 1 << 25;
constexpr int minBigCopies = 64;
constexpr int maxBigCopies = 130;
constexpr size_t bigLimit = 4;   // big values kept at a time

// A command that measures or writes the text of a big value scans gigabytes,
// seconds of work: the driver spends at most 1/bigShare of the process's time
// on big values. The first input of a process always runs them, so that an
// input replayed on its own does all it did.
constexpr int bigShare = 20;
constexpr int maxBigSteps = 2;   // per input: each may take seconds
using Clock = std::chrono::steady_clock;
const Clock::time_point processStart = Clock::now();
Clock::duration bigTime{};
bool firstInput = true;

bool
bigAllowed()
{
    return firstInput || bigTime * bigShare < Clock::now() - processStart;
}

// VALUE: a pool value; VARNAME: one of varNames; TARGET: what assign takes
// after the value (a pool value, an attribute name of the value, or an
// attribute and one of varNames); SCRIPT, EXPR: one of the fixed loop bodies
// and expressions below (never input text, which could run any command);
// RELVAR, RELVAR_SCRIPT: one of the relvar names and relvar scripts further
// below; RELVAR_TRACE_*: the words of the relvar trace subcommand, its
// command prefixes a fixed set too.
enum ArgKind {
    VALUE, VARNAME, TARGET, SCRIPT, EXPR, RELVAR, RELVAR_SCRIPT,
    RELVAR_TRACE_OPTION, RELVAR_TRACE_TYPE, RELVAR_TRACE_OPS, RELVAR_TRACE_PREFIX
};

const char *const loopScripts[] = {
    "", "break", "continue", "error boom", "return -code return x", "set v1 $v0",
    "unset -nocomplain v0", "llength $v0", "set v2 [string length $v0]", "array set arr {a 1}",
    "unset -nocomplain arr; set arr 1", "::quz::relation cardinality $v0", "::quz::tuple degree $v0",
    "::quz::relation foreach v1 $v0 {::quz::relation cardinality $v1}",
};
const char *const loopExprs[] = {
    "1", "0", "$v0 ne {}", "[string length $v0] > 40", "[llength $v0] % 2",
    "[unset -nocomplain v0] eq {}", "[::quz::tuple degree $v0] > 1", "$A > 1", "$B eq {x}",
    "$X % 2 == 0", "[info exists arr]", "1 +", "[error boom]",
};

// The argument pattern of a subcommand: `fixed` kinds, then between
// `minRepeat` and `maxRepeat` repetitions of the `repeat` kinds.
struct Shape {
    const char *name;
    std::vector<ArgKind> fixed;
    std::vector<ArgKind> repeat;
    int minRepeat;
    int maxRepeat;
};

const std::vector<Shape> tupleShapes = {
    {"assign", {VALUE}, {TARGET}, 0, 3},
    {"attributes", {VALUE}, {}, 0, 0},
    {"create", {VALUE, VALUE}, {}, 0, 0},
    {"degree", {VALUE}, {}, 0, 0},
    {"eliminate", {VALUE}, {VALUE}, 0, 3},
    {"equal", {VALUE, VALUE}, {}, 0, 0},
    {"extend", {VALUE}, {VALUE, VALUE, VALUE}, 0, 2},
    {"extract", {VALUE}, {VALUE}, 1, 3},
    {"get", {VALUE}, {}, 0, 0},
    {"heading", {VALUE}, {}, 0, 0},
    {"project", {VALUE}, {VALUE}, 0, 3},
    {"relation", {VALUE}, {VALUE}, 0, 1},
    {"rename", {VALUE}, {VALUE, VALUE}, 0, 2},
    {"unwrap", {VALUE, VALUE}, {}, 0, 0},
    {"update", {VARNAME}, {VALUE, VALUE}, 0, 2},
    {"wrap", {VALUE, VALUE, VALUE}, {}, 0, 0},
};

const std::vector<Shape> relationShapes = {
    {"array", {VALUE, VARNAME}, {VALUE, VALUE}, 0, 1},
    {"assign", {VALUE}, {TARGET}, 0, 3},
    {"attributes", {VALUE}, {}, 0, 0},
    {"body", {VALUE}, {}, 0, 0},
    {"cardinality", {VALUE}, {}, 0, 0},
    {"choose", {VALUE}, {VALUE, VALUE}, 1, 2},
    {"compose", {VALUE, VALUE}, {VALUE, VALUE, VALUE}, 0, 2},
    {"create", {VALUE, VALUE}, {VALUE}, 0, 3},
    {"degree", {VALUE}, {}, 0, 0},
    {"dict", {VALUE}, {VALUE, VALUE}, 0, 1},
    {"divide", {VALUE, VALUE, VALUE}, {}, 0, 0},
    {"eliminate", {VALUE}, {VALUE}, 0, 3},
    {"emptyof", {VALUE}, {}, 0, 0},
    {"extract", {VALUE}, {VALUE}, 1, 3},
    {"foreach", {VARNAME, VALUE}, {VALUE}, 0, 2},
    {"group", {VALUE, VALUE}, {VALUE}, 0, 3},
    {"heading", {VALUE}, {}, 0, 0},
    {"identifiers", {VALUE}, {}, 0, 0},
    {"include", {VALUE}, {VALUE}, 0, 3},
    {"intersect", {VALUE, VALUE}, {VALUE}, 0, 2},
    {"is", {VALUE, VALUE, VALUE}, {}, 0, 0},
    {"isempty", {VALUE}, {}, 0, 0},
    {"isnotempty", {VALUE}, {}, 0, 0},
    {"join", {VALUE, VALUE}, {VALUE, VALUE, VALUE}, 0, 2},
    {"list", {VALUE}, {VALUE}, 0, 1},
    {"minus", {VALUE, VALUE}, {}, 0, 0},
    {"project", {VALUE}, {VALUE}, 0, 3},
    {"reidentify", {VALUE}, {VALUE}, 1, 3},
    {"rename", {VALUE}, {VALUE, VALUE}, 0, 2},
    {"restrict", {VALUE, VARNAME, EXPR}, {}, 0, 0},
    {"restrictwith", {VALUE, EXPR}, {}, 0, 0},
    {"semijoin", {VALUE, VALUE}, {VALUE, VALUE, VALUE}, 0, 2},
    {"semiminus", {VALUE, VALUE}, {VALUE, VALUE, VALUE}, 0, 2},
    {"tclose", {VALUE}, {}, 0, 0},
    {"times", {VALUE, VALUE}, {VALUE}, 0, 2},
    {"tuple", {VALUE}, {}, 0, 0},
    {"ungroup", {VALUE, VALUE}, {}, 0, 0},
    {"union", {VALUE, VALUE}, {VALUE}, 0, 2},
};

// The subcommands that compute attributes, and words that make sense to
// them: expressions that read the variables they set, types and options.
const std::vector<Shape> computedShapes = {
    {"extend", {VALUE, VARNAME}, {VALUE, VALUE, VALUE}, 0, 2},
    {"rank", {VALUE}, {VALUE, VALUE}, 1, 1},
    {"rank", {VALUE, VALUE, VALUE, VALUE}, {}, 0, 0},
    {"summarize", {VALUE, VALUE, VARNAME}, {VALUE, VALUE, VALUE}, 0, 2},
    {"tag", {VALUE}, {VALUE}, 1, 5},
};

const char *const computedWords[] = {
    "[::quz::tuple degree $v0]", "[::quz::relation cardinality $v1]", "[::quz::relation cardinality $v0]",
    "[::quz::tuple extract $v0 A]", "[::quz::relation list $v2 X]", "[string length $v1]", "\"x $v0\"",
    "[set v0 1]", "[unset v1]", "[llength $v2]", "-descending", "-within", "-d", "{A B}",
};

// The relvar subcommands, their relvar names, and the expressions and
// scripts that delete, update and eval run (v0 is the tuple variable).
const std::vector<Shape> relvarShapes = {
    {"create", {RELVAR, VALUE}, {}, 0, 0},
    {"delete", {RELVAR, VARNAME, RELVAR_SCRIPT}, {}, 0, 0},
    {"deleteone", {RELVAR}, {VALUE, VALUE}, 0, 2},
    {"eval", {RELVAR_SCRIPT}, {}, 0, 0},
    {"insert", {RELVAR}, {VALUE}, 0, 3},
    {"intersect", {RELVAR}, {VALUE}, 0, 2},
    {"minus", {RELVAR, VALUE}, {}, 0, 0},
    {"names", {}, {VALUE}, 0, 1},
    {"path", {RELVAR}, {}, 0, 0},
    {"set", {RELVAR}, {VALUE}, 0, 1},
    {"transaction", {VALUE}, {}, 0, 0},
    {"union", {RELVAR}, {VALUE}, 0, 2},
    {"unset", {}, {RELVAR}, 0, 2},
    {"update", {RELVAR, VARNAME, RELVAR_SCRIPT, RELVAR_SCRIPT}, {}, 0, 0},
    {"updateone", {RELVAR, VARNAME, VALUE, RELVAR_SCRIPT}, {}, 0, 0},
};

const char *const relvarNames[] = {"R", "S", "::R", "Nosuch"};

const char *const relvarScripts[] = {
    "1",
    "0",
    "[::quz::tuple extract $v0 A] > 1",
    "[llength $::R] > 0",
    "[string length $::S] > 0",
    "::quz::tuple update v0 B zz",
    "::quz::tuple update v0 A 1",
    "set v0 [::quz::tuple create {A int} {A 1}]",
    "set v0 notatuple",
    "unset v0",
    "break",
    "continue",
    "return x",
    "error boom",
    "::quz::relvar insert R {A 8 B w}",
    "::quz::relvar eval {::quz::relvar insert R {A 9 B q}}",
    "::quz::relvar eval {::quz::relvar delete R v1 1}",
    "::quz::relvar eval {::quz::relvar set R [::quz::relation emptyof $::R]}",
    "::quz::relvar eval {::quz::relvar updateone R v1 {A 1} {::quz::tuple update v1 B u}}",
    "::quz::relvar eval {::quz::relvar insert S [list X [llength $::R]]}; ::quz::tuple update v0 B s",
    "::quz::relvar eval {::quz::relvar insert R [list A 7 B $::R]}",
    "::quz::relvar eval {::quz::relvar union R [list Relation {A int B string} A [list [list A 6 B $::R]]]}",
    "::quz::relvar eval {::quz::relvar minus R $::R}",
    "::quz::relvar transaction begin",
    "::quz::relvar transaction end",
    "::quz::relvar transaction rollback",
    "::quz::relvar transaction begin; ::quz::relvar insert S {X 5}; ::quz::relvar transaction end",
    "::quz::relvar eval {error inner}",
};

// The nesting steps: relvar transactions nested up to three deep (eval,
// begin with end or rollback; committing, failing, caught, undone) around
// changes of R, S, U and W that keep or break the constraints below, which
// each step tries to add one of (the first entry adds none). Each step
// makes U and W when they are missing and no transaction is open. Every
// part is fixed text.
const char nestingSetup[] = "catch {::quz::relvar create U {Relation {X int} X}}; "
                            "catch {::quz::relvar create W {Relation {A int X int} {{A X}}}}";

const char *const nestingConstraints[] = {
    "",
    "::quz::relvar association ::Nref S X * R A 1",
    "::quz::relvar association ::Nuniq U X ? R A 1",
    "::quz::relvar eval {::quz::relvar set U [::quz::relation rename [::quz::relation project $::R A] A X]; "
    "::quz::relvar minus U $::S}; ::quz::relvar partition ::Npart R A S X U X",
    "::quz::relvar correlation ::Ncor W A * R A X * S X",
    "::quz::relvar set W [::quz::relation times [::quz::relation project $::R A] $::S]; "
    "::quz::relvar correlation -complete ::Nall W A * R A X * S X",
};

const char *const nestingChanges[] = {
    "::quz::relvar insert R {A 7 B n}",
    "::quz::relvar deleteone R A 7",
    "::quz::relvar deleteone R A 1",
    "::quz::relvar updateone R v0 {A 2} {::quz::tuple update v0 A 8}",
    "::quz::relvar insert S {X 1}",
    "::quz::relvar insert S {X 7}",
    "::quz::relvar deleteone S X 1",
    "::quz::relvar deleteone S X 7",
    "::quz::relvar set S [::quz::relation emptyof $::S]",
    "::quz::relvar insert U {X 7}",
    "::quz::relvar deleteone U X 1",
    "::quz::relvar union U $::S",
    "::quz::relvar insert W {A 1 X 1}",
    "::quz::relvar insert W {A 7 X 7}",
    "::quz::relvar deleteone W A 7 X 7",
};

// How a level of a nesting step begins and ends around its body.
struct Nesting {
    const char *open;
    const char *close;
};
const Nesting nestings[] = {
    {"::quz::relvar eval {\n", "}"},
    {"catch {::quz::relvar eval {\n", "}}"},
    {"catch {::quz::relvar eval {\n", "error undo\n}}"},
    {"::quz::relvar transaction begin\n", "::quz::relvar transaction end"},
    {"::quz::relvar transaction begin\n", "::quz::relvar transaction rollback"},
    {"catch {::quz::relvar transaction begin\n", "::quz::relvar transaction end}"},
};
constexpr int nestingDepth = 3;

const char *const relvarWords[] = {
    "begin", "end", "rollback", "Relation {A int B string} A", "Relation {X int} X",
};

// The constraint subcommands, over the same relvars: their names,
// attribute lists, multiplicities and constraint subcommand words come
// from the pool, seeded with these words.
const std::vector<Shape> constraintShapes = {
    {"association", {VALUE, RELVAR, VALUE, VALUE, RELVAR, VALUE, VALUE}, {}, 0, 0},
    {"partition", {VALUE, RELVAR, VALUE}, {RELVAR, VALUE}, 1, 2},
    {"correlation", {VALUE, RELVAR, VALUE, VALUE, RELVAR, VALUE, VALUE, VALUE, RELVAR, VALUE}, {VALUE}, 0, 1},
    {"constraint", {VALUE}, {VALUE}, 0, 2},
};

const char *const constraintWords[] = {
    "A", "B", "X", "{A B}", "1", "?", "+", "*", "-complete", "delete", "info", "names", "member", "path", "C1", "::C2",
};

// The trace subcommand over the same relvars. The prefixes pass values on,
// replace them (also with other headings, or in another attribute order),
// veto, change relvars inside and outside transactions of their own, add
// and remove traces while they run, and misuse transactions.
const std::vector<Shape> relvarTraceShapes = {
    {"trace", {RELVAR_TRACE_OPTION, RELVAR_TRACE_TYPE, RELVAR, RELVAR_TRACE_OPS, RELVAR_TRACE_PREFIX}, {}, 0, 0},
    {"trace", {RELVAR_TRACE_OPTION, RELVAR_TRACE_TYPE, RELVAR}, {}, 0, 0},
    {"trace", {RELVAR_TRACE_OPTION, RELVAR_TRACE_TYPE, RELVAR_TRACE_PREFIX}, {}, 0, 0},
    {"trace", {RELVAR_TRACE_OPTION, RELVAR_TRACE_TYPE}, {}, 0, 0},
};

const char *const relvarTraceOptions[] = {"add", "remove", "info"};
const char *const relvarTraceTypes[] = {"variable", "eval"};
const char *const relvarTraceOps[] = {
    "insert", "delete", "update", "set", "unset", "update insert", "delete insert set unset update", "", "bogus",
};
// A trace that stops a change leaves its result as the command's message
// (an empty one, after a bare break, is the trace's own doing, and the
// driver takes a failure without a message for a fault): the vetoes here
// say something.
const char *const relvarTracePrefixes[] = {
    "::apply {{args} {lindex $args end}}",
    "::apply {{args} {error veto}}",
    "::apply {{args} {return -code break vetoed}}",
    "::apply {{args} {return notatuple}}",
    "::apply {{args} {::quz::tuple create {A int B string} {B r A 12}}}",
    "::apply {{args} {::quz::tuple create {X int} {X 1}}}",
    "::apply {{args} {::quz::relation emptyof $::R}}",
    "::apply {{args} {::quz::relvar eval {::quz::relvar insert R {A 11 B t}}; lindex $args end}}",
    "::apply {{args} {::quz::relvar insert S {X 9}}}",
    "::apply {{args} {::quz::relvar eval {::quz::relvar insert S [list X [llength $args]]}}; lindex $args end}",
    "::apply {{args} {::quz::relvar eval {::quz::relvar deleteone R A 1}}}",
    "::apply {{args} {foreach t [::quz::relvar trace info variable R] {::quz::relvar trace remove variable R {*}$t}}}",
    "::apply {{args} {::quz::relvar trace add variable R insert {::apply {{args} {lindex $args end}}}}; "
    "lindex $args end}",
    "::apply {{args} {foreach p [::quz::relvar trace info eval] {::quz::relvar trace remove eval $p}}}",
    "::apply {{args} {::quz::relvar unset R}}",
    "::apply {{args} {::quz::relvar transaction begin}}",
    "::apply {{args} {::quz::relvar transaction end}}",
    "{::apply",
};

FILE *traceFile = nullptr;

// A Tcl word that reads as `text`: braced or backslash-quoted as Tcl quotes
// list elements when the text is printable ASCII, else a double-quoted
// string in which every other character is written as a \u escape (bytes
// that are not UTF-8 as the character Tcl reads them as).
std::string
quoted(const std::string &text)
{
    bool printable = true;
    for (char c : text) {
        printable = printable && c >= 0x20 && c < 0x7F;
    }
    if (printable) {
        // Plain text: Tcl's own quoting, braces where it can use them.
        Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
        Tcl_IncrRefCount(list);
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(text.data(), static_cast<int>(text.size())));
        std::string word = Tcl_GetString(list);
        Tcl_DecrRefCount(list);
        return word.empty() ? "{}" : word;
    }
    std::string word = "\"";
    const char *p = text.c_str();
    const char *end = p + text.size();
    char buffer[16];
    while (p < end) {
        Tcl_UniChar ch = 0;
        int length = Tcl_UtfToUniChar(p, &ch);
        if (length <= 0) {
            length = 1;
        }
        if (ch >= 0x20 && ch < 0x7F) {
            if (std::strchr("[]$\\\"{}", static_cast<int>(ch)) != nullptr) {
                word += '\\';
            }
            word += static_cast<char>(ch);
        } else {
            std::snprintf(buffer, sizeof(buffer), "\\u%04x", static_cast<unsigned>(ch));
            word += buffer;
        }
        p += length;
    }
    return word + "\"";
}

void
trace(const std::string &line)
{
    if (traceFile != nullptr) {
        std::fprintf(traceFile, "%s\n", line.c_str());
        std::fflush(traceFile);
    }
}

std::string
slotVar(size_t slot)
{
    return "$p" + std::to_string(slot);
}

// An upper bound of the length of the text of `obj`, found without making
// any text (a Tuple or Relation value may have none, and one too long for Tcl
// must never be asked for its text).
size_t
textBound(Tcl_Obj *obj)
{
    constexpr size_t perAttribute = 256;   // name, type and separators
    if (obj->bytes != nullptr) {
        return static_cast<size_t>(obj->length);
    }
    size_t bound = 32;
    if (obj->typePtr == &Quz_TupleObjType) {
        Quz_Tuple *tuple = Quz_TupleObjTuple(obj);
        for (int i = 0; i < Quz_TupleDegree(tuple); ++i) {
            bound += perAttribute + textBound(tuple->values[i]);
        }
    } else if (obj->typePtr == &Quz_RelationObjType) {
        Quz_Relation *relation = Quz_RelationObjRelation(obj);
        bound += perAttribute * static_cast<size_t>(Quz_TupleHeadingSize(relation->heading->tupleHeading));
        for (Quz_RelationIter t = Quz_RelationBegin(relation); t != Quz_RelationEnd(relation); ++t) {
            for (int i = 0; i < Quz_TupleDegree(*t); ++i) {
                bound += perAttribute + textBound((*t)->values[i]);
            }
        }
    } else if (obj->typePtr != nullptr && std::strcmp(obj->typePtr->name, "list") == 0) {
        int count = 0;
        Tcl_Obj **elems = nullptr;
        Tcl_ListObjGetElements(nullptr, obj, &count, &elems);
        for (int i = 0; i < count; ++i) {
            bound += 3 + textBound(elems[i]);
        }
    } else if (obj->typePtr != nullptr && std::strcmp(obj->typePtr->name, "dict") == 0) {
        Tcl_DictSearch search;
        Tcl_Obj *key = nullptr;
        Tcl_Obj *value = nullptr;
        int done = 0;
        for (Tcl_DictObjFirst(nullptr, obj, &search, &key, &value, &done); !done;
             Tcl_DictObjNext(&search, &key, &value, &done)) {
            bound += 6 + textBound(key) + textBound(value);
        }
        Tcl_DictObjDone(&search);
    }
    return bound;
}

// Whether the text names no variable outside the driver's frame that a
// command could set: each run of namespace separators either follows the
// name of the namespace that nothing creates, or leads to it (and so to a
// later run that follows it).
bool
inNowhere(const char *text)
{
    const size_t length = sizeof(nowhere) - 1;
    for (const char *p = text; (p = std::strstr(p, "::")) != nullptr;) {
        const char *end = p + std::strspn(p, ":");
        bool follows = static_cast<size_t>(p - text) >= length && std::strncmp(p - length, nowhere, length) == 0;
        bool leads = std::strncmp(end, nowhere, length) == 0 && std::strncmp(end + length, "::", 2) == 0;
        if (!follows && !leads) {
            return false;
        }
        p = end;
    }
    return true;
}

class Driver {
public:
    explicit Driver(const uint8_t *data, size_t size) : in_(data, size), interp_(fuzz::Interp()) {}

    ~Driver()
    {
        for (size_t slot = 0; slot < pool_.size(); ++slot) {
            verifyText(slot);
            Tcl_DecrRefCount(pool_[slot]);
        }
        for (Tcl_Obj *obj : big_) {
            Tcl_DecrRefCount(obj);
        }
    }

    Driver(const Driver &) = delete;
    Driver &operator=(const Driver &) = delete;

    void
    run()
    {
        for (const char *text : seedValues) {
            addLiteral(text);
        }
        for (const char *text : seedWords) {
            addLiteral(text);
        }
        for (const char *text : computedWords) {
            addLiteral(text);
        }
        for (const char *text : relvarWords) {
            addLiteral(text);
        }
        for (const char *text : constraintWords) {
            addLiteral(text);
        }
        for (int step = 0; step < maxSteps && in_.remaining_bytes() > 0; ++step) {
            // One byte chooses the kind of step by its value modulo 16, as
            // before the nesting steps came, so that the inputs of the
            // corpus keep their meaning; but 19, one of the three that give
            // a relation command, now gives a nesting step (it changes the
            // fewest inputs of the corpus, and none made for a fault).
            int choice = in_.ConsumeIntegralInRange<int>(0, 31);
            if (choice == 19) {
                nestingStep();
                checkInvariants();
                continue;
            }
            switch (choice % 16) {
            case 0:
            case 1:
            case 2:
                command("::quz::tuple", tupleShapes);
                break;
            case 3:
            case 4:
            case 5:
                command("::quz::relation", relationShapes);
                break;
            case 6:
                command("::quz::relation", computedShapes);
                break;
            case 7: {
                std::string raw = in_.ConsumeRandomLengthString(64);
                addLiteral(fuzz::TclText(reinterpret_cast<const uint8_t *>(raw.data()), raw.size()));
                break;
            }
            case 8:
                buildList();
                break;
            case 9:
            case 10:
                shimmer();
                break;
            case 11:
                variable();
                break;
            case 12:
                command("::quz::relvar", in_.ConsumeBool() ? relvarShapes : constraintShapes);
                break;
            case 13:
                bigStep();
                break;
            case 14:
                command("::quz::relvar", relvarTraceShapes);
                break;
            case 15:
                compiledStep();
                break;
            }
            checkInvariants();
        }
    }

private:
    // Stores `obj` in a new slot, or in a slot that the input chooses once
    // the pool is full, and gives the slot.
    size_t
    add(Tcl_Obj *obj, int size)
    {
        size_t slot = slotFor();
        store(slot, obj, size);
        return slot;
    }

    size_t
    slotFor()
    {
        return pool_.size() < poolLimit ? pool_.size() : in_.ConsumeIntegralInRange<size_t>(0, pool_.size() - 1);
    }

    void
    addLiteral(const std::string &text)
    {
        size_t slot = add(Tcl_NewStringObj(text.data(), static_cast<int>(text.size())), static_cast<int>(text.size()));
        trace("set p" + std::to_string(slot) + " " + quoted(text));
    }

    size_t
    pick()
    {
        return in_.ConsumeIntegralInRange<size_t>(0, pool_.size() - 1);
    }

    // One word of the relvar trace subcommand of the given kind.
    const char *
    relvarTraceWord(ArgKind kind)
    {
        auto choose = [this](const auto &words) {
            return words[in_.ConsumeIntegralInRange<size_t>(0, std::size(words) - 1)];
        };
        switch (kind) {
        case RELVAR_TRACE_OPTION:
            return choose(relvarTraceOptions);
        case RELVAR_TRACE_TYPE:
            return choose(relvarTraceTypes);
        case RELVAR_TRACE_OPS:
            return choose(relvarTraceOps);
        default:
            return choose(relvarTracePrefixes);
        }
    }

    // Whether a word in the subcommand's place could select a subcommand
    // that runs scripts (a prefix of foreach, restrict or restrictwith).
    static bool
    selectsLoop(Tcl_Obj *word)
    {
        if (word->typePtr == &Quz_TupleObjType || word->typePtr == &Quz_RelationObjType) {
            return false;
        }
        const char *text = Tcl_GetString(word);
        for (const char *loop : {"foreach", "restrict", "restrictwith"}) {
            if (*text != '\0' && std::strncmp(loop, text, std::strlen(text)) == 0) {
                return true;
            }
        }
        return false;
    }

    // Whether the command might set a variable outside the driver's frame:
    // a word or an attribute name with a namespace separator that does not
    // lead into the namespace nothing creates.
    static bool
    namesOtherNamespace(Tcl_Obj *obj)
    {
        if (obj->bytes != nullptr) {
            return !inNowhere(obj->bytes);
        }
        Quz_TupleHeading *heading = nullptr;
        if (obj->typePtr == &Quz_TupleObjType) {
            heading = Quz_TupleObjTuple(obj)->heading;
        } else if (obj->typePtr == &Quz_RelationObjType) {
            heading = Quz_RelationObjRelation(obj)->heading->tupleHeading;
        } else {
            return true;   // no text to look at without making it
        }
        for (Quz_TupleHeadingIter a = Quz_TupleHeadingBegin(heading); a != Quz_TupleHeadingEnd(heading); ++a) {
            if (!inNowhere((*a)->name)) {
                return true;
            }
        }
        return false;
    }

    // Whether a word run as an expression might reach outside the driver's
    // frame, change the interpreter for later inputs or not end.
    static bool
    unsafeExpression(Tcl_Obj *obj)
    {
        static const char *const words[] = {"global", "upvar", "uplevel", "variable", "namespace", "while",
                                            "for", "after", "vwait", "update", "interp", "trace", "rename",
                                            "proc", "apply", "coroutine", "source", "load", "package"};
        if (obj->bytes == nullptr) {
            return false;
        }
        for (const char *word : words) {
            if (std::strstr(obj->bytes, word) != nullptr) {
                return true;
            }
        }
        return false;
    }

    void
    command(const char *ensemble, const std::vector<Shape> &shapes)
    {
        const Shape &shape = shapes[in_.ConsumeIntegralInRange<size_t>(0, shapes.size() - 1)];
        std::vector<ArgKind> kinds = shape.fixed;
        if (in_.ConsumeIntegralInRange<int>(0, 15) == 0) {
            // Any number of arguments, to reach the argument count checks.
            kinds.assign(in_.ConsumeIntegralInRange<int>(0, 6), VALUE);
        } else {
            int repeats = in_.ConsumeIntegralInRange<int>(shape.minRepeat, shape.maxRepeat);
            for (int i = 0; i < repeats; ++i) {
                kinds.insert(kinds.end(), shape.repeat.begin(), shape.repeat.end());
            }
            if (std::strcmp(shape.name, "foreach") == 0) {
                kinds.push_back(SCRIPT);
            }
        }

        std::vector<Tcl_Obj *> objv;
        std::vector<Tcl_Obj *> owned;
        std::string line = std::string(ensemble) + " " + shape.name;
        auto word = [&](const char *text) {
            Tcl_Obj *obj = Tcl_NewStringObj(text, -1);
            Tcl_IncrRefCount(obj);
            owned.push_back(obj);
            objv.push_back(obj);
        };
        word(ensemble);
        // Now and then no subcommand, or a word from the pool in its place.
        int variant = in_.ConsumeIntegralInRange<int>(0, 31);
        if (variant == 0) {
            line = ensemble;
            kinds.clear();
        } else if (variant == 1) {
            size_t slot = pick();
            if (std::strcmp(ensemble, "::quz::relation") == 0 && selectsLoop(pool_[slot])) {
                // Its arguments would be pool values, run as scripts.
                for (Tcl_Obj *obj : owned) {
                    Tcl_DecrRefCount(obj);
                }
                return;
            }
            objv.push_back(pool_[slot]);
            line = std::string(ensemble) + " " + slotVar(slot);
        } else {
            word(shape.name);
        }
        std::vector<size_t> used;   // the pool slots of the value arguments so far
        auto owned_word = [&](Tcl_Obj *obj, const std::string &how) {
            Tcl_IncrRefCount(obj);
            owned.push_back(obj);
            objv.push_back(obj);
            line += " " + how;
        };
        for (ArgKind kind : kinds) {
            if (kind == TARGET && !used.empty() && in_.ConsumeBool()) {
                assignTarget(used.front(), owned_word);
                continue;
            }
            if (kind != VALUE && kind != TARGET) {
                const char *text =
                    kind >= RELVAR_TRACE_OPTION ? relvarTraceWord(kind)
                    : kind == VARNAME    ? varNames[in_.ConsumeIntegralInRange<int>(0, varCount - 1)]
                    : kind == SCRIPT
                        ? loopScripts[in_.ConsumeIntegralInRange<size_t>(0, std::size(loopScripts) - 1)]
                    : kind == EXPR ? loopExprs[in_.ConsumeIntegralInRange<size_t>(0, std::size(loopExprs) - 1)]
                    : kind == RELVAR
                        ? relvarNames[in_.ConsumeIntegralInRange<size_t>(0, std::size(relvarNames) - 1)]
                        : relvarScripts[in_.ConsumeIntegralInRange<size_t>(0, std::size(relvarScripts) - 1)];
                word(text);
                line += " " + quoted(text);
                continue;
            }
            size_t slot = argument(used, std::strcmp(ensemble, "::quz::tuple") == 0, objv);
            used.push_back(slot);
            objv.push_back(pool_[slot]);
            line += " " + slotVar(slot);
        }
        // Scripts hand most arguments over shared (a variable and the stack
        // both hold them); now and then do the same. An argument handed over
        // unshared is the command's to change.
        std::vector<size_t> unshared;
        bool share = in_.ConsumeBool();
        for (size_t slot : used) {
            if (!share && pool_[slot]->refCount == 1) {
                unshared.push_back(slot);
            }
        }
        if (share) {
            for (size_t i = 2; i < objv.size(); ++i) {
                if (std::find(owned.begin(), owned.end(), objv[i]) == owned.end()) {
                    Tcl_IncrRefCount(objv[i]);
                    owned.push_back(objv[i]);
                }
            }
        }
        // The assign subcommands set variables named by attributes; a word
        // from the pool in the subcommand's place may name any subcommand;
        // restrictwith and the computing subcommands run their words as
        // expressions; a relvar subcommand's words from the pool might be run
        // as a script when a pool word stands in the subcommand's place.
        bool scripted = &shapes == &computedShapes || (&shapes == &relvarShapes && variant == 1);
        if (std::strcmp(shape.name, "assign") == 0 || std::strcmp(shape.name, "restrictwith") == 0 ||
            variant == 1 || &shapes == &computedShapes) {
            for (size_t i = 2; i < objv.size(); ++i) {
                if (namesOtherNamespace(objv[i]) || (scripted && unsafeExpression(objv[i]))) {
                    for (Tcl_Obj *obj : owned) {
                        Tcl_DecrRefCount(obj);
                    }
                    return;
                }
            }
        }

        size_t slot = slotFor();
        trace("if {![catch {" + line + "} r]} {set p" + std::to_string(slot) + " $r; check $r}");
        // The pool holds the arguments; the vector only lends them.
        int code = Tcl_EvalObjv(interp_, static_cast<int>(objv.size()), objv.data(), 0);
        for (size_t changed : unshared) {
            recordText(changed);
        }
        takeResult(code, slot, line);
        for (Tcl_Obj *obj : owned) {
            Tcl_DecrRefCount(obj);
        }
    }

    // Checks the result of a command and keeps it: in `slot` of the pool when
    // its text is short, among the big values when its text would be too
    // long for Tcl (it is then never asked for its text).
    void
    takeResult(int code, size_t slot, const std::string &line)
    {
        if (code != TCL_OK) {
            fuzz::CheckFailure(line.c_str());
            fuzz::ResetInterp();
            return;
        }
        Tcl_Obj *result = Tcl_GetObjResult(interp_);
        Tcl_IncrRefCount(result);
        Tcl_ResetResult(interp_);
        size_t bound = textBound(result);
        if (bound <= sizeLimit) {
            fuzz::CheckValue(result);
            int length = 0;
            Tcl_GetStringFromObj(result, &length);
            if (length <= sizeLimit) {
                store(slot, result, length);
            }
        } else {
            fuzz::CheckInvariants(result);
            if (result->typePtr == &Quz_TupleObjType || result->typePtr == &Quz_RelationObjType) {
                keepBig(result);
            }
        }
        Tcl_DecrRefCount(result);
        fuzz::ResetInterp();
    }

    // What assign takes after its value: an attribute name of the value, or
    // an attribute and a variable to assign it to.
    template <typename Push>
    void
    assignTarget(size_t value, Push push)
    {
        Quz_TupleHeading *heading = headingOf(pool_[value]);
        const char *name = "A";
        if (heading != nullptr && Quz_TupleHeadingSize(heading) > 0) {
            name = Quz_TupleHeadingFetch(heading, in_.ConsumeIntegralInRange<int>(0, Quz_TupleHeadingSize(heading) - 1))
                       ->name;
        }
        if (in_.ConsumeBool()) {
            push(Tcl_NewStringObj(name, -1), quoted(name));
            return;
        }
        const char *var = varNames[in_.ConsumeIntegralInRange<int>(0, varCount - 1)];
        Tcl_Obj *pair[] = {Tcl_NewStringObj(name, -1), Tcl_NewStringObj(var, -1)};
        push(Tcl_NewListObj(2, pair), "[list " + quoted(name) + " " + var + "]");
    }

    // A value argument: mostly any pool value; now and then an earlier value
    // argument again (the same object in another position), a value of the
    // command's own type, the value of a variable (so that traces and loop
    // bodies reach the command's own arguments), an attribute name of the
    // first argument, or a name-value list for the first argument's heading.
    size_t
    argument(const std::vector<size_t> &used, bool tupleCommand, const std::vector<Tcl_Obj *> &inUse)
    {
        switch (in_.ConsumeIntegralInRange<int>(0, 12)) {
        case 0:
            if (!used.empty()) {
                return used[in_.ConsumeIntegralInRange<size_t>(0, used.size() - 1)];
            }
            break;
        case 1:
        case 2:
            return typedPick(tupleCommand ? &Quz_TupleObjType : &Quz_RelationObjType);
        case 3:
        case 4:
            if (!used.empty()) {
                return attributeName(used.front(), inUse);
            }
            break;
        case 5:
            if (!used.empty()) {
                return nameValueList(used.front(), inUse);
            }
            break;
        case 6:
            return variableValue(inUse);
        }
        return pick();
    }

    // The slot of the value a variable holds (stored in the pool when it is
    // not there yet), or any slot when the variable holds nothing.
    size_t
    variableValue(const std::vector<Tcl_Obj *> &inUse)
    {
        const char *name = varNames[in_.ConsumeIntegralInRange<int>(0, varCount - 1)];
        Tcl_Obj *value = Tcl_GetVar2Ex(interp_, name, nullptr, 0);
        Tcl_ResetResult(interp_);
        if (value == nullptr) {
            return pick();
        }
        auto found = std::find(pool_.begin(), pool_.end(), value);
        if (found != pool_.end()) {
            return static_cast<size_t>(found - pool_.begin());
        }
        size_t bound = textBound(value);
        if (bound > sizeLimit) {
            return pick();
        }
        return addForArgument(value, static_cast<long>(bound), inUse, std::string("$") + name);
    }

    size_t
    typedPick(const Tcl_ObjType *type)
    {
        std::vector<size_t> slots;
        for (size_t i = 0; i < pool_.size(); ++i) {
            if (pool_[i]->typePtr == type) {
                slots.push_back(i);
            }
        }
        if (slots.empty()) {
            return pick();
        }
        return slots[in_.ConsumeIntegralInRange<size_t>(0, slots.size() - 1)];
    }

    // The heading of a Tuple or Relation value, or null.
    static Quz_TupleHeading *
    headingOf(Tcl_Obj *obj)
    {
        if (obj->typePtr == &Quz_TupleObjType) {
            return Quz_TupleObjTuple(obj)->heading;
        }
        if (obj->typePtr == &Quz_RelationObjType) {
            return Quz_RelationObjRelation(obj)->heading->tupleHeading;
        }
        return nullptr;
    }

    // Stores a value made for an argument in a slot that no argument of the
    // command being built uses; pick() when there is none to spare.
    size_t
    addForArgument(Tcl_Obj *obj, long size, const std::vector<Tcl_Obj *> &inUse, const std::string &how)
    {
        if (size > sizeLimit) {
            Tcl_IncrRefCount(obj);
            Tcl_DecrRefCount(obj);
            return pick();
        }
        size_t slot = pool_.size();
        if (pool_.size() >= poolLimit) {
            slot = in_.ConsumeIntegralInRange<size_t>(0, pool_.size() - 1);
            if (std::find(inUse.begin(), inUse.end(), pool_[slot]) != inUse.end()) {
                Tcl_IncrRefCount(obj);
                Tcl_DecrRefCount(obj);
                return pick();
            }
        }
        trace("set p" + std::to_string(slot) + " " + how);
        store(slot, obj, static_cast<int>(size));
        return slot;
    }

    size_t
    attributeName(size_t first, const std::vector<Tcl_Obj *> &inUse)
    {
        Quz_TupleHeading *heading = headingOf(pool_[first]);
        if (heading == nullptr || Quz_TupleHeadingSize(heading) == 0) {
            return pick();
        }
        int index = in_.ConsumeIntegralInRange<int>(0, Quz_TupleHeadingSize(heading) - 1);
        const char *name = Quz_TupleHeadingFetch(heading, index)->name;
        return addForArgument(Tcl_NewStringObj(name, -1), static_cast<long>(std::strlen(name)), inUse, quoted(name));
    }

    // A name-value list naming every attribute of the first argument (a
    // Tuple or Relation value, or an attribute list such as create takes),
    // with values from the pool or, for a tuple, now and then its own value
    // objects.
    size_t
    nameValueList(size_t first, const std::vector<Tcl_Obj *> &inUse)
    {
        Tcl_Obj *source = pool_[first];
        std::vector<std::string> names;
        std::vector<const Tcl_ObjType *> kinds;   // the package type an attribute wants, or null
        if (Quz_TupleHeading *heading = headingOf(source)) {
            for (int i = 0; i < Quz_TupleHeadingSize(heading); ++i) {
                Quz_Attribute *attr = Quz_TupleHeadingFetch(heading, i);
                names.push_back(attr->name);
                kinds.push_back(attr->attrType == Tuple_Type      ? &Quz_TupleObjType
                                : attr->attrType == Relation_Type ? &Quz_RelationObjType
                                                                  : nullptr);
            }
        } else {
            int elemc = 0;
            Tcl_Obj **elemv = nullptr;
            if (source->typePtr != nullptr && std::strcmp(source->typePtr->name, "list") != 0) {
                return pick();
            }
            if (Tcl_ListObjGetElements(nullptr, source, &elemc, &elemv) != TCL_OK || elemc % 2 != 0) {
                return pick();
            }
            trace("catch {llength " + slotVar(first) + "}");
            for (int i = 0; i < elemc; i += 2) {
                names.push_back(Tcl_GetString(elemv[i]));
                const char *type = Tcl_GetString(elemv[i + 1]);
                kinds.push_back(std::strncmp(type, "Tuple", 5) == 0      ? &Quz_TupleObjType
                                : std::strncmp(type, "Relation", 8) == 0 ? &Quz_RelationObjType
                                                                         : nullptr);
            }
        }
        Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
        std::string how = "[list";
        long size = 0;
        bool isTuple = source->typePtr == &Quz_TupleObjType;
        for (size_t i = 0; i < names.size(); ++i) {
            Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(names[i].c_str(), -1));
            how += " " + quoted(names[i]);
            size += static_cast<long>(names[i].size()) + 2;
            if (isTuple && in_.ConsumeBool()) {
                Tcl_Obj *value = Quz_TupleObjTuple(source)->values[i];
                Tcl_ListObjAppendElement(nullptr, list, value);
                how += " [::quz::tuple extract " + slotVar(first) + " " + quoted(names[i]) + "]";
                size += value->bytes != nullptr ? value->length : sizes_[first];
            } else {
                size_t slot = kinds[i] != nullptr && in_.ConsumeBool() ? typedPick(kinds[i]) : pick();
                Tcl_ListObjAppendElement(nullptr, list, pool_[slot]);
                how += " " + slotVar(slot);
                size += sizes_[slot];
            }
        }
        return addForArgument(list, size, inUse, how + "]");
    }

    void
    store(size_t slot, Tcl_Obj *obj, int size)
    {
        Tcl_IncrRefCount(obj);
        if (slot == pool_.size()) {
            pool_.push_back(obj);
            sizes_.push_back(size);
            texts_.emplace_back();
        } else {
            verifyText(slot);
            Tcl_DecrRefCount(pool_[slot]);
            pool_[slot] = obj;
            sizes_[slot] = size;
        }
        recordText(slot);
    }

    // A Tcl value never changes: the text of a pool value, once it has one,
    // must read the same when the driver lets the value go, whatever the
    // commands, traces and loop bodies did meanwhile. (A command may change an
    // object that only one holder has, so recordText is called again for
    // arguments handed over unshared.)
    void
    recordText(size_t slot)
    {
        Tcl_Obj *obj = pool_[slot];
        texts_[slot].known = obj->bytes != nullptr;
        if (texts_[slot].known) {
            texts_[slot].text.assign(obj->bytes, static_cast<size_t>(obj->length));
        }
    }

    void
    verifyText(size_t slot)
    {
        Tcl_Obj *obj = pool_[slot];
        if (!texts_[slot].known) {
            return;
        }
        if (obj->bytes == nullptr && textBound(obj) > sizeLimit) {
            fuzz::Fault("a value the driver holds lost its text and grew", texts_[slot].text);
        }
        int length = 0;
        const char *text = Tcl_GetStringFromObj(obj, &length);
        if (texts_[slot].text != std::string(text, static_cast<size_t>(length))) {
            fuzz::Fault("a value the driver holds changed", "was:\n" + texts_[slot].text + "\nnow:\n" + text);
        }
    }

    // The invariants of every value the driver holds, and of the
    // constraints, after each step.
    void
    checkInvariants()
    {
        for (Tcl_Obj *obj : pool_) {
            fuzz::CheckInvariants(obj);
        }
        for (Tcl_Obj *obj : big_) {
            fuzz::CheckInvariants(obj);
        }
        checkConstraints();
    }

    // Every key count of a constraint agrees with a recount from the
    // relations; the check from the changes runs, which in this build
    // confirms every "holds" by the full evaluation (a Tcl_Panic when they
    // disagree); and outside transactions every constraint holds. Left out
    // are constraints over a relvar whose value object a script turned into
    // another type: the checks would read it back as a relation, and the
    // next command would never meet it in that state.
    void
    checkConstraints()
    {
        Quz_RelvarInfo *info = static_cast<Quz_RelvarInfo *>(Tcl_GetAssocData(interp_, "quz", nullptr));
        Tcl_HashSearch search;
        for (Tcl_HashEntry *e = Tcl_FirstHashEntry(&info->constraints, &search); e != nullptr;
             e = Tcl_NextHashEntry(&search)) {
            Quz_Constraint *constraint = static_cast<Quz_Constraint *>(Tcl_GetHashValue(e));
            const Quz_ConstraintCheck *checks = constraint->checks;
            if (!std::all_of(checks, checks + constraint->checkCount, [](const Quz_ConstraintCheck &check) {
                    return check.relvar->relObj->typePtr == &Quz_RelationObjType;
                })) {
                continue;
            }
            if (const char *fault = Quz_ConstraintCheckKeyCounts(constraint)) {
                fuzz::Fault("a key count of a constraint differs from its relvar", std::string(constraint->name) +
                                                                                       ": " + fault);
            }
            Quz_RelvarConstraintHoldsAfterChanges(constraint);
            if (!Quz_RelvarIsTransOnGoing(info)) {
                Tcl_DString msg;
                Tcl_DStringInit(&msg);
                bool holds = Quz_RelvarConstraintEval(constraint, &msg);
                std::string text = Tcl_DStringValue(&msg);
                Tcl_DStringFree(&msg);
                if (!holds) {
                    fuzz::Fault("a constraint is violated outside transactions", text);
                }
            }
        }
    }

    void
    buildList()
    {
        int count = in_.ConsumeIntegralInRange<int>(0, 6);
        std::vector<Tcl_Obj *> elems;
        std::string line = "list";
        long size = 0;
        for (int i = 0; i < count; ++i) {
            size_t slot = pick();
            elems.push_back(pool_[slot]);
            size += sizes_[slot] + 1;
            line += " " + slotVar(slot);
        }
        if (size > sizeLimit) {
            return;
        }
        Tcl_Obj *list = Tcl_NewListObj(count, elems.data());
        size_t slot = add(list, static_cast<int>(size));
        trace("set p" + std::to_string(slot) + " [" + line + "]");
    }

    // Values whose texts would pass Tcl's limit, made by sharing one big
    // string many times, and commands that take them without asking for
    // their text (those that build a text fail with Tcl's error instead).
    // A big value never goes into a variable, a loop or the pool: Tcl itself
    // ends the process when a value that long is asked for its text.
    void
    bigStep()
    {
        bool make = big_.empty() || in_.ConsumeIntegralInRange<int>(0, 3) == 0;
        if (bigSteps_ == maxBigSteps || !bigAllowed()) {
            return;
        }
        ++bigSteps_;
        Clock::time_point start = Clock::now();
        if (make) {
            makeBig();
        } else {
            bigCommand();
        }
        bigTime += Clock::now() - start;
    }

    // The string every big value shares, made once per process.
    static Tcl_Obj *
    bigString()
    {
        static Tcl_Obj *big = nullptr;
        if (big == nullptr) {
            big = Tcl_NewObj();
            Tcl_IncrRefCount(big);
            Tcl_SetObjLength(big, bigStringLength);
            std::memset(big->bytes, 'x', bigStringLength);
        }
        return big;
    }

    void
    makeBig()
    {
        trace("if {![info exists big]} {set big [string repeat x " + std::to_string(bigStringLength) + "]}");
        int copies = in_.ConsumeIntegralInRange<int>(minBigCopies, maxBigCopies);
        std::vector<Tcl_Obj *> objv;
        std::string line;
        switch (big_.empty() ? in_.ConsumeIntegralInRange<int>(0, 1) : in_.ConsumeIntegralInRange<int>(0, 4)) {
        case 0: {
            // A tuple of an int and `copies` string attributes.
            Tcl_Obj *heading = Tcl_NewListObj(0, nullptr);
            Tcl_Obj *values = Tcl_NewListObj(0, nullptr);
            appendWords(heading, {"id", "int"});
            appendWords(values, {"id", "1"});
            for (int i = 0; i < copies; ++i) {
                std::string name = "a" + std::to_string(i);
                appendWords(heading, {name.c_str(), "string"});
                appendWords(values, {name.c_str()});
                Tcl_ListObjAppendElement(nullptr, values, bigString());
            }
            objv = {Tcl_NewStringObj("::quz::tuple", -1), Tcl_NewStringObj("create", -1), heading, values};
            line = "::quz::tuple create {id int a0 string ... a" + std::to_string(copies - 1) +
                   " string} {id 1 a0 $big ...}";
            break;
        }
        case 1: {
            // A relation of `copies` tuples, each holding the string once.
            objv = {Tcl_NewStringObj("::quz::relation", -1), Tcl_NewStringObj("create", -1),
                    Tcl_NewStringObj("id int s string", -1), Tcl_NewStringObj("id", -1)};
            for (int i = 0; i < copies; ++i) {
                Tcl_Obj *pair[] = {Tcl_NewStringObj("id", -1), Tcl_NewIntObj(i), Tcl_NewStringObj("s", -1),
                                   bigString()};
                objv.push_back(Tcl_NewListObj(4, pair));
            }
            line = "::quz::relation create {id int s string} id {id 0 s $big} ... {id " + std::to_string(copies - 1) +
                   " s $big}";
            break;
        }
        default: {
            // A big value nested in a tuple, in a relation, or given twice
            // to a relation whose tuples it cannot be.
            size_t which = in_.ConsumeIntegralInRange<size_t>(0, big_.size() - 1);
            Tcl_Obj *inner = big_[which];
            Tcl_Obj *type = headingText(inner);
            std::string b = "$b" + std::to_string(which);
            int recipe = in_.ConsumeIntegralInRange<int>(0, 2);
            objv = {Tcl_NewStringObj(recipe == 0 ? "::quz::tuple" : "::quz::relation", -1),
                    Tcl_NewStringObj("create", -1)};
            if (recipe == 2) {
                Tcl_IncrRefCount(type);
                Tcl_Obj *attrs = nullptr;
                Tcl_ListObjIndex(nullptr, type, 1, &attrs);
                objv.push_back(attrs != nullptr ? Tcl_DuplicateObj(attrs) : Tcl_NewObj());
                objv.insert(objv.end(), {Tcl_NewStringObj("{{}}", -1), inner, inner});
                Tcl_DecrRefCount(type);
                line = "::quz::relation create [lindex [heading " + b + "] 1] {{}} " + b + " " + b;
                break;
            }
            Tcl_Obj *attrs[] = {Tcl_NewStringObj("t", -1), type};
            Tcl_Obj *pair[] = {Tcl_NewStringObj("t", -1), inner};
            objv.push_back(Tcl_NewListObj(2, attrs));
            line = "create [list t [heading " + b + "]]";
            if (recipe == 1) {
                objv.push_back(Tcl_NewStringObj("{{}}", -1));
                line += " {{}}";
            }
            objv.push_back(Tcl_NewListObj(2, pair));
            line = std::string(recipe == 1 ? "::quz::relation " : "::quz::tuple ") + line + " [list t " + b + "]";
            break;
        }
        }
        runBig(objv, line);
    }

    // The heading text of a big value ("Tuple {...}" or "Relation {...} ids"),
    // as an object of no holder.
    static Tcl_Obj *
    headingText(Tcl_Obj *value)
    {
        char *text = value->typePtr == &Quz_TupleObjType
                         ? Quz_TupleHeadingStringOf(Quz_TupleObjTuple(value)->heading)
                         : Quz_RelationHeadingStringOf(Quz_RelationObjRelation(value)->heading);
        Tcl_Obj *obj = Tcl_NewStringObj(text, -1);
        Tcl_Free(text);
        return obj;
    }

    static void
    appendWords(Tcl_Obj *list, std::initializer_list<const char *> words)
    {
        for (const char *word : words) {
            Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(word, -1));
        }
    }

    // A command on a big value: X stands for the value, N for one of its
    // attribute names, I for its first attribute, which the subcommands
    // that make identifiers take only when it is the small "id" (the key of
    // anything else would digest gigabytes).
    void
    bigCommand()
    {
        static const std::vector<std::vector<const char *>> tupleOps = {
            {"get", "X"}, {"heading", "X"}, {"degree", "X"}, {"attributes", "X"}, {"extract", "X", "N"},
            {"project", "X", "N"}, {"eliminate", "X", "N"}, {"rename", "X", "N", "zz"}, {"relation", "X", "I"},
            {"equal", "X", "X"}, {"extend", "X", "zz", "int", "1"}, {"wrap", "X", "zz", "N"},
        };
        static const std::vector<std::vector<const char *>> relationOps = {
            {"body", "X"}, {"list", "X", "N"}, {"dict", "X", "I", "N"}, {"cardinality", "X"}, {"degree", "X"},
            {"heading", "X"}, {"attributes", "X"}, {"identifiers", "X"}, {"isempty", "X"}, {"emptyof", "X"},
            {"tuple", "X"}, {"extract", "X", "N"}, {"project", "X", "I"}, {"rename", "X", "N", "zz"},
            {"body", "X", "X"},
        };
        size_t which = in_.ConsumeIntegralInRange<size_t>(0, big_.size() - 1);
        Tcl_Obj *value = big_[which];
        bool isTuple = value->typePtr == &Quz_TupleObjType;
        const auto &ops = isTuple ? tupleOps : relationOps;
        const auto &op = ops[in_.ConsumeIntegralInRange<size_t>(0, ops.size() - 1)];
        Quz_TupleHeading *heading = headingOf(value);
        int degree = Quz_TupleHeadingSize(heading);
        std::vector<Tcl_Obj *> objv = {Tcl_NewStringObj(isTuple ? "::quz::tuple" : "::quz::relation", -1)};
        std::string line = isTuple ? "::quz::tuple" : "::quz::relation";
        for (const char *word : op) {
            std::string text = word;
            if (text == "X") {
                objv.push_back(value);
                line += " $b" + std::to_string(which);
                continue;
            }
            if (text == "N" || text == "I") {
                if (degree == 0) {
                    text = "id";
                } else {
                    text = Quz_TupleHeadingFetch(heading, text == "N" ? in_.ConsumeIntegralInRange<int>(0, degree - 1) : 0)
                               ->name;
                }
                if (std::strcmp(word, "I") == 0 && text != "id") {
                    return;
                }
            }
            objv.push_back(Tcl_NewStringObj(text.c_str(), -1));
            line += " " + quoted(text);
        }
        runBig(objv, line);
    }

    // Runs a command built for a big value; `objv` holds no references.
    void
    runBig(std::vector<Tcl_Obj *> &objv, const std::string &line)
    {
        for (Tcl_Obj *obj : objv) {
            Tcl_IncrRefCount(obj);
        }
        trace("if {![catch {" + line + "} r]} {lappend b $r}");
        // TCL_EVAL_INVOKE: Tcl would otherwise put the text of the whole
        // command, the big value's too, into errorInfo when it fails.
        int code = Tcl_EvalObjv(interp_, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_INVOKE);
        takeResult(code, slotFor(), line);
        for (Tcl_Obj *obj : objv) {
            Tcl_DecrRefCount(obj);
        }
    }

    void
    keepBig(Tcl_Obj *value)
    {
        Tcl_IncrRefCount(value);
        if (big_.size() < bigLimit) {
            big_.push_back(value);
            return;
        }
        size_t slot = in_.ConsumeIntegralInRange<size_t>(0, big_.size() - 1);
        Tcl_DecrRefCount(big_[slot]);
        big_[slot] = value;
    }

    // Gives a pool value another representation, as scripts do by using it.
    void
    shimmer()
    {
        size_t slot = pick();
        Tcl_Obj *obj = pool_[slot];
        std::string var = slotVar(slot);
        int n;
        double d;
        switch (in_.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            Tcl_ListObjLength(nullptr, obj, &n);
            trace("catch {llength " + var + "}");
            break;
        case 1:
            Tcl_GetCharLength(obj);
            trace("string length " + var);
            break;
        case 2:
            Tcl_DictObjSize(nullptr, obj, &n);
            trace("catch {dict size " + var + "}");
            break;
        case 3:
            Tcl_GetIntFromObj(nullptr, obj, &n);
            trace("catch {expr {int(" + var + ")}}");
            break;
        case 4:
            Tcl_GetDoubleFromObj(nullptr, obj, &d);
            trace("catch {expr {double(" + var + ")}}");
            break;
        case 5:
            Tcl_GetBooleanFromObj(nullptr, obj, &n);
            trace("catch {expr {!" + var + "}}");
            break;
        case 6: {
            // A duplicate, as Tcl makes one before changing a shared value.
            Tcl_Obj *dup = Tcl_DuplicateObj(obj);
            size_t to = add(dup, sizes_[slot]);
            trace("set p" + std::to_string(to) + " " + var + " ;# a duplicate in the driver");
            break;
        }
        case 7: {
            // A fresh string with the same text, to be read again.
            int length = 0;
            const char *text = Tcl_GetStringFromObj(obj, &length);
            size_t to = add(Tcl_NewStringObj(text, length), length);
            trace("set p" + std::to_string(to) + " [string range \"" + var + " \" 0 end-1]");
            break;
        }
        }
    }

    // Puts a variable in one of the states a script can give it: set to a
    // pool value (now and then one of the package's types), read into the
    // pool, unset, made an array, traced on read or write by one of the
    // fixed trace scripts, or made an alias (upvar 0) of another name of
    // the driver's frame.
    void
    variable()
    {
        const char *name = varNames[in_.ConsumeIntegralInRange<int>(0, varCount - 1)];
        const char *scalar = varNames[in_.ConsumeIntegralInRange<int>(0, scalarCount - 1)];
        switch (in_.ConsumeIntegralInRange<int>(0, 6)) {
        case 0:
        case 1: {
            size_t slot = in_.ConsumeBool() ? pick() : typedPick(in_.ConsumeBool() ? &Quz_TupleObjType : &Quz_RelationObjType);
            Tcl_SetVar2Ex(interp_, name, nullptr, pool_[slot], 0);
            trace(std::string("catch {set ") + name + " " + slotVar(slot) + "}");
            break;
        }
        case 2: {
            Tcl_Obj *value = Tcl_GetVar2Ex(interp_, name, nullptr, 0);
            size_t bound = value != nullptr ? textBound(value) : 0;
            if (value != nullptr && bound <= sizeLimit) {
                size_t slot = slotFor();
                trace("set p" + std::to_string(slot) + " $" + name);
                int length = 0;
                Tcl_GetStringFromObj(value, &length);
                store(slot, value, length);
            }
            break;
        }
        case 3:
            Tcl_UnsetVar2(interp_, name, nullptr, 0);
            trace(std::string("unset -nocomplain ") + name);
            break;
        case 4:
            evalFixed(std::string("unset -nocomplain ") + scalar + "; array set " + scalar + " {k 1 j 2}");
            break;
        case 5: {
            const char *ops = traceOps[in_.ConsumeIntegralInRange<size_t>(0, std::size(traceOps) - 1)];
            const char *script = traceScripts[in_.ConsumeIntegralInRange<size_t>(0, std::size(traceScripts) - 1)];
            evalFixed(std::string("trace add variable ") + name + " " + ops + " {apply {args {uplevel 1 {" + script +
                      "}}}}");
            break;
        }
        case 6:
            evalFixed(std::string("unset -nocomplain ") + scalar + "; upvar 0 " + name + " " + scalar);
            break;
        }
        Tcl_ResetResult(interp_);
    }

    // Runs a command that sets variables inside a compiled lambda, where the
    // names it is given are also the literals of compiled locals: Tcl's
    // variable lookup then works on objects that the call holds. V stands
    // for the value (the lambda's argument), N for one of its attribute
    // names, which the command is also told to set.
    void
    compiledStep()
    {
        static const char *const setups[] = {
            "",
            "array set N {}",
            "trace add variable N write {apply {args {error veto}}}",
            "trace add variable N write {apply {args {uplevel 1 {unset -nocomplain N}}}}",
            "trace add variable N write {apply {args {uplevel 1 {set V notatuple}}}}",
            "upvar 0 V N",
            "set n N; array set N {}",
        };
        static const char *const commands[] = {
            "::quz::tuple assign $V N",
            "::quz::tuple assign $V N $n",
            "::quz::tuple assign $V",
            "::quz::tuple update V N $V",
            "::quz::relation assign $V N",
            "::quz::relation assign $V",
            "::quz::relation array $V N N N",
            "::quz::relation foreach N $V {set n $N}",
            "::quz::relation restrict $V N {[info exists N]}",
            "::quz::relation extend $V N x int {[array exists N]}",
            "::quz::relation summarize $V N N N N int {[llength $N]}",
        };
        size_t slot = typedPick(in_.ConsumeBool() ? &Quz_TupleObjType : &Quz_RelationObjType);
        if (namesOtherNamespace(pool_[slot])) {
            return;   // assign would set the variables its attributes name
        }
        Quz_TupleHeading *heading = headingOf(pool_[slot]);
        int degree = heading != nullptr ? Quz_TupleHeadingSize(heading) : 0;
        std::string name =
            degree > 0 ? Quz_TupleHeadingFetch(heading, in_.ConsumeIntegralInRange<int>(0, degree - 1))->name : "A";
        if (name.empty() || name == "V" || name == "n" ||
            !std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); })) {
            name = "A";   // the names are written into the body as they are
        }
        std::string body = std::string(setups[in_.ConsumeIntegralInRange<size_t>(0, std::size(setups) - 1)]) +
                           "\n" + commands[in_.ConsumeIntegralInRange<size_t>(0, std::size(commands) - 1)];
        std::string lambda = "{V {n {}}} {\n";
        for (char c : body) {
            lambda += c == 'N' ? name : std::string(1, c);
        }
        lambda += "}";
        std::vector<Tcl_Obj *> objv = {Tcl_NewStringObj("::apply", -1), Tcl_NewStringObj(lambda.c_str(), -1),
                                       pool_[slot]};
        Tcl_IncrRefCount(objv[0]);
        Tcl_IncrRefCount(objv[1]);
        std::string line = "::apply " + quoted(lambda) + " " + slotVar(slot);
        size_t result = slotFor();
        trace("if {![catch {" + line + "} r]} {set p" + std::to_string(result) + " $r; check $r}");
        int code = Tcl_EvalObjv(interp_, 3, objv.data(), 0);
        takeResult(code, result, line);
        Tcl_DecrRefCount(objv[0]);
        Tcl_DecrRefCount(objv[1]);
    }

    // Relvar transactions nested up to three deep, under the constraints of
    // the nesting steps (see nestingConstraints).
    void
    nestingStep()
    {
        evalFixed(nestingSetup);
        const char *constraint =
            nestingConstraints[in_.ConsumeIntegralInRange<size_t>(0, std::size(nestingConstraints) - 1)];
        if (*constraint != '\0') {
            evalFixed(constraint);
        }
        std::string script = nestingLevel(1);
        trace("catch {" + script + "}");
        if (Tcl_EvalEx(interp_, script.c_str(), -1, 0) == TCL_ERROR) {
            fuzz::CheckFailure(script.c_str());
        }
        fuzz::ResetInterp();
    }

    // One level of a nesting step at `depth` (1 the outermost): one to
    // three changes, now and then caught, and deeper levels.
    std::string
    nestingLevel(int depth)
    {
        const Nesting &nesting = nestings[in_.ConsumeIntegralInRange<size_t>(0, std::size(nestings) - 1)];
        std::string body = nesting.open;
        for (int items = in_.ConsumeIntegralInRange<int>(1, 3); items > 0; --items) {
            if (depth < nestingDepth && in_.ConsumeBool()) {
                body += nestingLevel(depth + 1);
            } else {
                std::string change = nestingChanges[in_.ConsumeIntegralInRange<size_t>(0, std::size(nestingChanges) - 1)];
                body += in_.ConsumeBool() ? "catch {" + change + "}" : change;
            }
            body += "\n";
        }
        return body + nesting.close;
    }

    // Runs a script the driver wrote from fixed parts, in the driver's frame.
    void
    evalFixed(const std::string &script)
    {
        trace("catch {" + script + "}");
        Tcl_EvalEx(interp_, script.c_str(), -1, 0);
        fuzz::ResetInterp();
    }

    FuzzedDataProvider in_;
    Tcl_Interp *interp_;
    struct Text {
        bool known = false;
        std::string text;
    };

    std::vector<Tcl_Obj *> pool_;
    std::vector<int> sizes_;
    std::vector<Text> texts_;   // the text of each pool value, when it had one
    std::vector<Tcl_Obj *> big_;   // values whose text would be too long for Tcl
    int bigSteps_ = 0;
};

const char *traceName = nullptr;

// Counts the variables of the global namespace and of the namespaces two
// levels below it: the driver's commands must not add any.
Tcl_Obj *countVarsScript = nullptr;
long globalVarCount = -1;

long
countVars(Tcl_Interp *interp)
{
    if (Tcl_EvalObjEx(interp, countVarsScript, 0) != TCL_OK) {
        fuzz::Fault("cannot count variables", Tcl_GetString(Tcl_GetObjResult(interp)));
    }
    long count = 0;
    Tcl_GetLongFromObj(nullptr, Tcl_GetObjResult(interp), &count);
    Tcl_ResetResult(interp);
    return count;
}

// The relvars every input starts with.
const char relvarSetup[] = "::quz::relvar create R {Relation {A int B string} A}; "
                           "::quz::relvar insert R {A 1 B x} {A 2 B y} {A 3 B z}; "
                           "::quz::relvar create S {Relation {X int} X}";

// Removes the eval traces, rolls back the transactions an input left open,
// deletes the constraints and unsets the relvars. The variable traces go
// first: an unset trace may begin a transaction or unset another relvar.
const char relvarCleanup[] = "foreach p [::quz::relvar trace info eval] {::quz::relvar trace remove eval $p}; "
                             "foreach r [::quz::relvar names] {foreach t [::quz::relvar trace info variable $r] "
                             "{::quz::relvar trace remove variable $r {*}$t}}; "
                             "while {![catch {::quz::relvar transaction rollback}]} {}; "
                             "::quz::relvar constraint delete {*}[::quz::relvar constraint names]; "
                             "::quz::relvar unset {*}[::quz::relvar names]";

// The procedure a replayed trace calls on each result.
const char traceProlog[] =
    "if {[info exists env(QUZ_BUILD_DIR)]} {set auto_path [linsert $auto_path 0 $env(QUZ_BUILD_DIR)]}\n"
    "package require quz\n"
    "# A fresh copy of a value's text: [string range \"$v \" 0 end-1].\n"
    "proc check {v} {\n"
    "    if {[catch {::quz::tuple degree $v}] == 0} {\n"
    "        if {![::quz::tuple equal $v [string range \"$v \" 0 end-1]]} {error \"tuple does not read back: $v\"}\n"
    "    } elseif {[catch {::quz::relation degree $v}] == 0} {\n"
    "        if {![::quz::relation is $v == [string range \"$v \" 0 end-1]]} {error \"relation does not read back: $v\"}\n"
    "    }\n"
    "}\n";

} // namespace

extern "C" int
LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::Initialize(argc, argv);
    traceName = std::getenv("QUZ_FUZZ_TRACE");
    countVarsScript = Tcl_NewStringObj(
        "apply {{} {set n 0; foreach ns [list :: {*}[namespace children ::]] {"
        "foreach sub [list $ns {*}[namespace children $ns]] {incr n [llength [info vars ${sub}::*]]}}; "
        "return $n}}",
        -1);
    Tcl_IncrRefCount(countVarsScript);
    globalVarCount = countVars(fuzz::Interp());
    // The relvar registry keeps the record of the last ended transaction for
    // the next one: end one now, so that the record is among the blocks
    // alive before every input.
    if (Tcl_EvalEx(fuzz::Interp(), "::quz::relvar eval {}", -1, 0) != TCL_OK) {
        fuzz::Fault("cannot run a relvar transaction", Tcl_GetString(Tcl_GetObjResult(fuzz::Interp())));
    }
    return 0;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::BeginInput();
    Tcl_Interp *interp = fuzz::Interp();
    if (traceName != nullptr) {
        traceFile = std::fopen(traceName, "w");
        if (traceFile != nullptr) {
            std::fputs(traceProlog, traceFile);
        }
    }
    Tcl_CallFrame frame;
    if (Tcl_PushCallFrame(interp, &frame, Tcl_GetGlobalNamespace(interp), 1) != TCL_OK) {
        fuzz::Fault("cannot push a call frame", Tcl_GetString(Tcl_GetObjResult(interp)));
    }
    {
        Driver driver(data, size);
        trace(relvarSetup);
        if (Tcl_EvalEx(interp, relvarSetup, -1, 0) != TCL_OK) {
            fuzz::Fault("cannot create the relvars", Tcl_GetString(Tcl_GetObjResult(interp)));
        }
        driver.run();
        trace(relvarCleanup);
        if (Tcl_EvalEx(interp, relvarCleanup, -1, 0) != TCL_OK) {
            fuzz::Fault("cannot clean up the relvars", Tcl_GetString(Tcl_GetObjResult(interp)));
        }
    }
    Tcl_PopCallFrame(interp);
    fuzz::ResetInterp();
    long vars = countVars(interp);
    if (vars != globalVarCount) {
        fuzz::Fault("a command set a variable outside the driver's frame",
                    std::to_string(globalVarCount) + " variables before, " + std::to_string(vars) + " after");
    }
    if (traceFile != nullptr) {
        std::fclose(traceFile);
        traceFile = nullptr;
    }
    fuzz::EndInput();
    firstInput = false;
    return 0;
}
