// Layer definition files: the exact bytes of each variant, the two key readers,
// the save names, FindDataFile, and the kernel opening what the writers write.
#include "shared/LayerDefinitionFiles.h"

#include "kernel/GisLayerDefinition.h"
#include "kernel/GisLayerOGR.h"
#include "kernel/GisLayerSqlSqlite.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "platform/TextCodec.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "support/TestProgramFolder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using testsupport::readFile;
using testsupport::writeFile;

// Gives each test its own temporary folder, removed along with the fixture, so files of the same
// name in different tests never meet.
class DefinitionFiles : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
};

TEST_F(DefinitionFiles, EachVariantHasItsExactBytes)
{
    // The database path follows this text directly, with no separator of its own.
    const QByteArray jet = "ADO=Provider=Microsoft.Jet.OLEDB.4.0;Data Source=";
    // The last argument decides how the database is named: 1 writes the bare file name, 0 the full
    // path. An empty layer name falls back to the base name of the definition file, here "roads".
    ASSERT_EQ(WriteSQLiteLayerFile(path("roads.ttkls"), QString(), 1), 0);
    EXPECT_EQ(readFile(path("roads.ttkls")),
              QByteArray("\r\n[TatukGIS Layer]\r\nDialect=SQLITE\r\nENGINEOPTIONS=16\r\nLayer=roads\r\n"
                         "Sqlite=roads.sqlite\r\nStorage=Native\r\n"));
    // Rewrites the same file, so old content must be replaced and not appended to.
    ASSERT_EQ(WriteSQLiteLayerFile(path("roads.ttkls"), QStringLiteral("other"), 0), 0);
    EXPECT_EQ(readFile(path("roads.ttkls")),
              QByteArray("\r\n[TatukGIS Layer]\r\nDialect=SQLITE\r\nENGINEOPTIONS=16\r\nLayer=other\r\nSqlite=") +
                  path("roads.sqlite").toUtf8() + "\r\nStorage=Native\r\n");

    // Here the database comes first and the definition second, because their base names may
    // differ: w.mdb and gm.ttkls. Key order differs from the SQLite variant too, and whole files
    // are compared, so order, letter case and line ends all count.
    ASSERT_EQ(WriteGeoMediaLayerFile(path("w.mdb"), path("gm.ttkls"), QStringLiteral("T_ROAD"), 1), 0);
    EXPECT_EQ(readFile(path("gm.ttkls")), "\r\n[TatukGIS Layer]\r\nStorage=Geomedia\r\nLayer=T_ROAD\r\nDialect=MSJET\r\n" +
                                              jet + "w.mdb\r\nENGINEOPTIONS=16\r\n");

    // This variant starts without the blank line and has no ENGINEOPTIONS key. The database name
    // is derived from the definition: parcels.ttkls gives parcels.mdb.
    ASSERT_EQ(WriteAccessLayerFile(path("parcels.ttkls"), QString(), 1), 0);
    EXPECT_EQ(readFile(path("parcels.ttkls")),
              "[TatukGIS Layer]\r\nStorage=Native\r\nDIALECT=MSJET\r\nLayer=parcels\r\n" + jet + "parcels.mdb\r\n");

    // The blank in the layer name and the inner dot in roads.old.sqlite must both come through
    // unchanged.
    ASSERT_EQ(WriteOgrLayerDefinition(path("main road.ttkls"), QStringLiteral("main road"), path("roads.old.sqlite"), 1),
              0);
    EXPECT_EQ(readFile(path("main road.ttkls")),
              QByteArray("[TatukGIS Layer]\r\nStorage=OGR\r\nDialect=OGR\r\nLayer=main road\r\nPath=roads.old.sqlite\r\n"));

    // This definition is a single line of text, not a file: its separators are a backslash
    // followed by the letter n. A real line feed inside the path is turned into the same two
    // characters. The text ends in .ttkls, so it can be passed where a definition path is
    // expected.
    EXPECT_EQ(GeoPackageLayerDefinition(QStringLiteral("lines"), QStringLiteral("/d/a\nb.gpkg")),
              QStringLiteral("[TatukGIS Layer]\\nStorage=Gpkg\\nDialect=SQLITE\\nLayer=lines\\nSqlite=/d/a\\nb.gpkg"
                             "\\nENGINEOPTIONS=16\\n.ttkls"));
}

TEST_F(DefinitionFiles, JapaneseNamesAreWrittenInCp932AndUnwritableTextFails)
{
    ASSERT_EQ(WriteSQLiteLayerFile(path("道路.ttkls"), QString(), 1), 0);
    // Kept as the reference for the failed write below, which must leave the file byte for byte
    // the same.
    const QByteArray bytes = readFile(path("道路.ttkls"));
    EXPECT_TRUE(bytes.contains("Layer=" + platform::encodeCp932(QStringLiteral("道路")) + "\r\n"));
    EXPECT_FALSE(bytes.contains(QStringLiteral("道路").toUtf8()));

    // A character CP932 lacks: nothing is written over the old file.
    QString error;
    EXPECT_EQ(WriteSQLiteLayerFile(path("道路.ttkls"), QStringLiteral("🚗"), 1, &error), -1);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readFile(path("道路.ttkls")), bytes);
    // The folder "none" was never created, so this write fails at the file and not at the
    // encoding.
    EXPECT_EQ(WriteOgrLayerDefinition(path("none/x.ttkls"), QStringLiteral("x"), path("x.sqlite"), 1, &error), -1);
}

