// quz_relationobj.cpp --
//
//     The Relation object type, the text of relations, the parsing of
//     relations and relation headings, the builders that turn script
//     arguments into headings, tuple insertions and key tuples, publishing
//     their errors, and the Relation kind of attributes. The object type's
//     procedures come last.

#include "quz_relationobj.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "quz_joinmap.h"
#include "quz_memory.h"
#include "quz_tupleobj.h"

namespace {

const char rcsid[] = "quz_relationobj 0.8.5";

void FreeRelationInternalRep(Tcl_Obj *obj);
void DupRelationInternalRep(Tcl_Obj *src, Tcl_Obj *dup);
void UpdateStringOfRelation(Tcl_Obj *obj);
int SetRelationFromAny(Tcl_Interp *interp, Tcl_Obj *obj);

// The attribute/value pairs that name a key, read as a key tuple reads
// them: in order, each name a distinct attribute, each value converted to
// its attribute's type. The converted values are held by attribute
// position, so that they lie as a tuple's values lie; nothing is allocated
// for headings of up to inlineDegree attributes.
class KeyPairs {
public:
    explicit KeyPairs(Quz_TupleHeading *heading)
        : heading_(heading), degree_(Quz_TupleHeadingSize(heading)), count_(0),
          values_(degree_ <= inlineDegree ? inlineValues_ : Quz_AllocArray<Tcl_Obj *>(degree_)),
          positions_(degree_ <= inlineDegree ? inlinePositions_ : Quz_AllocArray<int32_t>(degree_))
    {
        std::fill(values_, values_ + degree_, nullptr);
    }
    ~KeyPairs()
    {
        for (int i = 0; i < count_; ++i) {
            Tcl_DecrRefCount(values_[positions_[i]]);
        }
        if (values_ != inlineValues_) {
            Quz_Free(values_);
            Quz_Free(positions_);
        }
    }
    KeyPairs(const KeyPairs &) = delete;
    KeyPairs &operator=(const KeyPairs &) = delete;

    // Reads the objc words at objv as pairs naming an identifier of
    // `heading` (on this tuple heading).
    // Results:
    //     The identifier's index, or -1 with BAD_PAIRS_LIST (an odd count,
    //     parameter objv[0]), UNKNOWN_ATTR, DUP_ATTR_IN_ID, BAD_VALUE (its
    //     attribute named in the error information) or NOT_AN_IDENTIFIER
    //     published.
    int readIdentifier(Tcl_Interp *interp, Quz_RelationHeading *heading, int objc, Tcl_Obj *const *objv,
                       Quz_ErrorInfo *errorInfo)
    {
        return read(interp, objc, objv, errorInfo) == TCL_OK ? identifier(interp, heading, errorInfo) : -1;
    }

    // A tuple record over the values read, for lookups only: it holds no
    // references and must never be referenced or deleted.
    Quz_Tuple view() const { return Quz_Tuple{0, heading_, values_}; }

private:
    int read(Tcl_Interp *interp, int objc, Tcl_Obj *const *objv, Quz_ErrorInfo *errorInfo)
    {
        if (objc % 2 != 0) {
            return Quz_InterpFail(interp, errorInfo, BAD_PAIRS_LIST, objv[0]);
        }
        for (int i = 0; i < objc; i += 2) {
            // A key names its attributes mostly in heading order.
            int index = Quz_TupleHeadingIndexOfWord(heading_, objv[i], i / 2);
            if (index < 0 || values_[index] != nullptr) {
                return Quz_InterpFail(interp, errorInfo, index < 0 ? UNKNOWN_ATTR : DUP_ATTR_IN_ID, objv[i]);
            }
            Tcl_Obj *stored = Quz_TupleStorableValue(heading_, index, objv[i + 1], errorInfo);
            if (stored == nullptr) {
                Quz_InterpFail(interp, errorInfo);
                Quz_AttributeErrorContext(interp, errorInfo);
                return TCL_ERROR;
            }
            Tcl_IncrRefCount(stored);
            values_[index] = stored;
            positions_[count_++] = index;
        }
        return TCL_OK;
    }

