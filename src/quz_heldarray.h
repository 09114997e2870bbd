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
            grow();
        }
        Hold(elem);
        elems_[count_++] = elem;
    }

    int size() const { return count_; }
    T *operator[](int i) const { return elems_[i]; }
    T *const *data() const { return elems_; }
    T *const *begin() const { return elems_; }
    T *const *end() const { return elems_ + count_; }

private:
    void
    grow()
    {
        int capacity = 2 * capacity_;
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
using Quz_HeldObjs = Quz_HeldArray<Tcl_Obj, Quz_ObjHold, Quz_ObjRelease>;

#endif
