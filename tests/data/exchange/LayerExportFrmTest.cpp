// The export dialog: its tables and checks headless, whole runs over a real
// viewer (per-polygon folders, names kept inside, the DM path, failures without
// "OK."), and the form offscreen (panels, settings kept between runs).
#include "data/exchange/LayerExportFrm.h"
#include "data/exchange/LayerExportLogic.h"

#include "data/formats/DMBuilder.h"
#include "data/formats/DMReader.h"
#include "data/formats/ImportedLayerList.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/TextCodec.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/MainWindowLink.h"
#include "shared/SettingsFrm.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "OgrReadBack.h"
#include "support/TestProgramFolder.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "support/RecordingProgress.h"

#include <gtest/gtest.h>

using namespace layerexport;

namespace {

// Drives the layer export at three levels: the free helper functions alone, RunLayerExport with a
// filled TLayerExportInput, and TfrmLayerExport with its controls set and its start button
// clicked. The runs share RunFixture, which fills a viewer with five points and five square frames
// and publishes it through a Link before a form or run needs it. Message boxes go to a fake, so a
// test clears it just before the click and then compares what was told. Output is judged from the
// disk, by folder listings, by reading the files back or by their decoded text.
class Link : public IMainWindowLink {
public:
    // Borrowed, not owned: null until SetUp points it at the fixture's viewer, which has to
    // outlive the time the link is installed.
    TGIS_ViewerWnd* gis = nullptr;
    QWidget* mainWidget() override { return nullptr; }
    TGIS_ViewerWnd* viewer() override { return gis; }
    void setStatusMessage(const QString&) override {}
    void setStatusPanelText(int, const QString&) override {}
    QString currentLegendLayerName() const override { return {}; }
    QString currentLegendGroupName() const override { return {}; }
};

TEST(LayerExportLogic, Tables)
{
    // One row holds a format number and the panels expected for it: {10, 0, 0, 1, 1, 0} means that
    // format 10 shows the DM header and the conversion table and nothing else. Formats 4, 5 and 6
    // have no row.
    struct Panels {
        int format;
        bool vrx, special, dmh, convert, csv;
    } panels[] = {{0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0},  {3, 0, 1, 0, 0, 0},
                  {7, 0, 0, 0, 0, 0}, {8, 0, 1, 0, 0, 0}, {9, 0, 0, 0, 1, 0},  {10, 0, 0, 1, 1, 0},
                  {11, 0, 0, 1, 1, 0}, {12, 0, 0, 0, 0, 1}, {13, 0, 0, 0, 0, 1}};
    for (const Panels& p : panels) {
        const TExportPanels got = ExportPanelsFor(p.format);
        EXPECT_EQ(got.vrx, p.vrx) << p.format;
        EXPECT_EQ(got.specialFields, p.special) << p.format;
        EXPECT_EQ(got.dmHeader, p.dmh) << p.format;
        EXPECT_EQ(got.convertTable, p.convert) << p.format;
        EXPECT_EQ(got.csv, p.csv) << p.format;
    }
    EXPECT_EQ(ExportFormatNames().size(), 14);
    EXPECT_EQ(EpsgEntries().size(), 20);
    // The index counts from zero, so this pins the ninth entry and with it the order of the list.
    EXPECT_TRUE(EpsgEntries()[8].endsWith(QStringLiteral("神奈川県")));
    // The code is the number between the two colons: "6:2448:京都府" gives 2448, not the leading 6.
    EXPECT_EQ(EpsgOfEntry(QStringLiteral("6:2448:京都府")), 2448);
    EXPECT_EQ(EpsgOfEntry(QStringLiteral("100:32653:その他")), 32653);
    // An empty entry and one whose middle part is not a number both give 0, so 0 means that there
    // is no code.
    EXPECT_EQ(EpsgOfEntry(QString()), 0);
    EXPECT_EQ(EpsgOfEntry("x:y"), 0);
    // The tree shows a caption with the layer name in brackets; the name inside is what comes
    // back. A text without brackets is taken as the name itself.
    EXPECT_EQ(LayerNameOfDisplay(QStringLiteral("道路(roads)")), "roads");
    EXPECT_EQ(LayerNameOfDisplay("roads"), "roads");
}

TEST(LayerExportLogic, FoldersAndFileNames)
{
    QTemporaryDir dir;
    QStringList made;
    // The repeated names must get folders of their own, and the last two try to leave the output
    // folder, one by a relative and one by an absolute path.
    for (const char* name : {"A", "A", "B", "C", "C", "../x", "/etc"}) {
        QString folder;
        ASSERT_EQ(PrepareOutputFolder(dir.path(), QString::fromLatin1(name), folder, nullptr), 0);
        // The parent of each folder must be the output folder itself. This fails if a name such as
        // "../x" or "/etc" is joined to the path unchanged.
        EXPECT_EQ(QFileInfo(folder).absolutePath(), QFileInfo(dir.path()).absoluteFilePath()) << name;
        made << QFileInfo(folder).fileName();
    }
    // The second "A" finds its folder taken and gets "_1", and so does the second "C". The names
    // made from the last two inputs are left open; only their place is checked.
    EXPECT_EQ(made.mid(0, 5), (QStringList{"A", "A_1", "B", "C", "C_1"}));
    QString folder, warning;
    // Only the folder below is created on demand; an output folder that does not exist is refused
    // with -1 and a warning.
    EXPECT_EQ(PrepareOutputFolder(dir.filePath("missing"), QString(), folder, &warning), -1);
    EXPECT_EQ(warning, QStringLiteral("指定されているフォルダ名が見つかりません"));

    QString path = "/o/out.vrx";
    EXPECT_EQ(CheckOutputExtension(path, QString(), ".VRX", &warning), 0);
    path = "/o/out.VrX";
    // The comparison ignores case, so ".vrx" and ".VrX" both pass for ".VRX".
    EXPECT_EQ(CheckOutputExtension(path, QString(), ".VRX", &warning), 0);
    path = "/o/out.txt";
    EXPECT_EQ(CheckOutputExtension(path, QString(), ".VRX", &warning), -1);
    EXPECT_EQ(warning, QStringLiteral("ファイル拡張子として「.VRX」 を指定してください"));
    // The path is passed by reference and may be changed by the check, so it is set afresh before
    // the case with a suffix.
    path = "/o/out.vrx";
    // The second argument goes into the file name after an underscore, before the extension. Its
    // slashes must not act as folders: the result still lies in "/o" and starts with "out_".
    EXPECT_EQ(CheckOutputExtension(path, "A/../b", ".VRX", &warning), 0);
    EXPECT_EQ(QFileInfo(path).absolutePath(), "/o");
    EXPECT_TRUE(path.startsWith("/o/out_")) << path.toStdString();
    EXPECT_TRUE(path.endsWith(".vrx"));
}

TEST(LayerExportLogic, ClipRings)
{
    const QList<TGIS_Point> ring = ExtentRing(TGIS_Extent(0, 1, 10, 20));
    // An extent becomes a closed ring: four corners and the first one again. Index 2 is the corner
    // opposite the start, here (10, 20).
    ASSERT_EQ(ring.size(), 5);
    EXPECT_EQ(ring[0].X, ring[4].X);
    EXPECT_EQ(ring[2].X, 10);
    EXPECT_EQ(ring[2].Y, 20);
    TGIS_Shape line(TGIS_ShapeType::Arc);
    line.AddPart();
    line.AddPoint(TGIS_Point(0, 0));
    line.AddPoint(TGIS_Point(1, 1));
    // The part has two points, so asking for 3 gives no ring, while the call below without a
    // number accepts the same two.
    EXPECT_FALSE(FirstPartRing(line, 3));
    line.AddPart();
    line.AddPoint(TGIS_Point(5, 5));
    EXPECT_EQ(FirstPartRing(line)->size(), 2); // the first part only
}

// Members are built from top to bottom and destroyed in reverse: the temporary folder has to come
// first because the program folder is made from its path, and it goes away last.
struct RunFixture : ::testing::Test {
    QTemporaryDir dir;
    testsupport::TestProgramFolder folder{dir.path(), true};
    platform::ScopedMessageFake messages;
    TGIS_ViewerWnd viewer;
    Link link;
    // The viewer owns the layer once it is added; this pointer only gives tests access to it and
    // is valid as long as the viewer keeps the layer.
    TGIS_LayerVector* frames = nullptr;

