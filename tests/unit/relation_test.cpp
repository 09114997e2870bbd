// relation_test.cpp --
//
//     Relation headings (identifier rules and the identifiers derived for
//     products, projections, joins, compositions and extensions) and
//     relation values (the identifier index through insertion, update and
//     erasure, sorting, comparison, renaming, copies and the groups of
//     matching tuples).

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "unit.h"
#include "quz_idindex.h"
#include "quz_relationjoin.h"

namespace {

typedef std::vector<int> Ints;
// One inner vector per identifier slot, holding attribute positions and not names. Ids{{}} is
// therefore one identifier without attributes, which is not the same as no identifier at all; the
// tests of degree-zero headings depend on that difference.
typedef std::vector<std::vector<int>> Ids;
typedef std::vector<std::string> Names;

// Relation headings.

TEST(RelationHeading, IdentifiersAreStoredSorted)
{
    // The identifier is given as {B A}, positions 1 and 0, and is read back as {0, 1}. The text
    // form names the attributes in that stored order, which is why it shows {A B}.
    Quz_RelationHeading *h = makeRelationHeading("A int B int", "{B A}");
    ASSERT_NE(nullptr, h);
    Quz_RelationHeadingRef hold(h);
    EXPECT_EQ((Ids{{0, 1}}), identifiers(h));
    char *text = Quz_RelationHeadingStringOf(h);
    EXPECT_STREQ("Relation {A int B int} {{A B}}", text);
    Tcl_Free(text);

    // A candidate is sorted in place even when it is then stored.
    Quz_RelationHeading *h2 = Quz_RelationHeadingNew(makeHeading("A int B int C int"), 2);
    Quz_RelationHeadingRef hold2(h2);
    ASSERT_EQ(1, Quz_RelationHeadingAddIdentifier(h2, 0, intVector({0}).release()));
    // The raw pointer is released before the call because the heading takes the vector over when
    // it accepts it. Positions {2, 1} are then read back from slot 1 as {1, 2}.
    Quz_IntVector *id = intVector({2, 1}).release();
    ASSERT_EQ(1, Quz_RelationHeadingAddIdentifier(h2, 1, id));
    EXPECT_EQ((Ids{{0}, {1, 2}}), identifiers(h2));
}

// Slot 0 gets a stored identifier and slot 1 is offered a candidate. The candidate is refused when
// either set contains the other, so equal sets are refused in any order, and so is the empty set,
// being a subset of whatever is stored. Sets that merely overlap, such as {0, 1} and {1, 2}, may
// stand side by side.
TEST(RelationHeading, SubsetsAndSupersetsOfIdentifiersAreRejected)
{
    struct {
        Ints stored, candidate;
        int added;
    } rows[] = {
        {{0, 1}, {0}, 0},
        {{0}, {0, 1}, 0},
        {{0}, {0}, 0},
        {{0, 1}, {1, 0}, 0},
        {{0}, {}, 0},
        {{0}, {1}, 1},
        {{0, 1}, {1, 2}, 1},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.stored) + " then " +
                     ::testing::PrintToString(row.candidate));
        Quz_RelationHeading *h = Quz_RelationHeadingNew(makeHeading("A int B int C int"), 2);
        // The hold keeps a reference for the rest of the loop pass, so the heading is dropped on
        // the way out even when an ASSERT returns early.
        Quz_RelationHeadingRef hold(h);
        Quz_IntVectorOwner stored(Quz_IntVectorNewEmpty(0));
        for (int p : row.stored) {
            Quz_IntVectorPushBack(stored.get(), p);
        }
        // This first identifier meets an empty heading and must be accepted, so ownership can be
        // given up in the call itself. The candidate below cannot be handed over that way.
        ASSERT_EQ(1, Quz_RelationHeadingAddIdentifier(h, 0, stored.release()));
        Quz_IntVectorOwner candidate(Quz_IntVectorNewEmpty(0));
        for (int p : row.candidate) {
            Quz_IntVectorPushBack(candidate.get(), p);
        }
        // Only lent here: a refused vector still belongs to the caller, and the owner frees it at
        // the end of the pass. After acceptance the heading owns it, so the owner has to let go
        // below or the vector would be freed twice.
        int added = Quz_RelationHeadingAddIdentifier(h, 1, candidate.get());
        EXPECT_EQ(row.added, added);
        if (added) {
            candidate.release();
        } else {
            // A refusal must leave the slot null, so that the heading never points at a vector the
            // caller is about to free.
            EXPECT_EQ(nullptr, h->identifiers[1]);
        }
    }
}

// The result is the slot of the identifier that equals the given set. {C B} sits in slot 1, so {2,
// 1} and {1, 2} both give 1. A mere part of an identifier, {1}, or a superset, {0, 1, 2}, gives
// -1. The vectors are temporaries that die with the statement, so the search may only borrow them.
TEST(RelationHeading, FindIdentifierIgnoresOrder)
{
    Quz_RelationHeading *h = makeRelationHeading("A int B int C int", "{A} {C B}");
    ASSERT_NE(nullptr, h);
    Quz_RelationHeadingRef hold(h);
    EXPECT_EQ(1, Quz_RelationHeadingFindIdentifier(h, intVector({2, 1}).get()));
    EXPECT_EQ(1, Quz_RelationHeadingFindIdentifier(h, intVector({1, 2}).get()));
    EXPECT_EQ(0, Quz_RelationHeadingFindIdentifier(h, intVector({0}).get()));
    EXPECT_EQ(-1, Quz_RelationHeadingFindIdentifier(h, intVector({1}).get()));
    EXPECT_EQ(-1, Quz_RelationHeadingFindIdentifier(h, intVector({0, 1, 2}).get()));
}

// Headings are compared by attribute name and type, not by position: in the first row {A} is
// position 0 on one side and position 1 on the other, yet the headings are equal. The order of the
// identifiers does not count either, but their number and their exact attributes do.
TEST(RelationHeading, Equality)
{
    struct {
        const char *attrs1, *ids1, *attrs2, *ids2;
        int equal;
    } rows[] = {
        {"A int B int", "{A}", "B int A int", "{A}", 1},
        {"A int B int", "{A} {B}", "B int A int", "{B} {A}", 1},
        {"A int B int C int", "{A C}", "C int B int A int", "{C A}", 1},
        {"A int B int", "{A}", "A int B int", "{A} {B}", 0},
        {"A int B int", "{A}", "A int B int", "{A B}", 0},
        {"A int B int", "{A}", "A int B int", "{B}", 0},
        {"A int B int", "{A}", "A int B string", "{A}", 0},
        {"A int B int", "{A}", "A int C int", "{A}", 0},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(std::string(row.attrs1) + " " + row.ids1 + " vs " + row.attrs2 + " " + row.ids2);
        Quz_RelationHeading *h1 = makeRelationHeading(row.attrs1, row.ids1);
        Quz_RelationHeading *h2 = makeRelationHeading(row.attrs2, row.ids2);
        ASSERT_TRUE(h1 && h2);
        Quz_RelationHeadingRef hold1(h1), hold2(h2);
        EXPECT_EQ(row.equal, Quz_RelationHeadingEqual(h1, h2));
        // Asked in both directions, because a one-way search would call {A} and {A} {B} equal when
        // started from the side with fewer identifiers.
        EXPECT_EQ(row.equal, Quz_RelationHeadingEqual(h2, h1));

        // Match has to agree with Equal and, on a mismatch, also fill in the error. The parameter
        // it reports is the text of the second heading, so the order of the arguments matters to
        // callers.
        Quz_ErrorInfo info(CMD_RELATION, OPT_UNION);
        EXPECT_EQ(row.equal, Quz_RelationHeadingMatch(h1, h2, &info));
        if (!row.equal) {
            char *text = Quz_RelationHeadingStringOf(h2);
            EXPECT_EQ(HEADING_NOT_EQUAL, info.errorKind);
            EXPECT_STREQ(text, Tcl_DStringValue(&info.param));
            Tcl_Free(text);
        }
    }
}

