// Smart projects of point clouds: the written text line for line, the legend
// choices and escaping, the window's checks, and the project opened in the real
// viewer, where the detailed layer draws at 1:400 and the overview at 1:600.
#include "kernel/LasTestWriter.h"

#include "kernel/GisLayerLAS.h"
#include "kernel/GisParams.h"
#include "kernel/widgets/GisProject.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "support/ViewerTestDriver.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/FormRegistry.h"
#include "support/TestProgramFolder.h"
#include "views/CreateLIDARProjectFrm.h"
#include "views/PointCloudForms.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Builds one section joined with CRLF and without a final line break, which the caller adds.
// Values go in as given, so a caption must already be escaped.
QString section(bool hide, const QString& caption, const QString& size, const QString& color, const QString& smart,
                const QString& minScale, const QString& maxScale)
{
    QStringList l;
    l << "        <Section>";
    // The line is left out completely when the layer is shown; no NO value is written. Its indent
    // is two spaces less than that of its neighbours, and the comparison is exact, so the spaces
    // count.
    if (hide)
        l << "        <HideFromLegend>YES</HideFromLegend>";
    l << "          <CodePage>932</CodePage>"
      << "          <Caption>" + caption + "</Caption>"
      << "          <Visible>YES</Visible>"
      << "          <Ground>AboveZero</Ground>"
      << "          <Marker>"
      << "            <Size>" + size + "</Size>"
      << "            <Color>" + color + "</Color>"
      << "            <SmartSize>" + smart + "</SmartSize>"
      << "          </Marker>"
      << "          <MinScale>" + minScale + "</MinScale>"
      << "          <MaxScale>" + maxScale + "</MaxScale>"
      << "          <Active>YES</Active>"
      << "        </Section>";
    return l.join("\r\n");
}

QString layer(const QString& name, const QString& path, const QString& sec, int closeIndent)
{
    // The four values are filled in by one call, so a percent sign inside a name or path is not
    // taken for another placeholder.
    return QStringLiteral("    <Layer Name=\"%1\" Path=\"%2\">\r\n      <Sections>\r\n%3\r\n      </Sections>\r\n%4</Layer>")
        .arg(name, path, sec, QString(closeIndent, u' '));
}

// The expected text of one file (base, stored path) for scale texts and a legend choice.
QString fileText(const QString& base, const QString& path, const QString& maxDetail, const QString& minWide, int legend)
{
    // One file gives two layers: the details from scale 1 down to maxDetail, and the overview,
    // with "?pcf" after the same path, from minWide down to 0. Choice 1 hides the details in the
    // legend, 2 hides the overview, and 0 hides neither. The closing tags are indented by 4 and 3
    // spaces, as the written text has them.
    return layer(base, path,
                 section(legend == 1, base + " - details", "SIZE:5pt", "ARGB:FFFF0000", "SIZE:5m", "1.00000000", maxDetail),
                 4) +
           "\r\n" +
           layer(base + "_voxel", path + "?pcf",
                 section(legend == 2, base + " - wide", "SIZE:1px", "ARGB:FF0000FF", "SIZE:1px", minWide, "0.00000000"),
                 3);
}

QString wrap(const QString& layers)
{
    // Without layers the line break after them goes too, so an empty project has no blank line
    // between the opening and closing Layers tags.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<TatukGIS>\r\n  <Layers>\r\n" +
           (layers.isEmpty() ? QString() : layers + "\r\n") + "  </Layers>\r\n</TatukGIS>\r\n";
}

