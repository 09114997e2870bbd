// quz_utils.cpp --
//
//     Error records and their publication, and the panic of internal
//     faults. The four string tables are indexed by the enumerations of
//     quz_utils.h; each row names its enumerator, so that the build checks
//     them row by row.

#include "quz_utils.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quz_text.h"

namespace {

// The strings of an enumerator: row i is that of enumerator i.
template <typename Id>
struct EnumText {
    Id id;
    const char *text;
};

constexpr EnumText<Quz_CommandId> cmdStrings[] = {
    {CMD_UNKNOWN, "unknown command"},
    {CMD_TUPLE, "tuple"},
    {CMD_RELATION, "relation"},
    {CMD_RELVAR, "relvar"},
    {CMD_SETFROMANY, "setfromany"},
    {CMD_UPDATEFROMOBJ, "updatefromobj"},
    {CMD_UTIL, "util"},
};
static_assert(Quz_RowsMatchEnum(cmdStrings, CMD_COUNT), "command strings match Quz_CommandId");

constexpr EnumText<Quz_OptionId> optStrings[] = {
    {OPT_NONE, "NONE"},
    {OPT_AGGREGATE, "aggregate"},
    {OPT_ARRAY, "array"},
    {OPT_ASSIGN, "assign"},
    {OPT_ASSOCIATION, "association"},
    {OPT_BODY, "body"},
    {OPT_CARDINALITY, "cardinality"},
    {OPT_CHOOSE, "choose"},
    {OPT_COMPOSE, "compose"},
    {OPT_CONSTRAINT, "constraint"},
    {OPT_CORRELATION, "correlation"},
    {OPT_CREATE, "create"},
    {OPT_DEGREE, "degree"},
    {OPT_DELETE, "delete"},
    {OPT_DELETEONE, "deleteone"},
    {OPT_DESTROY, "destroy"},
    {OPT_DICT, "dict"},
    {OPT_DIVIDE, "divide"},
    {OPT_ELIMINATE, "eliminate"},
    {OPT_EMPTYOF, "emptyof"},
    {OPT_EQUAL, "equal"},
    {OPT_EVAL, "eval"},
    {OPT_EXTEND, "extend"},
    {OPT_EXTRACT, "extract"},
    {OPT_FOREACH, "foreach"},
    {OPT_GET, "get"},
    {OPT_GROUP, "group"},
    {OPT_HEADING, "heading"},
    {OPT_IDENTIFIERS, "identifiers"},
    {OPT_INCLUDE, "include"},
    {OPT_INSERT, "insert"},
    {OPT_INTERSECT, "intersect"},
    {OPT_IS, "is"},
    {OPT_ISEMPTY, "isempty"},
    {OPT_ISNOTEMPTY, "isnotempty"},
    {OPT_JOIN, "join"},
    {OPT_LIST, "list"},
    {OPT_MINUS, "minus"},
    {OPT_NAMES, "names"},
    {OPT_PARTITION, "partition"},
    {OPT_PROJECT, "project"},
    {OPT_RANK, "rank"},
    {OPT_REIDENTIFY, "reidentify"},
    {OPT_RELATION, "relation"},
    {OPT_RENAME, "rename"},
    {OPT_RESTRICT, "restrict"},
    {OPT_RESTRICTWITH, "restrictwith"},
    {OPT_SEMIJOIN, "semijoin"},
    {OPT_SEMIMINUS, "semiminus"},
    {OPT_SET, "set"},
    {OPT_SUMMARIZE, "summarize"},
    {OPT_TAG, "tag"},
    {OPT_TCLOSE, "tclose"},
    {OPT_TIMES, "times"},
    {OPT_TRACE, "trace"},
    {OPT_TUPLE, "tuple"},
    {OPT_UNGROUP, "ungroup"},
    {OPT_UNION, "union"},
    {OPT_UNWRAP, "unwrap"},
    {OPT_UPDATE, "update"},
    {OPT_UPDATEONE, "updateone"},
    {OPT_WRAP, "wrap"},
};
static_assert(Quz_RowsMatchEnum(optStrings, OPT_COUNT), "option strings match Quz_OptionId");

constexpr EnumText<Quz_ErrorKind> errorStrings[] = {
    {OK, "OK"},
    {UNKNOWN_ATTR, "UNKNOWN_ATTR"},
    {DUPLICATE_ATTR, "DUPLICATE_ATTR"},
    {HEADING_ERR, "HEADING_ERR"},
    {FORMAT_ERR, "FORMAT_ERR"},
    {BAD_VALUE, "BAD_VALUE"},
    {BAD_TYPE, "BAD_TYPE"},
    {BAD_KEYWORD, "BAD_KEYWORD"},
    {WRONG_NUM_ATTRS, "WRONG_NUM_ATTRS"},
    {BAD_PAIRS_LIST, "BAD_PAIRS_LIST"},
    {NO_IDENTIFIER, "NO_IDENTIFIER"},
    {IDENTIFIER_FORMAT, "IDENTIFIER_FORMAT"},
    {IDENTIFIER_SUBSET, "IDENTIFIER_SUBSET"},
    {DUP_ATTR_IN_ID, "DUP_ATTR_IN_ID"},
    {DUPLICATE_TUPLE, "DUPLICATE_TUPLE"},
    {HEADING_NOT_EQUAL, "HEADING_NOT_EQUAL"},
    {DEGREE_ONE, "DEGREE_ONE"},
    {DEGREE_TWO, "DEGREE_TWO"},
    {CARDINALITY_ONE, "CARDINALITY_ONE"},
    {BAD_TRIPLE_LIST, "BAD_TRIPLE_LIST"},
    {NOT_AN_IDENTIFIER, "NOT_AN_IDENTIFIER"},
    {NOT_A_RELATION, "NOT_A_RELATION"},
    {NOT_A_TUPLE, "NOT_A_TUPLE"},
    {NOT_A_PROJECTION, "NOT_A_PROJECTION"},
    {NOT_DISJOINT, "NOT_DISJOINT"},
    {NOT_UNION, "NOT_UNION"},
    {TOO_MANY_ATTRS, "TOO_MANY_ATTRS"},
    {TYPE_MISMATCH, "TYPE_MISMATCH"},
    {SINGLE_IDENTIFIER, "SINGLE_IDENTIFIER"},
    {SINGLE_ATTRIBUTE, "SINGLE_ATTRIBUTE"},
    {WITHIN_NOT_SUBSET, "WITHIN_NOT_SUBSET"},
    {BAD_RANK_TYPE, "BAD_RANK_TYPE"},
    {DUP_NAME, "DUP_NAME"},
    {UNKNOWN_NAME, "UNKNOWN_NAME"},
    {REFATTR_MISMATCH, "REFATTR_MISMATCH"},
    {DUP_CONSTRAINT, "DUP_CONSTRAINT"},
    {UNKNOWN_CONSTRAINT, "UNKNOWN_CONSTRAINT"},
    {CONSTRAINTS_PRESENT, "CONSTRAINTS_PRESENT"},
    {BAD_MULT, "BAD_MULT"},
    {BAD_TRANS_OP, "BAD_TRANS_OP"},
    {SUPER_NAME, "SUPER_NAME"},
    {INCOMPLETE_SPEC, "INCOMPLETE_SPEC"},
    {ONGOING_CMD, "ONGOING_CMD"},
    {BAD_AGGREGATE, "BAD_AGGREGATE"},
    {BAD_AGGREGATE_TYPE, "BAD_AGGREGATE_TYPE"},
    {SUM_OVERFLOW, "SUM_OVERFLOW"},
};
static_assert(Quz_RowsMatchEnum(errorStrings, ERROR_KIND_COUNT), "error symbols match Quz_ErrorKind");

constexpr EnumText<Quz_ErrorKind> resultStrings[] = {
    {OK, "no error"},
    {UNKNOWN_ATTR, "unknown attribute name"},
    {DUPLICATE_ATTR, "duplicate attribute name"},
    {HEADING_ERR, "bad heading format"},
    {FORMAT_ERR, "bad value format"},
    {BAD_VALUE, "bad value type for value"},
    {BAD_TYPE, "unknown data type"},
    {BAD_KEYWORD, "bad type keyword"},
    {WRONG_NUM_ATTRS, "wrong number of attributes specified"},
    {BAD_PAIRS_LIST, "bad list of pairs"},
    {NO_IDENTIFIER, "relations of non-zero degree must have at least one identifier"},
    {IDENTIFIER_FORMAT, "identifiers must have at least one attribute"},
    {IDENTIFIER_SUBSET, "identifiers must not be subsets of other identifiers"},
    {DUP_ATTR_IN_ID, "duplicate attribute name in identifier attribute set"},
    {DUPLICATE_TUPLE, "duplicate tuple"},
    {HEADING_NOT_EQUAL, "headings not equal"},
    {DEGREE_ONE, "relation must have degree of one"},
    {DEGREE_TWO, "relation must have degree of two"},
    {CARDINALITY_ONE, "relation must have cardinality of one"},
    {BAD_TRIPLE_LIST, "bad list of triples"},
    {NOT_AN_IDENTIFIER, "attributes do not constitute an identifier"},
    {NOT_A_RELATION, "attribute must be of a Relation type"},
    {NOT_A_TUPLE, "attribute must be of a Tuple type"},
    {NOT_A_PROJECTION, "relation is not a projection of the summarized relation"},
    {NOT_DISJOINT, "divisor heading must be disjoint from the dividend heading"},
    {NOT_UNION, "mediator heading must be a union of the dividend and divisor headings"},
    {TOO_MANY_ATTRS, "too many attributes specified"},
    {TYPE_MISMATCH, "attributes must have the same type"},
    {SINGLE_IDENTIFIER, "only a single identifier may be specified"},
    {SINGLE_ATTRIBUTE, "identifier must have only a single attribute"},
    {WITHIN_NOT_SUBSET, "\"-within\" option attributes are not the subset of any identifier"},
    {BAD_RANK_TYPE, "attribute is not a valid type for rank operation"},
    {DUP_NAME, "duplicate relvar name"},
    {UNKNOWN_NAME, "unknown relvar name"},
    {REFATTR_MISMATCH, "mismatch between referential attributes"},
    {DUP_CONSTRAINT, "duplicate constraint name"},
    {UNKNOWN_CONSTRAINT, "unknown constraint name"},
    {CONSTRAINTS_PRESENT, "relvar has constraints in place"},
    {BAD_MULT, "referred to identifiers can not have non-singular multiplicities"},
    {BAD_TRANS_OP, "operation is not allowed during \"eval\" command"},
    {SUPER_NAME, "a super set relvar may not be named as one of its own sub sets"},
    {INCOMPLETE_SPEC, "correlation spec is not available for a \"-complete\" correlation"},
    {ONGOING_CMD, "recursively invoking a relvar command outside of a transaction"},
    {BAD_AGGREGATE, "unknown aggregate function"},
    {BAD_AGGREGATE_TYPE, "attribute is not a valid type for sum or avg"},
    {SUM_OVERFLOW, "integer sum out of 64-bit range"},
};
static_assert(Quz_RowsMatchEnum(resultStrings, ERROR_KIND_COUNT), "messages match Quz_ErrorKind");

} // namespace

