// quz_attribute.h --
//
//     Attributes: an immutable name with a type of one of three kinds, a Tcl
//     object type, a tuple heading or a relation heading. Each kind carries
//     its operations in one constant record, as a Tcl object type carries
//     its procedures: the Tcl-type kind is defined here, the Tuple and
//     Relation kinds beside their object types, which register them (the
//     recursion of nested values runs through these records, so this module
//     needs nothing above it). Attributes belong to exactly one heading;
//     headings copy them rather than share them.

#ifndef QUZ_ATTRIBUTE_H
#define QUZ_ATTRIBUTE_H

#include <tcl.h>

#include <cmath>

#include "quz_key.h"
#include "quz_tcltypes.h"
#include "quz_text.h"
#include "quz_utils.h"

struct Quz_TupleHeading;
struct Quz_RelationHeading;
struct Quz_AttributeKind;

enum Quz_AttributeType { Tcl_Type = 0, Tuple_Type = 1, Relation_Type = 2 };

struct Quz_Attribute {
    const char *name;                        // the name, stored after the record
    Tcl_Obj *nameWord;                       // the last word found to name it, held; or null
    const char *typeName;                    // Tcl's type name, or "Tuple" / "Relation"
    Quz_AttributeType attrType;              // the kind
    const Quz_AttributeKind *kind;           // the kind's operations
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

// Quz_AttributeKind --
//     The operations of one kind of attribute type, on attributes of that
//     kind and their values; the public functions below dispatch to them.
//     A compound kind (Tuple, Relation) has a keyword that begins its type
//     list and an object type that holds its values.
struct Quz_AttributeKind {
    Quz_AttributeType attrType;
    const char *keyword;                     // compound kinds: the type list's first word
    int typeWords;                           // compound kinds: the type list's length
    const Tcl_ObjType *objType;              // compound kinds: the object type of values

    // The type. newFromWords reads a compound type from the words that follow
    // its keyword (null with the error published); holdType and releaseType
    // take and give back an attribute's references on what its type holds.
    Quz_Attribute *(*newFromWords)(Tcl_Interp *interp, const char *name, Tcl_Obj *const *words,
                                   Quz_ErrorInfo *errorInfo);
    void (*holdType)(Quz_Attribute *attr);
    void (*releaseType)(Quz_Attribute *attr);
    int (*typeEqual)(const Quz_Attribute *a, const Quz_Attribute *b);
    int (*nestingDepth)(const Quz_Attribute *attr);
    void (*typeText)(Quz_TextSink &sink, const Quz_Attribute *attr, Quz_AttributeTypeScanFlags *flags);

