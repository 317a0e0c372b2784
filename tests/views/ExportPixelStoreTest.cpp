// Pixel-store export: the definition text before and after, the size rule, the
// safe output names, the extension table, and generated maps exported by all
// three targets of the window, read back as ".ttkps" layers with their pixels;
// existing outputs are skipped.
#include "views/ExportPixelStoreFrm.h"

#include "kernel/GisImageFile.h"
#include "kernel/GisLayerPixel.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisPixelStore.h"
#include "kernel/GisRenderJob.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/TextCodec.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/env.h"
#include "support/TestProgramFolder.h"

#include <QComboBox>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QTemporaryDir>

#include <optional>

#include <gtest/gtest.h>

#include "views/MainLinkStub.h"

namespace {

// A 200 x 100 image of two colour halves placed over (x0, 0)-(x0 + 200, 100).
QString writeImage(const QString& path, double x0, QColor left, QColor right)
{
    // Column and row line up with map units here: the image is 200 x 100 and each pixel covers one
    // unit, so column 150 ends up at x0 + 150.
    QImage img(200, 100, QImage::Format_RGB32);
    QPainter p(&img);
    p.fillRect(0, 0, 100, 100, left);
    p.fillRect(100, 0, 100, 100, right);
    // The painter is closed before the image is written, so nothing is still drawing on it when
    // its pixels are read.
    p.end();
    // Top left x, pixel width, rotation, top y, rotation, pixel height. The height is negative
    // because rows run downwards: row 0 starts at y = 100 and row 99 ends at y = 0.
    const std::array<double, 6> geo{x0, 1, 0, 100, 0, -1};
    QString error;
    EXPECT_TRUE(GisWriteTiffImage(img, path, &error, &geo)) << error.toStdString();
    return path;
}

// Reads a store back the way a user would see it: the definition file is opened as a layer and
// rendered into a 50 x 50 view centred on the wanted point, and pixel (25, 25) at the middle is
// returned. A store that does not open is reported, but the render still runs, so the colour check
// of the caller fails as well.
QColor storedPixel(const QString& ttkps, const TGIS_Point& at)
{
    TGIS_LayerPixelStoreSqlite layer;
    layer.SetPath(ttkps);
    EXPECT_TRUE(layer.Open()) << layer.LastError().toStdString();
    GisRenderSettings s;
    s.View = GisViewport(QSize(50, 50), at, 1.0);
    GisRenderJob job(s);
    job.AddLayer(layer, GisRenderPass::Layer);
    return job.Render().Image.pixelColor(25, 25);
}

// Compares channel by channel, leaving room for small shifts from encoding and resampling: 220
// against 209 passes, 220 against 207 does not. The colours the tests tell apart differ by at
// least 190 in some channel, so the tolerance cannot mix them up.
bool near(const QColor& a, const QColor& b, int tol = 12)
{
    return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
           std::abs(a.blue() - b.blue()) <= tol;
}

struct ExportPixelStoreFixture : ::testing::Test {
    QTemporaryDir dir;
    // Stands in for the message boxes, so Execute() runs through without a user. Tests read what
    // was shown from texts() and queue a reply with answer() before the run that asks.
    platform::ScopedMessageFake messages;

    // Empty until a test calls useProgramFolder(). Declared after dir, so it is torn down first,
    // while the directory it points to still exists.
    std::optional<testsupport::TestProgramFolder> folder;

    // The program folder (where the error list lands) is the test's own.
    void useProgramFolder() { folder.emplace(dir.path(), true); }
};

} // namespace

// The last argument switches between the two forms: false writes the full path of the SQLite file,
// true its bare name. An empty layer name falls back to the base name of the definition file. A
// given one changes the Layer line alone, and the SQLite name still follows the file.
TEST_F(ExportPixelStoreFixture, DefinitionTextBeforeAndAfterTheExport)
{
    const QString def = dir.filePath(QStringLiteral("air.ttkps"));
    const QString sqlite = dir.filePath(QStringLiteral("air.sqlite"));
    EXPECT_EQ(PixelStoreDefinitionText(def, QString(), false),
              QStringLiteral("\r\n[TatukGIS Layer]\r\nDialect=SQLITE\r\nENGINEOPTIONS=16\r\nLayer=air\r\nSqlite=") + sqlite
                  + QStringLiteral("\r\nStorage=PixelStore2\r\n"));
    EXPECT_EQ(PixelStoreDefinitionText(def, QStringLiteral("other"), true),
              QStringLiteral("\r\n[TatukGIS Layer]\r\nDialect=SQLITE\r\nENGINEOPTIONS=16\r\nLayer=other\r\n"
                             "Sqlite=air.sqlite\r\nStorage=PixelStore2\r\n"));
}

