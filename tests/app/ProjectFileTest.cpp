// Projects of the main window: the project check and its ".err" report, the
// program's arguments in order, the auto-run command, saving under a new name
// (round trip through a reopen) and saving the modified layers.
#include "app/ProjectFile.h"

#include "FileFixtures.h"
#include "app/MainFileDialogs.h"
#include "data/users/UserAuth.h"
#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisProject.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/sqlite/Sqlite.h"
#include "platform/TextCodec.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/SettingsFrm.h"
#include "shared/brevant_header.h"
#include "support/TestSupport.h"
#include "tools/input/ActiveGridFrm.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Exercises the life of a project file: checking its data paths, opening it from arguments or
// directly, saving it under a new name and saving its changed layers. Each test works in its own
// temporary folder on small shapefiles made on demand. The file dialog, the macro runner and the
// message boxes are replaced, so a test supplies the answers and reads back what was asked, run or
// shown. Much of the state lies in the global brevant_setting, which is therefore reset before and
// after each test, and the replaced dialog and runner are put back at the end.
struct ProjectFixture : ::testing::Test {
    QTemporaryDir dir;
    platform::ScopedMessageFake messages;
    QStringList chosen; // what the file dialog answers, one per call
    TFileDialogChooser previousChooser;
    TMacroRunner previousRunner;

    void SetUp() override
    {
        GisRegisterStorage();
        GisInstallProjectOpener();
        brevant_setting = Tbrevant_setting{};
        // Each answer is used up by one call. With none left the dialog returns an empty list,
        // which stands for a cancelled dialog.
        previousChooser = SetFileDialogChooser([this](const TFileDialogRequest&, QWidget*) {
            return chosen.isEmpty() ? QStringList() : QStringList{chosen.takeFirst()};
        });
    }
    void TearDown() override
    {
        SetFileDialogChooser(previousChooser);
        SetProjectMacroRunner(previousRunner);
        brevant_setting = Tbrevant_setting{};
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    // The shapefile is made only when it does not exist yet. A second call with the same name
    // therefore opens the file as earlier steps left it, which is how saved changes are read back.
    // The viewer takes ownership of the layer; the returned pointer is only borrowed.
    TGIS_LayerVector* openShapefile(TGIS_ViewerWnd& viewer, const QString& name, bool polygon = false)
    {
        const QString file = path(name + QStringLiteral(".shp"));
        if (!QFileInfo::exists(file)) {
            EXPECT_TRUE(fixtures::makeVector("ESRI Shapefile", file, polygon));
        }
        auto layer = GisCreateLayer(name, file);
        EXPECT_TRUE(layer && layer->Open());
        return static_cast<TGIS_LayerVector*>(viewer.Add(std::move(layer)));
    }
    // A project file of that name holding the shapefile layer "a".
    QString projectOfLayerA(const QString& name)
    {
        // The viewer lives only as long as the saving takes. An empty string is returned when the
        // save failed, so callers check for it.
        TGIS_ViewerWnd source;
        openShapefile(source, QStringLiteral("a"));
        const QString project = path(name);
        return GisSaveProjectAs(source, project, true, nullptr) ? project : QString();
    }
};

// ---------------------------------------------------------------- check

TEST_F(ProjectFixture, MissingPathsAreTheUncheckedFilesAsWritten)
{
    // One byte is enough: the check looks at whether a path exists and not at what the file holds.
    ASSERT_TRUE(testsupport::writeFile(path("here.shp"), "x"));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("store.gdb")));
    ASSERT_TRUE(testsupport::writeFile(path("地図.shp"), "x"));
    struct Case {
        const char* line;
        bool missing;
        const char* reported;
    } cases[] = {
        {"Path=\"here.shp\"", false, ""},                    // quoted, relative, present
        {"Path=\"gone.shp\"", true, "gone.shp"},             // quoted, relative, missing
        {"PATH=>gone2.shp", true, "gone2.shp"},              // ">" removed
        {"Storage=Native Path=gone3.shp", false, ""},       // a definition line is not a data path
        {"Sublayer Name=gone4", false, ""},
        {"Path=道路/無い.shp", true, "道路/無い.shp"},          // Japanese names are checked too
        {"Path=地図.shp", false, ""},
        {"Path=store.gdb\\", false, ""},                     // a folder with a trailing "\"
        {"Path=C:\\nowhere\\x.shp", true, "C:\\nowhere\\x.shp"}, // Windows form, drive dropped
        {"Caption=地図", false, ""},
    };
    for (const Case& c : cases) {
        // The folder is passed in as the base for relative paths, so no project file is needed on
        // disk.
        const QStringList missing = MissingProjectPaths(QString::fromUtf8(c.line), dir.path());
        SCOPED_TRACE(c.line);
        if (c.missing) {
            // A missing path comes back as the line wrote it, without quotes or the ">", and not
            // turned into a full path.
            EXPECT_EQ(missing, QStringList{QString::fromUtf8(c.reported)});
        } else {
            EXPECT_TRUE(missing.isEmpty()) << missing.join(u',').toStdString();
        }
    }
}

