// quz_expr.cpp --
//
//     The expression subset's parser, binder and evaluator. The parser
//     accepts only texts whose every token it can read exactly as Tcl's
//     expression parser does, and refuses anything in doubt (a number
//     followed by letters, octal or hexadecimal forms, a backslash, nested
//     braces, names with namespace qualifiers or array indexes). The
//     evaluator follows Tcl 8.6's arithmetic: 64-bit integers that become
//     big integers on overflow, integer division and remainder rounding
//     toward minus infinity, doubles that turn NaN into an error, and exact
//     comparison of an integer with a double.

#include "quz_expr.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Bounds past which a text is left to Tcl, so that evaluation stays
// shallow.
constexpr int maxDepth = 64;
constexpr int maxNodes = 512;

// Integers whose conversion to double is exact.
constexpr long exactDoubleLimit = 1L << 53;

struct ValueTypes {
    const Tcl_ObjType *intType;
    const Tcl_ObjType *doubleType;
    const Tcl_ObjType *byteArrayType;
    const Tcl_ObjType *stringType;
};

const ValueTypes &
valueTypes()
{
    static const ValueTypes types = {Tcl_GetObjType("int"), Tcl_GetObjType("double"), Tcl_GetObjType("bytearray"),
                                     Tcl_GetObjType("string")};
    return types;
}

bool
isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool
isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A character that Tcl reads as part of a bare word or a $name; bytes of
// characters past ASCII count too, since Tcl may take them as letters.
bool
isWordChar(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Whether a variable name means what the expression can read directly:
// no namespace qualifier and no array element.
bool
isPlainName(const char *name, int length)
{
    for (int i = 0; i + 1 < length; ++i) {
        if (name[i] == ':' && name[i + 1] == ':') {
            return false;
        }
    }
    return !(length > 0 && name[length - 1] == ')' && std::memchr(name, '(', static_cast<size_t>(length)) != nullptr);
}

// The grammar of number literals, shared by the parser and the binder:
// (0|[1-9][0-9]*)(.[0-9]*)?([eE][+-]?[0-9]+)?, an integer that fits in a
// long or a finite double. Returns the length read, 0 when `text` does not
// begin with one.
int
readNumber(const char *text, const char *end, Quz_Expr::Num *num)
{
    const char *p = text;
    if (p == end || !isDigit(*p)) {
        return 0;
    }
    if (*p == '0') {
        ++p;
    } else {
        while (p != end && isDigit(*p)) {
            ++p;
        }
    }
    bool isDouble = false;
    if (p != end && *p == '.') {
        isDouble = true;
        ++p;
        while (p != end && isDigit(*p)) {
            ++p;
        }
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        const char *q = p + 1;
        if (q != end && (*q == '+' || *q == '-')) {
            ++q;
        }
        if (q == end || !isDigit(*q)) {
            return 0;
        }
        while (q != end && isDigit(*q)) {
            ++q;
        }
        isDouble = true;
        p = q;
    }
    // A leading zero followed by more digits reads as octal in Tcl.
    if (text[0] == '0' && p - text > 1 && isDigit(text[1])) {
        return 0;
    }
    char buffer[64];
    int length = static_cast<int>(p - text);
    if (length >= static_cast<int>(sizeof(buffer))) {
        return 0;
    }
    std::memcpy(buffer, text, static_cast<size_t>(length));
    buffer[length] = '\0';
    char *stop;
    errno = 0;
    num->isDouble = isDouble;
    if (isDouble) {
        num->d = std::strtod(buffer, &stop);
        // An infinite value, or a locale that reads the point otherwise.
        if (stop != buffer + length || !std::isfinite(num->d)) {
            return 0;
        }
    } else {
        num->i = std::strtol(buffer, &stop, 10);
        if (stop != buffer + length || errno == ERANGE) {
            return 0;
        }
    }
    return length;
}

// A text that is all one number of the literal grammar, with an optional
// minus sign, as a value of the caller may be.
bool
readSignedNumber(const char *text, int length, Quz_Expr::Num *num)
{
    bool negative = length > 0 && text[0] == '-';
    int digits = length - negative;
    const char *start = text + negative;
    if (digits <= 0 || readNumber(start, start + digits, num) != digits) {
        return false;
    }
    if (negative) {
        // Integers of the grammar are at most LONG_MAX: negating one
        // cannot overflow.
        if (num->isDouble) {
            num->d = -num->d;
        } else {
            num->i = -num->i;
        }
    }
    return true;
}

} // namespace