    // The identifier that the named attributes make up, or -1 with
    // NOT_AN_IDENTIFIER published.
    int identifier(Tcl_Interp *interp, Quz_RelationHeading *heading, Quz_ErrorInfo *errorInfo)
    {
        // A vector record over the named positions, only read.
        Quz_IntVector named = {positions_, positions_ + count_, positions_ + count_};
        int found = Quz_RelationHeadingFindIdentifier(heading, &named);
        if (found < 0) {
            Quz_ErrorInfoSetError(errorInfo, NOT_AN_IDENTIFIER, "during identifier construction operation");
            Quz_InterpSetError(interp, errorInfo);
        }
        return found;
    }

    static constexpr int inlineDegree = 16;
    Quz_TupleHeading *heading_;
    int degree_;
    int count_;                              // pairs read
    Tcl_Obj **values_;                       // by position, null if not named; one reference each
    int32_t *positions_;                     // the named positions, in the order named
    Tcl_Obj *inlineValues_[inlineDegree];
    int32_t inlinePositions_[inlineDegree];
};

// Shared tail of tuple insertion and replacement from a Tuple object: checks
// the heading, orders the tuple, applies `store`, reports a clash.
template <typename Store>
int
storeTupleObj(Quz_Relation *relation, Tcl_Interp *interp, Tcl_Obj *tupleObj, Quz_ErrorInfo *errorInfo, Store store)
{
    Quz_Tuple *tuple = Quz_TupleObjGet(interp, tupleObj);
    if (tuple == nullptr) {
        return TCL_ERROR;
    }
    if (!Quz_TupleHeadingEqual(relation->heading->tupleHeading, tuple->heading)) {
        return Quz_InterpFail(interp, errorInfo, HEADING_NOT_EQUAL, tupleObj);
    }
    Quz_IntVector *orderMap = Quz_TupleHeadingNewOrderMap(relation->heading->tupleHeading, tuple->heading);
    int stored = store(tuple, orderMap);
    Quz_IntVectorDelete(orderMap);
    return stored ? TCL_OK : Quz_InterpFail(interp, errorInfo, DUPLICATE_TUPLE, tupleObj);
}

} // namespace

const Tcl_ObjType Quz_RelationObjType = {
    relationKeyword,
    FreeRelationInternalRep,
    DupRelationInternalRep,
    UpdateStringOfRelation,
    SetRelationFromAny,
};

const Quz_ValueText Quz_RelationObjText = {
    &Quz_RelationObjType,
    [](Tcl_Obj *obj) { return Quz_RelationStringOf(Quz_RelationObjRelation(obj)); },
};

Tcl_Obj *
Quz_RelationObjNew(Quz_Relation *relation)
{
    Tcl_Obj *obj = Tcl_NewObj();
    Tcl_InvalidateStringRep(obj);
    obj->typePtr = &Quz_RelationObjType;
    obj->internalRep.otherValuePtr = relation;
    return obj;
}

Quz_Relation *
Quz_RelationObjGet(Tcl_Interp *interp, Tcl_Obj *obj)
{
    if (Tcl_ConvertToType(interp, obj, &Quz_RelationObjType) != TCL_OK) {
        return nullptr;
    }
    return Quz_RelationObjRelation(obj);
}

// Text.

// The body: one value record per value, in tuple order and, within a tuple,
// attribute order; the names come from the heading's records.
void
Quz_RelationBodyText(Quz_TextSink &sink, Quz_Relation *relation, Quz_TupleHeading *order,
                     Quz_AttributeTypeScanFlags *flags, Quz_AttributeValueScanFlags *valueFlags)
{
    size_t degree = static_cast<size_t>(Quz_RelationDegree(relation));
    size_t count = degree * static_cast<size_t>(Quz_RelationCardinality(relation));
    Quz_AttributeValueScanFlags *values = Quz_AttributeValueScanChildren(sink, valueFlags, count);
    sink.put('{');
    for (Quz_RelationIter t = Quz_RelationBegin(relation); t != Quz_RelationEnd(relation); ++t, values += degree) {
        if (t != Quz_RelationBegin(relation)) {
            sink.put(' ');
        }
        Quz_TupleValuesText(sink, *t, order, flags, values);
    }
    sink.put('}');
}

