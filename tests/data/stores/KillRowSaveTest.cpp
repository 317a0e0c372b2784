// A save of the rows read, in a GeoPackage table (made by ogr2ogr, as users
// get them from QGIS) and in a layer of a native store, a save of the layer
// written anew over its table in the same file (a GeoPackage export into the
// file), and an SQLite export over the store, killed with SIGKILL
// just before each call through which it changes a file of the folder: every
// creation, write, sync, truncation, rename and removal, and every close
// (support/FileKillPoints.h). The save runs in a child process, a new copy of
// this test program. Afterwards the program itself opens the layer again,
// read-write, in its old or its new content and whole, rolling back what the
// killed save left, before the sqlite3 program and GDAL's ogrinfo look at the
// file; and the user's next steps lose nothing: an edit saved again, a backup
// copied over the file, a new export of 500 rows under the same name and the
// next writer after it. The backup and the export are also taken at once
// after the kill, before the program has looked at the file: no journal of
// the killed save is ever played into them. A GeoPackage in WAL mode (which
// other programs set) is killed the same way.
#include "data/exchange/SQLiteExport.h"
#include "kernel/GisLayerOGR.h"
#include "kernel/GisLayerSqlSqlite.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "platform/dialogs/MessageFake.h"
#include "support/FileKillPoints.h"
#include "support/SaveVersions.h"
#include "support/TestChild.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

namespace {

enum class Kind { GeoPackage, Store };

const char* kindName(Kind k)
{
    return k == Kind::GeoPackage ? "geopackage" : "store";
}

constexpr int kOldRows = 50;

QString dataFile(Kind kind, const QString& folder)
{
    return folder + (kind == Kind::GeoPackage ? QStringLiteral("/roads.gpkg") : QStringLiteral("/roads.sqlite"));
}

// What the user opens: the GeoPackage, or the store's definition.
QString openedFile(Kind kind, const QString& folder)
{
    return kind == Kind::GeoPackage ? dataFile(kind, folder) : folder + QStringLiteral("/roads.ttkls");
}

QString run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return program + QStringLiteral(" failed: ") + QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The names of the table's rows in the order of their ids, as the sqlite3 program reads them.
QString namesBySqlite3(Kind kind, const QString& file)
{
    const QString table = kind == Kind::GeoPackage ? QStringLiteral("roads ORDER BY fid") : QStringLiteral("roads_FEA ORDER BY UID");
    return run(QStringLiteral("sqlite3"),
               {QStringLiteral("-batch"), file, QStringLiteral("SELECT group_concat(name, ',') FROM (SELECT name FROM %1)").arg(table)});
}

// The same through GDAL, as every program on it reads the layer.
QString namesByOgrinfo(const QString& file)
{
    const QString out = run(QStringLiteral("ogrinfo"), {QStringLiteral("-ro"), QStringLiteral("-q"), file, QStringLiteral("roads")});
    QStringList names;
    static const QRegularExpression field(QStringLiteral("^\\s*name \\(String\\) = (.*)$"), QRegularExpression::MultilineOption);
    for (auto it = field.globalMatch(out); it.hasNext();)
        names << it.next().captured(1).trimmed();
    return names.isEmpty() ? out : names.join(u',');
}

// The content before the save (version 0) and after it (1): rows renamed, one
// deleted, two added.
QStringList expectedNames(int version)
{
    QStringList names;
    for (int i = 1; i <= kOldRows; ++i) {
        if (version == 1 && i == 10)
            continue;
        names << (version == 1 && (i == 3 || i == 7) ? QStringLiteral("edited%1").arg(i) : QStringLiteral("line%1").arg(i));
    }
    if (version == 1)
        names << QStringLiteral("new1") << QStringLiteral("new2");
    return names;
}

int versionOfNames(const QString& joined)
{
    for (int v : {0, 1})
        if (joined == expectedNames(v).join(u','))
            return v;
    return -1;
}

QStringList namesOf(const TGIS_LayerVector& l)
{
    QStringList names;
    for (qsizetype i = 0; i < l.ShapeCount(); ++i)
        names << l.ShapeAt(i)->GetField(QStringLiteral("name")).toString();
    return names;
}

void addLine(TGIS_LayerVector& l, const QString& name, double x)
{
    TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Arc);
    s->AddPart();
    s->AddPoint(TGIS_Point(x, 0));
    s->AddPoint(TGIS_Point(x, 10));
    s->SetField(QStringLiteral("name"), name);
}

