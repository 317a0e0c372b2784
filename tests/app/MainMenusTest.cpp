// The launcher table on the real main window, offscreen: every row is where its
// path says with its caption and name, every row runs, the launch patterns with
// fake windows, the legend popups on a small generated map.
#include "app/AddLayerFromFile.h"
#include "app/AppTestSupport.h"
#include "app/MainDataPanel.h"
#include "app/MainSearch.h"
#include "FileFixtures.h"
#include "app/EnglishCaptions.h"
#include "app/MainFileDialogs.h"
#include "app/MainFrm.h"
#include "app/MainLegends.h"
#include "app/MainMenus.h"
#include "app/VersionFrm.h"
#include "support/Patience.h"

#include "data/selection/SearchElement.h"
#include "tools/input/NewElementFrm.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisCoordinateSystem.h"
#include "kernel/widgets/GisControlCSSystem.h"
#include "kernel/widgets/GisControlLegend.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/inifile/IniFile.h"
#include "support/FakeXdgOpen.h"
#include "shared/FormRegistry.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "shared/SettingsFrm.h"
#include "tools/ToolForms.h"
#include "views/PrintFrm.h"

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTabWidget>
#include <QToolButton>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QTableWidget>
#include <QHash>
#include "kernel/widgets/GisControlAttributes.h"

#include <gtest/gtest.h>

namespace {

// Drives the real main window through its named actions, then reads the effect on the viewer, the
// legends, the opened windows or the captured message boxes. The fixture keeps the run away from
// the desktop: the program folder is temporary, messages are recorded, and file dialogs answer
// with an empty list until a test installs its own chooser. Settings, the dialog chooser and the
// form registry are global, so the fixture resets the first two and tests that register fakes
// remove them again. Tests that choose a layer add it to the viewer first, update the legend and
// then select it there.
struct MenusFixture : ::testing::Test {
    QTemporaryDir dir;
    platform::ScopedMessageFake messages;
    std::unique_ptr<TfrmMain> main;
    TFileDialogChooser previousChooser;

    void SetUp() override
    {
        // The folder has to be set before the window is made, because the window reads brevant.ini
        // from it during construction.
        UseTestProgramFolder(dir.path());
        brevant_setting = Tbrevant_setting{};
        main = std::make_unique<TfrmMain>();
        // An empty list is what a cancelled dialog gives, so a row that asks for a file ends
        // quietly and does not wait for a user.
        previousChooser = SetFileDialogChooser([](const TFileDialogRequest&, QWidget*) { return QStringList(); });
    }
    void TearDown() override
    {
        SetFileDialogChooser(previousChooser);
        // The window goes while the folder override is still in place, so whatever it reads or
        // writes on the way out stays in the temporary directory.
        main.reset();
        brevant_setting = Tbrevant_setting{};
        SetEnvLocationOverride(std::nullopt);
    }

    // Adds an in-memory point layer with shapes points at (0,0), (1,1) and so on; 0 gives an empty
    // layer. The viewer takes ownership, so the returned pointer is only borrowed and ends when
    // the viewer closes the layer.
    TGIS_LayerVector* addLayer(const QString& name, int shapes)
    {
        auto layer = std::make_unique<TGIS_LayerVector>();
        layer->SetName(name);
        for (int i = 0; i < shapes; ++i) {
            TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Point);
            s->AddPart();
            s->AddPoint(TGIS_Point(i, i));
        }
        return static_cast<TGIS_LayerVector*>(main->GIS->Add(std::move(layer)));
    }

    // The search covers all levels below the window and gives null for an unknown name, which some
    // tests use to tell actions from buttons.
    QAction* action(const QString& name) { return main->findChild<QAction*>(name); }

    // The menu path of an action: the titles of the menus above it, joined by "/".
    static QString pathOf(QAction* a, QMenu* popupRoot, const QString& rootName)
    {
        QStringList titles;
        // Stays null when the action sits on no menu at all, since a failed cast also assigns
        // null; the result is then an empty path.
        QMenu* menu = nullptr;
        for (QObject* o : a->associatedObjects())
            if ((menu = qobject_cast<QMenu*>(o)))
                break;
        while (menu) {
            // A pop-up menu hangs under no other menu, so the walk ends here and the given name
            // stands in for its title.
            if (menu == popupRoot) {
                titles.prepend(rootName);
                break;
            }
            titles.prepend(menu->title());
            // The way up leads through the menu's own action. At the top level that action sits on
            // the menu bar, which is not a QMenu, so up stays null and the loop ends. As titles
            // are put in front, an item in B inside A gives "A/B".
            QMenu* up = nullptr;
            for (QObject* o : menu->menuAction()->associatedObjects())
                if ((up = qobject_cast<QMenu*>(o)))
                    break;
            menu = up;
        }
        return titles.join(QLatin1Char('/'));
    }
};

// Fake windows that record how often they were built.
struct FakeWindows {
    QHash<QString, int> built;
    QStringList names;
    void add(const QString& name)
    {
        names << name;
        // The registered function captures this, so the object must live as long as its
        // registrations; the destructor removes them.
        RegisterForm(name, [this, name](QWidget* owner) -> QWidget* {
            ++built[name];
            // The owner is the Qt parent and deletes the window, while Qt::Window still makes it a
            // separate top-level window.
            auto* w = new QWidget(owner, Qt::Window);
            w->setObjectName(name);
            return w;
        });
    }
    // Removes only the registrations. Windows already built stay with their owner.
    ~FakeWindows()
    {
        for (const QString& n : names)
            UnregisterForm(n);
    }
};

