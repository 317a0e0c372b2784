// The WMTS server browser against a generated service on 127.0.0.1: the grid,
// the connection failure, layers added to a map and drawn in place, and the
// ".ttkwp" bytes it writes (which open again as the same layer).

#include "views/WMTSFrm.h"

#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisLayerWMTS.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/NetworkAddress.h"
#include "platform/TextCodec.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/inifile/IniFile.h"
#include "shared/env.h"
#include "support/TestProgramFolder.h"
#include "support/TestSupport.h"
#include "support/WmtsTestService.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test gets a service, a message fake, a map viewer and a browser form of its own. A test
// connects the form to the service, picks a grid row and then either adds that row to the viewer
// or saves it as a file. Drawing is judged by colour: the service paints a tile in the colour
// TileColor gives for its three numbers, so a tile fetched or placed wrongly shows up as another
// colour.
class WMTSFrmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The service's address is known only once it listens, so the handler was built around a
        // still empty string that is filled here. A fatal failure in SetUp makes gtest skip the
        // test body.
        ASSERT_TRUE(service.listening());
        *base = service.url(QString());
        // Tiles are cached in this test's temporary folder, so none stored by an earlier run can
        // stand in for a fetched one. The setting outlives the fixture, which is why TearDown
        // resets it, while the folder still exists.
        GisSetWmtsTileCacheFolder(dir.filePath(QStringLiteral("tiles")));
        viewer.resize(256, 256);
        form.SetViewer(&viewer);
    }
    void TearDown() override { GisSetWmtsTileCacheFolder(QString()); }

    int connect()
    {
        form.cmbServerURL->setCurrentText(service.url(QStringLiteral("/caps.xml")));
        return form.ConnectWmtsServer();
    }
    QString status() const { return form.StatusBar1->currentMessage(); }
    // A missing item and an empty one both read as an empty string, so a check for blank does not
    // tell them apart.
    QString cell(int row, int column) const
    {
        const QTableWidgetItem* item = form.StringGrid1->item(row, column);
        return item ? item->text() : QString();
    }
    // The colour the viewer shows at the centre of an extent filling it.
    QColor centre(const std::array<double, 4>& e)
    {
        // The middle pixel lies well inside the tile, away from edges where a neighbour or
        // rounding could change the colour.
        const QImage img = viewer.RenderToImage(QSize(256, 256), 96.0, TGIS_Extent(e[0], e[1], e[2], e[3]));
        return img.pixelColor(128, 128);
    }
    // The same for an extent of a layer's own system: the map works in the
    // system of its first layer, so a tile of another is looked for where it
    // lands in the map's.
    QColor centreOf(const std::array<double, 4>& e, const TGIS_Layer& layer)
    {
        // Without both systems, or when they are the same, the corners can be used as they are.
        const auto from = layer.CS();
        const auto to = viewer.CS();
        if (!from || !to || from->SameDefinition(*to))
            return centre(e);
        // Starts from the empty extent and grows by each of the four corners that can be
        // transformed; a corner that fails is left out.
        TGIS_Extent box = GisNoWorld();
        for (double x : {e[0], e[2]})
            for (double y : {e[1], e[3]})
                if (const auto r = Transform(TGIS_Point3D(x, y), *from, *to))
                    box.include(r->toPoint());
        return centre({box.XMin, box.YMin, box.XMax, box.YMax});
    }

    QTemporaryDir dir;
    // Shared with the request handler, so the address written in SetUp reaches the copy the
    // handler holds. It must be declared before the service, which takes it on construction.
    std::shared_ptr<QString> base = std::make_shared<QString>();
    webtest::LocalWebServer service{webtest::WmtsHandler(base)};
    platform::ScopedMessageFake messages;
    // Declared before the form, which is handed a pointer to it; members are destroyed in reverse
    // order, so the viewer outlives the form.
    TGIS_ViewerWnd viewer;
    TfrmWMTS form;
};