TEST(RelationHeading, DefaultDupAndExtend)
{
    // The default identifier is made of all attributes. For a heading without attributes that is
    // the empty set, still counted as one identifier, hence {{}} below.
    Quz_RelationHeading *all = Quz_RelationHeadingNewDefaultId(makeHeading("A int B int C int"));
    Quz_RelationHeadingRef allHold(all);
    EXPECT_EQ((Ids{{0, 1, 2}}), identifiers(all));
    Quz_RelationHeading *none = Quz_RelationHeadingNewDefaultId(Quz_TupleHeadingNew(0));
    Quz_RelationHeadingRef noneHold(none);
    EXPECT_EQ((Ids{{}}), identifiers(none));

    Quz_RelationHeading *h = makeRelationHeading("A int B int", "{A} {B}");
    ASSERT_NE(nullptr, h);
    Quz_RelationHeadingRef hold(h);
    Quz_RelationHeading *dup = Quz_RelationHeadingDup(h);
    Quz_RelationHeadingRef dupHold(dup);
    // The duplicate must share neither the tuple heading nor the identifier vectors. Comparing
    // pointers shows the separation, comparing contents shows that nothing was lost.
    EXPECT_NE(h->tupleHeading, dup->tupleHeading);
    EXPECT_NE(h->identifiers[0], dup->identifiers[0]);
    EXPECT_EQ(identifiers(h), identifiers(dup));
    EXPECT_EQ(1, Quz_RelationHeadingEqual(h, dup));

    // Extending keeps the identifiers and leaves the extra slots to fill.
    Quz_TupleHeading *wider = Quz_TupleHeadingExtend(h->tupleHeading, 1);
    Quz_TupleHeadingPushBack(wider, Quz_AttributeNewTclType("C", "int"));
    // The last argument is the number of additional identifier slots: two existing identifiers and
    // one extra make idCount 3. The new slot counts from the start but stays null until
    // AddIdentifier fills it, so code that walks the identifiers has to wait for that.
    Quz_RelationHeading *ext = Quz_RelationHeadingExtend(h, wider, 1);
    Quz_RelationHeadingRef extHold(ext);
    EXPECT_EQ(3, ext->idCount);
    EXPECT_EQ(nullptr, ext->identifiers[2]);
    EXPECT_EQ(1, Quz_RelationHeadingAddIdentifier(ext, 2, intVector({2}).release()));
    EXPECT_EQ((Ids{{0}, {1}, {2}}), identifiers(ext));

    // A heading of degree zero extends to one identifier of all attributes.
    Quz_RelationHeading *zext = Quz_RelationHeadingExtend(none, makeHeading("X int Y int"), 0);
    Quz_RelationHeadingRef zextHold(zext);
    EXPECT_EQ((Ids{{0, 1}}), identifiers(zext));
    EXPECT_EQ((Names{"X", "Y"}), attrNames(zext->tupleHeading));
}

// A product pairs the identifiers of one side with those of the other and shifts the second side's
// positions by the degree of the first. With A and X in front, B becomes 2 and C becomes 3, so {A}
// and {B C} give {0, 2, 3}. Two identifiers on both sides give four, with the first side's varying
// slowest. An empty identifier adds nothing: the last row yields just {0}.
TEST(RelationHeading, ProductIdentifiers)
{
    struct {
        const char *attrs1, *ids1, *attrs2, *ids2;
        Ids expected;
    } rows[] = {
        {"A int X int", "{A}", "B int C int", "{B C}", {{0, 2, 3}}},
        {"A int X int", "{A} {X}", "B int C int", "{B} {C}", {{0, 2}, {0, 3}, {1, 2}, {1, 3}}},
        {"", "{}", "B int", "{B}", {{0}}},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(std::string(row.ids1) + " x " + row.ids2);
        Quz_RelationHeading *h1 = makeRelationHeading(row.attrs1, row.ids1);
        Quz_RelationHeading *h2 = makeRelationHeading(row.attrs2, row.ids2);
        ASSERT_TRUE(h1 && h2);
        Quz_RelationHeadingRef hold1(h1), hold2(h2);
        Quz_RelationHeading *product = Quz_RelationHeadingUnion(h1, h2);
        ASSERT_NE(nullptr, product);
        Quz_RelationHeadingRef productHold(product);
        EXPECT_EQ(row.expected, identifiers(product));
    }

    Quz_RelationHeading *h1 = makeRelationHeading("A int B int", "{A}");
    Quz_RelationHeading *h2 = makeRelationHeading("B int C int", "{B}");
    ASSERT_TRUE(h1 && h2);
    Quz_RelationHeadingRef hold1(h1), hold2(h2);
    // Both headings have an attribute B, and a union does not merge attributes of the same name:
    // it fails with null.
    EXPECT_EQ(nullptr, Quz_RelationHeadingUnion(h1, h2));
}

// An identifier survives a projection only when all its attributes are kept, and its positions are
// then rewritten for the new order. Keeping {2, 0} puts A at position 1, giving {1}, while {B}
// disappears. When none survives, as with {2}, all the kept attributes together become the
// identifier. Survivors stay in the order of the source heading, so {1, 0} gives {1} before {0}.
TEST(RelationHeading, ProjectionRemapsIdentifiers)
{
    Quz_RelationHeading *h = makeRelationHeading("A int B int C int", "{A} {B}");
    ASSERT_NE(nullptr, h);
    Quz_RelationHeadingRef hold(h);
    struct {
        Ints attrs;
        Names names;
        Ids expected;
    } rows[] = {
        {{2, 0}, {"C", "A"}, {{1}}},
        {{2}, {"C"}, {{0}}},
        {{1, 0}, {"B", "A"}, {{1}, {0}}},
        {{2, 1, 0}, {"C", "B", "A"}, {{2}, {1}}},
        {{}, {}, {{}}},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.attrs));
        Quz_IntVectorOwner attrs(Quz_IntVectorNewEmpty(0));
        for (int p : row.attrs) {
            Quz_IntVectorPushBack(attrs.get(), p);
        }
        Quz_RelationHeading *sub = Quz_RelationHeadingSubset(h, attrs.get());
        Quz_RelationHeadingRef subHold(sub);
        EXPECT_EQ(row.names, attrNames(sub->tupleHeading));
        EXPECT_EQ(row.expected, identifiers(sub));
    }
}

