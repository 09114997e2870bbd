// quz_relationheading.cpp --
//
//     Relation headings: a tuple heading and one or more identifiers, each a
//     sorted integer vector of attribute positions, none a subset of
//     another. Also the identifiers of the headings that operators derive,
//     and the heading's text.

#include "quz_relationheading.h"

#include <cassert>
#include <cstring>

#include "quz_joinmap.h"
#include "quz_memory.h"
#include "quz_tupleobj.h"

const char relationKeyword[] = "Relation";

namespace {

const char rcsid[] = "quz_relationheading 0.8.5";
constexpr int relationKeywordLength = sizeof(relationKeyword) - 1;

bool
isSubsetOrSuperset(const Quz_IntVector *a, const Quz_IntVector *b)
{
    return Quz_IntVectorSubsetOf(a, b) || Quz_IntVectorSubsetOf(b, a);
}

// Quz_IsIdASubsetOf --
//     Sorts `id` in place, then tells whether it is a subset or superset of
//     (or equal to) an identifier already stored.
int
Quz_IsIdASubsetOf(Quz_RelationHeading *heading, Quz_IntVector *id)
{
    Quz_IntVectorSort(id);
    for (Quz_RelationIdIter i = Quz_RelationHeadingIdBegin(heading); i != Quz_RelationHeadingIdEnd(heading); ++i) {
        if (*i != nullptr && isSubsetOrSuperset(id, *i)) {
            return 1;
        }
    }
    return 0;
}

// Quz_IsForeignIdASubsetOf --
//     `id` holds positions of the join map's side `foreignSide`. Translated
//     through the map into the partner positions of the other side, whose
//     heading is `heading`, is it a subset or superset of one of heading's
//     identifiers? 0 when some attribute of `id` is not a join attribute.
//     Attributes correspond by their pairing, never by name: a pair may join
//     differently named attributes.
int
Quz_IsForeignIdASubsetOf(Quz_RelationHeading *heading, Quz_IntVector *id, Quz_JoinMap *joinMap, int foreignSide)
{
    Quz_IntVector *translated = Quz_IntVectorNewEmpty(Quz_IntVectorSize(id));
    for (Quz_IntVectorIter p = Quz_IntVectorBegin(id); p != Quz_IntVectorEnd(id); ++p) {
        int partner = Quz_JoinMapFindAttr(joinMap, foreignSide, *p);
        if (partner < 0) {
            Quz_IntVectorDelete(translated);
            return 0;
        }
        Quz_IntVectorPushBack(translated, partner);
    }
    int result = Quz_IsIdASubsetOf(heading, translated);
    Quz_IntVectorDelete(translated);
    return result;
}

// True when every attribute of `id` maps to -1 (it holds join attributes
// only); also true for the empty identifier.
int
Quz_IdContainsMappedAttr(Quz_IntVector *id, Quz_IntVector *attrMap)
{
    for (Quz_IntVectorIter p = Quz_IntVectorBegin(id); p != Quz_IntVectorEnd(id); ++p) {
        if (Quz_IntVectorFetch(attrMap, *p) != -1) {
            return 0;
        }
    }
    return 1;
}

// Appends the right-side identifier `id`, in result positions, to `newId`:
// kept attributes through `attrMap`, join attributes as their left partner.
void
Quz_AddJoinId(Quz_IntVector *newId, Quz_IntVector *id, Quz_JoinMap *joinMap, Quz_IntVector *attrMap)
{
    for (Quz_IntVectorIter p = Quz_IntVectorBegin(id); p != Quz_IntVectorEnd(id); ++p) {
        int mapped = Quz_IntVectorFetch(attrMap, *p);
        if (mapped >= 0) {
            Quz_IntVectorPushBack(newId, mapped);
        } else {
            int attrInr1 = Quz_JoinMapFindAttr(joinMap, 1, *p);
            assert(attrInr1 != -1);
            Quz_IntVectorSetAdd(newId, attrInr1);
        }
    }
}

// Whether a join attribute of the right-side identifier `id` is paired with
// a left attribute of another type. The join keeps the left partner in its
// place, and the join operators match such a pair by text, so equal left
// values may stand for right values that differ (a boolean true for the
// strings true and yes): the identifier, translated, is then no key of the
// join by itself.
bool
joinsAcrossTypes(Quz_RelationHeading *h1, Quz_RelationHeading *h2, Quz_IntVector *id, Quz_JoinMap *joinMap)
{
    for (Quz_IntVectorIter p = Quz_IntVectorBegin(id); p != Quz_IntVectorEnd(id); ++p) {
        int partner = Quz_JoinMapFindAttr(joinMap, 1, *p);
        if (partner >= 0 && !Quz_AttributeTypeEqual(Quz_TupleHeadingFetch(h1->tupleHeading, partner),
                                                    Quz_TupleHeadingFetch(h2->tupleHeading, *p))) {
            return true;
        }
    }
    return false;
}

// `id` with each position replaced by its entry in `attrMap`.
Quz_IntVector *
translateId(Quz_IntVector *id, Quz_IntVector *attrMap, Quz_IntVector *into = nullptr)
{
    Quz_IntVector *result = into ? into : Quz_IntVectorNewEmpty(Quz_IntVectorSize(id));
    for (Quz_IntVectorIter p = Quz_IntVectorBegin(id); p != Quz_IntVectorEnd(id); ++p) {
        Quz_IntVectorPushBack(result, Quz_IntVectorFetch(attrMap, *p));
    }
    return result;
}

// Offers `candidate` at slot `*added`; the heading takes it or it is deleted.
void
offerIdentifier(Quz_RelationHeading *heading, int *added, Quz_IntVector *candidate)
{
    if (Quz_RelationHeadingAddIdentifier(heading, *added, candidate)) {
        ++*added;
    } else {
        Quz_IntVectorDelete(candidate);
    }
}

// A heading on `tupleHeading` with the identifiers that `derive(id1, id2)`
// makes for each pair of an identifier of h1 (outer) and one of h2, in slot
// order, offered in turn: null offers none, and a rejected one is deleted.
// Its idCount is the number taken, possibly 0.
template <typename Derive>
Quz_RelationHeading *
pairedIdentifiers(Quz_TupleHeading *tupleHeading, Quz_RelationHeading *h1, Quz_RelationHeading *h2,
                  const Derive &derive)
{
    Quz_RelationHeading *heading = Quz_RelationHeadingNew(tupleHeading, h1->idCount * h2->idCount);
    int added = 0;
    for (int i = 0; i < h1->idCount; ++i) {
        for (int j = 0; j < h2->idCount; ++j) {
            Quz_IntVector *candidate = derive(h1->identifiers[i], h2->identifiers[j]);
            if (candidate != nullptr) {
                offerIdentifier(heading, &added, candidate);
            }
        }
    }
    heading->idCount = added;
    return heading;
}

// Appends the attributes of `side` to `tupleHeading`, recording in the new
// map -1 for join attributes (offset `side` of the join map) and the result
// position for the others. Null with DUPLICATE_ATTR recorded on a clash.
Quz_IntVector *
appendKeptAttributes(Quz_TupleHeading *tupleHeading, Quz_RelationHeading *side, Quz_JoinMap *joinMap,
                     int offset, Quz_ErrorInfo *errorInfo)
{
    int degree = Quz_RelationHeadingDegree(side);
    Quz_IntVector *attrMap = Quz_JoinMapAttrMap(joinMap, offset, degree);
    for (int i = 0; i < degree; ++i) {
        if (Quz_IntVectorFetch(attrMap, i) == 0) {
            Quz_IntVectorStore(attrMap, i, -1);
            continue;
        }
        Quz_Attribute *attr = Quz_TupleHeadingFetch(side->tupleHeading, i);
        Quz_Attribute *copy = Quz_AttributeDup(attr);
        Quz_TupleHeadingIter pos = Quz_TupleHeadingPushBack(tupleHeading, copy);
        if (pos == Quz_TupleHeadingEnd(tupleHeading)) {
            Quz_AttributeDelete(copy);
            Quz_ErrorInfoSetError(errorInfo, DUPLICATE_ATTR, attr->name);
            Quz_IntVectorDelete(attrMap);
            return nullptr;
        }
        Quz_IntVectorStore(attrMap, i, static_cast<int>(pos - Quz_TupleHeadingBegin(tupleHeading)));
    }
    return attrMap;
}

Quz_IntVector *
allPositions(int degree)
{
    Quz_IntVector *id = Quz_IntVectorNew(degree, 0);
    Quz_IntVectorFillConsecutive(id, 0);
    return id;
}

} // namespace

