// Point clouds opened as layers: the options' mode gives the path suffix, the
// marker takes the options' smart size; a truncated file opens with a
// warning; a LAZ file gives one warning naming it and opens nothing.
#include "app/AddLayerFromFile.h"

#include "app/AppTestSupport.h"
#include "kernel/LasTestWriter.h"

#include "kernel/GisLayerLAS.h"
#include "kernel/GisParams.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisControlLegend.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "support/ViewerTestDriver.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/SettingsFrm.h"
#include "shared/brevant_header.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test writes a small cloud with cloud(), sets the options form, opens the file through
// AddLayerFromFile and checks the layer and the messages the fixture recorded.
struct LasFixture : LayerFileFixture {
    // Writes 20 points to a file of that name in the test's directory and returns its path. The
    // last cut bytes are left off, and the default 0 keeps the file whole.
    QString cloud(const QString& name, qint64 cut = 0)
    {
        lastest::Layout s;
        s.format = 3;
        QList<lastest::Pt> pts;
        for (int i = 0; i < 20; ++i) {
            // The points run along a diagonal from (100, 200) to (119, 219), so the drawing test
            // can look for the one at (110, 210).
            lastest::Pt p;
            p.x = 100 + i;
            p.y = 200 + i;
            pts << p;
        }
        QByteArray bytes = lastest::write(s, pts);
        bytes.chop(cut);
        const QString path = dir.filePath(name);
        // The local QFile closes when cloud() returns, so the bytes are on disk before the opener
        // reads them.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
};

TEST_F(LasFixture, TheOptionsChooseTheModeAndTheSmartSize)
{
    // An empty or unreadable smart size falls back to SIZE:1px, as the second and third rows
    // expect.
    struct Case {
        int mode;
        const char* smart;
        const char* suffix;
        const char* wantSmart;
    } cases[] = {
        {0, "SIZE:2m", "?pc", "SIZE:2m"},
        {1, "", "?pcf", "SIZE:1px"},
        {2, "nonsense", "", "SIZE:1px"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        settings->cmbLASOpenmode->setCurrentIndex(c.mode);
        settings->editLASSmartSize->setText(QString::fromLatin1(c.smart));
        // The viewer keeps the layers of the earlier rows, so each mode gets a file name of its
        // own: c0.las, c1.las, c2.las.
        const QString file = cloud(QStringLiteral("c%1.las").arg(c.mode));
        const AddLayerResult r = AddLayerFromFile(viewer, nullptr, nullptr, file);
        ASSERT_FALSE(r.failed) << r.error.toStdString();
        ASSERT_EQ(r.layers.size(), 1);
        auto* las = dynamic_cast<TGIS_LayerLAS*>(r.layers.first());
        ASSERT_TRUE(las);
        EXPECT_EQ(las->Path(), file + QString::fromLatin1(c.suffix));
        EXPECT_EQ(las->PointCount(), 20);
        EXPECT_EQ(las->CodePage(), 932);
        // The plain size stays at one pixel even in the row that asks for 2m: the option reaches
        // SmartSize only.
        EXPECT_EQ(las->Params().Marker.Size.AsText(), QStringLiteral("SIZE:1px"));
        EXPECT_EQ(las->Params().Marker.SmartSize.AsText(), QString::fromLatin1(c.wantSmart));
        EXPECT_TRUE(las->Params().Marker.ShowLegend);
    }
    EXPECT_TRUE(messages.messages().isEmpty()) << messages.texts().join('\n').toStdString();
}

TEST_F(LasFixture, TheLegendListsACloudAndTheViewerDrawsIt)
{
    settings->cmbLASOpenmode->setCurrentIndex(2);
    TGIS_ControlLegend legend;
    legend.SetGIS_Viewer(&viewer);
    legend.resize(200, 300);
    legend.show();
    viewer.show();
    const AddLayerResult r = AddLayerFromFile(viewer, &legend, nullptr, cloud(QStringLiteral("shown.las")));
    ASSERT_EQ(r.layers.size(), 1);
    auto* las = static_cast<TGIS_LayerLAS*>(r.layers.first());
    las->Params().Marker.Color = GisColorFromRGB(200, 0, 0);
    // Both sizes are set, so the painted points are 3 pixels wide whichever of the two the drawing
    // uses.
    las->Params().SetMarkerSizeAsText(QStringLiteral("SIZE:3px"));
    las->Params().SetAsText(QStringLiteral("Marker.SmartSize"), QStringLiteral("SIZE:3px"));
    legend.Update();
    viewer.InvalidateWholeMap();
    ViewerTestDriver driver(viewer);
    const QImage shot = driver.Grab();
    // The full extent shows the whole cloud: its points are painted in the layer's colour.
    int red = 0;
    // The mask drops the alpha byte; 0xC80000 is the colour (200, 0, 0) set above.
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            red += (shot.pixel(x, y) & 0xFFFFFF) == 0xC80000u;
    // More red pixels than the 20 points shows that points are painted wider than one pixel.
    EXPECT_GT(red, 20);
    const QPoint p = viewer.MapToScreen(TGIS_Point(110, 210));
    EXPECT_EQ(shot.pixel(p) & 0xFFFFFF, 0xC80000u);
}

TEST_F(LasFixture, ATruncatedFileOpensWithAWarningAndLazIsNamed)
{
    settings->cmbLASOpenmode->setCurrentIndex(2);
    // Ten bytes are less than one point record, so only the last point is lost and 19 of 20
    // remain.
    const QString cut = cloud(QStringLiteral("cut.las"), 10);
    const AddLayerResult r = AddLayerFromFile(viewer, nullptr, nullptr, cut);
    ASSERT_EQ(r.layers.size(), 1);
    EXPECT_EQ(static_cast<TGIS_LayerLAS*>(r.layers.first())->PointCount(), 19);
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_TRUE(messages.messages().first().text.contains(QStringLiteral("途中で切れています")));

    messages.clear();
    // The content is an ordinary LAS cloud; the extension alone makes the opener treat it as LAZ.
    const QString laz = cloud(QStringLiteral("packed.laz"));
    const AddLayerResult z = AddLayerFromFile(viewer, nullptr, nullptr, laz);
    EXPECT_TRUE(z.layers.isEmpty());
    // The one layer is the truncated cloud opened above.
    EXPECT_EQ(viewer.LayerCount(), 1);
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_TRUE(messages.messages().first().text.contains(laz));
    EXPECT_TRUE(messages.messages().first().text.contains(QStringLiteral("LAZ 点群")));
}

} // namespace
