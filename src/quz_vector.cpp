// quz_vector.cpp --
//
//     The integer and pointer vectors. All behaviour lives once, in the
//     template below; each named function instantiates it with the traits of
//     its kind, which carry the kind's print format. Misuse is an internal
//     fault and ends in a panic that names the public function.

#include "quz_vector.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quz_memory.h"
#include "quz_utils.h"

namespace {

// Subtracting one value from the other would overflow for operands as far apart as INT32_MIN and
// 1, so the sign that qsort wants comes from two comparisons.
int
int_ind_compare(const void *a, const void *b)
{
    int32_t x = *static_cast<const int32_t *>(a);
    int32_t y = *static_cast<const int32_t *>(b);
    return (x < y) ? -1 : (x > y) ? 1 : 0;
}

// Pointers order as unsigned addresses.
int
ptr_ind_compare(const void *a, const void *b)
{
    // qsort passes the address of an element, and the element is itself a pointer, hence the
    // double indirection. Built-in < promises no order for pointers into unrelated objects;
    // integers always have one.
    uintptr_t x = reinterpret_cast<uintptr_t>(*static_cast<void *const *>(a));
    uintptr_t y = reinterpret_cast<uintptr_t>(*static_cast<void *const *>(b));
    return (x < y) ? -1 : (x > y) ? 1 : 0;
}

// Supplies what differs between the kinds: the element type, the comparison for sort and the line
// format for print. Vec reads these by name, so a further kind needs the same three members.
struct IntTraits {
    typedef int32_t Elem;
    static constexpr int (*compare)(const void *, const void *) = int_ind_compare;
    static int
    print(char *buf, size_t room, int index, Elem value)
    {
        // The returned count is the full length of the line even when room cuts it short, and
        // Vec::print relies on that to notice truncation.
        return std::snprintf(buf, room, "%d: %d\n", index, value);
    }
};

struct PtrTraits {
    typedef void *Elem;
    static constexpr int (*compare)(const void *, const void *) = ptr_ind_compare;
    static int
    print(char *buf, size_t room, int index, Elem value)
    {
        // The address prints as upper-case hexadecimal without a prefix: address 255 at index 0
        // reads "0: FF".
        return std::snprintf(buf, room, "%d: %lX\n", index,
                             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(value)));
    }
};

// Works on a plain record of three pointers with start <= finish <= endOfStorage: elements lie
// from start up to finish, spare room from there to endOfStorage. Only reserve moves the block of
// an existing vector, so code that holds a position across it must keep an offset instead. Lookups
// are linear, so operations that test one vector's elements against another cost the product of
// the two sizes.
template <typename Tr>
struct Vec {
    typedef typename Tr::Elem T;
    typedef Quz_VectorOf<T> V;

    static int size(const V *v) { return static_cast<int>(v->finish - v->start); }
    static int capacity(const V *v) { return static_cast<int>(v->endOfStorage - v->start); }

    static V *
    newEmpty(int cap)
    {
        V *v = static_cast<V *>(Quz_Alloc(sizeof(V)));
        // A negative capacity counts as zero, so a caller may pass a computed difference. The
        // block is separate from the record, and destroy has to release both.
        v->start = static_cast<T *>(Quz_Alloc(sizeof(T) * (cap > 0 ? cap : 0)));
        v->finish = v->start;
        v->endOfStorage = v->start + (cap > 0 ? cap : 0);
        return v;
    }

    static V *
    dup(const V *src)
    {
        // The copy's capacity is the source's size, so spare room is not carried over and the
        // first push onto the copy reallocates.
        V *v = newEmpty(size(src));
        v->finish = std::copy(src->start, src->finish, v->start);
        return v;
    }

    static void
    destroy(V *v)
    {
        if (v != nullptr) {
            // The block goes first, because its address is read from the record.
            Quz_Free(v->start);
            Quz_Free(v);
        }
    }

    static void
    reserve(V *v, int n)
    {
        // A request at or below the present capacity changes nothing, so this never shrinks, and
        // zero or negative n is ignored.
        if (capacity(v) >= n) {
            return;
        }
        // The count is taken before the reallocation, since finish points into the old block and
        // cannot be used once that has moved.
        int used = size(v);
        v->start = static_cast<T *>(Quz_Realloc(v->start, sizeof(T) * n));
        v->finish = v->start + used;
        v->endOfStorage = v->start + n;
    }

