// Layout points by offset and by angle, the data file of a layer path, and the
// window adding the crossed, labelled layer to a viewer.
#include "data/stores/CreateLayoutPoint.h"
#include "data/stores/CreateLayoutPointFrm.h"

#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisParams.h"
#include "kernel/GisTypes.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Codes count up from A1 in the order of the points, and each point gets the rotation 12.5. A test
// can thus tell from the attributes which source point a result came from.
void addSource(TGIS_LayerVector& l, const std::vector<std::pair<TGIS_Point3D, double>>& points)
{
    l.SetDefaultShapeType(TGIS_ShapeType::Point);
    AddLayoutFields(l);
    // ANG is added on top of the layout fields, so that a test can name a numeric field for the
    // direction.
    l.AddField(QStringLiteral("ANG"), TGIS_FieldType::Float, 10, 4);
    int n = 0;
    for (const auto& [p, angle] : points) {
        TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Point, TGIS_DimensionType::XYZ);
        s->AddPart();
        s->AddPoint3D(p);
        s->SetField(QStringLiteral("_CODE"), QStringLiteral("A%1").arg(++n));
        s->SetField(QStringLiteral("_ROTATE1"), 12.5);
        s->SetField(QStringLiteral("ANG"), angle);
    }
}

// A shapefile of such points; empty when it cannot be written.
QString writeSource(const QString& path, const std::vector<std::pair<TGIS_Point3D, double>>& points)
{
    // The layer takes its name from the file, so "A.shp" gives "A". The issues list is dropped;
    // callers learn of a failure only from the empty path and have to check it.
    TGIS_LayerVector l;
    l.SetName(QFileInfo(path).completeBaseName());
    addSource(l, points);
    TGIS_IssueList issues;
    return GisWriteLayer(l, path, issues) ? path : QString();
}