TEST_F(ExportPixelStoreFixture, SizeRuleAndSafeNames)
{
    // Each side is extent / pixel length / 2: 100 / 0.1 / 2 = 500 and 50 / 0.1 / 2 = 250. In the
    // next case 33 / 1 / 2 = 16.5 becomes 17. A pixel length of 0 gives an empty size instead of a
    // division by zero.
    EXPECT_EQ(PixelStoreImageSize(TGIS_Extent(0, 0, 100, 50), 0.1), QSize(500, 250));
    EXPECT_EQ(PixelStoreImageSize(TGIS_Extent(0, 0, 33, 10), 1.0), QSize(17, 5));
    EXPECT_EQ(PixelStoreImageSize(TGIS_Extent(0, 0, 100, 50), 0), QSize(0, 0));
    struct Case {
        const char* typed;
        const char* out;
    };
    // A name that starts with a digit gets a leading underscore and its hyphen turns into one too,
    // while a-b, starting with a letter, keeps its hyphen. The extension is brought to lower case
    // and the folder part stays as typed.
    for (const Case& c : {Case{"/d/12-3.ttkps", "/d/_12_3.ttkps"}, Case{"/d/a-b.ttkps", "/d/a-b.ttkps"},
                          Case{"/d/map.TTKPS", "/d/map.ttkps"}})
        EXPECT_EQ(PixelStoreOutputPath(QString::fromLatin1(c.typed)), QString::fromLatin1(c.out)) << c.typed;
}

// The extension picks the layer class whatever its case, as a.TIF shows. Each refused file returns
// null, and the final count of 1 shows that none of them leaves a layer behind in the viewer.
TEST_F(ExportPixelStoreFixture, ImageLayersByExtension)
{
    TGIS_ViewerWnd viewer;
    const QString tif = writeImage(dir.filePath(QStringLiteral("a.TIF")), 0, Qt::red, Qt::blue);
    QString error;
    TGIS_Layer* layer = AddImageLayer(viewer, tif, &error);
    ASSERT_NE(layer, nullptr) << error.toStdString();
    EXPECT_EQ(layer->ClassName(), QStringLiteral("TGIS_LayerTIFF"));
    // No x.ecw or x.sid was written to the folder, yet the reason names the format, so the answer
    // comes from the extension.
    EXPECT_EQ(AddImageLayer(viewer, dir.filePath(QStringLiteral("x.ecw")), &error), nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("ECW"))) << error.toStdString();
    EXPECT_EQ(AddImageLayer(viewer, dir.filePath(QStringLiteral("x.sid")), &error), nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("MrSID")));
    EXPECT_EQ(AddImageLayer(viewer, dir.filePath(QStringLiteral("notes.txt")), &error), nullptr);
    // Unlike the text file before it, this one has a type that is supported. It gives null because
    // there is nothing to open.
    EXPECT_EQ(AddImageLayer(viewer, dir.filePath(QStringLiteral("missing.jpg")), &error), nullptr);
    EXPECT_EQ(viewer.LayerCount(), 1);
}

