// quz_key.cpp --
//
//     Key encoding: parts, digests of long parts, the canonical text of Tcl
//     values for their keys, and the sorted encoding of sets.

#include "quz_key.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "quz_digest.h"
#include "quz_tcltypes.h"

namespace {

constexpr size_t keyPartLimit = 64 * 1024;

// The decimal length and colon that open a part.
int
formatLength(size_t length, char digits[24])
{
    char buffer[24];
    const char *p = Quz_TclDecimalDigits(static_cast<long long>(length), buffer);
    int count = static_cast<int>(buffer + sizeof(buffer) - p);
    std::memcpy(digits, p, static_cast<size_t>(count));
    digits[count] = ':';
    return count + 1;
}

void
appendLength(Tcl_DString *key, size_t length)
{
    char digits[24];
    Tcl_DStringAppend(key, digits, formatLength(length, digits));
}

// Appends "#length:digest" for `length` bytes already fed to `digest`.
void
appendDigest(Tcl_DString *key, Quz_Digest &digest, size_t length)
{
    char hex[32];
    digest.finish(hex);
    Tcl_DStringAppend(key, "#", 1);
    appendLength(key, length);
    Tcl_DStringAppend(key, hex, sizeof(hex));
}

} // namespace

void
Quz_KeyAppendPart(Tcl_DString *key, const char *bytes, size_t length)
{
    if (length <= keyPartLimit) {
        char digits[24];
        int prefix = formatLength(length, digits);
        int at = Tcl_DStringLength(key);
        Tcl_DStringSetLength(key, at + prefix + static_cast<int>(length));
        char *dest = Tcl_DStringValue(key) + at;
        std::memcpy(dest, digits, static_cast<size_t>(prefix));
        std::memcpy(dest + prefix, bytes, length);
        return;
    }
    Quz_Digest digest;
    digest.add(bytes, length);
    appendDigest(key, digest, length);
}

// Stored numbers already carry their type's canonical text (every NaN the one
// text NaN); booleans keep the spelling they were given and zero keeps its
// sign, so those two are mapped here.
void
Quz_KeyAppendTclValue(const Tcl_ObjType *type, Tcl_Obj *value, Tcl_DString *key)
{
    // An integer's canonical text is the decimal of its internal value: no
    // need to make the text.
    if (Quz_TclTypeIsInteger(type) && value->typePtr == Quz_TclTypesGet().intType) {
        char buffer[24];
        const char *digits = Quz_TclDecimalDigits(value->internalRep.longValue, buffer);
        Quz_KeyAppendPart(key, digits, static_cast<size_t>(buffer + sizeof(buffer) - digits));
        return;
    }
    int length;
    const char *text = Tcl_GetStringFromObj(value, &length);
    if (length != 0 && Quz_TclTypeIsBoolean(type)) {
        int truth;
        if (Tcl_GetBooleanFromObj(nullptr, value, &truth) == TCL_OK) {
            Quz_KeyAppendPart(key, truth ? "1" : "0", 1);
            return;
        }
    } else if (length != 0 && text[0] == '-' && type == Quz_TclTypesGet().doubleType) {
        double d;
        if (Tcl_GetDoubleFromObj(nullptr, value, &d) == TCL_OK && d == 0.0) {
            Quz_KeyAppendPart(key, "0.0", 3);
            return;
        }
    }
    Quz_KeyAppendPart(key, text, static_cast<size_t>(length));
}

void
Quz_KeyAppendText(Tcl_Obj *value, Tcl_DString *key)
{
    int length;
    const char *text = Tcl_GetStringFromObj(value, &length);
    Quz_KeyAppendPart(key, text, static_cast<size_t>(length));
}

bool
Quz_KeyReadInteger(Tcl_Obj *value, long *number)
{
    if (value->typePtr == Quz_TclTypesGet().intType) {
        *number = value->internalRep.longValue;
        return true;
    }
    // A stored integer carries its canonical text, whatever its
    // representation now is.
    Tcl_WideInt wide;
    if (Quz_TclIsEmptyString(value) || Tcl_GetWideIntFromObj(nullptr, value, &wide) != TCL_OK || wide < LONG_MIN ||
        wide > LONG_MAX) {
        return false;
    }
    *number = static_cast<long>(wide);
    return true;
}

void
Quz_KeySet::add(const Tcl_DString *member)
{
    Tcl_DString part;
    Tcl_DStringInit(&part);
    Quz_KeyAppendPart(&part, Tcl_DStringValue(member), static_cast<size_t>(Tcl_DStringLength(member)));
    spans_.push_back({bytes_.size(), static_cast<size_t>(Tcl_DStringLength(&part))});
    bytes_.insert(bytes_.end(), Tcl_DStringValue(&part), Tcl_DStringValue(&part) + Tcl_DStringLength(&part));
    Tcl_DStringFree(&part);
}

void
Quz_KeySet::appendTo(Tcl_DString *key)
{
    const char *data = bytes_.data();
    std::sort(spans_.begin(), spans_.end(), [data](const Span &a, const Span &b) {
        int order = std::memcmp(data + a.offset, data + b.offset, std::min(a.length, b.length));
        return order != 0 ? order < 0 : a.length < b.length;
    });
    char header[24];
    int headerLength = formatLength(spans_.size(), header);
    size_t total = static_cast<size_t>(headerLength) + bytes_.size();
    if (total <= keyPartLimit) {
        Tcl_DStringAppend(key, header, headerLength);
        for (const Span &span : spans_) {
            Tcl_DStringAppend(key, data + span.offset, static_cast<int>(span.length));
        }
        return;
    }
    Quz_Digest digest;
    digest.add(header, static_cast<size_t>(headerLength));
    for (const Span &span : spans_) {
        digest.add(data + span.offset, span.length);
    }
    appendDigest(key, digest, total);
}
