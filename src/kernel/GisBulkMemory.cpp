#include "kernel/GisBulkMemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

std::atomic<std::size_t> mappedTotal{0};

// Whole huge pages: the kernel backs only whole aligned 2 MB ranges with a
// huge page, so a tail shorter than one would be filled in small pages, one
// fault each.
std::size_t mappedSize(std::size_t bytes)
{
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

// The helpers that write memory in ahead of its reader. The system does the
// writing (MADV_POPULATE_WRITE): it brings in every page of a range as a
// write would, but leaves what is in it as it is, so a reader filling the same
// range meanwhile loses nothing. Work goes in pieces of one huge page, oldest
// first, so that several helpers share one array in the order it is filled.
class WriteAhead {
public:
    static WriteAhead& Instance()
    {
        // Never destroyed: its helpers wait on it for the life of the program.
        alignas(WriteAhead) static unsigned char storage[sizeof(WriteAhead)];
        static WriteAhead* const one = ::new (storage) WriteAhead;
        return *one;
    }

    void Add(std::byte* at, std::size_t bytes)
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        if (m_unsupported || !startHelpers())
            return;
        for (std::size_t done = 0; done < bytes; done += kHugePage)
            m_queue.push_back({at + done, std::min(kHugePage, bytes - done)});
        m_work.notify_all();
    }

    // No helper writes in [at, at + bytes) once this returns.
    void Forget(std::byte* at, std::size_t bytes)
    {
        std::unique_lock<std::mutex> hold(m_mutex);
        if (m_queue.empty() && m_busy.empty())
            return;
        auto within = [&](const Piece& p) { return p.at < at + bytes && at < p.at + p.bytes; };
        m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(), within), m_queue.end());
        m_left.wait(hold, [&] { return std::none_of(m_busy.begin(), m_busy.end(), within); });
    }

private:
    struct Piece {
        std::byte* at;
        std::size_t bytes;
    };

    // Called with the mutex held; false when no helper could be started.
    bool startHelpers()
    {
        if (m_helpers > 0)
            return true;
        // Up to four beside the thread that fills the memory.
        const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
        const unsigned wanted = std::min(4u, cores - 1);
        for (unsigned i = 0; i < wanted; ++i) {
            try {
                std::thread([this] { run(); }).detach();
                ++m_helpers;
            } catch (const std::system_error&) {
                break;
            }
        }
        return m_helpers > 0;
    }

    void run()
    {
        std::unique_lock<std::mutex> hold(m_mutex);
        for (;;) {
            m_work.wait(hold, [&] { return !m_queue.empty(); });
            const Piece p = m_queue.front();
            m_queue.pop_front();
            m_busy.push_back(p);
            hold.unlock();
            const bool failed = madvise(p.at, p.bytes, MADV_POPULATE_WRITE) != 0 && errno == EINVAL;
            hold.lock();
            m_busy.erase(std::find_if(m_busy.begin(), m_busy.end(), [&](const Piece& b) { return b.at == p.at; }));
            if (failed) {
                // A system without the call: the readers fault their pages in themselves.
                m_unsupported = true;
                m_queue.clear();
            }
            m_left.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_left;
    std::deque<Piece> m_queue;
    std::vector<Piece> m_busy;
    unsigned m_helpers = 0;
    bool m_unsupported = false;
};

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
    mappedTotal.fetch_add(size, std::memory_order_relaxed);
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
    WriteAhead::Instance().Forget(static_cast<std::byte*>(memory), mappedSize(bytes));
    munmap(memory, mappedSize(bytes));
    mappedTotal.fetch_sub(mappedSize(bytes), std::memory_order_relaxed);
}

std::size_t GisBulkMappedBytes()
{
    return mappedTotal.load(std::memory_order_relaxed);
}

void GisBulkWriteAhead(void* at, std::size_t bytes)
{
    if (at && bytes > 0)
        WriteAhead::Instance().Add(static_cast<std::byte*>(at), bytes);
}

void* GisPagedAllocate(std::size_t bytes)
{
    if (bytes < GisPagedMinimum)
        return ::operator new(bytes);
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return p;
}

void GisPagedFree(void* memory, std::size_t bytes)
{
    if (!memory)
        return;
    if (bytes < GisPagedMinimum) {
        ::operator delete(memory);
        return;
    }
    munmap(memory, bytes);
}