TEST_F(ExportPixelStoreFixture, TheThreeTargetsWriteStoresWithTheMapsPixelsAndSkipWhatExists)
{
    useProgramFolder();

    // The main map: two coloured polygons side by side over (0, 0)-(200, 100).
    TGIS_ViewerWnd main;
    main.resize(200, 100);
    auto layer = std::make_unique<TGIS_LayerVector>();
    layer->SetName(QStringLiteral("blocks"));
    for (int i = 0; i < 2; ++i) {
        TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Polygon);
        s->AddPart();
        // The ring is closed by repeating its first point. For i = 1 it runs from x = 100 to x =
        // 200, so the two squares share the edge at x = 100.
        for (const TGIS_Point& p : {TGIS_Point(100 * i, 0), TGIS_Point(100 * i + 100, 0), TGIS_Point(100 * i + 100, 100),
                                    TGIS_Point(100 * i, 100), TGIS_Point(100 * i, 0)})
            s->AddPoint(p);
        s->Params().Area.Color = i == 0 ? GisColorFromRGB(220, 30, 30) : GisColorFromRGB(30, 30, 220);
        // No outline, so the stored pixels hold fill colours alone, also along the shared edge.
        s->Params().Area.OutlineWidth = TGIS_ParamSize::FromInt(0);
    }
    // The viewer takes ownership and the local pointer is null from here on, so the shapes have to
    // be complete by now.
    main.Add(std::move(layer));
    main.FullExtent();
    // Declared before the form, so the link to the map outlives it. The form itself is never
    // handed the viewer.
    MainLinkStub link(&main);

    TfrmExportPixelStore form;
    form.editPx1Length->setText(QStringLiteral("0.25"));
    form.cmbFormat->setCurrentIndex(1); // PNG
    // These two boxes are input. The similar editOutTileWidth checked below is filled by
    // Execute(): 200 / 0.25 / 2 = 400.
    form.editOutTileWidth2->setText(QStringLiteral("128"));
    form.editOutTileHeight2->setText(QStringLiteral("128"));

    // Target 0: the main map.
    const QString map = dir.filePath(QStringLiteral("map.ttkps"));
    form.radiogrpTarget->setItemIndex(0);
    form.editOutFname->setText(map);
    form.Execute();
    ASSERT_TRUE(QFile::exists(map)) << messages.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(messages.texts().last(), QStringLiteral("処理完了."));
    EXPECT_EQ(form.editOutTileWidth->text(), QStringLiteral("400")) << "200 m at 0.25 m, halved";
    {
        // The inner scope closes the definition file before storedPixel() opens the store.
        QFile f(map);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll().contains("\r\nSqlite=map.sqlite\r\n")) << "the file name alone after the export";
    }
    EXPECT_TRUE(near(storedPixel(map, TGIS_Point(50, 50)), QColor(220, 30, 30)));
    EXPECT_TRUE(near(storedPixel(map, TGIS_Point(150, 50)), QColor(30, 30, 220)));
    // The same export is run again with the output in place. The unchanged size of the SQLite
    // file, together with the status text, shows that the second run passed over it.
    const qint64 size = QFileInfo(dir.filePath(QStringLiteral("map.sqlite"))).size();
    form.Execute();
    EXPECT_TRUE(form.StatusBar1->text().startsWith(QStringLiteral("既に存在していたのでパスしました... map.ttkps")));
    EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("map.sqlite"))).size(), size);

    // Targets 1 and 2: two images side by side.
    const QString a = writeImage(dir.filePath(QStringLiteral("a.tif")), 0, QColor(250, 0, 0), QColor(0, 250, 0));
    // Starts at x = 200 where a.tif ends, so together they cover 0 to 400. The point (350, 50)
    // lies in the right half of b.tif and must be yellow.
    const QString b = writeImage(dir.filePath(QStringLiteral("b.tif")), 200, QColor(0, 0, 250), QColor(250, 250, 0));
    form.AddFiles({a, b});
    form.editPx1Length->setText(QStringLiteral("0.5"));
    const QString combined = dir.filePath(QStringLiteral("both.ttkps"));
    form.radiogrpTarget->setItemIndex(1);
    form.editOutFname->setText(combined);
    form.Execute();
    ASSERT_TRUE(QFile::exists(combined)) << messages.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(near(storedPixel(combined, TGIS_Point(50, 50)), QColor(250, 0, 0)));
    EXPECT_TRUE(near(storedPixel(combined, TGIS_Point(350, 50)), QColor(250, 250, 0)));

    const QString out = dir.filePath(QStringLiteral("each"));
    QDir().mkpath(out);
    // For this target the output box holds a folder, made beforehand, and each store takes the
    // base name of its image. (150, 50) is in the right half of a.tif, (250, 50) in the left half
    // of b.tif.
    form.radiogrpTarget->setItemIndex(2);
    form.editOutFname->setText(out);
    form.Execute();
    EXPECT_TRUE(near(storedPixel(out + QStringLiteral("/a.ttkps"), TGIS_Point(150, 50)), QColor(0, 250, 0)));
    EXPECT_TRUE(near(storedPixel(out + QStringLiteral("/b.ttkps"), TGIS_Point(250, 50)), QColor(0, 0, 250)));
    EXPECT_EQ(messages.texts().last(), QStringLiteral("処理完了."));
}

