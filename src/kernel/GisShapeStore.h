#pragma once
// GisShapeStore: the shapes of a vector layer, in position order, in chunks
// that never move: a shape stays at its address until the store is cleared.
// The first chunks are small (a layer of a few shapes stays small), later
// ones hold kChunk shapes each, so a large layer costs its shapes and one
// pointer per chunk. Past the first kOwnChunks full chunks, chunks are cut
// from slabs of kSlabChunks taken as bulk memory (GisBulkMemory.h), so a
// large layer is filled with few page faults.

#include "kernel/GisBulkMemory.h"
#include "kernel/GisShape.h"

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

    void clear()
    {
        for (std::size_t i = 0; i < m_size; ++i)
            (*this)[i].~TGIS_Shape();
        for (std::size_t c = 0; c < m_chunks.size() && c < kGrowing + kOwnChunks; ++c)
            ::operator delete(m_chunks[c]);
        for (void* slab : m_slabs)
            GisBulkFree(slab, kSlabBytes);
        m_slabs.clear();
        m_slabs.shrink_to_fit();
        m_chunks.clear();
        m_chunks.shrink_to_fit();
        m_size = 0;
        m_slabLeft = 0;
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

    void addChunk(std::size_t chunk)
    {
        m_chunks.reserve(m_chunks.size() + 1);
        if (chunk < kGrowing + kOwnChunks) {
            m_chunks.push_back(static_cast<TGIS_Shape*>(::operator new(sizeof(TGIS_Shape) * chunkSize(chunk))));
            return;
        }
        if (m_slabLeft == 0) {
            m_slabs.reserve(m_slabs.size() + 1);
            m_slabs.push_back(GisBulkAllocate(kSlabBytes));
            m_slabLeft = kSlabChunks;
        }
        TGIS_Shape* first = static_cast<TGIS_Shape*>(m_slabs.back());
        m_chunks.push_back(first + (kSlabChunks - m_slabLeft) * kChunk);
        --m_slabLeft;
    }

    std::vector<TGIS_Shape*> m_chunks;
    std::vector<void*> m_slabs;
    std::size_t m_slabLeft = 0; // chunks still free in the last slab
    std::size_t m_size = 0;
};
