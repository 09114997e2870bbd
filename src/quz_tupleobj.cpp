// quz_tupleobj.cpp --
//
//     The Tuple object type and the text of tuples and tuple headings, each
//     text described once over a text sink (quz_text.h) and run as a
//     measuring and a writing pass; parsing; the key encoding of tuples and
//     the Tuple kind of attributes. The object type's procedures come last.

#include "quz_tupleobj.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "quz_heldarray.h"
#include "quz_memory.h"

const char tupleKeyword[] = "Tuple";

namespace {

constexpr int tupleKeywordLength = sizeof(tupleKeyword) - 1;

void FreeTupleInternalRep(Tcl_Obj *obj);
void DupTupleInternalRep(Tcl_Obj *src, Tcl_Obj *dup);
void UpdateStringOfTuple(Tcl_Obj *obj);
int SetTupleFromAny(Tcl_Interp *interp, Tcl_Obj *obj);

} // namespace

const Tcl_ObjType Quz_TupleObjType = {
    tupleKeyword,
    FreeTupleInternalRep,
    DupTupleInternalRep,
    UpdateStringOfTuple,
    SetTupleFromAny,
};

const Quz_ValueText Quz_TupleObjText = {
    &Quz_TupleObjType,
    [](Tcl_Obj *obj) { return Quz_TupleStringOf(Quz_TupleObjTuple(obj)); },
};

Tcl_Obj *
Quz_TupleObjNew(Quz_Tuple *tuple)
{
    Tcl_Obj *obj = Tcl_NewObj();
    Tcl_InvalidateStringRep(obj);
    obj->typePtr = &Quz_TupleObjType;
    obj->internalRep.otherValuePtr = tuple;
    Quz_TupleReference(tuple);
    return obj;
}

Quz_Tuple *
Quz_TupleObjGet(Tcl_Interp *interp, Tcl_Obj *obj)
{
    if (Tcl_ConvertToType(interp, obj, &Quz_TupleObjType) != TCL_OK) {
        return nullptr;
    }
    return Quz_TupleObjTuple(obj);
}

// Quz_TupleObjConvert --
//     Builds a tuple of `heading` from the name-value list `source` and makes
//     it the internal representation of `dest` (which may be `source`).
// Results:
//     TCL_OK, or TCL_ERROR with the error published, the attribute of a
//     refused value named in the error information, and `dest` unchanged.
int
Quz_TupleObjConvert(Quz_TupleHeading *heading, Tcl_Interp *interp, Tcl_Obj *source, Tcl_Obj *dest,
                    Quz_ErrorInfo *errorInfo)
{
    Quz_Tuple *tuple = Quz_TupleNew(heading);
    if (Quz_TupleSetFromObj(tuple, interp, source, errorInfo) != TCL_OK) {
        Quz_AttributeErrorContext(interp, errorInfo);
        Quz_TupleDelete(tuple);
        return TCL_ERROR;
    }
    Quz_ValueObjInstall(dest, &Quz_TupleObjType, tuple);
    Quz_TupleReference(tuple);
    return TCL_OK;
}

// Text.

char *
Quz_TupleStringOf(Quz_Tuple *tuple)
{
    Quz_TextScan scan;
    return Quz_TextOf([tuple, &scan](Quz_TextSink &sink) {
        Quz_TupleHeadingText(sink, tuple->heading, &scan.types);
        sink.put(' ');
        Quz_TupleValueText(sink, tuple, tuple->heading, &scan.types, &scan.values);
    });
}

char *
Quz_TupleValueStringOf(Quz_Tuple *tuple)
{
    Quz_TextScan scan;
    return Quz_TextOf([tuple, &scan](Quz_TextSink &sink) {
        sink.recordOnly([tuple, &scan](Quz_TextSink &names) { Quz_TupleHeadingText(names, tuple->heading, &scan.types); });
        Quz_TupleValueText(sink, tuple, tuple->heading, &scan.types, &scan.values);
    });
}

char *
Quz_TupleHeadingStringOf(Quz_TupleHeading *heading)
{
    Quz_TextScan scan;
    return Quz_TextOf([heading, &scan](Quz_TextSink &sink) { Quz_TupleHeadingText(sink, heading, &scan.types); });
}

void
Quz_TupleHeadingText(Quz_TextSink &sink, Quz_TupleHeading *heading, Quz_AttributeTypeScanFlags *flags)
{
    sink.literal(tupleKeyword, tupleKeywordLength);
    sink.put(' ');
    Quz_TupleHeadingAttrsText(sink, heading, flags);
}

