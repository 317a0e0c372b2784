// View to raster on an offscreen viewer: the size rule, JPEG and TIFF
// outputs read back through GDAL (size and extent), the type deciding the format
// whatever the extension, world files replaced, and the refusals that leave no
// file (no second layer, an open layer's own file, a size that cannot be drawn).
#include "views/View2RasterFrm.h"

#include "kernel/GisLayerPixel.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisRenderJob.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/widgets/TRadioGroup.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/Patience.h"
#include "views/MainLinkStub.h"

namespace {

// Reads at most n bytes, enough for a format's signature. A file that cannot be opened gives an
// empty array, which differs from any signature or content expected here.
QByteArray head(const QString& path, int n = 4)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
}

// Each test starts with one closed parcel of 400 x 200 units, from (1000, 500) to (1400, 700), in
// a viewer of 300 x 200 pixels. The parcel is twice as wide as high, so an image of its extent has
// half as many rows as columns.
struct View2Raster : ::testing::Test {
    QTemporaryDir dir;
    platform::ScopedMessageFake messages;
    TGIS_ViewerWnd viewer;

    void SetUp() override
    {
        viewer.resize(300, 200);
        auto layer = std::make_unique<TGIS_LayerVector>();
        layer->SetName(QStringLiteral("parcels"));
        TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Polygon);
        // The points that follow go into this part, so it has to be added before them.
        s->AddPart();
        for (const TGIS_Point& p : {TGIS_Point(1000, 500), TGIS_Point(1400, 500), TGIS_Point(1400, 700),
                                    TGIS_Point(1000, 700), TGIS_Point(1000, 500)})
            s->AddPoint(p);
        // The viewer takes ownership; the local pointer is empty afterwards.
        viewer.Add(std::move(layer));
        viewer.FullExtent();
    }
    // The image as GDAL places it (the pixel layer reads its world file).
    std::unique_ptr<TGIS_LayerPixel> read(const QString& path)
    {
        auto px = std::make_unique<TGIS_LayerPixel>();
        px->SetPath(path);
        // A failed open is reported without leaving the function: the ASSERT macros return without
        // a value and cannot be used where a layer must be returned.
        EXPECT_TRUE(px->Open()) << px->LastError().toStdString();
        return px;
    }
    // The path is just set on the layer and no file is opened, so it need not exist. It serves two
    // checks: a layer's own file may not be the target, and an empty output name is derived from
    // this second layer.
    void addSecondLayer(const QString& path)
    {
        auto layer = std::make_unique<TGIS_LayerVector>();
        layer->SetName(QStringLiteral("second"));
        layer->SetPath(path);
        viewer.Add(std::move(layer));
    }
};

} // namespace

TEST_F(View2Raster, HeightFollowsTheExtentsAspect)
{
    // Height is width times the extent's height over its width, rounded to the nearest pixel: 2048
    // x 200 / 400 = 1024, 1000 x 100 / 300 = 333.3 gives 333, and 100 x 200 / 300 = 66.7 gives 67.
    // An extent without width gives 0 and no division.
    EXPECT_EQ(View2RasterHeight(2048, TGIS_Extent(0, 0, 400, 200)), 1024);
    EXPECT_EQ(View2RasterHeight(1000, TGIS_Extent(0, 0, 300, 100)), 333);
    EXPECT_EQ(View2RasterHeight(100, TGIS_Extent(0, 0, 300, 200)), 67);
    EXPECT_EQ(View2RasterHeight(100, TGIS_Extent(0, 0, 0, 200)), 0);
}

