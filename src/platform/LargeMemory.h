#pragma once

#include <cstddef>
#include <limits>
#include <new>

// Memory for arrays that may grow to megabytes and are filled from the front, such as the
// per-identifier tables of a capture with hundreds of thousands of identifiers. Each first
// touch of a 4 KiB page costs the system a fault, and on a virtual machine a dear one; so on
// Linux a block of a megabyte or more is aligned to and asks for 2 MiB pages, where the
// system grants them on request. Elsewhere, and for smaller blocks, the ordinary heap.
// Contents start undefined. Throws std::bad_alloc.
void *allocateLarge(std::size_t bytes);
// 'bytes' as given to allocateLarge().
void freeLarge(void *block, std::size_t bytes);

// For containers that may grow large.
template <typename T> struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template <typename U> LargeAllocator(const LargeAllocator<U> &) {}
    T *allocate(std::size_t n)
    {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
        return static_cast<T *>(allocateLarge(n * sizeof(T)));
    }
    void deallocate(T *p, std::size_t n) { freeLarge(p, n * sizeof(T)); }
    template <typename U> bool operator==(const LargeAllocator<U> &) const { return true; }
    template <typename U> bool operator!=(const LargeAllocator<U> &) const { return false; }
};
