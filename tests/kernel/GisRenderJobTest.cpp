// Drawing of layers by the render job, checked on pixel samples of a generated
// scene (never against stored images, so that font or antialiasing changes do
// not break them). The view is one pixel per map unit: map (x, y) is pixel
// (x, 400 - y).
#include "kernel/GisLayerPixel.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisRenderJob.h"
#include "kernel/GisShape.h"
#include "kernel/GisVectorDraw.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Serves as width, height and twice the centre coordinate, so at zoom 1 the view shows map (0, 0)
// to (400, 400).
constexpr int kSize = 400;
// Also the colour the tests expect where nothing has been drawn, as the default background.
constexpr TGIS_Color kWhite = GisColorFromRGB(255, 255, 255);
constexpr TGIS_Color kRed = GisColorFromRGB(255, 0, 0);
constexpr TGIS_Color kGreen = GisColorFromRGB(0, 160, 0);
constexpr TGIS_Color kBlue = GisColorFromRGB(0, 0, 255);
constexpr TGIS_Color kBlack = GisColorFromRGB(0, 0, 0);

// Zoom is in pixels per map unit. At zoom 2 the view shows half the width, (100, 100) to (300,
// 300), so callers that zoom in also move the centre to keep their shapes in sight.
GisRenderSettings onePixelPerUnit(double zoom = 1.0)
{
    GisRenderSettings s;
    s.View = GisViewport(QSize(kSize, kSize), TGIS_Point(kSize / 2.0, kSize / 2.0), zoom);
    return s;
}

// Draws the layers in one job and returns the picture. Errors are handed out when a list is given;
// tests that pass none don't look at them.
QImage render(const std::vector<const TGIS_Layer*>& layers, const GisRenderSettings& s,
              QList<TGIS_RenderError>* errors = nullptr, GisRenderPass pass = GisRenderPass::Both)
{
    GisRenderJob job(s);
    for (const TGIS_Layer* l : layers)
        job.AddLayer(*l, pass);
    GisRenderResult r = job.Render();
    // Assignment replaces what the list held, so a test can use the same list for several drawings
    // and count the errors of the last one.
    if (errors)
        *errors = r.Errors;
    // Samples are read from one fixed pixel format, whatever format the job draws in.
    return r.Image.convertToFormat(QImage::Format_ARGB32);
}

// Colour of the pixel that contains map point (x, y). At zoom 1, map (50, 50) becomes pixel (50,
// 350), because rows count downward. The point has to lie inside the view.
QColor at(const QImage& img, const GisViewport& v, double x, double y)
{
    const QPointF p = v.MapToPixel(TGIS_Point(x, y));
    // Floor picks the pixel that covers the position; a plain cast would round toward zero and
    // pull positions just left of or above the image into it.
    return img.pixelColor(int(std::floor(p.x())), int(std::floor(p.y())));
}

// Compares channel by channel and ignores alpha. With the default tolerance a red of 215 still
// passes for 255 and one of 214 doesn't, which leaves room for antialiasing but keeps the test
// colours apart.
bool near(const QColor& c, TGIS_Color want, int tol = 40)
{
    return std::abs(c.red() - GisColorRed(want)) <= tol && std::abs(c.green() - GisColorGreen(want)) <= tol &&
           std::abs(c.blue() - GisColorBlue(want)) <= tol;
}

// Adds an axis-parallel rectangle with its lower left corner at (x, y). The first corner is
// repeated at the end to close the ring. The pointer is returned so that the caller can set fields
// or parameters; callers don't delete it.
TGIS_Shape* addBox(TGIS_LayerVector& l, double x, double y, double w, double h)
{
    TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Polygon);
    s->AddPart();
    for (const TGIS_Point& p : {TGIS_Point(x, y), TGIS_Point(x + w, y), TGIS_Point(x + w, y + h),
                                TGIS_Point(x, y + h), TGIS_Point(x, y)})
        s->AddPoint(p);
    return s;
}

// Adds a line of a single part through the given points, in their order.
TGIS_Shape* addLine(TGIS_LayerVector& l, std::initializer_list<TGIS_Point> pts)
{
    TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Arc);
    s->AddPart();
    for (const TGIS_Point& p : pts)
        s->AddPoint(p);
    return s;
}

TGIS_Shape* addPoint(TGIS_LayerVector& l, double x, double y)
{
    TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Point);
    s->AddPart();
    s->AddPoint({x, y});
    return s;
}

// Which pixels of a square inside a hatched area carry the hatch colour.
struct Hatch {
    // Indexed row first, on[y][x], with y counting down the image as in the picture itself.
    std::vector<std::vector<bool>> on;
    int n = 0;
    // True when no row changes colour along its length, as with horizontal lines. An empty or a
    // full square passes as well, so the callers also ask for colsUniform to be false.
    bool rowsUniform() const
    {
        for (const auto& row : on)
            for (bool b : row)
                if (b != row[0])
                    return false;
        return true;
    }
    // The same test down the columns: each pixel must equal the one in the top row of its column.
    bool colsUniform() const
    {
        for (int x = 0; x < n; ++x)
            for (int y = 0; y < n; ++y)
                if (on[size_t(y)][size_t(x)] != on[0][size_t(x)])
                    return false;
        return true;
    }
    // Unchanged by a step of (1, dy): lines running that way.
    bool diagonal(int dy) const
    {
        // The first and last rows are left out so that y + dy stays inside the square; dy may
        // therefore be just 1 or -1. With dy = 1 a pixel is compared with its lower right
        // neighbour, with -1 with its upper right one.
        for (int y = 1; y + 1 < n; ++y)
            for (int x = 0; x + 1 < n; ++x)
                if (on[size_t(y)][size_t(x)] != on[size_t(y + dy)][size_t(x + 1)])
                    return false;
        return true;
    }
    // Number of hatched pixels, from 0 for no pattern to n * n for a solid fill.
    int count() const
    {
        int c = 0;
        for (const auto& row : on)
            for (bool b : row)
                c += b;
        return c;
    }
};

// Takes image pixels, not map coordinates: (x0, y0) is the upper left corner of the square. The
// whole square has to lie inside the image.
Hatch hatchOf(const QImage& img, int x0, int y0, int n, TGIS_Color c)
{
    Hatch h;
    h.n = n;
    h.on.assign(size_t(n), std::vector<bool>(size_t(n)));
    // A tolerance of 60 decides whether a pixel counts as hatched, a little wider than the default
    // of near().
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            h.on[size_t(y)][size_t(x)] = near(img.pixelColor(x0 + x, y0 + y), c, 60);
    return h;
}