bool
Quz_ExprIsPlainName(const char *name)
{
    return isPlainName(name, static_cast<int>(std::strlen(name)));
}

struct Quz_Expr::Context {
    const Quz_Tuple *tuple;
    int commands;   // commands Tcl would have run so far
};

// Recursive descent over the text, one level per precedence of Tcl's:
// || < && < (== != eq ne) < (< > <= >=) < (+ -) < (* / %) < unary.
struct Quz_Expr::Parser {
    Quz_Expr &expr;
    const char *p;
    const char *end;
    int depth = 0;

    void
    skipSpace()
    {
        while (p != end && isSpace(*p)) {
            ++p;
        }
    }

    bool
    at(const char *token) const
    {
        size_t n = std::strlen(token);
        return static_cast<size_t>(end - p) >= n && std::memcmp(p, token, n) == 0;
    }

    // The word operators eq and ne, which Tcl reads only when no word
    // character follows.
    bool
    atWord(const char *word) const
    {
        return at(word) && (p + 2 == end || !isWordChar(p[2]));
    }

    int
    addText(const char *text, int length)
    {
        // Room for all the names at the first: one allocation.
        if (expr.names_.empty()) {
            expr.names_.reserve(static_cast<size_t>(end - p) + 16);
        }
        int offset = static_cast<int>(expr.names_.size());
        expr.names_.append(text, static_cast<size_t>(length));
        expr.names_.push_back('\0');
        return offset;
    }

    int
    addNode(Node node)
    {
        if (static_cast<int>(expr.nodes_.size()) >= maxNodes) {
            return -1;
        }
        // Room for a typical expression at the first node.
        if (expr.nodes_.empty()) {
            expr.nodes_.reserve(16);
        }
        expr.nodes_.push_back(node);
        return static_cast<int>(expr.nodes_.size()) - 1;
    }

    int
    binary(Op op, int left, int right)
    {
        if (left < 0 || right < 0) {
            return -1;
        }
        Node node{op};
        node.left = left;
        node.right = right;
        if (op == STR_EQ || op == STR_NE) {
            expr.nodes_[left].stringOnly = true;
            expr.nodes_[right].stringOnly = true;
        }
        return addNode(node);
    }

    // The binary operator at p, if any: its precedence (0 for none, or an
    // operator outside the subset), its node and its length.
    int
    peekOperator(Op *op, int *length) const
    {
        if (p == end) {
            return 0;
        }
        char next = p + 1 != end ? p[1] : '\0';
        *length = 2;
        switch (*p) {
        case '|':
            return next == '|' ? (*op = OR, 1) : 0;
        case '&':
            return next == '&' ? (*op = AND, 2) : 0;
        case '=':
            return next == '=' ? (*op = EQ, 3) : 0;
        case '!':
            return next == '=' ? (*op = NE, 3) : 0;
        case 'e':
            return atWord("eq") ? (*op = STR_EQ, 3) : 0;
        case 'n':
            return atWord("ne") ? (*op = STR_NE, 3) : 0;
        case '<':
        case '>':
            // << and >> are shifts, which the subset leaves to Tcl.
            if (next == *p) {
                return 0;
            }
            if (next == '=') {
                *op = *p == '<' ? LE : GE;
                return 4;
            }
            *length = 1;
            *op = *p == '<' ? LT : GT;
            return 4;
        case '+':
        case '-':
            *length = 1;
            *op = *p == '+' ? ADD : SUB;
            return 5;
        case '*':
            *length = 1;
            return next == '*' ? 0 : (*op = MUL, 6);
        case '/':
            *length = 1;
            return *op = DIV, 6;
        case '%':
            *length = 1;
            return *op = MOD, 6;
        default:
            return 0;
        }
    }