// Retargets a record without touching its kind, attribute or parameter. A null record is ignored.
void
Quz_ErrorInfoSetCmd(Quz_ErrorInfo *info, Quz_CommandId cmd, Quz_OptionId opt)
{
    if (info != nullptr) {
        info->cmd = cmd;
        info->opt = opt;
    }
}

// Replaces the record's error; command and option stay. `param` must not point into the record's
// own text, which is freed before the copy is made.
void
Quz_ErrorInfoSetError(Quz_ErrorInfo *info, Quz_ErrorKind kind, const char *param)
{
    if (info != nullptr) {
        info->errorKind = kind;
        // Quz_TupleErrorContext prints any attribute it finds with BAD_VALUE, so one left from an
        // earlier error must not survive. A caller that wants an attribute recorded sets it after
        // this call.
        info->attribute = nullptr;
        // Freeing also leaves the string empty and ready for use, so the append below starts
        // afresh instead of extending the old parameter.
        Tcl_DStringFree(&info->param);
        Tcl_DStringAppend(&info->param, param, -1);
    }
}

void
Quz_ErrorInfoSetAttribute(Quz_ErrorInfo *info, const Quz_Attribute *attr)
{
    if (info != nullptr) {
        info->attribute = attr;
    }
}

namespace {

// The registered object types whose values make their text when asked.
std::atomic<const Quz_ValueText *> valueTexts[2];

// The registration of `obj`'s type when its text has not been made, else null.
const Quz_ValueText *
unmadeValueText(const Tcl_Obj *obj)
{
    if (obj->bytes != nullptr) {
        return nullptr;
    }
    for (const std::atomic<const Quz_ValueText *> &entry : valueTexts) {
        const Quz_ValueText *valueText = entry.load(std::memory_order_acquire);
        if (valueText != nullptr && valueText->objType == obj->typePtr) {
            return valueText;
        }
    }
    return nullptr;
}

// Sets `kind` with the text of `obj` as parameter. A tuple or relation value
// whose text has not been made may be too long for Tcl to hold, and asking
// Tcl for it would end the process: its text is made here instead, without
// becoming the object's, and a note stands in for a text too long to quote
// (the message and the error code each hold the parameter).
void
setErrorFromObj(Quz_ErrorInfo *info, Quz_ErrorKind kind, Tcl_Obj *obj)
{
    const Quz_ValueText *valueText = unmadeValueText(obj);
    if (valueText == nullptr) {
        Quz_ErrorInfoSetError(info, kind, Tcl_GetString(obj));
        return;
    }
    char *text = valueText->text(obj);
    bool quotable = text != nullptr && std::strlen(text) <= QUZ_MAX_TEXT_LENGTH / 2;
    Quz_ErrorInfoSetError(info, kind, quotable ? text : quzTextTooLong);
    if (text != nullptr) {
        Tcl_Free(text);
    }
}

} // namespace