char *
Quz_RelationStringOf(Quz_Relation *relation)
{
    Quz_TextScan scan;
    return Quz_TextOf([relation, &scan](Quz_TextSink &sink) {
        Quz_RelationHeadingText(sink, relation->heading, &scan.types);
        sink.put(' ');
        Quz_RelationBodyText(sink, relation, relation->heading->tupleHeading, &scan.types, &scan.values);
    });
}

char *
Quz_RelationValueStringOf(Quz_Relation *relation)
{
    Quz_TextScan scan;
    return Quz_TextOf([relation, &scan](Quz_TextSink &sink) {
        sink.recordOnly(
            [relation, &scan](Quz_TextSink &names) { Quz_RelationHeadingText(names, relation->heading, &scan.types); });
        Quz_RelationBodyText(sink, relation, relation->heading->tupleHeading, &scan.types, &scan.values);
    });
}

void
Quz_RelationPrint(Quz_Relation *relation, const char *format, FILE *file)
{
    char *text = Quz_RelationStringOf(relation);
    std::fprintf(file, format, text ? text : quzTextTooLong);
    Tcl_Free(text);
}

// Parsing.

// Quz_RelationHeadingNewFromObjs --
// Results:
//     A new heading (refCount 0) from an attribute list and an identifier
//     list, or null with the error published.
Quz_RelationHeading *
Quz_RelationHeadingNewFromObjs(Tcl_Interp *interp, Tcl_Obj *attrsObj, Tcl_Obj *idsObj, Quz_ErrorInfo *errorInfo)
{
    Quz_TupleHeading *tupleHeading = Quz_TupleHeadingNewFromObj(interp, attrsObj, errorInfo);
    if (tupleHeading == nullptr) {
        return nullptr;
    }
    int idc;
    Tcl_Obj **idv;
    if (Tcl_ListObjGetElements(interp, idsObj, &idc, &idv) != TCL_OK) {
        Quz_TupleHeadingDelete(tupleHeading);
        return nullptr;
    }
    if (idc == 0) {
        Quz_TupleHeadingDelete(tupleHeading);
        Quz_InterpFail(interp, errorInfo, NO_IDENTIFIER, idsObj);
        return nullptr;
    }
    Quz_RelationHeading *heading = Quz_RelationHeadingNew(tupleHeading, idc);
    for (int i = 0; i < idc; ++i) {
        if (Quz_RelationHeadingNewIdFromObj(interp, heading, i, idv[i], errorInfo) != TCL_OK) {
            Quz_RelationHeadingDelete(heading);
            return nullptr;
        }
    }
    return heading;
}

int
Quz_RelationHeadingNewIdFromObj(Tcl_Interp *interp, Quz_RelationHeading *heading, int idNum, Tcl_Obj *idObj,
                                Quz_ErrorInfo *errorInfo)
{
    int namec;
    Tcl_Obj **namev;
    if (Tcl_ListObjGetElements(interp, idObj, &namec, &namev) != TCL_OK) {
        return TCL_ERROR;
    }
    Quz_IntVector *id = Quz_IntVectorNewEmpty(namec);
    for (int i = 0; i < namec; ++i) {
        int index = Quz_TupleHeadingIndexOf(heading->tupleHeading, Tcl_GetString(namev[i]));
        if (index < 0 || !Quz_IntVectorSetAdd(id, index)) {
            Quz_IntVectorDelete(id);
            return Quz_InterpFail(interp, errorInfo, index < 0 ? UNKNOWN_ATTR : DUP_ATTR_IN_ID, namev[i]);
        }
    }
    if (!Quz_RelationHeadingAddIdentifier(heading, idNum, id)) {
        Quz_IntVectorDelete(id);
        return Quz_InterpFail(interp, errorInfo, IDENTIFIER_SUBSET, idObj);
    }
    return TCL_OK;
}

