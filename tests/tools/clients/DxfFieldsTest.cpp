// The DXF attribute fields: adding, setting and filling them, and what the
// kernel's DXF writer makes of them (read back by GDAL's own ogrinfo).

#include "kernel/GisDxfAttributes.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "support/Patience.h"
#include "support/TestSupport.h"
#include "tools/clients/DxfFields.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testsupport::readFile;

namespace {

// The ring is stored as given and is not closed here, so callers repeat the first point at the
// end.
TGIS_Shape* addPolygon(TGIS_LayerVector& layer, std::initializer_list<TGIS_Point> ring)
{
    TGIS_Shape* s = layer.CreateShape(TGIS_ShapeType::Polygon, TGIS_DimensionType::XY);
    s->AddPart();
    for (const TGIS_Point& p : ring)
        s->AddPoint(p);
    return s;
}

// The line is made without Z; a height in the written file can therefore come only from the
// elevation field.
TGIS_Shape* addLine(TGIS_LayerVector& layer, TGIS_Point a, TGIS_Point b)
{
    TGIS_Shape* s = layer.CreateShape(TGIS_ShapeType::Arc, TGIS_DimensionType::XY);
    s->AddPart();
    s->AddPoint(a);
    s->AddPoint(b);
    return s;
}

TGIS_Shape* addPoint(TGIS_LayerVector& layer, TGIS_Point p)
{
    TGIS_Shape* s = layer.CreateShape(TGIS_ShapeType::Point, TGIS_DimensionType::XY);
    s->AddPart();
    s->AddPoint(p);
    return s;
}

// ogrinfo's features: one block of lines per feature.
QStringList ogrinfoFeatures(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("ogrinfo"), {QStringLiteral("-al"), QStringLiteral("-q"), path});
    // A missing program, a timeout and a failing exit code all give an empty list. Callers assert
    // the number of features before they index the list, so such a failure stops the test there.
    if (!p.waitForFinished(testsupport::kPatienceMs) || p.exitCode() != 0)
        return {};
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // The separator is consumed, so a block starts just after "OGRFeature(" and holds that
    // feature's attributes, style and geometry. A feature's position in the list is its position
    // in the file.
    QStringList blocks = out.split(QRegularExpression(QStringLiteral("\\n\\s*OGRFeature\\(")), Qt::SkipEmptyParts);
    // Text printed ahead of the first feature is no feature and would shift every index by one. It
    // is told apart by the missing Layer attribute; when the output begins with a feature straight
    // away, the first block has that attribute and stays.
    if (!blocks.isEmpty() && !blocks.first().contains(QLatin1String("Layer (String)")))
        blocks.removeFirst();
    return blocks;
}

} // namespace

