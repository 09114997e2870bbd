// quz_relationops.cpp --
//
//     The relational operators other than the joins: union, intersection,
//     difference, product, projection, division, grouping, ungrouping and
//     transitive closure. Each makes a new relation and leaves its operands
//     as they are; results share tuples and value objects with the
//     operands. This module owns no data; it owns the rules by which each
//     result's heading and identifiers are derived.

#include "quz_relationops.h"

#include <cassert>
#include <climits>
#include <cstdint>
#include <vector>

#include "quz_keyindex.h"
#include "quz_memory.h"

namespace {

// The number of slots to reserve for `count` tuples; counts beyond the
// tuple vector's range are left to growth.
int
reservation(long long count)
{
    return count > INT_MAX ? 0 : static_cast<int>(count);
}

// Intersect and Minus: the tuples of r1 that r2 holds (`keepFound`) or
// does not hold, in r1's order.
Quz_Relation *
filterByMembership(Quz_Relation *r1, Quz_Relation *r2, Quz_ErrorInfo *errorInfo, bool keepFound)
{
    if (!Quz_RelationHeadingMatch(r1->heading, r2->heading, errorInfo)) {
        return nullptr;
    }
    Quz_IntVectorOwner orderMap(Quz_TupleHeadingNewOrderMap(r2->heading->tupleHeading, r1->heading->tupleHeading));
    Quz_Relation *result = Quz_RelationNew(r1->heading);
    for (Quz_RelationIter t = Quz_RelationBegin(r1); t != Quz_RelationEnd(r1); ++t) {
        if ((Quz_RelationFind(r2, 0, *t, orderMap.get()) != Quz_RelationEnd(r2)) == keepFound) {
            Quz_RelationAppendUnique(result, *t);
        }
    }
    return result;
}

bool
isIdentity(Quz_IntVector *attrSet, int degree)
{
    if (Quz_IntVectorSize(attrSet) != degree) {
        return false;
    }
    for (int i = 0; i < degree; ++i) {
        if (Quz_IntVectorFetch(attrSet, i) != i) {
            return false;
        }
    }
    return true;
}

// Whether `attrSet` holds all of some identifier of `heading`.
bool
keepsIdentifier(Quz_RelationHeading *heading, Quz_IntVector *attrSet)
{
    for (Quz_RelationIdIter id = Quz_RelationHeadingIdBegin(heading); id != Quz_RelationHeadingIdEnd(heading); ++id) {
        if (Quz_IntVectorSubsetOf(*id, attrSet)) {
            return true;
        }
    }
    return false;
}

// For every position of `degree` attributes: its index among the positions
// not in `excluded` (those keep their order), or -1 for an excluded one.
Quz_IntVector *
positionsWithout(int degree, Quz_IntVector *excluded)
{
    Quz_IntVector *map = Quz_IntVectorNew(degree, -1);
    int next = 0;
    for (int i = 0; i < degree; ++i) {
        if (Quz_IntVectorIndexOf(excluded, i) < 0) {
            Quz_IntVectorStore(map, i, next++);
        }
    }
    return map;
}

// Grouping: the inner heading, the grouped attributes with each input
// identifier's part inside them.
Quz_RelationHeading *
groupInnerHeading(Quz_RelationHeading *heading, Quz_IntVector *grpAttrs)
{
    Quz_TupleHeading *inner = Quz_TupleHeadingSubset(heading->tupleHeading, grpAttrs);
    int sharing = 0;
    for (Quz_RelationIdIter id = Quz_RelationHeadingIdBegin(heading); id != Quz_RelationHeadingIdEnd(heading); ++id) {
        sharing += Quz_IntVectorContainsAny(grpAttrs, *id);
    }
    if (sharing == 0) {
        return Quz_RelationHeadingNewDefaultId(inner);
    }
    Quz_RelationHeading *result = Quz_RelationHeadingNew(inner, sharing);
    int added = 0;
    for (Quz_RelationIdIter id = Quz_RelationHeadingIdBegin(heading); id != Quz_RelationHeadingIdEnd(heading); ++id) {
        if (Quz_IntVectorContainsAny(grpAttrs, *id)) {
            Quz_IntVector *part = Quz_IntVectorIntersect(*id, grpAttrs);
            Quz_TupleHeadingMapIndices(heading->tupleHeading, part, inner);
            if (Quz_RelationHeadingAddIdentifier(result, added, part)) {
                ++added;
            } else {
                Quz_IntVectorDelete(part);
            }
        }
    }
    result->idCount = added;
    return result;
}

// Grouping: the outer heading. An input identifier carries over only when
// it is disjoint from the grouped attributes: one with attributes on both
// sides would merge tuples that differ outside it. Without any, the outer
// attributes other than the new one form the identifier.
Quz_RelationHeading *
groupOuterHeading(Quz_RelationHeading *heading, Quz_IntVector *outerOf, const char *newAttrName,
                  Quz_RelationHeading *innerHeading)
{
    int degree = Quz_RelationHeadingDegree(heading);
    Quz_TupleHeading *outer = Quz_TupleHeadingNew(degree - Quz_RelationHeadingDegree(innerHeading) + 1);
    for (int i = 0; i < degree; ++i) {
        if (Quz_IntVectorFetch(outerOf, i) >= 0) {
            Quz_TupleHeadingPushBack(outer, Quz_AttributeDup(Quz_TupleHeadingFetch(heading->tupleHeading, i)));
        }
    }
    Quz_TupleHeadingPushBack(outer, Quz_AttributeNewRelationType(newAttrName, innerHeading));
    auto disjoint = [outerOf](Quz_IntVector *id) {
        for (Quz_IntVectorIter p = Quz_IntVectorBegin(id); p != Quz_IntVectorEnd(id); ++p) {
            if (Quz_IntVectorFetch(outerOf, *p) < 0) {
                return false;
            }
        }
        return true;
    };
    int carried = 0;
    for (Quz_RelationIdIter id = Quz_RelationHeadingIdBegin(heading); id != Quz_RelationHeadingIdEnd(heading); ++id) {
        carried += disjoint(*id);
    }
    if (carried == 0) {
        Quz_RelationHeading *result = Quz_RelationHeadingNew(outer, 1);
        Quz_IntVector *rest = Quz_IntVectorNew(Quz_TupleHeadingSize(outer) - 1, 0);
        Quz_IntVectorFillConsecutive(rest, 0);
        int status = Quz_RelationHeadingAddIdentifier(result, 0, rest);
        assert(status != 0);
        (void)status;
        return result;
    }
    Quz_RelationHeading *result = Quz_RelationHeadingNew(outer, carried);
    int added = 0;
    for (Quz_RelationIdIter id = Quz_RelationHeadingIdBegin(heading); id != Quz_RelationHeadingIdEnd(heading); ++id) {
        if (disjoint(*id)) {
            Quz_IntVector *mapped = Quz_IntVectorDup(*id);
            for (Quz_IntVectorIter p = Quz_IntVectorBegin(mapped); p != Quz_IntVectorEnd(mapped); ++p) {
                *p = Quz_IntVectorFetch(outerOf, *p);
            }
            if (Quz_RelationHeadingAddIdentifier(result, added, mapped)) {
                ++added;
            } else {
                Quz_IntVectorDelete(mapped);
            }
        }
    }
    result->idCount = added;
    return result;
}

// Ungrouping: the identifiers of the result. An outer identifier that holds
// the ungrouped attribute contributes nothing, since tuples of different
// inner relations may agree on the rest of it; without any pair, all
// attributes identify the result.
Quz_RelationHeading *
ungroupHeading(Quz_RelationHeading *heading, int u, Quz_RelationHeading *inner, Quz_TupleHeading *tupleHeading)
{
    int shift = Quz_RelationHeadingDegree(heading) - 1;
    Quz_RelationHeading *result = Quz_RelationHeadingNew(tupleHeading, heading->idCount * inner->idCount);
    int added = 0;
    for (Quz_RelationIdIter id = Quz_RelationHeadingIdBegin(heading); id != Quz_RelationHeadingIdEnd(heading); ++id) {
        if (Quz_IntVectorIndexOf(*id, u) >= 0) {
            continue;
        }
        for (Quz_RelationIdIter jd = Quz_RelationHeadingIdBegin(inner); jd != Quz_RelationHeadingIdEnd(inner); ++jd) {
            Quz_IntVector *candidate = Quz_IntVectorNewEmpty(Quz_IntVectorSize(*id) + Quz_IntVectorSize(*jd));
            for (Quz_IntVectorIter p = Quz_IntVectorBegin(*id); p != Quz_IntVectorEnd(*id); ++p) {
                Quz_IntVectorPushBack(candidate, *p > u ? *p - 1 : *p);
            }
            for (Quz_IntVectorIter p = Quz_IntVectorBegin(*jd); p != Quz_IntVectorEnd(*jd); ++p) {
                Quz_IntVectorPushBack(candidate, *p + shift);
            }
            if (Quz_RelationHeadingAddIdentifier(result, added, candidate)) {
                ++added;
            } else {
                Quz_IntVectorDelete(candidate);
            }
        }
    }
    if (added == 0) {
        Quz_IntVector *all = Quz_IntVectorNew(Quz_TupleHeadingSize(tupleHeading), 0);
        Quz_IntVectorFillConsecutive(all, 0);
        int status = Quz_RelationHeadingAddIdentifier(result, 0, all);
        assert(status != 0);
        (void)status;
        added = 1;
    }
    result->idCount = added;
    return result;
}

// A square matrix of bits, 64 cells a word, one row after another.
class BitMatrix {
public:
    explicit BitMatrix(int n)
        : words_((n + 63) / 64), bits_(static_cast<uint64_t *>(Quz_AllocZero(sizeof(uint64_t) * rowWords(n) * n)))
    {
    }
    ~BitMatrix() { Quz_Free(bits_); }
    BitMatrix(const BitMatrix &) = delete;
    BitMatrix &operator=(const BitMatrix &) = delete;