TEST_F(DefinitionFiles, KeyReadersTakeTheFirstMatchUpperCasedAndCutAtEquals)
{
    struct Row {
        const char* text;
        const char* storage;
        const char* dialect;
    };
    // The section header is not required, and plain line feeds work as well as CR LF. The first
    // matching key wins, so storage=gpkg beats the later STORAGE=OGR. A second equals sign ends
    // the value: Storage=Sqlite=x gives SQLITE. A bare "Storage" line already counts as the match,
    // so its empty value hides the Storage=OGR after it.
    const Row rows[] = {
        {"\r\n[TatukGIS Layer]\r\nDialect=SQLITE\r\nStorage=Native\r\n", "NATIVE", "SQLITE"},
        {"[TatukGIS Layer]\r\nstorage=gpkg\r\nSTORAGE=OGR\r\n", "GPKG", ""},
        {"[TatukGIS Layer]\nLayer=a\n", "", ""},
        {"Storage=Sqlite=x\r\nDIALECT=msjet\r\n", "SQLITE", "MSJET"},
        // Keys are not trimmed: a blank before the key is another key.
        {" Storage=OGR\r\nStorage =OGR\r\n", "", ""},
        {"Storage\r\nStorage=OGR\r\n", "", ""},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(writeFile(path("k.ttkls"), r.text));
        // Set to the opposite of the expected result, here and for the missing file below, so the
        // reader has to write the flag in both cases.
        bool readable = false;
        EXPECT_EQ(ReadLayerFileStorage(path("k.ttkls"), &readable), QString::fromLatin1(r.storage)) << r.text;
        EXPECT_TRUE(readable);
        EXPECT_EQ(ReadLayerFileDialect(path("k.ttkls")), QString::fromLatin1(r.dialect)) << r.text;
    }
    bool readable = true;
    EXPECT_EQ(ReadLayerFileStorage(path("missing.ttkls"), &readable), QString());
    EXPECT_FALSE(readable);
}

TEST(LayerFileNames, DashesExtensionAndLeadingDigit)
{
    struct Row {
        const char* name;
        const char* base;
    };
    // Only the last extension is dropped, dashes become underscores, and a leading digit gets an
    // underscore in front: 2024-roads.shp becomes 2024-roads, then 2024_roads, then _2024_roads.
    const Row rows[] = {{"2024-roads.shp", "_2024_roads"}, {"roads", "roads"}, {"roads.old.shp", "roads.old"},
                        {"a-b-c", "a_b_c"}, {"9", "_9"}, {"道路-1.sqlite", "道路_1"}};
    for (const Row& r : rows)
        EXPECT_EQ(LayerFileBaseName(QString::fromUtf8(r.name)), QString::fromUtf8(r.base)) << r.name;

    QString file, definition, alias;
    // The three results come first in the argument list. The alias file is named after the whole
    // definition file, with .fld added to .ttkls.
    MakeLayerFileNamesFromName(file, definition, alias, QStringLiteral("2024-roads.shp"), QStringLiteral("/out"),
                               QStringLiteral(".shp"));
    EXPECT_EQ(file, QStringLiteral("/out/_2024_roads.shp"));
    EXPECT_EQ(definition, QStringLiteral("/out/_2024_roads.ttkls"));
    EXPECT_EQ(alias, QStringLiteral("/out/_2024_roads.ttkls.fld"));

    TGIS_LayerVector layer;
    layer.SetName(QStringLiteral("0-a.mdb"));
    // Takes the name from the layer itself. The folder already ends in a slash here, and no second
    // one may appear.
    MakeLayerFileNames(file, definition, alias, layer, QStringLiteral("/out/"), QStringLiteral(".mdb"));
    EXPECT_EQ(file, QStringLiteral("/out/_0_a.mdb"));
}

