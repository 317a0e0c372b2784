// The attribute clipboard on the offscreen clipboard: the exact text, and the
// paste rules (layer check without case, kernel fields and unknown names
// skipped, the unbroken last line dropped, a TAB ends the value, a value a
// field cannot hold refuses the paste with nothing written).
#include "tools/input/InputToolsSupport.h"

#include "tools/edit/AttributeClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

// Checks the text that a copy puts on the clipboard and the rules by which a paste reads it back.
// Two points in one layer serve as source (UID 1, with NO left null) and target (UID 2, with both
// fields filled), so a paste that writes and one that does not leave different values. The rule
// tests hand their text straight to the paste function, while the copy test goes through the real
// clipboard. Both read the target back from the layer by its UID.
struct AttributeClipboardTest : InputToolFixture {
    TGIS_LayerVector* layer = nullptr;
    TGIS_Shape* source = nullptr;
    TGIS_Shape* target = nullptr;

    void SetUp() override
    {
        InputToolFixture::SetUp();
        layer = addLayer("parcels", TGIS_ShapeType::Point);
        layer->AddField("NAME", TGIS_FieldType::String, 20);
        layer->AddField("NO", TGIS_FieldType::Number, 10);
        source = layer->CreateShape(TGIS_ShapeType::Point);
        source->AddPoint({1, 1});
        source->SetField("NAME", "東京");
        target = layer->CreateShape(TGIS_ShapeType::Point);
        target->AddPoint({2, 2});
        target->SetField("NAME", "大阪");
        target->SetField("NO", 3);
    }
    // Works without the clipboard, and passes back the names of skipped fields when the caller
    // gives a list.
    int paste(const QString& text, QStringList* skipped = nullptr)
    {
        return PasteShapeAttributesText(*layer->GetShape(2), text, skipped);
    }
    QString name() { return layer->GetShape(2)->GetFieldAsText("NAME"); }
    QVariant no() { return layer->GetShape(2)->GetField("NO"); }
};

TEST_F(AttributeClipboardTest, CopyGivesTheKernelRecordWithCrLfAfterEveryLine)
{
    ASSERT_EQ(CopyShapeAttributes(source), kAttributeClipboardOk);
    const QString text = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(text.endsWith("\r\n"));
    QStringList lines = text.split("\r\n");
    // The last line break leaves one empty piece after the split; it is taken off so that only
    // real lines are counted.
    ASSERT_EQ(lines.takeLast(), QString());
    // One layer line, three kernel fields, the two fields of the layer, and the area and length: 1
    // + 3 + 2 + 2 = 8.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], "@parcels");
    EXPECT_EQ(lines[1], "GIS_UID\t1");
    EXPECT_TRUE(lines[2].startsWith("GIS_SELECTED\t"));
    EXPECT_TRUE(lines[3].startsWith("GIS_HIDDEN\t"));
    EXPECT_EQ(lines[4], "NAME\t東京");
    EXPECT_EQ(lines[5], "NO\t") << "a null value gives the name and a TAB";
    EXPECT_TRUE(lines[6].startsWith("GIS_AREA\t"));
    EXPECT_TRUE(lines[7].startsWith("GIS_LENGTH\t"));
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains('\r') || line.contains('\n'));

    ASSERT_EQ(PasteShapeAttributes(target), kAttributeClipboardOk);
    EXPECT_EQ(name(), "東京");
    // The target held 3 before; the source's null came over as an empty value and replaced it.
    EXPECT_TRUE(no().isNull());
    // The copied text says UID 1, but the identity of the target must not follow it.
    EXPECT_EQ(layer->GetShape(2)->Uid(), 2);
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(AttributeClipboardTest, PasteRules)
{
    // One case: the pasted text, the code expected back and the state of the target afterwards. A
    // null number means the field must be null, and an empty message means that no box may appear.
    struct Row {
        const char* what;
        QString text;
        int code;
        QString name;
        QVariant no;
        QString message;
    };
    // In the last row the name comes before the bad number and still stays unwritten, so the
    // values have to be checked before the first one is stored.
    const Row rows[] = {
        {"other layer", "@roads\r\nNAME\tx\r\n", kAttributeClipboardOtherLayer, "大阪", 3, "貼り付け先のレイヤーが異なります"},
        {"no line break at all", "@parcels", kAttributeClipboardNoLayerInfo, "大阪", 3, "貼り付け用のレイヤー情報がありません"},
        {"empty name", "@\r\n", kAttributeClipboardNoLayerInfo, "大阪", 3, "貼り付け用のレイヤー情報がありません"},
        {"case ignored, CR only", "#PARCELS\rNAME\t京都\r", kAttributeClipboardOk, "京都", 3, {}},
        {"kernel fields skipped", "@parcels\r\nGIS_UID\t9\r\nUID\t9\r\nGIS_SELECTED\tTrue\r\nGIS_HIDDEN\tTrue\r\nNO\t4\r\n",
         kAttributeClipboardOk, "大阪", 4, {}},
        {"last line without break dropped", "@parcels\r\nNAME\t神戸\r\nNO\t5", kAttributeClipboardOk, "神戸", 3, {}},
        {"a TAB ends the value", "@parcels\r\nNAME\t奈良\t余り\r\n", kAttributeClipboardOk, "奈良", 3, {}},
        {"empty value writes null", "@parcels\r\nNO\t\r\n", kAttributeClipboardOk, "大阪", QVariant(), {}},
        {"bad number refuses all", "@parcels\r\nNAME\t札幌\r\nNO\tabc\r\n", kAttributeClipboardRefused, "大阪", 3,
         "データの更新に失敗しました"},
    };
    for (const Row& row : rows) {
        // Each row starts from the same values, so an expected 大阪 or 3 means that this row left
        // the field alone.
        layer->GetShape(2)->SetField("NAME", "大阪");
        layer->GetShape(2)->SetField("NO", 3);
        messages.clear();
        EXPECT_EQ(paste(row.text), row.code) << row.what;
        EXPECT_EQ(name(), row.name) << row.what;
        EXPECT_EQ(no().isNull(), row.no.isNull()) << row.what;
        // A null QVariant converts to 0, so the numbers are compared only where a value is
        // expected.
        if (!row.no.isNull())
            EXPECT_EQ(no().toInt(), row.no.toInt()) << row.what;
        EXPECT_EQ(messages.texts(), row.message.isEmpty() ? QStringList() : QStringList{row.message}) << row.what;
        EXPECT_FALSE(layer->GetShape(2)->IsSelected()) << row.what;
        EXPECT_FALSE(layer->GetShape(2)->IsHidden()) << row.what;
    }
    QStringList skipped;
    EXPECT_EQ(paste("@parcels\r\nCOLOUR\tred\r\nNAME\t仙台\r\n", &skipped), kAttributeClipboardOk);
    // An unknown name is reported but is no failure: the code stays Ok and the line after it is
    // still written.
    EXPECT_EQ(skipped, QStringList{"COLOUR"});
    EXPECT_EQ(name(), "仙台");
}

TEST_F(AttributeClipboardTest, NoCurrentShapeIsRefused)
{
    EXPECT_EQ(CopyShapeAttributes(nullptr), kAttributeClipboardNoShape);
    EXPECT_EQ(PasteShapeAttributes(nullptr), kAttributeClipboardNoShape);
    EXPECT_EQ(messages.texts(), (QStringList{"対象の要素が選択されていません", "対象の要素が選択されていません"}));
}

} // namespace
