// quz_attribute.cpp --
//
//     Attributes: construction from script words, value conversion to the
//     attribute's type with canonical text, value equality and order, and the
//     per-attribute steps of the two-pass text generation.

#include "quz_attribute.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "quz_digest.h"
#include "quz_memory.h"
#include "quz_relation.h"
#include "quz_relationheading.h"
#include "quz_relationobj.h"
#include "quz_tcltypes.h"
#include "quz_tupleheading.h"
#include "quz_tupleobj.h"

namespace {

// One block: the record, then the name's characters.
Quz_Attribute *
newAttribute(const char *name, const char *typeName, Quz_AttributeType kind)
{
    size_t nameLength = std::strlen(name);
    Quz_Attribute *attr = static_cast<Quz_Attribute *>(Quz_Alloc(sizeof(Quz_Attribute) + nameLength + 1));
    char *nameSpace = reinterpret_cast<char *>(attr + 1);
    std::memcpy(nameSpace, name, nameLength + 1);
    attr->name = nameSpace;
    attr->typeName = typeName;
    attr->attrType = kind;
    return attr;
}

[[noreturn]] void
unknownKind(const char *op, int kind)
{
    Tcl_Panic("%s: unknown attribute type: %d", op, kind);
    std::abort();
}

// Whether the text of `obj` is empty. A number has a text that is not, so
// its text need not be made to tell.
bool
isEmptyString(Tcl_Obj *obj)
{
    if (obj->bytes == nullptr && obj->typePtr != nullptr) {
        const Quz_TclTypes &t = Quz_TclTypesGet();
        if (Quz_TclTypeIsInteger(obj->typePtr) || obj->typePtr == t.doubleType || obj->typePtr == t.bignumType) {
            return false;
        }
    }
    int length;
    Tcl_GetStringFromObj(obj, &length);
    return length == 0;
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

// Writes the decimal digits of `value` to the end of `buffer` (which holds
// 24 characters).
// Results:
//     The first digit (or minus sign) written.
char *
decimalDigits(long long value, char buffer[24])
{
    char *p = buffer + 24;
    unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
        *--p = '-';
    }
    return p;
}

// Whether `length` bytes of `text` are the decimal text of `value`.
bool
isDecimalOf(long long value, const char *text, int length)
{
    char buffer[24];
    const char *digits = decimalDigits(value, buffer);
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
            if (value->refCount == 0) {
                Tcl_SetDoubleObj(value, d);
                return value;
            }
            return Tcl_NewDoubleObj(d);
        }
        // Likewise an integer beyond the int type's range that Tcl accepted
        // as a wide value: one value, one text.
        Tcl_WideInt w;
        if (isIntegerType(attr) && Tcl_GetWideIntFromObj(nullptr, value, &w) == TCL_OK) {
            if (value->refCount == 0) {
                Tcl_SetWideIntObj(value, w);
                return value;
            }
            return Tcl_NewWideIntObj(w);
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

bool
isPackageValue(Tcl_Obj *obj)
{
    return obj->typePtr == &Quz_TupleObjType || obj->typePtr == &Quz_RelationObjType;
}

// A tuple or relation value read as another type is read from a copy of its
// text, so that a command still using that value keeps its representation.
Tcl_Obj *
readableValue(Tcl_Obj *value)
{
    return isPackageValue(value) ? Tcl_NewStringObj(Tcl_GetString(value), -1) : value;
}

void
releaseIfUnheld(Tcl_Obj *obj)
{
    if (obj->refCount == 0) {
        Tcl_IncrRefCount(obj);
        Tcl_DecrRefCount(obj);
    }
}

// Reads a compound value from the text of `value`, into `value` itself when
// nobody holds it, else into a new object, so a caller's text never changes.
template <typename Heading>
int
readCompoundValue(int (*convert)(Heading *, Tcl_Interp *, Tcl_Obj *, Tcl_Obj *, Quz_ErrorInfo *),
                  Heading *heading, Tcl_Interp *interp, Tcl_Obj *value, Quz_ErrorInfo *errorInfo,
                  Tcl_Obj **storeObj)
{
    Tcl_Obj *source = readableValue(value);
    Tcl_Obj *dest = source->refCount == 0 ? source : Tcl_NewObj();
    if (convert(heading, interp, source, dest, errorInfo) != TCL_OK) {
        if (dest != value) {
            releaseIfUnheld(dest);
        }
        if (source != value && source != dest) {
            releaseIfUnheld(source);
        }
        return TCL_ERROR;
    }
    *storeObj = dest;
    return TCL_OK;
}

// A tuple or relation object to store as it is, provided its text is the
// canonical text of its value: identifier keys are built from the text of
// values, so a shared object that kept the text it was read from (such as
// {x 0x10}) would make equal values look different. Such an object is
// replaced by a new one holding the same value (`fresh`), whose text is
// written canonically when needed.
template <typename Value>
Tcl_Obj *
withCanonicalText(Tcl_Obj *obj, Value *value, char *(*stringOf)(Value *), Tcl_Obj *(*fresh)(Value *))
{
    if (obj->bytes == nullptr) {
        return obj;
    }
    if (obj->refCount == 0) {
        Tcl_InvalidateStringRep(obj);
        return obj;
    }
    char *text = stringOf(value);
    bool canonical = std::strcmp(text, obj->bytes) == 0;
    Tcl_Free(text);
    return canonical ? obj : fresh(value);
}

Tcl_Obj *
sameTupleObj(Quz_Tuple *tuple)
{
    return Quz_TupleObjNew(tuple);
}

Tcl_Obj *
sameRelationObj(Quz_Relation *relation)
{
    return Quz_RelationObjNew(Quz_RelationShallowCopy(relation));
}

// Compound values: an object already holding a value of the attribute's
// heading in the attribute's order is kept; one holding an equal heading in
// another order is reordered into a new object; anything else is read from
// its text into the object itself (when nobody else holds it) or a new one.
int
convertTupleValue(Tcl_Interp *interp, const Quz_Attribute *attr, Tcl_Obj *value,
                  Quz_ErrorInfo *errorInfo, Tcl_Obj **storeObj)
{
    Quz_TupleHeading *heading = attr->heading.tupleHeading;
    if (value->typePtr == &Quz_TupleObjType) {
        Quz_Tuple *tuple = Quz_TupleObjTuple(value);
        bool sameOrder = tuple->heading == heading;
        Quz_IntVector *orderMap = nullptr;
        if (!sameOrder && Quz_TupleHeadingEqual(heading, tuple->heading)) {
            orderMap = Quz_TupleHeadingNewOrderMap(heading, tuple->heading);
            sameOrder = orderMap == nullptr;
        }
        if (sameOrder) {
            *storeObj = withCanonicalText(value, tuple, Quz_TupleStringOf, sameTupleObj);
            return TCL_OK;
        }
        if (orderMap != nullptr) {
            *storeObj = Quz_TupleObjNew(Quz_TupleDupOrdered(tuple, heading, orderMap));
            Quz_IntVectorDelete(orderMap);
            return TCL_OK;
        }
    }
    return readCompoundValue(Quz_TupleObjConvert, heading, interp, value, errorInfo, storeObj);
}

int
convertRelationValue(Tcl_Interp *interp, const Quz_Attribute *attr, Tcl_Obj *value,
                     Quz_ErrorInfo *errorInfo, Tcl_Obj **storeObj)
{
    Quz_RelationHeading *heading = attr->heading.relationHeading;
    if (value->typePtr == &Quz_RelationObjType) {
        Quz_Relation *relation = Quz_RelationObjRelation(value);
        bool sameOrder = relation->heading == heading;
        Quz_IntVector *orderMap = nullptr;
        if (!sameOrder && Quz_RelationHeadingEqual(heading, relation->heading)) {
            orderMap = Quz_TupleHeadingNewOrderMap(heading->tupleHeading, relation->heading->tupleHeading);
            sameOrder = orderMap == nullptr;
        }
        if (sameOrder) {
            *storeObj = withCanonicalText(value, relation, Quz_RelationStringOf, sameRelationObj);
            return TCL_OK;
        }
        if (orderMap != nullptr) {
            // Rebuild the body on the attribute's own heading, in its order.
            Quz_Relation *copy = Quz_RelationNew(heading);
            Quz_RelationReserve(copy, Quz_RelationCardinality(relation));
            for (Quz_RelationIter t = Quz_RelationBegin(relation); t != Quz_RelationEnd(relation); ++t) {
                Quz_RelationPushBack(copy, Quz_TupleDupOrdered(*t, heading->tupleHeading, orderMap),
                                     nullptr);
            }
            Quz_IntVectorDelete(orderMap);
            *storeObj = Quz_RelationObjNew(copy);
            return TCL_OK;
        }
    }
    return readCompoundValue(Quz_RelationObjConvert, heading, interp, value, errorInfo, storeObj);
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

int
headingDepth(Quz_TupleHeading *heading)
{
    int depth = 0;
    for (Quz_TupleHeadingIter a = Quz_TupleHeadingBegin(heading); a != Quz_TupleHeadingEnd(heading); ++a) {
        depth = std::max(depth, Quz_AttributeNestingDepth(*a));
    }
    return depth;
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
// value has its text made already (isEmptyString made it).
int
convertToTclType(Tcl_Interp *interp, Tcl_Obj *value, const Tcl_ObjType *type)
{
    if (value->typePtr == type || type == Quz_TclTypesGet().stringType) {
        return TCL_OK;
    }
    return Tcl_ConvertToType(conversionInterp(interp, type), value, type);
}

// Converts by kind; see Quz_AttributeConvertValueToType.
int
convertValue(Tcl_Interp *interp, const Quz_Attribute *attr, Tcl_Obj *valueObj, Quz_ErrorInfo *errorInfo,
             Tcl_Obj **storeObj)
{
    switch (attr->attrType) {
    case Tcl_Type:
        if (isEmptyString(valueObj)) {
            return TCL_OK;
        }
    {
        Tcl_Obj *source = readableValue(valueObj);
        const Tcl_ObjType *type = attr->heading.tclType;
        if (convertToTclType(interp, source, type) != TCL_OK || !representable(attr, source)) {
            if (source != valueObj) {
                releaseIfUnheld(source);
            }
            Quz_ErrorInfoSetErrorObj(errorInfo, BAD_VALUE, valueObj);
            Quz_InterpSetError(interp, errorInfo);
            return TCL_ERROR;
        }
        *storeObj = canonicalValue(attr, source);
        if (source != valueObj && *storeObj != source) {
            releaseIfUnheld(source);
        }
        return TCL_OK;
    }
    case Tuple_Type:
        return convertTupleValue(interp, attr, valueObj, errorInfo, storeObj);
    case Relation_Type:
        return convertRelationValue(interp, attr, valueObj, errorInfo, storeObj);
    default:
        unknownKind("Quz_AttributeConvertValueToType", attr->attrType);
    }
}

} // namespace

int
Quz_AttributeNestingDepth(const Quz_Attribute *attr)
{
    switch (attr->attrType) {
    case Tuple_Type:
        return 1 + headingDepth(attr->heading.tupleHeading);
    case Relation_Type:
        return 1 + headingDepth(attr->heading.relationHeading->tupleHeading);
    default:
        return 0;
    }
}

Quz_Attribute *
Quz_AttributeNewTclType(const char *name, const char *typeName)
{
    const Tcl_ObjType *type = Tcl_GetObjType(typeName);
    if (type == nullptr) {
        return nullptr;
    }
    Quz_Attribute *attr = newAttribute(name, type->name, Tcl_Type);
    attr->heading.tclType = type;
    return attr;
}

Quz_Attribute *
Quz_AttributeNewTupleType(const char *name, Quz_TupleHeading *heading)
{
    Quz_Attribute *attr = newAttribute(name, tupleKeyword, Tuple_Type);
    attr->heading.tupleHeading = heading;
    Quz_TupleHeadingReference(heading);
    return attr;
}

Quz_Attribute *
Quz_AttributeNewRelationType(const char *name, Quz_RelationHeading *heading)
{
    Quz_Attribute *attr = newAttribute(name, relationKeyword, Relation_Type);
    attr->heading.relationHeading = heading;
    Quz_RelationHeadingReference(heading);
    return attr;
}

void
Quz_AttributeDelete(Quz_Attribute *attr)
{
    switch (attr->attrType) {
    case Tcl_Type:
        break;
    case Tuple_Type:
        Quz_TupleHeadingUnreference(attr->heading.tupleHeading);
        break;
    case Relation_Type:
        Quz_RelationHeadingUnreference(attr->heading.relationHeading);
        break;
    default:
        unknownKind("Quz_AttributeDelete", attr->attrType);
    }
    Quz_Free(attr);
}

Quz_Attribute *
Quz_AttributeDup(const Quz_Attribute *attr)
{
    return Quz_AttributeRename(attr, attr->name);
}

Quz_Attribute *
Quz_AttributeRename(const Quz_Attribute *attr, const char *newName)
{
    switch (attr->attrType) {
    case Tcl_Type: {
        Quz_Attribute *copy = newAttribute(newName, attr->typeName, Tcl_Type);
        copy->heading.tclType = attr->heading.tclType;
        return copy;
    }
    case Tuple_Type:
        return Quz_AttributeNewTupleType(newName, attr->heading.tupleHeading);
    case Relation_Type:
        return Quz_AttributeNewRelationType(newName, attr->heading.relationHeading);
    default:
        unknownKind("Quz_AttributeRename", attr->attrType);
    }
}

int
Quz_AttributeTypeEqual(const Quz_Attribute *a, const Quz_Attribute *b)
{
    if (a->attrType != b->attrType) {
        return 0;
    }
    switch (a->attrType) {
    case Tcl_Type:
        return a->heading.tclType == b->heading.tclType;
    case Tuple_Type:
        return Quz_TupleHeadingEqual(a->heading.tupleHeading, b->heading.tupleHeading);
    case Relation_Type:
        return Quz_RelationHeadingEqual(a->heading.relationHeading, b->heading.relationHeading);
    default:
        unknownKind("Quz_AttributeEqual", a->attrType);
    }
}

int
Quz_AttributeEqual(const Quz_Attribute *a, const Quz_Attribute *b)
{
    return a == b || (std::strcmp(a->name, b->name) == 0 && Quz_AttributeTypeEqual(a, b));
}

// Quz_AttributeNewFromObjs --
//     Makes an attribute from a name and a type list: "Tuple heading",
//     "Relation heading identifiers" or a Tcl type name.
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
    NestingLevel level;
    if (std::strcmp(keyword, tupleKeyword) == 0) {
        if (elemc != 2 || level.tooDeep()) {
            return refuseType(interp, errorInfo, tupleKeyword);
        }
        Quz_TupleHeading *heading = Quz_TupleHeadingNewFromObj(interp, elemv[1], errorInfo);
        return heading ? Quz_AttributeNewTupleType(name, heading) : nullptr;
    }
    if (std::strcmp(keyword, relationKeyword) == 0) {
        if (elemc != 3 || level.tooDeep()) {
            return refuseType(interp, errorInfo, relationKeyword);
        }
        Quz_RelationHeading *heading =
            Quz_RelationHeadingNewFromObjs(interp, elemv[1], elemv[2], errorInfo);
        return heading ? Quz_AttributeNewRelationType(name, heading) : nullptr;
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

// Quz_AttributeConvertValueToType --
//     Checks `valueObj` against the attribute's type and converts it.
// Results:
//     TCL_OK with *storeObj set to the object to store: `valueObj` itself or
//     a new canonical object (refCount 0) when `valueObj` is held elsewhere
//     and its text is not canonical. TCL_ERROR with the error recorded (and
//     published when `interp` is given).
// Side effects:
//     The internal representation of `valueObj` may change; its text changes
//     only when nobody holds it (refCount 0).
int
Quz_AttributeConvertValueToType(Tcl_Interp *interp, const Quz_Attribute *attr, Tcl_Obj *valueObj,
                                Quz_ErrorInfo *errorInfo, Tcl_Obj **storeObj)
{
    *storeObj = valueObj;
    return convertValue(interp, attr, valueObj, errorInfo, storeObj);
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

int
Quz_AttributeValueEqual(const Quz_Attribute *attr, Tcl_Obj *v1, Tcl_Obj *v2)
{
    switch (attr->attrType) {
    case Tcl_Type: {
        long a, b;
        if (Quz_AttributeIntValue(attr, v1, &a) && Quz_AttributeIntValue(attr, v2, &b)) {
            return a == b;
        }
        bool empty1 = isEmptyString(v1);
        bool empty2 = isEmptyString(v2);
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
    case Tuple_Type: {
        Quz_Tuple *t1 = Quz_TupleObjGet(nullptr, v1);
        Quz_Tuple *t2 = Quz_TupleObjGet(nullptr, v2);
        if (t1 == nullptr || t2 == nullptr) {
            Tcl_Panic("Quz_AttributeValueEqual: cannot convert to tuple");
        }
        return Quz_TupleEqual(t1, t2);
    }
    case Relation_Type: {
        Quz_Relation *r1 = Quz_RelationObjGet(nullptr, v1);
        Quz_Relation *r2 = Quz_RelationObjGet(nullptr, v2);
        if (r1 == nullptr || r2 == nullptr) {
            Tcl_Panic("Quz_AttributeValueEqual: cannot convert to relation");
        }
        return Quz_RelationEqual(r1, r2) == 1;
    }
    default:
        unknownKind("Quz_AttributeValueEqual", attr->attrType);
    }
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
    switch (attr->attrType) {
    case Tcl_Type: {
        long a, b;
        if (Quz_AttributeIntValue(attr, v1, &a) && Quz_AttributeIntValue(attr, v2, &b)) {
            return threeWay(a, b);
        }
        bool empty1 = isEmptyString(v1);
        bool empty2 = isEmptyString(v2);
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
    case Tuple_Type:
        return std::strcmp(Tcl_GetString(v1), Tcl_GetString(v2));
    case Relation_Type: {
        Quz_Relation *r1 = Quz_RelationObjGet(nullptr, v1);
        Quz_Relation *r2 = Quz_RelationObjGet(nullptr, v2);
        if (r1 == nullptr || r2 == nullptr) {
            Tcl_Panic("Quz_TupleCompare: cannot convert to Relation");
        }
        return Quz_RelationCardinality(r1) - Quz_RelationCardinality(r2);
    }
    default:
        unknownKind("Quz_TupleCompare", attr->attrType);
    }
}

Tcl_Obj *
Quz_AttributeValueObj(Tcl_Interp *interp, const Quz_Attribute *attr, Tcl_Obj *valueObj)
{
    char *text = nullptr;
    switch (attr->attrType) {
    case Tcl_Type:
        return valueObj;
    case Tuple_Type: {
        Quz_Tuple *tuple = Quz_TupleObjGet(interp, valueObj);
        if (tuple == nullptr) {
            return nullptr;
        }
        text = Quz_TupleValueStringOf(tuple);
        break;
    }
    case Relation_Type: {
        Quz_Relation *relation = Quz_RelationObjGet(interp, valueObj);
        if (relation == nullptr) {
            return nullptr;
        }
        text = Quz_RelationValueStringOf(relation);
        break;
    }
    default:
        unknownKind("Quz_AttributeValueObj", attr->attrType);
    }
    Tcl_Obj *result = Quz_TextObj(text);
    if (result == nullptr && interp != nullptr) {
        Quz_InterpTextTooLong(interp);
    }
    return result;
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

// Text: names, types and values.

namespace {

template <typename Flags, typename Count>
Flags *
scanChildren(const Quz_TextSink &sink, Flags *flags, Count count, const char *function)
{
    if (sink.measuring()) {
        if (flags->children != nullptr) {
            Tcl_Panic("%s: the record has children already", function);
        }
        flags->count = count;
        flags->children = static_cast<Flags *>(Quz_AllocZero(sizeof(Flags) * (count ? count : 1)));
    } else if (flags->children == nullptr || flags->count != count) {
        Tcl_Panic("%s: the measuring pass made no such children", function);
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
    switch (attr->attrType) {
    case Tcl_Type:
        // The type is read as a list whose one element is the name.
        sink.soleElementList(attr->typeName, &flags->typeName);
        return;
    case Tuple_Type:
        sink.put('{');
        Quz_TupleHeadingText(sink, attr->heading.tupleHeading, flags);
        sink.put('}');
        return;
    case Relation_Type:
        sink.put('{');
        Quz_RelationHeadingText(sink, attr->heading.relationHeading, flags);
        sink.put('}');
        return;
    default:
        unknownKind("Quz_AttributeScanType", attr->attrType);
    }
}

void
Quz_AttributeValueText(Quz_TextSink &sink, const Quz_Attribute *attr, Tcl_Obj *value, Quz_AttributeTypeScanFlags *flags,
                       Quz_AttributeValueScanFlags *valueFlags)
{
    switch (attr->attrType) {
    case Tcl_Type: {
        const char *text = value->bytes != nullptr ? value->bytes : Tcl_GetString(value);
        sink.element(text, value->length, &valueFlags->value);
        return;
    }
    case Tuple_Type: {
        Quz_Tuple *tuple = Quz_TupleObjGet(nullptr, value);
        if (tuple == nullptr) {
            Tcl_Panic("Quz_AttributeScanValue: cannot convert to tuple");
        }
        Quz_TupleValueText(sink, tuple, attr->heading.tupleHeading, flags, valueFlags);
        return;
    }
    case Relation_Type: {
        Quz_Relation *relation = Quz_RelationObjGet(nullptr, value);
        if (relation == nullptr) {
            Tcl_Panic("Quz_AttributeScanValue: cannot convert to relation");
        }
        Quz_RelationBodyText(sink, relation, attr->heading.relationHeading->tupleHeading, flags, valueFlags);
        return;
    }
    default:
        unknownKind("Quz_AttributeScanValue", attr->attrType);
    }
}

// Key encoding. A value's encoding is self-delimiting given its attribute's
// type: a Tcl value is one part (its length in decimal, a colon, the bytes
// of its canonical text); a tuple is the encodings of its values with the
// attributes taken in name order, so that equal headings in other orders
// agree; a relation is its cardinality as a part header followed by the
// encodings of its tuples as parts, sorted, so that tuple order does not
// count. Tcl strings hold no NUL bytes, so keys serve as C strings.
//
// Keys stay small: a part, or a relation's whole encoding, longer than
// keyPartLimit is written as "#", its length, a colon and its keyed 128-bit
// digest. Equal values give equal encodings and so equal digests; unequal
// long values would have to collide in the digest and its length.

namespace {

constexpr size_t keyPartLimit = 64 * 1024;

using KeyBytes = std::vector<char, Quz_StdAllocator<char>>;

// The decimal length and colon that open a part.
int
formatLength(size_t length, char digits[24])
{
    char buffer[24];
    const char *p = decimalDigits(static_cast<long long>(length), buffer);
    int count = static_cast<int>(buffer + sizeof(buffer) - p);
    std::memcpy(digits, p, static_cast<size_t>(count));
    digits[count] = ':';
    return count + 1;
}

void
appendLength(Tcl_DString *key, size_t length)
{
    char digits[24];
    Tcl_DStringAppend(key, digits, formatLength(length, digits));
}

// Appends "#length:digest" for `length` bytes already fed to `digest`.
void
appendDigest(Tcl_DString *key, Quz_Digest &digest, size_t length)
{
    char hex[32];
    digest.finish(hex);
    Tcl_DStringAppend(key, "#", 1);
    appendLength(key, length);
    Tcl_DStringAppend(key, hex, sizeof(hex));
}

void
appendPart(Tcl_DString *key, const char *bytes, size_t length)
{
    if (length <= keyPartLimit) {
        char digits[24];
        int prefix = formatLength(length, digits);
        int at = Tcl_DStringLength(key);
        Tcl_DStringSetLength(key, at + prefix + static_cast<int>(length));
        char *dest = Tcl_DStringValue(key) + at;
        std::memcpy(dest, digits, static_cast<size_t>(prefix));
        std::memcpy(dest + prefix, bytes, length);
        return;
    }
    Quz_Digest digest;
    digest.add(bytes, length);
    appendDigest(key, digest, length);
}

// The canonical text of a Tcl value for its key. Stored numbers already carry
// their type's canonical text (every NaN the one text NaN); booleans keep
// the spelling they were given and zero keeps its sign, so those two are
// mapped here.
void
appendTclValueKey(const Quz_Attribute *attr, Tcl_Obj *value, Tcl_DString *key)
{
    // An integer's canonical text is the decimal of its internal value: no
    // need to make the text.
    if (isIntegerType(attr) && value->typePtr == Quz_TclTypesGet().intType) {
        char buffer[24];
        const char *digits = decimalDigits(value->internalRep.longValue, buffer);
        appendPart(key, digits, static_cast<size_t>(buffer + sizeof(buffer) - digits));
        return;
    }
    int length;
    const char *text = Tcl_GetStringFromObj(value, &length);
    if (length != 0 && isBooleanType(attr)) {
        int truth;
        if (Tcl_GetBooleanFromObj(nullptr, value, &truth) == TCL_OK) {
            appendPart(key, truth ? "1" : "0", 1);
            return;
        }
    } else if (length != 0 && text[0] == '-' && isDoubleType(attr)) {
        double d;
        if (Tcl_GetDoubleFromObj(nullptr, value, &d) == TCL_OK && d == 0.0) {
            appendPart(key, "0.0", 3);
            return;
        }
    }
    appendPart(key, text, static_cast<size_t>(length));
}

// The attribute positions of `heading` in the byte order of their names.
class NameOrder {
public:
    explicit NameOrder(Quz_TupleHeading *heading)
        : size_(Quz_TupleHeadingSize(heading)),
          order_(size_ <= inlineSize ? inline_ : Quz_AllocArray<int>(size_))
    {
        for (int i = 0; i < size_; ++i) {
            order_[i] = i;
        }
        std::sort(order_, order_ + size_, [heading](int a, int b) {
            return std::strcmp(Quz_TupleHeadingFetch(heading, a)->name,
                               Quz_TupleHeadingFetch(heading, b)->name) < 0;
        });
    }
    ~NameOrder()
    {
        if (order_ != inline_) {
            Quz_Free(order_);
        }
    }
    NameOrder(const NameOrder &) = delete;
    NameOrder &operator=(const NameOrder &) = delete;
    const int *begin() const { return order_; }
    const int *end() const { return order_ + size_; }

private:
    static constexpr int inlineSize = 16;
    int size_;
    int *order_;
    int inline_[inlineSize];
};

void
appendTupleKey(Quz_Tuple *tuple, const NameOrder &order, Tcl_DString *key)
{
    for (int i : order) {
        Quz_AttributeAppendKey(Quz_TupleHeadingFetch(tuple->heading, i), tuple->values[i], key);
    }
}

struct KeySpan {
    size_t offset;
    size_t length;
};

// The tuples' encodings as parts, one after another, and where each lies.
void
relationKeyParts(Quz_Relation *relation, KeyBytes *bytes, KeySpan *spans)
{
    int count = Quz_RelationCardinality(relation);
    NameOrder order(relation->heading->tupleHeading);
    Tcl_DString tupleKey, part;
    Tcl_DStringInit(&tupleKey);
    Tcl_DStringInit(&part);
    for (int i = 0; i < count; ++i) {
        Tcl_DStringSetLength(&tupleKey, 0);
        Tcl_DStringSetLength(&part, 0);
        appendTupleKey(Quz_RelationTupleAt(relation, i), order, &tupleKey);
        appendPart(&part, Tcl_DStringValue(&tupleKey), static_cast<size_t>(Tcl_DStringLength(&tupleKey)));
        spans[i] = {bytes->size(), static_cast<size_t>(Tcl_DStringLength(&part))};
        bytes->insert(bytes->end(), Tcl_DStringValue(&part), Tcl_DStringValue(&part) + Tcl_DStringLength(&part));
    }
    Tcl_DStringFree(&tupleKey);
    Tcl_DStringFree(&part);
}

void
appendRelationKey(Quz_Relation *relation, Tcl_DString *key)
{
    int count = Quz_RelationCardinality(relation);
    KeyBytes bytes;
    KeySpan *spans = Quz_AllocArray<KeySpan>(count);
    relationKeyParts(relation, &bytes, spans);
    const char *data = bytes.data();
    std::sort(spans, spans + count, [data](const KeySpan &a, const KeySpan &b) {
        int order = std::memcmp(data + a.offset, data + b.offset, std::min(a.length, b.length));
        return order != 0 ? order < 0 : a.length < b.length;
    });
    char header[24];
    int headerLength = formatLength(static_cast<size_t>(count), header);
    size_t total = static_cast<size_t>(headerLength) + bytes.size();
    if (total <= keyPartLimit) {
        Tcl_DStringAppend(key, header, headerLength);
        for (int i = 0; i < count; ++i) {
            Tcl_DStringAppend(key, data + spans[i].offset, static_cast<int>(spans[i].length));
        }
    } else {
        Quz_Digest digest;
        digest.add(header, static_cast<size_t>(headerLength));
        for (int i = 0; i < count; ++i) {
            digest.add(data + spans[i].offset, spans[i].length);
        }
        appendDigest(key, digest, total);
    }
    Quz_Free(spans);
}

} // namespace

void
Quz_AttributeAppendTextKey(Tcl_Obj *value, Tcl_DString *key)
{
    int length;
    const char *text = Tcl_GetStringFromObj(value, &length);
    appendPart(key, text, static_cast<size_t>(length));
}

bool
Quz_AttributeIsInteger(const Quz_Attribute *attr)
{
    return attr->attrType == Tcl_Type && isIntegerType(attr);
}

bool
Quz_AttributeKeyInteger(Tcl_Obj *value, long *number)
{
    if (value->typePtr == Quz_TclTypesGet().intType) {
        *number = value->internalRep.longValue;
        return true;
    }
    // A stored integer carries its canonical text, whatever its
    // representation now is.
    Tcl_WideInt wide;
    if (isEmptyString(value) || Tcl_GetWideIntFromObj(nullptr, value, &wide) != TCL_OK || wide < LONG_MIN ||
        wide > LONG_MAX) {
        return false;
    }
    *number = static_cast<long>(wide);
    return true;
}

void
Quz_AttributeAppendKey(const Quz_Attribute *attr, Tcl_Obj *value, Tcl_DString *key)
{
    switch (attr->attrType) {
    case Tcl_Type:
        appendTclValueKey(attr, value, key);
        return;
    case Tuple_Type: {
        Quz_Tuple *tuple = Quz_TupleObjGet(nullptr, value);
        if (tuple == nullptr) {
            Tcl_Panic("Quz_AttributeAppendKey: cannot convert to tuple");
        }
        appendTupleKey(tuple, NameOrder(tuple->heading), key);
        return;
    }
    case Relation_Type: {
        Quz_Relation *relation = Quz_RelationObjGet(nullptr, value);
        if (relation == nullptr) {
            Tcl_Panic("Quz_AttributeAppendKey: cannot convert to relation");
        }
        appendRelationKey(relation, key);
        return;
    }
    default:
        unknownKind("Quz_AttributeAppendKey", attr->attrType);
    }
}
