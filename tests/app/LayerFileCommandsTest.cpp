// Layer file commands: saving a layer as a shapefile (and refusing its own file),
// the side files, and closing the layer selected in the legend.
#include "app/AppTestSupport.h"
#include "app/LayerFileCommands.h"

#include "FileFixtures.h"
#include "app/AddLayerFromFile.h"
#include "app/MainFileDialogs.h"
#include "app/MainDataPanel.h"
#include "app/MainFrm.h"
#include "app/MainSearch.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisControlLegend.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks the trimming of names and the removal of side files as plain functions, then saving and
// closing on a real main window whose file dialogs are answered from a list. The fixture tests
// write sample files into a temporary folder, open them as layers and run SaveLayerAsShape, the
// menu item or CloseCurrentLayer on them. Results are read from the folder, the layers left on the
// map and the recorded messages. The menu item and the close command take their layer from the
// legend, so it has to be selected there first.
TEST(LayerFileNames, ClosingParenthesisIsTrimmedOnce)
{
    EXPECT_EQ(TrimClosingParenthesis(QStringLiteral("/a/b.shp)")), QStringLiteral("/a/b.shp"));
    EXPECT_EQ(TrimClosingParenthesis(QStringLiteral("/a/b(1).shp")), QStringLiteral("/a/b(1).shp"));
    EXPECT_EQ(TrimClosingParenthesis(QStringLiteral("/a/x))")), QStringLiteral("/a/x)"));
}

TEST(LayerFileNames, SideFilesGoTheFieldAliasFileStaysWhenAsked)
{
    QTemporaryDir dir;
    const QString shp = dir.filePath(QStringLiteral("a.shp"));
    // The files are written anew in both rounds, because the first one has already deleted some of
    // them.
    for (bool keep : {true, false}) {
        for (const char* ext : {".shp", ".cpg", ".bak", ".prj", ".shp.fld", ".dbf"})
            ASSERT_TRUE(testsupport::writeFile(dir.filePath(QStringLiteral("a") + QLatin1String(ext)), "x"));
        DeleteShapeSideFiles(shp, keep);
        for (const char* ext : {".cpg", ".bak", ".prj"})
            EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("a") + QLatin1String(ext))));
        // The geometry and the attribute table are the data itself and have to survive with either
        // setting.
        EXPECT_TRUE(QFileInfo::exists(shp));
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("a.dbf"))));
        EXPECT_EQ(QFileInfo::exists(dir.filePath(QStringLiteral("a.shp.fld"))), keep);
    }
}

// Builds the main window over a temporary program folder with fresh settings. The folder is
// declared first and so is destroyed last, after the window that works in it.
struct LayerCommandFixture : ::testing::Test {
    QTemporaryDir dir;
    platform::ScopedMessageFake messages;
    std::unique_ptr<TfrmMain> main;
    // Answers for the coming file dialogs, used up from the front. With the list empty a dialog
    // behaves as if it were cancelled.
    QStringList chosen;
    TFileDialogChooser previous;

    void SetUp() override
    {
        // The folder and the settings are in place before the window is constructed, so it starts
        // from them and not from what an earlier test left.
        UseTestProgramFolder(dir.path());
        brevant_setting = Tbrevant_setting{};
        main = std::make_unique<TfrmMain>();
        previous = SetFileDialogChooser([this](const TFileDialogRequest&, QWidget*) {
            return chosen.isEmpty() ? QStringList() : QStringList{chosen.takeFirst()};
        });
    }
    void TearDown() override
    {
        // The chooser set in SetUp holds this, so it must be replaced before the fixture goes
        // away.
        SetFileDialogChooser(previous);
        main.reset();
        brevant_setting = Tbrevant_setting{};
        SetEnvLocationOverride(std::nullopt);
    }
    QString path(const QString& n) const { return dir.filePath(n); }
    // Gives null when nothing was loaded. The cast is unchecked, so this is for vector files; the
    // photograph below goes through AddLayerFromFile directly.
    TGIS_LayerVector* open(const QString& file)
    {
        const AddLayerResult r = AddLayerFromFile(*main->GIS, main->GIS_ControlLegendLayer, nullptr, file);
        return r.layers.isEmpty() ? nullptr : static_cast<TGIS_LayerVector*>(r.layers.first());
    }
};

