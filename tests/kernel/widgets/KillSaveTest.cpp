// Saves killed half-way: a child process (a fork of this test, with the new
// content already in memory) saves a shapefile, a layer of a native SQLite
// store, a settings file or a project, and is killed with SIGKILL after a
// random delay (fixed seed) spread over the save. Whatever moment the kill
// hits, opening the data afterwards gives the old content or the new one, whole.
#include "kernel/GisLayerSqlSqlite.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisProject.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/SaveFile.h"
#include "platform/inifile/IniFile.h"
#include "support/SaveVersions.h"
#include "support/TestChild.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ostream>
#include <random>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Version 0 is what lies on disk before the child runs, 1 what it saves. The
// versions differ in size, values and (for the shapefile) in the set of files,
// so that any mix of old and new parts shows.
const savetest::Versions kVersions{{200, 300}};
int shapeCount(int version) { return kVersions.shapes[version]; }
QString tag(int version) { return savetest::Versions::tag(version); }
int projectLayers(int version) { return version == 0 ? 6 : 9; }
void fillLayer(TGIS_LayerVector& l, int version) { kVersions.fill(l, version); }
int layerVersion(const TGIS_LayerVector& l, QString* why) { return kVersions.versionOf(l, why); }

QString shpPath(const QString& dir) { return dir + QStringLiteral("/roads.shp"); }
QString storePath(const QString& dir) { return dir + QStringLiteral("/store.sqlite"); }
QString iniPath(const QString& dir) { return dir + QStringLiteral("/brevant.ini"); }
QString projectPath(const QString& dir) { return dir + QStringLiteral("/map.ttkproject"); }

void fillIni(platform::IniFile& ini, int version)
{
    for (int i = 0; i < shapeCount(version); ++i)
        ini.WriteString(QStringLiteral("Keys"), QStringLiteral("Key%1").arg(i), tag(version) + QString::number(i));
}

// Every layer of a project shows the same small shapefile under its own name.
void fillViewer(TGIS_ViewerWnd& viewer, const QString& base, int version)
{
    for (int i = 0; i < projectLayers(version); ++i) {
        auto l = GisCreateLayer(QStringLiteral("%1%2").arg(version == 0 ? QStringLiteral("old") : QStringLiteral("new")).arg(i), base);
        if (!l || !l->Open())
            return;
        l->SetCaption(tag(version));
        viewer.Add(std::move(l));
    }
}

enum class Kind { Shapefile, Store, Settings, Project };
const char* kindName(Kind k)
{
    switch (k) {
    case Kind::Shapefile: return "shapefile";
    case Kind::Store: return "store";
    case Kind::Settings: return "settings";
    case Kind::Project: return "project";
    }
    return "";
}

void PrintTo(Kind k, std::ostream* os)
{
    *os << kindName(k);
}

int checkShapefile(const QString& dir, QString* why)
{
    auto l = GisCreateLayer(QString(), shpPath(dir), why);
    if (!l || !l->Open()) {
        if (l)
            *why = l->LastError();
        return -1;
    }
    auto* v = dynamic_cast<TGIS_LayerVector*>(l.get());
    const int version = layerVersion(*v, why);
    // The ".prj" belongs to the old set only: a leftover would give the new set a system.
    if (version >= 0 && QFileInfo::exists(dir + QStringLiteral("/roads.prj")) != (version == 0)) {
        *why = QStringLiteral("a .prj of the other version");
        return -1;
    }
    return version;
}

int checkStore(const QString& dir, QString* why)
{
    TGIS_LayerSqlSqlite keep;
    keep.SetPath(storePath(dir));
    keep.SetSQLParameter(QStringLiteral("LAYER"), QStringLiteral("keep"));
    if (!keep.Open() || keep.ShapeCount() != 1) {
        *why = QStringLiteral("the store's other layer is lost: ") + keep.LastError();
        return -1;
    }
    TGIS_LayerSqlSqlite l;
    l.SetPath(storePath(dir));
    l.SetSQLParameter(QStringLiteral("LAYER"), QStringLiteral("roads"));
    if (!l.Open()) {
        *why = l.LastError();
        return -1;
    }
    return layerVersion(l, why);
}

