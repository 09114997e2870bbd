// quz_attribute.cpp --
//
//     Attributes: construction from script words, the registry of the
//     compound kinds, the Tcl-type kind (value conversion to the type with
//     canonical text, equality and order, key and text), and the dispatch of
//     every operation to the attribute's kind.

#include "quz_attribute.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "quz_memory.h"
#include "quz_tcltypes.h"

namespace {

// The compound kinds, by their Quz_AttributeType (Tcl_Type, the kind
// defined here, is not among them).
std::atomic<const Quz_AttributeKind *> compoundKinds[Relation_Type + 1];

const Quz_AttributeKind *
registeredKind(Quz_AttributeType type, const char *function)
{
    const Quz_AttributeKind *kind = compoundKinds[type].load(std::memory_order_acquire);
    if (kind == nullptr) {
        Quz_Panic(function, "attribute kind %d is not registered", type);
    }
    return kind;
}

// The compound kind whose keyword is `word`, or null.
const Quz_AttributeKind *
kindOfKeyword(const char *word)
{
    for (const std::atomic<const Quz_AttributeKind *> &entry : compoundKinds) {
        const Quz_AttributeKind *kind = entry.load(std::memory_order_acquire);
        if (kind != nullptr && std::strcmp(kind->keyword, word) == 0) {
            return kind;
        }
    }
    return nullptr;
}

// One block: the record, then the name's characters.
Quz_Attribute *
newAttribute(const char *name, const char *typeName, const Quz_AttributeKind *kind)
{
    size_t nameLength = std::strlen(name);
    Quz_Attribute *attr = static_cast<Quz_Attribute *>(Quz_Alloc(sizeof(Quz_Attribute) + nameLength + 1));
    char *nameSpace = reinterpret_cast<char *>(attr + 1);
    std::memcpy(nameSpace, name, nameLength + 1);
    attr->name = nameSpace;
    attr->nameWord = nullptr;
    attr->typeName = typeName;
    attr->attrType = kind->attrType;
    attr->kind = kind;
    return attr;
}

// The attributes of a Tcl type are told apart by their type record.
bool
isDoubleType(const Quz_Attribute *attr)
{
    return attr->heading.tclType == Quz_TclTypesGet().doubleType;
}

bool
isIntegerType(const Quz_Attribute *attr)
{
    return Quz_TclTypeIsInteger(attr->heading.tclType);
}

bool
isBooleanType(const Quz_Attribute *attr)
{
    return Quz_TclTypeIsBoolean(attr->heading.tclType);
}

// Whether `length` bytes of `text` are the decimal text of `value`.
bool
isDecimalOf(long long value, const char *text, int length)
{
    char buffer[24];
    const char *digits = Quz_TclDecimalDigits(value, buffer);
    return buffer + 24 - digits == length && std::memcmp(digits, text, static_cast<size_t>(length)) == 0;
}

// Whether the text an object carries is already what its type's update-string
// procedure would write. An object with no text yet carries none to doubt;
// integers and doubles are checked without allocating.
bool
carriesCanonicalText(Tcl_Obj *obj)
{
    if (obj->bytes == nullptr) {
        return true;
    }
    const char *text = obj->bytes;
    char buffer[TCL_DOUBLE_SPACE + 32];
    if (obj->typePtr == Quz_TclTypesGet().intType) {
        return isDecimalOf(obj->internalRep.longValue, text, obj->length);
    }
    if (obj->typePtr == Quz_TclTypesGet().doubleType) {
        Tcl_PrintDouble(nullptr, obj->internalRep.doubleValue, buffer);
        return std::strcmp(buffer, text) == 0;
    }
    Tcl_Obj *copy = Tcl_DuplicateObj(obj);
    Tcl_IncrRefCount(copy);
    Tcl_InvalidateStringRep(copy);
    bool same = std::strcmp(Tcl_GetString(copy), text) == 0;
    Tcl_DecrRefCount(copy);
    return same;
}

// The object to store for a NaN read for a double attribute: the value
// itself when it is already the canonical NaN with its text, or when nobody
// else holds it (it is then made the canonical NaN); otherwise a new one.
Tcl_Obj *
storedNaN(Tcl_Obj *value)
{
    if (Quz_TclIsCanonicalNaN(value->internalRep.doubleValue) &&
        (value->bytes == nullptr || std::strcmp(value->bytes, "NaN") == 0)) {
        return value;
    }
    if (value->refCount == 0) {
        Tcl_SetDoubleObj(value, Quz_TclCanonicalNaN());
        return value;
    }
    return Tcl_NewDoubleObj(Quz_TclCanonicalNaN());
}

// The object to store for a converted value of a Tcl type: the value itself
// when its text is canonical, or when nobody else holds it (its text is then
// regenerated in place); otherwise a canonical duplicate, so that the text a
// caller holds is never changed under it.
Tcl_Obj *
canonicalValue(const Quz_Attribute *attr, Tcl_Obj *value)
{
    const Tcl_ObjType *type = attr->heading.tclType;
    if (value->typePtr != type) {
        // Tcl may leave a number that reads as an integer with the int type
        // even when a double was asked for: store a real double instead, so
        // that equal doubles carry equal text.
        double d;
        if (isDoubleType(attr) && Tcl_GetDoubleFromObj(nullptr, value, &d) == TCL_OK) {
            Tcl_Obj *stored = value->refCount == 0 ? value : Tcl_NewObj();
            Tcl_SetDoubleObj(stored, d);
            return stored;
        }
        // Likewise an integer beyond the int type's range that Tcl accepted
        // as a wide value: one value, one text.
        Tcl_WideInt w;
        if (isIntegerType(attr) && Tcl_GetWideIntFromObj(nullptr, value, &w) == TCL_OK) {
            Tcl_Obj *stored = value->refCount == 0 ? value : Tcl_NewObj();
            Tcl_SetWideIntObj(stored, w);
            return stored;
        }
        return value;
    }
    if (type->updateStringProc == nullptr || type == Quz_TclTypesGet().stringType) {
        return value;
    }
    if (isDoubleType(attr) && std::isnan(value->internalRep.doubleValue)) {
        return storedNaN(value);
    }
    if (value->refCount == 0) {
        Tcl_InvalidateStringRep(value);
        return value;
    }
    if (carriesCanonicalText(value)) {
        return value;
    }
    Tcl_Obj *copy = Tcl_DuplicateObj(value);
    Tcl_InvalidateStringRep(copy);
    return copy;
}

template <typename T>
int
threeWay(T a, T b)
{
    return (a < b) ? -1 : (a > b) ? 1 : 0;
}

// Whether a value that Tcl converted to the attribute's type stands for
// itself. Tcl 8.6 takes integers outside the signed 64-bit range for int by
// wrapping them (2**64-1 reads as -1), leaving them big integers.
bool
representable(const Quz_Attribute *attr, Tcl_Obj *value)
{
    return !isIntegerType(attr) || value->typePtr == nullptr || value->typePtr != Quz_TclTypesGet().bignumType;
}

thread_local Tcl_Interp *messageSink = nullptr;

void
deleteMessageSink(ClientData)
{
    Tcl_DeleteInterp(messageSink);
    messageSink = nullptr;
}

// The interpreter to hand to a conversion to `type` when the caller has none:
// none for Tcl's own types, else one of this thread's that only takes the
// failure messages, deleted when the thread ends.
Tcl_Interp *
conversionInterp(Tcl_Interp *interp, const Tcl_ObjType *type)
{
    if (interp != nullptr || Quz_TclTypeIsInterpFree(type)) {
        return interp;
    }
    if (messageSink == nullptr) {
        messageSink = Tcl_CreateInterp();
        Tcl_CreateThreadExitHandler(deleteMessageSink, nullptr);
    }
    return messageSink;
}

// Converts a value that is not empty to the Tcl type `type`. A value of
// the type is left as it is; so is any value for the string type, which
// reads only the text: a number's text is its value's, and every other
// value has its text made already (Quz_TclIsEmptyString made it).
int
convertToTclType(Tcl_Interp *interp, Tcl_Obj *value, const Tcl_ObjType *type)
{
    if (value->typePtr == type || type == Quz_TclTypesGet().stringType) {
        return TCL_OK;
    }
    return Tcl_ConvertToType(conversionInterp(interp, type), value, type);
}

// Counts the compound types being parsed on this thread's stack.
thread_local int nestingDepth = 0;

struct NestingLevel {
    NestingLevel() { ++nestingDepth; }
    ~NestingLevel() { --nestingDepth; }
    bool tooDeep() const { return nestingDepth > QUZ_MAX_NESTING; }
};

Quz_Attribute *
refuseType(Tcl_Interp *interp, Quz_ErrorInfo *errorInfo, const char *keyword)
{
    Quz_ErrorInfoSetError(errorInfo, HEADING_ERR, keyword);
    Quz_InterpSetError(interp, errorInfo);
    return nullptr;
}

// The Tcl-type kind.

// See Quz_AttributeConvertValueToType.
int
tclConvert(Tcl_Interp *interp, const Quz_Attribute *attr, Tcl_Obj *valueObj, Quz_ErrorInfo *errorInfo,
           Tcl_Obj **storeObj)
{
    const Tcl_ObjType *type = attr->heading.tclType;
    if (valueObj->typePtr == type) {
        // A value of the type already (such as a literal that an earlier
        // turn of a loop converted): only its text may need to be made
        // canonical.
        *storeObj = canonicalValue(attr, valueObj);
        return TCL_OK;
    }
    if (Quz_TclIsEmptyString(valueObj)) {
        return TCL_OK;
    }
    Tcl_Obj *source = Quz_AttributeReadableValue(valueObj);
    if (convertToTclType(interp, source, type) != TCL_OK || !representable(attr, source)) {
        if (source != valueObj) {
            Quz_AttributeReleaseIfUnheld(source);
        }
        Quz_ErrorInfoSetErrorObj(errorInfo, BAD_VALUE, valueObj);
        Quz_InterpSetError(interp, errorInfo);
        return TCL_ERROR;
    }
    *storeObj = canonicalValue(attr, source);
    if (source != valueObj && *storeObj != source) {
        Quz_AttributeReleaseIfUnheld(source);
    }
    return TCL_OK;
}

int
tclEqual(const Quz_Attribute *attr, Tcl_Obj *v1, Tcl_Obj *v2)
{
    long a, b;
    if (Quz_AttributeIntValue(attr, v1, &a) && Quz_AttributeIntValue(attr, v2, &b)) {
        return a == b;
    }
    bool empty1 = Quz_TclIsEmptyString(v1);
    bool empty2 = Quz_TclIsEmptyString(v2);
    if (empty1 || empty2) {
        return empty1 && empty2;
    }
    if (isIntegerType(attr)) {
        Tcl_WideInt a, b;
        return Tcl_GetWideIntFromObj(nullptr, v1, &a) == TCL_OK &&
               Tcl_GetWideIntFromObj(nullptr, v2, &b) == TCL_OK && a == b;
    }
    if (isBooleanType(attr)) {
        int a, b;
        return Tcl_GetBooleanFromObj(nullptr, v1, &a) == TCL_OK &&
               Tcl_GetBooleanFromObj(nullptr, v2, &b) == TCL_OK && a == b;
    }
    if (isDoubleType(attr)) {
        double a, b;
        return Quz_TclDoubleValue(v1, &a) && Quz_TclDoubleValue(v2, &b) && Quz_TclDoubleCompare(a, b) == 0;
    }
    return std::strcmp(Tcl_GetString(v1), Tcl_GetString(v2)) == 0;
}

int
tclCompare(const Quz_Attribute *attr, Tcl_Obj *v1, Tcl_Obj *v2)
{
    long a, b;
    if (Quz_AttributeIntValue(attr, v1, &a) && Quz_AttributeIntValue(attr, v2, &b)) {
        return threeWay(a, b);
    }
    bool empty1 = Quz_TclIsEmptyString(v1);
    bool empty2 = Quz_TclIsEmptyString(v2);
    if (empty1 || empty2) {
        return static_cast<int>(empty2) - static_cast<int>(empty1);
    }
    if (isIntegerType(attr)) {
        Tcl_WideInt a, b;
        if (Tcl_GetWideIntFromObj(nullptr, v1, &a) == TCL_OK &&
            Tcl_GetWideIntFromObj(nullptr, v2, &b) == TCL_OK) {
            return threeWay(a, b);
        }
    } else if (isBooleanType(attr)) {
        int a, b;
        if (Tcl_GetBooleanFromObj(nullptr, v1, &a) == TCL_OK &&
            Tcl_GetBooleanFromObj(nullptr, v2, &b) == TCL_OK) {
            return threeWay(a, b);
        }
    } else if (isDoubleType(attr)) {
        double a, b;
        if (Quz_TclDoubleValue(v1, &a) && Quz_TclDoubleValue(v2, &b)) {
            return Quz_TclDoubleCompare(a, b);
        }
    }
    return std::strcmp(Tcl_GetString(v1), Tcl_GetString(v2));
}

void
tclAppendKey(const Quz_Attribute *attr, Tcl_Obj *value, Tcl_DString *key)
{
    Quz_KeyAppendTclValue(attr->heading.tclType, value, key);
}

void
tclTypeText(Quz_TextSink &sink, const Quz_Attribute *attr, Quz_AttributeTypeScanFlags *flags)
{
    // The type is read as a list whose one element is the name.
    sink.soleElementList(attr->typeName, &flags->typeName);
}

void
tclValueText(Quz_TextSink &sink, const Quz_Attribute *, Tcl_Obj *value, Quz_AttributeTypeScanFlags *,
             Quz_AttributeValueScanFlags *valueFlags)
{
    Quz_AttributeTclValueText(sink, value, valueFlags);
}

Tcl_Obj *
tclValueObj(Tcl_Interp *, const Quz_Attribute *, Tcl_Obj *value)
{
    return value;
}

int
tclTypeEqual(const Quz_Attribute *a, const Quz_Attribute *b)
{
    return a->heading.tclType == b->heading.tclType;
}

// A Tcl type holds nothing: it lives as long as the process.
void
tclHoldsNothing(Quz_Attribute *)
{
}

int
tclNestingDepth(const Quz_Attribute *)
{
    return 0;
}

const Quz_AttributeKind tclKind = {
    Tcl_Type,
    nullptr,                 // keyword: a Tcl type is named by its own name
    0,                       // typeWords
    nullptr,                 // objType: the attribute's own
    nullptr,                 // newFromWords: see Quz_AttributeNewTclType
    tclHoldsNothing,         // holdType
    tclHoldsNothing,         // releaseType
    tclTypeEqual,
    tclNestingDepth,
    tclTypeText,
    tclConvert,
    tclEqual,
    tclCompare,
    tclAppendKey,
    tclValueText,
    tclValueObj,
    nullptr,                 // heldValue
    nullptr,                 // newValueObj
};

} // namespace

