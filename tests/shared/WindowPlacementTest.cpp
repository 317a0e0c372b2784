#include "shared/WindowPlacement.h"

#include "platform/inifile/IniFile.h"
#include "shared/env.h"
#include "shared/envbindings.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <optional>

#include <gtest/gtest.h>

namespace {

QRect screenArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

} // namespace

TEST(WindowPlacement, RectsAreKeptInsideTheAvailableArea)
{
    const QRect a(0, 30, 1000, 700); // a panel of 30 pixels at the top
    const struct {
        QRect in, out;
    } cases[] = {
        {{100, 100, 400, 300}, {100, 100, 400, 300}},  // inside: as it was
        {{100, -20, 400, 300}, {100, 30, 400, 300}},   // title bar above the screen
        {{-50, 100, 400, 300}, {0, 100, 400, 300}},    // off the left edge
        {{900, 600, 400, 300}, {600, 430, 400, 300}},  // off the lower right corner
        {{10, 10, 1600, 900}, {0, 30, 1000, 700}},     // larger than the screen
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeepRectOnScreen(c.in, a), c.out) << c.in.x() << "," << c.in.y();
    EXPECT_EQ(KeepRectOnScreen({5, 5, 10, 10}, QRect()), QRect(5, 5, 10, 10));

    // Tool windows keep their size: only the title bar must be within reach.
    const struct {
        QRect in, out;
    } tools[] = {
        {{100, 100, 400, 300}, {100, 100, 400, 300}},
        {{100, -20, 400, 300}, {100, 30, 400, 300}},
        {{850, 600, 400, 300}, {850, 600, 400, 300}},   // mostly off, the title still in reach
        {{1200, 800, 400, 300}, {899, 699, 400, 300}},  // wholly off to the lower right
        {{-450, 100, 400, 300}, {-299, 100, 400, 300}}, // wholly off to the left
        {{10, 10, 1600, 900}, {10, 30, 1600, 900}},
    };
    for (const auto& c : tools)
        EXPECT_EQ(KeepTitleOnScreen(c.in, a), c.out) << c.in.x() << "," << c.in.y();
}

TEST(WindowPlacement, MainWindowFrameComesBackAsItWasLeftAndOnScreen)
{
    const QRect area = screenArea();
    const QRect left(area.left() + 20, area.top() + 30, area.width() / 2, area.height() / 2);
    {
        QWidget w;
        RestoreWindowFrame(w, left);
        w.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(WindowFrameToSave(w), left) << "what is saved is what was restored";
        EXPECT_EQ(w.frameGeometry(), left);
    }
    {
        // Saved above and left of the screen, and wider than it.
        QWidget w;
        RestoreWindowFrame(w, QRect(area.left() - 100, area.top() - 40, area.width() + 300, 200));
        w.show();
        QCoreApplication::processEvents();
        const QRect f = w.frameGeometry();
        EXPECT_TRUE(area.contains(f)) << f.x() << "," << f.y() << " " << f.width() << "x" << f.height();
        EXPECT_EQ(f.top(), area.top());
        EXPECT_EQ(f.width(), area.width());
        EXPECT_EQ(f.height(), 200);
    }
}

TEST(WindowPlacement, ToolWindowsLoadedOffScreenOpenOnIt)
{
    // The selection window with a position saved above the screen.
    QWidget w;
    w.move(screenArea().left() + 10, screenArea().top() - 120);
    w.resize(280, 270);
    KeepWindowOnScreen(w);
    EXPECT_GE(w.frameGeometry().top(), screenArea().top());
    EXPECT_EQ(w.x(), screenArea().left() + 10);
    w.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(screenArea().contains(w.frameGeometry()));
}

TEST(WindowPlacement, SelectionWindowSettingsAboveTheScreenOpenOnIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("brevant.ini"));
    platform::IniFile ini(path);
    ini.WriteInteger(QStringLiteral("要素選択"), QStringLiteral("要素選択：Top"), screenArea().top() - 200);
    ini.WriteInteger(QStringLiteral("要素選択"), QStringLiteral("要素選択：Left"), screenArea().left() + 40);
    ASSERT_TRUE(ini.save());
    QWidget w;
    auto* grid = new QLineEdit(&w); // the window's controls stay as they are
    grid->setObjectName(QStringLiteral("cmbSelectTypeElement"));
    LoadWindowSettings(FindWindowSettingsSpec(QStringLiteral("SelectElement")), path, w);
    LoadWindowSettings(FindWindowSettingsSpec(QStringLiteral("SelectElement")), path, w);
    EXPECT_EQ(w.findChild<QLineEdit*>(QStringLiteral("cmbSelectTypeElement")), grid);
    EXPECT_EQ(w.x(), screenArea().left() + 40);
    EXPECT_EQ(w.frameGeometry().top(), screenArea().top());
}


