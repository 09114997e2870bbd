// quz_idindex.cpp --
//
//     Integer keys in an open-addressed table probed linearly, erased by
//     shifting the entries after them back (no tombstones); encodings in a
//     Tcl string-keyed table.

#include "quz_idindex.h"

#include <cassert>
#include <climits>
#include <cstring>

#include "quz_attribute.h"
#include "quz_key.h"
#include "quz_tcltypes.h"
#include "quz_tupleheading.h"

namespace {

// Maps the key a tuple has at an identifier's attributes to the slot holding that tuple, splitting
// keys between an integer table, entries_, and a Tcl string table, texts_. Lookups, inserts and
// erasures first try to read the integer straight from the value, and otherwise build the encoding
// and test whether that spells an integer. Both routes must agree on which table a key belongs to,
// or one key could be entered twice. count_ covers both tables and integers_ only the first, which
// decides when entries_ grows or shrinks.
constexpr size_t firstEntries = 16;

// The slot is kept in the entry's value pointer itself, so entries own no memory. Slot 0 reads as
// a null pointer, so presence is judged by the entry and not by its value.
int
slotValue(Tcl_HashEntry *h)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(Tcl_GetHashValue(h)));
}

void
setSlotValue(Tcl_HashEntry *h, int slot)
{
    Tcl_SetHashValue(h, reinterpret_cast<ClientData>(static_cast<intptr_t>(slot)));
}

// Whether `text` is the decimal of a long as Tcl writes it: an optional
// minus, no leading zero, no "-0". Only such texts encode as integers.
bool
canonicalDecimal(const char *text, size_t length, long *number)
{
    size_t at = length > 0 && text[0] == '-' ? 1 : 0;
    size_t digits = length - at;
    // Testing for no digits first keeps text[at] within the text. Nineteen digits at most stay
    // below 2^64, so the sum below cannot wrap before it is compared with the limit.
    if (digits == 0 || digits > 19 || (text[at] == '0' && (digits > 1 || at == 1))) {
        return false;
    }
    unsigned long long magnitude = 0;
    for (size_t i = at; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        magnitude = magnitude * 10 + static_cast<unsigned>(text[i] - '0');
    }
    // A negative number may reach one further than a positive one: where long has 64 bits,
    // "-9223372036854775808" passes and "9223372036854775808" does not.
    unsigned long long limit = at ? static_cast<unsigned long long>(LONG_MAX) + 1 : LONG_MAX;
    if (magnitude > limit) {
        return false;
    }
    *number = at ? static_cast<long>(0 - magnitude) : static_cast<long>(magnitude);
    return true;
}

// The integer that a stored value of an integer attribute encodes as, when
// it does: its internal integer, or a text that is one's decimal.
bool
integerOf(Tcl_Obj *value, long *number)
{
    if (value->typePtr == Quz_TclTypesGet().intType) {
        *number = value->internalRep.longValue;
        return true;
    }
    int length;
    const char *text = Tcl_GetStringFromObj(value, &length);
    return canonicalDecimal(text, static_cast<size_t>(length), number);
}

// The integer whose encoding `key` (one part) is, when it is one.
bool
encodedInteger(const char *key, int length, long *number)
{
    // "2:42" splits into a declared length of 2 and the text "42", giving 42. The empty string's
    // "0:" fails for want of digits, and a digest fails because its "#" is no digit.
    const char *colon = static_cast<const char *>(std::memchr(key, ':', static_cast<size_t>(length)));
    if (colon == nullptr) {
        return false;
    }
    const char *text = colon + 1;
    size_t textLength = static_cast<size_t>(key + length - text);
    long declared;
    return canonicalDecimal(key, static_cast<size_t>(colon - key), &declared) &&
           declared == static_cast<long>(textLength) && canonicalDecimal(text, textLength, number);
}

// A key's encoding, freed at the end of the scope.
class Encoding {
public:
    Encoding() { Tcl_DStringInit(&text_); }
    ~Encoding() { Tcl_DStringFree(&text_); }
    Encoding(const Encoding &) = delete;
    Encoding &operator=(const Encoding &) = delete;
    Tcl_DString *get() { return &text_; }
    // Ask for this only after the encoding is complete, since appending may move the string's
    // storage.
    const char *text() { return Tcl_DStringValue(&text_); }

private:
    Tcl_DString text_;
};

} // namespace

// Neither table is allocated here; entries_ stays empty until the first integer key, which is why
// lookups test for that before probing.
Quz_IdIndex::Quz_IdIndex(Quz_TupleHeading *heading, Quz_IntVector *positions)
    : positions_(positions), count_(0), integers_(0), texts_(nullptr)
{
    integerKeys_ = Quz_IntVectorSize(positions) == 1 &&
                   Quz_AttributeIsInteger(Quz_TupleHeadingFetch(heading, Quz_IntVectorFetch(positions, 0)));
}

