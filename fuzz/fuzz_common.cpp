// fuzz_common.cpp --
//
//     The shared part of the fuzz targets: interpreter set-up, memory
//     accounting, round-trip checks and fault reporting.
//
//     Memory. Two things make the sanitizers see the package's memory:
//
//     - Tcl's allocator (Tcl_Alloc and friends, which carve small blocks out
//       of large chunks) is replaced for this process by the C library's, by
//       defining TclpAlloc, TclpFree and TclpRealloc here. libtcl calls them
//       through its PLT, so the definitions in the executable win. Text
//       buffers that the package hands to Tcl, hash tables and dynamic
//       strings then get their own heap blocks, with redzones around them.
//       Tcl_Obj records still come from Tcl's object cache.
//
//     - The package is built with QUZ_SYSTEM_MALLOC, so its records come from
//       malloc; the build renames the package's malloc, realloc, calloc and
//       free to the counting functions below (objcopy --redefine-sym), so
//       that the number of live package records is known at every moment.
//       Between two inputs it must come back to where it was: a record that
//       is still alive is held by something that nobody frees, which is a
//       leak even when the record is still reachable (for instance through
//       a Tcl_Obj whose reference count was never given back).

#include "fuzz_common.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quz.h"
#include "quz_relation.h"
#include "quz_relationobj.h"
#include "quz_tcltypes.h"
#include "quz_tuple.h"
#include "quz_tupleobj.h"

// Tcl's allocator, replaced (see above).
extern "C" {
char *
TclpAlloc(unsigned int size)
{
    return static_cast<char *>(std::malloc(size ? size : 1));
}

void
TclpFree(char *block)
{
    std::free(block);
}

char *
TclpRealloc(char *block, unsigned int size)
{
    return static_cast<char *>(std::realloc(block, size ? size : 1));
}
}

namespace {

long livePackageBlocks = 0;
long inputBaseline = 0;

} // namespace

// The package's allocation functions (see above).
extern "C" {
void *
quz_fuzz_malloc(size_t size)
{
    void *block = std::malloc(size);
    if (block != nullptr) {
        ++livePackageBlocks;
    }
    return block;
}

void *
quz_fuzz_calloc(size_t count, size_t size)
{
    void *block = std::calloc(count, size);
    if (block != nullptr) {
        ++livePackageBlocks;
    }
    return block;
}

void *
quz_fuzz_realloc(void *block, size_t size)
{
    void *moved = std::realloc(block, size);
    if (block == nullptr && moved != nullptr) {
        ++livePackageBlocks;
    } else if (block != nullptr && size == 0 && moved == nullptr) {
        --livePackageBlocks;
    }
    return moved;
}

void
quz_fuzz_free(void *block)
{
    if (block != nullptr) {
        --livePackageBlocks;
    }
    std::free(block);
}
}