    void SetUp() override
    {
        GisRegisterStorage();
        // The settings are global, so they are put back to their defaults here; otherwise values
        // left by an earlier test would decide what a form shows or a run writes.
        brevant_setting = Tbrevant_setting{};
        link.gis = &viewer;
        SetMainWindowLink(&link);
        auto points = std::make_unique<TGIS_LayerVector>();
        points->SetName("地点");
        points->AddField("名称", TGIS_FieldType::String, 20);
        // The points lie at x = 5, 15, 25, 35 and 45 with y = 5. Each is the centre of one of the
        // frames below, so a clip by a single frame keeps exactly one point.
        for (int i = 0; i < 5; ++i) {
            TGIS_Shape* s = points->CreateShape(TGIS_ShapeType::Point);
            s->AddPart();
            s->AddPoint(TGIS_Point(10 * i + 5, 5));
            s->SetField("名称", QStringLiteral("点%1").arg(i));
        }
        viewer.Add(std::move(points));
        auto f = std::make_unique<TGIS_LayerVector>();
        f->SetName("frames");
        f->AddField("NAME", TGIS_FieldType::String, 20);
        // The two "A" values force a numbered folder name, and "../x" would climb out of the
        // output folder if it were used as it is.
        const char* names[] = {"A", "A", "B", "C", "../x"};
        for (int i = 0; i < 5; ++i) {
            TGIS_Shape* s = f->CreateShape(TGIS_ShapeType::Polygon);
            s->AddPart();
            // Frame i spans x from 10i to 10i + 10 and y from 0 to 10, so neighbours share an
            // edge. The fifth point repeats the first to close the ring.
            for (const TGIS_Point& p : {TGIS_Point(10 * i, 0), TGIS_Point(10 * i, 10), TGIS_Point(10 * i + 10, 10),
                                        TGIS_Point(10 * i + 10, 0), TGIS_Point(10 * i, 0)})
                s->AddPoint(p);
            s->SetField("NAME", QString::fromLatin1(names[i]));
        }
        // Ownership moves to the viewer here. The cast down is valid because the object handed
        // over was created as a TGIS_LayerVector.
        frames = static_cast<TGIS_LayerVector*>(viewer.Add(std::move(f)));
    }
    void TearDown() override
    {
        // The link and the viewer are members and die right after this, so the global pointer has
        // to be cleared first.
        SetMainWindowLink(nullptr);
    }