    // The checks name in their panics the public function that called
    // them, `function`.
    static void
    checkIndex(const V *v, int index, const char *function)
    {
        if (index < 0 || index >= size(v)) {
            Quz_Panic(function, "out of bounds access at offset \"%d\"", index);
        }
    }

    static void
    checkNotEmpty(const V *v, const char *function)
    {
        if (v->finish == v->start) {
            Quz_Panic(function, "access to empty vector");
        }
    }

    static void
    checkPos(const V *v, const T *pos, const char *function)
    {
        // Unlike an index, a position may equal finish: insert appends there, and an erase range
        // may end there.
        if (pos < v->start || pos > v->finish) {
            Quz_Panic(function, "out of bounds access at offset \"%d\"", static_cast<int>(pos - v->start));
        }
    }

    static void
    pushBack(V *v, T value)
    {
        if (v->finish == v->endOfStorage) {
            // The added one gets a vector off capacity 0, where half would add nothing. From
            // empty, the capacities run 1, 2, 4, 7, 11.
            int cap = capacity(v);
            reserve(v, cap + cap / 2 + 1);
        }
        *v->finish++ = value;
    }

    static T *
    insert(V *v, T *pos, int count, T value, const char *function)
    {
        checkPos(v, pos, function);
        // Kept as an offset because reserve may move the block and leave pos pointing into the old
        // one.
        int offset = static_cast<int>(pos - v->start);
        if (count <= 0) {
            return pos;
        }
        // Grows to exactly the size needed, without the slack of pushBack, so repeated single
        // insertions into a full vector reallocate each time.
        if (size(v) + count > capacity(v)) {
            reserve(v, size(v) + count);
        }
        pos = v->start + offset;
        // The tail may overlap its new place, which memmove allows and memcpy does not. Inserting
        // two 9s at offset 1 of {1, 2, 3} moves {2, 3} to offset 3 and then fills the gap, giving
        // {1, 9, 9, 2, 3}.
        std::memmove(pos + count, pos, sizeof(T) * (v->finish - pos));
        std::fill(pos, pos + count, value);
        v->finish += count;
        return pos;
    }

    static T *
    erase(V *v, T *first, T *last, const char *function)
    {
        checkPos(v, first, function);
        checkPos(v, last, function);
        // An empty or reversed range erases nothing.
        if (last <= first) {
            return first;
        }
        // The tail slides down over the gap and the capacity stays. Erasing from offset 1 up to 3
        // in {1, 2, 3, 4} leaves {1, 4}, and the returned position is that of the 4.
        std::memmove(first, last, sizeof(T) * (v->finish - last));
        v->finish -= last - first;
        return first;
    }

    // A miss returns finish, not null, so callers compare the result with the end position.
    static T *
    find(V *v, T value)
    {
        return std::find(v->start, v->finish, value);
    }

    static bool
    contains(const V *v, T value)
    {
        return std::find(v->start, v->finish, value) != v->finish;
    }

    // Returns 1 when the value was added and 0 when it was already there. The vector stays free of
    // duplicates only if it had none before.
    static int
    setAdd(V *v, T value)
    {
        if (contains(v, value)) {
            return 0;
        }
        pushBack(v, value);
        return 1;
    }

    static void
    sort(V *v)
    {
        std::qsort(v->start, size(v), sizeof(T), Tr::compare);
    }

    static int
    equal(const V *a, const V *b)
    {
        // Equality goes by position, so {1, 2} and {2, 1} differ. The sizes are compared first to
        // keep memcmp within both blocks.
        return size(a) == size(b) &&
               std::memcmp(a->start, b->start, sizeof(T) * size(a)) == 0;
    }

    static int
    subsetOf(const V *a, const V *b)
    {
        int found = 0;
        for (const T *p = a->start; p != a->finish; ++p) {
            // contains adds 0 or 1, and repeats in a count each time: {2, 2} is a subset of {2}.
            // An empty a is a subset of any b.
            found += contains(b, *p);
        }
        return found == size(a);
    }

    static T *
    copy(V *src, T *first, T *last, V *dst, T *pos, const char *function)
    {
        if (first < src->start || first > src->finish) {
            Quz_Panic(function, "out of bounds access at source offset \"%d\"", static_cast<int>(first - src->start));
        }
        if (last < src->start || last > src->finish) {
            Quz_Panic(function, "out of bounds access at source offset \"%d\"", static_cast<int>(last - src->start));
        }
        if (pos < dst->start || pos > dst->finish) {
            Quz_Panic(function, "out of bounds access at dest offset \"%d\"", static_cast<int>(pos - dst->start));
        }
        // A reversed range counts as empty; insert then returns pos unchanged and nothing is
        // copied.
        int count = last > first ? static_cast<int>(last - first) : 0;
        // Insertion may move the destination; the source is another vector.
        T *at = insert(dst, pos, count, T(), function);
        // The slots opened by insert hold zero or null until this overwrites them. Writing goes
        // through at, since pos may point into a block that has been replaced.
        std::copy(first, first + count, at);
        return at;
    }