namespace fuzz {

unsigned long knownQuirks = 0;

namespace {

Tcl_Interp *theInterp = nullptr;
bool allowIdList = false; // QUZ_FUZZ_ALLOW_IDLIST=1: see relationHeadingAmbiguous
bool verbose = false;     // QUZ_FUZZ_VERBOSE=1: print each known quirk

std::string
resultText()
{
    return Tcl_GetString(Tcl_GetObjResult(theInterp));
}

// Whether `name`, written as a list element and read back as a list, is one
// element equal to itself.
bool
readsAsOneWord(const char *name)
{
    Tcl_Obj *obj = Tcl_NewStringObj(name, -1);
    Tcl_IncrRefCount(obj);
    int count = 0;
    Tcl_Obj **elems = nullptr;
    bool one = Tcl_ListObjGetElements(nullptr, obj, &count, &elems) == TCL_OK && count == 1 &&
               std::strcmp(Tcl_GetString(elems[0]), name) == 0;
    Tcl_DecrRefCount(obj);
    return one;
}

bool tupleHeadingAmbiguous(Quz_TupleHeading *heading);

// The identifier list of a relation heading may be written without braces
// when it holds one identifier of one attribute: that attribute's name then
// has to stand on its own as the whole list. A name such as "a b" or "" does
// not, so such a text would read back as other identifiers, or not at all.
// The writer braces the list in that case, so a text that does not read back
// is a fault; QUZ_FUZZ_ALLOW_IDLIST=1 counts these cases instead, should the
// writer ever leave the braces out.
bool
relationHeadingAmbiguous(Quz_RelationHeading *heading)
{
    if (!allowIdList) {
        return false;
    }
    if (heading->idCount == 1 && Quz_IntVectorSize(heading->identifiers[0]) == 1) {
        int position = Quz_IntVectorFront(heading->identifiers[0]);
        if (!readsAsOneWord(Quz_TupleHeadingFetch(heading->tupleHeading, position)->name)) {
            return true;
        }
    }
    return tupleHeadingAmbiguous(heading->tupleHeading);
}

bool
tupleHeadingAmbiguous(Quz_TupleHeading *heading)
{
    for (Quz_TupleHeadingIter a = Quz_TupleHeadingBegin(heading); a != Quz_TupleHeadingEnd(heading); ++a) {
        if ((*a)->attrType == Tuple_Type && tupleHeadingAmbiguous((*a)->heading.tupleHeading)) {
            return true;
        }
        if ((*a)->attrType == Relation_Type && relationHeadingAmbiguous((*a)->heading.relationHeading)) {
            return true;
        }
    }
    return false;
}

void checkTupleInvariants(Quz_Tuple *tuple);
void checkRelationInvariants(Quz_Relation *relation);

// A NaN in a double attribute is the one NaN, whatever spelling or bits it
// came with: the canonical bits in a double representation, and the text
// NaN (no other double's text holds "nan").
void
checkDoubleValue(Tcl_Obj *value)
{
    static const Tcl_ObjType *doubleType = Tcl_GetObjType("double");
    bool nanBits = value->typePtr == doubleType && std::isnan(value->internalRep.doubleValue);
    bool nanText = value->bytes != nullptr && strcasestr(value->bytes, "nan") != nullptr;
    if ((nanBits && !Quz_TclIsCanonicalNaN(value->internalRep.doubleValue)) ||
        ((nanBits || nanText) && value->bytes != nullptr && std::strcmp(value->bytes, "NaN") != 0)) {
        Fault("a double attribute holds a NaN other than NaN", value->bytes != nullptr ? value->bytes : "(no text)");
    }
}

void
checkValueInvariants(Quz_Attribute *attr, Tcl_Obj *value)
{
    switch (attr->attrType) {
    case Tcl_Type:
        if (std::strcmp(attr->typeName, "double") == 0) {
            checkDoubleValue(value);
        }
        break;
    case Tuple_Type:
        if (value->typePtr == &Quz_TupleObjType) {
            checkTupleInvariants(Quz_TupleObjTuple(value));
        }
        break;
    case Relation_Type:
        if (value->typePtr == &Quz_RelationObjType) {
            checkRelationInvariants(Quz_RelationObjRelation(value));
        }
        break;
    }
}

void
checkTupleInvariants(Quz_Tuple *tuple)
{
    for (int i = 0; i < Quz_TupleDegree(tuple); ++i) {
        if (tuple->values[i] == nullptr) {
            Fault("a tuple lacks a value", Quz_TupleHeadingFetch(tuple->heading, i)->name);
        }
        checkValueInvariants(Quz_TupleHeadingFetch(tuple->heading, i), tuple->values[i]);
    }
}

void
checkRelationInvariants(Quz_Relation *relation)
{
    if (const char *violation = Quz_RelationCheck(relation)) {
        Fault("relation invariant violated", violation);
    }
    for (Quz_RelationIter t = Quz_RelationBegin(relation); t != Quz_RelationEnd(relation); ++t) {
        checkTupleInvariants(*t);
    }
}

// Tcl 8.6 writes some doubles with one digit too few (2.0**64 as
// 1.844674407370955e+19, which reads as 2.0**64-2048), and reads some
// correctly written ones as another double (8.711228593176024e+40, the
// double below 2.0**136, as 2.0**136): a double attribute holding one does
// not read back from its text as an equal value, nor as the same text.
// Tcl's own values do the same, so such a value is counted, not reported.
bool
tclWritesInexactly(Tcl_Obj *value)
{
    double d = 0.0;
    if (Tcl_GetDoubleFromObj(nullptr, value, &d) != TCL_OK) {
        return false;
    }
    Tcl_Obj *written = Tcl_NewDoubleObj(d);
    Tcl_IncrRefCount(written);
    double again = std::strtod(Tcl_GetString(written), nullptr);
    Tcl_Obj *text = Tcl_NewStringObj(Tcl_GetString(written), -1);
    Tcl_IncrRefCount(text);
    double tclAgain = d;
    Tcl_GetDoubleFromObj(nullptr, text, &tclAgain);
    Tcl_DecrRefCount(text);
    Tcl_DecrRefCount(written);
    return again != d || tclAgain != d;
}

bool tupleHoldsInexactDouble(Quz_Tuple *tuple);

bool
relationHoldsInexactDouble(Quz_Relation *relation)
{
    for (Quz_RelationIter t = Quz_RelationBegin(relation); t != Quz_RelationEnd(relation); ++t) {
        if (tupleHoldsInexactDouble(*t)) {
            return true;
        }
    }
    return false;
}

bool
tupleHoldsInexactDouble(Quz_Tuple *tuple)
{
    for (int i = 0; i < Quz_TupleDegree(tuple); ++i) {
        Quz_Attribute *attr = Quz_TupleHeadingFetch(tuple->heading, i);
        Tcl_Obj *value = tuple->values[i];
        bool inexact = attr->attrType == Tcl_Type ? std::strcmp(attr->typeName, "double") == 0 && tclWritesInexactly(value)
                       : attr->attrType == Tuple_Type
                           ? value->typePtr == &Quz_TupleObjType && tupleHoldsInexactDouble(Quz_TupleObjTuple(value))
                           : value->typePtr == &Quz_RelationObjType &&
                                 relationHoldsInexactDouble(Quz_RelationObjRelation(value));
        if (inexact) {
            return true;
        }
    }
    return false;
}

bool
knownQuirk(const char *what, const std::string &text)
{
    ++knownQuirks;
    if (verbose) {
        std::fprintf(stderr, "known quirk (%s): %s\n", what, text.c_str());
    }
    return true;
}

// Checks the parts of the text generation against the whole text.
void
checkParts(const std::string &whole, char *heading, char *value, const char *kind)
{
    std::string joined = std::string(heading) + " " + value;
    Tcl_Free(heading);
    Tcl_Free(value);
    if (joined != whole) {
        Fault("heading and value texts do not make up the whole text",
              std::string(kind) + " text:\n" + whole + "\nheading + value:\n" + joined);
    }
}

// The text must be a Tcl list of `count` elements beginning with `keyword`.
void
checkListShape(const std::string &text, int count, const char *keyword)
{
    Tcl_Obj *obj = Tcl_NewStringObj(text.data(), static_cast<int>(text.size()));
    Tcl_IncrRefCount(obj);
    int elemc = 0;
    Tcl_Obj **elemv = nullptr;
    if (Tcl_ListObjGetElements(nullptr, obj, &elemc, &elemv) != TCL_OK || elemc != count ||
        std::strcmp(Tcl_GetString(elemv[0]), keyword) != 0) {
        Fault("canonical text is not a list of the expected shape", text);
    }
    Tcl_DecrRefCount(obj);
}

// Reads `text` into a fresh object of `type`; the object (held once) or
// null with the conversion's message in `error`.
Tcl_Obj *
readBack(const std::string &text, const Tcl_ObjType *type, std::string *error)
{
    Tcl_Obj *copy = Tcl_NewStringObj(text.data(), static_cast<int>(text.size()));
    Tcl_IncrRefCount(copy);
    if (Tcl_ConvertToType(theInterp, copy, type) != TCL_OK) {
        *error = resultText();
        Tcl_ResetResult(theInterp);
        Tcl_DecrRefCount(copy);
        return nullptr;
    }
    CheckInvariants(copy);
    return copy;
}

} // namespace

Tcl_Interp *
Interp()
{
    return theInterp;
}

void
Initialize(int *argc, char ***argv)
{
    if (theInterp != nullptr) {
        return;
    }
    const char *env = std::getenv("QUZ_FUZZ_VERBOSE");
    verbose = env != nullptr && std::strcmp(env, "0") != 0;
    env = std::getenv("QUZ_FUZZ_ALLOW_IDLIST");
    allowIdList = env != nullptr && std::strcmp(env, "0") != 0;

    std::atexit([] {
        if (knownQuirks > 0) {
            std::fprintf(stderr, "quz-fuzz: %lu round-trip differences passed as known (doubles Tcl writes inexactly, identifier lists)\n", knownQuirks);
        }
    });
    Tcl_FindExecutable(argc != nullptr && *argc > 0 ? (*argv)[0] : nullptr);
    theInterp = Tcl_CreateInterp();
    // A safe interpreter refuses changes to tcl_precision, which would
    // change the text of doubles for all later inputs.
    if (Tcl_MakeSafe(theInterp) != TCL_OK || Quz_Init(theInterp) != TCL_OK) {
        std::fprintf(stderr, "fuzz: cannot initialise the package: %s\n", resultText().c_str());
        std::abort();
    }
    ResetInterp();
}

std::string
TclText(const uint8_t *data, size_t size)
{
    std::string text;
    text.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            text += "\xC0\x80";
        } else {
            text += static_cast<char>(data[i]);
        }
    }
    return text;
}

