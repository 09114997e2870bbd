// fuzz_expr.cpp --
//
//     A differential target for the expressions of restrict, restrictwith,
//     extend and relvar delete. The input bytes choose a relation (int,
//     double, string and boolean attributes holding edge values: the
//     64-bit and 2^53 edges, -0.0, Inf, NaN, octal- and hexadecimal-looking
//     texts, padded numbers, empty strings, boolean words; some values
//     read as numbers beforehand, so that they carry an int or double
//     representation behind a text that is not its canonical one), an
//     expression of the subset or just outside it, the state of the
//     variables involved (absent, scalars, arrays, traced, upvar aliases of
//     each other, namespace variables, the loop's own variables among
//     them), the frame (a procedure or a namespace), and traces on the
//     tuple command. The same script then runs twice, once with the native
//     evaluation allowed and once with Tcl's evaluation forced
//     (::quz::exprpath), in either order: the return code, the result, the
//     error code and information, the command count, the final state of
//     every variable and what the traces logged must agree.
//
//     Each run works in the namespace ::fz, deleted after it, with its own
//     relvar ::fz::R; the scripts come from fixed parts only.

#include "fuzz_common.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The attributes a relation may have, by name and type, with the values
// each may take. K, the identifier, numbers the tuples.
struct AttrKind {
    const char *name;
    const char *type;
    std::vector<const char *> values;
};

const std::vector<AttrKind> attrKinds = {
    {"A", "int",
     {"0", "1", "-1", "7", "-7", "2", "100", "50000", "9007199254740992", "9007199254740993", "-9007199254740993",
      "9223372036854775807", "-9223372036854775808", "0x1F", " 12 ", "010", "3"}},
    {"B", "double",
     {"0.0", "-0.0", "1.5", "-2.5", "Inf", "-Inf", "NaN", "1e308", "9007199254740992.0", "9007199254740993",
      "0.1", "7", "1e-320", "3.0"}},
    {"S", "string",
     {"", "abc", "08", "0x1F", " 12 ", "12", "-3", "1e3", "Inf", "NaN", "true", "no", "9223372036854775808", "-0.0",
      "2.5", "s5", "{a b}"}},
    {"L", "boolean", {"true", "false", "yes", "no", "1", "0", "on", "off"}},
    {"x y", "string", {"1", "z", "2.0"}},
    {"a::b", "int", {"1", "2"}},
    {"e(1)", "int", {"1", "5"}},
    {"T", "list", {"a b", "{}", "1 2", "3", "1.5"}},
};

// Values of the caller's variables.
const char *const callerValues[] = {"50000", "12", "abc", "1.5", "-3", "", "0", "true", "9223372036854775807",
                                    "-0.0", "s5", " 7", "1e3", "NaN"};

const char *const intLiterals[] = {"0", "1", "2", "7", "100", "50000", "9007199254740992", "9007199254740993",
                                   "9223372036854775807", "9223372036854775808", "010", "0x1F", "08", "1e999",
                                   "Inf", "NaN", "true", "0b11", "1_0"};
const char *const doubleLiterals[] = {"0.0", "0.5", "1.5", "1e10", "1e308", "2.5e-3", "9007199254740993.0", "1.",
                                      ".5", "1e-400", "3.0"};
const char *const stringLiterals[] = {"{abc}", "\"12\"", "{ 12 }", "{}", "\"s5\"", "{true}", "\"0x1F\"", "\"-0.0\"",
                                      "{1.5}", "\"Inf\"", "{a b}", "\"3\"", "{2.0}"};
const char *const binaryOps[] = {"*", "/", "%", "+", "-", "<", ">", "<=", ">=", "==", "!=", "eq", "ne", "&&", "||",
                                 // just outside the subset (not ** and shifts,
                                 // whose big integers take seconds)
                                 "&", "|", "^", "in", "ni"};
const char *const tupleWords[] = {"tuple", "::quz::tuple", "quz::tuple", "tuple", "::tuple", "mytuple"};
const char *const extractWords[] = {"extract", "extract", "extract", "ext", "get"};
const char *const varNames[] = {"v0", "v1", "v2"};

enum Command { RESTRICT, RESTRICTWITH, EXTEND, DELETE };

class Generator {
public:
    explicit Generator(FuzzedDataProvider &in) : in_(in) {}

