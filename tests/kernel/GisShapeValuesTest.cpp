// Attribute values of shapes are kept packed (8 bytes a value, texts shared
// between shapes): whatever goes in must come out with its type and value,
// and shared values must never let an edit of one shape show in another or
// in a snapshot taken before it.

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisShapeBlocks.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>

namespace {

struct ValueCase {
    const char* name;
    QVariant value;
};

// Every kind of value a reader or a caller may store, including the edges of
// the packed forms (48-bit integers, NaN patterns, null and empty texts).
std::vector<ValueCase> valueCases()
{
    const qint64 big = qint64(1) << 47;
    return {
        {"null", QVariant()},
        {"typed null integer", QVariant(QMetaType::fromType<qlonglong>())},
        {"integer", QVariant::fromValue<qint64>(-123456)},
        {"integer at the 48-bit edge", QVariant::fromValue<qint64>(big - 1)},
        {"integer past 48 bits", QVariant::fromValue<qint64>(big)},
        {"negative integer past 48 bits", QVariant::fromValue<qint64>(-big - 1)},
        {"largest integer", QVariant::fromValue<qint64>(std::numeric_limits<qint64>::max())},
        {"int", QVariant(int(-7))},
        {"double", QVariant(3.25)},
        {"negative zero", QVariant(-0.0)},
        {"infinity", QVariant(-std::numeric_limits<double>::infinity())},
        {"quiet NaN of the processor", QVariant(std::bit_cast<double>(quint64(0xFFF8000000000000ull)))},
        {"NaN with a payload", QVariant(std::bit_cast<double>(quint64(0xFFFE00000000BEEFull)))},
        {"true", QVariant(true)},
        {"false", QVariant(false)},
        {"date", QVariant(QDate(2026, 12, 16))},
        {"early date", QVariant(QDate(-4000, 1, 1))},
        {"invalid date", QVariant(QDate())},
        {"local date-time", QVariant(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 123)))},
        {"UTC date-time", QVariant(QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC))},
        {"date-time with offset", QVariant(QDateTime(QDate(2020, 6, 1), QTime(9, 0), Qt::OffsetFromUTC, 9 * 3600))},
        {"Japanese text", QVariant(QStringLiteral("東京都千代田区丸の内一丁目"))},
        {"empty text", QVariant(QString(QLatin1String("")))},
        {"null text", QVariant(QString())},
        {"long text", QVariant(QString(300, QChar(u'境')))},
        {"bytes", QVariant(QByteArray("\x00\x01\xff", 3))},
    };
}

void expectSame(const QVariant& got, const QVariant& want, const char* name)
{
    ASSERT_EQ(got.typeId(), want.typeId()) << name;
    EXPECT_EQ(got.isNull(), want.isNull()) << name;
    if (want.typeId() == QMetaType::Double) {
        EXPECT_EQ(std::bit_cast<quint64>(got.toDouble()), std::bit_cast<quint64>(want.toDouble())) << name;
    } else if (want.typeId() == QMetaType::QDateTime) {
        const QDateTime g = got.toDateTime(), w = want.toDateTime();
        EXPECT_EQ(g, w) << name;
        EXPECT_EQ(g.timeSpec(), w.timeSpec()) << name;
        EXPECT_EQ(g.offsetFromUtc(), w.offsetFromUtc()) << name;
    } else if (want.typeId() == QMetaType::QString) {
        EXPECT_EQ(got.toString(), want.toString()) << name;
        EXPECT_EQ(got.toString().isNull(), want.toString().isNull()) << name;
    } else {
        EXPECT_EQ(got, want) << name;
    }
}

} // namespace