    void set(int i, int j) { row(i)[j / 64] |= uint64_t(1) << (j % 64); }
    bool test(int i, int j) const { return (row(i)[j / 64] >> (j % 64)) & 1; }
    // Row i gains every cell of row k.
    void orRow(int i, int k)
    {
        uint64_t *to = row(i);
        const uint64_t *from = row(k);
        for (size_t w = 0; w < words_; ++w) {
            to[w] |= from[w];
        }
    }

private:
    static size_t rowWords(int n) { return (static_cast<size_t>(n) + 63) / 64; }
    uint64_t *row(int i) const { return bits_ + words_ * static_cast<size_t>(i); }
    size_t words_;
    uint64_t *bits_;
};

} // namespace

// Quz_RelationUnion --
// Results:
//     r1's tuples, then those of r2 that clash with none already present on
//     any identifier (so r1's tuple stays where the two disagree); null with
//     HEADING_NOT_EQUAL recorded when the headings differ.
Quz_Relation *
Quz_RelationUnion(Quz_Relation *r1, Quz_Relation *r2, Quz_ErrorInfo *errorInfo)
{
    if (!Quz_RelationHeadingMatch(r1->heading, r2->heading, errorInfo)) {
        return nullptr;
    }
    Quz_Relation *result = Quz_RelationNew(r1->heading);
    Quz_RelationReserve(result, reservation(static_cast<long long>(Quz_RelationCardinality(r1)) +
                                            Quz_RelationCardinality(r2)));
    for (Quz_RelationIter t = Quz_RelationBegin(r1); t != Quz_RelationEnd(r1); ++t) {
        Quz_RelationAppendUnique(result, *t);
    }
    // r1's index tells which of r2's tuples clash; r2's own tuples, on the
    // same identifiers, clash with none of each other.
    Quz_IntVectorOwner orderMap(Quz_TupleHeadingNewOrderMap(r1->heading->tupleHeading, r2->heading->tupleHeading));
    for (Quz_RelationIter t = Quz_RelationBegin(r2); t != Quz_RelationEnd(r2); ++t) {
        bool clashes = false;
        for (int i = 0; i < r1->heading->idCount && !clashes; ++i) {
            clashes = Quz_RelationFindKey(r1, i, *t, orderMap.get()) != Quz_RelationEnd(r1);
        }
        if (!clashes) {
            Quz_RelationAppendUnique(result, Quz_RelationTupleInOrder(result, *t, orderMap.get()));
        }
    }
    return result;
}

