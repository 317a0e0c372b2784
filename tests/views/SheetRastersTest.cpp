// Aerial photographs by map sheet: which sheets meet the view (a table of
// shapes), the image lookup on a temporary tree (order, letter case, unsafe
// numbers), the layers loaded on an offscreen viewer (their look, no double
// load, clearing, the scale limit), and world files that GDAL reads back on the
// sheets.
#include "views/SheetRasters.h"
#include "views/CreateWorldFileImageFrm.h"

#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerPixel.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/brevant_header.h"

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "views/MainLinkStub.h"

#include <cmath>

namespace {

// Builds a shape that belongs to no layer; the caller owns it. Each inner list becomes one part,
// in the given order, which matters to the case with a hole.
std::unique_ptr<TGIS_Shape> polygon(const QList<QList<TGIS_Point>>& parts)
{
    auto s = std::make_unique<TGIS_Shape>(TGIS_ShapeType::Polygon);
    for (const auto& part : parts) {
        s->AddPart();
        for (const TGIS_Point& p : part)
            s->AddPoint(p);
    }
    return s;
}

// A closed ring of five points, the first repeated at the end.
QList<TGIS_Point> box(double x0, double y0, double x1, double y1)
{
    return {TGIS_Point(x0, y0), TGIS_Point(x1, y0), TGIS_Point(x1, y1), TGIS_Point(x0, y1), TGIS_Point(x0, y0)};
}

// A circle of n vertices.
QList<TGIS_Point> ring(double cx, double cy, double r, int n)
{
    QList<TGIS_Point> out;
    // Runs to n inclusive, so the last point falls on the first again and closes the ring with n +
    // 1 points.
    for (int i = 0; i <= n; ++i) {
        const double a = 2 * M_PI * i / n;
        out << TGIS_Point(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    return out;
}

// The format is named outright, so JPEG data is written whatever the suffix says; the lookup test
// uses this to make files called ".TIF". A failed ASSERT leaves only this helper.
void writeJpeg(const QString& path, int w, int h, QColor colour)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    ASSERT_TRUE(img.save(path, "JPEG", 95)) << path.toStdString();
}

// googletest builds a new object for each test, so the folder, the recorded messages and the
// viewer start empty every time. The viewer owns the sheet layer and index only points to it.
struct Sheets : ::testing::Test {
    QTemporaryDir dir;
    platform::ScopedMessageFake messages;
    TGIS_ViewerWnd viewer;
    TGIS_LayerVector* index = nullptr;

    void SetUp() override
    {
        // These settings are global and outlive a test, so they go back to their defaults before
        // each one.
        brevant_setting = Tbrevant_setting{};
        // A square window matches the square extents the tests ask for, so the view isn't widened
        // on one side to take in further sheets.
        viewer.resize(400, 400);
        auto layer = std::make_unique<TGIS_LayerVector>();
        layer->SetName(QStringLiteral("zuwari"));
        layer->AddField(QStringLiteral("NO"), TGIS_FieldType::String, 20);
        index = static_cast<TGIS_LayerVector*>(viewer.Add(std::move(layer)));
    }
    // Sheets are appended, and their order counts: where two overlap, SheetAtPoint takes the later
    // one.
    void sheet(const QString& no, const QList<TGIS_Point>& outline)
    {
        TGIS_Shape* s = index->CreateShape(TGIS_ShapeType::Polygon);
        s->AddPart();
        for (const TGIS_Point& p : outline)
            s->AddPoint(p);
        s->SetField(QStringLiteral("NO"), no);
    }
    // A 2 x 2 grid of 100 m sheets over (0, 0)-(200, 200).
    void grid()
    {
        // 0002 goes in before 0001 on purpose: a list that comes back as 0001, 0002 ... must have
        // been sorted and not just read in layer order.
        sheet(QStringLiteral("0002"), box(100, 0, 200, 100));
        sheet(QStringLiteral("0001"), box(0, 0, 100, 100));
        sheet(QStringLiteral("0003"), box(0, 100, 100, 200));
        sheet(QStringLiteral("0004"), box(100, 100, 200, 200));
    }
    // The look values differ from one another, so a mixed-up assignment shows in the checks.
    // clearOutOfView and flag keep their defaults, and the tests set them where needed.
    TSheetRasterRequest request(const QString& ext = QStringLiteral("JPG"))
    {
        TSheetRasterRequest r;
        r.sheetLayer = QStringLiteral("zuwari");
        r.sheetField = QStringLiteral("NO");
        r.folder = dir.path();
        r.caption = QStringLiteral("航空写真１");
        r.showInLegend = true;
        r.scale = 5000;
        r.extension = ext;
        r.transparency = 70;
        r.red = 10;
        r.green = -5;
        r.blue = 0;
        r.pixelZone1 = QStringLiteral("$FFF0F0F0");
        r.pixelZone2 = QStringLiteral("$FFFFFFFF");
        return r;
    }
    // Names are sorted so that comparisons don't depend on the drawing order. Duplicates aren't
    // removed, so a photograph loaded twice shows as an extra entry.
    QStringList imageLayers() const
    {
        QStringList names;
        for (TGIS_Layer* l : viewer.Items())
            if (l->IsPixel())
                names << l->Name();
        names.sort();
        return names;
    }
};

} // namespace

TEST(SheetGeometry, SheetsMeetTheViewByVertexEdgeOrCorner)
{
    const TGIS_Extent view(100, 100, 200, 200);
    struct Case {
        const char* name;
        QList<QList<TGIS_Point>> parts;
        bool meets;
    };
    // Each case isolates one way to meet the view. The strip has its vertices at x = 0 and 400 and
    // holds no view corner, so only its edges can tell. The side at x = 200 lies just on the
    // view's border and counts. The circle of radius 70 sticks out beyond the sides (50 away) but
    // not the corners (70.7 away), so only about 16 of its 5000 vertices near each corner are
    // inside.
    const Case cases[] = {
        {"a vertex inside", {box(150, 150, 300, 300)}, true},
        {"an edge only crossing the view (a long strip)", {box(0, 140, 400, 160)}, true},
        {"the view inside the sheet (corners inside)", {box(0, 0, 400, 400)}, true},
        {"a second part holding the view's corners", {box(500, 500, 600, 600), box(0, 0, 400, 400)}, true},
        {"touching from outside along a side", {box(200, 120, 300, 180)}, true},
        {"apart", {box(300, 300, 400, 400)}, false},
        // The corner test looks at the last part as an outline of its own: a
        // hole around the view counts (sheets are single rings in practice).
        {"around the view with a hole the view sits in", {box(0, 0, 400, 400), box(50, 50, 350, 350)}, true},
        {"a long outline crossing", {ring(150, 150, 70, 5000)}, true},
        {"a long outline around the view", {ring(150, 150, 500, 5000)}, true},
        {"a long outline far away", {ring(1000, 1000, 50, 5000)}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SheetMeetsView(*polygon(c.parts), view), c.meets) << c.name;
    // Three pairs of segments: crossing at (5, 5), meeting at the shared end (10, 0), which counts
    // as crossing, and parallel one unit apart.
    EXPECT_TRUE(GisGetLinesCrossing(TGIS_Point(0, 0), TGIS_Point(10, 10), TGIS_Point(0, 10), TGIS_Point(10, 0)));
    EXPECT_TRUE(GisGetLinesCrossing(TGIS_Point(0, 0), TGIS_Point(10, 0), TGIS_Point(10, 0), TGIS_Point(10, 5)));
    EXPECT_FALSE(GisGetLinesCrossing(TGIS_Point(0, 0), TGIS_Point(10, 0), TGIS_Point(0, 1), TGIS_Point(10, 1)));
}

TEST(SheetGeometry, ElapsedTimeKeepsMinutesWithinTheHour)
{
    // A fixed start keeps the result independent of the clock. 3725 seconds give 02 and 05: the
    // full hour is dropped and both numbers are padded to two digits.
    const QDateTime start(QDate(2026, 1, 1), QTime(10, 0, 0));
    EXPECT_EQ(FormatElapsedTime(start, start.addSecs(75)), QStringLiteral("処理時間：01 分 15 秒"));
    EXPECT_EQ(FormatElapsedTime(start, start.addSecs(3600 + 125)), QStringLiteral("処理時間：02 分 05 秒"));
}

TEST_F(Sheets, ListAndPickSheetsInTheView)
{
    grid();
    sheet(QStringLiteral("0005"), box(150, 150, 250, 250)); // overlaps 0004, added last
    // This view lies inside 0004 and reaches into 0005, which starts at 150; the other three
    // sheets end at 100. The layer name is given in capitals to show that its case doesn't matter.
    viewer.SetVisibleExtent(TGIS_Extent(110, 110, 190, 190));
    QStringList list;
    ASSERT_EQ(ListSheetsInView(list, viewer, QStringLiteral("ZUWARI"), QStringLiteral("NO")), 0);
    EXPECT_EQ(list, QStringList({QStringLiteral("0004"), QStringLiteral("0005")}));
    viewer.SetVisibleExtent(TGIS_Extent(-10, -10, 210, 210));
    list.clear();
    ASSERT_EQ(ListSheetsInView(list, viewer, QStringLiteral("zuwari"), QStringLiteral("NO")), 0);
    EXPECT_EQ(list, QStringList({"0001", "0002", "0003", "0004", "0005"}));
    list.clear();
    // A missing layer also returns 0, so the result code can't tell it from a view without sheets;
    // only the list stays empty.
    EXPECT_EQ(ListSheetsInView(list, viewer, QStringLiteral("missing"), QStringLiteral("NO")), 0);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(SheetAtPoint(viewer, QStringLiteral("zuwari"), TGIS_Point(50, 50), QStringLiteral("NO")), "0001");
    EXPECT_EQ(SheetAtPoint(viewer, QStringLiteral("zuwari"), TGIS_Point(175, 175), QStringLiteral("NO")), "0005")
        << "the last of overlapping sheets wins";
    // A point on no sheet and an empty layer name both give an empty string rather than an error.
    EXPECT_EQ(SheetAtPoint(viewer, QStringLiteral("zuwari"), TGIS_Point(500, 500), QStringLiteral("NO")), "");
    EXPECT_EQ(SheetAtPoint(viewer, QString(), TGIS_Point(50, 50), QStringLiteral("NO")), "");
}

TEST_F(Sheets, ImagesAreFoundInOrderWithoutRegardToCaseAndNeverOutsideTheFolder)
{
    const QString program = dir.filePath(QStringLiteral("prog"));
    const QString project = dir.filePath(QStringLiteral("proj"));
    for (const QString& d : {program + QStringLiteral("/photos"), project + QStringLiteral("/photos"),
                             dir.filePath(QStringLiteral("abs"))})
        QDir().mkpath(d);
    // Only the file names matter in this test; the images are never opened.
    writeJpeg(dir.filePath(QStringLiteral("abs/0001.TIF")), 4, 4, Qt::red);
    // 0002 exists under both the program and the project folder, so the result shows which is
    // searched first. 0003 exists only under the project and proves the second step.
    writeJpeg(program + QStringLiteral("/photos/0002.tif"), 4, 4, Qt::red);
    writeJpeg(project + QStringLiteral("/photos/0002.tif"), 4, 4, Qt::red);
    writeJpeg(project + QStringLiteral("/photos/0003.Tif"), 4, 4, Qt::red);
    writeJpeg(dir.filePath(QStringLiteral("abs/0004.jpg")), 4, 4, Qt::red);
    // This file sits one level above "abs", just where "../secret" and "x/../../secret" lead. An
    // empty result therefore means that the number was refused, not that nothing was there.
    writeJpeg(dir.filePath(QStringLiteral("secret.jpg")), 4, 4, Qt::red);
    // The project file itself is never written; its path serves to find the project's folder.
    const QString projectFile = project + QStringLiteral("/site.ttkproject");
    TSheetImageFinder finder;
    struct Case {
        QString folder;
        const char* sheet;
        const char* ext;
        QString want;
    };
    // The wanted paths carry the spelling on disk, not the one asked for: "ABS" and "TIF" yield
    // "abs/0001.TIF". One finder serves all cases, so an earlier lookup must not disturb a later
    // one.
    const Case cases[] = {
        {dir.filePath(QStringLiteral("ABS")), "0001", "TIF", dir.filePath(QStringLiteral("abs/0001.TIF"))},
        {QStringLiteral("photos"), "0002", "TIF", program + QStringLiteral("/photos/0002.tif")},
        {QStringLiteral("photos"), "0003", "TIF", project + QStringLiteral("/photos/0003.Tif")},
        {QStringLiteral("photos"), "0004", "JPG", QString()}, // JPEG has no fallback folders
        {dir.filePath(QStringLiteral("abs")), "0004", "JPG", dir.filePath(QStringLiteral("abs/0004.jpg"))},
        {dir.filePath(QStringLiteral("abs")), "../secret", "JPG", QString()},
        {dir.filePath(QStringLiteral("abs")), "x/../../secret", "JPG", QString()},
        {dir.filePath(QStringLiteral("abs")), "..\\secret", "JPG", QString()},
        {dir.filePath(QStringLiteral("abs")), "9999", "JPG", QString()},
    };
    // A null and an empty QString compare equal, so either one passes as "not found".
    for (const Case& c : cases)
        EXPECT_EQ(SheetImagePath(finder, c.folder, QString::fromUtf8(c.sheet), QString::fromLatin1(c.ext), program,
                                 projectFile),
                  c.want)
            << c.sheet << " in " << c.folder.toStdString();
}

TEST_F(Sheets, PhotographsLoadWithTheSetsLookOnceEachAndClearOnRequest)
{
    grid();
    // 0004 gets no image on purpose; a sheet without one must be passed over later without a
    // message.
    for (const char* no : {"0001", "0002", "0003"})
        writeJpeg(dir.filePath(QStringLiteral("%1.JPG").arg(QLatin1String(no))), 20, 20, Qt::darkGreen);
    viewer.SetVisibleExtent(TGIS_Extent(10, 10, 90, 90)); // 80 m over 400 px: far above 1:5000
    TSheetRasterRequest r = request();
    AutoDisplaySheetRasters(&viewer, r);
    EXPECT_EQ(imageLayers(), QStringList({"0001"}));
    // The layer is named after the sheet number, which is how a later pass can be checked for
    // loading it again.
    auto* px = dynamic_cast<TGIS_LayerPixel*>(viewer.Get(QStringLiteral("0001")));
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px->ClassName(), QStringLiteral("TGIS_LayerJPG"));
    EXPECT_EQ(px->CodePage(), 932);
    // The request's scale of 5000 becomes the lower limit 1/5000 = 0.0002. The upper limit of 0.01
    // and the code page are not part of the request.
    EXPECT_DOUBLE_EQ(px->MinScale(), 1.0 / 5000);
    EXPECT_DOUBLE_EQ(px->MaxScale(), 0.01);
    EXPECT_EQ(px->Transparency(), 70);
    EXPECT_EQ(px->PixelParams().Red, 10);
    EXPECT_EQ(px->PixelParams().Green, -5);
    // The two zone values are joined by a comma into a single entry.
    EXPECT_EQ(px->PixelParams().TransparentZones, QStringList({QStringLiteral("$FFF0F0F0,$FFFFFFFF")}));
    // The sense is reversed here: showInLegend = true in the request means not hidden on the
    // layer.
    EXPECT_FALSE(px->HideFromLegend());
    TGIS_HierarchyGroup* g = viewer.Hierarchy().FindGroup(QStringLiteral("航空写真１"));
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->HasLayer(QStringLiteral("0001")));
    EXPECT_EQ(viewer.Items().last()->Name(), QStringLiteral("zuwari")) << "photographs lie beneath the other layers";

