#pragma once
// GisShapeStore: the shapes of a vector layer, in position order, in chunks
// that never move: a shape stays at its address until the store is cleared.
// The first chunks are small (a layer of a few shapes stays small), later
// ones hold kChunk shapes each, so a large layer costs its shapes and one
// pointer per chunk. Past the first kOwnChunks full chunks, chunks are cut
// from slabs of kSlabChunks taken as bulk memory (GisBulkMemory.h), so a
// large layer is filled with few page faults. A reader that knows how many
// shapes come can have their slabs taken at once and written in on helper
// threads while it reads (reserve, then trim when it is done).

#include "kernel/GisBulkMemory.h"
#include "kernel/GisShape.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

class GisShapeStore {
public:
    GisShapeStore() = default;
    GisShapeStore(const GisShapeStore&) = delete;
    GisShapeStore& operator=(const GisShapeStore&) = delete;
    ~GisShapeStore() { clear(); }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    TGIS_Shape& operator[](std::size_t position)
    {
        const Where w = where(position);
        return m_chunks[w.chunk][w.offset];
    }
    const TGIS_Shape& operator[](std::size_t position) const
    {
        const Where w = where(position);
        return m_chunks[w.chunk][w.offset];
    }

    // The shapes at [position, position + count) when they lie side by side in
    // one chunk (any range of whole blocks of 1024 past the first does), else null.
    const TGIS_Shape* contiguous(std::size_t position, std::size_t count) const
    {
        if (count == 0 || position + count > m_size)
            return nullptr;
        const Where a = where(position);
        const Where b = where(position + count - 1);
        return a.chunk == b.chunk ? m_chunks[a.chunk] + a.offset : nullptr;
    }

    template <class... Args>
    TGIS_Shape& emplace_back(Args&&... args)
    {
        const Where w = where(m_size);
        if (w.chunk == m_chunks.size())
            addChunk(w.chunk);
        TGIS_Shape* s = ::new (m_chunks[w.chunk] + w.offset) TGIS_Shape(std::forward<Args>(args)...);
        ++m_size;
        return *s;
    }

    // Room for count shapes in all: the slabs they need past the ones taken
    // are taken now (address space only), and the helpers of GisBulkWriteAhead
    // write in the part those shapes will fill a few slabs ahead of the shape
    // being added. A count that overstates costs address space until trim.
    void reserve(std::size_t count)
    {
        if (count <= kSlabFirst)
            return;
        const std::size_t slabChunks = (count - kSlabFirst + kChunk - 1) / kChunk;
        const std::size_t slabs = (slabChunks + kSlabChunks - 1) / kSlabChunks;
        if (slabs <= m_slabs.size())
            return;
        m_slabs.reserve(slabs);
        m_written = std::max(m_written, m_slabs.size());
        while (m_slabs.size() < slabs)
            m_slabs.push_back(GisBulkAllocate(kSlabBytes));
        m_reserved = count;
        writeAhead(m_chunks.size() > kSlabFrom ? (m_chunks.size() - kSlabFrom) / kSlabChunks : 0);
    }

    // Gives back the slabs that reserve took and no shape has reached.
    void trim()
    {
        const std::size_t used = m_chunks.size() > kSlabFrom ? (m_chunks.size() - kSlabFrom + kSlabChunks - 1) / kSlabChunks : 0;
        while (m_slabs.size() > used) {
            GisBulkFree(m_slabs.back(), kSlabBytes);
            m_slabs.pop_back();
        }
        m_written = m_slabs.size();
        m_reserved = 0;
    }

    void clear()
    {
        for (std::size_t i = 0; i < m_size; ++i)
            (*this)[i].~TGIS_Shape();
        for (std::size_t c = 0; c < m_chunks.size() && c < kSlabFrom; ++c)
            ::operator delete(m_chunks[c]);
        for (void* slab : m_slabs)
            GisBulkFree(slab, kSlabBytes);
        m_slabs.clear();
        m_slabs.shrink_to_fit();
        m_chunks.clear();
        m_chunks.shrink_to_fit();
        m_size = 0;
        m_written = 0;
        m_reserved = 0;
    }

