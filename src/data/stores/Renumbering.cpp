/*
 * Gives the codes of a database, its map layers and its photographs one new series, with a single
 * table of old and new codes driving all three. RunRenumbering() builds that table from the source
 * database first, then renumbers a database copy, layer copies and photo copies in a work folder,
 * collecting each file name in one list. Only when everything has succeeded are the listed files
 * moved to the output folder together. Lookups go by the old code, so the table must be complete
 * before anything is rewritten.
 */
#include "data/stores/Renumbering.h"

#include "data/exchange/LayerExportCommon.h"
#include "kernel/GisLayerSqlSqlite.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "platform/access/AccessDb.h"
#include "platform/sqlite/Sqlite.h"
#include "shared/brevantLib.h"
#include "shared/core/vrlib.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kCode = QStringLiteral("_CODE");

// A code split for sorting: "A12" gives letter "A", rest "12", numeric true and number 12.
struct CodeKey {
    QString letter;
    bool numeric = false;
    qint64 number = 0;
    QString rest;
};

CodeKey keyOf(const QString& code)
{
    CodeKey k;
    k.letter = code.left(1);
    k.rest = code.mid(1);
    // The conversion clears numeric for an empty rest, for text such as "12b" and for a value
    // beyond 64 bits; number is then 0 and must not be compared.
    k.number = k.rest.trimmed().toLongLong(&k.numeric);
    return k;
}

// Orders by value rather than by text, so "A2" comes before "A10". Equal numbers fall back to the
// text, which puts "A01" before "A1" and keeps the order definite.
bool codeLess(const QString& a, const QString& b)
{
    const CodeKey x = keyOf(a), y = keyOf(b);
    if (x.letter != y.letter)
        return x.letter < y.letter;
    // Under one letter the code with a number goes first: "A7" before "Ax".
    if (x.numeric != y.numeric)
        return x.numeric;
    if (x.numeric && x.number != y.number)
        return x.number < y.number;
    return x.rest < y.rest;
}

// Compares the exact class name, so a layer of a derived class that reports its own name does not
// pass.
bool isRenumberedClass(const TGIS_LayerVector& l)
{
    const QString c = l.ClassName();
    return c == QLatin1String("TGIS_LayerSHP") || c == QLatin1String("TGIS_LayerVector") ||
           c == QLatin1String("TGIS_LayerSqlSqlite");
}


} // namespace

void SortCodes(QStringList& codes)
{
    // Stable, so codes that compare equal keep the order they came in.
    std::stable_sort(codes.begin(), codes.end(), codeLess);
}

// Reads everything first and numbers afterwards, because the new number depends on a row's place
// in code order and not on its place in the table.
std::optional<TRenumberTable> BuildCodeTable(platform::SqliteDatabase& db, qint64 start, const QString& deviceCode,
                                             const QString& dbField, QString* error)
{
    // Without a DB-side field the query selects NULL instead, so the second column exists either
    // way and the attribute value comes out empty.
    const QString attr = dbField.trimmed().isEmpty() ? QStringLiteral("NULL") : platform::quoteIdentifier(dbField.trimmed());
    platform::SqliteStatement st =
        db.prepare(QStringLiteral("SELECT \"_CODE\", ") + attr + QStringLiteral(" FROM \"T_main\" ORDER BY rowid"));
    if (!st.isValid()) {
        if (error)
            *error = db.lastError();
        return std::nullopt;
    }
    std::vector<std::pair<QString, QString>> rows;
    platform::SqliteStatement::StepResult r;
    while ((r = st.step()) == platform::SqliteStatement::StepResult::Row)
        rows.emplace_back(st.text(0), st.isNull(1) ? QString() : st.value(1).toString());
    // The loop ends both at the last row and on an error. A table built from a partial read would
    // leave codes unmatched, so an error yields no table at all.
    if (r == platform::SqliteStatement::StepResult::Error) {
        if (error)
            *error = st.lastError();
        return std::nullopt;
    }
    // Rows of the same code stay in rowid order, which settles whose new code the lookups find.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return codeLess(a.first, b.first); });
    TRenumberTable table;
    table.reserve(rows.size());
    // With start 100 and device code "B", the old codes "A10" and "A2" become: No 1, "A2" to
    // "B100"; No 2, "A10" to "B101".
    for (size_t i = 0; i < rows.size(); ++i)
        table.push_back({int(i + 1), rows[i].first, deviceCode + QString::number(start + qint64(i)), rows[i].second});
    return table;
}

