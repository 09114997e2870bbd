// quz_owner.h --
//
//     The one vocabulary of scope owners, for every kind of package record
//     and for Tcl objects. Quz_Owner takes over what it is given (a record
//     to delete, or a reference already taken) and gives it up at the end
//     of the scope unless it was released. Quz_Ref shares: it takes a
//     reference of its own and drops it at the end of the scope. Each kind
//     names its forms beside its own functions (Quz_RelationOwner,
//     Quz_TupleHold, Quz_IntVectorOwner, ...); Tcl objects' and texts' are
//     here.

#ifndef QUZ_OWNER_H
#define QUZ_OWNER_H

#include <tcl.h>

// Quz_Owner --
//     Holds `T` (or null) and calls Release on it at the end of the scope,
//     unless release() handed it on. Movable, so that owners may live in
//     containers and be returned.
template <typename T, void (*Release)(T *)>
class Quz_Owner {
public:
    explicit Quz_Owner(T *held = nullptr) : held_(held) {}
    ~Quz_Owner() { drop(); }
    Quz_Owner(Quz_Owner &&other) noexcept : held_(other.release()) {}
    Quz_Owner(const Quz_Owner &) = delete;
    Quz_Owner &operator=(const Quz_Owner &) = delete;
    Quz_Owner &operator=(Quz_Owner &&) = delete;

    T *get() const { return held_; }
    T *operator->() const { return held_; }
    explicit operator bool() const { return held_ != nullptr; }
    // Gives up what is held and holds `held` (or nothing) instead.
    void
    reset(T *held = nullptr)
    {
        drop();
        held_ = held;
    }
    // Hands what is held to the caller, who now owns it.
    T *
    release()
    {
        T *held = held_;
        held_ = nullptr;
        return held;
    }

private:
    void
    drop()
    {
        if (held_ != nullptr) {
            Release(held_);
        }
    }

    T *held_;   // owned, or null
};

// Quz_Ref --
//     Shares `T`: takes one reference with Hold when made, and drops it with
//     Release at the end of the scope. Never null, except once moved from.
template <typename T, void (*Hold)(T *), void (*Release)(T *)>
class Quz_Ref : private Quz_Owner<T, Release> {
public:
    explicit Quz_Ref(T *shared) : Quz_Owner<T, Release>(shared) { Hold(shared); }
    Quz_Ref(Quz_Ref &&) noexcept = default;
    using Quz_Owner<T, Release>::get;
};

inline void
Quz_ObjHold(Tcl_Obj *obj)
{
    Tcl_IncrRefCount(obj);
}

inline void
Quz_ObjRelease(Tcl_Obj *obj)
{
    Tcl_DecrRefCount(obj);
}

// One reference on a Tcl object for a scope.
using Quz_ObjRef = Quz_Ref<Tcl_Obj, Quz_ObjHold, Quz_ObjRelease>;
// A reference already taken on a Tcl object (or null), dropped at the end of
// the scope.
using Quz_ObjOwner = Quz_Owner<Tcl_Obj, Quz_ObjRelease>;

inline void
Quz_TextFree(char *text)
{
    Tcl_Free(text);
}

// A text from Tcl_Alloc, freed at the end of the scope.
using Quz_TextOwner = Quz_Owner<char, Quz_TextFree>;

#endif
