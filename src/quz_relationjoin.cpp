// quz_relationjoin.cpp --
//
//     The joins over a join map: finding the matching tuple pairs (through
//     an identifier's index or by hashing the join keys), and the operators
//     built on them (join, compose, semijoin, semiminus, and the per-tuple
//     matches that summarize takes). This module owns no data; it owns the
//     choice of the way pairs are found and the rule by which values of
//     different types are compared.

#include "quz_relationjoin.h"

#include <algorithm>
#include <vector>

#include "quz_joinmap.h"
#include "quz_keyindex.h"
#include "quz_memory.h"

namespace {

// The index of an identifier of `relation` made of exactly its join
// attributes (side `offset` of the map), or -1.
int
Quz_RelationFindJoinId(Quz_Relation *relation, Quz_JoinMap *map, int offset)
{
    Quz_IntVectorOwner attrs(Quz_JoinMapGetAttr(map, offset));
    return Quz_RelationHeadingFindIdentifier(relation->heading, attrs.get());
}

// The ways of matching tuples (see Quz_RelationFindJoinTuples) call
// pair(left index, right index) for each matching pair, in the order of
// the pairs.

// How the values of an attribute pair of different types are compared.
// The join operators compare their texts (a string true matches a boolean
// true, an int 1 does not); the relvar constraints compare each side's keys,
// as their incremental checks do. Pairs of one type always compare by the
// type's equality.
enum class AcrossTypes { ByKeys, ByText };

// Whether attribute pair `e` joins attributes of different types.
bool
pairAcrossTypes(Quz_Relation *left, Quz_Relation *right, const Quz_JoinMapElement &e)
{
    return !Quz_AttributeTypeEqual(Quz_TupleHeadingFetch(left->heading->tupleHeading, e.m[0]),
                                   Quz_TupleHeadingFetch(right->heading->tupleHeading, e.m[1]));
}

// Whether some attribute pair is compared by text.
bool
comparesText(Quz_Relation *left, Quz_Relation *right, Quz_JoinMap *map, AcrossTypes across)
{
    return across == AcrossTypes::ByText &&
           std::any_of(Quz_JoinMapAttrBegin(map), Quz_JoinMapAttrEnd(map),
                       [&](const Quz_JoinMapElement &e) { return pairAcrossTypes(left, right, e); });
}

// Looks each tuple of `probe` up in identifier `idIndex` of `indexed`,
// whose attributes are the join attributes of side `indexedSide`, the
// attribute pairs sorted by that side: a pair for every tuple found, in
// `probe`'s order.
template <typename Pair>
void
findByIdentifier(Quz_Relation *indexed, int idIndex, int indexedSide, Quz_Relation *probe, Quz_JoinMap *map,
                 Pair pair)
{
    Quz_IntVectorOwner positions(Quz_JoinMapGetAttr(map, 1 - indexedSide));
    for (Quz_RelationIter t = Quz_RelationBegin(probe); t != Quz_RelationEnd(probe); ++t) {
        int found = Quz_RelationFindTupleReference(indexed, idIndex, *t, positions.get());
        if (found >= 0) {
            int here = static_cast<int>(t - Quz_RelationBegin(probe));
            if (indexedSide == 0) {
                pair(found, here);
            } else {
                pair(here, found);
            }
        }
    }
}

// Hashes the join keys of side `hashedSide`, then for each tuple of the
// other side in order makes a pair with every tuple of an equal key on the
// hashed side, in that side's order: the pairs and the order of comparing
// every pair of keys, at one lookup per tuple.
template <typename Pair>
void
findByHashing(Quz_Relation *left, Quz_Relation *right, Quz_JoinMap *map, AcrossTypes across, int hashedSide,
              Pair pair)
{
    Quz_Relation *sides[MAP_ELEMENT_COUNT] = {left, right};
    Quz_Relation *hashed = sides[hashedSide];
    Quz_Relation *probe = sides[1 - hashedSide];
    // Each side's values are encoded by its own attributes, in pair order,
    // or as their texts where the pair is compared by text.
    std::vector<int> at[MAP_ELEMENT_COUNT];
    std::vector<char, Quz_StdAllocator<char>> byText;
    bool anyText = false;
    for (Quz_JoinMapIter e = Quz_JoinMapAttrBegin(map); e != Quz_JoinMapAttrEnd(map); ++e) {
        at[0].push_back(e->m[0]);
        at[1].push_back(e->m[1]);
        byText.push_back(across == AcrossTypes::ByText && pairAcrossTypes(left, right, *e));
        anyText = anyText || byText.back();
    }
    const int *hashedAt = at[hashedSide].data();
    const int *probeAt = at[1 - hashedSide].data();
    int count = static_cast<int>(at[0].size());
    Quz_KeyIndex keys(!anyText && Quz_KeyIndexIntegerKeys(hashed->heading->tupleHeading, hashedAt, count,
                                                          probe->heading->tupleHeading, probeAt),
                      anyText ? byText.data() : nullptr);
    int hashedCount = Quz_RelationCardinality(hashed);
    std::vector<int> next(hashedCount, -1);   // the next hashed tuple of the same key
    std::vector<int> first, last;             // per distinct key
    for (int j = 0; j < hashedCount; ++j) {
        bool isNew;
        int chain = keys.add(Quz_RelationBegin(hashed)[j], hashedAt, count, &isNew);
        if (isNew) {
            first.push_back(j);
            last.push_back(j);
        } else {
            next[last[chain]] = j;
            last[chain] = j;
        }
    }
    for (int k = 0; k < Quz_RelationCardinality(probe); ++k) {
        int chain = keys.find(Quz_RelationBegin(probe)[k], probeAt, count);
        if (chain >= 0) {
            for (int j = first[chain]; j >= 0; j = next[j]) {
                if (hashedSide == 1) {
                    pair(k, j);
                } else {
                    pair(j, k);
                }
            }
        }
    }
}

// How a join's pairs are found: through identifier `idIndex` of side
// `indexedSide`, made of that side's join attributes, or (side -1) by
// hashing the right's join keys.
struct JoinWay {
    int indexedSide;
    int idIndex;
};

// Chooses the way, sorting the attribute pairs by an identifier's side.
JoinWay
chooseJoinWay(Quz_Relation *left, Quz_Relation *right, Quz_JoinMap *map)
{
    JoinWay way = {0, Quz_RelationFindJoinId(left, map, 0)};
    if (way.idIndex < 0) {
        way = {1, Quz_RelationFindJoinId(right, map, 1)};
    }
    if (way.idIndex < 0) {
        return {-1, -1};
    }
    Quz_JoinMapSortAttr(map, way.indexedSide);
    return way;
}

// Finds the pairs the chosen way. Through an identifier there is at most
// one pair per tuple of the other side, in that side's order: the
// identifier's index answers each lookup when the indexed side is the
// larger (and its keys are those compared); otherwise hashing its keys
// anew, as integers where they are, costs less than building a key string
// per lookup.
template <typename Pair>
void
findJoinPairs(Quz_Relation *left, Quz_Relation *right, Quz_JoinMap *map, AcrossTypes across, JoinWay way,
              Pair pair)
{
    if (way.indexedSide < 0) {
        findByHashing(left, right, map, across, 1, pair);
        return;
    }
    Quz_Relation *indexed = way.indexedSide == 0 ? left : right;
    Quz_Relation *probe = way.indexedSide == 0 ? right : left;
    if (Quz_RelationCardinality(indexed) > Quz_RelationCardinality(probe) &&
        !comparesText(left, right, map, across)) {
        findByIdentifier(indexed, way.idIndex, way.indexedSide, probe, map, pair);
    } else {
        findByHashing(left, right, map, across, way.indexedSide, pair);
    }
}

// The tuple pairs of Quz_RelationFindJoinTuples, values of different types
// compared as `across` says.
void
findJoinTuples(Quz_Relation *left, Quz_Relation *right, Quz_JoinMap *map, AcrossTypes across)
{
    findJoinPairs(left, right, map, across, chooseJoinWay(left, right, map),
                  [map](int k, int j) { Quz_JoinMapAddTupleMapping(map, k, j); });
}

} // namespace

