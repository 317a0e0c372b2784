/*
 * Builds the merged database from a copy of the first source, so that copy supplies the tables and
 * columns and the other sources only supply rows. MergeSQLiteDatabases empties and refills the
 * copy in one transaction and gives it the output's name only after the commit. CheckMergeDBStart
 * is a separate step that the caller runs first; the merge itself does not repeat its extension or
 * two-source checks. Errors come back as text in the result and nothing is shown here.
 */
#include "data/stores/MergeDB.h"

#include "kernel/GisStorage.h"
#include "platform/access/AccessDb.h"
#include "platform/sqlite/Sqlite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Only the part after the last dot counts: "a.b.sqlite" gives ".SQLITE", and a name without an
// extension gives ".", which matches neither accepted type.
QString upperSuffix(const QString& path)
{
    return QLatin1Char('.') + QFileInfo(path).suffix().toUpper();
}

// Row numbers repeat between databases. Where such a column is a unique key, copying it would make
// row 1 of the second source collide with row 1 of the first.
bool isRowNumber(const QString& column)
{
    return column.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0 ||
           column.compare(QLatin1String("_ID"), Qt::CaseInsensitive) == 0;
}

QString existsRefusal()
{
    return QStringLiteral("既に存在しているようです。削除または別の場所に移動してから実行してください");
}

// The order of the columns is shared by the SELECT, the INSERT and the bind positions, so it must
// not change between them.
struct TMergeTable {
    QString name;
    QStringList columns; // quoted
};

} // namespace

// The first failing check decides the message. The path is trimmed only for the empty test, so the
// caller passes it already trimmed.
QString CheckMergeDBStart(const QString& output, const QStringList& sources)
{
    if (output.trimmed().isEmpty())
        return QStringLiteral("保存名を指定してください");
    if (QFileInfo::exists(output))
        return existsRefusal();
    const QString ext = upperSuffix(output);
    const QString wrongExtension = QStringLiteral("拡張子(.sqlite)または(.mdb)を正しく指定してください");
    if (ext != QLatin1String(".SQLITE") && ext != QLatin1String(".MDB"))
        return wrongExtension;
    if (sources.size() < 2)
        return QStringLiteral("統合機能を利用する場合は２つ以上のデータベースを指定してください");
    // After this return the extension can only be ".SQLITE", so the loop below refuses a list that
    // mixes in an ".mdb" file.
    if (ext == QLatin1String(".MDB"))
        return platform::accessWriteRefusal();
    for (const QString& s : sources)
        if (upperSuffix(s) != ext)
            return wrongExtension;
    return {};
}

QString MergeDBCompletionMessage()
{
    return QStringLiteral("処理完了\r（T_mainのAccess形式のコピーは作成していません）");
}

// False also covers a missing file and one that cannot be opened, so it does not prove that the
// table is absent.
bool HasSQLiteTable(const QString& file, const QString& table)
{
    platform::SqliteDatabase db;
    if (!QFileInfo(file).isFile() || !db.open(file, platform::SqliteDatabase::OpenMode::ReadOnly))
        return false;
    return db.tableNames().contains(table, Qt::CaseSensitive);
}

