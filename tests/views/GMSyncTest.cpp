// Web-map synchronisation without a browser: the macro lines a page position
// sends, the pick mode's conversions and the scripts put into the page.

#include "views/GMSync.h"

#include "kernel/GisTypes.h"
#include "shared/vrlatlon.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// The page gives latitude first while the command wants X,Y, so the two values change places.
// Blanks around them are dropped, and 151 stays 151 without added decimals.
TEST(WebMapPointCommands, LatLonModeClearsFirstAndKeepsFullPrecision)
{
    EXPECT_EQ(WebMapPointCommands(QStringLiteral("35.681236,139.767125"), 0, QString()),
              (QStringList{QStringLiteral("XYCLEAR"), QStringLiteral("XY@139.767125,35.681236")}));
    EXPECT_EQ(WebMapPointCommands(QStringLiteral(" -33.5 , 151 "), 0, QString()),
              (QStringList{QStringLiteral("XYCLEAR"), QStringLiteral("XY@151,-33.5")}));

    // The point passed in carries latitude in X and longitude in Y, the reverse of the map points
    // used further down.
    const auto plane = LatLonToProjected(2451, TGIS_Point3D(35.681236, 139.767125));
    ASSERT_TRUE(plane);
    const auto lines = WebMapPointCommands(QStringLiteral("35.681236,139.767125"), 1, QStringLiteral("2451"));
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 1); // no XYCLEAR in plane mode
    // Cuts off the three characters of "XY@" to leave the two numbers.
    const QStringList xy = lines->at(0).mid(3).split(u',');
    EXPECT_TRUE(lines->at(0).startsWith(QStringLiteral("XY@")));
    EXPECT_EQ(xy.value(0).toDouble(), plane->X); // exact: the shortest text reads back the same
    EXPECT_EQ(xy.value(1).toDouble(), plane->Y);

    // Empty text, a single value, words and a wrong separator all give no command list, so a bad
    // position does not even clear the old point. In plane mode a code that is not a number does
    // the same.
    for (const char* bad : {"", "35.6", "a,b", "35.6;139.7"})
        EXPECT_FALSE(WebMapPointCommands(QString::fromLatin1(bad), 0, QString())) << bad;
    EXPECT_FALSE(WebMapPointCommands(QStringLiteral("35.6,139.7"), 1, QStringLiteral("x")));
}

// The result holds latitude first, longitude second. Mode 0 only swaps X and Y, so it is compared
// exactly. Mode 1 converts back from the plane and may be off by 1e-8 degrees, about a millimetre
// on the ground.
TEST(GisPointToLatLng, ReadsLongitudeFromXOrConvertsFromThePlane)
{
    const auto ll = GisPointToLatLng(TGIS_Point(139.767125, 35.681236), 0, QString());
    ASSERT_TRUE(ll);
    EXPECT_EQ(ll->first, 35.681236);
    EXPECT_EQ(ll->second, 139.767125);

    const auto plane = LatLonToProjected(2451, TGIS_Point3D(35.681236, 139.767125));
    ASSERT_TRUE(plane);
    const auto back = GisPointToLatLng(TGIS_Point(plane->X, plane->Y), 1, QStringLiteral("2451"));
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->first, 35.681236, 1e-8);
    EXPECT_NEAR(back->second, 139.767125, 1e-8);
    EXPECT_FALSE(GisPointToLatLng(TGIS_Point(0, 0), 1, QStringLiteral("abc")));
}

TEST(WebMapScripts, TextsGoInAsJsonLiterals)
{
    EXPECT_EQ(GotoLatLngScript(35.681236, 139.767125), QStringLiteral("GotoLatLng(35.681236,139.767125);"));
    struct Case {
        QString address;
        QString script;
    };
    // Outer blanks are trimmed, and CR and LF each become a space, hence the two spaces in the
    // first result. Double quotes and backslashes are escaped, so the text cannot end its literal
    // early.
    const Case cases[] = {
        {QStringLiteral("  東京都\r\n千代田区 "), QStringLiteral("codeAddress(\"東京都  千代田区\")")},
        {QStringLiteral("O'Brien"), QStringLiteral("codeAddress(\"O'Brien\")")},
        {QStringLiteral("a\\'); alert(1); //"), QStringLiteral("codeAddress(\"a\\\\'); alert(1); //\")")},
        {QStringLiteral("\"quoted\""), QStringLiteral("codeAddress(\"\\\"quoted\\\"\")")},
        {QStringLiteral("line") + QChar(0x2028) + QStringLiteral("sep"), QStringLiteral("codeAddress(\"line sep\")")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CodeAddressScript(c.address), c.script) << c.address.toStdString();
    // Latitude and longitude go in as bare numbers once trimmed, while the zoom "x", which is not
    // a number, is quoted like the key.
    EXPECT_EQ(InitMapScript(QStringLiteral("k\"ey"), QStringLiteral("35.68"), QStringLiteral(" 139.76 "), QStringLiteral("x")),
              QStringLiteral("InitMap(\"k\\\"ey\",35.68,139.76,\"x\")"));
}

} // namespace