    std::string
    script()
    {
        command_ = static_cast<Command>(in_.ConsumeIntegralInRange(0, 3));
        chooseHeading();
        std::string s = "namespace eval ::fz {}\n";
        s += "set ::fz::log {}\n";
        s += relationScript();
        if (in_.ConsumeIntegralInRange(0, 7) == 0) {
            s += "trace add execution ::quz::tuple enter ::fz_logexec\n";
        }
        bool inProc = in_.ConsumeBool();
        std::string body = stateScript(inProc) + runScript(inProc);
        if (inProc) {
            s += "proc ::fz::body {r} {\n" + body + "}\n";
            if (in_.ConsumeIntegralInRange(0, 15) == 0) {
                s += "trace add execution ::fz::body enterstep ::fz_logexec\n";
            }
            s += "set ::fz::out [::fz::body $::fz::r]\n";
        } else {
            s += "namespace eval ::fz::ns {\nset r $::fz::r\n" + body + "set ::fz::out $obs\n}\n";
        }
        return s;
    }

private:
    template <typename T, size_t N>
    const T &
    pick(const T (&array)[N])
    {
        return array[in_.ConsumeIntegralInRange<size_t>(0, N - 1)];
    }

    void
    chooseHeading()
    {
        int count = in_.ConsumeIntegralInRange(1, 4);
        for (int i = 0; i < count; ++i) {
            size_t kind = in_.ConsumeIntegralInRange<size_t>(0, attrKinds.size() - 1);
            // Weird names now and then only.
            if (kind >= 4 && kind <= 6 && in_.ConsumeIntegralInRange(0, 3) != 0) {
                kind = kind % 4;
            }
            bool seen = false;
            for (size_t k : attrs_) {
                seen = seen || k == kind;
            }
            if (!seen) {
                attrs_.push_back(kind);
            }
        }
    }

    static std::string
    braced(const std::string &text)
    {
        return "{" + text + "}";
    }

    std::string
    relationScript()
    {
        std::string heading = "K int";
        for (size_t k : attrs_) {
            heading += " " + braced(attrKinds[k].name) + " " + attrKinds[k].type;
        }
        std::string s = "set ::fz::r [relation create " + braced(heading) + " K";
        int tuples = in_.ConsumeIntegralInRange(0, 6);
        for (int t = 0; t < tuples; ++t) {
            std::string tuple = "K " + std::to_string(t);
            for (size_t k : attrs_) {
                const auto &values = attrKinds[k].values;
                tuple += " " + braced(attrKinds[k].name) + " " +
                         braced(values[in_.ConsumeIntegralInRange<size_t>(0, values.size() - 1)]);
            }
            s += " " + braced(tuple);
        }
        s += "]\n";
        // Values read as numbers before the command keep the text they had
        // with an int or double representation.
        if (tuples > 0 && in_.ConsumeBool()) {
            s += "relation foreach ::fz::x $::fz::r {foreach ::fz::v [tuple get [relation tuple $::fz::x]] "
                 "{catch {expr {$::fz::v + 0}}}}\n";
        }
        if (command_ == DELETE) {
            s += "relvar create ::fz::R [list Relation " + braced(heading) + " K]\n";
            s += "relvar union ::fz::R $::fz::r\n";
            if (in_.ConsumeIntegralInRange(0, 5) == 0) {
                s += "relvar trace add variable ::fz::R delete ::fz_logdelete\n";
            }
        }
        return s;
    }

    // The names the loop sets: the tuple variable, or each attribute.
    std::vector<std::string>
    loopNames() const
    {
        if (command_ != RESTRICTWITH) {
            return {"t"};
        }
        std::vector<std::string> names = {"K"};
        for (size_t k : attrs_) {
            names.push_back(attrKinds[k].name);
        }
        return names;
    }