TEST_F(DefinitionFiles, FindDataFileLooksAsGivenThenProgramThenProject)
{
    QDir(dir.path()).mkpath(QStringLiteral("prog"));
    QDir(dir.path()).mkpath(QStringLiteral("proj"));
    const testsupport::TestProgramFolder folder(path("prog"));
    // These settings are global, so the test starts from defaults, which mean that no project is
    // open.
    brevant_setting = Tbrevant_setting{};
    writeFile(path("prog/both.txt"), "p");
    writeFile(path("proj/both.txt"), "q");
    writeFile(path("proj/only.txt"), "q");
    writeFile(path("given.txt"), "g");

    EXPECT_EQ(FindDataFile(path("given.txt")), path("given.txt"));
    EXPECT_EQ(FindDataFile(QStringLiteral("only.txt")), QString()); // no project open
    // Only the folder of this path matters; the project file itself is never created.
    brevant_setting.CURR_PROJECTFILEPATH = path("proj/a.ttkgp");
    EXPECT_EQ(FindDataFile(QStringLiteral("only.txt")), path("proj/only.txt"));
    // The file exists in both folders, and the program folder is searched before the project
    // folder.
    EXPECT_EQ(FindDataFile(QStringLiteral("both.txt")), path("prog/both.txt"));
    EXPECT_EQ(FindDataFile(QStringLiteral("none.txt")), QString());
    EXPECT_EQ(FindDataFile(QString()), QString());

    // Clears the project path again so that later tests in the same process do not search this
    // temporary folder. Only EXPECT checks come before it, so a failed one cannot skip the reset.
    brevant_setting = Tbrevant_setting{};
}

// What the writers write, the kernel opens.
TEST_F(DefinitionFiles, KernelOpensEveryVariantWritten)
{
    // One layer serves as the source for every variant: a single line from (0, 0) to (5, 5) with
    // one text field. Reading back both the text and the length, the square root of 50, shows that
    // attributes and geometry survived.
    TGIS_LayerVector sample;
    sample.SetName(QStringLiteral("lines"));
    sample.AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 10);
    TGIS_Shape* s = sample.CreateShape(TGIS_ShapeType::Arc, TGIS_DimensionType::XY);
    s->AddPart();
    s->AddPoint({0, 0});
    s->AddPoint({5, 5});
    s->SetFieldAsText(QStringLiteral("NAME"), QStringLiteral("a"));

    // Native SQLite store through its definition, the database named without folder.
    const QString def = path("roads.ttkls");
    ASSERT_EQ(WriteSQLiteLayerFile(def, QString(), 1), 0);
    {
        // The inner block destroys the store before the same definition is opened again further
        // down.
        TGIS_LayerSqlSqlite store;
        store.SetPath(def);
        // The definition holds only roads.sqlite, so the full path is given here to put the
        // database beside it in the temporary folder.
        store.SetSQLParameter(QStringLiteral("Sqlite"), path("roads.sqlite"));
        ASSERT_TRUE(store.Build(def, sample.Extent(), TGIS_ShapeType::Arc, TGIS_DimensionType::XY))
            << store.LastError().toStdString();
        ASSERT_TRUE(store.ImportLayer(sample)) << store.LastError().toStdString();
    }
    // GDAL-written GeoPackage, opened as OGR through Path= and as the embedded text.
    TGIS_IssueList issues;
    ASSERT_TRUE(GisWriteLayer(sample, path("lines.gpkg"), issues)) << GisIssueErrorText(issues).toStdString();
    ASSERT_EQ(WriteOgrLayerDefinition(path("ogr.ttkls"), QStringLiteral("lines"), path("lines.gpkg"), 1), 0);

    struct Row {
        QString path;
        const char* className;
    };
    // The class name shows which reader was chosen. The same GeoPackage appears twice: through the
    // definition file it opens as an OGR layer, through the embedded text as a native GeoPackage
    // layer.
    const Row rows[] = {{def, "TGIS_LayerSqlSqlite"},
                        {path("ogr.ttkls"), "TGIS_LayerOGR"},
                        {GeoPackageLayerDefinition(QStringLiteral("lines"), path("lines.gpkg")), "TGIS_LayerSqlGpkgSqlite"}};
    for (const Row& r : rows) {
        QString error;
        auto layer = GisCreateLayer(QString(), r.path, &error);
        ASSERT_TRUE(layer) << error.toStdString();
        EXPECT_EQ(layer->ClassName(), QString::fromLatin1(r.className));
        ASSERT_TRUE(layer->Open()) << layer->LastError().toStdString();
        TGIS_Shape* first = layer->FindFirst();
        ASSERT_TRUE(first) << r.className;
        EXPECT_EQ(first->GetFieldAsText(QStringLiteral("NAME")), QStringLiteral("a"));
        EXPECT_NEAR(first->Length(), std::sqrt(50.0), 1e-9);
    }

    // Access and GeoMedia layers: the database is found from the Jet provider
    // text, and the layer is refused with a message rather than opened wrongly.
    ASSERT_EQ(WriteAccessLayerFile(path("parcels.ttkls"), QString(), 1), 0);
    ASSERT_EQ(WriteGeoMediaLayerFile(path("w.mdb"), path("gm.ttkls"), QStringLiteral("T"), 1), 0);
    // Both definitions were written with the bare database name, yet DataFile must give the full
    // path in the definition's own folder. No .mdb file is created here, as only the path and the
    // refusal are checked.
    for (const auto& [file, mdb] : {std::pair{path("parcels.ttkls"), path("parcels.mdb")},
                                    std::pair{path("gm.ttkls"), path("w.mdb")}}) {
        const auto d = TGIS_LayerDefinition::FromFile(file);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->DataFile(), mdb);
        QString error;
        EXPECT_FALSE(GisCreateLayer(QString(), file, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

} // namespace
