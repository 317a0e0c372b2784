// A generated town sheet of the common class codes, opened the way the program
// opens it, in both read modes, with the style set that ships with the program
// as the only symbol files, shown at the sheet's own scale (1:1000 and 1:5000)
// in a window on a private X server (Xvfb) under a window manager (openbox), and
// photographed from the X server: contours brown, water blue, buildings filled,
// control points red, labels readable. The pictures go to <build>/screenshots.
//
// The pictures are taken in a second run of this program on that display (this
// run's application is made for the offscreen platform); the first run starts
// the X server and the window manager and skips when either is missing.
#include "app/AddLayerFromFile.h"

#include "app/AppTestSupport.h"
#include "DMTownSheet.h"
#include "platform/widgets/TRadioGroup.h"
#include "support/Patience.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

using namespace dmtown;

namespace {

constexpr char kChildVariable[] = "BREVANT_DM_SCREENS_CHILD";

// ------------------------------------------------------------ pixels

int distance(const QColor& c, Rgb want)
{
    return std::abs(c.red() - want.r) + std::abs(c.green() - want.g) + std::abs(c.blue() - want.b);
}

// The contours' brown, also where the edge of a glyph mixes it with the paper.
bool brownish(const QColor& c)
{
    return c.red() < 235 && c.red() - c.blue() > 40 && c.red() - c.green() > 25;
}

// The bounding box of the dark pixels inside box.
QRect ink(const QImage& img, const QRect& box)
{
    QRect r;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (img.rect().contains(x, y) && qGray(img.pixel(x, y)) < 110)
                r |= QRect(x, y, 1, 1);
    return r;
}

// Columns of box that hold a dark pixel, counted in runs: the characters of a
// label show as separate runs where a smear or a dot shows as one.
int inkRuns(const QImage& img, const QRect& box)
{
    int runs = 0;
    bool in = false;
    for (int x = box.left(); x <= box.right(); ++x) {
        bool dark = false;
        for (int y = box.top(); y <= box.bottom() && !dark; ++y)
            dark = img.rect().contains(x, y) && qGray(img.pixel(x, y)) < 110;
        runs += dark && !in;
        in = dark;
    }
    return runs;
}

// ------------------------------------------------------------ in the second run

struct Case {
    int mode; // 0 by kind, 1 per code
    int scale;
};

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    return (info.param.mode == 0 ? std::string("ByKind") : std::string("PerCode")) + "_1_" +
           std::to_string(info.param.scale);
}

class DMSheetOnScreen : public LayerFileFixture, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(kChildVariable))
            GTEST_SKIP() << "runs inside DMSheetScreens on its own X server";
        LayerFileFixture::SetUp();
        // The program folder holds the shipped style set and nothing of the user's.
        ASSERT_TRUE(dmtown::CopyShippedStyleSet(dir.path()));
        UseTestProgramFolder(dir.path());
    }
    void TearDown() override
    {
        SetEnvLocationOverride(std::nullopt);
        LayerFileFixture::TearDown();
    }

    // Opens the sheet, shows it at its own scale around its middle and returns
    // what the X server shows of the window.
    QImage open(const TownSheet& sheet, const QString& name)
    {
        settings->radiogrpModeReadDM->setItemIndex(GetParam().mode);
        const QString file = dir.filePath(name + QStringLiteral(".dm"));
        EXPECT_TRUE(testsupport::writeFile(file, sheet.bytes()));
        const AddLayerResult r = AddLayerFromFile(viewer, nullptr, nullptr, file);
        EXPECT_FALSE(r.failed) << r.error.toStdString();
        for (const auto& m : messages.messages())
            ADD_FAILURE() << "no box while a sheet opens: " << m.text.toStdString();
        viewer.setWindowTitle(QStringLiteral("DM ") + name);
        viewer.resize(900, 700);
        viewer.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&viewer));
        viewer.SetScaleAsFloat(1.0 / GetParam().scale);
        viewer.SetCenter(sheet.at(kCentre.X, kCentre.Y));
        viewer.Update();
        QTest::qWait(300); // the window manager's frame and the first expose settle
        viewer.Update();
        QCoreApplication::processEvents();
        const QImage shot =
            viewer.screen()->grabWindow(viewer.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QString folder = testsupport::binaryDir() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        shot.save(folder + QStringLiteral("/dm_sheet_") + name + QStringLiteral(".png"));
        return shot;
    }
};