    // Panning over three sheets: the loaded one stays, the others come once.
    viewer.SetVisibleExtent(TGIS_Extent(50, 50, 150, 150));
    AutoDisplaySheetRasters(&viewer, r);
    AutoDisplaySheetRasters(&viewer, r);
    EXPECT_EQ(imageLayers(), QStringList({"0001", "0002", "0003"})) << "0004 has no image, nothing is loaded twice";
    EXPECT_TRUE(messages.texts().isEmpty());

    // With the clear flag the group's photographs out of view go first.
    r.clearOutOfView = true;
    // Only 0002 lies in this view, so 0001 and 0003 are removed while 0002 stays loaded.
    viewer.SetVisibleExtent(TGIS_Extent(110, 10, 190, 90));
    AutoDisplaySheetRasters(&viewer, r);
    EXPECT_EQ(imageLayers(), QStringList({"0002"}));

    // Zoomed out past the limit nothing is loaded; the flag 0 removes the class.
    r.clearOutOfView = false;
    // 200 km over 400 pixels is 500 m a pixel. Clearing is off again, so 0002 survives and its
    // presence shows that this call neither loads nor removes.
    viewer.SetVisibleExtent(TGIS_Extent(-100000, -100000, 100000, 100000));
    AutoDisplaySheetRasters(&viewer, r);
    EXPECT_EQ(imageLayers(), QStringList({"0002"}));
    // Flag 0 removes the photographs even at this scale and with clearOutOfView off.
    r.flag = 0;
    AutoDisplaySheetRasters(&viewer, r);
    EXPECT_TRUE(imageLayers().isEmpty());
}