// The layer as the program opens it: null with the reason when it does not.
std::unique_ptr<TGIS_LayerVector> openLayer(Kind kind, const QString& folder, const QString& layer, QString* why)
{
    auto l = GisCreateLayer(QString(), openedFile(kind, folder), why);
    auto* stored = dynamic_cast<TGIS_LayerVectorStored*>(l.get());
    if (!stored)
        return nullptr;
    stored->SetSQLParameter(QStringLiteral("LAYER"), layer);
    if (!l->Open()) {
        *why = l->LastError();
        return nullptr;
    }
    return l;
}

// The folder before the save: the table of 50 lines, and a second layer of
// the same file (one point) that every save must keep.
void makeOldState(Kind kind, const QString& folder)
{
    QDir().mkpath(folder);
    const QString file = dataFile(kind, folder);
    if (kind == Kind::GeoPackage) {
        QByteArray lines = R"({"type":"FeatureCollection","features":[)";
        for (int i = 1; i <= kOldRows; ++i)
            lines += (i > 1 ? "," : "") + QStringLiteral(R"({"type":"Feature","properties":{"name":"line%1"},)"
                                                        R"("geometry":{"type":"LineString","coordinates":[[%1,0],[%1,10]]}})")
                                              .arg(i)
                                              .toUtf8();
        lines += "]}";
        const QString source = folder + QStringLiteral("/../lines.geojson");
        const QString point = folder + QStringLiteral("/../keep.geojson");
        ASSERT_TRUE(testsupport::writeFile(source, lines));
        ASSERT_TRUE(testsupport::writeFile(point, R"({"type":"FeatureCollection","features":[{"type":"Feature",)"
                                                  R"("properties":{"name":"keep"},"geometry":{"type":"Point","coordinates":[1,2]}}]})"));
        ASSERT_EQ(run(QStringLiteral("ogr2ogr"), {QStringLiteral("-f"), QStringLiteral("GPKG"), file, source, QStringLiteral("-nln"),
                                                 QStringLiteral("roads"), QStringLiteral("-nlt"), QStringLiteral("LINESTRING")}),
                  QString());
        ASSERT_EQ(run(QStringLiteral("ogr2ogr"),
                      {QStringLiteral("-update"), file, point, QStringLiteral("-nln"), QStringLiteral("keep")}),
                  QString());
        QFile::remove(source);
        QFile::remove(point);
        return;
    }
    testsupport::writeFile(openedFile(kind, folder),
                           "[TatukGIS Layer]\r\nStorage=Native\r\nDialect=SQLITE\r\nLayer=roads\r\nSqlite=roads.sqlite\r\n");
    TGIS_LayerSqlSqlite keep;
    keep.SetPath(file);
    keep.SetSQLParameter(QStringLiteral("LAYER"), QStringLiteral("keep"));
    keep.SetDefaultShapeType(TGIS_ShapeType::Point);
    keep.AddField(QStringLiteral("name"), TGIS_FieldType::String, 20);
    keep.CreateShape(TGIS_ShapeType::Point)->AddPoint(TGIS_Point(1, 2));
    ASSERT_TRUE(keep.SaveAll()) << keep.LastError().toStdString();
    TGIS_LayerSqlSqlite roads;
    roads.SetPath(openedFile(kind, folder));
    roads.SetSQLParameter(QStringLiteral("LAYER"), QStringLiteral("roads"));
    roads.SetDefaultShapeType(TGIS_ShapeType::Arc);
    roads.AddField(QStringLiteral("name"), TGIS_FieldType::String, 20);
    for (int i = 1; i <= kOldRows; ++i)
        addLine(roads, QStringLiteral("line%1").arg(i), i);
    ASSERT_TRUE(roads.SaveAll()) << roads.LastError().toStdString();
}