TEST_F(LayerCommandFixture, ExportRoundTripWithPrjAndCpgAndWithTheQuery)
{
    const QString source = path("src.shp");
    ASSERT_TRUE(fixtures::makeVector("ESRI Shapefile", source));
    TGIS_LayerVector* layer = open(source);
    ASSERT_TRUE(layer);

    const QString all = path("all.shp");
    ASSERT_TRUE(SaveLayerAsShape(*layer, all, QString()));
    const QString some = path("some.shp");
    // The sample has three shapes, and the query leaves out uid 1, so two are expected in this
    // copy.
    ASSERT_TRUE(SaveLayerAsShape(*layer, some, QStringLiteral("GIS_UID > 1")));
    // The copies say their system and their encoding, as every shapefile written here does.
    for (const QString& f : {all, some}) {
        const QString base = QFileInfo(f).path() + u'/' + QFileInfo(f).completeBaseName();
        EXPECT_TRUE(testsupport::readFile(base + QStringLiteral(".prj")).contains("JGD"));
        EXPECT_EQ(testsupport::readFile(base + QStringLiteral(".cpg")), "CP932");
        // Byte 29 of a DBF header names the code page, and 0x13 means 932, in agreement with the
        // .cpg file.
        EXPECT_EQ(quint8(testsupport::readFile(base + QStringLiteral(".dbf")).at(29)), 0x13);
    }
    // Reopened: code page 932, the text as it was.
    TGIS_LayerVector* back = open(all);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->CodePage(), 932);
    EXPECT_EQ(back->ShapeCount(), 3);
    EXPECT_EQ(back->ShapeAt(0)->GetFieldAsText(QStringLiteral("NAME")), QStringLiteral("点1"));
    TGIS_LayerVector* filtered = open(some);
    ASSERT_TRUE(filtered);
    EXPECT_EQ(filtered->ShapeCount(), 2);
    // Saving to a path given by the caller is silent; the message further down belongs to the save
    // through the dialog.
    EXPECT_TRUE(messages.texts().isEmpty());

    // The dialog's name loses a trailing ")"; its save says so.
    chosen << path("dialog.shp)");
    // An empty path makes the function ask the dialog, which answers with the queued name.
    ASSERT_TRUE(SaveLayerAsShape(*layer, QString(), QString()));
    EXPECT_TRUE(QFileInfo::exists(path("dialog.shp")));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("保存完了")});
}

