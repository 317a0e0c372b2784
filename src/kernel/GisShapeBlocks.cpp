#include "kernel/GisShapeBlocks.h"

#include "kernel/GisBulkMemory.h"

void GisShapeBlock::MakeRoom(std::size_t count)
{
    const std::size_t bytes = count * sizeof(TGIS_Shape);
    m_memory = std::shared_ptr<void>(GisBulkAllocate(bytes), [bytes](void* p) { GisBulkFree(p, bytes); });
    m_room = static_cast<TGIS_Shape*>(m_memory.get());
    Shapes = {};
}

void GisShapeBlock::UseRoom(std::shared_ptr<void> memory, TGIS_Shape* at)
{
    m_memory = std::move(memory);
    m_room = at;
    Shapes = {};
}

GisShapeBlocks GisShapeBlocks::All(std::vector<std::shared_ptr<const GisShapeBlock>> blocks)
{
    GisShapeBlocks r;
    r.m_blocks = std::move(blocks);
    r.m_all = true;
    for (const auto& b : r.m_blocks) {
        r.m_count += b->Live;
        if (b->Live != b->Shapes.size())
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

template <class Count, class Keep>
GisShapeBlocks GisShapeBlocks::subset(Count count, Keep keep) const
{
    std::vector<quint32> positions;
    if (m_all) {
        for (std::size_t b = 0; b < m_blocks.size(); ++b) {
            if (count(*m_blocks[b]) == 0)
                continue;
            const std::span<TGIS_Shape> shapes = m_blocks[b]->Shapes;
            for (std::size_t i = 0; i < shapes.size(); ++i)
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

std::size_t GisShapeBlocks::PointCount() const
{
    std::size_t n = 0;
    if (m_all) {
        for (const auto& b : m_blocks)
            n += b->Points;
        return n;
    }
    for (quint32 p : m_picked) {
        const TGIS_ShapeType t = at(p).ShapeType();
        n += t == TGIS_ShapeType::Point || t == TGIS_ShapeType::MultiPoint;
    }
    return n;
}

const TGIS_Shape& GisShapeBlocks::operator[](std::size_t i) const
{
    if (!m_all)
        return at(m_picked[i]);
    if (!m_anyDeleted)
        return at(quint32(i));
    for (const auto& b : m_blocks) {
        if (i >= b->Live) {
            i -= b->Live;
            continue;
        }
        for (const TGIS_Shape& s : b->Shapes)
            if (!s.IsDeleted() && i-- == 0)
                return s;
    }
    Q_UNREACHABLE();
}

GisShapeBlocks::iterator::iterator(const GisShapeBlocks* owner, std::size_t a, std::size_t b)
    : m_owner(owner), m_a(a), m_b(b)
{
    settle();
}

// Moves to the first shape at or after (m_a, m_b); the end when there is none.
void GisShapeBlocks::iterator::settle()
{
    if (!m_owner->m_all) {
        m_shape = m_a < m_owner->m_picked.size() ? &m_owner->at(m_owner->m_picked[m_a]) : nullptr;
        return;
    }
    const auto& blocks = m_owner->m_blocks;
    while (m_a < blocks.size()) {
        const std::span<TGIS_Shape> shapes = blocks[m_a]->Shapes;
        for (; m_b < shapes.size(); ++m_b)
            if (!shapes[m_b].IsDeleted()) {
                m_shape = &shapes[m_b];
                return;
            }
        ++m_a;
        m_b = 0;
    }
    m_shape = nullptr;
}

void GisShapeBlocks::iterator::advance()
{
    if (m_owner->m_all)
        ++m_b;
    else
        ++m_a;
    settle();
}