    std::string
    variableState(const std::string &name, bool inProc)
    {
        std::string v = braced(name);
        switch (in_.ConsumeIntegralInRange(0, 11)) {
        case 0:
        case 1:
            return "";
        case 2:
        case 3:
            return "set " + v + " " + braced(pick(callerValues)) + "\n";
        case 4:
            return "array set " + v + " {k 1}\n";
        case 5:
            return "set " + v + " 1; trace add variable " + v + " write ::fz_logvar\n";
        case 6:
            return "set " + v + " " + braced(pick(callerValues)) + "; trace add variable " + v + " read ::fz_logvar\n";
        case 7:
            return "set " + v + " 2; trace add variable " + v + " unset ::fz_logvar\n";
        case 8: {
            // An alias of another of the names.
            std::string other = in_.ConsumeBool() ? pick(varNames) : "t";
            return other == name ? "" : "upvar 0 " + braced(other) + " " + v + "\n";
        }
        case 9:
            if (in_.ConsumeBool()) {
                // Values whose representation is Tcl's Unicode string, a
                // byte array, a double or a list behind their text.
                std::string value = braced(pick(callerValues));
                switch (in_.ConsumeIntegralInRange(0, 3)) {
                case 0:
                    return "set " + v + " " + value + "; string length $" + v + "\n";
                case 1:
                    return "set " + v + " [binary format a* " + value + "]\n";
                case 2:
                    return "set " + v + " " + value + "; catch {expr {$" + v + " * 1.0}}\n";
                default:
                    return "set " + v + " " + value + "; catch {llength $" + v + "}\n";
                }
            }
            return inProc ? "upvar #0 ::fz::g " + v + "\n" : "";
        case 10:
            return inProc ? "global " + v + "\n" : "variable " + v + "\n";
        default:
            return "set ::fz::g " + braced(pick(callerValues)) + "; upvar 0 ::fz::g " + v + "\n";
        }
    }

    std::string
    stateScript(bool inProc)
    {
        std::string s;
        if (in_.ConsumeIntegralInRange(0, 9) == 0) {
            s += "set ::fz::g " + braced(pick(callerValues)) + "\n";
        }
        // A state that Tcl refuses (an alias of an alias, a namespace
        // variable named from a procedure) leaves the variable as it was.
        for (const char *name : varNames) {
            s += "catch {" + variableState(name, inProc) + "}\n";
        }
        for (const std::string &name : loopNames()) {
            s += "catch {" + variableState(name, inProc) + "}\n";
        }
        if (!inProc && in_.ConsumeIntegralInRange(0, 7) == 0) {
            // A command of the namespace's own that the expression's word finds.
            s += "proc tuple {args} {lappend ::fz::log [list tuple $args]; return 1}\n";
        }
        return s;
    }

    std::string
    attrName()
    {
        if (in_.ConsumeIntegralInRange(0, 9) == 0) {
            return "Z";
        }
        size_t i = in_.ConsumeIntegralInRange<size_t>(0, attrs_.size());
        return i == attrs_.size() ? "K" : attrKinds[attrs_[i]].name;
    }

    std::string
    nameRef(const std::string &name)
    {
        bool plain = !name.empty();
        for (char c : name) {
            plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
        }
        return plain && in_.ConsumeBool() ? "$" + name : "${" + name + "}";
    }

    std::string
    operand()
    {
        switch (in_.ConsumeIntegralInRange(0, 9)) {
        case 0:
        case 1:
        case 2:
            if (command_ == RESTRICTWITH) {
                return nameRef(attrName());
            } else {
                std::string attr = attrName();
                std::string word = attr.find_first_of(" ()") == std::string::npos && in_.ConsumeBool()
                                       ? attr : braced(attr);
                std::string more = in_.ConsumeIntegralInRange(0, 15) == 0 ? " K" : "";
                return "[" + std::string(pick(tupleWords)) + " " + pick(extractWords) + " " + nameRef("t") + " " +
                       word + more + "]";
            }
        case 3:
            return pick(intLiterals);
        case 4:
            return pick(doubleLiterals);
        case 5:
            return pick(stringLiterals);
        case 6:
            return nameRef(pick(varNames));
        case 7:
            switch (in_.ConsumeIntegralInRange(0, 4)) {
            case 0:
                return "$::fz::g";
            case 1:
                return "$v0(k)";
            case 2:
                return "$t";
            case 3:
                return "[string length abc]";
            default:
                return "$fz::g";
            }
        default:
            return nameRef(command_ == RESTRICTWITH ? attrName() : std::string(pick(varNames)));
        }
    }