// A baseline RGB TIFF (uncompressed, one strip): Qt may lack a TIFF writer.
bool writeTiff(const QString& path, const QImage& img)
{
    const quint32 w = quint32(img.width()), h = quint32(img.height());
    QByteArray b;
    // TIFF data marked "II" is little-endian, so the low byte goes first: 0x0102 is written as 02
    // 01. Writing byte by byte makes the result independent of the machine's own order.
    auto u16 = [&](quint16 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto u32 = [&](quint32 v) { u16(quint16(v & 0xFFFF)); u16(quint16(v >> 16)); };
    const quint16 entries = 10;
    // Offsets are fixed before anything is written. The directory starts at 8 and takes 2 bytes
    // for its count, 10 * 12 for the entries and 4 for the link to a next one, so bits = 134.
    // Three 16-bit depths follow, so pixels = 140. Adding an entry means changing the entry count
    // too.
    const quint32 ifd = 8, bits = ifd + 2 + entries * 12 + 4, pixels = bits + 6;
    // The length is given because the signature ends in a zero byte, which a plain C string append
    // would drop.
    b.append("II*\0", 4);
    u32(ifd);
    u16(entries);
    // One 12-byte directory entry. A 16-bit value written as a little-endian 32-bit one lands in
    // the first two bytes of the value field, where TIFF readers look for it.
    auto entry = [&](quint16 tag, quint16 type, quint32 count, quint32 value) {
        u16(tag);
        u16(type);
        u32(count);
        u32(value);
    };
    // TIFF wants the entries in ascending order of tag, so a new one has to be put in its place
    // and not at the end.
    entry(256, 4, 1, w);
    entry(257, 4, 1, h);
    // Three 16-bit depths need 6 bytes and don't fit the 4-byte value field, so this entry holds
    // their offset instead.
    entry(258, 3, 3, bits);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 2);
    entry(273, 4, 1, pixels);
    entry(277, 3, 1, 3);
    entry(278, 4, 1, h);
    // Bytes in the single strip: three per pixel with no row padding, so 600 for a 20 x 10 image.
    entry(279, 4, 1, w * h * 3);
    entry(284, 3, 1, 1);
    // A zero link marks this as the last directory.
    u32(0);
    // These 6 bytes fill the gap from offset bits to offset pixels, so the samples start where the
    // strip entry says.
    for (int i = 0; i < 3; ++i)
        u16(8);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            b.append(char(c.red())).append(char(c.green())).append(char(c.blue()));
        }
    QFile f(path);
    // A short write counts as failure too, so the caller's ASSERT stops before a cut-off file is
    // opened.
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
}

} // namespace

// Eight boxes side by side get one section each, chosen by the field P, and the patterns are then
// told apart by symmetry instead of by exact pixels. Spacing and thickness of the hatch lines may
// change without breaking the test.
TEST(GisRenderJob, AreaPatternsFillAsTheirNamesSay)
{
    TGIS_LayerVector layer;
    layer.SetName(QStringLiteral("areas"));
    layer.AddField(QStringLiteral("P"), TGIS_FieldType::Number);
    TGIS_ParamsList& list = layer.ParamsList();
    for (int p = 0; p < 8; ++p) {
        TGIS_Shape* s = addBox(layer, 10 + 48 * p, 100, 40, 200);
        s->SetField(QStringLiteral("P"), p);
        // A parameter list starts out with one section, so the first pattern uses that one and the
        // others are added. Adding for p = 0 as well would leave a section without a query.
        TGIS_ParamsSectionVector& sec = p == 0 ? list.Current() : list.Add();
        sec.Query = QStringLiteral("P = %1").arg(p);
        sec.Area.Color = kBlue;
        sec.Area.Pattern = TGIS_BrushStyle(p);
        sec.Area.OutlineStyle = TGIS_PenStyle::Clear;
    }
    const GisRenderSettings s = onePixelPerUnit();
    QList<TGIS_RenderError> errors;
    const QImage img = render({&layer}, s, &errors);
    EXPECT_TRUE(errors.isEmpty());
    // The square starts 8 pixels in from the box's left edge and is 24 wide. The box is 40 wide,
    // so the sample keeps clear of both sides.
    auto square = [&](int p) { return hatchOf(img, 10 + 48 * p + 8, 180, 24, kBlue); };

    EXPECT_EQ(square(int(TGIS_BrushStyle::Solid)).count(), 24 * 24);
    EXPECT_EQ(square(int(TGIS_BrushStyle::Clear)).count(), 0);
    const Hatch hor = square(int(TGIS_BrushStyle::Horizontal));
    // Neither condition is enough alone: an empty square has uniform rows as well, but then its
    // columns are uniform too.
    EXPECT_TRUE(hor.rowsUniform() && !hor.colsUniform() && hor.count() > 0);
    const Hatch ver = square(int(TGIS_BrushStyle::Vertical));
    EXPECT_TRUE(ver.colsUniform() && !ver.rowsUniform() && ver.count() > 0);
    // Forward diagonal runs from top left to bottom right ("\"), backward the other way.
    const Hatch fd = square(int(TGIS_BrushStyle::FDiagonal));
    EXPECT_TRUE(fd.diagonal(+1) && !fd.diagonal(-1) && fd.count() > 0);
    const Hatch bd = square(int(TGIS_BrushStyle::BDiagonal));
    EXPECT_TRUE(bd.diagonal(-1) && !bd.diagonal(+1) && bd.count() > 0);
    const Hatch cross = square(int(TGIS_BrushStyle::Cross));
    EXPECT_TRUE(!cross.rowsUniform() && !cross.colsUniform() && !cross.diagonal(1) && !cross.diagonal(-1));
    // The checks above would pass for any irregular speckle, so at least one row covered from end
    // to end is required as well.
    bool fullRow = false;
    for (const auto& row : cross.on)
        fullRow = fullRow || std::all_of(row.begin(), row.end(), [](bool b) { return b; });
    EXPECT_TRUE(fullRow) << "a cross hatch has whole horizontal lines";
    const Hatch dc = square(int(TGIS_BrushStyle::DiagCross));
    EXPECT_TRUE(!dc.diagonal(1) && !dc.diagonal(-1) && !dc.rowsUniform() && dc.count() > 0);
    // Fewer than 288 of the 576 pixels, which tells a crossed hatch from a nearly solid fill.
    EXPECT_LT(dc.count(), 24 * 24 / 2);
}

// The same layer is drawn at two zooms. A width given in pixels has to stay at 6, while one given
// in metres has to grow with the zoom, from 10 pixels to 20.
TEST(GisRenderJob, OutlinesAndBothLineWidthKinds)
{
    TGIS_LayerVector layer;
    layer.AddField(QStringLiteral("K"), TGIS_FieldType::Number);
    TGIS_ParamsSectionVector& area = layer.ParamsList().Current();
    area.Query = QStringLiteral("K = 0");
    area.Area.Color = kWhite;
    area.Area.OutlineColor = kRed;
    area.Area.OutlineWidth = TGIS_ParamSize::FromInt(-6);
    TGIS_ParamsSectionVector& px = layer.ParamsList().Add();
    px.Query = QStringLiteral("K = 1");
    px.Line.Color = kBlue;
    px.Line.Width = TGIS_ParamSize::FromInt(-6); // 6 pixels whatever the zoom
    TGIS_ParamsSectionVector& metres = layer.ParamsList().Add();
    metres.Query = QStringLiteral("K = 2");
    metres.Line.Color = kGreen;
    metres.Line.Width = *TGIS_ParamSize::FromText(QStringLiteral("SIZE:10m")); // 10 map units
    addBox(layer, 20, 20, 60, 60)->SetField(QStringLiteral("K"), 0);
    addLine(layer, {{100, 50}, {190, 50}})->SetField(QStringLiteral("K"), 1);
    addLine(layer, {{100, 150}, {190, 150}})->SetField(QStringLiteral("K"), 2);

    // Thickness of a horizontal stroke: coloured pixels in the column through x.
    auto thickness = [](const QImage& img, const GisViewport& v, double x, double y, TGIS_Color c) {
        // Counts matching pixels within 40 rows of the line and skips rows outside the image. The
        // wide tolerance of 90 lets partly covered edge rows count.
        const QPointF p = v.MapToPixel({x, y});
        int n = 0;
        for (int row = int(p.y()) - 40; row <= int(p.y()) + 40; ++row)
            n += row >= 0 && row < img.height() && near(img.pixelColor(int(p.x()), row), c, 90);
        return n;
    };
    for (double zoom : {1.0, 2.0}) {
        GisRenderSettings s = onePixelPerUnit(zoom);
        // At zoom 2 the view is 200 units wide, so centring it on (100, 100) keeps all three
        // shapes in sight.
        s.View.SetCenter({100, 100});
        const QImage img = render({&layer}, s);
        EXPECT_NEAR(thickness(img, s.View, 150, 50, kBlue), 6, 1) << "zoom " << zoom;
        EXPECT_NEAR(thickness(img, s.View, 150, 150, kGreen), 10 * zoom, 1) << "zoom " << zoom;
        EXPECT_TRUE(near(at(img, s.View, 20, 50), kRed)) << "outline on the polygon's edge";
        EXPECT_TRUE(near(at(img, s.View, 50, 50), kWhite)) << "fill inside";
    }
}

