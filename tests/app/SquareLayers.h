#pragma once
// A square of a coordinate system written as a shapefile and opened in the main
// window as the user opens a file: the map tests of several suites use it.

#include "FileFixtures.h"
#include "app/AddLayerFromFile.h"
#include "app/MainFrm.h"
#include "kernel/GisLayer.h"

#include <QDir>

#include <gtest/gtest.h>

namespace fixtures {

// The shapefile <name>.shp in folder: a square of side 1000 with its lower left
// at (x, y) in the system of the EPSG code, opened in main's map; its layer.
inline TGIS_Layer* openSquare(TfrmMain& main, const QDir& folder, const QString& name, int epsg, double x, double y)
{
    const QString path = folder.filePath(name + QStringLiteral(".shp"));
    EXPECT_TRUE(makeSquare(path, epsg, x, y));
    const AddLayerResult r = AddLayerFromFile(*main.GIS, main.GIS_ControlLegendLayer, main.GIS_ControlLegendGroup, path);
    EXPECT_FALSE(r.failed) << r.error.toStdString();
    return r.layers.isEmpty() ? nullptr : r.layers.first();
}

} // namespace fixtures
