// Shortest routes between key values on a generated 5x5 street grid in the main
// viewer: the route layer, its length text, missing keys, reruns, a bad offset,
// query sections and another coordinate system.
#include "tools/input/InputToolsSupport.h"

#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisParams.h"
#include "shared/FormRegistry.h"
#include "shared/core/vrlib.h"
#include "tools/analysis/ShortPathFrm.h"
#include "tools/ToolForms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {

struct ShortPathTest : InputToolFixture {
    TGIS_LayerVector* roads = nullptr;

    void SetUp() override
    {
        InputToolFixture::SetUp();
        // Nodes at (100 i, 100 j); links "h<i><j>" to the right and "v<i><j>" upwards.
        roads = addLayer(QStringLiteral("roads"), TGIS_ShapeType::Arc);
        roads->AddField(QStringLiteral("name"), TGIS_FieldType::String, 10);
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j) {
                if (i < 4)
                    line(QStringLiteral("h%1%2").arg(i).arg(j), {i * 100.0, j * 100.0}, {(i + 1) * 100.0, j * 100.0});
                if (j < 4)
                    line(QStringLiteral("v%1%2").arg(i).arg(j), {i * 100.0, j * 100.0}, {i * 100.0, (j + 1) * 100.0});
            }
        roads->RecalcExtent();
        RegisterToolForms();
    }
    void line(const QString& name, TGIS_Point a, TGIS_Point b)
    {
        TGIS_Shape* s = roads->CreateShape(TGIS_ShapeType::Arc);
        s->AddPart();
        s->AddPoint(a);
        s->AddPoint(b);
        s->SetField(QStringLiteral("name"), name);
    }
    TShortPathRequest request(const QString& from, const QString& to) const
    {
        TShortPathRequest r;
        r.LayerName = QStringLiteral("roads");
        r.FieldName = QStringLiteral("name");
        r.StartKey = from;
        r.EndKey = to;
        return r;
    }
    static std::vector<const TGIS_Shape*> shapes(const TGIS_LayerVector& l)
    {
        std::vector<const TGIS_Shape*> out;
        for (const TGIS_Shape* s : l.Loop())
            out.push_back(s);
        return out;
    }
};

TEST_F(ShortPathTest, RoutesBetweenKeysAndReplacesTheLastRoute)
{
    const struct {
        const char* from;
        const char* to;
        int links;
        const char* length;
    } rows[] = {
        // h00's middle (50, 0) is as near (0, 0) as (100, 0): the node made first wins.
        {"h00", "h33", 6, "600.000m"},
        {"v12", "v12", 0, "0.000m"},
        {" v40", "h03 ", 7, "700.000m"}, // (400, 0) to (0, 300): keys trimmed
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.from);
        const TShortPathResult r =
            RunShortPath(gis->Map(), request(QString::fromUtf8(row.from), QString::fromUtf8(row.to)));
        ASSERT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
        ASSERT_TRUE(r.StartFound && r.EndFound && r.Routed);
        EXPECT_EQ(r.StartQuery, QString::fromUtf8(row.from).trimmed());
        ASSERT_TRUE(r.Route);
        EXPECT_EQ(gis->Get(QStringLiteral("_routedisplay")), r.Route) << "one route layer, reused";
        const auto got = shapes(*r.Route);
        ASSERT_EQ(int(got.size()), row.links + 2);
        EXPECT_EQ(got[size_t(row.links)]->ShapeType(), TGIS_ShapeType::Point);
        ASSERT_TRUE(got[size_t(row.links)]->ParamsOrNull());
        EXPECT_EQ(got[size_t(row.links)]->ParamsOrNull()->Marker.Color.Value, TGIS_Color(0xFF008000));
        EXPECT_FALSE(got.back()->HasParams());
        EXPECT_EQ(FormatFixed(SumRouteLength(gis->Map(), QStringLiteral("_RouteDisplay")), 3) + u'm',
                  QString::fromUtf8(row.length));
    }
    const TGIS_LayerVector* route = static_cast<TGIS_LayerVector*>(gis->Get(QStringLiteral("_RouteDisplay")));
    EXPECT_EQ(route->Caption(), QStringLiteral("最短経路"));
    EXPECT_EQ(route->Params().Line.Color.Value, TGIS_Color(0xFFFF0000));
    EXPECT_EQ(route->Params().Line.Width.AsInt(), -3);
    EXPECT_EQ(route->Params().Marker.Size.AsInt(), -10);
    EXPECT_EQ(gis->LayerCount(), 2);
}