// Widths under a pixel (the default look's outline of 1 twip, "SIZE:0.1pt")
// draw as one full pixel, as strong as a 1-pixel stroke, not as a faint tint.
TEST(GisRenderJob, StrokesThinnerThanAPixelDrawOnePixelWide)
{
    struct Case {
        const char* what;
        bool area;
        TGIS_ParamSize width;
    } cases[] = {
        {"area outline of 1 pixel", true, TGIS_ParamSize::FromInt(-1)},
        {"area outline of 1 twip", true, TGIS_ParamSize::FromInt(1)},
        {"line of 1 pixel", false, TGIS_ParamSize::FromInt(-1)},
        {"line of 0.1 pt", false, *TGIS_ParamSize::FromText(QStringLiteral("SIZE:0.1pt"))},
    };
    // At 96 dpi a twip is about 0.07 pixel and 0.1 pt about 0.13, so without a lower limit those
    // two strokes would come out as a faint tint.
    for (const Case& c : cases) {
        TGIS_LayerVector layer;
        TGIS_ParamsSectionVector& p = layer.ParamsList().Current();
        // White fill inside and white background outside: both sides of the box's edge add nothing
        // to the ink measured below.
        p.Area.Color = kWhite;
        p.Area.OutlineColor = kRed;
        p.Line.Color = kRed;
        if (c.area) {
            p.Area.OutlineWidth = c.width;
            addBox(layer, 100, 100, 200, 200);
        } else {
            p.Line.Width = c.width;
            addLine(layer, {{50, 100}, {350, 100}});
        }
        GisRenderSettings s = onePixelPerUnit();
        const QImage img = render({&layer}, s);
        // The red laid on the white in the column through the horizontal edge at
        // y = 100: one pixel's worth, however the painter spreads it over rows.
        const QPointF edge = s.View.MapToPixel({200, 100});
        double ink = 0;
        for (int row = int(edge.y()) - 3; row <= int(edge.y()) + 3; ++row) {
            const QColor px = img.pixelColor(int(edge.x()), row);
            // White adds 0 and pure red adds 1. A stroke lying across two rows gives, say, (255,
            // 128, 128) in both, about 0.5 each, and still sums to a full pixel.
            ink += (255 - std::max(px.green(), px.blue())) / 255.0;
        }
        EXPECT_GT(ink, 0.8) << c.what << ": the stroke is only a tint of its colour";
    }
}

// Each marker is 20 pixels across, so it reaches 10 from its centre. Probes at 8 fall inside the
// box and one at 12 falls outside it.
TEST(GisRenderJob, EveryMarkerStyleHasItsShape)
{
    TGIS_LayerVector layer;
    layer.SetDefaultShapeType(TGIS_ShapeType::Point);
    layer.AddField(QStringLiteral("S"), TGIS_FieldType::Number);
    for (int st = 0; st < 8; ++st) {
        // Marker st stands at x = 25 + 50 * st, so the last one, at 375, is still inside the view.
        // The probes find their marker by the same formula.
        addPoint(layer, 25 + 50 * st, 200)->SetField(QStringLiteral("S"), st);
        TGIS_ParamsSectionVector& sec = st == 0 ? layer.ParamsList().Current() : layer.ParamsList().Add();
        sec.Query = QStringLiteral("S = %1").arg(st);
        sec.Marker.Style = TGIS_MarkerStyle(st);
        sec.Marker.Color = kBlue;
        sec.Marker.OutlineWidth = TGIS_ParamSize::FromInt(0);
        sec.Marker.Size = TGIS_ParamSize::FromInt(-20);
    }
    const GisRenderSettings s = onePixelPerUnit();
    const QImage img = render({&layer}, s);
    // Offsets in pixels from the marker's centre (y down) that are inside / outside.
    struct Probe {
        TGIS_MarkerStyle style;
        std::vector<QPoint> in;
        std::vector<QPoint> out;
    };
    // For the circle, (8, 0) is 8 pixels from the centre and covered, while (8, 8) is about 11.3
    // away and beyond the radius of 10.
    const Probe probes[] = {
        {TGIS_MarkerStyle::Box, {{0, 0}, {8, 8}, {-8, -8}}, {{12, 0}}},
        {TGIS_MarkerStyle::Circle, {{0, 0}, {8, 0}, {0, -8}}, {{8, 8}, {-8, -8}}},
        {TGIS_MarkerStyle::Cross, {{0, 0}, {8, 0}, {0, -8}}, {{7, 7}, {-7, 7}}},
        {TGIS_MarkerStyle::DiagCross, {{0, 0}, {5, 5}, {-5, 5}}, {{8, 0}, {0, -8}}},
        {TGIS_MarkerStyle::TriangleUp, {{0, -6}, {7, 8}, {-7, 8}}, {{-7, -7}, {7, -7}}},
        {TGIS_MarkerStyle::TriangleDown, {{0, 6}, {7, -8}, {-7, -8}}, {{-7, 7}, {7, 7}}},
        {TGIS_MarkerStyle::TriangleLeft, {{-6, 0}, {8, 7}, {8, -7}}, {{-7, -7}, {-7, 7}}},
        {TGIS_MarkerStyle::TriangleRight, {{6, 0}, {-8, 7}, {-8, -7}}, {{7, -7}, {7, 7}}},
    };
    for (const Probe& p : probes) {
        // The column comes from the numeric value of the style, so the enum must keep the values 0
        // to 7 that the loop above casts from.
        const QPointF c = s.View.MapToPixel({25.0 + 50 * int(p.style), 200});
        for (const QPoint& o : p.in)
            EXPECT_TRUE(near(img.pixelColor(int(c.x()) + o.x(), int(c.y()) + o.y()), kBlue))
                << "style " << int(p.style) << " should cover " << o.x() << "," << o.y();
        for (const QPoint& o : p.out)
            EXPECT_TRUE(near(img.pixelColor(int(c.x()) + o.x(), int(c.y()) + o.y()), kWhite))
                << "style " << int(p.style) << " should leave " << o.x() << "," << o.y();
    }
}

