#pragma once
// TGIS_LayerLAS: an uncompressed LAS point cloud (1.0 to 1.4, point formats 0
// to 10) as a read-only layer that is not a vector layer.
//
// Open() reads the point records into one buffer (read, not mapped: a file
// changed under a mapping would crash the program) and keeps them packed as
// the file has them, with the bounding box of every run of records as the
// index. Nothing per point is made on open beyond that.
//
// The path may end in a mode suffix: "?pc" every point (the default), "?pcf"
// the voxel overview: one marker per occupied cell of a coarse voxel grid
// made on open. The file itself is the path without the suffix.
//
// Loop(extent) gives one transient point shape at a time (the same object,
// refilled: copy what you keep before the next step), with Z and the fields
// named after the LAS attributes (Z, INTENSITY, RETURN_NUMBER, ...; see
// src/kernel/README.md "Point clouds"). Structure() is an empty vector layer
// with those fields, for ImportStructure.
//
// Drawing: DrawItem() shares the packed records with the render job (the
// buffer never changes after Open), so jobs read it from any thread.
// UI thread only, like every layer.

#include "kernel/GisLasFormat.h"
#include "kernel/GisLayer.h"

#include <functional>
#include <memory>
#include <vector>

class GisDrawItem;
class TGIS_LayerVector;
class TGIS_ParamsList;
class TGIS_ParamsSectionVector;
class TGIS_Shape;
struct GisRenderSettings;

// What Open() made, immutable afterwards and shared with render jobs.
struct TGIS_LasData {
    las::FileInfo Info;
    QByteArray Records;         // the readable point records, packed
    qint64 Count = 0;           // records in Records
    static constexpr int RunLength = 4096;
    struct Run {
        qint32 MinX, MinY, MaxX, MaxY; // raw (unscaled) coordinates
    };
    std::vector<Run> Runs;      // one per RunLength records
    std::vector<TGIS_Point3D> Voxels; // centres of the occupied voxel cells (the "?pcf" mode)
    TGIS_Extent Extent = GisNoWorld();

    const char* Record(qint64 i) const { return Records.constData() + i * Info.header.recordLength; }
    las::Point PointAt(qint64 i) const { return las::DecodePoint(Record(i), Info.layout, Info.header); }
    TGIS_Point XY(qint64 i) const;
    // The first point at or after `from` whose XY lies in the extent (raw: the
    // extent in raw units, rounded outward); -1 when none.
    qint64 NextIn(qint64 from, const qint32 raw[4], const TGIS_Extent& extent) const;
};

class TGIS_LayerLAS : public TGIS_Layer {
public:
    TGIS_LayerLAS();
    // The kernel's usual construction: path (with an optional mode suffix) and name.
    TGIS_LayerLAS(const QString& path, const QString& name);
    ~TGIS_LayerLAS() override;

    QString ClassName() const override { return QStringLiteral("TGIS_LayerLAS"); }
    bool Is3D() const override { return true; }

    // Reads the file at Path() (without the suffix). False with LastError() set
    // when it is no LAS file we read (a LAZ file among them); a truncated file
    // opens with what it holds and a warning in Warnings().
    bool Open() override;
    bool ReOpen() override;
    // Problems met while opening that did not stop it, one text each.
    QStringList Warnings() const { return m_warnings; }

    // The file path without the mode suffix, and whether the layer is the voxel overview.
    QString FilePath() const;
    bool IsVoxelOverview() const;
    static QString StripModeSuffix(const QString& path);
    // Whether the path names a LAZ (compressed) file, and the one message such a file gets.
    static bool IsLazPath(const QString& path);
    static QString LazMessage(const QString& path);

    qint64 PointCount() const { return m_data ? m_data->Count : 0; }
    const las::FileInfo* Info() const { return m_data ? &m_data->Info : nullptr; }
    std::shared_ptr<const TGIS_LasData> Data() const { return m_data; }

    // The fields of the points (an empty in-memory layer holding them).
    const TGIS_LayerVector& Structure() const { return *m_structure; }
    QStringList FieldNames() const;

    // Range over the points whose XY lies in the extent (edges included), in
    // file order: for (TGIS_Shape* shp : las.Loop(extent)) ...
    class LoopRange {
    public:
        class iterator {
        public:
            iterator() = default;
            iterator(const TGIS_LayerLAS* layer, const TGIS_Extent& extent, qint64 from);
            TGIS_Shape* operator*() const;
            iterator& operator++();
            bool operator!=(const iterator& o) const { return m_index != o.m_index; }
            bool operator==(const iterator& o) const { return m_index == o.m_index; }

        private:
            void seek(qint64 from);
            const TGIS_LayerLAS* m_layer = nullptr;
            TGIS_Extent m_extent;
            qint32 m_raw[4] = {0, 0, 0, 0}; // the extent in raw units (min x, min y, max x, max y)
            bool m_none = false;
            qint64 m_index = -1;
        };
        LoopRange(const TGIS_LayerLAS* layer, const TGIS_Extent& extent) : m_layer(layer), m_extent(extent) {}
        iterator begin() const { return iterator(m_layer, m_extent, 0); }
        iterator end() const { return iterator(); }

    private:
        const TGIS_LayerLAS* m_layer;
        TGIS_Extent m_extent;
    };
    LoopRange Loop(const TGIS_Extent& extent = GisWholeWorld()) const { return LoopRange(this, extent); }
    // The transient shape filled with point i (what Loop hands out).
    TGIS_Shape* ShapeOfPoint(qint64 i) const;
    // Calls visit(index, xy) for every point whose XY lies in the extent, in
    // file order, until it returns false; no shape is made (ShapeOfPoint makes
    // one for the points the caller keeps).
    void VisitPoints(const TGIS_Extent& extent, const std::function<bool(qint64, const TGIS_Point&)>& visit) const;

    // Style: the marker (Size, SmartSize, Color) and the scale range of the sections.
    TGIS_ParamsList& ParamsList() { return *m_params; }
    const TGIS_ParamsList& ParamsList() const { return *m_params; }
    TGIS_ParamsSectionVector& Params();
    const TGIS_ParamsSectionVector& Params() const;

    // UI thread: what a render job draws of the layer.
    std::unique_ptr<GisDrawItem> DrawItem(const GisRenderSettings& settings) const;

private:
    void clear();
    void buildStructure();

    std::shared_ptr<const TGIS_LasData> m_data;
    std::unique_ptr<TGIS_LayerVector> m_structure;
    std::unique_ptr<TGIS_ParamsList> m_params;
    mutable TGIS_Shape* m_shape = nullptr; // owned by m_structure
    struct FieldSlots;
    std::unique_ptr<FieldSlots> m_slots;
    QStringList m_warnings;
};