    // Gives a run that passes with just a format and a folder: the folder is created because a
    // missing one is refused, and only the points are ticked, so the frames serve for clipping
    // without being written. Tests then change single fields.
    TLayerExportInput input(int format, const QString& out)
    {
        QDir().mkpath(out);
        TLayerExportInput in;
        in.viewer = &viewer;
        in.tree = {{"地点", true}, {"frames", false}};
        in.output = out;
        in.format = format;
        return in;
    }
};

TEST_F(RunFixture, PerPolygonExportMakesOneFolderEach)
{
    TLayerExportInput in = input(FormatShape, dir.filePath("per"));
    in.extentMode = ExtentPerPolygon;
    in.extentLayer = "frames";
    in.folderNameField = "NAME";
    const TLayerExportResult r = RunLayerExport(in);
    EXPECT_TRUE(r.ok) << r.warning.toStdString() << r.problems.join('\n').toStdString();
    QStringList folders = QDir(dir.filePath("per")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Sorting makes the comparison independent of the order on disk. It also relies on the folder
    // made from "../x" sorting after "C"; a different replacement for the dots and slash could
    // move it to the front.
    folders.sort();
    ASSERT_EQ(folders.size(), 5) << folders.join(' ').toStdString();
    EXPECT_EQ(folders.mid(0, 4), (QStringList{"A", "A_1", "B", "C"}));
    // The value "../x" became one folder inside the output folder.
    EXPECT_FALSE(QDir(dir.filePath("x")).exists());
    for (const QString& f : folders)
        EXPECT_TRUE(QFile::exists(dir.filePath("per/" + f + "/地点.shp"))) << f.toStdString();
}

TEST_F(RunFixture, ChecksStopBeforeWritingAndFailuresAreNotOk)
{
    TLayerExportInput in = input(FormatAccess, dir.filePath("acc"));
    TLayerExportResult r = RunLayerExport(in);
    // A check that stops the run leaves started false and explains itself in warning; problems is
    // for what goes wrong while writing.
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(r.warning.isEmpty());

    in = input(FormatShape, dir.filePath("shape"));
    in.extentMode = ExtentLayerShape;
    // No layer of the viewer has this name, so there is no shape to clip with.
    in.extentLayer = "nothere";
    r = RunLayerExport(in);
    EXPECT_EQ(r.warning, QStringLiteral("対象のレイヤーを選択してください"));

    // Only the mode changes. Nothing is selected in the viewer, so the current shape is missing
    // and a different warning is expected.
    in.extentMode = ExtentCurrentShape;
    r = RunLayerExport(in);
    EXPECT_EQ(r.warning, QStringLiteral("図形要素を正しく選択して実行してください"));

    in = input(FormatDmOld, dir.filePath("dm"));
    r = RunLayerExport(in);
    // No conversion table was set in the input, and the DM format needs one. The empty folder
    // below shows that the check comes before the first file.
    EXPECT_EQ(r.warning, QStringLiteral("変換テーブルが見つかりません"));
    EXPECT_TRUE(QDir(dir.filePath("dm")).entryList(QDir::Files).isEmpty());

    // A writer that fails: the target name is taken by a folder.
    in = input(FormatMif, dir.filePath("mif"));
    // A folder of the same name keeps the writer from opening its file. The checks pass, so the
    // run starts and the failure shows only in ok and problems.
    QDir().mkpath(dir.filePath("mif/地点.mif"));
    r = RunLayerExport(in);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.problems.isEmpty());
}

TEST_F(RunFixture, DmThroughTableAndHeaderFilesReadsBack)
{
    const QString out = dir.filePath("dmout");
    // Writes a text file in code page 932 and returns its full path. It uses EXPECT because ASSERT
    // returns without a value, which a lambda that returns a path cannot do. The file is closed
    // when the lambda ends, before the run reads it.
    const auto write = [&](const QString& name, const QString& text) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(platform::encodeCp932(text));
        return dir.filePath(name);
    };
    TLayerExportInput in = input(FormatDmExtended, out);
    in.tree = {{"地点", true}, {"frames", true}};
    // One row for each ticked layer: the points go out as texts filled from the field in braces,
    // the frames by the second row. A ticked layer without a row would be reported as a problem.
    in.convertTable = write("table.txt", QStringLiteral("T,2,,地点,61,01,,0,,,0,,0,,2.5,,,{名称}\r\nA,2,,frames,11,01,,0\r\n"));
    in.cvhFile = write("sheet.cvh", QStringLiteral("100 0\r\n101 0\r\n102 1000\r\n105 0\r\n"));
    in.dmhFile = write("sheet.dmh", QStringLiteral("M TEST\r\n\r\n\r\n\r\n\r\n"));
    in.extentMode = ExtentVisible;
    // The frames came from a DM sheet whose I record holds its zone: the clipped
    // export writes it back.
    dm::DMSourceRecords kept;
    kept.records = QStringList{"I 09 ZONE 9"};
    frames->SetSourceRecords(dm::DMSourceRecordsToVariant(kept));
    viewer.resize(400, 300);
    // The points at x = 5, 15 and 25 lie inside this view, those at 35 and 45 outside. That gives
    // the three texts counted at the end.
    viewer.SetVisibleExtent(TGIS_Extent(0, 0, 30, 10));
    const TLayerExportResult r = RunLayerExport(in);
    ASSERT_TRUE(r.ok) << r.warning.toStdString() << r.problems.join('\n').toStdString();
    const QString dmFile = out + "/dm_01.dm";
    ASSERT_TRUE(QFile::exists(dmFile));
    {
        QFile f(dmFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The line break in front makes sure the record starts a line of its own and is not just
        // part of another one.
        EXPECT_TRUE(f.readAll().contains("\r\nI 09 ZONE 9"));
    }

    exchange::ImportedLayerList sink;
    const dm::DMImportResult back = dm::ImportDMFile(sink, dmFile, {});
    EXPECT_EQ(back.problem, dm::DMFileProblem::None);
    int texts = 0, polygons = 0;
    // Texts come back as point shapes; whatever is not a point is counted as a polygon.
    for (auto& l : sink.layers)
        for (qsizetype i = 0; i < l->ShapeCount(); ++i)
            (l->ShapeAt(i)->ShapeType() == TGIS_ShapeType::Point ? texts : polygons)++;
    // The view holds three of the points; the frames are cut to it.
    EXPECT_EQ(texts, 3);
    EXPECT_GE(polygons, 2);
}

// The conversion step shows its own progress window over the ticked layers,
// then the NIF2 writer its own.
TEST_F(RunFixture, ConversionStepAndNif2WriterShowTheirProgress)
{
    const auto write = [&](const QString& name, const QString& text) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(platform::encodeCp932(text));
        return dir.filePath(name);
    };
    TLayerExportInput in = input(FormatNif2, dir.filePath("nifout"));
    // The layer left unticked stands first, so the "1/1" expected below proves that the progress
    // counts only the ticked layers.
    in.tree = {{"frames", false}, {"地点", true}};
    in.convertTable = write("table.txt", QStringLiteral("S,2,,地点,61,01,,0\r\n"));
    in.cvhFile = write("sheet.cvh", QStringLiteral("100 0\r\n101 0\r\n102 500\r\n103 400\r\n104 300\r\n"));
    testsupport::RecordingProgress progress;
    in.progress = &progress;
    const TLayerExportResult r = RunLayerExport(in);
    ASSERT_TRUE(r.ok) << r.warning.toStdString() << r.problems.join('\n').toStdString();
    // The progress text shows the caption of the layer, so it is asked of the layer and not
    // assumed to equal the name.
    const QString layer = viewer.Get(QStringLiteral("地点"))->Caption();
    // Drops what was recorded before the conversion step opened its window, so that index 0 is
    // that opening and the next entries can be compared by position.
    const QStringList steps = progress.calls.mid(progress.calls.indexOf(QStringLiteral("show 解析とマージ処理をしています しばらくお待ちください")));
    ASSERT_GE(steps.size(), 4) << progress.calls.join('\n').toStdString();
    EXPECT_EQ(steps[1], QStringLiteral("update %1 解析とマージ処理をしています... 1/1").arg(layer));
    // The first window must be closed before the writer opens its own; the two do not nest.
    EXPECT_EQ(steps[2], QStringLiteral("close"));
    EXPECT_EQ(steps[3], QStringLiteral("show しばらくお待ちください ENTとLIN順にソートしています"));
    // Looked up by content, not by position, so the number of updates before the last step may
    // change.
    EXPECT_TRUE(steps.contains(QStringLiteral("update %1 NIGMAS NIF2に出力しています... 4/4").arg(layer)))
        << steps.join('\n').toStdString();
    EXPECT_EQ(steps.last(), QStringLiteral("close"));
}

