// quz_exprloop.h --
//
//     The native evaluation of the expressions of one command that runs
//     them per tuple (restrict, restrictwith, extend, relvar delete). It
//     decides once, before the loop, whether the interpreter's state lets
//     the compiled expressions (quz_expr.h) give exactly what Tcl would:
//     no command or time limit, no interpreter-wide trace, every variable
//     the loop sets absent or a plain scalar without traces, every variable
//     of the caller that the expressions read a plain scalar, read once,
//     and `tuple` the package's own command, without execution traces. It
//     then evaluates tuple by tuple; a tuple it cannot decide goes to Tcl
//     (the command sets its variables and runs Tcl's evaluation, as it
//     does when the loop is not native), and so do all the tuples after a
//     cancel or an asynchronous event is noticed.
//
//     What the loop must leave behind as Tcl's evaluation would: the
//     variables hold the last tuple's values before the command ends them
//     (finish()), and the interpreter's command count grows by the commands
//     the expressions would have run (when the loop goes).

#ifndef QUZ_EXPRLOOP_H
#define QUZ_EXPRLOOP_H

#include <tcl.h>

#include <vector>

#include "quz_expr.h"
#include "quz_memory.h"
#include "quz_tupleheading.h"

class Quz_ExprLoop {
public:
    // A loop over `cardinality` tuples of `heading`. With `tupleVar`, the
    // command sets that variable to each tuple (restrict, extend, relvar
    // delete); without, it sets one variable per attribute (restrictwith).
    Quz_ExprLoop(Tcl_Interp *interp, Quz_TupleHeading *heading, int cardinality, Tcl_Obj *tupleVar);
    ~Quz_ExprLoop();
    Quz_ExprLoop(const Quz_ExprLoop &) = delete;
    Quz_ExprLoop &operator=(const Quz_ExprLoop &) = delete;

    // Compiles `expr`, the next expression of the command; a value
    // expression (extend) goes native only when its root is an operator:
    // Tcl gives a lone operand back as its own object, or as the number it
    // reads in it ("010" becomes 8). The loop stays native only while
    // every expression compiles and binds.
    void add(Tcl_Obj *expr, bool isValue);
    // Turns the native evaluation off, for a reason the command knows.
    void decline() { native_ = false; }

    // The truth of the expression for the next tuple: 1 or 0, or -1 when
    // the command must hand the tuple to Tcl.
    int test(Quz_Tuple *tuple);
    // The values of the expressions for the next tuple, new objects
    // (refCount 0) into `values`, adding to *commands the commands Tcl
    // would have run; false when it must go to Tcl. The command then
    // accepts the tuple, or rejects it to hand it to Tcl.
    bool compute(const Quz_Tuple *tuple, Tcl_Obj **values, int *commands);
    void accept(Quz_Tuple *tuple, int commands);
    void reject();

    // Sets the command's variables, through `bind`, to the last tuple the
    // loop visited, when it was evaluated natively.
    // Results: what `bind` returned, or true.
    template <typename Bind>
    bool
    finish(Bind bind)
    {
        return last_ == nullptr || bind(last_);
    }

private:
    class Binder;
    bool admitLoopVariables();
    bool admitLoopVariable(const char *name);
    bool isLoopVariable(const void *identity) const;
    Quz_Expr &expr(int i) { return i == 0 ? first_ : *more_[i - 1]; }
    bool enter();
    void flushCommands();

    Tcl_Interp *interp_;
    Quz_TupleHeading *heading_;
    Tcl_Obj *tupleVar_;                      // or null: the attributes' variables
    bool native_ = true;
    int visited_ = 0;                        // tuples seen, for the checks of cancels
    int commands_ = 0;                       // commands Tcl would have run
    Quz_Tuple *last_ = nullptr;              // the last tuple, when evaluated natively
    std::vector<const void *, Quz_StdAllocator<const void *>> loopVars_;   // the variables found
    int count_ = 0;                          // expressions compiled
    Quz_Expr first_;                         // the first, in place: most commands have one
    std::vector<Quz_Expr *, Quz_StdAllocator<Quz_Expr *>> more_;          // the others, owned
};

// Quz_ExprLoopInit --
//     In builds with the expression switch (QUZ_EXPR_SWITCH: fuzz and bench
//     builds), creates ::quz::exprpath, which forces Tcl's evaluation and
//     reports how many tuples went native; in other builds does nothing.
void Quz_ExprLoopInit(Tcl_Interp *interp);

#endif
