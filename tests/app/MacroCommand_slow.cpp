// The macro words end to end in the real program: a layer read from a file named
// on the command line, exported to SQLite and the program closed, all by "@"
// arguments, offscreen and non-interactive. Only the command words are
// upper-cased on the way: the files keep the names as written.
#include "kernel/GisLayerVector.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisProject.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "support/Patience.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct DatasetClose {
    void operator()(GDALDatasetH h) const { GDALClose(h); }
};
struct FeatureDestroy {
    void operator()(OGRFeatureH h) const { OGR_F_Destroy(h); }
};
struct GeometryDestroy {
    void operator()(OGRGeometryH h) const { OGR_G_DestroyGeometry(h); }
};

// A shapefile of two lines with a text field.
bool writeRoads(const QString& path)
{
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
    if (!driver)
        return false;
    std::unique_ptr<void, DatasetClose> ds(
        GDALCreate(driver, path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!ds)
        return false;
    OGRLayerH layer = GDALDatasetCreateLayer(ds.get(), "roads", nullptr, wkbLineString, nullptr);
    if (!layer)
        return false;
    OGRFieldDefnH field = OGR_Fld_Create("NAME", OFTString);
    OGR_L_CreateField(layer, field, TRUE);
    OGR_Fld_Destroy(field);
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<void, FeatureDestroy> f(OGR_F_Create(OGR_L_GetLayerDefn(layer)));
        OGR_F_SetFieldString(f.get(), 0, i == 0 ? "north" : "south");
        std::unique_ptr<void, GeometryDestroy> g(OGR_G_CreateGeometry(wkbLineString));
        OGR_G_AddPoint_2D(g.get(), 0, i * 10);
        OGR_G_AddPoint_2D(g.get(), 100, i * 10);
        OGR_F_SetGeometry(f.get(), g.get());
        if (OGR_L_CreateFeature(layer, f.get()) != OGRERR_NONE)
            return false;
    }
    return true;
}

TEST(MacroCommandProgram, ReadsExportsAndClosesFromArguments)
{
    QTemporaryDir dir;
    QTemporaryDir runtime;
    // The program folder is the executable's: a copy of its own keeps its settings
    // and its command socket away from any other run.
    const QString program = dir.filePath("brevant");
    ASSERT_TRUE(QFile::copy(testsupport::binaryDir() + "/bin/brevant", program));
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(QDir(dir.path()).mkpath("data"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("out"));
    const QString shp = dir.filePath("data/roads.shp");
    ASSERT_TRUE(writeRoads(shp));

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("BREVANT_NONINTERACTIVE", "1");
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    p.setProcessEnvironment(env);
    p.start(program, {"NOSPLASH", "@READ_LAYER@" + shp, "@EXPORT_SQLITE@roads@" + dir.filePath("out"),
                      "@CLOSE_BREVANT"});
    ASSERT_TRUE(p.waitForStarted(testsupport::kPatienceMs));
    ASSERT_TRUE(p.waitForFinished(testsupport::kPatienceMs)) << "still running";
    const QByteArray err = p.readAllStandardError();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err.constData();
    EXPECT_EQ(p.exitCode(), 0) << err.constData();

    const QStringList written = QDir(dir.filePath("out")).entryList({"*.sqlite", "*.SQLITE"}, QDir::Files);
    ASSERT_EQ(written.size(), 1) << err.constData();
    EXPECT_EQ(written[0], "roads.sqlite");
    EXPECT_GT(QFileInfo(dir.filePath("out/" + written[0])).size(), 0);
    // Nothing went to a folder of the upper-cased name.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("OUT")));
}

// "@READ_PROJECT@...ttkgp" is a command even though it ends like a project:
// the project is read (the export finds its layer) and nothing else is tried.
TEST(MacroCommandProgram, ReadProjectArgumentEndingInTtkgpIsACommand)
{
    QTemporaryDir dir;
    QTemporaryDir runtime;
    const QString program = dir.filePath("brevant");
    ASSERT_TRUE(QFile::copy(testsupport::binaryDir() + "/bin/brevant", program));
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(QDir(dir.path()).mkpath("data"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("out"));
    const QString shp = dir.filePath("data/roads.shp");
    ASSERT_TRUE(writeRoads(shp));
    const QString project = dir.filePath("data/town.ttkgp");
    {
        GisRegisterStorage();
        TGIS_ViewerWnd viewer;
        auto layer = GisCreateLayer("roads", shp);
        ASSERT_TRUE(layer && layer->Open());
        viewer.Add(std::move(layer));
        ASSERT_TRUE(GisSaveProjectAs(viewer, project, true, nullptr));
    }

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("BREVANT_NONINTERACTIVE", "1");
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    p.setProcessEnvironment(env);
    p.start(program, {"NOSPLASH", "@READ_PROJECT@" + project, "@EXPORT_SQLITE@roads@" + dir.filePath("out"),
                      "@CLOSE_BREVANT"});
    ASSERT_TRUE(p.waitForStarted(testsupport::kPatienceMs));
    ASSERT_TRUE(p.waitForFinished(testsupport::kPatienceMs)) << "still running";
    const QByteArray err = p.readAllStandardError();
    EXPECT_EQ(p.exitCode(), 0) << err.constData();
    EXPECT_FALSE(err.contains(QStringLiteral("の読み込み時にエラーが発生").toUtf8())) << err.constData();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("out/roads.sqlite"))) << err.constData();
}

} // namespace