// A conversion header that is there but cannot be read is told in an error box.
TEST_F(RunFixture, UnreadableConversionHeaderIsAnError)
{
    const QString table = dir.filePath("table.txt");
    {
        QFile f(table);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(platform::encodeCp932(QStringLiteral("S,2,,地点,61,01,,0\r\n")));
    }
    const QString cvh = dir.filePath("sheet.cvh"); // a folder: it exists, it cannot be read
    ASSERT_TRUE(QDir().mkpath(cvh));
    TfrmLayerExport form;
    form.show();
    form.cmbOutputFormat->setCurrentIndex(FormatNif2);
    form.cmbExtent->setCurrentIndex(ExtentWhole);
    form.editOutDir->setText(dir.filePath("nif"));
    QDir().mkpath(dir.filePath("nif"));
    form.editConvertTable->setText(table);
    form.editCvhFname->setText(cvh);
    messages.clear();
    form.bbtnStart->click();
    // Exactly one box: neither a second warning nor "OK." may follow the error.
    ASSERT_EQ(messages.messages().size(), 1) << messages.texts().join('\n').toStdString();
    EXPECT_EQ(messages.messages()[0].kind, platform::MsgKind::Error);
    EXPECT_EQ(messages.messages()[0].text, QStringLiteral("Cvhファイル(") + cvh +
                                               QStringLiteral(")が開けません!\rかならずデザインファイルと同じフォルダに置いてください!\r本ツールを再起動する必要があります!"));
    EXPECT_TRUE(QDir(dir.filePath("nif")).entryList(QDir::Files).isEmpty());
    form.close();
}

