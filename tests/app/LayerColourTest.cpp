// A line layer opened from a file, on the real main window: its random colour
// stands out from the map's background (each screen colour of the options), and the layer properties' line tab, its preview
// and the map show that one colour; the sub window draws it in that colour too,
// whole and centred after 全体.
#include "app/AddLayerFromFile.h"
#include "app/AppTestSupport.h"
#include "app/MainFrm.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisRenderer.h"
#include "kernel/widgets/GisControlLegend.h"
#include "kernel/widgets/GisControlLegendParams.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/widgets/TColorBox.h"
#include "shared/SettingsFrm.h"
#include "shared/brevantLib.h"
#include "views/SubFrm.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QPushButton>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <map>
#include <string>

#include <gtest/gtest.h>

namespace {

// A shapefile of three roads across a 100 x 100 square, written with GDAL.
bool writeRoads(const QString& path)
{
    GDALAllRegister();
    GDALDriverH drv = GDALGetDriverByName("ESRI Shapefile");
    GDALDatasetH ds = drv ? GDALCreate(drv, path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr;
    if (!ds)
        return false;
    OGRLayerH layer = GDALDatasetCreateLayer(ds, "roads", nullptr, wkbLineString, nullptr);
    bool ok = layer != nullptr;
    for (const char* wkt : {"LINESTRING (0 10,100 10)", "LINESTRING (0 50,100 50)", "LINESTRING (50 0,50 100)"}) {
        if (!ok)
            break;
        OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        OGRGeometryH g = nullptr;
        char* p = const_cast<char*>(wkt);
        OGR_G_CreateFromWkt(&p, nullptr, &g);
        OGR_F_SetGeometryDirectly(f, g);
        ok = OGR_L_CreateFeature(layer, f) == OGRERR_NONE;
        OGR_F_Destroy(f);
    }
    GDALClose(ds);
    return ok;
}

// The colour most pixels of the picture have that are not its background.
QRgb mostUsedColour(const QImage& picture, QRgb background = 0xffffffffu)
{
    std::map<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb c = picture.pixel(x, y) | 0xff000000u;
            if (c != (background | 0xff000000u))
                ++counts[c];
        }
    QRgb best = 0xffffffffu;
    int most = 0;
    for (const auto& [c, n] : counts)
        if (n > most) {
            best = c;
            most = n;
        }
    return best;
}

std::string rgb(QRgb c)
{
    return QStringLiteral("%1,%2,%3").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)).toStdString();
}

struct LayerColour : MainWindowFixture {};

TEST_F(LayerColour, ANewLineLayerShowsOneColourThatStandsOutFromTheMapInItsPropertiesAndOnTheMap)
{
    const QString roads = dir.filePath(QStringLiteral("roads.shp"));
    ASSERT_TRUE(writeRoads(roads));
    driver->SetOnePixelPerUnit(200);
    // The options' screen colours: black, white, silver, navy.
    const QRgb screens[] = {qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(192, 192, 192), qRgb(0, 0, 100)};
    // Random colours: several layers on each background, each its own draw.
    for (int round = 0; round < 12; ++round) {
        const QRgb screen = screens[round % 4];
        SCOPED_TRACE(rgb(screen));
        main->GIS->Close();
        main->GIS->SetColor(GisColorFromRGB(qRed(screen), qGreen(screen), qBlue(screen)));
        const AddLayerResult r = AddLayerFromFile(*main->GIS, main->GIS_ControlLegendLayer, nullptr, roads);
        ASSERT_FALSE(r.failed) << r.error.toStdString();
        auto* layer = dynamic_cast<TGIS_LayerVector*>(r.layers.value(0));
        ASSERT_TRUE(layer);
        main->GIS->FullExtent();
        const QRgb line = GisToQColor(layer->Params().Line.Color.Value).rgb() | 0xff000000u;
        auto lightness = [](QRgb c) { return 0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c); };
        EXPECT_GE(std::abs(lightness(line) - lightness(screen)), 55.0) << rgb(line) << " is hardly seen";
        // Many more draws on this background: none is almost the background's lightness.
        if (round < 4)
            for (int draw = 0; draw < 400; ++draw) {
                const QRgb c = GisToQColor(RandomColor()).rgb();
                ASSERT_GE(std::abs(lightness(c) - lightness(screen)), 55.0) << rgb(c) << " is hardly seen";
            }

        const QRgb onMap = mostUsedColour(driver->Grab(), screen);
        EXPECT_EQ(rgb(onMap), rgb(line)) << "the map";

        TGIS_ControlLegendParamsDialog* dialog = main->GIS_ControlLegendLayer->ShowParamsDialog(layer);
        ASSERT_TRUE(dialog);
        auto* box = dialog->findChild<TColorBox*>(QStringLiteral("cbLineColor"));
        ASSERT_TRUE(box);
        EXPECT_EQ(rgb(box->selected().rgb()), rgb(line)) << "the line tab";
        EXPECT_EQ(rgb(mostUsedColour(dialog->PreviewImage())), rgb(line)) << "the preview";
        dialog->close();
        delete dialog;
    }
}

TEST_F(LayerColour, TheSubWindowDrawsItsLayersInTheirColourAndWholeAfterFullExtent)
{
    const QString roads = dir.filePath(QStringLiteral("roads.shp"));
    ASSERT_TRUE(writeRoads(roads));
    auto settings = std::make_unique<TfrmSettings>();
    ShowSubForm(1);
    ASSERT_TRUE(frmSub);
    frmSub->resize(700, 500);
    frmSub->show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(frmSub->OpenFile(roads));
    auto* layer = dynamic_cast<TGIS_LayerVector*>(frmSub->GISSub->Layer(0));
    ASSERT_TRUE(layer);
    const QRgb line = GisToQColor(layer->Params().Line.Color.Value).rgb() | 0xff000000u;
    ViewerTestDriver sub(*frmSub->GISSub);
    sub.Grab();
    // A window wider and one taller than the map, each zoomed in first as a user
    // does before going back to the whole: the roads reach the map's edges, and
    // every edge of them shows, the map in the middle.
    for (const QSize size : {QSize(1100, 600), QSize(600, 800)}) {
        SCOPED_TRACE(size.width());
        frmSub->resize(size);
        QCoreApplication::processEvents();
        frmSub->GISSub->SetZoom(frmSub->GISSub->Zoom() * 4);
        sub.Grab();
        frmSub->btnFull->click();
        const QImage shot = sub.Grab();
        EXPECT_EQ(rgb(mostUsedColour(shot)), rgb(line)) << "drawn pale";
        QRect drawn;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if ((shot.pixel(x, y) | 0xff000000u) != 0xffffffffu)
                    drawn |= QRect(x, y, 1, 1);
        ASSERT_FALSE(drawn.isEmpty());
        EXPECT_TRUE(drawn.adjusted(-1, -1, 1, 1).intersected(shot.rect()) == drawn.adjusted(-1, -1, 1, 1))
            << "cut at the edge: " << drawn.left() << "," << drawn.top() << " " << drawn.width() << "x"
            << drawn.height() << " in " << shot.width() << "x" << shot.height();
        EXPECT_NEAR(drawn.left(), shot.width() - 1 - drawn.right(), 3);
        EXPECT_NEAR(drawn.top(), shot.height() - 1 - drawn.bottom(), 3);
        EXPECT_GT(std::max(drawn.width(), drawn.height()), std::min(shot.width(), shot.height()) * 9 / 10);
    }
    ShowSubForm(0);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