enum class Save {
    Rows,   // the rows read, edited
    Layer,  // the layer written anew over its table
    Export, // an SQLite export over the store: the database holds the layer alone afterwards
};

// Version 1 written anew into the file, as an export into it does.
bool saveLayerAnew(Kind kind, Save save, const QString& folder)
{
    auto fill = [](TGIS_LayerVector& l) {
        l.SetName(QStringLiteral("roads"));
        l.SetDefaultShapeType(TGIS_ShapeType::Arc);
        l.AddField(QStringLiteral("name"), TGIS_FieldType::String, 20);
        const QStringList names = expectedNames(1);
        for (qsizetype i = 0; i < names.size(); ++i)
            addLine(l, names[i], double(i));
    };
    TGIS_LayerVector source;
    fill(source);
    if (save == Save::Export)
        return ExportLayerToSQLite(dataFile(kind, folder), QStringLiteral("roads"), QString(),
                                   [&](const QString&) -> TGIS_Layer* { return &source; }) == 0;
    if (kind == Kind::GeoPackage) {
        TGIS_IssueList issues;
        return GisWriteLayer(source, dataFile(kind, folder), issues);
    }
    TGIS_LayerSqlSqlite l;
    l.SetPath(openedFile(kind, folder));
    l.SetSQLParameter(QStringLiteral("LAYER"), QStringLiteral("roads"));
    fill(l);
    return l.SaveAll();
}

// The child (arguments: kind, save, folder, the call to be killed at, the
// file told how many calls there were): the program saves version 1, killed
// just before that call of the save.
int saveRowsKilled(const QStringList& arguments)
{
    if (arguments.size() != 5)
        return 2;
    const Kind kind = Kind(arguments[0].toInt());
    const Save save = Save(arguments[1].toInt());
    const QString folder = arguments[2];
    const QString told = arguments[4];
    GisRegisterStorage();
    if (save != Save::Rows) {
        testsupport::installFileKillPoints(folder, arguments[3].toInt());
        const bool saved = saveLayerAnew(kind, save, folder);
        testsupport::removeFileKillPoints();
        testsupport::writeFile(told, QByteArray::number(testsupport::fileKillPointsPassed()));
        return saved ? 0 : 3;
    }
    QString why;
    auto l = openLayer(kind, folder, QStringLiteral("roads"), &why);
    if (!l)
        return 4;
    for (qsizetype i = l->ShapeCount() - 1; i >= 0; --i) {
        TGIS_Shape* s = l->ShapeAt(i);
        const QString name = s->GetField(QStringLiteral("name")).toString();
        if (name == QLatin1String("line3") || name == QLatin1String("line7"))
            s->MakeEditable()->SetField(QStringLiteral("name"), QStringLiteral("edited") + name.mid(4));
        else if (name == QLatin1String("line10"))
            l->DeleteShape(s->Uid());
    }
    addLine(*l, QStringLiteral("new1"), 100);
    addLine(*l, QStringLiteral("new2"), 101);
    testsupport::installFileKillPoints(folder, arguments[3].toInt());
    const bool saved = l->SaveAll();
    testsupport::removeFileKillPoints();
    testsupport::writeFile(told, QByteArray::number(testsupport::fileKillPointsPassed()));
    return saved ? 0 : 3;
}
const bool registered = testsupport::registerChild("kill-row-save", &saveRowsKilled);

