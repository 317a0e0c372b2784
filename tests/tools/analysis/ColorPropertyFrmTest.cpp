// The bulk colour tool on generated layers of the main viewer: hollow polygons
// without options, one section of several, options on a single-section layer,
// other shape types, a bad transparency and the tree of the window.
#include "tools/input/InputToolsSupport.h"

#include "kernel/GisParams.h"
#include "platform/TextCodec.h"
#include "shared/FormRegistry.h"
#include "tools/analysis/ColorPropertyFrm.h"
#include "tools/ToolForms.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace {

const TGIS_Color kRed = GisColorFromRGB(255, 0, 0);
const TGIS_Color kBlue = GisColorFromRGB(0, 0, 255);

struct ColorPropertyTest : InputToolFixture {
    TGIS_LayerVector* polygons = nullptr;
    TGIS_LayerVector* sections = nullptr;
    TGIS_LayerVector* lines = nullptr;

    void SetUp() override
    {
        InputToolFixture::SetUp();
        polygons = withShape(addLayer(QStringLiteral("poly"), TGIS_ShapeType::Polygon), TGIS_ShapeType::Polygon);
        sections = withShape(addLayer(QStringLiteral("sec"), TGIS_ShapeType::Polygon), TGIS_ShapeType::Polygon);
        sections->SetCaption(QStringLiteral("区分"));
        sections->ParamsList().Current().Caption = QStringLiteral("すべて");
        sections->ParamsList().Add().Caption = QStringLiteral("道路");
        sections->ParamsList().Current().Query = QStringLiteral("kind = 1");
        sections->ParamsList().Add().Caption = QStringLiteral("建物");
        sections->ParamsList().SetSelected(0);
        lines = withShape(addLayer(QStringLiteral("line"), TGIS_ShapeType::Arc), TGIS_ShapeType::Arc);
        RegisterToolForms();
    }
    static TGIS_LayerVector* withShape(TGIS_LayerVector* l, TGIS_ShapeType type)
    {
        TGIS_Shape* s = l->CreateShape(type);
        s->AddPart();
        s->AddPoint({0, 0});
        s->AddPoint({10, 0});
        s->AddPoint({10, 10});
        l->RecalcExtent();
        return l;
    }
    QList<TStyleNodeData> pick(std::initializer_list<std::pair<const char*, int>> which)
    {
        const QList<TStyleNodeData> all = StyleNodes(gis->Map());
        QList<TStyleNodeData> out;
        for (const auto& [name, section] : which)
            for (const TStyleNodeData& n : all)
                if (n.LayerName == QString::fromUtf8(name) && n.Section == section)
                    out.append(n);
        return out;
    }
};

TEST_F(ColorPropertyTest, NodesListLayersAndTheirSections)
{
    const QList<TStyleNodeData> nodes = StyleNodes(gis->Map());
    ASSERT_EQ(nodes.size(), 6);
    EXPECT_EQ(nodes[0].LayerName, QStringLiteral("poly"));
    EXPECT_EQ(nodes[0].SectionCount, 1);
    EXPECT_EQ(nodes[1].LayerName, QStringLiteral("sec"));
    EXPECT_EQ(nodes[1].Section, -1);
    EXPECT_EQ(nodes[1].SectionCount, 3);
    EXPECT_EQ(nodes[3].Section, 1);
    EXPECT_EQ(nodes[3].Legend, QStringLiteral("道路"));
    EXPECT_EQ(nodes[3].Query, QStringLiteral("kind = 1"));
    EXPECT_EQ(nodes[3].SectionCount, 0);
    EXPECT_EQ(sections->ParamsList().Selected(), 2) << "left with its last section";
    EXPECT_EQ(nodes[5].LayerName, QStringLiteral("line"));
}