Quz_IdIndex::~Quz_IdIndex()
{
    if (texts_ != nullptr) {
        Tcl_DeleteHashTable(texts_);
        Quz_Free(texts_);
    }
}

Tcl_HashTable *
Quz_IdIndex::texts()
{
    // Made on the first key that needs it, so an index holding just integers never allocates a
    // string table.
    if (texts_ == nullptr) {
        texts_ = static_cast<Tcl_HashTable *>(Quz_Alloc(sizeof(Tcl_HashTable)));
        Tcl_InitHashTable(texts_, TCL_STRING_KEYS);
    }
    return texts_;
}

bool
Quz_IdIndex::readInteger(Quz_Tuple *tuple, Quz_IntVector *positions, Quz_IntVector *orderMap, long *number) const
{
    if (!integerKeys_) {
        return false;
    }
    int p = Quz_IntVectorFetch(positions, 0);
    // `positions` counts in the identifier's order; `orderMap` turns such a position into the one
    // this tuple's own heading uses.
    int at = orderMap ? Quz_IntVectorFetch(orderMap, p) : p;
    // The tuple may come from another heading, so its own attribute is checked as well. A false
    // result does not rule out an integer key: a string attribute's "42" still becomes 42 through
    // encode.
    return Quz_AttributeIsInteger(Quz_TupleHeadingFetch(tuple->heading, at)) && integerOf(tuple->values[at], number);
}

bool
Quz_IdIndex::encode(Quz_Tuple *tuple, Quz_IntVector *positions, Quz_IntVector *orderMap, long *number,
                    Tcl_DString *encoding) const
{
    Quz_TupleAppendKey(tuple, positions, orderMap, encoding);
    return integerKeys_ && encodedInteger(Tcl_DStringValue(encoding), Tcl_DStringLength(encoding), number);
}

// The mask works as a modulus because the table size is a power of two; the table must not be
// empty.
size_t
Quz_IdIndex::home(long number) const
{
    return Quz_KeyMixInteger(static_cast<unsigned long long>(number)) & (entries_.size() - 1);
}

// Ends at the number or at the first empty entry. It relies on the table being at most half full,
// which guarantees an empty entry to stop at.
size_t
Quz_IdIndex::probe(long number) const
{
    size_t mask = entries_.size() - 1;
    size_t at = home(number);
    while (entries_[at].slot >= 0 && entries_[at].number != number) {
        at = (at + 1) & mask;
    }
    return at;
}

void
Quz_IdIndex::resize(size_t capacity)
{
    // After the swap `old` holds the former entries and entries_ is blank at the new size. Each
    // number is distinct, so every probe lands on an empty entry. `capacity` must be a power of
    // two with room to spare.
    std::vector<Entry, Quz_StdAllocator<Entry>> old(capacity, Entry{0, -1});
    old.swap(entries_);
    for (const Entry &e : old) {
        if (e.slot >= 0) {
            entries_[probe(e.number)] = e;
        }
    }
}

int
Quz_IdIndex::find(Quz_Tuple *tuple, Quz_IntVector *positions, Quz_IntVector *orderMap)
{
    long number;
    if (readInteger(tuple, positions, orderMap, &number)) {
        return entries_.empty() ? -1 : entries_[probe(number)].slot;
    }
    Encoding encoding;
    if (encode(tuple, positions, orderMap, &number, encoding.get())) {
        return entries_.empty() ? -1 : entries_[probe(number)].slot;
    }
    // A lookup does not create the string table; without one, no text key can match.
    Tcl_HashEntry *h = texts_ == nullptr ? nullptr : Tcl_FindHashEntry(texts_, encoding.text());
    return h == nullptr ? -1 : slotValue(h);
}

bool
Quz_IdIndex::insert(Quz_Tuple *tuple, int slot)
{
    long number;
    Encoding encoding;
    // The encoding is built only if the direct read fails, so an integer value costs no string
    // work.
    if (!readInteger(tuple, positions_, nullptr, &number) && !encode(tuple, positions_, nullptr, &number, encoding.get())) {
        int isNew;
        Tcl_HashEntry *h = Tcl_CreateHashEntry(texts(), encoding.text(), &isNew);
        if (isNew) {
            setSlotValue(h, slot);
            ++count_;
        }
        return isNew != 0;
    }
    // Room is made before probing, because resizing moves the entries. With 16 entries and 8
    // integers held, a ninth gives 18 > 16 and the table doubles to 32.
    if (2 * (static_cast<size_t>(integers_) + 1) > entries_.size()) {
        resize(entries_.empty() ? firstEntries : 2 * entries_.size());
    }
    Entry &e = entries_[probe(number)];
    if (e.slot >= 0) {
        return false;
    }
    e = Entry{number, slot};
    ++integers_;
    ++count_;
    return true;
}

