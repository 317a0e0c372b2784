// How the cost of files with very many sections grows: the settings file of
// many groups (written, then read back key by key) and projects of many groups
// or of the deepest chain the hierarchy allows (opened in a viewer). Each size
// is run a few times and the best time printed, with the ratio to the size
// eight times smaller, beside the ratio a cost linear in the file gives (a
// walk of the file per look-up would give eight times that).
//
//   bench_growth [rounds]      (default 3)
#include "kernel/GisHierarchy.h"
#include "kernel/widgets/GisProject.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/inifile/IniFile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>

namespace {

double bestOf(int rounds, const std::function<bool()>& work)
{
    double best = std::numeric_limits<double>::max();
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        if (!work())
            return -1;
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

bool settingsOfSections(int sections)
{
    platform::IniFile ini(QStringLiteral("/nowhere/many.ini"), QByteArray());
    for (int i = 1; i <= sections; ++i) {
        const QString s = QStringLiteral("Group%1").arg(i);
        ini.WriteString(s, "Name", QString::number(i));
        ini.WriteString(s, "Parent", QString::number(i - 1));
        ini.WriteBool(s, "Active", true);
    }
    const platform::IniFile read(QStringLiteral("/nowhere/many.ini"), ini.toBytes());
    qint64 sum = 0;
    for (int i = 1; i <= sections; ++i)
        sum += read.ReadInteger(QStringLiteral("GROUP%1").arg(i), "name", 0);
    return sum == qint64(sections) * (sections + 1) / 2;
}

// A project without layers whose groups are (name, parent path); a chain when
// `chain`, each group the child of the one before.
QString writeProject(const QTemporaryDir& dir, int groups, bool chain)
{
    QByteArray text = "[TTKProject]\r\nVersion=1\r\nLayers=0\r\nGroups=" + QByteArray::number(groups) + "\r\n";
    QByteArray parent;
    for (int i = 0; i < groups; ++i) {
        QByteArray name = chain ? QByteArray("g") : "group" + QByteArray::number(i);
        QByteArray up = chain ? parent : (i % 2 ? "group" + QByteArray::number(i - 1) : QByteArray());
        text += "[Group" + QByteArray::number(i + 1) + "]\r\nName=" + name + "\r\nParent=" + up + "\r\nActive=1\r\n";
        if (chain)
            parent += parent.isEmpty() ? "g" : "\\\\g";
    }
    const QString path = dir.filePath(QStringLiteral("groups%1%2.ttkproject").arg(groups).arg(chain ? "c" : "f"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return {};
    return path;
}

bool openProject(const QString& path, int groups)
{
    TGIS_ViewerWnd viewer;
    QString error;
    return GisOpenProject(viewer, path, &error) && viewer.Hierarchy().GroupCount() == groups;
}

// linear: the ratio a cost linear in the file's bytes gives.
void printPair(const char* what, int small, double smallMs, int large, double largeMs, int linear)
{
    if (smallMs < 0 || largeMs < 0) {
        std::printf("%-26s failed (wrong result)\n", what);
        return;
    }
    std::printf("%-26s %6d: %8.1f ms  %6d: %8.1f ms  ratio %5.1f (linear ~%d)\n", what, small, smallMs, large, largeMs,
                largeMs / std::max(smallMs, 0.01), linear);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::printf("best of %d rounds\n", rounds);

    const int s1 = 3000, s2 = 8 * s1;
    printPair("settings file sections", s1, bestOf(rounds, [&] { return settingsOfSections(s1); }), s2,
              bestOf(rounds, [&] { return settingsOfSections(s2); }), s2 / s1);

    QTemporaryDir dir;
    const int g1 = 2500, g2 = 8 * g1;
    const QString flat1 = writeProject(dir, g1, false), flat2 = writeProject(dir, g2, false);
    printPair("project groups", g1, bestOf(rounds, [&] { return openProject(flat1, g1); }), g2,
              bestOf(rounds, [&] { return openProject(flat2, g2); }), g2 / g1);

    const int c2 = GisMaxGroupDepth, c1 = c2 / 8;
    const QString chain1 = writeProject(dir, c1, true), chain2 = writeProject(dir, c2, true);
    // A chain's parent paths grow with its depth, so its file grows with the square.
    printPair("project group chain depth", c1, bestOf(rounds, [&] { return openProject(chain1, c1); }), c2,
              bestOf(rounds, [&] { return openProject(chain2, c2); }), int(QFile(chain2).size() / QFile(chain1).size()));
    return 0;
}