// Quz_RelationObjConvert --
//     Builds a relation of `heading` from the body list `bodyObj` and makes
//     it the internal representation of `object`.
// Results:
//     TCL_OK, or TCL_ERROR with the error published, the refused tuple's
//     place in the body (and the attribute of a refused value) named in the
//     error information, and `object` unchanged.
int
Quz_RelationObjConvert(Quz_RelationHeading *heading, Tcl_Interp *interp, Tcl_Obj *bodyObj, Tcl_Obj *object,
                       Quz_ErrorInfo *errorInfo)
{
    Quz_Relation *relation = Quz_RelationNew(heading);
    int tuplec;
    Tcl_Obj **tuplev;
    if (Tcl_ListObjGetElements(interp, bodyObj, &tuplec, &tuplev) != TCL_OK) {
        Quz_RelationDelete(relation);
        return TCL_ERROR;
    }
    Quz_RelationReserve(relation, tuplec);
    int status = TCL_OK;
    for (int i = 0; i < tuplec && status == TCL_OK; ++i) {
        status = Quz_RelationInsertTupleValue(relation, interp, tuplev[i], errorInfo);
        if (status != TCL_OK) {
            Quz_AttributeErrorContext(interp, errorInfo, i + 1);
        }
    }
    if (status == TCL_OK) {
        Quz_ValueObjInstall(object, &Quz_RelationObjType, relation);
    } else {
        Quz_RelationDelete(relation);
    }
    return status;
}

int
Quz_RelationInsertTupleValue(Quz_Relation *relation, Tcl_Interp *interp, Tcl_Obj *tupleText, Quz_ErrorInfo *errorInfo)
{
    Quz_Tuple *tuple = Quz_TupleNew(relation->heading->tupleHeading);
    if (Quz_TupleSetFromObj(tuple, interp, tupleText, errorInfo) != TCL_OK) {
        Quz_TupleDelete(tuple);
        return TCL_ERROR;
    }
    if (!Quz_RelationPushBack(relation, tuple, nullptr)) {
        return Quz_InterpFail(interp, errorInfo, DUPLICATE_TUPLE, tupleText);
    }
    return TCL_OK;
}

int
Quz_RelationInsertTupleObj(Quz_Relation *relation, Tcl_Interp *interp, Tcl_Obj *tupleObj, Quz_ErrorInfo *errorInfo)
{
    return storeTupleObj(relation, interp, tupleObj, errorInfo, [relation](Quz_Tuple *tuple, Quz_IntVector *orderMap) {
        return Quz_RelationPushBack(relation, tuple, orderMap);
    });
}

int
Quz_RelationUpdateTupleObj(Quz_Relation *relation, Quz_RelationIter position, Tcl_Interp *interp, Tcl_Obj *tupleObj,
                           Quz_ErrorInfo *errorInfo)
{
    return storeTupleObj(relation, interp, tupleObj, errorInfo,
                         [relation, position](Quz_Tuple *tuple, Quz_IntVector *orderMap) {
                             return Quz_RelationUpdate(relation, position, tuple, orderMap);
                         });
}

namespace {

// The lookup of Quz_RelationObjFindKey, in the relation that `searched()`
// gives once the pairs are read (null: its error is in the interpreter).
// The pairs are read against `relation`'s heading, held meanwhile.
// The slot found goes into *slot (-1: none); the relation is not compacted.
template <typename Searched>
int
findKey(Tcl_Interp *interp, Quz_Relation *relation, int objc, Tcl_Obj *const *objv, const Searched &searched,
        Quz_Relation **in, int *slot, Quz_ErrorInfo *errorInfo)
{
    Quz_RelationHeadingRef heading(relation->heading);
    KeyPairs pairs(heading.get()->tupleHeading);
    int idIndex = pairs.readIdentifier(interp, heading.get(), objc, objv, errorInfo);
    if (idIndex < 0 || (*in = searched()) == nullptr) {
        return TCL_ERROR;
    }
    Quz_Tuple key = pairs.view();
    *slot = Quz_RelationFindSlot(*in, idIndex, &key, nullptr);
    return TCL_OK;
}

} // namespace

int
Quz_RelationObjFindKey(Tcl_Interp *interp, Quz_Relation *relation, int objc, Tcl_Obj *const *objv,
                       Quz_Tuple **found, Quz_ErrorInfo *errorInfo)
{
    Quz_Relation *in;
    int slot;
    if (findKey(interp, relation, objc, objv, [relation] { return relation; }, &in, &slot, errorInfo) != TCL_OK) {
        return TCL_ERROR;
    }
    *found = slot < 0 ? nullptr : Quz_RelationSlotTuple(in, slot);
    return TCL_OK;
}

