// heading_test.cpp --
//
//     Tuple headings (name index, renaming in place, comparison and order
//     maps, derived headings, reference counts of nested headings) and
//     tuple values (typed equality, sharing of values, the in-place update
//     rule).

#include <functional>
#include <string>
#include <vector>

#include "unit.h"

namespace {

// Comparing whole lists checks the order of the attributes as well as which ones are present.
typedef std::vector<std::string> Names;

TEST(TupleHeading, CapacityZeroIsValidAndEmpty)
{
    // With no slots, begin and end coincide. A failed lookup shows in two ways that callers must
    // not mix up: IndexOf gives -1, Find gives the end iterator. The heading was never referenced,
    // so it is deleted directly.
    Quz_TupleHeading *h = Quz_TupleHeadingNew(0);
    EXPECT_EQ(0, Quz_TupleHeadingSize(h));
    EXPECT_EQ(0, Quz_TupleHeadingCapacity(h));
    EXPECT_EQ(1, Quz_TupleHeadingEmpty(h));
    EXPECT_EQ(Quz_TupleHeadingBegin(h), Quz_TupleHeadingEnd(h));
    EXPECT_EQ(-1, Quz_TupleHeadingIndexOf(h, ""));
    EXPECT_EQ(Quz_TupleHeadingEnd(h), Quz_TupleHeadingFind(h, "a"));
    Quz_TupleHeadingDelete(h);

    // Parsing an empty text yields a real heading with no attributes, not the null that stands for
    // a failed parse.
    Quz_TupleHeading *parsed = makeHeading("");
    ASSERT_NE(nullptr, parsed);
    EXPECT_EQ(0, Quz_TupleHeadingCapacity(parsed));
    Quz_TupleHeadingDelete(parsed);
}

TEST(TupleHeading, PushBackOfPresentNameChangesNothing)
{
    // Room for three, so the second push is refused for its name and not for lack of space, which
    // would panic.
    Quz_TupleHeading *h = Quz_TupleHeadingNew(3);
    // The holder gives its reference back when the scope ends, so the heading is released even if
    // an ASSERT leaves the test early.
    Quz_TupleHeadingRef hold(h);
    Quz_TupleHeadingIter pos = Quz_TupleHeadingPushBack(h, Quz_AttributeNewTclType("a", "int"));
    EXPECT_EQ(Quz_TupleHeadingBegin(h), pos);
    Quz_Attribute *dup = Quz_AttributeNewTclType("a", "string");
    // The end iterator is the sign of refusal. The heading takes ownership only of an attribute it
    // accepts.
    EXPECT_EQ(Quz_TupleHeadingEnd(h), Quz_TupleHeadingPushBack(h, dup));
    Quz_AttributeDelete(dup); // still the caller's
    EXPECT_EQ(1, Quz_TupleHeadingSize(h));
    EXPECT_EQ(0, Quz_TupleHeadingIndexOf(h, "a"));
    EXPECT_STREQ("int", Quz_TupleHeadingFetch(h, 0)->typeName);

    // Names are any strings, the empty one too.
    pos = Quz_TupleHeadingPushBack(h, Quz_AttributeNewTclType("", "string"));
    EXPECT_EQ(Quz_TupleHeadingBegin(h) + 1, pos);
    EXPECT_EQ(1, Quz_TupleHeadingIndexOf(h, ""));
    EXPECT_EQ(Quz_TupleHeadingBegin(h) + 1, Quz_TupleHeadingFind(h, ""));
}

TEST(TupleHeading, StoreRenamesInPlace)
{
    Quz_TupleHeading *h = makeHeading("a int b string c int");
    ASSERT_NE(nullptr, h);
    Quz_TupleHeadingRef hold(h);
    // Points at the slot, not at one particular attribute, and stays valid across stores: after a
    // successful store, *posA is the new attribute.
    Quz_TupleHeadingIter posA = Quz_TupleHeadingFind(h, "a");

    // Under a name already present, or under its own name: refused.
    for (const char *name : {"b", "a"}) {
        SCOPED_TRACE(name);
        // Rename makes a new attribute with the same type and leaves the one in the heading alone,
        // so the refused copy has to be deleted here.
        Quz_Attribute *renamed = Quz_AttributeRename(*posA, name);
        EXPECT_EQ(Quz_TupleHeadingEnd(h), Quz_TupleHeadingStore(h, posA, renamed));
        Quz_AttributeDelete(renamed);
        // A refused store must leave the name index as it was. The lookup would show a heading
        // that dropped the old name before it noticed the clash.
        EXPECT_EQ(0, Quz_TupleHeadingIndexOf(h, "a"));
        EXPECT_EQ(1, Quz_TupleHeadingIndexOf(h, "b"));
        EXPECT_EQ((Names{"a", "b", "c"}), attrNames(h));
    }

    Quz_Attribute *renamed = Quz_AttributeRename(*posA, "z");
    // A successful store returns the slot and takes over the attribute, which is why it is not
    // deleted here as the refused ones were.
    EXPECT_EQ(posA, Quz_TupleHeadingStore(h, posA, renamed));
    EXPECT_EQ((Names{"z", "b", "c"}), attrNames(h));
    EXPECT_EQ(0, Quz_TupleHeadingIndexOf(h, "z"));
    EXPECT_EQ(-1, Quz_TupleHeadingIndexOf(h, "a"));
    EXPECT_EQ(2, Quz_TupleHeadingIndexOf(h, "c"));
    EXPECT_STREQ("int", Quz_TupleHeadingFetch(h, 0)->typeName);

    // The old name is free again.
    Quz_TupleHeadingIter posC = Quz_TupleHeadingFind(h, "c");
    // Moving "a" to slot 2 works only because the store above removed the name from the index. Had
    // the old entry stayed behind, this would be refused as a duplicate.
    EXPECT_EQ(posC, Quz_TupleHeadingStore(h, posC, Quz_AttributeRename(*posC, "a")));
    EXPECT_EQ((Names{"z", "b", "a"}), attrNames(h));
    EXPECT_EQ(2, Quz_TupleHeadingIndexOf(h, "a"));
    EXPECT_EQ(-1, Quz_TupleHeadingIndexOf(h, "c"));
}

TEST(TupleHeading, EqualityIgnoresOrderButNotTypes)
{
    // Nested headings follow the same rule as the outer one: {x int y string} equals {y string x
    // int} within a Tuple type, while a Tuple and a Relation over the same attributes differ.
    struct {
        const char *h1, *h2;
        int equal;
    } rows[] = {
        {"a int b string", "b string a int", 1},
        {"a int b string", "a int b string", 1},
        {"", "", 1},
        {"a int b string", "a int b int", 0},
        {"a int b string", "a int c string", 0},
        {"a int", "a int b int", 0},
        {"a int b int", "a int", 0},
        {"a {Tuple {x int y string}}", "a {Tuple {y string x int}}", 1},
        {"a {Tuple {x int}}", "a {Tuple {x string}}", 0},
        {"a {Relation {x int} {x}}", "a {Relation {x int} {x}}", 1},
        {"a {Tuple {x int}}", "a {Relation {x int} {x}}", 0},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(std::string("{") + row.h1 + "} vs {" + row.h2 + "}");
        Quz_TupleHeading *h1 = makeHeading(row.h1);
        Quz_TupleHeading *h2 = makeHeading(row.h2);
        ASSERT_TRUE(h1 && h2);
        EXPECT_EQ(row.equal, Quz_TupleHeadingEqual(h1, h2));
        // Asked both ways because one heading may contain the other: "a int" against "a int b int"
        // would pass a check that only looks for the first one's attributes in the second.
        EXPECT_EQ(row.equal, Quz_TupleHeadingEqual(h2, h1));
        Quz_TupleHeadingDelete(h1);
        Quz_TupleHeadingDelete(h2);
    }
}

TEST(TupleHeading, OrderMapAndIndexMapping)
{
    Quz_TupleHeading *h1 = makeHeading("a int b string");
    Quz_TupleHeading *h2 = makeHeading("b string a int");
    Quz_TupleHeading *h3 = makeHeading("a int b string");
    ASSERT_TRUE(h1 && h2 && h3);
    Quz_TupleHeadingRef hold1(h1), hold2(h2), hold3(h3);

    // The map translates positions between two equal headings whose order differs. Here a and b
    // have changed places, hence {1, 0}.
    Quz_IntVectorOwner map(Quz_TupleHeadingNewOrderMap(h1, h2));
    ASSERT_NE(nullptr, map.get());
    EXPECT_EQ((std::vector<int>{1, 0}), ints(map.get()));
    // Null means that the order is already the same and nothing has to be mapped. It is the order
    // that counts, not identity: h3 is a separate heading, and h1 against itself gives the same
    // answer.
    EXPECT_EQ(nullptr, Quz_TupleHeadingNewOrderMap(h1, h3));
    EXPECT_EQ(nullptr, Quz_TupleHeadingNewOrderMap(h1, h1));

    Quz_TupleHeading *h4 = makeHeading("c int a int d int b string");
    ASSERT_NE(nullptr, h4);
    Quz_TupleHeadingRef hold4(h4);
    // Positions 1 and 0 of h1 are b and a. The call overwrites them in place with the positions of
    // those names in h4, where b is at 3 and a at 1; the other attributes of h4 do not matter.
    Quz_IntVectorOwner indices = intVector({1, 0});
    Quz_TupleHeadingMapIndices(h1, indices.get(), h4);
    EXPECT_EQ((std::vector<int>{3, 1}), ints(indices.get()));
}

TEST(TupleHeading, DerivedHeadings)
{
    Quz_TupleHeading *h = makeHeading("a int b string c double");
    ASSERT_NE(nullptr, h);
    Quz_TupleHeadingRef hold(h);

    // The copy has its own attributes, so deleting it leaves h untouched.
    Quz_TupleHeading *dup = Quz_TupleHeadingDup(h);
    EXPECT_EQ(3, Quz_TupleHeadingCapacity(dup));
    EXPECT_EQ(1, Quz_TupleHeadingEqual(h, dup));
    EXPECT_NE(Quz_TupleHeadingFetch(h, 0), Quz_TupleHeadingFetch(dup, 0)); // copies, not shared
    Quz_TupleHeadingDelete(dup);

    // Extending adds room, not attributes: capacity 3 + 2 = 5 with three names still. The push
    // below uses one of the free slots, and a result other than the end iterator means it was
    // accepted.
    Quz_TupleHeading *ext = Quz_TupleHeadingExtend(h, 2);
    EXPECT_EQ(5, Quz_TupleHeadingCapacity(ext));
    EXPECT_EQ((Names{"a", "b", "c"}), attrNames(ext));
    EXPECT_NE(Quz_TupleHeadingEnd(ext), Quz_TupleHeadingPushBack(ext, Quz_AttributeNewTclType("d", "int")));
    Quz_TupleHeadingDelete(ext);

    // The vector picks attributes and also sets their order, so c comes before a. The name index
    // belongs to the new heading: a is at 1 there and at 0 in h.
    Quz_IntVectorOwner indices = intVector({2, 0});
    Quz_TupleHeading *sub = Quz_TupleHeadingSubset(h, indices.get());
    EXPECT_EQ(2, Quz_TupleHeadingCapacity(sub));
    EXPECT_EQ((Names{"c", "a"}), attrNames(sub));
    EXPECT_EQ(1, Quz_TupleHeadingIndexOf(sub, "a"));
    Quz_TupleHeadingDelete(sub);

    // A shared name refuses the union with a null result, even where the types agree, as in the
    // first row. Otherwise the attributes of h1 come first, then those of h2, and the capacity is
    // exactly their number.
    struct {
        const char *h1, *h2;
        bool ok;
        Names names;
    } unions[] = {
        {"a int", "a int", false, {}},
        {"a int b int", "c int b string", false, {}},
        {"a int", "b string c int", true, {"a", "b", "c"}},
        {"", "b string", true, {"b"}},
    };
    for (auto &row : unions) {
        SCOPED_TRACE(std::string("union {") + row.h1 + "} {" + row.h2 + "}");
        Quz_TupleHeading *h1 = makeHeading(row.h1);
        Quz_TupleHeading *h2 = makeHeading(row.h2);
        ASSERT_TRUE(h1 && h2);
        Quz_TupleHeading *u = Quz_TupleHeadingUnion(h1, h2);
        EXPECT_EQ(row.ok, u != nullptr);
        if (u != nullptr) {
            EXPECT_EQ(row.names, attrNames(u));
            EXPECT_EQ(static_cast<int>(row.names.size()), Quz_TupleHeadingCapacity(u));
            Quz_TupleHeadingDelete(u);
        }
        Quz_TupleHeadingDelete(h1);
        Quz_TupleHeadingDelete(h2);
    }

    // An attribute is common only if name and type both match, so b string and b int drop out. The
    // order is that of the first heading, and nothing in common gives an empty heading instead of
    // null.
    struct {
        const char *h1, *h2;
        Names names;
    } intersections[] = {
        {"a int b string", "b int a int", {"a"}},
        {"a int b string c int", "c int b string", {"b", "c"}},
        {"a int", "b int", {}},
    };
    for (auto &row : intersections) {
        SCOPED_TRACE(std::string("intersect {") + row.h1 + "} {" + row.h2 + "}");
        Quz_TupleHeading *h1 = makeHeading(row.h1);
        Quz_TupleHeading *h2 = makeHeading(row.h2);
        ASSERT_TRUE(h1 && h2);
        Quz_TupleHeading *i = Quz_TupleHeadingIntersect(h1, h2);
        EXPECT_EQ(row.names, attrNames(i));
        Quz_TupleHeadingDelete(i);
        Quz_TupleHeadingDelete(h1);
        Quz_TupleHeadingDelete(h2);
    }
}

TEST(TupleHeading, CommonAttributesFillJoinMap)
{
    // The name a is in both headings but with different types, which leaves b and c as the common
    // pair.
    Quz_TupleHeading *h1 = makeHeading("a int b string c int");
    Quz_TupleHeading *h2 = makeHeading("c int a string b string");
    ASSERT_TRUE(h1 && h2);
    Quz_TupleHeadingRef hold1(h1), hold2(h2);
    // A null map asks for the count alone.
    EXPECT_EQ(2, Quz_TupleHeadingCommonAttributes(h1, h2, nullptr));
    Quz_JoinMapOwner map(Quz_JoinMapNew(0, 0));
    EXPECT_EQ(2, Quz_TupleHeadingCommonAttributes(h1, h2, map.get()));
    // Must hold before the reads below, which index two pairs without a check of their own.
    ASSERT_EQ(2, Quz_JoinMapAttrSize(map.get()));
    Quz_JoinMapIter pair = Quz_JoinMapAttrBegin(map.get());
    // m[0] is the position in the first heading and m[1] that in the second: b is at 1 and 2, c at
    // 2 and 0.
    EXPECT_EQ(1, pair[0].m[0]);
    EXPECT_EQ(2, pair[0].m[1]);
    EXPECT_EQ(2, pair[1].m[0]);
    EXPECT_EQ(0, pair[1].m[1]);
}

TEST(TupleHeading, NestedHeadingReferencesFollowTheirHolders)
{
    Quz_TupleHeading *h = makeHeading("a int b {Tuple {c int}} r {Relation {x int} {x}}");
    ASSERT_NE(nullptr, h);
    Quz_TupleHeading *nested = Quz_TupleHeadingFetch(h, 1)->heading.tupleHeading;
    Quz_RelationHeading *nestedRel = Quz_TupleHeadingFetch(h, 2)->heading.relationHeading;
    // The test's own references keep both nested headings alive after their last attribute is
    // gone, so that the counts can still be read at the end.
    Quz_TupleHeadingRef nestedHold(nested);
    Quz_RelationHeadingRef nestedRelHold(nestedRel);
    // One reference comes from the attribute in h and one from the test's holder.
    EXPECT_EQ(2, nested->refCount);
    EXPECT_EQ(2, nestedRel->refCount);

    // Every copy of an attribute holds its own reference on the nested heading.
    Quz_TupleHeading *dup = Quz_TupleHeadingDup(h);
    EXPECT_EQ(nested, Quz_TupleHeadingFetch(dup, 1)->heading.tupleHeading);
    EXPECT_EQ(3, nested->refCount);
    EXPECT_EQ(3, nestedRel->refCount);
    // The renamed attribute takes its own reference on the nested heading, which makes 4: h, dup,
    // renamed and the test's holder. Deleting dup therefore brings the count back to 3 and leaves
    // renamed usable.
    Quz_Attribute *renamed = Quz_AttributeRename(Quz_TupleHeadingFetch(dup, 1), "bb");
    EXPECT_EQ(4, nested->refCount);
    Quz_TupleHeadingDelete(dup);
    EXPECT_EQ(3, nested->refCount);
    EXPECT_EQ(2, nestedRel->refCount);

    // Unreferencing the only holder deletes the heading and its attributes.
    Quz_TupleHeadingReference(h);
    Quz_TupleHeadingUnreference(h);
    // With h gone, the nested tuple heading is held by renamed and by the test, the relation
    // heading by the test alone.
    EXPECT_EQ(2, nested->refCount);
    EXPECT_EQ(1, nestedRel->refCount);
    Quz_AttributeDelete(renamed);
    EXPECT_EQ(1, nested->refCount);
}

struct PanicCase {
    const char *what;
    // Stored as a callable so that nothing happens while the table is built; the misuse runs only
    // once EXPECT_DEATH calls it.
    std::function<void()> misuse;
    const char *message;
};

// Helpers for the death tests; these run in the child process only.
Quz_TupleHeading *
headingAB()
{
    // Two attributes fill the heading to its capacity, so one more push overflows, and offset 2 is
    // the first one out of bounds.
    return makeHeading("a int b int");
}

// Overwrites the position that the name index records for an attribute, to make it disagree with
// the attribute array. The name must be present, since the entry is used without a check.
void
setIndex(Quz_TupleHeading *h, const char *name, int index)
{
    Tcl_HashEntry *entry = Tcl_FindHashEntry(&h->attrMap, name);
    // The table stores the number itself in the pointer-sized value, not a pointer to it; the step
    // through intptr_t gives the integer the width of a pointer.
    Tcl_SetHashValue(entry, reinterpret_cast<ClientData>(static_cast<intptr_t>(index)));
}

TEST(TupleHeadingDeathTest, MisusePanicsWithItsMessage)
{
    const PanicCase cases[] = {
        {"fetch", [] { Quz_TupleHeadingFetch(headingAB(), 2); },
         "Quz_TupleHeadingFetch: out of bounds access at offset \"2\""},
        {"push on full", [] { Quz_TupleHeadingPushBack(headingAB(), Quz_AttributeNewTclType("c", "int")); },
         "Quz_TupleHeadingPushBack: overflow"},
        {"push on capacity 0", [] { Quz_TupleHeadingPushBack(Quz_TupleHeadingNew(0), Quz_AttributeNewTclType("c", "int")); },
         "Quz_TupleHeadingPushBack: overflow"},
        {"append first", [] { Quz_TupleHeading *s = headingAB();
                              // The destination has room for four, so it is the source range that
                              // fails: offset 3 lies past the finish, which is at 2.
                              Quz_TupleHeadingAppend(s, s->start + 3, s->finish, Quz_TupleHeadingNew(4)); },
         "Quz_TupleHeadingAppend: out of bounds access at source offset \"3\""},
        {"append last", [] { Quz_TupleHeading *s = headingAB();
                             Quz_TupleHeadingAppend(s, s->start, s->start + 4, Quz_TupleHeadingNew(4)); },
         "Quz_TupleHeadingAppend: out of bounds access at source offset \"4\""},
        {"append overflow", [] { Quz_TupleHeading *s = headingAB();
                                 // Here the source range is valid, but its two attributes do not
                                 // fit a capacity of 1.
                                 Quz_TupleHeadingAppend(s, s->start, s->finish, Quz_TupleHeadingNew(1)); },
         "Quz_TupleHeadingAppend: overflow of destination"},
        {"store", [] { Quz_TupleHeading *h = headingAB();
                       Quz_TupleHeadingStore(h, h->finish, Quz_AttributeNewTclType("c", "int")); },
         "Quz_TupleHeadingStore: out of bounds access at offset \"2\""},
        {"store lost name", [] { Quz_TupleHeading *h = headingAB();
                                 // The array still holds b while the index no longer knows it, so
                                 // the store cannot find the old name it has to replace.
                                 Tcl_DeleteHashEntry(Tcl_FindHashEntry(&h->attrMap, "b"));
                                 Quz_TupleHeadingStore(h, h->start + 1, Quz_AttributeNewTclType("c", "int")); },
         "Quz_TupleHeadingStore: cannot find attribute name, \"b\", in hash table"},
        {"store bad index", [] { Quz_TupleHeading *h = headingAB();
                                 // The index now says 5 for a, but the slot being stored to is 0.
                                 // The message names the recorded position as the expected one.
                                 setIndex(h, "a", 5);
                                 Quz_TupleHeadingStore(h, h->start, Quz_AttributeNewTclType("c", "int")); },
         "Quz_TupleHeadingStore: inconsistent index, expected 5, got 0"},
    };
    for (const PanicCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The statement runs in a child process, so the headings damaged there do not affect the
        // next case. EXPECT_DEATH matches its second argument as a pattern against the child's
        // error output.
        EXPECT_DEATH(c.misuse(), literally(c.message));
    }
}

// Tuples.

TEST(Tuple, EqualityByNameAndTypedValue)
{
    // Values compare by the attribute's type: 0x10 equals 16 as an int but not as a string, and 1
    // equals 1.0 as a double. An empty int equals another empty one but not 0. Headings come
    // first, so the same text 1 under int and under string is unequal. Nested tuples follow the
    // same rules, so x 0x1 matches x 1 there, in either order.
    struct {
        const char *h1, *v1, *h2, *v2;
        int equal;
    } rows[] = {
        {"a int b int", "a 1 b 2", "b int a int", "b 2 a 1", 1},
        {"a int b int", "a 1 b 2", "a int b int", "a 1 b 3", 0},
        {"a int", "a 0x10", "a int", "a 16", 1},
        {"a string", "a 0x10", "a string", "a 16", 0},
        {"a double", "a 1", "a double", "a 1.0", 1},
        {"a int", "a {}", "a int", "a 0", 0},
        {"a int", "a {}", "a int", "a {}", 1},
        {"", "", "", "", 1},
        {"", "", "a int", "a 1", 0},
        {"a int", "a 1", "a string", "a 1", 0},
        {"t {Tuple {x int y int}}", "t {x 1 y 2}", "t {Tuple {y int x int}}", "t {y 2 x 0x1}", 1},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(std::string("{") + row.v1 + "} vs {" + row.v2 + "}");
        Quz_TupleHeading *h1 = makeHeading(row.h1);
        Quz_TupleHeading *h2 = makeHeading(row.h2);
        ASSERT_TRUE(h1 && h2);
        Quz_Tuple *t1 = makeTuple(h1, row.v1);
        Quz_Tuple *t2 = makeTuple(h2, row.v2);
        ASSERT_TRUE(t1 && t2);
        Quz_TupleHold hold1(t1), hold2(t2);
        EXPECT_EQ(row.equal, Quz_TupleEqual(t1, t2));
        EXPECT_EQ(row.equal, Quz_TupleEqual(t2, t1));
        EXPECT_EQ(1, Quz_TupleEqual(t1, t1));
    }
}

TEST(Tuple, StoredValuesCarryCanonicalText)
{
    Quz_TupleHeading *h = makeHeading("i int d double s string");
    ASSERT_NE(nullptr, h);
    // The same text is given to an int and to a string. The typed values are rewritten, 0x10 to 16
    // and 1 to 1.0, while the string keeps its spelling.
    Quz_Tuple *t = makeTuple(h, "i 0x10 d 1 s 0x10");
    ASSERT_NE(nullptr, t);
    Quz_TupleHold hold(t);
    EXPECT_EQ("16", valueOf(t, "i"));
    EXPECT_EQ("1.0", valueOf(t, "d"));
    EXPECT_EQ("0x10", valueOf(t, "s"));
    EXPECT_EQ(nullptr, Quz_TupleGetAttrValue(t, "nosuch"));
}

TEST(Tuple, UpdateAttrValue)
{
    Quz_TupleHeading *h = makeHeading("a int b string");
    ASSERT_NE(nullptr, h);
    Quz_Tuple *t = makeTuple(h, "a 1 b x");
    ASSERT_NE(nullptr, t);
    Quz_TupleHold hold(t); // one holder: may change in place
    // Plants a known result in the interpreter, so that a failing update which wrote its error
    // there would be noticed below.
    Tcl_SetResult(quzTestInterp, const_cast<char *>("untouched"), TCL_STATIC);

    Quz_ErrorInfo info(CMD_TUPLE, OPT_UPDATE);
    EXPECT_EQ(0, Quz_TupleUpdateAttrValue(t, "nosuch", obj("1"), &info));
    EXPECT_EQ(UNKNOWN_ATTR, info.errorKind);
    EXPECT_STREQ("nosuch", Tcl_DStringValue(&info.param));

    Tcl_Obj *bad = obj("abc");
    // Keeps the object alive past the refused update; a count of 1 afterwards shows that the tuple
    // took no reference on it.
    Tcl_IncrRefCount(bad);
    EXPECT_EQ(0, Quz_TupleUpdateAttrValue(t, "a", bad, &info));
    EXPECT_EQ(BAD_VALUE, info.errorKind);
    EXPECT_STREQ("abc", Tcl_DStringValue(&info.param));
    EXPECT_EQ(1, bad->refCount);
    Tcl_DecrRefCount(bad);
    // A refused value leaves the old one in place.
    EXPECT_EQ("1", valueOf(t, "a"));
    EXPECT_EQ("untouched", interpResult()) << "errors are recorded, not published";

    Tcl_Obj *value = obj("0x1F");
    Tcl_IncrRefCount(value);
    EXPECT_EQ(1, Quz_TupleUpdateAttrValue(t, "a", value, &info));
    EXPECT_EQ("31", valueOf(t, "a"));
    // The empty string is accepted for an int attribute, although "abc" was not. Storing it also
    // pushes out the value set just before, whose count then falls back to the test's single
    // reference.
    EXPECT_EQ(1, Quz_TupleUpdateAttrValue(t, "a", obj(""), &info));
    EXPECT_EQ("", valueOf(t, "a"));
    EXPECT_EQ(1, value->refCount) << "the replaced value is released";
    Tcl_DecrRefCount(value);
}

TEST(Tuple, DeleteReleasesValues)
{
    Quz_TupleHeading *h = makeHeading("a string b string");
    ASSERT_NE(nullptr, h);
    Quz_Tuple *t = Quz_TupleNew(h);
    // A new tuple takes a reference on its heading at once, but its own count starts at 0 until
    // somebody holds it.
    EXPECT_EQ(1, h->refCount);
    EXPECT_EQ(0, t->refCount);
    Tcl_Obj *value = obj("kept");
    Tcl_IncrRefCount(value);
    Quz_ErrorInfo info;
    ASSERT_EQ(1, Quz_TupleUpdateAttrValue(t, "a", value, &info));
    // One reference is the test's and one the tuple's: the string attribute keeps the very object
    // it was given.
    EXPECT_EQ(2, value->refCount);
    // b is still null: a tuple under construction may be deleted.
    Quz_TupleReference(t);
    // The count goes from 0 to 1 and back to 0, and that last step deletes the tuple and releases
    // its value.
    Quz_TupleUnreference(t);
    EXPECT_EQ(1, value->refCount);
    Tcl_DecrRefCount(value);
    // Both calls accept null and do nothing, so callers need no check before cleaning up.
    Quz_TupleDelete(nullptr);
    Quz_TupleUnreference(nullptr);
}

TEST(Tuple, DerivedTuplesShareValues)
{
    Quz_TupleHeading *h = makeHeading("a int b string c int");
    ASSERT_NE(nullptr, h);
    Quz_Tuple *t = makeTuple(h, "a 1 b x c 3");
    ASSERT_NE(nullptr, t);
    Quz_TupleHold hold(t);
    Tcl_Obj *b = Quz_TupleGetAttrValue(t, "b");
    // Later counts are compared with this baseline, since the test only cares about the references
    // that each derived tuple adds and gives back.
    const int bRefs = b->refCount;

    Quz_Tuple *dup = Quz_TupleDup(t);
    // A full copy has a heading of its own but points to the same value objects, hence one more
    // reference on b.
    EXPECT_NE(t->heading, dup->heading);
    EXPECT_EQ(3, Quz_TupleHeadingCapacity(dup->heading));
    EXPECT_EQ(1, Quz_TupleEqual(t, dup));
    EXPECT_EQ(b, Quz_TupleGetAttrValue(dup, "b"));
    EXPECT_EQ(bRefs + 1, b->refCount);
    // The derived tuples were never referenced, so they are deleted directly and not unreferenced.
    Quz_TupleDelete(dup);

    // A shallow copy shares the heading as well: equal headings then
    // compare by identity.
    Quz_Tuple *shallow = Quz_TupleShallowCopy(t);
    EXPECT_EQ(t->heading, shallow->heading);
    EXPECT_EQ(b, Quz_TupleGetAttrValue(shallow, "b"));
    EXPECT_EQ(bRefs + 1, b->refCount);
    Quz_TupleDelete(shallow);

    Quz_IntVectorOwner indices = intVector({2, 1});
    // The same vector builds the heading and picks the values. The two have to agree, or values
    // would end up under the wrong names: positions 2 and 1 give c and b in both.
    Quz_Tuple *sub = Quz_TupleSubset(t, Quz_TupleHeadingSubset(h, indices.get()), indices.get());
    EXPECT_EQ((Names{"c", "b"}), attrNames(sub->heading));
    EXPECT_EQ(b, Quz_TupleGetAttrValue(sub, "b"));
    EXPECT_EQ("3", valueOf(sub, "c"));
    Quz_TupleDelete(sub);

    Quz_TupleHeading *reordered = makeHeading("c int a int b string");
    ASSERT_NE(nullptr, reordered);
    Quz_TupleHeadingRef reorderedHold(reordered);
    // The order of the two headings differs, so the map is not null here as it would be for equal
    // orders.
    Quz_IntVectorOwner map(Quz_TupleHeadingNewOrderMap(reordered, h));
    Quz_Tuple *ordered = Quz_TupleDupOrdered(t, reordered, map.get());
    // Reads the array by position and compares pointers, which shows both that the values moved to
    // the new order and that they were not copied.
    EXPECT_EQ(Quz_TupleGetAttrValue(t, "c"), ordered->values[0]);
    EXPECT_EQ(Quz_TupleGetAttrValue(t, "a"), ordered->values[1]);
    EXPECT_EQ(b, ordered->values[2]);
    EXPECT_EQ(1, Quz_TupleEqual(t, ordered));
    Quz_TupleDelete(ordered);

    // The new heading has room for a fourth attribute but still holds three, so the degree stays 3
    // until one is pushed.
    Quz_Tuple *ext = Quz_TupleExtend(t, Quz_TupleHeadingExtend(h, 1));
    EXPECT_EQ(3, Quz_TupleDegree(ext));
    EXPECT_EQ(b, Quz_TupleGetAttrValue(ext, "b"));
    // The attribute must be in the heading before its value is set, because an update finds the
    // slot by name and refuses an unknown one.
    Quz_TupleHeadingPushBack(ext->heading, Quz_AttributeNewTclType("d", "int"));
    Quz_ErrorInfo info;
    EXPECT_EQ(1, Quz_TupleUpdateAttrValue(ext, "d", obj("4"), &info));
    EXPECT_EQ("4", valueOf(ext, "d"));
    Quz_TupleDelete(ext);
    EXPECT_EQ(bRefs, b->refCount) << "each derived tuple gave back its reference";
}

TEST(Tuple, CopyAppendsAttributesAndValues)
{
    Quz_TupleHeading *src = makeHeading("a int b string c int");
    ASSERT_NE(nullptr, src);
    Quz_Tuple *t = makeTuple(src, "a 1 b x c 3");
    ASSERT_NE(nullptr, t);
    Quz_TupleHold hold(t);

    // Capacity 3 leaves exactly the two free slots that b and c need after z.
    Quz_TupleHeading *destHeading = Quz_TupleHeadingNew(3);
    Quz_TupleHeadingPushBack(destHeading, Quz_AttributeNewTclType("z", "int"));
    Quz_Tuple *dest = Quz_TupleNew(destHeading);
    Quz_TupleHold destHold(dest);
    Quz_ErrorInfo info;
    ASSERT_EQ(1, Quz_TupleUpdateAttrValue(dest, "z", obj("9"), &info));

    // The range is half open and starts at the second attribute, so a is left out. The new
    // attributes go after z, whose value stays as it was.
    EXPECT_EQ(1, Quz_TupleCopy(t, src->start + 1, src->finish, dest));
    EXPECT_EQ((Names{"z", "b", "c"}), attrNames(dest->heading));
    EXPECT_EQ("9", valueOf(dest, "z"));
    EXPECT_EQ(Quz_TupleGetAttrValue(t, "b"), Quz_TupleGetAttrValue(dest, "b"));
    EXPECT_EQ("3", valueOf(dest, "c"));

    // Room for two, so the copy below fails because b is already there, not for lack of space. It
    // returns 0, and the degree stays at 1.
    Quz_TupleHeading *clashHeading = Quz_TupleHeadingNew(2);
    Quz_TupleHeadingPushBack(clashHeading, Quz_AttributeNewTclType("b", "int"));
    Quz_Tuple *clash = Quz_TupleNew(clashHeading);
    Quz_TupleHold clashHold(clash);
    EXPECT_EQ(0, Quz_TupleCopy(t, src->start + 1, src->start + 2, clash));
    EXPECT_EQ(1, Quz_TupleDegree(clash));
}

TEST(TupleDeathTest, UpdateOfSharedTuplePanics)
{
    Quz_TupleHeading *h = makeHeading("a int");
    ASSERT_NE(nullptr, h);
    Quz_Tuple *t = makeTuple(h, "a 1");
    ASSERT_NE(nullptr, t);
    // Each Tcl object holds its own reference on the same tuple, which makes it shared. An update
    // in place would change the value seen through the other object, hence the panic.
    Tcl_Obj *o1 = Quz_TupleObjNew(t);
    Tcl_Obj *o2 = Quz_TupleObjNew(t);
    Tcl_IncrRefCount(o1);
    Tcl_IncrRefCount(o2);
    EXPECT_EQ(2, t->refCount);
    Quz_ErrorInfo info;
    EXPECT_DEATH(Quz_TupleUpdateAttrValue(t, "a", obj("2"), &info),
                 literally("Quz_TupleUpdate: attempt to update a shared tuple"));
    // Freeing one object takes the count to 1, and the update refused before is now allowed. The
    // value was still 1 until then, since the attempt above ran in a child process.
    Tcl_DecrRefCount(o2);
    EXPECT_EQ(1, t->refCount);
    EXPECT_EQ(1, Quz_TupleUpdateAttrValue(t, "a", obj("2"), &info));
    EXPECT_EQ("2", valueOf(t, "a"));
    Tcl_DecrRefCount(o1);
}

} // namespace
