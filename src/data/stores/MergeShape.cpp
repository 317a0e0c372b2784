/*
 * Merges vector layers into one new shapefile or SQLite layer. Both entry points go through
 * mergeInto: collect reads the inputs into a layer in memory, a writer function saves that layer
 * in a work folder, and moveIntoPlace moves the files to the output's folder. The entry points
 * differ in the writer and in whether inputs that are not SQLite are passed over.
 * CheckMergeShapeStart is not called by them; the caller runs it beforehand.
 */
#include "data/stores/MergeShape.h"

#include "data/exchange/LayerExportCommon.h"
#include "kernel/GisLayerSqlSqlite.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kFieldCountDiffers = QStringLiteral("フィールド数の異なるものが指定されています!\r正しく統合できません");

QString upperSuffix(const QString& path)
{
    return QLatin1Char('.') + QFileInfo(path).suffix().toUpper();
}

// A ".ttkls" definition counts as well, since MergeLayersToSQLite writes one next to its database.
bool isSQLiteInput(const QString& path)
{
    return GisFileHasFormatExtension(path, QStringLiteral("NATIVE")) || upperSuffix(path) == QLatin1String(".TTKLS");
}

// Reads the inputs into one in-memory layer.
TMergeShapeResult collect(const QStringList& inputs, bool sqliteOnly, const QString& query,
                          const TMergeShapeProgress& progress, TGIS_LayerVector& merged)
{
    TMergeShapeResult result;
    // Minus one means that no layer has been read yet; 0 would not do, as a layer may have no
    // fields.
    int previousFields = -1;
    for (int i = 0; i < inputs.size(); ++i) {
        // The position counts from 1 and includes inputs that are then skipped, so it can run
        // ahead of result.inputs.
        if (progress && !progress(i + 1, int(inputs.size()))) {
            result.error = QStringLiteral("中断しました");
            return result;
        }
        const QString& path = inputs[i];
        if (sqliteOnly && !isSQLiteInput(path))
            continue;
        QString error;
        std::unique_ptr<TGIS_LayerVector> layer = GisCreateLayer(QFileInfo(path).completeBaseName(), path, &error);
        if (!layer) {
            result.error = path + QLatin1Char('\r') + error;
            return result;
        }
        layer->SetCodePage(932);
        if (!layer->Open()) {
            result.error = path + QLatin1Char('\r') + layer->LastError();
            return result;
        }
        // Only the number of fields is compared, not their names. Inputs with 5, 5 and 6 fields
        // stop at the third, and the flag lets the caller tell this case from other errors.
        if (previousFields >= 0 && layer->FieldCount() != previousFields) {
            result.fieldCountDiffers = true;
            result.error = kFieldCountDiffers;
            return result;
        }
        // The first layer read gives the merged layer its coordinate system, shape type, dimension
        // and fields, which must be there before shapes are added.
        if (previousFields < 0) {
            merged.SetCS(layer->CS());
            merged.SetDefaultShapeType(layer->DefaultShapeType());
            merged.SetDefaultDimension(layer->DefaultDimension());
            merged.ImportStructure(*layer);
        }
        previousFields = layer->FieldCount();
        // The query selects the shapes while reading; one that cannot be run shows up as an
        // invalid loop and ends the merge.
        TGIS_LayerLoop loop = layer->Loop(GisWholeWorld(), query);
        if (!loop.IsValid()) {
            result.error = path + QLatin1Char('\r') + loop.Error();
            return result;
        }
        for (TGIS_Shape* s : loop)
            if (merged.AddShape(*s, true))
                ++result.shapes;
        // A layer counts as read even when the query matched none of its shapes.
        ++result.inputs;
    }
    merged.DeleteField(QStringLiteral("UID"));
    // The SQLite writer passes this extent to Build, so it has to cover the shapes just added.
    merged.RecalcExtent();
    result.ok = true;
    return result;
}

// Moves every file the work folder holds for the base name to the output's folder.
bool moveIntoPlace(const TGIS_SaveFolder& work, const QString& folder, const QString& base, QString* error)
{
    // For the base "roads" this takes "roads.shp", "roads.dbf" and "roads.shp.xml" but not
    // "roads2.shp". A shapefile is a set of files, and they have to move together.
    QList<TGIS_FileReplacement> moves;
    const QDir dir(work.path());
    for (const QString& f : dir.entryList(QDir::Files))
        if (QFileInfo(f).completeBaseName() == base || f.startsWith(base + QLatin1Char('.')))
            moves.append({dir.filePath(f), QDir(folder).filePath(f)});
    // All targets are checked before the first move, so a leftover "roads.dbf" stops the whole
    // set. The start check looked only at the output's own name.
    for (const TGIS_FileReplacement& m : moves)
        if (QFileInfo::exists(m.Target)) {
            *error = QStringLiteral("既に存在しているようです。削除または別の場所に移動してから実行してください");
            return false;
        }
    return GisReplaceFiles(moves, {}, work.filePath(QStringLiteral("replaced")), error);
}

} // namespace