// The tuple's values must still give the key they were entered under, since the entry is found by
// them alone.
void
Quz_IdIndex::erase(Quz_Tuple *tuple)
{
    long number;
    Encoding encoding;
    --count_;
    if (!readInteger(tuple, positions_, nullptr, &number) && !encode(tuple, positions_, nullptr, &number, encoding.get())) {
        Tcl_HashEntry *h = Tcl_FindHashEntry(texts_, encoding.text());
        assert(h != nullptr);
        Tcl_DeleteHashEntry(h);
        return;
    }
    --integers_;
    size_t mask = entries_.size() - 1;
    size_t hole = probe(number);
    assert(entries_[hole].slot >= 0);
    // Moves back every later entry of the run that may sit at the hole: one
    // whose home is not cyclically in (hole, at].
    for (size_t at = (hole + 1) & mask; entries_[at].slot >= 0; at = (at + 1) & mask) {
        size_t h = home(entries_[at].number);
        // With 16 entries, a hole at 14 and an entry at 1, home 15 lies between them, so the entry
        // stays; home 14 does not, so it moves. Moving the former would put it ahead of its home,
        // where probes would miss it.
        bool reachable = hole <= at ? (h <= hole || h > at) : (h <= hole && h > at);
        if (reachable) {
            entries_[hole] = entries_[at];
            hole = at;
        }
    }
    // Clearing the slot is enough, as the number of an empty entry is not read.
    entries_[hole].slot = -1;
}

void
Quz_IdIndex::copyFrom(const Quz_IdIndex &other)
{
    // The count is taken over whole below, so the index must start empty, and it must share the
    // very same positions vector.
    assert(count_ == 0 && positions_ == other.positions_);
    entries_ = other.entries_;
    count_ = other.count_;
    integers_ = other.integers_;
    if (other.texts_ == nullptr) {
        return;
    }
    Tcl_HashSearch search;
    for (Tcl_HashEntry *h = Tcl_FirstHashEntry(other.texts_, &search); h != nullptr; h = Tcl_NextHashEntry(&search)) {
        int isNew;
        Tcl_HashEntry *copy =
            Tcl_CreateHashEntry(texts(), static_cast<const char *>(Tcl_GetHashKey(other.texts_, h)), &isNew);
        setSlotValue(copy, slotValue(h));
    }
}

void
Quz_IdIndex::renumber(const int *newSlots)
{
    for (Entry &e : entries_) {
        if (e.slot >= 0) {
            e.slot = newSlots[e.slot];
        }
    }
    // For 20 integers `fit` goes from 16 to 32 to 64, the first size leaving the table at most
    // half full. Only a table above 256 entries is then cut, which leaves slack against shrinking
    // and regrowing in turn.
    size_t fit = firstEntries;
    while (fit < 2 * static_cast<size_t>(integers_)) {
        fit *= 2;
    }
    if (entries_.size() > 4 * fit) {
        resize(fit);
    }
    if (texts_ == nullptr) {
        return;
    }
    // Tcl's tables never shrink: one whose buckets far outnumber its entries
    // is made anew.
    bool rebuild = texts_->numBuckets > 64 && texts_->numBuckets > 4 * texts_->numEntries;
    Tcl_HashTable *fresh = texts_;
    if (rebuild) {
        fresh = static_cast<Tcl_HashTable *>(Quz_Alloc(sizeof(Tcl_HashTable)));
        Tcl_InitHashTable(fresh, TCL_STRING_KEYS);
    }
    Tcl_HashSearch search;
    for (Tcl_HashEntry *h = Tcl_FirstHashEntry(texts_, &search); h != nullptr; h = Tcl_NextHashEntry(&search)) {
        // Read before `h` is pointed at the new table's entry, which has no slot yet.
        int slot = newSlots[slotValue(h)];
        if (rebuild) {
            int isNew;
            h = Tcl_CreateHashEntry(fresh, static_cast<const char *>(Tcl_GetHashKey(texts_, h)), &isNew);
        }
        setSlotValue(h, slot);
    }
    if (rebuild) {
        // The old table has to last until here, as the loop walks it and copies its keys. Deleting
        // it frees its entries but not the record, which is freed separately.
        Tcl_DeleteHashTable(texts_);
        Quz_Free(texts_);
        texts_ = fresh;
    }
}
