// Saves of single files killed at every step, and on a full disk: a child process (a new copy of
// this test program) saves a settings file, a project, a layer definition, a
// style file, or a DM, VRX or NIF2 export over the old one, and is killed with
// SIGKILL just before one of the calls through which it changes files (each
// creation, write, change of mode or group, sync, rename and removal in the
// folder; support/FileKillPoints.h), or not at all. Afterwards the program
// reads the old file or the new one, whole, the file keeps the mode and group
// it had, and the user's next save into the folder works, clears what the
// killed one left and keeps mode and group too.
#include "DMTestWriter.h"
#include "ExportTestSupport.h"

#include "data/formats/ConvertTable.h"
#include "data/formats/DMWriter.h"
#include "data/formats/Nif2Writer.h"
#include "data/formats/VrxWriter.h"
#include "kernel/GisLayerDefinition.h"
#include "kernel/GisParams.h"
#include "kernel/GisStorage.h"
#include "kernel/GisStyleFile.h"
#include "kernel/widgets/GisProject.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/inifile/IniFile.h"
#include "support/FileKillPoints.h"
#include "support/SaveVersions.h"
#include "support/TestChild.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ios>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Versions 0 (on disk before the child runs), 1 (what the child saves) and 2
// (the user's next save) differ in size and content.
QString tag(int version)
{
    return QStringLiteral("v%1-").arg(version);
}

QString commonFolder(const QString& folder)
{
    return QFileInfo(folder).absolutePath() + QStringLiteral("/common");
}

// The files every version's project layers and DM header come from, outside the saved folder.
bool makeCommon(const QString& common)
{
    QDir().mkpath(common);
    TGIS_LayerVector base;
    base.SetDefaultShapeType(TGIS_ShapeType::Point);
    base.CreateShape(TGIS_ShapeType::Point)->AddPoint(TGIS_Point(1, 2));
    TGIS_IssueList issues;
    return GisWriteLayer(base, common + QStringLiteral("/base.shp"), issues) &&
           testsupport::writeFile(common + QStringLiteral("/header.dm"), dmtest::headerLines(dmtest::Header{}));
}

// ---------------------------------------------------------------- the saves

bool saveSettings(const QString& path, int version, QString* error)
{
    platform::IniFile ini(path);
    for (int i = 0; i < 20 + 10 * version; ++i)
        ini.WriteString(QStringLiteral("Keys"), QStringLiteral("Key%1").arg(i), tag(version) + QString::number(i));
    const bool saved = ini.save();
    *error = ini.errorString();
    return saved;
}

int readSettings(const QString& path, QString* why)
{
    const platform::IniFile ini(path);
    const QStringList keys = ini.ReadSection(QStringLiteral("Keys"));
    const int version = (int(keys.size()) - 20) / 10;
    if (keys.size() % 10 != 0 || version < 0 || version > 2) {
        *why = QStringLiteral("%1 keys %2").arg(keys.size()).arg(ini.loadError());
        return -1;
    }
    for (int i = 0; i < keys.size(); ++i)
        if (ini.ReadString(QStringLiteral("Keys"), QStringLiteral("Key%1").arg(i), {}) != tag(version) + QString::number(i)) {
            *why = QStringLiteral("key %1 of another version").arg(i);
            return -1;
        }
    return version;
}

bool saveProject(const QString& path, int version, QString* error)
{
    TGIS_ViewerWnd viewer;
    const QString base = commonFolder(QFileInfo(path).absolutePath()) + QStringLiteral("/base.shp");
    for (int i = 0; i < 2 + version; ++i) {
        auto l = GisCreateLayer(QStringLiteral("l%1_%2").arg(version).arg(i), base);
        if (!l || !l->Open())
            return false;
        l->SetCaption(tag(version));
        viewer.Add(std::move(l));
    }
    return GisSaveProjectAs(viewer, path, true, error);
}

int readProject(const QString& path, QString* why)
{
    TGIS_ViewerWnd viewer;
    if (!GisOpenProject(viewer, path, why))
        return -1;
    const int version = int(viewer.LayerCount()) - 2;
    if (version < 0 || version > 2) {
        *why = QStringLiteral("%1 layers").arg(viewer.LayerCount());
        return -1;
    }
    for (TGIS_Layer* l : viewer.Items())
        if (l->Caption() != tag(version)) {
            *why = QStringLiteral("layer %1 of another version").arg(l->Name());
            return -1;
        }
    return version;
}