// Triangles show a turn that boxes or circles would hide. The field holds the angle and the text
// gives its unit, here one degree per field unit.
TEST(GisRenderJob, MarkerRotationComesFromAField)
{
    TGIS_LayerVector layer;
    layer.AddField(QStringLiteral("_ROTATE2"), TGIS_FieldType::Float);
    TGIS_ParamsSectionVector& sec = layer.ParamsList().Current();
    sec.Marker.Style = TGIS_MarkerStyle::TriangleUp;
    sec.Marker.Color = kBlue;
    sec.Marker.Size = TGIS_ParamSize::FromInt(-20);
    ASSERT_TRUE(sec.SetMarkerSymbolRotateAsText(QStringLiteral("FIELD:_ROTATE2:1 deg")));
    addPoint(layer, 100, 200)->SetField(QStringLiteral("_ROTATE2"), 0.0);
    addPoint(layer, 300, 200)->SetField(QStringLiteral("_ROTATE2"), 90.0);
    const GisRenderSettings s = onePixelPerUnit();
    const QImage img = render({&layer}, s);
    const QPointF a = s.View.MapToPixel({100, 200});
    const QPointF b = s.View.MapToPixel({300, 200});
    // Unturned: apex up, so the upper left corner is empty and the lower left full.
    EXPECT_TRUE(near(img.pixelColor(int(a.x()) - 7, int(a.y()) + 8), kBlue));
    EXPECT_TRUE(near(img.pixelColor(int(a.x()) - 7, int(a.y()) - 7), kWhite));
    // Turned 90 degrees counter-clockwise: the apex points left.
    EXPECT_TRUE(near(img.pixelColor(int(b.x()) + 8, int(b.y()) - 7), kBlue));
    // With the apex at the left, the upper left corner is empty and the upper right one is
    // covered. A clockwise turn would give the opposite.
    EXPECT_TRUE(near(img.pixelColor(int(b.x()) - 7, int(b.y()) - 7), kWhite));
}

// Asks the draw item for sizes directly, without drawing. Plain positive numbers are twips: 300 /
// 1440 * 96 = 20 pixels. Negative ones are pixels at 96 dpi, so -20 becomes 40 at 192 dpi. Metric
// lengths are ground distances and follow the zoom: 5000 mm is 5 m, times 4 gives 20.
TEST(GisRenderJob, SizesInEveryUnitBecomePixels)
{
    TGIS_LayerVector layer;
    TGIS_Shape* shp = addPoint(layer, 0, 0);
    struct Case {
        const char* text;
        double zoom;
        double dpi;
        double pixels;
    } cases[] = {
        {"-20", 1, 96, 20},           {"-20", 1, 192, 40},           {"300", 1, 96, 20},
        {"SIZE:15pt", 1, 96, 20},     {"SIZE:15pt", 1, 300, 62.5},   {"SIZE:5000mm", 4, 96, 20},
        {"SIZE:250cm", 8, 96, 20},    {"SIZE:0.2in", 1, 96, 19.2},
        {"SIZE:10m", 2, 96, 20},      {"SIZE:0.01km", 3, 96, 30},    {"SIZE:20px", 1, 96, 20},
    };
    for (const Case& c : cases) {
        GisRenderSettings s = onePixelPerUnit(c.zoom);
        // The resolution is given to both the settings and the drawing context, so the two agree
        // in each case.
        s.Dpi = c.dpi;
        GisVectorDrawItem item(layer, s);
        GisDrawContext ctx;
        ctx.View = s.View;
        ctx.Dpi = c.dpi;
        const auto size = TGIS_ParamSize::FromText(QString::fromLatin1(c.text));
        // Stops before the dereference below if the text wasn't understood.
        ASSERT_TRUE(size) << c.text;
        EXPECT_NEAR(item.SizeToPixels(*size, *shp, ctx), c.pixels, 0.01) << c.text << " at dpi " << c.dpi;
    }
    // Ground distances follow the map's own unit: 25 mm on a map in feet.
    GisRenderSettings s = onePixelPerUnit(100);
    GisVectorDrawItem item(layer, s);
    GisDrawContext ctx;
    ctx.View = s.View;
    // One map unit is now a foot: 0.025 / 0.3048 is about 0.082 units, which at zoom 100 is about
    // 8.2 pixels.
    ctx.UnitMetres = 0.3048;
    EXPECT_NEAR(item.SizeToPixels(*TGIS_ParamSize::FromText(QStringLiteral("SIZE:25mm")), *shp, ctx),
                0.025 / 0.3048 * 100, 1e-9);
}

// Counts red pixels where the text should be and where it would be if the angle were ignored or
// mixed up, so the test doesn't depend on glyph shapes. At 96 dpi 18 pt is 24 pixels, so three
// characters take about 72.
TEST(GisRenderJob, RotatedJapaneseLabelsFromTemplates)
{
    TGIS_LayerVector layer;
    layer.AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 20);
    layer.AddField(QStringLiteral("ANGLE"), TGIS_FieldType::Float);
    TGIS_ParamsSectionVector& sec = layer.ParamsList().Current();
    sec.Marker.Size = TGIS_ParamSize::FromInt(-4);
    sec.Labels.Value = QStringLiteral("{NAME}駅");
    sec.Labels.FontColor = kRed;
    ASSERT_TRUE(sec.SetLabelsFontSizeAsText(QStringLiteral("SIZE:18pt")));
    ASSERT_TRUE(sec.SetLabelsRotateAsText(QStringLiteral("FIELD:ANGLE:1 deg")));
    TGIS_Shape* flat = addPoint(layer, 50, 300);
    flat->SetField(QStringLiteral("NAME"), QStringLiteral("東京"));
    flat->SetField(QStringLiteral("ANGLE"), 0.0);
    TGIS_Shape* up = addPoint(layer, 200, 100);
    up->SetField(QStringLiteral("NAME"), QStringLiteral("新宿"));
    up->SetField(QStringLiteral("ANGLE"), 90.0);

    const GisRenderSettings s = onePixelPerUnit();
    const QImage img = render({&layer}, s);
    // QRect's right() and bottom() belong to the rectangle, hence the <= in both loops.
    auto redIn = [&](const QRect& r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += near(img.pixelColor(x, y), kRed, 80);
        return n;
    };
    const QPoint a = s.View.MapToPixel({50, 300}).toPoint();
    const QPoint b = s.View.MapToPixel({200, 100}).toPoint();
    // Three characters of 24 pixels: a horizontal band right of the first
    // point, a vertical band above the second (turned counter-clockwise).
    EXPECT_GT(redIn(QRect(a.x() + 4, a.y() - 12, 72, 24)), 80);
    // The area above the first point, where its label would stand if it were turned like the
    // second.
    EXPECT_EQ(redIn(QRect(a.x() - 14, a.y() - 80, 28, 58)), 0);
    EXPECT_GT(redIn(QRect(b.x() - 12, b.y() - 76, 24, 72)), 80);
    // The area to the right of the second point, where an unturned label would lie.
    EXPECT_EQ(redIn(QRect(b.x() + 22, b.y() - 12, 72, 24)), 0);
}

// Two points 2 pixels apart get labels that must collide. Nothing but the number of red pixels is
// compared, once with the allocator and once without.
TEST(GisRenderJob, LabelAllocatorDropsOverlappingLabels)
{
    TGIS_LayerVector layer;
    TGIS_ParamsSectionVector& sec = layer.ParamsList().Current();
    sec.Marker.Size = TGIS_ParamSize::FromInt(0);
    // Different texts, the two uids, so the second label covers pixels the first leaves free when
    // both are drawn.
    sec.Labels.Value = QStringLiteral("{GIS_UID}");
    sec.Labels.FontColor = kRed;
    ASSERT_TRUE(sec.SetLabelsFontSizeAsText(QStringLiteral("SIZE:20pt")));
    addPoint(layer, 100, 200);
    addPoint(layer, 102, 200); // its label would lie over the first
    const GisRenderSettings s = onePixelPerUnit();
    // Changes the layer's section and draws again; a new job is made for each call and picks up
    // the change.
    auto redPixels = [&](bool allocator) {
        layer.ParamsList().Current().Labels.Allocator = allocator;
        const QImage img = render({&layer}, s);
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += near(img.pixelColor(x, y), kRed, 80);
        return n;
    };
    const int with = redPixels(true);
    const int without = redPixels(false);
    EXPECT_GT(with, 0);
    EXPECT_GT(without, with) << "without the allocator both labels are drawn";
}