Tcl_Obj *
NewInputObj(const uint8_t *data, size_t size)
{
    std::string text = TclText(data, size);
    return Tcl_NewStringObj(text.data(), static_cast<int>(text.size()));
}

void
Fault(const char *what, const std::string &detail)
{
    std::fprintf(stderr, "\n==quz-fuzz== FAULT: %s\n%s\n", what, detail.c_str());
    std::fflush(stderr);
    std::abort();
}


// The canonical text of a value is the one its internal representation
// writes. An object converted while it was shared keeps the text it was read
// from instead (another holder may rely on it), so the object's own text is
// only required to read back as an equal value.
void
CheckTuple(Tcl_Obj *obj)
{
    if (obj->typePtr != &Quz_TupleObjType) {
        Fault("CheckTuple: not a Tuple value", Tcl_GetString(obj));
    }
    Tcl_IncrRefCount(obj);
    Quz_Tuple *tuple = Quz_TupleObjTuple(obj);
    Quz_TupleReference(tuple);
    checkTupleInvariants(tuple);
    char *written = Quz_TupleStringOf(tuple);
    std::string text = written;
    Tcl_Free(written);
    bool ambiguous = tupleHeadingAmbiguous(tuple->heading);
    std::string error;

    // The canonical text reads back to an equal tuple writing the same text.
    if (Tcl_Obj *copy = readBack(text, &Quz_TupleObjType, &error)) {
        std::string again = Tcl_GetString(copy);
        if (again != text) {
            if (!(ambiguous && knownQuirk("identifier list", text)) &&
                !(tupleHoldsInexactDouble(tuple) && knownQuirk("double text", text))) {
                Fault("tuple text reads back as another text", text + "\nread back as:\n" + again);
            }
        } else if (Quz_TupleEqual(tuple, Quz_TupleObjTuple(copy)) != 1) {
            if (!(tupleHoldsInexactDouble(tuple) && knownQuirk("double text", text)) &&
                !(ambiguous && knownQuirk("identifier list", text))) {
                Fault("tuple read back from its text is not equal to it", text);
            }
        }
        Tcl_DecrRefCount(copy);
    } else if (!(ambiguous && knownQuirk("identifier list", text))) {
        Fault("tuple text does not read back", text + "\nerror: " + error);
    }

    // The object's own text, when it is another one, reads as an equal tuple.
    std::string own = Tcl_GetString(obj);
    if (own != text) {
        if (Tcl_Obj *copy = readBack(own, &Quz_TupleObjType, &error)) {
            if (Quz_TupleEqual(tuple, Quz_TupleObjTuple(copy)) != 1 &&
                !(tupleHoldsInexactDouble(tuple) && knownQuirk("double text", own))) {
                Fault("the text a tuple object shows reads as another tuple", own + "\ncanonical text:\n" + text);
            }
            Tcl_DecrRefCount(copy);
        } else {
            Fault("the text a tuple object shows does not read back", own + "\nerror: " + error);
        }
    }

    // A duplicate writes the canonical text.
    Tcl_Obj *dup = Tcl_DuplicateObj(obj);
    Tcl_IncrRefCount(dup);
    CheckInvariants(dup);
    if (dup->typePtr != &Quz_TupleObjType) {
        Fault("duplicate of a Tuple value is not a Tuple value", text);
    }
    Tcl_InvalidateStringRep(dup);
    if (text != Tcl_GetString(dup)) {
        Fault("duplicate of a tuple writes another text", text + "\nduplicate:\n" + Tcl_GetString(dup));
    }
    if (Quz_TupleEqual(tuple, Quz_TupleObjTuple(dup)) != 1) {
        Fault("duplicate of a tuple is not equal to it", text);
    }
    Tcl_DecrRefCount(dup);

    checkParts(text, Quz_TupleHeadingStringOf(tuple->heading), Quz_TupleValueStringOf(tuple), "tuple");
    checkListShape(text, 3, "Tuple");

    Quz_TupleUnreference(tuple);
    Tcl_DecrRefCount(obj);
}