void
Quz_AttributeRegisterKind(const Quz_AttributeKind *kind)
{
    if (kind->attrType == Tcl_Type || kind->keyword == nullptr || kind->objType == nullptr) {
        QUZ_PANIC("kind %d is not a compound kind", kind->attrType);
    }
    compoundKinds[kind->attrType].store(kind, std::memory_order_release);
}

// Called for every value converted to a Tcl type: most have no type yet, or
// one of Tcl's.
bool
Quz_AttributeIsCompoundValue(const Tcl_Obj *obj)
{
    const Tcl_ObjType *type = obj->typePtr;
    if (type == nullptr) {
        return false;
    }
    for (int i = Tuple_Type; i <= Relation_Type; ++i) {
        const Quz_AttributeKind *kind = compoundKinds[i].load(std::memory_order_relaxed);
        if (kind != nullptr && type == kind->objType) {
            return true;
        }
    }
    return false;
}

int
Quz_AttributeNestingDepth(const Quz_Attribute *attr)
{
    return attr->kind->nestingDepth(attr);
}

Quz_Attribute *
Quz_AttributeNewTclType(const char *name, const char *typeName)
{
    const Tcl_ObjType *type = Tcl_GetObjType(typeName);
    if (type == nullptr) {
        return nullptr;
    }
    Quz_Attribute *attr = newAttribute(name, type->name, &tclKind);
    attr->heading.tclType = type;
    return attr;
}

