// expr_test.cpp --
//
//     The native expression subset: which texts the parser takes and which
//     it leaves to Tcl, and the tuples whose evaluation it hands to Tcl
//     because the exact answer is not its to give (overflow, a zero
//     divisor, NaN, integers past 2^53 against doubles, values without a
//     number, boolean words), next to those it answers itself.

#include <map>
#include <string>

#include "quz_expr.h"
#include "unit.h"

namespace {

// Binds $A, $B, ... and [tuple extract $t A] to the heading's attributes,
// and the names in `values` to those values of the caller.
class TableBinder : public Quz_ExprBinder {
public:
    // The binder keeps the bare heading pointer and the bare Tcl_Obj pointers and takes no
    // reference on them here, so the caller has to keep both alive until binding and evaluation
    // are over.
    TableBinder(Quz_TupleHeading *heading, std::map<std::string, Tcl_Obj *> values = {})
        : heading_(heading), values_(std::move(values))
    {
    }

    // Looks in the caller's values before the heading, so a value hides an attribute of the same
    // name. A name found in neither gives an index of -1 and a false return, which refuses the
    // binding as a whole.
    bool
    bindName(const char *name, Quz_ExprOperand *operand) override
    {
        auto value = values_.find(name);
        if (value != values_.end()) {
            operand->value = value->second;
            return true;
        }
        operand->attr = Quz_TupleHeadingIndexOf(heading_, name);
        return operand->attr >= 0;
    }

