// The label editor window on an in-memory layer of the main viewer.
#include "tools/input/InputToolsSupport.h"

#include "kernel/GisParams.h"
#include "tools/derive/LabelEditFrm.h"

#include <QLineEdit>

namespace {

// Drives the label editor without a user: a shape is loaded through its layer's label expression,
// edits go back through the start button's handler, and the field values and collected messages
// show the outcome.
struct LabelEditorTest : InputToolFixture {};

TEST_F(LabelEditorTest, EditsTheLabelFieldAndStoresNullForAnEmptyText)
{
    TGIS_LayerVector* layer = addLayer("parcels", TGIS_ShapeType::Point);
    layer->AddField("NAME", TGIS_FieldType::String, 20);
    TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Point);
    s->AddPart();
    s->AddPoint(TGIS_Point(1, 1));
    s->SetField("NAME", "old");
    // The expression is one bare field reference, so the form takes NAME as the field and "old" as
    // the text.
    layer->Params().Labels.Value = "{NAME}";

    TfrmModifyLabel form;
    ASSERT_TRUE(form.LoadSelectedShapeLabel(s));
    EXPECT_EQ(form.editField->text(), "NAME");
    EXPECT_EQ(form.editLabel->text(), "old");
    form.editLabel->setText("新しい");
    ASSERT_TRUE(form.bbtnStartClick());
    EXPECT_EQ(s->GetFieldAsText("NAME"), QStringLiteral("新しい"));
    form.editLabel->clear();
    ASSERT_TRUE(form.bbtnStartClick());
    EXPECT_TRUE(s->GetField("NAME").isNull());

    // Fixed text around the reference makes the load fail, though the NAME field still exists.
    layer->Params().Labels.Value = "No. {NAME}";
    messages.clear();
    EXPECT_FALSE(form.LoadSelectedShapeLabel(s));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("選択図形の情報取得に失敗しました")});
}

} // namespace