Quz_Relation *
Quz_RelationIntersect(Quz_Relation *r1, Quz_Relation *r2, Quz_ErrorInfo *errorInfo)
{
    return filterByMembership(r1, r2, errorInfo, true);
}

Quz_Relation *
Quz_RelationMinus(Quz_Relation *r1, Quz_Relation *r2, Quz_ErrorInfo *errorInfo)
{
    return filterByMembership(r1, r2, errorInfo, false);
}

// Quz_RelationTimes --
// Results:
//     Every pair of tuples, r1's values first; null (nothing recorded) when
//     the headings share an attribute name.
Quz_Relation *
Quz_RelationTimes(Quz_Relation *r1, Quz_Relation *r2)
{
    Quz_RelationHeading *heading = Quz_RelationHeadingUnion(r1->heading, r2->heading);
    if (heading == nullptr) {
        return nullptr;
    }
    Quz_Relation *result = Quz_RelationNew(heading);
    Quz_RelationReserve(result, reservation(static_cast<long long>(Quz_RelationCardinality(r1)) *
                                            Quz_RelationCardinality(r2)));
    for (Quz_RelationIter t1 = Quz_RelationBegin(r1); t1 != Quz_RelationEnd(r1); ++t1) {
        for (Quz_RelationIter t2 = Quz_RelationBegin(r2); t2 != Quz_RelationEnd(r2); ++t2) {
            Quz_RelationAppendUnique(result, Quz_TupleConcatenate(heading->tupleHeading, *t1, nullptr, *t2, nullptr));
        }
    }
    return result;
}

