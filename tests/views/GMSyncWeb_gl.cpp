// The web-map window with a real browser (Qt WebEngine on a virtual X server):
// a test page records every call of the page interface, the test moves its
// inputs as a map would, and the window's macro lines, pick mode and address
// search are checked against what the page saw.

#include "views/GMSync.h"
#include "views/GMSyncFrm.h"
#include "views/ViewHost.h"

#include "kernel/GisLayerVector.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/inifile/IniFile.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/ViewerEventBus.h"
#include "shared/brevantLib.h"
#include "kernel/GisShape.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "shared/vrlatlon.h"
#include "support/TestProgramFolder.h"
#include "support/Patience.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const char* kPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<input id="latvalue"><input id="LNGVALUE"><input id="AddressValue">
<script>
window.calls = []; window.sentinel = 0;
function InitMap(key, lat, lng, zoom) { calls.push(['InitMap', key, lat, lng, zoom]); }
function GotoLatLng(lat, lng) { calls.push(['GotoLatLng', lat, lng]);
  document.getElementById('AddressValue').value = '千代田区丸の内'; }
function ClearMarkers() { calls.push(['ClearMarkers']); }
function codeAddress(a) { calls.push(['codeAddress', a]); }
</script></body></html>)";

class GMSyncWebTest : public ::testing::Test {
protected:
    // Writes the page to disk and installs a host that collects macro lines instead of running
    // them. The mode is set to SINGLE_SELECT so that a test can tell when the pick mode has been
    // entered and left.
    void SetUp() override
    {
        pagePath = dir.filePath(QStringLiteral("page.html"));
        ASSERT_TRUE(testsupport::writeFile(pagePath, QByteArray(kPage)));
        TViewHost host;
        host.executeMacroCommand = [this](const QString& line) {
            macro << line;
            return 0;
        };
        SetViewHost(host);
        brevant_setting.CURRENT_mode = brevant_mode::SINGLE_SELECT;
    }
    // The host callback captures the fixture, so it is removed before the fixture goes away. The
    // four start values are global. Left filled, they could hide the warnings that
    // MissingStartValuesGiveTheFourWarnings expects.
    void TearDown() override
    {
        SetViewHost({});
        for (QString* f : {&brevant_setting.GMSYNC_APIKEY, &brevant_setting.GMSYNC_START_LADITUDE,
                           &brevant_setting.GMSYNC_START_LONGTITUDE, &brevant_setting.GMSYNC_START_ZOOM})
            f->clear();
    }

    // Called before the window is made. With false the four start entries are left out of the
    // file, while the page path and coordinate system 0, latitude and longitude, are written in
    // both cases.
    void writeSettings(bool startValues)
    {
        platform::IniFile ini(GetIniFileName());
        ini.WriteString(QStringLiteral("GMSync"), QStringLiteral("GMSyncページ"), pagePath);
        if (startValues) {
            // Holds a single quote, a backslash and a double quote, so the key reaches the page
            // unchanged only if it is escaped properly.
            ini.WriteString(QStringLiteral("GMSync"), QStringLiteral("GMSyncAPIキー"), QStringLiteral("KEY'\\\"1"));
            ini.WriteString(QStringLiteral("GMSync"), QStringLiteral("GMSync開始緯度"), QStringLiteral("35.68"));
            ini.WriteString(QStringLiteral("GMSync"), QStringLiteral("GMSync開始経度"), QStringLiteral("139.76"));
            ini.WriteString(QStringLiteral("GMSync"), QStringLiteral("GMSync開始ズーム"), QStringLiteral("15"));
        }
        ini.WriteString(QStringLiteral("GMSync"), QStringLiteral("GMSync：座標系"), QStringLiteral("0"));
        ASSERT_TRUE(ini.save());
    }

    // Runs a script and waits for its value.
    static QVariant eval(TfrmGMSync& form, const QString& script)
    {
        // RunScript() delivers its value through a callback, so the event loop is kept turning
        // until the callback sets done or the patience runs out.
        QVariant result;
        bool done = false;
        form.RunScript(script, [&](const QVariant& v) {
            result = v;
            done = true;
        });
        const bool arrived = QTest::qWaitFor([&] { return done; }, testsupport::kPatienceMs);
        EXPECT_TRUE(arrived) << script.toStdString();
        return result;
    }
    static QJsonArray calls(TfrmGMSync& form)
    {
        // The log crosses from the page as one JSON string and is parsed here, which keeps numbers
        // and texts apart in the comparisons.
        return QJsonDocument::fromJson(eval(form, QStringLiteral("JSON.stringify(window.calls)")).toString().toUtf8())
            .array();
    }
    static void setInputs(TfrmGMSync& form, const QString& lat, const QString& lng, const QString& address)
    {
        // All three values change within one script, so the window cannot read a new latitude with
        // an old longitude. Assigning value from a script fires no input event in the page, so the
        // window has to notice the change by itself. The closing 1 gives eval() a value to return.
        eval(form, QStringLiteral("document.getElementById('latvalue').value=%1;"
                                  "document.getElementById('LNGVALUE').value=%2;"
                                  "document.getElementById('AddressValue').value=%3;1")
                       .arg(WebMapStringLiteral(lat), WebMapStringLiteral(lng), WebMapStringLiteral(address)));
    }

