// fuzz_script.cpp --
//
//     A small script driver. The input bytes choose a sequence of steps:
//     tuple and relation subcommands whose arguments are drawn from a pool of
//     values, new strings taken from the input, lists built from pool values,
//     conversions of pool values to other Tcl types (as llength, string
//     length, dict size or expr would do them in a script), duplicates, and
//     variables set from and read into the pool. The pool starts from a fixed
//     set of seed values and words and takes in every command result. An
//     argument is mostly any pool value, now and then one chosen to make
//     sense: a value of the command's type, the first argument again (the
//     same object), an attribute name or a name-value list of its heading.
//
//     Errors are fine. Crashes, sanitizer reports, leaks and values whose
//     canonical text does not read back are not: every Tuple or Relation
//     result is checked like the other targets check converted text.
//
//     The commands run in a call frame of their own, so that the variables
//     that tuple update, relation array and the assign subcommands set are
//     gone when the input ends. A command that could set a variable outside
//     that frame (a name with ::) is left out.
//
//     Relvar subcommands work on a few fixed relvar names, with expressions
//     and scripts from a fixed set that read and change relvars, open,
//     end and leave transactions, and fail. Each input starts with the
//     relvars R and S; at its end every transaction still open is rolled
//     back and every relvar unset.
//
//     With QUZ_FUZZ_TRACE=FILE the steps of the last input run are written
//     to FILE as a Tcl script (pool slots are the variables p0, p1, ...) that
//     replays the input in tclsh: see fuzz/README.md.

#include "fuzz_common.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "quz_relationobj.h"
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
};

const char *const varNames[] = {"v0", "v1", "v2", "arr"};
constexpr int varCount = sizeof(varNames) / sizeof(varNames[0]);

constexpr size_t poolLimit = 160;
constexpr int maxSteps = 48;
constexpr int sizeLimit = 1 << 16;   // values with longer texts are not kept

// VALUE: a pool value; VARNAME: one of varNames; SCRIPT, EXPR: one of the
// fixed loop bodies and expressions below (never input text, which could
// run any command); RELVAR, RELVAR_SCRIPT: one of the relvar names and
// relvar scripts further below.
enum ArgKind { VALUE, VARNAME, SCRIPT, EXPR, RELVAR, RELVAR_SCRIPT };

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
    {"assign", {VALUE}, {VALUE}, 0, 3},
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
    {"assign", {VALUE}, {VALUE}, 0, 3},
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

class Driver {
public:
    explicit Driver(const uint8_t *data, size_t size) : in_(data, size), interp_(fuzz::Interp()) {}

