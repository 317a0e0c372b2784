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
// Threading: blocks never change once made; a GisShapeBlocks and its blocks
// may be read from any thread. The layer makes them on its own (UI) thread.

#include "kernel/GisShape.h"

#include <QtGlobal>

#include <cstddef>
#include <iterator>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

// Consecutive layer positions per block.
inline constexpr std::size_t GisShapeBlockSize = 1024;

// Copies of the shapes at positions [Index * GisShapeBlockSize, ... + Shapes.size()),
// deleted ones included (they keep only their UID). The copies live in memory
// that blocks made at the same time share (one bulk array for a whole layer's
// first snapshot); the block destroys its own copies.
struct GisShapeBlock {
    GisShapeBlock() = default;
    GisShapeBlock(const GisShapeBlock&) = delete;
    GisShapeBlock& operator=(const GisShapeBlock&) = delete;
    ~GisShapeBlock()
    {
        for (TGIS_Shape& s : Shapes)
            s.~TGIS_Shape();
    }
    // Room for count copies (none made yet) in memory of one's own.
    void MakeRoom(std::size_t count);
    // Room for count copies at the given place of memory shared with other blocks.
    void UseRoom(std::shared_ptr<void> memory, TGIS_Shape* at);
    // Makes the next copy in the room.
    template <class... Args>
    TGIS_Shape& Emplace(Args&&... args)
    {
        TGIS_Shape* s = ::new (m_room + Shapes.size()) TGIS_Shape(std::forward<Args>(args)...);
        Shapes = std::span<TGIS_Shape>(m_room, Shapes.size() + 1);
        return *s;
    }

    std::span<TGIS_Shape> Shapes; // the copies made
    std::size_t Live = 0;      // shapes not deleted
    std::size_t Selected = 0;  // of those, selected and not hidden
    std::size_t OwnParams = 0; // of those, with their own parameters
    std::size_t Points = 0;    // of those, points and multipoints

private:
    std::shared_ptr<void> m_memory;
    TGIS_Shape* m_room = nullptr;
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

    // How many of the shapes held are points or multipoints.
    std::size_t PointCount() const;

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
        const GisShapeBlocks* m_owner = nullptr;
        std::size_t m_a = 0; // whole layer: block; picked: index into the positions
        std::size_t m_b = 0; // whole layer: place in the block
        const TGIS_Shape* m_shape = nullptr;
    };
    iterator begin() const { return iterator(this, 0, 0); }
    iterator end() const { return iterator(); }

private:
    template <class Count, class Keep>
    GisShapeBlocks subset(Count count, Keep keep) const;
    const TGIS_Shape& at(quint32 position) const
    {
        return m_blocks[position / GisShapeBlockSize]->Shapes[position % GisShapeBlockSize];
    }

    std::vector<std::shared_ptr<const GisShapeBlock>> m_blocks;
    std::vector<quint32> m_picked;
    bool m_all = true;
    std::size_t m_count = 0;
    bool m_anyDeleted = false;
};
