// Line-style files read as the look of a line, the cascade of file names by
// classification code, and the style set that ships in resources/dmrsc.
#include "data/formats/DMFormat.h"
#include "data/formats/DMLineLook.h"
#include "data/formats/DMResources.h"
#include "data/formats/DMStyleBook.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace dm;

namespace {

// The repository's resources folder (the set the build copies beside the program).
QString shippedFolder()
{
    return QDir(testsupport::fixturePath(QString())).absoluteFilePath(QStringLiteral("../../resources"));
}

// An element with only the fields that a style lookup goes by; the rest keeps its defaults. Figure
// class 0 stands for none in particular.
Tdm_element code(const char* layer, const char* item, int figure = 0)
{
    Tdm_element e;
    e.layerCode = QString::fromLatin1(layer);
    e.itemCode = QString::fromLatin1(item);
    e.figureClass = figure;
    return e;
}

// Makes the missing parent folders first, since QFile does not create them. False means that the
// file could not be opened or not all bytes were taken.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// Each row is a small SVG text and the look expected from it. Unusable input is expected to come
// back as a look that is not valid, with neither stroke nor fill.
TEST(DMLineLook, StrokeFillWidthAndDashesOfTheFirstDrawnElement)
{
    struct Row {
        const char* svg;
        bool valid, stroke;
        TGIS_Color colour;
        // Width on paper in millimetres, after the units of the view box are converted. Without a
        // view box, 3.78 units are 3.78 * 25.4 / 96, about 1.0 mm, which is why the check allows
        // 0.01.
        double mm;
        // The expected style follows the dash array: two entries give Dash when the first is the
        // longer (4 1) and Dot when it is the shorter (0.5,3), four give DashDot, six give
        // DashDotDot, and none gives Solid.
        TGIS_PenStyle style;
        bool fill;
    } rows[] = {
        // millimetre view box: a unit is a millimetre
        {R"(<svg xmlns="http://www.w3.org/2000/svg" width="10mm" height="4mm" viewBox="0 0 10 4">
            <title>x</title><line x1="0" y1="2" x2="10" y2="2" stroke="#a0522d" stroke-width="0.25"/></svg>)",
         true, true, GisColorFromRGB(0xa0, 0x52, 0x2d), 0.25, TGIS_PenStyle::Solid, false},
        // twice the units in the same paper width: half a millimetre each
        {R"(<svg width="10mm" viewBox="0 0 20 8"><line stroke="blue" stroke-width="1" stroke-dasharray="4 1"/></svg>)",
         true, true, GisColorFromRGB(0, 0, 255), 0.5, TGIS_PenStyle::Dash, false},
        // no view box: a unit is a 96-dpi pixel; style attribute over presentation attributes
        {R"(<svg width="40" height="10"><path stroke="red" style="stroke:rgb(0,128,0);stroke-width:3.78;stroke-dasharray:0.5,3"/></svg>)",
         true, true, GisColorFromRGB(0, 128, 0), 1.0, TGIS_PenStyle::Dot, true}, // a path fills black unless told
        // an area sample: fill and outline; dash-dot and dash-dot-dot
        {R"(<svg width="10mm" viewBox="0 0 10 4"><rect fill="#f2e6d0" stroke="#000" stroke-width="0.15" stroke-dasharray="3 0.6 0.4 0.6"/></svg>)",
         true, true, GisColorFromRGB(0, 0, 0), 0.15, TGIS_PenStyle::DashDot, true},
        {R"(<svg width="10mm" viewBox="0 0 10 4"><line stroke="#7030a0" stroke-width="0.3" stroke-dasharray="3 0.6 0.4 0.6 0.4 0.6"/></svg>)",
         true, true, GisColorFromRGB(0x70, 0x30, 0xa0), 0.3, TGIS_PenStyle::DashDotDot, false},
        // stroke from a group; a filled shape without stroke is a fill only
        {R"(<svg width="10mm" viewBox="0 0 10 4"><g stroke="#0070c0" stroke-width="0.2"><polyline points="0,0 1,1"/></g></svg>)",
         true, true, GisColorFromRGB(0, 0x70, 0xc0), 0.2, TGIS_PenStyle::Solid, false},
        {R"(<svg width="10mm" viewBox="0 0 10 4"><defs/><rect fill="#d6eeff"/></svg>)", true, false,
         GisColorFromRGB(0, 0, 0), 0.0, TGIS_PenStyle::Solid, true},
        // nothing drawn, not SVG, not XML
        {R"(<svg width="10mm" viewBox="0 0 10 4"><line stroke="none"/></svg>)", false, false, 0, 0, TGIS_PenStyle::Solid, false},
        {R"(<html><line stroke="red"/></html>)", false, false, 0, 0, TGIS_PenStyle::Solid, false},
        {"\x01\x02garbage", false, false, 0, 0, TGIS_PenStyle::Solid, false},
    };
    for (const Row& r : rows) {
        const DMLineLook look = ParseDMLineLook(QByteArray(r.svg));
        SCOPED_TRACE(r.svg);
        EXPECT_EQ(look.valid, r.valid);
        EXPECT_EQ(look.hasStroke, r.stroke);
        EXPECT_EQ(look.hasFill, r.fill);
        // Colour, width and style mean something only with a stroke, so the values in rows without
        // one are fillers and are not compared.
        if (!r.stroke)
            continue;
        EXPECT_EQ(look.stroke, r.colour);
        EXPECT_NEAR(look.strokeMm, r.mm, 0.01);
        EXPECT_EQ(look.style, r.style);
    }
}