    QTemporaryDir dir;
    // Initialised from dir, so it must stay declared after it.
    testsupport::TestProgramFolder folder{dir.path()};
    QString pagePath;
    QStringList macro;
    platform::ScopedMessageFake messages;
};

// One long run on a single window: each step starts from the inputs, modes and map position that
// the step before it left, so the order of the blocks matters.
TEST_F(GMSyncWebTest, KeepsThePageAndTheMapInStep)
{
    writeSettings(true);
    TGIS_ViewerWnd viewer;
    viewer.resize(200, 200);
    auto layer = std::make_unique<TGIS_LayerVector>();
    layer->SetName(QStringLiteral("base"));
    viewer.Add(std::move(layer));
    viewer.SetVisibleExtent(TGIS_Extent(139.0, 35.0, 140.0, 36.0));
    viewer.show();

    TfrmGMSync form;
    form.SetViewer(&viewer);
    form.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.PageReady(); }, testsupport::kPatienceMs));
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();

    // InitMap got the start values, the key as text whatever it holds.
    QJsonArray c = calls(form);
    // Stops here if the log is empty, as the next line reads its first entry.
    ASSERT_GE(c.size(), 1);
    EXPECT_EQ(c[0].toArray(), (QJsonArray{QStringLiteral("InitMap"), QStringLiteral("KEY'\\\"1"), 35.68, 139.76, 15}));

    // A position picked on the page: XYCLEAR, then the point at full precision.
    setInputs(form, QStringLiteral("35.681236"), QStringLiteral("139.767125"), QStringLiteral("東京駅"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return macro.size() >= 2; }, testsupport::kPatienceMs));
    EXPECT_EQ(macro, (QStringList{QStringLiteral("XYCLEAR"), QStringLiteral("XY@139.767125,35.681236")}));
    EXPECT_EQ(form.editIdokeido->text(), QStringLiteral("35.681236,139.767125"));
    EXPECT_EQ(form.editAddressFromAPI->text(), QStringLiteral("東京駅"));

    // Automatic zoom: the map goes to the last point of the system point layer
    // (the real XY@ command makes it; here the test does) at the chosen scale.
    TGIS_LayerVector* points = nullptr;
    // Sets points to the layer it finds or makes in the viewer.
    EnsureSystemLayer(points, viewer, brevant_setting.SYSTEM_GENERAL_POINTS);
    ASSERT_NE(points, nullptr);
    for (const TGIS_Point& p : {TGIS_Point(139.1, 35.1), TGIS_Point(139.767125, 35.681236)}) {
        TGIS_Shape* shape = points->CreateShape(TGIS_ShapeType::Point);
        shape->AddPart();
        shape->AddPoint(p);
    }
    form.ckJumpDisplay->setChecked(true);
    form.cmbJumpScale->setCurrentText(QStringLiteral("1:2500"));
    // Emptied before the inputs change, otherwise the wait below would be met by the lines of the
    // previous position.
    macro.clear();
    // Differs from both points in the layer on purpose. The map centre checked next is that of the
    // second shape, not of this position and not of the first shape.
    setInputs(form, QStringLiteral("35.5"), QStringLiteral("139.5"), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !macro.isEmpty(); }, testsupport::kPatienceMs));
    EXPECT_NEAR(viewer.Center().X, 139.767125, 1e-9);
    EXPECT_NEAR(viewer.Center().Y, 35.681236, 1e-9);
    EXPECT_EQ(viewer.ScaleAsText(), QStringLiteral("1:2500"));
    form.ckJumpDisplay->setChecked(false);
    form.bbtnClearGISMarkersClick();
    // After clearing, either no last uid is left or the uid no longer leads to a shape. The
    // condition accepts both and avoids asking for shape 0.
    EXPECT_EQ(points->GetLastUid() > 0 ? points->GetShape(points->GetLastUid()) : nullptr, nullptr);

    // Plane mode: converted, no XYCLEAR.
    macro.clear();
    form.radiogrpSokuchi->setItemIndex(1);
    form.editEPSG->setText(QStringLiteral("2451"));
    setInputs(form, QStringLiteral("35.69"), QStringLiteral("139.70"), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !macro.isEmpty(); }, testsupport::kPatienceMs));
    const auto plane = LatLonToProjected(2451, TGIS_Point3D(35.69, 139.70));
    ASSERT_TRUE(plane);
    EXPECT_EQ(macro, QStringList{QStringLiteral("XY@%1,%2").arg(WebMapNumber(plane->X), WebMapNumber(plane->Y))});
    // Back to latitude and longitude, so the pick mode below sends the clicked map coordinates
    // without conversion.
    form.radiogrpSokuchi->setItemIndex(0);

    // The pick mode, driven by clicks on the viewer through its event table.
    ViewerEventBus bus(ViewerEventBus::Probe{[&] { return viewer.IsEmpty(); }, [&] { return viewer.Mode(); },
                                             [](const QString&) {}, {}});
    // Bound to the pick mode alone. NoButton does not narrow the buttons: both the right and the
    // left click below reach the handler.
    bus.AddMouseDown(QStringLiteral("GMSyncMouseDown"),
                     {{brevant_mode::DISPLAY_GISPOINT_TO_GOOGLEMAP}, std::nullopt, Qt::NoButton}, &GMSyncMouseDown);
    // Passes viewer clicks on to the event table. The map point is worked out from the pixel in
    // the same way as clicked below, so the two can be compared exactly.
    QObject::connect(&viewer, &TGIS_ViewerWnd::MouseDown, &viewer,
                     [&](Qt::MouseButton b, Qt::KeyboardModifiers k, int x, int y) {
                         ToolEvent ev;
                         ev.viewer = &viewer;
                         ev.button = b;
                         ev.shift = k;
                         ev.pixel = QPoint(x, y);
                         ev.mapPoint = viewer.ScreenToMap(ev.pixel);
                         bus.MouseDown(ev);
                     });
    form.bbtnMoveGGmapFromUStationClick();
    EXPECT_EQ(brevant_setting.CURRENT_mode, brevant_mode::DISPLAY_GISPOINT_TO_GOOGLEMAP);
    const QPoint at(50, 150);
    const TGIS_Point clicked = viewer.ScreenToMap(at);
    QTest::mouseClick(&viewer, Qt::RightButton, {}, at); // ends the mode, shows nothing
    EXPECT_EQ(brevant_setting.CURRENT_mode, brevant_mode::SINGLE_SELECT);
    // The right click has ended the mode, so it has to be entered again for the left one.
    form.bbtnMoveGGmapFromUStationClick();
    QTest::mouseClick(&viewer, Qt::LeftButton, {}, at);
    EXPECT_EQ(brevant_setting.CURRENT_mode, brevant_mode::SINGLE_SELECT);
    // The page logs the call before it writes this address, so once the text has arrived the entry
    // is in the log.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.editAddressFromAPI->text() == QStringLiteral("千代田区丸の内"); }, testsupport::kPatienceMs));
    c = calls(form);
    int gotos = 0;
    for (const QJsonValue& v : c)
        gotos += v.toArray().at(0).toString() == u"GotoLatLng";
    // Only the left click counts: neither the right click nor the positions set earlier on the
    // page may send the page anywhere.
    EXPECT_EQ(gotos, 1);
    // Latitude is the Y of the clicked point and goes first. Full precision in the script lets the
    // numbers match exactly.
    EXPECT_EQ(c.last().toArray(), (QJsonArray{QStringLiteral("GotoLatLng"), clicked.Y, clicked.X}));

    // An address with quotes and backslashes arrives as typed and runs nothing.
    const QString address = QStringLiteral("O'Brien \\'); window.sentinel=1; //\r\n\"二行目\"");
    form.editAddressToSearch->setText(address);
    // Return in the box starts the search. Clearing the markers afterwards adds one more call, so
    // the address is the last but one in the log.
    QTest::keyClick(form.editAddressToSearch, Qt::Key_Return);
    form.bbtnClearMarkersClick();
    c = calls(form);
    ASSERT_GE(c.size(), 2);
    EXPECT_EQ(c[c.size() - 2].toArray(),
              (QJsonArray{QStringLiteral("codeAddress"), QStringLiteral("O'Brien \\'); window.sentinel=1; //  \"二行目\"")}));
    EXPECT_EQ(c.last().toArray(), QJsonArray{QStringLiteral("ClearMarkers")});
    // Still 0, so the assignment inside the address arrived as text and was not run.
    EXPECT_EQ(eval(form, QStringLiteral("window.sentinel")).toInt(), 0);
    form.close();
}

TEST_F(GMSyncWebTest, MissingStartValuesGiveTheFourWarnings)
{
    writeSettings(false);
    TfrmGMSync form;
    form.show();
    // Compared right after show(), without waiting, so the warnings come before the page has
    // loaded. Their order counts too.
    EXPECT_EQ(messages.texts(), (QStringList{QStringLiteral("GoogleAPIキーが設定されていません（取得して設定してください）"),
                                             QStringLiteral("開始の緯度が設定されていません"),
                                             QStringLiteral("開始の経度が設定されていません"),
                                             QStringLiteral("開始のズーム値が設定されていません")}));
    // The page still loads without start values. Only once it is ready does an empty log prove
    // that InitMap was held back and not merely late.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.PageReady(); }, testsupport::kPatienceMs));
    EXPECT_TRUE(calls(form).isEmpty()); // no InitMap without the start values
    form.close();
}

} // namespace
