// Sheets from the tests' generator are read, written back through a conversion
// table and header made from the sheet, and read again: the elements, their
// codes, coordinates in file units and texts must come back, and a second
// write must give the same bytes.
#include "DMTestWriter.h"
#include "ExportTestSupport.h"

#include "data/formats/ConvertTable.h"
#include "data/formats/DMBuilder.h"
#include "data/formats/DMReader.h"
#include "data/formats/DMWriter.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dm;
using dmtest::Annotation;
using dmtest::Element;

namespace {

using Sink = exporttest::DMSink;

// The origins must equal those in the file's header, since signature uses them to get back to file
// units and write puts them in the conversion header. A row such as {500, 1} leaves both at 0.
struct Sheet {
    int scale;
    int unitCode;
    double originX = 0; // east, metres
    double originY = 0; // north, metres
};

// Reads in the per-code mode, which gives elements of one code a layer of their own, so that
// tableRow can describe a layer by its first shape. EXPECT is used because ASSERT cannot return
// from a function with a result.
std::unique_ptr<Sink> read(const QByteArray& bytes)
{
    auto sink = std::make_unique<Sink>();
    DMImportOptions options;
    options.mode = DMReadMode::PerCode;
    const DMImportResult r = ImportDMBytes(*sink, "sheet.dm", bytes, options);
    EXPECT_EQ(r.problem, DMFileProblem::None);
    EXPECT_TRUE(r.skipped.empty());
    return sink;
}

QString two(const QVariant& v)
{
    return QStringLiteral("%1").arg(v.toInt(), 2, 10, QLatin1Char('0'));
}

// The table row of a layer the reader made, from its first shape; text layers
// get the sheet size of their annotations as fields (the table gives sizes in
// map units).
cnv::TConvertRow tableRow(TGIS_LayerVector& layer, int scale)
{
    TGIS_Shape* first = layer.ShapeAt(0);
    const QString type = first->GetFieldAsText("レコードタイプ");
    cnv::TConvertRow row;
    // Columns are numbered from 1 as in the table, while the array starts at 0.
    const auto set = [&](int col, const QString& v) { row.cols[size_t(col - 1)] = v; };
    set(1, type == "E1" ? "A" : type == "E2" ? "L" : type == "E7" ? "T" : "S");
    set(2, first->GetField("実データ区分").toInt() == 3 ? "3" : "2");
    set(4, layer.Name());
    set(5, two(first->GetField("分類コードレイヤ")));
    set(6, two(first->GetField("分類コード項目")));
    set(7, "1");
    set(8, first->GetFieldAsText("図形区分"));
    if (type == "E6")
        set(11, "{角度}");
    if (type == "E7") {
        layer.AddField("ROT", TGIS_FieldType::Float, 10, 3);
        layer.AddField("H", TGIS_FieldType::Float, 12, 6);
        for (qsizetype i = 0; i < layer.ShapeCount(); ++i) {
            TGIS_Shape* s = layer.ShapeAt(i);
            s->SetField("ROT", s->GetField("角度").toDouble());
            // Turns the sheet size into map units: 30 becomes 1.5 at 1:500 and 75 at 1:25000.
            s->SetField("H", s->GetField("字大").toDouble() * scale / 10000.0);
        }
        // The line code is the row's own, not a template.
        set(9, first->GetFieldAsText("線号"));
        set(11, "{ROT}");
        set(13, "{縦横区分}");
        set(15, "{H}");
        set(18, "{注記}");
    }
    return row;
}

QByteArray write(Sink& sink, const Sheet& sheet, bool extended)
{
    cnv::TExportWork work;
    // Rows for all layers are in place before the first export. Building them also adds the ROT
    // and H fields that the templates name, so the two loops must stay in this order.
    for (auto& l : sink.layers)
        work.rows.append(tableRow(*l, sheet.scale));
    for (auto& l : sink.layers)
        EXPECT_TRUE(cnv::ExportByConvertTable(work, *l, l->Name(), QString()));
    const auto n = [](double v) { return QString::number(v, 'f', 3); };
    const cnv::TCvhList cvh{{"100", n(sheet.originX), ""}, {"101", n(sheet.originY), ""},
                            {"102", QString::number(sheet.scale), ""}, {"103", "800", ""}, {"104", "600", ""},
                            {"105", "0", ""}};
    // The template header comes from an empty argument, so the sheet's own scale and origin reach
    // the writer through cvh.
    const DMWriteResult r = FormatDM(work, dmtest::headerLines({}), extended, cvh);
    EXPECT_TRUE(r.error.isEmpty());
    EXPECT_TRUE(r.problems.isEmpty()) << r.problems.join('\n').toStdString();
    return r.bytes;
}

// What must survive: kind, codes, figure sub-code, points in file units, texts.
QStringList signature(const Sink& sink, const Sheet& sheet, bool foldWidth)
{
    QStringList out;
    for (const auto& l : sink.layers) {
        for (qsizetype i = 0; i < l->ShapeCount(); ++i) {
            const TGIS_Shape* s = l->ShapeAt(i);
            QString sig = QStringLiteral("%1 %2 %3 fig %4 |")
                              .arg(s->GetFieldAsText("レコードタイプ"), two(s->GetField("分類コードレイヤ")),
                                   two(s->GetField("分類コード項目")), s->GetFieldAsText("図形区分"));
            for (int p = 0; p < s->GetNumParts(); ++p)
                for (int k = 0; k < s->GetPartSize(p); ++k) {
                    const TGIS_Point3D q = s->GetPoint3D(p, k);
                    // North comes before east. Comparing whole file units makes a shift of one
                    // unit visible as a different number.
                    sig += QStringLiteral(" %1,%2,%3")
                               .arg(DMCoordinateToInteger(sheet.originY, q.Y, sheet.scale))
                               .arg(DMCoordinateToInteger(sheet.originX, q.X, sheet.scale))
                               .arg(DMCoordinateToInteger(0, q.Z, sheet.scale));
                }
            if (s->GetFieldAsText("レコードタイプ") == "E6")
                sig += QStringLiteral(" angle %1").arg(s->GetField("角度").toDouble(), 0, 'f', 1);
            if (l->FindField("注記") >= 0) {
                QString text = s->GetFieldAsText("注記").trimmed();
                // NFKC gives full-width letters and digits their ASCII forms, so ABC matches its
                // full-width spelling. The caller asks for this for the old layout and folds both
                // sides alike.
                if (foldWidth)
                    text = text.normalized(QString::NormalizationForm_KC);
                sig += QStringLiteral(" [%1] v%2 d%3 s%4 l%5")
                           .arg(text, s->GetFieldAsText("縦横区分"), s->GetFieldAsText("文字列の方向"),
                                s->GetFieldAsText("字大"), s->GetFieldAsText("線号"));
            }
            out << sig;
        }
    }
    // Sorting makes the comparison independent of layer and shape order.
    out.sort();
    return out;
}

// Builds nine elements with seven different pairs of layer and item; the three texts share one.
// The test's count of seven layers depends on this, so a new pair here needs a new count there.
std::vector<Element> elements()
{
    std::vector<Element> e;
    Element area;
    area.type = "E1";
    area.layer = "11";
    area.item = "01";
    area.points = {{-1200, -3400, 0}, {500, -3400, 0}, {500, 2100, 0}, {-1200, 2100, 0}, {-1200, -3400, 0}};
    e.push_back(area);
    Element line;
    line.layer = "21";
    line.item = "02";
    line.points = {{0, 0, 0}, {-1, 1, 0}, {10, -10, 0}, {999, 1001, 0}, {-5000, 7, 0}, {3, 3, 0}, {4, -4, 0}};
    e.push_back(line);
    // The copy keeps layer 21, and item 03 is what puts it in a layer apart from the plain line.
    Element broken = line;
    broken.item = "03";
    broken.figure = 1;
    broken.interruption = 1;
    broken.points = {{100, 100, 0}, {200, 250, 0}};
    e.push_back(broken);
    Element line3d;
    line3d.layer = "22";
    line3d.dataClass = 3;
    // Heights cover positive, negative and zero values; data class 3 makes tableRow ask for 3D
    // output.
    line3d.points = {{10, 20, 1500}, {30, 40, -250}, {50, 60, 0}, {70, 80, 12}, {90, 100, 7}};
    e.push_back(line3d);
    Element symbol;
    symbol.type = "E5";
    symbol.layer = "51";
    symbol.dataClass = 0;
    // With data class 0 the symbol has no point list, and its place is given by repX and repY.
    symbol.repX = 1234;
    symbol.repY = -567;
    e.push_back(symbol);
    Element directed;
    directed.type = "E6";
    directed.layer = "52";
    directed.figure = 1;
    // The two points lie 600 by 800 units apart, so the direction is slanted and the angle is not
    // a multiple of 90 degrees.
    directed.points = {{100, 200, 0}, {700, 1000, 0}};
    e.push_back(directed);
    const QString texts[] = {QStringLiteral("東京都千代田区"), QStringLiteral("ABC-12"), QStringLiteral("第1号")};
    int k = 0;
    for (const QString& t : texts) {
        Element text;
        text.type = "E7";
        text.layer = "61";
        text.dataClass = 4;
        text.annClass = 1;
        text.repX = 300 + 10 * k;
        text.repY = -300 - 10 * k;
        Annotation a;
        // k = 0, 1 and 2 give 0, -45 and 60, so level, negative and positive angles are covered.
        a.direction = k == 1 ? -45 : 30 * k;
        a.size = 30;
        a.lineCode = 5;
        a.text = t;
        text.annotation = a;
        // Counts characters, not bytes: 7, 6 and 3 for the three texts.
        text.dataCount = int(t.size());
        e.push_back(text);
        ++k;
    }
    return e;
}

TEST(DMRoundTrip, SheetsOfEveryScaleComeBackInBothLayouts)
{
    const Sheet sheets[] = {{500, 1}, {1000, 1}, {2500, 10}, {5000, 10}, {10000, 999}, {25000, 999}};
    for (const Sheet& base : sheets) {
        for (const bool extended : {false, true}) {
            SCOPED_TRACE(QStringLiteral("1:%1 %2").arg(base.scale).arg(extended ? "extended" : "old").toStdString());
            dmtest::Header h;
            h.scale = base.scale;
            h.unitCode = base.unitCode;
            const int factor = DMHeaderOriginFactor(base.scale);
            // The header stores the origin divided by the factor in whole numbers, so the factor
            // must divide 35000 and 12000 without remainder, or the file's origin would differ
            // from the one set in sheet below.
            h.originNorth = -35000 / factor;
            h.originEast = 12000 / factor;
            // The 250 is the 0.25 m added to originY below, which gives -34999.75, so a negative
            // origin with a fraction is tested.
            h.subNorth = 250;
            Sheet sheet = base;
            sheet.originY = -35000 + 0.25;
            sheet.originX = 12000;

            const auto first = read(dmtest::file(h, elements()));
            ASSERT_EQ(first->layers.size(), 7u);
            const QStringList before = signature(*first, sheet, !extended);
            const QByteArray written = write(*first, sheet, extended);
            const auto second = read(written);
            EXPECT_EQ(signature(*second, sheet, !extended).join('\n').toStdString(), before.join('\n').toStdString());
            EXPECT_EQ(write(*second, sheet, extended).toStdString(), written.toStdString());
        }
    }
}

} // namespace