// A new attribute of the nested kind `type`: `store` puts the heading into
// it, and the kind takes its reference on it.
template <typename Store>
Quz_Attribute *
newNestedAttribute(const char *name, Quz_AttributeType type, const char *caller, Store store)
{
    const Quz_AttributeKind *kind = registeredKind(type, caller);
    Quz_Attribute *attr = newAttribute(name, kind->keyword, kind);
    store(attr);
    kind->holdType(attr);
    return attr;
}

Quz_Attribute *
Quz_AttributeNewTupleType(const char *name, Quz_TupleHeading *heading)
{
    return newNestedAttribute(name, Tuple_Type, __func__,
                              [heading](Quz_Attribute *attr) { attr->heading.tupleHeading = heading; });
}

Quz_Attribute *
Quz_AttributeNewRelationType(const char *name, Quz_RelationHeading *heading)
{
    return newNestedAttribute(name, Relation_Type, __func__,
                              [heading](Quz_Attribute *attr) { attr->heading.relationHeading = heading; });
}

void
Quz_AttributeDelete(Quz_Attribute *attr)
{
    attr->kind->releaseType(attr);
    if (attr->nameWord != nullptr) {
        Tcl_DecrRefCount(attr->nameWord);
    }
    Quz_Free(attr);
}

void
Quz_AttributeKeepNameWord(Quz_Attribute *attr, Tcl_Obj *word)
{
    if (attr->nameWord == word) {
        return;
    }
    Tcl_IncrRefCount(word);
    if (attr->nameWord != nullptr) {
        Tcl_DecrRefCount(attr->nameWord);
    }
    attr->nameWord = word;
}