TEST_F(WMTSFrmTest, ThreeLayersGiveFiveRowsAndTheCount)
{
    EXPECT_EQ(connect(), 3);
    // The count is the layers plus two: 3 + 2 = 5 here, and 0 + 2 = 2 after a failed connection.
    EXPECT_EQ(form.GridRowCount(), 5);
    EXPECT_EQ(status(), QStringLiteral("完了(3件のレイヤーを取得しました)"));
    EXPECT_EQ(form.StringGrid1->horizontalHeaderItem(0)->text(), QStringLiteral("　　　　　　　　　　タイルマップ名"));
    EXPECT_EQ(form.StringGrid1->horizontalHeaderItem(1)->text(), QStringLiteral("　　　　　　　　　　　レイヤー名"));
    EXPECT_EQ(cell(0, 0), QStringLiteral("道路"));
    // The second column packs layer, image format and tile matrix set, joined by semicolons.
    // Saving row 1 later gives these same three values back as separate lines.
    EXPECT_EQ(cell(1, 1), QStringLiteral("photo;image/png;webmercator"));
    EXPECT_EQ(cell(2, 1), QStringLiteral("latlon;image/png;wgs84"));
    EXPECT_EQ(cell(3, 0), QString());
    EXPECT_TRUE(messages.messages().isEmpty());

    // A second connection starts from an empty grid.
    EXPECT_EQ(connect(), 3);
    // Rows appended to the old ones would give 8 instead.
    EXPECT_EQ(form.GridRowCount(), 5);
}

TEST_F(WMTSFrmTest, FailedConnectionsSayWhyAndCountNothing)
{
    // A server is started just to obtain a port number and is gone at the end of the block, so
    // nothing answers there any more.
    quint16 closedPort = 0;
    {
        webtest::LocalWebServer gone([](const webtest::Request&) { return webtest::Response{}; });
        closedPort = gone.port();
    }
    form.cmbServerURL->setCurrentText(QStringLiteral("http://127.0.0.1:%1/caps.xml").arg(closedPort));
    form.bbtnConnectClick();
    // Stops here on a wrong count, because the next check indexes the list.
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_EQ(messages.texts()[0], QStringLiteral("ウェブサーバーへの接続ができませんでした\r\rアドレスやファイアーウォールの設定に\r"
                                                  "問題がないか調べて再度実行してください\r（サーバー側の問題の可能性もあり得ます）"));
    EXPECT_EQ(status(), QStringLiteral("完了(0件のレイヤーを取得しました)"));
    EXPECT_EQ(form.GridRowCount(), 2);

    messages.clear();
    // Plain http to a named host is refused with its own message, although the other tests use
    // http on the loopback address.
    form.cmbServerURL->setCurrentText(QStringLiteral("http://maps.example.com/caps.xml"));
    form.bbtnConnectClick();
    EXPECT_EQ(messages.texts(), QStringList{platform::kHttpsRequiredMessage});
    EXPECT_EQ(status(), QStringLiteral("完了(0件のレイヤーを取得しました)"));

    messages.clear();
    // Blanks alone count as no server given.
    form.cmbServerURL->setCurrentText(QStringLiteral("  "));
    form.bbtnConnectClick();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("サーバーが指定されていません")});
}

TEST_F(WMTSFrmTest, AddedLayersDrawTheirTilesInPlace)
{
    ASSERT_EQ(connect(), 3);
    form.StringGrid1->setCurrentCell(0, 0); // roads, REST
    ASSERT_TRUE(form.AddWmtsLayer());
    EXPECT_EQ(status(), QStringLiteral("完了."));
    ASSERT_EQ(viewer.LayerCount(), 1);
    EXPECT_EQ(viewer.Layer(0)->ClassName(), QStringLiteral("TGIS_LayerWMTS"));
    EXPECT_EQ(viewer.Layer(0)->Caption(), QStringLiteral("道路"));
    EXPECT_EQ(centre(webtest::MercatorTile(2, 1, 3)), webtest::TileColor(2, 1, 3));
    // Switched off so its tiles cannot cover the second layer's. It stays in the viewer as first
    // layer, so the map keeps its system and the next check has to go through centreOf.
    viewer.Layer(0)->SetActive(false);

    form.StringGrid1->setCurrentCell(2, 0); // latlon, corners written longitude first
    form.ckInvertAxis->setChecked(true);
    ASSERT_TRUE(form.AddWmtsLayer());
    ASSERT_EQ(viewer.LayerCount(), 2);
    EXPECT_TRUE(static_cast<TGIS_LayerWMTS*>(viewer.Layer(1))->InvertAxis());
    EXPECT_EQ(centreOf(webtest::LatLonTile(2, 2, 6), *viewer.Layer(1)), webtest::TileColor(2, 2, 6));
}

TEST_F(WMTSFrmTest, AFailedAdditionSaysSoInsteadOfDone)
{
    ASSERT_EQ(connect(), 3);
    // Row 3 lies inside the grid, just below the three layers, but names none.
    form.StringGrid1->setCurrentCell(3, 0); // the empty row
    EXPECT_FALSE(form.AddWmtsLayer());
    EXPECT_EQ(status(), QStringLiteral("レイヤーを追加できませんでした"));
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].startsWith(QStringLiteral("レイヤーを追加できませんでした")));
    EXPECT_EQ(viewer.LayerCount(), 0);
}

