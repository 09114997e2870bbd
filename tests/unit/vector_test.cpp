// vector_test.cpp --
//
//     Integer and pointer vectors: growth, set operations, positions, the
//     debug print buffer and the panics that guard misuse.

#include <cstring>
#include <functional>
#include <string>

#include "unit.h"

namespace {

// Each test builds small vectors through the library's own calls, checks contents by copying them
// out with ints(), and checks size, capacity and returned positions separately. Owners hold the
// vectors, so they are released when a test ends, even after a failed expectation. Within a test
// the steps share the same vectors and each builds on what the last one left, so moving or
// removing a step changes the values expected further down. The last test is table driven and runs
// each forbidden call in a death test.
typedef std::vector<int> Ints;

// Turns a small number into a pointer value that points at nothing real. It may be stored,
// compared, sorted and printed, but must not be dereferenced.
void *
ptr(uintptr_t value)
{
    return reinterpret_cast<void *>(value);
}

TEST(IntVector, PushBackGrowsByHalfPlusOne)
{
    Quz_IntVectorOwner v(Quz_IntVectorNewEmpty(0));
    EXPECT_EQ(0, Quz_IntVectorCapacity(v.get()));
    EXPECT_EQ(1, Quz_IntVectorEmpty(v.get()));
    // capacity after the n-th push
    const int expected[] = {1, 2, 4, 4, 7, 7, 7, 11, 11, 11, 11, 17};
    // Each time the vector is full, the new capacity is the old one plus its half, rounded down,
    // plus one: 0, 1, 2, 4, 7, 11, 17. For example a full 7 gives 7 + 3 + 1 = 11, reached on the
    // eighth push. The added one is what lets a vector of capacity 0 or 1 grow at all.
    for (int n = 0; n < 12; ++n) {
        Quz_IntVectorPushBack(v.get(), n * 10);
        EXPECT_EQ(expected[n], Quz_IntVectorCapacity(v.get())) << "after push " << n + 1;
        EXPECT_EQ(n + 1, Quz_IntVectorSize(v.get()));
    }
    // Reading both ends and index 7 after several growths shows that the elements survive each
    // move: push n stored n * 10, so the last is 110.
    EXPECT_EQ(0, Quz_IntVectorFront(v.get()));
    EXPECT_EQ(110, Quz_IntVectorBack(v.get()));
    EXPECT_EQ(70, Quz_IntVectorFetch(v.get(), 7));
}

TEST(IntVector, ConstructionAndCopies)
{
    // The integer constructor makes three live elements set to the given value, whereas
    // Quz_IntVectorNewEmpty only sets aside room and leaves the size at 0.
    Quz_IntVectorOwner v(Quz_IntVectorNew(3, -1));
    EXPECT_EQ(3, Quz_IntVectorSize(v.get()));
    EXPECT_EQ(3, Quz_IntVectorCapacity(v.get()));
    EXPECT_EQ((Ints{-1, -1, -1}), ints(v.get()));

    // Overwrites the existing elements by counting up from 5; the size stays 3.
    Quz_IntVectorFillConsecutive(v.get(), 5);
    EXPECT_EQ((Ints{5, 6, 7}), ints(v.get()));

    // Dup is sized exactly, whatever the capacity of its source.
    Quz_IntVectorReserve(v.get(), 10);
    EXPECT_EQ(10, Quz_IntVectorCapacity(v.get()));
    EXPECT_EQ((Ints{5, 6, 7}), ints(v.get()));
    Quz_IntVectorOwner d(Quz_IntVectorDup(v.get()));
    EXPECT_EQ((Ints{5, 6, 7}), ints(d.get()));
    EXPECT_EQ(3, Quz_IntVectorCapacity(d.get()));
    // The copy must have storage of its own, since each vector is released by its own owner.
    EXPECT_NE(v->start, d->start);

    // Reserve never shrinks.
    Quz_IntVectorReserve(v.get(), 2);
    EXPECT_EQ(10, Quz_IntVectorCapacity(v.get()));

    // Fill writes only the live elements: the result has three zeros although the capacity is 10.
    Quz_IntVectorFill(v.get(), 0);
    EXPECT_EQ((Ints{0, 0, 0}), ints(v.get()));
    Quz_IntVectorPopBack(v.get());
    EXPECT_EQ((Ints{0, 0}), ints(v.get()));

    // Deleting null must be accepted. There is nothing to compare, so the check is simply that the
    // call returns.
    Quz_IntVectorDelete(nullptr);
}

TEST(IntVector, SetOperations)
{
    Quz_IntVectorOwner v = intVector({3, 1});
    // SetAdd appends only when the value is not yet there, and returns 1 if it did and 0 if not.
    // New values go to the end, so {3, 1} becomes {3, 1, 2}, unsorted.
    EXPECT_EQ(1, Quz_IntVectorSetAdd(v.get(), 2));
    EXPECT_EQ(0, Quz_IntVectorSetAdd(v.get(), 1));
    EXPECT_EQ((Ints{3, 1, 2}), ints(v.get()));

    Quz_IntVectorOwner empty(Quz_IntVectorNewEmpty(0));
    // The two answers are independent, so the rows cover them apart: {1, 4} against {1, 2, 3}
    // shares 1 but lacks 4, giving no subset but an overlap. An empty first vector is a subset of
    // everything, even of another empty one, yet overlaps with nothing.
    struct {
        Quz_IntVectorOwner a, b;
        int subset, containsAny;
    } rows[] = {
        {intVector({}), intVector({1, 2}), 1, 0},
        {intVector({}), intVector({}), 1, 0},
        {intVector({1, 2}), intVector({}), 0, 0},
        {intVector({2, 1}), intVector({1, 2, 3}), 1, 1},
        {intVector({1, 4}), intVector({1, 2, 3}), 0, 1},
        {intVector({4, 5}), intVector({1, 2, 3}), 0, 0},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(::testing::PrintToString(ints(row.a.get())) + " vs " +
                     ::testing::PrintToString(ints(row.b.get())));
        EXPECT_EQ(row.subset, Quz_IntVectorSubsetOf(row.a.get(), row.b.get()));
        EXPECT_EQ(row.containsAny, Quz_IntVectorContainsAny(row.a.get(), row.b.get()));
    }

    // Unlike the subset test, equality depends on order and length: {1, 2} differs from {2, 1} and
    // from {1, 2, 3}.
    EXPECT_EQ(0, Quz_IntVectorEqual(intVector({1, 2}).get(), intVector({2, 1}).get()));
    EXPECT_EQ(1, Quz_IntVectorEqual(intVector({1, 2}).get(), intVector({1, 2}).get()));
    EXPECT_EQ(0, Quz_IntVectorEqual(intVector({1, 2}).get(), intVector({1, 2, 3}).get()));
    EXPECT_EQ(1, Quz_IntVectorEqual(empty.get(), intVector({}).get()));

    Quz_IntVectorOwner a = intVector({5, 1, 4, 2});
    Quz_IntVectorOwner b = intVector({2, 5, 9});
    // Results keep the order of the first operand, hence {5, 2} and not {2, 5}. The temporary
    // owner lives until the end of the full expression, by which time ints() has copied the
    // elements, so the new vector is neither leaked nor read after release.
    EXPECT_EQ((Ints{5, 2}), ints(Quz_IntVectorOwner(Quz_IntVectorIntersect(a.get(), b.get())).get()));
    EXPECT_EQ((Ints{1, 4}), ints(Quz_IntVectorOwner(Quz_IntVectorMinus(a.get(), b.get())).get()));
    EXPECT_EQ((Ints{}), ints(Quz_IntVectorOwner(Quz_IntVectorIntersect(a.get(), empty.get())).get()));
    // The map has one slot for each number from 0 to 5, holding 1 where that number occurs in the
    // vector. With {5, 1, 4, 2}, slots 0 and 3 stay 0.
    EXPECT_EQ((Ints{0, 1, 1, 0, 1, 1}),
              ints(Quz_IntVectorOwner(Quz_IntVectorBooleanMap(a.get(), 6)).get()));

    // Sorting works in place, so it comes last: the expectations above depend on the original
    // order of a.
    Quz_IntVectorSort(a.get());
    EXPECT_EQ((Ints{1, 2, 4, 5}), ints(a.get()));
}

TEST(IntVector, SetComplementSortsItsArgument)
{
    Quz_IntVectorOwner v = intVector({2, 0});
    // The complement is taken within 0 to n - 1: for {2, 0} and n = 4 it is {1, 3}. The argument
    // itself comes back reordered as {0, 2}, so a caller that depends on its order must pass a
    // copy.
    Quz_IntVectorOwner c(Quz_IntVectorSetComplement(v.get(), 4));
    EXPECT_EQ((Ints{1, 3}), ints(c.get()));
    EXPECT_EQ((Ints{0, 2}), ints(v.get()));

    // Covers the edges: an empty set yields the whole range, n = 0 yields nothing, and a full set
    // in any order yields nothing. In the last row the gaps lie before, between and after the
    // members.
    struct {
        Quz_IntVectorOwner v;
        int n;
        Ints expected;
    } rows[] = {
        {intVector({}), 3, {0, 1, 2}},
        {intVector({}), 0, {}},
        {intVector({3, 1, 0, 2}), 4, {}},
        {intVector({4, 1}), 6, {0, 2, 3, 5}},
    };
    for (auto &row : rows) {
        Quz_IntVectorOwner result(Quz_IntVectorSetComplement(row.v.get(), row.n));
        EXPECT_EQ(row.expected, ints(result.get())) << "n = " << row.n;
    }
}

TEST(IntVector, PositionsFindInsertEraseCopy)
{
    // The value 8 occurs twice so that the searches can show they stop at the first match. A
    // missing value gives -1 as an index and End as a position.
    Quz_IntVectorOwner v = intVector({4, 8, 8, 2});
    EXPECT_EQ(1, Quz_IntVectorIndexOf(v.get(), 8));
    EXPECT_EQ(v->start + 1, Quz_IntVectorFind(v.get(), 8));
    EXPECT_EQ(-1, Quz_IntVectorIndexOf(v.get(), 7));
    EXPECT_EQ(Quz_IntVectorEnd(v.get()), Quz_IntVectorFind(v.get(), 7));
    EXPECT_EQ(3, Quz_IntVectorOffsetOf(v.get(), v->start + 3));

    Quz_IntVectorExchange(v.get(), 0, 3);
    EXPECT_EQ((Ints{2, 8, 8, 4}), ints(v.get()));

    // Erasing an empty range changes nothing.
    Quz_IntVectorIter at = Quz_IntVectorErase(v.get(), v->start + 1, v->start + 1);
    EXPECT_EQ(v->start + 1, at);
    EXPECT_EQ((Ints{2, 8, 8, 4}), ints(v.get()));
    // The range is half open: positions 1 and 2 go, and position 3 stays. The returned position is
    // that of the element that followed the range, here the 4 that moved down to index 1.
    at = Quz_IntVectorErase(v.get(), v->start + 1, v->start + 3);
    EXPECT_EQ(v->start + 1, at);
    EXPECT_EQ((Ints{2, 4}), ints(v.get()));

    // Insert grows to exactly the room it needs and returns the first
    // inserted position in the (possibly moved) storage.
    at = Quz_IntVectorInsert(v.get(), Quz_IntVectorEnd(v.get()), 1, 9);
    EXPECT_EQ(v->start + 2, at);
    EXPECT_EQ((Ints{2, 4, 9}), ints(v.get()));
    EXPECT_EQ(4, Quz_IntVectorCapacity(v.get())); // room left from intVector
    // Three more elements on top of three need 6 places, and the capacity becomes 6, where growth
    // by pushing would have gone from 4 to 7. Old iterators may be stale after this, so the checks
    // read v->start afresh.
    at = Quz_IntVectorInsert(v.get(), v->start + 1, 3, 0);
    EXPECT_EQ(v->start + 1, at);
    EXPECT_EQ((Ints{2, 0, 0, 0, 4, 9}), ints(v.get()));
    EXPECT_EQ(6, Quz_IntVectorCapacity(v.get()));

    Quz_IntVectorOwner src = intVector({7, 6, 5, 4});
    Quz_IntVectorOwner dst = intVector({1, 2});
    // Copy inserts before the destination position and does not overwrite: 6 and 5 go between 1
    // and 2. It returns the first copied element's position in the destination.
    at = Quz_IntVectorCopy(src.get(), src->start + 1, src->start + 3, dst.get(), dst->start + 1);
    EXPECT_EQ(dst->start + 1, at);
    EXPECT_EQ((Ints{1, 6, 5, 2}), ints(dst.get()));
    // Passing finish as the destination appends. The four elements start at index 4, and the
    // source is left unchanged.
    at = Quz_IntVectorCopy(src.get(), src->start, src->finish, dst.get(), dst->finish);
    EXPECT_EQ(dst->start + 4, at);
    EXPECT_EQ((Ints{1, 6, 5, 2, 7, 6, 5, 4}), ints(dst.get()));
    EXPECT_EQ((Ints{7, 6, 5, 4}), ints(src.get()));
}

// The lines "i: value" for the elements from index `from`, each followed by
// a newline.
std::string
printLines(int from, int to)
{
    // Index and value are printed as the same number, so this matches only vectors whose elements
    // equal their indices, such as one filled consecutively from 0.
    std::string text;
    for (int i = from; i < to; ++i) {
        text += std::to_string(i) + ": " + std::to_string(i) + "\n";
    }
    return text;
}

TEST(IntVector, Print)
{
    Quz_IntVectorOwner v = intVector({7, 9});
    // Newlines separate the lines and do not end them, so the last line has none. Printing from
    // finish, or from the start of an empty vector, gives an empty string.
    EXPECT_STREQ("0: 7\n1: 9", Quz_IntVectorPrint(v.get(), v->start));
    EXPECT_STREQ("1: 9", Quz_IntVectorPrint(v.get(), v->start + 1));
    EXPECT_STREQ("", Quz_IntVectorPrint(v.get(), v->finish));
    Quz_IntVectorOwner none(Quz_IntVectorNewEmpty(0));
    EXPECT_STREQ("", Quz_IntVectorPrint(none.get(), none->start));

    Quz_IntVectorOwner many(Quz_IntVectorNew(200, 0));
    Quz_IntVectorFillConsecutive(many.get(), 0);
    // 511 characters fit before the terminating null; the cut falls inside
    // the line of 75.
    std::string full = printLines(0, 200);
    std::string cut = Quz_IntVectorPrint(many.get(), many->start);
    EXPECT_EQ(full.substr(0, 511), cut);
    EXPECT_EQ("75: 75", cut.substr(cut.size() - 6));

    // Indices count from the start of the vector, not from `from`.
    std::string tail = Quz_IntVectorPrint(many.get(), many->start + 190);
    std::string expected = printLines(190, 200);
    // Ten lines fit easily, so the only difference from printLines is the final newline, which is
    // cut off here.
    EXPECT_EQ(expected.substr(0, expected.size() - 1), tail);

    // Cut off again, counting from the later position.
    std::string later = Quz_IntVectorPrint(many.get(), many->start + 60);
    EXPECT_EQ(printLines(60, 200).substr(0, 511), later);
    EXPECT_EQ("125: 1", later.substr(later.size() - 6));
}

TEST(PtrVector, Operations)
{
    // Here the argument is room only: the vector starts empty with capacity 3, unlike
    // Quz_IntVectorNew. The slots read below lie past finish but inside the storage block, and are
    // expected to be null.
    Quz_PtrVectorOwner v(Quz_PtrVectorNew(3));
    EXPECT_EQ(0, Quz_PtrVectorSize(v.get()));
    EXPECT_EQ(3, Quz_PtrVectorCapacity(v.get()));
    EXPECT_EQ(1, Quz_PtrVectorEmpty(v.get()));
    EXPECT_EQ(nullptr, v->start[0]);
    EXPECT_EQ(nullptr, v->start[2]);

    Quz_PtrVectorPushBack(v.get(), ptr(0x30));
    Quz_PtrVectorPushBack(v.get(), ptr(0x10));
    EXPECT_EQ(1, Quz_PtrVectorSetAdd(v.get(), ptr(0x20)));
    EXPECT_EQ(0, Quz_PtrVectorSetAdd(v.get(), ptr(0x10)));
    EXPECT_EQ(3, Quz_PtrVectorSize(v.get()));
    EXPECT_EQ(3, Quz_PtrVectorCapacity(v.get()));
    // The fourth element finds the vector full, and the same growth rule as for integers gives 3 +
    // 1 + 1 = 5.
    Quz_PtrVectorPushBack(v.get(), ptr(0x40));
    EXPECT_EQ(5, Quz_PtrVectorCapacity(v.get()));

    EXPECT_EQ(v->start + 1, Quz_PtrVectorFind(v.get(), ptr(0x10)));
    EXPECT_EQ(Quz_PtrVectorEnd(v.get()), Quz_PtrVectorFind(v.get(), ptr(0x99)));
    EXPECT_EQ(ptr(0x30), Quz_PtrVectorFront(v.get()));
    EXPECT_EQ(ptr(0x40), Quz_PtrVectorBack(v.get()));

    Quz_PtrVectorOwner d(Quz_PtrVectorDup(v.get()));
    EXPECT_EQ(1, Quz_PtrVectorEqual(v.get(), d.get()));
    // Sorting the copy to 0x10, 0x20, 0x30, 0x40 makes it unequal to its source, while it still
    // counts as a subset, because that test ignores order.
    Quz_PtrVectorSort(d.get());
    EXPECT_EQ(0, Quz_PtrVectorEqual(v.get(), d.get()));
    EXPECT_EQ(ptr(0x10), Quz_PtrVectorFetch(d.get(), 0));
    EXPECT_EQ(ptr(0x40), Quz_PtrVectorFetch(d.get(), 3));
    EXPECT_EQ(1, Quz_PtrVectorSubsetOf(d.get(), v.get()));
    Quz_PtrVectorOwner empty(Quz_PtrVectorNew(0));
    EXPECT_EQ(1, Quz_PtrVectorSubsetOf(empty.get(), v.get()));
    EXPECT_EQ(0, Quz_PtrVectorSubsetOf(v.get(), empty.get()));

    // From the sorted copy, the erase leaves 0x30, 0x40; the insert gives 0x30, 0x5, 0x5, 0x40;
    // the store replaces the first with 0x6. Copying the first element of v to the end then adds
    // 0x30 at index 4.
    Quz_PtrVectorErase(d.get(), d->start, d->start + 2);
    Quz_PtrVectorInsert(d.get(), d->start + 1, 2, ptr(0x5));
    Quz_PtrVectorStore(d.get(), 0, ptr(0x6));
    Quz_PtrVectorIter at = Quz_PtrVectorCopy(v.get(), v->start, v->start + 1, d.get(), d->finish);
    EXPECT_EQ(d->start + 4, at);
    std::vector<void *> got(d->start, d->finish);
    EXPECT_EQ((std::vector<void *>{ptr(0x6), ptr(0x5), ptr(0x5), ptr(0x40), ptr(0x30)}), got);
    Quz_PtrVectorPopBack(d.get());
    Quz_PtrVectorFill(d.get(), nullptr);
    EXPECT_EQ(4, Quz_PtrVectorSize(d.get()));
    EXPECT_EQ(nullptr, Quz_PtrVectorFetch(d.get(), 3));

    Quz_PtrVectorDelete(nullptr);
}

TEST(PtrVector, PrintIsUpperCaseHexWithoutPrefix)
{
    Quz_PtrVectorOwner v(Quz_PtrVectorNew(0));
    Quz_PtrVectorPushBack(v.get(), ptr(0xABC));
    Quz_PtrVectorPushBack(v.get(), ptr(0x1F00D));
    EXPECT_STREQ("0: ABC\n1: 1F00D", Quz_PtrVectorPrint(v.get(), v->start));
    EXPECT_STREQ("1: 1F00D", Quz_PtrVectorPrint(v.get(), v->start + 1));
}

// One forbidden call: a label for the trace, the call itself, deferred so that it runs only inside
// the death test, and the panic text as plain text, not yet escaped for a regular expression.
struct PanicCase {
    const char *what;
    std::function<void()> misuse;
    const char *message;
};

// Vectors with room beyond their elements, so that positions past the end
// still point into the storage block.
Quz_IntVector *
threeInts()
{
    // Room for 10 with 3 elements: offsets 4 to 9 are out of bounds for the library's checks, yet
    // forming such pointers is still valid C++. The caller owns the result.
    Quz_IntVector *v = Quz_IntVectorNewEmpty(10);
    for (int i = 0; i < 3; ++i) {
        Quz_IntVectorPushBack(v, i);
    }
    return v;
}

Quz_PtrVector *
threePtrs()
{
    Quz_PtrVector *v = Quz_PtrVectorNew(10);
    // Values start at 1 so that no element is null and none can be mistaken for an unused slot.
    for (int i = 1; i <= 3; ++i) {
        Quz_PtrVectorPushBack(v, ptr(i));
    }
    return v;
}

TEST(VectorDeathTest, MisusePanicsWithItsMessage)
{
    // The misused offsets differ from row to row so that the message shows which argument was
    // caught. Exchange reports a bad index under the name of Quz_IntVectorFetch, so the expected
    // text follows that name.
    const PanicCase cases[] = {
        {"int fetch past end", [] { Quz_IntVectorFetch(threeInts(), 3); },
         "Quz_IntVectorFetch: out of bounds access at offset \"3\""},
        {"int fetch negative", [] { Quz_IntVectorFetch(threeInts(), -1); },
         "Quz_IntVectorFetch: out of bounds access at offset \"-1\""},
        {"int exchange first", [] { Quz_IntVectorExchange(threeInts(), 4, 0); },
         "Quz_IntVectorFetch: out of bounds access at offset \"4\""},
        {"int exchange second", [] { Quz_IntVectorExchange(threeInts(), 0, 5); },
         "Quz_IntVectorFetch: out of bounds access at offset \"5\""},
        {"int store", [] { Quz_IntVectorStore(threeInts(), 3, 0); },
         "Quz_IntVectorStore: out of bounds access at offset \"3\""},
        {"int front", [] { Quz_IntVectorFront(Quz_IntVectorNewEmpty(2)); },
         "Quz_IntVectorFront: access to empty vector"},
        {"int back", [] { Quz_IntVectorBack(Quz_IntVectorNewEmpty(2)); },
         "Quz_IntVectorFront: access to empty vector"},
        {"int popback", [] { Quz_IntVectorPopBack(Quz_IntVectorNewEmpty(2)); },
         "Quz_IntVectorPopBack: access to empty vector"},
        {"int insert", [] { Quz_IntVector *v = threeInts(); Quz_IntVectorInsert(v, v->start + 5, 1, 0); },
         "Quz_IntVectorInsert: out of bounds access at offset \"5\""},
        {"int erase first", [] { Quz_IntVector *v = threeInts(); Quz_IntVectorErase(v, v->start + 4, v->start + 2); },
         "Quz_IntVectorErase: out of bounds access at offset \"4\""},
        {"int erase last", [] { Quz_IntVector *v = threeInts(); Quz_IntVectorErase(v, v->start + 1, v->start + 6); },
         "Quz_IntVectorErase: out of bounds access at offset \"6\""},
        {"int offsetof", [] { Quz_IntVector *v = threeInts(); Quz_IntVectorOffsetOf(v, v->finish); },
         "Quz_IntVectorOffsetOf: out of bounds access"},
        {"int copy first", [] { Quz_IntVector *s = threeInts(); Quz_IntVector *d = threeInts();
                                // Only the first position is bad here: offset 3 equals finish,
                                // which is a legal end of a range. Offset 4 must therefore be the
                                // one reported.
                                Quz_IntVectorCopy(s, s->start + 4, s->start + 3, d, d->start); },
         "Quz_IntVectorCopy: out of bounds access at source offset \"4\""},
        {"int copy last", [] { Quz_IntVector *s = threeInts(); Quz_IntVector *d = threeInts();
                               Quz_IntVectorCopy(s, s->start, s->start + 7, d, d->start); },
         "Quz_IntVectorCopy: out of bounds access at source offset \"7\""},
        {"int copy dest", [] { Quz_IntVector *s = threeInts(); Quz_IntVector *d = threeInts();
                               // The source range is valid, so the check on the destination is
                               // what fires. Offset 8 is past the elements but within the 10
                               // slots.
                               Quz_IntVectorCopy(s, s->start, s->finish, d, d->start + 8); },
         "Quz_IntVectorCopy: out of bounds access at dest offset \"8\""},
        {"ptr fetch", [] { Quz_PtrVectorFetch(threePtrs(), 3); },
         "Quz_PtrVectorFetch: out of bounds access at offset \"3\""},
        {"ptr store", [] { Quz_PtrVectorStore(threePtrs(), -2, nullptr); },
         "Quz_PtrVectorStore: out of bounds access at offset \"-2\""},
        {"ptr front", [] { Quz_PtrVectorFront(Quz_PtrVectorNew(2)); },
         "Quz_PtrVectorFront: access to empty vector"},
        {"ptr back", [] { Quz_PtrVectorBack(Quz_PtrVectorNew(2)); },
         "Quz_PtrVectorFront: access to empty vector"},
        {"ptr popback", [] { Quz_PtrVectorPopBack(Quz_PtrVectorNew(2)); },
         "Quz_PtrVectorPopBack: access to empty vector"},
        {"ptr insert", [] { Quz_PtrVector *v = threePtrs(); Quz_PtrVectorInsert(v, v->start + 4, 1, nullptr); },
         "Quz_PtrVectorInsert: out of bounds access at offset \"4\""},
        {"ptr erase first", [] { Quz_PtrVector *v = threePtrs(); Quz_PtrVectorErase(v, v->start + 5, v->finish); },
         "Quz_PtrVectorErase: out of bounds access at offset \"5\""},
        {"ptr erase last", [] { Quz_PtrVector *v = threePtrs(); Quz_PtrVectorErase(v, v->start, v->start + 9); },
         "Quz_PtrVectorErase: out of bounds access at offset \"9\""},
        {"ptr copy first", [] { Quz_PtrVector *s = threePtrs(); Quz_PtrVector *d = threePtrs();
                                Quz_PtrVectorCopy(s, s->start + 6, s->finish, d, d->start); },
         "Quz_PtrVectorCopy: out of bounds access at source offset \"6\""},
        {"ptr copy last", [] { Quz_PtrVector *s = threePtrs(); Quz_PtrVector *d = threePtrs();
                               // Offset 4 is just one beyond finish, the nearest position that
                               // must be refused as the end of a range.
                               Quz_PtrVectorCopy(s, s->start, s->start + 4, d, d->start); },
         "Quz_PtrVectorCopy: out of bounds access at source offset \"4\""},
        {"ptr copy dest", [] { Quz_PtrVector *s = threePtrs(); Quz_PtrVector *d = threePtrs();
                               Quz_PtrVectorCopy(s, s->start, s->finish, d, d->start + 5); },
         "Quz_PtrVectorCopy: out of bounds access at dest offset \"5\""},
    };
    for (const PanicCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The call runs in a child process, which must die with the message on its error output; a
        // call that returns normally fails the test. Vectors made by the cases need no release, as
        // they vanish with the child.
        EXPECT_DEATH(c.misuse(), literally(c.message));
    }
}

} // namespace