// Quz_RelationProject --
//     The tuples cut down to the attributes at `attrSet`, in attrSet's
//     order; tuples that become equal collapse into the first. Projecting
//     on all attributes in their order shares the tuples.
Quz_Relation *
Quz_RelationProject(Quz_Relation *relation, Quz_IntVector *attrSet)
{
    Quz_RelationHeading *heading = Quz_RelationHeadingSubset(relation->heading, attrSet);
    Quz_Relation *result = Quz_RelationNew(heading);
    Quz_RelationReserve(result, Quz_RelationCardinality(relation));
    bool share = isIdentity(attrSet, Quz_RelationDegree(relation));
    if (keepsIdentifier(relation->heading, attrSet)) {
        // Tuples apart on a kept identifier stay apart.
        for (Quz_RelationIter t = Quz_RelationBegin(relation); t != Quz_RelationEnd(relation); ++t) {
            Quz_RelationAppendUnique(result, share ? *t : Quz_TupleSubset(*t, heading->tupleHeading, attrSet));
        }
        return result;
    }
    // The result's one identifier is all its attributes: a tuple whose
    // projection is present already is found by the key of its own values,
    // before a tuple is made for it.
    const int *positions = Quz_IntVectorBegin(attrSet);
    int count = Quz_IntVectorSize(attrSet);
    Quz_KeyIndex seen(Quz_KeyIndexIntegerKeys(relation->heading->tupleHeading, positions, count));
    for (Quz_RelationIter t = Quz_RelationBegin(relation); t != Quz_RelationEnd(relation); ++t) {
        bool isNew;
        seen.add(*t, positions, count, &isNew);
        if (isNew) {
            Quz_RelationAppendUnique(result, Quz_TupleSubset(*t, heading->tupleHeading, attrSet));
        }
    }
    return result;
}

