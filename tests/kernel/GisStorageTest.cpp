/*
 * These tests cover how the kernel maps paths to storage formats and layers, and how it puts
 * finished files in place of old ones. The first group goes from format lookup and registration,
 * through identification by content, to the layer class that gets created and the file written on
 * saving. The second runs the file swap in temporary folders, with failing renames, a folder in
 * the way, interruptions at chosen steps and a lock held by another writer. The format registry,
 * the swap step hook and GDAL's handler stack are shared by the whole process, so the tests use
 * ids of their own, clear the hook and pop the handler they pushed.
 */
#include "kernel/GisGdalError.h"
#include "kernel/GisLayerOGR.h"
#include "kernel/GisLayerSqlSqlite.h"
#include "kernel/GisStorage.h"

#include "StorageTestSupport.h"
#include "support/TestSupport.h"
#include "platform/sqlite/Sqlite.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLockFile>
#include <QFile>
#include <QTemporaryDir>

#include <cpl_error.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <ctime>

namespace {

// Looks each format up by file name, then again by id, and checks that the storage object returned
// for a format reports that same format.
TEST(GisStorage, FormatTableAnswersByExtension)
{
    // A null id means that no format may answer. The rows mix upper and lower case, two extensions
    // for one format (.kml and .kmz, .gml and .xml), and a path with a trailing slash, since a
    // .gdb is a folder.
    struct Case {
        const char* file;
        const char* id;
    } cases[] = {{"a.SHP", "SHP"},     {"a.gpkg", "GPKG"},   {"a.sqlite", "NATIVE"}, {"a.dxf", "DXF"},
                 {"a.mif", "MIF"},     {"a.TAB", "TAB"},     {"a.kml", "KML"},       {"a.kmz", "KML"},
                 {"a.gml", "GML"},     {"a.xml", "GML"},     {"a.json", "GEOJSON"},  {"a.csv", "CSV"},
                 {"x/b.gdb/", "FGDB"}, {"noext", nullptr},   {"a.unknown", nullptr}};
    for (const Case& c : cases) {
        const TGIS_StorageFormat* f = GisStorageFormatForFile(QString::fromLatin1(c.file));
        if (!c.id) {
            EXPECT_EQ(f, nullptr) << c.file;
            // There is no entry to look into here, and the checks below would go through a null
            // pointer.
            continue;
        }
        // ASSERT rather than EXPECT: the next lines dereference f, so the test has to stop if it
        // is null.
        ASSERT_NE(f, nullptr) << c.file;
        EXPECT_EQ(f->Id, QString::fromLatin1(c.id)) << c.file;
        EXPECT_EQ(GisStorageFor(*f)->Format().Id, f->Id) << c.file;
    }
    // The lower-case id finds the entry too; ids are matched without regard to case.
    const TGIS_StorageFormat* shp = GisStorageFormatById(QStringLiteral("shp"));
    ASSERT_TRUE(shp);
    EXPECT_TRUE(shp->CanWrite && shp->SingleGeometryType && !shp->MultiLayer);
    EXPECT_FALSE(GisStorageFormatById(QStringLiteral("FGDB"))->CanWrite);
    EXPECT_TRUE(GisStorageFormatById(QStringLiteral("KML"))->Wgs84Only);
}

// The program's list of file formats: an entry for each storage format, the
// extension checks, and formats registered later beside the kernel's.
TEST(GisStorage, FileFormatListHoldsTheStorageAndTakesRegisteredFormats)
{
    for (const TGIS_StorageFormat& s : GisStorageFormats()) {
        const TGIS_FileFormat* f = GisFileFormatById(s.Id);
        ASSERT_NE(f, nullptr) << s.Id.toStdString();
        EXPECT_EQ(f->Storage, s.Id);
        EXPECT_EQ(f->Extensions, s.Extensions);
        EXPECT_EQ(f->Sidecars, s.Sidecars);
        EXPECT_EQ(f->CanWrite, s.CanWrite);
    }
    // Only the end of the path counts: "d.shp/a.dbf" is no SHP, although its folder name ends in
    // .shp. An id that is not in the list gives false instead of an error.
    struct Case {
        const char* path;
        const char* id;
        bool has;
    } cases[] = {{"a.SHP", "SHP", true},          {"/d/a.shp", "shp", true},      {"d.shp/a.dbf", "SHP", false},
                 {"noext", "SHP", false},         {"a.sqlite", "NATIVE", true},   {"a.TIFF", "TIFF", true},
                 {"a.kmz", "KML", true},          {"a.shp", "NO SUCH", false}};
    for (const Case& c : cases)
        EXPECT_EQ(GisFileHasFormatExtension(QString::fromLatin1(c.path), QString::fromLatin1(c.id)), c.has)
            << c.path << " " << c.id;
    // A format can have several extensions: "a.TIFF" passes above, while the one handed out for
    // TIFF is ".tif", with its dot. An unknown id gives an empty string.
    EXPECT_EQ(GisFileFormatExtension(QStringLiteral("TIFF")), QStringLiteral(".tif"));
    EXPECT_TRUE(GisFileFormatExtension(QStringLiteral("NO SUCH")).isEmpty());
    // Being in the list does not mean that a format can be read: ECW has an entry, but its CanRead
    // is false.
    EXPECT_FALSE(GisFileFormatById(QStringLiteral("ECW"))->CanRead);

    // Fetched before the registrations below and used after them, so it shows that callers may
    // hold on to an entry's pointer while the list grows.
    const TGIS_FileFormat* shp = GisFileFormatById(QStringLiteral("SHP"));
    TGIS_FileFormat own;
    own.Id = QStringLiteral("STORAGETEST");
    own.LayerClass = QStringLiteral("ReadOne");
    own.Extensions = {QStringLiteral(".storagetest")};
    GisRegisterFileFormat(own);
    // The same id a second time, with only the layer class changed: it has to update the entry,
    // not add another.
    own.LayerClass = QStringLiteral("ReadTwo");
    GisRegisterFileFormat(own);
    // Counted over the whole list, because a lookup by id would find one match and not show a
    // duplicate behind it.
    int entries = 0;
    for (const TGIS_FileFormat& f : GisFileFormats())
        entries += f.Id == own.Id ? 1 : 0;
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(GisFileFormatById(QStringLiteral("storagetest"))->LayerClass, QStringLiteral("ReadTwo"));
    // Entries met before stay where they were.
    EXPECT_EQ(GisFileFormatById(QStringLiteral("SHP")), shp);
    EXPECT_EQ(shp->Extensions, QStringList{QStringLiteral(".shp")});
}

// An entry registered again (a program part adding an identification, say)
// keeps the callbacks others set on it, unless it brings its own.
TEST(GisStorage, ARegisteredFormatAgainKeepsItsCallbacksUnlessItBringsItsOwn)
{
    // The first registration brings Identify and Open but neither Write nor Import; those two are
    // set afterwards by id, as another part of the program would do it.
    TGIS_FileFormat entry;
    entry.Id = QStringLiteral("CALLBACKTEST");
    entry.Extensions = {QStringLiteral(".callbacktest")};
    entry.Identify = [](const QString&) { return true; };
    entry.Open = [](const QString&, const QString&, QString*) { return std::unique_ptr<TGIS_Layer>(); };
    GisRegisterFileFormat(entry);
    // Makes writers that do nothing but return their own number in Written, so a later call tells
    // which writer is installed.
    const auto writtenBy = [](int who) {
        return [who](const TGIS_FileWriteJob&) {
            TGIS_FileWriteResult r;
            r.Written = who;
            return r;
        };
    };
    // The same for importers, with the mark carried in Notice.
    const auto importedBy = [](const QString& who) {
        return [who](const TGIS_FileImportJob&) {
            TGIS_FileImportResult r;
            r.Notice = who;
            return r;
        };
    };
    // The setters need an entry to attach to: they return true for a registered id and false for
    // "NO SUCH".
    ASSERT_TRUE(GisSetFileFormatWriter(entry.Id, writtenBy(1)));
    ASSERT_TRUE(GisSetFileFormatImporter(entry.Id, importedBy(QStringLiteral("first"))));
    EXPECT_FALSE(GisSetFileFormatImporter(QStringLiteral("NO SUCH"), importedBy(QString())));

    // Brings a new class but no callbacks. Its lower-case id must still meet the CALLBACKTEST
    // entry, or the marks set above would not be found on it.
    TGIS_FileFormat again;
    again.Id = QStringLiteral("callbacktest");
    again.LayerClass = QStringLiteral("Again");
    again.Extensions = entry.Extensions;
    GisRegisterFileFormat(again);
    // Kept across the next registration as well: the checks after it read through this same
    // pointer, so the entry has to be updated in place.
    const TGIS_FileFormat* f = GisFileFormatById(entry.Id);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->LayerClass, QStringLiteral("Again"));
    // All four are checked before two of them are called, since an empty callback cannot be
    // called.
    ASSERT_TRUE(f->Identify && f->Open && f->Write && f->Import);
    EXPECT_EQ(f->Write(TGIS_FileWriteJob{}).Written, 1);
    EXPECT_EQ(f->Import(TGIS_FileImportJob{}).Notice, QStringLiteral("first"));

