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
// Threading: both calls may be made from any thread.

#include <cstddef>

// Arrays from this size on are mapped on their own.
inline constexpr std::size_t GisBulkMinimum = std::size_t(2) << 20;

// Uninitialised memory of at least the given size, aligned for any object;
// never null (throws std::bad_alloc).
void* GisBulkAllocate(std::size_t bytes);
// Gives back memory from GisBulkAllocate, with the size it was asked for.
void GisBulkFree(void* memory, std::size_t bytes);
