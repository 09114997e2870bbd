// heldarray_test.cpp --
//
//     Held arrays: each element gains one hold while the array has it and
//     loses it with the array, in order, past the inline room as well.

#include <vector>

#include "quz_heldarray.h"
#include "unit.h"

namespace {

TEST(HeldArray, HoldsEachElementUntilItGoes)
{
    // Counts that stay inline, fill the inline room, and grow twice.
    for (int count : {0, 3, 8, 9, 20}) {
        SCOPED_TRACE(count);
        std::vector<Tcl_Obj *> objs;
        for (int i = 0; i < count; ++i) {
            objs.push_back(Tcl_NewIntObj(i));
            Tcl_IncrRefCount(objs.back());
        }
        {
            Quz_HeldObjs held;
            for (Tcl_Obj *o : objs) {
                held.push(o);
            }
            ASSERT_EQ(count, held.size());
            for (int i = 0; i < count; ++i) {
                EXPECT_EQ(objs[i], held[i]);
                EXPECT_EQ(objs[i], held.data()[i]);
                EXPECT_EQ(2, objs[i]->refCount);
            }
            EXPECT_EQ(count, static_cast<int>(held.end() - held.begin()));
        }
        for (Tcl_Obj *o : objs) {
            EXPECT_EQ(1, o->refCount);
            Tcl_DecrRefCount(o);
        }
    }
}

} // namespace