    // What the new entry brings replaces the old; the rest stays.
    again.Write = writtenBy(2);
    again.Import = importedBy(QStringLiteral("second"));
    GisRegisterFileFormat(again);
    EXPECT_EQ(f->Write(TGIS_FileWriteJob{}).Written, 2);
    EXPECT_EQ(f->Import(TGIS_FileImportJob{}).Notice, QStringLiteral("second"));
    EXPECT_TRUE(f->Identify && f->Open);
}

// Goes through files whose extension says nothing or misleads, so that the content has to decide,
// and ends with one that nothing recognises.
TEST(GisStorage, IdentifiesContentWhereTheExtensionDoesNotTell)
{
    QTemporaryDir dir;
    // GeoJSON under a neutral extension.
    const QString txt = dir.filePath(QStringLiteral("data.txt"));
    // One complete feature, so the file can be opened below and give a shape count of 1, not just
    // be identified.
    testsupport::writeFile(txt, R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"a":1},)"
                                R"("geometry":{"type":"Point","coordinates":[139.7,35.6]}}]})");
    auto f = GisIdentifyStorage(txt);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Id, QStringLiteral("GEOJSON"));
    // With the first argument empty the class follows from the file itself, and the layer's name
    // is the file's base name: data.txt gives "data".
    auto layer = GisCreateLayer(QString(), txt);
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->ClassName(), QStringLiteral("TGIS_LayerGeoJSON"));
    EXPECT_EQ(layer->Name(), QStringLiteral("data"));
    ASSERT_TRUE(layer->Open()) << layer->LastError().toStdString();
    EXPECT_EQ(layer->ShapeCount(), 1);

    // A plain SQLite file is no native store: it opens through GDAL's SQLite driver.
    const QString plain = dir.filePath(QStringLiteral("plain.sqlite"));
    {
        // The inner block ends the database object's life before the file is identified, so the
        // table is on disk and the connection is gone by then.
        platform::SqliteDatabase db;
        ASSERT_TRUE(db.open(plain, platform::SqliteDatabase::OpenMode::ReadWriteCreate));
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE t (a INTEGER, b TEXT); INSERT INTO t VALUES (1, 'x')")));
    }
    f = GisIdentifyStorage(plain);
    ASSERT_TRUE(f);
    // The extension alone would give NATIVE, as in the format table test; the existing file's
    // content overrides it.
    EXPECT_EQ(f->Id, QStringLiteral("OGR"));
    EXPECT_EQ(f->Driver, QStringLiteral("SQLite"));
    EXPECT_EQ(GisCreateLayer(QString(), plain)->ClassName(), QStringLiteral("TGIS_LayerOGR"));
    // A new .sqlite file is a native store.
    EXPECT_EQ(GisIdentifyStorage(dir.filePath(QStringLiteral("new.sqlite")))->Id, QStringLiteral("NATIVE"));
    // Garbage is nothing.
    const QString junk = dir.filePath(QStringLiteral("junk.bin"));
    // 512 equal bytes give a prober some content to look at, so the refusal is not merely that of
    // an empty file.
    testsupport::writeFile(junk, QByteArray(512, '\x01'));
    EXPECT_FALSE(GisIdentifyStorage(junk));
    QString error;
    EXPECT_FALSE(GisCreateLayer(QString(), junk, &error));
    // Ties the test to the wording of the message, which says that the file is not supported;
    // changing that text in the kernel means changing it here.
    EXPECT_TRUE(error.contains(QStringLiteral("対応していない")));
}