TEST_F(ProjectFixture, CheckWritesTheErrFileInCp932AndWarnsOnce)
{
    const QString project = path("案件.ttkgp");
    // The second path leaves the project's folder with "..\" and Windows separators, so it has to
    // be converted for the lookup but reported unchanged.
    const QString text = QStringLiteral("[Layer1]\r\nPath=\"道路.shp\"\r\nStorage=Native\r\n[Layer2]\r\nPath=..\\外\\建物.shp\r\n");
    ASSERT_TRUE(testsupport::writeFile(project, platform::encodeCp932(text)));

    const QStringList missing = CheckProjectFile(project);

    EXPECT_EQ(missing, (QStringList{QStringLiteral("道路.shp"), QStringLiteral("..\\外\\建物.shp")}));
    const QString err = path("案件.err");
    // Bytes are compared, so the encoding and the line ends count: one path a line, each closed by
    // CR LF, the last one included.
    EXPECT_EQ(testsupport::readFile(err), platform::encodeCp932(QStringLiteral("道路.shp\r\n..\\外\\建物.shp\r\n")));
    // Two files are missing but a single message appears, and it names the report file instead of
    // the paths.
    EXPECT_EQ(messages.texts(), QStringList{ProjectCheckMessage(err)});
    EXPECT_EQ(ProjectCheckMessage(err), QStringLiteral("プロジェクトファイルに定義されているマップデータで\r存在していないものがありました\r\r内容を ") +
                                            err + QStringLiteral("として出力しました"));
}

TEST_F(ProjectFixture, CheckOfACompleteProjectWritesAndShowsNothing)
{
    TGIS_ViewerWnd viewer;
    openShapefile(viewer, QStringLiteral("道"));
    const QString project = path("p.ttkgp");
    ASSERT_TRUE(GisSaveProjectAs(viewer, project, true, nullptr));

    EXPECT_TRUE(CheckProjectFile(project).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path("p.err")));
    EXPECT_TRUE(messages.texts().isEmpty());

    // The same project once its data is gone names the file as the project stores it.
    QFile::remove(path("道.shp"));
    EXPECT_EQ(CheckProjectFile(project), QStringList{QStringLiteral("道.shp")});
}

// ---------------------------------------------------------------- command line

