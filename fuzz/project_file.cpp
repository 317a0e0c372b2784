// Project files read into a viewer. The project reader takes a path, so the
// bytes are held in an anonymous memory file (memfd) and read through its
// /proc path; no file is written to disk. "@DATA@" in the input stands for a
// second memory file holding a small GeoJSON layer, so that layers open and
// their style sections are read too; other relative layer paths resolve below
// /proc/self/fd.
#include "kernel/widgets/GisProject.h"
#include "kernel/widgets/GisViewerWnd.h"

#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <sys/mman.h>
#include <unistd.h>

namespace {
int g_fd = -1;
QString g_path;
QByteArray g_dataPath;

const char kLayer[] = R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"NAME":"a","CODE":1},"geometry":{"type":"Point","coordinates":[1,2]}},
{"type":"Feature","properties":{"NAME":"b","CODE":2},"geometry":{"type":"LineString","coordinates":[[0,0],[5,5]]}}]})";

int memoryFile(const char* name, const QByteArray& bytes)
{
    const int fd = memfd_create(name, 0);
    if (fd < 0 || write(fd, bytes.constData(), size_t(bytes.size())) != ssize_t(bytes.size()))
        std::abort();
    return fd;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("BREVANT_NONINTERACTIVE", "1", 1);
    static int qtArgc = 1;
    static char name[] = "fuzz_project_file";
    static char* qtArgv[] = {name, nullptr};
    static QApplication app(qtArgc, qtArgv);
    g_fd = memoryFile("project", {});
    g_path = QStringLiteral("/proc/self/fd/%1").arg(g_fd);
    g_dataPath = "/proc/self/fd/" + QByteArray::number(memoryFile("layer", kLayer));
    GisInstallProjectOpener();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    bytes.replace("@DATA@", g_dataPath);
    if (ftruncate(g_fd, 0) != 0 || pwrite(g_fd, bytes.constData(), size_t(bytes.size()), 0) != ssize_t(bytes.size()))
        std::abort();
    TGIS_ViewerWnd viewer;
    viewer.resize(64, 64);
    QString error;
    (void)GisOpenProject(viewer, g_path, &error);
    for (int i = 0; i < viewer.LayerCount(); ++i)
        (void)viewer.Layer(i);
    (void)viewer.VisibleExtent();
    return 0;
}