    // Binary operators of precedence `lowest` and above, left-associative,
    // by precedence climbing.
    int
    binaryExpr(int lowest)
    {
        int left = unary();
        while (left >= 0) {
            skipSpace();
            Op op;
            int length;
            int precedence = peekOperator(&op, &length);
            if (precedence == 0 || precedence < lowest) {
                break;
            }
            p += length;
            left = binary(op, left, binaryExpr(precedence + 1));
        }
        return left;
    }

    int orExpr() { return binaryExpr(1); }

    int
    unary()
    {
        skipSpace();
        if (p != end && (*p == '-' || (*p == '!' && !at("!=")))) {
            Op op = *p == '-' ? NEG : NOT;
            ++p;
            if (++depth > maxDepth) {
                return -1;
            }
            int operand = unary();
            --depth;
            if (operand < 0) {
                return -1;
            }
            Node node{op};
            node.left = operand;
            return addNode(node);
        }
        return primary();
    }

    int
    primary()
    {
        skipSpace();
        if (p == end) {
            return -1;
        }
        switch (*p) {
        case '(':
            return parenthesised();
        case '{':
        case '"':
            return stringLiteral();
        case '$':
            return variable();
        case '[':
            return extract();
        default:
            return numberLiteral();
        }
    }

    int
    parenthesised()
    {
        ++p;
        if (++depth > maxDepth) {
            return -1;
        }
        int inner = orExpr();
        --depth;
        skipSpace();
        if (inner < 0 || p == end || *p != ')') {
            return -1;
        }
        ++p;
        return inner;
    }

    // The end of an operand: what follows must not continue it.
    bool
    operandEnds() const
    {
        return p == end || !(isWordChar(*p) || *p == '.' || *p == '{' || *p == '"' || *p == '$' || *p == '[');
    }

    int
    numberLiteral()
    {
        Node node{LITERAL};
        int length = readNumber(p, end, &node.num);
        if (length == 0) {
            return -1;
        }
        node.numeric = true;
        node.text = addText(p, length);
        p += length;
        return operandEnds() ? addNode(node) : -1;
    }

    // {text} or "text" with nothing Tcl would substitute or nest.
    int
    stringLiteral()
    {
        char close = *p == '{' ? '}' : '"';
        const char *start = ++p;
        while (p != end && *p != close) {
            if (*p == '\\' || *p == '{' || *p == '}' || *p == '$' || *p == '[') {
                return -1;
            }
            ++p;
        }
        if (p == end) {
            return -1;
        }
        Node node{LITERAL};
        int length = static_cast<int>(p - start);
        node.numeric = length > 0 && readNumber(start, p, &node.num) == length;
        node.text = addText(start, length);
        ++p;
        return operandEnds() ? addNode(node) : -1;
    }

    // $name or ${name}, plain: its offset in names_, or -1.
    int
    varName()
    {
        if (p == end || *p != '$') {
            return -1;
        }
        ++p;
        const char *start = p;
        int length;
        if (p != end && *p == '{') {
            if (!delimited('}', "", &start, &length)) {
                return -1;
            }
        } else {
            while (p != end && isWordChar(*p)) {
                ++p;
            }
            length = static_cast<int>(p - start);
            // An array element or a qualified name.
            if (length == 0 || (p != end && (*p == '(' || *p == ':'))) {
                return -1;
            }
        }
        return isPlainName(start, length) ? addText(start, length) : -1;
    }

    // Reads from the opening delimiter at p up to `close`: the text between
    // goes to *start and *length, and p past the close. False at the end of
    // the text or at a character of `refused`.
    bool
    delimited(char close, const char *refused, const char **start, int *length)
    {
        *start = ++p;
        while (p != end && *p != close) {
            if (std::strchr(refused, *p) != nullptr) {
                return false;
            }
            ++p;
        }
        if (p == end) {
            return false;
        }
        *length = static_cast<int>(p - *start);
        ++p;
        return true;
    }

    int
    variable()
    {
        Node node{NAME};
        node.text = varName();
        return node.text >= 0 && operandEnds() ? addNode(node) : -1;
    }

