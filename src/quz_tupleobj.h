// quz_tupleobj.h --
//
//     The Tuple object type, the text forms of tuples and tuple headings, the
//     two-pass text machinery shared with relations, and the parsing of
//     headings and name-value lists that scripts give.

#ifndef QUZ_TUPLEOBJ_H
#define QUZ_TUPLEOBJ_H

#include <tcl.h>

#include <climits>
#include <cstddef>
#include <vector>

#include "quz_tuple.h"
#include "quz_utils.h"

extern const Tcl_ObjType Quz_TupleObjType;
extern const char tupleKeyword[];

Tcl_Obj *Quz_TupleObjNew(Quz_Tuple *tuple);
int Quz_TupleObjConvert(Quz_TupleHeading *heading, Tcl_Interp *interp, Tcl_Obj *source,
                        Tcl_Obj *dest, Quz_ErrorInfo *errorInfo);
// The tuple held by a Tuple object (the object must be of that type).
inline Quz_Tuple *
Quz_TupleObjTuple(Tcl_Obj *obj)
{
    return static_cast<Quz_Tuple *>(obj->internalRep.otherValuePtr);
}
// Converts `obj` to a Tuple value and gives its tuple, or null with the
// conversion's error left in the interpreter.
Quz_Tuple *Quz_TupleObjGet(Tcl_Interp *interp, Tcl_Obj *obj);

// Gives a compound scan record `count` zero-filled children.
void Quz_AttributeTypeScanFlagsAlloc(Quz_AttributeTypeScanFlags *flags, int count);
void Quz_AttributeValueScanFlagsAlloc(Quz_AttributeValueScanFlags *flags, int count);

// Text size. Lengths are measured in size_t, so that no sum wraps; a text
// longer than Tcl's limit for one value is never written.
constexpr size_t QUZ_MAX_TEXT_LENGTH = INT_MAX;
// A buffer from Tcl's allocator for `length` bytes and a terminator, or null
// when the text would be longer than Tcl can hold.
char *Quz_TextAlloc(size_t length);
// Terminates text that the convert pass wrote `written` bytes of into a
// buffer of Quz_TextAlloc(length); gives the text (null stays null).
char *Quz_TextFinish(char *text, int written, size_t length);
// What a value's own string form does when it would be too long: Tcl has no
// error path there, so the process ends with Tcl's message.
[[noreturn]] void Quz_TextTooLongPanic();
// What a command does whose result would be too long: Tcl's error. Returns
// TCL_ERROR.
int Quz_InterpTextTooLong(Tcl_Interp *interp);

// A new string object holding `text` from Tcl_Alloc, which is freed; null
// when `text` is null.
Tcl_Obj *Quz_TextObj(char *text);
// What messages show in place of a text too long to write.
constexpr char quzTextTooLong[] = "(text exceeds max size for a Tcl value)";

// The text forms; each gives null when the text would be too long.
char *Quz_TupleStringOf(Quz_Tuple *tuple);
char *Quz_TupleValueStringOf(Quz_Tuple *tuple);
char *Quz_TupleHeadingStringOf(Quz_TupleHeading *heading);

size_t Quz_TupleHeadingScan(Quz_TupleHeading *heading, Quz_AttributeTypeScanFlags *flags);
size_t Quz_TupleHeadingScanAttr(Quz_TupleHeading *heading, Quz_AttributeTypeScanFlags *flags);
int Quz_TupleHeadingConvert(Quz_TupleHeading *heading, char *dest, Quz_AttributeTypeScanFlags *flags);
int Quz_TupleHeadingConvertAttr(Quz_TupleHeading *heading, char *dest,
                                Quz_AttributeTypeScanFlags *flags);
size_t Quz_TupleScan(Quz_Tuple *tuple, Quz_AttributeTypeScanFlags *typeFlags,
                  Quz_AttributeValueScanFlags *valueFlags);
