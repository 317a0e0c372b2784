/*
 * Checks how a TGIS_LayerDefinition is read from text, from a file and from the one-line inline
 * form, and how it is written back. Tables of cases feed literal text to the parsers and compare
 * section, keys, values and the resolved data file. The file tests write bytes into a temporary
 * folder, load them through FromFile and look at the raw bytes after Save, so the coding is
 * checked as well as the parsed values. One shared sample text, kSqliteFile, serves the parsing,
 * file and inline tests.
 */
#include "kernel/GisLayerDefinition.h"

#include "platform/TextCodec.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The lines the program writes for a SQLite layer, an empty first line included.
const QByteArray kSqliteFile = "\r\n[TatukGIS Layer]\r\nDialect=SQLITE\r\nENGINEOPTIONS=16\r\nLayer=roads\r\n"
                               "Sqlite=roads.sqlite\r\nStorage=Native\r\n";

// One table runs both parsers, FromText and FromInline, through the same checks. In the inline
// cases the separator is the two characters backslash and n, not a line break, because the
// literals are written with a doubled backslash.
TEST(GisLayerDefinition, ReadsTheKeysOfEveryVariant)
{
    // The key is looked up in a spelling that may differ from the text: "ado" must find "ADO" and
    // "path" must find "Path". An empty dialect means the text has no such key, and the getter
    // then gives an empty string.
    struct Case {
        const char* name;
        QString text;
        bool inlineText;
        const char* storage;
        const char* dialect;
        const char* layer;
        const char* key;
        const char* value;
    } cases[] = {
        {"sqlite file", QString::fromLatin1(kSqliteFile), false, "Native", "SQLITE", "roads", "ENGINEOPTIONS", "16"},
        {"access file, upper-case key, ADO value with '='",
         QStringLiteral("[TatukGIS Layer]\r\nStorage=Native\r\nDIALECT=MSJET\r\nLayer=a\r\n"
                        "ADO=Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\d\\a.mdb\r\n"),
         false, "Native", "MSJET", "a", "ado", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\d\\a.mdb"},
        {"ogr file, LF only", QStringLiteral("[TatukGIS Layer]\nStorage=OGR\nDialect=OGR\nLayer=t\nPath=x.sqlite\n"), false,
         "OGR", "OGR", "t", "path", "x.sqlite"},
        {"geopackage inline",
         QStringLiteral("[TatukGIS Layer]\\nStorage=Gpkg\\nDialect=SQLITE\\nLayer=道路\\nSqlite=/data/a.gpkg\\n"
                        "ENGINEOPTIONS=16\\n.ttkls"),
         true, "Gpkg", "SQLITE", "道路", "Sqlite", "/data/a.gpkg"},
        {"inline with a Windows path holding \\n",
         QStringLiteral("[TatukGIS Layer]\\nStorage=Native\\nSqlite=C:\\data\\new.sqlite\\nDialect=SQLITE\\nLayer=b\\n.ttkls"),
         true, "Native", "SQLITE", "b", "Sqlite", "C:\\data\\new.sqlite"},
        {"first line with a key wins, blanks dropped",
         QStringLiteral("[TatukGIS Layer]\nLayer = one \nLAYER=two\nstorage=gpkg\n"), false, "gpkg", "", "one", "Layer", "one"},
    };
    for (const Case& c : cases) {
        if (c.inlineText) {
            ASSERT_TRUE(TGIS_LayerDefinition::IsInline(c.text)) << c.name;
        }
        // FromInline must not split inside a value: in C:\data\new.sqlite the backslash before
        // "new" looks like a separator, yet the whole path has to come back and the Dialect after
        // it must still be found.
        const TGIS_LayerDefinition d =
            c.inlineText ? TGIS_LayerDefinition::FromInline(c.text) : TGIS_LayerDefinition::FromText(c.text);
        EXPECT_EQ(d.Section(), QStringLiteral("TatukGIS Layer")) << c.name;
        EXPECT_EQ(d.Storage(), QString::fromUtf8(c.storage)) << c.name;
        EXPECT_EQ(d.Dialect(), QString::fromUtf8(c.dialect)) << c.name;
        EXPECT_EQ(d.Layer(), QString::fromUtf8(c.layer)) << c.name;
        EXPECT_EQ(d.Value(QString::fromUtf8(c.key)), QString::fromUtf8(c.value)) << c.name;
        // The closing ".ttkls" of the inline form marks its end and must not turn up as a key.
        EXPECT_FALSE(d.Has(QStringLiteral(".ttkls"))) << c.name;
    }
    // A plain path that ends in .ttkls is a file to open, not an inline definition, although both
    // end in the same letters. The extension is matched without regard to case.
    EXPECT_FALSE(TGIS_LayerDefinition::IsInline(QStringLiteral("/data/roads.ttkls")));
    EXPECT_TRUE(TGIS_LayerDefinition::IsDefinitionPath(QStringLiteral("/data/ROADS.TTKLS")));
}

// Goes through load, change, save and load again on one path, whose file name is itself Japanese,
// then replaces the file with a UTF-8 one.
TEST(GisLayerDefinition, FileRoundTripKeepsEveryLineAndCodePage932)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("道路.ttkls"));
    ASSERT_TRUE(testsupport::writeFile(path, kSqliteFile));
    auto d = TGIS_LayerDefinition::FromFile(path);
    ASSERT_TRUE(d);
    // The sample is pure ASCII, so toLatin1 loses nothing and the comparison is byte for byte,
    // line ends included.
    EXPECT_EQ(d->ToText().toLatin1(), kSqliteFile) << "the empty first line and the key order stay";
    EXPECT_EQ(d->DataFile(), dir.filePath(QStringLiteral("roads.sqlite"))) << "relative to the definition's folder";

    // The key is given in lower case while the file has "Layer". The existing entry must be
    // changed under its own spelling, so the saved line reads "Layer=" and no second key appears.
    d->SetValue(QStringLiteral("layer"), QStringLiteral("国道"));
    ASSERT_TRUE(d->Save(path));
    const QByteArray bytes = testsupport::readFile(path);
    EXPECT_TRUE(bytes.contains(platform::encodeCp932(QStringLiteral("Layer=国道\r\n")))) << "CP932, key keeps its case";
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(TGIS_LayerDefinition::FromFile(path)->Layer(), QStringLiteral("国道"));

    // A UTF-8 file with a byte-order mark is read as UTF-8.
    ASSERT_TRUE(testsupport::writeFile(path, QByteArray("\xEF\xBB\xBF[TatukGIS Layer]\r\nLayer=") +
                                                 QStringLiteral("県道").toUtf8() + "\r\n"));
    EXPECT_EQ(TGIS_LayerDefinition::FromFile(path)->Layer(), QStringLiteral("県道"));
}

