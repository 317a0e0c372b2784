#pragma once
// A shape of one part through the given points, added to the layer, whose
// extent is brought up to date.

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"

#include <initializer_list>

inline TGIS_Shape* AddTestShape(TGIS_LayerVector& layer, TGIS_ShapeType type, std::initializer_list<TGIS_Point> pts)
{
    TGIS_Shape* s = layer.CreateShape(type);
    s->AddPart();
    for (const TGIS_Point& p : pts)
        s->AddPoint(p);
    layer.RecalcExtent();
    return s;
}