TEST(LayoutPoints, OffsetAndAngleModes)
{
    TGIS_LayerVector source;
    // The second point lies on the origin, so the coordinates of its result are the displacement
    // itself. Its angle of 350 also makes the sum with 45 pass a full turn.
    addSource(source, {{TGIS_Point3D(100, 200, 7), -30}, {TGIS_Point3D(0, 0, 0), 350}});
    // Set on the source before any points are made, since the offset result is expected to carry
    // the same system.
    ASSERT_TRUE(source.SetCSByEPSG(6677));
    TGIS_LayerVector byOffset;
    ASSERT_TRUE(CreateLayoutPointsByOffset(byOffset, source, 1.0, 1.0));
    // The points are in the source's system (their shapefile gets its ".prj").
    ASSERT_TRUE(byOffset.CS());
    EXPECT_EQ(byOffset.CS()->EPSG(), 6677);
    const TGIS_Shape* first = byOffset.ShapeAt(0);
    // 100 + 1 and 200 + 1. The height 7 has no offset and must come through unchanged.
    EXPECT_DOUBLE_EQ(first->GetPoint3D(0, 0).X, 101);
    EXPECT_DOUBLE_EQ(first->GetPoint3D(0, 0).Y, 201);
    EXPECT_DOUBLE_EQ(first->GetPoint3D(0, 0).Z, 7);
    EXPECT_EQ(first->GetField(QStringLiteral("_CODE")).toString(), QStringLiteral("A1"));
    EXPECT_DOUBLE_EQ(first->GetField(QStringLiteral("_ROTATE1")).toDouble(), 12.5);

    TGIS_LayerVector byAngle;
    // No field is named, so the typed 45 degrees is the direction: at distance 1 the origin moves
    // to (cos 45, sin 45), about (0.7071, 0.7071).
    ASSERT_TRUE(CreateLayoutPointsByAngle(byAngle, source, QString(), 45, 1, true));
    const TGIS_Point3D p = byAngle.ShapeAt(1)->GetPoint3D(0, 0);
    // The expected value is rounded to four decimals, hence the wide tolerance; the smart-angle
    // checks below compute theirs and use 1e-9.
    EXPECT_NEAR(p.X, 0.7071, 1e-4);
    EXPECT_NEAR(p.Y, 0.7071, 1e-4);
    EXPECT_EQ(byAngle.ShapeAt(1)->GetField(QStringLiteral("_TEXT")).toString(), QStringLiteral("テスト"));
    EXPECT_GE(byAngle.FindField(QStringLiteral("ROT")), 0);

    // With false the size of the field's angle is added to the typed one: 30 + 45 = 75, and 350 +
    // 45 = 395, which wraps to 35. With true the field's 30 stands alone, and without a field
    // value the typed 45 is used.
    EXPECT_DOUBLE_EQ(LayoutDirection(-30, 45, false), 75);
    EXPECT_DOUBLE_EQ(LayoutDirection(350, 45, false), 35);
    EXPECT_DOUBLE_EQ(LayoutDirection(-30, 45, true), 30);
    EXPECT_DOUBLE_EQ(LayoutDirection(std::nullopt, 45, true), 45);

    // The field's direction: |350| + 45 - 360 = 35 degrees from the origin.
    TGIS_LayerVector smart;
    ASSERT_TRUE(CreateLayoutPointsByAngle(smart, source, QStringLiteral("ANG"), 45, 2, false));
    const TGIS_Point3D q = smart.ShapeAt(1)->GetPoint3D(0, 0);
    // Angles run counter-clockwise from the x axis, and the distance is 2, so the point lands near
    // (1.638, 1.147).
    EXPECT_NEAR(q.X, 2 * std::cos(35 * M_PI / 180), 1e-9);
    EXPECT_NEAR(q.Y, 2 * std::sin(35 * M_PI / 180), 1e-9);
    TGIS_LayerVector bad;
    QString error;
    // _CODE holds texts such as "A1", which give no angle. The call has to fail and fill in the
    // error text.
    EXPECT_FALSE(CreateLayoutPointsByAngle(bad, source, QStringLiteral("_CODE"), 45, 1, true, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(LayoutPoints, DataFileOfALayerPath)
{
    QTemporaryDir dir;
    // A real definition file on disk. Its Sqlite entry is relative and resolves against the
    // definition's own folder. No s.sqlite is made, so the answer does not depend on the data file
    // existing.
    const QString ttkls = dir.filePath(QStringLiteral("s.ttkls"));
    testsupport::writeFile(ttkls, "[TatukGIS Layer]\r\nStorage=Native\r\nSqlite=s.sqlite\r\nLayer=s\r\n");
    // Folder names such as "shp_data", "mdb" and "sqlite_shp" are there to mislead a plain text
    // search: the kind of the file itself decides. The inline definition separates its entries
    // with a backslash and the letter n, not with real line breaks. An empty string means no data
    // file of a usable kind.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("/d/A.shp"), QStringLiteral("/d/A.shp")},
        {QStringLiteral("/d/A.SHP"), QStringLiteral("/d/A.SHP")},
        {QStringLiteral("/d/shp_data/A.sqlite"), QStringLiteral("/d/shp_data/A.sqlite")},
        {QStringLiteral("[TatukGIS Layer]\\nStorage=Native\\nSqlite=/d/mdb/x.sqlite\\nDialect=SQLITE\\nLayer=x\\n.ttkls"),
         QStringLiteral("/d/mdb/x.sqlite")},
        {ttkls, dir.filePath(QStringLiteral("s.sqlite"))},
        {QStringLiteral("/d/shp/db.mdb"), QString()},
        {QStringLiteral("/d/sqlite_shp/a.dxf"), QString()},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(GetLayerDataFile(path), expected) << path.toStdString();
    // The output sits beside the data file: "A.shp" loses its extension and gains "_layout.shp". A
    // source without such a data file gives an empty path.
    EXPECT_EQ(LayoutOutputPath(QStringLiteral("/d/A.shp"), QStringLiteral("A.shp")), QStringLiteral("/d/A_layout.shp"));
    EXPECT_EQ(LayoutOutputPath(QStringLiteral("/d/db.mdb"), QStringLiteral("db")), QString());
}

TEST(LayoutPoints, WindowWritesAndShowsCrossedCodeLabels)
{
    // Has to be in place before run(), which asks and reports through message boxes.
    platform::ScopedMessageFake messages;
    QTemporaryDir dir;
    const QString sourcePath = writeSource(dir.filePath(QStringLiteral("A.shp")), {{TGIS_Point3D(10, 10, 0), 0}, {TGIS_Point3D(60, 40, 0), 0}});
    ASSERT_FALSE(sourcePath.isEmpty());
    TGIS_ViewerWnd viewer;
    viewer.resize(200, 200);
    auto layer = GisCreateLayer(QStringLiteral("A"), sourcePath);
    ASSERT_TRUE(layer && layer->Open());
    // The viewer takes the layer over, and the local pointer is empty from here on.
    viewer.Add(std::move(layer));

    TfrmCreateLayoutPoint w;
    QString current;
    // The window fetches its viewer and layer name through these callbacks. current is captured by
    // reference, so assigning it below changes the chosen layer without touching the window.
    w.viewer = [&] { return &viewer; };
    w.currentLayerName = [&] { return current; };
    // current is still empty, so the run stops with the request to choose a layer.
    EXPECT_FALSE(w.run());
    EXPECT_EQ(messages.texts().last(), QStringLiteral("対象レイヤーを選択してから実行してください"));
    current = QStringLiteral("A");
    // Not a number in any locale, so the run is refused with the offset message.
    w.editX->setText(QStringLiteral("x"));
    EXPECT_FALSE(w.run());
    EXPECT_EQ(messages.texts().last(), QStringLiteral("適切なオフセット値を入力してください"));
    w.editX->setText(QStringLiteral("2"));
    // Valid input now reaches the question. Answering No has to leave the disk untouched.
    messages.answer(platform::MsgButton::No);
    EXPECT_FALSE(w.run());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("A_layout.shp"))));

    // The smart-angle field counts only while its box is ticked.
    w.radioAngle->setChecked(true);
    // Fills the combo first, since setCurrentText on a combo that cannot be edited only picks an
    // entry already there.
    w.fillFields();
    w.comboField->setCurrentText(QStringLiteral("_CODE")); // no number: would fail if read
    // Drops the texts of the refused runs, so the check below sees only what this run said.
    messages.clear();
    messages.answer(platform::MsgButton::Yes);
    ASSERT_TRUE(w.run());
    EXPECT_EQ(messages.texts().last(), QStringLiteral("処理完了"));
    // The layer is named after the output file, A_layout, while its caption is built from the
    // source layer's name. The cast gives null if the layer is missing or of another class.
    auto* added = dynamic_cast<TGIS_LayerVector*>(viewer.Get(QStringLiteral("A_layout")));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->Caption(), QStringLiteral("A_レイアウト"));
    EXPECT_EQ(added->Params().Marker.Style, TGIS_MarkerStyle::Cross);
    EXPECT_EQ(added->Params().Labels.Field(), QStringLiteral("_CODE"));
    EXPECT_FALSE(added->Params().Labels.Allocator);
    EXPECT_FALSE(added->Params().Line.ShowLegend);
    EXPECT_FALSE(added->InMemoryRTree());
    EXPECT_EQ(added->ShapeAt(0)->GetField(QStringLiteral("_TEXT")).toString(), QStringLiteral("テスト"));
}