// One look is applied to three fresh parameter sets: with its own colours, under colours fixed
// beforehand, and, from another SVG, without a fill. The last argument of ApplyDMLineLook decides
// whether colours already set are kept.
TEST(DMLineLook, AppliedAsPaperWidthsInPoints)
{
    DMLineLook look = ParseDMLineLook(QByteArray(
        R"(<svg width="10mm" viewBox="0 0 10 4"><rect fill="#c8c8c8" stroke="#102030" stroke-width="0.2" stroke-dasharray="1 0.4"/></svg>)"));
    TGIS_ParamsSectionVector p;
    ApplyDMLineLook(p, look, false);
    EXPECT_EQ(p.Line.Color.Value, GisColorFromRGB(0x10, 0x20, 0x30));
    // The same parameters serve line and area shapes, so the stroke colour has to reach both the
    // line and the outline of the area.
    EXPECT_EQ(p.Area.OutlineColor.Value, GisColorFromRGB(0x10, 0x20, 0x30));
    EXPECT_EQ(p.Area.Color.Value, GisColorFromRGB(0xc8, 0xc8, 0xc8));
    EXPECT_EQ(p.Area.Pattern, TGIS_BrushStyle::Solid);
    EXPECT_EQ(p.Line.Style, TGIS_PenStyle::Dash);
    EXPECT_EQ(p.Line.Width.Unit, TGIS_SizeUnit::Pt);
    // A point is 1/72 inch, so 0.2 mm becomes 0.2 * 72 / 25.4, about 0.57 pt.
    EXPECT_NEAR(p.Line.Width.Value, 0.2 * 72 / 25.4, 0.01);
    EXPECT_FALSE(p.Line.Width.IsMapUnits()) << "a paper width, the same at every zoom";

    // One colour chosen by the user: widths and dashes still come from the file.
    TGIS_ParamsSectionVector fixed;
    // The fixed colours must be in the parameters before the look is applied, because the call
    // receives only the flag and not the colours.
    fixed.Line.Color = GisColorFromRGB(1, 2, 3);
    fixed.Area.Color = GisColorFromRGB(4, 5, 6);
    ApplyDMLineLook(fixed, look, true);
    EXPECT_EQ(fixed.Line.Color.Value, GisColorFromRGB(1, 2, 3));
    EXPECT_EQ(fixed.Area.Color.Value, GisColorFromRGB(4, 5, 6));
    EXPECT_EQ(fixed.Line.Style, TGIS_PenStyle::Dash);

    // A line without fill leaves areas hollow.
    TGIS_ParamsSectionVector hollow;
    ApplyDMLineLook(hollow, ParseDMLineLook(QByteArray(R"(<svg><line stroke="red"/></svg>)")), false);
    EXPECT_EQ(hollow.Area.Pattern, TGIS_BrushStyle::Clear);
}

// Three files in a temporary folder, each in its own colour, so the colour that comes back tells
// which file the lookup chose.
TEST(DMStyleBook, MostParticularFileNameFirstAndTheUsersFileWins)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // The 1000 in the path is the scale that the resources and the book are asked for below. The
    // closing slash is needed because file names are appended directly.
    const QString lines = tmp.filePath(QStringLiteral("dmrsc/line/1000/"));
    const QByteArray red = R"(<svg width="10mm" viewBox="0 0 10 4"><line stroke="#ff0000" stroke-width="0.1"/></svg>)";
    const QByteArray green = R"(<svg width="10mm" viewBox="0 0 10 4"><line stroke="#00ff00" stroke-width="0.1"/></svg>)";
    const QByteArray blue = R"(<svg width="10mm" viewBox="0 0 10 4"><line stroke="#0000ff" stroke-width="0.1"/></svg>)";
    ASSERT_TRUE(writeFile(lines + "71010300.svg", red));  // code 7101, figure class 3
    ASSERT_TRUE(writeFile(lines + "71010000.svg", green)); // code 7101, any figure class
    ASSERT_TRUE(writeFile(lines + "71000000.svg", blue));  // layer 71, any item
    const DMResourceLists res = LoadDMResources(tmp.path(), 1000);
    DMStyleBook book(res, 1000, false);

    // A name is layer, item, two digits of figure class and 00. For 71, 01 and class 3 that is
    // 71010300; then the class is zeroed, and then the item.
    EXPECT_EQ(DMStyleBook::CandidateCodes(code("71", "01", 3)),
              QStringList({"71010300", "71010000", "71000000"}));
    EXPECT_EQ(book.Colour(code("71", "01", 3)), GisColorFromRGB(255, 0, 0));
    // Class 1 has no file 71010100, so the search goes on to 71010000 and finds green. Item 02 in
    // the next check has no file of its own either and ends at the layer's file, blue.
    EXPECT_EQ(book.Colour(code("71", "01", 1)), GisColorFromRGB(0, 255, 0));
    EXPECT_EQ(book.Colour(code("71", "02")), GisColorFromRGB(0, 0, 255));
    // Layer 21 has no file at any step, which is told as an empty value and not as some default
    // colour.
    EXPECT_FALSE(book.Colour(code("21", "01")).has_value());
    EXPECT_TRUE(book.LineFile(code("21", "01")).isEmpty());

    // Shapes of one code share one look; another code has its own.
    TGIS_ParamsSectionVector base;
    // The pointers themselves are compared. Classes 1 and 2 both end at 71010000.svg and must give
    // the same object, while class 3 has its own file and so its own object.
    const TGIS_Shape* a = book.LineShape(code("71", "01", 1), TGIS_ShapeType::Arc, base);
    const TGIS_Shape* b = book.LineShape(code("71", "01", 2), TGIS_ShapeType::Arc, base);
    const TGIS_Shape* c = book.LineShape(code("71", "01", 3), TGIS_ShapeType::Arc, base);
    // There is no need to test b for null, as it must equal a.
    ASSERT_TRUE(a && c);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(c->ParamsOrNull()->Line.Color.Value, GisColorFromRGB(255, 0, 0));
    // Null tells the caller that the code has no look of its own, so the shape can draw as its
    // layer does.
    EXPECT_EQ(book.LineShape(code("21", "01"), TGIS_ShapeType::Arc, base), nullptr);
}

// Checks the real resource folder, so a file removed or renamed there shows up here. Line codes
// need a stroke of plausible width at each scale, symbol codes need a file.
TEST(DMStyleBook, ShippedSetCoversTheCommonCodesAtEveryScale)
{
    const QString folder = shippedFolder();
    // Stops at once when the folder is not found; otherwise every code at every scale would fail
    // and hide the cause.
    ASSERT_TRUE(QFileInfo(folder + QStringLiteral("/dmrsc")).isDir()) << folder.toStdString();
    struct Row {
        const char* layer;
        const char* item;
        const char* what;
    } lines[] = {
        {"71", "01", "index contour"}, {"71", "02", "contour"},   {"21", "01", "road edge"},
        {"23", "01", "railway"},       {"51", "01", "water line"}, {"30", "01", "building"},
        {"30", "02", "solid building"}, {"11", "04", "boundary"},  {"63", "01", "vegetation edge"},
        {"72", "01", "earth cliff"},
    };
    const Row symbols[] = {{"73", "01", "triangulation point"}, {"73", "02", "bench mark"},
                           {"63", "11", "paddy"},               {"63", "21", "broadleaf forest"}};
    for (const double scale : {500.0, 1000.0, 2500.0, 5000.0, 10000.0}) {
        // Both the resources and the book are tied to one scale, so they are made anew for each.
        const DMResourceLists res = LoadDMResources(folder, scale);
        DMStyleBook book(res, scale, false);
        for (const Row& r : lines) {
            SCOPED_TRACE(std::string(r.what) + " at " + std::to_string(int(scale)));
            // Figure class 1 is asked for, so a set with only the general file of a code, such as
            // 71010000.svg, still passes by way of the cascade.
            const DMLineLook& look = book.LineLook(code(r.layer, r.item, 1));
            EXPECT_TRUE(look.valid && look.hasStroke);
            // Limits in millimetres on paper, neither of them included; they rule out a zero width
            // as well as a line as thick as a symbol.
            EXPECT_GT(look.strokeMm, 0.05);
            EXPECT_LT(look.strokeMm, 0.8);
        }
        for (const Row& r : symbols) {
            SCOPED_TRACE(std::string(r.what) + " at " + std::to_string(int(scale)));
            EXPECT_FALSE(book.SymbolFile(code(r.layer, r.item)).isEmpty());
        }
    }
    // Distinct looks where the map tells things apart.
    const DMResourceLists res = LoadDMResources(folder, 1000);
    DMStyleBook book(res, 1000, false);
    // A code without a file becomes 0. Two such codes would compare equal and fail the checks
    // below, so a gap in the set cannot pass as a difference.
    const auto colour = [&](const char* l, const char* i) { return book.Colour(code(l, i)).value_or(0); };
    EXPECT_NE(colour("71", "02"), colour("51", "01")) << "contours and water";
    EXPECT_NE(colour("71", "02"), colour("21", "01")) << "contours and roads";
    EXPECT_NE(colour("63", "01"), colour("11", "04")) << "vegetation and boundaries";
    EXPECT_GT(book.LineLook(code("71", "01")).strokeMm, book.LineLook(code("71", "02")).strokeMm)
        << "index contours are drawn thicker";
    EXPECT_TRUE(book.LineLook(code("30", "01")).hasFill) << "buildings are filled";
}

// The notice has to stay on one line however many symbols are missing: it gives the total, names
// the first few and counts the rest.
TEST(DMStyleBook, MissingSymbolsAreOneLineForTheStatusBar)
{
    // With nothing missing the text is empty, so there is nothing to show.
    EXPECT_TRUE(DMMissingSymbolsNotice({}).isEmpty());
    const QString one = DMMissingSymbolsNotice({QStringLiteral("LIBSVG:vrdmsym1000:99020000")});
    EXPECT_TRUE(one.contains(QStringLiteral("1件")));
    EXPECT_TRUE(one.contains(QStringLiteral("LIBSVG:vrdmsym1000:99020000")));
    EXPECT_FALSE(one.contains(u'\n'));
    QStringList many;
    // Seven names that differ by the counter. The text is expected to name three of them and to
    // count the other 4, since 7 - 3 = 4.
    for (int i = 0; i < 7; ++i)
        many << QStringLiteral("LIBSVG:vrdmsym1000:9%1000000").arg(i);
    const QString text = DMMissingSymbolsNotice(many);
    EXPECT_TRUE(text.contains(QStringLiteral("7件")));
    EXPECT_TRUE(text.contains(QStringLiteral("ほか4件")));
    EXPECT_FALSE(text.contains(many.last())) << "the first few names only";
}