int
Quz_RelationObjFindKeyIn(Tcl_Interp *interp, Tcl_Obj *relationObj, int objc, Tcl_Obj *const *objv, int *position,
                         Quz_ErrorInfo *errorInfo)
{
    Quz_Relation *relation = Quz_RelationObjGet(interp, relationObj);
    Quz_Relation *in;
    if (relation == nullptr ||
        findKey(interp, relation, objc, objv, [interp, relationObj] { return Quz_RelationObjGet(interp, relationObj); },
                &in, position, errorInfo) != TCL_OK) {
        return TCL_ERROR;
    }
    return TCL_OK;
}

int
Quz_RelationObjIsUsing(Tcl_Obj *word)
{
    // A relation's text is never the word; its text need not be made.
    return word->typePtr != &Quz_RelationObjType && std::strcmp(Tcl_GetString(word), "-using") == 0;
}

// Quz_RelationObjParseJoinArgs --
//     Fills the attribute pairs of `map`: from the list after the word
//     "-using" (exactly that word) when it is the next of the `*remaining`
//     arguments at `*next` and a list follows it, else from the attributes
//     that the two headings share by name and type, in the left's order.
// Results:
//     TCL_OK, or TCL_ERROR with Tcl's list error or BAD_PAIRS_LIST,
//     UNKNOWN_ATTR or DUPLICATE_ATTR (a name in two pairs) published.
// Side effects:
//     A "-using" list is consumed: *remaining goes down and *next on by two.
int
Quz_RelationObjParseJoinArgs(Tcl_Interp *interp, int *remaining, Tcl_Obj *const **next, Quz_Relation *left,
                             Quz_Relation *right, Quz_JoinMap *map, Quz_ErrorInfo *errorInfo)
{
    Quz_TupleHeading *leftHeading = left->heading->tupleHeading;
    Quz_TupleHeading *rightHeading = right->heading->tupleHeading;
    if (*remaining < 2 || !Quz_RelationObjIsUsing((*next)[0])) {
        Quz_TupleHeadingCommonAttributes(leftHeading, rightHeading, map);
        return TCL_OK;
    }
    // Reading a relation argument as a list would free its relation: such
    // a word is read from a copy of its text.
    Tcl_Obj *listObj = (*next)[1];
    listObj = listObj->typePtr == &Quz_RelationObjType ? Tcl_NewStringObj(Tcl_GetString(listObj), -1) : listObj;
    Tcl_IncrRefCount(listObj);
    int elemc;
    Tcl_Obj **elemv;
    int status = Tcl_ListObjGetElements(interp, listObj, &elemc, &elemv);
    if (status == TCL_OK && elemc % 2 != 0) {
        status = Quz_InterpFail(interp, errorInfo, BAD_PAIRS_LIST, listObj);
    }
    if (status == TCL_OK) {
        Quz_JoinMapAttrReserve(map, elemc / 2);
    }
    for (int i = 0; i < elemc && status == TCL_OK; i += 2) {
        int leftAttr = Quz_TupleHeadingIndexOf(leftHeading, Tcl_GetString(elemv[i]));
        int rightAttr = Quz_TupleHeadingIndexOf(rightHeading, Tcl_GetString(elemv[i + 1]));
        if (leftAttr < 0 || rightAttr < 0) {
            status = Quz_InterpFail(interp, errorInfo, UNKNOWN_ATTR, elemv[leftAttr < 0 ? i : i + 1]);
        } else if (Quz_JoinMapFindAttr(map, 0, leftAttr) >= 0 || Quz_JoinMapFindAttr(map, 1, rightAttr) >= 0) {
            bool leftRepeated = Quz_JoinMapFindAttr(map, 0, leftAttr) >= 0;
            status = Quz_InterpFail(interp, errorInfo, DUPLICATE_ATTR, elemv[leftRepeated ? i : i + 1]);
        } else {
            Quz_JoinMapAddAttrMapping(map, leftAttr, rightAttr);
        }
    }
    Tcl_DecrRefCount(listObj);
    if (status == TCL_OK) {
        *remaining -= 2;
        *next += 2;
    }
    return status;
}

const char *
Quz_RelationObjVersion()
{
    return rcsid;
}

