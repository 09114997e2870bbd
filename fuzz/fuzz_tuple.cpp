// fuzz_tuple.cpp --
//
//     Reads the input as the text of a Tuple value. Either the conversion
//     fails with an error message, leaving the object as it was, or the
//     tuple's canonical text reads back to an equal tuple with the same text.

#include "fuzz_common.h"

#include "quz_tupleobj.h"

extern "C" int
LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::Initialize(argc, argv);
    return 0;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ConvertInput(data, size, &Quz_TupleObjType, fuzz::CheckTuple);
    return 0;
}