TEST_P(DMSheetOnScreen, ReadSheetLooksLikeTheMap)
{
    const TownSheet sheet(GetParam().scale);
    const QImage img = open(sheet, QString::fromStdString(caseName({GetParam(), 0})));
    ASSERT_FALSE(img.isNull());
    ASSERT_EQ(img.size(), viewer.size() * viewer.devicePixelRatioF()) << "the window itself, not the screen";
    const auto at = [&](double x, double y) { return viewer.MapToScreen(sheet.at(x, y)); };

    // Lines in their shipped colours and widths on the paper of the sheet's
    // scale: 0.13 mm of a contour is half a pixel here, 0.25 mm of an index
    // contour one, 0.5 mm of a railway two.
    EXPECT_TRUE(lineOfColour(img, at(50, kContourY), kBrown, 0.35)) << "contour brown";
    EXPECT_TRUE(lineOfColour(img, at(50, kIndexY), kBrown, 0.7)) << "index contour brown";
    EXPECT_TRUE(lineOfColour(img, at(50, kWaterY), kWater, 0.4)) << "water line blue";
    EXPECT_TRUE(lineOfColour(img, at(50, kRoadY), kRoad, 0.4)) << "road edge dark grey";
    EXPECT_TRUE(lineOfColour(img, at(50, kRailY), kBlack, 1.5)) << "railway black";
    const QPointF b = kBuilding.center(), s = kSolid.center();
    EXPECT_LT(distance(img.pixelColor(at(b.x(), b.y())), kBuildingFill), 20) << "ordinary building filled";
    EXPECT_LT(distance(img.pixelColor(at(s.x(), s.y())), kSolidFill), 20) << "solid building filled grey";
    EXPECT_TRUE(pixelOfColour(img, at(kTriangulation.X, kTriangulation.Y), kRed, 8)) << "triangulation point red";
    EXPECT_TRUE(pixelOfColour(img, at(kPaddy.X, kPaddy.Y), kGreen, 8)) << "paddy symbol green";
    EXPECT_LT(distance(img.pixelColor(at(40, 100)), kWhite), 10) << "paper white between the lines";

    // The place name of 字大 40 is 4 mm tall on the paper of the sheet's scale:
    // about 15 pixels here, four characters right of its point.
    const QPoint p = at(kLabel.X, kLabel.Y);
    const QRect box(p.x() - 6, p.y() - 40, 160, 80);
    const QRect text = ink(img, box);
    ASSERT_FALSE(text.isEmpty()) << "no label at its point";
    EXPECT_GE(text.height(), 10) << "label tall enough to read";
    EXPECT_LE(text.height(), 30);
    EXPECT_GE(text.width(), 3 * text.height()) << "four characters side by side";
    EXPECT_GE(inkRuns(img, text), 4) << "characters apart, not a smear";

    // The contour value (字大 25) in the contours' brown, above the index contour.
    const QPoint v = at(kValue.X, kValue.Y);
    const int line = at(0, kIndexY).y();
    int brown = 0;
    for (int y = v.y() - 20; y <= std::min(v.y() + 20, line - 3); ++y)
        for (int x = v.x() - 2; x <= v.x() + 40; ++x)
            if (img.rect().contains(x, y) && brownish(img.pixelColor(x, y)))
                ++brown;
    EXPECT_GE(brown, 8) << "contour value drawn in brown";
}

INSTANTIATE_TEST_SUITE_P(Sheets, DMSheetOnScreen,
                         ::testing::Values(Case{0, 1000}, Case{1, 1000}, Case{0, 5000}, Case{1, 5000}), caseName);

// ------------------------------------------------------------ the X server

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

class DMSheetScreens : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsEmpty(kChildVariable))
            GTEST_SKIP() << "the second run only takes the pictures";
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            GTEST_SKIP() << "Xvfb or openbox not installed";
        m_display = testsupport::StartXvfb(m_server);
        ASSERT_FALSE(m_display.isEmpty()) << "Xvfb did not start";
        ASSERT_TRUE(m_home.isValid());
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
        m_env.insert(QStringLiteral("HOME"), m_home.path()); // openbox's settings and caches stay here
        m_env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        m_env.remove(QStringLiteral("XDG_CACHE_HOME"));
        m_wm.setProcessEnvironment(m_env);
        m_wm.setProcessChannelMode(QProcess::MergedChannels);
        m_wm.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        ASSERT_TRUE(m_wm.waitForStarted(testsupport::kPatienceMs));
        ASSERT_TRUE(waitForWindowManager()) << "openbox did not take the screen";
    }
    void TearDown() override
    {
        for (QProcess* p : {&m_wm, &m_server})
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000))
                    p->kill();
                p->waitForFinished(2000);
            }
    }

    // A window manager owns the screen's WM_S0 selection once it runs.
    bool waitForWindowManager()
    {
        xcb_connection_t* c = xcb_connect(m_display.constData(), nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return false;
        }
        Reply<xcb_intern_atom_reply_t> a(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 5, "WM_S0"), nullptr));
        const xcb_atom_t atom = a ? a->atom : xcb_atom_t(XCB_ATOM_NONE);
        bool owned = false;
        QElapsedTimer t;
        t.start();
        while (!owned && t.elapsed() < testsupport::kPatienceMs && m_wm.state() == QProcess::Running) {
            Reply<xcb_get_selection_owner_reply_t> r(
                xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom), nullptr));
            owned = r && r->owner != XCB_WINDOW_NONE;
            if (!owned)
                QThread::msleep(100);
        }
        xcb_disconnect(c);
        return owned;
    }

    QProcess m_server;
    QProcess m_wm;
    QTemporaryDir m_home;
    QProcessEnvironment m_env;
    QByteArray m_display;
};

TEST_F(DMSheetScreens, SheetReadInBothModesLooksLikeAMapAtItsScale)
{
    QProcess child;
    QProcessEnvironment env = m_env;
    env.insert(QStringLiteral("HOME"), QProcessEnvironment::systemEnvironment().value(QStringLiteral("HOME")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=Sheets/DMSheetOnScreen.*")});
    ASSERT_TRUE(child.waitForStarted(testsupport::kPatienceMs));
    const bool finished = child.waitForFinished(testsupport::kWholeRunMs);
    const QString out = QString::fromUtf8(child.readAll());
    if (!finished) {
        child.kill();
        child.waitForFinished(5000);
    }
    ASSERT_TRUE(finished) << "the pictures took too long\n" << out.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("[  PASSED  ] 4 tests"))) << out.toStdString();
}

} // namespace