TEST_F(View2Raster, JpegAndTiffOutputsAreReadBackWithTheirSizeAndExtent)
{
    const TGIS_Extent extent(1000, 500, 1400, 700);
    struct Case {
        const char* type;
        const char* name;
        const char* world;
        // The first bytes of the format. The lengths are passed explicitly because the TIFF
        // signature ends in a zero byte, which would be lost if the text were taken as a C string.
        QByteArray magic;
        const char* sameWorldAs; // a world file GDAL does not look for: compared with another
    };
    // The order matters: the last row compares its world file with map.tfw, which the row before
    // it writes. The type is accepted with a leading dot and in capitals.
    const Case cases[] = {
        {"jpg", "map.jpg", "map.jgw", QByteArray("\xFF\xD8\xFF", 3), nullptr},
        {".JPG", "upper.jpg", "upper.jgw", QByteArray("\xFF\xD8\xFF", 3), nullptr},
        {"tif", "map.tif", "map.tfw", QByteArray("II*\0", 4), nullptr},
        // The type decides the format; the path stays as given.
        {"tif", "tiff-content.jpg", "tiff-content.tfw", QByteArray("II*\0", 4), "map.tfw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = dir.filePath(QString::fromLatin1(c.name));
        // An old world file beside the target would misplace the new image.
        QFile old(dir.filePath(QString::fromLatin1(c.world)));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // These six lines give one unit per pixel with the first pixel centred on 0, 0, far from
        // the parcel, so a leftover file would fail the extent checks below.
        old.write("1\r\n0\r\n0\r\n-1\r\n0\r\n0\r\n");
        old.close();
        QString written;
        // 400 pixels across 400 units make one unit per pixel, and the height follows as 200. The
        // old world file is replaced without a question, as the message check at the end of the
        // test confirms.
        ASSERT_EQ(ExportViewToRaster(out, viewer, extent, QString::fromLatin1(c.type), 96, 400, &written), 0)
            << messages.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(written, out);
        EXPECT_EQ(head(out, c.magic.size()), c.magic);
        ASSERT_TRUE(QFile::exists(dir.filePath(QString::fromLatin1(c.world))));
        // Both TIFF rows use the same extent and width, so their world files must agree byte for
        // byte; 200 bytes are ample for six short lines.
        if (c.sameWorldAs) {
            EXPECT_EQ(head(dir.filePath(QString::fromLatin1(c.world)), 200),
                      head(dir.filePath(QString::fromLatin1(c.sameWorldAs)), 200));
            continue;
        }
        // The extent comes back through the world file, so the size and the placement are checked
        // together.
        const auto px = read(out);
        EXPECT_EQ(px->BitmapWidth(), 400);
        EXPECT_EQ(px->BitmapHeight(), 200);
        EXPECT_NEAR(px->Extent().XMin, 1000, 1e-6);
        EXPECT_NEAR(px->Extent().XMax, 1400, 1e-6);
        EXPECT_NEAR(px->Extent().YMin, 500, 1e-6);
        EXPECT_NEAR(px->Extent().YMax, 700, 1e-6);
    }
    // The TIFF is placed by its world file alone: GDAL finds no placement or
    // system in the file itself, and follows a world file edited afterwards.
    auto gdalinfo = [](const QString& path) {
        QProcess p;
        p.start(QStringLiteral("gdalinfo"), {path});
        // The wait is bounded, so a tool that hangs or is not installed fails the test instead of
        // blocking it.
        EXPECT_TRUE(p.waitForFinished(testsupport::kPatienceMs));
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    const QString tif = dir.filePath(QStringLiteral("map.tif"));
    QFile world(dir.filePath(QStringLiteral("map.tfw")));
    ASSERT_TRUE(world.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A world file names the centre of the upper left pixel, while gdalinfo prints its outer
    // corner. With one unit per pixel the corner lies half a unit away: 5000.5 - 0.5 = 5000 and
    // 3999.5 + 0.5 = 4000.
    world.write("1\r\n0\r\n0\r\n-1\r\n5000.5\r\n3999.5\r\n");
    world.close();
    const QString moved = gdalinfo(tif);
    EXPECT_TRUE(moved.contains(QStringLiteral("Upper Left  (    5000.000,    4000.000)"))) << moved.toStdString();
    EXPECT_FALSE(moved.contains(QStringLiteral("Coordinate System is"))) << moved.toStdString();
    // Without the world file the image has no origin left, which shows that the TIFF carries none
    // in its own tags.
    QFile::remove(dir.filePath(QStringLiteral("map.tfw")));
    const QString bare = gdalinfo(tif);
    EXPECT_FALSE(bare.contains(QStringLiteral("Origin ="))) << bare.toStdString();
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(View2Raster, RefusalsLeaveNoFile)
{
    const TGIS_Extent extent(1000, 500, 1400, 700);
    // No output name and a single layer.
    EXPECT_EQ(ExportViewToRaster(QString(), viewer, extent, QStringLiteral("jpg"), 96, 400), -1);
    EXPECT_EQ(messages.texts().last(), QStringLiteral("図形が読み込まれていません"));
    // A size that cannot be drawn.
    const QString out = dir.filePath(QStringLiteral("none.jpg"));
    // Width 0 makes the height 0 as well. The call returns -1, and neither the image nor its world
    // file may be left behind.
    EXPECT_EQ(ExportViewToRaster(out, viewer, extent, QStringLiteral("jpg"), 96, 0), -1);
    EXPECT_EQ(messages.texts().last(), QStringLiteral("画像作成中にエラーになりました\r適切なサイズ設定でお願いします"));
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("none.jgw"))));
    // An open layer's own file is never written over.
    const QString photo = dir.filePath(QStringLiteral("photo.jpg"));
    QFile f(photo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // No image at all, just a marker: these four bytes must survive both attempts below.
    f.write("keep");
    f.close();
    addSecondLayer(photo);
    EXPECT_EQ(ExportViewToRaster(photo, viewer, extent, QStringLiteral("jpg"), 96, 400), -1);
    EXPECT_EQ(messages.texts().last(), QStringLiteral("出力先は読み込み中のレイヤーのファイルです"));
    // The derived name is that same file: refused too.
    EXPECT_EQ(ExportViewToRaster(QString(), viewer, extent, QStringLiteral("jpg"), 96, 400), -1);
    EXPECT_EQ(head(photo), QByteArray("keep"));
    // The world file belongs to the same output, so the refusal has to come before it is written
    // too.
    EXPECT_FALSE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).contains(QStringLiteral("photo.jgw")));
}

