// Single-file writers of the kernel against a name another user turned into a
// link, and the GeoTIFF writer's file handling: the new file replaces the name,
// the link's target is never written, a replaced file keeps its permissions.
#include "kernel/GisImageFile.h"
#include "kernel/GisParams.h"
#include "kernel/GisStyleFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Width and height differ, so a swapped size would show when the file is read back.
QImage testImage(bool alpha)
{
    QImage image(7, 5, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(alpha ? QColor(10, 200, 30, 128) : QColor(10, 200, 30));
    return image;
}

// One writer under test: name labels failures, file is the name it writes to, and write returns
// whether it succeeded.
struct WriterCase {
    const char* name;
    const char* file;
    std::function<bool(const QString&)> write;
};

const WriterCase kWriters[] = {
    {"style file", "roads.ttkstyle",
     [](const QString& path) {
         TGIS_ParamsList params;
         QString error;
         return GisWriteStyleFile(path, params, &error, QStringLiteral("道路"));
     }},
    {"TIFF", "view.tif", [](const QString& path) { return GisWriteTiffImage(testImage(false), path); }},
    {"GeoTIFF with alpha", "view.tif",
     [](const QString& path) {
         const std::array<double, 6> geo{1000, 0.5, 0, 2000, 0, -0.5};
         return GisWriteTiffImage(testImage(true), path, nullptr, &geo);
     }},
};

// Keeps only the permission bits and drops the file type. A failed stat gives 0, which cannot
// equal the 0640 expected below, so a missing file fails the check too.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

TEST(GisWriterLink, ALinkAtTheNameIsReplacedItsTargetKept)
{
    for (const WriterCase& c : kWriters) {
        SCOPED_TRACE(c.name);
        // A new directory for each writer, because two of them use the name view.tif and
        // QFile::link fails when the name is taken.
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("home"));
        const QString victim = dir.filePath(QStringLiteral("home/.bashrc"));
        ASSERT_TRUE(writeFile(victim, "victim's shell set-up"));
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        ASSERT_TRUE(QFile::link(victim, path));

        ASSERT_TRUE(c.write(path));
        // Writing through the link would have changed this file, so its text is compared in full.
        // The two checks after it show that the name now holds a regular, non-empty file.
        EXPECT_EQ(readFile(victim), QByteArray("victim's shell set-up"));
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        EXPECT_FALSE(readFile(path).isEmpty());
    }
}

TEST(GisWriterLink, AGeoTiffReplacesTheOldFileWholeWithItsPermissionsAndNothingBeside)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("view.tif"));
    ASSERT_TRUE(writeFile(path, "old picture"));
    // 0640 differs from the usual modes of new files, 0644 and 0600, so finding it afterwards
    // shows that it was carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);

    QString error;
    ASSERT_TRUE(GisWriteTiffImage(testImage(true), path, &error)) << error.toStdString();
    EXPECT_EQ(modeOf(path), mode_t(0640));
    int w = 0;
    int h = 0;
    // The old text is no raster, so reading 7 by 5 here proves the new picture took its place.
    ASSERT_TRUE(GisRasterFileSize(path, w, h));
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 5);
    // No hidden working file, no ".aux.xml".
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"view.tif"});
}