// Quz_RelationFindJoinTuples --
//     Appends to `map` a pair (left index, right index) for every two tuples
//     whose join values are equal: in right order when the left's join
//     attributes make up one of its identifiers, else in left order when
//     the right's do, else in left order and within it right order. Values
//     of attributes of different types are equal when their keys are (the
//     relvar constraints' rule; the join operators compare their texts).
// Side effects:
//     The first two ways sort the attribute pairs by the identifier's side.
void
Quz_RelationFindJoinTuples(Quz_Relation *left, Quz_Relation *right, Quz_JoinMap *map)
{
    findJoinTuples(left, right, map, AcrossTypes::ByKeys);
}

// Quz_RelationJoin --
// Results:
//     One tuple per matching pair, in the order of Quz_RelationFindJoinTuples:
//     the left's values, then the right's other than its join attributes;
//     or null with DUPLICATE_ATTR recorded.
// Side effects:
//     The attribute pairs as Quz_RelationFindJoinTuples leaves them; no
//     tuple pair is stored: each pair's tuple is made as the pair is found,
//     while its left tuple is at hand.
Quz_Relation *
Quz_RelationJoin(Quz_Relation *left, Quz_Relation *right, Quz_JoinMap *map, Quz_ErrorInfo *errorInfo)
{
    JoinWay way = chooseJoinWay(left, right, map);
    Quz_IntVector *attrMap;
    Quz_RelationHeading *heading = Quz_RelationHeadingJoin(left->heading, right->heading, map, &attrMap, errorInfo);
    if (heading == nullptr) {
        return nullptr;
    }
    Quz_IntVectorOwner rightMap(attrMap);
    Quz_Relation *result = Quz_RelationNew(heading);
    findJoinPairs(left, right, map, AcrossTypes::ByText, way, [&](int k, int j) {
        // The derived identifiers are keys of the join, so no pair clashes.
        Quz_RelationAppendUnique(result, Quz_TupleConcatenate(heading->tupleHeading, Quz_RelationBegin(left)[k], nullptr,
                                                              Quz_RelationBegin(right)[j], rightMap.get()));
    });
    return result;
}

