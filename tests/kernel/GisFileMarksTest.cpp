// Saves that would write over what another program or user changed on disk
// since the layer was read: refused, or saved under another name, or the
// files read again; never the other side's change lost without a word.
#include "kernel/GisFileMarks.h"
#include "kernel/GisStorage.h"

#include "StorageTestSupport.h"
#include "support/ObeyFileModes.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include <gdal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <ctime>
#include <ogr_api.h>

namespace {

// The hooks a test answers with, put back as they were when it ends.
class ScopedHooks {
public:
    explicit ScopedHooks(TGIS_StorageUserHooks hooks) : m_saved(GisStorageUserHooks()) { GisSetStorageUserHooks(hooks); }
    ~ScopedHooks() { GisSetStorageUserHooks(m_saved); }

private:
    TGIS_StorageUserHooks m_saved;
};

// Sixty named points, written by our writer.
void writeSheet(const QString& path, int count = 60)
{
    TGIS_LayerVector l;
    l.SetName(QFileInfo(path).completeBaseName());
    l.SetDefaultShapeType(TGIS_ShapeType::Point);
    l.SetCS(TGIS_CSFactory::ByEPSG(6677));
    l.AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 20);
    for (int i = 0; i < count; ++i) {
        TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Point);
        s->AddPoint({-20000.0 + i, 35000.0 + i});
        s->SetField(QStringLiteral("NAME"), QStringLiteral("元%1").arg(i));
    }
    TGIS_IssueList issues;
    ASSERT_TRUE(GisWriteLayer(l, path, issues)) << GisIssueErrorText(issues).toStdString();
}

// Another program (plain GDAL) renames every feature from the id on and adds records.
void otherProgramEdits(const QString& path, int added, GIntBig fromFid = 0)
{
    GDALAllRegister();
    GDALDatasetH ds = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr);
    ASSERT_NE(ds, nullptr);
    OGRLayerH l = GDALDatasetGetLayer(ds, 0);
    std::vector<OGRFeatureH> all;
    OGR_L_ResetReading(l);
    while (OGRFeatureH f = OGR_L_GetNextFeature(l))
        all.push_back(f);
    for (OGRFeatureH f : all) {
        if (OGR_F_GetFID(f) >= fromFid) {
            OGR_F_SetFieldString(f, OGR_F_GetFieldIndex(f, "NAME"), "other");
            EXPECT_EQ(OGR_L_SetFeature(l, f), OGRERR_NONE);
        }
        OGR_F_Destroy(f);
    }
    for (int i = 0; i < added; ++i) {
        OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(l));
        OGR_F_SetFieldString(f, OGR_F_GetFieldIndex(f, "NAME"), "added");
        OGRGeometryH g = OGR_G_CreateGeometry(wkbPoint);
        OGR_G_SetPoint_2D(g, 0, -19000.0 - i, 36000.0);
        OGR_F_SetGeometryDirectly(f, g);
        EXPECT_EQ(OGR_L_CreateFeature(l, f), OGRERR_NONE);
        OGR_F_Destroy(f);
    }
    GDALClose(ds);
}

// What plain GDAL finds: how many features carry each name.
std::map<std::string, int> namesByGdal(const QString& path)
{
    std::map<std::string, int> out;
    GDALDatasetH ds = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!ds)
        return out;
    OGRLayerH l = GDALDatasetGetLayer(ds, 0);
    OGR_L_ResetReading(l);
    while (OGRFeatureH f = OGR_L_GetNextFeature(l)) {
        const QString name = QString::fromUtf8(OGR_F_GetFieldAsString(f, OGR_F_GetFieldIndex(f, "NAME")));
        ++out[name.startsWith(u"元") ? std::string("ours-old") : name.toStdString()];
        OGR_F_Destroy(f);
    }
    GDALClose(ds);
    return out;
}