int checkSettings(const QString& dir, QString* why)
{
    const platform::IniFile ini(iniPath(dir));
    const QStringList keys = ini.ReadSection(QStringLiteral("Keys"));
    const int version = keys.size() == shapeCount(0) ? 0 : keys.size() == shapeCount(1) ? 1 : -1;
    if (version < 0) {
        *why = QStringLiteral("%1 keys %2").arg(keys.size()).arg(ini.loadError());
        return -1;
    }
    for (int i = 0; i < keys.size(); ++i)
        if (ini.ReadString(QStringLiteral("Keys"), QStringLiteral("Key%1").arg(i), {}) != tag(version) + QString::number(i)) {
            *why = QStringLiteral("key %1 of the other version").arg(i);
            return -1;
        }
    return version;
}

int checkProject(const QString& dir, QString* why)
{
    TGIS_ViewerWnd viewer;
    if (!GisOpenProject(viewer, projectPath(dir), why))
        return -1;
    const int version = viewer.LayerCount() == projectLayers(0) ? 0 : viewer.LayerCount() == projectLayers(1) ? 1 : -1;
    if (version < 0) {
        *why = QStringLiteral("%1 layers").arg(viewer.LayerCount());
        return -1;
    }
    for (TGIS_Layer* l : viewer.Items())
        if (l->Caption() != tag(version)) {
            *why = QStringLiteral("layer %1 of the other version").arg(l->Name());
            return -1;
        }
    return version;
}

int checkVersion(Kind kind, const QString& dir, QString* why)
{
    switch (kind) {
    case Kind::Shapefile: return checkShapefile(dir, why);
    case Kind::Store: return checkStore(dir, why);
    case Kind::Settings: return checkSettings(dir, why);
    case Kind::Project: return checkProject(dir, why);
    }
    return -1;
}

// The content of one version, ready in memory; save(dir) writes it there.
class Content {
public:
    Content(Kind kind, int version, const QString& common) : m_kind(kind), m_version(version)
    {
        fillLayer(m_layer, version);
        m_store.SetSQLParameter(QStringLiteral("LAYER"), QStringLiteral("roads"));
        fillLayer(m_store, version);
        if (kind == Kind::Project)
            fillViewer(m_viewer, common + QStringLiteral("/base.shp"), version);
    }
    bool save(const QString& dir)
    {
        switch (m_kind) {
        case Kind::Shapefile: {
            TGIS_IssueList issues;
            return GisWriteLayer(m_layer, shpPath(dir), issues);
        }
        case Kind::Store:
            m_store.SetPath(storePath(dir));
            return m_store.SaveAll();
        case Kind::Settings: {
            platform::IniFile ini(iniPath(dir));
            fillIni(ini, m_version);
            return ini.save();
        }
        case Kind::Project:
            return GisSaveProjectAs(m_viewer, projectPath(dir), true, nullptr);
        }
        return false;
    }

private:
    Kind m_kind;
    int m_version;
    TGIS_LayerVector m_layer;
    TGIS_LayerSqlSqlite m_store;
    TGIS_ViewerWnd m_viewer;
};

bool makeCommon(const QString& common)
{
    QDir().mkpath(common);
    TGIS_LayerVector base;
    base.SetDefaultShapeType(TGIS_ShapeType::Point);
    base.CreateShape(TGIS_ShapeType::Point)->AddPoint(TGIS_Point(1, 2));
    TGIS_IssueList issues;
    return GisWriteLayer(base, common + QStringLiteral("/base.shp"), issues);
}

bool makeOldState(Kind kind, const QString& dir, const QString& common)
{
    QDir().mkpath(dir);
    if (kind == Kind::Store) {
        TGIS_LayerSqlSqlite keep;
        keep.SetPath(storePath(dir));
        keep.SetSQLParameter(QStringLiteral("LAYER"), QStringLiteral("keep"));
        keep.SetDefaultShapeType(TGIS_ShapeType::Point);
        keep.CreateShape(TGIS_ShapeType::Point)->AddPoint(TGIS_Point(1, 2));
        if (!keep.SaveAll())
            return false;
    }
    return Content(kind, 0, common).save(dir);
}

// A short pause before each rename of a file swap, so that kills land between
// the renames as often as elsewhere in the save.
void slowSwapStep(int)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// A child process that saves the content into the folder and exits; killed
// with SIGKILL after killAfter (never when negative). True when the save ran
// to its end (the kill came too late or never).
struct ChildResult {
    bool started = false;
    bool finished = false; // exited on its own, having saved
    qint64 micros = 0;     // from the fork to its end
};

ChildResult runChild(Content& content, const QString& dir, qint64 killAfter)
{
    ChildResult r;
    std::fflush(nullptr);
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid < 0)
        return r;
    if (pid == 0) {
        // The child: everything was made before the fork; only the save runs here.
        const bool ok = content.save(dir);
        _exit(ok ? 0 : 3);
    }
    r.started = true;
    if (killAfter >= 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(killAfter));
        kill(pid, SIGKILL);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.micros = timer.nsecsElapsed() / 1000;
    r.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