// Quz_RelationCompose --
// Results:
//     The join without the join attributes of either side, tuples that
//     become equal collapsed into one; or null with DUPLICATE_ATTR recorded.
Quz_Relation *
Quz_RelationCompose(Quz_Relation *left, Quz_Relation *right, Quz_JoinMap *map, Quz_ErrorInfo *errorInfo)
{
    findJoinTuples(left, right, map, AcrossTypes::ByText);
    Quz_IntVector *attrMap1, *attrMap2;
    Quz_RelationHeading *heading =
        Quz_RelationHeadingCompose(left->heading, right->heading, map, &attrMap1, &attrMap2, errorInfo);
    if (heading == nullptr) {
        return nullptr;
    }
    Quz_IntVectorOwner leftMap(attrMap1), rightMap(attrMap2);
    Quz_Relation *result = Quz_RelationNew(heading);
    Quz_RelationReserve(result, Quz_JoinMapTupleSize(map));
    for (Quz_JoinMapIter e = Quz_JoinMapTupleBegin(map); e != Quz_JoinMapTupleEnd(map); ++e) {
        Quz_RelationPushBack(result, Quz_TupleConcatenate(heading->tupleHeading, Quz_RelationBegin(left)[e->m[0]], leftMap.get(),
                                                          Quz_RelationBegin(right)[e->m[1]], rightMap.get()),
                             nullptr);
    }
    return result;
}

// Quz_RelationSemiJoin --
// Results:
//     The right tuples that have a partner, each once, in pair order.
Quz_Relation *
Quz_RelationSemiJoin(Quz_Relation *left, Quz_Relation *right, Quz_JoinMap *map)
{
    findJoinTuples(left, right, map, AcrossTypes::ByText);
    Quz_Relation *result = Quz_RelationNew(right->heading);
    Quz_RelationReserve(result, Quz_JoinMapTupleSize(map));
    for (Quz_JoinMapIter e = Quz_JoinMapTupleBegin(map); e != Quz_JoinMapTupleEnd(map); ++e) {
        Quz_RelationPushBack(result, Quz_RelationBegin(right)[e->m[1]], nullptr);
    }
    return result;
}