    ~Driver()
    {
        for (Tcl_Obj *obj : pool_) {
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
            switch (in_.ConsumeIntegralInRange<int>(0, 12)) {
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
            }
        }
    }

private:
    // Stores `obj` in a new slot, or in a slot that the input chooses once
    // the pool is full, and gives the slot.
    size_t
    add(Tcl_Obj *obj, int size)
    {
        Tcl_IncrRefCount(obj);
        if (pool_.size() < poolLimit) {
            pool_.push_back(obj);
            sizes_.push_back(size);
            return pool_.size() - 1;
        }
        size_t slot = in_.ConsumeIntegralInRange<size_t>(0, pool_.size() - 1);
        Tcl_DecrRefCount(pool_[slot]);
        pool_[slot] = obj;
        sizes_[slot] = size;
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
    // a word or an attribute name with a namespace separator.
    static bool
    namesOtherNamespace(Tcl_Obj *obj)
    {
        if (obj->bytes != nullptr) {
            return std::strstr(obj->bytes, "::") != nullptr;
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
            if (std::strstr((*a)->name, "::") != nullptr) {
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
        const size_t noSlot = static_cast<size_t>(-1);
        size_t firstSlot = noSlot;
        for (ArgKind kind : kinds) {
            if (kind != VALUE) {
                const char *text =
                    kind == VARNAME ? varNames[in_.ConsumeIntegralInRange<int>(0, varCount - 1)]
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
            size_t slot = argument(firstSlot, std::strcmp(ensemble, "::quz::tuple") == 0, objv);
            if (firstSlot == noSlot) {
                firstSlot = slot;
            }
            objv.push_back(pool_[slot]);
            line += " " + slotVar(slot);
        }
        // Scripts hand most arguments over shared (a variable and the stack
        // both hold them); now and then do the same.
        if (in_.ConsumeBool()) {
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
        if (code == TCL_OK) {
            Tcl_Obj *result = Tcl_GetObjResult(interp_);
            Tcl_IncrRefCount(result);
            Tcl_ResetResult(interp_);
            fuzz::CheckValue(result);
            int length = 0;
            Tcl_GetStringFromObj(result, &length);
            if (length <= sizeLimit) {
                store(slot, result, length);
            }
            Tcl_DecrRefCount(result);
        } else {
            fuzz::CheckFailure(line.c_str());
        }
        fuzz::ResetInterp();
        for (Tcl_Obj *obj : owned) {
            Tcl_DecrRefCount(obj);
        }
    }

    // A value argument: mostly any pool value; now and then the first value
    // argument again (the same object), a value of the command's own type,
    // an attribute name of the first argument, or a name-value list for the
    // first argument's heading.
    size_t
    argument(size_t first, bool tupleCommand, const std::vector<Tcl_Obj *> &inUse)
    {
        const size_t noSlot = static_cast<size_t>(-1);
        switch (in_.ConsumeIntegralInRange<int>(0, 11)) {
        case 0:
            if (first != noSlot) {
                return first;
            }
            break;
        case 1:
        case 2:
            return typedPick(tupleCommand ? &Quz_TupleObjType : &Quz_RelationObjType);
        case 3:
        case 4:
            if (first != noSlot) {
                return attributeName(first, inUse);
            }
            break;
        case 5:
            if (first != noSlot) {
                return nameValueList(first, inUse);
            }
            break;
        }
        return pick();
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
        } else {
            Tcl_DecrRefCount(pool_[slot]);
            pool_[slot] = obj;
            sizes_[slot] = size;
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

    void
    variable()
    {
        const char *name = varNames[in_.ConsumeIntegralInRange<int>(0, varCount - 1)];
        switch (in_.ConsumeIntegralInRange<int>(0, 2)) {
        case 0: {
            size_t slot = pick();
            Tcl_SetVar2Ex(interp_, name, nullptr, pool_[slot], 0);
            trace(std::string("catch {set ") + name + " " + slotVar(slot) + "}");
            break;
        }
        case 1: {
            Tcl_Obj *value = Tcl_GetVar2Ex(interp_, name, nullptr, 0);
            if (value != nullptr) {
                size_t slot = slotFor();
                trace("set p" + std::to_string(slot) + " $" + name);
                int length = 0;
                Tcl_GetStringFromObj(value, &length);
                store(slot, value, length);
            }
            break;
        }
        case 2:
            Tcl_UnsetVar2(interp_, name, nullptr, 0);
            trace(std::string("unset -nocomplain ") + name);
            break;
        }
        Tcl_ResetResult(interp_);
    }

    FuzzedDataProvider in_;
    Tcl_Interp *interp_;
    std::vector<Tcl_Obj *> pool_;
    std::vector<int> sizes_;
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

// Rolls back the transactions an input left open and unsets its relvars.
const char relvarCleanup[] = "while {![catch {::quz::relvar transaction rollback}]} {}; "
                             "::quz::relvar constraint delete {*}[::quz::relvar constraint names]; "
                             "::quz::relvar unset {*}[::quz::relvar names]";

// The procedure a replayed trace calls on each result.
const char traceProlog[] =
    "if {[info exists env(QUZ_BUILD_DIR)]} {lappend auto_path $env(QUZ_BUILD_DIR)}\n"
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
    return 0;
}