void
Quz_TupleHeadingAttrsText(Quz_TextSink &sink, Quz_TupleHeading *heading, Quz_AttributeTypeScanFlags *flags)
{
    Quz_AttributeTypeScanFlags *child = Quz_AttributeTypeScanChildren(sink, flags, Quz_TupleHeadingSize(heading));
    sink.put('{');
    for (Quz_TupleHeadingIter a = Quz_TupleHeadingBegin(heading); a != Quz_TupleHeadingEnd(heading); ++a, ++child) {
        if (a != Quz_TupleHeadingBegin(heading)) {
            sink.put(' ');
        }
        Quz_AttributeNameText(sink, *a, child);
        sink.put(' ');
        Quz_AttributeTypeText(sink, *a, child);
    }
    sink.put('}');
}

void
Quz_TupleValueText(Quz_TextSink &sink, Quz_Tuple *tuple, Quz_TupleHeading *order, Quz_AttributeTypeScanFlags *flags,
                   Quz_AttributeValueScanFlags *valueFlags)
{
    size_t degree = static_cast<size_t>(Quz_TupleDegree(tuple));
    Quz_TupleValuesText(sink, tuple, order, flags, Quz_AttributeValueScanChildren(sink, valueFlags, degree));
}

void
Quz_TupleValuesText(Quz_TextSink &sink, Quz_Tuple *tuple, Quz_TupleHeading *order, Quz_AttributeTypeScanFlags *flags,
                    Quz_AttributeValueScanFlags *values)
{
    // The attributes, and with them the types of nested values, are those
    // of `order`, whose records these are; the tuple's own heading may list
    // the attributes of a nested type in another order.
    bool byPosition = order == tuple->heading || Quz_TupleHeadingSameOrder(order, tuple->heading);
    int degree = Quz_TupleDegree(tuple);
    assert(flags->count == degree);
    Quz_AttributeTypeScanFlags *names = flags->children;
    sink.put('{');
    for (int i = 0; i < degree; ++i) {
        if (i > 0) {
            sink.put(' ');
        }
        Quz_Attribute *attr = Quz_TupleHeadingFetch(order, i);
        Tcl_Obj *value = byPosition ? tuple->values[i] : Quz_TupleValueFor(tuple, order, i);
        assert(value != nullptr);
        sink.measuredElement(attr->name, -1, &names[i].name);
        sink.put(' ');
        Quz_AttributeValueText(sink, attr, value, &names[i], &values[i]);
    }
    sink.put('}');
}

// Parsing.

namespace {

// The elements of a list of pairs (name type, or name value), each held
// while the record lives: converting one element must not take another away.
// Short lists, the common case, are held without allocating.
class HeldPairs {
public:
    // Splits `list`: TCL_ERROR with Tcl's message for a malformed list, or
    // with BAD_PAIRS_LIST published for an odd number of elements.
    int
    split(Tcl_Interp *interp, Tcl_Obj *list, Quz_ErrorInfo *errorInfo)
    {
        if (Quz_HoldListElements(interp, list, &elems_) != TCL_OK) {
            return TCL_ERROR;
        }
        return elems_.size() % 2 == 0 ? TCL_OK : Quz_InterpFail(interp, errorInfo, BAD_PAIRS_LIST, list);
    }
    int pairs() const { return elems_.size() / 2; }
    Tcl_Obj *first(int pair) const { return elems_[2 * pair]; }
    Tcl_Obj *second(int pair) const { return elems_[2 * pair + 1]; }

private:
    Quz_HeldObjsOf<32> elems_;
};

} // namespace

void
Quz_ValueObjInstall(Tcl_Obj *obj, const Tcl_ObjType *type, void *value)
{
    // A shared object keeps its text: make sure it has one (a pure list may
    // not) before the representation that could write it goes.
    bool keepText = Tcl_IsShared(obj);
    if (keepText) {
        Tcl_GetString(obj);
    }
    if (obj->typePtr != nullptr && obj->typePtr->freeIntRepProc != nullptr) {
        obj->typePtr->freeIntRepProc(obj);
    }
    if (!keepText) {
        Tcl_InvalidateStringRep(obj);
    }
    obj->typePtr = type;
    obj->internalRep.otherValuePtr = value;
}

Quz_ValueTextParts::~Quz_ValueTextParts()
{
    for (Tcl_Obj *part : parts_) {
        Tcl_DecrRefCount(part);
    }
}

