/*
 * Keeps a limited number of dated archives of one executable. BackupCurrentVersion builds the
 * archive under work names beside the program, and moving it into the backup folder is the last
 * step that can fail. DeleteOldBackups and RenumberBackups both go by sortedBackupNames, whose
 * order decides which archives count as oldest and in what sequence the renames happen. Pruning
 * belongs before renumbering, or the numbers of the deleted archives would be left as gaps.
 */
#include "updater/Backups.h"

#include "shared/core/vrlib.h"
#include "updater/FileOps.h"
#include "updater/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace updater {

namespace {

// Case-insensitive, with digit runs compared as numbers (equal-length runs,
// such as the dates, order exactly as text).
int compareGenerationNames(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        // For "240305_99.zip" and "240305_100.zip" the dates and the "_" match, then 99 has two
        // digits and 100 has three, so 99 comes first.
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            QStringView da = QStringView(a).mid(i, ei - i);
            QStringView db = QStringView(b).mid(j, ej - j);
            // One digit is kept, so "00" becomes "0"; "_02" and "_2" compare as the same value.
            while (da.size() > 1 && da.front() == QLatin1Char('0'))
                da = da.mid(1);
            while (db.size() > 1 && db.front() == QLatin1Char('0'))
                db = db.mid(1);
            // Without leading zeros the longer run is the larger number; nothing is converted to
            // an integer, so long runs cannot overflow.
            if (da.size() != db.size())
                return da.size() < db.size() ? -1 : 1;
            if (const int c = da.compare(db); c != 0)
                return c;
            i = ei;
            j = ej;
            continue;
        }
        const QChar ca = a.at(i).toUpper();
        const QChar cb = b.at(j).toUpper();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    // Names equal so far, such as "a_1.zip" and "A_01.zip", are told apart by their plain text, so
    // 0 means identical names and the sort order is fixed.
    return a.compare(b);
}

} // namespace

bool BackupCurrentVersion(const QString& executablePath, const QString& backupFolder, const QDate& today,
                          QString* archive, QString* error)
{
    const QFileInfo exe(executablePath);
    const QString programFolder = exe.absolutePath();
    const QString work = joinPath(programFolder, QStringLiteral("$$$_process_bkup_"));
    const QString workZip = joinPath(programFolder, QStringLiteral("$$$_create.zip"));
    auto fail = [&](const QString& text) {
        removeTree(work);
        removeTree(workZip);
        if (error)
            *error = text;
        return false;
    };

    // QFile::copy does not overwrite, so a copy left in the work folder would make this backup
    // fail.
    if (!removeTree(work) || !removeTree(workZip))
        return fail(QStringLiteral("作業フォルダを削除できませんでした：%1").arg(work));
    if (!QDir().mkpath(work))
        return fail(QStringLiteral("フォルダを作成できませんでした：%1").arg(work));
    if (!QDir().mkpath(backupFolder))
        return fail(QStringLiteral("フォルダを作成できませんでした：%1").arg(backupFolder));
    const QString copy = joinPath(work, exe.fileName());
    if (!QFile::copy(exe.absoluteFilePath(), copy))
        return fail(QStringLiteral("ファイルをコピーできませんでした：%1").arg(exe.absoluteFilePath()));
    QString zipError;
    if (!ZipFolder(workZip, work, &zipError))
        return fail(zipError);
    const QString target = MakeUniqueFileName(backupFolder, today.toString(QStringLiteral("yyMMdd")),
                                              QStringLiteral(".zip"));
    // QFile::rename does not replace an existing file, so an earlier archive is not lost here. On
    // success workZip is gone and just the work folder remains to be cleared.
    if (!QFile::rename(workZip, target))
        return fail(QStringLiteral("バックアップファイルを移動できませんでした：%1").arg(target));
    removeTree(work);
    if (archive)
        *archive = target;
    return true;
}

QStringList sortedBackupNames(const QString& folder)
{
    QStringList names;
    ListFiles(names, folder, QStringLiteral("*.zip"));
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return compareGenerationNames(a, b) < 0; });
    return names;
}

void DeleteOldBackups(const QString& folder, int count)
{
    const QStringList names = sortedBackupNames(folder);
    // Seven names and a count of 5 delete the first two; a count of 10 gives -3, raised to 0, and
    // deletes nothing.
    const qsizetype toDelete = count <= 0 ? names.size() : qMax<qsizetype>(0, names.size() - count);
    for (qsizetype i = 0; i < toDelete; ++i) {
        const QString path = joinPath(folder, names.at(i));
        if (QFileInfo::exists(path))
            QFile::remove(path);
    }
}

void RenumberBackups(const QString& folder)
{
    QString previousPrefix;
    int counter = 0;
    bool first = true;
    // Going upward frees low numbers before they are needed: 240305_02 and 240305_04 become
    // 240305_01 and 240305_02, and 240306_01 starts again at 1.
    for (const QString& name : sortedBackupNames(folder)) {
        const QString prefix = GetToken(QLatin1Char('_'), name, 1);
        if (first || prefix != previousPrefix)
            counter = 1;
        else
            ++counter;
        first = false;
        previousPrefix = prefix;
        const QString renamed = prefix + QLatin1Char('_')
                                + PadLeft(QString::number(counter), 2, QStringLiteral("0")) + QStringLiteral(".zip");
        if (renamed != name)
            QFile::rename(joinPath(folder, name), joinPath(folder, renamed)); // refuses to overwrite
    }
}

} // namespace updater