std::unique_ptr<TGIS_LayerVector> openLayer(const QString& path)
{
    auto l = GisCreateLayer(QString(), path);
    EXPECT_TRUE(l);
    if (l) {
        EXPECT_TRUE(l->Open()) << l->LastError().toStdString();
    }
    return l;
}

void editFirst(TGIS_LayerVector& l, const QString& name)
{
    TGIS_Shape* s = l.GetShape(1);
    ASSERT_NE(s, nullptr);
    s->SetField(QStringLiteral("NAME"), name);
}

TEST(GisFileMarks, ASaveOverFilesChangedSinceTheReadIsRefusedAndTheChangeStays)
{
    struct Case {
        const char* name;
        const char* file;
        bool secondUserOfOurs; // else another program edits through GDAL
    } cases[] = {
        {"shapefile changed by GDAL", "sheet.shp", false},
        {"shapefile saved first by a second user", "sheet.shp", true},
        {"GeoJSON changed by GDAL", "sheet.geojson", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        writeSheet(path);
        auto ours = openLayer(path);
        ASSERT_TRUE(ours);
        editFirst(*ours, QStringLiteral("ours"));
        std::map<std::string, int> expected;
        if (c.secondUserOfOurs) {
            auto other = openLayer(path);
            ASSERT_TRUE(other);
            editFirst(*other, QStringLiteral("other"));
            ASSERT_TRUE(other->SaveAll()) << other->LastError().toStdString();
            expected = {{"ours-old", 59}, {"other", 1}};
        } else {
            otherProgramEdits(path, 10);
            expected = {{"added", 10}, {"other", 60}};
        }
        const ScopedHooks unattended({}); // nobody to ask: the answer is the safe one
        EXPECT_FALSE(ours->SaveAll());
        EXPECT_TRUE(ours->LastError().contains(QStringLiteral("ほかのプログラムまたはユーザーが変更しました")))
            << ours->LastError().toStdString();
        EXPECT_TRUE(ours->LastError().contains(ours->Name())) << "the message names the layer";
        EXPECT_TRUE(ours->MustSave()) << "the edit is kept for the user to save elsewhere";
        EXPECT_EQ(namesByGdal(path), expected) << "the other side's edit is what the file holds";
    }
}

TEST(GisFileMarks, TheUserChoosesAnotherNameOrToReadTheFilesAgain)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sheet.shp"));
    const QString elsewhere = dir.filePath(QStringLiteral("mine.shp"));
    writeSheet(path);

    // Another name: our edit goes there, the changed set stays as the other program left it.
    auto ours = openLayer(path);
    ASSERT_TRUE(ours);
    editFirst(*ours, QStringLiteral("ours"));
    otherProgramEdits(path, 10);
    QList<TGIS_ChangedFilesQuestion> asked;
    {
        const ScopedHooks hooks({{}, {}, [&](const TGIS_ChangedFilesQuestion& q) {
                                     asked << q;
                                     return TGIS_ChangedFilesAnswer{TGIS_ChangedFilesChoice::SaveAs, elsewhere};
                                 }});
        ASSERT_TRUE(ours->SaveAll()) << ours->LastError().toStdString();
    }
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().Layer, ours->Name());
    EXPECT_EQ(asked.first().Extension, QStringLiteral(".shp"));
    EXPECT_TRUE(asked.first().Changed.contains(QFileInfo(path).absolutePath() + QStringLiteral("/sheet.dbf")));
    EXPECT_EQ(namesByGdal(path), (std::map<std::string, int>{{"added", 10}, {"other", 60}}));
    EXPECT_EQ(namesByGdal(elsewhere), (std::map<std::string, int>{{"ours-old", 59}, {"ours", 1}}));
    // The layer lives in the new file now: the next save goes there without a question.
    editFirst(*ours, QStringLiteral("ours again"));
    ASSERT_TRUE(ours->SaveAll()) << ours->LastError().toStdString();
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(namesByGdal(elsewhere), (std::map<std::string, int>{{"ours-old", 59}, {"ours again", 1}}));

    // Read again: the layer holds the other program's work and nothing is written.
    auto second = openLayer(path);
    ASSERT_TRUE(second);
    editFirst(*second, QStringLiteral("lost by choice"));
    otherProgramEdits(path, 1);
    {
        const ScopedHooks hooks({{}, {}, [](const TGIS_ChangedFilesQuestion&) {
                                     return TGIS_ChangedFilesAnswer{TGIS_ChangedFilesChoice::Reload, {}};
                                 }});
        EXPECT_FALSE(second->SaveAll()) << "nothing was saved, and the caller is told";
    }
    EXPECT_FALSE(second->MustSave());
    EXPECT_EQ(second->GetShape(1)->GetField(QStringLiteral("NAME")).toString(), QStringLiteral("other"));
    EXPECT_EQ(namesByGdal(path), (std::map<std::string, int>{{"added", 1}, {"other", 70}}));
}

