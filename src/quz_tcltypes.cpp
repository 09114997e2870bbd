// quz_tcltypes.cpp --
//
//     The lookup of the Tcl object types that the package classifies by,
//     the emptiness and decimal text of values, and the reading and order of
//     doubles.

#include "quz_tcltypes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace {

// The bits of the NaN that Tcl reads from "NaN": positive, quiet, no payload.
constexpr std::uint64_t canonicalNaNBits = 0x7ff8000000000000ULL;

constexpr const char *interpFreeNames[] = {
    "boolean", "booleanString", "bytearray", "bytecode", "cmdName", "dict", "double",
    "end-offset", "int", "list", "procbody", "regexp", "string", "wideInt",
};
constexpr size_t interpFreeCount = std::size(interpFreeNames);

// Tcl 8.6 does not register its big integer type: its record is taken from
// a number beyond 64 bits read as an integer, which Tcl leaves in that type.
const Tcl_ObjType *
bignumType()
{
    const Tcl_ObjType *registered = Tcl_GetObjType("bignum");
    if (registered != nullptr) {
        return registered;
    }
    Tcl_Obj *big = Tcl_NewStringObj("18446744073709551616", -1);
    Tcl_IncrRefCount(big);
    Tcl_ConvertToType(nullptr, big, Tcl_GetObjType("int"));
    const Tcl_ObjType *type = big->typePtr;
    Tcl_DecrRefCount(big);
    return type != nullptr && std::strcmp(type->name, "bignum") == 0 ? type : nullptr;
}

struct Lookup {
    Quz_TclTypes types;
    const Tcl_ObjType *interpFree[interpFreeCount];
    Lookup()
        : types{Tcl_GetObjType("int"),     Tcl_GetObjType("wideInt"),       Tcl_GetObjType("double"),
                Tcl_GetObjType("boolean"), Tcl_GetObjType("booleanString"), Tcl_GetObjType("string"),
                bignumType()}
    {
        std::transform(std::begin(interpFreeNames), std::end(interpFreeNames), interpFree,
                       [](const char *name) { return Tcl_GetObjType(name); });
    }
};

const Lookup &
lookup()
{
    static const Lookup found;
    return found;
}

} // namespace

const Quz_TclTypes &
Quz_TclTypesGet()
{
    return lookup().types;
}

bool
Quz_TclTypeIsInterpFree(const Tcl_ObjType *type)
{
    const Lookup &l = lookup();
    return type != nullptr && std::find(std::begin(l.interpFree), std::end(l.interpFree), type) != std::end(l.interpFree);
}

char *
Quz_TclDecimalDigits(long long value, char buffer[24])
{
    char *p = buffer + 24;
    unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
        *--p = '-';
    }
    return p;
}

double
Quz_TclCanonicalNaN()
{
    double d;
    std::memcpy(&d, &canonicalNaNBits, sizeof(d));
    return d;
}

bool
Quz_TclIsCanonicalNaN(double d)
{
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof(bits));
    return bits == canonicalNaNBits;
}

bool
Quz_TclDoubleValue(Tcl_Obj *value, double *d)
{
    const Tcl_ObjType *doubleType = Quz_TclTypesGet().doubleType;
    if (value->typePtr != doubleType && Tcl_GetDoubleFromObj(nullptr, value, d) == TCL_OK) {
        return true;
    }
    // Tcl refuses a NaN only after reading it into the value's double
    // representation, where it can be read.
    if (value->typePtr != doubleType) {
        return false;
    }
    *d = value->internalRep.doubleValue;
    return true;
}

int
Quz_TclDoubleCompare(double a, double b)
{
    bool nanA = std::isnan(a);
    bool nanB = std::isnan(b);
    if (nanA || nanB) {
        return static_cast<int>(nanA) - static_cast<int>(nanB);
    }
    return (a > b) - (a < b);
}