// Offsets, angle and distance are typed as the user's locale writes numbers.
TEST(LayoutPoints, TypedNumbersFollowTheUsersLocale)
{
    platform::ScopedMessageFake messages;
    // A default-constructed QLocale is the current default, so this must be taken before
    // setDefault replaces it.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QTemporaryDir dir;
    const QString sourcePath = writeSource(dir.filePath(QStringLiteral("A.shp")), {{TGIS_Point3D(10, 10, 0), 0}});
    ASSERT_FALSE(sourcePath.isEmpty());
    TGIS_ViewerWnd viewer;
    auto layer = GisCreateLayer(QStringLiteral("A"), sourcePath);
    ASSERT_TRUE(layer && layer->Open());
    viewer.Add(std::move(layer));
    TfrmCreateLayoutPoint w;
    w.viewer = [&] { return &viewer; };
    w.currentLayerName = [] { return QStringLiteral("A"); };
    // German writes the decimal sign as a comma, so this is 1.5 and X becomes 10 + 1.5 = 11.5.
    w.editX->setText(QStringLiteral("1,5"));
    // In German the point groups thousands, so "0.5" is not a well-formed number there. It still
    // has to be read as one half, giving Y = 10.5.
    w.editY->setText(QStringLiteral("0.5"));
    messages.answer(platform::MsgButton::Yes);
    // The result is kept and checked only after the locale is restored: a failing ASSERT returns
    // at once and would leave German set for later tests.
    const bool ran = w.run();
    QLocale::setDefault(before);
    ASSERT_TRUE(ran) << messages.texts().join(QLatin1Char('|')).toStdString();
    auto* added = dynamic_cast<TGIS_LayerVector*>(viewer.Get(QStringLiteral("A_layout")));
    ASSERT_TRUE(added);
    EXPECT_DOUBLE_EQ(added->ShapeAt(0)->GetPoint3D(0, 0).X, 11.5);
    EXPECT_DOUBLE_EQ(added->ShapeAt(0)->GetPoint3D(0, 0).Y, 10.5);
}