TEST_F(WMTSFrmTest, LayerFilesHaveTheEightLinesAndOpenAgain)
{
    ASSERT_EQ(connect(), 3);
    const QString url = service.url(QStringLiteral("/caps.xml"));
    struct Case {
        int row;
        bool invert;
        const char* suffix;
        QString text;
    };
    // The third case is the empty row: adding it to the map fails, yet saving it succeeds and
    // leaves the values blank, apart from the address.
    const Case cases[] = {
        {1, false, "ttkwp",
         QStringLiteral("[TatukGIS Layer]\r\n\r\nStorage=WMTS\r\nLayer=photo\r\nUrl=%1\r\nTileMatrixSet=webmercator\r\n"
                        "ImageFormat=image/png\r\nInvertAxis=False\r\n").arg(url)},
        {2, true, "wmts",
         QStringLiteral("[TatukGIS Layer]\r\n\r\nStorage=WMTS\r\nLayer=latlon\r\nUrl=%1\r\nTileMatrixSet=wgs84\r\n"
                        "ImageFormat=image/png\r\nInvertAxis=True\r\n").arg(url)},
        {3, false, "ttkwp",
         QStringLiteral("[TatukGIS Layer]\r\n\r\nStorage=WMTS\r\nLayer=\r\nUrl=%1\r\nTileMatrixSet=\r\n"
                        "ImageFormat=\r\nInvertAxis=False\r\n").arg(url)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        messages.clear();
        const QString path = dir.filePath(QStringLiteral("row%1.%2").arg(c.row).arg(QLatin1String(c.suffix)));
        form.StringGrid1->setCurrentCell(c.row, 0);
        form.ckInvertAxis->setChecked(c.invert);
        form.editOutFname->setText(path);
        form.bbtnSaveToLayerFileClick();
        EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("処理完了")});
        // Compared as bytes, so the CR LF line ends and the code page 932 encoding count too.
        EXPECT_EQ(testsupport::readFile(path), platform::encodeCp932(c.text));
        // With no layer name in the file there is nothing to draw.
        if (c.row == 3)
            continue;
        auto opened = std::make_unique<TGIS_LayerWMTS>();
        opened->SetName(QStringLiteral("file%1").arg(c.row));
        opened->SetPath(path);
        ASSERT_TRUE(opened->Open()) << opened->LastError().toStdString();
        // The viewer takes ownership; the returned pointer is kept only to delete the layer below.
        TGIS_Layer* added = viewer.Add(std::move(opened));
        const auto tile = c.row == 2 ? webtest::LatLonTile(1, 0, 2) : webtest::MercatorTile(1, 1, 0);
        const QColor want = c.row == 2 ? webtest::TileColor(1, 0, 2) : webtest::TileColor(1, 1, 0);
        EXPECT_EQ(centre(tile), want);
        // Leaves the viewer empty, so the next file's layer is again the first and sets the map's
        // system. Otherwise the lat/lon tile of row 2 would be sought with centre in a Mercator
        // map.
        viewer.Delete(added);
    }

    messages.clear();
    form.editOutFname->clear();
    form.bbtnSaveToLayerFileClick();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("保存ファイル名を指定してください")});
}

TEST(WMTSFrmPresets, TheServerListComesFromTheSettingsUpToTheFirstGap)
{
    QTemporaryDir dir;
    // Has to be in place before the settings file name is asked for and before the form is built.
    testsupport::TestProgramFolder folder(dir.path());
    platform::IniFile ini(GetIniFileName());
    ini.WriteString(QStringLiteral("WMTS"), QStringLiteral("サーバー1"), QStringLiteral("https://a.example/wmts"));
    ini.WriteString(QStringLiteral("WMTS"), QStringLiteral("サーバー2"), QStringLiteral("https://b.example/wmts"));
    // Number 3 is left out on purpose: reading stops there, so entry 4 is not listed and the count
    // is 2.
    ini.WriteString(QStringLiteral("WMTS"), QStringLiteral("サーバー4"), QStringLiteral("https://d.example/wmts"));
    // Saved before the form exists, since the form fills its list while it is constructed.
    ASSERT_TRUE(ini.save());
    TfrmWMTS form;
    ASSERT_EQ(form.cmbServerURL->count(), 2);
    EXPECT_EQ(form.cmbServerURL->itemText(1), QStringLiteral("https://b.example/wmts"));
    EXPECT_EQ(form.cmbServerURL->currentText(), QString()); // nothing chosen for the user
}

} // namespace