// Each value set by slot comes back unchanged, from the layer's shape, from a
// copy, from a snapshot, after the other slots were rewritten, and after the
// layer that made it is gone (a free copy holds its own values).
TEST(GisShapeValues, EveryKindOfValueComesBackAsStored)
{
    const std::vector<ValueCase> cases = valueCases();
    auto layer = std::make_unique<TGIS_LayerVector>();
    for (size_t i = 0; i < cases.size(); ++i)
        layer->AddField(QStringLiteral("F%1").arg(i), TGIS_FieldType::String, 10);
    layer->AddField(QStringLiteral("LAST"), TGIS_FieldType::String, 10);
    TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Point);
    s->AddPoint({1.0, 2.0});
    for (size_t i = 0; i < cases.size(); ++i)
        ASSERT_TRUE(s->SetFieldBySlot(int(i), cases[i].value)) << cases[i].name;
    const int last = int(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        expectSame(s->GetFieldBySlot(int(i)), cases[i].value, cases[i].name);
        const std::optional<QVariant> peeked = s->PeekFieldBySlot(int(i));
        ASSERT_TRUE(peeked.has_value()) << cases[i].name;
        expectSame(*peeked, cases[i].value, cases[i].name);
    }
    EXPECT_FALSE(s->PeekFieldBySlot(last).has_value()) << "nothing stored past the last value set";
    EXPECT_FALSE(s->GetFieldBySlot(last).isValid());

    const auto snap = layer->Snapshot();
    std::unique_ptr<TGIS_Shape> copy = s->CreateCopy();
    // Rewrite every slot with another value: what was taken before keeps the old ones.
    for (size_t i = 0; i < cases.size(); ++i)
        ASSERT_TRUE(s->SetFieldBySlot(int(i), cases[(i + 1) % cases.size()].value));
    for (size_t i = 0; i < cases.size(); ++i) {
        expectSame(s->GetFieldBySlot(int(i)), cases[(i + 1) % cases.size()].value, cases[i].name);
        expectSame(copy->GetFieldBySlot(int(i)), cases[i].value, cases[i].name);
        expectSame(snap->Shapes[0].GetFieldBySlot(int(i)), cases[i].value, cases[i].name);
    }

    // A free shape with its own values outlives the layer.
    TGIS_Shape free(TGIS_ShapeType::Point);
    for (size_t i = 0; i < cases.size(); ++i)
        ASSERT_TRUE(free.SetFieldBySlot(int(i), copy->GetFieldBySlot(int(i))));
    copy.reset();
    layer.reset();
    for (size_t i = 0; i < cases.size(); ++i)
        expectSame(free.GetFieldBySlot(int(i)), cases[i].value, cases[i].name);
}

// Values set several at once, in any order of slots, with slots repeated or
// out of range: the shape holds what setting them one by one gives.
TEST(GisShapeValues, SeveralValuesAtOnceAreTheValuesOneByOne)
{
    const std::vector<ValueCase> cases = valueCases();
    TGIS_LayerVector layer;
    for (int i = 0; i < 6; ++i)
        layer.AddField(QStringLiteral("F%1").arg(i), TGIS_FieldType::String, 10);
    const std::vector<int> places = {3, 0, -1, 5, 3, 1, 0xFFFF, 5, 2};
    std::vector<QVariant> values;
    for (size_t i = 0; i < places.size(); ++i)
        values.push_back(cases[(i * 5) % cases.size()].value);
    TGIS_Shape* bulk = layer.CreateShape(TGIS_ShapeType::Point);
    TGIS_Shape* single = layer.CreateShape(TGIS_ShapeType::Point);
    bulk->AddPoint({1.0, 2.0});
    single->AddPoint({1.0, 2.0});
    layer.SetMustSave(false);
    ASSERT_TRUE(bulk->SetFieldsBySlot(places, values));
    EXPECT_TRUE(layer.MustSave()) << "the change is noticed";
    for (size_t i = 0; i < places.size(); ++i)
        single->SetFieldBySlot(places[i], values[i]);
    for (int slot = 0; slot < 7; ++slot) {
        const std::optional<QVariant> a = bulk->PeekFieldBySlot(slot), b = single->PeekFieldBySlot(slot);
        ASSERT_EQ(a.has_value(), b.has_value()) << slot;
        if (a)
            expectSame(*a, *b, "slot");
    }
    EXPECT_TRUE(bulk->IsModified());
}