void
CheckRelation(Tcl_Obj *obj)
{
    if (obj->typePtr != &Quz_RelationObjType) {
        Fault("CheckRelation: not a Relation value", Tcl_GetString(obj));
    }
    Tcl_IncrRefCount(obj);
    // The object keeps its relation while it is held and not converted.
    Quz_Relation *relation = Quz_RelationObjRelation(obj);
    checkRelationInvariants(relation);
    char *written = Quz_RelationStringOf(relation);
    std::string text = written;
    Tcl_Free(written);
    bool ambiguous = relationHeadingAmbiguous(relation->heading);
    auto inexact = [relation] { return relationHoldsInexactDouble(relation); };
    std::string error;

    if (Tcl_Obj *copy = readBack(text, &Quz_RelationObjType, &error)) {
        std::string again = Tcl_GetString(copy);
        Quz_Relation *back = Quz_RelationObjRelation(copy);
        if (again != text) {
            if (!(ambiguous && knownQuirk("identifier list", text)) && !(inexact() && knownQuirk("double text", text))) {
                Fault("relation text reads back as another text", text + "\nread back as:\n" + again);
            }
        } else if (Quz_RelationCardinality(back) != Quz_RelationCardinality(relation)) {
            Fault("relation read back from its text has another cardinality", text);
        } else if (Quz_RelationEqual(relation, back) != 1) {
            if (!(inexact() && knownQuirk("double text", text)) &&
                !(ambiguous && knownQuirk("identifier list", text))) {
                Fault("relation read back from its text is not equal to it", text);
            }
        }
        Tcl_DecrRefCount(copy);
    } else if (!(inexact() && knownQuirk("double text", text)) &&
               !(ambiguous && knownQuirk("identifier list", text))) {
        Fault("relation text does not read back", text + "\nerror: " + error);
    }

    std::string own = Tcl_GetString(obj);
    if (own != text) {
        if (Tcl_Obj *copy = readBack(own, &Quz_RelationObjType, &error)) {
            if (Quz_RelationEqual(relation, Quz_RelationObjRelation(copy)) != 1 &&
                !(inexact() && knownQuirk("double text", own))) {
                Fault("the text a relation object shows reads as another relation",
                      own + "\ncanonical text:\n" + text);
            }
            Tcl_DecrRefCount(copy);
        } else {
            Fault("the text a relation object shows does not read back", own + "\nerror: " + error);
        }
    }

    Tcl_Obj *dup = Tcl_DuplicateObj(obj);
    Tcl_IncrRefCount(dup);
    CheckInvariants(dup);
    if (dup->typePtr != &Quz_RelationObjType) {
        Fault("duplicate of a Relation value is not a Relation value", text);
    }
    Tcl_InvalidateStringRep(dup);
    if (text != Tcl_GetString(dup)) {
        Fault("duplicate of a relation writes another text", text + "\nduplicate:\n" + Tcl_GetString(dup));
    }
    if (Quz_RelationEqual(relation, Quz_RelationObjRelation(dup)) != 1) {
        Fault("duplicate of a relation is not equal to it", text);
    }
    Tcl_DecrRefCount(dup);

    checkParts(text, Quz_RelationHeadingStringOf(relation->heading), Quz_RelationValueStringOf(relation),
               "relation");
    checkListShape(text, 4, "Relation");

    Tcl_DecrRefCount(obj);
}

