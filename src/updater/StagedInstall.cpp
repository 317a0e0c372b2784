#include "updater/StagedInstall.h"

#include "updater/FileOps.h"

#include "platform/SaveFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace updater {

namespace {

bool renamePath(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// The install's plan in the rollback folder. Its name is no file of a package:
// the files moved aside lie beside it under their own relative paths.
const QLatin1String kPlanName("$$$_install_plan_");
const QByteArray kPlanHeader("brevant-install 1");

// One line of the plan: a file that replaces an old one ('O'), a file that is
// new to the folder ('N'), a folder the install makes ('D').
struct PlanEntry {
    char kind = 'O';
    QString relative;
};

bool writePlan(const QString& rollbackDir, const QList<PlanEntry>& plan)
{
    QByteArray out = kPlanHeader + '\n';
    for (const PlanEntry& e : plan)
        out += QByteArray(1, e.kind) + '\t' + QUrl::toPercentEncoding(e.relative, "/") + '\n';
    // Written beside, synced and renamed: the plan is there whole or not at all.
    return platform::saveFileBytes(joinPath(rollbackDir, kPlanName), out);
}

// Nullopt when the folder has no plan (an install of an earlier version, or
// one killed before its first move) or the plan is not one of ours.
std::optional<QList<PlanEntry>> readPlan(const QString& rollbackDir)
{
    QFile f(joinPath(rollbackDir, kPlanName));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> lines = f.readAll().split('\n');
    if (lines.isEmpty() || lines.first() != kPlanHeader)
        return std::nullopt;
    QList<PlanEntry> plan;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.isEmpty())
            continue;
        if (line.size() < 3 || line[1] != '\t' || !QByteArray("OND").contains(line[0]))
            return std::nullopt;
        const QString relative = QUrl::fromPercentEncoding(line.mid(2));
        // Only paths below the folder: a plan never reaches outside it.
        if (relative.isEmpty() || relative.startsWith(u'/') || relative.split(u'/').contains(QStringLiteral("..")))
            return std::nullopt;
        plan.append({line[0], relative});
    }
    return plan;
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
    int stepNumber = 0;
    auto nextStep = [&] {
        if (hooks.step)
            hooks.step(stepNumber++);
    };

    // The plan: which file replaces an old one, which is new, which folder is made.
    QList<PlanEntry> plan;
    QStringList plannedDirs;
    for (const QString& relative : relatives) {
        const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        QString dir;
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            dir = joinPath(dir, parts[i]);
            if (!pathExists(joinPath(target, dir)) && !plannedDirs.contains(dir)) {
                plannedDirs << dir;
                plan.append({'D', dir});
            }
        }
        plan.append({pathExists(joinPath(target, relative)) ? 'O' : 'N', relative});
    }
    nextStep();
    if (!QDir().mkpath(rollbackDir) || !writePlan(rollbackDir, plan))
        return fail(QStringLiteral("更新の準備ができませんでした：%1").arg(rollbackDir));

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
            nextStep();
            if (!QDir().mkpath(QFileInfo(aside).path()) || !renamePath(destination, aside))
                return fail(QStringLiteral("ファイルを置き換えられませんでした：%1").arg(destination));
            step.aside = aside;
        }
        // Recorded before the move, so that a half-done move is undone too.
        steps.append(step);
        nextStep();
        if (!move(joinPath(staging, relative), destination))
            return fail(QStringLiteral("ファイルを置き換えられませんでした：%1").arg(destination));
    }
    // Every new file reaches the disk under its name before the mark: after a
    // power cut the mark never stands for files that are not there.
    const int targetFd = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (targetFd >= 0) {
        ::syncfs(targetFd);
        ::close(targetFd);
    }
    // The update is whole: the rollback folder is marked finished (one rename)
    // before it is removed, so a kill while removing it never puts old files
    // back over new ones.
    const QString finished = finishedRollbackDir(rollbackDir);
    removeTree(finished);
    nextStep();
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
    const std::optional<QList<PlanEntry>> plan = readPlan(rollbackDir);
    QStringList relatives;
    if (plan) {
        for (const PlanEntry& e : *plan)
            if (e.kind == 'O' && pathExists(joinPath(rollbackDir, e.relative)))
                relatives.append(e.relative);
    } else {
        QDirIterator it(rollbackDir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QString relative = QDir(rollbackDir).relativeFilePath(it.filePath());
            if (!relative.startsWith(kPlanName))
                relatives.append(relative);
        }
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
    if (plan) {
        // What the install brought that replaced nothing goes, and so do the
        // folders it made (the deepest first), so that the old files stand
        // alone as before. A second run finds them gone and does nothing.
        for (const PlanEntry& e : *plan) {
            const QString destination = joinPath(target, e.relative);
            if (e.kind != 'N' || !pathExists(destination))
                continue;
            if ((!isSymLink(destination) && QFileInfo(destination).isDir()) ||
                ::unlink(QFile::encodeName(destination).constData()) != 0) {
                if (error)
                    *error = QStringLiteral("前回の更新で入ったファイルを削除できませんでした：%1").arg(destination);
                return false;
            }
        }
        for (auto it = plan->crbegin(); it != plan->crend(); ++it)
            if (it->kind == 'D' && !isSymLink(joinPath(target, it->relative)))
                QDir().rmdir(joinPath(target, it->relative));
    }
    return removeTree(rollbackDir);
}

} // namespace updater