TEST(CreateLIDARProject, TextLineForLineForPathsScalesAndLegendChoices)
{
    QTemporaryDir dir;
    const QString project = dir.filePath("p.ttkproject");
    struct Case {
        const char* what;
        QStringList files;
        QString scale;
        int legend;
        QString expected;
    };
    // Neither file is created: the writer has to work from the names alone. Stored paths are
    // relative to the project's folder, so the second becomes "las/a.las".
    const QString a = dir.filePath("a.las");
    const QString sub = dir.filePath("las/a.las");
    // The limits follow from the scale n as 1/n and 1/(n+1): 500 gives 0.00200000 and 1/501 =
    // 0.00199601. Text that is not a number counts as 1, giving 1 and 0.5. Two files with the same
    // base name keep equal layer names.
    const Case cases[] = {
        {"same folder, 1:500", {a}, "500", 0, wrap(fileText("a", "a.las", "0.00200000", "0.00199601", 0))},
        {"subfolder", {sub}, "500", 0, wrap(fileText("a", "las/a.las", "0.00200000", "0.00199601", 0))},
        {"not a number", {a}, "abc", 0, wrap(fileText("a", "a.las", "1.00000000", "0.50000000", 0))},
        {"overview only in the legend", {a}, "500", 1, wrap(fileText("a", "a.las", "0.00200000", "0.00199601", 1))},
        {"details only in the legend", {a}, "500", 2, wrap(fileText("a", "a.las", "0.00200000", "0.00199601", 2))},
        {"two files", {a, sub}, "1000", 0,
         wrap(fileText("a", "a.las", "0.00100000", "0.00099900", 0) + "\r\n" +
              fileText("a", "las/a.las", "0.00100000", "0.00099900", 0))},
        {"no files", {}, "500", 0, wrap(QString())},
        {"XML characters escaped", {dir.filePath("R&D <\"x\">.las")}, "500", 0,
         wrap(fileText("R&amp;D &lt;&quot;x&quot;&gt;", "R&amp;D &lt;&quot;x&quot;&gt;.las", "0.00200000", "0.00199601", 0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TLidarProjectRequest r;
        r.Files = c.files;
        r.ScaleText = c.scale;
        r.LegendChoice = c.legend;
        QStringList captions;
        QString error;
        // The same project path is written in each case, so a shorter text must fully replace a
        // longer one. The callback gets a caption for each layer, which makes two for each file.
        ASSERT_TRUE(WriteLidarSmartProject(r, project, &error, [&](const QString& t) { captions << t; }))
            << error.toStdString();
        QFile f(project);
        // Opened without the text flag, so the CRLF line ends reach the comparison unchanged.
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        EXPECT_EQ(text.toStdString(), c.expected.toStdString());
        EXPECT_EQ(captions.size(), c.files.size() * 2);
    }
}

// A cloud of two clusters: points around (100, 100) every metre.
QByteArray cloud()
{
    lastest::Layout s;
    s.format = 0;
    QList<lastest::Pt> pts;
    // Gives 20 by 20 points with x and y from 90 to 109. The 400 points are counted again in the
    // viewer test, and (100, 100) is one of them.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            lastest::Pt p;
            p.x = 90 + x;
            p.y = 90 + y;
            pts << p;
        }
    return lastest::write(s, pts);
}

// Compares the colour without alpha and counts exact matches only; a blended pixel belongs to
// neither layer.
int countColor(const QImage& img, QRgb want)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += (img.pixel(x, y) & 0xFFFFFF) == (want & 0xFFFFFF);
    return n;
}

TEST(CreateLIDARProject, TheWindowWritesAProjectTheViewerShowsByScale)
{
    QTemporaryDir dir;
    // The window keeps its inputs in a settings file of the test's own.
    testsupport::TestProgramFolder folder(dir.path());
    QDir().mkpath(dir.filePath("las"));
    const QString las = dir.filePath("las/R&D.las");
    {
        // The inner block closes the file, so the whole cloud is on disk before the window reads
        // it.
        QFile f(las);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(cloud());
    }
    const QString project = dir.filePath("cloud.ttkproject");

    // Messages are collected here instead of waiting for an answer, so the clicks below can
    // return. It must live as long as the window is used.
    platform::ScopedMessageFake fake;
    TfrmCreateLIDARProject form;
    form.show();
    // The folder check comes first.
    form.editSaveProjectFname->setText(dir.filePath("missing/x.ttkproject"));
    QTest::mouseClick(form.bbtnStart, Qt::LeftButton);
    ASSERT_FALSE(fake.messages().isEmpty());
    EXPECT_EQ(fake.messages().last().text, QStringLiteral("保存ファイル名を正しく指定してください"));
    // Removing with nothing selected warns.
    QTest::mouseClick(form.bbtnRemoveLayer, Qt::LeftButton);
    EXPECT_EQ(fake.messages().last().text, QStringLiteral("削除対象を正しく選択してください"));

    // Adding through the dialog: a LAZ file is named in a warning and left out.
    const TFileDialogChooser previous = SetFileDialogChooser(
        [&](const TFileDialogRequest&, QWidget*) { return QStringList{las, dir.filePath("packed.laz")}; });
    // Emptied so that the single message expected below can only come from adding the files.
    fake.clear();
    QTest::mouseClick(form.bbtnAddLayers, Qt::LeftButton);
    // Put back before the first assertion that could leave the test, because the chooser refers to
    // local variables of this test.
    SetFileDialogChooser(previous);
    ASSERT_EQ(form.listFname->count(), 1);
    ASSERT_EQ(fake.messages().size(), 1);
    EXPECT_TRUE(fake.messages().first().text.contains(QStringLiteral("packed.laz")));
    EXPECT_TRUE(fake.messages().first().text.contains(QStringLiteral("LAZ 点群")));
    form.editSaveProjectFname->setText(project);
    form.editSizeDetails->setText("SIZE:3px");
    form.editSmartSizeDetails->setText("SIZE:3px");
    // Pure red for the details and pure blue for the overview, so counting pixels tells which
    // layer was drawn.
    form.editColorDetails->setText("ARGB:FFFF0000");
    form.editColorWide->setText("ARGB:FF0000FF");
    // Item 2 keeps only the details in the legend; the viewer part checks this through
    // HideFromLegend on both layers.
    form.radiogrpDisplayLegend->setItemIndex(2);
    QTest::mouseClick(form.bbtnStart, Qt::LeftButton);
    EXPECT_EQ(fake.messages().last().text, QStringLiteral("作成完了."));
    // The title still shows the last caption reported while writing, which is the overview of the
    // only file.
    EXPECT_EQ(form.windowTitle(), QStringLiteral("R&D - wide"));

    GisInstallProjectOpener();
    TGIS_ViewerWnd viewer;
    ViewerTestDriver driver(viewer);
    driver.SetOnePixelPerUnit(300, TGIS_Point(0, 0));
    QString error;
    ASSERT_TRUE(viewer.Open(project, &error)) << error.toStdString();
    ASSERT_EQ(viewer.LayerCount(), 2);
    // The name is looked up with a plain ampersand: it was escaped in the project text and must
    // come back unescaped after reading.
    auto* detail = dynamic_cast<TGIS_LayerLAS*>(viewer.Get("R&D"));
    auto* wide = dynamic_cast<TGIS_LayerLAS*>(viewer.Get("R&D_voxel"));
    ASSERT_TRUE(detail && wide);
    EXPECT_EQ(detail->Caption(), QStringLiteral("R&D - details"));
    EXPECT_FALSE(detail->HideFromLegend());
    EXPECT_TRUE(wide->HideFromLegend());
    EXPECT_TRUE(wide->IsVoxelOverview());
    EXPECT_EQ(detail->PointCount(), 400);

    viewer.SetVisibleExtent(TGIS_Extent(80, 80, 120, 120));
    // 1/400 = 0.0025 lies above the switch between the layers; with 1:500 the details end at
    // 0.002. The overview must not add a single blue pixel here.
    viewer.SetScaleAsFloat(1.0 / 400);
    QImage shot = driver.Grab();
    EXPECT_GT(countColor(shot, qRgb(255, 0, 0)), 100);
    EXPECT_EQ(countColor(shot, qRgb(0, 0, 255)), 0);
    // The cloud's centre is red at 1:400.
    const QPoint centre = viewer.MapToScreen(TGIS_Point(100, 100));
    // Uses the view set above, so the point has to be converted before the scale changes again.
    EXPECT_EQ(shot.pixel(centre) & 0xFFFFFF, 0xFF0000u);

    // 1/600 is about 0.00167, below the 0.00199601 where an overview switched at 1:500 begins, so
    // the colours change places.
    viewer.SetScaleAsFloat(1.0 / 600);
    shot = driver.Grab();
    EXPECT_EQ(countColor(shot, qRgb(255, 0, 0)), 0);
    EXPECT_GT(countColor(shot, qRgb(0, 0, 255)), 10);
}

} // namespace

namespace {

TEST(CreateLIDARProject, PointCloudWindowsAreInTheFormRegistry)
{
    RegisterPointCloudForms();
    ASSERT_TRUE(IsFormRegistered(QStringLiteral("frmCreateLIDARProject")));
    ASSERT_TRUE(IsFormRoutineRegistered(QStringLiteral("ShowRapidClipForm")));
    QWidget owner;
    // The window has both a parent and this pointer. The pointer is declared after the owner and
    // so deletes the window first, which removes it from the owner's children and avoids a second
    // deletion.
    std::unique_ptr<QWidget> w(CreateRegisteredForm(QStringLiteral("frmCreateLIDARProject"), &owner));
    ASSERT_TRUE(dynamic_cast<TfrmCreateLIDARProject*>(w.get()));
    EXPECT_EQ(frmCreateLIDARProject.data(), w.get());
    // This is the title before any project is written; writing one replaces it with layer
    // captions.
    EXPECT_EQ(w->windowTitle(), QStringLiteral("点群用スマートプロジェクトを作成"));
}

} // namespace
