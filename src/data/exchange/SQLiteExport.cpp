#include "data/exchange/SQLiteExport.h"

#include "kernel/GisLayerSqlSqlite.h"
#include "kernel/GisStorage.h"
#include "platform/LocalPath.h"
#include "platform/dialogs/MessageService.h"
#include "platform/sqlite/Sqlite.h"
#include "shared/brevantLib.h"
#include "shared/dbfields.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kUidField = QStringLiteral("UID");

struct Outcome {
    bool ok = false;
    // Why it failed; empty when a box already said so.
    QString error;
};

Outcome failed(const QString& error)
{
    return {false, error};
}

// Writes the pair folder/name.sqlite + folder/name.ttkls from the source's
// shapes. Everything is made in a temporary folder beside the target, so the
// target's files change only in the final step, and all at once.
Outcome writeSQLiteLayer(const TGIS_LayerVector& source, const QString& folder, const QString& name,
                         const QString& query, const TExportClip& clip, int convertFields)
{
    const QString database = layerexport::FileInFolder(folder, name + GisFileFormatExtension(QStringLiteral("NATIVE")));
    const QString definition = layerexport::FileInFolder(folder, name + QStringLiteral(".ttkls"));
    if (database.isEmpty() || definition.isEmpty())
        return failed(QStringLiteral("レイヤー名「%1」はファイル名に使えません").arg(source.Name()));
    for (const QString& f : {database, definition})
        if (QFileInfo fi(f); fi.exists() && !fi.isFile())
            return failed(QStringLiteral("出力先に同じ名前のフォルダがあります: %1").arg(f));

    const TGIS_SaveFolder work(folder, name);
    if (!work.isValid())
        return failed(work.errorString().isEmpty() ? QStringLiteral("出力先のフォルダに書き込めません: %1").arg(folder)
                                                   : work.errorString());
    const QString workDatabase = work.filePath(name + GisFileFormatExtension(QStringLiteral("NATIVE")));
    const QString workDefinition = work.filePath(name + QStringLiteral(".ttkls"));

    // The definition names the database without folder; the kernel takes that
    // against the definition's own folder, so the pair works wherever it lands.
    QString error;
    if (!layerexport::WriteSQLiteDefinition(workDefinition, name, name + GisFileFormatExtension(QStringLiteral("NATIVE")), &error))
        return failed(error);

    TGIS_LayerSqlSqlite target;
    target.SetPath(workDefinition);
    target.SetName(source.Name());
    target.SetCodePage(source.CodePage());
    target.SetCS(source.CS());
    if (!target.Build(workDefinition, source.Extent(), source.DefaultShapeType(), source.DefaultDimension()))
        return failed(target.LastError());

    TGIS_LayerVector copy;
    copy.SetName(source.Name());
    copy.SetCodePage(source.CodePage());
    copy.SetCS(source.CS());
    copy.ImportStructure(source);
    // Every shape whatever its kind; the store keeps mixed layers.
    const bool copied = clip ? clip(copy, source, query)
                             : source.ExportLayer(copy, GisWholeWorld(), TGIS_ShapeType::Unknown, query);
    if (!copied)
        return failed(copy.LastError());
    copy.DeleteField(kUidField);

    // The copy holds the chosen shapes already (under new UIDs, without
    // "UID"): the query is not applied a second time.
    if (!target.ImportLayer(copy, GisWholeWorld(), TGIS_ShapeType::Unknown, QString()))
        return failed(target.LastError());

    if (convertFields == 1) {
        platform::SqliteDatabase db;
        if (!db.open(workDatabase, platform::SqliteDatabase::OpenMode::ReadWrite))
            return failed(db.lastError());
        const QString aliases = workDefinition + QStringLiteral(".fld");
        if (!ConvertSpecialFieldsSQLite(aliases, db, TGIS_LayerSqlSqlite::TableStem(name) + QStringLiteral("_FEA")))
            return failed(db.lastError());
    }

    // A database that is there already is written over through SQLite, not
    // replaced by another file: a program that holds it open sees the new
    // layer and its edits go into the file, not into one gone from the folder.
    // Only the definition is swapped in then.
    if (platform::isDatabaseFile(database)) {
        platform::SqliteDatabase made;
        if (!made.open(workDatabase, platform::SqliteDatabase::OpenMode::ReadOnly) || !made.writeOver(database))
            return failed(made.lastError());
        made.close();
        if (!GisReplaceFiles({{workDefinition, definition}}, {}, work.filePath(QStringLiteral("replaced")), &error))
            return failed(error);
        return {true, {}};
    }
    if (!GisReplaceFiles({{workDatabase, database}, {workDefinition, definition}}, {},
                         work.filePath(QStringLiteral("replaced")), &error))
        return failed(error);
    return {true, {}};
}

