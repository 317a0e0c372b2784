// The new layer kinds in a real run of the program: "READ_LAYER" over the
// command socket opens an OpenStreetMap extract, a LandXML survey, a CityJSON
// model and a PLY mesh without a word, and a damaged file gives one warning
// with the reader's reason (the socket acknowledges every command).
#include "ProgramRunSupport.h"
#include "support/Patience.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Starts a copy of the real program, sends it commands over its socket and judges the outcome from
// its exit code and its error output. Four readable files and one damaged file are opened in turn,
// then the program is told to close. The error output is read only after the program has ended, so
// it covers the whole run. A readable file must leave no trace there, while the damaged one must
// appear with a reason.
TEST(LayerKindsProgram, ReadLayerOpensEveryNewKindOverTheSocket)
{
    QTemporaryDir dir;
    QTemporaryDir runtime;
    TProgramCopy copy(dir.path(), runtime.path());
    ASSERT_TRUE(copy.ok());

    const QString osm = dir.filePath("town.osm");
    ASSERT_TRUE(testsupport::writeFile(osm, R"(<?xml version="1.0"?><osm version="0.6">
<node id="1" lat="35" lon="139" version="1"><tag k="name" v="a"/></node></osm>)"));
    const QString survey = dir.filePath("site.xml");
    ASSERT_TRUE(testsupport::writeFile(survey, R"(<?xml version="1.0"?>
<LandXML version="1.2"><CgPoints><CgPoint name="BM1">100.0 50.0 3.2</CgPoint></CgPoints></LandXML>)"));
    const QString city = dir.filePath("city.cityjson");
    // Without a transform the vertices stand for coordinates as they are.
    ASSERT_TRUE(testsupport::writeFile(city, R"({"type":"CityJSON","version":"1.1","vertices":[[0,0,0],[1,0,0],[1,1,0]],
"CityObjects":{"b":{"type":"Building","geometry":[{"type":"MultiSurface","lod":1,"boundaries":[[[0,1,2]]]}]}}})"));
    const QString mesh = dir.filePath("part.ply");
    ASSERT_TRUE(testsupport::writeFile(mesh, "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                                             "property float y\nproperty float z\nelement face 1\n"
                                             "property list uchar int vertex_indices\nend_header\n"
                                             "0 0 0\n1 0 0\n0 1 1\n3 0 1 2\n"));
    const QString broken = dir.filePath("broken.cityjson");
    // The face asks for vertices 0, 5 and 6, but the list holds only one, so just index 0 exists.
    ASSERT_TRUE(testsupport::writeFile(broken, R"({"type":"CityJSON","vertices":[[0,0,0]],
"CityObjects":{"b":{"type":"Building","geometry":[{"type":"MultiSurface","lod":1,"boundaries":[[[0,5,6]]]}]}}})"));

    // The program and the command sender get the same environment, built on this test's own
    // runtime directory, so the commands go to this copy.
    const QProcessEnvironment env = ProgramRunEnvironment(runtime.path());
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(copy.program(), {"NOSPLASH"});
    // Commands sent before the socket answers would be lost, so the test waits here and shows the
    // program's error output if the wait fails.
    ASSERT_TRUE(WaitUntilCommandSocketAnswers(p)) << p.readAllStandardError().constData();
    for (const QString& file : {osm, survey, city, mesh})
        EXPECT_EQ(SendProgramCommand(env, "READ_LAYER@" + file), 0) << file.toStdString();
    // The damaged file gives 0 as well, so this value cannot tell whether a layer was opened; the
    // error output has to.
    EXPECT_EQ(SendProgramCommand(env, "READ_LAYER@" + broken), 0);
    EXPECT_EQ(SendProgramCommand(env, "CLOSE_BREVANT"), 0);
    ASSERT_TRUE(p.waitForFinished(testsupport::kPatienceMs));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // The phrase speaks of the number of vertices, which fits the indices beyond the list, and the
    // path next ties the warning to the right file.
    EXPECT_TRUE(err.contains(QStringLiteral("頂点の数"))) << err.toStdString();
    EXPECT_TRUE(err.contains(broken)) << err.toStdString();
    // The path of a readable file in the error output would mean that the program had complained
    // about it.
    for (const QString& file : {osm, survey, city, mesh})
        EXPECT_FALSE(err.contains(file)) << err.toStdString();
    EXPECT_EQ(p.exitCode(), 0);
}

} // namespace
