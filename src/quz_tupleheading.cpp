// quz_tupleheading.cpp --
//
//     Tuple headings: the ordered, uniquely named attributes shared by the
//     tuples of one shape, with a name index. Headings are reference counted
//     and never changed once they have a second holder.

#include "quz_tupleheading.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "quz_joinmap.h"
#include "quz_memory.h"

namespace {

// Finds an attribute's position by name through hash entries that carry the slot index as a
// pointer-sized integer. The slot array gives the order and the hash table the lookup, and the two
// must agree: the entry for the name in slot i holds i. PushBack and Store are where entries are
// made and slots filled, so the copying and combining functions build their results through
// PushBack, directly or by way of Append. Storage never grows, so a heading is created with room
// for what it will hold.
int
indexOfEntry(Tcl_HashEntry *entry)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(Tcl_GetHashValue(entry)));
}

void
setEntryIndex(Tcl_HashEntry *entry, int index)
{
    Tcl_SetHashValue(entry, reinterpret_cast<ClientData>(static_cast<intptr_t>(index)));
}

} // namespace

// One zeroed block holds the record and its slots, so slot pointers stay valid for the heading's
// life. The count starts at 0: the creator holds no reference yet, and drops an unwanted heading
// with Quz_TupleHeadingDelete.
Quz_TupleHeading *
Quz_TupleHeadingNew(int capacity)
{
    size_t size = sizeof(Quz_TupleHeading) + sizeof(Quz_Attribute *) * capacity;
    Quz_TupleHeading *heading = static_cast<Quz_TupleHeading *>(Quz_AllocZero(size));
    heading->refCount = 0;
    heading->start = reinterpret_cast<Quz_Attribute **>(heading + 1);
    heading->finish = heading->start;
    heading->endOfStorage = heading->start + capacity;
    Tcl_InitHashTable(&heading->attrMap, TCL_STRING_KEYS);
    return heading;
}

// Frees the attributes too, whatever the reference count says, so it is for headings that nobody
// else holds.
void
Quz_TupleHeadingDelete(Quz_TupleHeading *heading)
{
    for (Quz_Attribute **a = heading->start; a != heading->finish; ++a) {
        Quz_AttributeDelete(*a);
    }
    Tcl_DeleteHashTable(&heading->attrMap);
    Quz_Free(heading);
}

void
Quz_TupleHeadingReference(Quz_TupleHeading *heading)
{
    ++heading->refCount;
}

void
Quz_TupleHeadingUnreference(Quz_TupleHeading *heading)
{
    // A null heading is ignored. Dropping the last reference takes the count from 1 to 0 and frees
    // the heading; so does a call on a heading that was never referenced, which goes from 0 to -1.
    if (heading != nullptr && --heading->refCount <= 0) {
        Quz_TupleHeadingDelete(heading);
    }
}

Quz_TupleHeading *
Quz_TupleHeadingDup(Quz_TupleHeading *heading)
{
    // The copy has exactly as many slots as attributes, so pushing onto it panics; use
    // Quz_TupleHeadingExtend to leave room.
    return Quz_TupleHeadingExtend(heading, 0);
}

Quz_TupleHeading *
Quz_TupleHeadingExtend(Quz_TupleHeading *heading, int count)
{
    Quz_TupleHeading *copy = Quz_TupleHeadingNew(Quz_TupleHeadingSize(heading) + count);
    // The source's names are unique and the copy starts empty, so no name can clash. The call
    // stays outside the assert because it must also run when asserts are disabled.
    int appended = Quz_TupleHeadingAppend(heading, heading->start, heading->finish, copy);
    assert(appended);
    (void)appended;
    return copy;
}

// Takes attributes in the order of `indices`, which may differ from the heading's. The indices
// must be distinct, since a repeated one would bring the same name twice.
Quz_TupleHeading *
Quz_TupleHeadingSubset(Quz_TupleHeading *heading, Quz_IntVector *indices)
{
    Quz_TupleHeading *subset = Quz_TupleHeadingNew(Quz_IntVectorSize(indices));
    for (Quz_IntVectorIter i = Quz_IntVectorBegin(indices); i != Quz_IntVectorEnd(indices); ++i) {
        Quz_TupleHeadingIter pos =
            Quz_TupleHeadingPushBack(subset, Quz_AttributeDup(Quz_TupleHeadingFetch(heading, *i)));
        assert(pos != Quz_TupleHeadingEnd(subset));
        (void)pos;
    }
    return subset;
}