TEST_F(RunFixture, FormPanelsAndSettings)
{
    {
        // The inner block destroys this form before the next one is made, so what the second shows
        // can only come from the stored settings.
        TfrmLayerExport form;
        form.show();
        EXPECT_EQ(form.minimumSize(), form.maximumSize()); // a fixed border
        // The check popup belongs to the form as well as to the tree.
        auto* popup = form.findChild<QMenu*>(QStringLiteral("PopupMenu1"));
        ASSERT_TRUE(popup);
        // Stands for a right click on the form outside the tree.
        emit form.customContextMenuRequested(QPoint(5, 5));
        EXPECT_TRUE(popup->isVisible());
        popup->close();
        EXPECT_EQ(form.tvLayer->topLevelItemCount(), 2);
        EXPECT_EQ(form.tvLayer->topLevelItem(0)->checkState(0), Qt::Checked);
        form.cmbOutputFormat->setCurrentIndex(FormatDmOld);
        // Asks whether the panel would show if the form did, so the result depends on the panel's
        // own state and not on the window.
        EXPECT_TRUE(form.gboxDMH->isVisibleTo(&form));
        EXPECT_TRUE(form.gboxConvertTable->isVisibleTo(&form));
        EXPECT_FALSE(form.radiogrpVrxOption->isVisibleTo(&form));
        form.cmbOutputFormat->setCurrentIndex(FormatVrx);
        EXPECT_TRUE(form.radiogrpVrxOption->isVisibleTo(&form));
        EXPECT_FALSE(form.cmbIdokeidoEPSG->isVisibleTo(&form));
        // The EPSG list appears only once a conversion is chosen; at index 0 it stays hidden.
        form.cmbIdokeidoConvertType->setCurrentIndex(1);
        EXPECT_TRUE(form.cmbIdokeidoEPSG->isVisibleTo(&form));
        form.cmbExtent->setCurrentIndex(ExtentPerPolygon);
        EXPECT_TRUE(form.cmbHiliteElementsFieldNameForFileName->isVisibleTo(&form));
        form.cmbTargetLayerForExtent->setCurrentText("frames");
        EXPECT_EQ(form.cmbHiliteElementsFieldNameForFileName->count(), 2); // GIS_UID and NAME
        form.bbtnCheckOffAll->click();
        EXPECT_EQ(form.tvLayer->topLevelItem(1)->checkState(0), Qt::Unchecked);
        // Nothing checked: a warning, nothing written, no "OK.".
        messages.clear();
        form.bbtnStart->click();
        EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("対象のレイヤーを選択してください")});
        // These values are changed after the refused start, so closing the form is what has to
        // store them. The folder does not exist yet and is kept as plain text.
        form.editOutDir->setText(dir.filePath("kept"));
        form.cmbOutputFormat->setCurrentIndex(FormatKml);
        form.editCSVDelimiter->setText(";");
        form.close();
    }
    TfrmLayerExport again;
    again.show();
    EXPECT_EQ(again.editOutDir->text(), dir.filePath("kept"));
    EXPECT_EQ(again.cmbOutputFormat->currentIndex(), int(FormatKml));
    // Set far above for the field name box and not touched since, so it is stored along with the
    // rest.
    EXPECT_EQ(again.cmbExtent->currentIndex(), int(ExtentPerPolygon));
    EXPECT_EQ(again.editCSVDelimiter->text(), ";");

    // A whole run from the button: "OK." at the end.
    QDir().mkpath(dir.filePath("kept"));
    // Back from the stored per-polygon mode, so the file lands directly in the output folder. The
    // ticks are not among the kept settings: the points were unticked in the first form, yet their
    // file is expected.
    again.cmbExtent->setCurrentIndex(ExtentWhole);
    messages.clear();
    again.bbtnStart->click();
    EXPECT_EQ(messages.texts(), QStringList{"OK."});
    EXPECT_TRUE(QFile::exists(dir.filePath("kept/地点.kml")));
    again.close();
}

