// fuzz_relation.cpp --
//
//     Reads the input as the text of a Relation value, nested tuple- and
//     relation-valued attributes included. Either the conversion fails with
//     an error message, leaving the object as it was, or the relation's
//     canonical text reads back to an equal relation with the same text.

#include "fuzz_common.h"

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
    fuzz::ConvertInput(data, size, &Quz_RelationObjType, fuzz::CheckRelation);
    return 0;
}