void
CheckInvariants(Tcl_Obj *obj)
{
    if (obj->typePtr == &Quz_TupleObjType) {
        checkTupleInvariants(Quz_TupleObjTuple(obj));
    } else if (obj->typePtr == &Quz_RelationObjType) {
        checkRelationInvariants(Quz_RelationObjRelation(obj));
    }
}

void
CheckValue(Tcl_Obj *obj)
{
    if (obj->typePtr == &Quz_TupleObjType) {
        CheckTuple(obj);
    } else if (obj->typePtr == &Quz_RelationObjType) {
        CheckRelation(obj);
    }
}

void
CheckFailure(const char *context)
{
    Tcl_Obj *result = Tcl_GetObjResult(theInterp);
    int length = 0;
    Tcl_GetStringFromObj(result, &length);
    if (length == 0) {
        Fault("failure without an error message", context);
    }
    Tcl_Obj *options = Tcl_GetReturnOptions(theInterp, TCL_ERROR);
    Tcl_IncrRefCount(options);
    Tcl_Obj *key = Tcl_NewStringObj("-errorcode", -1);
    Tcl_IncrRefCount(key);
    Tcl_Obj *code = nullptr;
    Tcl_DictObjGet(nullptr, options, key, &code);
    int codec = 0;
    Tcl_Obj **codev = nullptr;
    if (code != nullptr && Tcl_ListObjGetElements(nullptr, code, &codec, &codev) == TCL_OK && codec > 0 &&
        std::strcmp(Tcl_GetString(codev[0]), "QUZ") == 0 && codec != 5) {
        Fault("package error code without its five elements",
              std::string(context) + "\nerrorCode: " + Tcl_GetString(code) + "\nmessage: " + resultText());
    }
    Tcl_DecrRefCount(key);
    Tcl_DecrRefCount(options);
}