// A journal beside the file that SQLite would play into it (its first byte is
// not zero).
bool hotJournalBeside(const QString& file)
{
    QFile journal(file + QStringLiteral("-journal"));
    if (!journal.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = journal.read(1);
    return !head.isEmpty() && head[0] != 0;
}

// 500 rows, none of them the old ones.
void fillExport(TGIS_LayerVector& l)
{
    l.SetName(QStringLiteral("roads"));
    l.SetDefaultShapeType(TGIS_ShapeType::Arc);
    l.AddField(QStringLiteral("name"), TGIS_FieldType::String, 20);
    for (int i = 1; i <= 500; ++i)
        addLine(l, QStringLiteral("export%1").arg(i), i);
}

struct KilledSave {
    Kind kind;
    Save save;
    bool wal = false; // the file in WAL mode
};

const char* saveName(Save s)
{
    return s == Save::Rows ? "rows" : s == Save::Layer ? "layer" : "export";
}

class KilledSaveFolder : public testing::Test {
protected:
    QTemporaryDir tmp;
    platform::ScopedMessageFake messages;

    void SetUp() override { GisRegisterStorage(); }

    // The user's export of a new layer of 500 rows under the file's name.
    bool exportOver(Kind kind, const QString& folder)
    {
        TGIS_LayerVector source;
        fillExport(source);
        if (kind == Kind::GeoPackage) {
            TGIS_IssueList issues;
            const bool written = GisWriteLayer(source, dataFile(kind, folder), issues);
            EXPECT_TRUE(written) << GisIssueErrorText(issues).toStdString();
            return written;
        }
        const int rc = ExportLayerToSQLite(dataFile(kind, folder), QStringLiteral("roads"), QString(),
                                           [&](const QString&) -> TGIS_Layer* { return &source; }, 0, 0, 0, nullptr);
        EXPECT_EQ(rc, 0) << messages.texts().join(u'\n').toStdString();
        return rc == 0;
    }

    // The backup copied over the file, as cp does it (the same file,
    // rewritten): the program opens the old rows, whole.
    void restoreBackup(Kind kind, const QString& folder, const QString& backup)
    {
        const QString file = dataFile(kind, folder);
        {
            QFile over(file);
            ASSERT_TRUE(over.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(over.write(testsupport::readFile(backup)), QFileInfo(backup).size());
        }
        QString why;
        auto l = openLayer(kind, folder, QStringLiteral("roads"), &why);
        ASSERT_TRUE(l) << "the backup: " << why.toStdString();
        EXPECT_EQ(versionOfNames(namesOf(*l).join(u',')), 0) << "the backup";
        l.reset();
        EXPECT_EQ(run(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file, QStringLiteral("PRAGMA integrity_check")}),
                  QStringLiteral("ok"));
    }

    // A new export under the file's name, and the next writer after it: the
    // 500 rows stay.
    void exportAndWriteAgain(Kind kind, const QString& folder)
    {
        const QString file = dataFile(kind, folder);
        ASSERT_TRUE(exportOver(kind, folder));
        QString why;
        auto l = openLayer(kind, folder, QStringLiteral("roads"), &why);
        ASSERT_TRUE(l) << "the export: " << why.toStdString();
        ASSERT_EQ(l->ShapeCount(), 500);
        l->ShapeAt(0)->MakeEditable()->SetField(QStringLiteral("name"), QStringLiteral("again"));
        ASSERT_TRUE(l->SaveAll()) << l->LastError().toStdString();
        l.reset();
        const QString table = kind == Kind::GeoPackage ? QStringLiteral("roads") : QStringLiteral("roads_FEA");
        EXPECT_EQ(run(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file, QStringLiteral("SELECT count(*) FROM %1").arg(table)}),
                  QStringLiteral("500"));
        EXPECT_EQ(run(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file, QStringLiteral("PRAGMA integrity_check")}),
                  QStringLiteral("ok"));
    }
};

class KillRowSave : public KilledSaveFolder, public testing::WithParamInterface<KilledSave> {};