class KillSave : public testing::TestWithParam<Kind> {};

TEST_P(KillSave, LeavesTheOldOrTheNewContentWhole)
{
    const Kind kind = GetParam();
    QTemporaryDir tmp;
    GisRegisterStorage();
    const QString common = tmp.filePath(QStringLiteral("common"));
    ASSERT_TRUE(makeCommon(common));
    const QString old = tmp.filePath(QStringLiteral("old"));
    ASSERT_TRUE(makeOldState(kind, old, common));
    QString why;
    ASSERT_EQ(checkVersion(kind, old, &why), 0) << why.toStdString();

    Content next(kind, 1, common);
    GisSetFileSwapStepHook(&slowSwapStep);
    // How long a whole save takes in the child: the kills are spread over it.
    const QString calibration = tmp.filePath(QStringLiteral("calibration"));
    ASSERT_TRUE(savetest::copyTree(old, calibration));
    const ChildResult whole = runChild(next, calibration, -1);
    ASSERT_TRUE(whole.finished);
    ASSERT_EQ(checkVersion(kind, calibration, &why), 1) << why.toStdString();

    std::mt19937 random(15 + int(kind));
    std::uniform_int_distribution<qint64> delay(0, whole.micros * 11 / 10);
    constexpr int kKills = 20;
    int inside = 0;
    int versions[2] = {0, 0};
    for (int run = 0; run < kKills; ++run) {
        const QString dir = tmp.filePath(QStringLiteral("run%1").arg(run));
        ASSERT_TRUE(savetest::copyTree(old, dir));
        const qint64 wait = delay(random);
        const ChildResult r = runChild(next, dir, wait);
        ASSERT_TRUE(r.started);
        if (!r.finished)
            ++inside;
        const int version = checkVersion(kind, dir, &why);
        ASSERT_GE(version, 0) << kindName(kind) << " killed after " << wait << " us: " << why.toStdString();
        if (r.finished) {
            EXPECT_EQ(version, 1) << "a save that ended gives the new content";
        }
        ++versions[version];
        // Opening again finds nothing more to do and gives the same content.
        EXPECT_EQ(checkVersion(kind, dir, &why), version) << why.toStdString();
        QDir(dir).removeRecursively();
    }
    GisSetFileSwapStepHook(nullptr);
    EXPECT_GT(inside, 0) << "no kill landed inside a save";
    RecordProperty("kills_inside_save", inside);
    std::printf("%s: save %lld us, %d of %d kills inside it, %d old, %d new\n", kindName(kind),
                static_cast<long long>(whole.micros), inside, kKills, versions[0], versions[1]);
}

INSTANTIATE_TEST_SUITE_P(Saves, KillSave, testing::Values(Kind::Shapefile, Kind::Store, Kind::Settings, Kind::Project),
                         [](const testing::TestParamInfo<Kind>& info) { return std::string(kindName(info.param)); });

// ---------------------------------------------------------------- every step, read by GDAL first

int g_killAtStep = -1;
int g_swapSteps = 0;
void killAtSwapStep(int step)
{
    g_swapSteps = std::max(g_swapSteps, step + 1);
    if (step == g_killAtStep)
        raise(SIGKILL);
}

// The child: saves the new shapefile into the folder (argument 0) and kills
// itself at the step of the swap given (argument 1).
int saveShapefileKilledAtStep(const QStringList& arguments)
{
    if (arguments.size() != 2)
        return 2;
    GisRegisterStorage();
    TGIS_LayerVector layer;
    fillLayer(layer, 1);
    g_killAtStep = arguments[1].toInt();
    GisSetFileSwapStepHook(&killAtSwapStep);
    TGIS_IssueList issues;
    return GisWriteLayer(layer, shpPath(arguments[0]), issues) ? 0 : 3;
}
const bool registeredStepChild = testsupport::registerChild("kill-shapefile-at-step", &saveShapefileKilledAtStep);

constexpr int kGdalRefuses = -2;
constexpr int kGdalShapesOnly = -3; // the shapes of one version, no table beside them