Quz_Attribute *
Quz_AttributeDup(const Quz_Attribute *attr)
{
    return Quz_AttributeRename(attr, attr->name);
}

// The copy shares the type and holds its own references on it.
Quz_Attribute *
Quz_AttributeRename(const Quz_Attribute *attr, const char *newName)
{
    Quz_Attribute *copy = newAttribute(newName, attr->typeName, attr->kind);
    copy->heading = attr->heading;
    copy->kind->holdType(copy);
    return copy;
}

int
Quz_AttributeTypeEqual(const Quz_Attribute *a, const Quz_Attribute *b)
{
    return a->kind == b->kind && a->kind->typeEqual(a, b);
}

int
Quz_AttributeEqual(const Quz_Attribute *a, const Quz_Attribute *b)
{
    return a == b || (std::strcmp(a->name, b->name) == 0 && Quz_AttributeTypeEqual(a, b));
}

// Quz_AttributeNewFromObjs --
//     Makes an attribute from a name and a type list: a compound kind's
//     keyword and words ("Tuple heading", "Relation heading identifiers") or
//     a Tcl type name.
// Results:
//     A new attribute, or null with the error published.
Quz_Attribute *
Quz_AttributeNewFromObjs(Tcl_Interp *interp, Tcl_Obj *nameObj, Tcl_Obj *typeObj,
                         Quz_ErrorInfo *errorInfo)
{
    int elemc;
    Tcl_Obj **elemv;
    if (Tcl_ListObjGetElements(interp, typeObj, &elemc, &elemv) != TCL_OK) {
        return nullptr;
    }
    const char *name = Tcl_GetString(nameObj);
    if (elemc == 0) {
        Quz_ErrorInfoSetError(errorInfo, BAD_KEYWORD, "");
        Quz_InterpSetError(interp, errorInfo);
        return nullptr;
    }
    const char *keyword = Tcl_GetString(elemv[0]);
    const Quz_AttributeKind *kind = kindOfKeyword(keyword);
    if (kind != nullptr) {
        NestingLevel level;
        if (elemc != kind->typeWords || level.tooDeep()) {
            return refuseType(interp, errorInfo, kind->keyword);
        }
        return kind->newFromWords(interp, name, elemv + 1, errorInfo);
    }
    if (elemc != 1) {
        Quz_ErrorInfoSetError(errorInfo, BAD_KEYWORD, keyword);
        Quz_InterpSetError(interp, errorInfo);
        return nullptr;
    }
    Quz_Attribute *attr = Quz_AttributeNewTclType(name, keyword);
    if (attr == nullptr) {
        Quz_ErrorInfoSetError(errorInfo, BAD_TYPE, keyword);
        Quz_InterpSetError(interp, errorInfo);
    }
    return attr;
}