TEST_F(MenusFixture, EveryRowSitsOnItsPathWithItsCaptionAndName)
{
    QMenu* layerPopup = main->findChild<QMenu*>("PopupMenuLegendLayer");
    QMenu* groupPopup = main->findChild<QMenu*>("PopupMenuLegendGroup");
    ASSERT_TRUE(layerPopup && groupPopup);
    QStringList topTitles;
    // The titles are collected and compared as one list, so a menu that is extra, missing or out
    // of order fails too.
    for (QAction* a : main->menuBar()->actions())
        topTitles << a->text();
    EXPECT_EQ(topTitles, (QStringList{"ファイル(&F)", "編集(&E)", "計測(&M)", "ツール(&T)", "ウィンドウ(&W)", "ヘルプ(&H)"}));

    // Counts the rows whose caption and path were compared. The lower bound after the loop keeps
    // the test from passing on a table that is empty or mostly skipped.
    int checked = 0;
    for (const TLauncher& row : LauncherTable()) {
        if (row.objectName.isEmpty() || row.pattern == LaunchPattern::Separator)
            continue;
        // Button rows have no action and no menu path, so only the widget's existence can be
        // checked.
        if (row.path == kButton) {
            EXPECT_TRUE(main->findChild<QWidget*>(row.objectName)) << row.objectName.toStdString();
            continue;
        }
        QAction* a = action(row.objectName);
        ASSERT_TRUE(a) << row.objectName.toStdString();
        // For a submenu row the caption is the title of the menu that its action opens.
        if (row.pattern == LaunchPattern::Submenu) {
            ASSERT_TRUE(a->menu()) << row.objectName.toStdString();
            EXPECT_EQ(a->menu()->title(), row.caption);
            continue;
        }
        EXPECT_EQ(a->text(), row.caption) << row.objectName.toStdString();
        const QString want = row.path;
        // With the map popup as root, this also serves rows of the menu bar: their walk never
        // meets the popup and runs up to the bar. Rows of the two legend popups need their own
        // root, so their path is worked out again below.
        QString got = pathOf(a, main->PopupMenuGISView, kMapPopup);
        // Compared by prefix, because a row may sit in a submenu of the popup.
        if (want.startsWith(kLayerLegendPopup))
            got = pathOf(a, layerPopup, kLayerLegendPopup);
        else if (want.startsWith(kGroupLegendPopup))
            got = pathOf(a, groupPopup, kGroupLegendPopup);
        EXPECT_EQ(got, want) << row.objectName.toStdString();
        ++checked;
    }
    EXPECT_GT(checked, 82);
    // The map popup is the viewer's, in the documented order of its first items.
    ASSERT_GE(main->PopupMenuGISView->actions().size(), 3);
    EXPECT_EQ(main->PopupMenuGISView->actions().at(1)->text(), QStringLiteral("選択解除(&K)"));
    // Vertex undo and redo start disabled.
    EXPECT_FALSE(action("menuItemUndo")->isEnabled());
    EXPECT_FALSE(action("menuItemRedo")->isEnabled());
    // Without an online manual address the item is disabled.
    EXPECT_FALSE(action("MenuItemHelpManualOnline")->isEnabled());
}

TEST_F(MenusFixture, AProjectManualTheDesktopCannotOpenBringsTheErrorBox)
{
    // frmSettings is a global pointer. A settings window is made here only if none exists, and it
    // is destroyed again when the test ends.
    std::unique_ptr<TfrmSettings> ownSettings;
    if (!frmSettings)
        ownSettings = std::make_unique<TfrmSettings>();
    ASSERT_TRUE(frmSettings && frmSettings->editProjectManual);
    // A script is never handed to the desktop, so opening it fails.
    const QString manual = dir.filePath("manual.sh");
    QFile f(manual);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\necho hi\n");
    f.close();
    frmSettings->editProjectManual->setText(manual);
    messages.clear();
    action("menuItemHelpProjectManual")->trigger();
    // One box exactly: the failure must be neither silent nor reported twice.
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_EQ(messages.messages().first().kind, platform::MsgKind::Error);
    EXPECT_EQ(messages.messages().first().title, QStringLiteral("エラー"));
    EXPECT_EQ(messages.messages().first().text, QStringLiteral("起動または開くのを失敗しました"));
}

TEST_F(MenusFixture, TheOnlineManualAndTheMakersSiteOpenHttpsAndSayWhenTheDesktopCannot)
{
    {
        platform::IniFile ini(dir.filePath("brevant.ini"));
        ini.WriteString(QStringLiteral("情報"), QStringLiteral("システム説明書"),
                        QStringLiteral("https://example.invalid/manual/index.html"));
        ini.WriteString(QStringLiteral("情報"), QStringLiteral("メーカーサイト"), QStringLiteral("https://example.invalid/"));
        ASSERT_TRUE(ini.save());
    }
    // The item is enabled by the address the window finds when it is made.
    main.reset();
    main = std::make_unique<TfrmMain>();
    ASSERT_TRUE(action("MenuItemHelpManualOnline")->isEnabled());
    {
        // Stands in for the desktop opener within this block and logs each address it is given;
        // the later part of the test needs it gone.
        const testsupport::FakeXdgOpen xdgOpen;
        action("MenuItemHelpManualOnline")->trigger();
        TfrmVersion about;
        about.bbtnOpenWebsite->click();
        // The openers run on their own and may write their lines in either order, so the lines are
        // sorted before comparing. A log that does not exist yet counts as empty, which lets the
        // wait below keep polling.
        const auto opened = [&] {
            QFile log(xdgOpen.log());
            QStringList lines = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                                              : QStringList();
            lines.sort();
            return lines;
        };
        // Triggering returns before the addresses are logged, so the test waits until both lines
        // are there or the patience runs out.
        EXPECT_TRUE(QTest::qWaitFor([&] { return opened().size() >= 2; }, testsupport::kPatienceMs));
        EXPECT_EQ(opened(), (QStringList{"https://example.invalid/", "https://example.invalid/manual/index.html"}));
        EXPECT_TRUE(messages.messages().isEmpty());
    }
    // No desktop opener at all: both say so in the error box.
    QTemporaryDir empty;
    const QByteArray path = qgetenv("PATH");
    // With only an empty directory on the search path, no opener program can be found.
    qputenv("PATH", empty.path().toLocal8Bit());
    action("MenuItemHelpManualOnline")->trigger();
    TfrmVersion about;
    about.bbtnOpenWebsite->click();
    // Put back before the first assertion, because a failing ASSERT leaves the test at once and
    // would leave the changed PATH to the tests after it.
    qputenv("PATH", path);
    ASSERT_EQ(messages.messages().size(), 2);
    for (const platform::MessageRequest& box : messages.messages()) {
        EXPECT_EQ(box.kind, platform::MsgKind::Error);
        EXPECT_EQ(box.title, QStringLiteral("エラー"));
        EXPECT_EQ(box.text, QStringLiteral("起動または開くのを失敗しました"));
    }

    // An address that is not https is no address: the item stays disabled.
    {
        platform::IniFile ini(dir.filePath("brevant.ini"));
        ini.WriteString(QStringLiteral("情報"), QStringLiteral("システム説明書"),
                        QStringLiteral("http://example.invalid/manual/index.html"));
        ASSERT_TRUE(ini.save());
    }
    // The old window has to go first and a new one be made, since the address is not looked up
    // again in a running window.
    main.reset();
    main = std::make_unique<TfrmMain>();
    EXPECT_FALSE(action("MenuItemHelpManualOnline")->isEnabled());
}