// Four boxes in a row meet a matching section, one outside its scale range, the shape's own
// parameters and no section at all. The second drawing zooms in to bring the scale-limited section
// into play.
TEST(GisRenderJob, SectionsChooseByQueryScaleAndOwnParameters)
{
    TGIS_LayerVector layer;
    layer.AddField(QStringLiteral("CODE"), TGIS_FieldType::Number);
    TGIS_ParamsSectionVector& red = layer.ParamsList().Current();
    red.Query = QStringLiteral("CODE = 1");
    red.Area.Color = kRed;
    TGIS_ParamsSectionVector& green = layer.ParamsList().Add();
    green.Query = QStringLiteral("CODE = 2");
    green.Area.Color = kGreen;
    // Only from 1:2000 inward (the one-pixel view at 96 dpi is about 1:3780).
    green.MinScale = 1.0 / 2000;
    addBox(layer, 10, 10, 80, 80)->SetField(QStringLiteral("CODE"), 1);
    addBox(layer, 110, 10, 80, 80)->SetField(QStringLiteral("CODE"), 2);
    TGIS_Shape* own = addBox(layer, 210, 10, 80, 80);
    own->SetField(QStringLiteral("CODE"), 1);
    own->Params().Area.Color = kBlue;
    own->Params().MinScale = 0; // the copy of the current section came with its range
    addBox(layer, 310, 10, 80, 80)->SetField(QStringLiteral("CODE"), 3); // no section draws it

    GisRenderSettings s = onePixelPerUnit();
    QImage img = render({&layer}, s);
    EXPECT_TRUE(near(at(img, s.View, 50, 50), kRed));
    EXPECT_TRUE(near(at(img, s.View, 150, 50), kWhite)) << "outside the section's scale range";
    EXPECT_TRUE(near(at(img, s.View, 250, 50), kBlue)) << "own parameters win";
    EXPECT_TRUE(near(at(img, s.View, 350, 50), kWhite));

    s.View.SetZoom(2.0); // about 1:1890
    // At zoom 2 the view spans x from 100 to 300 here, so the box sampled at (150, 50) stays in
    // sight.
    s.View.SetCenter({200, 50});
    img = render({&layer}, s);
    EXPECT_TRUE(near(at(img, s.View, 150, 50), kGreen));
}

// Every section draws all the shapes it matches before the next one starts,
// whatever order the shapes are in; shapes with their own parameters are drawn
// among the first section's; labels come after all shapes.
TEST(GisRenderJob, SectionsDrawOneAfterAnotherThenTheLabels)
{
    TGIS_LayerVector layer;
    layer.AddField(QStringLiteral("CODE"), TGIS_FieldType::Number);
    TGIS_ParamsSectionVector& low = layer.ParamsList().Current();
    low.Query = QStringLiteral("CODE <= 2");
    low.Area.Color = kRed;
    // Black text on a black box: the sample at the label's point reads black whether it hits a
    // glyph or the box behind it.
    low.Labels.Value = QStringLiteral("■■■");
    low.Labels.Pattern = TGIS_BrushStyle::Solid;
    low.Labels.Color = kBlack;
    low.Labels.FontColor = kBlack;
    low.Labels.Allocator = false;
    TGIS_ParamsSectionVector& high = layer.ParamsList().Add();
    high.Query = QStringLiteral("CODE >= 2");
    high.Area.Color = kGreen;

    TGIS_Shape* a = addBox(layer, 10, 10, 180, 180); // both sections: green over its red
    a->SetField(QStringLiteral("CODE"), 2);
    TGIS_Shape* own = addBox(layer, 100, 100, 200, 200);
    own->Params().Area.Color = kBlue;
    // Without a label this shape lays no black box over the sample points, and without a query its
    // drawing doesn't depend on a field it never sets.
    own->Params().Labels.Value.clear();
    own->Params().Query.clear();
    TGIS_Shape* b = addBox(layer, 150, 150, 100, 100); // after the own one, in the first section
    b->SetField(QStringLiteral("CODE"), 1);
    TGIS_Shape* hidden = addBox(layer, 310, 310, 80, 80);
    hidden->SetField(QStringLiteral("CODE"), 1);
    hidden->SetHidden(true);
    // Taken from the shape itself, since a's label is the one expected to lie over the green of
    // the later section.
    const TGIS_Point labelAt = a->PointOnShape();

    // The order must hold with one thread and with four alike.
    for (int threads : {1, 4}) {
        GisRenderSettings s = onePixelPerUnit();
        s.Threads = threads;
        const QImage img = render({&layer}, s, nullptr, GisRenderPass::Layer);
        struct Case {
            double x, y;
            TGIS_Color want;
            const char* why;
        } cases[] = {
            {30, 30, kGreen, "the second section over the first"},
            {120, 120, kGreen, "the second section over an own shape of the first pass"},
            {175, 175, kGreen, "the second section over a later shape of the first"},
            {220, 220, kRed, "a later shape of the first section over the own one"},
            {280, 280, kBlue, "own parameters"},
            {350, 350, kWhite, "hidden"},
            {labelAt.X, labelAt.Y, kBlack, "the label over the later section"},
        };
        // At (220, 220) the first pass laid blue, then b's red, and b's code 1 keeps it out of the
        // second section. At (175, 175) a lies there too and its code 2 brings it into the second
        // section, so green ends on top.
        for (const Case& c : cases)
            EXPECT_TRUE(near(at(img, s.View, c.x, c.y), c.want)) << c.why << ", " << threads << " threads";
    }
}

// Settings read from a field give each shape its own look, also where every
// other shape of the layer shares one.
TEST(GisRenderJob, LooksFromAFieldStayPerShape)
{
    TGIS_LayerVector layer;
    layer.AddField(QStringLiteral("CLR"), TGIS_FieldType::String);
    TGIS_ParamsSectionVector& sec = layer.ParamsList().Current();
    ASSERT_TRUE(sec.SetAsText(QStringLiteral("Area.Color"), QStringLiteral("FIELD:CLR")));
    ASSERT_TRUE(sec.SetAsText(QStringLiteral("Line.Color"), QStringLiteral("FIELD:CLR")));
    ASSERT_TRUE(sec.SetAsText(QStringLiteral("Line.Width"), QStringLiteral("SIZE:6px")));
    // The field holds a colour as a decimal number. The mask keeps the low 24 bits and drops
    // whatever the type carries above them.
    const QString red = QString::number(kRed & 0xFFFFFF), blue = QString::number(kBlue & 0xFFFFFF);
    addBox(layer, 10, 10, 80, 80)->SetField(QStringLiteral("CLR"), red);
    addBox(layer, 110, 10, 80, 80)->SetField(QStringLiteral("CLR"), blue);
    addLine(layer, {{10, 200}, {190, 200}})->SetField(QStringLiteral("CLR"), red);
    addLine(layer, {{210, 200}, {390, 200}})->SetField(QStringLiteral("CLR"), blue);
    // Set after the first shapes were added but before drawing; the section is read when the job
    // is made, so the order doesn't matter.
    ASSERT_TRUE(sec.SetAsText(QStringLiteral("Marker.Color"), QStringLiteral("FIELD:CLR")));
    ASSERT_TRUE(sec.SetAsText(QStringLiteral("Marker.Size"), QStringLiteral("SIZE:20px")));
    addPoint(layer, 50, 300)->SetField(QStringLiteral("CLR"), red);
    addPoint(layer, 150, 300)->SetField(QStringLiteral("CLR"), blue);
    // These two never set CLR. Their own parameters replace the colour from the field with a fixed
    // one, and two different colours show that neither takes over the other's look.
    TGIS_Shape* shared = addBox(layer, 210, 10, 80, 80);
    shared->Params().Area.Color = kGreen;
    TGIS_Shape* sharedToo = addBox(layer, 310, 10, 80, 80);
    sharedToo->Params().Area.Color = kBlack;

    const GisRenderSettings s = onePixelPerUnit();
    const QImage img = render({&layer}, s);
    EXPECT_TRUE(near(at(img, s.View, 50, 50), kRed));
    EXPECT_TRUE(near(at(img, s.View, 150, 50), kBlue));
    EXPECT_TRUE(near(at(img, s.View, 100, 200), kRed));
    EXPECT_TRUE(near(at(img, s.View, 300, 200), kBlue));
    EXPECT_TRUE(near(at(img, s.View, 50, 300), kRed));
    EXPECT_TRUE(near(at(img, s.View, 150, 300), kBlue));
    EXPECT_TRUE(near(at(img, s.View, 250, 50), kGreen));
    EXPECT_TRUE(near(at(img, s.View, 350, 50), kBlack));
}

