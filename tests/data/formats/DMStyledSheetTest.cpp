// DM sheets read with the style set that ships with the program: each code in
// its look in both read modes, shared between the shapes of a code, the user's
// one colour still winning, and symbols nobody has listed once without a box.
#include "DMTestWriter.h"

#include "data/formats/DMBuilder.h"
#include "data/formats/DMReader.h"
#include "data/formats/ImportedLayerList.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace dm;

namespace {

// The folder handed to the importer as the program folder; the reader looks for dmrsc below it.
QString shippedFolder()
{
    return QDir(testsupport::fixturePath(QString())).absoluteFilePath(QStringLiteral("../../resources"));
}

} // namespace

// ------------------------------------------------------------------ a read sheet

namespace {

class StyleSink : public exchange::ImportedLayerList {
public:
    // A constant colour keeps the run repeatable and makes a layer that fell back to a random
    // colour stand out in the checks.
    TGIS_Color randomColor() override { return GisColorFromRGB(255, 0, 255); } // never a map colour
    TGIS_LayerVector* layer(const QString& name) { return findLayer(name); }
};

// A straight line at one northing, 100000 units long to the east. Figure class 1 makes the look
// come through the cascade of file names.
dmtest::Element lineOf(const char* layer, const char* item, long north)
{
    dmtest::Element e;
    e.type = "E2";
    e.layer = layer;
    e.item = item;
    e.figure = 1;
    e.points = {{north, 0, 0}, {north, 100000, 0}};
    return e;
}

// Data class 0 with no points: the element is its record alone, and its place comes from the
// representative point.
dmtest::Element pointOf(const char* layer, const char* item)
{
    dmtest::Element e;
    e.type = "E5";
    e.layer = layer;
    e.item = item;
    e.dataClass = 0;
    e.repX = 5000;
    e.repY = 5000;
    return e;
}

// The annotation adds one text line after the record; there are no coordinate lines, so the place
// again comes from the representative point.
dmtest::Element textOf(const char* layer, const char* item)
{
    dmtest::Element e;
    e.type = "E7";
    e.layer = layer;
    e.item = item;
    e.dataClass = 4;
    e.repX = 100;
    e.repY = 100;
    e.annotation = dmtest::Annotation{0, 0, 25, 0, 4, QStringLiteral("本町"), {}};
    return e;
}

// The parameters a shape carries itself. Shapes that draw as their layer have none, so use this
// only where the code is expected to have a look, and ask ParamsOrNull() directly otherwise.
const TGIS_ParamsSectionVector& own(const TGIS_LayerVector& layer, int index)
{
    return *layer.ShapeAt(index)->ParamsOrNull();
}

} // namespace

