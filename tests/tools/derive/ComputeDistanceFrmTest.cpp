// The nearest-distance window: its run shows the progress window titled
// "しばらくお待ちください" with the base shapes met of the last UID, and closes it.
#include "tools/derive/NearestDistanceFrm.h"

#include "tools/TestShapes.h"
#include "tools/overlay/OverlayToolFixture.h"

#include "kernel/GisCoordinateSystem.h"
#include "shared/progressFrm.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Drives the nearest-distance window over three wells and one road, once to completion and once
// refused, and records what the progress window shows meanwhile. SetUp fills the viewer, each test
// fills the form, and run() then calls the start handler while a timer samples the shared
// frmProgress pointer into seen. The tests compare those samples, the status bar and the fake's
// message texts. The form has to be filled before run(), because the handler does its work inside
// that one call.
struct ComputeDistanceFrmTest : OverlayToolFixture {
    QTemporaryDir dir;
    QStringList seen;  // the progress window's title and message while the run lets events through

    void SetUp() override
    {
        OverlayToolFixture::SetUp();
        TGIS_LayerVector* wells = addLayer("wells", TGIS_ShapeType::Point, {{"CODE", TGIS_FieldType::String}});
        TGIS_LayerVector* roads = addLayer("roads", TGIS_ShapeType::Arc);
        for (auto* l : {wells, roads})
            l->SetCS(TGIS_CSFactory::ByEPSG(6677));
        for (int i = 0; i < 3; ++i)
            AddTestShape(*wells, TGIS_ShapeType::Point, {TGIS_Point(10.0 * i, 5)});
        AddTestShape(*roads, TGIS_ShapeType::Arc, {TGIS_Point(0, 0), TGIS_Point(30, 0)});
    }
    void run(TfrmComputeDistance& form)
    {
        // The zero-interval timer can fire only while the start handler lets events through, so
        // seen stays empty if the run never does.
        QTimer watch;
        watch.setInterval(0);
        QObject::connect(&watch, &QTimer::timeout, [this] {
            // The timer may also fire before the window exists or after it has closed, so the
            // pointer is tested before its labels are read.
            if (frmProgress)
                seen << frmProgress->labelTitle->text() + u'|' + frmProgress->labelMessage->text();
        });
        watch.start();
        form.bbtnStartClick();
        watch.stop();
    }
};

} // namespace

TEST_F(ComputeDistanceFrmTest, TheRunShowsTheProgressWindowAndClosesIt)
{
    TfrmComputeDistance form;
    form.show();
    form.cmbBasicLayerName->setCurrentText("wells");
    form.cmbReferenceLayerName->setCurrentText("roads");
    form.cmbAddFieldNameToReference->setCurrentText("CODE");
    form.editResultLayerFname->setText(dir.filePath("near.sqlite"));
    run(form);
    ASSERT_TRUE(vectorLayer("near"));
    // Three wells make the total 3. Only the first count is required, since which later ones get
    // sampled depends on when events are processed.
    EXPECT_TRUE(seen.contains(QStringLiteral("しばらくお待ちください|1/3"))) << seen.join(u' ').toStdString();
    for (const QString& s : seen)
        EXPECT_TRUE(s.startsWith(QStringLiteral("しばらくお待ちください|"))) << s.toStdString();
    EXPECT_TRUE(frmProgress.isNull());
    EXPECT_TRUE(form.StatusBar1->text().isEmpty());
    EXPECT_TRUE(fake.texts().isEmpty()) << fake.texts().join(u'\n').toStdString();
}

TEST_F(ComputeDistanceFrmTest, ARefusedRunShowsNoProgressWindow)
{
    TfrmComputeDistance form;
    form.show();
    form.cmbBasicLayerName->setCurrentText("wells");
    form.cmbReferenceLayerName->setCurrentText("roads");
    // The folder "missing" is never created, so the result file has no place to go and the run has
    // to end before any progress shows.
    form.editResultLayerFname->setText(dir.filePath("missing/near.sqlite"));
    run(form);
    EXPECT_TRUE(seen.isEmpty()) << seen.join(u' ').toStdString();
    EXPECT_EQ(fake.texts(), QStringList{QStringLiteral("レイヤー名の取得設定をする事ができませんでした")});
}