    // Unlike bindName, this refuses only a variable other than t. An attribute missing from the
    // heading still binds, with attr at -1, so that it matters only if evaluation reads it: with A
    // 7, "$A > 0 || [tuple extract $t Z]" is 1, while "$A < 0 || [tuple extract $t Z]" goes to
    // Tcl.
    bool
    bindExtract(const char *command, const char *var, const char *attr, Quz_ExprOperand *operand) override
    {
        operand->attr = Quz_TupleHeadingIndexOf(heading_, attr);
        // The price of one extract, which test() adds up for the operands it reads; the totals of
        // 2 and 4 in the command counting test come from this number.
        operand->commands = 2;
        return std::string(var) == "t";
    }

private:
    Quz_TupleHeading *heading_;
    std::map<std::string, Tcl_Obj *> values_;
};

// Parses without binding, so the names in the text need not exist in any heading. The length goes
// along separately because parse() takes a pointer and a size.
bool
parses(const char *text)
{
    Quz_Expr expr;
    return expr.parse(text, static_cast<int>(std::string(text).size()));
}

TEST(Expr, ParserTakesTheSubsetAndLeavesTheRestToTcl)
{
    // Covers blanks and newlines around tokens, braced and quoted names, and repeated unary signs.
    // A quoted operand of a numeric comparison passes if it reads as a number, as "12" does here;
    // "abc" in the same place is in the table of refused texts.
    const char *taken[] = {
        "$A < 5",
        "  $A<5\n",
        "${a b} == 1",
        "[tuple extract $t A] * 2",
        "[ ::quz::tuple  extract ${t} {x y} ] + 1",
        "[quz::tuple extract $t \"A\"] >= 0.5",
        "-$A",
        "- -$A",
        "!($A || $B) && $C",
        "$A eq {abc}",
        "\"s\" ne $S",
        "{a b} eq $S",
        "1.5e3 > $A",
        "1. + $A",
        "0 == $A",
        "1e-5 < $B",
        "$A % 2 == 1 && $B != 0",
        "$A == \"12\"",
        "$A / 2 * 3 - 1 + 4 <= 8",
        "1",
    };
    for (const char *text : taken) {
        EXPECT_TRUE(parses(text)) << text;
    }
    // A refusal here covers both broken texts and texts that Tcl itself can evaluate. Among the
    // literals, 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds, and
    // 1e999 is beyond the range of a double.
    const char *left[] = {
        "",
        "$A <",
        "($A",
        "$A)",
        "abs($A)",
        "$A in {1 2}",
        "$A ni {1 2}",
        "$A ? 1 : 0",
        "$A & 1",
        "$A | 1",
        "$A ^ 1",
        "~$A",
        "+$A",
        "$A ** 2",
        "$A << 1",
        "$A >> 1",
        "0x10 > $A",
        "0b1 > $A",
        "010 > $A",
        "08",
        "01.5 > $A",
        ".5 > $A",
        "1e > $A",
        "5eq 5",
        "1.2.3",
        "Inf > $A",
        "NaN",
        "true",
        "$A == true",
        "1e999 > $A",
        "9223372036854775808 > $A",
        "$a(x) > 1",
        "$::g > 1",
        "$ns::g > 1",
        "${ns::v} > 1",
        "${e(1)} > 1",
        "$A eqx 1",
        "[string length x] > 1",
        "[tuple extract $t A B] > 1",
        "[tuple extract $t A",
        "[tuple extract $t A;] > 1",
        "[tuple extract $t {A}x] > 1",
        "[tuple extract\n$t A] > 1",
        "{abc} < $A",
        "\"abc\" == $A",
        "{a\\b} eq $A",
        "\"$x\" eq $A",
        "\"[x]\" eq $A",
        "{a{b}} eq $A",
        "$",
        "$A$B",
        "$A\\\n< 1",
    };
    for (const char *text : left) {
        EXPECT_FALSE(parses(text)) << text;
    }
    // Shallow forms of both texts are taken, such as "- -$A" above, so it is the depth that is
    // refused, and unary signs count toward it just as parentheses do. The test fixes only that
    // 100 levels are too many, not where the limit lies.
    std::string deep = std::string(100, '(') + "$A" + std::string(100, ')');
    EXPECT_FALSE(parses(deep.c_str()));
    std::string negations = std::string(100, '-') + "$A";
    EXPECT_FALSE(parses(negations.c_str()));
}

TEST(Expr, OnlyAnOperatorAtTheRootMakesAComputedValue)
{
    // Parentheses leave no operator behind, so "($A)" counts as the bare operand. "$A + 0" is an
    // operator at the root even though the sum equals A.
    for (auto [text, isOperator] : {std::pair{"$A", false}, std::pair{"($A)", false},
                                    std::pair{"[tuple extract $t A]", false}, std::pair{"1.5", false},
                                    std::pair{"$A + 0", true}, std::pair{"-$A", true}, std::pair{"$A eq 1", true}}) {
        Quz_Expr expr;
        ASSERT_TRUE(expr.parse(text, static_cast<int>(std::strlen(text)))) << text;
        EXPECT_EQ(isOperator, expr.rootIsOperator()) << text;
    }
}

// The outcome of the bound expression for one tuple of `heading`: 1, 0,
// -1 (handed to Tcl), or -2 when it does not bind.
int
testOne(const char *headingText, const char *tupleText, const char *text,
        std::map<std::string, Tcl_Obj *> values = {}, int *commands = nullptr)
{
    Quz_TupleHeading *heading = makeHeading(headingText);
    // This reference keeps the heading alive until the explicit release below. The tuple's hold
    // ends later, when the function returns, and the tuple has its own reference on the heading
    // for that stretch.
    Quz_TupleHeadingReference(heading);
    Quz_Tuple *tuple = makeTuple(heading, tupleText);
    Quz_TupleHold hold(tuple);
    // Stays at -2 when either step fails, so a text that does not parse and one that does not bind
    // look alike to the caller.
    int outcome = -2;
    {
        // The scope ends the expression and its binder before the heading is released, and before
        // a caller looks at the reference counts of the values it passed in.
        Quz_Expr expr;
        TableBinder binder(heading, std::move(values));
        int counted = 0;
        if (expr.parse(text, static_cast<int>(std::strlen(text))) && expr.bind(binder)) {
            outcome = expr.test(tuple, &counted);
        }
        if (commands != nullptr) {
            *commands = counted;
        }
    }
    Quz_TupleHeadingUnreference(heading);
    return outcome;
}

TEST(Expr, EvaluatesWhatIsExactAndHandsTheRestToTcl)
{
    const char *heading = "A int B double S string L boolean";
    struct Case {
        const char *tuple;
        const char *expr;
        // No row expects -2, so a text that fails to parse or bind fails its row instead of
        // passing for one handed to Tcl.
        int outcome;
    };
    // Quotients are floored and the remainder follows the divisor's sign: -7 / 2 is -4, so -7 % 2
    // is -7 + 8 = 1, and 7 % -2 is 7 - 8 = -1. The smallest integer divided by -1 would be 2^63
    // and goes to Tcl, yet its remainder is plainly 0. 9007199254740993 is 2^53 + 1, which no
    // double holds; rounding it would make it equal to 2^53. 7 / 0.0 is infinity and is answered,
    // 0 / 0.0 is NaN and is not.
    const Case cases[] = {
        // 64-bit overflow, the negation and quotient past it
        {"A 9223372036854775807 B 0 S x L 1", "$A + 1 > $A", -1},
        {"A 9223372036854775807 B 0 S x L 1", "$A * 2 > 0", -1},
        {"A -9223372036854775808 B 0 S x L 1", "-$A > 0", -1},
        {"A -9223372036854775808 B 0 S x L 1", "$A - 1 < 0", -1},
        {"A -9223372036854775808 B 0 S x L 1", "$A / -1 > 0", -1},
        {"A -9223372036854775808 B 0 S x L 1", "$A % -1 == 0", 1},
        {"A 9223372036854775806 B 0 S x L 1", "$A + 1 > $A", 1},
        // division and remainder toward minus infinity; zero divisors, % on doubles
        {"A -7 B 0 S x L 1", "$A / 2 == -4", 1},
        {"A 7 B 0 S x L 1", "$A / -2 == -4", 1},
        {"A 7 B 0 S x L 1", "$A % -2 == -1", 1},
        {"A -7 B 0 S x L 1", "$A % 2 == 1", 1},
        {"A 7 B 0 S x L 1", "$A / 0 == 0", -1},
        {"A 7 B 0 S x L 1", "$A % 0 == 0", -1},
        {"A 7 B 2.5 S x L 1", "$B % 2 == 0", -1},
        {"A 7 B 0.0 S x L 1", "$A / $B > 0", 1},
        {"A 0 B 0.0 S x L 1", "$A / $B > 0", -1},
        // integers against doubles: exact up to 2^53, Tcl's past it
        {"A 3 B 3.0 S x L 1", "$A == $B", 1},
        {"A 9007199254740992 B 9007199254740992.0 S x L 1", "$A == $B", 1},
        {"A 9007199254740993 B 9007199254740992.0 S x L 1", "$A == $B", -1},
        {"A 9007199254740993 B 0 S x L 1", "$A == $A", 1},
        // NaN operands and results, infinities
        {"A 1 B NaN S x L 1", "$B + 1 > 0", -1},
        {"A 1 B NaN S x L 1", "$B < 1", -1},
        {"A 1 B Inf S x L 1", "$B - $B == 0", -1},
        {"A 1 B Inf S x L 1", "$B > 1e308", 1},
        {"A 1 B -0.0 S x L 1", "$B == 0", 1},
        // text: eq and ne compare texts, computed numbers as Tcl writes them
        {"A 1 B -0.0 S x L 1", "$B eq \"-0.0\"", 1},
        {"A 7 B 0 S x L 1", "$A * 2.5 eq \"17.5\"", 1},
        {"A 7 B 0 S x L 1", "$A * 2.0 eq \"14.0\"", 1},
        {"A 7 B 0 S x L 1", "$A + 1 eq 8", 1},
        {"A 7 B 1e20 S x L 1", "$B eq \"1e+20\"", 1},
        {"A 7 B 0 S 3 L 1", "$S eq \"3\"", 1},
        {"A 7 B 0 S 3 L 1", "$S ne {3}", 0},
        // values that are no number by their representation, boolean words
        {"A 7 B 0 S 3 L 1", "$S < 5", -1},
        {"A 7 B 0 S 3 L true", "$L && 1", -1},
        {"A 7 B 0 S 3 L true", "!$L", -1},
        {"A 7 B 0 S abc L true", "$A > 0 || $S", 1},
        {"A 7 B 0 S abc L true", "$A < 0 && $S", 0},
        {"A 7 B 0 S abc L true", "$A > 0 && $S", -1},
        {"A 7 B 0.5 S abc L true", "$B && $A", 1},
        {"A 7 B 0 S abc L true", "$B || 0", 0},
        // an attribute that the tuple lacks is Tcl's to report, when read
        {"A 7 B 0 S abc L true", "$A > 0 || [tuple extract $t Z]", 1},
        {"A 7 B 0 S abc L true", "$A < 0 || [tuple extract $t Z]", -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.outcome, testOne(heading, c.tuple, c.expr)) << c.expr << " over " << c.tuple;
    }
}

TEST(Expr, ReadsTheCallersValuesOnceAsNumbersOrAsTextForEqAndNe)
{
    const char *heading = "A int";
    struct Case {
        const char *value;
        const char *expr;
        int outcome;   // -2: refused when bound
    };
    // The operator decides how a value is read. As a number, 2.5e1 is 25 and 7 < 25 gives 1, while
    // 0x10 and " 5" are refused at binding. Under eq and ne the text itself counts, so 0x10
    // differs from 16.
    const Case cases[] = {
        {"5", "$A < $v", 0},
        {"50", "$A < $v", 1},
        {"-3", "$A > $v", 1},
        {"2.5e1", "$A < $v", 1},
        {"0x10", "$A < $v", -2},
        {" 5", "$A < $v", -2},
        {"abc", "$A < $v", -2},
        {"abc", "$v eq {abc}", 1},
        {"0x10", "$v ne {16}", 1},
    };
    for (const Case &c : cases) {
        Tcl_Obj *value = obj(c.value);
        // The test's own reference keeps the object alive through testOne, so that a count of
        // exactly 1 afterwards shows that binding and evaluation left none behind.
        Tcl_IncrRefCount(value);
        EXPECT_EQ(c.outcome, testOne(heading, "A 7", c.expr, {{"v", value}})) << c.expr << " with " << c.value;
        EXPECT_EQ(1, value->refCount) << "the expression let its reference go";
        Tcl_DecrRefCount(value);
    }
}

TEST(Expr, CountsTheCommandsTclWouldRunOnlyForTuplesItDecides)
{
    const char *heading = "A int S string";
    struct Case {
        const char *expr;
        int outcome;
        int commands;
    };
    // With A 7 the second row stops at its false left side, so only the first extract counts, 2 in
    // all; the third reads both, 2 + 2 = 4. In the last row S is "x", which is no number: the
    // tuple goes to Tcl and the count is 0, although the left side had already been read.
    const Case cases[] = {
        {"[tuple extract $t A] > 0", 1, 2},
        {"[tuple extract $t A] < 0 && [tuple extract $t A] > 5", 0, 2},
        {"[tuple extract $t A] > 0 && [tuple extract $t A] > 5", 1, 4},
        {"[tuple extract $t A] > 0 && [tuple extract $t S] > 5", -1, 0},
    };
    for (const Case &c : cases) {
        // Starts at a number no row expects, so a count that was never written shows up as a
        // failure.
        int commands = -1;
        EXPECT_EQ(c.outcome, testOne(heading, "A 7 S x", c.expr, {}, &commands)) << c.expr;
        EXPECT_EQ(c.commands, commands) << c.expr;
    }
}

TEST(Expr, ComputedValuesHaveTheTypeTclGivesThem)
{
    Quz_TupleHeading *heading = makeHeading("A int B double");
    Quz_TupleHeadingReference(heading);
    Quz_Tuple *tuple = makeTuple(heading, "A 7 B 0.5");
    Quz_TupleHold hold(tuple);
    struct Case {
        const char *expr;
        const char *type;
        const char *text;
    };
    // Two integers give an integer, with 7 / 2 floored to 3, and one double operand makes the
    // result a double. Comparisons, eq included, yield the int 1.
    const Case cases[] = {
        {"$A * 2", "int", "14"}, {"$A / 2", "int", "3"},   {"$A + $B", "double", "7.5"},
        {"$A > 1", "int", "1"},  {"-$B", "double", "-0.5"}, {"$A eq 7", "int", "1"},
    };
    for (const Case &c : cases) {
        Quz_Expr expr;
        TableBinder binder(heading);
        ASSERT_TRUE(expr.parse(c.expr, static_cast<int>(std::strlen(c.expr))) && expr.bind(binder)) << c.expr;
        int commands = 0;
        Tcl_Obj *value = expr.value(tuple, &commands);
        // A null value means that the expression was left to Tcl, so the reads below need this
        // check first.
        ASSERT_NE(nullptr, value) << c.expr;
        Tcl_IncrRefCount(value);
        EXPECT_STREQ(c.type, value->typePtr ? value->typePtr->name : "(none)") << c.expr;
        EXPECT_STREQ(c.text, Tcl_GetString(value)) << c.expr;
        Tcl_DecrRefCount(value);
    }
    Quz_Expr overflow;
    TableBinder binder(heading);
    // With A 7 the product exceeds 64 bits. value() reports this by returning null, where test()
    // returns -1.
    const char *text = "$A * 9223372036854775807";
    ASSERT_TRUE(overflow.parse(text, static_cast<int>(std::strlen(text))) && overflow.bind(binder));
    int commands = 0;
    EXPECT_EQ(nullptr, overflow.value(tuple, &commands));
    Quz_TupleHeadingUnreference(heading);
}

TEST(Expr, KnowsThePlainNamesOfVariables)
{
    // A "::" anywhere makes a name qualified, but a single colon does not. An array element needs
    // both the opening parenthesis and the closing one, so "e(1" and "e)" stay plain.
    for (auto [name, plain] : {std::pair{"t", true}, std::pair{"a b", true}, std::pair{"", true},
                               std::pair{"a:b", true}, std::pair{"a::b", false}, std::pair{"::t", false},
                               std::pair{"e(1)", false}, std::pair{"e(1", true}, std::pair{"e)", true}}) {
        EXPECT_EQ(plain, Quz_ExprIsPlainName(name)) << name;
    }
}

} // namespace