TEST(GisFileMarks, OurOwnSaveIsTheNewMarkAndAnIndexBuiltBesideChangesNoData)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sheet.shp"));
    writeSheet(path);
    auto ours = openLayer(path);
    ASSERT_TRUE(ours);
    const ScopedHooks unattended({});
    for (const char* name : {"first", "second"}) {
        editFirst(*ours, QString::fromLatin1(name));
        ASSERT_TRUE(ours->SaveAll()) << name << ": " << ours->LastError().toStdString();
    }
    // A spatial index another program builds beside the set is no change of its data.
    QFile qix(dir.filePath(QStringLiteral("sheet.qix")));
    ASSERT_TRUE(qix.open(QIODevice::WriteOnly));
    qix.write("index");
    qix.close();
    editFirst(*ours, QStringLiteral("third"));
    EXPECT_TRUE(ours->SaveAll()) << ours->LastError().toStdString();
    // After our save a change by another program is seen again.
    otherProgramEdits(path, 0);
    editFirst(*ours, QStringLiteral("fourth"));
    EXPECT_FALSE(ours->SaveAll());
    EXPECT_EQ(namesByGdal(path), (std::map<std::string, int>{{"other", 60}}));
}

TEST(GisFileMarks, MarksSeeAChangeInTheMiddleOfASmallFileAndAReplacedFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.dat"));
    QByteArray body(4096, 'x');
    auto write = [&](const QString& at, const QByteArray& bytes) {
        QFile f(at);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    write(path, body);
    const TGIS_FileMarks marks = TGIS_FileMarks::Take(path, {});
    EXPECT_TRUE(marks.Changed().isEmpty());
    // Same size, same time to the nanosecond: only the content tells.
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    body[2000] = 'y';
    write(path, body);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    EXPECT_EQ(marks.Changed(), QStringList{QFileInfo(path).absoluteFilePath()});
    // Removed: changed too.
    QFile::remove(path);
    EXPECT_EQ(marks.Changed(), QStringList{QFileInfo(path).absoluteFilePath()});
}

// A large file changed in place, in the middle, with the same size and its
// modification time put back (or on a file system of one-second times, within
// the second): seen, whatever the size. Its change time tells the same.
TEST(GisFileMarks, MarksSeeAChangeInTheMiddleOfALargeFileWithItsTimePutBack)
{
    for (const qsizetype size : {qsizetype(3) << 20, qsizetype(40) << 20}) {
        SCOPED_TRACE(size);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("roads.dbf"));
        QByteArray body(size, 'x');
        for (qsizetype i = 0; i < size; i += 97)
            body[i] = char('a' + i % 23);
        testsupport::writeFile(path, body);
        const TGIS_FileMarks marks = TGIS_FileMarks::Take(path, {});
        EXPECT_TRUE(marks.Changed().isEmpty());
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
        {
            // One record in the middle, written in place.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.seek(size / 2));
            ASSERT_EQ(f.write("Y"), 1);
        }
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        EXPECT_EQ(marks.Changed(), QStringList{QFileInfo(path).absoluteFilePath()});
    }
    // The same bytes written anew, the time put back: the change time still moves.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("roads.shp"));
    testsupport::writeFile(path, QByteArray(1000, 'z'));
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    const TGIS_FileMarks marks = TGIS_FileMarks::Take(path, {});
    struct timespec pause{0, 20 * 1000 * 1000};
    ::nanosleep(&pause, nullptr); // the change time below must differ from the one marked
    testsupport::writeFile(path, QByteArray(1000, 'z'));
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    EXPECT_EQ(marks.Changed(), QStringList{QFileInfo(path).absoluteFilePath()});
}