// Returns null when the headings share a name, even if the two attributes are equal: {a, b} with
// {b, c} fails at the second b. The partly built result is then deleted along with its copied
// attributes.
Quz_TupleHeading *
Quz_TupleHeadingUnion(Quz_TupleHeading *h1, Quz_TupleHeading *h2)
{
    Quz_TupleHeading *result = Quz_TupleHeadingNew(Quz_TupleHeadingSize(h1) + Quz_TupleHeadingSize(h2));
    if (!Quz_TupleHeadingAppend(h1, h1->start, h1->finish, result) ||
        !Quz_TupleHeadingAppend(h2, h2->start, h2->finish, result)) {
        Quz_TupleHeadingDelete(result);
        return nullptr;
    }
    return result;
}

// Keeps the order of h1. An attribute whose name is in both headings but which differs otherwise
// is left out.
Quz_TupleHeading *
Quz_TupleHeadingIntersect(Quz_TupleHeading *h1, Quz_TupleHeading *h2)
{
    // Names are unique within each heading, so no more attributes can match than the smaller one
    // has.
    Quz_TupleHeading *result =
        Quz_TupleHeadingNew(std::min(Quz_TupleHeadingSize(h1), Quz_TupleHeadingSize(h2)));
    for (Quz_Attribute **a = h1->start; a != h1->finish; ++a) {
        int other = Quz_TupleHeadingIndexOf(h2, (*a)->name);
        if (other >= 0 && Quz_AttributeEqual(*a, Quz_TupleHeadingFetch(h2, other))) {
            Quz_TupleHeadingPushBack(result, Quz_AttributeDup(*a));
        }
    }
    return result;
}

int Quz_TupleHeadingSize(const Quz_TupleHeading *heading) { return static_cast<int>(heading->finish - heading->start); }
int Quz_TupleHeadingCapacity(const Quz_TupleHeading *heading) { return static_cast<int>(heading->endOfStorage - heading->start); }
int Quz_TupleHeadingEmpty(const Quz_TupleHeading *heading) { return heading->finish == heading->start; }
Quz_TupleHeadingIter Quz_TupleHeadingBegin(Quz_TupleHeading *heading) { return heading->start; }
Quz_TupleHeadingIter Quz_TupleHeadingEnd(Quz_TupleHeading *heading) { return heading->finish; }

Quz_Attribute *
Quz_TupleHeadingFetch(const Quz_TupleHeading *heading, int index)
{
    if (index < 0 || index >= Quz_TupleHeadingSize(heading)) {
        QUZ_PANIC("out of bounds access at offset \"%d\"", index);
    }
    return heading->start[index];
}

Quz_TupleHeadingIter
Quz_TupleHeadingFind(Quz_TupleHeading *heading, const char *name)
{
    int index = Quz_TupleHeadingIndexOf(heading, name);
    // An absent name gives End, in the way of iterators, where IndexOf gives -1.
    return index < 0 ? heading->finish : heading->start + index;
}

int
Quz_TupleHeadingIndexOf(const Quz_TupleHeading *heading, const char *name)
{
    Tcl_HashEntry *entry = Tcl_FindHashEntry(const_cast<Tcl_HashTable *>(&heading->attrMap), name);
    // Absence is judged by the entry, not by its value: index 0 is stored as a null pointer.
    return entry == nullptr ? -1 : indexOfEntry(entry);
}

int
Quz_TupleHeadingIndexOfWord(Quz_TupleHeading *heading, Tcl_Obj *word, int hint)
{
    Quz_Attribute *expected = hint >= 0 && hint < Quz_TupleHeadingSize(heading) ? heading->start[hint] : nullptr;
    // The word is already known to this attribute, so neither its text nor the hash table is
    // needed.
    if (expected != nullptr && Quz_AttributeNamedBy(expected, word)) {
        return hint;
    }
    const char *name = Tcl_GetString(word);
    int index = expected != nullptr && std::strcmp(expected->name, name) == 0 ? hint
                                                                              : Quz_TupleHeadingIndexOf(heading, name);
    if (index >= 0) {
        Quz_AttributeKeepNameWord(heading->start[index], word);
    }
    return index;
}