TEST_F(MenusFixture, EveryEnglishCaptionNameIsOnTheWindow)
{
    // The return value counts the captions that were applied, so equality with the table size
    // means that no name in the table was missing on the window.
    EXPECT_EQ(ApplyEnglishCaptions(*main, "ENGLISH"), int(EnglishCaptionTable().size()));
    EXPECT_EQ(action("MenuItemReadNormal")->text(), "Read data(&R)");
    EXPECT_EQ(main->findChild<QMenu*>("MenuItemToolOption")->title(), "Tool(&T)");
    EXPECT_EQ(action("menuItemChangeRateVector")->text(), "Change Rate of Vector(&B)");
    // The legend tool bars' hints are not among the English captions.
    EXPECT_EQ(main->ToolBarLegendLayer->actions().first()->toolTip(), QStringLiteral("レイヤーを追加します"));
}

namespace {

// The access key of a menu text: the character after the first single "&".
QChar accessKey(const QString& text)
{
    // Stops one short of the end, so text[i + 1] is always valid and an "&" as the last character
    // gives no key.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&')
            continue;
        // A doubled "&" is a literal ampersand, so both characters are passed over: "A&&B(&C)"
        // gives C.
        if (text[i + 1] == u'&') {
            ++i;
            continue;
        }
        // Upper case makes "&f" and "&F" the same key, as they are for the user.
        return text[i + 1].toUpper();
    }
    return {};
}

bool hasJapanese(const QString& text)
{
    // The first range holds Japanese punctuation, kana and the common ideographs, the second
    // full-width letters and half-width kana. A full-width bracket in an otherwise English caption
    // is therefore reported as well.
    for (QChar c : text)
        if ((c.unicode() >= 0x3000 && c.unicode() <= 0x9FFF) || (c.unicode() >= 0xFF00 && c.unicode() <= 0xFFEF))
            return true;
    return false;
}

// Every menu under menu (its own items and its submenus'): items whose access key
// another item of the same menu has, and (english) items still in Japanese.
void walkMenu(const QString& path, const QList<QAction*>& actions, bool english, QStringList& faults)
{
    // Made anew for each menu: the same letter may be used in a menu and again in its submenu,
    // since only one of them takes the key at a time.
    QHash<QChar, QString> keys;
    for (QAction* a : actions) {
        if (a->isSeparator())
            continue;
        const QString text = a->menu() ? a->menu()->title() : a->text();
        const QChar key = accessKey(text);
        if (!key.isNull()) {
            // The first item keeps the key, so a third item with the same one is reported against
            // the first.
            if (keys.contains(key))
                faults << QStringLiteral("%1: \"%2\" and \"%3\" share &%4").arg(path, keys.value(key), text, QString(key));
            else
                keys.insert(key, text);
        }
        if (english && hasJapanese(text))
            faults << QStringLiteral("%1: \"%2\" (%3) is not English").arg(path, text, a->objectName());
        // The titles gathered on the way down become the path in the fault text, which tells where
        // to look.
        if (a->menu())
            walkMenu(path + u'/' + text, a->menu()->actions(), english, faults);
    }
}

} // namespace

TEST_F(MenusFixture, EveryMenuHasDistinctKeysAndTheEnglishOptionLeavesNoJapaneseItem)
{
    // Japanese has to come first: the English captions are written over the same window and are
    // not taken back.
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "Japanese");
        if (english)
            ApplyEnglishCaptions(*main, "ENGLISH");
        // Faults are collected and shown together, so one run lists every clash and does not stop
        // at the first.
        QStringList faults;
        // The menu bar: distinct keys across it and within each menu, all English with the option.
        walkMenu(QStringLiteral("menu bar"), main->menuBar()->actions(), english, faults);
        // The pop-up menus: distinct keys (the option leaves their captions as they are).
        for (const char* popup : {"PopupMenuGISView", "PopupMenuLegendLayer", "PopupMenuLegendGroup"})
            if (auto* menu = main->findChild<QMenu*>(QLatin1String(popup)))
                walkMenu(QLatin1String(popup), menu->actions(), false, faults);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    }
    // The attribute page's headings follow the option too.
    const auto* attributes = main->GIS_ControlAttributes;
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->Grid()->horizontalHeaderItem(0)->text(), "Field");
    EXPECT_EQ(attributes->Grid()->horizontalHeaderItem(1)->text(), "Value");
}

