/*
 * Treats a layer file and its companions as one unit for deleting and replacing.
 * GisLayerCompanionFiles supplies the list for both: deletion walks it directly, while saving uses
 * it once on the temporary folder to learn what was written and once on the target to find what
 * must go. In both operations the release callback runs after the checks and just before the files
 * change.
 */
#include "kernel/GisLayerFiles.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisStorage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QStringList GisLayerCompanionFiles(const QString& path)
{
    const QFileInfo fi(path);
    const QString base = fi.completeBaseName();
    // Used for files of no known format too: their own extension and the definition and style
    // files are still matched.
    QStringList extensions{QLatin1Char('.') + fi.suffix().toLower(), QStringLiteral(".ttkls"),
                           QStringLiteral(".ttkstyle")};
    if (const TGIS_StorageFormat* f = GisStorageFormatForFile(path)) {
        extensions += f->Extensions;
        extensions += f->Sidecars;
        if (f->Id == QLatin1String("SHP"))
            extensions += QStringLiteral(".fld");
    }
    QStringList out;
    const QDir dir = fi.absoluteDir();
    // Hidden and system files are listed as well, so that such a companion is not left behind by a
    // delete or a save.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        for (const QString& ext : extensions) {
            if (name.compare(base + ext, Qt::CaseInsensitive) == 0) {
                out << dir.filePath(name);
                // The file's own extension may be in the list a second time through its format;
                // stopping at the first match lists the file once.
                break;
            }
        }
    }
    return out;
}

bool GisDeleteLayerFiles(const QString& path, const TGIS_LayerRelease& release)
{
    const QFileInfo fi(path);
    if (!fi.exists())
        return true;
    // The layer made here is dropped at once; it only shows that the kernel knows this kind of
    // file, before anything is released or removed.
    if (!GisCreateLayer(fi.fileName(), path))
        return false;
    if (release)
        release(fi.fileName());
    for (const QString& file : GisLayerCompanionFiles(path))
        if (!QFile::remove(file))
            return false;
    return true;
}

bool GisSaveLayerAs(std::unique_ptr<TGIS_LayerVector>& layer, const QString& path, bool replace, QString* error,
                    const TGIS_LayerRelease& release)
{
    QString why;
    // Writes *error even when there is no text, so a message from an earlier call does not remain.
    auto failed = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (!layer || path.isEmpty())
        return failed(QString());
    const QFileInfo fi(path);
    const QString folder = fi.absolutePath();
    if (!QFileInfo(folder).isDir())
        return failed(QString());
    const bool exists = fi.exists();
    // Replacing needs the caller's consent and also a target the kernel can read as a layer, so
    // another kind of file is not overwritten.
    if (exists && (!replace || !GisCreateLayer(fi.fileName(), path)))
        return failed(QString());

    // Everything is written into a hidden folder beside the target first; the
    // swap below replaces the old files in one step (GisReplaceFiles), so a
    // failed write leaves them as they were.
    TGIS_SaveFolder tmp(folder, fi.completeBaseName());
    if (!tmp.isValid())
        return failed(QString());
    const QString tmpPath = tmp.filePath(fi.fileName());
    std::unique_ptr<TGIS_LayerVector> file = GisCreateLayer(fi.fileName(), tmpPath, &why);
    if (!file)
        return failed(why);
    const TGIS_StorageFormat* format = GisStorageFormatForFile(path);
    file->SetCodePage(format && format->Id == QLatin1String("SHP") ? 932 : layer->CodePage());
    file->SetCS(layer->CS());
    const TGIS_Extent extent = layer->Extent();
    if (!file->Build(tmpPath, extent, layer->DefaultShapeType(), layer->DefaultDimension()))
        return failed(file->LastError());
    file->SetCS(layer->CS());
    if (!layer->ExportLayer(*file, extent, layer->DefaultShapeType(), QString(), false) || !file->SaveAll())
        return failed(file->LastError());
    // Lets go of the written layer before its files are listed and moved.
    file.reset();

    QList<TGIS_FileReplacement> moves;
    QStringList targets;
    // The layer's own files only: the folder also holds its writer's lock.
    for (const QString& madePath : GisLayerCompanionFiles(tmpPath)) {
        const QFileInfo made(madePath);
        const QString target = QDir(folder).filePath(made.fileName());
        moves.append({made.absoluteFilePath(), target});
        targets << QFileInfo(target).absoluteFilePath();
    }
    // Old companions that the new save did not produce, for example a ".fld" or ".ttkstyle". Left
    // in place they would be taken as belonging to the new data. The comparison is exact, so an
    // old "Roads.DBF" counts as stale beside a new "roads.dbf".
    QStringList stale;
    for (const QString& old : GisLayerCompanionFiles(path))
        if (!targets.contains(QFileInfo(old).absoluteFilePath()))
            stale << old;
    const QString backup = tmp.filePath(QStringLiteral("backup"));
    if (!QDir().mkpath(backup))
        return failed(QString());
    // As late as possible: a failure while writing has already returned, and the document still
    // shows its layer.
    if (release)
        release(fi.fileName());
    if (!GisReplaceFiles(moves, stale, backup, &why))
        return failed(why);

    std::unique_ptr<TGIS_LayerVector> saved = GisCreateLayer(fi.fileName(), path, &why);
    if (!saved)
        return failed(why);
    if (!saved->Open())
        return failed(saved->LastError());
    // The caller's layer is exchanged only after the saved file has opened; until then the
    // reference keeps the source layer.
    layer = std::move(saved);
    return true;
}