// Quz_TupleHeadingPushBack --
// Results:
//     The position of the appended attribute, or End when the name is already
//     present; the attribute then still belongs to the caller.
Quz_TupleHeadingIter
Quz_TupleHeadingPushBack(Quz_TupleHeading *heading, Quz_Attribute *attr)
{
    // Room is checked before the name, so even a duplicate name panics when the heading is full.
    if (heading->finish >= heading->endOfStorage) {
        QUZ_PANIC("overflow");
    }
    int isNew;
    Tcl_HashEntry *entry = Tcl_CreateHashEntry(&heading->attrMap, attr->name, &isNew);
    // The old end serves both results: it becomes the new attribute's slot, or, if the name is
    // taken, is still End.
    Quz_TupleHeadingIter pos = heading->finish;
    if (isNew) {
        // The size is read before `finish` advances, so it is the index of the slot about to be
        // filled.
        setEntryIndex(entry, Quz_TupleHeadingSize(heading));
        *heading->finish++ = attr;
    }
    return pos;
}

// Copies the range, leaving the source as it is. On a duplicate name it returns 0, and the
// attributes appended before it stay in `dest` for the caller to deal with.
int
Quz_TupleHeadingAppend(Quz_TupleHeading *source, Quz_TupleHeadingIter first, Quz_TupleHeadingIter last,
                       Quz_TupleHeading *dest)
{
    if (first < source->start || first > source->finish) {
        QUZ_PANIC("out of bounds access at source offset \"%d\"",
                  static_cast<int>(first - source->start));
    }
    if (last < source->start || last > source->finish) {
        QUZ_PANIC("out of bounds access at source offset \"%d\"",
                  static_cast<int>(last - source->start));
    }
    // Room is required for the whole range up front, before anything is copied.
    if (last - first > dest->endOfStorage - dest->finish) {
        QUZ_PANIC("overflow of destination");
    }
    for (; first < last; ++first) {
        Quz_Attribute *copy = Quz_AttributeDup(*first);
        if (Quz_TupleHeadingPushBack(dest, copy) == dest->finish) {
            Quz_AttributeDelete(copy);
            return 0;
        }
    }
    return 1;
}

// Quz_TupleHeadingStore --
//     Replaces the attribute at `pos` by `attr`, which carries a new name.
// Results:
//     `pos`, or End when the name is already in the heading (the heading is
//     unchanged and `attr` still belongs to the caller).
Quz_TupleHeadingIter
Quz_TupleHeadingStore(Quz_TupleHeading *heading, Quz_TupleHeadingIter pos, Quz_Attribute *attr)
{
    if (pos < heading->start || pos >= heading->finish) {
        QUZ_PANIC("out of bounds access at offset \"%d\"",
                  static_cast<int>(pos - heading->start));
    }
    int isNew;
    // Claiming the new name first means a taken name is found while the old attribute is still in
    // place. The attribute's own present name counts as taken.
    Tcl_HashEntry *newEntry = Tcl_CreateHashEntry(&heading->attrMap, attr->name, &isNew);
    if (!isNew) {
        return heading->finish;
    }
    Quz_Attribute *old = *pos;
    Tcl_HashEntry *oldEntry = Tcl_FindHashEntry(&heading->attrMap, old->name);
    if (oldEntry == nullptr) {
        QUZ_PANIC("cannot find attribute name, \"%s\", in hash table", old->name);
    }
    // The index entry of the old name must point back at this slot; otherwise the slots and the
    // name index have drifted apart.
    unsigned expected = static_cast<unsigned>(indexOfEntry(oldEntry));
    unsigned got = static_cast<unsigned>(pos - heading->start);
    if (expected != got) {
        QUZ_PANIC("inconsistent index, expected %u, got %u", expected, got);
    }
    // Only the names change in the index, not the positions: storing d over b in {a, b, c} removes
    // b's entry and gives d index 1, while a and c keep 0 and 2.
    Tcl_DeleteHashEntry(oldEntry);
    Quz_AttributeDelete(old);
    setEntryIndex(newEntry, static_cast<int>(got));
    *pos = attr;
    return pos;
}

