// quz_exprloop.cpp --
//
//     When a command's loop may evaluate its expressions natively, the
//     binding of their names to the tuple and to the caller's variables,
//     and what the loop leaves behind. The checks that need Tcl's internal
//     structures are quz_tclinternal's.

#include "quz_exprloop.h"

#include <cstring>
#include <new>

#include "quz_owner.h"
#include "quz_tclinternal.h"
#include "quz_tuplecmd.h"

namespace {

// How many tuples go by between two looks for a cancel or an event.
constexpr int interruptCheckMask = 1023;

#ifdef QUZ_EXPR_SWITCH
// The switch and the counts of fuzz and bench builds (process-wide).
struct PathStats {
    bool forceTcl = false;
    Tcl_WideInt native = 0;   // tuples evaluated natively
    Tcl_WideInt tcl = 0;      // tuples these commands gave to Tcl's evaluation
};
PathStats pathStats;
#endif

bool
forcedTcl()
{
#ifdef QUZ_EXPR_SWITCH
    return pathStats.forceTcl;
#else
    return false;
#endif
}

void
countTuple(bool native)
{
#ifdef QUZ_EXPR_SWITCH
    ++(native ? pathStats.native : pathStats.tcl);
#else
    (void)native;
#endif
}

bool
limited(Tcl_Interp *interp)
{
    return Tcl_LimitTypeEnabled(interp, TCL_LIMIT_COMMANDS) || Tcl_LimitTypeEnabled(interp, TCL_LIMIT_TIME);
}

bool
isTupleCommandWord(const char *word)
{
    return std::strcmp(word, "tuple") == 0 || std::strcmp(word, "quz::tuple") == 0 ||
           std::strcmp(word, "::quz::tuple") == 0;
}

} // namespace

// Binds the names of one expression: an attribute of the tuple, or a
// variable of the caller that no loop variable aliases, read now.
class Quz_ExprLoop::Binder : public Quz_ExprBinder {
public:
    explicit Binder(Quz_ExprLoop &loop) : loop_(loop) {}

    bool
    bindName(const char *name, Quz_ExprOperand *operand) override
    {
        if (loop_.tupleVar_ == nullptr) {
            operand->attr = Quz_TupleHeadingIndexOf(loop_.heading_, name);
            if (operand->attr >= 0) {
                return true;
            }
        } else if (std::strcmp(name, Tcl_GetString(loop_.tupleVar_)) == 0) {
            return false;
        }
        Quz_TclVarState state = Quz_TclLookupVar(loop_.interp_, name);
        if (state.kind != Quz_TclVarState::PLAIN || loop_.isLoopVariable(state.identity)) {
            return false;
        }
        operand->value = state.value;
        return operand->value != nullptr;
    }

    bool
    bindExtract(const char *command, const char *var, const char *attr, Quz_ExprOperand *operand) override
    {
        if (loop_.tupleVar_ == nullptr || std::strcmp(var, Tcl_GetString(loop_.tupleVar_)) != 0 ||
            !isTupleCommandWord(command)) {
            return false;
        }
        Quz_ObjRef nameObj(Tcl_NewStringObj(command, -1));
        Tcl_Command token = Tcl_GetCommandFromObj(loop_.interp_, nameObj.get());
        int hops = token == nullptr ? -1 : Quz_TclCommandHops(token, tupleCmd);
        if (hops < 0) {
            return false;
        }
        // An unknown attribute stays unbound: Tcl reports it when it reads it.
        operand->attr = Quz_TupleHeadingIndexOf(loop_.heading_, attr);
        // The call, and the call of each import on the way.
        operand->commands = 1 + hops;
        return true;
    }

private:
    Quz_ExprLoop &loop_;
};

Quz_ExprLoop::Quz_ExprLoop(Tcl_Interp *interp, Quz_TupleHeading *heading, int cardinality, Tcl_Obj *tupleVar)
    : interp_(interp), heading_(heading), tupleVar_(tupleVar)
{
    // An empty input is left to Tcl's path: what it touches is its own rule.
    native_ = !forcedTcl() && cardinality > 0 && Quz_TclInternalKnown() && !limited(interp) &&
              !Quz_TclInterpTraced(interp) && !Quz_TclInterrupted(interp);
}

Quz_ExprLoop::~Quz_ExprLoop()
{
    flushCommands();
    for (Quz_Expr *expr : more_) {
        expr->~Quz_Expr();
        Quz_Free(expr);
    }
}

void
Quz_ExprLoop::add(Tcl_Obj *expr, bool isValue)
{
    if (!native_) {
        return;
    }
    Quz_Expr *compiled = &first_;
    if (count_ > 0) {
        compiled = new (Quz_Alloc(sizeof(Quz_Expr))) Quz_Expr();
        more_.push_back(compiled);
    }
    ++count_;
    int length;
    const char *text = Tcl_GetStringFromObj(expr, &length);
    if (!compiled->parse(text, length) || (isValue && !compiled->rootIsOperator())) {
        native_ = false;
        return;
    }
    // The loop's variables are looked at once, when the first expression
    // has parsed: their state decides, and they must not alias what the
    // expressions read.
    if (count_ == 1 && !admitLoopVariables()) {
        native_ = false;
        return;
    }
    Binder binder(*this);
    native_ = compiled->bind(binder);
}

