// quz_memory.h --
//
//     The one road by which the package allocates its own records. Normal
//     builds use Tcl's allocator; a sanitizer build (QUZ_SYSTEM_MALLOC) maps
//     the same calls to the C library so that the sanitizer sees every
//     record. Text handed to Tcl as an object's string form must always come
//     from Tcl_Alloc, since Tcl frees it; those buffers do not go through here.

#ifndef QUZ_MEMORY_H
#define QUZ_MEMORY_H

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <tcl.h>

#include "quz_utils.h"

inline void *
Quz_Alloc(size_t size)
{
#ifdef QUZ_SYSTEM_MALLOC
    void *block = std::malloc(size ? size : 1);
    if (block == nullptr) {
        QUZ_PANIC("unable to allocate %zu bytes", size);
    }
    return block;
#else
    return Tcl_Alloc(static_cast<unsigned int>(size));
#endif
}

inline void *
Quz_Realloc(void *block, size_t size)
{
#ifdef QUZ_SYSTEM_MALLOC
    void *moved = std::realloc(block, size ? size : 1);
    if (moved == nullptr) {
        QUZ_PANIC("unable to allocate %zu bytes", size);
    }
    return moved;
#else
    return Tcl_Realloc(static_cast<char *>(block), static_cast<unsigned int>(size));
#endif
}

inline void
Quz_Free(void *block)
{
    if (block == nullptr) {
        return;
    }
#ifdef QUZ_SYSTEM_MALLOC
    std::free(block);
#else
    Tcl_Free(static_cast<char *>(block));
#endif
}

// Zero-filled block, for records whose trailing slots must start out null.
inline void *
Quz_AllocZero(size_t size)
{
    void *block = Quz_Alloc(size);
    std::memset(block, 0, size);
    return block;
}

// Typed allocation of `count` elements of T.
template <typename T>
inline T *
Quz_AllocArray(size_t count)
{
    return static_cast<T *>(Quz_Alloc(count * sizeof(T)));
}

// The same road for standard containers: std::vector<T, Quz_StdAllocator<T>>.
template <typename T>
struct Quz_StdAllocator {
    using value_type = T;
    Quz_StdAllocator() = default;
    template <typename U>
    Quz_StdAllocator(const Quz_StdAllocator<U> &) {}
    T *allocate(size_t count) { return Quz_AllocArray<T>(count); }
    void deallocate(T *block, size_t) { Quz_Free(block); }
    template <typename U>
    bool operator==(const Quz_StdAllocator<U> &) const { return true; }
    template <typename U>
    bool operator!=(const Quz_StdAllocator<U> &) const { return false; }
};

#endif
