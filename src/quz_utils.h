// quz_utils.h --
//
//     Error reporting: the pending error record that value-level code fills
//     and command procedures publish, once, as the interpreter result and a
//     five-element errorCode (QUZ, command, option, symbol, parameter); the
//     panic of internal faults; and the compile-time check of the tables
//     that enumerations index.

#ifndef QUZ_UTILS_H
#define QUZ_UTILS_H

#include <tcl.h>

#include <cstddef>

enum Quz_CommandId {
    CMD_UNKNOWN,
    CMD_TUPLE,
    CMD_RELATION,
    CMD_RELVAR,
    CMD_SETFROMANY,
    CMD_UPDATEFROMOBJ,
    CMD_UTIL,
    CMD_COUNT
};

enum Quz_OptionId {
    OPT_NONE, OPT_AGGREGATE, OPT_ARRAY, OPT_ASSIGN, OPT_ASSOCIATION, OPT_BODY, OPT_CARDINALITY,
    OPT_CHOOSE, OPT_COMPOSE, OPT_CONSTRAINT, OPT_CORRELATION, OPT_CREATE,
    OPT_DEGREE, OPT_DELETE, OPT_DELETEONE, OPT_DESTROY, OPT_DICT, OPT_DIVIDE,
    OPT_ELIMINATE, OPT_EMPTYOF, OPT_EQUAL, OPT_EVAL, OPT_EXTEND, OPT_EXTRACT,
    OPT_FOREACH, OPT_GET, OPT_GROUP, OPT_HEADING, OPT_IDENTIFIERS, OPT_INCLUDE,
    OPT_INSERT, OPT_INTERSECT, OPT_IS, OPT_ISEMPTY, OPT_ISNOTEMPTY, OPT_JOIN,
    OPT_LIST, OPT_MINUS, OPT_NAMES, OPT_PARTITION, OPT_PROJECT, OPT_RANK,
    OPT_REIDENTIFY, OPT_RELATION, OPT_RENAME, OPT_RESTRICT, OPT_RESTRICTWITH,
    OPT_SEMIJOIN, OPT_SEMIMINUS, OPT_SET, OPT_SUMMARIZE, OPT_TAG, OPT_TCLOSE,
    OPT_TIMES, OPT_TRACE, OPT_TUPLE, OPT_UNGROUP, OPT_UNION, OPT_UNWRAP,
    OPT_UPDATE, OPT_UPDATEONE, OPT_WRAP,
    OPT_COUNT
};

enum Quz_ErrorKind {
    OK, UNKNOWN_ATTR, DUPLICATE_ATTR, HEADING_ERR, FORMAT_ERR, BAD_VALUE,
    BAD_TYPE, BAD_KEYWORD, WRONG_NUM_ATTRS, BAD_PAIRS_LIST, NO_IDENTIFIER,
    IDENTIFIER_FORMAT, IDENTIFIER_SUBSET, DUP_ATTR_IN_ID, DUPLICATE_TUPLE,
    HEADING_NOT_EQUAL, DEGREE_ONE, DEGREE_TWO, CARDINALITY_ONE, BAD_TRIPLE_LIST,
    NOT_AN_IDENTIFIER, NOT_A_RELATION, NOT_A_TUPLE, NOT_A_PROJECTION,
    NOT_DISJOINT, NOT_UNION, TOO_MANY_ATTRS, TYPE_MISMATCH, SINGLE_IDENTIFIER,
    SINGLE_ATTRIBUTE, WITHIN_NOT_SUBSET, BAD_RANK_TYPE, DUP_NAME, UNKNOWN_NAME,
    REFATTR_MISMATCH, DUP_CONSTRAINT, UNKNOWN_CONSTRAINT, CONSTRAINTS_PRESENT,
    BAD_MULT, BAD_TRANS_OP, SUPER_NAME, INCOMPLETE_SPEC, ONGOING_CMD,
    BAD_AGGREGATE, BAD_AGGREGATE_TYPE, SUM_OVERFLOW,
    ERROR_KIND_COUNT
};

// One record per command invocation, normally a local of the command
// procedure. The constructor sets command and option; the destructor releases
// a parameter text that was set but never published, so no path leaks it.
struct Quz_Attribute;
struct Quz_ErrorInfo {
    Quz_CommandId cmd;           // command in which the failure happened
    Quz_OptionId opt;            // subcommand or conversion in which it happened
    Quz_ErrorKind errorKind;     // what went wrong
    Tcl_DString param;           // parameter text; live from SetError to publication
    // The attribute whose value the error is about, or null: recorded by the
    // conversion that refused the value, forgotten when an error is set
    // again. It belongs to a heading of the caller's, so it is read only
    // while that heading lives (for the line of Quz_AttributeErrorContext).
    const Quz_Attribute *attribute;