TEST_F(ProjectFixture, ArgumentsRunInOrderProjectsThenCommands)
{
    TGIS_ViewerWnd source;
    openShapefile(source, QStringLiteral("a"));
    const QString first = path("first.ttkgp");
    ASSERT_TRUE(GisSaveProjectAs(source, first, true, nullptr));
    // The viewer now holds both layers, so the first project has one layer and the second has two.
    openShapefile(source, QStringLiteral("b"));
    // The upper-case extension checks that a project argument is recognised whatever the case of
    // its ending.
    const QString second = path("second.TTKPROJECT");
    ASSERT_TRUE(GisSaveProjectAs(source, second, true, nullptr));

    TGIS_ViewerWnd viewer;
    QStringList log;
    previousRunner = SetProjectMacroRunner([&](const QString& command) {
        // Each entry records the command, the project open at that moment and the starting flag,
        // so one text shows both the order and the state in which a command ran.
        log << QStringLiteral("%1|%2|%3").arg(command, QFileInfo(viewer.ProjectFile()).fileName()).arg(
                   brevant_setting.DURING_ORB_STARTING);
        return 0;
    });
    int minimap = 0;
    ProcessCommandLine(viewer, {first, QStringLiteral("@ZOOM@1"), second, QStringLiteral("plain.txt"), QStringLiteral("@")},
                       {[&] { ++minimap; }});

    // "@ZOOM@1" loses only its first "@" and runs while the first project is open. A lone "@"
    // still runs, as an empty command. The text file leaves no trace.
    EXPECT_EQ(log, (QStringList{QStringLiteral("ZOOM@1|first.ttkgp|1"), QStringLiteral("|second.TTKPROJECT|1")}));
    // Two and not three: opening the second project replaced the layer of the first.
    EXPECT_EQ(viewer.LayerCount(), 2);
    // The callback ran once for each of the two projects, not for each of the five arguments.
    EXPECT_EQ(minimap, 2);
    // The flag was 1 during both commands and must be back to 0 when the arguments are done.
    EXPECT_EQ(brevant_setting.DURING_ORB_STARTING, 0);
    EXPECT_EQ(brevant_setting.CURR_PROJECTFILEPATH, second);
    EXPECT_EQ(brevant_setting.CURR_PROJECTNAME, QStringLiteral("second"));
    EXPECT_TRUE(viewer.isEnabled());
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(ProjectFixture, AnUnreadableProjectArgumentIsReportedAndTheNextRuns)
{
    TGIS_ViewerWnd viewer;
    QStringList log;
    previousRunner = SetProjectMacroRunner([&](const QString& c) {
        log << c;
        return 0;
    });
    const QString broken = path("broken.ttkgp");
    ASSERT_TRUE(testsupport::writeFile(broken, "not a project"));
    ProcessCommandLine(viewer, {broken, QStringLiteral("@NEXT")});
    // The failed project does not end the run: the command after it is still carried out.
    EXPECT_EQ(log, QStringList{QStringLiteral("NEXT")});
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts().first().startsWith(broken + QStringLiteral("の読み込み時にエラーが発生")));
}

// ---------------------------------------------------------------- open, auto-run

