// The macro line parser on its own: fields, the upper-cased word, CR LF removal and the
// field parsers the commands use.
#include "app/MacroCommand.h"
#include "app/MacroLine.h"

#include <gtest/gtest.h>

namespace {

// ---- the parser --------------------------------------------------------------------

TEST(MacroLineTest, FieldsAfterCrLfRemovalWithOnlyTheWordUpperCased)
{
    // Each row gives the raw text, the line after the CR LF pairs are taken out, and only its
    // leading fields. A line with no separator still lists an empty second field, which pins that
    // a parameter left out reads as empty.
    struct {
        QString text;
        QString whole;
        QStringList firstFields;
    } cases[] = {
        {"zoom_main_in", "zoom_main_in", {"ZOOM_MAIN_IN", ""}},
        {"ZOOM_MAIN_FULL\r\nDIALOGMSG@x", "ZOOM_MAIN_FULLDIALOGMSG@x", {"ZOOM_MAIN_FULLDIALOGMSG", "x"}},
        {"A\rB\nC@d", "A\rB\nC@d", {"A\rB\nC", "d"}},
        // One pass: a pair that the removal itself brings together stays.
        {"A\r\r\n\nB", "A\r\nB", {"A\r\nB", ""}},
        {"\r\n\r\r\n\r\n\nG", "\r\nG", {"\r\nG", ""}},
        {"W@@three@", "W@@three@", {"W", "", "three", ""}},
        {"", "", {"", ""}},
        {"@", "@", {"", ""}},
        {"straße@ä", "straße@ä", {"STRASSE", "ä"}},
        // File names, queries and messages keep their case.
        {"check_twistpolygon@/data/twist.txt@name='a'", "check_twistpolygon@/data/twist.txt@name='a'",
         {"CHECK_TWISTPOLYGON", "/data/twist.txt", "name='a'"}},
    };
    for (const auto& c : cases) {
        const TMacroLine l = ParseMacroLine(c.text);
        EXPECT_EQ(l.whole, c.whole) << c.text.toStdString();
        // The count is 11 however few separators the text has, even for an empty line, so a
        // command can ask for any of its fields without a check. It is asserted because the loop
        // below reads the fields.
        ASSERT_EQ(l.fields.size(), 11);
        // f() counts from 1, the list from 0: firstFields[0] is the command word, f(1).
        for (int i = 0; i < c.firstFields.size(); ++i)
            EXPECT_EQ(l.f(i + 1), c.firstFields[i]) << c.text.toStdString() << " field " << i + 1;
    }
    // Field 11 is read, anything after it dropped.
    const TMacroLine many = ParseMacroLine("W@2@3@4@5@6@7@8@9@10@11@12@13");
    EXPECT_EQ(many.f(11), "11");
    // Asking past the last field gives an empty text, not a fault.
    EXPECT_EQ(many.f(12), "");
    // Key words are compared without case, and only as a whole field.
    EXPECT_TRUE(ParseMacroLine("X@REFRESH").refresh(2));
    EXPECT_TRUE(ParseMacroLine("X@refresh").refresh(2));
    EXPECT_FALSE(ParseMacroLine("X@REFRESH2").refresh(2));
    EXPECT_TRUE(ParseMacroLine("X@on@SkipSame").is(2, "ON"));
    EXPECT_TRUE(ParseMacroLine("X@on@SkipSame").is(3, "SKIPSAME"));
    EXPECT_FALSE(ParseMacroLine("X@one").is(2, "ON"));
    EXPECT_TRUE(ParseMacroLine("Zoom_Main_In").wholeIs("ZOOM_MAIN_IN"));
    // wholeIs compares the full line, not the first field, so "@2" behind the word is enough to
    // make it fail.
    EXPECT_FALSE(ParseMacroLine("ZOOM_MAIN_IN@2").wholeIs("ZOOM_MAIN_IN"));
}

TEST(MacroLineTest, NumbersRatiosCoordinatesAndAssignments)
{
    EXPECT_DOUBLE_EQ(ScaleRatioFromText("1:500"), 0.002);
    EXPECT_DOUBLE_EQ(ScaleRatioFromText(" 2 : 4 "), 0.5);
    // -1 marks text that is no ratio. "1:1E-400" belongs here because 1E-400 is below the smallest
    // double and leaves no usable divisor.
    for (const char* bad : {"500", "1:0", "1:", ":5", "A:5", "", "1:1E-400"})
        EXPECT_EQ(ScaleRatioFromText(bad), -1) << bad;

    // A refused text sets both coordinates to 0.01, even when one half was a good number, as in
    // "1,NAN". The loop starts x and y at 0, so 0.01 can only have come from the parser.
    struct {
        const char* text;
        bool ok;
        double x, y;
    } xy[] = {{"100.5 200.25", true, 100.5, 200.25}, {"100.5;200.25", true, 100.5, 200.25},
              {"100.5:200.25", true, 100.5, 200.25}, {"100.5, 200.25", true, 100.5, 200.25},
              {"-1,2", true, -1, 2},                 {"100.5", false, 0.01, 0.01},
              {"A,B", false, 0.01, 0.01},            {"1,NAN", false, 0.01, 0.01}};
    for (const auto& c : xy) {
        double x = 0;
        double y = 0;
        EXPECT_EQ(ParseMarkingXY(c.text, x, y), c.ok) << c.text;
        EXPECT_DOUBLE_EQ(x, c.x) << c.text;
        EXPECT_DOUBLE_EQ(y, c.y) << c.text;
    }

    struct {
        const char* text;
        // Without "=" the whole text is the name and the value is empty. With more than one, the
        // value ends at the second: "A=B=C" gives A and B, and C is dropped.
        const char* name;
        const char* value;
    } eq[] = {{"NAME=ABC", "NAME", "ABC"}, {"NAME=", "NAME", ""}, {"A=B=C", "A", "B"}, {"NAME", "NAME", ""}};
    for (const auto& c : eq) {
        QString n;
        QString v;
        SplitFieldAssignment(c.text, n, v);
        EXPECT_EQ(n, c.name);
        EXPECT_EQ(v, c.value);
    }

    double a = 0, b = 0, cc = 0, d = 0;
    EXPECT_TRUE(ParseExtentText("1,2,3.5,-4", a, b, cc, d));
    EXPECT_DOUBLE_EQ(d, -4);
    // Three numbers are refused: an extent needs all four.
    EXPECT_FALSE(ParseExtentText("1,2,3", a, b, cc, d));
}

} // namespace
