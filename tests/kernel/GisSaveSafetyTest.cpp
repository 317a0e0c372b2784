// What a save's recovery and its swap must not do: act on files another user
// planted, or rename a new file over an old one before it is on the disk.
#include "kernel/GisStorage.h"

#include "StorageTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <iostream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

// Every fsync and fdatasync of this program is noted (by the path of the
// descriptor) while a test asks for it, then done as always.
namespace {
std::mutex g_syncMutex;
bool g_recordSyncs = false;
QStringList g_synced;

void noteSync(int fd)
{
    std::lock_guard lock(g_syncMutex);
    if (!g_recordSyncs)
        return;
    char buf[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf - 1);
    if (n > 0)
        g_synced << QFile::decodeName(QByteArray(buf, int(n)));
}
} // namespace

extern "C" int fsync(int fd)
{
    noteSync(fd);
    static auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

extern "C" int fdatasync(int fd)
{
    noteSync(fd);
    static auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fdatasync"));
    return real(fd);
}

namespace {

// Every entry under root, one a line: its kind, its link target or its bytes.
std::string snapshot(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo fi = it.fileInfo();
        QString what;
        if (fi.isSymLink())
            what = QStringLiteral("link ") + fi.symLinkTarget();
        else if (fi.isDir())
            what = QStringLiteral("folder");
        else
            what = QString::fromLatin1(testsupport::readFile(path).toHex());
        out << path + u' ' + what;
    }
    out.sort();
    return out.join(u'\n').toStdString();
}

int g_leftAloneLines = 0;
void countLeftAlone(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg && text.contains(QLatin1String("left alone")))
        ++g_leftAloneLines;
}

struct Planted {
    const char* what;
    // The journal's lines after its header; paths relative to the journal's
    // folder, HOME standing for the victim's home folder.
    const char* lines;
    // How the planted folder and journal are made.
    enum Kind { OtherUsersFolder, OpenFolder, OpenJournal, LinkedJournal, Own } kind;
    // The journal stands in the hidden folder itself, not in its "old" folder.
    bool topLevel = false;
};