// A file system whose times have steps of a second (ext4 made with 128-byte
// inodes, as old volumes and small images are; FAT is coarser still),
// mounted from an image made for the test: a record changed in place in the
// middle of a large table within the second of the read leaves size,
// modification and change time and file id as they were, with no time put
// back. Only the content tells.
class OneSecondVolume {
public:
    explicit OneSecondVolume(const QString& folder) : m_mountPoint(folder + QStringLiteral("/volume"))
    {
        const QString image = folder + QStringLiteral("/volume.img");
        QDir().mkpath(m_mountPoint);
        QFile f(image);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(64 << 20)) {
            m_why = QStringLiteral("no room for the image");
            return;
        }
        f.close();
        if (!run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-I"),
                                               QStringLiteral("128"), image}) ||
            !run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, m_mountPoint}))
            return;
        m_mounted = true;
    }
    ~OneSecondVolume()
    {
        if (m_mounted)
            run(QStringLiteral("umount"), {m_mountPoint});
    }
    OneSecondVolume(const OneSecondVolume&) = delete;
    OneSecondVolume& operator=(const OneSecondVolume&) = delete;

    bool mounted() const { return m_mounted; }
    QString why() const { return m_why; }
    QString path() const { return m_mountPoint; }

private:
    bool run(const QString& program, const QStringList& arguments)
    {
        QProcess p;
        p.start(program, arguments);
        if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return true;
        m_why = program + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        return false;
    }

    QString m_mountPoint;
    QString m_why;
    bool m_mounted = false;
};

TEST(GisFileMarks, AChangeWithinTheSecondOnAFileSystemOfOneSecondTimesIsSeen)
{
    QTemporaryDir dir;
    const OneSecondVolume volume(dir.path());
    if (!volume.mounted())
        GTEST_SKIP() << "no volume of one-second times can be mounted here: " << volume.why().toStdString();
    const QString path = volume.path() + QStringLiteral("/roads.dbf");
    const qsizetype size = qsizetype(3) << 20;
    QByteArray body(size, 'x');
    for (qsizetype i = 0; i < size; i += 97)
        body[i] = char('a' + i % 23);
    auto timesOf = [&](struct stat* st) { return ::stat(QFile::encodeName(path).constData(), st) == 0; };
    // Read and changed within one second: tried again from the next second when
    // the machine was too slow for that.
    bool withinTheSecond = false;
    for (int attempt = 0; attempt < 10 && !withinTheSecond; ++attempt) {
        while (QDateTime::currentMSecsSinceEpoch() % 1000 > 100)
            QThread::msleep(10);
        ASSERT_TRUE(testsupport::writeFile(path, body));
        struct stat read {};
        ASSERT_TRUE(timesOf(&read));
        const TGIS_FileMarks marks = TGIS_FileMarks::Take(path, {});
        {
            // Another program's edit of one record in the middle, in place.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.seek(size / 2));
            ASSERT_EQ(f.write("Y"), 1);
        }
        struct stat changed {};
        ASSERT_TRUE(timesOf(&changed));
        withinTheSecond = changed.st_mtim.tv_sec == read.st_mtim.tv_sec && changed.st_ctim.tv_sec == read.st_ctim.tv_sec;
        if (!withinTheSecond)
            continue;
        ASSERT_EQ(changed.st_mtim.tv_nsec, 0) << "the volume keeps times to the second";
        ASSERT_EQ(changed.st_ctim.tv_nsec, read.st_ctim.tv_nsec);
        ASSERT_EQ(changed.st_size, read.st_size);
        ASSERT_EQ(changed.st_ino, read.st_ino);
        EXPECT_EQ(marks.Changed(), QStringList{QFileInfo(path).absoluteFilePath()});
    }
    if (!withinTheSecond)
        GTEST_SKIP() << "the machine was too busy for a read and a change within one second";
}

