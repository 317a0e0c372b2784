/*
 * Answers folder questions from one EnvLocation: CurrentEnvLocation returns the override if one is
 * set, otherwise a fresh reading from Qt and the system, and PerUserFolder and FindBesideProgram
 * build their paths on that. The override and the counter that SetEnvLocationOverride raises are
 * the shared state, kept in function-local statics without a lock.
 */
#include "shared/envLocation.h"

#include "shared/core/vrlib.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

std::optional<EnvLocation>& locationOverride()
{
    static std::optional<EnvLocation> location;
    return location;
}

int& generation()
{
    static int n = 0;
    return n;
}

bool folderWritable(const QString& folder)
{
    // An empty folder counts as not writable without asking the system. access() tests the real
    // user ID, so the answer can differ from the effective user's rights.
    return !folder.isEmpty() && ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
}

// A name read from the system must not take the per-user folder elsewhere.
QString folderNamePart(QString name)
{
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.remove(QChar(0));
    return name;
}

} // namespace

bool ProgramFolderWritable(const EnvLocation& location)
{
    if (location.programFolderWritable)
        return *location.programFolderWritable;
    return folderWritable(location.programFolder);
}

QString JoinEnvPath(const QString& folder, const QString& name)
{
    // With "/" and "a" this gives "/a", not "//a". An empty folder also gives "/a", an absolute
    // path, so pass a real folder.
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

int EnvLocationGeneration()
{
    return generation();
}

EnvLocation CurrentEnvLocation()
{
    if (locationOverride())
        return *locationOverride();
    EnvLocation location;
    location.programFolder = QCoreApplication::applicationDirPath();
    location.exeFileName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    GetUserAndComputerName(location.userName, location.computerName);
    return location;
}

void SetEnvLocationOverride(const std::optional<EnvLocation>& location)
{
    locationOverride() = location;
    // Raised even when the same location or nullopt is set again.
    ++generation();
}

QString UserDataFolder()
{
    // The XDG rule: an unset or relative $XDG_DATA_HOME means ~/.local/share.
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return JoinEnvPath(base, QStringLiteral("brevant"));
}

QString PerUserFolder()
{
    const EnvLocation location = CurrentEnvLocation();
    // The joined name is cleaned as a whole: computer "pc" and user "a/b" give "pc_a_b", a single
    // path component.
    const QString name = folderNamePart(location.computerName + QLatin1Char('_') + location.userName);
    const QString beside = JoinEnvPath(location.programFolder, name);
    if (ProgramFolderWritable(location))
        return beside;
    // A per-user folder that an earlier, writable install left beside the program
    // stays in use as long as we can write into it.
    if (!location.programFolderWritable && QFileInfo(beside).isDir() && folderWritable(beside))
        return beside;
    return JoinEnvPath(UserDataFolder(), name);
}

QString FindBesideProgram(const QString& fileName)
{
    const EnvLocation location = CurrentEnvLocation();
    const QString beside = JoinEnvPath(location.programFolder, fileName);
    if (QFileInfo::exists(beside))
        return beside;
    const QString userData = JoinEnvPath(UserDataFolder(), fileName);
    if (QFileInfo::exists(userData))
        return userData;
    return QString();
}