// The pairs are (position in r1, position in r2). The resulting map has one entry per attribute of
// r2: its position in the joined heading, or -1 for a join attribute, which is stored only once.
// In the first row B is joined and C lands after A and B, hence {-1, 2}. Identifiers that do not
// contain one another are merged: {A} and {B} give {0, 1}.
TEST(RelationHeading, JoinIdentifiers)
{
    struct {
        const char *attrs1, *ids1, *attrs2, *ids2;
        std::vector<std::pair<int, int>> pairs;
        Names names;
        Ints attrMap;
        Ids expected;
    } rows[] = {
        // {B} is neither subset nor superset of {A}; A is not in r2.
        {"A int B int", "{A}", "B int C int", "{B}", {{1, 0}}, {"A", "B", "C"}, {-1, 2}, {{0, 1}}},
        // {B} of r2 is an identifier of r1.
        {"A int B int", "{B}", "B int C int", "{B}", {{1, 0}}, {"A", "B", "C"}, {-1, 2}, {{1}}},
        // r1's {A} is a subset of r2's {A C}: r2's identifier, translated.
        {"A int B int", "{A}", "C int A int", "{A C}", {{0, 1}}, {"A", "B", "C"}, {2, -1}, {{0, 2}}},
        // No common attributes: the product's identifiers.
        {"A int", "{A}", "B int", "{B}", {}, {"A", "B"}, {1}, {{0, 1}}},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(std::string(row.attrs1) + " " + row.ids1 + " join " + row.attrs2 + " " + row.ids2);
        Quz_RelationHeading *h1 = makeRelationHeading(row.attrs1, row.ids1);
        Quz_RelationHeading *h2 = makeRelationHeading(row.attrs2, row.ids2);
        ASSERT_TRUE(h1 && h2);
        Quz_RelationHeadingRef hold1(h1), hold2(h2);
        Quz_JoinMapOwner map(Quz_JoinMapNew(0, 0));
        for (auto &pair : row.pairs) {
            Quz_JoinMapAddAttrMapping(map.get(), pair.first, pair.second);
        }
        Quz_IntVector *attrMap = nullptr;
        Quz_ErrorInfo info(CMD_RELATION, OPT_JOIN);
        Quz_RelationHeading *joined = Quz_RelationHeadingJoin(h1, h2, map.get(), &attrMap, &info);
        ASSERT_NE(nullptr, joined);
        Quz_RelationHeadingRef joinedHold(joined);
        // The map comes back as a vector that the caller has to free, so it is put under an owner
        // before the expectations run.
        Quz_IntVectorOwner attrMapOwner(attrMap);
        EXPECT_EQ(row.names, attrNames(joined->tupleHeading));
        EXPECT_EQ(row.attrMap, ints(attrMap));
        EXPECT_EQ(row.expected, identifiers(joined));
    }
}

// Only the two B attributes are joined, by the pair (1, 0). The A of r2 would be carried over
// beside the A of r1, and a heading cannot have two attributes of one name.
TEST(RelationHeading, JoinNameClash)
{
    Quz_RelationHeading *h1 = makeRelationHeading("A int B int", "{A}");
    Quz_RelationHeading *h2 = makeRelationHeading("B int A int", "{B}");
    ASSERT_TRUE(h1 && h2);
    Quz_RelationHeadingRef hold1(h1), hold2(h2);
    Quz_JoinMapOwner map(Quz_JoinMapNew(0, 0));
    Quz_JoinMapAddAttrMapping(map.get(), 1, 0);
    Quz_IntVector sentinel = {};
    // Starting from a non-null pointer shows that a failed join really writes null, instead of
    // merely leaving the variable as it was.
    Quz_IntVector *attrMap = &sentinel; // must come back null
    Quz_ErrorInfo info(CMD_RELATION, OPT_JOIN);
    EXPECT_EQ(nullptr, Quz_RelationHeadingJoin(h1, h2, map.get(), &attrMap, &info));
    EXPECT_EQ(nullptr, attrMap);
    EXPECT_EQ(DUPLICATE_ATTR, info.errorKind);
    EXPECT_STREQ("A", Tcl_DStringValue(&info.param));
}

// A composition is a join whose join attributes are left out on both sides, so there are two maps
// and -1 marks a dropped attribute in either. In the first row B goes, A becomes 0 and C becomes
// 1. The identifier {B} of r2 has nothing left to contribute, so {A} alone remains, as {0}.
TEST(RelationHeading, ComposeIdentifiers)
{
    struct {
        const char *attrs1, *ids1, *attrs2, *ids2;
        std::vector<std::pair<int, int>> pairs;
        Names names;
        Ints attrMap1, attrMap2;
        Ids expected;
    } rows[] = {
        {"B int A int", "{A}", "B int C int", "{B}", {{0, 0}}, {"A", "C"}, {-1, 0}, {-1, 1}, {{0}}},
        // Both identifiers are join attributes only: all result attributes.
        {"A int B int", "{A}", "A int C int", "{A}", {{0, 0}}, {"B", "C"}, {-1, 0}, {-1, 1}, {{0, 1}}},
        // Neither: both translated.
        {"A int B int", "{B}", "A int C int", "{C}", {{0, 0}}, {"B", "C"}, {-1, 0}, {-1, 1}, {{0, 1}}},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(std::string(row.attrs1) + " " + row.ids1 + " compose " + row.attrs2 + " " + row.ids2);
        Quz_RelationHeading *h1 = makeRelationHeading(row.attrs1, row.ids1);
        Quz_RelationHeading *h2 = makeRelationHeading(row.attrs2, row.ids2);
        ASSERT_TRUE(h1 && h2);
        Quz_RelationHeadingRef hold1(h1), hold2(h2);
        Quz_JoinMapOwner map(Quz_JoinMapNew(0, 0));
        for (auto &pair : row.pairs) {
            Quz_JoinMapAddAttrMapping(map.get(), pair.first, pair.second);
        }
        Quz_IntVector *attrMap1 = nullptr;
        Quz_IntVector *attrMap2 = nullptr;
        Quz_ErrorInfo info(CMD_RELATION, OPT_COMPOSE);
        Quz_RelationHeading *composed =
            Quz_RelationHeadingCompose(h1, h2, map.get(), &attrMap1, &attrMap2, &info);
        ASSERT_NE(nullptr, composed);
        Quz_RelationHeadingRef composedHold(composed);
        // Both maps belong to the caller after a success, just as the single map of a join does.
        Quz_IntVectorOwner owner1(attrMap1), owner2(attrMap2);
        EXPECT_EQ(row.names, attrNames(composed->tupleHeading));
        EXPECT_EQ(row.attrMap1, ints(attrMap1));
        EXPECT_EQ(row.attrMap2, ints(attrMap2));
        EXPECT_EQ(row.expected, identifiers(composed));
    }

    // A kept attribute of r2 named like a kept attribute of r1.
    Quz_RelationHeading *h1 = makeRelationHeading("B int A int", "{A}");
    Quz_RelationHeading *h2 = makeRelationHeading("B int A int", "{B}");
    ASSERT_TRUE(h1 && h2);
    Quz_RelationHeadingRef hold1(h1), hold2(h2);
    Quz_JoinMapOwner map(Quz_JoinMapNew(0, 0));
    // B is joined and vanishes from both sides, which leaves an A on each side. The failure has to
    // name that attribute and clear both output maps, not just the first.
    Quz_JoinMapAddAttrMapping(map.get(), 0, 0);
    Quz_IntVector sentinel = {};
    Quz_IntVector *attrMap1 = &sentinel; // both must come back null
    Quz_IntVector *attrMap2 = &sentinel;
    Quz_ErrorInfo info(CMD_RELATION, OPT_COMPOSE);
    EXPECT_EQ(nullptr, Quz_RelationHeadingCompose(h1, h2, map.get(), &attrMap1, &attrMap2, &info));
    EXPECT_EQ(nullptr, attrMap1);
    EXPECT_EQ(nullptr, attrMap2);
    EXPECT_EQ(DUPLICATE_ATTR, info.errorKind);
    EXPECT_STREQ("A", Tcl_DStringValue(&info.param));
}