TEST_F(ExportPixelStoreFixture, CombinedFilesPassOverListedFilesOfATypeThatAddsNoLayer)
{
    // The main map has no layers, so the pixels checked below can only come from the listed image.
    TGIS_ViewerWnd main;
    MainLinkStub link(&main);
    TfrmExportPixelStore form;
    const QString a = writeImage(dir.filePath(QStringLiteral("a.tif")), 0, QColor(250, 0, 0), QColor(0, 250, 0));
    const QString note = dir.filePath(QStringLiteral("a.txt"));
    QFile nf(note);
    ASSERT_TRUE(nf.open(QIODevice::WriteOnly));
    nf.write("shot 2023");
    nf.close();
    // The text file goes first, so passing over it must not keep the image after it from being
    // loaded.
    form.AddFiles({note, a});
    form.editPx1Length->setText(QStringLiteral("0.5"));
    form.radiogrpTarget->setItemIndex(1);
    const QString combined = dir.filePath(QStringLiteral("one.ttkps"));
    form.editOutFname->setText(combined);
    form.Execute();
    ASSERT_TRUE(QFile::exists(combined)) << messages.texts().join(QLatin1Char('|')).toStdString();
    // The whole list is compared: the skipped text file causes no message of its own.
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("処理完了.")});
    EXPECT_TRUE(near(storedPixel(combined, TGIS_Point(150, 50)), QColor(0, 250, 0)));

    // A file of an image type that does not open still stops the run with its reason.
    messages.clear();
    // AddFiles() appends, so the list is now a.txt, a.tif and missing.jpg. Although a.tif would
    // load, the missing image keeps the whole combined store from being made.
    form.AddFiles({dir.filePath(QStringLiteral("missing.jpg"))});
    form.editOutFname->setText(dir.filePath(QStringLiteral("two.ttkps")));
    form.Execute();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("two.ttkps"))));
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_NE(messages.texts().first(), QStringLiteral("処理完了."));
}