bool
Quz_AttributeIntValue(const Quz_Attribute *attr, Tcl_Obj *value, long *number)
{
    if (value->typePtr != Quz_TclTypesGet().intType || attr->attrType != Tcl_Type || !isIntegerType(attr)) {
        return false;
    }
    *number = value->internalRep.longValue;
    return true;
}

// Values of Tcl types, the common case, are compared without the
// indirection.
int
Quz_AttributeValueEqual(const Quz_Attribute *attr, Tcl_Obj *v1, Tcl_Obj *v2)
{
    return attr->attrType == Tcl_Type ? tclEqual(attr, v1, v2) : attr->kind->equal(attr, v1, v2);
}

// Quz_AttributeValueCompare --
//     Orders two values of the attribute. The empty string, which every Tcl
//     type accepts, orders before every other value; two empty strings are
//     equal. Doubles order by Quz_TclDoubleCompare, a NaN after Inf. A value
//     that does not read as the attribute's number type (none stored
//     through this package) falls back to the order of its text.
int
Quz_AttributeValueCompare(const Quz_Attribute *attr, Tcl_Obj *v1, Tcl_Obj *v2)
{
    return attr->attrType == Tcl_Type ? tclCompare(attr, v1, v2) : attr->kind->compare(attr, v1, v2);
}