    bool
    wordSpace()
    {
        const char *start = p;
        while (p != end && (*p == ' ' || *p == '\t')) {
            ++p;
        }
        return p != start;
    }

    // A bare word, or a braced or quoted one with nothing to substitute,
    // ended by a space or the closing bracket: its offset in names_.
    int
    word()
    {
        const char *start = p;
        int length;
        if (p != end && (*p == '{' || *p == '"')) {
            // Nothing that Tcl would substitute or that nests.
            if (!delimited(*p == '{' ? '}' : '"', "\\{}$[]\n", &start, &length)) {
                return -1;
            }
        } else {
            while (p != end && !std::strchr(" \t\n\r\v\f[]$\\\"{};", *p)) {
                ++p;
            }
            length = static_cast<int>(p - start);
            if (length == 0) {
                return -1;
            }
        }
        if (p != end && *p != ' ' && *p != '\t' && *p != ']') {
            return -1;
        }
        return addText(start, length);
    }

    // [command extract $var attr]: one command of four words.
    int
    extract()
    {
        ++p;
        wordSpace();
        Node node{EXTRACT};
        node.command = word();
        if (node.command < 0 || !wordSpace() || !at("extract")) {
            return -1;
        }
        p += 7;
        if (!wordSpace()) {
            return -1;
        }
        node.var = varName();
        if (node.var < 0 || !wordSpace()) {
            return -1;
        }
        node.text = word();
        wordSpace();
        if (node.text < 0 || p == end || *p != ']') {
            return -1;
        }
        ++p;
        return operandEnds() ? addNode(node) : -1;
    }
};

Quz_Expr::~Quz_Expr()
{
    for (Node &node : nodes_) {
        if (node.value != nullptr) {
            Tcl_DecrRefCount(node.value);
        }
    }
}

bool
Quz_Expr::parse(const char *text, int length)
{
    Parser parser{*this, text, text + length};
    root_ = parser.orExpr();
    parser.skipSpace();
    if (root_ < 0 || parser.p != parser.end) {
        return false;
    }
    // A string literal that is not a number is text to eq and ne only: Tcl
    // compares it as a string or takes it as a boolean word elsewhere.
    for (const Node &node : nodes_) {
        if (node.op == LITERAL && !node.numeric && !node.stringOnly) {
            return false;
        }
    }
    return true;
}

bool
Quz_Expr::rootIsOperator() const
{
    Op op = nodes_[root_].op;
    return op != LITERAL && op != NAME && op != EXTRACT && op != ATTR && op != CALLER;
}

bool
Quz_Expr::bind(Quz_ExprBinder &binder)
{
    for (Node &node : nodes_) {
        if (node.op != NAME && node.op != EXTRACT) {
            continue;
        }
        Quz_ExprOperand operand;
        bool bound = node.op == NAME ? binder.bindName(&names_[node.text], &operand)
                                     : binder.bindExtract(&names_[node.command], &names_[node.var],
                                                          &names_[node.text], &operand);
        if (!bound) {
            return false;
        }
        if (operand.value == nullptr) {
            node.op = ATTR;
            node.attr = operand.attr;
            node.commands = operand.commands;
            if (node.attr >= 0 && std::find(attrs_.begin(), attrs_.end(), node.attr) == attrs_.end()) {
                attrs_.push_back(node.attr);
            }
            continue;
        }
        node.op = CALLER;
        node.value = operand.value;
        Tcl_IncrRefCount(node.value);
        // A number now, or else text for eq and ne only (as for literals).
        const ValueTypes &types = valueTypes();
        if (node.value->typePtr == types.intType) {
            node.num = {false, node.value->internalRep.longValue, 0.0};
            node.numeric = true;
        } else if (node.value->typePtr == types.doubleType && !std::isnan(node.value->internalRep.doubleValue)) {
            node.num = {true, 0, node.value->internalRep.doubleValue};
            node.numeric = true;
        } else if (node.value->typePtr == nullptr && node.value->bytes != nullptr) {
            node.numeric = readSignedNumber(node.value->bytes, node.value->length, &node.num);
        }
        if (!node.numeric && !node.stringOnly) {
            return false;
        }
    }
    return true;
}