bool saveDefinition(const QString& path, int version, QString* error)
{
    QString text = QStringLiteral("[TatukGIS Layer]\r\nStorage=Native\r\nDialect=SQLITE\r\nLayer=roads%1\r\nSqlite=roads.sqlite\r\n")
                       .arg(version);
    for (int i = 0; i <= version; ++i)
        text += QStringLiteral("Note%1=%2\r\n").arg(i).arg(tag(version));
    return TGIS_LayerDefinition::FromText(text).Save(path, error);
}

int readDefinition(const QString& path, QString* why)
{
    const std::optional<TGIS_LayerDefinition> def = TGIS_LayerDefinition::FromFile(path, why);
    if (!def)
        return -1;
    for (int version = 0; version <= 2; ++version)
        if (def->Layer() == QStringLiteral("roads%1").arg(version) &&
            def->Value(QStringLiteral("Note%1").arg(version)) == tag(version))
            return version;
    *why = QStringLiteral("layer %1").arg(def->Layer());
    return -1;
}

bool saveStyle(const QString& path, int version, QString* error)
{
    TGIS_ParamsList params;
    params.Current().Line.Width = TGIS_ParamSize::FromInt(10 + version);
    return GisWriteStyleFile(path, params, error, tag(version));
}

int readStyle(const QString& path, QString* why)
{
    TGIS_ParamsList params;
    QString caption;
    if (!GisReadStyleFile(path, params, why, nullptr, &caption))
        return -1;
    for (int version = 0; version <= 2; ++version)
        if (caption == tag(version) && params.Current().Line.Width == TGIS_ParamSize::FromInt(10 + version))
            return version;
    *why = QStringLiteral("caption %1").arg(caption);
    return -1;
}

bool saveDM(const QString& path, int version, QString* error)
{
    const cnv::TCvhList cvh{{"100", "0.000", ""},   {"101", "0.000", ""}, {"102", QString::number(1000 * (version + 1)), ""},
                            {"103", "400.000", ""}, {"104", "300.000", ""}, {"105", "0", ""},
                            {"106", "1201", ""},    {"107", "0312", ""}};
    exporttest::WorkBuilder w;
    for (int i = 0; i <= version; ++i) {
        const int r = w.addRow(exporttest::row({"L", "2", "", QStringLiteral("l%1").arg(i), "5", "3"}));
        w.add(r, {{1, 2, 0}, {3, 4, 0}}, cnv::ElemLine);
    }
    dm::DMWriteResult result;
    const bool saved =
        dm::ExportDM(path, w.work, commonFolder(QFileInfo(path).absolutePath()) + QStringLiteral("/header.dm"), false, cvh, &result);
    *error = result.error;
    return saved;
}

bool saveVrx(const QString& path, int version, QString* error)
{
    TGIS_LayerVector layer;
    layer.SetName(QStringLiteral("道路"));
    layer.AddField(QStringLiteral("ID"), TGIS_FieldType::Number, 10, 0);
    for (int i = 0; i < 3 + version; ++i) {
        TGIS_Shape* s = layer.CreateShape(TGIS_ShapeType::Point, TGIS_DimensionType::XYZ);
        s->AddPart();
        s->AddPoint3D({5.0 + i, 6, 7});
        s->SetField(QStringLiteral("ID"), i);
    }
    // The writer gives the text of the box its caller shows.
    return vrx::WriteVRXFile(layer, {}, path, 0, 0, false, {"3", vrx::VrxPointType::Cell, "SYM"},
                             vrx::VrxFileMode::Replace, error) == 0;
}

bool saveNif2(const QString& path, int version, QString* error)
{
    exporttest::WorkBuilder w;
    const int r = w.addRow(exporttest::row({"L", "2", "", "b", "5", "3"}));
    for (int i = 0; i <= version; ++i)
        w.add(r, {{1, 2, 0}, {3.0 + i, 4, 0}}, cnv::ElemLine);
    const cnv::TCvhList cvh{{"100", "-1000", ""}, {"101", "2000.5", ""}, {"102", "500", ""}, {"103", "400", ""},
                            {"104", "300", ""}};
    nif2::Nif2WriteResult result;
    const bool saved = nif2::ExportNIF2(path, w.work, 10, cvh, &result);
    *error = result.error;
    return saved;
}