Tcl_Obj *
Quz_AttributeValueObj(Tcl_Interp *interp, const Quz_Attribute *attr, Tcl_Obj *valueObj)
{
    return attr->kind->valueObj(interp, attr, valueObj);
}

bool
Quz_AttributeIsInteger(const Quz_Attribute *attr)
{
    return attr->attrType == Tcl_Type && isIntegerType(attr);
}

bool
Quz_AttributeIsDouble(const Quz_Attribute *attr)
{
    return attr->attrType == Tcl_Type && isDoubleType(attr);
}

void *
Quz_AttributeHeldValue(const Quz_Attribute *attr, Tcl_Obj *value)
{
    return attr->kind->heldValue(value);
}

Tcl_Obj *
Quz_AttributeNewValueObj(const Quz_Attribute *attr, void *held)
{
    return attr->kind->newValueObj(held);
}

char *
Quz_AttributeToString(const Quz_Attribute *attr)
{
    Quz_TextScan scan;
    return Quz_TextOf([attr, &scan](Quz_TextSink &sink) {
        Quz_AttributeNameText(sink, attr, &scan.types);
        sink.put(' ');
        Quz_AttributeTypeText(sink, attr, &scan.types);
    });
}

namespace {

// Appends the attribute's type as a script writes it (int, Tuple {A int}),
// or a note when that text would be too long.
void
appendTypeText(Tcl_Obj *line, const Quz_Attribute *attr)
{
    char *text = Quz_AttributeToString(attr);
    if (text == nullptr) {
        Tcl_AppendToObj(line, quzTextTooLong, -1);
        return;
    }
    // The attribute's text is a two-element list: its name and its type.
    Tcl_Obj *nameAndType = Tcl_NewStringObj(text, -1);
    Tcl_Free(text);
    Tcl_IncrRefCount(nameAndType);
    Tcl_Obj *type;
    Tcl_ListObjIndex(nullptr, nameAndType, 1, &type);
    Tcl_AppendObjToObj(line, type);
    Tcl_DecrRefCount(nameAndType);
}

} // namespace