TEST_P(KillRowSave, AtEveryCallTheProgramReopensTheFileWholeAndTheNextStepsLoseNothing)
{
    const Kind kind = GetParam().kind;
    const Save save = GetParam().save;
    const QString saveArgument = QString::number(int(save));
    const QString old = tmp.filePath(QStringLiteral("old"));
    makeOldState(kind, old);
    if (HasFatalFailure())
        return;
    if (GetParam().wal) {
        ASSERT_EQ(run(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), dataFile(kind, old), QStringLiteral("PRAGMA journal_mode=WAL")}),
                  QStringLiteral("wal"));
    }
    // The user's backup of the file as it was before the save.
    const QString backup = tmp.filePath(QStringLiteral("backup"));
    ASSERT_TRUE(QFile::copy(dataFile(kind, old), backup));
    const QString told = tmp.filePath(QStringLiteral("calls"));

    // The calls of one whole save.
    const QString whole = tmp.filePath(QStringLiteral("whole"));
    ASSERT_TRUE(savetest::copyTree(old, whole));
    const testsupport::ChildStatus saved =
        testsupport::runChild("kill-row-save", {QString::number(int(kind)), saveArgument, whole, QStringLiteral("-1"), told});
    ASSERT_TRUE(saved.exited && saved.exitCode == 0) << saved.exitCode;
    ASSERT_EQ(versionOfNames(namesBySqlite3(kind, dataFile(kind, whole))), 1);
    const int calls = testsupport::readFile(told).toInt();
    ASSERT_GE(calls, 4) << "the journal's creation, a write, a sync, the journal's end";
    RecordProperty("calls", calls);

    int versions[2] = {0, 0};
    for (int at = 0; at < calls; ++at) {
        SCOPED_TRACE(testing::Message() << kindName(kind) << ' ' << saveName(save) << " save killed before call " << at
                                        << " of " << calls);
        const QString folder = tmp.filePath(QStringLiteral("run%1").arg(at));
        const QString file = dataFile(kind, folder);
        ASSERT_TRUE(savetest::copyTree(old, folder));
        const testsupport::ChildStatus status =
            testsupport::runChild("kill-row-save", {QString::number(int(kind)), saveArgument, folder, QString::number(at), told});
        ASSERT_EQ(status.signal, SIGKILL) << "exit " << status.exitCode;
        messages.clear();
        // The same state for the steps a user may take before the program looks again.
        const QString exportFirst = tmp.filePath(QStringLiteral("export%1").arg(at));
        const QString backupFirst = tmp.filePath(QStringLiteral("backup%1").arg(at));
        ASSERT_TRUE(savetest::copyTree(folder, exportFirst));
        ASSERT_TRUE(savetest::copyTree(folder, backupFirst));

        // The program itself opens the layer first, for writing, with the file's other layer.
        QString why;
        auto l = openLayer(kind, folder, QStringLiteral("roads"), &why);
        ASSERT_TRUE(l) << why.toStdString();
        auto* stored = dynamic_cast<TGIS_LayerVectorStored*>(l.get());
        EXPECT_FALSE(l->IsReadOnly());
        EXPECT_TRUE(stored->WhyNotWritable().isEmpty()) << stored->WhyNotWritable().toStdString();
        const int version = versionOfNames(namesOf(*l).join(u','));
        ASSERT_GE(version, 0) << namesOf(*l).join(u',').toStdString();
        ++versions[version];
        {
            // An export replaces the whole database: its other layer goes with the old content.
            auto keep = openLayer(kind, folder, QStringLiteral("keep"), &why);
            if (save != Save::Export || version == 0) {
                ASSERT_TRUE(keep) << why.toStdString();
                EXPECT_EQ(keep->ShapeCount(), 1);
            } else {
                EXPECT_FALSE(keep);
            }
        }
        EXPECT_FALSE(hotJournalBeside(file)) << "the killed save's journal is rolled back at the open";
        EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'\n').toStdString();

        // Other programs find the same, whole.
        EXPECT_EQ(run(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file, QStringLiteral("PRAGMA integrity_check")}),
                  QStringLiteral("ok"));
        EXPECT_EQ(versionOfNames(namesBySqlite3(kind, file)), version);
        EXPECT_EQ(versionOfNames(namesByOgrinfo(file)), version) << namesByOgrinfo(file).toStdString();

        // The user's edit saved again into the file.
        l->ShapeAt(0)->MakeEditable()->SetField(QStringLiteral("name"), QStringLiteral("again"));
        ASSERT_TRUE(l->SaveAll()) << l->LastError().toStdString();
        l.reset();
        EXPECT_TRUE(namesBySqlite3(kind, file).startsWith(QStringLiteral("again,"))) << namesBySqlite3(kind, file).toStdString();

        restoreBackup(kind, folder, backup);
        exportAndWriteAgain(kind, folder);
        EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'\n').toStdString();

        // The same steps taken at once after the kill, before the program opened the file.
        {
            SCOPED_TRACE("exported before the program looked");
            exportAndWriteAgain(kind, exportFirst);
        }
        // (Not so in WAL mode: the frames a save committed wait in the "-wal"
        // for the checkpoint at its close, and SQLite plays them into whatever
        // file then bears the name, a backup copied over it too. Only a look of
        // the program in between, which checkpoints them, tells them from the file.)
        if (!GetParam().wal) {
            SCOPED_TRACE("the backup copied over before the program looked");
            restoreBackup(kind, backupFirst, backup);
        }
        EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'\n').toStdString();
        for (const QString& f : {folder, exportFirst, backupFirst})
            QDir(f).removeRecursively();
    }
    EXPECT_GT(versions[0], 0) << "a kill before the commit keeps the old rows";
    EXPECT_GT(versions[1], 0) << "a kill after the commit keeps the new ones";
}