// Writes layer definition files and checks that the class comes from the storage and dialect named
// inside, the layer name from the Layer key, and that unsupported combinations are refused with a
// message.
TEST(GisStorage, FactoryFollowsTheDefinitionsStorage)
{
    QTemporaryDir dir;
    struct Case {
        const char* text; // definition file text; "%1" is the folder
        const char* cls;  // null: refused
        const char* name;
    } cases[] = {
        {"\r\n[TatukGIS Layer]\r\nDialect=SQLITE\r\nENGINEOPTIONS=16\r\nLayer=roads\r\nSqlite=s.sqlite\r\nStorage=Native\r\n",
         "TGIS_LayerSqlSqlite", "roads"},
        {"[TatukGIS Layer]\r\nStorage=OGR\r\nDialect=OGR\r\nLayer=t\r\nPath=s.sqlite\r\n", "TGIS_LayerOGR", "t"},
        {"[TatukGIS Layer]\r\nStorage=Gpkg\r\nDialect=SQLITE\r\nLayer=g\r\nSqlite=a.gpkg\r\n", "TGIS_LayerSqlGpkgSqlite", "g"},
        {"\r\n[TatukGIS Layer]\r\nStorage=FileGDB\r\nDialect=FileGDB\r\nLayer=f\r\nPath=x.gdb\r\n", "TGIS_LayerFGDB", "f"},
        {"[TatukGIS Layer]\r\nStorage=Native\r\nDIALECT=MSJET\r\nLayer=a\r\nADO=Provider=x;Data Source=a.mdb\r\n", nullptr, ""},
        {"[TatukGIS Layer]\r\nStorage=Geomedia\r\nLayer=a\r\nDialect=MSJET\r\nADO=Provider=x;Data Source=a.mdb\r\n", nullptr, ""},
        {"[TatukGIS Layer]\r\nStorage=PixelStore\r\n", nullptr, ""},
    };
    // Numbers the files d0.ttkls, d1.ttkls and so on, so that no case meets the file of another.
    int i = 0;
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("d%1.ttkls").arg(i++));
        testsupport::writeFile(path, QByteArray(c.text));
        QString error;
        auto layer = GisCreateLayer(QString(), path, &error);
        // A refused definition must give both a null layer and a text for the user; the checks
        // after this block need a layer and are skipped.
        if (!c.cls) {
            EXPECT_FALSE(layer) << c.text;
            EXPECT_FALSE(error.isEmpty()) << c.text;
            continue;
        }
        ASSERT_TRUE(layer) << c.text << error.toStdString();
        EXPECT_EQ(layer->ClassName(), QString::fromLatin1(c.cls));
        EXPECT_EQ(layer->Name(), QString::fromLatin1(c.name));
        // The path stays that of the definition file, not of the database or data file it names.
        EXPECT_EQ(layer->Path(), path);
    }
    // The definition can also stand in the path itself: the doubled backslashes put a literal
    // backslash and n between the entries, and the .ttkls at the end marks the string as a
    // definition.
    const QString inl = QStringLiteral("[TatukGIS Layer]\\nStorage=Gpkg\\nDialect=SQLITE\\nLayer=x\\nSqlite=%1\\nENGINEOPTIONS=16\\n.ttkls")
                            .arg(dir.filePath(QStringLiteral("a.gpkg")));
    auto g = GisCreateLayer(QString(), inl);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->ClassName(), QStringLiteral("TGIS_LayerSqlGpkgSqlite"));
    EXPECT_EQ(g->Name(), QStringLiteral("x"));
    // The cast to a reference throws if the layer is not of the stored kind. The resolved source
    // must be the file named under Sqlite, not the long definition string.
    EXPECT_EQ(dynamic_cast<TGIS_LayerVectorStored&>(*g).ResolveSource(nullptr)->File, dir.filePath(QStringLiteral("a.gpkg")));
}

