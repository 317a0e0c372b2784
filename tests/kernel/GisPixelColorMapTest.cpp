// Grid colours: zone texts, the named ramps, classifications and the painted
// image (zones first, ramp, no-data, shadow).
#include "kernel/GisPixelColorMap.h"

#include <gtest/gtest.h>

#include <cmath>

// Each text that parses is also written with GisPixelZoneText and parsed again. The second result
// is compared as a value, so the written text may differ in form from the text first read.
TEST(GisPixelColorMap, ZoneTextsReadAndWriteBack)
{
    struct Case {
        const char* text;
        bool ok;
        double min, max;
        QRgb color;
        const char* legend;
    };
    // The second row gives 12.5 before 3 and expects Min 3 and Max 12.5, so limits are put in
    // order. The third has a colour of three parts, which gets alpha 255, and a legend that keeps
    // its own comma. The last three fail on a limit that is no number, a channel of 300 and
    // missing parts.
    const Case cases[] = {
        {"1,1,48:18:59:255,1", true, 1, 1, qRgba(48, 18, 59, 255), "1"},
        {"12.5,3,165:15:21:255,3-12.5", true, 3, 12.5, qRgba(165, 15, 21, 255), "3-12.5"},
        {"0,10,1:2:3,低い,平ら", true, 0, 10, qRgba(1, 2, 3, 255), "低い,平ら"},
        {"a,1,1:2:3:4,x", false, 0, 0, 0, ""},
        {"1,2,1:2:300:4,x", false, 0, 0, 0, ""},
        {"1,2", false, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto z = GisParsePixelZone(QString::fromUtf8(c.text));
        ASSERT_EQ(bool(z), c.ok);
        if (!z)
            continue;
        EXPECT_EQ(z->Min, c.min);
        EXPECT_EQ(z->Max, c.max);
        EXPECT_EQ(z->Color.rgba(), c.color);
        EXPECT_EQ(z->Legend, QString::fromUtf8(c.legend));
        EXPECT_EQ(GisParsePixelZone(GisPixelZoneText(*z)), z);
    }
}

TEST(GisPixelColorMap, RampsAndClassifications)
{
    // The last name repeats the first in lower case, so the lookup must ignore case.
    for (const char* name : {"YellowGreen", "Bathymetry2", "UniquePastel", "Unique", "yellowgreen"})
        EXPECT_TRUE(GisColorRamp(QString::fromLatin1(name))) << name;
    EXPECT_FALSE(GisColorRamp(QStringLiteral("Rainbow")));
    const TGIS_ColorRamp& yg = *GisColorRamp(QStringLiteral("YellowGreen"));
    EXPECT_EQ(GisRampColor(yg, 0.0), yg.Stops.front());
    EXPECT_EQ(GisRampColor(yg, 1.0), yg.Stops.back());
    // A position beyond 1 is held at the last stop.
    EXPECT_EQ(GisRampColor(yg, 7.0), yg.Stops.back());
    // Discrete ramps give their colours in turn.
    const TGIS_ColorRamp& pastel = *GisColorRamp(QStringLiteral("UniquePastel"));
    // Two colours more than the ramp has stops makes the index Stops.size() valid, and that colour
    // must be the first stop again.
    const auto many = GisRampColors(pastel, int(pastel.Stops.size()) + 2);
    EXPECT_EQ(many[pastel.Stops.size()], pastel.Stops[0]);

    // Of the eleven values -1 is no-data and 255 stands twice, which leaves nine distinct ones.
    const std::vector<float> values{0, 1, 3, 7, 15, 31, 63, 127, 255, -1, 255};
    const TGIS_GridStatistics st = GisGridStatistics(values, -1.0f);
    EXPECT_EQ(st.Min, 0);
    EXPECT_EQ(st.Max, 255);
    EXPECT_EQ(st.Distinct.size(), 9u);
    // With more distinct values than the limit of 4 the list comes back empty, not cut to its
    // first four.
    EXPECT_TRUE(GisGridStatistics(values, -1.0f, 4).Distinct.empty());

    // Geometrical intervals from 0 (shifted to 1): 1, 3, 9, 27, 81, 256 less one.
    const auto geo = GisClassifyGeometrical(st, 4, *GisColorRamp(QStringLiteral("Bathymetry2")));
    ASSERT_EQ(geo.size(), 4u);
    EXPECT_EQ(geo.front().Min, 0);
    EXPECT_EQ(geo.back().Max, 255);
    // Four classes over 1 to 256 give a factor of 256^0.25 = 4, so the edges are 0, 3, 15, 63 and
    // 255. One is added back before dividing because the ratio holds only for the shifted values.
    for (size_t i = 1; i < geo.size(); ++i) {
        EXPECT_DOUBLE_EQ(geo[i].Min, geo[i - 1].Max);
        EXPECT_NEAR((geo[i].Max + 1) / (geo[i].Min + 1), std::pow(256.0, 0.25), 1e-9);
    }
    const auto unique = GisClassifyUnique(st, pastel);
    ASSERT_EQ(unique.size(), 9u);
    // The distinct values are in rising order, so index 3 is 7, and a unique class has that value
    // as both limits.
    EXPECT_EQ(unique[3].Min, 7);
    EXPECT_EQ(unique[3].Max, 7);
    EXPECT_EQ(unique[3].Color, pastel.Stops[3]);
}

TEST(GisPixelColorMap, PaintTakesZonesThenTheRampAndLeavesNoDataOut)
{
    TGIS_PixelColorMap map;
    map.GenerateRampEx(*GisColorRamp(QStringLiteral("YellowGreen")), 0, 10);
    // A zone of no width matches exactly 5. The ramp also covers 5, so red there proves that zones
    // are asked first.
    map.Zones.push_back({5, 5, QColor(255, 0, 0), QStringLiteral("five")});
    const std::vector<double> values{0, 5, 10, -9999, 20, 2.5};
    QImage img = map.Paint(values, 3, 2, -9999, true, 1, 1);
    ASSERT_EQ(img.size(), QSize(3, 2));
    const TGIS_ColorRamp& yg = *GisColorRamp(QStringLiteral("YellowGreen"));
    EXPECT_EQ(img.pixel(0, 0), yg.Stops.front().rgba());
    EXPECT_EQ(img.pixel(1, 0), qRgba(255, 0, 0, 255)); // the zone wins over the ramp
    EXPECT_EQ(img.pixel(2, 0), yg.Stops.back().rgba());
    EXPECT_EQ(qAlpha(img.pixel(0, 1)), 0);              // no-data
    EXPECT_EQ(qAlpha(img.pixel(1, 1)), 0);              // outside the ramp's range
    EXPECT_EQ(img.pixel(2, 1), GisRampColor(yg, 0.25).rgba());

    // Many zones in order are found by halving as well as one by one.
    TGIS_PixelColorMap classes;
    // Zone i runs from i to i + 1 with red equal to i, so the colour found tells which zone
    // answered.
    for (int i = 0; i < 50; ++i)
        classes.Zones.push_back({double(i), double(i + 1), QColor(i, 0, 0), QString()});
    EXPECT_EQ(classes.ColorOf(10.5), QColor(10, 0, 0).rgba());
    EXPECT_EQ(classes.ColorOf(11.0), QColor(10, 0, 0).rgba()); // a shared edge: the lower class
    EXPECT_EQ(classes.ColorOf(50.0), QColor(49, 0, 0).rgba());
    EXPECT_EQ(qAlpha(classes.ColorOf(51.0)), 0);
}

TEST(GisPixelColorMap, GridShadowDarkensSlopesFacingAwayFromTheLight)
{
    // A ridge along the middle column: its west side faces the north-west light, its east side not.
    const int w = 9, h = 5;
    // Heights rise from 0 at column 0 to 40 at column 4 and fall back to 0. Columns 2 and 6 are
    // both 20 high and equally steep, so only the facing can make their shades differ.
    std::vector<double> values(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            values[size_t(y) * w + x] = 10.0 * (4 - std::abs(x - 4));
    TGIS_PixelColorMap map;
    map.Zones.push_back({-1000, 1000, QColor(200, 200, 200), QString()});
    const QImage flat = map.Paint(values, w, h, 0, false, 1, 1);
    map.GridShadow = true;
    const QImage shaded = map.Paint(values, w, h, 0, false, 1, 1);
    EXPECT_EQ(qRed(flat.pixel(2, 2)), 200);
    EXPECT_GT(qRed(shaded.pixel(2, 2)), qRed(shaded.pixel(6, 2)));
    // Shading may darken the zone's colour but not lift it above 200.
    EXPECT_LE(qRed(shaded.pixel(2, 2)), 200);
}