// Relation values.

TEST(Relation, KeysKeepValuesApart)
{
    // The values 1, 23 and 12, 3 read the same when simply run together, as 123, so a key without
    // boundaries between its values would take the second tuple for a duplicate of the first.
    Quz_RelationOwner r = makeRelation("A int B int", "{A B}");
    ASSERT_NE(nullptr, r.get());
    EXPECT_EQ(1, pushTuple(r.get(), "A 1 B 23"));
    EXPECT_EQ(1, pushTuple(r.get(), "A 12 B 3"));
    EXPECT_EQ(0, pushTuple(r.get(), "A 1 B 23"));
    // The attributes are written in another order but have the same values as the second tuple, so
    // the tuple is refused: identity depends on the named values, not on the spelling order.
    EXPECT_EQ(0, pushTuple(r.get(), "B 3 A 12"));
    EXPECT_EQ(2, Quz_RelationCardinality(r.get()));
    EXPECT_SOUND(r.get());
    EXPECT_EQ(0, findKey(r.get(), 0, "A 1 B 23"));
    EXPECT_EQ(1, findKey(r.get(), 0, "A 12 B 3"));
    EXPECT_EQ(-1, findKey(r.get(), 0, "A 1 B 3"));

    Tcl_DString k1, k2;
    // The strings go in uninitialised, so the key function has to set them up itself; the caller
    // frees them afterwards.
    Quz_RelationGetIdKey(Quz_RelationTupleAt(r.get(), 0), r->heading->identifiers[0], nullptr, &k1);
    Quz_RelationGetIdKey(Quz_RelationTupleAt(r.get(), 1), r->heading->identifiers[0], nullptr, &k2);
    EXPECT_STRNE(Tcl_DStringValue(&k1), Tcl_DStringValue(&k2));
    Tcl_DStringFree(&k1);
    Tcl_DStringFree(&k2);

    // Values whose string forms contain what an encoding might use as
    // separators stay apart too.
    Quz_RelationOwner s = makeRelation("A string B string", "{A B}",
                                 {"A {a b} B c", "A a B {b c}", "A {} B {a b c}", "A {a b c} B {}"});
    ASSERT_NE(nullptr, s.get());
    EXPECT_EQ(4, Quz_RelationCardinality(s.get()));
    EXPECT_SOUND(s.get());
}

// With two identifiers a tuple can pass one and clash on the other. A 1 B 2 has a new A, but its B
// is taken. If the key A 1 stayed behind, the later A 1 B 4 would be refused for a tuple that is
// not there. A 3 B 5 is the opposite case, clashing on the first identifier.
TEST(Relation, RefusedTupleLeavesNoIndexEntry)
{
    Quz_RelationOwner r = makeRelation("A int B int", "{A} {B}", {"A 3 B 2"});
    ASSERT_NE(nullptr, r.get());
    EXPECT_EQ(0, pushTuple(r.get(), "A 1 B 2"));
    EXPECT_EQ(-1, findKey(r.get(), 0, "A 1"));
    EXPECT_EQ(1, pushTuple(r.get(), "A 1 B 4"));
    EXPECT_EQ(0, pushTuple(r.get(), "A 3 B 5"));
    EXPECT_EQ(-1, findKey(r.get(), 1, "B 5"));
    EXPECT_EQ(2, Quz_RelationCardinality(r.get()));
    EXPECT_EQ(1, findKey(r.get(), 0, "A 1"));
    EXPECT_EQ(1, findKey(r.get(), 1, "B 4"));
    EXPECT_EQ(0, findKey(r.get(), 1, "B 2"));
    EXPECT_SOUND(r.get());
}

// The reference counts tell sharing from copying. A tuple already in the relation's attribute
// order is stored itself, one with an order map as a duplicate.
TEST(Relation, PushBackReferencesAndReorders)
{
    Quz_RelationOwner r = makeRelation("A int B string", "{A}");
    ASSERT_NE(nullptr, r.get());

    Quz_Tuple *t = makeTuple(r->heading->tupleHeading, "A 1 B x");
    ASSERT_NE(nullptr, t);
    // The test keeps its own reference, so the tuple outlives the relation and its count can still
    // be read after the reset at the end. One hold and one reference of the relation make the 2
    // expected below.
    Quz_TupleHold hold(t);
    EXPECT_EQ(1, Quz_RelationPushBack(r.get(), t, nullptr));
    EXPECT_EQ(2, t->refCount);
    EXPECT_EQ(t, Quz_RelationTupleAt(r.get(), 0));

    // A tuple in another attribute order is stored as a reordered duplicate.
    Quz_TupleHeading *other = makeHeading("B string A int");
    ASSERT_NE(nullptr, other);
    Quz_Tuple *u = makeTuple(other, "B y A 2");
    ASSERT_NE(nullptr, u);
    Quz_TupleHold uHold(u);
    Quz_IntVectorOwner map(Quz_TupleHeadingNewOrderMap(r->heading->tupleHeading, other));
    ASSERT_NE(nullptr, map.get());
    EXPECT_EQ(1, Quz_RelationPushBack(r.get(), u, map.get()));
    // Only the test's hold is counted, because the relation refers to its reordered duplicate and
    // not to this tuple.
    EXPECT_EQ(1, u->refCount);
    Quz_Tuple *stored = Quz_RelationTupleAt(r.get(), 1);
    EXPECT_NE(u, stored);
    EXPECT_EQ((Names{"A", "B"}), attrNames(stored->heading));
    // Pointers are compared, not texts: reordering moves references to the same value objects into
    // new positions and does not copy the values.
    EXPECT_EQ(Quz_TupleGetAttrValue(u, "A"), stored->values[0]);
    EXPECT_EQ(Quz_TupleGetAttrValue(u, "B"), stored->values[1]);
    EXPECT_EQ(1, findKey(r.get(), 0, "A 2"));
    EXPECT_EQ(0, Quz_RelationPushBack(r.get(), u, map.get()));

    // The relation drops its references when deleted.
    r.reset();
    EXPECT_EQ(1, t->refCount);
}