// A plain vector layer has no file format of its own, so SaveAll has to choose the writer from the
// extension of the path it was given.
TEST(GisStorage, InMemoryLayersSaveThroughTheirPathsFormat)
{
    GisRegisterStorage(); // as the program does at start (other tests install writers of their own)
    QTemporaryDir dir;
    TGIS_LayerVector l;
    storagetest::SampleSpec layout;
    layout.type = TGIS_ShapeType::Point;
    storagetest::fillSample(l, layout);
    l.SetPath(dir.filePath(QStringLiteral("mem.geojson")));
    // Marks the layer as changed by hand; a successful SaveAll must clear the mark.
    l.SetMustSave(true);
    ASSERT_TRUE(l.SaveAll()) << l.LastError().toStdString();
    EXPECT_FALSE(l.MustSave());
    // A second layer reads the file, so the count of 3 comes from the disk and not from the shapes
    // still held by the first.
    TGIS_LayerGeoJSON back;
    back.SetPath(l.Path());
    ASSERT_TRUE(back.Open());
    EXPECT_EQ(back.ShapeCount(), 3);

    // No format answers to this extension. The save must fail and the layer stay marked as
    // changed, so that a caller still knows there is unsaved work.
    l.SetPath(dir.filePath(QStringLiteral("mem.unknown")));
    l.SetMustSave(true);
    EXPECT_FALSE(l.SaveAll());
    EXPECT_TRUE(l.MustSave());
}

