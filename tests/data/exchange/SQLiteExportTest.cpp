#include "data/exchange/SQLiteExport.h"

#include "SQLiteExportRoundTrip.h"
#include "platform/TextCodec.h"
#include "platform/sqlite/Sqlite.h"
#include "support/TestSupport.h"

using namespace sqliteexporttest;

// Two kinds in the default run (a polygon with a hole, a 3D line of two
// parts); the slow run has the others.
TEST(SQLiteExport, RoundTripThroughGdalAndTheOwnOpener)
{
    expectRoundTrip(TGIS_ShapeType::Polygon, false, wkbMultiPolygon);
    expectRoundTrip(TGIS_ShapeType::Arc, true, wkbMultiLineString);
}

// The names the pair is written under, the definition that stays, and a pair
// that still opens after it was moved.
TEST(SQLiteExport, NamesAndMovablePair)
{
    QTemporaryDir dir;
    Viewer v;
    v.add("2024-roads.shp");
    platform::ScopedMessageFake fake;
    ASSERT_EQ(ExportLayerToSQLite(dir.filePath("out/2024-roads.shp.sqlite"), "2024-roads.shp", {}, v.lookup()), 1)
        << "the folder does not exist";
    EXPECT_EQ(fake.messages().size(), 1);
    ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
    fake.clear();
    ASSERT_EQ(ExportLayerToSQLite(dir.filePath("out/2024-roads.shp.sqlite"), "2024-roads.shp", {}, v.lookup()), 0);
    EXPECT_TRUE(fake.messages().isEmpty());
    EXPECT_EQ(entries(dir.filePath("out")), (QStringList{"_2024_roads.sqlite", "_2024_roads.ttkls"}));
    const QStringList lines =
        platform::decodeCp932(testsupport::readFile(dir.filePath("out/_2024_roads.ttkls"))).split("\r\n");
    EXPECT_EQ(lines.mid(0, 7), (QStringList{"", "[TatukGIS Layer]", "Dialect=SQLITE", "ENGINEOPTIONS=16",
                                            "Layer=_2024_roads", "Sqlite=_2024_roads.sqlite", "Storage=Native"}));

    ASSERT_TRUE(QDir(dir.path()).rename("out", "moved"));
    auto own = openOwn(dir.filePath("moved/_2024_roads.ttkls"));
    ASSERT_TRUE(own);
    EXPECT_EQ(uidsOf(*own).size(), 3);
}

// The query chooses the shapes; a failed export leaves an existing pair whole,
// and a successful one replaces it.
TEST(SQLiteExport, QueryAndReplacingAnExistingPair)
{
    QTemporaryDir dir;
    Viewer v;
    v.add("roads", TGIS_ShapeType::Arc);
    const QString db = dir.filePath("roads.sqlite");
    platform::ScopedMessageFake fake;
    ASSERT_EQ(ExportLayerToSQLite(db, "roads", "CODE >= 101", v.lookup()), 0);
    EXPECT_EQ(uidsOf(*openOwn(dir.filePath("roads.ttkls"))).size(), 2);
    const QByteArray oldDb = testsupport::readFile(db);
    const QByteArray oldDef = testsupport::readFile(dir.filePath("roads.ttkls"));

    // A query the layer cannot use, a query on the dropped "UID" field's old values
    // (GIS_UID still works), and a missing layer: failures, old pair untouched.
    EXPECT_EQ(ExportLayerToSQLite(db, "roads", "NOSUCH = 1", v.lookup()), 1);
    EXPECT_EQ(ExportLayerToSQLite(db, "nothere", {}, v.lookup()), 1);
    EXPECT_EQ(fake.messages().size(), 2);
    EXPECT_EQ(testsupport::readFile(db), oldDb);
    EXPECT_EQ(testsupport::readFile(dir.filePath("roads.ttkls")), oldDef);
    EXPECT_EQ(entries(dir.path()), (QStringList{"roads.sqlite", "roads.ttkls"}));

    // A query on the "UID" field is applied to the source, before the field goes.
    fake.clear();
    ASSERT_EQ(ExportLayerToSQLite(db, "roads", "UID = 900", v.lookup()), 0);
    auto own = openOwn(dir.filePath("roads.ttkls"));
    ASSERT_EQ(uidsOf(*own).size(), 1);
    EXPECT_EQ(own->GetShape(1)->GetFieldAsText("CODE"), "100");
    EXPECT_TRUE(fake.messages().isEmpty());

    // A folder in the way is not replaced.
    ASSERT_TRUE(QDir(dir.path()).mkpath("rivers.sqlite/keep"));
    v.add("rivers");
    EXPECT_EQ(ExportLayerToSQLite(dir.filePath("rivers.sqlite"), "rivers", {}, v.lookup()), 1);
    EXPECT_TRUE(QFileInfo(dir.filePath("rivers.sqlite/keep")).isDir());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("rivers.ttkls")));
}