    // Consecutive positions per chunk once the first, smaller chunks are full.
    static constexpr std::size_t kChunk = 4096;
    // Full chunks allocated one by one before the slabs start, and full chunks per slab.
    static constexpr std::size_t kOwnChunks = 8;
    static constexpr std::size_t kSlabChunks = 36;

private:
    static constexpr std::size_t kFirst = 16;
    // Chunk 0 holds kFirst shapes, chunk k (k >= 1) positions [kFirst << (k - 1), kFirst << k)
    // up to kChunk; every chunk after that kChunk.
    static constexpr std::size_t kGrowing = std::bit_width(kChunk / kFirst); // chunks before the full ones
    static constexpr std::size_t kSlabFrom = kGrowing + kOwnChunks;            // the first chunk cut from a slab
    static constexpr std::size_t kSlabFirst = (kOwnChunks + 1) * kChunk;       // its first position
    struct Where {
        std::size_t chunk;
        std::size_t offset;
    };
    static Where where(std::size_t position)
    {
        if (position >= kChunk)
            return {kGrowing + position / kChunk - 1, position % kChunk};
        if (position < kFirst)
            return {0, position};
        const std::size_t k = std::bit_width(position / kFirst);
        return {k, position - (kFirst << (k - 1))};
    }
    static std::size_t chunkSize(std::size_t chunk)
    {
        if (chunk == 0)
            return kFirst;
        if (chunk < kGrowing)
            return kFirst << (chunk - 1);
        return kChunk;
    }

    static constexpr std::size_t kSlabBytes = sizeof(TGIS_Shape) * kChunk * kSlabChunks;
    static_assert(kSlabBytes >= GisBulkMinimum);
    // Slabs written in ahead of the one being filled.
    static constexpr std::size_t kAheadSlabs = 2;

    void addChunk(std::size_t chunk)
    {
        m_chunks.reserve(m_chunks.size() + 1);
        if (chunk < kSlabFrom) {
            m_chunks.push_back(static_cast<TGIS_Shape*>(::operator new(sizeof(TGIS_Shape) * chunkSize(chunk))));
            return;
        }
        const std::size_t s = chunk - kSlabFrom;
        if (s / kSlabChunks == m_slabs.size()) {
            m_slabs.reserve(m_slabs.size() + 1);
            m_slabs.push_back(GisBulkAllocate(kSlabBytes));
            m_written = m_slabs.size();
        } else if (s % kSlabChunks == 0) {
            writeAhead(s / kSlabChunks); // a reserved slab: keep the helpers ahead
        }
        m_chunks.push_back(static_cast<TGIS_Shape*>(m_slabs[s / kSlabChunks]) + (s % kSlabChunks) * kChunk);
    }

    // Has the reserved slabs up to kAheadSlabs past the given one written in
    // (as far as the reserved count reaches into them), each once.
    void writeAhead(std::size_t slab)
    {
        if (m_reserved <= kSlabFirst)
            return;
        for (; m_written < m_slabs.size() && m_written <= slab + kAheadSlabs; ++m_written) {
            const std::size_t from = m_written * kSlabBytes;
            const std::size_t filled = (m_reserved - kSlabFirst) * sizeof(TGIS_Shape);
            if (filled > from)
                GisBulkWriteAhead(m_slabs[m_written], std::min(kSlabBytes, filled - from));
        }
    }

    std::vector<TGIS_Shape*> m_chunks;
    std::vector<void*> m_slabs; // those in use first, then any that reserve took ahead
    std::size_t m_written = 0;  // slabs written in or given to the helpers, or taken when first needed
    std::size_t m_reserved = 0; // the count of the last reserve, until trim
    std::size_t m_size = 0;
};