// Checks the field definitions by position, since the order of the fields is part of what is
// expected, and then the values one record gets from SetDxfFields.
TEST(DxfFields, AddedInOrderWithTypesAndTheDoorValues)
{
    TGIS_LayerVector layer;
    layer.SetName(QStringLiteral("A_開口部ポリゴン"));
    AddDxfFields(layer);
    // 932 is the Windows code page for Japanese, which the Japanese layer names and texts need;
    // adding the fields also sets it on the layer.
    EXPECT_EQ(layer.CodePage(), 932);
    struct Want {
        const char* name;
        TGIS_FieldType type;
        int width, decimals;
    };
    const Want want[] = {{"DXF_LAYER", TGIS_FieldType::String, 255, 0},       {"DXF_LABEL", TGIS_FieldType::String, 255, 0},
                         {"DXF_ELEVATION", TGIS_FieldType::Float, 10, 4},     {"DXF_LABEL_ANGLE", TGIS_FieldType::Float, 10, 4},
                         {"DXF_COLOR", TGIS_FieldType::Number, 10, 0},        {"DXF_WEIGHT", TGIS_FieldType::Number, 10, 0},
                         {"DXF_LABEL_HEIGHT", TGIS_FieldType::Float, 10, 4}};
    // Must stop the test on a mismatch, because the loop runs to the layer's own field count and
    // indexes want with it.
    ASSERT_EQ(layer.FieldCount(), int(std::size(want)));
    for (int i = 0; i < layer.FieldCount(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(layer.FieldInfo(i).Name, QLatin1String(want[i].name));
        EXPECT_EQ(layer.FieldInfo(i).FieldType, want[i].type);
        EXPECT_EQ(layer.FieldInfo(i).Width, want[i].width);
        EXPECT_EQ(layer.FieldInfo(i).Decimals, want[i].decimals);
    }
    // Ensuring adds nothing twice.
    EnsureDxfFields(layer);
    EXPECT_EQ(layer.FieldCount(), int(std::size(want)));

    TGIS_Shape* door = addPolygon(layer, {{0, 0}, {1, 0}, {1, 1}, {0, 0}});
    // The arguments after the shape follow the order of the fields: CAD layer, label, elevation,
    // label angle, colour, weight, label height. The single 1 is therefore the weight, and the
    // other numbers are zero.
    ASSERT_TRUE(SetDxfFields(*door, QStringLiteral("ドア"), QString(), 0, 0, 0, 1, 0));
    EXPECT_EQ(door->GetField(QStringLiteral("DXF_LAYER")).toString(), QStringLiteral("ドア"));
    EXPECT_EQ(door->GetField(QStringLiteral("DXF_LABEL")).toString(), QString());
    EXPECT_EQ(door->GetField(QStringLiteral("DXF_WEIGHT")).toInt(), 1);
    for (const char* zero : {"DXF_ELEVATION", "DXF_LABEL_ANGLE", "DXF_COLOR", "DXF_LABEL_HEIGHT"})
        EXPECT_EQ(door->GetField(QLatin1String(zero)).toDouble(), 0.0) << zero;
}

TEST(DxfFields, FillWritesTheLayerNameIntoEveryRecord)
{
    TGIS_LayerVector layer;
    layer.SetName(QStringLiteral("筐体ポリゴン_寸法"));
    // Records made before the fields exist, and one given another name.
    addLine(layer, {0, 0}, {1, 0});
    addLine(layer, {0, 1}, {1, 1});
    EnsureDxfFields(layer);
    // Made after the fields exist and given a different name, to show that filling overwrites a
    // value already there and does not just complete the blank ones.
    TGIS_Shape* third = addLine(layer, {0, 2}, {1, 2});
    third->SetField(QStringLiteral("DXF_LAYER"), QStringLiteral("別"));
    QString error;
    ASSERT_TRUE(FillDxfLayerField(layer, &error)) << error.toStdString();
    for (TGIS_Shape* s : layer.Loop())
        EXPECT_EQ(s->GetField(QStringLiteral("DXF_LAYER")).toString(), QStringLiteral("筐体ポリゴン_寸法"));

    TGIS_LayerVector bare;
    bare.SetName(QStringLiteral("bare"));
    addLine(bare, {0, 0}, {1, 0});
    // Filling does not add the field itself: a layer without DXF_LAYER is refused with a message,
    // so EnsureDxfFields has to come first.
    EXPECT_FALSE(FillDxfLayerField(bare, &error));
    EXPECT_FALSE(error.isEmpty());
    // An empty layer with the field has nothing to fill and fails nothing.
    TGIS_LayerVector empty;
    AddDxfFields(empty);
    EXPECT_TRUE(FillDxfLayerField(empty));
}

// Writes four shapes and reads them back twice: through ogrinfo for the layer, style and geometry,
// and as raw text for the group codes. The features are expected in the order the shapes were
// created.
TEST(DxfFields, WriterMapsTheSevenFieldsToCadProperties)
{
    GisRegisterStorage();
    TGIS_LayerVector layer;
    layer.SetName(QStringLiteral("開口部ポリゴン（統合）"));
    AddDxfFields(layer);
    TGIS_Shape* poly = addPolygon(layer, {{0, 0}, {10, 0}, {10, 5}, {0, 0}});
    SetDxfFields(*poly, QStringLiteral("ドア"), QString(), 0, 0, 5, 25, 0);
    TGIS_Shape* line = addLine(layer, {0, 0}, {100, 0});
    SetDxfFields(*line, QStringLiteral("寸法"), QString(), 12.5, 0, 1, 50, 0);
    TGIS_Shape* text = addPoint(layer, {3, 4});
    SetDxfFields(*text, QStringLiteral("文字"), QStringLiteral("筐体 \"A\""), 0, 30, 3, 0, 2.5);
    addPoint(layer, {7, 8});  // no DXF values at all: the layer's name, no style
    const QString gray = GisDxfAciColor(8);
    // Index 8 is a grey with a colour value of its own. In the DXF colour index 0 means "by block"
    // and 256 "by layer", so neither names a colour and both give an empty string.
    EXPECT_EQ(gray, QStringLiteral("#7f7f7f"));
    EXPECT_TRUE(GisDxfAciColor(0).isEmpty());
    EXPECT_TRUE(GisDxfAciColor(256).isEmpty());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.dxf"));
    TGIS_IssueList issues;
    ASSERT_TRUE(GisWriteLayer(layer, path, issues)) << GisIssueErrorText(issues).toStdString();
    const QStringList f = ogrinfoFeatures(path);
    ASSERT_EQ(f.size(), 4) << f.join(QLatin1String("\n----\n")).toStdString();

    EXPECT_TRUE(f[0].contains(QStringLiteral("Layer (String) = ドア"))) << f[0].toStdString();
    // A polygon's colour index 5 comes back as the fill colour of its style, whereas the line
    // below carries its colour in the pen.
    EXPECT_TRUE(f[0].contains(QStringLiteral("fc:") + GisDxfAciColor(5))) << f[0].toStdString();

    EXPECT_TRUE(f[1].contains(QStringLiteral("Layer (String) = 寸法"))) << f[1].toStdString();
    // The weight is in hundredths of a millimetre: 50 / 100 gives the pen width 0.5.
    EXPECT_TRUE(f[1].contains(QStringLiteral("PEN(c:") + GisDxfAciColor(1) + QStringLiteral(",w:0.5g)"))) << f[1].toStdString();
    // The shape has no Z of its own, so the elevation 12.5 is put on both vertices. The text
    // further down has elevation 0 and stays a plain two-dimensional point.
    EXPECT_TRUE(f[1].contains(QStringLiteral("LINESTRING Z (0 0 12.5,100 0 12.5)"))) << f[1].toStdString();

    EXPECT_TRUE(f[2].contains(QStringLiteral("Layer (String) = 文字"))) << f[2].toStdString();
    // The quotes inside the label must be escaped in the style string, where an unescaped one
    // would end the text early.
    EXPECT_TRUE(f[2].contains(QStringLiteral("t:\"筐体 \\\"A\\\"\""))) << f[2].toStdString();
    EXPECT_TRUE(f[2].contains(QStringLiteral("a:30"))) << f[2].toStdString();
    EXPECT_TRUE(f[2].contains(QStringLiteral("s:2.5g"))) << f[2].toStdString();
    EXPECT_TRUE(f[2].contains(QStringLiteral("c:") + GisDxfAciColor(3))) << f[2].toStdString();
    EXPECT_TRUE(f[2].contains(QStringLiteral("POINT (3 4)"))) << f[2].toStdString();

    EXPECT_TRUE(f[3].contains(QStringLiteral("Layer (String) = 開口部ポリゴン（統合）"))) << f[3].toStdString();
    EXPECT_TRUE(f[3].contains(QStringLiteral("POINT (7 8)"))) << f[3].toStdString();

    // The lineweight and colour index are the group codes CAD programs read.
    const QString raw = QString::fromLatin1(readFile(path));
    EXPECT_TRUE(raw.contains(QRegularExpression(QStringLiteral("\\n\\s*370\\r?\\n\\s*50\\r?\\n")))) << "lineweight 0.50 mm";
    EXPECT_TRUE(raw.contains(QRegularExpression(QStringLiteral("\\n\\s*370\\r?\\n\\s*25\\r?\\n"))) ||
                raw.contains(QRegularExpression(QStringLiteral("\\n\\s*62\\r?\\n\\s*5\\r?\\n"))));
}

// Covers both sources of a label: the line takes its text from the layer's label setting, the
// polygon from its own DXF_LABEL. Each text is written as a separate feature next to the shape it
// belongs to.
TEST(DxfFields, LabelsOfLinesAndPolygonsBecomeTextEntities)
{
    GisRegisterStorage();
    // A dimension layer as the housing tool makes it: lengths shown as labels, 100 m high.
    TGIS_LayerVector layer;
    layer.SetName(QStringLiteral("筐体ポリゴン_寸法"));
    AddDxfFields(layer);
    layer.Params().Labels.SetField(QStringLiteral("GIS_LENGTH"));
    ASSERT_TRUE(layer.Params().SetLabelsFontSizeAsText(QStringLiteral("SIZE:100m")));
    TGIS_Shape* dimension = addLine(layer, {1000, -800}, {2200, -800});
    // The empty label and zero label height leave the text and its size to the layer's settings.
    SetDxfFields(*dimension, QStringLiteral("筐体ポリゴン_寸法"), QString(), 0, 0, 0, 0, 0);
    // Its own label, height and angle win over the layer's label.
    TGIS_Shape* named = addPolygon(layer, {{0, 0}, {0, 600}, {1880, 600}, {1880, 0}, {0, 0}});
    SetDxfFields(*named, QStringLiteral("筐体"), QStringLiteral("筐体A"), 0, 15, 0, 0, 50);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("labels.dxf"));
    TGIS_IssueList issues;
    ASSERT_TRUE(GisWriteLayer(layer, path, issues)) << GisIssueErrorText(issues).toStdString();
    const QStringList f = ogrinfoFeatures(path);
    // Two shapes and two texts, each text right after its shape: f[0] is the line, f[1] its
    // length, f[2] the polygon and f[3] its label.
    ASSERT_EQ(f.size(), 4) << f.join(QLatin1String("\n----\n")).toStdString();

    EXPECT_TRUE(f[0].contains(QStringLiteral("LINESTRING (1000 -800,2200 -800)"))) << f[0].toStdString();
    // The text sits on the middle of the line, on the line's CAD layer.
    EXPECT_TRUE(f[1].contains(QStringLiteral("Layer (String) = 筐体ポリゴン_寸法"))) << f[1].toStdString();
    // The length of the line is 2200 - 1000 = 1200, and the middle checked next is (1000 + 2200) /
    // 2 = 1600 at the same Y of -800.
    EXPECT_TRUE(f[1].contains(QStringLiteral("Text (String) = 1200"))) << f[1].toStdString();
    EXPECT_TRUE(f[1].contains(QStringLiteral("POINT (1600 -800)"))) << f[1].toStdString();
    EXPECT_TRUE(f[1].contains(QStringLiteral("s:100g"))) << f[1].toStdString();

    EXPECT_TRUE(f[3].contains(QStringLiteral("Layer (String) = 筐体"))) << f[3].toStdString();
    EXPECT_TRUE(f[3].contains(QStringLiteral("Text (String) = 筐体A"))) << f[3].toStdString();
    EXPECT_TRUE(f[3].contains(QStringLiteral("a:15"))) << f[3].toStdString();
    EXPECT_TRUE(f[3].contains(QStringLiteral("s:50g"))) << f[3].toStdString();
    // The exact place of a polygon's label is not laid down here. The coordinates are read out of
    // the feature and only have to fall within the polygon.
    const QRegularExpressionMatch at =
        QRegularExpression(QStringLiteral("POINT \\(([-0-9.e]+) ([-0-9.e]+)\\)")).match(f[3]);
    ASSERT_TRUE(at.hasMatch()) << f[3].toStdString();
    EXPECT_TRUE(named->Contains({at.captured(1).toDouble(), at.captured(2).toDouble()})) << "inside the housing";

    // A layer without labels writes its shapes only.
    layer.Params().Labels.Value.clear();
    // The polygon's own label has to be emptied as well as the layer's, or its text would still be
    // written. The path is the one used before, so a count of 2 also shows that the file is
    // replaced and not added to.
    SetDxfFields(*named, QStringLiteral("筐体"), QString(), 0, 0, 0, 0, 0);
    ASSERT_TRUE(GisWriteLayer(layer, path, issues)) << GisIssueErrorText(issues).toStdString();
    EXPECT_EQ(ogrinfoFeatures(path).size(), 2);
}
