#pragma once
// GisEditUndoStack: the undo history of the shape editor. Each command holds
// the geometry before and after one finished gesture, so that undo and redo
// are the same operation in opposite directions and give back the exact
// coordinates. Pushing after an undo drops the commands that were undone.
//
// The history is capped (oldest commands dropped first): every command holds
// two copies of the shape's points, and a long session on a large shape must
// not grow without bound.

#include "kernel/GisTypes.h"

#include <vector>

class TGIS_Shape;

// A shape's points, part by part, with Z and M.
using GisEditGeometry = std::vector<std::vector<TGIS_Point3D>>;

GisEditGeometry GisGeometryOf(const TGIS_Shape& shape);
// Replaces the shape's parts by the geometry (type and dimension stay).
void GisSetGeometry(TGIS_Shape& shape, const GisEditGeometry& geometry);

class GisEditUndoStack {
public:
    explicit GisEditUndoStack(int limit = 100);

    // A command whose geometry did not change is not recorded; false then.
    bool Push(GisEditGeometry before, GisEditGeometry after);
    bool CanUndo() const { return m_index > 0; }
    bool CanRedo() const { return m_index < m_commands.size(); }
    // The geometry to restore; null when there is nothing to undo (redo).
    const GisEditGeometry* Undo();
    const GisEditGeometry* Redo();
    void Clear();
    int Count() const { return int(m_commands.size()); }

private:
    struct Command {
        GisEditGeometry Before;
        GisEditGeometry After;
    };
    std::vector<Command> m_commands;
    size_t m_index = 0; // commands below it are done
    size_t m_limit;
};