int
Quz_ValueTextParts::split(Tcl_Interp *interp, Tcl_Obj *obj, const char *keyword, int count,
                          Quz_ErrorInfo *errorInfo)
{
    int elemc;
    Tcl_Obj **elemv;
    if (Tcl_ListObjGetElements(interp, obj, &elemc, &elemv) != TCL_OK) {
        return TCL_ERROR;
    }
    if (elemc != count + 1) {
        Quz_ErrorInfoSetErrorObj(errorInfo, FORMAT_ERR, obj);
        Quz_InterpSetError(interp, errorInfo);
        return TCL_ERROR;
    }
    if (std::strcmp(Tcl_GetString(elemv[0]), keyword) != 0) {
        Quz_ErrorInfoSetErrorObj(errorInfo, BAD_KEYWORD, elemv[0]);
        Quz_InterpSetError(interp, errorInfo);
        return TCL_ERROR;
    }
    parts_.assign(elemv + 1, elemv + elemc);
    for (Tcl_Obj *part : parts_) {
        Tcl_IncrRefCount(part);
    }
    return TCL_OK;
}

Quz_TupleHeading *
Quz_TupleHeadingNewFromObj(Tcl_Interp *interp, Tcl_Obj *headingObj, Quz_ErrorInfo *errorInfo)
{
    HeldPairs pairs;
    if (pairs.split(interp, headingObj, errorInfo) != TCL_OK) {
        return nullptr;
    }
    Quz_TupleHeading *heading = Quz_TupleHeadingNew(pairs.pairs());
    for (int i = 0; i < pairs.pairs(); ++i) {
        Quz_Attribute *attr = Quz_AttributeNewFromObjs(interp, pairs.first(i), pairs.second(i), errorInfo);
        if (attr == nullptr) {
            Quz_TupleHeadingDelete(heading);
            return nullptr;
        }
        if (Quz_TupleHeadingPushBack(heading, attr) == Quz_TupleHeadingEnd(heading)) {
            Quz_ErrorInfoSetError(errorInfo, DUPLICATE_ATTR, attr->name);
            Quz_InterpSetError(interp, errorInfo);
            Quz_AttributeDelete(attr);
            Quz_TupleHeadingDelete(heading);
            return nullptr;
        }
    }
    return heading;
}

// Quz_TupleSetFromObj --
//     Fills every value of an empty, unshared tuple from a name-value list
//     that names each attribute exactly once.
// Results:
//     TCL_OK, or TCL_ERROR with the error published; the tuple may then be
//     partly filled and the caller deletes it.
int
Quz_TupleSetFromObj(Quz_Tuple *tuple, Tcl_Interp *interp, Tcl_Obj *nameValueList, Quz_ErrorInfo *errorInfo)
{
    HeldPairs pairs;
    if (pairs.split(interp, nameValueList, errorInfo) != TCL_OK) {
        return TCL_ERROR;
    }
    int degree = Quz_TupleDegree(tuple);
    if (pairs.pairs() != degree) {
        Quz_ErrorInfoSetErrorObj(errorInfo, WRONG_NUM_ATTRS, nameValueList);
        Quz_InterpSetError(interp, errorInfo);
        return TCL_ERROR;
    }
    // Every name is checked before any value is converted, so that a wrong
    // name is reported before a wrong value. positions[i] is the attribute
    // of pair i; seen[a] tells whether attribute a is named.
    constexpr int inlineDegree = 16;
    int inlineSlots[2 * inlineDegree] = {};
    std::vector<int, Quz_StdAllocator<int>> slots(degree > inlineDegree ? 2 * degree : 0, 0);
    int *positions = degree > inlineDegree ? slots.data() : inlineSlots;
    int *seen = positions + degree;
    for (int i = 0; i < pairs.pairs(); ++i) {
        // Pairs mostly come in heading order: that is tried first.
        int index = Quz_TupleHeadingIndexOfWord(tuple->heading, pairs.first(i), i);
        Quz_ErrorKind kind = index < 0 ? UNKNOWN_ATTR : seen[index] ? DUPLICATE_ATTR : OK;
        if (kind != OK) {
            Quz_ErrorInfoSetError(errorInfo, kind, Tcl_GetString(pairs.first(i)));
            Quz_InterpSetError(interp, errorInfo);
            return TCL_ERROR;
        }
        positions[i] = index;
        seen[index] = 1;
    }
    for (int i = 0; i < pairs.pairs(); ++i) {
        if (!Quz_TupleUpdateValueAt(tuple, positions[i], pairs.second(i), errorInfo)) {
            Quz_InterpSetError(interp, errorInfo);
            return TCL_ERROR;
        }
    }
    return TCL_OK;
}