TEST_F(ShortPathTest, MissingKeysBadOffsetsAndQueries)
{
    ASSERT_TRUE(RunShortPath(gis->Map(), request(QStringLiteral("h00"), QStringLiteral("h33"))).Routed);
    const auto* route = static_cast<TGIS_LayerVector*>(gis->Get(QStringLiteral("_RouteDisplay")));
    const TGIS_Uid last = route->GetLastUid();

    TShortPathResult r = RunShortPath(gis->Map(), request(QStringLiteral("h99"), QStringLiteral("h33")));
    EXPECT_FALSE(r.StartFound);
    r = RunShortPath(gis->Map(), request(QStringLiteral("h00"), QStringLiteral("H33")));
    EXPECT_TRUE(r.StartFound);
    EXPECT_FALSE(r.EndFound);
    EXPECT_EQ(route->GetLastUid(), last) << "the route stays as it was";

    TShortPathRequest bad = request(QStringLiteral("h00"), QStringLiteral("h33"));
    bad.Offset = QStringLiteral("0.0001x");
    bad.Query = QStringLiteral("name = 'h00'");
    EXPECT_EQ(RunShortPath(gis->Map(), bad).Error, QStringLiteral("'0.0001x' は有効な浮動小数点数値ではありません"));
    EXPECT_EQ(roads->ParamsList().Count(), 1) << "nothing changes";

    bad.Offset = QStringLiteral("0.5");
    ASSERT_TRUE(RunShortPath(gis->Map(), bad).Routed);
    ASSERT_TRUE(RunShortPath(gis->Map(), bad).Routed);
    ASSERT_EQ(roads->ParamsList().Count(), 3) << "a section per run with a query";
    EXPECT_EQ(roads->ParamsList().Items(2).Query, QStringLiteral("name = 'h00'"));

    TShortPathRequest noField = request(QStringLiteral("h00"), QStringLiteral("h33"));
    noField.FieldName.clear();
    EXPECT_EQ(RunShortPath(gis->Map(), noField).Error, QStringLiteral("対象のレイヤーとフィールドを正しく選択してください"));
    TShortPathRequest gone = request(QStringLiteral("h00"), QStringLiteral("h33"));
    gone.LayerName = QStringLiteral("none");
    EXPECT_EQ(RunShortPath(gis->Map(), gone).Error, QStringLiteral("対象レイヤーを正しく選択してください"));

    // By GIS_UID: shape 1 is h00, shape 2 v00.
    TShortPathRequest byUid = request(QStringLiteral("1"), QStringLiteral("2"));
    byUid.FieldName = QStringLiteral("GIS_UID");
    r = RunShortPath(gis->Map(), byUid);
    EXPECT_TRUE(r.Routed);
}

TEST_F(ShortPathTest, RoutesAreDrawnInTheViewersSystem)
{
    roads->SetCS(TGIS_CSFactory::ByEPSG(6677));
    gis->SetCS(TGIS_CSFactory::ByEPSG(6676));
    TShortPathRequest r = request(QStringLiteral("h00"), QStringLiteral("h33"));
    r.FitDisplay = false;
    const TShortPathResult res = RunShortPath(gis->Map(), r);
    ASSERT_TRUE(res.Routed);
    ASSERT_TRUE(res.Route->CS());
    EXPECT_TRUE(res.Route->CS()->SameDefinition(*gis->CS()));
    const auto got = shapes(*res.Route);
    ASSERT_EQ(got.size(), 8u);
    TGIS_Point3D start{50, 0, 0};
    ASSERT_TRUE(TransformPoints(std::span<TGIS_Point3D>(&start, 1), *roads->CS(), *gis->CS()));
    EXPECT_NEAR(got[6]->GetPoint(0, 0).X, start.X, 1e-6);
    EXPECT_NEAR(got[6]->GetPoint(0, 0).Y, start.Y, 1e-6);
    EXPECT_GT(std::abs(start.X - 50), 1000.0) << "a real move";
    double len = 0;
    for (size_t i = 0; i < 6; ++i)
        len += got[i]->Length();
    EXPECT_NEAR(len, 600, 0.5);
}