// What a run could not write is told in one warning, one thing to a line after a CR.
TEST_F(RunFixture, ProblemsOfARunAreToldOneToALine)
{
    const auto write = [&](const QString& name, const QString& text) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(platform::encodeCp932(text));
        return dir.filePath(name);
    };
    TfrmLayerExport form;
    form.show();
    form.cmbOutputFormat->setCurrentIndex(FormatDmOld);
    form.cmbExtent->setCurrentIndex(ExtentWhole);
    form.editOutDir->setText(dir.path());
    // A table of another layer: neither ticked layer has a row.
    form.editConvertTable->setText(write("table.txt", QStringLiteral("L,2,,other,11,01,,0\r\n")));
    form.editCvhFname->setText(write("sheet.cvh", QStringLiteral("100 0\r\n101 0\r\n102 1000\r\n105 0\r\n")));
    form.editDmhFname->setText(write("sheet.dmh", QStringLiteral("M TEST\r\n\r\n\r\n\r\n\r\n")));
    form.bbtnCheckOnAll->click();
    messages.clear();
    form.bbtnStart->click();
    ASSERT_FALSE(messages.texts().isEmpty());
    // Both problems share the first message, parted by a single CR and in the order of the tree.
    EXPECT_EQ(messages.texts().first(), QStringLiteral("地点: 変換テーブルに行がないため出力しませんでした\r"
                                                       "frames: 変換テーブルに行がないため出力しませんでした"));
    form.close();
}