struct PlainSave {
    const char* name;
    const char* file;
    // False with the message the user would see.
    bool (*save)(const QString& path, int version, QString* error);
    // The program's own reader: the version read whole, or -1 with the reason.
    // Without one, the file must be byte for byte what a whole save of a version wrote.
    int (*read)(const QString& path, QString* why);
};

const PlainSave kSaves[] = {
    {"settings", "brevant.ini", &saveSettings, &readSettings},
    {"project", "map.ttkgp", &saveProject, &readProject},
    {"definition", "roads.ttkls", &saveDefinition, &readDefinition},
    {"style", "roads.ttkls.ttkstyle", &saveStyle, &readStyle},
    {"dm", "sheet.dm", &saveDM, nullptr},
    {"vrx", "out.vrx", &saveVrx, nullptr},
    {"nif2", "out.nif", &saveNif2, nullptr},
};

// The child: saves version 1 of the row (arguments: row, folder, the step to
// be killed at, the file told how many steps there were).
int saveKilledAtStep(const QStringList& arguments)
{
    if (arguments.size() != 4)
        return 2;
    GisRegisterStorage();
    const PlainSave& row = kSaves[arguments[0].toInt()];
    const QString folder = arguments[1];
    testsupport::installFileKillPoints(folder, arguments[2].toInt());
    QString error;
    const bool saved = row.save(folder + u'/' + QLatin1String(row.file), 1, &error);
    testsupport::removeFileKillPoints();
    testsupport::writeFile(arguments[3], QByteArray::number(testsupport::fileKillPointsPassed()));
    return saved ? 0 : 3;
}
const bool registered = testsupport::registerChild("kill-plain-save", &saveKilledAtStep);

// A group this user may give a file other than its own: kept by a save only
// if it is carried over. -1 when there is none.
gid_t otherGroup()
{
    if (::geteuid() == 0)
        return ::getegid() == 100 ? 101 : 100;
    std::vector<gid_t> groups(size_t(::getgroups(0, nullptr)));
    ::getgroups(int(groups.size()), groups.data());
    for (const gid_t g : groups)
        if (g != ::getegid())
            return g;
    return gid_t(-1);
}

struct Owner {
    mode_t mode = 0;
    gid_t group = 0;
};

Owner ownerOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return {mode_t(st.st_mode & 07777), st.st_gid};
}

QStringList leftovers(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".*.saving-*")}, QDir::Files | QDir::Hidden | QDir::System);
}

class PlainFileSave : public testing::TestWithParam<int> {
protected:
    QTemporaryDir tmp;
    const PlainSave& row = kSaves[GetParam()];
    Owner shared;
    QByteArray written[3]; // what a whole save of each version writes

    QString fileIn(const QString& folder) const { return folder + u'/' + QLatin1String(row.file); }
    bool save(const QString& folder, int version, QString* error = nullptr) const
    {
        QString why;
        return row.save(fileIn(folder), version, error ? error : &why);
    }

    void SetUp() override
    {
        GisRegisterStorage();
        ASSERT_TRUE(makeCommon(tmp.filePath(QStringLiteral("common"))));
        for (int version = 0; version <= 2; ++version) {
            const QString folder = tmp.filePath(QStringLiteral("version%1").arg(version));
            QDir().mkpath(folder);
            ASSERT_TRUE(save(folder, version)) << row.name << " version " << version;
            written[version] = testsupport::readFile(fileIn(folder));
        }
        ASSERT_NE(written[0], written[1]);
        ASSERT_NE(written[1], written[2]);
        // The old file is shared with a group: readable and writable by it.
        const QByteArray old = QFile::encodeName(fileIn(tmp.filePath(QStringLiteral("version0"))));
        if (const gid_t group = otherGroup(); group != gid_t(-1)) {
            ASSERT_EQ(::chown(old.constData(), uid_t(-1), group), 0);
        }
        ASSERT_EQ(::chmod(old.constData(), 0664), 0);
        shared = ownerOf(QFile::decodeName(old));
    }

