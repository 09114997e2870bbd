// fuzz_common.h --
//
//     What every fuzz target of the package shares: the one interpreter of
//     the process, the checks that a Tuple or Relation value reads back from
//     its canonical text, the check that a failure left an error behind, and
//     the per-input check that no package record outlives the input.
//
//     This file and the target files are compiled without USE_TCL_STUBS, so
//     that they can create the interpreter; the package itself is compiled
//     with stubs and is initialised by Quz_Init.

#ifndef QUZ_FUZZ_COMMON_H
#define QUZ_FUZZ_COMMON_H

#undef USE_TCL_STUBS
#include <tcl.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// The interpreter shared by all inputs of the process.
Tcl_Interp *Interp();

// Sets up the interpreter and the package once per process. Called from
// LLVMFuzzerInitialize.
void Initialize(int *argc, char ***argv);

// A Tcl string object (reference count 0) holding the input bytes. A NUL
// byte, which a Tcl string can only carry in its two-byte form, is written
// as C0 80, as Tcl itself writes it.
Tcl_Obj *NewInputObj(const uint8_t *data, size_t size);
std::string TclText(const uint8_t *data, size_t size);

// Ends the process through abort() after printing the message and the
// texts involved, so that libFuzzer keeps the input as a crash.
[[noreturn]] void Fault(const char *what, const std::string &detail);

// Round-trip checks of a value that holds a Tuple / Relation internal
// representation: its text, read into a fresh object, gives an equal value
// with the same text; a duplicate regenerates the same text; the heading and
// body texts put together give the whole text.
void CheckTuple(Tcl_Obj *obj);
void CheckRelation(Tcl_Obj *obj);
// Checks `obj` when it is a Tuple or Relation value; anything else passes.
void CheckValue(Tcl_Obj *obj);

// The invariants of the representation, without making any text: every
// relation in `obj` (nested ones included) passes Quz_RelationCheck, and no
// double attribute holds a NaN. CheckTuple and CheckRelation begin with it.
void CheckInvariants(Tcl_Obj *obj);

// After a failed conversion or command: the interpreter result must say
// something, and an errorCode of the package must have its five elements.
void CheckFailure(const char *context);

// One input of the text targets: reads the input as a value of `type`; a
// success is checked with `check`, a failure must leave a message and the
// object as it was.
void ConvertInput(const uint8_t *data, size_t size, const Tcl_ObjType *type, void (*check)(Tcl_Obj *));

// Brings the interpreter back to its state between inputs: empty result,
// no error information kept.
void ResetInterp();

// Per-input accounting of the package's own records.
void BeginInput();
void EndInput();

// How many canonical texts read back differently for a reason that is a
// documented property of the text form (see fuzz_common.cpp).
extern unsigned long knownQuirks;

} // namespace fuzz

#endif
