// quz_attribute.h --
//
//     Attributes: an immutable name with a type that is a Tcl object type, a
//     tuple heading or a relation heading. Attributes belong to exactly one
//     heading; headings copy them rather than share them.

#ifndef QUZ_ATTRIBUTE_H
#define QUZ_ATTRIBUTE_H

#include <tcl.h>

#include "quz_text.h"
#include "quz_utils.h"

struct Quz_TupleHeading;
struct Quz_RelationHeading;

enum Quz_AttributeType { Tcl_Type = 0, Tuple_Type = 1, Relation_Type = 2 };

struct Quz_Attribute {
    const char *name;                        // the name, stored after the record
    const char *typeName;                    // Tcl's type name, or "Tuple" / "Relation"
    Quz_AttributeType attrType;              // the kind
    union {
        const Tcl_ObjType *tclType;          // Tcl_Type: the object type record
        Quz_TupleHeading *tupleHeading;      // Tuple_Type: held with one reference
        Quz_RelationHeading *relationHeading; // Relation_Type: held with one reference
    } heading;
};

// Scan records of the text of values (see quz_text.h): what the measuring
// pass of one text found, read back by its writing pass. A record stands
// for an attribute in the type records and for a value in the value
// records; a compound kind's record has one child per nested attribute, or
// per nested value.
struct Quz_AttributeTypeScanFlags {
    Quz_TextElement name;                    // the attribute's name
    Quz_TextElement typeName;                // Tcl type kind: its type name
    int count;                               // children
    Quz_AttributeTypeScanFlags *children;
};

struct Quz_AttributeValueScanFlags {
    Quz_TextElement value;                   // Tcl type kind: the value's text
    size_t count;                            // children
    Quz_AttributeValueScanFlags *children;
};

// The `count` children of a compound scan record: made, zero-filled, by a
// measuring pass; those it made, by a writing pass.
Quz_AttributeTypeScanFlags *Quz_AttributeTypeScanChildren(const Quz_TextSink &sink,
                                                         Quz_AttributeTypeScanFlags *flags, int count);
Quz_AttributeValueScanFlags *Quz_AttributeValueScanChildren(const Quz_TextSink &sink,
                                                           Quz_AttributeValueScanFlags *flags, size_t count);
// Free the children of a record, depth first, and clear them; the record
// itself (normally part of a Quz_TextScan) is not freed.
void Quz_AttributeTypeScanFlagsFree(Quz_AttributeTypeScanFlags *flags);
void Quz_AttributeValueScanFlagsFree(Quz_AttributeValueScanFlags *flags);

// The scan records of one text, from its root: the type records of its
// heading and the value records of its values. Its owner, the function that
// makes the text, frees them with it.
struct Quz_TextScan {
    Quz_AttributeTypeScanFlags types = {};
    Quz_AttributeValueScanFlags values = {};
    Quz_TextScan() = default;
    ~Quz_TextScan()
    {
        Quz_AttributeTypeScanFlagsFree(&types);
        Quz_AttributeValueScanFlagsFree(&values);
    }
    Quz_TextScan(const Quz_TextScan &) = delete;
    Quz_TextScan &operator=(const Quz_TextScan &) = delete;
};

// How deeply tuple and relation types may nest. Every walk over a value
// (text, comparison, release) recurses once per level, so the depth is
// bounded where types are made: deeper types are refused with HEADING_ERR.
constexpr int QUZ_MAX_NESTING = 1000;

// Levels of tuple and relation types inside the attribute's type (0 for a
// Tcl type).
int Quz_AttributeNestingDepth(const Quz_Attribute *attr);

Quz_Attribute *Quz_AttributeNewTclType(const char *name, const char *typeName);
Quz_Attribute *Quz_AttributeNewTupleType(const char *name, Quz_TupleHeading *heading);
Quz_Attribute *Quz_AttributeNewRelationType(const char *name, Quz_RelationHeading *heading);
void Quz_AttributeDelete(Quz_Attribute *attr);
Quz_Attribute *Quz_AttributeDup(const Quz_Attribute *attr);
Quz_Attribute *Quz_AttributeRename(const Quz_Attribute *attr, const char *newName);
int Quz_AttributeTypeEqual(const Quz_Attribute *a, const Quz_Attribute *b);
int Quz_AttributeEqual(const Quz_Attribute *a, const Quz_Attribute *b);
Quz_Attribute *Quz_AttributeNewFromObjs(Tcl_Interp *interp, Tcl_Obj *nameObj, Tcl_Obj *typeObj,
                                        Quz_ErrorInfo *errorInfo);
int Quz_AttributeConvertValueToType(Tcl_Interp *interp, const Quz_Attribute *attr,
                                    Tcl_Obj *valueObj, Quz_ErrorInfo *errorInfo,
                                    Tcl_Obj **storeObj);
int Quz_AttributeValueEqual(const Quz_Attribute *attr, Tcl_Obj *v1, Tcl_Obj *v2);
int Quz_AttributeValueCompare(const Quz_Attribute *attr, Tcl_Obj *v1, Tcl_Obj *v2);
// Whether `value`, of attribute `attr`, is an integer held in Tcl's int
// representation (then stored in *number), which equality and order read
// directly.
bool Quz_AttributeIntValue(const Quz_Attribute *attr, Tcl_Obj *value, long *number);
Tcl_Obj *Quz_AttributeValueObj(Tcl_Interp *interp, const Quz_Attribute *attr, Tcl_Obj *valueObj);
char *Quz_AttributeToString(const Quz_Attribute *attr);

// Quz_AttributeAppendKey --
//     Appends the key encoding of `value`, a stored value of `attr`, to `key`
//     (initialised by the caller). Identifier, join and grouping keys are
//     sequences of these: two values get the same encoding exactly when they
//     are equal under the attribute's type, and the encodings of a sequence
//     keep the values apart.
void Quz_AttributeAppendKey(const Quz_Attribute *attr, Tcl_Obj *value, Tcl_DString *key);
// Appends the key encoding of the text of `value`, whatever its type (as a
// value of a string attribute is encoded): join attributes of different
// types compare their values' texts.
void Quz_AttributeAppendTextKey(Tcl_Obj *value, Tcl_DString *key);
// Whether the attribute is of an integer type.
bool Quz_AttributeIsInteger(const Quz_Attribute *attr);
// Whether `value`, a stored value of an integer attribute, is an integer
// in the range of long, then stored in *number: its key encoding is then
// the one part of that number's decimal digits.
bool Quz_AttributeKeyInteger(Tcl_Obj *value, long *number);

// The text of an attribute's parts, with `flags` its type record: its name
// as a list element; its type as a list element (a Tcl type's name, or
// {Tuple heading} or {Relation heading identifiers}); and `value`, one of
// its values, as a list element (a Tcl value's text, or the value list of a
// tuple or the body of a relation), with `valueFlags` its value record.
void Quz_AttributeNameText(Quz_TextSink &sink, const Quz_Attribute *attr, Quz_AttributeTypeScanFlags *flags);
void Quz_AttributeTypeText(Quz_TextSink &sink, const Quz_Attribute *attr, Quz_AttributeTypeScanFlags *flags);
void Quz_AttributeValueText(Quz_TextSink &sink, const Quz_Attribute *attr, Tcl_Obj *value,
                            Quz_AttributeTypeScanFlags *flags, Quz_AttributeValueScanFlags *valueFlags);

#endif