TEST(GisFileMarks, SqlStoresWriteOnlyTheChangedRowsAndRefuseOverRowsChangedSince)
{
    struct Case {
        const char* name;
        const char* file;
        bool secondUserOfOurs; // else another program edits through GDAL
        bool sameRow;          // the other side changes the row we change too
    } cases[] = {
        {"GeoPackage, GDAL edits other rows", "store.gpkg", false, false},
        {"GeoPackage, GDAL edits the same row", "store.gpkg", false, true},
        {"GeoPackage, a second user edits other rows", "store.gpkg", true, false},
        {"native store, a second user edits other rows", "store.sqlite", true, false},
        {"native store, a second user edits the same row", "store.sqlite", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        writeSheet(path);
        auto ours = openLayer(path);
        ASSERT_TRUE(ours);
        editFirst(*ours, QStringLiteral("ours"));
        ASSERT_TRUE(ours->DeleteShape(2));
        const int from = c.sameRow ? 1 : 10;
        if (c.secondUserOfOurs) {
            auto other = openLayer(path);
            ASSERT_TRUE(other);
            for (int uid = from; uid <= 60; ++uid)
                other->GetShape(uid)->SetField(QStringLiteral("NAME"), QStringLiteral("other"));
            for (int i = 0; i < 10; ++i) {
                TGIS_Shape* s = other->CreateShape(TGIS_ShapeType::Point);
                s->AddPoint({-19000.0 - i, 36000.0});
                s->SetField(QStringLiteral("NAME"), QStringLiteral("added"));
            }
            ASSERT_TRUE(other->SaveAll()) << other->LastError().toStdString();
        } else {
            otherProgramEdits(path, 10, from);
        }
        const ScopedHooks unattended({});
        if (c.sameRow) {
            EXPECT_FALSE(ours->SaveAll());
            EXPECT_TRUE(ours->LastError().contains(QStringLiteral("ほかのプログラムまたはユーザー"))) << ours->LastError().toStdString();
            EXPECT_TRUE(ours->MustSave());
            EXPECT_EQ(namesByGdal(path), (std::map<std::string, int>{{"added", 10}, {"other", 60}}));
            continue;
        }
        ASSERT_TRUE(ours->SaveAll()) << ours->LastError().toStdString();
        EXPECT_EQ(namesByGdal(path), (std::map<std::string, int>{{"added", 10}, {"other", 51}, {"ours", 1}, {"ours-old", 7}}))
            << "our edit and deletion are in, and every row of the other side is kept";
        // Saved again after another edit: our rows' new versions were taken, nothing is in conflict.
        ours->GetShape(3)->SetField(QStringLiteral("NAME"), QStringLiteral("ours"));
        TGIS_Shape* mine = ours->CreateShape(TGIS_ShapeType::Point);
        ASSERT_NE(mine, nullptr);
        editFirst(*ours, QStringLiteral("ours"));
        ours->DeleteShape(mine->Uid()); // made and dropped again: nothing to write
        ASSERT_TRUE(ours->SaveAll()) << ours->LastError().toStdString();
        EXPECT_EQ(namesByGdal(path), (std::map<std::string, int>{{"added", 10}, {"other", 51}, {"ours", 2}, {"ours-old", 6}}));
    }
}

// Every file under the folder with its bytes and mode.
std::map<QString, std::pair<QByteArray, uint>> folderState(const QString& folder)
{
    std::map<QString, std::pair<QByteArray, uint>> out;
    for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(fi.absoluteFilePath());
        struct stat st {};
        ::stat(QFile::encodeName(fi.absoluteFilePath()).constData(), &st);
        out[fi.fileName()] = {fi.isFile() && f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("folder"), uint(st.st_mode)};
    }
    return out;
}

