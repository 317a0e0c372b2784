#include "updater/StagedInstall.h"

#include "updater/FileOps.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace updater {

namespace {

bool renamePath(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

struct Step {
    QString target;
    QString aside; // where the previous file went; empty when there was none
};

void undo(const QList<Step>& steps, const QStringList& createdDirs)
{
    for (auto it = steps.crbegin(); it != steps.crend(); ++it) {
        if (pathExists(it->target))
            QFile::remove(it->target);
        if (!it->aside.isEmpty())
            renamePath(it->aside, it->target);
    }
    for (auto it = createdDirs.crbegin(); it != createdDirs.crend(); ++it)
        QDir().rmdir(*it);
}

} // namespace

bool installStagedFiles(const QString& staging, const QString& target, const QString& rollbackDir,
                        QStringList* installed, QString* error, const InstallHooks& hooks)
{
    const auto move = hooks.moveFile ? hooks.moveFile : renamePath;
    QStringList relatives;
    QDirIterator it(staging, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        relatives.append(QDir(staging).relativeFilePath(it.filePath()));
    }
    relatives.sort();

    QList<Step> steps;
    QStringList createdDirs;
    auto fail = [&](const QString& text) {
        undo(steps, createdDirs);
        removeTree(rollbackDir);
        if (error)
            *error = text;
        return false;
    };

    for (const QString& relative : relatives) {
        const QString dirPart = relative.section(QLatin1Char('/'), 0, -2);
        const QString destination = joinPath(target, relative);
        if (!makeDirsNoFollow(target, dirPart, &createdDirs))
            return fail(QStringLiteral("フォルダを作成できませんでした：%1").arg(joinPath(target, dirPart)));
        Step step{destination, QString()};
        if (pathExists(destination)) {
            if (!isSymLink(destination) && QFileInfo(destination).isDir())
                return fail(QStringLiteral("同じ名前のフォルダがあるため更新できません：%1").arg(destination));
            const QString aside = joinPath(rollbackDir, relative);
            if (!QDir().mkpath(QFileInfo(aside).path()) || !renamePath(destination, aside))
                return fail(QStringLiteral("ファイルを置き換えられませんでした：%1").arg(destination));
            step.aside = aside;
        }
        // Recorded before the move, so that a half-done move is undone too.
        steps.append(step);
        if (!move(joinPath(staging, relative), destination))
            return fail(QStringLiteral("ファイルを置き換えられませんでした：%1").arg(destination));
    }
    // The update is whole: the rollback folder is marked finished (one rename)
    // before it is removed, so a kill while removing it never puts old files
    // back over new ones.
    const QString finished = finishedRollbackDir(rollbackDir);
    removeTree(finished);
    const bool marked = pathExists(rollbackDir) && renamePath(rollbackDir, finished);
    if (hooks.removingRollback)
        hooks.removingRollback();
    if (marked)
        removeTree(finished);
    else
        removeTree(rollbackDir);
    if (installed)
        *installed = relatives;
    return true;
}

QString finishedRollbackDir(const QString& rollbackDir)
{
    return rollbackDir + QStringLiteral("finished_");
}

bool recoverInterruptedInstall(const QString& rollbackDir, const QString& target, QString* error)
{
    // What a finished update left aside is old: it only goes.
    const QString finished = finishedRollbackDir(rollbackDir);
    if (pathExists(finished) && !removeTree(finished)) {
        if (error)
            *error = QStringLiteral("前回の更新で退避したファイルを削除できませんでした：%1").arg(finished);
        return false;
    }
    if (!pathExists(rollbackDir))
        return true;
    QStringList relatives;
    QDirIterator it(rollbackDir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        relatives.append(QDir(rollbackDir).relativeFilePath(it.filePath()));
    }
    for (const QString& relative : relatives) {
        const QString destination = joinPath(target, relative);
        QStringList created;
        if (!makeDirsNoFollow(target, relative.section(QLatin1Char('/'), 0, -2), &created)) {
            if (error)
                *error = QStringLiteral("フォルダを作成できませんでした：%1").arg(joinPath(target, relative));
            return false;
        }
        // rename(2) replaces a file that stands at the destination in one step.
        if (!renamePath(joinPath(rollbackDir, relative), destination)) {
            if (error)
                *error = QStringLiteral("前回の更新で退避したファイルを戻せませんでした：%1").arg(destination);
            return false;
        }
    }
    return removeTree(rollbackDir);
}

} // namespace updater