    static const char *
    print(V *v, T *from, char *buf, size_t room)
    {
        size_t used = 0;
        buf[0] = '\0';
        for (T *p = from; p < v->finish && used < room - 1; ++p) {
            // The printed index counts from the start of the vector, not from the starting
            // position: {5, 6, 7} printed from offset 1 begins with "1: 6".
            int n = Tr::print(buf + used, room - used, static_cast<int>(p - v->start), *p);
            // A line that was cut off reports more than was written, so used is capped, which also
            // ends the loop. With room 512, used 505 and n 10, used becomes 511 instead of 515.
            used = std::min(used + static_cast<size_t>(n), room - 1);
        }
        if (used > 0 && buf[used - 1] == '\n') {
            buf[used - 1] = '\0';
        }
        return buf;
    }
};

typedef Vec<IntTraits> IV;
typedef Vec<PtrTraits> PV;

// Printed text lives in these buffers, one per kind: it lasts until the next print of the same
// kind, and is cut to at most 511 characters.
constexpr size_t printBufferSize = 512;
char intPrintBuffer[printBufferSize];
char ptrPrintBuffer[printBufferSize];

} // namespace

// Integer vectors.

Quz_IntVector *
Quz_IntVectorNew(int size, int32_t value)
{
    Quz_IntVector *v = IV::newEmpty(size);
    // The argument is a size here, not just a capacity: moving finish to the end of storage makes
    // every slot an element. Zero or less gives an empty vector.
    v->finish = v->endOfStorage;
    std::fill(v->start, v->finish, value);
    return v;
}

Quz_IntVector *Quz_IntVectorNewEmpty(int capacity) { return IV::newEmpty(capacity); }
Quz_IntVector *Quz_IntVectorDup(const Quz_IntVector *v) { return IV::dup(v); }
void Quz_IntVectorDelete(Quz_IntVector *v) { IV::destroy(v); }
int Quz_IntVectorSize(const Quz_IntVector *v) { return IV::size(v); }
int Quz_IntVectorCapacity(const Quz_IntVector *v) { return IV::capacity(v); }
int Quz_IntVectorEmpty(const Quz_IntVector *v) { return v->start == v->finish; }
Quz_IntVectorIter Quz_IntVectorBegin(Quz_IntVector *v) { return v->start; }
Quz_IntVectorIter Quz_IntVectorEnd(Quz_IntVector *v) { return v->finish; }
void Quz_IntVectorReserve(Quz_IntVector *v, int n) { IV::reserve(v, n); }
void Quz_IntVectorFill(Quz_IntVector *v, int32_t value) { std::fill(v->start, v->finish, value); }

void
Quz_IntVectorFillConsecutive(Quz_IntVector *v, int32_t first)
{
    for (int32_t *p = v->start; p != v->finish; ++p) {
        *p = first++;
    }
}

int32_t
Quz_IntVectorFetch(const Quz_IntVector *v, int index)
{
    IV::checkIndex(v, index, __func__);
    return v->start[index];
}

void
Quz_IntVectorStore(Quz_IntVector *v, int index, int32_t value)
{
    IV::checkIndex(v, index, __func__);
    v->start[index] = value;
}

int32_t
Quz_IntVectorFront(const Quz_IntVector *v)
{
    IV::checkNotEmpty(v, __func__);
    return v->start[0];
}

int32_t
Quz_IntVectorBack(const Quz_IntVector *v)
{
    // Its text is fixed word for word: Back panics as Front does.
    IV::checkNotEmpty(v, "Quz_IntVectorFront");
    return v->finish[-1];
}

void Quz_IntVectorPushBack(Quz_IntVector *v, int32_t value) { IV::pushBack(v, value); }

void
Quz_IntVectorPopBack(Quz_IntVector *v)
{
    IV::checkNotEmpty(v, __func__);
    --v->finish;
}

Quz_IntVectorIter
Quz_IntVectorInsert(Quz_IntVector *v, Quz_IntVectorIter pos, int count, int32_t value)
{
    return IV::insert(v, pos, count, value, __func__);
}