TEST(WindowPlacement, RestoredWindowsOpenAtTheirFrameOrOverTheirOwner)
{
    const QRect area = screenArea();
    QWidget owner;
    owner.setGeometry(area.left() + 100, area.top() + 80, 500, 400);
    owner.show();
    QCoreApplication::processEvents();
    const QPoint centred(-2, -2); // the frame's centre on the owner frame's
    const struct {
        const char* name;
        std::optional<QPoint> stored;
        QPoint expected; // the frame's top-left
    } cases[] = {
        {"stored on the screen", QPoint(area.left() + 20, area.top() + 30), QPoint(area.left() + 20, area.top() + 30)},
        {"stored at the screen's corner", area.topLeft(), area.topLeft()},
        // Nothing stored, or a screen that is gone: centred over the owner.
        {"nothing stored", std::nullopt, centred},
        {"stored off every screen", QPoint(area.right() + 3000, area.bottom() + 2000), centred},
        // Partly off: moved in whole, not dropped (the frame's right edge on the
        // screen's; its width is the window's and the decoration's).
        {"stored past the right edge", QPoint(area.right() - 50, area.top() + 10), QPoint(-1, area.top() + 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget w(&owner, Qt::Window);
        w.resize(200, 150);
        PlaceRestoredWindow(w, c.stored);
        w.show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        if (c.expected == centred) {
            const QPoint off = w.frameGeometry().center() - owner.frameGeometry().center();
            EXPECT_LE(off.manhattanLength(), 1) << off.x() << "," << off.y();
            continue;
        }
        if (c.expected.x() < 0)
            EXPECT_EQ(w.frameGeometry().right(), area.right());
        else
            EXPECT_EQ(w.frameGeometry().left(), c.expected.x());
        EXPECT_EQ(w.frameGeometry().top(), c.expected.y())
            << w.frameGeometry().x() << "," << w.frameGeometry().y() << " " << w.frameGeometry().width() << " in "
            << w.geometry().x() << "," << w.geometry().y() << " " << w.geometry().width();
        EXPECT_TRUE(area.contains(w.frameGeometry()));
    }
}

TEST(WindowPlacement, ARestoredWindowOverItsOwnersMenusOpensBelowThem)
{
    const QRect area = screenArea();
    QMainWindow owner;
    owner.menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    owner.setGeometry(area.left() + 250, area.top() + 80, 400, 400);
    owner.show();
    QCoreApplication::processEvents();
    const QRect menus(owner.menuBar()->mapToGlobal(QPoint(0, 0)), owner.menuBar()->size());
    ASSERT_FALSE(menus.isEmpty());
    const struct {
        const char* name;
        QPoint stored;
        int top; // of the frame
    } cases[] = {
        {"over the menus", QPoint(area.left() + 300, menus.top() - 10), menus.bottom() + 1},
        {"below them", QPoint(area.left() + 300, menus.bottom() + 20), menus.bottom() + 20},
        {"beside the owner", QPoint(area.left() + 10, menus.top()), menus.top()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget w(&owner, Qt::Window);
        w.resize(200, 150);
        PlaceRestoredWindow(w, c.stored);
        w.show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(w.frameGeometry().left(), c.stored.x()) << "moved down only";
        EXPECT_EQ(w.frameGeometry().top(), c.top);
    }
}

TEST(WindowPlacement, ToolWindowSettingsPlaceTheWindowOnce)
{
    // The vertex window's section: a first run with nothing stored (over the
    // owner), then a position stored at the screen's top-left corner.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("brevant.ini"));
    const QRect area = screenArea();
    QWidget owner;
    owner.setGeometry(area.left() + 50, area.top() + 40, 600, 500);
    owner.show();
    QCoreApplication::processEvents();
    {
        platform::IniFile ini(path);
        ini.WriteString(QStringLiteral("作業環境"), QStringLiteral("言語"), QStringLiteral("JAPANESE"));
        ASSERT_TRUE(ini.save());
    }
    QWidget w(&owner, Qt::Window);
    w.resize(300, 200);
    LoadWindowSettings(FindWindowSettingsSpec(QStringLiteral("Junc")), path, w);
    w.show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Within the decoration's few pixels (this platform's frame is its own).
    EXPECT_LE((w.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 4);
    w.hide();
    {
        platform::IniFile ini(path);
        for (const SettingBinding& b : FindWindowSettingsSpec(QStringLiteral("Junc")).keys)
            if (b.property == QLatin1String("left") || b.property == QLatin1String("top"))
                ini.WriteInteger(b.section, b.key, b.property == QLatin1String("left") ? area.left() : area.top());
        ASSERT_TRUE(ini.save());
    }
    LoadWindowSettings(FindWindowSettingsSpec(QStringLiteral("Junc")), path, w);
    w.show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.frameGeometry().topLeft(), area.topLeft());
}

TEST(WindowPlacement, PlacementWordsKeepTheWholeFrameOnTheScreenAndWin)
{
    const QRect area = screenArea();
    // The owner against the screen's right edge: "右上外" would put the window
    // past it, "右上" with a window wider than the owner past its left edge.
    QWidget owner;
    owner.setGeometry(area.right() - 420, area.top() + 40, 400, 300);
    owner.show();
    QCoreApplication::processEvents();
    owner.move(owner.pos() + QPoint(area.right() - owner.frameGeometry().right(), 0));
    QCoreApplication::processEvents();
    const QRect of = owner.frameGeometry();
    ASSERT_EQ(of.right(), area.right());
    const struct {
        const char* word;
        int width;
        QPoint frameTopLeft; // x -1: the frame's right edge on the screen's; else its right edge's distance
    } cases[] = {
        {"右上外", 200, {-1, of.top() + 5}},
        {"右上", 200, {5, of.top() + 5}},
        {"右下", 200, {5, -1}},
        {"左上", 600, {-1, of.top()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        QWidget w(&owner, Qt::Window);
        w.resize(c.width, 150);
        // Read settings first (the stored position), the placement word after it.
        PlaceRestoredWindow(w, area.topLeft());
        w.show();
        PlaceWindowBeside(w, owner, QString::fromUtf8(c.word));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const QRect f = w.frameGeometry();
        EXPECT_TRUE(area.contains(f)) << f.x() << "," << f.y() << " " << f.width() << "x" << f.height();
        if (c.frameTopLeft.x() < 0)
            EXPECT_EQ(f.right(), area.right());
        else
            EXPECT_EQ(of.right() - f.right(), c.frameTopLeft.x()); // inside the owner's right edge
        if (c.frameTopLeft.y() < 0)
            EXPECT_EQ(of.bottom() - f.bottom(), 5);
        else
            EXPECT_EQ(f.top(), c.frameTopLeft.y());
        EXPECT_FALSE(WindowPlacementPending(w));
    }
    // Any other word leaves the window where its settings put it.
    QWidget w(&owner, Qt::Window);
    w.resize(200, 150);
    PlaceRestoredWindow(w, area.topLeft() + QPoint(10, 20));
    w.show();
    PlaceWindowBeside(w, owner, QStringLiteral("中心"));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.frameGeometry().topLeft(), area.topLeft() + QPoint(10, 20));
}

// Installed for the whole program from here on, as the map application does.
TEST(WindowPlacement, ShownWindowsAreKeptOnTheScreenFittedWhenLarger)
{
    KeepShownWindowsOnScreen();
    const QRect area = screenArea();
    QWidget owner;
    owner.setGeometry(area.left() + 50, area.top() + 40, 600, 500);
    owner.show();
    QCoreApplication::processEvents();
    {
        // Taller than the screen and nothing stored: fitted to it, top-left kept on it.
        QWidget tall(&owner, Qt::Window);
        tall.setGeometry(area.left() + 100, area.top() + 10, 300, area.height() + 40);
        tall.show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_TRUE(area.contains(tall.frameGeometry()));
        EXPECT_EQ(tall.frameGeometry().height(), area.height());
        EXPECT_EQ(tall.geometry().left(), area.left() + 100); // kept across
    }
    {
        // Moved past the lower right corner by its own code: moved back in whole.
        QWidget off(&owner, Qt::Window);
        off.setGeometry(area.right() - 50, area.bottom() - 20, 200, 150);
        off.show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(off.frameGeometry().bottomRight(), area.bottomRight());
        EXPECT_EQ(off.size(), QSize(200, 150));
    }
    {
        // Placed by nobody (no stored place, not moved by its own code): over its
        // owner, not at the screen's corner where the toolkit leaves it.
        QWidget unplaced(&owner, Qt::Window);
        unplaced.resize(200, 150);
        unplaced.show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_LE((unplaced.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 2)
            << unplaced.frameGeometry().x() << "," << unplaced.frameGeometry().y();
        // Shown again after the user moved it: where it was left.
        unplaced.hide();
        unplaced.move(area.left() + 5, area.top() + 5);
        unplaced.show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(unplaced.frameGeometry().topLeft(), area.topLeft() + QPoint(5, 5));
    }
    {
        // On the screen: left as it is.
        QWidget plain;
        plain.setGeometry(area.left() + 30, area.top() + 30, 100, 80);
        plain.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(plain.geometry(), QRect(area.left() + 30, area.top() + 30, 100, 80));
    }
}