size_t Quz_TupleScanValue(Quz_Tuple *tuple, Quz_AttributeTypeScanFlags *typeFlags,
                       Quz_AttributeValueScanFlags *valueFlags);
int Quz_TupleConvert(Quz_Tuple *tuple, char *dest, Quz_AttributeTypeScanFlags *typeFlags,
                     Quz_AttributeValueScanFlags *valueFlags);
int Quz_TupleConvertValue(Quz_Tuple *tuple, char *dest, Quz_AttributeTypeScanFlags *typeFlags,
                          Quz_AttributeValueScanFlags *valueFlags);
// The value parts in the order of `order`, a heading equal to the tuple's:
// a tuple-valued attribute's values are written in its heading's order,
// whatever order the tuples it holds list their attributes in.
size_t Quz_TupleScanValueIn(Quz_Tuple *tuple, Quz_TupleHeading *order, Quz_AttributeTypeScanFlags *typeFlags,
                            Quz_AttributeValueScanFlags *valueFlags);
int Quz_TupleConvertValueIn(Quz_Tuple *tuple, Quz_TupleHeading *order, char *dest,
                            Quz_AttributeTypeScanFlags *typeFlags, Quz_AttributeValueScanFlags *valueFlags);

// The parts that follow the keyword in the text of a tuple or relation
// ("Tuple heading values", "Relation attributes identifiers body"), each
// held while the record lives, since installing the new value frees the
// list they belong to.
class Quz_ValueTextParts {
public:
    Quz_ValueTextParts() = default;
    Quz_ValueTextParts(const Quz_ValueTextParts &) = delete;
    Quz_ValueTextParts &operator=(const Quz_ValueTextParts &) = delete;
    ~Quz_ValueTextParts();
    // Splits `obj` into `keyword` and `count` parts: TCL_ERROR with Tcl's
    // message for a malformed list, or with FORMAT_ERR (another number of
    // elements) or BAD_KEYWORD published through `errorInfo`.
    int split(Tcl_Interp *interp, Tcl_Obj *obj, const char *keyword, int count, Quz_ErrorInfo *errorInfo);
    Tcl_Obj *operator[](int part) const { return parts_[part]; }

private:
    std::vector<Tcl_Obj *> parts_;
};

Quz_TupleHeading *Quz_TupleHeadingNewFromObj(Tcl_Interp *interp, Tcl_Obj *headingObj,
                                             Quz_ErrorInfo *errorInfo);
// Quz_TupleErrorContext --
//     After a tuple given as the position-th value (counted from 1) of a
//     command was refused, adds a line to Tcl's error information naming that
//     position and, for a refused value, its attribute and the attribute's
//     type. The message and errorCode stay as they are.
void Quz_TupleErrorContext(Tcl_Interp *interp, const Quz_ErrorInfo *errorInfo, int position);
int Quz_TupleSetFromObj(Quz_Tuple *tuple, Tcl_Interp *interp, Tcl_Obj *nameValueList,
                        Quz_ErrorInfo *errorInfo);
int Quz_TupleUpdateFromObj(Quz_Tuple *tuple, Tcl_Interp *interp, Tcl_Obj *nameValueList,
                           Quz_ErrorInfo *errorInfo);

// A new list of the heading's attribute names, in heading order.
Tcl_Obj *Quz_TupleHeadingNamesObj(Quz_TupleHeading *heading);

Quz_IntVector *Quz_TupleHeadingAttrsFromVect(Quz_TupleHeading *heading, Tcl_Interp *interp,
                                             int count, Tcl_Obj *const *names);
Quz_IntVector *Quz_TupleHeadingAttrsFromObj(Quz_TupleHeading *heading, Tcl_Interp *interp,
                                            Tcl_Obj *listObj);
int Quz_TupleAssignToVars(Quz_Tuple *tuple, Tcl_Interp *interp, int count, Tcl_Obj *const *specs,
                          Quz_ErrorInfo *errorInfo);

#endif