// Quz_RelationDivide --
// Results:
//     The dividend tuples that the mediator pairs with every divisor tuple;
//     null with NOT_DISJOINT or NOT_UNION recorded.
Quz_Relation *
Quz_RelationDivide(Quz_Relation *dividend, Quz_Relation *divisor, Quz_Relation *mediator, Quz_ErrorInfo *errorInfo)
{
    Quz_TupleHeading *d = dividend->heading->tupleHeading;
    Quz_TupleHeading *r = divisor->heading->tupleHeading;
    Quz_TupleHeading *m = mediator->heading->tupleHeading;
    if (Quz_TupleHeadingCommonAttributes(d, r, nullptr) != 0) {
        Quz_ErrorInfoSetError(errorInfo, NOT_DISJOINT, "while computing quotient");
        return nullptr;
    }
    bool isUnion = Quz_TupleHeadingSize(m) == Quz_TupleHeadingSize(d) + Quz_TupleHeadingSize(r) &&
                   Quz_TupleHeadingCommonAttributes(d, m, nullptr) == Quz_TupleHeadingSize(d) &&
                   Quz_TupleHeadingCommonAttributes(r, m, nullptr) == Quz_TupleHeadingSize(r);
    if (!isUnion) {
        Quz_ErrorInfoSetError(errorInfo, NOT_UNION, "while computing quotient");
        return nullptr;
    }
    Quz_TupleHeading *both = Quz_TupleHeadingUnion(d, r);
    assert(both != nullptr);
    Quz_Tuple *probe = Quz_TupleNew(both);
    Quz_TupleReference(probe);
    Quz_IntVectorOwner orderMap(Quz_TupleHeadingNewOrderMap(m, both));
    Quz_Relation *quotient = Quz_RelationNew(dividend->heading);
    int wanted = Quz_RelationCardinality(divisor);
    for (Quz_RelationIter t1 = Quz_RelationBegin(dividend); t1 != Quz_RelationEnd(dividend); ++t1) {
        Quz_TupleCopyValues(Quz_TupleBegin(*t1), Quz_TupleEnd(*t1), probe->values);
        int count = 0;
        for (Quz_RelationIter t2 = Quz_RelationBegin(divisor); t2 != Quz_RelationEnd(divisor); ++t2) {
            Quz_TupleCopyValues(Quz_TupleBegin(*t2), Quz_TupleEnd(*t2), probe->values + Quz_TupleDegree(*t1));
            count += Quz_RelationFind(mediator, 0, probe, orderMap.get()) != Quz_RelationEnd(mediator);
        }
        if (count == wanted) {
            Quz_RelationAppendUnique(quotient, *t1);
        }
    }
    Quz_TupleUnreference(probe);
    return quotient;
}