    std::string
    expr(int depth)
    {
        int choice = depth > 4 ? 0 : in_.ConsumeIntegralInRange(0, 9);
        std::string space = in_.ConsumeIntegralInRange(0, 3) == 0 ? "" : " ";
        switch (choice) {
        case 0:
        case 1:
            return operand();
        case 2:
            return std::string(in_.ConsumeBool() ? "-" : "!") + expr(depth + 1);
        case 3:
            return "(" + expr(depth + 1) + ")";
        case 4:
            switch (in_.ConsumeIntegralInRange(0, 3)) {
            case 0:
                return "abs(" + expr(depth + 1) + ")";
            case 1:
                // Not ?: itself: Tcl 8.6.13 ends the process on some of
                // them (a constant condition, an error in a long chain of
                // comparisons: "InnerContext: bad tos"), by either path.
                return "min(" + expr(depth + 1) + ", " + expr(depth + 1) + ")";
            case 2:
                return "+" + expr(depth + 1);
            default:
                return "double(" + expr(depth + 1) + ")";
            }
        default: {
            size_t ops = sizeof(binaryOps) / sizeof(binaryOps[0]);
            // The operators outside the subset one time in eight.
            size_t op = in_.ConsumeIntegralInRange(0, 7) == 0 ? in_.ConsumeIntegralInRange<size_t>(0, ops - 1)
                                                              : in_.ConsumeIntegralInRange<size_t>(0, 14);
            std::string name = binaryOps[op];
            std::string gap = std::isalpha(static_cast<unsigned char>(name[0])) ? " " : space;
            return expr(depth + 1) + gap + name + gap + expr(depth + 1);
        }
        }
    }

    std::string
    runScript(bool inProc)
    {
        std::string e = braced(expr(0));
        std::string cmd;
        switch (command_) {
        case RESTRICT:
            cmd = "relation restrict $r t " + e;
            break;
        case RESTRICTWITH:
            cmd = "relation restrictwith $r " + e;
            break;
        case EXTEND: {
            static const char *const types[] = {"int", "double", "string", "boolean"};
            // No attribute at all now and then.
            cmd = in_.ConsumeIntegralInRange(0, 15) == 0 ? "relation extend $r t"
                                                         : "relation extend $r t N " + std::string(pick(types)) + " " + e;
            if (in_.ConsumeBool()) {
                cmd += " M " + std::string(pick(types)) + " " + braced(expr(1));
            }
            break;
        }
        case DELETE:
            cmd = "relvar delete ::fz::R t " + e;
            break;
        }
        std::string names;
        for (const char *name : varNames) {
            names += " " + std::string(name);
        }
        for (const std::string &name : loopNames()) {
            names += " " + braced(name);
        }
        std::string s = "set c0 [info cmdcount]\n";
        s += "set code [catch {" + cmd + "} res opts]\n";
        s += "set c1 [info cmdcount]\n";
        s += "set obs [list $code $res $opts [expr {$c1 - $c0}]]\n";
        if (command_ == DELETE) {
            s += "lappend obs [relvar set ::fz::R]\n";
        }
        // At namespace level a name is read through the variable it finds:
        // an upvar to a name that finds none would create one.
        s += "foreach n [list" + names + " ::fz::g] {\n";
        s += inProc ? "lappend obs [catch {::fz_varstate $n} st] $st\n"
                    : "set q [namespace which -variable $n]\n"
                      "lappend obs [expr {$q eq {} ? {none} : [::fz_varstate $q]}]\n";
        s += "}\n";
        s += "lappend obs $::fz::log\n";
        return s + "set obs\n";
    }

    FuzzedDataProvider &in_;
    Command command_ = RESTRICT;
    std::vector<size_t> attrs_;   // indexes into attrKinds
};

// The helpers the scripts call: trace logs and a report of a variable's
// state read without its read traces.
const char helpers[] = R"(
namespace import ::quz::*
proc ::fz_logvar {name1 name2 op} {lappend ::fz::log [list var $name1 $name2 $op]}
proc ::fz_logexec {args} {lappend ::fz::log [list exec [lindex $args 0 0]]}
proc ::fz_logdelete {args} {lappend ::fz::log [list delete $args]}
proc ::fz_varstate {name} {
    upvar 1 $name v
    if {[array exists v]} {return [list array [lsort -stride 2 [array get v]]]}
    if {![info exists v]} {return none}
    set traces [trace info variable v]
    foreach t $traces {trace remove variable v {*}$t}
    set value $v
    foreach t $traces {trace add variable v {*}$t}
    return [list scalar $value]
}
)";