int
Quz_ExprLoop::test(Quz_Tuple *tuple)
{
    int commands = 0;
    int truth = enter() ? first_.test(tuple, &commands) : -1;
    if (truth < 0) {
        reject();
    } else {
        accept(tuple, commands);
    }
    return truth;
}

bool
Quz_ExprLoop::compute(const Quz_Tuple *tuple, Tcl_Obj **values, int *commands)
{
    if (!enter()) {
        return false;
    }
    for (int i = 0; i < count_; ++i) {
        values[i] = expr(i).value(tuple, commands);
        if (values[i] == nullptr) {
            for (int j = 0; j < i; ++j) {
                Tcl_IncrRefCount(values[j]);
                Tcl_DecrRefCount(values[j]);
            }
            return false;
        }
    }
    return true;
}

void
Quz_ExprLoop::accept(Quz_Tuple *tuple, int commands)
{
    commands_ += commands;
    last_ = tuple;
    countTuple(true);
}

void
Quz_ExprLoop::reject()
{
    // Tcl's evaluation counts its own commands; those of the tuples before
    // are counted first, as they would have been.
    flushCommands();
    last_ = nullptr;
    countTuple(false);
}

bool
Quz_ExprLoop::admitLoopVariables()
{
    if (tupleVar_ != nullptr) {
        return admitLoopVariable(Tcl_GetString(tupleVar_));
    }
    for (int a = 0; a < Quz_TupleHeadingSize(heading_); ++a) {
        if (!admitLoopVariable(Quz_TupleHeadingFetch(heading_, a)->name)) {
            return false;
        }
    }
    return true;
}

bool
Quz_ExprLoop::admitLoopVariable(const char *name)
{
    if (!Quz_ExprIsPlainName(name)) {
        return false;
    }
    Quz_TclVarState state = Quz_TclLookupVar(interp_, name);
    if (state.kind == Quz_TclVarState::OTHER || isLoopVariable(state.identity)) {
        return false;
    }
    if (state.kind == Quz_TclVarState::PLAIN) {
        loopVars_.push_back(state.identity);
    }
    return true;
}

bool
Quz_ExprLoop::isLoopVariable(const void *identity) const
{
    for (const void *var : loopVars_) {
        if (var == identity) {
            return true;
        }
    }
    return false;
}

bool
Quz_ExprLoop::enter()
{
    // With no expression (extend with no attributes) the loop's variables
    // were never looked at: the loop is Tcl's, as it is.
    if (native_ && (count_ == 0 || ((++visited_ & interruptCheckMask) == 0 && Quz_TclInterrupted(interp_)))) {
        native_ = false;
    }
    return native_;
}

void
Quz_ExprLoop::flushCommands()
{
    if (commands_ != 0) {
        Quz_TclAddCommandCount(interp_, commands_);
        commands_ = 0;
    }
}

#ifdef QUZ_EXPR_SWITCH

namespace {

// ::quz::exprpath ?native | tcl | reset? -- chooses the path of the
// expressions (native where exact, or Tcl's always), or resets the counts;
// the result is the list {path P native N tcl M}.
int
exprPathCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    static const char *const options[] = {"native", "tcl", "reset", nullptr};
    enum { NATIVE, TCL, RESET };
    int option;
    if (objc > 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "?native|tcl|reset?");
        return TCL_ERROR;
    }
    if (objc == 2) {
        if (Tcl_GetIndexFromObj(interp, objv[1], options, "option", 0, &option) != TCL_OK) {
            return TCL_ERROR;
        }
        if (option == RESET) {
            pathStats.native = pathStats.tcl = 0;
        } else {
            pathStats.forceTcl = option == TCL;
        }
    }
    Tcl_Obj *words[] = {Tcl_NewStringObj("path", -1), Tcl_NewStringObj(pathStats.forceTcl ? "tcl" : "native", -1),
                        Tcl_NewStringObj("native", -1), Tcl_NewWideIntObj(pathStats.native),
                        Tcl_NewStringObj("tcl", -1), Tcl_NewWideIntObj(pathStats.tcl)};
    Tcl_SetObjResult(interp, Tcl_NewListObj(6, words));
    return TCL_OK;
}

} // namespace

void
Quz_ExprLoopInit(Tcl_Interp *interp)
{
    Tcl_CreateObjCommand(interp, "::quz::exprpath", exprPathCmd, nullptr, nullptr);
}

#else

void
Quz_ExprLoopInit(Tcl_Interp *)
{
}

#endif