// Exact, case-sensitive match; the first entry wins when an old code occurs twice. An empty result
// means the code is not in the table, and callers rely on that to tell a miss.
QString LookupNewCode(const TRenumberTable& table, const QString& code)
{
    for (const TRenumberEntry& e : table)
        if (e.OldCode == code)
            return e.NewCode;
    return {};
}

// Empty for an unknown code and also for a known one whose attribute is NULL, so it can't be used
// to test whether a code exists.
QString LookupCodeAttribute(const TRenumberTable& table, const QString& code)
{
    for (const TRenumberEntry& e : table)
        if (e.OldCode == code)
            return e.AttrValue;
    return {};
}

// Rewrites the codes by rowid and then fills the list table. Every failure and an abort return
// before the commit, so the two tables change together or not at all.
bool RenumberDatabase(platform::SqliteDatabase& copy, const TRenumberTable& table, QString* error,
                      const std::function<bool(int, int)>& progress)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    platform::SqliteTransaction transaction(copy);
    if (!transaction.isActive())
        return fail(copy.lastError());
    // Created without IF NOT EXISTS: a database that already holds the list table is refused here,
    // and its earlier list is not mixed with the new one.
    const QString list = platform::quoteIdentifier(QString::fromUtf8(kRenumberListTable));
    if (!copy.exec(QStringLiteral("CREATE TABLE ") + list + QStringLiteral(" (OLD_CODE VARCHAR(50),NEW_CODE VARCHAR(50))")))
        return fail(copy.lastError());
    // Each row by its rowid, so that two rows of one old code both get the first's new code.
    platform::SqliteStatement rows = copy.prepare(QStringLiteral("SELECT rowid, \"_CODE\" FROM \"T_main\""));
    // The new codes are gathered before the first UPDATE, so the query never reads rows that are
    // being changed. Old and new codes may overlap: with "A3" to "A2" and "A2" to "A1", a row that
    // was "A3" is looked up once and ends as "A2", not "A1".
    std::vector<std::pair<qint64, QString>> updates;
    while (rows.next()) {
        const QString n = LookupNewCode(table, rows.text(1));
        if (!n.isEmpty())
            updates.emplace_back(rows.int64(0), n);
    }
    if (!rows.lastError().isEmpty() && !rows.isValid())
        return fail(rows.lastError());
    platform::SqliteStatement update = copy.prepare(QStringLiteral("UPDATE \"T_main\" SET \"_CODE\" = ? WHERE rowid = ?"));
    platform::SqliteStatement insert =
        copy.prepare(QStringLiteral("INSERT INTO ") + list + QStringLiteral(" (OLD_CODE, NEW_CODE) VALUES (?, ?)"));
    if (!update.isValid() || !insert.isValid())
        return fail(copy.lastError());
    for (const auto& [rowid, code] : updates) {
        update.bindText(1, code);
        update.bindInt64(2, rowid);
        // The statement is reused for each row and must be reset before new values can be bound.
        if (!update.exec() || !update.reset())
            return fail(update.lastError());
    }
    const int rowCount = int(table.size());
    for (int i = 0; i < rowCount; ++i) {
        insert.bindText(1, table[i].OldCode);
        insert.bindText(2, table[i].NewCode);
        if (!insert.exec() || !insert.reset())
            return fail(insert.lastError());
        // Asked after each inserted row, still inside the transaction, so an abort at the last row
        // also discards the code updates.
        if (progress && !progress(i + 1, rowCount))
            return fail(QStringLiteral("中断しました"));
    }
    if (!transaction.commit())
        return fail(copy.lastError());
    return true;
}

