// Projects keep web tile, WMS, elevation and OpenStreetMap layers: saved with their class and
// definition path, they open again as the same kind of layer, placed as before
// (nothing is fetched on opening).
#include "kernel/GisLayerDEM.h"
#include "kernel/GisLayerDefinition.h"
#include "kernel/GisLayerOSM.h"
#include "kernel/GisLayerWebTiles.h"
#include "kernel/widgets/GisProject.h"
#include "kernel/widgets/GisViewerWnd.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>


namespace {

// Saves one layer of each kind from a first viewer into a project and opens that project in a
// second viewer. The first viewer lives in an inner block, so it is gone before the project is
// read and the second one depends on what was written to disk. The layers are then looked up by
// name and compared by class name. The grid's corner and the OpenStreetMap layer's sublayers show
// that more than the class came back.
TEST(GisProjectWebLayers, WebTilesWmsAndElevationLayersOpenAgainAsTheirKind)
{
    QTemporaryDir dir;
    const QString tiles = dir.filePath("base.ttkwp");
    ASSERT_TRUE(TGIS_LayerDefinition::FromText(QStringLiteral(
                    "[TatukGIS Layer]\r\nStorage=WEBTILES\r\nUrl=http://127.0.0.1:9/tiles/{z}/{x}/{y}.png\r\n"))
                    .Save(tiles));
    const QString wms = dir.filePath("map.ttkwp");
    ASSERT_TRUE(TGIS_LayerDefinition::FromText(
                    QStringLiteral("[TatukGIS Layer]\r\nStorage=WMS\r\nUrl=http://127.0.0.1:9/wms?\r\nLayers=a\r\n"))
                    .Save(wms));
    // A 4 x 4 grid of heights as an ASCII grid, lower-left corner (500, 760), 10 m cells.
    const QString grid = dir.filePath("hill.asc");
    {
        // The block ends the life of f, and its destructor writes out and closes the file before
        // the layer opens the same path.
        QFile f(grid);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ncols 4\nnrows 4\nxllcorner 500\nyllcorner 760\ncellsize 10\nNODATA_value -9999\n"
                "1 2 3 4\n2 3 4 5\n3 4 5 6\n4 5 6 7\n");
    }
    const QString osm = dir.filePath("town.osm");
    {
        QFile f(osm);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\"?><osm version=\"0.6\"><node id=\"1\" lat=\"35\" lon=\"139\" version=\"1\">"
                "<tag k=\"name\" v=\"a\"/></node></osm>");
    }
    const QString project = dir.filePath("p.ttkproject");
    {
        TGIS_ViewerWnd viewer;
        // Takes over the layer, gives it its name and path, opens it and hands it to the viewer.
        // The path has to be set before Open. A failed assertion leaves just this lambda: the
        // layer is not added, and the steps after the call still run.
        auto add = [&](std::unique_ptr<TGIS_LayerPixel> l, const QString& name, const QString& path) {
            l->SetName(name);
            l->SetPath(path);
            ASSERT_TRUE(l->Open()) << l->LastError().toStdString();
            viewer.Add(std::move(l));
        };
        add(std::make_unique<TGIS_LayerWebTiles>(), QStringLiteral("base"), tiles);
        add(std::make_unique<TGIS_LayerWMS>(), QStringLiteral("map"), wms);
        add(std::make_unique<TGIS_LayerDEM>(), QStringLiteral("hill"), grid);
        // The OpenStreetMap layer goes through the same steps by hand, since add takes a pixel
        // layer.
        auto town = std::make_unique<TGIS_LayerOSM>();
        town->SetName(QStringLiteral("town"));
        town->SetPath(osm);
        ASSERT_TRUE(town->Open()) << town->LastError().toStdString();
        viewer.Add(std::move(town));
        QString error;
        ASSERT_TRUE(GisSaveProjectAs(viewer, project, true, &error)) << error.toStdString();
    }
    TGIS_ViewerWnd again;
    QString error;
    ASSERT_TRUE(GisOpenProject(again, project, &error)) << error.toStdString();
    struct Expected {
        const char* name;
        const char* cls;
    };
    for (const Expected e : {Expected{"base", "TGIS_LayerWebTiles"}, Expected{"map", "TGIS_LayerWMS"},
                             Expected{"hill", "TGIS_LayerDEM"}, Expected{"town", "TGIS_LayerOSM"}}) {
        const TGIS_Layer* l = again.Get(QString::fromLatin1(e.name));
        // Stops here when a layer is missing, before the next line uses the pointer.
        ASSERT_TRUE(l) << e.name;
        EXPECT_EQ(l->ClassName(), QString::fromLatin1(e.cls));
    }
    // The corner is the outer edge of the corner cell. Four cells of 10 m reach from 500 to 540;
    // if the header were taken for the cell centre, XMin would be 495.
    EXPECT_DOUBLE_EQ(again.Get(QStringLiteral("hill"))->Extent().XMin, 500.0);
    EXPECT_DOUBLE_EQ(again.Get(QStringLiteral("hill"))->Extent().YMin, 760.0);
    EXPECT_FALSE(again.Get(QStringLiteral("town"))->SubLayers().isEmpty());
}

} // namespace
