/*
 * Checks how layer names become output names and how the definition file beside an SQLite export
 * is written. The name functions are compared with a table. The definition is written to a
 * temporary folder, compared as bytes and then read back through TGIS_LayerDefinition, the
 * reader's view of it.
 */
#include "data/exchange/LayerExportCommon.h"

#include "kernel/GisLayerDefinition.h"
#include "platform/TextCodec.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace layerexport;

// Names from files and from other programs never become paths.
TEST(LayerExportCommon, FileNamesFromLayerNames)
{
    // Both forms drop the extension and turn separators into underscores. The SQLite name also
    // replaces "-" and puts "_" before a leading digit, as in _2024_roads. In "x.y/z" the dot
    // stays, since it is not in the last path part.
    struct Case {
        const char16_t* layer;
        const char16_t* sqlite;
        const char16_t* csv;
    } cases[] = {
        {u"roads", u"roads", u"roads.csv"},
        {u"2024-roads.shp", u"_2024_roads", u"2024-roads.csv"},
        {u"道路-1.ttkls", u"道路_1", u"道路-1.csv"},
        {u"../../etc/passwd", u"______etc_passwd", u"______etc_passwd.csv"},
        {u"a/b\\c.d", u"a_b_c", u"a_b_c.csv"},
        {u"..", u"_", u"_.csv"},
        {u"a..b.shp", u"a__b", u"a__b.csv"},
        {u".hidden", u"_hidden", u"_hidden.csv"},
        {u"x.y/z", u"x.y_z", u"x.y_z.csv"},
        {u"line\r\nSqlite=x", u"line__Sqlite=x", u"line__Sqlite=x.csv"},
        {u"", u"", u""},
    };
    for (const Case& c : cases) {
        const QString layer = QString::fromUtf16(c.layer);
        SCOPED_TRACE(layer.toStdString());
        EXPECT_EQ(SQLiteOutputName(layer), QString::fromUtf16(c.sqlite));
        EXPECT_EQ(CsvOutputFileName(layer), QString::fromUtf16(c.csv));
    }
    EXPECT_EQ(FileInFolder("/data/out", "a.csv"), "/data/out/a.csv");
    // An empty result is the refusal, so a caller has to test for it before using the path.
    for (const char* bad : {"", ".", "..", "../a.csv", "a/b.csv", "a\\b.csv"})
        EXPECT_TRUE(FileInFolder("/data/out", QString::fromLatin1(bad)).isEmpty()) << bad;
}

TEST(LayerExportCommon, SQLiteDefinitionLines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("river.ttkls");
    QString error;
    ASSERT_TRUE(WriteSQLiteDefinition(path, "川-1", "river.sqlite", &error)) << error.toStdString();
    EXPECT_EQ(platform::decodeCp932(testsupport::readFile(path)),
              "\r\n[TatukGIS Layer]\r\nDialect=SQLITE\r\nENGINEOPTIONS=16\r\nLayer=川-1\r\nSqlite=river.sqlite\r\n"
              "Storage=Native\r\n");
    // A line break in a value cannot add a key.
    ASSERT_TRUE(WriteSQLiteDefinition(path, "a\nStorage=OGR", "b.sqlite", &error));
    // Reading the file back shows that the line break became a space: Storage is still Native and
    // the rest stays inside the Layer value.
    const auto def = TGIS_LayerDefinition::FromFile(path);
    ASSERT_TRUE(def);
    EXPECT_EQ(def->Storage(), "Native");
    EXPECT_EQ(def->Layer(), "a Storage=OGR");
    // Text without a Shift-JIS form is refused, and the old file stays.
    EXPECT_FALSE(WriteSQLiteDefinition(path, QString::fromUtf16(u"\U0001F600"), "c.sqlite", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(TGIS_LayerDefinition::FromFile(path)->Layer(), "a Storage=OGR");
}
