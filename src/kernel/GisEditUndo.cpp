/*
 * Copies a shape's points out and back, and keeps before and after copies in one list with an
 * index between done and undone commands. Undo and redo move that index and return a geometry,
 * which the caller applies with GisSetGeometry().
 */
#include "kernel/GisEditUndo.h"

#include "kernel/GisShape.h"

#include <algorithm>

GisEditGeometry GisGeometryOf(const TGIS_Shape& shape)
{
    GisEditGeometry g(size_t(std::max(0, shape.GetNumParts())));
    for (int part = 0; part < int(g.size()); ++part) {
        const int n = shape.GetPartSize(part);
        g[size_t(part)].reserve(size_t(std::max(0, n)));
        for (int i = 0; i < n; ++i)
            g[size_t(part)].push_back(shape.GetPoint3D(part, i));
    }
    return g;
}

void GisSetGeometry(TGIS_Shape& shape, const GisEditGeometry& geometry)
{
    // One index and extent update for the whole replacement.
    shape.Lock();
    shape.Reset();
    for (const auto& part : geometry) {
        shape.AddPart();
        for (const TGIS_Point3D& p : part)
            shape.AddPoint3D(p);
    }
    shape.Unlock();
}

GisEditUndoStack::GisEditUndoStack(int limit) : m_limit(size_t(std::max(1, limit))) {}

bool GisEditUndoStack::Push(GisEditGeometry before, GisEditGeometry after)
{
    if (before == after)
        return false;
    // With five commands and two undone, the index is 3: the last two go and the new one becomes
    // the fourth.
    m_commands.erase(m_commands.begin() + std::ptrdiff_t(m_index), m_commands.end());
    m_commands.push_back({std::move(before), std::move(after)});
    if (m_commands.size() > m_limit)
        m_commands.erase(m_commands.begin());
    m_index = m_commands.size();
    return true;
}

const GisEditGeometry* GisEditUndoStack::Undo()
{
    if (!CanUndo())
        return nullptr;
    --m_index;
    // The pointer leads into the list, so it must be used before the next Push() or Clear().
    return &m_commands[m_index].Before;
}

const GisEditGeometry* GisEditUndoStack::Redo()
{
    if (!CanRedo())
        return nullptr;
    return &m_commands[m_index++].After;
}

void GisEditUndoStack::Clear()
{
    m_commands.clear();
    m_index = 0;
}