TEST_F(Sheets, WarningsOfTheAutomaticDisplay)
{
    grid();
    TSheetRasterRequest r = request(QStringLiteral("PNG"));
    viewer.SetVisibleExtent(TGIS_Extent(10, 10, 90, 90));
    AutoDisplaySheetRasters(&viewer, r);
    EXPECT_EQ(messages.texts().last(), QStringLiteral("指定拡張子(PNG)には対応していません"));
    // The extension is still PNG, yet the last message is now about the sheet layer that can't be
    // found.
    r.sheetLayer = QStringLiteral("nothing");
    AutoDisplaySheetRasters(&viewer, r);
    EXPECT_EQ(messages.texts().last(), QStringLiteral("「航空写真の自動表示 or クリア」が設定がされていますが\r"
                                                      "使用しないときはチェックをOFFにしてください"));
}

TEST_F(Sheets, WorldFilesPlaceEachImageOnItsSheetAndMissingSheetsAreListed)
{
    grid();
    sheet(QStringLiteral("../escape"), box(0, 0, 50, 50));
    // 200 x 100 pixels on a square sheet of 100 m need pixels 0.5 m wide and 1 m high, so a mix-up
    // of width and height would show in the extent.
    writeJpeg(dir.filePath(QStringLiteral("0001.jpg")), 200, 100, Qt::blue);
    writeJpeg(dir.filePath(QStringLiteral("0004.JPG")), 50, 50, Qt::blue);
    viewer.SetVisibleExtent(TGIS_Extent(-10, -10, 210, 210));
    const TSheetWorldFileResult r =
        CreateWorldFilesForSheets(viewer, QStringLiteral("zuwari"), QStringLiteral("NO"), dir.path(), QStringLiteral("JPG"));
    EXPECT_TRUE(r.layerFound);
    EXPECT_EQ(r.written, 2);
    QStringList missing = r.missing;
    // A dot sorts before digits, so "../escape" comes first.
    missing.sort();
    EXPECT_EQ(missing, QStringList({"../escape", "0002", "0003"}));
    EXPECT_EQ(QFileInfo(r.missingList).fileName(),
              QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("_01.txt"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("../escape.jgw"))));
    // Opening the image picks up the world file beside it. That file gives the centre of the top
    // left pixel, for 0001.jpg (0.25, 99.5); half a pixel outwards leads back to the sheet corner
    // (0, 100).
    for (const auto& [image, extent] : {std::pair{QStringLiteral("0001.jpg"), TGIS_Extent(0, 0, 100, 100)},
                                        std::pair{QStringLiteral("0004.JPG"), TGIS_Extent(100, 100, 200, 200)}}) {
        TGIS_LayerPixel px;
        px.SetPath(dir.filePath(image));
        ASSERT_TRUE(px.Open());
        EXPECT_NEAR(px.Extent().XMin, extent.XMin, 1e-9) << image.toStdString();
        EXPECT_NEAR(px.Extent().YMin, extent.YMin, 1e-9);
        EXPECT_NEAR(px.Extent().XMax, extent.XMax, 1e-9);
        EXPECT_NEAR(px.Extent().YMax, extent.YMax, 1e-9);
    }
    const TSheetWorldFileResult again =
        CreateWorldFilesForSheets(viewer, QStringLiteral("zuwari"), QStringLiteral("NO"), dir.path(), QStringLiteral("JPG"));
    // The counter rises when a list of the same day exists, so the earlier list isn't overwritten.
    EXPECT_EQ(QFileInfo(again.missingList).fileName(),
              QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("_02.txt"));
    EXPECT_FALSE(
        CreateWorldFilesForSheets(viewer, QStringLiteral("none"), QStringLiteral("NO"), dir.path(), QStringLiteral("JPG"))
            .layerFound);
}