// An update replaces a tuple in its slot and refiles its keys under all identifiers, or changes
// nothing at all. The iterator taken at the start stays valid throughout, since the number of
// tuples does not change.
TEST(Relation, UpdateKeepsIndexConsistent)
{
    Quz_RelationOwner r = makeRelation("A int B int", "{A} {B}", {"A 1 B 10", "A 2 B 20"});
    ASSERT_NE(nullptr, r.get());
    Quz_RelationIter first = Quz_RelationBegin(r.get());
    Quz_Tuple *old = Quz_RelationTupleAt(r.get(), 0);

    struct {
        // The first row clashes on A and the second on B alone. In the second the new key A 3 is
        // free, so it shows that a clash found late leaves no trace of the identifier checked
        // before it.
        const char *values;
        int updated;
    } clashes[] = {{"A 2 B 30", 0}, {"A 3 B 20", 0}};
    for (auto &row : clashes) {
        SCOPED_TRACE(row.values);
        EXPECT_EQ(row.updated, Quz_RelationUpdate(r.get(), first, makeTuple(r->heading->tupleHeading, row.values), nullptr));
        EXPECT_EQ(old, Quz_RelationTupleAt(r.get(), 0));
        EXPECT_EQ(0, findKey(r.get(), 0, "A 1"));
        EXPECT_EQ(1, findKey(r.get(), 0, "A 2"));
        EXPECT_EQ(0, findKey(r.get(), 1, "B 10"));
        EXPECT_EQ(1, findKey(r.get(), 1, "B 20"));
        EXPECT_EQ(-1, findKey(r.get(), 0, "A 3"));
        EXPECT_EQ(-1, findKey(r.get(), 1, "B 30"));
        EXPECT_SOUND(r.get());
    }

    // The tuple's own old keys do not count as a clash.
    EXPECT_EQ(1, Quz_RelationUpdate(r.get(), first, makeTuple(r->heading->tupleHeading, "A 1 B 11"), nullptr));
    EXPECT_EQ(0, findKey(r.get(), 1, "B 11"));
    EXPECT_EQ(-1, findKey(r.get(), 1, "B 10"));
    EXPECT_EQ(1, Quz_RelationUpdate(r.get(), first + 1, makeTuple(r->heading->tupleHeading, "A 5 B 50"), nullptr));
    // Both keys of the second tuple change, so both old entries must go. A leftover A 2 would lead
    // to a tuple that now says A 5.
    EXPECT_EQ(-1, findKey(r.get(), 0, "A 2"));
    EXPECT_EQ(1, findKey(r.get(), 0, "A 5"));
    EXPECT_EQ("50", valueOf(Quz_RelationTupleAt(r.get(), 1), "B"));
    EXPECT_EQ(2, Quz_RelationCardinality(r.get()));
    EXPECT_SOUND(r.get());
}

// The range is half open: begin + 1 to begin + 3 removes A 1 and A 2. The tuples behind it move
// down by two, so A 3 goes from position 3 to 1 and A 4 from 4 to 2, and the index has to follow.
// The returned iterator points at the place where the range began.
TEST(Relation, EraseReindexesFollowingTuples)
{
    Quz_RelationOwner r = makeRelation("A int", "{A}", {"A 0", "A 1", "A 2", "A 3", "A 4"});
    ASSERT_NE(nullptr, r.get());
    Quz_RelationIter begin = Quz_RelationBegin(r.get());
    EXPECT_EQ(begin + 1, Quz_RelationErase(r.get(), begin + 1, begin + 3));
    ASSERT_EQ(3, Quz_RelationCardinality(r.get()));
    EXPECT_EQ((Ints{0, -1, -1, 1, 2}),
              (Ints{findKey(r.get(), 0, "A 0"), findKey(r.get(), 0, "A 1"), findKey(r.get(), 0, "A 2"),
                    findKey(r.get(), 0, "A 3"), findKey(r.get(), 0, "A 4")}));
    EXPECT_EQ("3", valueOf(Quz_RelationTupleAt(r.get(), 1), "A"));
    EXPECT_SOUND(r.get());

    // An empty range removes nothing; erased values may be inserted again.
    EXPECT_EQ(begin + 2, Quz_RelationErase(r.get(), begin + 2, begin + 2));
    EXPECT_EQ(3, Quz_RelationCardinality(r.get()));
    EXPECT_EQ(1, pushTuple(r.get(), "A 1"));
    // The value comes back as a new last tuple, not at its old position: three tuples were left,
    // so it gets position 3.
    EXPECT_EQ(3, findKey(r.get(), 0, "A 1"));
    // The iterators are fetched afresh because the push in between may have had to grow the slot
    // storage, which would leave the earlier begin pointing at the old one.
    Quz_RelationErase(r.get(), Quz_RelationBegin(r.get()), Quz_RelationEnd(r.get()));
    EXPECT_EQ(0, Quz_RelationCardinality(r.get()));
    EXPECT_EQ(-1, findKey(r.get(), 0, "A 4"));
    EXPECT_SOUND(r.get());

    // So does the empty range of a relation that never held a tuple, whose
    // iterators are null (a rollback that puts an erased tuple back into a
    // relation read anew from its text erases such a range first).
    Quz_RelationOwner none = makeRelation("A int", "{A}");
    EXPECT_EQ(Quz_RelationEnd(none.get()), Quz_RelationErase(none.get(), Quz_RelationBegin(none.get()),
                                                             Quz_RelationEnd(none.get())));
    EXPECT_SOUND(none.get());
}

// The checker finds corruption where it starts: an index entry lost, a tuple
// of another attribute order slipped in, values that equality calls equal
// under different keys.
// An identifier of one integer attribute holds its integer keys as
// integers: a probe finds a tuple exactly when the encodings of their keys
// are equal, whatever the probe's attribute type and spelling.
TEST(Relation, IntegerKeysFindWhatTheirEncodingsFind)
{
    // The expected numbers are the positions in this list. The last tuple has an empty value,
    // which an int attribute accepts here, and the two long ones are the limits of a 64-bit
    // integer.
    Quz_RelationOwner r = makeRelation("K int", "{K}",
                                       {"K 5", "K 16", "K 0", "K -7", "K 9223372036854775807",
                                        "K -9223372036854775808", "K {}"});
    ASSERT_NE(nullptr, r.get());
    EXPECT_SOUND(r.get());
    // Spellings such as 05, +5 and 0x10 denote stored numbers but must not be found, since their
    // text encodes differently. 9223372036854775808 is one past the largest 64-bit value; wrapped
    // around it would be the smallest one and wrongly find position 5.
    const struct {
        const char *probe;
        int found;
    } rows[] = {
        {"5", 0},   {"05", -1}, {"0x10", -1}, {"16", 1}, {"0", 2}, {"-0", -1}, {"-7", 3}, {" 5", -1},
        {"+5", -1}, {"9223372036854775807", 4}, {"-9223372036854775808", 5}, {"9223372036854775808", -1},
        {"", 6},    {"5.0", -1},
    };
    // The probe's attribute is a string, so its spelling reaches the lookup as written and is not
    // read as an integer first.
    Quz_TupleHeadingRef text(makeHeading("K string"));
    Quz_IntVectorOwner at(Quz_IntVectorNew(1, 0));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.probe);
        // The braces make the probe one list element, which preserves the empty value and the
        // leading blank of " 5".
        Quz_Tuple *probe = makeTuple(text.get(), (std::string("K {") + row.probe + "}").c_str());
        Quz_TupleHold hold(probe);
        EXPECT_EQ(row.found, Quz_RelationFindTupleReference(r.get(), 0, probe, at.get()));
    }
}

