// quz_tcltypes.h --
//
//     The Tcl object types that the package treats by kind, looked up once
//     per process, so that values and attributes are classified by
//     comparing type pointers rather than type names; the emptiness and
//     decimal text of values that need no text made; and the reading and
//     order of double values, NaN included.

#ifndef QUZ_TCLTYPES_H
#define QUZ_TCLTYPES_H

#include <tcl.h>

struct Quz_TclTypes {
    const Tcl_ObjType *intType;            // "int"
    const Tcl_ObjType *wideIntType;        // "wideInt"
    const Tcl_ObjType *doubleType;         // "double"
    const Tcl_ObjType *booleanType;        // "boolean"
    const Tcl_ObjType *booleanStringType;  // "booleanString"
    const Tcl_ObjType *stringType;         // "string"
    const Tcl_ObjType *bignumType;         // "bignum"
};

// The types, looked up at the first call (Tcl types are registered once,
// before any script runs, and never removed).
const Quz_TclTypes &Quz_TclTypesGet();

inline bool
Quz_TclTypeIsInteger(const Tcl_ObjType *type)
{
    const Quz_TclTypes &t = Quz_TclTypesGet();
    return type != nullptr && (type == t.intType || type == t.wideIntType);
}

inline bool
Quz_TclTypeIsBoolean(const Tcl_ObjType *type)
{
    const Quz_TclTypes &t = Quz_TclTypesGet();
    return type != nullptr && (type == t.booleanType || type == t.booleanStringType);
}

// Whether converting a value to `type` reports a failure only into an
// interpreter it was given (true for Tcl's own types); others, such as
// Tcl's "array search" or the types of other extensions, may write their
// message into the interpreter without checking that there is one.
bool Quz_TclTypeIsInterpFree(const Tcl_ObjType *type);

// Whether the text of `obj` is empty. A number has a text that is not, so
// its text need not be made to tell.
inline bool
Quz_TclIsEmptyString(Tcl_Obj *obj)
{
    if (obj->bytes == nullptr && obj->typePtr != nullptr) {
        const Quz_TclTypes &t = Quz_TclTypesGet();
        if (Quz_TclTypeIsInteger(obj->typePtr) || obj->typePtr == t.doubleType || obj->typePtr == t.bignumType) {
            return false;
        }
    }
    int length;
    Tcl_GetStringFromObj(obj, &length);
    return length == 0;
}

// Writes the decimal digits of `value`, as Tcl writes an integer, to the end
// of `buffer`.
// Results:
//     The first digit (or minus sign) written.
char *Quz_TclDecimalDigits(long long value, char buffer[24]);

// Doubles. Tcl reads many spellings as a NaN (NaN, nan, -NaN, NaN(1234),
// ...), keeps their sign and payload in the bits and writes them back as
// read; its own Tcl_GetDoubleFromObj refuses to give any of them. The
// package holds every NaN as one value, the quiet NaN that Tcl reads from
// "NaN" (written NaN): equal to itself and ordered after every number, Inf
// included.

// The one NaN that double attributes hold.
double Quz_TclCanonicalNaN();

// Whether `d` has exactly the bits of the canonical NaN.
bool Quz_TclIsCanonicalNaN(double d);

// Reads `value` as a double, a NaN included, without an interpreter.
// Results: false when the value is not a number.
bool Quz_TclDoubleValue(Tcl_Obj *value, double *d);

// Negative, zero or positive as `a` orders before, with or after `b`:
// numerically, -0.0 with 0.0, every NaN equal to every other and after
// every number.
int Quz_TclDoubleCompare(double a, double b);

#endif