// The Relation kind of attributes: values that hold relations of the
// attribute's heading.

namespace {

Quz_Relation *
heldRelation(Tcl_Obj *value, const char *function)
{
    Quz_Relation *relation = Quz_RelationObjGet(nullptr, value);
    if (relation == nullptr) {
        Quz_Panic(function, "cannot convert to relation");
    }
    return relation;
}

Quz_Attribute *
relationTypeFromWords(Tcl_Interp *interp, const char *name, Tcl_Obj *const *words, Quz_ErrorInfo *errorInfo)
{
    Quz_RelationHeading *heading = Quz_RelationHeadingNewFromObjs(interp, words[0], words[1], errorInfo);
    return heading ? Quz_AttributeNewRelationType(name, heading) : nullptr;
}

void
holdRelationHeading(Quz_Attribute *attr)
{
    Quz_RelationHeadingReference(attr->heading.relationHeading);
}

void
releaseRelationHeading(Quz_Attribute *attr)
{
    Quz_RelationHeadingUnreference(attr->heading.relationHeading);
}

int
relationTypeEqual(const Quz_Attribute *a, const Quz_Attribute *b)
{
    return Quz_RelationHeadingEqual(a->heading.relationHeading, b->heading.relationHeading);
}

int
relationNestingDepth(const Quz_Attribute *attr)
{
    return 1 + Quz_TupleHeadingNestingDepth(attr->heading.relationHeading->tupleHeading);
}

void
relationTypeText(Quz_TextSink &sink, const Quz_Attribute *attr, Quz_AttributeTypeScanFlags *flags)
{
    sink.put('{');
    Quz_RelationHeadingText(sink, attr->heading.relationHeading, flags);
    sink.put('}');
}

// An object already holding a relation of the attribute's heading in the
// attribute's order is kept; one holding an equal heading in another order
// is rebuilt on the attribute's heading; anything else is read from its
// text.
int
convertRelationValue(Tcl_Interp *interp, const Quz_Attribute *attr, Tcl_Obj *value, Quz_ErrorInfo *errorInfo,
                     Tcl_Obj **storeObj)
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
            *storeObj = Quz_AttributeCanonicalCompound(
                value, [relation] { return Quz_RelationStringOf(relation); },
                [relation] { return Quz_RelationObjNew(Quz_RelationShallowCopy(relation)); });
            return TCL_OK;
        }
        if (orderMap != nullptr) {
            Quz_Relation *copy = Quz_RelationNew(heading);
            Quz_RelationReserve(copy, Quz_RelationCardinality(relation));
            for (Quz_RelationIter t = Quz_RelationBegin(relation); t != Quz_RelationEnd(relation); ++t) {
                Quz_RelationPushBack(copy, Quz_TupleDupOrdered(*t, heading->tupleHeading, orderMap), nullptr);
            }
            Quz_IntVectorDelete(orderMap);
            *storeObj = Quz_RelationObjNew(copy);
            return TCL_OK;
        }
    }
    return Quz_AttributeReadCompound(value, storeObj, [heading, interp, errorInfo](Tcl_Obj *source, Tcl_Obj *dest) {
        return Quz_RelationObjConvert(heading, interp, source, dest, errorInfo);
    });
}

int
relationValuesEqual(const Quz_Attribute *, Tcl_Obj *v1, Tcl_Obj *v2)
{
    return Quz_RelationEqual(heldRelation(v1, "Quz_AttributeValueEqual"), heldRelation(v2, "Quz_AttributeValueEqual")) == 1;
}

// Relations order by their cardinality.
int
compareRelationValues(const Quz_Attribute *, Tcl_Obj *v1, Tcl_Obj *v2)
{
    Quz_Relation *r1 = Quz_RelationObjGet(nullptr, v1);
    Quz_Relation *r2 = Quz_RelationObjGet(nullptr, v2);
    if (r1 == nullptr || r2 == nullptr) {
        // Its text is fixed word for word, so it does not go through QUZ_PANIC.
        Tcl_Panic("Quz_TupleCompare: cannot convert to Relation");
    }
    return Quz_RelationCardinality(r1) - Quz_RelationCardinality(r2);
}