// The code is the text before the first underscore. If "A12" becomes "B5", then "A12_1.jpg" gives
// "B5_1.jpg" and "A12.jpg" gives "B5.jpg". A name whose code is not in the table is returned
// unchanged.
QString RenumberedPictureName(const TRenumberTable& table, const QString& fileName)
{
    const QFileInfo info(fileName);
    const QString base = info.completeBaseName();
    const int cut = base.indexOf(QLatin1Char('_'));
    const QString code = cut < 0 ? base : base.left(cut);
    const QString newCode = LookupNewCode(table, code);
    if (newCode.isEmpty())
        return fileName;
    // Only the part up to the next underscore is kept, so "A12_1_x.jpg" and "A12_1_y.jpg" both
    // lead to the same new name. RunRenumbering() stops on such a clash.
    const QString suffix = cut < 0 ? QString() : base.mid(cut + 1).section(QLatin1Char('_'), 0, 0);
    return newCode + (cut < 0 ? QString() : QLatin1Char('_') + suffix) + QStringLiteral(".jpg");
}

// Returns at the first condition that fails, so one message is shown at a time. RunRenumbering()
// calls it again itself and doesn't depend on its caller having done so.
QString CheckRenumberStart(const TRenumberRequest& request)
{
    if (!IsDigitsOnly(request.startNumber))
        return QStringLiteral("正しい開始番号を指定してください");
    // One ASCII letter: the code limit turns away full-width letters, which isLetter() alone would
    // accept.
    if (request.deviceCode.size() != 1 || request.deviceCode[0].unicode() > 127 || !request.deviceCode[0].isLetter())
        return QStringLiteral("デバイスコードは英字1文字で指定してください");
    // Tested ahead of the file's existence, so an Access file gets the refusal that fits it even
    // when the path is wrong.
    const QString ext = QFileInfo(request.database).suffix().toLower();
    if (ext == QLatin1String("mdb") || ext == QLatin1String("accdb"))
        return platform::accessWriteRefusal();
    if (!QFileInfo(request.database).isFile())
        return QStringLiteral("属性として使っているデータベースを正しく指定してください");
    if (request.outputFolder.trimmed().isEmpty() || !QFileInfo(request.outputFolder).isDir())
        return QStringLiteral("出力保存先フォルダを正しく指定してください");
    if (QFileInfo::exists(QDir(request.outputFolder).filePath(QFileInfo(request.database).fileName())))
        return QStringLiteral("指定先に既に同じ名前のDBがあるようです\r先に削除するか別の場所に移動してから実行してください");
    return {};
}