// An existing output is reported before a wrong extension.
QString CheckMergeShapeStart(const QString& output, bool toShapefile)
{
    if (output.trimmed().isEmpty())
        return QStringLiteral("保存名を指定してください");
    if (QFileInfo::exists(output))
        return QStringLiteral("既に存在しているようです。削除または別の場所に移動してから実行してください");
    if (toShapefile && !GisFileHasFormatExtension(output, QStringLiteral("SHP")))
        return QStringLiteral("拡張子(.shp)を正しく指定してください");
    if (!toShapefile && !GisFileHasFormatExtension(output, QStringLiteral("NATIVE")))
        return QStringLiteral("拡張子(.sqlite)を正しく指定してください");
    return {};
}

namespace {

// Collects the inputs, then hands the merged layer and the work folder beside
// the output to the writer, and moves what it wrote into place.
using TMergeWriter = std::function<bool(const TGIS_LayerVector& merged, const TGIS_SaveFolder& work, const QFileInfo& target,
                                        QString* error)>;

// The work folder is made only after all inputs have been read, so a bad input or an abort during
// reading writes nothing to the output's folder.
TMergeShapeResult mergeInto(const QStringList& inputs, const QString& output, const QString& query,
                            const TMergeShapeProgress& progress, bool sqliteOnly, const TMergeWriter& write)
{
    const QFileInfo target(output);
    const QString base = target.completeBaseName();
    TGIS_LayerVector merged;
    merged.SetName(base);
    merged.SetCodePage(932);
    TMergeShapeResult result = collect(inputs, sqliteOnly, query, progress, merged);
    if (!result.ok)
        return result;
    // collect has set ok for the reading alone; it is cleared so that the returns below report
    // failure, while the counts stay.
    result.ok = false;
    // With every input skipped the merged layer never received a structure, so there is nothing to
    // write.
    if (sqliteOnly && result.inputs == 0) {
        result.error = QStringLiteral("SQLiteのレイヤーが指定されていません");
        return result;
    }
    TGIS_SaveFolder work(target.absolutePath(), base);
    if (!work.isValid()) {
        result.error = QStringLiteral("出力先のフォルダに書き込めません: %1").arg(target.absolutePath());
        return result;
    }
    // The move runs only when the writer returned true; whichever of the two fails fills the
    // error.
    if (!write(merged, work, target, &result.error) || !moveIntoPlace(work, target.absolutePath(), base, &result.error))
        return result;
    result.ok = true;
    return result;
}

} // namespace

TMergeShapeResult MergeLayersToShapefile(const QStringList& inputs, const QString& output, const QString& query,
                                         const TMergeShapeProgress& progress)
{
    return mergeInto(inputs, output, query, progress, false,
                     [](const TGIS_LayerVector& merged, const TGIS_SaveFolder& work, const QFileInfo& target, QString* error) {
                         TGIS_IssueList issues;
                         // The file already carries the output's name inside the work folder,
                         // since moveIntoPlace picks files by that name.
                         if (GisWriteLayer(merged, work.filePath(target.fileName()), issues))
                             return true;
                         *error = GisIssueErrorText(issues);
                         return false;
                     });
}

TMergeShapeResult MergeLayersToSQLite(const QStringList& inputs, const QString& output, const QString& query,
                                      const TMergeShapeProgress& progress)
{
    const QFileInfo out(output);
    // For "roads.sqlite" this looks for "roads.ttkls", which the start check does not cover.
    // moveIntoPlace would refuse it too, but only after every input had been read.
    if (QFileInfo::exists(out.absolutePath() + QLatin1Char('/') + out.completeBaseName() + QStringLiteral(".ttkls"))) {
        TMergeShapeResult refused;
        refused.error = QStringLiteral("既に存在しているようです。削除または別の場所に移動してから実行してください");
        return refused;
    }
    return mergeInto(inputs, output, query, progress, true,
                     [](const TGIS_LayerVector& merged, const TGIS_SaveFolder& work, const QFileInfo& target, QString* error) {
                         const QString name = target.completeBaseName();
                         const QString definition = work.filePath(name + QStringLiteral(".ttkls"));
                         // The definition comes first because the store is opened through it. It
                         // is given the database's bare file name, not the work folder's path, as
                         // both files move to the output's folder together.
                         if (!layerexport::WriteSQLiteDefinition(definition, name, target.fileName(), error))
                             return false;
                         TGIS_LayerSqlSqlite store;
                         store.SetPath(definition);
                         store.SetName(name);
                         store.SetCodePage(932);
                         store.SetCS(merged.CS());
                         // Build has to succeed before the import starts. The query was applied in
                         // collect, so the whole merged layer is imported.
                         if (store.Build(definition, merged.Extent(), merged.DefaultShapeType(), merged.DefaultDimension()) &&
                             store.ImportLayer(merged, GisWholeWorld(), TGIS_ShapeType::Unknown, QString()))
                             return true;
                         *error = store.LastError();
                         return false;
                     });
}