// Definitions written by other programs name their tables in UTF-8 without a
// byte-order mark; the program's own are CP932. Each is read in its coding.
TEST(GisLayerDefinition, FilesAreReadInTheCodingTheyAreWrittenIn)
{
    // The table name holds characters whose bytes differ between CP932 and UTF-8, so a wrong guess
    // of the coding would change Layer() and fail the comparison.
    const QString text = QStringLiteral("[TatukGIS Layer]\r\nStorage=PostgreSql\r\nLayer=public.区画_道路\r\n"
                                        "Dialect=POSTGIS\r\n");
    struct Case {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"CP932", platform::encodeCp932(text)},
        {"UTF-8 with a byte-order mark", QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
        {"UTF-8 without a byte-order mark", text.toUtf8()},
    };
    // The same path is overwritten for each coding, so the file name can give no hint and the
    // bytes alone decide.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pg.ttkls"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testsupport::writeFile(path, c.bytes));
        const auto d = TGIS_LayerDefinition::FromFile(path);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->Layer(), QStringLiteral("public.区画_道路"));
        EXPECT_EQ(d->Dialect(), QStringLiteral("POSTGIS"));
    }
}

// DataFile has to find its path under Sqlite, Path or inside the ADO connection string. From "Data
// Source=C:\d\c.mdb;Mode=1" it takes the part up to the semicolon, drops the drive and turns the
// backslashes round, which gives /d/c.mdb.
TEST(GisLayerDefinition, DataFileFromEachKeyAndStoredPaths)
{
    struct Case {
        const char* text;
        const char* expected; // relative to the base folder when it does not start with "/"
    } cases[] = {
        {"[TatukGIS Layer]\nSqlite=a.sqlite\n", "a.sqlite"},
        {"[TatukGIS Layer]\nPath=sub\\b.gpkg\n", "sub/b.gpkg"},
        {"[TatukGIS Layer]\nADO=Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\d\\c.mdb;Mode=1\n", "/d/c.mdb"},
        {"[TatukGIS Layer]\nStorage=Native\n", ""},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        auto d = TGIS_LayerDefinition::FromText(QString::fromLatin1(c.text));
        // FromText knows no folder of its own, so the base is set by hand before relative paths
        // such as sub\b.gpkg can be resolved.
        d.SetBaseFolder(dir.path());
        const QString expected = QString::fromLatin1(c.expected);
        // With no key that names a file the result must stay empty; it must not fall back to the
        // base folder.
        if (expected.isEmpty())
            EXPECT_TRUE(d.DataFile().isEmpty()) << c.text;
        else
            EXPECT_EQ(d.DataFile(), expected.startsWith(u'/') ? expected : dir.filePath(expected)) << c.text;
    }
}