void
Quz_ErrorRegisterValueText(const Quz_ValueText *valueText)
{
    for (std::atomic<const Quz_ValueText *> &entry : valueTexts) {
        const Quz_ValueText *expected = nullptr;
        if (entry.compare_exchange_strong(expected, valueText, std::memory_order_acq_rel) ||
            expected == valueText) {
            return;
        }
    }
    QUZ_PANIC("no room for object type \"%s\"", valueText->objType->name);
}

void
Quz_ErrorInfoSetErrorObj(Quz_ErrorInfo *info, Quz_ErrorKind kind, Tcl_Obj *obj)
{
    // Tested here because setErrorFromObj may build a whole tuple or relation text before it
    // reaches the record.
    if (info != nullptr) {
        setErrorFromObj(info, kind, obj);
    }
}

// Quz_InterpSetError --
//     Publishes the record: message, comma, space, quoted parameter as the
//     result; QUZ cmd opt symbol param as errorCode.
// Side effects:
//     The record's parameter text is released whenever the record is given,
//     also with a null interpreter.
void
Quz_InterpSetError(Tcl_Interp *interp, Quz_ErrorInfo *info)
{
    if (info == nullptr) {
        return;
    }
    if (interp != nullptr) {
        const char *param = Tcl_DStringValue(&info->param);
        Tcl_ResetResult(interp);
        Tcl_AppendResult(interp, resultStrings[info->errorKind].text, ", \"", param, "\"",
                         static_cast<char *>(nullptr));
        Tcl_SetErrorCode(interp, "QUZ", cmdStrings[info->cmd].text, optStrings[info->opt].text,
                         errorStrings[info->errorKind].text, param, static_cast<char *>(nullptr));
    }
    Tcl_DStringFree(&info->param);
}

