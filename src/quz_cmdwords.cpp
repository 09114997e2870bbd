// quz_cmdwords.cpp --
//
//     Command words read through copies of their text, and the end of the
//     variables that loops set.

#include "quz_cmdwords.h"

#include "quz_owner.h"

Tcl_Obj *
Quz_DistinctWord(Tcl_Obj *word, Tcl_Obj *kept)
{
    return word == kept ? Tcl_NewStringObj(Tcl_GetString(word), -1) : word;
}

namespace {

// Whether the caller's variable `name` is an array, read without running
// its read traces. Tcl tells it only through [array exists]: its command
// procedure is called directly, so that no execution trace sees the call
// (array traces on the variable, if a script set any, still run), and
// the interpreter's result and error state are kept. When Tcl cannot
// tell, the variable counts as an array.
bool
isArrayVariable(Tcl_Interp *interp, Tcl_Obj *name)
{
    static constexpr char arrayExists[] = "::tcl::array::exists";
    Tcl_CmdInfo info;
    if (!Tcl_GetCommandInfo(interp, arrayExists, &info)) {
        return true;
    }
    Quz_ObjRef command(Tcl_NewStringObj(arrayExists, -1));
    Tcl_Obj *words[] = {command.get(), name};
    Tcl_InterpState state = Tcl_SaveInterpState(interp, TCL_OK);
    int isArray = 1;
    if (info.objProc(info.objClientData, interp, 2, words) != TCL_OK ||
        Tcl_GetBooleanFromObj(nullptr, Tcl_GetObjResult(interp), &isArray) != TCL_OK) {
        isArray = 1;
    }
    Tcl_RestoreInterpState(interp, state);
    return isArray != 0;
}

} // namespace

Quz_LoopVariable::~Quz_LoopVariable()
{
    if (name_ == nullptr) {
        return;
    }
    bool unset = state_ == State::Set ||
                 (state_ == State::NeverSet && untouched_ == UNSET_UNTOUCHED && !isArrayVariable(interp_, name_));
    if (unset) {
        Tcl_UnsetVar2(interp_, Tcl_GetString(name_), nullptr, 0);
    }
    Tcl_DecrRefCount(name_);
}