TEST(GisFileMarks, ReadOnlyFilesAndFoldersSaySoAndAreNeverReplaced)
{
    // The tests run as root, whom the system lets write any file: the program
    // goes by the permission bits, as the user who set them sees them.
    struct Case {
        const char* name;
        const char* file;
        const char* readOnly; // the part made read-only; "" for the folder
        const char* reason;
    } cases[] = {
        {"shapefile", "sheet.shp", "sheet.shp", "ファイルが読み取り専用です"},
        {"only its table", "sheet.shp", "sheet.dbf", "ファイルが読み取り専用です"},
        {"GeoPackage", "sheet.gpkg", "sheet.gpkg", "ファイルが読み取り専用です"},
        {"native store", "sheet.sqlite", "sheet.sqlite", "ファイルが読み取り専用です"},
        {"folder", "sheet.shp", "", "フォルダに書き込む権限がありません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir top;
        const QString folder = top.filePath(QStringLiteral("data"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + u'/' + QString::fromLatin1(c.file);
        writeSheet(path);
        auto layer = openLayer(path);
        ASSERT_TRUE(layer);
        auto* stored = dynamic_cast<TGIS_LayerVectorStored*>(layer.get());
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->WhyNotWritable(), QString()) << "writable before";
        const QString target = *c.readOnly ? folder + u'/' + QString::fromLatin1(c.readOnly) : folder;
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), *c.readOnly ? 0444 : 0555), 0);
        const auto before = folderState(folder);

        const QString why = stored->WhyNotWritable();
        EXPECT_TRUE(why.contains(QString::fromUtf8(c.reason))) << why.toStdString();
        EXPECT_TRUE(why.contains(layer->Name())) << why.toStdString();
        editFirst(*layer, QStringLiteral("ours"));
        EXPECT_FALSE(layer->SaveAll());
        EXPECT_EQ(layer->LastError(), why);
        EXPECT_TRUE(layer->MustSave());
        EXPECT_EQ(folderState(folder), before) << "nothing replaced, nothing left beside";
        // Nor by writing another layer to the same file.
        TGIS_IssueList issues;
        EXPECT_FALSE(GisWriteLayer(*layer, path, issues));
        EXPECT_TRUE(GisIssueErrorText(issues).contains(QString::fromUtf8(c.reason))) << GisIssueErrorText(issues).toStdString();
        EXPECT_EQ(folderState(folder), before);
        ::chmod(QFile::encodeName(target).constData(), *c.readOnly ? 0644 : 0755);
    }
}


// An access control list entry that lets this user write (a file and folder
// another user owns, of mode 0644 and 0755): writable, as the system says.
// The entries go in as the kernel takes them (setfacl writes the same).
bool grantWrite(const QString& path, uid_t user, bool folder)
{
    struct Entry {
        quint16 tag;
        quint16 perm;
        quint32 id;
    };
    const quint16 rw = folder ? 7 : 6;
    const quint16 r = folder ? 5 : 4;
    const Entry entries[] = {{0x01, rw, 0xFFFFFFFF}, {0x02, rw, user}, {0x04, r, 0xFFFFFFFF}, {0x10, rw, 0xFFFFFFFF}, {0x20, r, 0xFFFFFFFF}};
    QByteArray value;
    const quint32 version = 2;
    value.append(reinterpret_cast<const char*>(&version), 4);
    for (const Entry& e : entries)
        value.append(reinterpret_cast<const char*>(&e), sizeof e);
    return ::setxattr(QFile::encodeName(path).constData(), "system.posix_acl_access", value.constData(), size_t(value.size()), 0) == 0;
}