TEST_F(MenusFixture, EveryRowRunsAndEveryWindowIsRegistered)
{
    // The program makes the options and print windows before the menus are used.
    TfrmSettings settings;
    CreatePrintWindowAtStart(main.get());
    // Rows that end the run or need a real peer are left to their own tests
    // (the version box and the coordinate-system dialog are modal: their own
    // tests drive them); their windows must be registered all the same.
    const QStringList skipped{"menuItemQuit", "bbtnPrint", "MenuItemHelpVersion", "menuItemCordinateSystem"};
    int windows = 0;
    for (const TLauncher& row : LauncherTable()) {
        if (row.objectName.isEmpty() || row.pattern == LaunchPattern::Separator || row.pattern == LaunchPattern::Submenu)
            continue;
        SCOPED_TRACE(row.objectName.toStdString());
        // A command row runs code of its own and names no window. Other rows need a form or a
        // routine under their name, and this is checked before the skip so that skipped rows are
        // covered too.
        if (row.pattern != LaunchPattern::Command) {
            ++windows;
            EXPECT_TRUE(IsFormRegistered(row.form) || IsFormRoutineRegistered(row.form))
                << row.objectName.toStdString() << ": nobody registered " << row.form.toStdString();
        }
        if (skipped.contains(row.objectName))
            continue;
        // Cleared for each row, so that a message is never blamed on the row after it.
        messages.clear();
        // With MENU_TRACE set, each row's name is printed before it runs; the last name shows
        // where a crash or a hang happened.
        if (getenv("MENU_TRACE"))
            fprintf(stderr, "row %s\n", qPrintable(row.objectName));
        // Menu rows are run through their action as a user would do it; rows without one, such as
        // buttons, are launched by name.
        if (QAction* a = action(row.objectName))
            a->trigger();
        else
            ASSERT_TRUE(RunLauncher(row.objectName)) << row.objectName.toStdString();
        // Neither a window nor a command may fall back to "not available".
        EXPECT_FALSE(messages.texts().contains(kNotAvailableMessage))
            << row.objectName.toStdString() << ": " << messages.texts().join(u'|').toStdString();
        // No layer has been added here, so a row with a need cannot run and its own warning has to
        // be the first message.
        if (row.need != LaunchNeed::None) {
            ASSERT_FALSE(messages.texts().isEmpty()) << row.objectName.toStdString();
            EXPECT_EQ(messages.texts().first(), row.needWarning) << row.objectName.toStdString();
        }
    }
    // Guards against a table that lost its window rows, for which the checks in the loop would
    // pass without testing anything.
    EXPECT_GT(windows, 50);
    EXPECT_FALSE(RunLauncher("noSuchRow"));

    // A row whose window nobody registered says so, and the check above sees it.
    UnregisterForm("frmClip");
    EXPECT_FALSE(IsFormRegistered("frmClip"));
    delete LaunchedForm("frmClip"); // the run above opened it: the row would only show it again
    messages.clear();
    action("menuItemClip")->trigger();
    ASSERT_FALSE(messages.texts().isEmpty());
    EXPECT_EQ(messages.texts().last(), kNotAvailableMessage);
    // The registry is shared by all tests in the process, so the removed window is registered
    // again.
    RegisterToolForms();
    EXPECT_TRUE(IsFormRegistered("frmClip"));
}