// Erasing leaves holes that change no other tuple's slot; the first walk in
// order compacts them away, and a relation trimmed after many erasures
// holds storage in proportion to its tuples. Integer keys stay findable
// through erasures that shift their table's entries.
TEST(Relation, ErasedSlotsAreHolesUntilCompacted)
{
    // Two identifiers, one of integers and one of strings, so both kinds of index go through the
    // same erasures.
    Quz_RelationOwner r = makeRelation("K int V string", "{K} {V}");
    ASSERT_NE(nullptr, r.get());
    constexpr int n = 2000;
    for (int k = 0; k < n; ++k) {
        std::string pairs = "K " + std::to_string(k * 64) + " V v" + std::to_string(k);
        ASSERT_EQ(1, pushTuple(r.get(), pairs.c_str()));
    }
    // The slot of key k, looked up without compacting.
    Quz_TupleHeadingRef keyHeading(makeHeading("K int"));
    Quz_IntVectorOwner at(Quz_IntVectorNew(1, 0));
    auto slotOfKey = [&](int k) {
        Quz_Tuple *probe = makeTuple(keyHeading.get(), ("K " + std::to_string(k * 64)).c_str());
        Quz_TupleHold hold(probe);
        return Quz_RelationFindReferenceSlot(r.get(), 0, probe, at.get());
    };
    std::vector<bool> kept(n, true);
    for (int k = 0; k < n; ++k) {
        if (k % 10 != 3) {
            // Key number k can be used as the slot number only because earlier erasures left the
            // later slots where they were. Compacting inside this loop would make it erase the
            // wrong tuples.
            Quz_RelationEraseSlot(r.get(), k);
            kept[static_cast<size_t>(k)] = false;
        }
        if (k % 250 == 0) {
            // Runs when k is a multiple of 250, while holes are present. The check must not
            // compact either, as the slot count after the loop is still expected to be n.
            EXPECT_SOUND(r.get());
        }
    }
    // One key in ten is kept, those ending in 3. So 2000 slots remain in use for 200 tuples: the
    // slot count includes holes, the cardinality does not.
    EXPECT_EQ(n, Quz_RelationSlotCount(r.get()));
    EXPECT_EQ(n / 10, Quz_RelationCardinality(r.get()));
    for (int k = 0; k < n; ++k) {
        EXPECT_EQ(kept[static_cast<size_t>(k)] ? k : -1, slotOfKey(k));
    }
    Quz_RelationTrim(r.get());
    EXPECT_EQ(n / 10, Quz_RelationSlotCount(r.get()));
    // With n at 2000 the bound is 2 * 200 + 16 = 416 slots, so storage still sized for the 2000
    // tuples fails here.
    EXPECT_LE(Quz_RelationCapacity(r.get()), 2 * n / 10 + 16);
    EXPECT_SOUND(r.get());
    for (int i = 0; i < n / 10; ++i) {
        // After trimming, tuple i is the i-th survivor: tuple 0 has key 3 * 64 = 192 and tuple 1
        // has 13 * 64 = 832. The order is kept and the lookup returns the new slots.
        EXPECT_EQ(std::to_string((10 * i + 3) * 64), valueOf(Quz_RelationTupleAt(r.get(), i), "K"));
        EXPECT_EQ(i, slotOfKey(10 * i + 3));
    }
}

TEST(Relation, CheckFindsBrokenInvariants)
{
    Quz_RelationOwner r = makeRelation("A int B string", "{A} {B}", {"A 1 B x", "A 2 B y"});
    ASSERT_NE(nullptr, r.get());
    EXPECT_SOUND(r.get());
    // Removes one entry behind the relation's back: two tuples, but only one key under identifier
    // 1. The mismatch concerns the whole index, so the report gives -1 for the tuple.
    r->indexVector[1].erase(r->slots[1]);
    EXPECT_STREQ("index size differs from the cardinality (tuple -1, identifier 1)", Quz_RelationCheck(r.get()));

    Quz_RelationOwner s = makeRelation("A int B string", "{A}", {"A 1 B x"});
    ASSERT_NE(nullptr, s.get());
    Quz_Tuple *reordered = makeTuple(makeHeading("B string A int"), "A 1 B x");
    // The swap keeps the reference counts right by hand, one reference for the tuple going in and
    // one less for the tuple coming out, so that the only damage is the foreign heading.
    Quz_TupleReference(reordered);
    Quz_TupleUnreference(s->slots[0]);
    s->slots[0] = reordered;
    EXPECT_STREQ("tuple heading is not the relation's (tuple 0, identifier -1)", Quz_RelationCheck(s.get()));

    // A value that the double type calls equal to another, stored under a
    // key of its own text, as a key encoding that ignored the type would.
    Quz_RelationOwner d = makeRelation("D double", "{D}", {"D 1.0", "D 2.0"});
    ASSERT_NE(nullptr, d.get());
    Quz_Tuple *second = d->slots[1];
    // The entry is taken out while the tuple still has the value it was filed under, and put back
    // once the value is changed. Otherwise the index would simply be stale, which is a different
    // fault from the one wanted here.
    d->indexVector[0].erase(second);
    Tcl_Obj *spelled = obj("1e0");
    // The tuple has a reference to each of its values, so the new object gains one before it is
    // stored and the old one loses the tuple's.
    Tcl_IncrRefCount(spelled);
    Tcl_DecrRefCount(second->values[0]);
    second->values[0] = spelled;
    ASSERT_TRUE(d->indexVector[0].insert(second, 1));
    EXPECT_STREQ("equal values with different keys (tuple 0, identifier 0)", Quz_RelationCheck(d.get()));
}

// The result lists tuple positions in sorted order and leaves the relation alone. K numbers the
// tuples, so it keeps tuples with equal A distinct and lets the expected positions be read off the
// data. Ints 10, -3, 5 give {1, 2, 0}, while as strings 10 comes before 9. Ties do not keep their
// order: two equal tuples give {1, 0}. Another sort algorithm may change those rows.
TEST(Relation, SortGivesPermutation)
{
    struct {
        const char *what, *attrs;
        std::vector<const char *> tuples;
        Ints by;
        int descending;
        Ints expected;
    } rows[] = {
        {"no attributes", "A int K int", {"A 3 K 0", "A 1 K 1", "A 2 K 2"}, {}, 0, {0, 1, 2}},
        {"two equal", "A int K int", {"A 5 K 0", "A 5 K 1"}, {0}, 0, {1, 0}},
        {"three equal", "A int K int", {"A 5 K 0", "A 5 K 1", "A 5 K 2"}, {0}, 0, {1, 2, 0}},
        {"int ascending", "A int K int", {"A 10 K 0", "A -3 K 1", "A 5 K 2"}, {0}, 0, {1, 2, 0}},
        {"int descending", "A int K int", {"A 10 K 0", "A -3 K 1", "A 5 K 2"}, {0}, 1, {0, 2, 1}},
        {"string", "A string K int", {"A 9 K 0", "A 10 K 1"}, {0}, 0, {1, 0}},
        {"double", "A double K int", {"A 0.5 K 0", "A 0.2 K 1"}, {0}, 0, {1, 0}},
        {"second attribute", "A int B int K int", {"A 1 B 2 K 0", "A 0 B 9 K 1", "A 1 B 1 K 2"}, {0, 1}, 0,
         {1, 2, 0}},
        {"empty", "A int K int", {}, {0}, 0, {}},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.what);
        Quz_RelationOwner r = makeRelation(row.attrs, "{K}", row.tuples);
        ASSERT_NE(nullptr, r.get());
        Quz_IntVectorOwner by(Quz_IntVectorNewEmpty(0));
        for (int p : row.by) {
            Quz_IntVectorPushBack(by.get(), p);
        }
        Quz_IntVectorOwner order(Quz_RelationSort(r.get(), by.get(), row.descending));
        EXPECT_EQ(row.expected, ints(order.get()));
        if (Quz_RelationCardinality(r.get()) > 0) {
            EXPECT_EQ("0", valueOf(Quz_RelationTupleAt(r.get(), 0), "K")) << "the relation is not reordered";
        }
    }
}