int
Quz_TupleUpdateFromObj(Quz_Tuple *tuple, Tcl_Interp *interp, Tcl_Obj *nameValueList, Quz_ErrorInfo *errorInfo)
{
    HeldPairs pairs;
    if (pairs.split(interp, nameValueList, errorInfo) != TCL_OK) {
        return TCL_ERROR;
    }
    for (int i = 0; i < pairs.pairs(); ++i) {
        if (!Quz_TupleUpdateAttrValue(tuple, Tcl_GetString(pairs.first(i)), pairs.second(i), errorInfo)) {
            Quz_InterpSetError(interp, errorInfo);
            return TCL_ERROR;
        }
    }
    return TCL_OK;
}

Tcl_Obj *
Quz_TupleHeadingNamesObj(Quz_TupleHeading *heading)
{
    Tcl_Obj *names = Tcl_NewListObj(0, nullptr);
    for (Quz_TupleHeadingIter a = Quz_TupleHeadingBegin(heading); a != Quz_TupleHeadingEnd(heading); ++a) {
        Tcl_ListObjAppendElement(nullptr, names, Tcl_NewStringObj((*a)->name, -1));
    }
    return names;
}

Quz_IntVector *
Quz_TupleHeadingAttrsFromVect(Quz_TupleHeading *heading, Tcl_Interp *interp, int count, Tcl_Obj *const *names)
{
    Quz_IntVector *indices = Quz_IntVectorNewEmpty(count);
    for (int i = 0; i < count; ++i) {
        const char *name = Tcl_GetString(names[i]);
        int index = Quz_TupleHeadingIndexOf(heading, name);
        if (index < 0) {
            Quz_InterpErrorInfo(interp, CMD_UNKNOWN, OPT_NONE, UNKNOWN_ATTR, name);
            Quz_IntVectorDelete(indices);
            return nullptr;
        }
        Quz_IntVectorSetAdd(indices, index);
    }
    return indices;
}

Quz_IntVector *
Quz_TupleHeadingAttrsFromObj(Quz_TupleHeading *heading, Tcl_Interp *interp, Tcl_Obj *listObj)
{
    int elemc;
    Tcl_Obj **elemv;
    if (Tcl_ListObjGetElements(interp, listObj, &elemc, &elemv) != TCL_OK) {
        return nullptr;
    }
    return Quz_TupleHeadingAttrsFromVect(heading, interp, elemc, elemv);
}

// Quz_TupleAssignToVars --
//     Assigns attribute values to variables: all attributes to variables of
//     their own names, or for each argument "attr" or "attr varName".
// Results:
//     TCL_OK with the number of variables assigned as the result, or
//     TCL_ERROR; variables assigned before a failure stay assigned.
int
Quz_TupleAssignToVars(Quz_Tuple *tuple, Tcl_Interp *interp, int count, Tcl_Obj *const *specs,
                      Quz_ErrorInfo *errorInfo)
{
    int assigned = 0;
    if (count == 0) {
        for (int i = 0; i < Quz_TupleDegree(tuple); ++i) {
            const char *name = Quz_TupleHeadingFetch(tuple->heading, i)->name;
            if (Tcl_SetVar2Ex(interp, name, nullptr, tuple->values[i], TCL_LEAVE_ERR_MSG) == nullptr) {
                return TCL_ERROR;
            }
            ++assigned;
        }
    }
    for (int i = 0; i < count; ++i) {
        int elemc;
        Tcl_Obj **elemv;
        if (Tcl_ListObjGetElements(interp, specs[i], &elemc, &elemv) != TCL_OK) {
            return TCL_ERROR;
        }
        if (elemc != 1 && elemc != 2) {
            Quz_ErrorInfoSetErrorObj(errorInfo, BAD_PAIRS_LIST, specs[i]);
            Quz_InterpSetError(interp, errorInfo);
            return TCL_ERROR;
        }
        const char *name = Tcl_GetString(elemv[0]);
        Tcl_Obj *value = Quz_TupleGetAttrValue(tuple, name);
        if (value == nullptr) {
            Quz_ErrorInfoSetError(errorInfo, UNKNOWN_ATTR, name);
            Quz_InterpSetError(interp, errorInfo);
            return TCL_ERROR;
        }
        // The name is held through the call: when it is also the name of a
        // compiled local, Tcl's lookup frees the list representation of the
        // spec, and with it the element, before it writes its error message.
        Tcl_Obj *varName = elemv[elemc - 1];
        Tcl_IncrRefCount(varName);
        Tcl_Obj *set = Tcl_ObjSetVar2(interp, varName, nullptr, value, TCL_LEAVE_ERR_MSG);
        Tcl_DecrRefCount(varName);
        if (set == nullptr) {
            return TCL_ERROR;
        }
        ++assigned;
    }
    Tcl_SetObjResult(interp, Tcl_NewIntObj(assigned));
    return TCL_OK;
}