namespace {

// The renumbered copy of one layer: a shapefile and a SQLite layer in the work folder.
bool writeLayerCopy(const TGIS_LayerVector& source, const TRenumberTable& table, const QString& shapeField,
                    const TGIS_SaveFolder& work, int& unmatched, QStringList& files, QString* error)
{
    const QString name = source.Name();
    // The shapes go into a layer without a path first. Codes are replaced there once, and both
    // output formats are written from it, so they agree with each other and the source stays
    // untouched.
    TGIS_LayerVector copy;
    copy.SetName(name);
    copy.SetCodePage(932);
    copy.SetCS(source.CS());
    copy.SetDefaultShapeType(source.DefaultShapeType());
    copy.SetDefaultDimension(source.DefaultDimension());
    copy.ImportStructure(source);
    if (!source.ExportLayer(copy)) {
        *error = copy.LastError();
        return false;
    }
    copy.DeleteField(QStringLiteral("UID"));
    // Added as text of 255 only when missing; a field of that name already in the layer keeps its
    // own type and is overwritten.
    if (!shapeField.isEmpty() && copy.FindField(shapeField) < 0)
        copy.AddField(shapeField, TGIS_FieldType::String, 255);
    for (TGIS_Shape* s : copy.Loop()) {
        // The old code is held in a variable because the field is overwritten before the attribute
        // lookup, which also goes by the old code.
        const QString old = s->GetField(kCode).toString();
        const QString n = LookupNewCode(table, old);
        // A miss doesn't stop the run: the copied shape gets an empty code, and the count is
        // reported in the completion message.
        if (n.isEmpty())
            ++unmatched;
        s->SetField(kCode, n);
        if (!shapeField.isEmpty())
            s->SetField(shapeField, LookupCodeAttribute(table, old));
    }
    TGIS_IssueList issues;
    if (!GisWriteLayer(copy, work.filePath(name + GisFileFormatExtension(QStringLiteral("SHP"))), issues)) {
        *error = GisIssueErrorText(issues);
        return false;
    }
    const QString definition = work.filePath(name + QStringLiteral(".ttkls"));
    // The definition has to exist before the store is built, since the store is addressed through
    // it.
    if (!layerexport::WriteSQLiteDefinition(definition, name, name + GisFileFormatExtension(QStringLiteral("NATIVE")), error))
        return false;
    TGIS_LayerSqlSqlite store;
    store.SetPath(definition);
    store.SetName(name);
    store.SetCaption(name);
    store.SetCodePage(932);
    store.SetCS(copy.CS());
    if (!store.Build(definition, copy.Extent(), copy.DefaultShapeType(), copy.DefaultDimension()) ||
        !store.ImportLayer(copy)) {
        *error = store.LastError();
        return false;
    }
    // Removed before the folder is listed, so the definition is not among the files moved to the
    // output folder.
    QFile::remove(definition);
    // A shapefile consists of several files, so they are collected by base name instead of by a
    // fixed set of extensions. Names already in the list are not added twice, as each entry
    // becomes one move later.
    for (const QString& f : QDir(work.path()).entryList(QDir::Files))
        if (QFileInfo(f).completeBaseName() == name && !files.contains(f))
            files << f;
    return true;
}

} // namespace