// The swap takes pairs of new file and target, a list of old files to drop, and a backup folder.
// It must be all or nothing: after a failure each file is back under its old name with its old
// content.
TEST(GisStorage, ReplaceFilesPutsEverythingBackWhenOneRenameFails)
{
    QTemporaryDir dir;
    auto p = [&](const char* n) { return dir.filePath(QString::fromLatin1(n)); };
    testsupport::writeFile(p("a.shp"), "old a");
    testsupport::writeFile(p("a.dbf"), "old dbf");
    testsupport::writeFile(p("a.qix"), "stale");
    QDir().mkpath(p("new"));
    testsupport::writeFile(p("new/a.shp"), "new a");
    // The second new file is missing: its rename fails after the first went in.
    QString error;
    // a.shp can go in, but new/a.dbf does not exist, so the call fails halfway. The stale a.qix
    // must return as well, although it has no new counterpart.
    EXPECT_FALSE(GisReplaceFiles({{p("new/a.shp"), p("a.shp")}, {p("new/a.dbf"), p("a.dbf")}}, {p("a.qix")}, p("backup"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(testsupport::readFile(p("a.shp")), QByteArray("old a"));
    EXPECT_EQ(testsupport::readFile(p("a.dbf")), QByteArray("old dbf"));
    EXPECT_EQ(testsupport::readFile(p("a.qix")), QByteArray("stale"));
    EXPECT_EQ(testsupport::readFile(p("new/a.shp")), QByteArray("new a")) << "the new file goes back too";

    // With the missing file supplied, the same call with the same backup folder goes through, so a
    // failed attempt leaves nothing that blocks a second one.
    testsupport::writeFile(p("new/a.dbf"), "new dbf");
    ASSERT_TRUE(GisReplaceFiles({{p("new/a.shp"), p("a.shp")}, {p("new/a.dbf"), p("a.dbf")}}, {p("a.qix")}, p("backup"), &error));
    EXPECT_EQ(testsupport::readFile(p("a.shp")), QByteArray("new a"));
    EXPECT_EQ(testsupport::readFile(p("a.dbf")), QByteArray("new dbf"));
    // Dropped on success: it belonged to the old a.shp and does not fit the new one.
    EXPECT_FALSE(QFile::exists(p("a.qix")));
}

// A folder under the target's name holds files the swap knows nothing about, so it must be refused
// and not moved aside as an old file would be.
TEST(GisStorage, ReplaceFilesRefusesAFolderStandingAtATarget)
{
    QTemporaryDir dir;
    auto p = [&](const char* n) { return dir.filePath(QString::fromLatin1(n)); };
    QDir().mkpath(p("out.sqlite"));
    testsupport::writeFile(p("out.sqlite/keep.txt"), "user data");
    QDir().mkpath(p("new"));
    testsupport::writeFile(p("new/out.sqlite"), "db");
    QString error;
    EXPECT_FALSE(GisReplaceFiles({{p("new/out.sqlite"), p("out.sqlite")}}, {}, p("backup"), &error));
    EXPECT_FALSE(error.isEmpty());
    // The caller removes its backup folder after a failure: the folder must not be in it.
    QDir(p("backup")).removeRecursively();
    EXPECT_EQ(testsupport::readFile(p("out.sqlite/keep.txt")), QByteArray("user data"));
}

// Stands in for a kill: leaves GisReplaceFiles at the chosen rename.
struct SwapInterrupted {};
// -1 equals none of the steps used below, so with it the hook lets a swap run to its end.
int g_stopAtStep = -1;
// Called by the swap with the number of the step. Throwing leaves GisReplaceFiles without its
// ordinary error return, so the folder stays as it was at that moment.
void stopAtStep(int step)
{
    if (step == g_stopAtStep)
        throw SwapInterrupted{};
}

TEST(GisStorage, InterruptedSwapIsCompletedOrUndoneOnTheNextLook)
{
    // Old set: shp, dbf and a stale qix; new set: shp, dbf, cpg. Steps: the
    // journal, two backups (the cpg target is new), the stale qix aside, three
    // new files in, the journal's removal.
    const QStringList oldNames{QStringLiteral("a.shp"), QStringLiteral("a.dbf"), QStringLiteral("a.qix")};
    const QStringList newNames{QStringLiteral("a.shp"), QStringLiteral("a.dbf"), QStringLiteral("a.cpg")};
    GisSetFileSwapStepHook(&stopAtStep);
    // One journal, two backups, one stale file, three new files and one removal make eight steps,
    // numbered 0 to 7. Each round starts from a fresh folder.
    for (int stop = 0; stop <= 7; ++stop) {
        SCOPED_TRACE(stop);
        QTemporaryDir dir;
        auto p = [&](const QString& n) { return dir.filePath(n); };
        for (const QString& n : oldNames)
            testsupport::writeFile(p(n), "old " + n.toLatin1());
        // The temporary folder's name carries the layer's base name between ".~" and a suffix;
        // that is how the later look for a.shp can find it.
        const QString tmp = p(QStringLiteral(".~a-Ab12Cd"));
        QDir().mkpath(tmp + QStringLiteral("/data"));
        QList<TGIS_FileReplacement> files;
        for (const QString& n : newNames) {
            testsupport::writeFile(tmp + QStringLiteral("/data/") + n, "new " + n.toLatin1());
            files.append({tmp + QStringLiteral("/data/") + n, p(n)});
        }
        g_stopAtStep = stop;
        EXPECT_THROW(GisReplaceFiles(files, {p(QStringLiteral("a.qix"))}, tmp + QStringLiteral("/old"), nullptr),
                     SwapInterrupted);
        // Reset before the completion below, which must not be stopped by the hook in its turn.
        g_stopAtStep = -1;
        // Wherever the swap stopped, no file of the layer is missing: a reader
        // that does not know of the journal still finds it.
        for (const char* n : {"a.shp", "a.dbf"})
            EXPECT_TRUE(QFileInfo::exists(p(QString::fromLatin1(n)))) << n;

        QString error;
        // By the data file, or (as a file dialog does) by the folder.
        if (stop % 2)
            ASSERT_TRUE(GisCompleteFileSwapsInFolder(dir.path(), &error)) << error.toStdString();
        else
            ASSERT_TRUE(GisCompleteFileSwaps(p(QStringLiteral("a.shp")), &error)) << error.toStdString();
        // (Before the journal a kill leaves its lock behind, which this stand-in does not.)
        if (stop > 0) {
            EXPECT_FALSE(QFileInfo::exists(tmp)) << "the temporary folder goes once the set is whole";
        }
        // The content of a.shp tells which set to expect. The other files must then belong to that
        // same set, so a mixture of old and new fails in either branch.
        const QByteArray shp = testsupport::readFile(p(QStringLiteral("a.shp")));
        if (shp.startsWith("old")) {
            EXPECT_EQ(stop, 0) << "once the journal is written the swap goes forward";
            for (const QString& n : oldNames)
                EXPECT_EQ(testsupport::readFile(p(n)), "old " + n.toLatin1()) << n.toStdString();
            EXPECT_FALSE(QFileInfo::exists(p(QStringLiteral("a.cpg"))));
        } else {
            for (const QString& n : newNames)
                EXPECT_EQ(testsupport::readFile(p(n)), "new " + n.toLatin1()) << n.toStdString();
            EXPECT_FALSE(QFileInfo::exists(p(QStringLiteral("a.qix"))));
        }
    }
    GisSetFileSwapStepHook(nullptr);
}

// Completion may only touch what belongs to the given file and is in nobody's hands. Each folder
// here breaks one of these conditions and has to survive.
TEST(GisStorage, CompletingSwapsLeavesOtherFoldersAndLiveSavesAlone)
{
    QTemporaryDir dir;
    auto p = [&](const char* n) { return dir.filePath(QString::fromLatin1(n)); };
    testsupport::writeFile(p("a.shp"), "old");
    // A write still under way (no journal yet), another file's folder and a name
    // that only starts like ours.
    for (const char* d : {".~a-Xy12Zw/data", ".~b-Xy12Zw/old", ".~a-extra-Xy12Zw"})
        QDir().mkpath(p(d));
    testsupport::writeFile(p(".~a-Xy12Zw/data/a.shp"), "new");
    // A swap held by a live process (this one) is not touched either.
    QDir().mkpath(p(".~a-Live00/old"));
    // The lock is what marks the swap as live. tryLock(0) does not wait, and held keeps the lock
    // until the test ends.
    QLockFile held(p(".~a-Live00/old/swap.lock"));
    ASSERT_TRUE(held.tryLock(0));
    // Seen from the journal's folder, ../../a.shp is the a.shp written above; without the lock
    // this would be a swap waiting to be completed for it.
    testsupport::writeFile(p(".~a-Live00/old/swap.journal"), "brevant-swap 1\nT\t../x\t../../a.shp\t0-a.shp\n");

    // Finding nothing that may be completed is a success, not an error.
    ASSERT_TRUE(GisCompleteFileSwaps(p("a.shp")));
    EXPECT_EQ(testsupport::readFile(p("a.shp")), QByteArray("old"));
    for (const char* d : {".~a-Xy12Zw/data/a.shp", ".~b-Xy12Zw/old", ".~a-extra-Xy12Zw", ".~a-Live00/old/swap.journal"})
        EXPECT_TRUE(QFileInfo::exists(p(d))) << d;

    // An hour later the journal-less folder is a leftover of a killed write.
    const timespec old[2] = {{time(nullptr) - 7200, 0}, {time(nullptr) - 7200, 0}};
    // The file and both folders above it are aged, so none of them still looks like a write in
    // progress.
    for (const char* f : {".~a-Xy12Zw/data/a.shp", ".~a-Xy12Zw/data", ".~a-Xy12Zw"})
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(p(f)).constData(), old, 0), 0) << f;
    ASSERT_TRUE(GisCompleteFileSwaps(p("a.shp")));
    EXPECT_FALSE(QFileInfo::exists(p(".~a-Xy12Zw")));
    // The lock is still held, so this journal stays through the second look too.
    EXPECT_TRUE(QFileInfo::exists(p(".~a-Live00/old/swap.journal")));
}

// Counts the messages that reach the handler installed before the scopes; while a scope is open it
// must stay at 0.
int g_outerCalls = 0;
// CPL_STDCALL gives the function the calling convention GDAL expects of an error handler.
void CPL_STDCALL countingHandler(CPLErr, CPLErrorNum, const char*)
{
    ++g_outerCalls;
}

// Nests two scopes inside a handler of the test's own and checks that a message lands only in the
// innermost scope, and that the earlier handler is back once both are gone.
TEST(GisStorage, GdalErrorScopeCollectsAndRestoresTheHandler)
{
    GisGdalInit();
    CPLPushErrorHandler(countingHandler);
    g_outerCalls = 0;
    {
        GisGdalErrorScope outer;
        {
            GisGdalErrorScope inner;
            CPLError(CE_Failure, CPLE_AppDefined, "inner failure %d", 1);
            CPLError(CE_Warning, CPLE_AppDefined, "inner warning");
            ASSERT_EQ(inner.Issues().size(), 2);
            EXPECT_EQ(inner.Issues()[0].Severity, TGIS_IssueSeverity::Error);
            EXPECT_EQ(inner.Issues()[0].Message, QStringLiteral("inner failure 1"));
            EXPECT_EQ(inner.Issues()[1].Severity, TGIS_IssueSeverity::Warning);
            // Only failures count here: two issues were collected, but one of them is a warning.
            EXPECT_EQ(inner.ErrorCount(), 1);
        }
        CPLError(CE_Failure, CPLE_AppDefined, "outer");
        // Just the message raised after the inner scope closed; the inner two were not passed
        // outwards.
        EXPECT_EQ(outer.Issues().size(), 1);
        // 500 warnings come on top of the failure already collected, 501 messages in all, yet the
        // list may hold no more than 202.
        for (int i = 0; i < 500; ++i)
            CPLError(CE_Warning, CPLE_AppDefined, "flood");
        EXPECT_LE(outer.Issues().size(), 202) << "a flood of warnings is capped";
    }
    EXPECT_EQ(g_outerCalls, 0);
    CPLError(CE_Warning, CPLE_AppDefined, "after");
    EXPECT_EQ(g_outerCalls, 1);
    // Pairs with the push above, so that later tests do not run with this handler still on GDAL's
    // stack.
    CPLPopErrorHandler();
}

} // namespace