// Keys: a tuple's values in the byte order of its attribute names.

Quz_TupleKeyOrder::Quz_TupleKeyOrder(Quz_TupleHeading *heading)
    : size_(Quz_TupleHeadingSize(heading)), order_(size_ <= inlineSize ? inline_ : Quz_AllocArray<int>(size_))
{
    for (int i = 0; i < size_; ++i) {
        order_[i] = i;
    }
    std::sort(order_, order_ + size_, [heading](int a, int b) {
        return std::strcmp(Quz_TupleHeadingFetch(heading, a)->name, Quz_TupleHeadingFetch(heading, b)->name) < 0;
    });
}

Quz_TupleKeyOrder::~Quz_TupleKeyOrder()
{
    if (order_ != inline_) {
        Quz_Free(order_);
    }
}

void
Quz_TupleKeyOrder::appendKey(Quz_Tuple *tuple, Tcl_DString *key) const
{
    for (const int *i = order_; i != order_ + size_; ++i) {
        Quz_AttributeAppendKey(Quz_TupleHeadingFetch(tuple->heading, *i), tuple->values[*i], key);
    }
}

// The Tuple kind of attributes: values that hold tuples of the attribute's
// heading.

namespace {

Quz_Tuple *
heldTuple(Tcl_Obj *value, const char *function)
{
    Quz_Tuple *tuple = Quz_TupleObjGet(nullptr, value);
    if (tuple == nullptr) {
        Quz_Panic(function, "cannot convert to tuple");
    }
    return tuple;
}

Quz_Attribute *
tupleTypeFromWords(Tcl_Interp *interp, const char *name, Tcl_Obj *const *words, Quz_ErrorInfo *errorInfo)
{
    Quz_TupleHeading *heading = Quz_TupleHeadingNewFromObj(interp, words[0], errorInfo);
    return heading ? Quz_AttributeNewTupleType(name, heading) : nullptr;
}

void
holdTupleHeading(Quz_Attribute *attr)
{
    Quz_TupleHeadingReference(attr->heading.tupleHeading);
}

void
releaseTupleHeading(Quz_Attribute *attr)
{
    Quz_TupleHeadingUnreference(attr->heading.tupleHeading);
}

int
tupleTypeEqual(const Quz_Attribute *a, const Quz_Attribute *b)
{
    return Quz_TupleHeadingEqual(a->heading.tupleHeading, b->heading.tupleHeading);
}

int
tupleNestingDepth(const Quz_Attribute *attr)
{
    return 1 + Quz_TupleHeadingNestingDepth(attr->heading.tupleHeading);
}

void
tupleTypeText(Quz_TextSink &sink, const Quz_Attribute *attr, Quz_AttributeTypeScanFlags *flags)
{
    sink.put('{');
    Quz_TupleHeadingText(sink, attr->heading.tupleHeading, flags);
    sink.put('}');
}

// An object already holding a tuple of the attribute's heading in the
// attribute's order is kept; one holding an equal heading in another order
// is reordered into a new object; anything else is read from its text.
int
convertTupleValue(Tcl_Interp *interp, const Quz_Attribute *attr, Tcl_Obj *value, Quz_ErrorInfo *errorInfo,
                  Tcl_Obj **storeObj)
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
            *storeObj = Quz_AttributeCanonicalCompound(
                value, [tuple] { return Quz_TupleStringOf(tuple); }, [tuple] { return Quz_TupleObjNew(tuple); });
            return TCL_OK;
        }
        if (orderMap != nullptr) {
            *storeObj = Quz_TupleObjNew(Quz_TupleDupOrdered(tuple, heading, orderMap));
            Quz_IntVectorDelete(orderMap);
            return TCL_OK;
        }
    }
    return Quz_AttributeReadCompound(value, storeObj, [heading, interp, errorInfo](Tcl_Obj *source, Tcl_Obj *dest) {
        return Quz_TupleObjConvert(heading, interp, source, dest, errorInfo);
    });
}

