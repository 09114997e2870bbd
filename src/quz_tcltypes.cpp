// quz_tcltypes.cpp --
//
//     The lookup of the Tcl object types that the package classifies by.

#include "quz_tcltypes.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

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