TEST_F(MenusFixture, CoordinateSystemRowSetsTheMainViewersSystem)
{
    main->GIS->SetCS(TGIS_CSFactory::ByEPSG(4326));
    int opened = 0;
    // Queued before the trigger because the dialog is modal: trigger() does not return until it
    // closes, and the timer fires inside the dialog's own event loop.
    QTimer::singleShot(0, [&opened] {
        auto* dialog = qobject_cast<TGIS_ControlCSSystem*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // An ASSERT in the lambda leaves only the lambda. The counter shows the test itself that
        // the dialog was really found.
        ++opened;
        EXPECT_EQ(dialog->SelectedEPSG(), 4326) << "opens on the viewer's system";
        ASSERT_TRUE(dialog->SelectEPSG(6677));
        dialog->accept();
    });
    action("menuItemCordinateSystem")->trigger();
    EXPECT_EQ(opened, 1);
    ASSERT_TRUE(main->GIS->CS());
    EXPECT_EQ(main->GIS->CS()->EPSG(), 6677);
    EXPECT_FALSE(messages.texts().contains(kNotAvailableMessage));

    // Cancelled: the system stays.
    QTimer::singleShot(0, [] {
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    action("menuItemCordinateSystem")->trigger();
    EXPECT_EQ(main->GIS->CS()->EPSG(), 6677);
}

TEST_F(MenusFixture, LaunchPatternsWithFakeWindows)
{
    // The fakes take the place of the real windows under the same names, so the number built shows
    // which launch pattern a row follows.
    FakeWindows fakes;
    for (const char* name :
         {"frmClip", "frmCreateTriangle", "frmExportPixelStore", "frmDissolve", "frmShortPath", "frmGoogleGeoCoding"})
        fakes.add(name);

    // First use: a second command brings no second window; after a close, a fresh one.
    action("menuItemClip")->trigger();
    // A QPointer turns null when its window is deleted, which is how the test sees that a closed
    // window is really gone.
    QPointer<QWidget> clip = LaunchedForm("frmClip");
    ASSERT_TRUE(clip);
    EXPECT_TRUE(clip->isVisible());
    EXPECT_EQ(clip->parentWidget(), main.get());
    action("menuItemClip")->trigger();
    EXPECT_EQ(fakes.built["frmClip"], 1);
    EXPECT_EQ(LaunchedForm("frmClip"), clip.data());
    clip->close();
    // Closing only schedules the deletion. No event loop runs here, so the deferred deletes have
    // to be sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(clip);
    EXPECT_EQ(LaunchedForm("frmClip"), nullptr);
    action("menuItemClip")->trigger();
    EXPECT_EQ(fakes.built["frmClip"], 2);
    ASSERT_TRUE(LaunchedForm("frmClip"));

    // "ディゾルブ" and "TIN" need a layer chosen in the legend.
    messages.clear();
    action("menuItemDissolve")->trigger();
    EXPECT_EQ(fakes.built["frmDissolve"], 0);
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_EQ(messages.texts().first(), QStringLiteral("先に対象のレイヤーを選択してください"));
    // The layer has to be in the viewer, listed and chosen in the legend, with the legend's first
    // tab in front, before the same command is tried again.
    TGIS_LayerVector* points = addLayer("points", 3);
    main->GIS_ControlLegendLayer->Update();
    main->GIS_ControlLegendLayer->SetGIS_Layer(points);
    main->PageControlProjectLegend->setCurrentIndex(0);
    messages.clear();
    action("menuItemDissolve")->trigger();
    EXPECT_EQ(fakes.built["frmDissolve"], 1);
    EXPECT_TRUE(messages.texts().isEmpty());

    // New each time: "TIN" twice gives two windows.
    action("menuItemCreateTriangle")->trigger();
    // LaunchedForm gives the newest window of a name, so the first one is remembered here before
    // the second launch.
    QPointer<QWidget> firstTin = LaunchedForm("frmCreateTriangle");
    action("menuItemCreateTriangle")->trigger();
    EXPECT_EQ(fakes.built["frmCreateTriangle"], 2);
    EXPECT_TRUE(firstTin && firstTin->isVisible());
    EXPECT_NE(LaunchedForm("frmCreateTriangle"), firstTin.data());
    EXPECT_EQ(main->findChildren<QWidget*>("frmCreateTriangle").size(), 2);
    // So is the geocoding window, with no layer needed.
    action("menuItemGoogleGeoCoding")->trigger();
    QPointer<QWidget> firstGeocoding = LaunchedForm("frmGoogleGeoCoding");
    action("menuItemGoogleGeoCoding")->trigger();
    EXPECT_EQ(fakes.built["frmGoogleGeoCoding"], 2);
    EXPECT_TRUE(firstGeocoding && firstGeocoding->isVisible());
    EXPECT_EQ(main->findChildren<QWidget*>("frmGoogleGeoCoding").size(), 2);

    // Pixel-store export: while its window exists, the command does nothing at all.
    action("menuItemExportPixelStore")->trigger();
    QWidget* store = LaunchedForm("frmExportPixelStore");
    ASSERT_TRUE(store);
    // Hiding separates the two possible answers: a command that shows the existing window would
    // bring it back, one that does nothing leaves it hidden.
    store->hide();
    action("menuItemExportPixelStore")->trigger();
    EXPECT_EQ(fakes.built["frmExportPixelStore"], 1);
    EXPECT_FALSE(store->isVisible());

    // Shortest path is made on first use: a second command shows the same window
    // (also after it was hidden), a fresh one comes only after a close.
    action("MenuItemShortpath")->trigger();
    QPointer<QWidget> path = LaunchedForm("frmShortPath");
    ASSERT_TRUE(path);
    action("MenuItemShortpath")->trigger();
    EXPECT_EQ(fakes.built["frmShortPath"], 1);
    EXPECT_EQ(LaunchedForm("frmShortPath"), path.data());
    EXPECT_EQ(main->findChildren<QWidget*>("frmShortPath").size(), 1);
    path->hide();
    action("MenuItemShortpath")->trigger();
    EXPECT_EQ(fakes.built["frmShortPath"], 1);
    EXPECT_TRUE(path->isVisible());
    // Hiding kept the window, closing deletes it; that is why only the next command after this
    // builds number two.
    path->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(path);
    action("MenuItemShortpath")->trigger();
    EXPECT_EQ(fakes.built["frmShortPath"], 2);
}

TEST_F(MenusFixture, RoutinesGetFlagOneAndPermanentWindowsAreBuiltOnce)
{
    QList<int> flags;
    // This lambda and the one for frmSnap refer to local variables, so both names must be
    // unregistered before the test returns.
    RegisterFormRoutine("ShowMovaForm", [&](int flag) { flags << flag; });
    int built = 0;
    QPointer<QWidget> snap;
    RegisterForm("frmSnap", [&](QWidget* owner) -> QWidget* {
        ++built;
        snap = new QWidget(owner, Qt::Window);
        return snap;
    });
    action("menuItemMova")->trigger();
    EXPECT_EQ(flags, QList<int>{1});
    action("menuItemSnap")->trigger();
    ASSERT_TRUE(snap);
    snap->close();
    // No deletion follows the close for a permanent window: the same object is shown again and the
    // count stays at 1.
    action("menuItemSnap")->trigger();
    EXPECT_EQ(built, 1);
    EXPECT_TRUE(snap && snap->isVisible());
    UnregisterForm("ShowMovaForm");
    UnregisterForm("frmSnap");
}

TEST_F(MenusFixture, LegendToolBarsHaveTheSevenButtonsOnBothTabs)
{
    for (QToolBar* bar : {main->ToolBarLegendLayer, main->ToolBarLegendGroup}) {
        QStringList hints;
        // A separator is noted as "-", so its place among the buttons is compared as well.
        for (QAction* a : bar->actions())
            hints << (a->isSeparator() ? QStringLiteral("-") : a->toolTip());
        EXPECT_EQ(hints, (QStringList{"レイヤーを追加します", "レイヤーを除去します", "選択しているレイヤーを保存します",
                                      "新規レイヤーを作成します", "新規図形を作成します", "-", "全てのレイヤーを閉じます"}));
    }
}

TEST_F(MenusFixture, LayerLegendPopupOnThreeLayers)
{
    // Added in the order a, b, c, with b in the middle so that it can move both ways, and empty so
    // that its count is 0.
    addLayer("a", 2);
    TGIS_LayerVector* b = addLayer("b", 0);
    addLayer("c", 1);
    main->GIS_ControlLegendLayer->Update();
    main->GIS_ControlLegendLayer->SetGIS_Layer(b);

    // Bottom: 99999 is far above the count, the layer still goes last (drawn first).
    action("popLegendLayerBottom")->trigger();
    // Index and z-order run in opposite directions: of three layers, Layer(0) is drawn first and
    // has z-order 2, Layer(2) is drawn last and has 0.
    EXPECT_EQ(main->GIS->Layer(0), b);
    EXPECT_EQ(b->ZOrder(), 2);
    action("popLegendLayerTop")->trigger();
    EXPECT_EQ(main->GIS->Layer(2), b);
    EXPECT_EQ(b->ZOrder(), 0);

    messages.clear();
    action("popLegendLayerCount")->trigger();
    ASSERT_EQ(messages.texts().size(), 1);
    // The name and the count are separated by a carriage return.
    EXPECT_EQ(messages.texts().first(), QStringLiteral("b\r0 件"));
    // A negative count is shown as 0.
    EXPECT_EQ(LayerCountText(-1), QStringLiteral("0 件"));
    EXPECT_EQ(LayerCountText(12), QStringLiteral("12 件"));

    // A vector layer has no world file: refused before any folder is asked.
    int asked = 0;
    SetFileDialogChooser([&](const TFileDialogRequest&, QWidget*) {
        ++asked;
        return QStringList();
    });
    messages.clear();
    action("popLegendLayerWorldFile")->trigger();
    EXPECT_EQ(asked, 0);
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_EQ(messages.texts().first(), QStringLiteral("ラスターファイルではありません"));

    // The ring starts at the lower left and goes up first: (1,2), (1,4), (3,4), (3,2), and back to
    // (1,2). The fifth point repeats the first to close it.
    const auto ring = ExtentRing(TGIS_Extent(1, 2, 3, 4));
    ASSERT_EQ(ring.size(), 5);
    EXPECT_EQ(ring[0].X, 1);
    EXPECT_EQ(ring[0].Y, 2);
    EXPECT_EQ(ring[1].Y, 4);
    EXPECT_EQ(ring[2].X, 3);
    EXPECT_EQ(ring[3].Y, 2);
    EXPECT_EQ(ring[4].X, ring[0].X);

    // A layer with nothing to save to is not reported as saved.
    messages.clear();
    action("popLegendLayerSave")->trigger();
    EXPECT_EQ(messages.texts(), QStringList{"レイヤー保存に失敗"});

    messages.clear();
    action("popLegendLayerOptimize")->trigger();
    EXPECT_EQ(messages.texts(), QStringList{"開発中"});

    // Every layer off, then on.
    action("popLegendLayerAllOff")->trigger();
    for (TGIS_Layer* l : main->GIS->Items())
        EXPECT_FALSE(l->Active());
    // Taken from the group popup on purpose: it works on all layers of the viewer, just as the
    // layer popup's row does.
    action("popLegendGroupAllOn")->trigger();
    for (TGIS_Layer* l : main->GIS->Items())
        EXPECT_TRUE(l->Active());

    action("popLegendLayerDeselect")->trigger();
    EXPECT_EQ(main->GIS_ControlLegendLayer->GIS_Layer(), nullptr);

    // "このレイヤーをクリア" is the legend's MenuItem1: it closes the legend's layer.
    main->GIS_ControlLegendLayer->SetGIS_Layer(b);
    ASSERT_TRUE(action("MenuItem1"));
    action("MenuItem1")->trigger();
    // Looked up by name, because the pointer b is no longer valid once the layer is closed.
    EXPECT_FALSE(main->GIS->Get(QStringLiteral("b")));
    EXPECT_EQ(main->GIS->LayerCount(), 2);

    // Group popup: no group selected.
    messages.clear();
    action("popLegendGroupExpand")->trigger();
    EXPECT_EQ(messages.texts(), QStringList{"グループが選択されていません"});
}

TEST_F(MenusFixture, SQLiteCopyOfTheLegendLayerOpensInOgrinfo)
{
    TGIS_LayerVector* b = addLayer("b", 3);
    main->GIS_ControlLegendLayer->Update();
    main->GIS_ControlLegendLayer->SetGIS_Layer(b);
    const QString target = dir.filePath("out/copy.sqlite");
    // The folder is made beforehand, so that only the save itself is tested.
    QDir(dir.path()).mkpath("out");
    QString title;
    SetFileDialogChooser([&](const TFileDialogRequest& r, QWidget*) {
        title = r.title;
        EXPECT_EQ(r.defaultSuffix, "sqlite");
        return QStringList{target};
    });
    messages.clear();
    action("popLegendLayerSaveSQLite")->trigger();
    EXPECT_EQ(title, QStringLiteral("保存ファイル名を指定してください"));
    EXPECT_EQ(messages.texts(), QStringList{"処理完了."});
    // The folder is listed to find what was written, and it must hold exactly one such file.
    const QStringList written = QDir(dir.filePath("out")).entryList({"*.sqlite"}, QDir::Files);
    ASSERT_EQ(written.size(), 1);
    // ogrinfo is a separate program from GDAL, so the file is judged by another reader than the
    // one that wrote it. It has to be on the search path. -al takes all layers and -so prints only
    // the summary, where the count must equal the 3 points added.
    QProcess ogr;
    ogr.start("ogrinfo", {"-al", "-so", dir.filePath("out/" + written.first())});
    ASSERT_TRUE(ogr.waitForFinished(testsupport::kPatienceMs));
    EXPECT_EQ(ogr.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(ogr.readAllStandardOutput()).contains("Feature Count: 3"));
}

TEST_F(MenusFixture, LegendSaveOfAFileLayer)
{
    // A layer read from a file has somewhere to be saved to, unlike the in-memory layers of the
    // other tests, so the row reports success here.
    ASSERT_TRUE(fixtures::makeVector("ESRI Shapefile", dir.filePath("f.shp")));
    const AddLayerResult r = AddLayerFromFile(*main->GIS, nullptr, nullptr, dir.filePath("f.shp"));
    ASSERT_FALSE(r.failed) << r.error.toStdString();
    main->GIS_ControlLegendLayer->Update();
    main->GIS_ControlLegendLayer->SetGIS_Layer(r.layers.first());
    messages.clear();
    action("popLegendLayerSave")->trigger();
    EXPECT_EQ(messages.texts(), QStringList{r.layers.first()->Name() + " を保存しました"});
}

TEST_F(MenusFixture, PixelLayersChosenInALegendLeaveEveryTarget)
{
    TGIS_LayerVector* a = addLayer("a", 2);
    TGIS_LayerVector* b = addLayer("b", 1);
    ASSERT_TRUE(fixtures::makeRaster("GTiff", dir.filePath("r.tif")));
    const AddLayerResult r = AddLayerFromFile(*main->GIS, nullptr, nullptr, dir.filePath("r.tif"));
    ASSERT_FALSE(r.failed) << r.error.toStdString();
    ASSERT_EQ(r.layers.size(), 1);
    TGIS_Layer* pixel = r.layers.first();
    ASSERT_TRUE(pixel->IsPixel());

    main->ShowCurrentLayerDataPanel("ON");
    TDataPanel* panel = MainDataPanel();
    ASSERT_TRUE(panel);
    // Puts the panel on layer "a", so that any move caused by the pixel layer would show.
    ASSERT_TRUE(panel->OpenLayerDataPanel("a", QString(), -1));
    ASSERT_TRUE(frmSearchElement);
    frmSearchElement->SetSearchTargetLayer(*main->GIS, "a");
    // Only kept for comparison: the checks below ask whether the text changed, not how it reads.
    const QString searchTarget = frmSearchElement->LabelTargetLayername->text();

    // Both legends are tried, because the layer legend and the group legend treat the targets
    // differently for vector layers.
    for (bool group : {false, true}) {
        LegendLayerChosen(pixel, group);
        EXPECT_EQ(panel->GIS_DataSetCuurentLayer.Layer(), a) << group;
        EXPECT_EQ(frmSearchElement->LabelTargetLayername->text(), searchTarget) << group;
    }
    // A vector layer moves the data panel (the search window is hidden: only the group legend moves it).
    LegendLayerChosen(b, false);
    EXPECT_EQ(panel->GIS_DataSetCuurentLayer.Layer(), b);
    EXPECT_EQ(frmSearchElement->LabelTargetLayername->text(), searchTarget);
    LegendLayerChosen(b, true);
    EXPECT_NE(frmSearchElement->LabelTargetLayername->text(), searchTarget);
}

TEST_F(MenusFixture, RasterWorldFileFromTheLegendReopensAtTheSameExtent)
{
    // A 4 x 4 JPEG of 10-unit pixels whose upper-left pixel is centred at (1000, 2000).
    const QString jpg = dir.filePath("r.jpg");
    ASSERT_TRUE(QImage(4, 4, QImage::Format_RGB32).save(jpg, "JPG"));
    QFile jgw(dir.filePath("r.jgw"));
    ASSERT_TRUE(jgw.open(QIODevice::WriteOnly));
    // The six lines are the pixel width, two rotation terms, the negative pixel height, and the x
    // and y of the first pixel's centre. Half a pixel outwards gives the corner: 1000 - 5 = 995
    // and 2000 + 5 = 2005. Four pixels of 10 then reach to x = 1035 and y = 1965.
    jgw.write("10\r\n0\r\n0\r\n-10\r\n1000\r\n2000\r\n");
    jgw.close();
    const AddLayerResult r = AddLayerFromFile(*main->GIS, nullptr, nullptr, jpg);
    ASSERT_FALSE(r.failed) << r.error.toStdString();
    TGIS_Layer* pixel = r.layers.first();
    main->GIS_ControlLegendLayer->Update();
    main->GIS_ControlLegendLayer->SetGIS_Layer(pixel);

    QDir(dir.path()).mkpath("out");
    TFileDialogRequest asked;
    // The request is copied out so that its title and start folder can be checked after the action
    // has returned.
    SetFileDialogChooser([&](const TFileDialogRequest& req, QWidget*) {
        asked = req;
        return QStringList{dir.filePath("out")};
    });
    messages.clear();
    action("popLegendLayerWorldFile")->trigger();
    EXPECT_EQ(asked.title, QStringLiteral("写真の保存されているフォルダを指定してください"));
    // Compared as directories and not as text, so that two spellings of the same folder still
    // match.
    EXPECT_EQ(QDir(asked.startFolder), QDir(dir.path()));
    EXPECT_EQ(messages.texts(), QStringList{"処理完了."});
    ASSERT_TRUE(QFile::exists(dir.filePath("out/r.jgw")));

    // The image goes next to the new world file under the same base name, which is how the second
    // viewer finds the position.
    ASSERT_TRUE(QFile::copy(jpg, dir.filePath("out/r.jpg")));
    // A separate viewer reads the copy from disk, so nothing can come from the layer already open
    // in the main window.
    TGIS_ViewerWnd other;
    const AddLayerResult again = AddLayerFromFile(other, nullptr, nullptr, dir.filePath("out/r.jpg"));
    ASSERT_FALSE(again.failed) << again.error.toStdString();
    const TGIS_Extent a = pixel->Extent();
    const TGIS_Extent b = again.layers.first()->Extent();
    EXPECT_NEAR(a.XMin, b.XMin, 1e-9);
    EXPECT_NEAR(a.YMin, b.YMin, 1e-9);
    EXPECT_NEAR(a.XMax, b.XMax, 1e-9);
    EXPECT_NEAR(a.YMax, b.YMax, 1e-9);
    // The world file names the centre of the upper-left pixel.
    EXPECT_NEAR(b.XMin, 995, 1e-9);
    EXPECT_NEAR(b.YMax, 2005, 1e-9);
}

TEST_F(MenusFixture, NewElementTargetFollowsTheLegendWhileShowing)
{
    TGIS_LayerVector* a = addLayer("a", 1);
    addLayer("b", 1);
    ASSERT_TRUE(fixtures::makeRaster("GTiff", dir.filePath("r.tif")));
    const AddLayerResult r = AddLayerFromFile(*main->GIS, nullptr, nullptr, dir.filePath("r.tif"));
    ASSERT_FALSE(r.failed);
    main->GIS_ControlLegendLayer->Update();
    main->GIS_ControlLegendLayer->SetGIS_Layer(a);
    action("popMenuItemNewElement")->trigger();
    // The cast gives null if the form under this name is of another class, so the test stops
    // before touching its fields.
    auto* w = qobject_cast<TfrmNewElement*>(LaunchedForm("frmNewElement"));
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->isVisible());
    LegendLayerChosen(main->GIS->Get("b"), false);
    EXPECT_EQ(w->editLayerName->text(), "b");
    LegendLayerChosen(r.layers.first(), false); // pixel layers leave it
    EXPECT_EQ(w->editLayerName->text(), "b");
    // Hidden but not closed: the window still exists and keeps its target, which is what the next
    // two choices tell apart.
    w->hide();
    LegendLayerChosen(a, false); // hidden: the layer legend leaves it, the group legend moves it
    EXPECT_EQ(w->editLayerName->text(), "b");
    LegendLayerChosen(a, true);
    EXPECT_EQ(w->editLayerName->text(), "a");
}

// A window with the slots the print and matching-copy launches call.
class FakeSlotWindow : public QWidget {
    Q_OBJECT
public:
    // Like the real windows, it is a child of its owner, which deletes it.
    explicit FakeSlotWindow(QWidget* owner) : QWidget(owner, Qt::Window) {}
    QStringList calls;
    // The answer ListCurrentLayerFields will give. It has to be set while the window is being
    // built, since the launch asks for it before the test gets control back.
    bool listed = true;
    // Q_INVOKABLE lets the launch call this by name through Qt's meta-object, without knowing the
    // class. That needs Q_OBJECT, and for a class in a .cpp file the .moc include at the end.
    Q_INVOKABLE void FillPrintLayerCombo() { calls << "FillPrintLayerCombo"; }
    Q_INVOKABLE void LoadPrintSettings(const QString& ini, const QString& suffix)
    {
        // Only the file name is noted, so the temporary folder does not matter. An empty suffix
        // leaves the text ending in a colon.
        calls << "LoadPrintSettings:" + QFileInfo(ini).fileName() + ":" + suffix;
    }
    Q_INVOKABLE void UpdatePrintExtentControls() { calls << "UpdatePrintExtentControls"; }
    Q_INVOKABLE bool ListCurrentLayerFields()
    {
        calls << "ListCurrentLayerFields";
        return listed;
    }
};

TEST_F(MenusFixture, PrintAndMatchingCopyPrepareTheirWindows)
{
    QPointer<FakeSlotWindow> print;
    // Stores the window for the test and returns it in the same statement; the QPointer does not
    // own it.
    RegisterForm("frmPrint", [&](QWidget* owner) -> QWidget* { return print = new FakeSlotWindow(owner); });
    main->bbtnPrint->click();
    ASSERT_TRUE(print);
    EXPECT_TRUE(print->isVisible());
    EXPECT_EQ(print->property("callfrom").toString(), "GIS");
    // The calls are compared as an ordered list: the combo is filled, then the settings are loaded
    // with an empty suffix, then the extent controls are updated.
    EXPECT_EQ(print->calls, (QStringList{"FillPrintLayerCombo", "LoadPrintSettings:" + QFileInfo(GetIniFileName()).fileName() + ":",
                                         "UpdatePrintExtentControls"}));

    // Captured by reference, so changing it between the two launches changes the answer of the
    // next window built.
    bool listed = false;
    QPointer<FakeSlotWindow> copy;
    RegisterForm("frmMatchingFieldCopy", [&](QWidget* owner) -> QWidget* {
        copy = new FakeSlotWindow(owner);
        copy->listed = listed;
        return copy;
    });
    messages.clear();
    action("menuItemMatchingFieldCopy")->trigger();
    EXPECT_EQ(messages.texts(), QStringList{"対象のレイヤーを選択してください"});
    // The refused window is closed during the launch, but its deletion is deferred and has to be
    // sent here before the pointer can turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(copy); // closed again and gone
    listed = true;
    messages.clear();
    action("menuItemMatchingFieldCopy")->trigger();
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isVisible());
    EXPECT_TRUE(messages.texts().isEmpty());
    // The registered lambdas refer to local variables of this test and must not stay in the
    // registry after it.
    UnregisterForm("frmPrint");
    UnregisterForm("frmMatchingFieldCopy");
}

TEST_F(MenusFixture, HiddenProjectTabHidesItselfAgain)
{
    // The tab is made visible first, so that there is something to hide. Choosing it then has to
    // hide it again and bring the first tab to the front.
    main->PageControlProjectLegend->setTabVisible(2, true);
    main->PageControlProjectLegend->setCurrentIndex(2);
    EXPECT_FALSE(main->PageControlProjectLegend->isTabVisible(2));
    EXPECT_EQ(main->PageControlProjectLegend->currentIndex(), 0);
}

} // namespace

#include "MainMenusTest.moc"