void
ResetInterp()
{
    Tcl_ResetResult(theInterp);
    Tcl_SetVar2(theInterp, "errorInfo", nullptr, "", TCL_GLOBAL_ONLY);
    Tcl_SetVar2(theInterp, "errorCode", nullptr, "NONE", TCL_GLOBAL_ONLY);
    Tcl_ResetResult(theInterp);
}

void
BeginInput()
{
    inputBaseline = livePackageBlocks;
}

void
EndInput()
{
    // Tcl keeps the words of the commands an error passed through (its
    // error stack holds the objects themselves) until the next error after
    // a reset: a trivial one in a procedure body lets go of them, so that
    // no value outlives its input.
    ResetInterp();
    Tcl_EvalEx(theInterp, "apply {{} {error {}}}", -1, TCL_EVAL_GLOBAL);
    ResetInterp();
    if (livePackageBlocks != inputBaseline) {
        char detail[128];
        std::snprintf(detail, sizeof(detail), "%ld package blocks alive before the input, %ld after it",
                      inputBaseline, livePackageBlocks);
        Fault(livePackageBlocks > inputBaseline ? "package records outlive the input (leak)"
                                                : "more package records freed than allocated",
              detail);
    }
}

} // namespace fuzz

void
fuzz::ConvertInput(const uint8_t *data, size_t size, const Tcl_ObjType *type, void (*check)(Tcl_Obj *))
{
    BeginInput();
    Tcl_Obj *obj = NewInputObj(data, size);
    Tcl_IncrRefCount(obj);
    std::string input = Tcl_GetString(obj);
    if (Tcl_ConvertToType(Interp(), obj, type) == TCL_OK) {
        check(obj);
    } else {
        CheckFailure(input.c_str());
        if (obj->typePtr == type || input != Tcl_GetString(obj)) {
            Fault("a failed conversion changed the object", input);
        }
    }
    Tcl_DecrRefCount(obj);
    EndInput();
}