TEST_F(View2Raster, TheDerivedNameAsksBeforeItReplacesAFile)
{
    const TGIS_Extent extent(1000, 500, 1400, 700);
    const QString shp = dir.filePath(QStringLiteral("roads.shp"));
    // With an empty output name the second layer's path supplies folder and base name, and the
    // type supplies the extension: roads.shp becomes roads.tif.
    addSecondLayer(shp);
    const QString derived = dir.filePath(QStringLiteral("roads.tif"));
    QString written;
    ASSERT_EQ(ExportViewToRaster(QString(), viewer, extent, QStringLiteral("tif"), 96, 200, &written), 0);
    EXPECT_EQ(written, derived);
    EXPECT_TRUE(messages.texts().isEmpty()) << "a new file needs no question";
    // Up to 1 MiB is read. The image is 200 x 100 pixels, so this covers the whole file and the
    // later comparison is of full contents.
    const QByteArray first = head(derived, 1 << 20);
    messages.answer(platform::MsgButton::No);
    // -2 means that the user said No, as distinct from -1 for a refusal. The width differs from
    // the first run's 200, so an overwrite would show.
    EXPECT_EQ(ExportViewToRaster(QString(), viewer, extent, QStringLiteral("tif"), 96, 100), -2);
    EXPECT_EQ(messages.texts().last(), QStringLiteral("指定のファイル名は既に存在しているようです。\rそのまま上書き保存しますか？"));
    EXPECT_EQ(head(derived, 1 << 20), first);
    messages.answer(platform::MsgButton::Yes);
    EXPECT_EQ(ExportViewToRaster(QString(), viewer, extent, QStringLiteral("tif"), 96, 100), 0);
    // 100 columns instead of 200 prove that Yes really replaced the file.
    EXPECT_EQ(read(derived)->BitmapWidth(), 100);
}

TEST_F(View2Raster, TheWindowReportsCompletionOnlyAfterASuccess)
{
    // The window is handed no viewer; the link tells it which one to work on, so it is set up
    // before the window.
    MainLinkStub link(&viewer);
    TfrmView2Raster form;
    form.editPixcelWidth->setText(QStringLiteral("300"));
    // Index 1 takes the extent of the layer chosen in the box, not that of the view. The height
    // therefore follows the parcel: 300 x 200 / 400 = 150.
    form.radiogrpExtent->setItemIndex(1);
    ASSERT_EQ(form.cmbTargetLayer->count(), 1);
    EXPECT_EQ(form.cmbTargetLayer->itemText(0), QStringLiteral("parcels"));

    const QString out = dir.filePath(QStringLiteral("w.jpg"));
    form.editOutFname->setText(out);
    EXPECT_EQ(form.Execute(), 0);
    EXPECT_EQ(messages.texts().last(), QStringLiteral("処理完了"));
    EXPECT_EQ(read(out)->BitmapWidth(), 300);
    EXPECT_EQ(read(out)->BitmapHeight(), 150) << "the layer's extent, 400 x 200";

    // The successful run has left its completion text in the list; without clearing it the checks
    // for its absence would fail.
    messages.clear();
    form.editPixcelWidth->setText(QStringLiteral("abc"));
    EXPECT_NE(form.Execute(), 0);
    EXPECT_FALSE(messages.texts().contains(QStringLiteral("処理完了")));
    form.editPixcelWidth->setText(QStringLiteral("0"));
    EXPECT_NE(form.Execute(), 0);
    EXPECT_FALSE(messages.texts().contains(QStringLiteral("処理完了")));
    // This name has no layer behind it in the viewer. The width goes back to a valid 300 so that
    // the layer is the one reason left for the failure.
    form.cmbTargetLayer->addItem(QStringLiteral("nothing"));
    form.cmbTargetLayer->setCurrentIndex(1);
    form.editPixcelWidth->setText(QStringLiteral("300"));
    EXPECT_NE(form.Execute(), 0);
    EXPECT_EQ(messages.texts().last(), QStringLiteral("指定のレイヤーnothingはベクトルではありません"));
}