INSTANTIATE_TEST_SUITE_P(Saves, KillRowSave,
                         testing::Values(KilledSave{Kind::GeoPackage, Save::Rows}, KilledSave{Kind::Store, Save::Rows},
                                         KilledSave{Kind::GeoPackage, Save::Layer}, KilledSave{Kind::Store, Save::Layer},
                                         KilledSave{Kind::Store, Save::Export},
                                         KilledSave{Kind::GeoPackage, Save::Rows, true}),
                         [](const testing::TestParamInfo<KilledSave>& info) {
                             return std::string(kindName(info.param.kind)) + '_' + saveName(info.param.save) +
                                    (info.param.wal ? "_wal" : "");
                         });

// A killed row save's journal left beside no database (the user removed the
// file the program could not open before): a new export under the name, and
// the next writer after it, keep the 500 rows; the old journal is never
// played into the new file.
TEST_F(KilledSaveFolder, AJournalBesideNoDatabaseNeverMeetsANewOne)
{
    for (const Kind kind : {Kind::GeoPackage, Kind::Store}) {
        SCOPED_TRACE(kindName(kind));
        const QString old = tmp.filePath(QStringLiteral("old-%1").arg(kindName(kind)));
        makeOldState(kind, old);
        if (HasFatalFailure())
            return;
        const QString told = tmp.filePath(QStringLiteral("calls"));
        bool left = false;
        for (int at = 0; !left; ++at) {
            const QString folder = tmp.filePath(QStringLiteral("%1-%2").arg(kindName(kind)).arg(at));
            ASSERT_TRUE(savetest::copyTree(old, folder));
            const testsupport::ChildStatus status = testsupport::runChild(
                "kill-row-save", {QString::number(int(kind)), QString::number(int(Save::Rows)), folder, QString::number(at), told});
            ASSERT_EQ(status.signal, SIGKILL) << "no kill left a journal that SQLite would play";
            left = hotJournalBeside(dataFile(kind, folder));
            if (left) {
                ASSERT_TRUE(QFile::remove(dataFile(kind, folder)));
                exportAndWriteAgain(kind, folder);
            }
            QDir(folder).removeRecursively();
        }
    }
}

} // namespace
