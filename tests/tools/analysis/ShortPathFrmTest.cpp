// The shortest route's window on a generated 5x5 street grid in the main
// viewer: its keys, the missing ones marked, the length text and the view.
#include "tools/input/InputToolsSupport.h"
#include "tools/analysis/ShortPathGrid.h"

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

struct ShortPathTest : ShortPathFixture<InputToolFixture> {
    void SetUp() override
    {
        ShortPathFixture<InputToolFixture>::SetUp();
        RegisterToolForms();
    }
};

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