// The number a node stands for, or false when only Tcl can tell.
bool
Quz_Expr::number(int index, Context &cx, Num *out) const
{
    const Node &node = nodes_[index];
    switch (node.op) {
    case LITERAL:
    case CALLER:
        *out = node.num;
        return true;
    case ATTR: {
        if (node.attr < 0) {
            return false;
        }
        cx.commands += node.commands;
        const Tcl_Obj *value = cx.tuple->values[node.attr];
        const ValueTypes &types = valueTypes();
        if (value->typePtr == types.intType) {
            *out = {false, value->internalRep.longValue, 0.0};
            return true;
        }
        if (value->typePtr == types.doubleType && !std::isnan(value->internalRep.doubleValue)) {
            *out = {true, 0, value->internalRep.doubleValue};
            return true;
        }
        return false;
    }
    case NEG: {
        Num a;
        if (!number(node.left, cx, &a) || (!a.isDouble && a.i == LONG_MIN)) {
            return false;
        }
        *out = a.isDouble ? Num{true, 0, -a.d} : Num{false, -a.i, 0.0};
        return true;
    }
    case MUL:
    case DIV:
    case MOD:
    case ADD:
    case SUB: {
        Num a, b;
        if (!number(node.left, cx, &a) || !number(node.right, cx, &b)) {
            return false;
        }
        if (!a.isDouble && !b.isDouble) {
            long x = a.i, y = b.i, r;
            switch (node.op) {
            case ADD:
                if (__builtin_add_overflow(x, y, &r)) {
                    return false;
                }
                break;
            case SUB:
                if (__builtin_sub_overflow(x, y, &r)) {
                    return false;
                }
                break;
            case MUL:
                if (__builtin_mul_overflow(x, y, &r)) {
                    return false;
                }
                break;
            case DIV:
                if (y == 0 || (y == -1 && x == LONG_MIN)) {
                    return false;
                }
                r = x / y;
                if (x % y != 0 && ((x < 0) != (y < 0))) {
                    --r;
                }
                break;
            default:   // MOD: the remainder takes the divisor's sign
                if (y == 0) {
                    return false;
                }
                r = y == -1 ? 0 : x % y;
                if (r != 0 && ((r < 0) != (y < 0))) {
                    r += y;
                }
                break;
            }
            *out = {false, r, 0.0};
            return true;
        }
        if (node.op == MOD) {
            return false;
        }
        double x = a.isDouble ? a.d : static_cast<double>(a.i);
        double y = b.isDouble ? b.d : static_cast<double>(b.i);
        double r = node.op == ADD ? x + y : node.op == SUB ? x - y : node.op == MUL ? x * y : x / y;
        if (std::isnan(r)) {
            return false;
        }
        *out = {true, 0, r};
        return true;
    }
    case LT:
    case GT:
    case LE:
    case GE:
    case EQ:
    case NE:
    case STR_EQ:
    case STR_NE:
    case AND:
    case OR:
    case NOT: {
        int truth;
        if (!boolean(index, cx, &truth)) {
            return false;
        }
        *out = {false, truth, 0.0};
        return true;
    }
    default:   // a name never bound
        return false;
    }
}

// The text of an operand of eq or ne into `buffer` (TCL_DOUBLE_SPACE
// bytes at least), or false when only Tcl can compare it.
bool
Quz_Expr::text(int index, Context &cx, char *buffer, const char **bytes, int *length) const
{
    const Node &node = nodes_[index];
    const Tcl_Obj *held = nullptr;
    if (node.op == LITERAL) {
        *bytes = &names_[node.text];
        *length = static_cast<int>(std::strlen(*bytes));
        return true;
    }
    if (node.op == CALLER) {
        held = node.value;
    } else if (node.op == ATTR) {
        if (node.attr < 0) {
            return false;
        }
        cx.commands += node.commands;
        held = cx.tuple->values[node.attr];
    }
    if (held != nullptr) {
        // Tcl compares two byte arrays, or two Unicode strings, by their
        // characters and not by their bytes.
        const ValueTypes &types = valueTypes();
        if (held->typePtr == types.byteArrayType || held->typePtr == types.stringType) {
            return false;
        }
        *bytes = Tcl_GetStringFromObj(const_cast<Tcl_Obj *>(held), length);
        return true;
    }
    Num num;
    if (!number(index, cx, &num)) {
        return false;
    }
    if (num.isDouble) {
        Tcl_PrintDouble(nullptr, num.d, buffer);
    } else {
        std::snprintf(buffer, TCL_DOUBLE_SPACE, "%ld", num.i);
    }
    *bytes = buffer;
    *length = static_cast<int>(std::strlen(buffer));
    return true;
}