// The tuples' encodings as a set, so that their order does not count.
void
appendRelationKey(const Quz_Attribute *, Tcl_Obj *value, Tcl_DString *key)
{
    Quz_Relation *relation = heldRelation(value, "Quz_AttributeAppendKey");
    Quz_TupleKeyOrder order(relation->heading->tupleHeading);
    Quz_KeySet tuples;
    Tcl_DString tupleKey;
    Tcl_DStringInit(&tupleKey);
    for (Quz_RelationIter t = Quz_RelationBegin(relation); t != Quz_RelationEnd(relation); ++t) {
        Tcl_DStringSetLength(&tupleKey, 0);
        order.appendKey(*t, &tupleKey);
        tuples.add(&tupleKey);
    }
    Tcl_DStringFree(&tupleKey);
    tuples.appendTo(key);
}

void
relationValueText(Quz_TextSink &sink, const Quz_Attribute *attr, Tcl_Obj *value, Quz_AttributeTypeScanFlags *flags,
                  Quz_AttributeValueScanFlags *valueFlags)
{
    Quz_RelationBodyText(sink, heldRelation(value, "Quz_AttributeValueText"),
                         attr->heading.relationHeading->tupleHeading, flags, valueFlags);
}

Tcl_Obj *
relationValueObj(Tcl_Interp *interp, const Quz_Attribute *, Tcl_Obj *value)
{
    Quz_Relation *relation = Quz_RelationObjGet(interp, value);
    return relation ? Quz_TextResultObj(interp, Quz_RelationValueStringOf(relation)) : nullptr;
}

void *
relationHeldValue(Tcl_Obj *value)
{
    return Quz_RelationObjGet(nullptr, value);
}

Tcl_Obj *
newRelationValueObj(void *held)
{
    return Quz_RelationObjNew(static_cast<Quz_Relation *>(held));
}

} // namespace

const Quz_AttributeKind Quz_RelationKind = {
    Relation_Type,
    relationKeyword,
    3,                      // typeWords: the keyword, the heading and the identifiers
    &Quz_RelationObjType,
    relationTypeFromWords,
    holdRelationHeading,
    releaseRelationHeading,
    relationTypeEqual,
    relationNestingDepth,
    relationTypeText,
    convertRelationValue,
    relationValuesEqual,
    compareRelationValues,
    appendRelationKey,
    relationValueText,
    relationValueObj,
    relationHeldValue,
    newRelationValueObj,
};

// The object type's procedures.

namespace {

void
FreeRelationInternalRep(Tcl_Obj *obj)
{
    assert(obj->typePtr == &Quz_RelationObjType);
    Quz_RelationDelete(Quz_RelationObjRelation(obj));
    obj->internalRep.otherValuePtr = nullptr;
    obj->typePtr = nullptr;
}

void
DupRelationInternalRep(Tcl_Obj *src, Tcl_Obj *dup)
{
    assert(src->typePtr == &Quz_RelationObjType);
    dup->typePtr = &Quz_RelationObjType;
    dup->internalRep.otherValuePtr = Quz_RelationDup(Quz_RelationObjRelation(src));
}

void
UpdateStringOfRelation(Tcl_Obj *obj)
{
    obj->bytes = Quz_RelationStringOf(Quz_RelationObjRelation(obj));
    if (obj->bytes == nullptr) {
        Quz_TextTooLongPanic("UpdateStringOfRelation");
    }
    obj->length = static_cast<int>(std::strlen(obj->bytes));
}

// SetRelationFromAny --
//     Reads "Relation attributes identifiers body". Errors are published with
//     command "setfromany" and option "NONE".
int
SetRelationFromAny(Tcl_Interp *interp, Tcl_Obj *obj)
{
    Quz_ErrorInfo errorInfo(CMD_SETFROMANY, OPT_NONE);
    Quz_ValueTextParts parts;
    if (parts.split(interp, obj, relationKeyword, 3, &errorInfo) != TCL_OK) {
        return TCL_ERROR;
    }
    Quz_RelationHeading *heading = Quz_RelationHeadingNewFromObjs(interp, parts[0], parts[1], &errorInfo);
    if (heading == nullptr) {
        return TCL_ERROR;
    }
    return Quz_RelationObjConvert(heading, interp, parts[2], obj, &errorInfo);
}

} // namespace