Quz_RelationHeading *
Quz_RelationHeadingNew(Quz_TupleHeading *tupleHeading, int idCount)
{
    assert(idCount > 0);
    size_t size = sizeof(Quz_RelationHeading) + sizeof(Quz_IntVector *) * idCount;
    Quz_RelationHeading *heading = static_cast<Quz_RelationHeading *>(Quz_AllocZero(size));
    heading->refCount = 0;
    heading->tupleHeading = tupleHeading;
    heading->idCount = idCount;
    heading->identifiers = reinterpret_cast<Quz_IntVector **>(heading + 1);
    Quz_TupleHeadingReference(tupleHeading);
    return heading;
}

Quz_RelationIdIter Quz_RelationHeadingIdBegin(Quz_RelationHeading *heading) { return heading->identifiers; }
Quz_RelationIdIter Quz_RelationHeadingIdEnd(Quz_RelationHeading *heading) { return heading->identifiers + heading->idCount; }

int
Quz_RelationHeadingDegree(const Quz_RelationHeading *heading)
{
    return Quz_TupleHeadingSize(heading->tupleHeading);
}

Quz_RelationHeading *
Quz_RelationHeadingDup(Quz_RelationHeading *heading)
{
    Quz_RelationHeading *copy = Quz_RelationHeadingNew(Quz_TupleHeadingDup(heading->tupleHeading), heading->idCount);
    for (int i = 0; i < heading->idCount; ++i) {
        copy->identifiers[i] = heading->identifiers[i] ? Quz_IntVectorDup(heading->identifiers[i]) : nullptr;
    }
    return copy;
}