namespace {

qint64 countIn(platform::SqliteDatabase& db, const QString& sql)
{
    platform::SqliteStatement st = db.prepare(sql);
    return st.next() ? st.int64(0) : -1;
}

} // namespace

// Another program holds the database of the pair open while it is exported
// over: in WAL mode, with rows of its own committed and not yet carried into
// the file. It then sees the new layer, its rows stay, and what it writes
// afterwards is in the file. A read transaction it holds makes the export
// fail and say so, with the old pair whole.
TEST(SQLiteExport, ReplacingADatabaseAnotherProgramHoldsOpenLosesNothingOfIt)
{
    QTemporaryDir dir;
    Viewer v;
    v.add("roads", TGIS_ShapeType::Arc);
    const QString db = dir.filePath("roads.sqlite");
    platform::ScopedMessageFake fake;
    ASSERT_EQ(ExportLayerToSQLite(db, "roads", "CODE >= 101", v.lookup()), 0);
    const QString rows = QStringLiteral("SELECT count(*) FROM %1").arg(TGIS_LayerSqlSqlite::TableStem("roads") + "_FEA");

    platform::SqliteDatabase other;
    ASSERT_TRUE(other.open(db, platform::SqliteDatabase::OpenMode::ReadWrite));
    ASSERT_TRUE(other.exec("PRAGMA journal_mode = WAL; CREATE TABLE notes (n); INSERT INTO notes VALUES (1)"));
    ASSERT_EQ(countIn(other, rows), 2);
    ASSERT_GT(QFileInfo(db + "-wal").size(), 0);

    ASSERT_EQ(ExportLayerToSQLite(db, "roads", {}, v.lookup()), 0) << fake.texts().join('\n').toStdString();
    EXPECT_TRUE(fake.messages().isEmpty());
    EXPECT_EQ(countIn(other, rows), 3) << "the other program sees the new layer";
    ASSERT_TRUE(other.exec("CREATE TABLE IF NOT EXISTS notes (n); INSERT INTO notes VALUES (2)"));
    {
        platform::SqliteDatabase fresh;
        ASSERT_TRUE(fresh.open(db, platform::SqliteDatabase::OpenMode::ReadOnly));
        EXPECT_EQ(countIn(fresh, "SELECT count(*) FROM notes WHERE n = 2"), 1) << "its write is in the file";
        EXPECT_EQ(countIn(fresh, rows), 3);
        platform::SqliteStatement check = fresh.prepare("PRAGMA integrity_check");
        EXPECT_TRUE(check.next() && check.text(0) == QLatin1String("ok"));
    }
    EXPECT_EQ(uidsOf(*openOwn(dir.filePath("roads.ttkls"))).size(), 3);
    other.close();

    // Rollback mode: a read transaction of the other program.
    ASSERT_TRUE(other.open(db, platform::SqliteDatabase::OpenMode::ReadWrite));
    ASSERT_TRUE(other.exec("PRAGMA journal_mode = DELETE; BEGIN"));
    ASSERT_EQ(countIn(other, rows), 3);
    const QByteArray before = testsupport::readFile(db);
    EXPECT_EQ(ExportLayerToSQLite(db, "roads", "CODE >= 101", v.lookup()), 1);
    EXPECT_TRUE(fake.texts().join('\n').contains(QStringLiteral("他のプログラムで使用中"))) << fake.texts().join('\n').toStdString();
    EXPECT_EQ(countIn(other, rows), 3);
    ASSERT_TRUE(other.exec("COMMIT"));
    EXPECT_EQ(testsupport::readFile(db), before);
    EXPECT_EQ(entries(dir.path()), (QStringList{"roads.sqlite", "roads.ttkls"}));
}