// One-step form for callers without a record, such as Quz_TupleHeadingAttrsFromVect. It returns
// nothing, so the caller signals failure itself. `param` is copied before the interpreter's result
// is reset.
void
Quz_InterpErrorInfo(Tcl_Interp *interp, Quz_CommandId cmd, Quz_OptionId opt,
                    Quz_ErrorKind kind, const char *param)
{
    Quz_ErrorInfo info(cmd, opt);
    Quz_ErrorInfoSetError(&info, kind, param);
    Quz_InterpSetError(interp, &info);
}

void
Quz_InterpErrorInfoObj(Tcl_Interp *interp, Quz_CommandId cmd, Quz_OptionId opt,
                       Quz_ErrorKind kind, Tcl_Obj *obj)
{
    Quz_ErrorInfo info(cmd, opt);
    // The local record is never null, so the null test of Quz_ErrorInfoSetErrorObj is not needed.
    setErrorFromObj(&info, kind, obj);
    Quz_InterpSetError(interp, &info);
}

const char *
Quz_ErrorInfoGetCommand(const Quz_ErrorInfo *info)
{
    return cmdStrings[info->cmd].text;
}

const char *
Quz_ErrorInfoGetOption(const Quz_ErrorInfo *info)
{
    return optStrings[info->opt].text;
}

int
Quz_InterpFail(Tcl_Interp *interp, Quz_ErrorInfo *info)
{
    Quz_InterpSetError(interp, info);
    return TCL_ERROR;
}

int
Quz_InterpFail(Tcl_Interp *interp, Quz_ErrorInfo *info, Quz_ErrorKind kind, const char *param)
{
    Quz_ErrorInfoSetError(info, kind, param);
    return Quz_InterpFail(interp, info);
}

int
Quz_InterpFail(Tcl_Interp *interp, Quz_ErrorInfo *info, Quz_ErrorKind kind, Tcl_Obj *param)
{
    Quz_ErrorInfoSetErrorObj(info, kind, param);
    return Quz_InterpFail(interp, info);
}

// Quz_Panic --
//     The name goes into the format, so that Tcl writes the message in one
//     piece; a format too long for the buffer is used without it.
void
Quz_Panic(const char *function, const char *format, ...)
{
    char named[256];
    int length = std::snprintf(named, sizeof(named), "%s: %s", function, format);
    bool fits = length >= 0 && static_cast<size_t>(length) < sizeof(named);
    va_list args;
    va_start(args, format);
    Tcl_PanicVA(fits ? named : format, args);
    // Not reached; through the stubs table the compiler cannot tell.
    std::abort();
}