// A shared folder that others may write to holds the victim's roads.shp and a
// folder of the name a save of it uses, made by another user. The victim's
// home holds .bashrc and secret.txt. Opening the shapefile must change nothing.
TEST(GisSaveSafety, RecoveryIgnoresJournalsAnotherUserCouldHavePlanted)
{
    const Planted cases[] = {
        {"folder of another user", "T\t../data/roads.shp\t../../roads.shp\t0-roads.shp\n", Planted::OtherUsersFolder},
        {"folder others can write to", "T\t../data/roads.shp\t../../roads.shp\t0-roads.shp\n", Planted::OpenFolder},
        {"journal others can write to", "T\t../data/roads.shp\t../../roads.shp\t0-roads.shp\n", Planted::OpenJournal},
        {"journal that is a link", "T\t../data/roads.shp\t../../roads.shp\t0-roads.shp\n", Planted::LinkedJournal},
        {"absolute target", "T\t../data/roads.shp\tHOME/.bashrc\t0-bashrc\n", Planted::Own},
        {"target up and out", "T\t../data/roads.shp\t../../../home/.bashrc\t0-bashrc\n", Planted::Own},
        {"stale file of another folder", "S\tHOME/secret.txt\t../../../common/stolen.txt\n", Planted::Own},
        {"backup outside its folder", "S\t../../roads.dbf\t../../../home/gone.dbf\n", Planted::Own},
        {"new file outside the save folder", "T\t../../evil.txt\t../../roads.shp\t0-roads.shp\n", Planted::Own},
        {"target that is a link", "T\t../data/roads.shp\t../../link.shp\t0-link.shp\n", Planted::Own},
        // The attack as another user makes it: a journal of its own folder
        // that puts its file over the victim's shell set-up and moves the
        // victim's secret into the shared folder.
        {"another user's journal naming the victim's home", "T\tdata/roads.shp\tHOME/.bashrc\t0-bashrc\nS\tHOME/secret.txt\t../secret.txt\n",
         Planted::OtherUsersFolder, true},
        {"open folder's journal naming the victim's home", "T\tdata/roads.shp\tHOME/.bashrc\t0-bashrc\nS\tHOME/secret.txt\t../secret.txt\n",
         Planted::OpenFolder, true},
    };
    for (const Planted& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.kind == Planted::OtherUsersFolder && ::geteuid() != 0) {
            // Only root can give a folder to another user here.
            std::cout << "[  SKIPPED ] " << c.what << ": making files of another user needs root\n";
            continue;
        }
        QTemporaryDir root;
        const QString home = root.filePath(QStringLiteral("home"));
        const QString shared = root.filePath(QStringLiteral("common"));
        QDir().mkpath(home);
        QDir().mkpath(shared);
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        testsupport::writeFile(home + QStringLiteral("/.bashrc"), "victim's shell set-up");
        testsupport::writeFile(home + QStringLiteral("/secret.txt"), "victim's secret");
        testsupport::writeFile(shared + QStringLiteral("/roads.shp"), "victim's roads");
        testsupport::writeFile(shared + QStringLiteral("/roads.dbf"), "victim's table");
        testsupport::writeFile(shared + QStringLiteral("/evil.txt"), "attacker's text");
        ASSERT_TRUE(QFile::link(home + QStringLiteral("/.bashrc"), shared + QStringLiteral("/link.shp")));

        const QString hidden = shared + QStringLiteral("/.~roads-Ab12Cd");
        QDir().mkpath(hidden + QStringLiteral("/data"));
        QDir().mkpath(hidden + QStringLiteral("/old"));
        testsupport::writeFile(hidden + QStringLiteral("/data/roads.shp"), "attacker's roads");
        QByteArray journal = "brevant-swap 1\n" + QByteArray(c.lines);
        journal.replace("HOME", QFile::encodeName(home));
        const QString journalPath = hidden + (c.topLevel ? QStringLiteral("/swap.journal") : QStringLiteral("/old/swap.journal"));
        if (c.kind == Planted::LinkedJournal) {
            testsupport::writeFile(shared + QStringLiteral("/planted.journal"), journal);
            ASSERT_TRUE(QFile::link(shared + QStringLiteral("/planted.journal"), journalPath));
        } else {
            testsupport::writeFile(journalPath, journal);
        }
        for (const QString& f : {hidden, hidden + QStringLiteral("/old"), hidden + QStringLiteral("/data")})
            ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), c.kind == Planted::OpenFolder ? 0777 : 0700), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(journalPath).constData(), c.kind == Planted::OpenJournal ? 0666 : 0600), 0);
        if (c.kind == Planted::OtherUsersFolder) {
            for (const QString& f : {hidden, hidden + QStringLiteral("/old"), hidden + QStringLiteral("/data"), journalPath,
                                     hidden + QStringLiteral("/data/roads.shp")})
                ASSERT_EQ(::lchown(QFile::encodeName(f).constData(), 65534, 65534), 0);
        }

        const std::string before = snapshot(root.path());
        g_leftAloneLines = 0;
        const QtMessageHandler previous = qInstallMessageHandler(countLeftAlone);
        GisCompleteFileSwaps(shared + QStringLiteral("/roads.shp"));
        GisCompleteFileSwapsInFolder(shared);
        qInstallMessageHandler(previous);
        EXPECT_EQ(snapshot(root.path()), before);
        EXPECT_EQ(g_leftAloneLines, 2) << "one line at each look";
    }
}

TEST(GisSaveSafety, RecoveryStillFinishesTheUsersOwnSwapInASharedFolder)
{
    QTemporaryDir root;
    const QString shared = root.filePath(QStringLiteral("common"));
    QDir().mkpath(shared);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    testsupport::writeFile(shared + QStringLiteral("/roads.shp"), "old roads");
    const QString hidden = shared + QStringLiteral("/.~roads-Ab12Cd");
    QDir().mkpath(hidden + QStringLiteral("/data"));
    ASSERT_EQ(::chmod(QFile::encodeName(hidden).constData(), 0700), 0);
    testsupport::writeFile(hidden + QStringLiteral("/data/roads.shp"), "new roads");
    // A save killed after its backup (the data folder and the umask left as a user's shell has them).
    const mode_t mask = ::umask(0002);
    struct Stop {};
    GisSetFileSwapStepHook([](int step) {
        if (step == 2)
            throw Stop{};
    });
    EXPECT_THROW(GisReplaceFiles({{hidden + QStringLiteral("/data/roads.shp"), shared + QStringLiteral("/roads.shp")}}, {},
                                 hidden + QStringLiteral("/old"), nullptr),
                 Stop);
    GisSetFileSwapStepHook(nullptr);
    ::umask(mask);
    ASSERT_TRUE(GisCompleteFileSwaps(shared + QStringLiteral("/roads.shp")));
    EXPECT_EQ(testsupport::readFile(shared + QStringLiteral("/roads.shp")), QByteArray("new roads"));
    EXPECT_FALSE(QFileInfo::exists(hidden));
}