// Compare gives the number of tuples of the first relation that also occur in the second, whatever
// the attribute order: 2 for r1 and r2, where 0x1 counts as the integer 1. In r1 against changed
// only A 2 matches, so neither contains the other. Different identifiers make the relations
// incomparable, and -1 then comes from all seven functions, including NotEqual, so a result must
// not be used as a plain truth value.
TEST(Relation, ComparisonsAcrossAttributeOrders)
{
    Quz_RelationOwner r1 = makeRelation("A int B string", "{A}", {"A 1 B x", "A 2 B y"});
    Quz_RelationOwner r2 = makeRelation("B string A int", "{A}", {"B y A 2", "B x A 0x1"});
    Quz_RelationOwner part = makeRelation("B string A int", "{A}", {"B y A 2"});
    Quz_RelationOwner changed = makeRelation("B string A int", "{A}", {"B y A 2", "B z A 1"});
    Quz_RelationOwner other = makeRelation("A int B string", "{B}", {"A 1 B x"});
    Quz_RelationOwner empty = makeRelation("A int B string", "{A}");
    ASSERT_TRUE(r1 && r2 && part && changed && other && empty);

    struct {
        const char *what;
        Quz_Relation *a, *b;
        int compare, equal, notEqual, subset, properSubset, superset, properSuperset;
    } rows[] = {
        {"same tuples", r1.get(), r2.get(), 2, 1, 0, 1, 0, 1, 0},
        {"fewer", part.get(), r1.get(), 1, 0, 1, 1, 1, 0, 0},
        {"more", r1.get(), part.get(), 1, 0, 1, 0, 0, 1, 1},
        {"same key, other value", r1.get(), changed.get(), 1, 0, 1, 0, 0, 0, 0},
        {"empty", empty.get(), r1.get(), 0, 0, 1, 1, 1, 0, 0},
        {"other identifiers", r1.get(), other.get(), -1, -1, -1, -1, -1, -1, -1},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.compare, Quz_RelationCompare(row.a, row.b));
        EXPECT_EQ(row.equal, Quz_RelationEqual(row.a, row.b));
        EXPECT_EQ(row.notEqual, Quz_RelationNotEqual(row.a, row.b));
        EXPECT_EQ(row.subset, Quz_RelationSubsetOf(row.a, row.b));
        EXPECT_EQ(row.properSubset, Quz_RelationProperSubsetOf(row.a, row.b));
        EXPECT_EQ(row.superset, Quz_RelationSupersetOf(row.a, row.b));
        EXPECT_EQ(row.properSuperset, Quz_RelationProperSupersetOf(row.a, row.b));
    }
}

// A failed rename reports the name at fault, the new one if it is taken and the old one if it is
// unknown, and leaves the heading as it was.
TEST(Relation, RenameAttribute)
{
    Quz_RelationOwner r = makeRelation("A int B string", "{A}", {"A 1 B x"});
    ASSERT_NE(nullptr, r.get());
    struct {
        const char *oldName, *newName;
        Quz_ErrorKind kind;
        const char *param;
    } failures[] = {
        {"A", "B", DUPLICATE_ATTR, "B"},
        {"X", "Y", UNKNOWN_ATTR, "X"},
    };
    for (auto &row : failures) {
        SCOPED_TRACE(std::string(row.oldName) + " -> " + row.newName);
        // Made anew for each row, so an error kind or parameter left from the previous row cannot
        // satisfy the expectations.
        Quz_ErrorInfo info(CMD_RELATION, OPT_RENAME);
        EXPECT_EQ(0, Quz_RelationRenameAttribute(r.get(), row.oldName, row.newName, &info));
        EXPECT_EQ(row.kind, info.errorKind);
        EXPECT_STREQ(row.param, Tcl_DStringValue(&info.param));
        EXPECT_EQ((Names{"A", "B"}), attrNames(r->heading->tupleHeading));
    }
    Quz_ErrorInfo info(CMD_RELATION, OPT_RENAME);
    EXPECT_EQ(1, Quz_RelationRenameAttribute(r.get(), "A", "C", &info));
    EXPECT_EQ((Names{"C", "B"}), attrNames(r->heading->tupleHeading));
    // Renaming changes the name in place: C takes the position of A, and the tuple and its key are
    // found under the new name without being inserted again.
    EXPECT_EQ(0, findKey(r.get(), 0, "C 1"));
    EXPECT_EQ("1", valueOf(Quz_RelationTupleAt(r.get(), 0), "C"));
}

// Three depths of copying. A shallow copy shares heading and tuples, a duplicate has its own
// heading and tuples but shares the value objects, and an extract shares the heading and the
// chosen tuples.
TEST(Relation, CopiesAndExtracts)
{
    Quz_RelationOwner r = makeRelation("A int B string", "{A}", {"A 1 B x", "A 2 B y", "A 3 B z"});
    ASSERT_NE(nullptr, r.get());
    Quz_Tuple *t0 = Quz_RelationTupleAt(r.get(), 0);

    Quz_RelationOwner shallow(Quz_RelationShallowCopy(r.get()));
    EXPECT_EQ(r->heading, shallow->heading);
    EXPECT_EQ(t0, Quz_RelationTupleAt(shallow.get(), 0));
    // One reference from the original and one from the copy: the tuple itself is shared.
    EXPECT_EQ(2, t0->refCount);
    EXPECT_EQ(2, findKey(shallow.get(), 0, "A 3"));
    EXPECT_SOUND(shallow.get());
    // A copy of a relation with string keys takes its index; the copy's own
    // changes leave the original's alone.
    Quz_RelationOwner named = makeRelation("A int B string", "{B}", {"A 1 B x", "A 2 B y"});
    Quz_RelationOwner namedCopy(Quz_RelationShallowCopy(named.get()));
    EXPECT_SOUND(namedCopy.get());
    // Erasing B x frees that key in the copy alone. The copy then accepts A 3 B x, while the
    // original, which still has A 1 B x, goes on refusing it.
    Quz_RelationEraseSlot(namedCopy.get(), 0);
    EXPECT_EQ(1, pushTuple(namedCopy.get(), "A 3 B x"));
    EXPECT_SOUND(namedCopy.get());
    EXPECT_SOUND(named.get());
    EXPECT_EQ(0, pushTuple(named.get(), "A 3 B x"));

    Quz_RelationOwner deep(Quz_RelationDup(r.get()));
    EXPECT_NE(r->heading, deep->heading);
    EXPECT_NE(r->heading->tupleHeading, deep->heading->tupleHeading);
    Quz_Tuple *d0 = Quz_RelationTupleAt(deep.get(), 0);
    EXPECT_NE(t0, d0);
    // The duplicated tuples have to point at the duplicate's own tuple heading. Still pointing at
    // the original's would tie them to a heading that the copy does not share.
    EXPECT_EQ(deep->heading->tupleHeading, d0->heading);
    EXPECT_EQ(t0->values[1], d0->values[1]);
    EXPECT_EQ(1, Quz_RelationEqual(r.get(), deep.get()));

    // The vector decides the order as well as the choice: position 2 comes first, so A 3 is tuple
    // 0 of the extract and A 1 is tuple 1.
    Quz_IntVectorOwner indexes = intVector({2, 0});
    Quz_RelationOwner picked(Quz_RelationExtract(r.get(), indexes.get()));
    EXPECT_EQ(r->heading, picked->heading);
    ASSERT_EQ(2, Quz_RelationCardinality(picked.get()));
    EXPECT_EQ(Quz_RelationTupleAt(r.get(), 2), Quz_RelationTupleAt(picked.get(), 0));
    EXPECT_EQ(t0, Quz_RelationTupleAt(picked.get(), 1));

    // Copy goes on past a clash and reports it.
    EXPECT_EQ(0, Quz_RelationCopy(r.get(), Quz_RelationBegin(r.get()), Quz_RelationEnd(r.get()), picked.get(),
                                  nullptr));
    // The extract already had A 3 and A 1. Copying all three tuples clashes on A 1, adds A 2, then
    // clashes on A 3: three tuples in all, with A 2 at position 2.
    EXPECT_EQ(3, Quz_RelationCardinality(picked.get()));
    EXPECT_EQ(2, findKey(picked.get(), 0, "A 2"));
}