// Quz_RelationGroup --
//     Gathers the attributes at `grpAttrs` (fewer than all) into a new
//     relation-valued attribute `newAttrName`, which names no remaining
//     attribute. Result tuples stand in the order of their first input
//     tuple, inner tuples in input order.
// Results:
//     The new relation; the caller has checked the preconditions.
Quz_Relation *
Quz_RelationGroup(Quz_Relation *relation, const char *newAttrName, Quz_IntVector *grpAttrs)
{
    int degree = Quz_RelationDegree(relation);
    Quz_IntVectorOwner outerOf(positionsWithout(degree, grpAttrs));
    Quz_RelationHeading *innerHeading = groupInnerHeading(relation->heading, grpAttrs);
    Quz_RelationHeading *outerHeading = groupOuterHeading(relation->heading, outerOf.get(), newAttrName, innerHeading);
    Quz_TupleHeading *outerTuple = outerHeading->tupleHeading;
    int newAttr = Quz_TupleHeadingSize(outerTuple) - 1;
    // The grouping key: outer identifier 0 in input positions.
    Quz_IntVectorOwner key(Quz_IntVectorDup(outerHeading->identifiers[0]));
    for (Quz_IntVectorIter p = Quz_IntVectorBegin(key.get()); p != Quz_IntVectorEnd(key.get()); ++p) {
        *p = Quz_IntVectorIndexOf(outerOf.get(), *p);
    }
    Quz_IntVectorOwner outerAttrs(Quz_IntVectorNewEmpty(newAttr));
    for (int i = 0; i < degree; ++i) {
        if (Quz_IntVectorFetch(outerOf.get(), i) >= 0) {
            Quz_IntVectorPushBack(outerAttrs.get(), i);
        }
    }
    Quz_Relation *result = Quz_RelationNew(outerHeading);
    std::vector<Quz_Relation *> inner;   // the inner relation of each result tuple
    for (Quz_RelationIter t = Quz_RelationBegin(relation); t != Quz_RelationEnd(relation); ++t) {
        int found = Quz_RelationFindTupleReference(result, 0, *t, key.get());
        if (found < 0) {
            Quz_Tuple *outer = Quz_TupleSubset(*t, outerTuple, outerAttrs.get());
            Quz_Relation *group = Quz_RelationNew(innerHeading);
            outer->values[newAttr] = Quz_AttributeNewValueObj(Quz_TupleHeadingFetch(outerTuple, newAttr), group);
            Tcl_IncrRefCount(outer->values[newAttr]);
            Quz_RelationAppendUnique(result, outer);
            found = static_cast<int>(inner.size());
            inner.push_back(group);
        }
        Quz_RelationPushBack(inner[found], Quz_TupleSubset(*t, innerHeading->tupleHeading, grpAttrs), nullptr);
    }
    return result;
}

// Quz_RelationUngroup --
//     Replaces the relation-valued attribute `attrName` by the attributes of
//     its relations: one tuple per inner tuple, the outer values first.
// Results:
//     The new relation, or null with UNKNOWN_ATTR, NOT_A_RELATION,
//     DUPLICATE_ATTR or FORMAT_ERR recorded.
Quz_Relation *
Quz_RelationUngroup(Quz_Relation *relation, const char *attrName, Quz_ErrorInfo *errorInfo)
{
    Quz_TupleHeading *tupleHeading = relation->heading->tupleHeading;
    int u = Quz_TupleHeadingIndexOf(tupleHeading, attrName);
    if (u < 0) {
        Quz_ErrorInfoSetError(errorInfo, UNKNOWN_ATTR, attrName);
        return nullptr;
    }
    Quz_Attribute *attr = Quz_TupleHeadingFetch(tupleHeading, u);
    if (attr->attrType != Relation_Type) {
        Quz_ErrorInfoSetError(errorInfo, NOT_A_RELATION, attrName);
        return nullptr;
    }
    Quz_RelationHeading *inner = attr->heading.relationHeading;
    Quz_TupleHeading *innerTuple = inner->tupleHeading;
    Quz_TupleHeading *flat =
        Quz_TupleHeadingNew(Quz_TupleHeadingSize(tupleHeading) - 1 + Quz_TupleHeadingSize(innerTuple));
    Quz_TupleHeadingIter at = Quz_TupleHeadingBegin(tupleHeading) + u;
    if (!Quz_TupleHeadingAppend(tupleHeading, Quz_TupleHeadingBegin(tupleHeading), at, flat) ||
        !Quz_TupleHeadingAppend(tupleHeading, at + 1, Quz_TupleHeadingEnd(tupleHeading), flat) ||
        !Quz_TupleHeadingAppend(innerTuple, Quz_TupleHeadingBegin(innerTuple), Quz_TupleHeadingEnd(innerTuple), flat)) {
        Quz_TupleHeadingDelete(flat);
        Quz_ErrorInfoSetError(errorInfo, DUPLICATE_ATTR, "while ungrouping relation");
        return nullptr;
    }
    Quz_Relation *result = Quz_RelationNew(ungroupHeading(relation->heading, u, inner, flat));
    Quz_IntVectorOwner keep(Quz_IntVectorNew(Quz_TupleHeadingSize(tupleHeading), 1));
    Quz_IntVectorStore(keep.get(), u, -1);
    for (Quz_RelationIter t = Quz_RelationBegin(relation); t != Quz_RelationEnd(relation); ++t) {
        Tcl_Obj *value = (*t)->values[u];
        Quz_Relation *group = static_cast<Quz_Relation *>(Quz_AttributeHeldValue(attr, value));
        if (group == nullptr) {
            Quz_ErrorInfoSetErrorObj(errorInfo, FORMAT_ERR, value);
            Quz_RelationDelete(result);
            return nullptr;
        }
        // A value read back from its text may list the attributes in
        // another order than the attribute's type.
        Quz_IntVectorOwner orderMap(group->heading->tupleHeading == innerTuple
                                    ? nullptr
                                    : Quz_TupleHeadingNewOrderMap(innerTuple, group->heading->tupleHeading));
        for (Quz_RelationIter g = Quz_RelationBegin(group); g != Quz_RelationEnd(group); ++g) {
            Quz_Tuple *ordered = orderMap.get() ? Quz_TupleDupOrdered(*g, innerTuple, orderMap.get()) : *g;
            Quz_TupleReference(ordered);
            Quz_RelationPushBack(result, Quz_TupleConcatenate(flat, *t, keep.get(), ordered, nullptr), nullptr);
            Quz_TupleUnreference(ordered);
        }
    }
    return result;
}