// Each early return leaves ok false with the reason in error; ok is set only after the files have
// been moved. Layers are taken as const and copied one at a time.
TRenumberResult RunRenumbering(const TRenumberRequest& request, const QList<const TGIS_LayerVector*>& layers,
                               const TRenumberStep& step)
{
    TRenumberResult result;
    result.error = CheckRenumberStart(request);
    if (!result.error.isEmpty())
        return result;
    // Reports a step and turns a false answer into the abort error. Callers must return at once
    // when it gives false; without a hook it lets the run go on.
    auto go = [&](const QString& what, int position = 0, int count = 0) {
        if (step && !step(what, position, count)) {
            result.error = QStringLiteral("中断しました");
            return false;
        }
        return true;
    };
    const QDir out(request.outputFolder);
    TGIS_SaveFolder work(out.absolutePath(), QStringLiteral("renumber"));
    if (!work.isValid()) {
        result.error = QStringLiteral("出力先のフォルダに書き込めません: %1").arg(request.outputFolder);
        return result;
    }
    QStringList files;
    const QString dbName = QFileInfo(request.database).fileName();
    const QString dbCopy = work.filePath(dbName);

    // The block closes this read-only connection before the copy is made; the table outlives it
    // and serves all later stages.
    std::optional<TRenumberTable> table;
    {
        platform::SqliteDatabase source;
        if (!source.open(request.database, platform::SqliteDatabase::OpenMode::ReadOnly)) {
            result.error = source.lastError();
            return result;
        }
        table = BuildCodeTable(source, request.startNumber.toLongLong(), request.deviceCode, request.dbField, &result.error);
        if (!table)
            return result;
    }
    if (!go(QStringLiteral("database"), 0, int(table->size())))
        return result;
    {
        // Copied through SQLite, not byte by byte: the rows another program
        // that holds the database open has committed and its "-wal" still
        // holds are renumbered with the others.
        platform::SqliteDatabase source;
        if (!source.open(request.database, platform::SqliteDatabase::OpenMode::ReadOnly) || !source.copyTo(dbCopy)) {
            result.error = QStringLiteral("%1 をコピーできませんでした").arg(request.database) + QLatin1Char('\r') +
                           source.lastError();
            return result;
        }
    }
    {
        // The connection to the copy ends with this block, so the file is no longer held open when
        // it is moved into place.
        platform::SqliteDatabase copy;
        if (!copy.open(dbCopy, platform::SqliteDatabase::OpenMode::ReadWrite) ||
            !RenumberDatabase(copy, *table, &result.error,
                              [&](int done, int rows) { return go(QStringLiteral("database"), done, rows); })) {
            // RenumberDatabase() fills in its own error text; when the open itself failed there is
            // none yet, so it is taken from the connection.
            if (result.error.isEmpty())
                result.error = copy.lastError();
            return result;
        }
    }
    files << dbName;

    for (int i = 0; i < layers.size(); ++i) {
        const TGIS_LayerVector* layer = layers[i];
        // Null entries, other layer classes and system layers are passed over without a report.
        // Only a layer that would qualify but has no code field is named in skippedLayers.
        if (!layer || !isRenumberedClass(*layer) || IsSystemLayerName(layer->Name()))
            continue;
        if (layer->FindField(kCode) < 0) {
            result.skippedLayers << layer->Name();
            continue;
        }
        if (!go(QStringLiteral("layer ") + layer->Name(), i + 1, int(layers.size())))
            return result;
        if (!writeLayerCopy(*layer, *table, request.shapeField.trimmed(), work, result.unmatched, files, &result.error))
            return result;
    }

    if (!request.photoFolder.trimmed().isEmpty()) {
        QStringList photos;
        ListFiles(photos, request.photoFolder, QStringLiteral("*.jpg"));
        const QDir from(request.photoFolder);
        if (!go(QStringLiteral("photos"), 0, int(photos.size())))
            return result;
        for (int i = 0; i < photos.size(); ++i) {
            if (!go(QStringLiteral("photo %1/%2").arg(i + 1).arg(photos.size()), i + 1, int(photos.size())))
                return result;
            const QString target = RenumberedPictureName(*table, photos[i]);
            // Compared without case because "A1_1.jpg" and "a1_1.JPG" are one file on Windows. A
            // clash can also come from a photo that keeps its name: "A3_1.jpg" with an unknown
            // code meets "A5_1.jpg" when "A5" becomes "A3".
            if (files.contains(target, Qt::CaseInsensitive)) {
                result.error = QStringLiteral("写真の名前が重なります: %1").arg(target);
                return result;
            }
            if (!QFile::copy(from.filePath(photos[i]), work.filePath(target))) {
                result.error = QStringLiteral("%1 をコピーできませんでした").arg(photos[i]);
                return result;
            }
            files << target;
        }
    }

    // The last point at which the hook can abort; the moves below are not interrupted.
    if (!go(QStringLiteral("place")))
        return result;
    QList<TGIS_FileReplacement> moves;
    // All targets are checked before the first move, so a clash is found while nothing has been
    // placed. The start check covered only the database name, as the layer and photo names were
    // not known then.
    for (const QString& f : files) {
        const QString target = out.filePath(f);
        if (QFileInfo::exists(target)) {
            result.error = QStringLiteral("出力先に同じ名前のファイルがあります: %1").arg(target);
            return result;
        }
        moves.append({work.filePath(f), target});
    }
    if (!GisReplaceFiles(moves, {}, work.filePath(QStringLiteral("replaced")), &result.error))
        return result;
    result.writtenFiles = files;
    result.ok = true;
    result.error.clear();
    return result;
}

// For a finished run. Unmatched shapes replace the plain completion text, and skipped layers are
// appended to either one, so both can appear in one message.
QString RenumberCompletionMessage(const TRenumberResult& result)
{
    QString text = result.unmatched == 0
                       ? QStringLiteral("処理完了")
                       : QStringLiteral("%1件がアンマッチで新コードを取得できませんでした").arg(result.unmatched);
    if (!result.skippedLayers.isEmpty())
        text += QStringLiteral("\r_CODEのないレイヤーは対象外です: ") + result.skippedLayers.join(QStringLiteral(", "));
    return text;
}