TEST(Relation, MatchingGroupsAreMadeAtTheirSizeAndIndexedAtFirstUse)
{
    // Left tuples 0 and 2 share the join value G 1; no right tuple has G 3.
    Quz_RelationOwner left = makeRelation("G int H string", "{G H}", {"G 1 H a", "G 2 H b", "G 1 H c", "G 3 H d"});
    Quz_RelationOwner right = makeRelation("Id int G int", "{Id}",
                                           {"Id 10 G 2", "Id 11 G 1", "Id 12 G 1", "Id 13 G 2", "Id 14 G 1", "Id 15 G 5"});
    ASSERT_NE(nullptr, left.get());
    ASSERT_NE(nullptr, right.get());
    Quz_JoinMapOwner map(Quz_JoinMapNew(1, 0));
    // Joins position 0 of the left heading, G, to position 1 of the right one, also G.
    Quz_JoinMapAddAttrMapping(map.get(), 0, 1);
    Quz_RelationVector extracted = Quz_RelationExtractMatching(left.get(), right.get(), map.get());
    std::vector<Quz_RelationOwner> groups;
    for (Quz_Relation *group : extracted) {
        // The groups arrive as raw pointers; owners take them at once so that a failing ASSERT
        // below does not leak them.
        groups.emplace_back(group);
    }
    // One group per left tuple, in left order, with positions in the right relation. Left tuples 0
    // and 2 both have G 1 and get equal groups of their own, G 3 gets an empty one, and the right
    // tuple with G 5 is in none.
    const std::vector<Ints> expected = {{1, 2, 4}, {0, 3}, {1, 2, 4}, {}};
    ASSERT_EQ(expected.size(), groups.size());
    for (size_t k = 0; k < groups.size(); ++k) {
        Quz_Relation *group = groups[k].get();
        SCOPED_TRACE("group of left tuple " + std::to_string(k));
        EXPECT_EQ(right->heading, group->heading);
        ASSERT_EQ(static_cast<int>(expected[k].size()), Quz_RelationCardinality(group));
        for (size_t i = 0; i < expected[k].size(); ++i) {
            EXPECT_EQ(Quz_RelationTupleAt(right.get(), expected[k][i]), Quz_RelationTupleAt(group, static_cast<int>(i)));
        }
        // Made at its size (one slot at least, the record's own), and its
        // keys left for the first use of the index.
        EXPECT_EQ(std::max(1, Quz_RelationCardinality(group)), Quz_RelationCapacity(group));
        // Read before the soundness check and the pushes, since using the index may build it and
        // set this flag.
        EXPECT_EQ(0, group->indexed);
        EXPECT_SOUND(group);
    }
    // A full group still grows and still refuses a clash.
    Quz_Relation *ones = groups[0].get();
    // The group holds Id 11, 12 and 14, so Id 12 is a clash, which can only be noticed once the
    // postponed keys have been entered. Id 20 is accepted and becomes the fourth tuple, at
    // position 3.
    EXPECT_EQ(0, pushTuple(ones, "Id 12 G 1"));
    EXPECT_EQ(1, pushTuple(ones, "Id 20 G 1"));
    EXPECT_EQ(4, Quz_RelationCardinality(ones));
    EXPECT_EQ(3, findKey(ones, 0, "Id 20"));
    EXPECT_SOUND(ones);
}

struct PanicCase {
    const char *what;
    // Kept as a callable so that building the table does nothing harmful; it runs only inside the
    // death test, in a child process.
    std::function<void()> misuse;
    const char *message;
};

// A relation of three tuples with room for more, so that positions past
// the end still point into its storage. Only the death tests' children
// make it.
Quz_Relation *
threeTuples()
{
    // Released from its owner and not freed: the misuse that follows is expected to end the
    // process.
    Quz_Relation *r = makeRelation("A int", "{A}", {"A 1", "A 2", "A 3"}).release();
    Quz_RelationReserve(r, 10);
    return r;
}

TEST(RelationDeathTest, MisusePanicsWithItsMessage)
{
    // The cases differ in which bound they break. Position 3 and slotsEnd are one past the last
    // tuple, an offset that is valid as the end of a range but not for access or update. "erase
    // last" starts from a valid first iterator, so only the second check can stop it, and "erase
    // reversed" keeps both iterators in bounds and breaks only their order.
    const PanicCase cases[] = {
        {"update at end", [] { Quz_Relation *r = threeTuples();
                               Quz_RelationUpdate(r, r->slotsEnd, makeTuple(r->heading->tupleHeading, "A 9"), nullptr); },
         "Quz_RelationUpdate: attempt to update non-existant tuple"},
        {"tuple at", [] { Quz_RelationTupleAt(threeTuples(), 3); },
         "Quz_RelationTupleAt: attempt to access non-existant tuple at offset 3"},
        {"tuple at negative", [] { Quz_RelationTupleAt(threeTuples(), -1); },
         "Quz_RelationTupleAt: attempt to access non-existant tuple at offset -1"},
        {"erase first", [] { Quz_Relation *r = threeTuples(); Quz_RelationErase(r, r->slotsEnd + 1, r->slotsEnd + 1); },
         "Quz_RelationErase: first iterator out of bounds"},
        {"erase last", [] { Quz_Relation *r = threeTuples(); Quz_RelationErase(r, r->slots, r->slotsEnd + 2); },
         "Quz_RelationErase: last iterator out of bounds"},
        {"erase reversed", [] { Quz_Relation *r = threeTuples(); Quz_RelationErase(r, r->slots + 2, r->slots + 1); },
         "Quz_RelationErase: first iterator greater than last"},
    };
    for (const PanicCase &c : cases) {
        SCOPED_TRACE(c.what);
        // EXPECT_DEATH takes a regular expression and matches it against what the child writes to
        // stderr, so the message is passed through literally() first.
        EXPECT_DEATH(c.misuse(), literally(c.message));
    }
}

} // namespace