void
Quz_RelationHeadingReference(Quz_RelationHeading *heading)
{
    ++heading->refCount;
}

void
Quz_RelationHeadingUnreference(Quz_RelationHeading *heading)
{
    if (heading != nullptr && --heading->refCount <= 0) {
        Quz_RelationHeadingDelete(heading);
    }
}

void
Quz_RelationHeadingDelete(Quz_RelationHeading *heading)
{
    assert(heading->refCount <= 0);
    // Operators that lower idCount fill slots in order, so no identifier
    // lies beyond it; null slots are skipped.
    for (int i = 0; i < heading->idCount; ++i) {
        Quz_IntVectorDelete(heading->identifiers[i]);
    }
    Quz_TupleHeadingUnreference(heading->tupleHeading);
    Quz_Free(heading);
}

// Quz_RelationHeadingAddIdentifier --
// Results:
//     1 when the heading took `id` into slot `idNum`; 0 when `id` is a subset
//     or superset of a stored identifier (the caller keeps `id`).
int
Quz_RelationHeadingAddIdentifier(Quz_RelationHeading *heading, int idNum, Quz_IntVector *id)
{
    assert(idNum < heading->idCount);
    assert(heading->identifiers[idNum] == nullptr);
    if (Quz_IsIdASubsetOf(heading, id)) {
        return 0;
    }
    heading->identifiers[idNum] = id;
    return 1;
}

int
Quz_RelationHeadingFindIdentifier(Quz_RelationHeading *heading, Quz_IntVector *attrSet)
{
    assert(heading->idCount >= 1);
    int size = Quz_IntVectorSize(attrSet);
    if (size == 1) {
        // The common lookup by one attribute: no set comparison.
        int attr = *Quz_IntVectorBegin(attrSet);
        for (int i = 0; i < heading->idCount; ++i) {
            Quz_IntVector *id = heading->identifiers[i];
            if (id != nullptr && Quz_IntVectorSize(id) == 1 && *Quz_IntVectorBegin(id) == attr) {
                return i;
            }
        }
        return -1;
    }
    for (int i = 0; i < heading->idCount; ++i) {
        Quz_IntVector *id = heading->identifiers[i];
        if (id != nullptr && Quz_IntVectorSize(id) == Quz_IntVectorSize(attrSet) &&
            Quz_IntVectorSubsetOf(attrSet, id)) {
            return i;
        }
    }
    return -1;
}

