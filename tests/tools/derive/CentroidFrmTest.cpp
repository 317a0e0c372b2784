// The centroid window run as the user runs it: its bar reads a percentage
// only while the run goes on, and the run ends with the bar back at 0.
#include "tools/input/InputToolsSupport.h"

#include "shared/brevantLib.h"
#include "tools/derive/CentroidFrm.h"
#include "tools/TestShapes.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace {

struct CentroidFrmTest : InputToolFixture {
    static constexpr auto add = AddTestShape;
};

TEST_F(CentroidFrmTest, TheBarShowsItsPercentageOnlyWhileTheRunGoesOn)
{
    TGIS_LayerVector* parcels = addLayer("parcels", TGIS_ShapeType::Polygon);
    for (int i = 0; i < 3; ++i)
        add(*parcels, TGIS_ShapeType::Polygon,
            {{i * 20.0, 0}, {i * 20.0 + 10, 0}, {i * 20.0 + 10, 10}, {i * 20.0, 10}, {i * 20.0, 0}});
    TfrmCentroid form;
    form.show();
    form.cmbTargetLayer->setCurrentText("parcels");
    ASSERT_EQ(form.cmbTargetLayer->currentText(), "parcels");
    QStringList whileRunning;
    QObject::connect(form.ProgressBar1, &QProgressBar::valueChanged, &form, [&] {
        whileRunning << (form.ProgressBar1->isTextVisible() ? form.ProgressBar1->text() : QStringLiteral("-"));
    });
    EXPECT_FALSE(form.ProgressBar1->isTextVisible()) << "no \"0%\" before the first run";
    QTest::mouseClick(form.bbtnStart, Qt::LeftButton);
    TGIS_LayerVector* points = nullptr;
    FindVectorLayer(points, *gis, form.editOutLayerName->text());
    ASSERT_TRUE(points);
    EXPECT_EQ(points->ShapeCount(), 3);
    EXPECT_TRUE(form.StatusBar1->text().startsWith(QStringLiteral("処理完了. (")));
    ASSERT_FALSE(whileRunning.isEmpty());
    EXPECT_TRUE(whileRunning.contains(QStringLiteral("100%"))) << whileRunning.join(u' ').toStdString();
    // Back at 0, and saying nothing there.
    EXPECT_EQ(form.ProgressBar1->value(), 0);
    EXPECT_FALSE(form.ProgressBar1->isTextVisible());
}

} // namespace