TEST_F(View2Raster, ADerivedNameIsShownWhileItIsWrittenAndTheRunEndsDone)
{
    MainLinkStub link(&viewer);
    addSecondLayer(dir.filePath(QStringLiteral("roads.shp")));
    TfrmView2Raster form;
    form.editPixcelWidth->setText(QStringLiteral("120"));
    QStringList shown;
    const QString derived = dir.filePath(QStringLiteral("roads.jpg"));
    // Called directly, the export passes its progress text to the callback. The list then holds
    // exactly one entry, so the text is given once and names the derived path.
    ASSERT_EQ(ExportViewToRaster(QString(), viewer, TGIS_Extent(1000, 500, 1400, 700), QStringLiteral("jpg"), 96,
                                 120, nullptr, [&](const QString& text) { shown << text; }),
              0);
    EXPECT_EQ(shown, QStringList{derived + QStringLiteral(" を作成しました")});
    // The window derives the same name. With the file still there its run would stop at the
    // overwrite question.
    QFile::remove(derived);
    QFile::remove(dir.filePath(QStringLiteral("roads.jgw")));

    EXPECT_EQ(form.Execute(), 0);
    EXPECT_TRUE(QFile::exists(derived));
    // The closing text has replaced the one about the created file in the status bar.
    EXPECT_EQ(form.StatusBar1->text(), QStringLiteral("処理完了."));
    EXPECT_EQ(messages.texts().last(), QStringLiteral("処理完了"));
}

TEST_F(View2Raster, ATurnedViewIsWrittenNorthUp)
{
    // The cast is not checked at run time; it holds because SetUp added a vector layer under this
    // name.
    auto* parcels = static_cast<TGIS_LayerVector*>(viewer.Get(QStringLiteral("parcels")));
    ASSERT_NE(parcels, nullptr);
    // A solid fill makes each point inside the parcel the same known colour.
    parcels->Params().Area.Color = GisColorFromRGB(200, 0, 0);
    // In radians, about 34 degrees: far enough that corners of an image drawn with the turn would
    // fall outside the parcel.
    viewer.SetRotationAngle(0.6);
    const QString out = dir.filePath(QStringLiteral("north.tif"));
    ASSERT_EQ(ExportViewToRaster(out, viewer, TGIS_Extent(1000, 500, 1400, 700), QStringLiteral("tif"), 96, 200), 0);
    EXPECT_DOUBLE_EQ(viewer.RotationAngle(), 0.6) << "the view stays turned";
    const auto px = read(out);
    ASSERT_EQ(px->BitmapWidth(), 200);
    // Every corner lies inside the parcel, which fills the extent.
    GisRenderSettings s;
    // The viewport is centred on the extent at half a pixel per unit: 400 x 200 units fill 200 x
    // 100 pixels, so one pixel of the file lands on one pixel of the drawing.
    s.View = GisViewport(QSize(200, 100), TGIS_Point(1200, 600), 0.5);
    GisRenderJob job(s);
    job.AddLayer(*px, GisRenderPass::Layer);
    const QImage drawn = job.Render().Image;
    // Three pixels in from each edge, to stay clear of the parcel's outline. If the turn had been
    // drawn into the image, background would show at the corners.
    for (const QPoint& p : {QPoint(3, 3), QPoint(196, 3), QPoint(3, 96), QPoint(196, 96)})
        EXPECT_EQ(QColor(drawn.pixel(p)), QColor(200, 0, 0)) << p.x() << "," << p.y();
}