int
Quz_RelationHeadingEqual(Quz_RelationHeading *h1, Quz_RelationHeading *h2)
{
    if (h1 == h2) {
        return 1;
    }
    if (!Quz_TupleHeadingEqual(h1->tupleHeading, h2->tupleHeading) || h1->idCount != h2->idCount) {
        return 0;
    }
    for (int i = 0; i < h1->idCount; ++i) {
        Quz_IntVector *mapped = Quz_IntVectorDup(h1->identifiers[i]);
        Quz_TupleHeadingMapIndices(h1->tupleHeading, mapped, h2->tupleHeading);
        int found = Quz_RelationHeadingFindIdentifier(h2, mapped);
        Quz_IntVectorDelete(mapped);
        if (found < 0) {
            return 0;
        }
    }
    return 1;
}

int
Quz_RelationHeadingMatch(Quz_RelationHeading *h1, Quz_RelationHeading *h2, Quz_ErrorInfo *errorInfo)
{
    if (Quz_RelationHeadingEqual(h1, h2)) {
        return 1;
    }
    char *text = Quz_RelationHeadingStringOf(h2);
    Quz_ErrorInfoSetError(errorInfo, HEADING_NOT_EQUAL, text ? text : quzTextTooLong);
    Tcl_Free(text);
    return 0;
}

Quz_RelationHeading *
Quz_RelationHeadingNewDefaultId(Quz_TupleHeading *tupleHeading)
{
    Quz_RelationHeading *heading = Quz_RelationHeadingNew(tupleHeading, 1);
    int status = Quz_RelationHeadingAddIdentifier(heading, 0, allPositions(Quz_TupleHeadingSize(tupleHeading)));
    assert(status != 0);
    (void)status;
    return heading;
}

// Quz_RelationHeadingExtend --
//     The heading of `heading`'s relations extended by the attributes that
//     `newTupleHeading` has after heading's own (it begins with them, in
//     heading's order). The identifiers are copied and `addIdCount` empty
//     slots follow them, last, for the caller to fill.
//     A heading of degree zero has only the empty identifier, of which every
//     identifier the caller adds would be a superset: without extra slots its
//     place goes to one identifier of all the new attributes; with them, the
//     heading has just the extra slots.
Quz_RelationHeading *
Quz_RelationHeadingExtend(Quz_RelationHeading *heading, Quz_TupleHeading *newTupleHeading, int addIdCount)
{
    if (Quz_RelationHeadingDegree(heading) == 0) {
        if (addIdCount > 0) {
            return Quz_RelationHeadingNew(newTupleHeading, addIdCount);
        }
        return Quz_RelationHeadingNewDefaultId(newTupleHeading);
    }
    Quz_RelationHeading *extHeading = Quz_RelationHeadingNew(newTupleHeading, heading->idCount + addIdCount);
    for (int i = 0; i < heading->idCount; ++i) {
        extHeading->identifiers[i] = Quz_IntVectorDup(heading->identifiers[i]);
    }
    return extHeading;
}

// Quz_RelationHeadingIdOneShort --
//     Whether some identifier of `heading` holds every position of `attrSet`
//     and exactly one position more.
int
Quz_RelationHeadingIdOneShort(Quz_RelationHeading *heading, Quz_IntVector *attrSet)
{
    for (Quz_RelationIdIter id = Quz_RelationHeadingIdBegin(heading); id != Quz_RelationHeadingIdEnd(heading); ++id) {
        if (Quz_IntVectorSize(*id) == Quz_IntVectorSize(attrSet) + 1 && Quz_IntVectorSubsetOf(attrSet, *id)) {
            return 1;
        }
    }
    return 0;
}

