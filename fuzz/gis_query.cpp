// Filter and search texts: parsed, bound to the fields of a small layer held in
// memory and evaluated against every shape (one with every field null).
#include "kernel/GisLayerVector.h"
#include "kernel/GisQuery.h"
#include "kernel/GisShape.h"

#include <cstddef>
#include <cstdint>

namespace {

// The layer is built once, on the first call, and shared by every later input. It is handed out as
// const so that one input cannot change what the next one is matched against.
const TGIS_LayerVector& layer()
{
    static const TGIS_LayerVector* l = [] {
        // Static as well, so the address the lambda returns stays valid after the lambda has
        // ended.
        static TGIS_LayerVector v;
        v.AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 20);
        v.AddField(QStringLiteral("CODE"), TGIS_FieldType::Number, 10);
        v.AddField(QStringLiteral("H"), TGIS_FieldType::Float, 10, 2);
        v.AddField(QStringLiteral("OK"), TGIS_FieldType::Boolean);
        v.AddField(QStringLiteral("DAY"), TGIS_FieldType::Date);
        v.AddField(QStringLiteral("名前"), TGIS_FieldType::String, 20);
        const struct {
            const char* name;
            int code;
            double h;
            bool ok;
            const char* day;
        } rows[] = {
            {"Tokyo", 1, 1.5, true, "2024-01-10"},
            {"O'Hare", -3, 1e300, false, "2023-12-31 23:59:00"},
            {"50%_off", 2147483647, -0.0, true, "not a date"},
        };
        // The values sit at the edges: a quote inside a name, the characters % and _, the largest
        // 32-bit integer, a negative zero and a day text that is no date.
        for (const auto& r : rows) {
            TGIS_Shape* s = v.CreateShape(TGIS_ShapeType::Arc);
            s->AddPoint({0, 0});
            s->AddPoint({double(r.code), 1});
            s->SetField(QStringLiteral("NAME"), QString::fromUtf8(r.name));
            s->SetField(QStringLiteral("CODE"), r.code);
            s->SetField(QStringLiteral("H"), r.h);
            s->SetField(QStringLiteral("OK"), r.ok);
            s->SetField(QStringLiteral("DAY"), QString::fromLatin1(r.day));
            s->SetField(QStringLiteral("名前"), QStringLiteral("東京"));
        }
        // Neither this polygon nor the point below gets a field value, so conditions also meet
        // unset fields. The polygon is the one selected shape.
        TGIS_Shape* area = v.CreateShape(TGIS_ShapeType::Polygon);
        area->AddPoint({0, 0});
        area->AddPoint({1, 0});
        area->AddPoint({1, 1});
        area->SetSelected(true);
        TGIS_Shape* empty = v.CreateShape(TGIS_ShapeType::Point);
        empty->AddPoint({0, 0});
        return &v;
    }();
    return *l;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Bytes that are not valid UTF-8 become replacement characters, so any input gives a text to
    // parse.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const TGIS_LayerVector& l = layer();

    QString error;
    std::shared_ptr<TGIS_Query> query = TGIS_Query::Parse(text, &error);
    if (!query)
        return 0;
    (void)query->FieldNames();
    (void)query->IsEmpty();
    // Matches runs only after Bind has succeeded with this layer's own field list; a refused text
    // is a normal end of the run.
    if (!query->Bind(l.Fields(), &error))
        return 0;
    for (qsizetype i = 0; i < l.ShapeCount(); ++i)
        (void)query->Matches(*l.ShapeAt(i));
    return 0;
}