// What GDAL, which knows nothing of the save's journal, reads from the
// shapefile: the version it holds whole, kGdalRefuses when GDAL does not open
// it, or -1 (with the reason) for a set of mixed parts. With restoreIndex,
// GDAL makes a missing index anew from the ".shp" (SHAPE_RESTORE_SHX, its own
// hint to users), in a copy of the folder, since it writes the index there:
// then kGdalShapesOnly for the shapes of one version without any table.
int gdalVersion(const QString& dir, QString* why, bool restoreIndex = false)
{
    GDALAllRegister();
    QString folder = dir;
    if (restoreIndex) {
        folder = dir + QStringLiteral("-restored");
        QDir(folder).removeRecursively();
        if (!savetest::copyTree(dir, folder))
            return -1;
        CPLSetThreadLocalConfigOption("SHAPE_RESTORE_SHX", "YES");
    }
    CPLPushErrorHandler(CPLQuietErrorHandler);
    const char* const drivers[] = {"ESRI Shapefile", nullptr};
    GDALDatasetH ds = GDALOpenEx(QFile::encodeName(shpPath(folder)).constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY,
                                 drivers, nullptr, nullptr);
    CPLPopErrorHandler();
    CPLSetThreadLocalConfigOption("SHAPE_RESTORE_SHX", nullptr);
    if (!ds)
        return kGdalRefuses;
    OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    const bool extra = OGR_FD_GetFieldIndex(defn, "EXTRA") >= 0;
    const int tagField = OGR_FD_GetFieldIndex(defn, "TAG");
    const int nField = OGR_FD_GetFieldIndex(defn, "N");
    const int count = int(OGR_L_GetFeatureCount(layer, TRUE));
    if (restoreIndex && OGR_FD_GetFieldCount(defn) == 0 && (count == shapeCount(0) || count == shapeCount(1))) {
        GDALClose(ds);
        return kGdalShapesOnly;
    }
    int version = count == shapeCount(0) && !extra ? 0 : count == shapeCount(1) && extra ? 1 : -1;
    if (version < 0)
        *why = QStringLiteral("GDAL reads %1 features, %2 EXTRA").arg(count).arg(extra ? "with" : "without");
    OGR_L_ResetReading(layer);
    for (int i = 0; version >= 0 && i < count; ++i) {
        OGRFeatureH f = OGR_L_GetNextFeature(layer);
        OGRGeometryH g = f ? OGR_F_GetGeometryRef(f) : nullptr;
        const bool whole = f && g && tagField >= 0 && nField >= 0 && OGR_F_IsFieldSetAndNotNull(f, tagField) &&
                           QString::fromUtf8(OGR_F_GetFieldAsString(f, tagField)) == tag(version) &&
                           OGR_F_GetFieldAsInteger(f, nField) == i && OGR_G_GetX(g, 0) == i + version * 0.5;
        if (!whole) {
            *why = QStringLiteral("GDAL reads feature %1 with another shape's values").arg(i);
            version = -1;
        }
        if (f)
            OGR_F_Destroy(f);
    }
    GDALClose(ds);
    return version;
}

// The old shapefile, and the steps of the swap of one whole save of the new one.
class KillSaveAtStep : public testing::Test {
protected:
    QTemporaryDir tmp;
    QString old = tmp.filePath(QStringLiteral("old"));
    QString counted = tmp.filePath(QStringLiteral("counted")); // the whole save's folder
    int steps = 0;

    void SetUp() override
    {
        GisRegisterStorage();
        ASSERT_TRUE(makeOldState(Kind::Shapefile, old, tmp.filePath(QStringLiteral("common"))));
        ASSERT_TRUE(savetest::copyTree(old, counted));
        TGIS_LayerVector next;
        fillLayer(next, 1);
        g_swapSteps = 0;
        g_killAtStep = -1;
        GisSetFileSwapStepHook(&killAtSwapStep);
        TGIS_IssueList issues;
        const bool saved = GisWriteLayer(next, shpPath(counted), issues);
        GisSetFileSwapStepHook(nullptr);
        ASSERT_TRUE(saved) << GisIssueErrorText(issues).toStdString();
        steps = g_swapSteps;
        ASSERT_GE(steps, 4);
    }
};

