// quz_expr.h --
//
//     Tcl expressions of a small subset, compiled once per command and
//     evaluated per tuple from the values' own int and double
//     representations, with Tcl's results. The subset: decimal integer and
//     double literals, string literals without substitutions, $name and
//     ${name}, [tuple extract $t attr], unary - and !, * / %, + -,
//     < > <= >=, == != eq ne, && ||, and parentheses, with Tcl's precedence.
//     Anything else is refused at compilation (the command keeps Tcl's
//     evaluation), and wherever a value or an operation is not provably what
//     Tcl would make of it (a value of another type, an overflow, a
//     division by zero, a NaN, a boolean word) the evaluation of that
//     tuple gives up: the caller hands the tuple to Tcl.
//
//     A Quz_Expr owns its nodes and one reference on each value of the
//     caller that it was bound to.

#ifndef QUZ_EXPR_H
#define QUZ_EXPR_H

#include <tcl.h>

#include <string>
#include <vector>

#include "quz_memory.h"
#include "quz_tuple.h"

// Quz_ExprIsPlainName --
//     Whether a variable named `name` is one the loops can read and set
//     natively: no namespace qualifier (::), and not an array element (a
//     name ending in ")" with a "(" before it).
bool Quz_ExprIsPlainName(const char *name);

// What a name of the expression stands for, as its binder decides.
struct Quz_ExprOperand {
    int attr = -1;               // the tuple's value at this position
    int commands = 0;            // commands Tcl runs to read it ([info cmdcount])
    Tcl_Obj *value = nullptr;    // or this value of the caller, read once
};
// Neither attr nor value: the name reads a tuple attribute that does not
// exist, which only Tcl reports (when the operand is evaluated at all).

// Quz_ExprBinder --
//     Resolves the names of a parsed expression for one command. Each
//     method fills `operand` and returns true, or returns false to refuse
//     the expression.
class Quz_ExprBinder {
public:
    // $name / ${name}.
    virtual bool bindName(const char *name, Quz_ExprOperand *operand) = 0;
    // [command extract $var attr].
    virtual bool bindExtract(const char *command, const char *var, const char *attr, Quz_ExprOperand *operand) = 0;

protected:
    ~Quz_ExprBinder() = default;
};

class Quz_Expr {
public:
    Quz_Expr() = default;
    ~Quz_Expr();
    Quz_Expr(const Quz_Expr &) = delete;
    Quz_Expr &operator=(const Quz_Expr &) = delete;

    // Parses the `length` bytes at `text`.
    // Results: true when the text is an expression of the subset.
    bool parse(const char *text, int length);
    // Whether the parsed expression's root is an operator, not an operand.
    bool rootIsOperator() const;
    // Resolves every name through `binder`, in the order of the text.
    // Results: true when the binder accepted them all.
    bool bind(Quz_ExprBinder &binder);

    // The truth of the bound expression for `tuple`: 1 or 0, adding to
    // *commands the commands Tcl would have run; -1 when Tcl must decide.
    int test(const Quz_Tuple *tuple, int *commands) const;
    // Its value for `tuple`, as Tcl_ExprObj would give it: a new object
    // (refCount 0), adding to *commands as test() does; null when Tcl must
    // compute it.
    Tcl_Obj *value(const Quz_Tuple *tuple, int *commands) const;

    // A number of Tcl's: a long (Tcl's int representation) or a double.
    struct Num {
        bool isDouble;
        long i;
        double d;
    };
    enum Op : unsigned char {
        LITERAL, NAME, EXTRACT, ATTR, CALLER,          // operands
        NEG, NOT,                                      // unary
        MUL, DIV, MOD, ADD, SUB, LT, GT, LE, GE, EQ, NE,   // numeric binary
        STR_EQ, STR_NE, AND, OR,
    };
    struct Node {
        Op op;
        bool stringOnly = false;   // an operand of eq or ne, read as text only
        bool numeric = false;      // LITERAL, CALLER: `num` holds its number
        int left = -1;             // operand nodes
        int right = -1;
        int text = -1;             // offset in names_: a literal's text, a name, an attribute
        int var = -1;              // EXTRACT: the variable's name, and the command word
        int command = -1;
        Num num{};
        int attr = -1;             // ATTR: the value's position in the tuple
        int commands = 0;          // ATTR: Tcl's commands to read it
        Tcl_Obj *value = nullptr;  // CALLER: the value, one reference
    };

private:
    struct Context;
    struct Parser;
    bool number(int node, Context &cx, Num *out) const;
    bool text(int node, Context &cx, char *buffer, const char **bytes, int *length) const;
    bool compare(int node, Context &cx, int *out) const;
    bool boolean(int node, Context &cx, int *out) const;

    using Text = std::basic_string<char, std::char_traits<char>, Quz_StdAllocator<char>>;
    std::vector<Node, Quz_StdAllocator<Node>> nodes_;
    Text names_;     // names and literal texts, each ended by a NUL
    int root_ = -1;
};

#endif
