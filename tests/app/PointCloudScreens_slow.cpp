// Pictures of point clouds in the real viewer and legend: a LAS file opened as
// a layer, and a smart project of it at 1:400 (the detailed layer) and 1:600
// (the voxel overview). The pictures are written to <build>/screenshots (run
// under xvfb-run with QT_QPA_PLATFORM=xcb for the real window system) and
// checked on pixel samples.
#include "app/AddLayerFromFile.h"

#include "app/AppTestSupport.h"
#include "kernel/LasTestWriter.h"

#include "kernel/GisLayerLAS.h"
#include "kernel/GisParams.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisControlLegend.h"
#include "kernel/widgets/GisProject.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "support/ViewerTestDriver.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/SettingsFrm.h"
#include "shared/brevant_header.h"
#include "support/TestSupport.h"
#include "support/ViewerScreens.h"
#include "views/CreateLIDARProjectFrm.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Draws one generated LAS hill in two ways and judges each picture by counting pixels of an exact
// colour. The hill is written into the temporary folder, added to the viewer as a plain layer and
// photographed, then named in a smart project that is written, opened and photographed at two
// scales. Both halves use the same LAS file, so the plain layer is deleted before the project
// opens, and its green cannot mix into the later counts.
struct CloudScreens : LayerScreensFixture {
    void SetUp() override
    {
        LayerScreensFixture::SetUp();
        GisInstallProjectOpener();
    }

    // A hill of points: a 60 m disc, heights falling off from the centre.
    QString hill(const QString& name)
    {
        lastest::Layout s;
        s.format = 2;
        QList<lastest::Pt> pts;
        for (int y = -30; y <= 30; ++y)
            for (int x = -30; x <= 30; ++x) {
                // The rim is kept: x = 18, y = 24 gives 324 + 576 = 900, which is not above 900,
                // and line by line the height falls from 30 at the centre to 0 there.
                if (x * x + y * y > 900)
                    continue;
                lastest::Pt p;
                p.x = 1000 + x;
                p.y = 2000 + y;
                p.z = 30 - std::sqrt(double(x * x + y * y));
                p.r = 65535;
                pts << p;
            }
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(lastest::write(s, pts));
        return path;
    }


    // The masks drop the alpha byte, so only red, green and blue are compared. The match is exact:
    // a pixel blended with its background does not count.
    static int count(const QImage& img, QRgb rgb)
    {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += (img.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF);
        return n;
    }
};

TEST_F(CloudScreens, AnOpenedCloudAndItsSmartProjectByScale)
{
    ViewerTestDriver drive(viewer);
    drive.SetOnePixelPerUnit(400, TGIS_Point(800, 1800));
    viewer.show();

    settings->cmbLASOpenmode->setCurrentIndex(2);
    const QString file = hill(QStringLiteral("hill.las"));
    const AddLayerResult r = AddLayerFromFile(viewer, &legend, nullptr, file);
    ASSERT_EQ(r.layers.size(), 1);
    auto* las = static_cast<TGIS_LayerLAS*>(r.layers.first());
    // The points themselves are stored red, so green pixels in the picture can only come from this
    // marker colour.
    las->Params().Marker.Color = GisColorFromRGB(0, 120, 0);
    las->Params().SetAsText(QStringLiteral("Marker.SmartSize"), QStringLiteral("SIZE:2px"));
    viewer.SetVisibleExtent(TGIS_Extent(950, 1950, 1050, 2050));
    viewer.InvalidateWholeMap();
    QImage map = shoot(drive, QStringLiteral("pointcloud_layer"));
    // 0x007800 is the marker colour again, since 120 is 0x78.
    EXPECT_EQ(map.pixel(viewer.MapToScreen(TGIS_Point(1000, 2000))) & 0xFFFFFF, 0x007800u);
    // This point is 40 units left of and 40 below the centre, about 57 away, so it lies inside the
    // visible extent but beyond the 30-unit radius.
    EXPECT_NE(map.pixel(viewer.MapToScreen(TGIS_Point(960, 1960))) & 0xFFFFFF, 0x007800u); // outside the disc
    // The disc holds about 2800 points (pi times 30 squared), so the limit asks for less than one
    // pixel a point.
    EXPECT_GT(count(map, qRgb(0, 120, 0)), 2000);
    viewer.Delete(las);

    TLidarProjectRequest req;
    req.Files = {file};
    req.SizeDetails = QStringLiteral("SIZE:2px");
    req.SmartSizeDetails = QStringLiteral("SIZE:2px");
    // Opaque red for the detailed layer and opaque blue for the overview: the colour alone tells
    // which of the two was drawn.
    req.ColorDetails = QStringLiteral("ARGB:FFFF0000");
    req.ColorWide = QStringLiteral("ARGB:FF0000FF");
    const QString project = dir.filePath(QStringLiteral("hill.ttkproject"));
    QString error;
    ASSERT_TRUE(WriteLidarSmartProject(req, project, &error)) << error.toStdString();
    ASSERT_TRUE(viewer.Open(project, &error)) << error.toStdString();
    viewer.SetVisibleExtent(TGIS_Extent(950, 1950, 1050, 2050));
    // The extent places the view and the scale then sets its zoom. In the other order the extent
    // would replace the scale.
    viewer.SetScaleAsFloat(1.0 / 400);
    map = shoot(drive, QStringLiteral("pointcloud_project_400"));
    EXPECT_GT(count(map, qRgb(255, 0, 0)), 1000);
    EXPECT_EQ(count(map, qRgb(0, 0, 255)), 0);
    viewer.SetScaleAsFloat(1.0 / 600);
    map = shoot(drive, QStringLiteral("pointcloud_project_600"));
    // The zero counts matter as much as the others: they show that the layers take turns between
    // 1:400 and 1:600 and do not overlap.
    EXPECT_EQ(count(map, qRgb(255, 0, 0)), 0);
    EXPECT_GT(count(map, qRgb(0, 0, 255)), 100);
}

} // namespace