// Texts that repeat over many shapes are kept once; changing the text of one
// shape, or dropping shapes and layers, never changes what another shape holds.
TEST(GisShapeValues, RepeatedTextsStayApartUnderEdits)
{
    const QString tag = QStringLiteral("杭1234");
    auto first = std::make_unique<TGIS_LayerVector>();
    TGIS_LayerVector second;
    for (TGIS_LayerVector* l : {first.get(), &second}) {
        l->AddField(QStringLiteral("TAG"), TGIS_FieldType::String, 20);
        l->AddField(QStringLiteral("N"), TGIS_FieldType::Number, 9);
    }
    std::vector<TGIS_Shape*> a, b;
    for (int i = 0; i < 100; ++i) {
        for (auto [l, list] : {std::pair{first.get(), &a}, std::pair{&second, &b}}) {
            TGIS_Shape* s = l->CreateShape(TGIS_ShapeType::Point);
            s->AddPoint({double(i), 0.0});
            ASSERT_TRUE(s->SetField(QStringLiteral("TAG"), QString(tag)));
            ASSERT_TRUE(s->SetField(QStringLiteral("N"), i));
            list->push_back(s);
        }
    }
    const auto snap = first->Snapshot();
    ASSERT_TRUE(a[10]->SetField(QStringLiteral("TAG"), QStringLiteral("境界")));
    ASSERT_TRUE(a[11]->SetField(QStringLiteral("TAG"), QVariant()));
    EXPECT_EQ(a[10]->GetFieldAsText(QStringLiteral("TAG")), QStringLiteral("境界"));
    EXPECT_TRUE(a[11]->GetField(QStringLiteral("TAG")).isNull());
    EXPECT_EQ(a[12]->GetField(QStringLiteral("TAG")).toString(), tag);
    EXPECT_EQ(snap->Shapes[10].GetFieldBySlot(0).toString(), tag) << "the snapshot keeps the old text";
    EXPECT_EQ(snap->Shapes[11].GetFieldBySlot(0).toString(), tag);
    EXPECT_EQ(a[50]->GetField(QStringLiteral("N")).toLongLong(), 50);

    first.reset();
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(b[size_t(i)]->GetField(QStringLiteral("TAG")).toString(), tag) << i;
        EXPECT_EQ(b[size_t(i)]->GetField(QStringLiteral("N")), QVariant::fromValue<qint64>(i)) << i;
    }
    EXPECT_EQ(snap->Shapes[12].GetFieldBySlot(0).toString(), tag) << "a snapshot holds its texts past the layer";
}

// A layer of one field keeps each shape's value in the shape itself: every
// kind comes back the same from the shape, a copy, both kinds of snapshot,
// after a rewrite, and after a second field moves it into a block.
TEST(GisShapeValues, TheOnlyValueOfALayerOfOneFieldComesBackAsStored)
{
    const std::vector<ValueCase> cases = valueCases();
    auto layer = std::make_unique<TGIS_LayerVector>();
    layer->AddField(QStringLiteral("ONLY"), TGIS_FieldType::String, 10);
    std::vector<TGIS_Shape*> shapes;
    for (const ValueCase& c : cases) {
        TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Point);
        s->AddPoint({1.0, 2.0});
        ASSERT_TRUE(s->SetFieldBySlot(0, c.value)) << c.name;
        shapes.push_back(s);
    }
    const auto snap = layer->Snapshot();
    const auto drawn = layer->DrawSnapshot();
    std::vector<std::unique_ptr<TGIS_Shape>> copies;
    for (TGIS_Shape* s : shapes)
        copies.push_back(s->CreateCopy());
    for (size_t i = 0; i < cases.size(); ++i) {
        expectSame(shapes[i]->GetFieldBySlot(0), cases[i].value, cases[i].name);
        ASSERT_TRUE(shapes[i]->PeekFieldBySlot(0).has_value()) << cases[i].name;
        EXPECT_FALSE(shapes[i]->PeekFieldBySlot(1).has_value()) << cases[i].name;
        EXPECT_FALSE(shapes[i]->GetFieldBySlot(1).isValid()) << cases[i].name;
    }
    // Rewritten in the layer: the copies and both snapshots keep what they had.
    for (size_t i = 0; i < cases.size(); ++i)
        ASSERT_TRUE(shapes[i]->SetFieldBySlot(0, cases[(i + 1) % cases.size()].value));
    size_t k = 0;
    for (const TGIS_Shape& s : drawn->Shapes)
        expectSame(s.GetFieldBySlot(0), cases[k++].value, "drawing snapshot");
    for (size_t i = 0; i < cases.size(); ++i) {
        expectSame(shapes[i]->GetFieldBySlot(0), cases[(i + 1) % cases.size()].value, cases[i].name);
        expectSame(copies[i]->GetFieldBySlot(0), cases[i].value, cases[i].name);
        expectSame(snap->Shapes[i].GetFieldBySlot(0), cases[i].value, cases[i].name);
    }
    // A second field: the first value moves into a block beside the new one.
    layer->AddField(QStringLiteral("SECOND"), TGIS_FieldType::Number, 9);
    for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(shapes[i]->SetFieldBySlot(1, QVariant::fromValue<qint64>(qint64(i))));
        expectSame(shapes[i]->GetFieldBySlot(0), cases[(i + 1) % cases.size()].value, cases[i].name);
        EXPECT_EQ(shapes[i]->GetFieldBySlot(1).toLongLong(), qint64(i));
        expectSame(copies[i]->GetFieldBySlot(0), cases[i].value, cases[i].name);
    }
    layer->DeleteShape(shapes[0]->Uid());
    layer.reset();
    for (size_t i = 0; i < cases.size(); ++i)
        expectSame(copies[i]->GetFieldBySlot(0), cases[i].value, cases[i].name);
}