// Offset mode carries the codes: the picture shows a cross at each point and its
// code beside it.
TEST(LayoutPoints, CrossMarkersWithCodeLabelsAreDrawn)
{
    platform::ScopedMessageFake messages;
    QTemporaryDir dir;
    const QString sourcePath = writeSource(dir.filePath(QStringLiteral("B.shp")), {{TGIS_Point3D(40, 40, 0), 0}, {TGIS_Point3D(140, 140, 0), 0}});
    ASSERT_FALSE(sourcePath.isEmpty());
    TGIS_ViewerWnd viewer;
    viewer.resize(200, 200);
    // The source shapefile already carries the layout fields, so it can be shown directly without
    // creating layout points first.
    auto* added = AddLayoutLayerToMap(viewer, sourcePath, QStringLiteral("B_レイアウト"));
    ASSERT_TRUE(added);
    // Pure red marks and pure blue texts let the pixel counts below tell the cross from its label.
    added->Params().Marker.Color = GisColorFromRGB(255, 0, 0);
    added->Params().Labels.FontColor = GisColorFromRGB(0, 0, 255);
    // 200 map units on 200 pixels, so one pixel is one unit and only y has to be flipped.
    const QImage map = viewer.RenderToImage(QSize(200, 200), 96, TGIS_Extent(0, 0, 200, 200), false);
    // Counts matching pixels in a square clamped to the image, with the upper bound left out:
    // centre 40 and radius 40 cover x from 0 to 79.
    auto countNear = [&](int cx, int cy, int radius, auto&& match) {
        int n = 0;
        for (int y = std::max(0, cy - radius); y < std::min(map.height(), cy + radius); ++y)
            for (int x = std::max(0, cx - radius); x < std::min(map.width(), cx + radius); ++x)
                n += match(map.pixelColor(x, y));
        return n;
    };
    // The cross: red with its dark outline.
    auto red = [](const QColor& c) { return c.blue() < 90 && c.green() < 90; };
    // Only strongly blue pixels count: one blended half with white has a red value of about 127
    // and is left out.
    auto blue = [](const QColor& c) { return c.blue() > 150 && c.red() < 120 && c.green() < 120; };
    // Map y grows upwards: the point (40, 40) is drawn at pixel (40, 160).
    for (const auto& [x, y] : {std::pair{40, 160}, std::pair{140, 60}}) {
        // The small radius stays on the cross. The label stands beside it, so the next check looks
        // 40 pixels around; the points are 100 apart, so the two areas do not overlap.
        EXPECT_GT(countNear(x, y, 8, red), 12) << x << "," << y;
        EXPECT_GT(countNear(x, y, 40, blue), 4) << x << "," << y;
    }
}

} // namespace