// Quz_RelationTclose --
//     The transitive closure of a binary relation whose attributes have one
//     type. Values are numbered in order of first appearance (by their keys,
//     so equal values are one); the result lists the pairs by the number of
//     the first value, then of the second.
// Results:
//     The closure. Its heading is the operand's when the operand's only
//     identifier is both attributes; otherwise the closure, which may pair
//     one value with several, gets that single identifier.
Quz_Relation *
Quz_RelationTclose(Quz_Relation *relation)
{
    Quz_RelationHeading *heading = relation->heading;
    bool keepsHeading = heading->idCount == 1 && Quz_IntVectorSize(heading->identifiers[0]) == 2;
    Quz_Relation *result = Quz_RelationNew(keepsHeading ? heading : Quz_RelationHeadingNewDefaultId(heading->tupleHeading));
    int cardinality = Quz_RelationCardinality(relation);
    std::vector<Tcl_Obj *> values;   // value objects by number
    values.reserve(2 * static_cast<size_t>(cardinality));
    std::vector<int> cells;          // the numbers of each tuple's two values
    cells.reserve(2 * static_cast<size_t>(cardinality));
    // Both attributes have the same type, so one value's key serves for either.
    const int positions[] = {0, 1};
    Quz_KeyIndex numbers(Quz_KeyIndexIntegerKeys(heading->tupleHeading, positions, 1));
    for (Quz_RelationIter t = Quz_RelationBegin(relation); t != Quz_RelationEnd(relation); ++t) {
        for (int a = 0; a < 2; ++a) {
            bool isNew;
            int number = numbers.add(*t, positions + a, 1, &isNew);
            if (isNew) {
                values.push_back((*t)->values[a]);
            }
            cells.push_back(number);
        }
    }
    int n = static_cast<int>(values.size());
    BitMatrix reach(n);
    for (size_t c = 0; c < cells.size(); c += 2) {
        reach.set(cells[c], cells[c + 1]);
    }
    for (int k = 0; k < n; ++k) {
        for (int i = 0; i < n; ++i) {
            if (reach.test(i, k)) {
                reach.orRow(i, k);
            }
        }
    }
    Quz_RelationReserve(result, cardinality);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (reach.test(i, j)) {
                Quz_Tuple *pair = Quz_TupleNew(heading->tupleHeading);
                Quz_TupleCopyValues(&values[i], &values[i] + 1, pair->values);
                Quz_TupleCopyValues(&values[j], &values[j] + 1, pair->values + 1);
                Quz_RelationAppendUnique(result, pair);
            }
        }
    }
    return result;
}
