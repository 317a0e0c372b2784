/*
 * Copies the files held in the rows of a SQLite table into a folder. A caller connects first, may
 * list the tables, and then extracts one table at a time. Extraction counts the rows under the
 * condition, reads them page by page in ID order and adds what happened to each row to a single
 * result, which the page helper and the main loop share. Trouble with one file is noted and the
 * run goes on; a database error ends it.
 */
#include "data/stores/TakeoutDataFromMobile.h"

#include "data/stores/UserFileStore.h"
#include "platform/sqlite/Sqlite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool ConnectMobileDatabase(platform::SqliteDatabase& db, const QString& path)
{
    if (!QFileInfo(path).isFile() || !db.open(path, platform::SqliteDatabase::OpenMode::ReadOnly))
        return false;
    // SQLite opens any file and only fails at the first read: a file that is
    // not a database is refused here, not met later as an empty table list.
    platform::SqliteStatement probe = db.prepare(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    // Reading the count makes SQLite look at the file's header; on failure the database is closed
    // again, so the caller is not left with an open handle.
    if (probe.isValid() && probe.next())
        return true;
    db.close();
    return false;
}

QStringList ListMobileTables(platform::SqliteDatabase& db)
{
    QStringList out;
    // The underscore is a wildcard in LIKE and is therefore escaped: sqlite_sequence is left out,
    // while a table named sqlites stays in the list.
    platform::SqliteStatement st = db.prepare(QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"));
    while (st.next())
        out << st.text(0);
    return out;
}

namespace {

void tell(const TMobileProgress& progress, const QString& status, int position, int maximum)
{
    if (progress)
        progress(status, position, maximum);
}

// One page: false when the table holds no file columns (nothing written).
bool saveTableFiles(platform::SqliteStatement& page, const QDir& folder, TMobileExtractResult& result,
                    const TMobileProgress& progress)
{
    const int nameColumn = page.columnIndex(QStringLiteral("ファイル名"));
    const int binColumn = page.columnIndex(QStringLiteral("FILEBIN"));
    if (nameColumn < 0 || binColumn < 0)
        return false;
    int n = 0;
    platform::SqliteStatement::StepResult step;
    while ((step = page.step()) == platform::SqliteStatement::StepResult::Row) {
        // Rows with unusable names or existing targets count too, as n is the page's row number
        // and not the number of files written.
        ++n;
        const QString stored = page.text(nameColumn);
        const QString base = StoredFileBaseName(stored);
        if (base.isEmpty()) {
            result.badNames << stored;
            continue;
        }
        const QString target = folder.filePath(base);
        if (QFileInfo::exists(target)) {
            result.existing << target;
        } else {
            QFile out(target);
            const QByteArray bytes = page.blob(binColumn);
            // NewOnly refuses a file that already exists, and the size comparison catches a short
            // write, for instance on a full disk.
            if (out.open(QIODevice::NewOnly | QIODevice::WriteOnly) && out.write(bytes) == bytes.size()) {
                ++result.written;
            } else {
                // A partly written file must not stay, or the next run would take it for an
                // existing one and pass over it.
                out.remove();
                result.badNames << stored;
            }
        }
        tell(progress, target, n, -1);
    }
    result.pages << n;
    // The loop ends both at the last row and on an error; only the last step result tells them
    // apart.
    if (step == platform::SqliteStatement::StepResult::Error)
        result.error = page.lastError();
    return true;
}

} // namespace

TMobileExtractResult ExtractTableFiles(platform::SqliteDatabase& db, const QString& table, const QString& condition,
                                       const QString& folder, const TMobileProgress& progress,
                                       const std::function<void()>& notFilePage)
{
    TMobileExtractResult result;
    tell(progress, QStringLiteral("テーブルを開いてレスポンスを待っています..."), -1, -1);
    const QString from = QStringLiteral(" FROM ") + platform::quoteIdentifier(table) +
                         (condition.trimmed().isEmpty() ? QString() : QStringLiteral(" WHERE ") + condition);
    // The count and the pages share the same FROM and WHERE text, so the page arithmetic fits the
    // rows read.
    platform::SqliteStatement count = db.prepare(QStringLiteral("SELECT Count(*) as reccount") + from);
    if (!count.isValid() || !count.next()) {
        result.error = count.lastError().isEmpty() ? db.lastError() : count.lastError();
        return result;
    }
    result.rows = count.int64(0);
    const QDir out(folder);
    // 250 rows give 2 full pages, so k runs 0, 1, 2 and the last page holds 50. An empty table
    // still reads one page, which checks its columns.
    const qint64 fullPages = result.rows / kMobilePageSize;
    for (qint64 k = 0; k <= fullPages; ++k) {
        // Without a fixed order, LIMIT and OFFSET could repeat or miss rows between pages.
        platform::SqliteStatement page =
            db.prepare(QStringLiteral("SELECT *") + from + QStringLiteral(" ORDER BY ID LIMIT ? OFFSET ?"));
        if (!page.isValid()) {
            result.error = db.lastError();
            return result;
        }
        page.bindInt64(1, kMobilePageSize);
        page.bindInt64(2, k * kMobilePageSize);
        const int pageRows = int(std::min<qint64>(kMobilePageSize, result.rows - k * kMobilePageSize));
        tell(progress, QString(), 0, pageRows);
        if (!saveTableFiles(page, out, result, progress)) {
            result.notFileTable = true;
            ++result.notFilePages;
            if (notFilePage)
                notFilePage();
            tell(progress, QStringLiteral("再度テーブル設定を確認してから実行してください"), -1, -1);
            continue;
        }
        if (!result.error.isEmpty())
            return result;
    }
    tell(progress, QStringLiteral("処理完了(合計 %1 個)のデータを処理しました").arg(result.rows), 0, -1);
    return result;
}
