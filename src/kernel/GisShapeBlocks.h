#pragma once
// GisShapeBlocks: the shapes of a render snapshot, held in shared immutable
// blocks.
//
// A vector layer keeps copies of its shapes (sharing their data
// copy-on-write) in blocks of GisShapeBlockSize consecutive positions. A
// block is made anew only when a shape in it changed; every other block is
// handed to the next snapshot as it is, so a snapshot costs one shared pointer
// per block plus, for a view that does not cover the layer, one index per
// shape in view.
//
// A drawing's snapshot lends the layer's own records instead (see
// GisShapeBlock::Lend), so it costs no copies either for the blocks it makes.
//
// Threading: blocks of copies never change once made; a GisShapeBlocks and
// its blocks may be read from any thread. The layer makes them on its own (UI)
// thread. On any other thread the shapes of lent blocks are read only through
// the iterator, and a shape only while the iterator stands on it (its
// reference may not be kept past the next step); operator[] reads them on the
// layer's thread only.

#include "kernel/GisShape.h"

#include <QtGlobal>

#include <atomic>
#include <cstddef>
#include <iterator>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

// Consecutive layer positions per block.
inline constexpr std::size_t GisShapeBlockSize = 1024;

// The shapes at positions [Index * GisShapeBlockSize, ... + size()), deleted
// ones included (they keep only their UID): either copies, or the layer's own
// records read in place (a lent block, see Lend).
//
// Copies live in memory that blocks made at the same time share (one bulk
// array for a whole layer's first snapshot); the block destroys its own copies.
//
// A lent block costs no copy. Its readers on other threads go through
// GisShapeBlocks::iterator, which holds the block while it is inside it; the
// layer, before it changes one of the records, hands the block copies of them
// (Detach) and waits until no reader is still inside the records themselves.
// Readers that come later read the copies.
struct GisShapeBlock {
    GisShapeBlock() = default;
    GisShapeBlock(const GisShapeBlock&) = delete;
    GisShapeBlock& operator=(const GisShapeBlock&) = delete;
    ~GisShapeBlock();
    // Room for count copies (none made yet) in memory of one's own.
    void MakeRoom(std::size_t count);
    // Room for count copies at the given place of memory shared with other blocks.
    void UseRoom(std::shared_ptr<void> memory, TGIS_Shape* at);
    // Makes the next copy in the room.
    template <class... Args>
    TGIS_Shape& Emplace(Args&&... args)
    {
        TGIS_Shape* s = ::new (m_room + m_count) TGIS_Shape(std::forward<Args>(args)...);
        ++m_count;
        return *s;
    }
    // Reads count records that stay at their place (a layer's own) instead of copies.
    void Lend(const TGIS_Shape* records, std::size_t count);
    bool IsLent() const { return m_lent != nullptr; }

    // For the owner of lent records, on its own thread, before it changes one
    // of them: from now on readers read the copies (a block of copies of the
    // same records, made by the owner); returns once no reader is inside the
    // records any more.
    void Detach(std::unique_ptr<GisShapeBlock> copies) const;

    std::size_t size() const { return m_count; }
    // The shapes as they are now: for the owner's thread (or a block of copies on any thread).
    const TGIS_Shape* Peek() const;

    std::size_t Live = 0;      // shapes not deleted
    std::size_t Selected = 0;  // of those, selected and not hidden
    std::size_t OwnParams = 0; // of those, with their own parameters

private:
    friend class GisShapeBlocks;
    // Where a reader finds the shapes; with pinned set it holds the block until Leave().
    const TGIS_Shape* Enter(bool& pinned) const;
    void Leave() const { m_readers.fetch_sub(1, std::memory_order_release); }

    std::shared_ptr<void> m_memory;
    TGIS_Shape* m_room = nullptr;
    std::size_t m_count = 0;
    const TGIS_Shape* m_lent = nullptr;
    // Set once, by Detach, on the owner's thread; then only read.
    mutable std::unique_ptr<GisShapeBlock> m_copies;
    mutable std::atomic<const TGIS_Shape*> m_detached{nullptr};
    mutable std::atomic<int> m_readers{0};
};

class GisShapeBlocks {
public:
    // Every shape of the blocks that is not deleted, in layer order.
    static GisShapeBlocks All(std::vector<std::shared_ptr<const GisShapeBlock>> blocks);
    // The shapes at the given layer positions (ascending, none deleted).
    static GisShapeBlocks Picked(std::vector<std::shared_ptr<const GisShapeBlock>> blocks,
                                 std::vector<quint32> positions);

    // The shapes held that are selected and not hidden, and those with their own parameters.
    GisShapeBlocks Selected() const;
    GisShapeBlocks WithOwnParams() const;
    // The shapes of these blocks at the given layer positions (ascending, none deleted;
    // see iterator::Position).
    GisShapeBlocks Pick(std::vector<quint32> positions) const { return Picked(m_blocks, std::move(positions)); }

    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // By rank among the shapes held (O(1) except for a whole layer with deleted shapes).
    const TGIS_Shape& operator[](std::size_t i) const;

    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TGIS_Shape;
        using difference_type = std::ptrdiff_t;
        using pointer = const TGIS_Shape*;
        using reference = const TGIS_Shape&;

        iterator() = default;
        iterator(const iterator& o);
        iterator& operator=(const iterator& o);
        ~iterator() { leave(); }
        // The layer position of the shape the iterator stands on.
        quint32 Position() const;
        reference operator*() const { return *m_shape; }
        pointer operator->() const { return m_shape; }
        iterator& operator++()
        {
            advance();
            return *this;
        }
        iterator operator++(int)
        {
            iterator t = *this;
            advance();
            return t;
        }
        bool operator==(const iterator& o) const { return m_shape == o.m_shape; }
        bool operator!=(const iterator& o) const { return m_shape != o.m_shape; }

    private:
        friend class GisShapeBlocks;
        iterator(const GisShapeBlocks* owner, std::size_t a, std::size_t b);
        void settle();
        void advance();
        // The shapes of block b, held while the iterator is inside it.
        const TGIS_Shape* enter(std::size_t b);
        void leave();
        const GisShapeBlocks* m_owner = nullptr;
        std::size_t m_a = 0; // whole layer: block; picked: index into the positions
        std::size_t m_b = 0; // whole layer: place in the block
        const TGIS_Shape* m_shape = nullptr;
        std::size_t m_block = std::size_t(-1); // the block entered, and where its shapes are read
        const TGIS_Shape* m_base = nullptr;
        const GisShapeBlock* m_pinned = nullptr;
    };
    iterator begin() const { return iterator(this, 0, 0); }
    iterator end() const { return iterator(); }

private:
    template <class Count, class Keep>
    GisShapeBlocks subset(Count count, Keep keep) const;
    const TGIS_Shape& at(quint32 position) const
    {
        return m_blocks[position / GisShapeBlockSize]->Peek()[position % GisShapeBlockSize];
    }

    std::vector<std::shared_ptr<const GisShapeBlock>> m_blocks;
    std::vector<quint32> m_picked;
    bool m_all = true;
    std::size_t m_count = 0;
    bool m_anyDeleted = false;
};
