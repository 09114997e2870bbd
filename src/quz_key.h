// quz_key.h --
//
//     Key encoding: the bytes by which identifier, join and grouping keys
//     compare values. Two values get the same encoding exactly when they are
//     equal under their attribute's type, and the encodings of a sequence of
//     values keep the values apart. A value's encoding is self-delimiting
//     given its attribute's type:
//       - a value of a Tcl type is one part: its length in decimal, a colon
//         and the bytes of its canonical text (Quz_KeyAppendTclValue);
//       - a tuple is the encodings of its values with the attributes taken
//         in name order, so that equal headings in other orders agree;
//       - a relation is its cardinality as a part header followed by the
//         encodings of its tuples as parts, sorted, so that tuple order does
//         not count (Quz_KeySet).
//     Tcl strings hold no NUL bytes, so keys serve as C strings.
//
//     Keys stay small: a part, or a relation's whole encoding, longer than
//     64 KiB is written as "#", its length, a colon and its keyed 128-bit
//     digest (quz_digest.h). Equal values give equal encodings and so equal
//     digests; unequal long values would have to collide in the digest and
//     its length.
//
//     The attribute kinds (quz_attribute.h) put these together:
//     Quz_AttributeAppendKey encodes a value by its attribute's kind.

#ifndef QUZ_KEY_H
#define QUZ_KEY_H

#include <tcl.h>

#include <cstddef>
#include <vector>

#include "quz_memory.h"

// Appends `length` bytes as one part.
void Quz_KeyAppendPart(Tcl_DString *key, const char *bytes, size_t length);
// Appends the encoding of `value`, a stored value of the Tcl type `type`.
void Quz_KeyAppendTclValue(const Tcl_ObjType *type, Tcl_Obj *value, Tcl_DString *key);
// Appends the encoding of the text of `value`, whatever its type (as a
// value of a string attribute is encoded): join attributes of different
// types compare their values' texts.
void Quz_KeyAppendText(Tcl_Obj *value, Tcl_DString *key);
// Whether `value`, a stored value of an integer attribute, is an integer
// in the range of long, then stored in *number: its encoding is then the
// one part of that number's decimal digits.
bool Quz_KeyReadInteger(Tcl_Obj *value, long *number);

// Spreads an integer's bits over a hash (the finaliser of splitmix64), so
// that the low bits that pick a slot depend on every bit.
inline size_t
Quz_KeyMixInteger(unsigned long long x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return static_cast<size_t>(x);
}

// The encoding of a set of encodings (the tuples of a relation): gathered
// in any order, appended sorted.
class Quz_KeySet {
public:
    Quz_KeySet() = default;
    Quz_KeySet(const Quz_KeySet &) = delete;
    Quz_KeySet &operator=(const Quz_KeySet &) = delete;
    // Adds the encoding `member` as one element (a part).
    void add(const Tcl_DString *member);
    // Appends the set's encoding to `key`.
    void appendTo(Tcl_DString *key);

private:
    struct Span {
        size_t offset;
        size_t length;
    };
    std::vector<char, Quz_StdAllocator<char>> bytes_;   // the elements' parts, one after another
    std::vector<Span, Quz_StdAllocator<Span>> spans_;   // where each lies
};

#endif