TEST_F(ExportPixelStoreFixture, AnExtentThatIsNotANumberRefusesTheExport)
{
    TGIS_ViewerWnd main;
    MainLinkStub link(&main);
    TfrmExportPixelStore form;
    form.editOutFname->setText(dir.filePath(QStringLiteral("x.ttkps")));
    form.editExtentXMAX->setText(QStringLiteral("abc"));
    // No layers: the automatic set leaves the boxes as typed.
    EXPECT_EQ(form.ExportCurrentView(), -1);
    EXPECT_EQ(messages.texts().last(), QStringLiteral("全体の範囲を数値で入力してください"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x.ttkps"))));
    // XMAX still holds "abc", yet the message is now about the extension, so the output name is
    // checked before the extent.
    form.editOutFname->setText(dir.filePath(QStringLiteral("x.sqlite")));
    EXPECT_EQ(form.ExportCurrentView(), -1);
    EXPECT_EQ(messages.texts().last(), QStringLiteral("拡張子は「.ttkps」にする必要があります"));
}

TEST_F(ExportPixelStoreFixture, OneStorePerFileListsItsFailuresAndTheListIsFilledFromFiles)
{
    useProgramFolder();
    TGIS_ViewerWnd main;
    MainLinkStub link(&main);

    const QString a = writeImage(dir.filePath(QStringLiteral("a.tif")), 0, Qt::red, Qt::blue);
    const QString b = writeImage(dir.filePath(QStringLiteral("b.tif")), 0, Qt::green, Qt::blue);
    const QString c = writeImage(dir.filePath(QStringLiteral("c.tif")), 0, Qt::cyan, Qt::blue);
    // The list comes from a text file (replacing what was there), or from dropped files (appended).
    const QString list = dir.filePath(QStringLiteral("list.txt"));
    QFile lf(list);
    ASSERT_TRUE(lf.open(QIODevice::WriteOnly));
    // The line break at the end must not count as an empty third entry, which the count of 2 below
    // confirms.
    lf.write((a + "\r\n" + b + "\r\n").toUtf8());
    lf.close();
    TfrmExportPixelStore form;
    form.AddFiles({c});
    // The chooser answers the file dialog with the list file. It refers to a local of this test,
    // so the previous one is put back straight after the single read.
    auto previous = SetFileDialogChooser([&](const TFileDialogRequest&, QWidget*) { return QStringList{list}; });
    form.ReadListFromFile();
    SetFileDialogChooser(std::move(previous));
    // The c.tif added before the read is gone, otherwise the count would be 3.
    ASSERT_EQ(form.listFile->count(), 2);
    form.AddFiles({c});
    EXPECT_EQ(form.listFile->count(), 3);

    // b's store cannot be made: a SQLite file of that name is in the way.
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    QFile blocker(out + QStringLiteral("/b.sqlite"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("x");
    blocker.close();
    form.radiogrpTarget->setItemIndex(2);
    form.editOutFname->setText(out);
    form.editPx1Length->setText(QStringLiteral("1"));
    // Queued before the run because the question comes up inside Execute(). No declines the offer
    // to look at the error list.
    messages.answer(platform::MsgButton::No);
    form.Execute();
    EXPECT_TRUE(QFile::exists(out + QStringLiteral("/a.ttkps")));
    // c.tif comes after the failing b.tif in the list, so one failure does not end the run. For
    // b.tif no definition file is left behind either.
    EXPECT_TRUE(QFile::exists(out + QStringLiteral("/c.ttkps")));
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/b.ttkps")));
    EXPECT_TRUE(messages.texts().contains(QStringLiteral("1 件の処理エラーがあります\r確認しますか？")))
        << messages.texts().join(QLatin1Char('|')).toStdString();
    QFile errors(dir.filePath(QStringLiteral("_exportpixel_error.txt")));
    ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
    // The whole file is compared, so it holds exactly one line: the reason, a comma, the path of
    // the definition file that was not made, and a line break.
    EXPECT_EQ(platform::decodeCp932(errors.readAll()), // CP932, as the program's other reports
              QStringLiteral("エラーにより処理を中断しました,") + out + QStringLiteral("/b.ttkps\r\n"));
}

TEST_F(ExportPixelStoreFixture, AWholeSizeOfAnotherAspectOrATurnedViewIsDrawnInPlace)
{
    TGIS_ViewerWnd map;
    map.resize(200, 100);
    auto layer = std::make_unique<TGIS_LayerVector>();
    layer->SetName(QStringLiteral("blocks"));
    // Works on layer by reference, so it can be called only until the layer is moved into the map
    // below.
    const auto add = [&](const TGIS_Extent& e, TGIS_Color c) {
        TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Polygon);
        s->AddPart();
        for (const TGIS_Point& p : {TGIS_Point(e.XMin, e.YMin), TGIS_Point(e.XMax, e.YMin), TGIS_Point(e.XMax, e.YMax),
                                    TGIS_Point(e.XMin, e.YMax), TGIS_Point(e.XMin, e.YMin)})
            s->AddPoint(p);
        s->Params().Area.Color = c;
        s->Params().Area.OutlineWidth = TGIS_ParamSize::FromInt(0);
    };
    // The two blocks stand on a band that fills y = 0 to 20. With a boundary in each direction, a
    // picture that is stretched, shifted or turned puts a wrong colour at one of the sample
    // points.
    add(TGIS_Extent(0, 20, 100, 100), GisColorFromRGB(220, 30, 30));
    add(TGIS_Extent(100, 20, 200, 100), GisColorFromRGB(30, 30, 220));
    add(TGIS_Extent(0, 0, 200, 20), GisColorFromRGB(30, 200, 30));
    map.Add(std::move(layer));
    map.FullExtent();
    TPixelStoreExport s;
    s.output = dir.filePath(QStringLiteral("squeezed.ttkps"));
    s.viewer = &map;
    s.format = 1;
    s.extent = TGIS_Extent(0, 0, 200, 100);
    s.width = 100; // two map units per pixel across, one down
    s.height = 100;
    // 64 does not divide 100, so the picture needs more than one block each way, and the blocks
    // have to meet correctly.
    s.bitmapWidth = s.bitmapHeight = 64;
    // A turned view is drawn north up, and stays turned.
    map.SetRotationAngle(0.5);
    QString error;
    ASSERT_EQ(ExportPixelStore(s, {}, &error), 0) << error.toStdString();
    EXPECT_DOUBLE_EQ(map.RotationAngle(), 0.5);
    // storedPixel() renders one unit per pixel, so the squeezed store is stretched back over its
    // extent and can be sampled at plain map coordinates.
    EXPECT_TRUE(near(storedPixel(s.output, TGIS_Point(50, 60)), QColor(220, 30, 30)));
    EXPECT_TRUE(near(storedPixel(s.output, TGIS_Point(150, 60)), QColor(30, 30, 220)));
    EXPECT_TRUE(near(storedPixel(s.output, TGIS_Point(100, 8)), QColor(30, 200, 30)));
    // Near the band's edge, where a block drawn at the wrong aspect shows other rows.
    EXPECT_TRUE(near(storedPixel(s.output, TGIS_Point(150, 15)), QColor(30, 200, 30)));
    EXPECT_TRUE(near(storedPixel(s.output, TGIS_Point(50, 40)), QColor(220, 30, 30)));
    // The same settings again: 0 meant a store was written, 1 means it was left alone.
    EXPECT_EQ(ExportPixelStore(s, {}, &error), 1) << "an existing store is skipped";
}