TEST(GisRenderJob, BadSectionQueryIsReportedOnceAndTheRestDraws)
{
    TGIS_LayerVector layer;
    layer.SetName(QStringLiteral("roads"));
    layer.AddField(QStringLiteral("CODE"), TGIS_FieldType::Number);
    // The first section has no query and so matches the box, which has to be drawn whatever is
    // wrong with the sections after it.
    layer.ParamsList().Current().Area.Color = kRed;
    TGIS_ParamsSectionVector& bad = layer.ParamsList().Add();
    bad.Query = QStringLiteral("CODE = = 1");
    TGIS_ParamsSectionVector& missing = layer.ParamsList().Add();
    // Well formed but naming a field the layer lacks, so it fails at binding, while the section
    // before it fails in parsing.
    missing.Query = QStringLiteral("NOSUCH = 1");
    addBox(layer, 10, 10, 80, 80);
    const GisRenderSettings s = onePixelPerUnit();
    QList<TGIS_RenderError> errors;
    // The layer is passed twice on purpose, to show that drawing it again doesn't repeat its
    // error.
    const QImage img = render({&layer, &layer}, s, &errors);
    EXPECT_TRUE(near(at(img, s.View, 50, 50), kRed));
    ASSERT_EQ(errors.size(), 1) << "one entry per layer and message, however often it is drawn";
    EXPECT_EQ(errors[0].Layer, QStringLiteral("roads"));
    // The single message names both faulty sections by their place in the list, counted from 1.
    EXPECT_TRUE(errors[0].Message.contains(QStringLiteral("2")));
    EXPECT_TRUE(errors[0].Message.contains(QStringLiteral("3")));
}

// Goes through the highlight in steps that build on each other: the settings changed for one
// drawing stay in force for the next.
TEST(GisRenderJob, SelectionHighlightAndTransparency)
{
    TGIS_LayerVector layer;
    layer.ParamsList().Current().Area.Color = kBlue;
    layer.ParamsList().Current().Area.OutlineStyle = TGIS_PenStyle::Clear;
    addBox(layer, 10, 10, 80, 80)->SetSelected(true);
    addBox(layer, 110, 10, 80, 80);
    GisRenderSettings s = onePixelPerUnit();
    s.Selection.Color = kRed;
    // The value works as an opacity in percent: 100 covers the shape completely, 50 mixes it half
    // and half.
    s.Selection.Transparency = 100;
    s.Selection.Width = 4;

    QImage img = render({&layer}, s);
    EXPECT_TRUE(near(at(img, s.View, 50, 50), kRed));
    EXPECT_TRUE(near(at(img, s.View, 150, 50), kBlue));

    s.Selection.OutlineOnly = true;
    img = render({&layer}, s);
    EXPECT_TRUE(near(at(img, s.View, 50, 50), kBlue));
    // Just inside the left edge at x = 10, so within the 4-pixel highlight outline, while the
    // middle of the box stays blue.
    EXPECT_TRUE(near(at(img, s.View, 10.5, 50), kRed));

    s.Selection.OutlineOnly = false;
    s.Selection.Transparency = 50;
    img = render({&layer}, s);
    const QColor half = at(img, s.View, 50, 50);
    // Red at half strength over blue gives about 128 in both channels.
    EXPECT_NEAR(half.red(), 128, 20);
    EXPECT_NEAR(half.blue(), 128, 20);

    // The layer's own transparency lays it over the background.
    layer.SetTransparency(50);
    img = render({&layer}, s, nullptr, GisRenderPass::Layer);
    // Sampled on the box that isn't selected, so no highlight mixes in. Blue at half strength over
    // white gives about (128, 128, 255).
    const QColor faded = at(img, s.View, 150, 50);
    EXPECT_NEAR(faded.red(), 128, 20);
    EXPECT_NEAR(faded.blue(), 255, 10);
}

// Writes the same small picture in three formats, each with a world file beside it, and checks
// both the extent and where the halves land on the map.
TEST(GisRenderJob, RasterPlacedByItsWorldFile)
{
    QTemporaryDir dir;
    struct Case {
        const char* image;
        // The world file's suffix is the first and last letter of the image's suffix followed by
        // "w".
        const char* world;
    } cases[] = {{"sheet.png", "sheet.pgw"}, {"photo.jpg", "photo.jgw"}, {"scan.tif", "scan.tfw"}};
    for (const Case& c : cases) {
        // 20 x 10 pixels: left half red, right half blue; 5 map units per pixel,
        // upper-left corner at (100, 300): the image covers (100, 250)-(200, 300).
        QImage src(20, 10, QImage::Format_RGB32);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x)
                src.setPixelColor(x, y, x < 10 ? QColor(255, 0, 0) : QColor(0, 0, 255));
        const QString path = dir.filePath(QString::fromLatin1(c.image));
        const bool tiff = path.endsWith(QLatin1String(".tif"));
        // Quality 100 keeps JPEG losses within the colour tolerance. With no format given, save()
        // goes by the suffix.
        ASSERT_TRUE(tiff ? writeTiff(path, src) : src.save(path, nullptr, 100)) << c.image;
        QFile w(dir.filePath(QString::fromLatin1(c.world)));
        ASSERT_TRUE(w.open(QIODevice::WriteOnly));
        // Centres of the corner pixel, as world files give them.
        w.write("5.0\r\n0.0\r\n0.0\r\n-5.0\r\n102.5\r\n297.5\r\n");
        // Closed before the layer is opened, so the buffered text is on disk when it is read.
        w.close();

        TGIS_LayerPixel layer;
        layer.SetPath(path);
        ASSERT_TRUE(layer.Open()) << layer.LastError().toStdString();
        // The file gives the centre of the corner pixel, so half a pixel is taken off: 102.5 - 2.5
        // = 100 and 297.5 + 2.5 = 300. Twenty pixels of 5 units lead to x = 200, and ten lead down
        // to y = 250.
        EXPECT_EQ(layer.Extent(), TGIS_Extent(100, 250, 200, 300)) << c.image;
        const GisRenderSettings s = onePixelPerUnit();
        QImage img = render({&layer}, s);
        EXPECT_TRUE(near(at(img, s.View, 125, 275), kRed)) << c.image;
        EXPECT_TRUE(near(at(img, s.View, 175, 275), kBlue)) << c.image;
        // One point above the picture and one to its left must stay background, which catches an
        // image that is shifted or stretched.
        EXPECT_TRUE(near(at(img, s.View, 150, 320), kWhite)) << c.image;
        EXPECT_TRUE(near(at(img, s.View, 90, 275), kWhite)) << c.image;

        layer.SetTransparency(50);
        img = render({&layer}, s);
        const QColor faded = at(img, s.View, 125, 275);
        // Half red over white is about (255, 128, 128): the green channel shows the fading, while
        // red stays full.
        EXPECT_NEAR(faded.green(), 128, 25) << c.image;
        EXPECT_NEAR(faded.red(), 255, 25) << c.image;
    }
    // The class name follows from the path alone, in capitals too; no such file is opened here.
    EXPECT_EQ([] {
        TGIS_LayerPixel l;
        l.SetPath(QStringLiteral("a.JPG"));
        return l.ClassName();
    }(), QStringLiteral("TGIS_LayerJPG"));
}