TEST(GisFileMarks, AFileAnAccessListLetsThisUserWriteIsWritable)
{
    QTemporaryDir top;
    const QString folder = top.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/sheet.gpkg");
    writeSheet(path);
    const uid_t someoneElse = 65534;
    for (const QString& p : {folder, path})
        ASSERT_EQ(::chown(QFile::encodeName(p).constData(), someoneElse, someoneElse), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    if (!grantWrite(folder, ::geteuid(), true) || !grantWrite(path, ::geteuid(), false))
        GTEST_SKIP() << "no access control lists on this file system";
    auto layer = openLayer(path);
    ASSERT_TRUE(layer);
    auto* stored = dynamic_cast<TGIS_LayerVectorStored*>(layer.get());
    ASSERT_NE(stored, nullptr);
    const testsupport::ObeyFileModes asAUser;
    ASSERT_TRUE(asAUser.active());
    EXPECT_EQ(stored->WhyNotWritable(), QString());
    editFirst(*layer, QStringLiteral("ours"));
    EXPECT_TRUE(layer->SaveAll()) << layer->LastError().toStdString();
}
} // namespace

// The row digests a save checks against hold what was set, whatever the order
// the rows came in, through removals and rows set again, as a plain map would.
TEST(GisFileMarks, RowDigestsKeepEveryRowAsAMapWould)
{
    struct Case {
        const char* name;
        int rows;
        int gapEvery; // ids skip a number every so many rows (0: one run)
        bool shuffled;
    } cases[] = {
        {"a table read in order", 5000, 0, false},
        {"ids with gaps", 5000, 7, false},
        {"rows in no order (a join)", 3000, 3, true},
        {"one row", 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(5);
        std::vector<qint64> ids;
        qint64 id = 100;
        for (int i = 0; i < c.rows; ++i, ++id) {
            if (c.gapEvery > 0 && i % c.gapEvery == 0)
                id += 1 + i % 5;
            ids.push_back(id);
        }
        if (c.shuffled)
            std::shuffle(ids.begin(), ids.end(), rng);
        TGIS_RowVersions v;
        std::map<qint64, quint64> model;
        auto check = [&] {
            ASSERT_EQ(v.Count(), qsizetype(model.size()));
            std::vector<qint64> want;
            for (const auto& [k, d] : model)
                want.push_back(k);
            EXPECT_EQ(v.Ids(), want);
            for (qint64 k = 90; k <= id + 3; ++k) {
                quint64 got = 0;
                const auto it = model.find(k);
                ASSERT_EQ(v.Has(k), it != model.end()) << k;
                ASSERT_EQ(v.Get(k, &got), it != model.end()) << k;
                if (it != model.end()) {
                    ASSERT_EQ(got, it->second) << k;
                }
            }
        };
        for (qint64 k : ids) {
            const quint64 d = rng();
            v.Set(k, d);
            model[k] = d;
        }
        check();
        // A save: some rows go, some get new digests, a new row comes after the others.
        std::uniform_int_distribution<size_t> pick(0, ids.size() - 1);
        for (int i = 0; i < c.rows / 10 + 1; ++i) {
            const qint64 k = ids[pick(rng)];
            if (i % 3 == 0) {
                v.Remove(k);
                model.erase(k);
            } else {
                const quint64 d = rng();
                v.Set(k, d);
                model[k] = d;
            }
        }
        v.Set(id + 1, 42);
        model[id + 1] = 42;
        check();
        // Compared with the same rows set anew in order: the same; one digest off: not.
        TGIS_RowVersions again;
        for (const auto& [k, d] : model)
            again.Set(k, d);
        EXPECT_TRUE(v.SameRows(again));
        EXPECT_TRUE(again.SameRows(v));
        again.Set(model.begin()->first, model.begin()->second + 1);
        EXPECT_FALSE(v.SameRows(again));
        // A row removed on one side only, and then set back as it was.
        TGIS_RowVersions fewer;
        for (const auto& [k, d] : model)
            fewer.Set(k, d);
        fewer.Remove(model.rbegin()->first);
        EXPECT_FALSE(v.SameRows(fewer));
        fewer.Set(model.rbegin()->first, model.rbegin()->second);
        EXPECT_TRUE(v.SameRows(fewer));
    }
}

// A row's digest tells apart rows that differ in one value: one byte of a
// text or blob of any length (whatever its place in the words hashed), a
// value's kind, a text from a blob of the same bytes, a null from an empty
// text, and values moved between columns.
TEST(GisFileMarks, RowDigestsTellOneChangedValue)
{
    using Column = platform::SqliteStatement::ColumnType;
    using Held = platform::SqliteStatement::Held;
    auto digest = [](const std::vector<Held>& row) { return GisSqliteValuesDigest(row.data(), int(row.size())); };
    auto integer = [](qint64 v) { return Held{Column::Integer, v, 0.0, {}}; };
    auto real = [](double v) { return Held{Column::Float, 0, v, {}}; };
    auto bytes = [](Column type, const QByteArray& b) { return Held{type, 0, 0.0, QByteArrayView(b)}; };
    const Held null{};

    // Every length up to a few words, a byte changed at every place and one added or taken away.
    for (int n = 0; n <= 40; ++n) {
        QByteArray text(n, 'a');
        for (int i = 0; i < n; ++i)
            text[i] = char('a' + i % 26);
        const quint64 base = digest({integer(7), bytes(Column::Blob, text), integer(1)});
        EXPECT_EQ(base, digest({integer(7), bytes(Column::Blob, text), integer(1)})) << n;
        for (int i = 0; i < n; ++i) {
            QByteArray changed = text;
            changed[i] = char(changed[i] ^ 0x01);
            EXPECT_NE(base, digest({integer(7), bytes(Column::Blob, changed), integer(1)})) << n << " at " << i;
        }
        const QByteArray longer = text + '\0';
        EXPECT_NE(base, digest({integer(7), bytes(Column::Blob, longer), integer(1)})) << n;
        if (n > 0) {
            const QByteArray shorter = text.left(n - 1);
            EXPECT_NE(base, digest({integer(7), bytes(Column::Blob, shorter), integer(1)})) << n;
        }
        EXPECT_NE(base, digest({integer(7), bytes(Column::Text, text), integer(1)})) << n;
    }

    const QByteArray empty("");
    const QByteArray one("1");
    struct Case {
        const char* name;
        std::vector<Held> a, b;
    } cases[] = {
        {"an integer changed", {integer(1), integer(5)}, {integer(1), integer(6)}},
        {"an integer and a real of the same value", {integer(1), integer(5)}, {integer(1), real(5.0)}},
        {"a real changed in its last bit", {real(0.1)}, {real(std::nextafter(0.1, 1.0))}},
        {"a null and an empty text", {integer(1), null}, {integer(1), bytes(Column::Text, empty)}},
        {"a null and a zero", {null}, {integer(0)}},
        {"a text and a number of its digits", {bytes(Column::Text, one)}, {integer(1)}},
        {"two values swapped", {integer(1), integer(2)}, {integer(2), integer(1)}},
        {"a value moved to the next column", {integer(3), null}, {null, integer(3)}},
        {"a column more", {integer(3)}, {integer(3), null}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(digest(c.a), digest(c.b));
        EXPECT_EQ(digest(c.a), digest(std::vector<Held>(c.a)));
    }
}