    Quz_ErrorInfo(Quz_CommandId c = CMD_UNKNOWN, Quz_OptionId o = OPT_NONE)
        : cmd(c), opt(o), errorKind(OK), attribute(nullptr)
    {
        Tcl_DStringInit(&param);
    }
    ~Quz_ErrorInfo() { Tcl_DStringFree(&param); }
    Quz_ErrorInfo(const Quz_ErrorInfo &) = delete;
    Quz_ErrorInfo &operator=(const Quz_ErrorInfo &) = delete;
};

void Quz_ErrorInfoSetCmd(Quz_ErrorInfo *info, Quz_CommandId cmd, Quz_OptionId opt);
void Quz_ErrorInfoSetError(Quz_ErrorInfo *info, Quz_ErrorKind kind, const char *param);
void Quz_ErrorInfoSetErrorObj(Quz_ErrorInfo *info, Quz_ErrorKind kind, Tcl_Obj *obj);
// Records `attr` as the attribute whose value the error set last is about.
void Quz_ErrorInfoSetAttribute(Quz_ErrorInfo *info, const Quz_Attribute *attr);
void Quz_InterpSetError(Tcl_Interp *interp, Quz_ErrorInfo *info);
void Quz_InterpErrorInfo(Tcl_Interp *interp, Quz_CommandId cmd, Quz_OptionId opt,
                         Quz_ErrorKind kind, const char *param);
void Quz_InterpErrorInfoObj(Tcl_Interp *interp, Quz_CommandId cmd, Quz_OptionId opt,
                            Quz_ErrorKind kind, Tcl_Obj *obj);
const char *Quz_ErrorInfoGetCommand(const Quz_ErrorInfo *info);
const char *Quz_ErrorInfoGetOption(const Quz_ErrorInfo *info);

// Quz_ValueText --
//     A package object type whose values make their text only when asked
//     (tuples, relations), and how to make the text of one of its values
//     for an error's parameter without it becoming the object's: a new
//     string for Tcl_Free, or null when the text would be too long.
//     Quz_ErrorInfoSetErrorObj and Quz_InterpErrorInfoObj make the text of
//     a value of a registered type this way; the package registers its
//     types when it is loaded.
struct Quz_ValueText {
    const Tcl_ObjType *objType;
    char *(*text)(Tcl_Obj *obj);
};
void Quz_ErrorRegisterValueText(const Quz_ValueText *valueText);

// Quz_InterpFail --
//     Publishes the record (Quz_InterpSetError), after setting `kind` with
//     the parameter `param` (a string, or the text of an object, as
//     Quz_ErrorInfoSetError and Quz_ErrorInfoSetErrorObj take them) when
//     they are given.
// Results:
//     TCL_ERROR, for the caller to return.
int Quz_InterpFail(Tcl_Interp *interp, Quz_ErrorInfo *info);
int Quz_InterpFail(Tcl_Interp *interp, Quz_ErrorInfo *info, Quz_ErrorKind kind, const char *param);
int Quz_InterpFail(Tcl_Interp *interp, Quz_ErrorInfo *info, Quz_ErrorKind kind, Tcl_Obj *param);

// QUZ_PANIC --
//     Ends the process on an internal fault, through Tcl_Panic, with a
//     message that begins with the name of the function that found the
//     fault. QUZ_PANIC("out of bounds access at offset \"%d\"", offset)
//     in Quz_IntVectorFetch reads "Quz_IntVectorFetch: out of bounds access
//     at offset "7"".
#define QUZ_PANIC(...) Quz_Panic(__func__, __VA_ARGS__)
[[noreturn]] void Quz_Panic(const char *function, const char *format, ...) TCL_FORMAT_PRINTF(2, 3);

// Quz_RowsMatchEnum --
//     Whether `rows` is a table indexed by an enumeration of `count`
//     values, checked row by row: row i names enumerator i in its `id`
//     field. A table for Tcl_GetIndexFromObjStruct ends in one more row, of
//     a null name, which `terminated` admits. For a static_assert beside
//     the table, so that a row out of place fails the build.
template <typename Row, size_t N>
constexpr bool
Quz_RowsMatchEnum(const Row (&rows)[N], size_t count, bool terminated = false)
{
    if (N != count + (terminated ? 1 : 0)) {
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        if (static_cast<size_t>(rows[i].id) != i) {
            return false;
        }
    }
    return true;
}

#endif
