// quz_utils.cpp --
//
//     Error records and their publication. The four string tables are
//     indexed by the enumerations of quz_utils.h and checked against them
//     at compile time.

#include "quz_utils.h"

#include "quz_relationobj.h"
#include "quz_tupleobj.h"

#include <cstring>
#include <iterator>

namespace {

// Entries are picked by enumerator value with no range check at run time, so each string must sit
// at the position of its Quz_CommandId. The chosen word becomes the second element of errorCode,
// after QUZ.
constexpr const char *cmdStrings[] = {
    "unknown command", "tuple", "relation", "relvar", "setfromany", "updatefromobj",
};
// Only the counts are compared: a missing or extra entry stops the build, but two swapped entries
// compile and publish the wrong word.
static_assert(std::size(cmdStrings) == CMD_COUNT, "command strings match Quz_CommandId");

// After "NONE" the words run alphabetically. A new option has to go in at the same place here and
// in Quz_OptionId, or the options after it shift to a neighbour's word.
constexpr const char *optStrings[] = {
    "NONE", "array", "assign", "association", "body", "cardinality", "choose",
    "compose", "constraint", "correlation", "create", "degree", "delete",
    "deleteone", "destroy", "dict", "divide", "eliminate", "emptyof", "equal",
    "eval", "extend", "extract", "foreach", "get", "group", "heading",
    "identifiers", "include", "insert", "intersect", "is", "isempty",
    "isnotempty", "join", "list", "minus", "names", "partition", "project",
    "rank", "reidentify", "relation", "rename", "restrict", "restrictwith",
    "semijoin", "semiminus", "set", "summarize", "tag", "tclose", "times",
    "trace", "tuple", "ungroup", "union", "unwrap", "update", "updateone",
    "wrap",
};
static_assert(std::size(optStrings) == OPT_COUNT, "option strings match Quz_OptionId");

// The fourth element of errorCode, a fixed symbol that scripts can match without parsing the
// message. The same index picks the message in resultStrings, so both tables change together:
// index 2 gives DUPLICATE_ATTR here and "duplicate attribute name" there.
constexpr const char *errorStrings[] = {
    "OK", "UNKNOWN_ATTR", "DUPLICATE_ATTR", "HEADING_ERR", "FORMAT_ERR",
    "BAD_VALUE", "BAD_TYPE", "BAD_KEYWORD", "WRONG_NUM_ATTRS", "BAD_PAIRS_LIST",
    "NO_IDENTIFIER", "IDENTIFIER_FORMAT", "IDENTIFIER_SUBSET", "DUP_ATTR_IN_ID",
    "DUPLICATE_TUPLE", "HEADING_NOT_EQUAL", "DEGREE_ONE", "DEGREE_TWO",
    "CARDINALITY_ONE", "BAD_TRIPLE_LIST", "NOT_AN_IDENTIFIER", "NOT_A_RELATION",
    "NOT_A_TUPLE", "NOT_A_PROJECTION", "NOT_DISJOINT", "NOT_UNION",
    "TOO_MANY_ATTRS", "TYPE_MISMATCH", "SINGLE_IDENTIFIER", "SINGLE_ATTRIBUTE",
    "WITHIN_NOT_SUBSET", "BAD_RANK_TYPE", "DUP_NAME", "UNKNOWN_NAME",
    "REFATTR_MISMATCH", "DUP_CONSTRAINT", "UNKNOWN_CONSTRAINT",
    "CONSTRAINTS_PRESENT", "BAD_MULT", "BAD_TRANS_OP", "SUPER_NAME",
    "INCOMPLETE_SPEC", "ONGOING_CMD",
};
static_assert(std::size(errorStrings) == ERROR_KIND_COUNT, "error symbols match Quz_ErrorKind");

// Messages carry no closing punctuation because Quz_InterpSetError continues the line with a comma
// and the quoted parameter.
constexpr const char *resultStrings[] = {
    "no error",
    "unknown attribute name",
    "duplicate attribute name",
    "bad heading format",
    "bad value format",
    "bad value type for value",
    "unknown data type",
    "bad type keyword",
    "wrong number of attributes specified",
    "bad list of pairs",
    "relations of non-zero degree must have at least one identifier",
    "identifiers must have at least one attribute",
    "identifiers must not be subsets of other identifiers",
    "duplicate attribute name in identifier attribute set",
    "duplicate tuple",
    "headings not equal",
    "relation must have degree of one",
    "relation must have degree of two",
    "relation must have cardinality of one",
    "bad list of triples",
    "attributes do not constitute an identifier",
    "attribute must be of a Relation type",
    "attribute must be of a Tuple type",
    "relation is not a projection of the summarized relation",
    "divisor heading must be disjoint from the dividend heading",
    "mediator heading must be a union of the dividend and divisor headings",
    "too many attributes specified",
    "attributes must have the same type",
    "only a single identifier may be specified",
    "identifier must have only a single attribute",
    "\"-within\" option attributes are not the subset of any identifier",
    "attribute is not a valid type for rank operation",
    "duplicate relvar name",
    "unknown relvar name",
    "mismatch between referential attributes",
    "duplicate constraint name",
    "unknown constraint name",
    "relvar has constraints in place",
    "referred to identifiers can not have non-singular multiplicities",
    "operation is not allowed during \"eval\" command",
    "a super set relvar may not be named as one of its own sub sets",
    "correlation spec is not available for a \"-complete\" correlation",
    "recursively invoking a relvar command outside of a transaction",
};
static_assert(std::size(resultStrings) == ERROR_KIND_COUNT, "messages match Quz_ErrorKind");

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

namespace {

// Sets `kind` with the text of `obj` as parameter. A tuple or relation value
// whose text has not been made may be too long for Tcl to hold, and asking
// Tcl for it would end the process: its text is made here instead, without
// becoming the object's, and a note stands in for a text too long to quote
// (the message and the error code each hold the parameter).
void
setErrorFromObj(Quz_ErrorInfo *info, Quz_ErrorKind kind, Tcl_Obj *obj)
{
    bool isTuple = obj->typePtr == &Quz_TupleObjType;
    // With `bytes` set, Tcl_GetString merely returns the existing text, whatever the type.
    if (obj->bytes != nullptr || (!isTuple && obj->typePtr != &Quz_RelationObjType)) {
        Quz_ErrorInfoSetError(info, kind, Tcl_GetString(obj));
        return;
    }
    char *text = isTuple ? Quz_TupleStringOf(Quz_TupleObjTuple(obj)) : Quz_RelationStringOf(Quz_RelationObjRelation(obj));
    // Null is tested before strlen may run. With a 32-bit int the limit is 2147483647 / 2 =
    // 1073741823 bytes; one byte more and the note is used.
    bool quotable = text != nullptr && std::strlen(text) <= QUZ_MAX_TEXT_LENGTH / 2;
    Quz_ErrorInfoSetError(info, kind, quotable ? text : quzTextTooLong);
    // The record holds its own copy by now, so the temporary text can go.
    if (text != nullptr) {
        Tcl_Free(text);
    }
}

} // namespace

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
        // Points into the record, so it is valid only until the Tcl_DStringFree below.
        const char *param = Tcl_DStringValue(&info->param);
        // Has to come first: it drops any earlier message that the append would extend, and it
        // also clears errorCode, which is set afterwards.
        Tcl_ResetResult(interp);
        // UNKNOWN_ATTR with parameter color gives: unknown attribute name, "color".
        Tcl_AppendResult(interp, resultStrings[info->errorKind], ", \"", param, "\"",
                         static_cast<char *>(nullptr));
        // Tcl builds a list from these arguments, so a parameter containing spaces remains one
        // element.
        Tcl_SetErrorCode(interp, "QUZ", cmdStrings[info->cmd], optStrings[info->opt],
                         errorStrings[info->errorKind], param, static_cast<char *>(nullptr));
    }
    // Kind, attribute, command and option outlive publication, which lets Quz_TupleErrorContext
    // read them later. Publishing again without setting a new error would show an empty parameter.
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

// Unlike the setters, this needs a non-null record. The string is static and not to be freed.
const char *
Quz_ErrorInfoGetCommand(const Quz_ErrorInfo *info)
{
    return cmdStrings[info->cmd];
}

const char *
Quz_ErrorInfoGetOption(const Quz_ErrorInfo *info)
{
    return optStrings[info->opt];
}