Quz_IntVectorIter
Quz_IntVectorErase(Quz_IntVector *v, Quz_IntVectorIter first, Quz_IntVectorIter last)
{
    return IV::erase(v, first, last, __func__);
}

void
Quz_IntVectorExchange(Quz_IntVector *v, int i, int j)
{
    // Its text is fixed word for word: Exchange panics as Fetch does.
    IV::checkIndex(v, i, "Quz_IntVectorFetch");
    // Both indexes are checked before anything moves, and equal indexes leave the vector as it
    // was.
    IV::checkIndex(v, j, "Quz_IntVectorFetch");
    std::swap(v->start[i], v->start[j]);
}

Quz_IntVectorIter Quz_IntVectorFind(Quz_IntVector *v, int32_t value) { return IV::find(v, value); }

int
Quz_IntVectorIndexOf(const Quz_IntVector *v, int32_t value)
{
    const int32_t *p = std::find(v->start, v->finish, value);
    return p == v->finish ? -1 : static_cast<int>(p - v->start);
}

int
Quz_IntVectorOffsetOf(const Quz_IntVector *v, Quz_IntVectorIter pos)
{
    // The end position is refused, although insert and erase accept it, because no element stands
    // there.
    if (pos < v->start || pos >= v->finish) {
        QUZ_PANIC("out of bounds access");
    }
    return static_cast<int>(pos - v->start);
}

int Quz_IntVectorSetAdd(Quz_IntVector *v, int32_t value) { return IV::setAdd(v, value); }
void Quz_IntVectorSort(Quz_IntVector *v) { IV::sort(v); }
int Quz_IntVectorEqual(const Quz_IntVector *a, const Quz_IntVector *b) { return IV::equal(a, b); }
int Quz_IntVectorSubsetOf(const Quz_IntVector *a, const Quz_IntVector *b) { return IV::subsetOf(a, b); }

int
Quz_IntVectorContainsAny(const Quz_IntVector *a, const Quz_IntVector *b)
{
    for (const int32_t *p = b->start; p != b->finish; ++p) {
        if (IV::contains(a, *p)) {
            return 1;
        }
    }
    return 0;
}

static Quz_IntVector *
selectByMembership(const Quz_IntVector *a, const Quz_IntVector *b, bool keepMembers)
{
    // The result is a new vector that the caller must delete; it starts small and grows by
    // pushBack.
    Quz_IntVector *result = IV::newEmpty(1);
    for (const int32_t *p = a->start; p != a->finish; ++p) {
        // Order and repeats of a are kept. With a = {1, 2, 2, 3} and b = {2}, keepMembers gives
        // {2, 2} and its opposite {1, 3}.
        if (IV::contains(b, *p) == keepMembers) {
            IV::pushBack(result, *p);
        }
    }
    return result;
}

Quz_IntVector *
Quz_IntVectorIntersect(const Quz_IntVector *a, const Quz_IntVector *b)
{
    return selectByMembership(a, b, true);
}

Quz_IntVector *
Quz_IntVectorMinus(const Quz_IntVector *a, const Quz_IntVector *b)
{
    return selectByMembership(a, b, false);
}

Quz_IntVector *
Quz_IntVectorBooleanMap(const Quz_IntVector *v, int n)
{
    Quz_IntVector *map = Quz_IntVectorNew(n, 0);
    for (const int32_t *p = v->start; p != v->finish; ++p) {
        // Values serve as indexes, so one outside 0 to n - 1 panics under the name
        // Quz_IntVectorStore. With n = 4, {1, 3} maps to {0, 1, 0, 1}.
        Quz_IntVectorStore(map, *p, 1);
    }
    return map;
}

Quz_IntVector *
Quz_IntVectorSetComplement(Quz_IntVector *v, int n)
{
    // The caller's vector stays sorted afterwards. The walk below needs ascending order to see
    // each gap once.
    IV::sort(v);
    Quz_IntVector *result = IV::newEmpty(n - IV::size(v));
    int32_t next = 0;
    for (const int32_t *p = v->start; p != v->finish; ++p) {
        // Emits the values skipped before this element. For n = 6 and {4, 1}, sorted to {1, 4},
        // the passes emit 0, then 2 and 3, and the closing loop adds 5. A repeated value finds no
        // gap and leaves next as it was.
        for (; next < *p; ++next) {
            IV::pushBack(result, next);
        }
        next = *p + 1;
    }
    for (; next < n; ++next) {
        IV::pushBack(result, next);
    }
    return result;
}