TMergeDBResult MergeSQLiteDatabases(const QStringList& sources, const QString& output, const QString& condition,
                                    const std::function<bool(int, int)>& progress)
{
    TMergeDBResult result;
    // A single source is accepted here; the list only has to be non-empty because first() is
    // called on it below.
    if (sources.isEmpty()) {
        result.error = QStringLiteral("統合機能を利用する場合は２つ以上のデータベースを指定してください");
        return result;
    }
    const QFileInfo target(output);
    TGIS_SaveFolder work(target.absolutePath(), target.completeBaseName());
    if (!work.isValid()) {
        result.error = QStringLiteral("作業用フォルダを作成できませんでした: ") + target.absolutePath();
        return result;
    }
    const QString building = work.filePath(target.fileName());
    {
        // Copied through SQLite, not byte by byte: what another program that
        // holds the database open has committed and its "-wal" still holds is
        // part of it.
        platform::SqliteDatabase first;
        if (!first.open(sources.first(), platform::SqliteDatabase::OpenMode::ReadOnly) || !first.copyTo(building)) {
            result.error = QStringLiteral("%1 をコピーできませんでした").arg(sources.first()) + QLatin1Char('\r') + first.lastError();
            return result;
        }
    }

    {
        // The block ends the life of this connection, its statements and the transaction before
        // the file is moved.
        platform::SqliteDatabase out;
        if (!out.open(building, platform::SqliteDatabase::OpenMode::ReadWrite)) {
            result.error = out.lastError();
            return result;
        }
        std::vector<TMergeTable> tables;
        // The prefix test is case-sensitive. Tables that fail it are neither emptied nor filled,
        // so they keep the first source's content.
        for (const QString& t : out.tableNames()) {
            if (!t.startsWith(QLatin1String("T_")))
                continue;
            TMergeTable table{t, {}};
            // Columns _ID, _CODE and NAME leave _CODE and NAME. A table with nothing but row
            // numbers gets an empty list and is skipped when filling.
            for (const QString& c : out.columnNames(t))
                if (!isRowNumber(c))
                    table.columns << platform::quoteIdentifier(c);
            tables.push_back(std::move(table));
        }
        // One transaction spans the deletes and all inserts, which also spares SQLite a commit for
        // every row. Each early return below leaves without committing.
        platform::SqliteTransaction transaction(out);
        if (!transaction.isActive()) {
            result.error = out.lastError();
            return result;
        }
        // The first source's rows go too, because they come back through the loop below and must
        // pass the condition like the others.
        for (const TMergeTable& t : tables)
            if (!out.exec(QStringLiteral("DELETE FROM ") + platform::quoteIdentifier(t.name))) {
                result.error = out.lastError();
                return result;
            }
        // The same condition is applied to every table, so it has to be valid for each of them: a
        // column that one table lacks stops the merge at prepare.
        const QString where = condition.trimmed().isEmpty() ? QString() : QStringLiteral(" WHERE ") + condition;
        for (int i = 0; i < sources.size(); ++i) {
            // With three sources the calls are (0,3), (1,3) and (2,3); there is no final call at
            // 3.
            if (progress && !progress(i, int(sources.size()))) {
                result.error = QStringLiteral("中断しました");
                return result;
            }
            platform::SqliteDatabase src;
            if (!src.open(sources[i], platform::SqliteDatabase::OpenMode::ReadOnly)) {
                result.error = sources[i] + QLatin1Char('\r') + src.lastError();
                return result;
            }
            for (const TMergeTable& t : tables) {
                if (t.columns.isEmpty())
                    continue;
                const QString cols = t.columns.join(QLatin1Char(','));
                // Columns are read by name, so a source may order them differently or have extra
                // ones. A table or column it lacks makes prepare fail.
                platform::SqliteStatement read = src.prepare(QStringLiteral("SELECT ") + cols + QStringLiteral(" FROM ") +
                                                             platform::quoteIdentifier(t.name) + where);
                QStringList marks;
                for (int c = 0; c < t.columns.size(); ++c)
                    marks << QStringLiteral("?");
                platform::SqliteStatement write =
                    out.prepare(QStringLiteral("INSERT INTO ") + platform::quoteIdentifier(t.name) + QStringLiteral(" (") +
                                cols + QStringLiteral(") VALUES (") + marks.join(QLatin1Char(',')) + QLatin1Char(')'));
                if (!read.isValid() || !write.isValid()) {
                    result.error = sources[i] + QLatin1Char('\r') + (read.isValid() ? write.lastError() : read.lastError());
                    return result;
                }
                platform::SqliteStatement::StepResult step;
                while ((step = read.step()) == platform::SqliteStatement::StepResult::Row) {
                    // Result columns count from 0 and parameters from 1, as in SQLite itself.
                    for (int c = 0; c < t.columns.size(); ++c)
                        write.bind(c + 1, read.value(c));
                    // The statement is reused for the next row, and SQLite refuses new bindings
                    // until it has been reset.
                    if (!write.exec() || !write.reset()) {
                        result.error = sources[i] + QLatin1Char('\r') + write.lastError();
                        return result;
                    }
                    ++result.rows;
                }
                // The loop ends on an error as well as on the last row; without this test a
                // half-read source would pass as complete.
                if (step == platform::SqliteStatement::StepResult::Error) {
                    result.error = sources[i] + QLatin1Char('\r') + read.lastError();
                    return result;
                }
            }
        }
        if (!transaction.commit()) {
            result.error = out.lastError();
            return result;
        }
    }
    // The output is a new file: one another program made there meanwhile is
    // left as it is.
    if (QFileInfo::exists(output) || QFileInfo(output).isSymLink()) {
        // exists() follows links and is false for a link whose target is gone, so the link itself
        // is tested as well.
        result.error = existsRefusal();
        return result;
    }
    // The new file and its folder reach the disk before it takes the output's
    // name: a crash right after the merge leaves the whole file or none.
    QString swapError;
    if (!GisReplaceFiles({{building, output}}, {}, work.filePath(QStringLiteral("replaced")), &swapError)) {
        result.error = QStringLiteral("%1 に保存できませんでした").arg(output);
        return result;
    }
    result.ok = true;
    return result;
}
