// quz_heldarray.h --
//
//     Quz_HeldArray: records held for a scope, each gaining a hold when it is
//     added and losing it when the array goes. Code that runs scripts or
//     conversions while it works through the elements of a list keeps them
//     so: a script may free the list's own storage (by changing, shimmering
//     or replacing the list), but not what the array holds. Short arrays,
//     the common case, live inside the record and allocate nothing.

#ifndef QUZ_HELDARRAY_H
#define QUZ_HELDARRAY_H

#include <tcl.h>

#include <algorithm>

#include "quz_memory.h"
#include "quz_owner.h"

template <typename T, void (*Hold)(T *), void (*Release)(T *), int InlineCount = 8>
class Quz_HeldArray {
public:
    Quz_HeldArray() = default;
    ~Quz_HeldArray()
    {
        for (int i = 0; i < count_; ++i) {
            Release(elems_[i]);
        }
        if (elems_ != inline_) {
            Quz_Free(elems_);
        }
    }
    Quz_HeldArray(const Quz_HeldArray &) = delete;
    Quz_HeldArray &operator=(const Quz_HeldArray &) = delete;

    // Holds `elem` at the end.
    void
    push(T *elem)
    {
        if (count_ == capacity_) {
            grow(count_ + 1);
        }
        Hold(elem);
        elems_[count_++] = elem;
    }

    // Holds the `n` elements at `elems` at the end.
    void
    append(T *const *elems, int n)
    {
        if (count_ + n > capacity_) {
            grow(count_ + n);
        }
        for (int i = 0; i < n; ++i) {
            Hold(elems[i]);
        }
        std::copy(elems, elems + n, elems_ + count_);
        count_ += n;
    }

    int size() const { return count_; }
    T *operator[](int i) const { return elems_[i]; }
    T *const *data() const { return elems_; }
    T *const *begin() const { return elems_; }
    T *const *end() const { return elems_ + count_; }

private:
    void
    grow(int atLeast)
    {
        int capacity = std::max(2 * capacity_, atLeast);
        T **elems = Quz_AllocArray<T *>(static_cast<size_t>(capacity));
        std::copy(elems_, elems_ + count_, elems);
        if (elems_ != inline_) {
            Quz_Free(elems_);
        }
        elems_ = elems;
        capacity_ = capacity;
    }

    T *inline_[InlineCount];
    T **elems_ = inline_;           // inline_, or an allocated block
    int count_ = 0;
    int capacity_ = InlineCount;
};

// Tcl objects, one reference each.
template <int InlineCount>
using Quz_HeldObjsOf = Quz_HeldArray<Tcl_Obj, Quz_ObjHold, Quz_ObjRelease, InlineCount>;
using Quz_HeldObjs = Quz_HeldObjsOf<8>;

// Quz_HoldListElements --
//     Holds the elements of the list `list` in `held`, after those it holds
//     already, so that converting one element cannot free another.
// Results:
//     TCL_OK, or TCL_ERROR with Tcl's message for a malformed list, when
//     nothing was added.
template <int InlineCount>
int
Quz_HoldListElements(Tcl_Interp *interp, Tcl_Obj *list, Quz_HeldObjsOf<InlineCount> *held)
{
    int elemc;
    Tcl_Obj **elemv;
    if (Tcl_ListObjGetElements(interp, list, &elemc, &elemv) != TCL_OK) {
        return TCL_ERROR;
    }
    held->append(elemv, elemc);
    return TCL_OK;
}

#endif