namespace {

class CountingProgress : public TExportProgress {
public:
    QStringList calls;
    void Show(const QString& t, const QString& m) override { calls << "show " + t + " " + m; }
    void Update(const QString& t, const QString& m, int p, int max) override
    {
        calls << QStringLiteral("update %1 %2 %3/%4").arg(t, m).arg(p).arg(max);
    }
    void Close() override { calls << "close"; }
};

} // namespace

TEST(SQLiteExport, MultiLayerSkipsExistingAndStaysInside)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));
    Viewer v;
    v.add("../../escape", TGIS_ShapeType::Point);
    v.add("sub/dir\\name-1", TGIS_ShapeType::Arc);
    v.add("exists");
    v.add("unticked");
    ASSERT_TRUE(testsupport::writeFile(out + "/exists.sqlite", "someone else's"));
    const QList<TExportLayerNode> tree{
        {"../../escape", true}, {"sub/dir\\name-1", true}, {"exists", true}, {"unticked", false}};
    CountingProgress progress;
    platform::ScopedMessageFake fake;
    EXPECT_EQ(ExportLayersToSQLite(out, {}, {}, v.lookup(), tree, 0, 1, 1, &progress), 1);
    EXPECT_EQ(entries(out), (QStringList{"______escape.sqlite", "______escape.ttkls", "exists.sqlite",
                                         "sub_dir_name_1.sqlite", "sub_dir_name_1.ttkls"}));
    EXPECT_EQ(entries(dir.path()), QStringList{"out"});
    EXPECT_EQ(testsupport::readFile(out + "/exists.sqlite"), "someone else's");
    ASSERT_EQ(fake.messages().size(), 1);
    EXPECT_TRUE(fake.texts()[0].contains("\rexists")) << "the skipped layer is named on a line of its own";
    EXPECT_EQ(progress.calls.first(), "show 出力中 しばらくお待ちください");
    EXPECT_EQ(progress.calls.size(), 5);
    EXPECT_EQ(progress.calls[2], "update sub/dir\\name-1 出力中... 2/4");

    // The clip step decides which shapes are written.
    QFile::remove(out + "/exists.sqlite");
    auto firstOnly = [](TGIS_LayerVector& target, const TGIS_LayerVector& source, const QString&) {
        return target.AddShape(*source.GetShape(1)) != nullptr;
    };
    fake.clear();
    EXPECT_EQ(ExportLayersToSQLite(out, firstOnly, {}, v.lookup(), {{"exists", true}}, 0, 2, 3), 0);
    EXPECT_TRUE(fake.messages().isEmpty());
    EXPECT_EQ(uidsOf(*openOwn(out + "/exists.ttkls")).size(), 1);
}

TEST(SQLiteExport, MacroCommand)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("exports"));
    Viewer v;
    v.add("ROADS");
    v.add("../UP");
    QStringList status;
    auto record = [&](const QString& t) { status << t; };
    platform::ScopedMessageFake fake;

    // The interpreter upper-cases the line: the folder is found without case.
    const QString folder = dir.filePath("EXPORTS");
    EXPECT_EQ(RunExportSQLiteCommand({"ROADS", folder, "CODE = 101"}, v.lookup(), record), 0);
    EXPECT_EQ(status, QStringList{"レイヤーをエクスポート > ROADS の変換が終了しました"});
    EXPECT_EQ(uidsOf(*openOwn(dir.filePath("exports/ROADS.ttkls"))).size(), 1);

    EXPECT_EQ(RunExportSQLiteCommand({"../UP", folder, {}}, v.lookup(), record), 0);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("exports/___UP.sqlite")));
    EXPECT_EQ(entries(dir.path()), QStringList{"exports"});

    status.clear();
    EXPECT_EQ(RunExportSQLiteCommand({"NONE", folder, {}}, v.lookup(), record), 1);
    EXPECT_EQ(RunExportSQLiteCommand({"ROADS", folder, "BAD ="}, v.lookup(), record), 1);
    EXPECT_TRUE(status.isEmpty());
    EXPECT_TRUE(fake.messages().size() == 2);
}