// Scripts that failed outside the command under test (a fault of the
// generator, reported at exit).
unsigned long scriptFailures = 0;
std::string lastFailure;

// The global variables between runs.
std::string globalsBefore;

std::string
runOnce(const std::string &script, const char *path)
{
    Tcl_Interp *interp = fuzz::Interp();
    Tcl_Eval(interp, (std::string("::quz::exprpath ") + path).c_str());
    std::string out;
    if (Tcl_EvalEx(interp, script.c_str(), static_cast<int>(script.size()), TCL_EVAL_GLOBAL) != TCL_OK) {
        out = std::string("script failed: ") + Tcl_GetStringResult(interp);
        ++scriptFailures;
        lastFailure = Tcl_GetStringResult(interp);
    } else {
        const char *obs = Tcl_GetVar2(interp, "::fz::out", nullptr, TCL_GLOBAL_ONLY);
        out = obs != nullptr ? obs : "(no output)";
    }
    static const char cleanup[] =
        "catch {relvar unset ::fz::R}; namespace delete ::fz\n"
        "apply {{} {foreach t [trace info execution ::quz::tuple] {trace remove execution ::quz::tuple {*}$t}}}";
    Tcl_EvalEx(interp, cleanup, -1, TCL_EVAL_GLOBAL);
    // Global variables that the run left (through global, upvar #0 or a
    // namespace-level name that found one) are part of what it did; they
    // go before the next run.
    static const char globals[] =
        "{before} {set left {}\n"
        "foreach n [lsort [info vars ::*]] {if {$n ni $before} {lappend left [::fz_varstate $n]; unset $n}}\n"
        "return $left}";
    Tcl_Obj *cmd[] = {Tcl_NewStringObj("apply", -1), Tcl_NewStringObj(globals, -1),
                      Tcl_NewStringObj(globalsBefore.c_str(), -1)};
    Tcl_Obj *call = Tcl_NewListObj(3, cmd);
    Tcl_IncrRefCount(call);
    Tcl_EvalObjEx(interp, call, TCL_EVAL_GLOBAL);
    Tcl_DecrRefCount(call);
    out += "\nglobals left: " + std::string(Tcl_GetStringResult(interp));
    fuzz::ResetInterp();
    return out;
}

} // namespace

extern "C" int
LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::Initialize(argc, argv);
    std::atexit([] {
        if (scriptFailures > 0) {
            std::fprintf(stderr, "fuzz_expr: %lu scripts failed outside the command under test, the last with: %s\n",
                         scriptFailures, lastFailure.c_str());
        }
    });
    // The relvar registry keeps the record of the last ended transaction
    // for the next one: ending one now counts it among the blocks alive
    // before every input.
    if (Tcl_EvalEx(fuzz::Interp(), helpers, -1, TCL_EVAL_GLOBAL) != TCL_OK ||
        Tcl_EvalEx(fuzz::Interp(), "::quz::relvar eval {}", -1, TCL_EVAL_GLOBAL) != TCL_OK) {
        fuzz::Fault("cannot define the helpers", Tcl_GetStringResult(fuzz::Interp()));
    }
    Tcl_EvalEx(fuzz::Interp(), "lsort [info vars ::*]", -1, TCL_EVAL_GLOBAL);
    globalsBefore = Tcl_GetStringResult(fuzz::Interp());
    fuzz::ResetInterp();
    return 0;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    bool tclFirst = in.ConsumeBool();
    Generator generator(in);
    std::string script = generator.script();

    if (std::getenv("QUZ_FUZZ_TRACE") != nullptr) {
        std::fprintf(stderr, "%s\n", script.c_str());
    }
    fuzz::BeginInput();
    std::string first = runOnce(script, tclFirst ? "tcl" : "native");
    std::string second = runOnce(script, tclFirst ? "native" : "tcl");
    if (first != second) {
        const std::string &native = tclFirst ? second : first;
        const std::string &tcl = tclFirst ? first : second;
        fuzz::Fault("the native evaluation and Tcl's disagree",
                    "script:\n" + script + "\nnative:\n" + native + "\ntcl:\n" + tcl);
    }
    fuzz::EndInput();
    return 0;
}