void
Quz_AttributeErrorContext(Tcl_Interp *interp, const Quz_ErrorInfo *errorInfo, int position)
{
    const Quz_Attribute *attr = errorInfo != nullptr ? errorInfo->attribute : nullptr;
    if (interp == nullptr || (attr == nullptr && position == 0)) {
        return;
    }
    Tcl_Obj *line = Tcl_NewStringObj("\n    (", -1);
    if (position != 0) {
        Tcl_AppendPrintfToObj(line, "tuple %d%s", position, attr != nullptr ? ", " : "");
    }
    if (attr != nullptr) {
        Tcl_AppendPrintfToObj(line, "attribute \"%s\" of type ", attr->name);
        appendTypeText(line, attr);
    }
    Tcl_AppendToObj(line, ")", 1);
    Tcl_AppendObjToErrorInfo(interp, line);
}

void
Quz_AttributeValueRefused(Tcl_Interp *interp, const Quz_Attribute *attr, Quz_ErrorInfo *errorInfo)
{
    Quz_ErrorInfoSetAttribute(errorInfo, attr);
    Quz_AttributeErrorContext(interp, errorInfo);
}

// Text: names, types and values.

namespace {

template <typename Flags, typename Count>
Flags *
scanChildren(const Quz_TextSink &sink, Flags *flags, Count count, const char *function)
{
    if (sink.measuring()) {
        if (flags->children != nullptr) {
            Quz_Panic(function, "the record has children already");
        }
        flags->count = count;
        flags->children = static_cast<Flags *>(Quz_AllocZero(sizeof(Flags) * (count ? count : 1)));
    } else if (flags->children == nullptr || flags->count != count) {
        Quz_Panic(function, "the measuring pass made no such children");
    }
    return flags->children;
}

template <typename Flags>
void
freeChildren(Flags *flags)
{
    Flags *children = flags->children;
    if (children == nullptr) {
        return;
    }
    for (decltype(flags->count) i = 0; i < flags->count; ++i) {
        if (children[i].children != nullptr) {
            freeChildren(&children[i]);
        }
    }
    Quz_Free(children);
    flags->children = nullptr;
    flags->count = 0;
}

} // namespace

Quz_AttributeTypeScanFlags *
Quz_AttributeTypeScanChildren(const Quz_TextSink &sink, Quz_AttributeTypeScanFlags *flags, int count)
{
    return scanChildren(sink, flags, count, "Quz_AttributeTypeScanChildren");
}

Quz_AttributeValueScanFlags *
Quz_AttributeValueScanChildren(const Quz_TextSink &sink, Quz_AttributeValueScanFlags *flags, size_t count)
{
    return scanChildren(sink, flags, count, "Quz_AttributeValueScanChildren");
}

void
Quz_AttributeTypeScanFlagsFree(Quz_AttributeTypeScanFlags *flags)
{
    freeChildren(flags);
}

void
Quz_AttributeValueScanFlagsFree(Quz_AttributeValueScanFlags *flags)
{
    freeChildren(flags);
}

void
Quz_AttributeNameText(Quz_TextSink &sink, const Quz_Attribute *attr, Quz_AttributeTypeScanFlags *flags)
{
    sink.element(attr->name, -1, &flags->name);
}

void
Quz_AttributeTypeText(Quz_TextSink &sink, const Quz_Attribute *attr, Quz_AttributeTypeScanFlags *flags)
{
    attr->kind->typeText(sink, attr, flags);
}
