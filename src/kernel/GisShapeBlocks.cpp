/*
 * Serves the shapes of a render snapshot from blocks that hold either copies or the layer's own
 * records on loan. A lent block counts the readers inside its records; Detach gives it copies,
 * then waits for that count to reach zero, after which the layer may change the records. All and
 * Picked build views over shared blocks, and subset turns either kind into a picked one. Iterators
 * pin a lent block while inside it; Peek, and so operator[] and subset, pins nothing.
 */
#include "kernel/GisShapeBlocks.h"

#include "kernel/GisBulkMemory.h"

#include <thread>

GisShapeBlock::~GisShapeBlock()
{
    if (m_lent)
        return; // the records are their owner's; a detached block's copies go with m_copies
    // Only the first m_count places hold constructed shapes. The memory goes afterwards, with the
    // last block that shares m_memory.
    for (std::size_t i = 0; i < m_count; ++i)
        m_room[i].~TGIS_Shape();
}

void GisShapeBlock::MakeRoom(std::size_t count)
{
    const std::size_t bytes = count * sizeof(TGIS_Shape);
    m_memory = std::shared_ptr<void>(GisBulkAllocate(bytes), [bytes](void* p) { GisBulkFree(p, bytes); });
    m_room = static_cast<TGIS_Shape*>(m_memory.get());
    m_count = 0;
}

void GisShapeBlock::UseRoom(std::shared_ptr<void> memory, TGIS_Shape* at)
{
    m_memory = std::move(memory);
    m_room = at;
    m_count = 0;
}

void GisShapeBlock::Lend(const TGIS_Shape* records, std::size_t count)
{
    m_lent = records;
    m_count = count;
}

const TGIS_Shape* GisShapeBlock::Peek() const
{
    if (!m_lent)
        return m_room;
    const TGIS_Shape* copies = m_detached.load(std::memory_order_acquire);
    return copies ? copies : m_lent;
}

const TGIS_Shape* GisShapeBlock::Enter(bool& pinned) const
{
    pinned = false;
    if (!m_lent)
        return m_room;
    // Announced first, then the copies looked for: Detach publishes the copies
    // first, then looks for readers, so one of the two sees the other.
    m_readers.fetch_add(1, std::memory_order_seq_cst);
    if (const TGIS_Shape* copies = m_detached.load(std::memory_order_seq_cst)) {
        Leave(); // copies never change: nothing to hold
        return copies;
    }
    pinned = true;
    return m_lent;
}

// The calling thread must have no iterator standing in this block, or the wait below never ends. A
// block of copies, or one detached before, is left as it is.
void GisShapeBlock::Detach(std::unique_ptr<GisShapeBlock> copies) const
{
    if (!m_lent || m_copies)
        return;
    const TGIS_Shape* shapes = copies->m_room;
    // Ownership comes first: readers use the published pointer without a pin, so the copies must
    // live as long as this block.
    m_copies = std::move(copies);
    m_detached.store(shapes, std::memory_order_seq_cst);
    // Readers inside the records leave within the shapes of one block.
    while (m_readers.load(std::memory_order_seq_cst) > 0)
        std::this_thread::yield();
}

GisShapeBlocks GisShapeBlocks::All(std::vector<std::shared_ptr<const GisShapeBlock>> blocks)
{
    GisShapeBlocks r;
    r.m_blocks = std::move(blocks);
    r.m_all = true;
    for (const auto& b : r.m_blocks) {
        r.m_count += b->Live;
        // Without deleted shapes rank equals position, which lets operator[] index directly.
        if (b->Live != b->size())
            r.m_anyDeleted = true;
    }
    return r;
}

GisShapeBlocks GisShapeBlocks::Picked(std::vector<std::shared_ptr<const GisShapeBlock>> blocks,
                                      std::vector<quint32> positions)
{
    GisShapeBlocks r;
    r.m_blocks = std::move(blocks);
    r.m_picked = std::move(positions);
    r.m_all = false;
    r.m_count = r.m_picked.size();
    return r;
}

// The per-block count lets a block with no match be skipped without touching its shapes. Place 5
// of block 2 is stored as position 2 * 1024 + 5 = 2053, so positions come out ascending, as Picked
// expects.
template <class Count, class Keep>
GisShapeBlocks GisShapeBlocks::subset(Count count, Keep keep) const
{
    std::vector<quint32> positions;
    if (m_all) {
        for (std::size_t b = 0; b < m_blocks.size(); ++b) {
            if (count(*m_blocks[b]) == 0)
                continue;
            const TGIS_Shape* shapes = m_blocks[b]->Peek();
            for (std::size_t i = 0; i < m_blocks[b]->size(); ++i)
                if (!shapes[i].IsDeleted() && keep(shapes[i]))
                    positions.push_back(quint32(b * GisShapeBlockSize + i));
        }
    } else {
        for (quint32 p : m_picked)
            if (keep(at(p)))
                positions.push_back(p);
    }
    return Picked(m_blocks, std::move(positions));
}