TEST(GisRenderJob, RasterThatCannotBeReadIsAnErrorNotACrash)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.png"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not an image at all");
    f.close();
    TGIS_LayerPixel layer;
    layer.SetPath(path);
    EXPECT_FALSE(layer.Open());
    EXPECT_FALSE(layer.LastError().isEmpty());
    layer.SetPath(dir.filePath(QStringLiteral("missing.png")));
    EXPECT_FALSE(layer.Open());

    // A file that goes away after opening: the job reports it.
    QImage(4, 4, QImage::Format_RGB32).save(path);
    // The same object is used again after two failed openings, which must not keep it from opening
    // a good file.
    layer.SetPath(path);
    ASSERT_TRUE(layer.Open());
    // Removed between opening and drawing, so the failure can first appear while the job draws. It
    // has to end up in the error list.
    QFile::remove(path);
    QList<TGIS_RenderError> errors;
    render({&layer}, onePixelPerUnit(), &errors);
    EXPECT_EQ(errors.size(), 1);
}

TEST(GisRenderJob, ReprojectsLayersIntoTheMapSystem)
{
    auto plane = TGIS_CSFactory::ByEPSG(6677); // JGD2011 / Japan Plane Rectangular CS IX
    auto geo = TGIS_CSFactory::ByEPSG(6668);   // JGD2011 geographic
    // The definitions come from the installed PROJ data, so a system without them skips the test
    // and doesn't fail it.
    if (!plane || !geo)
        GTEST_SKIP() << "PROJ database without the Japanese systems";
    TGIS_LayerVector layer;
    layer.SetCS(geo);
    layer.ParamsList().Current().Marker.Color = kBlue;
    layer.ParamsList().Current().Marker.Size = TGIS_ParamSize::FromInt(-10);
    addPoint(layer, 139.8333333, 36.0); // the system's origin
    GisRenderSettings s;
    s.CS = plane;
    // The view is centred on (0, 0) of the plane system. The point is that system's origin, so
    // after reprojection it must land in the middle of the image, at pixel (200, 200).
    s.View = GisViewport(QSize(kSize, kSize), TGIS_Point(0, 0), 1.0);
    const QImage img = render({&layer}, s);
    EXPECT_TRUE(near(img.pixelColor(200, 200), kBlue));
    EXPECT_TRUE(near(img.pixelColor(100, 100), kWhite));
}

TEST(GisRenderJob, CancelledJobStopsAndSaysSo)
{
    TGIS_LayerVector layer;
    layer.ParamsList().Current().Area.Color = kRed;
    addBox(layer, 10, 10, 80, 80);
    GisRenderJob job(onePixelPerUnit());
    job.AddLayer(layer);
    // Set before the job starts, so drawing has to stop at once. The result still carries an
    // image, showing background where the box would be.
    std::atomic<bool> cancel{true};
    const GisRenderResult r = job.Render(&cancel);
    EXPECT_TRUE(r.Cancelled);
    EXPECT_TRUE(near(r.Image.pixelColor(50, 350), kWhite));

    // The same job runs again, in a worker, after the layer changed: it drew a snapshot.
    auto shared = std::make_shared<GisRenderJob>(onePixelPerUnit());
    shared->AddLayer(layer);
    layer.ParamsList().Current().Area.Color = kBlue;
    // Recoloured and moved after AddLayer. The picture must still show the red box at its old
    // place and nothing at the new one, around pixel (250, 350).
    layer.ShapeAt(0)->Move(200, 0);
    QFuture<GisRenderResult> f = GisRenderJob::Start(shared, std::make_shared<std::atomic<bool>>(false));
    // Waits for the worker to finish.
    const GisRenderResult done = f.result();
    EXPECT_FALSE(done.Cancelled);
    EXPECT_TRUE(near(done.Image.pixelColor(50, 350), kRed));
    EXPECT_TRUE(near(done.Image.pixelColor(250, 350), kWhite));
}

TEST(GisViewport, ConversionsRoundTripUnderRotation)
{
    GisViewport v(QSize(300, 200), TGIS_Point(1000, 2000), 2.5, 0.6);
    // Two opposite corners and a fractional position, since an error in the rotation would show
    // most away from the centre.
    for (const QPointF& p : {QPointF(0, 0), QPointF(300, 200), QPointF(17.5, 123.25)}) {
        const QPointF back = v.MapToPixel(v.PixelToMap(p));
        EXPECT_NEAR(back.x(), p.x(), 1e-9);
        EXPECT_NEAR(back.y(), p.y(), 1e-9);
    }
    EXPECT_NEAR(v.MapToPixel({1000, 2000}).x(), 150, 1e-9);
    // Counter-clockwise: a point east of the centre moves up the screen.
    EXPECT_LT(v.MapToPixel({1010, 2000}).y(), 100);

    GisViewport fit(QSize(400, 200), TGIS_Point(), 1.0);
    fit.FitExtent(TGIS_Extent(0, 0, 100, 100));
    // The tighter side decides: 400 / 100 = 4 across but 200 / 100 = 2 down, so the zoom is 2. The
    // view is then 200 units wide, which is why its extent runs from -50 to 150.
    EXPECT_DOUBLE_EQ(fit.Zoom(), 2.0);
    EXPECT_EQ(fit.Center(), TGIS_Point(50, 50));
    EXPECT_EQ(fit.UnrotatedExtent(), TGIS_Extent(-50, 0, 150, 100));

    // Moving a cached image: a pixel of the old grid lands where its map point now is.
    const GisViewport before(QSize(100, 100), TGIS_Point(50, 50), 1.0);
    const GisViewport after(QSize(100, 100), TGIS_Point(60, 40), 2.0, 0.3);
    // The direct transform must agree with going through the map. Pixel (20, 30) of the old view
    // is map point (20, 70), and that point is then placed in the new view.
    const QPointF moved = after.PixelTransformFrom(before).map(QPointF(20, 30));
    const QPointF want = after.MapToPixel(before.PixelToMap(QPointF(20, 30)));
    EXPECT_NEAR(moved.x(), want.x(), 1e-9);
    EXPECT_NEAR(moved.y(), want.y(), 1e-9);
}

