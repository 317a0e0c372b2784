// The map follows its layers: the legend's zoom to a layer of another system
// shows that layer where it lies in the map's system, and a map cleared after
// its system was chosen and a layer closed draws the next layers in their own
// system, its full extent on them.
#include "app/AppTestSupport.h"
#include "app/LayerFileCommands.h"
#include "app/MainLegends.h"
#include "app/MainFileCommands.h"
#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisLayer.h"
#include "kernel/GisMap.h"

#include "SquareLayers.h"

#include <QCoreApplication>
#include <QImage>

#include <gtest/gtest.h>

namespace {

struct MapFollowsItsLayers : MainWindowFixture {
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        GisRegisterStorage();
        main->resize(1000, 760);
        main->show();
        QCoreApplication::processEvents();
    }

    TGIS_Layer* open(const QString& name, int epsg, double x, double y)
    {
        return fixtures::openSquare(*main, QDir(dir.path()), name, epsg, x, y);
    }

    // Pixels of the map that are not paper, as the map is shown now.
    int inked()
    {
        const QImage img = main->GIS->RenderToImage(QSize(200, 200), 96, main->GIS->VisibleExtent(), false)
                               .convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += qGray(img.pixel(x, y)) < 240;
        return n;
    }
};

TEST_F(MapFollowsItsLayers, ZoomToALayerOfAnotherSystemShowsIt)
{
    // A sheet in zone II first (the map's system), then a file of zone IX.
    ASSERT_TRUE(open(QStringLiteral("zone2"), 6670, 0, 0));
    TGIS_Layer* zone9 = open(QStringLiteral("zone9"), 6677, -8000, -36000);
    ASSERT_TRUE(zone9);
    ASSERT_EQ(main->GIS->CS()->EPSG(), 6670);
    main->GIS_ControlLegendLayer->Update();
    main->GIS_ControlLegendLayer->SetGIS_Layer(zone9);
    ZoomToLegendLayer();
    const TGIS_Extent where = main->GIS->Map().LayerExtent(*zone9);
    const TGIS_Extent shown = main->GIS->VisibleExtent();
    EXPECT_TRUE(shown.XMin <= where.XMin && shown.XMax >= where.XMax && shown.YMin <= where.YMin &&
                shown.YMax >= where.YMax)
        << "shown " << shown.XMin << "," << shown.YMin << " " << shown.XMax << "," << shown.YMax;
    EXPECT_LT(shown.width(), where.width() * 3) << "the layer fills the view";
    EXPECT_GT(inked(), 200) << "the map shows the layer";
}

TEST_F(MapFollowsItsLayers, AClearedMapDrawsTheNextLayersInTheirOwnSystem)
{
    // A day's work: two sheets of zone II, one closed (the view is held to the
    // other), the system changed to zone IX, then everything cleared.
    ASSERT_TRUE(open(QStringLiteral("first"), 6670, 0, 0));
    TGIS_Layer* second = open(QStringLiteral("second"), 6670, 5000, 0);
    ASSERT_TRUE(second);
    main->GIS_ControlLegendLayer->Update();
    main->GIS_ControlLegendLayer->SetGIS_Layer(second);
    CloseCurrentLayer();
    main->GIS->SetCS(TGIS_CSFactory::ByEPSG(6677));
    ClearAllDataCommand();
    EXPECT_TRUE(main->GIS->IsEmpty());

    // The next sheet, elsewhere in zone II: the map is in its system, and shows it.
    TGIS_Layer* next = open(QStringLiteral("next"), 6670, 40000, 30000);
    ASSERT_TRUE(next);
    ASSERT_TRUE(main->GIS->CS());
    EXPECT_EQ(main->GIS->CS()->EPSG(), 6670);
    main->GIS->FullExtent();
    const TGIS_Extent shown = main->GIS->VisibleExtent();
    EXPECT_TRUE(shown.XMin <= 40000 && shown.XMax >= 41000 && shown.YMin <= 30000 && shown.YMax >= 31000)
        << "shown " << shown.XMin << "," << shown.YMin << " " << shown.XMax << "," << shown.YMax;
    EXPECT_GT(inked(), 200) << "the map shows the layer";
}

} // namespace