TEST_F(ProjectFixture, AutoRunCommandRunsAfterTheProjectAndWarnsWhenNothingRan)
{
    TfrmSettings settings;
    const QString project = projectOfLayerA(QStringLiteral("auto.ttkgp"));
    ASSERT_FALSE(project.isEmpty());

    struct Case {
        const char* command;
        int result;
        int runs;
        bool warning;
    } cases[] = {{"", 0, 0, false}, {"SHOW_LAYER@a", 0, 1, false}, {"NO_SUCH", 1, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        messages.clear();
        settings.editAutoExecAfterReadProject->setText(QString::fromUtf8(c.command));
        int runs = 0;
        // -1 tells a command that did not run from one that ran on an empty viewer, which would
        // give 0.
        int layersSeen = -1;
        TGIS_ViewerWnd viewer;
        previousRunner = SetProjectMacroRunner([&](const QString&) {
            ++runs;
            layersSeen = viewer.LayerCount();
            return c.result;
        });
        ASSERT_TRUE(OpenProjectFile(viewer, project));
        EXPECT_EQ(runs, c.runs);
        if (c.runs) {
            // The project's single layer is already in the viewer when the command runs, so a
            // command may refer to it.
            EXPECT_EQ(layersSeen, 1);
        }
        EXPECT_EQ(messages.texts(), c.warning ? QStringList{kAutoRunFailedMessage} : QStringList{});
        EXPECT_EQ(brevant_setting.CURR_PROJECTNAME, QStringLiteral("auto"));
    }
}

TEST_F(ProjectFixture, AutoRunWaitsForTheLogin)
{
    TfrmSettings settings;
    settings.editAutoExecAfterReadProject->setText(QStringLiteral("CMD"));
    const QString project = projectOfLayerA(QStringLiteral("held.ttkgp"));
    ASSERT_FALSE(project.isEmpty());
    int runs = 0;
    // The comma expression counts the call and then returns 0, the result that brings no warning.
    previousRunner = SetProjectMacroRunner([&](const QString&) { return ++runs, 0; });

    // With a login session begun and not finished, opening the project must hold the command back
    // instead of running it.
    BeginLoginSession(path("auth_user.sqlite"));
    TGIS_ViewerWnd viewer;
    ASSERT_TRUE(OpenProjectFile(viewer, project));
    EXPECT_EQ(runs, 0);
    ResetLoginSession();
    // Ending the session does not run the command by itself in this test; this call does, and it
    // uses the held command up.
    RunHeldAutoRunCommand();
    EXPECT_EQ(runs, 1);
    RunHeldAutoRunCommand(); // held once, run once
    EXPECT_EQ(runs, 1);
}

// The palette of the project, or with no palette named the palette of the
// options, fills the palette window when the project opens.
TEST_F(ProjectFixture, TheProjectsPaletteOpensWithTheProject)
{
    TfrmSettings settings;
    const QString project = projectOfLayerA(QStringLiteral("palette.ttkgp"));
    ASSERT_FALSE(project.isEmpty());
    const QString projectPalette = path("project.sqlite");
    const QString optionPalette = path("option.sqlite");
    // Both databases have the same tables and one category each, so the category shown in the grid
    // tells which file was loaded.
    for (const auto& [file, category] : {std::pair{projectPalette, "道路"}, std::pair{optionPalette, "建物"}}) {
        platform::SqliteDatabase db;
        ASSERT_TRUE(db.open(file, platform::SqliteDatabase::OpenMode::ReadWriteCreate));
        ASSERT_TRUE(db.exec("CREATE TABLE T_category (カテゴリ TEXT, ソートキー INTEGER, グリッドカラー TEXT, "
                            "グリッドフォントカラー TEXT, タイプ TEXT)"));
        ASSERT_TRUE(db.exec("CREATE TABLE T_item (カテゴリ TEXT, ソートキー INTEGER, 表示名 TEXT, 要素タイプ TEXT, "
                            "レイヤー名 TEXT, リファレンス１ TEXT, リファレンス２ TEXT, リファレンス３ TEXT, "
                            "グリッドカラー TEXT, グリッドフォントカラー TEXT, SEL INTEGER)"));
        ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO T_category VALUES ('%1', 1, '', '', '')")
                                .arg(QString::fromUtf8(category))));
    }
    settings.editActiveGridTable->setText(optionPalette);
    // Created without a parent, so no other window deletes it, and the test does so at the end.
    TfrmActiveGrid& grid = EnsureActiveGridWindow(nullptr);
    struct Case {
        QString named;
        const char* category;
    } cases[] = {{projectPalette, "道路"}, {QString(), "建物"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.category);
        // The grid is shared by both cases. Emptying it keeps the first case's row from counting
        // for the second.
        grid.DBGrid1->setRowCount(0);
        // Set before the open, because the palette is chosen while the project opens. The empty
        // name of the second case makes the options' palette the one used.
        brevant_setting.APG_PROJECTFINENAME = c.named;
        TGIS_ViewerWnd viewer;
        ASSERT_TRUE(OpenProjectFile(viewer, project));
        EXPECT_TRUE(grid.IsConnected());
        ASSERT_EQ(grid.DBGrid1->rowCount(), 1);
        EXPECT_EQ(grid.DBGrid1->item(0, 0)->text(), QString::fromUtf8(c.category));
    }
    delete ActiveGridWindow();
}

// ---------------------------------------------------------------- save as: the round trip

