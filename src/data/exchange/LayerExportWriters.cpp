#include "data/exchange/LayerExportWriters.h"

#include "data/formats/VrxWriter.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisStorage.h"
#include "shared/LayerDefinitionFiles.h"
#include "shared/brevantLib.h"

#include <QFile>
#include <QFileInfo>

namespace layerexport {

namespace {

const QString kUidField = QStringLiteral("UID");

const TGIS_LayerVector* editableVector(TGIS_Layer* layer)
{
    if (!layer || !IsEditableVectorLayerClassName(layer->ClassName()))
        return nullptr;
    return dynamic_cast<const TGIS_LayerVector*>(layer);
}

// The entry of the kernel's format table each target is written as: the
// extension new files get is the entry's first.
QString extensionOf(TGisTarget target)
{
    const char* id = "";
    switch (target) {
    case TGisTarget::Shape: id = "SHP"; break;
    case TGisTarget::Dxf: id = "DXF"; break;
    case TGisTarget::Mif: id = "MIF"; break;
    case TGisTarget::Kml: id = "KML"; break;
    case TGisTarget::Gml: id = "GML"; break;
    }
    return GisFileFormatExtension(QLatin1String(id));
}

// The in-memory copy a writer hands to the storage.
bool makeWorkCopy(TGIS_LayerVector& copy, const TGIS_LayerVector& source, const TExportRun& run, bool keepUid,
                  QString* error)
{
    copy.SetName(source.Name());
    copy.SetCaption(source.Caption());
    copy.SetCS(source.CS());
    copy.SetCodePage(932);
    copy.SetDefaultShapeType(source.DefaultShapeType());
    copy.SetDefaultDimension(source.DefaultDimension());
    copy.ImportStructure(source);
    // The DXF writer draws the labels the layer shows as texts.
    copy.ParamsList().Assign(source.ParamsList());
    const bool copied = run.clip ? run.clip(copy, source, run.query)
                                 : source.ExportLayer(copy, GisWholeWorld(), TGIS_ShapeType::Unknown, run.query);
    if (!copied) {
        if (error)
            *error = source.LastQueryError().isEmpty() ? QStringLiteral("図形をコピーできませんでした")
                                                       : source.LastQueryError();
        return false;
    }
    if (!keepUid)
        copy.DeleteField(kUidField);
    return true;
}

template <class Write>
TExportOutcome forEachLayer(const TExportRun& run, Write&& write)
{
    TExportOutcome outcome;
    if (run.progress)
        run.progress->Show(QStringLiteral("出力中"), QStringLiteral("しばらくお待ちください"));
    const QString message = ExportProgressMessage(run.polygonNumber, run.polygonTotal);
    for (qsizetype i = 0; i < run.tree.size(); ++i) {
        const TExportLayerNode& node = run.tree[i];
        if (!node.Checked)
            continue;
        TGIS_Layer* found = run.lookup ? run.lookup(node.LayerName) : nullptr;
        if (run.progress)
            run.progress->Update(found ? found->Caption() : node.LayerName, message, int(i + 1), int(run.tree.size()));
        const TGIS_LayerVector* source = editableVector(found);
        if (!source)
            continue;
        QString problem;
        QStringList notes;
        if (write(*source, problem, notes)) {
            ++outcome.written;
        } else {
            outcome.ok = false;
            outcome.problems << QStringLiteral("%1: %2").arg(source->Name(), problem);
        }
        for (const QString& note : notes)
            outcome.problems << QStringLiteral("%1: %2").arg(source->Name(), note);
    }
    if (run.progress)
        run.progress->Close();
    return outcome;
}

} // namespace

QString ExportProgressMessage(int number, int total)
{
    return total >= 2 ? QStringLiteral("出力中...(%1/%2)").arg(number).arg(total) : QStringLiteral("出力中...");
}

QString GisTargetFile(TGisTarget target, const QString& folder, const QString& layerName)
{
    const QString safe = SafeFileStem(layerName);
    const QString stem = target == TGisTarget::Shape ? safe : LayerFileBaseName(safe);
    if (stem.isEmpty())
        return {};
    return FileInFolder(folder, stem + extensionOf(target));
}

TExportOutcome ExportLayersToGisFormat(TGisTarget target, const TExportRun& run)
{
    return forEachLayer(run, [&](const TGIS_LayerVector& source, QString& problem, QStringList& notes) {
        const QString path = GisTargetFile(target, run.output, source.Name());
        if (path.isEmpty()) {
            problem = QStringLiteral("ファイル名を作れません");
            return false;
        }
        // The shapefile of a clipped export keeps "UID", as the sheets made from it expect.
        const bool keepUid = target == TGisTarget::Shape && bool(run.clip);
        TGIS_IssueList issues;
        if (target == TGisTarget::Shape && !run.clip && run.query.trimmed().isEmpty()) {
            // The whole layer: written as its copy would be, without making one.
            if (!GisWriteLayer(source, path, issues, 932, {kUidField})) {
                problem = path + QStringLiteral(" ") + GisIssueErrorText(issues);
                return false;
            }
            return true;
        }
        TGIS_LayerVector copy;
        if (!makeWorkCopy(copy, source, run, keepUid, &problem))
            return false;
        const bool written = GisWriteLayer(copy, path, issues);
        // What the file holds otherwise than the layer (a field name the format cannot spell) is said once.
        for (const TGIS_Issue& i : issues)
            if (i.TellUser && i.Severity == TGIS_IssueSeverity::Warning && !notes.contains(i.Message))
                notes << i.Message;
        if (!written) {
            problem = path + QStringLiteral(" ") + GisIssueErrorText(issues);
            return false;
        }
        return true;
    });
}

TExportOutcome ExportLayersToVRX(const TExportRun& run, bool reverseXY, int epsg, int mode)
{
    if (QFileInfo::exists(run.output) && !QFile::remove(run.output)) {
        TExportOutcome failed;
        failed.ok = false;
        failed.problems << QStringLiteral("%1 を置き換えられません").arg(run.output);
        return failed;
    }
    const int code = mode == 0 ? 0 : epsg;
    return forEachLayer(run, [&](const TGIS_LayerVector& source, QString& problem, QStringList&) {
        const TGIS_LayerVector* layer = &source;
        TGIS_LayerVector clipped;
        if (run.clip) {
            if (!makeWorkCopy(clipped, source, run, true, &problem))
                return false;
            layer = &clipped;
        }
        // The writer tells the user itself when the file cannot be written.
        if (vrx::WriteVRXFile(*layer, run.clip ? QString() : run.query, run.output, mode, code, reverseXY,
                              vrx::VrxWriteOptions{}) != 0) {
            problem = QStringLiteral("VRXの作成に失敗!");
            return false;
        }
        return true;
    });
}

} // namespace layerexport