TEST(GisSaveSafety, EachNewFileAndItsFolderReachTheDiskBeforeTheSwap)
{
    QTemporaryDir dir;
    const QString folder = QFileInfo(dir.path()).canonicalFilePath();
    const QString work = folder + QStringLiteral("/.~a-Xy12Zw/data");
    QDir().mkpath(work);
    QList<TGIS_FileReplacement> files;
    QStringList newFiles;
    for (const char* ext : {".shp", ".shx", ".dbf"}) {
        const QString name = QStringLiteral("a") + QLatin1String(ext);
        testsupport::writeFile(folder + u'/' + name, "old");
        testsupport::writeFile(work + u'/' + name, "new");
        files.append({work + u'/' + name, folder + u'/' + name});
        newFiles << work + u'/' + name;
    }
    static QStringList syncedAtFirstStep;
    syncedAtFirstStep.clear();
    GisSetFileSwapStepHook([](int step) {
        if (step == 0) {
            std::lock_guard lock(g_syncMutex);
            syncedAtFirstStep = g_synced;
        }
    });
    {
        std::lock_guard lock(g_syncMutex);
        g_synced.clear();
        g_recordSyncs = true;
    }
    QString error;
    const bool ok = GisReplaceFiles(files, {}, folder + QStringLiteral("/.~a-Xy12Zw/old"), &error);
    {
        std::lock_guard lock(g_syncMutex);
        g_recordSyncs = false;
    }
    GisSetFileSwapStepHook(nullptr);
    ASSERT_TRUE(ok) << error.toStdString();
    for (const QString& f : newFiles)
        EXPECT_TRUE(syncedAtFirstStep.contains(f)) << f.toStdString();
    EXPECT_TRUE(syncedAtFirstStep.contains(work)) << "the folder that names the new files";
    EXPECT_TRUE(g_synced.contains(folder)) << "the data folder after the renames";
}

// A real save of each file kind, over files of an earlier save: when the first
// file is about to be renamed, every new file of the set in its hidden save
// folder, and that folder, have been synced.
TEST(GisSaveSafety, EverySavedKindSyncsItsNewFilesBeforeTheSwap)
{
    GisRegisterStorage();
    // (A GeoPackage or native store that is there is changed in itself: nothing of it is swapped.)
    for (const char* name : {"a.shp", "a.geojson"}) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        const QString folder = QFileInfo(dir.path()).canonicalFilePath();
        TGIS_LayerVector l;
        storagetest::SampleSpec layout;
        layout.type = TGIS_ShapeType::Point;
        storagetest::fillSample(l, layout);
        l.SetPath(folder + u'/' + QLatin1String(name));
        l.SetMustSave(true);
        ASSERT_TRUE(l.SaveAll()) << l.LastError().toStdString();

        // The new files waiting in the hidden save folder at the first step, and what was synced by then.
        static QStringList waiting;
        static QStringList syncedAtFirstStep;
        static QString saveFolder;
        waiting.clear();
        syncedAtFirstStep.clear();
        saveFolder = folder;
        GisSetFileSwapStepHook([](int step) {
            if (step != 0)
                return;
            QDirIterator it(saveFolder, {QStringLiteral("a.*")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString f = it.next();
                if (f.contains(QLatin1String("/.~")))
                    waiting << f;
            }
            std::lock_guard lock(g_syncMutex);
            syncedAtFirstStep = g_synced;
        });
        {
            std::lock_guard lock(g_syncMutex);
            g_synced.clear();
            g_recordSyncs = true;
        }
        l.GetShape(1)->SetField(QStringLiteral("NAME"), QStringLiteral("変更"));
        const bool ok = l.SaveAll();
        {
            std::lock_guard lock(g_syncMutex);
            g_recordSyncs = false;
        }
        GisSetFileSwapStepHook(nullptr);
        ASSERT_TRUE(ok) << l.LastError().toStdString();
        ASSERT_FALSE(waiting.isEmpty()) << "the save swaps new files in";
        for (const QString& f : std::as_const(waiting)) {
            EXPECT_TRUE(syncedAtFirstStep.contains(f)) << f.toStdString();
            EXPECT_TRUE(syncedAtFirstStep.contains(QFileInfo(f).absolutePath())) << "the folder of " << f.toStdString();
        }
    }
}

} // namespace