// Quz_RelationHeadingTag --
//     The heading of a numbering of `heading`'s relations: extended to
//     `newTupleHeading`, whose last attribute holds the numbers, with one
//     identifier more: that attribute alone or, given `within` (positions
//     one short of an identifier, Quz_RelationHeadingIdOneShort), the
//     attributes of `within` and that attribute. The one identifier that can
//     make the new one redundant is the empty one (a relation of at most one
//     tuple); the heading then keeps it alone.
// Results:
//     A new heading with refCount 0.
Quz_RelationHeading *
Quz_RelationHeadingTag(Quz_RelationHeading *heading, Quz_TupleHeading *newTupleHeading, Quz_IntVector *within)
{
    Quz_RelationHeading *tagHeading = Quz_RelationHeadingExtend(heading, newTupleHeading, 1);
    Quz_IntVector *id = within ? Quz_IntVectorDup(within) : Quz_IntVectorNewEmpty(1);
    Quz_IntVectorPushBack(id, Quz_TupleHeadingSize(newTupleHeading) - 1);
    int last = tagHeading->idCount - 1;
    if (!Quz_RelationHeadingAddIdentifier(tagHeading, last, id)) {
        Quz_IntVectorDelete(id);
        tagHeading->idCount = last;
    }
    return tagHeading;
}

Quz_RelationHeading *
Quz_RelationHeadingUnion(Quz_RelationHeading *h1, Quz_RelationHeading *h2)
{
    Quz_TupleHeading *tupleHeading = Quz_TupleHeadingUnion(h1->tupleHeading, h2->tupleHeading);
    if (tupleHeading == nullptr) {
        return nullptr;
    }
    Quz_RelationHeading *heading = Quz_RelationHeadingNew(tupleHeading, h1->idCount * h2->idCount);
    int degree1 = Quz_RelationHeadingDegree(h1);
    int slot = 0;
    for (int i = 0; i < h1->idCount; ++i) {
        for (int j = 0; j < h2->idCount; ++j) {
            Quz_IntVector *id = Quz_IntVectorDup(h1->identifiers[i]);
            for (Quz_IntVectorIter p = Quz_IntVectorBegin(h2->identifiers[j]); p != Quz_IntVectorEnd(h2->identifiers[j]); ++p) {
                Quz_IntVectorPushBack(id, *p + degree1);
            }
            int added = Quz_RelationHeadingAddIdentifier(heading, slot++, id);
            assert(added == 1);
            (void)added;
        }
    }
    return heading;
}

Quz_RelationHeading *
Quz_RelationHeadingSubset(Quz_RelationHeading *heading, Quz_IntVector *attrSet)
{
    Quz_TupleHeading *subTupleHeading = Quz_TupleHeadingSubset(heading->tupleHeading, attrSet);
    Quz_IntVector *idNums = Quz_IntVectorNewEmpty(heading->idCount);
    for (int i = 0; i < heading->idCount; ++i) {
        if (Quz_IntVectorSubsetOf(heading->identifiers[i], attrSet)) {
            Quz_IntVectorPushBack(idNums, i);
        }
    }
    Quz_RelationHeading *result = Quz_RelationHeadingIdSubset(heading, subTupleHeading, idNums, attrSet);
    Quz_IntVectorDelete(idNums);
    return result;
}

Quz_RelationHeading *
Quz_RelationHeadingIdSubset(Quz_RelationHeading *heading, Quz_TupleHeading *subTupleHeading, Quz_IntVector *idNums,
                            Quz_IntVector *attrSet)
{
    if (Quz_IntVectorEmpty(idNums)) {
        return Quz_RelationHeadingNewDefaultId(subTupleHeading);
    }
    Quz_RelationHeading *result = Quz_RelationHeadingNew(subTupleHeading, Quz_IntVectorSize(idNums));
    int slot = 0;
    for (Quz_IntVectorIter n = Quz_IntVectorBegin(idNums); n != Quz_IntVectorEnd(idNums); ++n) {
        Quz_IntVector *id = Quz_IntVectorDup(heading->identifiers[*n]);
        for (Quz_IntVectorIter p = Quz_IntVectorBegin(id); p != Quz_IntVectorEnd(id); ++p) {
            int found = Quz_IntVectorIndexOf(attrSet, *p);
            assert(found != -1);
            *p = found;
        }
        int status = Quz_RelationHeadingAddIdentifier(result, slot++, id);
        assert(status != 0);
        (void)status;
    }
    return result;
}