int
tupleValuesEqual(const Quz_Attribute *, Tcl_Obj *v1, Tcl_Obj *v2)
{
    return Quz_TupleEqual(heldTuple(v1, "Quz_AttributeValueEqual"), heldTuple(v2, "Quz_AttributeValueEqual"));
}

// Tuples order by their text.
int
compareTupleValues(const Quz_Attribute *, Tcl_Obj *v1, Tcl_Obj *v2)
{
    return std::strcmp(Tcl_GetString(v1), Tcl_GetString(v2));
}

void
appendTupleKey(const Quz_Attribute *, Tcl_Obj *value, Tcl_DString *key)
{
    Quz_Tuple *tuple = heldTuple(value, "Quz_AttributeAppendKey");
    Quz_TupleKeyOrder(tuple->heading).appendKey(tuple, key);
}

void
tupleValueText(Quz_TextSink &sink, const Quz_Attribute *attr, Tcl_Obj *value, Quz_AttributeTypeScanFlags *flags,
               Quz_AttributeValueScanFlags *valueFlags)
{
    Quz_TupleValueText(sink, heldTuple(value, "Quz_AttributeValueText"), attr->heading.tupleHeading, flags, valueFlags);
}

Tcl_Obj *
tupleValueObj(Tcl_Interp *interp, const Quz_Attribute *, Tcl_Obj *value)
{
    Quz_Tuple *tuple = Quz_TupleObjGet(interp, value);
    return tuple ? Quz_TextResultObj(interp, Quz_TupleValueStringOf(tuple)) : nullptr;
}

void *
tupleHeldValue(Tcl_Obj *value)
{
    return Quz_TupleObjGet(nullptr, value);
}

Tcl_Obj *
newTupleValueObj(void *held)
{
    return Quz_TupleObjNew(static_cast<Quz_Tuple *>(held));
}

} // namespace

const Quz_AttributeKind Quz_TupleKind = {
    Tuple_Type,
    tupleKeyword,
    2,                      // typeWords: the keyword, the heading
    &Quz_TupleObjType,
    tupleTypeFromWords,
    holdTupleHeading,
    releaseTupleHeading,
    tupleTypeEqual,
    tupleNestingDepth,
    tupleTypeText,
    convertTupleValue,
    tupleValuesEqual,
    compareTupleValues,
    appendTupleKey,
    tupleValueText,
    tupleValueObj,
    tupleHeldValue,
    newTupleValueObj,
};

// The object type's procedures.

namespace {

void
FreeTupleInternalRep(Tcl_Obj *obj)
{
    assert(obj->typePtr == &Quz_TupleObjType);
    Quz_TupleUnreference(Quz_TupleObjTuple(obj));
    obj->internalRep.otherValuePtr = nullptr;
    obj->typePtr = nullptr;
}

// The copy gets a tuple of its own (the same heading and value objects),
// so that its values can be changed in place without touching the source.
void
DupTupleInternalRep(Tcl_Obj *src, Tcl_Obj *dup)
{
    assert(src->typePtr == &Quz_TupleObjType);
    Quz_Tuple *tuple = Quz_TupleShallowCopy(Quz_TupleObjTuple(src));
    dup->typePtr = &Quz_TupleObjType;
    dup->internalRep.otherValuePtr = tuple;
    Quz_TupleReference(tuple);
}

void
UpdateStringOfTuple(Tcl_Obj *obj)
{
    obj->bytes = Quz_TupleStringOf(Quz_TupleObjTuple(obj));
    if (obj->bytes == nullptr) {
        Quz_TextTooLongPanic("UpdateStringOfTuple");
    }
    obj->length = static_cast<int>(std::strlen(obj->bytes));
}

// SetTupleFromAny --
//     Reads "Tuple heading name-value-list". Errors are published with
//     command "setfromany" and option "NONE"; with a null interpreter only
//     the status counts.
int
SetTupleFromAny(Tcl_Interp *interp, Tcl_Obj *obj)
{
    Quz_ErrorInfo errorInfo(CMD_SETFROMANY, OPT_NONE);
    Quz_ValueTextParts parts;
    if (parts.split(interp, obj, tupleKeyword, 2, &errorInfo) != TCL_OK) {
        return TCL_ERROR;
    }
    Quz_TupleHeading *heading = Quz_TupleHeadingNewFromObj(interp, parts[0], &errorInfo);
    if (heading == nullptr) {
        return TCL_ERROR;
    }
    return Quz_TupleObjConvert(heading, interp, parts[1], obj, &errorInfo);
}

} // namespace