// In this mode the element type picks the layer: the four E2 go to town_Line, the two E5 to
// town_Symbol and the two E7 to town_Text. Shapes keep the order of the list above, which the
// indexes below rely on.
TEST(DMStyleBook, ByKindSheetDrawsEachCodeInItsShippedLook)
{
    dmtest::Header h;
    h.scale = 1000;
    const std::vector<dmtest::Element> elements = {
        lineOf("71", "02", 1000), lineOf("71", "02", 2000), lineOf("51", "01", 3000), lineOf("99", "01", 4000),
        pointOf("73", "01"),      pointOf("99", "02"),      textOf("71", "01"),       textOf("99", "03"),
    };
    StyleSink sink;
    DMImportOptions o;
    o.mode = DMReadMode::ByKind;
    o.programFolder = shippedFolder();
    const DMImportResult r = ImportDMBytes(sink, QStringLiteral("/data/town.dm"), dmtest::file(h, elements), o);
    ASSERT_TRUE(r.opened);
    TGIS_LayerVector* lines = sink.layer(QStringLiteral("town_Line"));
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->ShapeCount(), 4);
    const TGIS_Color brown = GisColorFromRGB(0xa0, 0x52, 0x2d);
    EXPECT_EQ(own(*lines, 0).Line.Color.Value, brown);
    EXPECT_EQ(&own(*lines, 0), &own(*lines, 1)) << "one code, one shared look";
    EXPECT_EQ(own(*lines, 2).Line.Color.Value, GisColorFromRGB(0, 0x70, 0xc0));
    EXPECT_EQ(lines->ShapeAt(3)->ParamsOrNull(), nullptr) << "a code without a file draws as the layer";

    TGIS_LayerVector* symbols = sink.layer(QStringLiteral("town_Symbol"));
    ASSERT_TRUE(symbols);
    // Only the end of the path is compared, because the folder before it depends on where the
    // sources lie.
    EXPECT_TRUE(own(*symbols, 0).Marker.Symbol.endsWith(QStringLiteral("dmrsc/sym/1000/73010000.svg")));
    EXPECT_FALSE(own(*symbols, 0).Marker.Size.IsMapUnits() && own(*symbols, 0).Marker.Size.Value < 1.0)
        << "a symbol the size of its sheet, not a dot";
    // Code 9902 has no symbol file, yet the shape still has parameters of its own, with the symbol
    // left empty.
    EXPECT_TRUE(own(*symbols, 1).Marker.Symbol.isEmpty());

    TGIS_LayerVector* texts = sink.layer(QStringLiteral("town_Text"));
    ASSERT_TRUE(texts);
    EXPECT_EQ(own(*texts, 0).Labels.FontColor.Value, brown) << "contour values in the contours' colour";
    EXPECT_EQ(own(*texts, 1).Labels.FontColor.Value, GisColorFromRGB(0, 0, 0)) << "black, not a random colour";
    // Although 9902 has no symbol, nothing is listed as missing in this mode; the per-code test
    // below expects the same code to be listed.
    EXPECT_TRUE(r.missingSymbols.isEmpty());
}

// Here each code gets a layer named after the file, the element type and the code, such as
// town_E27101 for E2, 71 and 01, and the look sits in the parameters of the layer.
TEST(DMStyleBook, PerCodeSheetTakesTheLooksAndTheUsersColourStillWins)
{
    dmtest::Header h;
    h.scale = 1000;
    const std::vector<dmtest::Element> elements = {lineOf("71", "01", 1000), lineOf("30", "01", 2000),
                                                   pointOf("63", "11"), pointOf("99", "02")};
    for (const bool fixed : {false, true}) {
        // A new sink for each pass, so that layers of the first are not found in the second.
        StyleSink sink;
        DMImportOptions o;
        o.mode = DMReadMode::PerCode;
        o.programFolder = shippedFolder();
        o.fixedColor = fixed;
        // Set in both passes; with fixedColor off it must have no effect.
        o.color = GisColorFromRGB(10, 20, 30);
        const DMImportResult r = ImportDMBytes(sink, QStringLiteral("/data/town.dm"), dmtest::file(h, elements), o);
        const TGIS_ParamsSectionVector& index = sink.layer(QStringLiteral("town_E27101"))->Params();
        EXPECT_EQ(index.Line.Color.Value, fixed ? GisColorFromRGB(10, 20, 30) : GisColorFromRGB(0xa0, 0x52, 0x2d));
        EXPECT_EQ(index.Line.Width.Unit, TGIS_SizeUnit::Pt);
        // 0.25 mm is 0.25 * 72 / 25.4, about 0.71 pt, and the fixed colour must not change it.
        EXPECT_NEAR(index.Line.Width.Value, 0.25 * 72 / 25.4, 0.01);
        EXPECT_TRUE(index.Line.Symbol.endsWith(QStringLiteral("71010000.svg")));
        EXPECT_TRUE(sink.layer(QStringLiteral("town_E56311"))->Params().Marker.Symbol.endsWith(
            QStringLiteral("63110000.svg")));
        // Once each, for the log and the status bar; no box.
        EXPECT_EQ(r.missingSymbols, QStringList{QStringLiteral("LIBSVG:vrdmsym1000:99020000")});
        // The missing symbol belongs in missingSymbols alone, so none of the messages may speak of
        // it as well.
        for (const TGIS_Issue& m : DMImportMessages(r))
            EXPECT_FALSE(m.Message.contains(QStringLiteral("ライブラリにない"))) << m.Message.toStdString();
    }
}