GisShapeBlocks GisShapeBlocks::Selected() const
{
    return subset([](const GisShapeBlock& b) { return b.Selected; },
                  [](const TGIS_Shape& s) { return s.IsSelected() && !s.IsHidden(); });
}

GisShapeBlocks GisShapeBlocks::WithOwnParams() const
{
    return subset([](const GisShapeBlock& b) { return b.OwnParams; },
                  [](const TGIS_Shape& s) { return s.HasParams(); });
}

const TGIS_Shape& GisShapeBlocks::operator[](std::size_t i) const
{
    if (!m_all)
        return at(m_picked[i]);
    if (!m_anyDeleted)
        return at(quint32(i));
    // Skips whole blocks by their live counts. With 1000 live shapes in block 0, rank 1005 becomes
    // rank 5 in block 1, its sixth live shape. The rank must be below size().
    for (const auto& b : m_blocks) {
        if (i >= b->Live) {
            i -= b->Live;
            continue;
        }
        const TGIS_Shape* shapes = b->Peek();
        // The rank counts down on live shapes only, because the test for deleted ones comes first.
        for (std::size_t k = 0; k < b->size(); ++k)
            if (!shapes[k].IsDeleted() && i-- == 0)
                return shapes[k];
    }
    Q_UNREACHABLE();
}

GisShapeBlocks::iterator::iterator(const GisShapeBlocks* owner, std::size_t a, std::size_t b)
    : m_owner(owner), m_a(a), m_b(b)
{
    settle();
}

GisShapeBlocks::iterator::iterator(const iterator& o)
    : m_owner(o.m_owner), m_a(o.m_a), m_b(o.m_b), m_shape(o.m_shape), m_block(o.m_block), m_base(o.m_base),
      m_pinned(o.m_pinned)
{
    if (m_pinned)
        m_pinned->m_readers.fetch_add(1, std::memory_order_relaxed); // held already: one more holder
}

GisShapeBlocks::iterator& GisShapeBlocks::iterator::operator=(const iterator& o)
{
    if (this == &o)
        return *this;
    // The other iterator's own hold keeps the count above zero here, so Detach cannot finish in
    // between.
    if (o.m_pinned)
        o.m_pinned->m_readers.fetch_add(1, std::memory_order_relaxed);
    leave();
    m_owner = o.m_owner;
    m_a = o.m_a;
    m_b = o.m_b;
    m_shape = o.m_shape;
    m_block = o.m_block;
    m_base = o.m_base;
    m_pinned = o.m_pinned;
    return *this;
}

const TGIS_Shape* GisShapeBlocks::iterator::enter(std::size_t b)
{
    // Within one block the base stays the same, even if Detach publishes copies meanwhile; the pin
    // keeps the old records unchanged until the iterator leaves.
    if (b == m_block)
        return m_base;
    leave();
    bool pinned = false;
    const GisShapeBlock& block = *m_owner->m_blocks[b];
    m_base = block.Enter(pinned);
    m_pinned = pinned ? &block : nullptr;
    m_block = b;
    return m_base;
}

void GisShapeBlocks::iterator::leave()
{
    if (m_pinned)
        m_pinned->Leave();
    m_pinned = nullptr;
    m_block = std::size_t(-1);
    m_base = nullptr;
}

// Moves to the first shape at or after (m_a, m_b); the end when there is none.
void GisShapeBlocks::iterator::settle()
{
    if (!m_owner->m_all) {
        if (m_a >= m_owner->m_picked.size()) {
            leave();
            m_shape = nullptr;
            return;
        }
        const quint32 p = m_owner->m_picked[m_a];
        // Position 2053 is place 5 of block 2. Ascending positions mean each block is entered once
        // per pass.
        m_shape = enter(p / GisShapeBlockSize) + p % GisShapeBlockSize;
        return;
    }
    const auto& blocks = m_owner->m_blocks;
    while (m_a < blocks.size()) {
        const std::size_t n = blocks[m_a]->size();
        if (m_b < n) {
            const TGIS_Shape* shapes = enter(m_a);
            for (; m_b < n; ++m_b)
                if (!shapes[m_b].IsDeleted()) {
                    m_shape = &shapes[m_b];
                    return;
                }
        }
        ++m_a;
        m_b = 0;
    }
    // A finished iterator must not hold up Detach. The null shape makes it equal to end().
    leave();
    m_shape = nullptr;
}

// Valid only while the iterator stands on a shape; at the end of a picked view m_a is past the
// list.
quint32 GisShapeBlocks::iterator::Position() const
{
    return m_owner->m_all ? quint32(m_a * GisShapeBlockSize + m_b) : m_owner->m_picked[m_a];
}

void GisShapeBlocks::iterator::advance()
{
    // May step past the block's last place; settle then moves on to the next block.
    if (m_owner->m_all)
        ++m_b;
    else
        ++m_a;
    settle();
}
