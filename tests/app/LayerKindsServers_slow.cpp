// Layers on servers in a real run of the program: "READ_LAYER" over the
// command socket opens a PostGIS table of a throw-away cluster, XYZ tiles and
// a WMS map from the test map server on 127.0.0.1, a COLLADA model, a USGS
// DEM and an OBJ model, without a word; a definition whose server refuses the password gives one
// warning that never holds the password.
#include "LayerKindsFixtures.h"
#include "ProgramRunSupport.h"
#include "kernel/GisLayerDefinition.h"
#include "support/PgTestCluster.h"
#include "support/Patience.h"
#include "support/TestSupport.h"
#include "support/TileTestServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The servers and files are made in this process, and a separate copy of the program opens them by
// command. Its exit code and error output are checked after it has closed. The process object is
// declared last, so it is destroyed before the folders and servers it uses.
TEST(LayerKindsProgram, ReadLayerOpensServerLayersOverTheSocket)
{
    testsupport::PgTestCluster pg;
    ASSERT_TRUE(pg.Start()) << pg.Error().toStdString();
    ASSERT_TRUE(pg.Sql(QStringLiteral("CREATE TABLE parcels (id serial PRIMARY KEY, name text, geom geometry(Point, 6677));"
                                      "INSERT INTO parcels (name, geom) VALUES ('a', ST_SetSRID(ST_MakePoint(1, 2), 6677))")));
    // This differs from the password given to the role below, so the login is refused. It is an
    // unusual text, so finding it in the error output can only mean that it leaked.
    const QString secret = QStringLiteral("Hidden-42-pw");
    ASSERT_TRUE(pg.AddPasswordRole(QStringLiteral("editor"), QStringLiteral("right-one")));
    testsupport::TileTestServer tiles;
    ASSERT_TRUE(tiles.Start());

    QTemporaryDir dir;
    QTemporaryDir runtime;
    // The same runtime folder goes to the program copy here and to the environment further down;
    // the two must agree.
    TProgramCopy copy(dir.path(), runtime.path());
    ASSERT_TRUE(copy.ok());

    // A lambda that returns a value cannot use ASSERT_TRUE, which returns nothing. A failed save
    // is therefore recorded and the path is still returned.
    auto save = [&](const QString& name, const QString& text) {
        const QString p = dir.filePath(name);
        EXPECT_TRUE(TGIS_LayerDefinition::FromText(text).Save(p));
        return p;
    };
    const QString table = save(QStringLiteral("parcels.ttkls"), pg.Definition(QStringLiteral("parcels")));
    const QString xyz = save(QStringLiteral("base.ttkwp"),
                             QStringLiteral("[TatukGIS Layer]\r\nStorage=WEBTILES\r\nUrl=%1/tiles/{z}/{x}/{y}.png\r\n")
                                 .arg(tiles.Base()));
    const QString wms = save(QStringLiteral("map.ttkwp"),
                             QStringLiteral("[TatukGIS Layer]\r\nStorage=WMS\r\nUrl=%1/wms?\r\nLayers=red\r\n").arg(tiles.Base()));
    // Names the same table as the good definition, but logs in as editor with the wrong password,
    // so the login is what fails.
    const QString refused =
        save(QStringLiteral("refused.ttkls"),
             QStringLiteral("[TatukGIS Layer]\r\nDialect=POSTGRESQL\r\nServer=127.0.0.1\r\nPort=%1\r\nDatabase=brevant_test\r\n"
                            "User=editor\r\nPassword=%2\r\nLayer=parcels\r\n")
                 .arg(pg.Port())
                 .arg(secret));
    // One triangle with corners (0,0,0), (8,0,0) and (0,5,1), read from the nine numbers in steps
    // of three.
    const QString model = dir.filePath(QStringLiteral("tri.dae"));
    ASSERT_TRUE(testsupport::writeFile(model, R"(<?xml version="1.0"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1"><asset><up_axis>Z_UP</up_axis></asset>
 <library_geometries><geometry id="g"><mesh><source id="p"><float_array id="pa" count="9">0 0 0 8 0 0 0 5 1</float_array>
  <technique_common><accessor source="#pa" count="3" stride="3"><param name="X" type="float"/><param name="Y" type="float"/>
  <param name="Z" type="float"/></accessor></technique_common></source>
  <vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
  <triangles count="1"><input semantic="VERTEX" source="#v" offset="0"/><p>0 1 2</p></triangles></mesh></geometry></library_geometries>
 <library_visual_scenes><visual_scene id="s"><node id="n"><instance_geometry url="#g"/></node></visual_scene></library_visual_scenes>
 <scene><instance_visual_scene url="#s"/></scene></COLLADA>)"));

    const QString dem = dir.filePath(QStringLiteral("hills.dem"));
    ASSERT_TRUE(layerkinds::makeUsgsDem(dem));
    const QString obj = dir.filePath(QStringLiteral("box.obj"));
    ASSERT_TRUE(testsupport::writeFile(obj, "v 0 0 0\nv 4 0 0\nv 4 3 1\nf 1 2 3\n"));

    QProcessEnvironment env = ProgramRunEnvironment(runtime.path());
    // Keeps what the program caches inside the temporary folder, away from the cache of the user
    // who runs the tests.
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(copy.program(), {"NOSPLASH"});
    // Commands sent before the socket answers would be lost, so this wait comes first. The error
    // output is read here just on failure, because the message is not evaluated otherwise, and so
    // stays whole for the checks at the end.
    ASSERT_TRUE(WaitUntilCommandSocketAnswers(p)) << p.readAllStandardError().constData();
    // The refused definition also has to return 0: its failure shows in the error output, not in
    // the result of the command. The commands use the same environment as the program.
    for (const QString& file : {table, xyz, wms, model, dem, obj, refused})
        EXPECT_EQ(SendProgramCommand(env, "READ_LAYER@" + file), 0) << file.toStdString();
    EXPECT_EQ(SendProgramCommand(env, "CLOSE_BREVANT"), 0);
    ASSERT_TRUE(p.waitForFinished(testsupport::kPatienceMs));
    // Read after the program has ended, so the text is complete.
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // A warning about a layer would name its file, so no path of the six good files may appear.
    // The refused file is left out of this list.
    for (const QString& file : {table, xyz, wms, model, dem, obj})
        EXPECT_FALSE(err.contains(file)) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("PostgreSQL に接続できません"))) << err.toStdString();
    EXPECT_FALSE(err.contains(secret)) << "the password is never shown";
    EXPECT_EQ(p.exitCode(), 0);
}

} // namespace
