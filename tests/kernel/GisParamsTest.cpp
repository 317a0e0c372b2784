/*
 * Checks, through GoogleTest, how style parameters turn into text and back, and how whole lists of
 * sections are saved and loaded. The first tests parse single values (sizes, colours, angles,
 * label templates) and compare both the parsed fields and the text they produce. The next drives a
 * section through string keys and a list through adding and deleting. The last three run lists
 * through the style file code, so they lean on the value parsing checked earlier. Each test builds
 * its own objects, so none depends on another having run first.
 */
#include "kernel/GisParams.h"
#include "kernel/GisStyleFile.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <numbers>

TEST(GisParams, SizeTexts)
{
    using U = TGIS_SizeUnit;
    // In rows with ok set to false the last three columns are only fillers, since the loop skips
    // them. Bare integers carry the unit in their sign: "100" is 100 twips, while "-10" is 10
    // pixels. Twips are therefore written back without a prefix, and "SIZE:3twips" returns as "3".
    // A bare fraction such as "1.5" is refused.
    const struct {
        const char* text;
        bool ok;
        double value;
        U unit;
        const char* back; // AsText of the result
    } cases[] = {
        {"SIZE:5pt", true, 5, U::Pt, "SIZE:5pt"},
        {"SIZE: 0.5m", true, 0.5, U::M, "SIZE:0.5m"},
        {"SIZE:25.0 mm", true, 25, U::Mm, "SIZE:25mm"},
        {"size:1PX", true, 1, U::Px, "SIZE:1px"},
        {"SIZE:2500mm", true, 2500, U::Mm, "SIZE:2500mm"},
        {"  SIZE : 3 twips ", false, 0, U::Twips, ""}, // the prefix is one word
        {"SIZE:3twips", true, 3, U::Twips, "3"},
        {"SIZE:10 dip", true, 10, U::Dip, "SIZE:10dip"},
        {"SIZE:1.5 km", true, 1.5, U::Km, "SIZE:1.5km"},
        {"100", true, 100, U::Twips, "100"},
        {"-10", true, 10, U::Px, "SIZE:10px"},
        {"SIZE:", false, 0, U::Twips, ""},
        {"SIZE:abc", false, 0, U::Twips, ""},
        {"SIZE:5furlong", false, 0, U::Twips, ""},
        {"SIZE:-5pt", false, 0, U::Twips, ""},
        {"SIZE:nan pt", false, 0, U::Twips, ""},
        {"1.5", false, 0, U::Twips, ""},
        {"", false, 0, U::Twips, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto s = TGIS_ParamSize::FromText(QString::fromLatin1(c.text));
        // The assertion ends the whole test on a mismatch, so the dereferences below are reached
        // only when a value exists. Rows that are expected to fail then leave through the
        // continue.
        ASSERT_EQ(bool(s), c.ok);
        if (!s)
            continue;
        EXPECT_DOUBLE_EQ(s->Value, c.value);
        EXPECT_EQ(s->Unit, c.unit);
        EXPECT_EQ(s->AsText(), QString::fromLatin1(c.back));
        // The written text may differ from the input but must mean the same: "-10" becomes
        // "SIZE:10px", which has to parse to an equal size again.
        EXPECT_EQ(TGIS_ParamSize::FromText(s->AsText()), s);
    }
    // A field-bound size keeps its field name and unit apart from the fixed value, and its text
    // comes back in the same form.
    const auto bound = TGIS_ParamSize::FromText(QStringLiteral("FIELD:H:1 m"));
    ASSERT_TRUE(bound);
    EXPECT_EQ(bound->Binding.Field, QStringLiteral("H"));
    EXPECT_EQ(bound->Binding.Unit, QStringLiteral("m"));
    EXPECT_EQ(bound->AsText(), QStringLiteral("FIELD:H:1 m"));
    EXPECT_TRUE(TGIS_ParamSize::FromText(QStringLiteral("renderer"))->FromRenderer);
    // The integer form also holds pixels as negatives, so the sign must survive the trip.
    EXPECT_EQ(TGIS_ParamSize::FromInt(-7).AsInt(), -7);
    EXPECT_DOUBLE_EQ(TGIS_ParamSize::FromText(QStringLiteral("SIZE:1in"))->ToPoints(), 72.0);
    // -96 means 96 pixels; at 96 pixels per inch that is one inch, or 72 points.
    EXPECT_DOUBLE_EQ(TGIS_ParamSize::FromInt(-96).ToPoints(96), 72.0);
    EXPECT_TRUE(TGIS_ParamSize::FromText(QStringLiteral("SIZE:5m"))->IsMapUnits());
    // Every metric unit is a ground distance; points, inches and twips stay on the screen.
    for (const char* ground : {"SIZE:25mm", "SIZE:2cm", "SIZE:1km", "SIZE:3ft"})
        EXPECT_TRUE(TGIS_ParamSize::FromText(QLatin1String(ground))->IsMapUnits()) << ground;
    // "300" has no prefix and so is twips, which places it among the screen sizes.
    for (const char* screen : {"SIZE:5pt", "SIZE:1in", "SIZE:4px", "SIZE:2dip", "300"})
        EXPECT_FALSE(TGIS_ParamSize::FromText(QLatin1String(screen))->IsMapUnits()) << screen;
    // This is the length of one unit, not of the whole size: the 1600 plays no part and a
    // millimetre gives 0.001.
    EXPECT_DOUBLE_EQ(TGIS_ParamSize::FromText(QStringLiteral("SIZE:1600.0 mm"))->UnitMetres(), 0.001);
    // A ground distance has no fixed length in points, so the conversion yields zero instead of
    // treating 25 mm as paper millimetres.
    EXPECT_DOUBLE_EQ(TGIS_ParamSize::FromText(QStringLiteral("SIZE:25mm"))->ToPoints(), 0.0);
}

TEST(GisParams, ColoursAnglesAndBindings)
{
    EXPECT_EQ(TGIS_ParamColor::FromText(QStringLiteral("ARGB:FF0000FF"))->Value, 0xFF0000FFu);
    EXPECT_EQ(TGIS_ParamColor::FromText(QStringLiteral("argb:80ff0000"))->AsText(), QStringLiteral("ARGB:80FF0000"));
    // The three parts are decimal red, green and blue, and alpha is filled in as opaque: 128
    // becomes 0x80, giving FF0080FF.
    EXPECT_EQ(TGIS_ParamColor::FromText(QStringLiteral("0:128:255"))->Value, 0xFF0080FFu);
    EXPECT_EQ(TGIS_ParamColor::FromText(QStringLiteral("FIELD:Color"))->Binding.Field, QStringLiteral("Color"));
    // These cover too few hex digits, a non-hex digit, a component above 255, a missing component,
    // a colour name and a binding with no field name.
    for (const char* bad : {"ARGB:12", "ARGB:GG0000FF", "300:0:0", "1:2", "red", "FIELD:"})
        EXPECT_FALSE(TGIS_ParamColor::FromText(QString::fromLatin1(bad))) << bad;

    const auto rot = TGIS_ParamAngle::FromText(QStringLiteral("FIELD:_ROTATE2:1 deg"));
    ASSERT_TRUE(rot);
    EXPECT_EQ(rot->Binding.Field, QStringLiteral("_ROTATE2"));
    EXPECT_DOUBLE_EQ(rot->Binding.Factor, 1.0);
    EXPECT_EQ(rot->Binding.Unit, QStringLiteral("deg"));
    EXPECT_EQ(rot->AsText(), QStringLiteral("FIELD:_ROTATE2:1 deg"));
    // Angles are held in radians. Only a "deg" suffix converts, so 45 deg becomes pi/4 while the
    // bare 0.5 below stays as it is.
    EXPECT_DOUBLE_EQ(TGIS_ParamAngle::FromText(QStringLiteral("45 deg"))->Radians, std::numbers::pi / 4);
    EXPECT_DOUBLE_EQ(TGIS_ParamAngle::FromText(QStringLiteral("0.5"))->Radians, 0.5);
    for (const double r : {0.0, 0.5, std::numbers::pi / 3, -2.0}) {
        TGIS_ParamAngle a;
        a.Radians = r;
        // The comparison is exact, not approximate, so AsText must write enough digits to restore
        // the same double, even for pi/3.
        EXPECT_EQ(TGIS_ParamAngle::FromText(a.AsText())->Radians, r) << a.AsText().toStdString();
    }
    EXPECT_FALSE(TGIS_ParamAngle::FromText(QStringLiteral("45 grad")));
    EXPECT_FALSE(TGIS_ParamAngle::FromText(QStringLiteral("FIELD:x:fast")));
}

TEST(GisParams, LabelTemplates)
{
    // Unknown names give a null string, which is why {MISSING} expands to nothing below.
    auto lookup = [](const QString& f) {
        return f == u"NAME" ? QStringLiteral("東京") : f == u"CODE" ? QStringLiteral("13") : QString();
    };
    EXPECT_EQ(TGIS_ParamsLabels::Expand(QStringLiteral("{NAME} ({CODE})"), lookup), QStringLiteral("東京 (13)"));
    // Doubled braces stand for literal ones, so NAME is not looked up here.
    EXPECT_EQ(TGIS_ParamsLabels::Expand(QStringLiteral("{{NAME}}"), lookup), QStringLiteral("{NAME}"));
    // Spaces inside the braces are not part of the field name.
    EXPECT_EQ(TGIS_ParamsLabels::Expand(QStringLiteral("{ NAME }x{MISSING}"), lookup), QStringLiteral("東京x"));
    // A brace that is never closed is left in the text as it stands.
    EXPECT_EQ(TGIS_ParamsLabels::Expand(QStringLiteral("open {NAME"), lookup), QStringLiteral("open {NAME"));
    // Field names are listed in order of first use and compared without regard to case, so {a}
    // adds nothing after {A}.
    EXPECT_EQ(TGIS_ParamsLabels::TemplateFields(QStringLiteral("{A}-{B}-{a}")),
              (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    TGIS_ParamsLabels l;
    l.SetField(QStringLiteral("_TEXT"));
    EXPECT_EQ(l.Value, QStringLiteral("{_TEXT}"));
    EXPECT_EQ(l.Field(), QStringLiteral("_TEXT"));
    // Field names a single field only when the template is exactly one placeholder; with two there
    // is no one answer and it returns an empty string.
    l.Value = QStringLiteral("{A}{B}");
    EXPECT_EQ(l.Field(), QString());
}

TEST(GisParams, SectionSettingsByKey)
{
    TGIS_ParamsSectionVector s;
    // Keys ignore case: the value set through "marker.size" is read further down through
    // "Marker.Size".
    EXPECT_TRUE(s.SetAsText(QStringLiteral("marker.size"), QStringLiteral("SIZE:5pt")));
    EXPECT_TRUE(s.SetMarkerSymbolRotateAsText(QStringLiteral("FIELD:_ROTATE2:1 deg")));
    EXPECT_TRUE(s.SetAsText(QStringLiteral("Labels.RotateAsText"), QStringLiteral("FIELD:_ROTATE2:1 deg")));
    EXPECT_TRUE(s.SetAsText(QStringLiteral("Labels.Field"), QStringLiteral("_TEXT")));
    EXPECT_TRUE(s.SetAsText(QStringLiteral("Marker.Style"), QStringLiteral("Circle")));
    // Enumerated settings accept a number as well as a name: "7" selects DiagCross, while
    // Marker.Style above is given by name.
    EXPECT_TRUE(s.SetAsText(QStringLiteral("Area.Pattern"), QStringLiteral("7")));
    EXPECT_EQ(s.Marker.Style, TGIS_MarkerStyle::Circle);
    EXPECT_EQ(s.Area.Pattern, TGIS_BrushStyle::DiagCross);
    EXPECT_EQ(s.Labels.Value, QStringLiteral("{_TEXT}"));
    EXPECT_EQ(s.GetAsText(QStringLiteral("Marker.Size")), QStringLiteral("SIZE:5pt"));
    // A value that does not read changes nothing.
    EXPECT_FALSE(s.SetLabelsFontSizeAsText(QStringLiteral("SIZE:big")));
    // Nothing in this test has set the font size, so 8 pt is the value a new section starts with.
    EXPECT_EQ(s.Labels.FontSize, TGIS_ParamSize::Of(8, TGIS_SizeUnit::Pt));
    EXPECT_FALSE(s.SetAsText(QStringLiteral("Marker.Style"), QStringLiteral("Star")));
    EXPECT_FALSE(s.SetAsText(QStringLiteral("Nope.Key"), QStringLiteral("1")));
    // Every key reads back what it writes.
    TGIS_ParamsSectionVector copy;
    // Walking Keys() brings a newly added key under test without an edit here. The copy starts
    // from defaults, so a key that reads or writes the wrong member shows up in the final
    // comparison only where s differs from those defaults.
    for (const QString& key : TGIS_ParamsSectionVector::Keys())
        EXPECT_TRUE(copy.SetAsText(key, s.GetAsText(key))) << key.toStdString();
    EXPECT_TRUE(copy == s);

    // A new list already holds one section, hence a count of 2 after one Add. Add also selects the
    // section it creates, and deleting index 0 moves the selection from 1 to 0 so that it stays on
    // "b".
    TGIS_ParamsList list;
    list.Current().Caption = QStringLiteral("a");
    list.Add().Caption = QStringLiteral("b");
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Selected(), 1);
    list.Delete(0);
    EXPECT_EQ(list.Selected(), 0);
    EXPECT_EQ(list.Current().Caption, QStringLiteral("b"));
    list.Delete(0);
    EXPECT_EQ(list.Count(), 1) << "the last section is reset, never removed";
}

TEST(GisStyleFile, RoundTripKeepsEverySetting)
{
    TGIS_ParamsList list;
    TGIS_ParamsSectionVector& a = list.Current();
    a.Caption = QStringLiteral("道路（国道）");
    // The query contains "=" and square brackets, which also mark keys and section names in the
    // style text, so the reader must not split or end a value on them.
    a.Query = QStringLiteral("NAME = 'A=B' AND [種別] IN (1, 2)");
    a.MinZoom = 0.002;
    // One third has no finite decimal form, so it exercises the precision of the written number.
    a.MaxScale = 1.0 / 3.0;
    a.Area.Color = GisColorFromRGB(10, 20, 30, 128);
    a.Area.OutlineWidth = *TGIS_ParamSize::FromText(QStringLiteral("SIZE:1pt"));
    a.Line.Width = TGIS_ParamSize::FromInt(-3);
    a.Marker.SymbolRotate = *TGIS_ParamAngle::FromText(QStringLiteral("FIELD:_ROTATE2:1 deg"));
    a.Marker.Symbol = QStringLiteral("LIBSVG:vrdmlin:500:1234");
    // Leading spaces, a line break, a backslash and a tab would be lost or misread in a format
    // with one key per line unless the writer escapes them.
    a.Labels.Value = QStringLiteral("  {名称}\n{CODE}\\x\t");
    a.Labels.Allocator = false;
    a.Labels.FontName = QStringLiteral("ＭＳ ゴシック");
    TGIS_ParamsSectionVector& b = list.Add();
    b.Caption = QString();
    b.Visible = false;
    b.Render.Expression = QStringLiteral("GIS_AREA");
    b.Render.Zones = 5;
    b.Ground = TGIS_3DGroundType::OnDem;
    // Add left the selection on the second section, so it is put back on the first before writing
    // and comparing.
    list.SetSelected(0);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("roads.shp.ttkstyle"));
    QString error;
    ASSERT_TRUE(GisWriteStyleFile(path, list, &error)) << error.toStdString();
    TGIS_ParamsList back;
    QStringList warnings;
    ASSERT_TRUE(GisReadStyleFile(path, back, &error, &warnings)) << error.toStdString();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    EXPECT_TRUE(back == list);
    EXPECT_EQ(back.Items(0).Labels.Value, a.Labels.Value);
    // Writing again gives the same bytes.
    EXPECT_EQ(GisFormatStyle(back), testsupport::readFile(path));

    // A layer caption rides in the header; a file without one gives none.
    QString caption = QStringLiteral("stale");
    // The caption starts as "stale" to show that the reader clears it when the header has none,
    // instead of leaving the caller's old text.
    ASSERT_TRUE(GisReadStyleFile(path, back, &error, nullptr, &caption));
    EXPECT_TRUE(caption.isEmpty());
    // The caption holds both the key separator and a carriage return, half of the line ending, and
    // must come back unchanged.
    ASSERT_TRUE(GisWriteStyleFile(path, list, &error, QStringLiteral("道路=幅員\r4m")));
    ASSERT_TRUE(GisReadStyleFile(path, back, &error, nullptr, &caption)) << error.toStdString();
    EXPECT_EQ(caption, QStringLiteral("道路=幅員\r4m"));
    EXPECT_TRUE(back == list);
}

TEST(GisStyleFile, ReadsTheSmartStyleXml)
{
    // The XML goes through the same GisParseStyle call as the keyed text, with no argument naming
    // the format, so the parser tells them apart by content.
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                           "<TatukGIS>\n  <Layer>\n    <Sections>\n"
                           "      <Section>\n        <Caption>点群_1</Caption>\n        <Visible>YES</Visible>\n"
                           "        <Ground>AboveZero</Ground>\n        <Marker>\n          <Size>SIZE:1pt</Size>\n"
                           "          <Color>ARGB:FFFF0000</Color>\n          <SmartSize>SIZE:1m</SmartSize>\n"
                           "        </Marker>\n        <MinScale>0.00100000</MinScale>\n"
                           "        <MaxScale>1.00000000</MaxScale>\n        <Active>YES</Active>\n      </Section>\n"
                           "      <Section>\n        <Caption>点群_2</Caption>\n        <Marker>\n"
                           "          <Color>FIELD:Color</Color>\n          <SmartSize>SIZE:2m</SmartSize>\n"
                           "        </Marker>\n        <MinScale>0</MinScale>\n        <MaxScale>0.00099900</MaxScale>\n"
                           "      </Section>\n    </Sections>\n  </Layer>\n</TatukGIS>\n";
    TGIS_ParamsList list;
    QString error;
    ASSERT_TRUE(GisParseStyle(xml, list, &error)) << error.toStdString();
    ASSERT_EQ(list.Count(), 2);
    const TGIS_ParamsSectionVector& s1 = list.Items(0);
    EXPECT_EQ(s1.Caption, QStringLiteral("点群_1"));
    EXPECT_EQ(s1.Marker.Size, TGIS_ParamSize::Of(1, TGIS_SizeUnit::Pt));
    EXPECT_EQ(s1.Marker.SmartSize, TGIS_ParamSize::Of(1, TGIS_SizeUnit::M));
    EXPECT_EQ(s1.Marker.Color.Value, 0xFFFF0000u);
    EXPECT_DOUBLE_EQ(s1.MinScale, 0.001);
    EXPECT_DOUBLE_EQ(s1.MaxScale, 1.0);
    EXPECT_EQ(list.Items(1).Marker.Color.Binding.Field, QStringLiteral("Color"));
    EXPECT_DOUBLE_EQ(list.Items(1).MaxScale, 0.000999);
    // Loading two sections leaves the first selected, unlike Add, which moves the selection to the
    // newest.
    EXPECT_EQ(list.Selected(), 0);
}

TEST(GisStyleFile, BadInputLeavesTheListAsItWas)
{
    TGIS_ParamsList list;
    list.Current().Caption = QStringLiteral("keep");
    // The explicit length on the second entry keeps its leading zero byte, which would otherwise
    // end the string at once and repeat the empty case.
    const QByteArray bad[] = {
        QByteArray(),
        QByteArray("\x00\xff\xfe garbage", 12),
        "[Section1]\r\nCaption=x\r\n",                      // no header
        "[TTKStyle]\r\n[Section1\r\nCaption=x\r\n",         // unterminated section name
        "[TTKStyle]\r\n[Section1]\r\nCaption x\r\n",        // no "="
        "<TatukGIS><Layer><Sections><Section><Caption>x",   // truncated XML
        "<TatukGIS><Layer></Layer></TatukGIS>",             // no sections
    };
    // One list serves all the inputs, so a parse that fails midway must not have touched it. The
    // truncated XML, for instance, has already opened a section and a caption. The error string is
    // new each time, so its text comes from the current input.
    for (const QByteArray& b : bad) {
        QString error;
        EXPECT_FALSE(GisParseStyle(b, list, &error)) << b.toStdString();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(list.Count(), 1);
        EXPECT_EQ(list.Current().Caption, QStringLiteral("keep"));
    }
    // Unreadable values are skipped with a warning; the rest applies.
    QStringList warnings;
    QString error;
    // Marker.Size=huge has an unreadable value and Foo is an unknown key, which makes the two
    // warnings; the caption between them is still applied and the parse succeeds.
    ASSERT_TRUE(GisParseStyle("[TTKStyle]\r\n[Section1]\r\nMarker.Size=huge\r\nCaption=ok\r\nFoo=1\r\n", list, &error,
                              &warnings));
    EXPECT_EQ(list.Current().Caption, QStringLiteral("ok"));
    EXPECT_EQ(warnings.size(), 2);

    EXPECT_FALSE(GisReadStyleFile(QStringLiteral("/nonexistent/x.ttkstyle"), list, &error));
    // The writer does not create missing parent directories; it reports failure.
    EXPECT_FALSE(GisWriteStyleFile(QStringLiteral("/nonexistent/dir/x.ttkstyle"), list, &error));
    EXPECT_FALSE(error.isEmpty());
}