// The VRX rows of points follow the options window: the number of decimals, and
// points written as texts holding a field's value.
TEST_F(RunFixture, VrxExportWritesPointsAsTheOptionsSay)
{
    // The options window is neither shown nor closed here; it lives to the end of the test, and
    // setting its controls is enough for the export to follow them.
    TfrmSettings settings;
    settings.editVrxKetasu->setText("5");
    settings.radiogrpVrxExportPointType->setItemIndex(1);
    settings.editVrxCellnameOrFieldName->setText("名称");
    TfrmLayerExport form;
    form.show();
    form.cmbOutputFormat->setCurrentIndex(FormatVrx);
    form.cmbExtent->setCurrentIndex(ExtentWhole);
    // Item 1 is the frames layer. Without it the file holds point rows only, which the count of
    // five relies on.
    form.tvLayer->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    // For VRX the output box holds the path of one file, not a folder.
    const QString out = dir.filePath("points.vrx");
    form.editOutDir->setText(out);
    messages.clear();
    form.bbtnStart->click();
    EXPECT_EQ(messages.texts(), QStringList{"OK."});
    const QStringList rows = platform::decodeCp932(testsupport::readFile(out)).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 5);
    EXPECT_TRUE(rows[0].startsWith("17,")) << rows[0].toStdString();
    // The first point lies at (5, 5); with five decimals set, both coordinates are written as
    // 5.00000.
    EXPECT_TRUE(rows[0].contains(",5.00000,5.00000,")) << rows[0].toStdString();
    EXPECT_TRUE(rows[0].endsWith(QStringLiteral(",点0"))) << rows[0].toStdString();
    form.close();
}

