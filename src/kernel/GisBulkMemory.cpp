#include "kernel/GisBulkMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

// Whole huge pages: the kernel backs only whole aligned 2 MB ranges with a
// huge page, so a tail shorter than one would be filled in small pages, one
// fault each.
std::size_t mappedSize(std::size_t bytes)
{
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

} // namespace

void* GisBulkAllocate(std::size_t bytes)
{
    if (bytes < GisBulkMinimum)
        return ::operator new(bytes);
    const std::size_t size = mappedSize(bytes);
    // Mapped a huge page larger than asked, then cut to start at a huge-page
    // boundary: the kernel can only back aligned 2 MB ranges with a huge page.
    void* raw = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    const std::uintptr_t end = start + size + kHugePage;
    if (end > aligned + size)
        munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    // Only a request: without huge pages the mapping works in small pages as before.
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void GisBulkFree(void* memory, std::size_t bytes)
{
    if (!memory)
        return;
    if (bytes < GisBulkMinimum) {
        ::operator delete(memory);
        return;
    }
    munmap(memory, mappedSize(bytes));
}