// The comparison operators: -1, 0, 1 in *out.
bool
Quz_Expr::compare(int index, Context &cx, int *out) const
{
    const Node &node = nodes_[index];
    Num a, b;
    if (!number(node.left, cx, &a) || !number(node.right, cx, &b)) {
        return false;
    }
    if (!a.isDouble && !b.isDouble) {
        *out = (a.i > b.i) - (a.i < b.i);
        return true;
    }
    // Past 2^53 Tcl compares an integer with a double exactly, which the
    // conversion to double would not.
    if ((!a.isDouble && (a.i > exactDoubleLimit || a.i < -exactDoubleLimit)) ||
        (!b.isDouble && (b.i > exactDoubleLimit || b.i < -exactDoubleLimit))) {
        return false;
    }
    double x = a.isDouble ? a.d : static_cast<double>(a.i);
    double y = b.isDouble ? b.d : static_cast<double>(b.i);
    *out = (x > y) - (x < y);
    return true;
}

// The operators whose value is 0 or 1, and the truth of any other node.
bool
Quz_Expr::boolean(int index, Context &cx, int *out) const
{
    const Node &node = nodes_[index];
    int c;
    switch (node.op) {
    case LT:
    case GT:
    case LE:
    case GE:
    case EQ:
    case NE:
        if (!compare(index, cx, &c)) {
            return false;
        }
        *out = node.op == LT ? c < 0 : node.op == GT ? c > 0 : node.op == LE ? c <= 0 : node.op == GE ? c >= 0
               : node.op == EQ ? c == 0 : c != 0;
        return true;
    case STR_EQ:
    case STR_NE: {
        char leftBuffer[TCL_DOUBLE_SPACE], rightBuffer[TCL_DOUBLE_SPACE];
        const char *a, *b;
        int aLength, bLength;
        if (!text(node.left, cx, leftBuffer, &a, &aLength) || !text(node.right, cx, rightBuffer, &b, &bLength)) {
            return false;
        }
        bool equal = aLength == bLength && std::memcmp(a, b, static_cast<size_t>(aLength)) == 0;
        *out = equal == (node.op == STR_EQ);
        return true;
    }
    case AND:
    case OR: {
        // The right side runs only when the left does not decide.
        int left;
        if (!boolean(node.left, cx, &left)) {
            return false;
        }
        if (left == (node.op == OR)) {
            *out = left;
            return true;
        }
        return boolean(node.right, cx, out);
    }
    case NOT:
        if (!boolean(node.left, cx, &c)) {
            return false;
        }
        *out = !c;
        return true;
    default: {
        // A number's truth; a boolean word is Tcl's to read.
        Num num;
        if (!number(index, cx, &num)) {
            return false;
        }
        *out = num.isDouble ? num.d != 0.0 : num.i != 0;
        return true;
    }
    }
}

int
Quz_Expr::test(const Quz_Tuple *tuple, int *commands) const
{
    Context cx{tuple, 0};
    int truth;
    if (!boolean(root_, cx, &truth)) {
        return -1;
    }
    *commands += cx.commands;
    return truth;
}

Tcl_Obj *
Quz_Expr::value(const Quz_Tuple *tuple, int *commands) const
{
    Context cx{tuple, 0};
    Num num;
    if (!number(root_, cx, &num)) {
        return nullptr;
    }
    *commands += cx.commands;
    return num.isDouble ? Tcl_NewDoubleObj(num.d) : Tcl_NewLongObj(num.i);
}