void reportFailure(const QString& path, const Outcome& outcome)
{
    if (!outcome.error.isEmpty())
        platform::showError(QStringLiteral("SQLiteファイルの作成に失敗しました: %1\r%2").arg(path, outcome.error));
}

const TGIS_LayerVector* editableVector(TGIS_Layer* layer)
{
    if (!layer || !IsEditableVectorLayerClassName(layer->ClassName()))
        return nullptr;
    return dynamic_cast<const TGIS_LayerVector*>(layer);
}

} // namespace

int ExportLayerToSQLite(const QString& databasePath, const QString& layerName, const QString& query,
                        const TExportLayerLookup& viewer, int convertFields, int unused1, int unused2,
                        TExportProgress* progress)
{
    Q_UNUSED(unused1);
    Q_UNUSED(unused2);
    const TGIS_LayerVector* source = editableVector(viewer ? viewer(layerName) : nullptr);
    if (!source) {
        platform::showWarning(QStringLiteral("正しいレイヤー名を指定してください"));
        return 1;
    }
    const QFileInfo file(databasePath);
    const QString name = layerexport::SQLiteOutputName(file.completeBaseName());
    if (name.isEmpty()) {
        reportFailure(databasePath, failed(QStringLiteral("ファイル名がありません")));
        return 1;
    }
    if (progress)
        progress->Show(QStringLiteral("出力中"), QStringLiteral("しばらくお待ちください"));
    const Outcome outcome = writeSQLiteLayer(*source, file.absolutePath(), name, query, {}, convertFields);
    if (progress)
        progress->Close();
    if (!outcome.ok) {
        reportFailure(databasePath, outcome);
        return 1;
    }
    return 0;
}

int ExportLayersToSQLite(const QString& folder, const TExportClip& clip, const QString& query,
                         const TExportLayerLookup& viewer, const QList<TExportLayerNode>& tree, int convertFields,
                         int currentOutput, int outputCount, TExportProgress* progress)
{
    if (progress)
        progress->Show(QStringLiteral("出力中"), QStringLiteral("しばらくお待ちください"));
    const QString message = outputCount > 1
                                ? QStringLiteral("出力中...(%1/%2)").arg(currentOutput).arg(outputCount)
                                : QStringLiteral("出力中...");
    int result = 0;
    QStringList skipped;
    for (qsizetype i = 0; i < tree.size(); ++i) {
        const TExportLayerNode& node = tree[i];
        if (!node.Checked)
            continue;
        TGIS_Layer* found = viewer ? viewer(node.LayerName) : nullptr;
        if (progress)
            progress->Update(found ? found->Caption() : node.LayerName, message, int(i + 1), int(tree.size()));
        const TGIS_LayerVector* source = editableVector(found);
        if (!source)
            continue;
        const QString name = layerexport::SQLiteOutputName(source->Name());
        const QString database = layerexport::FileInFolder(folder, name + GisFileFormatExtension(QStringLiteral("NATIVE")));
        if (!database.isEmpty() && QFileInfo::exists(database)) {
            skipped << source->Name();
            result = 1;
            continue;
        }
        const Outcome outcome = writeSQLiteLayer(*source, folder, name, query, clip, convertFields);
        if (!outcome.ok) {
            reportFailure(database.isEmpty() ? source->Name() : database, outcome);
            result = 1;
        }
    }
    if (progress)
        progress->Close();
    if (!skipped.isEmpty())
        platform::showWarning(QStringLiteral("同じ名前のSQLiteファイルが出力先にあるため、次のレイヤーは出力しませんでした:\r") +
                              skipped.join(u'\r'));
    return result;
}

int RunExportSQLiteCommand(const TExportSQLiteCommand& command, const TExportLayerLookup& viewer,
                           const TExportStatus& status)
{
    // Command files written for Windows name folders in any case: the folder is
    // matched to the disk without case. The layer name is made one plain file
    // name before it is joined to the folder.
    const QString folder = platform::localPathFromStored(command.Folder);
    const QString stem = layerexport::SafeFileStem(command.Layer);
    if (folder.isEmpty() || stem.isEmpty())
        return 1;
    const QString path = QDir(folder).filePath(stem + GisFileFormatExtension(QStringLiteral("NATIVE")));
    if (ExportLayerToSQLite(path, command.Layer, command.Query, viewer, 0) != 0)
        return 1;
    if (status)
        status(QStringLiteral("レイヤーをエクスポート > ") + command.Layer + QStringLiteral(" の変換が終了しました"));
    return 0;
}
