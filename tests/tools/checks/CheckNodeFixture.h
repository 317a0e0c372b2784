/*
 * Puts network layers built from nested coordinate lists on the base fixture's map and reads them
 * back by name to list their dangling nodes as texts a test can compare.
 */
#pragma once
// The networks of the node check's tests, on the map of any overlay fixture
// (OverlayLogicFixture for the run, OverlayToolFixture for the dialog).

#include "tools/checks/NodeCheckLogic.h"

#include "tools/overlay/OverlayLogicFixture.h"

#include <vector>

template <class Base>
struct CheckNodeFixture : Base {
    using P3 = TGIS_Point3D;

    // The nesting of lines is shape, part, vertex. The points become point shapes in the same Arc
    // layer.
    TGIS_LayerVector* addNetwork(const QString& name, const std::vector<std::vector<std::vector<P3>>>& lines,
                                 const std::vector<P3>& points = {})
    {
        TGIS_LayerVector* l = this->addLayer(name, TGIS_ShapeType::Arc);
        for (const auto& parts : lines) {
            TGIS_Shape* s = l->CreateShape(TGIS_ShapeType::Arc, TGIS_DimensionType::XYZ);
            for (const auto& part : parts) {
                s->AddPart();
                for (const P3& p : part)
                    s->AddPoint3D(p);
            }
        }
        for (const P3& p : points) {
            TGIS_Shape* s = l->CreateShape(TGIS_ShapeType::Point, TGIS_DimensionType::XYZ);
            s->AddPoint3D(p);
        }
        return l;
    }

    // The dangling nodes as "x,y" texts.
    QStringList dangling(const QStringList& layers, bool twoD = false)
    {
        // Both lists gather the nodes of all named layers before the comparison, so nodes are
        // matched across layers.
        TNodeList ends, interior;
        for (const QString& name : layers)
            CollectNetworkNodes(ends, interior, twoD, *this->vectorLayer(name), this->map.Extent());
        QStringList out;
        // The text leaves out the height, so nodes at two heights on one spot give the same text
        // twice.
        for (const TNodeRec& n : DanglingNodes(interior, ends))
            out << QStringLiteral("%1,%2").arg(n.X).arg(n.Y);
        return out;
    }
};
