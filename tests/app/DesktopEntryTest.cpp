// The desktop's menu entry, icon and project file type that install with the
// program: the entry starts brevant with the chosen file, names an icon that is
// shipped and a file type whose patterns are the projects' (".ttkgp"), the
// desktop's own MIME tool takes the file type, and the desktop's validator
// takes the entry.
#include "support/TestSupport.h"
#include "support/Patience.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

QString desktopFile(const QString& name)
{
    return QDir(testsupport::fixturePath(QStringLiteral("../../desktop"))).absoluteFilePath(name);
}

QMap<QString, QString> entryKeys()
{
    QMap<QString, QString> keys;
    QFile f(desktopFile(QStringLiteral("brevant.desktop")));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inEntry = false;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n')) {
        if (line.startsWith(u'['))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry && line.contains(u'='))
            keys.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
    }
    return keys;
}

} // namespace

// Debian's validator (desktop-file-utils, installed with the build's packages)
// refuses an entry of a specification version it does not know; menus then may
// not show it.
TEST(DesktopEntry, PassesTheDesktopsValidator)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    ASSERT_FALSE(tool.isEmpty()) << "desktop-file-validate missing: install desktop-file-utils (scripts/packages.txt)";
    QProcess p;
    p.start(tool, {desktopFile(QStringLiteral("brevant.desktop"))});
    ASSERT_TRUE(p.waitForFinished(testsupport::kPatienceMs));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString() << p.readAllStandardError().toStdString();
}

TEST(DesktopEntry, OpensProjectsWithTheProgramUnderItsIcon)
{
    const QMap<QString, QString> keys = entryKeys();
    ASSERT_FALSE(keys.isEmpty());
    EXPECT_EQ(keys.value("Type"), "Application");
    EXPECT_TRUE(keys.value("Exec").startsWith("brevant ")) << keys.value("Exec").toStdString();
    EXPECT_TRUE(keys.value("Exec").contains("%f"));
    EXPECT_TRUE(QFile::exists(desktopFile(keys.value("Icon") + ".svg")));
    if (QImageReader::supportedImageFormats().contains("svg")) {
        const QImage icon(desktopFile(keys.value("Icon") + ".svg"));
        EXPECT_FALSE(icon.isNull());
    }

    // The file type the entry takes is the one the MIME file defines, for the projects' names.
    QFile xml(desktopFile(QStringLiteral("brevant-project.xml")));
    ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
    QXmlStreamReader r(&xml);
    QString type;
    QStringList globs;
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (r.name() == QLatin1String("mime-type"))
            type = r.attributes().value("type").toString();
        else if (r.name() == QLatin1String("glob"))
            globs << r.attributes().value("pattern").toString();
    }
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    EXPECT_TRUE(keys.value("MimeType").split(u';', Qt::SkipEmptyParts).contains(type)) << type.toStdString();
    EXPECT_TRUE(globs.contains("*.ttkgp"));

    // The desktop's own tool builds its database from the file.
    const QString tool = QStandardPaths::findExecutable("update-mime-database");
    if (tool.isEmpty())
        GTEST_SKIP() << "update-mime-database not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("mime/packages")));
    ASSERT_TRUE(QFile::copy(xml.fileName(), dir.filePath("mime/packages/brevant-project.xml")));
    QProcess p;
    p.start(tool, {dir.filePath("mime")});
    ASSERT_TRUE(p.waitForFinished(testsupport::kPatienceMs));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QFile globsFile(dir.filePath("mime/globs2"));
    ASSERT_TRUE(globsFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(globsFile.readAll().contains(":application/x-brevant-project:*.ttkgp"));
}