TEST_F(ShortPathTest, TheWindowRunsKeysAndMarksMissingOnes)
{
    auto* other = addLayer(QStringLiteral("pts"), TGIS_ShapeType::Point);
    (void)other;
    QPointer<QWidget> w = CreateRegisteredForm(QStringLiteral("frmShortPath"), nullptr);
    auto* form = qobject_cast<TfrmShortPath*>(w.data());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("最短路探索（近道検索）"));
    EXPECT_EQ(form->editOffset->text(), QStringLiteral("0.0001 "));
    form->show();
    form->cmbLineLayer->setCurrentText(QStringLiteral("roads"));
    EXPECT_EQ(form->cmbLineLayer->currentText(), QStringLiteral("roads"));
    ASSERT_GE(form->cmbField->count(), 2);
    EXPECT_EQ(form->cmbField->itemText(form->cmbField->count() - 1), QStringLiteral("GIS_UID"));
    form->cmbField->setCurrentText(QStringLiteral("name"));

    // The two-point mode is not there yet.
    form->radiobtn2PointSearch->setChecked(true);
    EXPECT_TRUE(form->radiobtnKeySearch->isChecked());
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("開発中")});
    messages.clear();

    form->editStartKeyword->setText(QStringLiteral(" h00"));
    form->editEndKeyword->setText(QStringLiteral("nothing"));
    QTest::mouseClick(form->bbtnStart, Qt::LeftButton);
    EXPECT_TRUE(form->editEndKeyword->styleSheet().contains(QStringLiteral("red")));
    EXPECT_FALSE(form->editStartKeyword->styleSheet().contains(QStringLiteral("red")));
    EXPECT_EQ(form->editStartKeyword->text(), QStringLiteral("h00"));
    EXPECT_TRUE(form->lblMessage->text().isEmpty());

    form->editEndKeyword->setText(QStringLiteral("h33"));
    QTest::mouseClick(form->bbtnStart, Qt::LeftButton);
    EXPECT_FALSE(form->editEndKeyword->styleSheet().contains(QStringLiteral("red")));
    EXPECT_EQ(form->lblMessage->text(), QStringLiteral("600.000m"));
    // The view is fitted to the route with a margin.
    const TGIS_Extent v = gis->VisibleExtent();
    EXPECT_LE(v.XMin, 0.0);
    EXPECT_GE(v.XMax, 300.0);
    EXPECT_TRUE(messages.texts().isEmpty());

    // Fit off: the view stays, and the length is the whole route's though none of it is in view.
    form->ckFitDisplay->setChecked(false);
    gis->SetVisibleExtent(TGIS_Extent{1000, 1000, 1400, 1400});
    const TGIS_Extent before = gis->VisibleExtent();
    QTest::mouseClick(form->bbtnStart, Qt::LeftButton);
    EXPECT_EQ(gis->VisibleExtent().XMin, before.XMin);
    EXPECT_EQ(form->lblMessage->text(), QStringLiteral("600.000m"));
    EXPECT_EQ(FormatFixed(SumRouteLength(gis->Map(), QStringLiteral("_RouteDisplay")), 3), QStringLiteral("600.000"));

    // A key on a line that no link joins to the grid: no route, and the label says so.
    line(QStringLiteral("island"), {2000, 2000}, {2100, 2000});
    roads->RecalcExtent();
    form->editEndKeyword->setText(QStringLiteral("island"));
    QTest::mouseClick(form->bbtnStart, Qt::LeftButton);
    EXPECT_FALSE(form->editEndKeyword->styleSheet().contains(QStringLiteral("red"))) << "the key itself is found";
    EXPECT_EQ(form->lblMessage->text(), QStringLiteral("経路が見つかりませんでした"));
    const auto* route = static_cast<TGIS_LayerVector*>(gis->Get(QStringLiteral("_RouteDisplay")));
    ASSERT_TRUE(route);
    EXPECT_EQ(shapes(*route).size(), 2u) << "only the two end points";
    EXPECT_TRUE(messages.texts().isEmpty());
    delete w;
}

} // namespace