TEST(GisRenderJob, LabelBoxFillAndFrame)
{
    TGIS_LayerVector layer;
    TGIS_ParamsSectionVector& sec = layer.ParamsList().Current();
    sec.Marker.Size = TGIS_ParamSize::FromInt(0);
    sec.Labels.Value = QStringLiteral("地名");
    sec.Labels.FontColor = kBlack;
    sec.Labels.Color = kGreen;
    sec.Labels.OutlineColor = kRed;
    ASSERT_TRUE(sec.SetLabelsFontSizeAsText(QStringLiteral("SIZE:20pt")));
    addPoint(layer, 100, 200);
    const GisRenderSettings s = onePixelPerUnit();
    // Draws the layer anew on each call, so it sees changes made to the section in between. Just a
    // window around the label at pixel (100, 200) is counted.
    auto count = [&](TGIS_Color c) {
        const QImage img = render({&layer}, s);
        int n = 0;
        for (int y = 150; y < 250; ++y)
            for (int x = 90; x < 220; ++x)
                n += near(img.pixelColor(x, y), c, 30);
        return n;
    };
    EXPECT_EQ(count(kGreen), 0) << "no box by default";
    // The box colour was set from the start; it is the pattern that turns the box on.
    layer.ParamsList().Current().Labels.Pattern = TGIS_BrushStyle::Solid;
    EXPECT_GT(count(kGreen), 500) << "the box behind the text";
    EXPECT_EQ(count(kRed), 0) << "no frame without a width";
    ASSERT_TRUE(layer.ParamsList().Current().SetAsText(QStringLiteral("Labels.OutlineWidth"), QStringLiteral("SIZE:2px")));
    EXPECT_GT(count(kRed), 100) << "the frame";
}

// A width of RENDERER takes its size from the section's Render settings, by the value of the
// expression. Lines lie 40 units apart, and their thickness is counted in the column at x = 200.
TEST(GisRenderJob, RendererSizesStepThroughTheZones)
{
    TGIS_LayerVector layer;
    layer.AddField(QStringLiteral("ORDER"), TGIS_FieldType::Number, 10);
    TGIS_ParamsSectionVector& sec = layer.ParamsList().Current();
    ASSERT_TRUE(sec.SetAsText(QStringLiteral("Line.Width"), QStringLiteral("RENDERER")));
    sec.Line.Color = kBlue;
    sec.Render.Expression = QStringLiteral("ORDER");
    sec.Render.MinVal = 1;
    sec.Render.MaxVal = 5;
    // Four zones over the range 1 to 5 are one unit wide each, and the sizes go from 2 to 8 in
    // three steps of 2. A value of 3 lies in the third zone and gives 2 + 2 * 2 = 6 pixels.
    sec.Render.Zones = 4;
    sec.Render.StartSize = TGIS_ParamSize::FromInt(-2);
    sec.Render.EndSize = TGIS_ParamSize::FromInt(-8);
    // The upper end, 5, belongs to the last zone. Values beyond the range take the nearest end's
    // size: 9 gives 8 pixels and -3 gives 2.
    const struct {
        double order;
        int pixels;
    } cases[] = {{1, 2}, {2, 4}, {3, 6}, {4, 8}, {5, 8}, {9, 8}, {-3, 2}};
    double y = 20;
    for (const auto& c : cases) {
        addLine(layer, {{50, y}, {350, y}})->SetField(QStringLiteral("ORDER"), c.order);
        y += 40;
    }
    addLine(layer, {{50, y}, {350, y}}); // no value: the start size
    const GisRenderSettings s = onePixelPerUnit();
    const QImage img = render({&layer}, s);
    // Walks the same rows again from the top, so the step of 40 must match the one used when the
    // lines were added.
    y = 20;
    for (const auto& c : cases) {
        const int px = int(s.View.MapToPixel({200, y}).x());
        const int py0 = int(s.View.MapToPixel({200, y}).y());
        int blue = 0;
        for (int py = py0 - 15; py <= py0 + 15; ++py)
            blue += near(img.pixelColor(px, py), kBlue, 90);
        EXPECT_NEAR(blue, c.pixels, 1) << "order " << c.order;
        y += 40;
    }
    int blue = 0;
    const QPointF last = s.View.MapToPixel({200, y});
    for (int py = int(last.y()) - 15; py <= int(last.y()) + 15; ++py)
        blue += near(img.pixelColor(int(last.x()), py), kBlue, 90);
    EXPECT_NEAR(blue, 2, 1);
}

TEST(GisRenderJob, PictureSymbolsForMarkersAndAreas)
{
    QTemporaryDir tmp;
    // A picture: left half red, right half green (a turn shows where they went).
    QImage pic(20, 20, QImage::Format_ARGB32);
    pic.fill(QColor(0, 160, 0));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 10; ++x)
            pic.setPixelColor(x, y, QColor(255, 0, 0));
    ASSERT_TRUE(pic.save(tmp.filePath(QStringLiteral("sym.png"))));
    QImage tile(8, 8, QImage::Format_ARGB32);
    tile.fill(QColor(0, 0, 255));
    ASSERT_TRUE(tile.save(tmp.filePath(QStringLiteral("tile.png"))));

    TGIS_LayerVector points;
    // Nothing is read from this path; it just gives the folder in which a bare symbol name is
    // looked up.
    points.SetPath(tmp.filePath(QStringLiteral("points.shp"))); // the symbol is found beside it
    points.AddField(QStringLiteral("ANGLE"), TGIS_FieldType::Float);
    TGIS_ParamsSectionVector& ps = points.ParamsList().Current();
    ps.Marker.Symbol = QStringLiteral("sym.png");
    ps.Marker.Style = TGIS_MarkerStyle::Circle;
    ps.Marker.Color = kBlack;
    ps.Marker.Size = TGIS_ParamSize::FromInt(-40);
    ASSERT_TRUE(ps.SetMarkerSymbolRotateAsText(QStringLiteral("FIELD:ANGLE:1 deg")));
    addPoint(points, 100, 300)->SetField(QStringLiteral("ANGLE"), 0.0);
    addPoint(points, 300, 300)->SetField(QStringLiteral("ANGLE"), 180.0);

    TGIS_LayerVector areas;
    // This layer has no path of its own, so its symbol is named by a full path.
    areas.ParamsList().Current().Area.Symbol = tmp.filePath(QStringLiteral("tile.png"));
    // If the tile weren't used, the red fill would show in place of the blue.
    areas.ParamsList().Current().Area.Color = kRed;
    addBox(areas, 50, 50, 100, 100);

    const GisRenderSettings s = onePixelPerUnit();
    QList<TGIS_RenderError> errors;
    const QImage img = render({&points, &areas}, s, &errors);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(near(at(img, s.View, 90, 300), kRed)) << "the picture upright";
    EXPECT_TRUE(near(at(img, s.View, 110, 300), kGreen));
    // Half a turn swaps the halves, so green is now on the left.
    EXPECT_TRUE(near(at(img, s.View, 290, 300), kGreen)) << "turned half round";
    EXPECT_TRUE(near(at(img, s.View, 310, 300), kRed));
    // The point is 17 units off both ways, about 24 from the centre. That is outside a circle of
    // radius 20 but inside the 40-pixel square of the picture.
    EXPECT_TRUE(near(at(img, s.View, 117, 317), kGreen)) << "a corner of the picture, outside the circle marker";
    EXPECT_TRUE(near(at(img, s.View, 100, 100), kBlue)) << "the area tiled with its picture";

    // With the file not found, the marker falls back to its style and colour, the black circle,
    // and the missing name must appear in the one error reported.
    points.ParamsList().Current().Marker.Symbol = QStringLiteral("missing.png");
    const QImage plain = render({&points}, s, &errors);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].Message.contains(QStringLiteral("missing.png")));
    EXPECT_TRUE(near(at(plain, s.View, 100, 300), kBlack)) << "the plain marker instead";
}