// A shapefile save killed at each link and rename of its swap: GDAL, opening
// the set before this program has looked at it, finds the old set, the new
// one or a set it refuses (no index), never parts of both; this program's
// next open then gives one version whole, and GDAL reads that same version.
TEST_F(KillSaveAtStep, GdalReadsTheOldOrTheNewShapefileOrRefusesIt)
{
    QString why;
    ASSERT_EQ(gdalVersion(old, &why), 0) << why.toStdString();
    ASSERT_EQ(gdalVersion(counted, &why), 1) << why.toStdString();

    for (int step = 0; step < steps; ++step) {
        SCOPED_TRACE(testing::Message() << "killed at step " << step << " of " << steps);
        const QString dir = tmp.filePath(QStringLiteral("step%1").arg(step));
        ASSERT_TRUE(savetest::copyTree(old, dir));
        const testsupport::ChildStatus status =
            testsupport::runChild("kill-shapefile-at-step", {dir, QString::number(step)}, 300000);
        ASSERT_TRUE(status.started);
        ASSERT_EQ(status.signal, SIGKILL) << "exit code " << status.exitCode;

        const int seen = gdalVersion(dir, &why);
        EXPECT_NE(seen, -1) << why.toStdString();
        // A reader that makes the missing index anew never puts one set's table on the other's shapes.
        EXPECT_NE(gdalVersion(dir, &why, true), -1) << "with SHAPE_RESTORE_SHX: " << why.toStdString();
        const int version = checkShapefile(dir, &why);
        ASSERT_GE(version, 0) << why.toStdString();
        EXPECT_EQ(gdalVersion(dir, &why), version) << "after this program's open: " << why.toStdString();
        QDir(dir).removeRecursively();
    }
}

// The child: writes a file through SaveFile into the folder (argument 0) and
// is killed before it commits, as at a sync.
int killedInSaveFile(const QStringList& arguments)
{
    if (arguments.size() != 1)
        return 2;
    platform::SaveFile out(arguments[0] + QStringLiteral("/rows.csv"));
    if (!out.open(QIODevice::WriteOnly) || out.write("half of the rows") != 16)
        return 3;
    out.flush();
    raise(SIGKILL);
    return 4;
}
const bool registeredSaveFileChild = testsupport::registerChild("kill-in-save-file", &killedInSaveFile);

QStringList leftovers(const QString& dir)
{
    QStringList names = QDir(dir).entryList({QStringLiteral(".~*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    names += QDir(dir).entryList({QStringLiteral(".*.saving-*")}, QDir::Files | QDir::Hidden | QDir::System);
    return names;
}

// What a save killed at any step left in its folder (its hidden folder, a
// half-written file) is gone after the next save into that folder, whatever
// that save's name; a file of that pattern that another user owns and the new
// file of a save still under way stay.
TEST_F(KillSaveAtStep, TheNextSaveIntoTheFolderClearsWhatAKilledSaveLeft)
{
    TGIS_LayerVector other;
    fillLayer(other, 0);
    // Each step of the layer's swap, then a SaveFile killed before its rename.
    for (int step = 0; step <= steps; ++step) {
        const bool inSaveFile = step == steps;
        SCOPED_TRACE(inSaveFile ? testing::Message() << "killed in SaveFile"
                                : testing::Message() << "killed at step " << step << " of " << steps);
        const QString dir = tmp.filePath(QStringLiteral("step%1").arg(step));
        ASSERT_TRUE(savetest::copyTree(old, dir));
        const testsupport::ChildStatus status =
            inSaveFile ? testsupport::runChild("kill-in-save-file", {dir}, 300000)
                       : testsupport::runChild("kill-shapefile-at-step", {dir, QString::number(step)}, 300000);
        ASSERT_EQ(status.signal, SIGKILL) << "exit code " << status.exitCode;
        ASSERT_FALSE(leftovers(dir).isEmpty()) << "the killed save left nothing to clear";

        // Another user's file of the same pattern, and a save of ours still writing.
        const QString foreign = dir + QStringLiteral("/.notes.txt.saving-AbCdEf");
        ASSERT_TRUE(testsupport::writeFile(foreign, "not ours"));
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        platform::SaveFile writing(dir + QStringLiteral("/writing.txt"));
        ASSERT_TRUE(writing.open(QIODevice::WriteOnly));

        TGIS_IssueList issues;
        if (inSaveFile)
            ASSERT_TRUE(platform::saveFileBytes(dir + QStringLiteral("/other.txt"), "other"));
        else
            ASSERT_TRUE(GisWriteLayer(other, dir + QStringLiteral("/other.shp"), issues)) << GisIssueErrorText(issues).toStdString();
        QStringList left = leftovers(dir);
        EXPECT_TRUE(left.removeAll(QFileInfo(foreign).fileName()) == 1) << "another user's file stays";
        EXPECT_EQ(left.size(), 1) << "only the save still writing keeps its file: " << left.join(u' ').toStdString();
        writing.cancelWriting();
        QString why;
        EXPECT_GE(checkShapefile(dir, &why), 0) << why.toStdString();
        QDir(dir).removeRecursively();
    }
}

} // namespace