TEST_F(ProjectFixture, SaveAsThenReopenKeepsLayersStylesGroupsAndExtent)
{
    TGIS_ViewerWnd first;
    // All three viewers get the same size, because the visible extent depends on the window's
    // proportions and could not be compared otherwise.
    first.resize(400, 300);
    TGIS_LayerVector* a = openShapefile(first, QStringLiteral("roads"));
    TGIS_LayerVector* b = openShapefile(first, QStringLiteral("建物"), true);
    a->Params().Line.Color = GisColorFromRGB(10, 20, 30);
    a->SetCaption(QStringLiteral("道路"));
    first.Hierarchy().CreateGroup(QStringLiteral("Other"))->AddLayer(a->Name());
    const QString original = path("orig.ttkgp");
    ASSERT_TRUE(GisSaveProjectAs(first, original, true, nullptr));

    // Open, change, save as.
    TGIS_ViewerWnd second;
    second.resize(400, 300);
    ASSERT_TRUE(OpenProjectFile(second, original));
    ASSERT_EQ(second.LayerCount(), 2);
    // The layer is looked up by name in the second viewer; a and b still belong to the first one
    // and must not be edited for this.
    auto* b2 = static_cast<TGIS_LayerVector*>(second.Get(b->Name()));
    b2->Params().Area.Color = GisColorFromRGB(200, 100, 50);
    // A second parameter section with a query, so that comparing the lists later covers more than
    // the default section.
    b2->ParamsList().Add().Query = QStringLiteral("NAME = '点1'");
    second.Hierarchy().CreateGroup(QStringLiteral("建物群"))->AddLayer(b2->Name());
    const TGIS_Extent view(-50, -40, 150, 110);
    second.SetVisibleExtent(view);
    // The extent is read back from the viewer, so the comparison uses what it really showed, even
    // if it adapted the requested area to its window.
    const TGIS_Extent shown = second.VisibleExtent();
    // The copy goes one folder below the data, so paths relative to the old project would no
    // longer fit and must be written anew.
    QDir(dir.path()).mkpath(QStringLiteral("saved"));
    const QString copy = path("saved/copy.ttkgp");
    chosen << copy;
    ASSERT_TRUE(SaveProjectAsNewFile(second));
    EXPECT_EQ(brevant_setting.CURR_PROJECTFILEPATH, copy);
    EXPECT_EQ(brevant_setting.CURR_PROJECTNAME, QStringLiteral("orig")); // only the path changes
    EXPECT_EQ(messages.texts().last(), ProjectCreatedMessage(copy));

    // Reopen: the same layers, styles, groups and extent.
    TGIS_ViewerWnd third;
    third.resize(400, 300);
    ASSERT_TRUE(OpenProjectFile(third, copy));
    ASSERT_EQ(third.LayerCount(), second.LayerCount());
    // Layers are compared by position, so a changed drawing order would fail as well as a changed
    // layer.
    for (int i = 0; i < second.LayerCount(); ++i) {
        const auto* was = static_cast<TGIS_LayerVector*>(second.Layer(i));
        const auto* now = static_cast<TGIS_LayerVector*>(third.Layer(i));
        SCOPED_TRACE(was->Name().toStdString());
        EXPECT_EQ(now->Name(), was->Name());
        EXPECT_EQ(now->Caption(), was->Caption());
        EXPECT_EQ(now->ClassName(), was->ClassName());
        // The canonical form removes "..", so saved/../roads.shp and roads.shp compare as the same
        // file.
        EXPECT_EQ(QFileInfo(now->Path()).canonicalFilePath(), QFileInfo(was->Path()).canonicalFilePath());
        EXPECT_TRUE(now->ParamsList() == was->ParamsList());
    }
    const TGIS_HierarchyManager& h = third.Hierarchy();
    // One group came from the original project and the other was added after opening it; both must
    // have been saved.
    ASSERT_EQ(h.GroupCount(), 2);
    EXPECT_EQ(h.FindGroup(QStringLiteral("Other"))->Layers(), QStringList{QStringLiteral("roads")});
    EXPECT_EQ(h.FindGroup(QStringLiteral("建物群"))->Layers(), QStringList{QStringLiteral("建物")});
    const TGIS_Extent back = third.VisibleExtent();
    // The extent passes through text in the project file, so a small tolerance is allowed.
    EXPECT_NEAR(back.XMin, shown.XMin, 1e-6);
    EXPECT_NEAR(back.YMin, shown.YMin, 1e-6);
    EXPECT_NEAR(back.XMax, shown.XMax, 1e-6);
    EXPECT_NEAR(back.YMax, shown.YMax, 1e-6);
    // The data paths were stored relative to the new project's folder.
    EXPECT_TRUE(platform::decodeFileText(testsupport::readFile(copy)).contains(QStringLiteral("Path=../roads.shp")));
}