// The inline form is a single line, so the empty first line of the sample is dropped and the text
// starts at the section name.
TEST(GisLayerDefinition, InlineFormRoundTrips)
{
    auto d = TGIS_LayerDefinition::FromText(QString::fromLatin1(kSqliteFile));
    // The value mixes a backslash before "new" with a true line break. The break becomes backslash
    // and n in the inline text and stays so when read back, so this one value returns changed
    // while the keys return as they were.
    d.SetValue(QStringLiteral("Sqlite"), QStringLiteral("C:\\maps\\new\ndata.sqlite")); // a real line break inside
    const QString inl = d.ToInline();
    EXPECT_TRUE(inl.startsWith(QStringLiteral("[TatukGIS Layer]\\nDialect=SQLITE\\n")));
    EXPECT_TRUE(inl.endsWith(QStringLiteral("\\n.ttkls")));
    EXPECT_FALSE(inl.contains(u'\n'));
    const auto back = TGIS_LayerDefinition::FromInline(inl);
    EXPECT_EQ(back.Keys(), d.Keys());
    EXPECT_EQ(back.Value(QStringLiteral("Sqlite")), QStringLiteral("C:\\maps\\new\\ndata.sqlite"));
}

// A failure is reported through the empty result and the error text, which names the missing file.
TEST(GisLayerDefinition, MissingOrHugeFilesAreErrors)
{
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(TGIS_LayerDefinition::FromFile(dir.filePath(QStringLiteral("none.ttkls")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("none.ttkls")));
    const QString big = dir.filePath(QStringLiteral("big.ttkls"));
    // 2 << 20 is 2,097,152 bytes, a size FromFile must refuse instead of reading it as a
    // definition.
    ASSERT_TRUE(testsupport::writeFile(big, QByteArray(2 << 20, 'x')));
    EXPECT_FALSE(TGIS_LayerDefinition::FromFile(big, &error));
    // A value with no CP932 form is refused before anything is written.
    TGIS_LayerDefinition d;
    d.SetValue(QStringLiteral("Layer"), QStringLiteral("emoji \U0001F600"));
    const QString out = dir.filePath(QStringLiteral("out.ttkls"));
    // The coding is checked before the file is created, so a refused save leaves no empty or
    // half-written file behind.
    EXPECT_FALSE(d.Save(out, &error));
    EXPECT_FALSE(QFile::exists(out));
}

} // namespace