    // A copy of the old state, with the old file's mode and group.
    QString oldState(const QString& name)
    {
        const QString folder = tmp.filePath(name);
        QDir().mkpath(folder);
        const QString file = fileIn(folder);
        if (!QFile::copy(fileIn(tmp.filePath(QStringLiteral("version0"))), file))
            return {};
        ::chown(QFile::encodeName(file).constData(), uid_t(-1), shared.group);
        ::chmod(QFile::encodeName(file).constData(), shared.mode);
        return folder;
    }

    int versionIn(const QString& folder, QString* why) const
    {
        if (row.read)
            return row.read(fileIn(folder), why);
        const QByteArray bytes = testsupport::readFile(fileIn(folder));
        for (int version = 0; version <= 2; ++version)
            if (bytes == written[version])
                return version;
        *why = QStringLiteral("%1 bytes of no version").arg(bytes.size());
        return -1;
    }

    void expectShared(const QString& folder, const char* when) const
    {
        const Owner now = ownerOf(fileIn(folder));
        EXPECT_EQ(now.mode, shared.mode) << when << ": mode " << std::oct << now.mode;
        EXPECT_EQ(now.group, shared.group) << when << ": group";
    }
};

TEST_P(PlainFileSave, EveryKilledStepLeavesTheOldOrTheNewFileAndANextSaveThatHolds)
{
    const QString told = tmp.filePath(QStringLiteral("steps"));
    // The steps of one whole save.
    const QString counted = oldState(QStringLiteral("counted"));
    ASSERT_FALSE(counted.isEmpty());
    const testsupport::ChildStatus whole =
        testsupport::runChild("kill-plain-save", {QString::number(GetParam()), counted, QStringLiteral("-1"), told});
    ASSERT_TRUE(whole.exited && whole.exitCode == 0) << "the whole save: " << whole.exitCode << " signal " << whole.signal;
    const int steps = testsupport::readFile(told).toInt();
    // The new file made, written, synced and renamed over the old one.
    ASSERT_GE(steps, 4);
    QString why;
    EXPECT_EQ(versionIn(counted, &why), 1) << why.toStdString();
    expectShared(counted, "after the whole save");
    RecordProperty("steps", steps);

    int versions[2] = {0, 0};
    for (int at = 0; at < steps; ++at) {
        SCOPED_TRACE(testing::Message() << row.name << " killed before step " << at << " of " << steps);
        const QString folder = oldState(QStringLiteral("run%1").arg(at));
        ASSERT_FALSE(folder.isEmpty());
        const testsupport::ChildStatus status =
            testsupport::runChild("kill-plain-save", {QString::number(GetParam()), folder, QString::number(at), told});
        ASSERT_EQ(status.signal, SIGKILL) << "exit code " << status.exitCode;

        const int version = versionIn(folder, &why);
        ASSERT_TRUE(version == 0 || version == 1) << why.toStdString();
        ++versions[version];
        expectShared(folder, "after the kill");

        // The user's next save.
        ASSERT_TRUE(save(folder, 2));
        EXPECT_EQ(versionIn(folder, &why), 2) << "after the next save: " << why.toStdString();
        expectShared(folder, "after the next save");
        EXPECT_TRUE(leftovers(folder).isEmpty()) << leftovers(folder).join(u' ').toStdString();
        QDir(folder).removeRecursively();
    }
    std::printf("%s: %d steps, %d kills kept the old file, %d gave the new one\n", row.name, steps, versions[0], versions[1]);
    EXPECT_GT(versions[0], 0) << "some kill keeps the old file";
    EXPECT_GT(versions[1], 0) << "a kill after the rename gives the new one";
}