    // Values, as the public functions that dispatch to them describe them
    // (Quz_AttributeConvertValueToType, Quz_AttributeValueEqual and so on).
    int (*convert)(Tcl_Interp *interp, const Quz_Attribute *attr, Tcl_Obj *value, Quz_ErrorInfo *errorInfo,
                   Tcl_Obj **storeObj);
    int (*equal)(const Quz_Attribute *attr, Tcl_Obj *v1, Tcl_Obj *v2);
    int (*compare)(const Quz_Attribute *attr, Tcl_Obj *v1, Tcl_Obj *v2);
    void (*appendKey)(const Quz_Attribute *attr, Tcl_Obj *value, Tcl_DString *key);
    void (*valueText)(Quz_TextSink &sink, const Quz_Attribute *attr, Tcl_Obj *value,
                      Quz_AttributeTypeScanFlags *flags, Quz_AttributeValueScanFlags *valueFlags);
    Tcl_Obj *(*valueObj)(Tcl_Interp *interp, const Quz_Attribute *attr, Tcl_Obj *value);
    // Compound kinds: the tuple or relation a value holds (see
    // Quz_AttributeHeldValue), and a new object holding one.
    void *(*heldValue)(Tcl_Obj *value);
    Tcl_Obj *(*newValueObj)(void *held);
};

// Makes a compound kind known by its keyword and its Quz_AttributeType;
// the package registers the Tuple and Relation kinds when it is loaded.
void Quz_AttributeRegisterKind(const Quz_AttributeKind *kind);

// How deeply tuple and relation types may nest. Every walk over a value
// (text, comparison, release) recurses once per level, so the depth is
// bounded where types are made: deeper types are refused with HEADING_ERR.
constexpr int QUZ_MAX_NESTING = 1000;

// Levels of tuple and relation types inside the attribute's type (0 for a
// Tcl type).
int Quz_AttributeNestingDepth(const Quz_Attribute *attr);

// Quz_AttributeNamedBy --
//     Whether the word `word` is known to name the attribute: it is the
//     word last kept by Quz_AttributeKeepNameWord. The text of an object
//     that the attribute holds never changes (only an unshared object's
//     does), so a script's literal words, shared objects that come back on
//     every turn of a loop, are matched without reading their text.
inline bool
Quz_AttributeNamedBy(const Quz_Attribute *attr, const Tcl_Obj *word)
{
    return attr->nameWord == word;
}
// Keeps `word`, whose text is the attribute's name, as the word that names
// it, in place of the one kept before; the attribute holds a reference.
void Quz_AttributeKeepNameWord(Quz_Attribute *attr, Tcl_Obj *word);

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
// Quz_AttributeStoresAsItIs --
//     Whether `value` is stored for the attribute as it is, with nothing to
//     convert or check: the attribute's type is a Tcl type that the value
//     holds already, and the value has no text, which might not be
//     canonical, and is not a NaN, which would have to be the one NaN. Most
//     values that scripts compute (incr, expr) come so.
inline bool
Quz_AttributeStoresAsItIs(const Quz_Attribute *attr, const Tcl_Obj *value)
{
    if (attr->attrType != Tcl_Type) {
        return false;
    }
    const Tcl_ObjType *type = attr->heading.tclType;
    return value->typePtr == type && value->bytes == nullptr &&
           (type != Quz_TclTypesGet().doubleType || !std::isnan(value->internalRep.doubleValue));
}
// Quz_AttributeErrorContext --
//     After an error about a value has been published, adds the line that
//     places the value to Tcl's error information, below the message:
//     "(tuple 2, attribute "Id" of type int)". The tuple part gives
//     `position`, the place (counted from 1) of the tuple that was refused
//     among those a command read, and is left out for 0; the attribute part
//     names the attribute recorded in `errorInfo` and its type, and is left
//     out when none is recorded (a tuple refused as a whole). Nothing is
//     added when both are left out, nor without an interpreter. The message
//     and errorCode stay as they are.
void Quz_AttributeErrorContext(Tcl_Interp *interp, const Quz_ErrorInfo *errorInfo, int position = 0);
// The failure path of Quz_AttributeConvertValueToType: records `attr` in
// `errorInfo` and, when the error has been published (`interp` given),
// adds its line to the error information.
void Quz_AttributeValueRefused(Tcl_Interp *interp, const Quz_Attribute *attr, Quz_ErrorInfo *errorInfo);
// Quz_AttributeConvertValueToType --
//     Checks `valueObj` against the attribute's type and converts it.
// Results:
//     TCL_OK with *storeObj set to the object to store: `valueObj` itself or
//     a new canonical object (refCount 0) when `valueObj` is held elsewhere
//     and its text is not canonical. TCL_ERROR with the error and the
//     attribute recorded; when `interp` is given the error is published and
//     the error information names the attribute and its type.
// Side effects:
//     The internal representation of `valueObj` may change; its text changes
//     only when nobody holds it (refCount 0).
// A value stored as it is, the common case, is taken without a call.
inline int
Quz_AttributeConvertValueToType(Tcl_Interp *interp, const Quz_Attribute *attr, Tcl_Obj *valueObj,
                                Quz_ErrorInfo *errorInfo, Tcl_Obj **storeObj)
{
    *storeObj = valueObj;
    if (Quz_AttributeStoresAsItIs(attr, valueObj)) {
        return TCL_OK;
    }
    int status = attr->kind->convert(interp, attr, valueObj, errorInfo, storeObj);
    if (status != TCL_OK) {
        Quz_AttributeValueRefused(interp, attr, errorInfo);
    }
    return status;
}
int Quz_AttributeValueEqual(const Quz_Attribute *attr, Tcl_Obj *v1, Tcl_Obj *v2);
int Quz_AttributeValueCompare(const Quz_Attribute *attr, Tcl_Obj *v1, Tcl_Obj *v2);
// Whether `value`, of attribute `attr`, is an integer held in Tcl's int
// representation (then stored in *number), which equality and order read
// directly.
bool Quz_AttributeIntValue(const Quz_Attribute *attr, Tcl_Obj *value, long *number);
Tcl_Obj *Quz_AttributeValueObj(Tcl_Interp *interp, const Quz_Attribute *attr, Tcl_Obj *valueObj);
char *Quz_AttributeToString(const Quz_Attribute *attr);

// Quz_AttributeAppendKey --
//     Appends the key encoding (quz_key.h) of `value`, a stored value of
//     `attr`, to `key` (initialised by the caller). Identifier, join and
//     grouping keys are sequences of these. Values of Tcl types, the common
//     case, are encoded without the indirection.
inline void
Quz_AttributeAppendKey(const Quz_Attribute *attr, Tcl_Obj *value, Tcl_DString *key)
{
    if (attr->attrType == Tcl_Type) {
        Quz_KeyAppendTclValue(attr->heading.tclType, value, key);
    } else {
        attr->kind->appendKey(attr, value, key);
    }
}
// Whether the attribute is of an integer type.
bool Quz_AttributeIsInteger(const Quz_Attribute *attr);
// Whether the attribute is of the double type.
bool Quz_AttributeIsDouble(const Quz_Attribute *attr);

// The tuple or relation that `value`, a stored value of the compound
// attribute `attr`, holds: converted back from its text when a script has
// changed its representation, or null when that text does not read.
void *Quz_AttributeHeldValue(const Quz_Attribute *attr, Tcl_Obj *value);
// A new object (refCount 0) holding `held`, a tuple or relation of the
// compound attribute `attr`'s type; a tuple gains a reference, a relation
// becomes the object's.
Tcl_Obj *Quz_AttributeNewValueObj(const Quz_Attribute *attr, void *held);

// Shared by the conversions of the compound kinds.
// Whether `obj` holds a value of a compound kind (a tuple or a relation).
bool Quz_AttributeIsCompoundValue(const Tcl_Obj *obj);
// Quz_AttributeReadCompound --
//     Reads a value of a compound attribute from the text of `value` with
//     `read(source, dest)`, which builds it from the text of `source` into
//     `dest` (TCL_OK) or publishes its error: into `value` itself when
//     nobody holds it, else into a new object, so that a caller's text
//     never changes. A tuple or relation value is read from a copy of its
//     text, so that a command still using it keeps its representation.
// Results:
//     TCL_OK with *storeObj set, or TCL_ERROR.
template <typename Read>
int Quz_AttributeReadCompound(Tcl_Obj *value, Tcl_Obj **storeObj, const Read &read);
// Quz_AttributeCanonicalCompound --
//     The object to store for `obj`, which holds a compound value of the
//     attribute's heading in the attribute's order, provided its text is
//     the canonical text of that value (`canonicalText()` makes it): stored
//     values carry canonical text, so that a shared object that kept the
//     text it was read from (such as {x 0x10}) is replaced by `fresh()`, a
//     new object holding the same value.
template <typename CanonicalText, typename Fresh>
Tcl_Obj *Quz_AttributeCanonicalCompound(Tcl_Obj *obj, const CanonicalText &canonicalText, const Fresh &fresh);

// The text of an attribute's parts, with `flags` its type record: its name
// as a list element; its type as a list element (a Tcl type's name, or
// {Tuple heading} or {Relation heading identifiers}); and `value`, one of
// its values, as a list element (a Tcl value's text, or the value list of a
// tuple or the body of a relation), with `valueFlags` its value record.
void Quz_AttributeNameText(Quz_TextSink &sink, const Quz_Attribute *attr, Quz_AttributeTypeScanFlags *flags);
void Quz_AttributeTypeText(Quz_TextSink &sink, const Quz_Attribute *attr, Quz_AttributeTypeScanFlags *flags);
// The text of a value of a Tcl type: the Tcl-type kind's, which values of
// Tcl types, the common case, take without the indirection.
inline void
Quz_AttributeTclValueText(Quz_TextSink &sink, Tcl_Obj *value, Quz_AttributeValueScanFlags *valueFlags)
{
    const char *text = value->bytes != nullptr ? value->bytes : Tcl_GetString(value);
    sink.element(text, value->length, &valueFlags->value);
}
inline void
Quz_AttributeValueText(Quz_TextSink &sink, const Quz_Attribute *attr, Tcl_Obj *value,
                       Quz_AttributeTypeScanFlags *flags, Quz_AttributeValueScanFlags *valueFlags)
{
    if (attr->attrType == Tcl_Type) {
        Quz_AttributeTclValueText(sink, value, valueFlags);
    } else {
        attr->kind->valueText(sink, attr, value, flags, valueFlags);
    }
}

// Drops `obj` when nobody holds it.
inline void
Quz_AttributeReleaseIfUnheld(Tcl_Obj *obj)
{
    if (obj->refCount == 0) {
        Tcl_IncrRefCount(obj);
        Tcl_DecrRefCount(obj);
    }
}

// A tuple or relation value read as another type is read from a copy of its
// text, so that a command still using that value keeps its representation.
inline Tcl_Obj *
Quz_AttributeReadableValue(Tcl_Obj *value)
{
    return Quz_AttributeIsCompoundValue(value) ? Tcl_NewStringObj(Tcl_GetString(value), -1) : value;
}

template <typename Read>
int
Quz_AttributeReadCompound(Tcl_Obj *value, Tcl_Obj **storeObj, const Read &read)
{
    Tcl_Obj *source = Quz_AttributeReadableValue(value);
    Tcl_Obj *dest = source->refCount == 0 ? source : Tcl_NewObj();
    if (read(source, dest) != TCL_OK) {
        if (dest != value) {
            Quz_AttributeReleaseIfUnheld(dest);
        }
        if (source != value && source != dest) {
            Quz_AttributeReleaseIfUnheld(source);
        }
        return TCL_ERROR;
    }
    *storeObj = dest;
    return TCL_OK;
}

template <typename CanonicalText, typename Fresh>
Tcl_Obj *
Quz_AttributeCanonicalCompound(Tcl_Obj *obj, const CanonicalText &canonicalText, const Fresh &fresh)
{
    if (obj->bytes == nullptr) {
        return obj;
    }
    if (obj->refCount == 0) {
        Tcl_InvalidateStringRep(obj);
        return obj;
    }
    char *text = canonicalText();
    bool canonical = text != nullptr && std::strcmp(text, obj->bytes) == 0;
    if (text != nullptr) {
        Tcl_Free(text);
    }
    return canonical ? obj : fresh();
}

#endif