// Takes the deepest attribute, and a tuple-valued attribute counts one more than its own heading.
// With t of type {Tuple {u {Tuple {x int}}}}, x gives 0, u gives 1 and t gives 2. An empty heading
// gives 0.
int
Quz_TupleHeadingNestingDepth(Quz_TupleHeading *heading)
{
    int depth = 0;
    for (Quz_Attribute **a = heading->start; a != heading->finish; ++a) {
        depth = std::max(depth, Quz_AttributeNestingDepth(*a));
    }
    return depth;
}

// Order does not matter. With equal sizes and unique names, finding each attribute of h1 in h2 is
// enough, and no check the other way round is needed.
int
Quz_TupleHeadingEqual(const Quz_TupleHeading *h1, const Quz_TupleHeading *h2)
{
    if (h1 == h2) {
        return 1;
    }
    if (Quz_TupleHeadingSize(h1) != Quz_TupleHeadingSize(h2)) {
        return 0;
    }
    // Equal headings mostly list their attributes in one order: the
    // attribute at the same position is tried before the name index.
    for (int i = 0; i < Quz_TupleHeadingSize(h1); ++i) {
        const Quz_Attribute *a = h1->start[i];
        bool samePlace = std::strcmp(a->name, h2->start[i]->name) == 0;
        int other = samePlace ? i : Quz_TupleHeadingIndexOf(h2, a->name);
        if (other < 0 || !Quz_AttributeEqual(a, h2->start[other])) {
            return 0;
        }
    }
    return 1;
}

int
Quz_TupleHeadingSameOrder(const Quz_TupleHeading *h1, const Quz_TupleHeading *h2)
{
    if (h1 == h2) {
        return 1;
    }
    // Sizes are not compared here: h2 must have at least as many attributes as h1, which holds for
    // equal headings.
    for (int i = 0; i < Quz_TupleHeadingSize(h1); ++i) {
        if (std::strcmp(h1->start[i]->name, h2->start[i]->name) != 0) {
            return 0;
        }
    }
    return 1;
}

// Quz_TupleHeadingNewOrderMap --
// Results:
//     For equal headings, map[i] = index in h2 of h1's attribute i; null when
//     the orders agree (one heading, or the same names position by position:
//     nothing is allocated then). The caller deletes the map.
Quz_IntVector *
Quz_TupleHeadingNewOrderMap(const Quz_TupleHeading *h1, const Quz_TupleHeading *h2)
{
    if (Quz_TupleHeadingSameOrder(h1, h2)) {
        return nullptr;
    }
    int size = Quz_TupleHeadingSize(h1);
    Quz_IntVector *map = Quz_IntVectorNew(size, 0);
    // For h1 {a, b, c} and h2 {c, a, b} the map is 1, 2, 0.
    for (int i = 0; i < size; ++i) {
        int other = Quz_TupleHeadingIndexOf(h2, h1->start[i]->name);
        assert(other >= 0);
        map->start[i] = other;
    }
    return map;
}

// Counts the attributes that are equal in both headings and, if a join map is given, records each
// pair as (index in h1, index in h2). Pass null to get just the count.
int
Quz_TupleHeadingCommonAttributes(const Quz_TupleHeading *h1, const Quz_TupleHeading *h2,
                                 Quz_JoinMap *joinMap)
{
    int common = 0;
    for (int i = 0; i < Quz_TupleHeadingSize(h1); ++i) {
        int other = Quz_TupleHeadingIndexOf(h2, h1->start[i]->name);
        if (other >= 0 && Quz_AttributeEqual(h1->start[i], h2->start[other])) {
            ++common;
            if (joinMap != nullptr) {
                Quz_JoinMapAddAttrMapping(joinMap, i, other);
            }
        }
    }
    return common;
}

// Rewrites `indices` in place from positions in h1 to positions in h2. Each named attribute must
// exist in h2: with h1 {a, b, c} and h2 {c, a}, the indices 0, 2 become 1, 0.
void
Quz_TupleHeadingMapIndices(const Quz_TupleHeading *h1, Quz_IntVector *indices, const Quz_TupleHeading *h2)
{
    for (Quz_IntVectorIter i = Quz_IntVectorBegin(indices); i != Quz_IntVectorEnd(indices); ++i) {
        int other = Quz_TupleHeadingIndexOf(h2, Quz_TupleHeadingFetch(h1, *i)->name);
        assert(other >= 0);
        *i = other;
    }
}
