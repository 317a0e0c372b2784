// The main window's decisions that need no window: the splash, the maintenance
// stop, the scratch files, the updater start, the single-instance lock, the key
// mapping, the busy percentage, the panel texts and the aerial-photo request.
#include "app/AppTestSupport.h"
#include "app/AutoTerminate.h"
#include "app/MainKeys.h"
#include "app/MainMouse.h"
#include "app/MainStartup.h"
#include "app/MainView.h"
#include "shared/env.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <numbers>

namespace {

// Calls the main window's decision functions with plain values and compares what comes back,
// mostly through small tables of cases. No window is created, so a failure points at the rule
// itself and not at drawing or events. Tests that read or write files use a fixture that sets a
// global program-folder override to a fresh temporary directory, and paths must be asked for only
// after that. The override is cleared after each test, while the directory still exists.
struct ProgramFolder : ::testing::Test {
    QTemporaryDir dir;
    void SetUp() override
    {
        UseTestProgramFolder(dir.path());
    }
    // The override is global and would outlive the fixture, leaving the next test with paths into
    // a directory that is deleted together with dir.
    void TearDown() override { SetEnvLocationOverride(std::nullopt); }
};

TEST(MainStartup, SplashIsLeftOutForProjectsAndNosplash)
{
    // In these cases the first argument decides: a project file or NOSPLASH there hides the splash
    // whatever follows, while NOSPLASH in second place, behind a layer file, still gives true.
    // Letter case does not matter, as "nosplash" and "b.TTKGP" show.
    struct {
        QStringList args;
        bool splash;
    } cases[] = {
        {{}, true},
        {{"NOSPLASH"}, false},
        {{"nosplash"}, false},
        {{"/data/a.ttkls"}, false},
        {{"b.TTKGP", "more"}, false},
        {{"c.ttkproject"}, false},
        {{"sheet.dm"}, true},
        {{"@READ_LAYER@x.dm", "NOSPLASH"}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShowsSplash(c.args), c.splash) << c.args.join(' ').toStdString();
}

TEST_F(ProgramFolder, MaintenanceFlagReadsOnlyWholeNumbers)
{
    EXPECT_EQ(AutoTerminateFilePath(), dir.filePath("brevant.terminate"));
    EXPECT_EQ(ReadAutoTerminateFlag(), 0) << "no file";
    struct {
        QByteArray body;
        int flag;
    } cases[] = {
        {"[自動終了]\r\n値=1\r\n", 1},
        {"[自動終了]\r\n値=2\r\n", 2},
        {"[自動終了]\r\n値=0\r\n", 0},
        {"[自動終了]\r\n値=abc\r\n", 0},
        {"[other]\r\n値=1\r\n", 0},
    };
    // Each pass overwrites the same file, so the flag has to be read from disk on every call; a
    // value kept from the first case would fail at the second.
    for (const auto& c : cases) {
        // The file is CP932 like every settings file; these bytes are its UTF-8 form
        // with a byte-order mark, which the INI reader takes as well.
        ASSERT_TRUE(testsupport::writeFile(AutoTerminateFilePath(), QByteArray("\xEF\xBB\xBF") + c.body));
        EXPECT_EQ(ReadAutoTerminateFlag(), c.flag) << c.body.constData();
    }
}

TEST_F(ProgramFolder, TempFilesOfTheUserFolderAreDeleted)
{
    const QString folder = PerUserFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* name : {"_tmp_a.txt", "_tmp_b", "keep.txt", "x_tmp_.txt"})
        ASSERT_TRUE(testsupport::writeFile(folder + "/" + name, "x"));
    ASSERT_TRUE(QDir().mkpath(folder + "/_tmp_folder"));
    // Two files start with "_tmp_": _tmp_a.txt and _tmp_b. The prefix in the middle of a name does
    // not count, nor does a folder that carries it.
    EXPECT_EQ(DeleteTempFiles(), 2);
    EXPECT_TRUE(QFile::exists(folder + "/keep.txt"));
    EXPECT_TRUE(QFile::exists(folder + "/x_tmp_.txt"));
    EXPECT_TRUE(QDir(folder + "/_tmp_folder").exists());
    EXPECT_FALSE(QFile::exists(folder + "/_tmp_a.txt"));
}

TEST(MainStartup, UpdaterStartsOnlyFromTheNoticeLocally)
{
    EXPECT_EQ(DecideUpdaterStart(QString(), true, false), UpdaterStart::Nothing);
    // One space before the notice is enough to make it a different text, so the updater stays off.
    EXPECT_EQ(DecideUpdaterStart(" [新]", true, false), UpdaterStart::Nothing);
    EXPECT_EQ(DecideUpdaterStart("[新]", false, false), UpdaterStart::Missing);
    EXPECT_EQ(DecideUpdaterStart("[新]", true, true), UpdaterStart::Remote);
    EXPECT_EQ(DecideUpdaterStart("[新]", true, false), UpdaterStart::Start);
}

TEST(MainStartup, SingleInstanceLockIsHeldUntilReleased)
{
    // The process id keeps test runs going on at the same time from blocking each other's lock.
    const QString name = QStringLiteral("GIS Brevant test %1").arg(QCoreApplication::applicationPid());
    // Held by pointer so that the lock can be given up in mid-test by destroying its owner.
    auto first = std::make_unique<TSingleInstanceLock>(name);
    ASSERT_TRUE(first->tryAcquire());
    TSingleInstanceLock second(name);
    // The lock belongs to the object and not to the process: a second object in the same process
    // is refused too. The refusal leaves it usable, and it succeeds once the first is gone.
    EXPECT_FALSE(second.tryAcquire());
    TSingleInstanceLock other(name + "x");
    EXPECT_TRUE(other.tryAcquire());
    first.reset();
    EXPECT_TRUE(second.tryAcquire());
}

TEST(MainKeys, ShortcutsMapToActionsInOrder)
{
    using K = ShortcutKind;
    const auto ctrl = Qt::ControlModifier;
    // Expected lists are compared whole, so both order and number of actions count, and an empty
    // list means the key does nothing. In a function-key entry the number is the key's and the
    // flag tells whether Ctrl was held.
    struct {
        const char* what;
        int key;
        Qt::KeyboardModifiers mods;
        bool inEdit;
        QList<ShortcutAction> actions;
    } cases[] = {
        {"F4 repaints first, then its action", Qt::Key_F4, {}, false,
         {{K::RepaintMap}, {K::FunctionKeyAction, 4, false}}},
        {"Ctrl+F2 runs the Ctrl action only", Qt::Key_F2, ctrl, false, {{K::FunctionKeyAction, 2, true}}},
        {"F12", Qt::Key_F12, {}, false, {{K::FunctionKeyAction, 12, false}}},
        {"Ctrl+I", Qt::Key_I, ctrl, false, {{K::ResetWindowLayout}}},
        {"I alone", Qt::Key_I, {}, false, {}},
        {"Esc", Qt::Key_Escape, {}, false, {{K::ResetSelection}}},
        {"Ctrl+F", Qt::Key_F, ctrl, false, {{K::CoordinateMarking}}},
        {"Ctrl+Z in Edit", Qt::Key_Z, ctrl, true, {{K::UndoEditPoint}}},
        {"Ctrl+Z outside Edit", Qt::Key_Z, ctrl, false, {}},
        {"Ctrl+E", Qt::Key_E, ctrl, false, {{K::ToggleShapeEdit}}},
        {"Ctrl+D", Qt::Key_D, ctrl, false, {{K::DeleteCurrentShape}}},
        {"Ctrl+Alt+M", Qt::Key_M, ctrl | Qt::AltModifier, false, {{K::RestoreMainMenu}}},
        {"Ctrl+M", Qt::Key_M, ctrl, false, {}},
        {"the Ctrl key", Qt::Key_Control, ctrl, false, {{K::ToggleSnapTrace}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortcutActions(c.key, c.mods, c.inEdit), c.actions) << c.what;
    // The fourth argument marks a repeat from a key held down; without the empty result, holding
    // Ctrl would flip the toggle again and again.
    EXPECT_TRUE(ShortcutActions(Qt::Key_Control, ctrl, false, true).isEmpty()) << "auto-repeat";
}

TEST(MainKeys, BusyPercent)
{
    EXPECT_EQ(BusyPercent(50, 200), 25);
    // 199 of 200 is 99.5 percent and is cut to 99, so 100 appears only when the work is complete.
    EXPECT_EQ(BusyPercent(199, 200), 99);
    EXPECT_EQ(BusyPercent(200, 200), 100);
    // A total of zero or less gives 0, which avoids the division; -1 of -1 would otherwise come
    // out as 100.
    EXPECT_EQ(BusyPercent(5, 0), 0);
    EXPECT_EQ(BusyPercent(-1, -1), 0);
}

TEST(MainMouse, PanelAndClipboardFormats)
{
    EXPECT_EQ(FormatPointerCoordinates(1.5, -2.25, 2), QStringLiteral("X : 1.50 | Y : -2.25"));
    EXPECT_EQ(FormatViewState(2.4, 3401.6, "1:500"), QStringLiteral("2 px | 3402twp | 1:500"));
    // The 3D camera's radians read as degrees.
    EXPECT_EQ(Format3DCameraState(TGIS_Point3D(std::numbers::pi / 4, -std::numbers::pi / 2, 1234.56789),
                                  TGIS_Point3D(0.1, 0, std::numbers::pi), 2),
              QStringLiteral("仰角 45° 方位 -90° 距離 1234.57 回転 6°/0°/180°"));
    EXPECT_EQ(FormatCoordinatePair(1.5, 2, 0), QStringLiteral("2,2"));
    EXPECT_EQ(FormatCoordinatePair(1.5, 2, 2), QStringLiteral("1.50,2.00"));
    EXPECT_EQ(FormatCoordinatePair(1.5, 2, 4), QStringLiteral("1.5000,2.0000"));

    // Surrounding spaces are ignored. Text that is no whole number, "2.5" included, falls back to
    // 4, and numbers are held to 0 to 15: "99" gives 15 and "-3" gives 0.
    struct {
        QString text;
        int n;
    } decimals[] = {{"4", 4}, {"2", 2}, {" 0 ", 0}, {"abc", 4}, {"", 4}, {"2.5", 4}, {"99", 15}, {"-3", 0}};
    for (const auto& d : decimals)
        EXPECT_EQ(ParseDecimalColumns(d.text), d.n) << d.text.toStdString();

    EXPECT_DOUBLE_EQ(ParseZoomRate("0.5", 0.8), 0.5);
    EXPECT_DOUBLE_EQ(ParseZoomRate("abc", 0.8), 0.8);
    // A rate has to be above zero; otherwise the second argument is returned, as it is for
    // unreadable text.
    EXPECT_DOUBLE_EQ(ParseZoomRate("0", 1.2), 1.2);
    EXPECT_DOUBLE_EQ(ParseZoomRate("-2", 1.2), 1.2);
}

TEST(MainView, AerialPhotoRequestNormalisesTheOptionTexts)
{
    // Unreadable texts take defaults: 1 for the scale, 100 for the transparency and 0 for a colour
    // part.
    TSheetRasterTexts t;
    t.layer = "index";
    t.field = "SHEET";
    t.folder = "/photos";
    t.extension = "jpg";
    t.scale = "x";
    t.transparency = "half";
    t.red = "255";
    t.green = "g";
    t.blue = "";
    t.zone1 = "0";
    t.zone2 = "0";
    t.clear = true;
    // The second argument picks the number in the caption, which is written as a full-width digit.
    const TSheetRasterRequest r = MakeSheetRasterRequest(t, 2);
    EXPECT_EQ(r.caption, QStringLiteral("航空写真２"));
    EXPECT_EQ(r.extension, QStringLiteral("JPG"));
    EXPECT_EQ(r.scale, 1);
    EXPECT_EQ(r.transparency, 100);
    EXPECT_EQ(r.red, 255);
    EXPECT_EQ(r.green, 0);
    EXPECT_EQ(r.blue, 0);
    EXPECT_TRUE(r.clearOutOfView);
    EXPECT_EQ(MakeSheetRasterRequest(t, 1).caption, QStringLiteral("航空写真１"));
    t.scale = "2500";
    t.transparency = "40";
    EXPECT_EQ(MakeSheetRasterRequest(t, 1).scale, 2500);
    EXPECT_EQ(MakeSheetRasterRequest(t, 1).transparency, 40);
}

} // namespace