TEST_F(ProjectFixture, SaveAsCancelledChangesNothing)
{
    TGIS_ViewerWnd viewer;
    // Any path will do: it is only there to show that a cancelled dialog leaves it alone. No
    // answer is queued, so the dialog counts as cancelled.
    brevant_setting.CURR_PROJECTFILEPATH = QStringLiteral("/x/y.ttkgp");
    EXPECT_FALSE(SaveProjectAsNewFile(viewer));
    EXPECT_EQ(brevant_setting.CURR_PROJECTFILEPATH, QStringLiteral("/x/y.ttkgp"));
    EXPECT_TRUE(messages.texts().isEmpty());
}

// ---------------------------------------------------------------- saving layers

TEST_F(ProjectFixture, SaveChangedLayersSavesOnlyModifiedWritableUserLayers)
{
    TfrmSettings settings;
    TGIS_ViewerWnd viewer;
    TGIS_LayerVector* changed = openShapefile(viewer, QStringLiteral("changed"));
    openShapefile(viewer, QStringLiteral("untouched"));
    TGIS_LayerVector* locked = openShapefile(viewer, QStringLiteral("locked"));
    auto system = std::make_unique<TGIS_LayerVector>();
    // The reserved name is what marks this as a system layer. It has a path, so a save that did
    // not skip it could create the file looked for below.
    system->SetName(brevant_setting.SYSTEM_GENERAL_POINTS);
    system->SetPath(path("system.shp"));
    auto* sys = static_cast<TGIS_LayerVector*>(viewer.Add(std::move(system)));
    // All three get the same new point, so being read-only or a system layer is the only thing
    // that sets two of them apart.
    for (TGIS_LayerVector* l : {changed, locked, sys}) {
        TGIS_Shape* s = l->CreateShape(TGIS_ShapeType::Point);
        s->AddPart();
        s->AddPoint({1, 1});
    }
    locked->SetReadOnly(true);
    // Forced on, so that the layer is passed over because it is read-only and not for want of a
    // change.
    locked->SetMustSave(true);

    settings.radiogrpUpdateTTKSTYLE->setItemIndex(0);
    EXPECT_EQ(CountModifiedLayers(viewer), 1); // the read-only and the system layer do not count
    EXPECT_FALSE(QFileInfo::exists(path("untouched.shp.ttkstyle")));

    settings.radiogrpUpdateTTKSTYLE->setItemIndex(1);
    // The result is 0 although the read-only layer still has its change pending: skipped layers
    // are not reported.
    EXPECT_EQ(SaveChangedLayers(viewer), 0);
    EXPECT_FALSE(changed->MustSave());
    EXPECT_TRUE(locked->MustSave());
    EXPECT_FALSE(QFileInfo::exists(path("system.shp")));
    // Style files for every user vector layer, changed or not, under the written name.
    EXPECT_TRUE(QFileInfo::exists(path("untouched.shp.ttkstyle")));
    EXPECT_TRUE(QFileInfo::exists(path("changed.shp.ttkstyle")));
    EXPECT_FALSE(QFileInfo::exists(path("untouched.ttkstyle")));

    TGIS_ViewerWnd again;
    // Opened anew from disk in another viewer. One of the four shapes is the point added above, so
    // the save reached the file.
    EXPECT_EQ(openShapefile(again, QStringLiteral("changed"))->ShapeCount(), 4);
}

} // namespace