Quz_IntVectorIter
Quz_IntVectorCopy(Quz_IntVector *src, Quz_IntVectorIter first, Quz_IntVectorIter last,
                  Quz_IntVector *dst, Quz_IntVectorIter pos)
{
    return IV::copy(src, first, last, dst, pos, __func__);
}

const char *
Quz_IntVectorPrint(Quz_IntVector *v, Quz_IntVectorIter from)
{
    return IV::print(v, from, intPrintBuffer, printBufferSize);
}

// Pointer vectors.

Quz_PtrVector *
Quz_PtrVectorNew(int capacity)
{
    Quz_PtrVector *v = PV::newEmpty(capacity);
    // Unlike Quz_IntVectorNew, this leaves finish at start: the nulls fill spare slots, the size
    // is 0, and a fetch at index 0 panics until something is pushed.
    std::fill(v->start, v->endOfStorage, nullptr);
    return v;
}

Quz_PtrVector *Quz_PtrVectorDup(const Quz_PtrVector *v) { return PV::dup(v); }
void Quz_PtrVectorDelete(Quz_PtrVector *v) { PV::destroy(v); }
int Quz_PtrVectorSize(const Quz_PtrVector *v) { return PV::size(v); }
int Quz_PtrVectorCapacity(const Quz_PtrVector *v) { return PV::capacity(v); }
int Quz_PtrVectorEmpty(const Quz_PtrVector *v) { return v->start == v->finish; }
Quz_PtrVectorIter Quz_PtrVectorBegin(Quz_PtrVector *v) { return v->start; }
Quz_PtrVectorIter Quz_PtrVectorEnd(Quz_PtrVector *v) { return v->finish; }
void Quz_PtrVectorReserve(Quz_PtrVector *v, int n) { PV::reserve(v, n); }
void Quz_PtrVectorFill(Quz_PtrVector *v, void *value) { std::fill(v->start, v->finish, value); }

void *
Quz_PtrVectorFetch(const Quz_PtrVector *v, int index)
{
    PV::checkIndex(v, index, __func__);
    return v->start[index];
}

void
Quz_PtrVectorStore(Quz_PtrVector *v, int index, void *value)
{
    PV::checkIndex(v, index, __func__);
    v->start[index] = value;
}

void *
Quz_PtrVectorFront(const Quz_PtrVector *v)
{
    PV::checkNotEmpty(v, __func__);
    return v->start[0];
}

void *
Quz_PtrVectorBack(const Quz_PtrVector *v)
{
    // Its text is fixed word for word: Back panics as Front does.
    PV::checkNotEmpty(v, "Quz_PtrVectorFront");
    return v->finish[-1];
}

void Quz_PtrVectorPushBack(Quz_PtrVector *v, void *value) { PV::pushBack(v, value); }

void
Quz_PtrVectorPopBack(Quz_PtrVector *v)
{
    PV::checkNotEmpty(v, __func__);
    --v->finish;
}

Quz_PtrVectorIter
Quz_PtrVectorInsert(Quz_PtrVector *v, Quz_PtrVectorIter pos, int count, void *value)
{
    return PV::insert(v, pos, count, value, __func__);
}

Quz_PtrVectorIter
Quz_PtrVectorErase(Quz_PtrVector *v, Quz_PtrVectorIter first, Quz_PtrVectorIter last)
{
    return PV::erase(v, first, last, __func__);
}

Quz_PtrVectorIter Quz_PtrVectorFind(Quz_PtrVector *v, void *value) { return PV::find(v, value); }
int Quz_PtrVectorSetAdd(Quz_PtrVector *v, void *value) { return PV::setAdd(v, value); }
void Quz_PtrVectorSort(Quz_PtrVector *v) { PV::sort(v); }
// Compares the stored addresses, not what they point to.
int Quz_PtrVectorEqual(const Quz_PtrVector *a, const Quz_PtrVector *b) { return PV::equal(a, b); }
int Quz_PtrVectorSubsetOf(const Quz_PtrVector *a, const Quz_PtrVector *b) { return PV::subsetOf(a, b); }

Quz_PtrVectorIter
Quz_PtrVectorCopy(Quz_PtrVector *src, Quz_PtrVectorIter first, Quz_PtrVectorIter last,
                  Quz_PtrVector *dst, Quz_PtrVectorIter pos)
{
    return PV::copy(src, first, last, dst, pos, __func__);
}

const char *
Quz_PtrVectorPrint(Quz_PtrVector *v, Quz_PtrVectorIter from)
{
    return PV::print(v, from, ptrPrintBuffer, printBufferSize);
}
