// Short texts are held once for all shapes while they repeat; a run of texts
// that never repeat (a column of names) stops the sharing for a while. Either
// way every shape must read back its own text, through edits, copies and the
// dropping of layers, whichever way each text was held.

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

QString nameOf(int i)
{
    return QStringLiteral("p%1").arg(i);
}

QString tagOf(int i)
{
    static const QString tags[] = {QStringLiteral("境界"), QStringLiteral("杭"), QStringLiteral("道路"),
                                   QStringLiteral("水路"), QStringLiteral("")};
    return tags[i % 5];
}

TEST(GisShapeTexts, DistinctAndRepeatedTextsReadBackWhicheverWayTheyWereHeld)
{
    constexpr int kShapes = 40000; // several looks at the share that repeats, both ways
    auto names = std::make_unique<TGIS_LayerVector>();
    TGIS_LayerVector tags;
    names->AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 20);
    tags.AddField(QStringLiteral("TAG"), TGIS_FieldType::String, 20);
    // Names that never repeat, then tags that always do, then both at once.
    for (int i = 0; i < kShapes; ++i)
        names->CreateShape(TGIS_ShapeType::Point)->SetField(QStringLiteral("NAME"), nameOf(i));
    for (int i = 0; i < kShapes; ++i)
        tags.CreateShape(TGIS_ShapeType::Point)->SetField(QStringLiteral("TAG"), tagOf(i));
    for (int i = kShapes; i < 2 * kShapes; ++i) {
        names->CreateShape(TGIS_ShapeType::Point)->SetField(QStringLiteral("NAME"), nameOf(i));
        tags.CreateShape(TGIS_ShapeType::Point)->SetField(QStringLiteral("TAG"), tagOf(i));
    }
    ASSERT_EQ(names->ShapeCount(), 2 * kShapes);
    ASSERT_EQ(tags.ShapeCount(), 2 * kShapes);

    // Edits of one shape never show in another holding the same text.
    TGIS_Shape* edited = tags.ShapeAt(5);
    ASSERT_TRUE(edited->SetField(QStringLiteral("TAG"), QStringLiteral("変更")));
    const std::unique_ptr<TGIS_Shape> copy = tags.ShapeAt(10)->CreateCopy();
    ASSERT_TRUE(tags.ShapeAt(10)->SetField(QStringLiteral("TAG"), QVariant()));
    EXPECT_EQ(copy->GetField(QStringLiteral("TAG")).toString(), tagOf(10));

    for (int i = 0; i < 2 * kShapes; ++i) {
        ASSERT_EQ(names->ShapeAt(i)->GetField(QStringLiteral("NAME")).toString(), nameOf(i)) << i;
        const QVariant tag = tags.ShapeAt(i)->GetField(QStringLiteral("TAG"));
        if (i == 5)
            EXPECT_EQ(tag.toString(), QStringLiteral("変更"));
        else if (i == 10)
            EXPECT_TRUE(tag.isNull());
        else
            ASSERT_EQ(tag.toString(), tagOf(i)) << i;
    }

    // Dropping the names lets go of their texts; the tags stay, and texts
    // taken again after that are held as before.
    names.reset();
    for (int i = 0; i < 2 * kShapes; i += 997)
        if (i != 5 && i != 10)
            EXPECT_EQ(tags.ShapeAt(i)->GetField(QStringLiteral("TAG")).toString(), tagOf(i)) << i;
    TGIS_LayerVector again;
    again.AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 20);
    for (int i = 0; i < 1000; ++i)
        again.CreateShape(TGIS_ShapeType::Point)->SetField(QStringLiteral("NAME"), i % 2 ? nameOf(i) : tagOf(i));
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(again.ShapeAt(i)->GetField(QStringLiteral("NAME")).toString(), i % 2 ? nameOf(i) : tagOf(i)) << i;
}

} // namespace