// Every extent mode into the formats GDAL reads back: the same counts as the
// clip gives, Japanese intact. The view and the last frame hold points 1 to 3
// and frame 5 (the last UID) holds point 4; per polygon, every frame gets its own.
TEST_F(RunFixture, ExtentModesInEveryReadableFormat)
{
    viewer.resize(400, 300);
    // The view from x = 10 to 40 holds the points at 15, 25 and 35, hence the 3 in the table for
    // the visible extent.
    viewer.SetVisibleExtent(TGIS_Extent(10, 0, 40, 10));
    struct Format {
        int format;
        const char* ext;
    } formats[] = {{FormatShape, ".shp"}, {FormatSQLite, ".sqlite"}, {FormatMif, ".mif"}, {FormatKml, ".kml"},
                   {FormatGml, ".gml"}};
    struct Mode {
        int mode;
        int points; // exported in the one folder (per polygon: in each folder)
    } modes[] = {{ExtentWhole, 5}, {ExtentVisible, 3}, {ExtentLayerShape, 1}, {ExtentPerPolygon, 1}};
    for (const Format& f : formats) {
        for (const Mode& m : modes) {
            SCOPED_TRACE(QStringLiteral("%1 mode %2").arg(f.ext).arg(m.mode).toStdString());
            // Each pair of format and mode gets its own folder, so no run meets files of another.
            // Adding 1 to the pointer skips the dot: ".shp" in mode m goes to "modes/shp_m".
            const QString out = dir.filePath(QStringLiteral("modes/%1_%2").arg(f.ext + 1).arg(m.mode));
            TLayerExportInput in = input(f.format, out);
            in.extentMode = m.mode;
            // The display form with brackets is accepted here as well as the plain name used in
            // the tests above.
            in.extentLayer = QStringLiteral("frames(frames)");
            // The UIDs differ from frame to frame, so the five folders need no numbering.
            in.folderNameField = "GIS_UID";
            const TLayerExportResult r = RunLayerExport(in);
            ASSERT_TRUE(r.ok) << r.warning.toStdString() << r.problems.join('\n').toStdString();
            QStringList files;
            if (m.mode == ExtentPerPolygon) {
                for (const QString& sub : QDir(out).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                    files << out + "/" + sub + QStringLiteral("/地点") + f.ext;
                EXPECT_EQ(files.size(), 5);
            } else {
                files << out + QStringLiteral("/地点") + f.ext;
            }
            for (const QString& file : files) {
                const QString text = ogrreadback::Listing(file);
                // The names begin with "点", so each exported point adds one match to the listing.
                // A damaged Japanese value lowers the count just as a missing point does.
                EXPECT_EQ(text.count(QStringLiteral(") = 点")), m.points) << file.toStdString() << text.left(1500).toStdString();
            }
        }
    }
}

} // namespace
