// quz_tupleobj.h --
//
//     The Tuple object type and the Tuple kind of attributes, the text forms
//     of tuples and tuple headings (their value lists shared with relation
//     bodies), the key encoding of tuples, and the parsing of headings and
//     name-value lists that scripts give.

#ifndef QUZ_TUPLEOBJ_H
#define QUZ_TUPLEOBJ_H

#include <tcl.h>

#include <vector>

#include "quz_tuple.h"
#include "quz_utils.h"

extern const Tcl_ObjType Quz_TupleObjType;
extern const char tupleKeyword[];
// The Tuple kind of attributes, whose values are Tuple objects.
extern const Quz_AttributeKind Quz_TupleKind;
// How an error's parameter gets the text of a Tuple object.
extern const Quz_ValueText Quz_TupleObjText;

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

// The text forms; each gives null when the text would be too long.
char *Quz_TupleStringOf(Quz_Tuple *tuple);
char *Quz_TupleValueStringOf(Quz_Tuple *tuple);
char *Quz_TupleHeadingStringOf(Quz_TupleHeading *heading);

// The parts of those texts, each with its scan record (see quz_text.h):
// the heading text "Tuple {name type ...}"; its attribute list
// "{name type ...}", which relation headings share; and the value list
// "{name value ...}" of `tuple` in the attribute order of `order`, a
// heading equal to the tuple's, whose records `flags` hold the names. A
// tuple-valued attribute's values are written in its heading's order,
// whatever order the tuples it holds list their attributes in.
void Quz_TupleHeadingText(Quz_TextSink &sink, Quz_TupleHeading *heading, Quz_AttributeTypeScanFlags *flags);
void Quz_TupleHeadingAttrsText(Quz_TextSink &sink, Quz_TupleHeading *heading, Quz_AttributeTypeScanFlags *flags);
void Quz_TupleValueText(Quz_TextSink &sink, Quz_Tuple *tuple, Quz_TupleHeading *order,
                        Quz_AttributeTypeScanFlags *flags, Quz_AttributeValueScanFlags *valueFlags);
// The same value list with its value records in `values` (degree records,
// which a relation's body holds for each of its tuples).
void Quz_TupleValuesText(Quz_TextSink &sink, Quz_Tuple *tuple, Quz_TupleHeading *order,
                         Quz_AttributeTypeScanFlags *flags, Quz_AttributeValueScanFlags *values);

// The key encoding (quz_key.h) of tuples of one heading: their values in
// the byte order of the attribute names, so that equal headings in other
// orders agree.
class Quz_TupleKeyOrder {
public:
    explicit Quz_TupleKeyOrder(Quz_TupleHeading *heading);
    ~Quz_TupleKeyOrder();
    Quz_TupleKeyOrder(const Quz_TupleKeyOrder &) = delete;
    Quz_TupleKeyOrder &operator=(const Quz_TupleKeyOrder &) = delete;
    // Appends the encoding of `tuple`, of a heading equal to this one in
    // this one's order.
    void appendKey(Quz_Tuple *tuple, Tcl_DString *key) const;

private:
    static constexpr int inlineSize = 16;
    int size_;
    int *order_;                // attribute positions, by name
    int inline_[inlineSize];
};

// Makes `obj` hold `value` as its internal representation of the type
// `type` (Tuple or Relation), dropping its old one and, unless another
// holder may rely on it, its string form. Whether `value` gains a reference
// is the type's rule, left to the caller.
void Quz_ValueObjInstall(Tcl_Obj *obj, const Tcl_ObjType *type, void *value);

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