TEST_F(Sheets, TheWorldFileWindowReportsItsRun)
{
    grid();
    writeJpeg(dir.filePath(QStringLiteral("0001.jpg")), 20, 20, Qt::blue);
    viewer.SetVisibleExtent(TGIS_Extent(-10, -10, 210, 210));
    // The window reaches the viewer through this link, so it is created before the form and
    // outlives it.
    MainLinkStub link(&viewer);
    TfrmCreateWorldFileImage form;
    EXPECT_EQ(form.cmbFileExt->currentText(), QStringLiteral("JPG"));
    form.editZuwariLayer->setText(QStringLiteral("zuwari"));
    form.editZuwariField->setText(QStringLiteral("NO"));
    form.editRasterFolder->setText(dir.path());
    form.Execute();
    ASSERT_FALSE(messages.texts().isEmpty());
    const QString text = messages.texts().last();
    // Three sheets lack an image: 0002, 0003 and 0004. A run with gaps still counts as completed
    // and names the place of the error list.
    EXPECT_TRUE(text.startsWith(QStringLiteral("処理は完了しましたが、\r3件のラスター画像ファイルが見つかりませんでした\r"
                                               "エラーリストとして次の場所にファイルを作成しました\r")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("処理時間：00 分 ")));
    // The world file of the one image found is written in spite of the gaps.
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("0001.jgw"))));

    // With these three images each sheet has one, so the next run ends with the plain completion
    // message. The seconds are left out of the comparison because they vary.
    for (const char* no : {"0002", "0003", "0004"})
        writeJpeg(dir.filePath(QStringLiteral("%1.jpg").arg(QLatin1String(no))), 20, 20, Qt::blue);
    form.Execute();
    EXPECT_TRUE(messages.texts().last().startsWith(QStringLiteral("処理完了！ 処理時間：00 分 ")));
    form.editZuwariLayer->setText(QStringLiteral("none"));
    form.Execute();
    EXPECT_EQ(messages.texts().last(), QStringLiteral("図郭線レイヤー(none)の認識ができませんでした"));
}
