// The range boxes' window on the main viewer: its refusals and question boxes
// and its layer box.
#include "tools/input/InputToolsSupport.h"

#include "shared/brevantLib.h"
#include "tools/derive/RangePolygonFrm.h"
#include "tools/TestShapes.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Drives the range window through its widgets and start handler, with message boxes recorded by
// the fixture and answered in advance. The layers are added before the window is built and shown,
// so that its layer box can list them.
struct RangePolygonFrmTest : InputToolFixture {
    static constexpr auto add = AddTestShape;
};

TEST_F(RangePolygonFrmTest, WindowShowsTheRefusalsAndAsksBeforeABigGrid)
{
    TGIS_LayerVector* frame = addLayer("frame", TGIS_ShapeType::Point);
    add(*frame, TGIS_ShapeType::Point, {{0, 0}});
    // Opposite corners make the layer extent 2000 by 2000, so boxes of 1 by 1 come to 2000 * 2000
    // = 4000000, the number the question opens with.
    add(*frame, TGIS_ShapeType::Point, {{2000, 2000}});

    // The window shows the refusals and asks before a big grid; "いいえ" makes nothing.
    TfrmCreateRangePolygon form;
    form.show();
    form.editWidth->setText("0");
    messages.clear();
    form.bbtnStartClick();
    EXPECT_EQ(messages.texts(), QStringList{"幅を正しく指定してください"});
    form.radiobtnLayerExtent->setChecked(true);
    form.cmbTargetLayer->setCurrentText("frame");
    form.editWidth->setText("1");
    form.editHeight->setText("1");
    messages.clear();
    // Set before the click, because the question is asked and answered inside bbtnStartClick.
    messages.answer(platform::MsgButton::No);
    form.bbtnStartClick();
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].startsWith("4000000 "));
    TGIS_LayerVector* made = nullptr;
    FindVectorLayer(made, *gis, "_range_layer");
    EXPECT_EQ(made, nullptr);
}

TEST_F(RangePolygonFrmTest, WindowShowsTheLayerBoxOnlyForTheLayerOption)
{
    addLayer("frame", TGIS_ShapeType::Point);
    TfrmCreateRangePolygon form;
    // isVisible is false for any child of a hidden window, so without this the check for true
    // below would fail.
    form.show();
    EXPECT_FALSE(form.cmbTargetLayer->isVisible());
    form.radiobtnLayerExtent->setChecked(true);
    EXPECT_TRUE(form.cmbTargetLayer->isVisible());
    EXPECT_EQ(form.cmbTargetLayer->count(), 1);
}

} // namespace
