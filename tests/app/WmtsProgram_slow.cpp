// WMTS layers in a real run of the program: "READ_LAYER" over the command
// socket opens a ".ttkwp" and a ".wmts" file of the generated service on
// 127.0.0.1, and the program's map fetches that layer's tiles, without a word;
// a file naming a plain-http remote service is refused with the https message.
#include "ProgramRunSupport.h"
#include "platform/TextCodec.h"
#include "support/Patience.h"
#include "support/TestSupport.h"
#include "support/WmtsTestService.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Runs a copy of the program as a separate process and steers it through its command socket. The
// test cannot look inside that process, so it judges by the requests the local service received,
// the standard error text and the exit code. The order matters: wait for the socket, send the
// files, wait for tile requests, then close and read the errors.
TEST(WmtsProgram, ReadLayerOpensWmtsFilesAndTheMapFetchesTheirTiles)
{
    auto base = std::make_shared<QString>();
    webtest::LocalWebServer service(webtest::WmtsHandler(base));
    ASSERT_TRUE(service.listening());
    *base = service.url(QString());

    QTemporaryDir dir;
    QTemporaryDir runtime;
    TProgramCopy copy(dir.path(), runtime.path());
    ASSERT_TRUE(copy.ok());

    // The layer name is a parameter here so that requests for the two good files can be told
    // apart.
    auto save = [&](const QString& name, const QString& layer, const QString& url) {
        const QString p = dir.filePath(name);
        const QString text = QStringLiteral("[TatukGIS Layer]\r\n\r\nStorage=WMTS\r\nLayer=%1\r\nUrl=%2\r\n"
                                            "TileMatrixSet=webmercator\r\nImageFormat=image/png\r\nInvertAxis=False\r\n")
                                 .arg(layer, url);
        EXPECT_TRUE(testsupport::writeFile(p, platform::encodeCp932(text)));
        return p;
    };
    const QString roads = save(QStringLiteral("roads.ttkwp"), QStringLiteral("roads"), service.url(QStringLiteral("/caps.xml")));
    const QString photo = save(QStringLiteral("photo.wmts"), QStringLiteral("photo"), service.url(QStringLiteral("/caps.xml")));
    const QString far = save(QStringLiteral("far.ttkwp"), QStringLiteral("roads"), QStringLiteral("http://maps.example.com/caps.xml"));

    QProcessEnvironment env = ProgramRunEnvironment(runtime.path());
    // An empty cache folder makes the program ask the service for tiles; a filled one could leave
    // no requests to see.
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(copy.program(), {"NOSPLASH"});
    ASSERT_TRUE(WaitUntilCommandSocketAnswers(p)) << p.readAllStandardError().constData();
    // The far file is also expected to return 0, so this result does not tell whether a layer
    // opened; the refusal is looked for in standard error below.
    for (const QString& file : {roads, photo, far})
        EXPECT_EQ(SendProgramCommand(env, "READ_LAYER@" + file), 0) << file.toStdString();
    const auto fetched = [&](const char* what) {
        for (const QByteArray& r : service.requests())
            if (r.contains(what))
                return true;
        return false;
    };
    // Tiles are fetched by the other process in its own time, so the request list is polled until
    // both layers appear. One is recognised by its path, the other by its query text.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fetched("/rest/roads/") && fetched("layer=photo"); }, testsupport::kPatienceMs))
        << service.requests().join(' ').toStdString();
    EXPECT_EQ(SendProgramCommand(env, "CLOSE_BREVANT"), 0);
    // Standard error is read after the exit, so it also holds anything written while closing.
    ASSERT_TRUE(p.waitForFinished(testsupport::kPatienceMs));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // A good file's path in the error text would mean a complaint about it.
    EXPECT_FALSE(err.contains(roads)) << err.toStdString();
    EXPECT_FALSE(err.contains(photo)) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("https のアドレスを指定してください"))) << err.toStdString();
    EXPECT_EQ(p.exitCode(), 0);
}

} // namespace
