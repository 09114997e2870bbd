// fuzz_heading.cpp --
//
//     Builds relation headings from script words. The input is split at its
//     first newline into an attribute list and an identifier list; further
//     lines, if any, are name-value lists of tuples. Then
//         ::quz::relation create $attrs $ids ?$tuple ...?
//     is evaluated through Tcl_EvalObjv. Words that read as Tcl lists are
//     handed over as list objects, as a script building them with [list]
//     would; others as plain strings. Either the command fails with an error
//     message or its result reads back from its canonical text.

#include "fuzz_common.h"

#include <string>
#include <vector>

#include "quz_relationobj.h"

extern "C" int
LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::Initialize(argc, argv);
    return 0;
}

namespace {

Tcl_Obj *
wordObj(const std::string &text)
{
    Tcl_Obj *obj = Tcl_NewStringObj(text.data(), static_cast<int>(text.size()));
    int length;
    Tcl_ListObjLength(nullptr, obj, &length);   // a list object when it reads as one
    return obj;
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::BeginInput();
    Tcl_Interp *interp = fuzz::Interp();
    std::string input = fuzz::TclText(data, size);

    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        size_t nl = input.find('\n', start);
        lines.push_back(input.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) {
            break;
        }
        start = nl + 1;
    }
    if (lines.size() < 2) {
        lines.push_back("");
    }

    std::vector<Tcl_Obj *> objv;
    objv.push_back(Tcl_NewStringObj("::quz::relation", -1));
    objv.push_back(Tcl_NewStringObj("create", -1));
    for (const std::string &line : lines) {
        objv.push_back(wordObj(line));
    }
    for (Tcl_Obj *obj : objv) {
        Tcl_IncrRefCount(obj);
    }
    int tupleCount = static_cast<int>(lines.size()) - 2;

    if (Tcl_EvalObjv(interp, static_cast<int>(objv.size()), objv.data(), 0) == TCL_OK) {
        Tcl_Obj *result = Tcl_GetObjResult(interp);
        Tcl_IncrRefCount(result);
        Tcl_ResetResult(interp);
        if (result->typePtr != &Quz_RelationObjType) {
            fuzz::Fault("relation create gave no Relation value", input + "\nresult: " + Tcl_GetString(result));
        }
        if (Quz_RelationCardinality(Quz_RelationObjRelation(result)) != tupleCount) {
            fuzz::Fault("relation create kept another number of tuples than it was given", input);
        }
        fuzz::CheckRelation(result);
        Tcl_DecrRefCount(result);
    } else {
        fuzz::CheckFailure(input.c_str());
    }
    for (Tcl_Obj *obj : objv) {
        Tcl_DecrRefCount(obj);
    }
    fuzz::EndInput();
    return 0;
}