// Quz_RelationSemiMinus --
// Results:
//     The right tuples that have no partner, in right order.
Quz_Relation *
Quz_RelationSemiMinus(Quz_Relation *left, Quz_Relation *right, Quz_JoinMap *map)
{
    findJoinTuples(left, right, map, AcrossTypes::ByText);
    Quz_IntVectorOwner unmatched(Quz_JoinMapTupleMap(map, 1, Quz_RelationCardinality(right)));
    Quz_Relation *result = Quz_RelationNew(right->heading);
    for (int j = 0; j < Quz_RelationCardinality(right); ++j) {
        if (Quz_IntVectorFetch(unmatched.get(), j)) {
            Quz_RelationAppendUnique(result, Quz_RelationBegin(right)[j]);
        }
    }
    return result;
}

// Quz_RelationExtractMatching --
//     For every tuple of `left`, the tuples of `right` that agree with it on
//     the attribute pairs of `map` (side 0 positions in left, side 1 in
//     right), compared by the keys of their values. Each right tuple's key is
//     looked up once in a hash table of the left tuples' keys; left tuples
//     that share a key are chained, so the work is linear in the tuples and
//     the matching pairs. Each right tuple's key number is kept, and the
//     right tuples of each key counted, before any relation is filled, so
//     that each is made at its size and none grows tuple by tuple.
// Results:
//     One new relation per left tuple, in left's order, on right's (shared)
//     heading and holding the matching right tuples in right's order, none
//     of them indexed yet; the caller deletes them.
Quz_RelationVector
Quz_RelationExtractMatching(Quz_Relation *left, Quz_Relation *right, Quz_JoinMap *map)
{
    using Numbers = std::vector<int, Quz_StdAllocator<int>>;
    int leftCount = Quz_RelationCardinality(left);
    int rightCount = Quz_RelationCardinality(right);
    Quz_RelationIter leftTuples = Quz_RelationBegin(left);
    Quz_RelationIter rightTuples = Quz_RelationBegin(right);
    Quz_IntVectorOwner leftAttrs(Quz_JoinMapGetAttr(map, 0));
    Quz_IntVectorOwner rightAttrs(Quz_JoinMapGetAttr(map, 1));
    const int *leftAt = Quz_IntVectorBegin(leftAttrs.get());
    const int *rightAt = Quz_IntVectorBegin(rightAttrs.get());
    int count = Quz_IntVectorSize(leftAttrs.get());
    Quz_KeyIndex keys(Quz_KeyIndexIntegerKeys(left->heading->tupleHeading, leftAt, count,
                                              right->heading->tupleHeading, rightAt));
    Numbers leftKey(static_cast<size_t>(leftCount));   // by left tuple: the number of its key
    Numbers lastWithKey;                               // by key: the last left tuple with it
    Numbers nextWithKey(static_cast<size_t>(leftCount), -1);
    for (int k = 0; k < leftCount; ++k) {
        bool isNew;
        int number = keys.add(leftTuples[k], leftAt, count, &isNew);
        leftKey[k] = number;
        if (isNew) {
            lastWithKey.push_back(k);
        } else {
            nextWithKey[k] = lastWithKey[number];
            lastWithKey[number] = k;
        }
    }
    Numbers rightKey(static_cast<size_t>(rightCount));   // by right tuple: its key's number, or -1
    Numbers matching(static_cast<size_t>(keys.size()), 0);   // by key: the right tuples with it
    for (int j = 0; j < rightCount; ++j) {
        rightKey[j] = keys.find(rightTuples[j], rightAt, count);
        if (rightKey[j] >= 0) {
            ++matching[rightKey[j]];
        }
    }
    Quz_RelationVector extracted(static_cast<size_t>(leftCount));
    for (int k = 0; k < leftCount; ++k) {
        extracted[k] = Quz_RelationNew(right->heading);
        Quz_RelationReserve(extracted[k], matching[leftKey[k]]);
    }
    for (int j = 0; j < rightCount; ++j) {
        for (int k = rightKey[j] >= 0 ? lastWithKey[rightKey[j]] : -1; k >= 0; k = nextWithKey[k]) {
            Quz_RelationAppendUnique(extracted[k], rightTuples[j]);
        }
    }
    return extracted;
}
