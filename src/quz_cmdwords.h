// quz_cmdwords.h --
//
//     What the subcommand procedures of the three ensembles share in using
//     their words: a word read through a copy of its text, so that reading
//     it as something else cannot change an object the command keeps, and
//     the variable that a loop, named by a word, sets for each tuple and
//     unsets at its end.

#ifndef QUZ_CMDWORDS_H
#define QUZ_CMDWORDS_H

#include <tcl.h>

#include "quz_owner.h"

// Quz_DistinctWord --
//     The object through which a command reads `word` as a list, an index,
//     an expression or a variable name: `word` itself, or, when it is the
//     object `kept`, a new object with a copy of its text. Reading changes
//     an object's representation, which must not happen to an object the
//     command keeps as a value (its relation argument, a relvar's value
//     object): that frees the value under the command.
// Results:
//     `word`, or the new object (refCount 0).
Tcl_Obj *Quz_DistinctWord(Tcl_Obj *word, Tcl_Obj *kept);

// Quz_HeldWord --
//     Quz_DistinctWord's object, held for the scope. Given the word alone,
//     it is always a copy: scripts cannot reach it, so that an expression
//     keeps its compiled form for the whole command and a variable name its
//     lookup.
class Quz_HeldWord : public Quz_ObjRef {
public:
    explicit Quz_HeldWord(Tcl_Obj *word) : Quz_HeldWord(word, word) {}
    Quz_HeldWord(Tcl_Obj *word, Tcl_Obj *kept) : Quz_ObjRef(Quz_DistinctWord(word, kept)) {}
};

// Quz_LoopVariable --
//     A variable that a loop sets in the caller's scope, for each tuple,
//     and unsets when the command ends, after a failure too, when the last
//     attempt to set it succeeded. A variable whose last set failed (an
//     array, a write trace that fails) is the caller's and stays as it is.
//     One that the loop never set, because its input was empty, stays too,
//     or, with UNSET_UNTOUCHED, is unset unless it is an array (an empty
//     input must not take a caller's array away).
class Quz_LoopVariable {
public:
    enum Untouched { KEEP_UNTOUCHED, UNSET_UNTOUCHED };

    // Holds a reference on `name`.
    Quz_LoopVariable(Tcl_Interp *interp, Tcl_Obj *name, Untouched untouched)
        : interp_(interp), name_(name), untouched_(untouched)
    {
        Tcl_IncrRefCount(name_);
    }
    Quz_LoopVariable(Quz_LoopVariable &&other) noexcept
        : interp_(other.interp_), name_(other.name_), untouched_(other.untouched_), state_(other.state_)
    {
        other.name_ = nullptr;
    }
    ~Quz_LoopVariable();
    Quz_LoopVariable(const Quz_LoopVariable &) = delete;
    Quz_LoopVariable &operator=(const Quz_LoopVariable &) = delete;
    Quz_LoopVariable &operator=(Quz_LoopVariable &&) = delete;

    // Sets the variable to `value`: a new object, which the variable then
    // holds (or Tcl frees), or one the caller holds.
    // Results: true, or false with Tcl's message in the interpreter.
    bool
    set(Tcl_Obj *value)
    {
        bool isSet = Tcl_ObjSetVar2(interp_, name_, nullptr, value, TCL_LEAVE_ERR_MSG) != nullptr;
        state_ = isSet ? State::Set : State::SetFailed;
        return isSet;
    }

private:
    enum class State { NeverSet, Set, SetFailed };
    Tcl_Interp *interp_;
    Tcl_Obj *name_;                   // one reference; null once moved from
    Untouched untouched_;             // what the end does to a variable never set
    State state_ = State::NeverSet;   // the outcome of the last set
};

#endif