TEST_F(ColorPropertyTest, StylesFollowTheShapeTypeAndTheOptions)
{
    // Without the options: a polygon becomes hollow with the colour as its outline.
    TColorOptions none;
    const TGIS_Color fillBefore = polygons->Params().Area.Color.Value;
    EXPECT_TRUE(ApplyLayerColors(gis->Map(), pick({{"poly", -1}, {"line", -1}}), kRed, none).isEmpty());
    EXPECT_EQ(polygons->Params().Area.OutlineColor.Value, kRed);
    EXPECT_EQ(polygons->Params().Area.Pattern, TGIS_BrushStyle::Clear);
    EXPECT_EQ(polygons->Params().Area.Color.Value, fillBefore);
    EXPECT_EQ(lines->Params().Line.Color.Value, kRed);
    EXPECT_EQ(lines->Params().Marker.Color.Value, kRed);

    // Options on a single-section layer: fill, outline and pattern; the transparency stays.
    TColorOptions shown;
    shown.Shown = true;
    shown.Outline = kBlue;
    shown.Pattern = 2; // 横線
    shown.Transparency = QStringLiteral("40");
    EXPECT_TRUE(ApplyLayerColors(gis->Map(), pick({{"poly", -1}}), kRed, shown).isEmpty());
    EXPECT_EQ(polygons->Params().Area.Color.Value, kRed);
    EXPECT_EQ(polygons->Params().Area.OutlineColor.Value, kBlue);
    EXPECT_EQ(polygons->Params().Area.Pattern, TGIS_BrushStyle::Horizontal);
    EXPECT_EQ(polygons->Transparency(), 100);

    // One section of several: only it changes, it is left selected, the transparency is set.
    const TGIS_ParamsSectionVector other = sections->ParamsList().Items(0);
    EXPECT_TRUE(ApplyLayerColors(gis->Map(), pick({{"sec", 1}}), kRed, shown).isEmpty());
    EXPECT_EQ(sections->ParamsList().Selected(), 1);
    EXPECT_EQ(sections->ParamsList().Items(1).Area.Color.Value, kRed);
    EXPECT_TRUE(sections->ParamsList().Items(0) == other);
    EXPECT_EQ(sections->Transparency(), 40);
}

TEST_F(ColorPropertyTest, ABadTransparencyChangesNothing)
{
    TColorOptions shown;
    shown.Shown = true;
    shown.Transparency = QStringLiteral("4O");
    const TGIS_ParamsList before = polygons->ParamsList();
    EXPECT_EQ(ApplyLayerColors(gis->Map(), pick({{"poly", -1}, {"sec", 2}}), kRed, shown),
              QStringLiteral("'4O' は有効な整数値ではありません"));
    EXPECT_TRUE(polygons->ParamsList() == before);
    EXPECT_NE(sections->ParamsList().Items(2).Area.Color.Value, kRed);
}

TEST_F(ColorPropertyTest, TheWindowChecksSectionsWithTheirLayerAndWritesTheTestFile)
{
    QPointer<QWidget> w = CreateRegisteredForm(QStringLiteral("frmColorProperty"), nullptr);
    auto* form = qobject_cast<TfrmColorProperty*>(w.data());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("色変更ツール"));
    form->show();
    ASSERT_EQ(form->tvLayer->topLevelItemCount(), 3);
    QTreeWidgetItem* sec = form->tvLayer->topLevelItem(1);
    EXPECT_EQ(sec->text(0), QStringLiteral("区分(sec)"));
    ASSERT_EQ(sec->childCount(), 3);
    EXPECT_EQ(sec->child(1)->text(0), QStringLiteral("道路"));
    sec->setCheckState(0, Qt::Checked);
    EXPECT_EQ(sec->child(2)->checkState(0), Qt::Checked);
    sec->child(0)->setCheckState(0, Qt::Unchecked);
    sec->child(2)->setCheckState(0, Qt::Unchecked);
    form->tvLayer->topLevelItem(2)->setCheckState(0, Qt::Checked);
    const QList<TStyleNodeData> checked = form->CheckedNodes();
    ASSERT_EQ(checked.size(), 2);
    EXPECT_EQ(checked[0].Section, 1);
    EXPECT_EQ(checked[1].LayerName, QStringLiteral("line"));

    EXPECT_LE(form->width(), 300);
    form->ckDisplayOption->setChecked(true);
    EXPECT_TRUE(form->gboxPolygon->isVisible());
    form->editTransparency->setText(QStringLiteral("x"));
    QTest::mouseClick(form->bbtnStart, Qt::LeftButton);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("'x' は有効な整数値ではありません")});

    QTest::mouseClick(form->BitBtn2, Qt::LeftButton);
    QFile f(dir.filePath(QStringLiteral("_colorproperty_test.txt")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = platform::decodeCp932(f.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("poly poly   -1 1\r\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("sec 区分 道路 kind = 1 1 0\r\n")));
    delete w;
}

} // namespace
