#pragma once
// Surfaces built from the vertices of another layer: Voronoi cells
// (TGIS_LayerVoronoi) and Delaunay triangles (TGIS_LayerDelaunay), in memory.
//
// ImportLayer gathers every vertex of the source's shapes that lies inside the
// extent, each position once (the first shape in layer order owns it), and
// replaces this layer's shapes by the cells:
// - Voronoi: one polygon per vertex, clipped to the vertices' extent grown by
//   10 % on each side, carrying the values of the shape the vertex came from
//   (the source's fields are added first).
// - Delaunay: one polygon (a closed triangle) per triangle; no fields.
// Both take the source's coordinate system. The query and the truncate flag of
// ImportLayer select the source shapes as for any layer (truncate is ignored:
// vertices are points). Fewer than the points a surface needs (two distinct
// vertices for cells, three not in line for triangles) gives an empty layer, not
// a failure; a GEOS failure gives false with LastError().

#include "kernel/GisLayerVector.h"

class TGIS_LayerSurface : public TGIS_LayerVector {
public:
    bool ImportLayer(const TGIS_LayerVector& source, const TGIS_Extent& extent = GisWholeWorld(),
                     TGIS_ShapeType shapeType = TGIS_ShapeType::Unknown, const QString& query = QString(),
                     bool truncate = false) override;
    // The distinct vertices the last ImportLayer gathered (those inside its extent).
    int SiteCount() const { return m_siteCount; }

protected:
    explicit TGIS_LayerSurface(bool delaunay);

private:
    bool m_delaunay = false;
    int m_siteCount = 0;
};

class TGIS_LayerVoronoi : public TGIS_LayerSurface {
public:
    TGIS_LayerVoronoi() : TGIS_LayerSurface(false) {}
    QString ClassName() const override { return QStringLiteral("TGIS_LayerVoronoi"); }
};

class TGIS_LayerDelaunay : public TGIS_LayerSurface {
public:
    TGIS_LayerDelaunay() : TGIS_LayerSurface(true) {}
    QString ClassName() const override { return QStringLiteral("TGIS_LayerDelaunay"); }
};