// Quz_RelationHeadingJoin --
// Results:
//     The heading of the join of h1 and h2 over the join map, with *attrMap
//     mapping h2's positions to result positions (-1 for join attributes);
//     or null with DUPLICATE_ATTR recorded and *attrMap null.
Quz_RelationHeading *
Quz_RelationHeadingJoin(Quz_RelationHeading *h1, Quz_RelationHeading *h2, Quz_JoinMap *joinMap,
                        Quz_IntVector **attrMap, Quz_ErrorInfo *errorInfo)
{
    int degree1 = Quz_RelationHeadingDegree(h1);
    Quz_TupleHeading *tupleHeading =
        Quz_TupleHeadingNew(degree1 + Quz_RelationHeadingDegree(h2) - Quz_JoinMapAttrSize(joinMap));
    Quz_TupleHeadingAppend(h1->tupleHeading, Quz_TupleHeadingBegin(h1->tupleHeading),
                           Quz_TupleHeadingEnd(h1->tupleHeading), tupleHeading);
    *attrMap = appendKeptAttributes(tupleHeading, h2, joinMap, 1, errorInfo);
    if (*attrMap == nullptr) {
        Quz_TupleHeadingDelete(tupleHeading);
        return nullptr;
    }
    Quz_IntVector *map = *attrMap;
    return pairedIdentifiers(tupleHeading, h1, h2, [h1, h2, joinMap, map](Quz_IntVector *id1, Quz_IntVector *id2) {
        if (Quz_IsForeignIdASubsetOf(h1, id2, joinMap, 1)) {
            return Quz_IntVectorDup(id1);
        }
        Quz_IntVector *candidate;
        if (Quz_IsForeignIdASubsetOf(h2, id1, joinMap, 0) && !joinsAcrossTypes(h1, h2, id2, joinMap)) {
            candidate = Quz_IntVectorNewEmpty(Quz_IntVectorSize(id2));
        } else {
            candidate = Quz_IntVectorDup(id1);
        }
        Quz_AddJoinId(candidate, id2, joinMap, map);
        return candidate;
    });
}

// Quz_RelationHeadingCompose --
//     A join heading without the join attributes of either side. The
//     identifiers of a pair are built only from attributes present in the
//     result: a pair whose identifier holds some, but not all, of its side's
//     join attributes contributes nothing, since those attributes have no
//     place in the result. When no pair contributes, all result attributes
//     form the single identifier.
Quz_RelationHeading *
Quz_RelationHeadingCompose(Quz_RelationHeading *h1, Quz_RelationHeading *h2, Quz_JoinMap *joinMap,
                           Quz_IntVector **attrMap1, Quz_IntVector **attrMap2, Quz_ErrorInfo *errorInfo)
{
    int pairs = Quz_JoinMapAttrSize(joinMap);
    Quz_TupleHeading *tupleHeading =
        Quz_TupleHeadingNew(Quz_RelationHeadingDegree(h1) + Quz_RelationHeadingDegree(h2) - 2 * pairs);
    *attrMap1 = appendKeptAttributes(tupleHeading, h1, joinMap, 0, errorInfo);
    *attrMap2 = *attrMap1 ? appendKeptAttributes(tupleHeading, h2, joinMap, 1, errorInfo) : nullptr;
    if (*attrMap2 == nullptr) {
        Quz_IntVectorDelete(*attrMap1);
        *attrMap1 = nullptr;
        Quz_TupleHeadingDelete(tupleHeading);
        return nullptr;
    }
    auto partlyJoined = [](Quz_IntVector *id, Quz_IntVector *map) {
        bool someDropped = false;
        for (Quz_IntVectorIter p = Quz_IntVectorBegin(id); p != Quz_IntVectorEnd(id); ++p) {
            someDropped |= Quz_IntVectorFetch(map, *p) == -1;
        }
        return someDropped && !Quz_IdContainsMappedAttr(id, map);
    };
    Quz_IntVector *map1 = *attrMap1;
    Quz_IntVector *map2 = *attrMap2;
    // One side's identifier alone, when none of it is dropped partly.
    auto whole = [&partlyJoined](Quz_IntVector *id, Quz_IntVector *map) {
        return partlyJoined(id, map) ? nullptr : translateId(id, map);
    };
    Quz_RelationHeading *heading = pairedIdentifiers(
        tupleHeading, h1, h2, [&](Quz_IntVector *id1, Quz_IntVector *id2) -> Quz_IntVector * {
            bool c1 = Quz_IdContainsMappedAttr(id1, map1);
            bool c2 = Quz_IdContainsMappedAttr(id2, map2);
            if (c1 && c2) {
                return nullptr;
            }
            if (c1) {
                return whole(id2, map2);
            }
            if (c2 || Quz_IsForeignIdASubsetOf(h1, id2, joinMap, 1)) {
                return whole(id1, map1);
            }
            if (Quz_IsForeignIdASubsetOf(h2, id1, joinMap, 0)) {
                return whole(id2, map2);
            }
            if (partlyJoined(id1, map1) || partlyJoined(id2, map2)) {
                return nullptr;
            }
            return translateId(id2, map2, translateId(id1, map1));
        });
    if (heading->idCount == 0) {
        heading->idCount = 1;
        int status = Quz_RelationHeadingAddIdentifier(heading, 0, allPositions(Quz_TupleHeadingSize(tupleHeading)));
        assert(status != 0);
        (void)status;
    }
    return heading;
}