TEST_F(LayerCommandFixture, ExportOntoItsOwnFileIsRefusedAndLeavesItWhole)
{
    const QString source = path("self.shp");
    ASSERT_TRUE(fixtures::makeVector("ESRI Shapefile", source));
    const QByteArray before = testsupport::readFile(source);
    TGIS_LayerVector* layer = open(source);
    ASSERT_TRUE(layer);
    QString why;
    // The name differs from the source in case alone and must still count as the same file. Had
    // the save gone ahead, the query would have cut the three shapes down to one.
    EXPECT_FALSE(SaveLayerAsShape(*layer, path("SELF.shp"), QStringLiteral("GIS_UID = 1"), &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(testsupport::readFile(source), before);
}

TEST_F(LayerCommandFixture, SaveAsShapefileFromTheMenuSaysWhichLayerItMeant)
{
    ASSERT_TRUE(fixtures::makeVector("ESRI Shapefile", path("roads.shp")));
    ASSERT_TRUE(fixtures::makeRaster("GTiff", path("photo.tif")));
    TGIS_LayerVector* roads = open(path("roads.shp"));
    ASSERT_TRUE(roads);
    const AddLayerResult photo = AddLayerFromFile(*main->GIS, main->GIS_ControlLegendLayer, nullptr, path("photo.tif"));
    ASSERT_EQ(photo.layers.size(), 1);
    QAction* menuItem = main->findChild<QAction*>(QStringLiteral("S1"));
    ASSERT_TRUE(menuItem);
    // The cases run in order on one window. The first two end before a dialog is needed, so they
    // have no file; the texts name the selected layer by caption and name.
    const struct {
        const char* name;
        TGIS_Layer* selected;
        QString file; // chosen in the save dialog
        QString said;
    } cases[] = {
        {"nothing chosen in the legend", nullptr, {},
         QStringLiteral("レイヤー保存に失敗\r先に対象のレイヤーを選択してください")},
        {"a photograph chosen", photo.layers.first(), {},
         QStringLiteral("レイヤー保存に失敗\r%1(%2)\r正しくベクトルレイヤーを選択してから実行してください")
             .arg(photo.layers.first()->Caption(), photo.layers.first()->Name())},
        {"the layer's own file chosen", roads, path("roads.shp"),
         QStringLiteral("レイヤー保存に失敗\r%1(%2)\r保存先が元のレイヤーのファイルと同じなので保存できません\r%3")
             .arg(roads->Caption(), roads->Name(), path("roads.shp"))},
        {"a new file chosen", roads, path("copy.shp"), QStringLiteral("保存完了")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        main->GIS_ControlLegendLayer->SetGIS_Layer(c.selected);
        // An answer is queued just for the cases that reach the dialog. One left over would be
        // handed to the next case.
        if (!c.file.isEmpty())
            chosen << c.file;
        messages.clear();
        menuItem->trigger();
        EXPECT_EQ(messages.texts(), QStringList{c.said});
    }
    EXPECT_TRUE(QFileInfo::exists(path("copy.shp")));
}

TEST_F(LayerCommandFixture, CloseSavesFirstAndKeepsALayerWhoseSaveFailed)
{
    CloseCurrentLayer();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("先に対象を選択してから実行してください")});

    ASSERT_TRUE(fixtures::makeVector("ESRI Shapefile", path("edit.shp")));
    TGIS_LayerVector* layer = open(path("edit.shp"));
    ASSERT_TRUE(layer);
    // Leaves two of the three shapes and gives the layer an unsaved edit.
    layer->DeleteShape(1);
    main->GIS_ControlLegendLayer->SetGIS_Layer(layer);
    // A path no storage can write: the save fails and the layer stays with its edit.
    layer->SetPath(path("missing/folder/edit.shp"));
    messages.clear();
    CloseCurrentLayer();
    EXPECT_TRUE(main->GIS->Get(QStringLiteral("edit")));
    ASSERT_EQ(messages.texts().size(), 1);
    // The layer was not closed, so the pointer is still valid and the edit still waits to be
    // saved.
    EXPECT_TRUE(layer->MustSave());

    // With a writable path the same command saves and then removes the layer, after which the
    // pointer must not be used.
    layer->SetPath(path("edit.shp"));
    messages.clear();
    CloseCurrentLayer();
    EXPECT_FALSE(main->GIS->Get(QStringLiteral("edit")));
    EXPECT_TRUE(messages.texts().isEmpty());
    // A separate viewer reads the file afresh, so the count of two shows that the deletion reached
    // the disk.
    TGIS_ViewerWnd check;
    const AddLayerResult r = AddLayerFromFile(check, nullptr, nullptr, path("edit.shp"));
    ASSERT_EQ(r.layers.size(), 1);
    EXPECT_EQ(static_cast<TGIS_LayerVector*>(r.layers.first())->ShapeCount(), 2);
}

TEST_F(LayerCommandFixture, ClosingTheListedLayerClosesTheDataPanelsRecords)
{
    ASSERT_TRUE(fixtures::makeVector("ESRI Shapefile", path("listed.shp")));
    TGIS_LayerVector* layer = open(path("listed.shp"));
    ASSERT_TRUE(layer);
    TDataPanel* panel = MainDataPanel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->OpenLayerDataPanel(QStringLiteral("listed"), QString(), -1));
    // Rows must be there beforehand, or the zero at the end would say nothing.
    ASSERT_GT(panel->Model->rowCount(), 0);
    main->GIS_ControlLegendLayer->SetGIS_Layer(layer);
    CloseCurrentLayer();
    EXPECT_FALSE(main->GIS->Get(QStringLiteral("listed")));
    // The listed layer is gone from the map, so the data set bound to it has to be inactive and
    // the grid's model empty.
    EXPECT_FALSE(panel->GIS_DataSetCuurentLayer.Active());
    EXPECT_EQ(panel->Model->rowCount(), 0);
}

} // namespace
