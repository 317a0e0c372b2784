#pragma once
// What the 3D view draws, built from layers without GL: a DEM surface, vector
// shapes lifted by their section's Ground rule (above zero, above the DEM, on the
// DEM), polygons with heights extruded into walls and roofs, lines, markers and
// labels. Triangles are kept in chunks of a grid over the scene so that a view
// from close by draws only the chunks in sight, and in two levels of detail: the
// full scene and the reduced one, drawn while the camera moves and for chunks far
// from the camera (the roof of each extruded polygon as one quad at its top
// height; the view leaves out labels and edges then).
//
// Coordinates are in the local frame of `Origin` (see Gis3DCamera.h); heights
// are multiplied by the Z scale. Built on any thread from layers that do not
// change meanwhile (the UI thread takes what it needs first).

#include "kernel/Gis3DCamera.h"
#include "kernel/GisTypes.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <cstdint>
#include <span>
#include <vector>

class TGIS_LayerVector;

struct TGIS_3DVertex {
    float x, y, z;
    float nx, ny, nz;
    std::uint32_t rgba; // R in the lowest byte (GL_UNSIGNED_BYTE x4)
    float u, v;
};

// A height grid: Values row by row from the north-west corner, NaN where the
// grid has no value; Extent is the outer edge of the cells.
struct TGIS_3DDem {
    int Width = 0;
    int Height = 0;
    std::vector<float> Values;
    TGIS_Extent Extent = GisNoWorld();
    bool IsEmpty() const { return Width < 2 || Height < 2; }
    // Bilinear height at a map point; NaN outside the grid.
    double HeightAt(double x, double y) const;
};

// Reads band 1 of a raster file into a grid of at most maxSize cells a side
// (averaged down); empty when the file is not a one-band raster GDAL reads.
TGIS_3DDem GisRead3DDem(const QString& path, int maxSize = 512);

// An in-memory grid (values row by row from the top over the extent) as a DEM of
// at most maxSize cells a side, block-averaged; cells of noData become NaN.
TGIS_3DDem Gis3DDemFromGrid(int width, int height, const TGIS_Extent& extent, std::span<const float> values,
                            float noData, int maxSize = 512);

struct TGIS_3DRange {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

struct TGIS_3DChunk {
    TGIS_3DBox box;
    TGIS_3DRange full;   // into Triangles
    TGIS_3DRange fast;   // into FastTriangles
    TGIS_3DRange edges;  // into Edges
    // The mean length of the chunk's edges (map units): the view leaves out the
    // edges of chunks where they would be shorter than a few pixels.
    float meanEdge = 0;
};

struct TGIS_3DLabel {
    QVector3D at; // local frame
    QString text;
    QColor color;
};

struct TGIS_3DSceneOptions {
    double ScaleZ = 1.0;
    // Drops vertices closer than the tolerance (map units) to the last kept one.
    bool VectorSimplification = true;
    double SimplifyTolerance = 0.0;
    int ChunkGrid = 32;
    // DEM cells taken per step in the reduced scene.
    int FastDemStep = 4;
    // Selected shapes are drawn in this colour.
    TGIS_Color SelectionColor = GisColorFromRGB(255, 255, 0);
};

struct TGIS_3DScene {
    TGIS_Point3D Origin;
    TGIS_3DBox Box = TGIS_3DBox::Empty();  // local frame, everything
    std::vector<TGIS_3DVertex> Vertices;
    // DEM triangles (textured), whole and reduced.
    std::vector<std::uint32_t> DemTriangles;
    std::vector<std::uint32_t> DemFastTriangles;
    TGIS_Extent DemExtent = GisNoWorld();
    // Vector triangles, lines (pairs) and markers, chunk by chunk.
    std::vector<std::uint32_t> Triangles;
    std::vector<std::uint32_t> FastTriangles;
    std::vector<std::uint32_t> Edges;
    std::vector<std::uint32_t> Lines;
    std::vector<std::uint32_t> Points;
    std::vector<TGIS_3DChunk> Chunks;
    std::vector<TGIS_3DLabel> Labels;

    bool IsEmpty() const { return Vertices.empty(); }
    std::size_t TriangleCount() const { return (DemTriangles.size() + Triangles.size()) / 3; }
};

struct TGIS_3DSceneSource {
    std::vector<TGIS_3DDem> Dems;           // the first one carries the heights
    std::vector<const TGIS_LayerVector*> Vectors;
};

TGIS_3DScene GisBuild3DScene(const TGIS_3DSceneSource& source, const TGIS_3DSceneOptions& options);

// Ear clipping of one simple ring (x, y; either orientation): triangles as
// index triples into the ring; a fan when the ring is not simple.
std::vector<std::uint32_t> Gis3DTriangulateRing(const std::vector<QPointF>& ring);