// A full disk (every write into the folder fails with ENOSPC): the save fails
// and says so, the old file stays as it was with its mode and group, nothing
// is left beside it, and once there is room again the next save holds.
TEST_P(PlainFileSave, AFullDiskIsSaidAndKeepsTheOldFile)
{
    const QString folder = oldState(QStringLiteral("full"));
    ASSERT_FALSE(folder.isEmpty());
    QString error;
    testsupport::installFileWriteFailure(folder, 0, ENOSPC);
    const bool saved = save(folder, 1, &error);
    const int writes = testsupport::fileKillPointsPassed();
    testsupport::removeFileKillPoints();
    ASSERT_GT(writes, 0) << "the save wrote nothing into the folder";
    EXPECT_FALSE(saved);
    EXPECT_TRUE(error.contains(QStringLiteral("ディスクの空き容量が足りません"))) << error.toStdString();
    // The DM and NIF2 boxes give the reason on the line after a CR, as the program's other boxes.
    if (QByteArrayView(row.name) == "dm" || QByteArrayView(row.name) == "nif2")
        EXPECT_EQ(error.count(u'\r'), 1) << error.toStdString();
    EXPECT_EQ(testsupport::readFile(fileIn(folder)), written[0]);
    expectShared(folder, "after the failed save");
    EXPECT_TRUE(leftovers(folder).isEmpty()) << leftovers(folder).join(u' ').toStdString();

    ASSERT_TRUE(save(folder, 2, &error)) << error.toStdString();
    QString why;
    EXPECT_EQ(versionIn(folder, &why), 2) << why.toStdString();
}

// A shapefile written by our own record writer on a disk that fills at one of
// the save's writes (each in turn: the save folder's lock, the records, the
// index, the table, the swap's journal): the save fails and says so, the old
// set stays whole and nothing of the save is left; with room again the next
// save holds.
TEST(FullDisk, AShapefileSaveSaysWhyAndKeepsTheOldSet)
{
    QTemporaryDir tmp;
    GisRegisterStorage();
    const savetest::Versions versions{{20, 30}};
    TGIS_LayerVector next;
    versions.fill(next, 1);
    auto oldState = [&](const QString& folder) {
        QDir().mkpath(folder);
        TGIS_LayerVector old;
        versions.fill(old, 0);
        TGIS_IssueList issues;
        return GisWriteLayer(old, folder + QStringLiteral("/roads.shp"), issues);
    };
    auto versionIn = [&](const QString& folder, QString* why) {
        auto l = GisCreateLayer(QString(), folder + QStringLiteral("/roads.shp"), why);
        if (!l || !l->Open())
            return -1;
        return versions.versionOf(*static_cast<TGIS_LayerVector*>(l.get()), why);
    };
    // The writes of one whole save.
    const QString counted = tmp.filePath(QStringLiteral("counted"));
    ASSERT_TRUE(oldState(counted));
    TGIS_IssueList issues;
    testsupport::installFileWriteFailure(counted, std::numeric_limits<int>::max(), ENOSPC);
    ASSERT_TRUE(GisWriteLayer(next, counted + QStringLiteral("/roads.shp"), issues));
    const int writes = testsupport::fileKillPointsPassed();
    testsupport::removeFileKillPoints();
    ASSERT_GE(writes, 4) << "the lock, the records, the index and the table";

    for (int at = 0; at < writes; ++at) {
        SCOPED_TRACE(testing::Message() << "the disk full at write " << at << " of " << writes);
        const QString folder = tmp.filePath(QStringLiteral("full%1").arg(at));
        ASSERT_TRUE(oldState(folder));
        const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        issues.clear();
        testsupport::installFileWriteFailure(folder, at, ENOSPC);
        const bool saved = GisWriteLayer(next, folder + QStringLiteral("/roads.shp"), issues);
        testsupport::removeFileKillPoints();
        EXPECT_FALSE(saved);
        EXPECT_TRUE(GisIssueErrorText(issues).contains(QStringLiteral("ディスクの空き容量が足りません")))
            << GisIssueErrorText(issues).toStdString();
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        QString why;
        EXPECT_EQ(versionIn(folder, &why), 0) << why.toStdString();
        issues.clear();
        ASSERT_TRUE(GisWriteLayer(next, folder + QStringLiteral("/roads.shp"), issues)) << GisIssueErrorText(issues).toStdString();
        EXPECT_EQ(versionIn(folder, &why), 1) << why.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Saves, PlainFileSave, testing::Range(0, int(std::size(kSaves))),
                         [](const testing::TestParamInfo<int>& info) { return std::string(kSaves[info.param].name); });

} // namespace
