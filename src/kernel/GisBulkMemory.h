#pragma once
// GisBulkMemory: the large arrays that hold a layer's shapes, their render
// copies and their attribute values.
//
// Filling a layer of millions of shapes writes hundreds of megabytes of new
// memory; taken in small pages that costs one page fault per 4 KB, which is
// where most of the time of a large read goes. Arrays of GisBulkMinimum bytes
// or more are mapped from the system at a 2 MB boundary and marked for
// transparent huge pages (where the system offers them on request), so the
// same memory costs one fault per 2 MB. Smaller ones come from the ordinary
// allocator.
//
// Even in huge pages the first write to fresh memory costs the system its
// zeroing (and, in a virtual machine, its host's own fault): memory that a
// reader is about to fill in order can be written in ahead of it on helper
// threads (GisBulkWriteAhead), so the reader finds its pages present.
//
// Scratch arrays of the drawing's helper threads (GisPagedAllocator) are
// mapped on their own from GisPagedMinimum bytes on, and given back whole
// when freed: the ordinary allocator gives each thread an arena of its own,
// and the top of a helper's arena stays resident after the thread has gone
// (a drawing on every core would keep a megabyte or two per core).
//
// Threading: every call may be made from any thread.

#include <cstddef>
#include <new>

// Arrays from this size on are mapped on their own.
inline constexpr std::size_t GisBulkMinimum = std::size_t(2) << 20;

// Uninitialised memory of at least the given size, aligned for any object;
// never null (throws std::bad_alloc).
void* GisBulkAllocate(std::size_t bytes);
// Gives back memory from GisBulkAllocate, with the size it was asked for. It
// waits for helpers still writing in a part of it, and drops what they have
// not begun.
void GisBulkFree(void* memory, std::size_t bytes);
// Has helper threads bring in the pages of [at, at + bytes), a part of memory
// from GisBulkAllocate (at least GisBulkMinimum large), in order and without
// changing what is there: a thread writing it meanwhile loses nothing. Does
// nothing where the system cannot do that or no thread can be had.
void GisBulkWriteAhead(void* at, std::size_t bytes);
// The bytes of the arrays mapped on their own that are not given back yet
// (the ordinary allocator's statistics do not see them).
std::size_t GisBulkMappedBytes();

// Scratch arrays from this size on are mapped on their own.
inline constexpr std::size_t GisPagedMinimum = std::size_t(64) << 10;

// Uninitialised memory of at least the given size, aligned for any object;
// never null (throws std::bad_alloc). From GisPagedMinimum bytes on it is
// mapped from the system, and GisPagedFree (with the same size) unmaps it.
void* GisPagedAllocate(std::size_t bytes);
void GisPagedFree(void* memory, std::size_t bytes);

// An allocator for the standard containers over GisPagedAllocate.
template <class T>
struct GisPagedAllocator {
    using value_type = T;
    GisPagedAllocator() noexcept = default;
    template <class U>
    GisPagedAllocator(const GisPagedAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T*>(GisPagedAllocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { GisPagedFree(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const GisPagedAllocator<U>&) const noexcept
    {
        return true;
    }
};
