// fuzz_relation.cpp --
//
//     Reads the input as the text of a Relation value, nested tuple- and
//     relation-valued attributes included. Either the conversion fails with
//     an error message, leaving the object as it was, or the relation's
//     canonical text reads back to an equal relation with the same text.

#include "fuzz_common.h"

#include <cstring>

#include "quz_relationobj.h"

extern "C" int
LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::Initialize(argc, argv);
    return 0;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::BeginInput();
    Tcl_Interp *interp = fuzz::Interp();
    Tcl_Obj *obj = fuzz::NewInputObj(data, size);
    Tcl_IncrRefCount(obj);
    std::string input = Tcl_GetString(obj);
    if (Tcl_ConvertToType(interp, obj, &Quz_RelationObjType) == TCL_OK) {
        fuzz::CheckRelation(obj);
    } else {
        fuzz::CheckFailure(input.c_str());
        if (obj->typePtr == &Quz_RelationObjType || input != Tcl_GetString(obj)) {
            fuzz::Fault("a failed conversion changed the object", input);
        }
    }
    Tcl_DecrRefCount(obj);
    fuzz::EndInput();
    return 0;
}