// Text.

namespace {

// An identifier is written bare only when it has one attribute whose name
// needs no quoting; otherwise it is braced, so that the text reads back as
// the same identifier (a braced single name like {a b} would read back as two
// attributes, and {} as none).
bool
isBareIdentifier(Quz_IntVector *id, const Quz_AttributeTypeScanFlags *names, Quz_TupleHeading *tupleHeading)
{
    if (Quz_IntVectorSize(id) != 1) {
        return false;
    }
    int position = Quz_IntVectorFront(id);
    const char *name = Quz_TupleHeadingFetch(tupleHeading, position)->name;
    return name[0] != '\0' && names[position].name.length == static_cast<int>(std::strlen(name));
}

// The identifier list, its names quoted as the attribute list before it
// quoted them (`names` are its records).
void
identifiersText(Quz_TextSink &sink, Quz_RelationHeading *heading, const Quz_AttributeTypeScanFlags *names)
{
    Quz_TupleHeading *tupleHeading = heading->tupleHeading;
    bool wrap = heading->idCount > 1 || !isBareIdentifier(heading->identifiers[0], names, tupleHeading);
    if (wrap) {
        sink.put('{');
    }
    for (int i = 0; i < heading->idCount; ++i) {
        Quz_IntVector *id = heading->identifiers[i];
        bool bare = isBareIdentifier(id, names, tupleHeading);
        if (i > 0) {
            sink.put(' ');
        }
        if (!bare) {
            sink.put('{');
        }
        for (Quz_IntVectorIter a = Quz_IntVectorBegin(id); a != Quz_IntVectorEnd(id); ++a) {
            if (a != Quz_IntVectorBegin(id)) {
                sink.put(' ');
            }
            sink.measuredElement(Quz_TupleHeadingFetch(tupleHeading, *a)->name, -1, &names[*a].name);
        }
        if (!bare) {
            sink.put('}');
        }
    }
    if (wrap) {
        sink.put('}');
    }
}

} // namespace

void
Quz_RelationHeadingText(Quz_TextSink &sink, Quz_RelationHeading *heading, Quz_AttributeTypeScanFlags *flags)
{
    sink.literal(relationKeyword, relationKeywordLength);
    sink.put(' ');
    Quz_TupleHeadingAttrsText(sink, heading->tupleHeading, flags);
    sink.put(' ');
    identifiersText(sink, heading, flags->children);
}

char *
Quz_RelationHeadingStringOf(Quz_RelationHeading *heading)
{
    Quz_TextScan scan;
    return Quz_TextOf([heading, &scan](Quz_TextSink &sink) { Quz_RelationHeadingText(sink, heading, &scan.types); });
}

void
Quz_RelationHeadingPrint(Quz_RelationHeading *heading, const char *format, FILE *file)
{
    char *text = Quz_RelationHeadingStringOf(heading);
    std::fprintf(file, format, text ? text : quzTextTooLong);
    Tcl_Free(text);
}

const char *
Quz_RelationHeadingVersion()
{
    return rcsid;
}
