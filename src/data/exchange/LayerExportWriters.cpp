/*
 * Writes the checked layers of a TExportRun and attaches a writer to entries of the program's
 * format list. The shapefile, DXF, MIF, KML, GML and VRX exports run through forEachLayer, which
 * finds the layers, drives the progress window and gathers the problems. DM and NIF2 first merge
 * the records of all layers, then write one file, while SQLite and CSV pass the run on to their
 * own exporters. Format options arrive as std::any and are unpacked by type. RegisterExportWriters
 * has to run before a writer is looked up.
 */
#include "data/exchange/LayerExportWriters.h"

#include "data/exchange/AttributeExport.h"
#include "data/exchange/SQLiteExport.h"
#include "data/formats/ConvertTable.h"
#include "data/formats/DMWriter.h"
#include "data/formats/Nif2Writer.h"
#include "data/formats/ProgramFileFormats.h"
#include "data/formats/VrxWriter.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisStorage.h"
#include "platform/dialogs/MessageService.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/LayerDefinitionFiles.h"
#include "shared/SettingsFrm.h"
#include "shared/brevantLib.h"
#include "shared/core/vrlib.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

#include <new>

namespace layerexport {

namespace {

// The field makeWorkCopy deletes unless told to keep it; the direct way in ExportLayersToGisFormat
// leaves out the same field.
const QString kUidField = QStringLiteral("UID");
const QString kShapeId = QStringLiteral("SHP");
const QString kKmlId = QStringLiteral("KML");

// Null for a missing layer, a class name that is not accepted or a failed cast; forEachLayer
// passes over such nodes without a problem text. The const result keeps the writers from changing
// the user's layer.
const TGIS_LayerVector* editableVector(TGIS_Layer* layer)
{
    if (!layer || !IsEditableVectorLayerClassName(layer->ClassName()))
        return nullptr;
    return dynamic_cast<const TGIS_LayerVector*>(layer);
}

// What the file holds otherwise than the layer (a field name the format
// cannot spell, integers written as digits) is said once.
void tellNotes(const TGIS_IssueList& issues, QStringList& notes)
{
    for (const TGIS_Issue& i : issues)
        if (i.TellUser && i.Severity == TGIS_IssueSeverity::Warning && !notes.contains(i.Message))
            notes << i.Message;
}

// The in-memory copy a writer hands to the storage.
bool makeWorkCopy(TGIS_LayerVector& copy, const TGIS_LayerVector& source, const TExportRun& run, bool keepUid,
                  QString* error)
{
    // The fields and the coordinate system are set before any shape is copied, so shapes arrive in
    // a layer that can already hold their attributes. 932 is the Windows code page for Japanese
    // (Shift-JIS).
    copy.SetName(source.Name());
    copy.SetCaption(source.Caption());
    copy.SetCS(source.CS());
    copy.SetCodePage(932);
    copy.SetDefaultShapeType(source.DefaultShapeType());
    copy.SetDefaultDimension(source.DefaultDimension());
    copy.ImportStructure(source);
    // The DXF writer draws the labels the layer shows as texts.
    copy.ParamsList().Assign(source.ParamsList());
    // Both ways apply the query, so a caller must not apply it to the copy again. Without a clip
    // the extent is the whole world and only the query selects.
    const bool copied = run.Clip ? run.Clip(copy, source, run.Query)
                                 : source.ExportLayer(copy, GisWholeWorld(), TGIS_ShapeType::Unknown, run.Query);
    if (!copied) {
        if (error)
            *error = source.LastQueryError().isEmpty() ? QStringLiteral("図形をコピーできませんでした")
                                                       : source.LastQueryError();
        return false;
    }
    // Only the copy loses the field; the source layer is untouched.
    if (!keepUid)
        copy.DeleteField(kUidField);
    return true;
}

// The progress counts the tree's nodes from firstNumber (the VRX file's from 0).
template <class Write>
TExportOutcome forEachLayer(const TExportRun& run, Write&& write, int firstNumber = 1)
{
    // write returns true on success and otherwise says why in problem. Its notes are reported in
    // both cases and do not clear Ok. A layer that fails does not end the loop, so the remaining
    // ones are still written.
    TExportOutcome outcome;
    if (run.Progress)
        run.Progress->Show(QStringLiteral("出力中"), QStringLiteral("しばらくお待ちください"));
    const QString message = ExportProgressMessage(run.PartNumber, run.PartTotal);
    for (qsizetype i = 0; i < run.Layers.size(); ++i) {
        const TExportLayerNode& node = run.Layers[i];
        if (!node.Checked)
            continue;
        TGIS_Layer* found = run.Find ? run.Find(node.LayerName) : nullptr;
        // The position counts all nodes of the tree, unchecked ones too. Of five nodes the third
        // shows as 3 of 5, or as 2 of 5 when firstNumber is 0.
        if (run.Progress)
            run.Progress->Update(found ? found->Caption() : node.LayerName, message, int(i) + firstNumber,
                                 int(run.Layers.size()));
        const TGIS_LayerVector* source = editableVector(found);
        if (!source)
            continue;
        QString problem;
        QStringList notes;
        if (write(*source, problem, notes)) {
            ++outcome.Written;
        } else {
            outcome.Ok = false;
            outcome.Problems << QStringLiteral("%1: %2").arg(source->Name(), problem);
        }
        for (const QString& note : notes)
            outcome.Problems << QStringLiteral("%1: %2").arg(source->Name(), note);
    }
    // The loop has no early return, so the window opened above is closed after failed layers too.
    // Keep it that way when adding checks.
    if (run.Progress)
        run.Progress->Close();
    return outcome;
}

} // namespace

// Part 2 of 5 gives "出力中...(2/5)"; a total below 2 gives the text without a count.
QString ExportProgressMessage(int number, int total)
{
    return total >= 2 ? QStringLiteral("出力中...(%1/%2)").arg(number).arg(total) : QStringLiteral("出力中...");
}

// A shapefile takes the safe layer name as it is; the other formats pass it through
// LayerFileBaseName as well. No dot is added, so the extension must bring its own. An empty result
// means that no name could be made, and the caller has to report it.
QString GisTargetFile(const QString& formatId, const QString& folder, const QString& layerName)
{
    const QString safe = SafeFileStem(layerName);
    const bool shape = formatId.compare(kShapeId, Qt::CaseInsensitive) == 0;
    const QString stem = shape ? safe : LayerFileBaseName(safe);
    const QString extension = GisFileFormatExtension(formatId);
    if (stem.isEmpty() || extension.isEmpty())
        return {};
    return FileInFolder(folder, stem + extension);
}

// Writes one file per layer in one of two ways. A whole layer for a shapefile or KML goes straight
// to the storage; a clip, a query or another format needs a work copy first.
TExportOutcome ExportLayersToGisFormat(const QString& formatId, const TExportRun& run)
{
    const bool shape = formatId.compare(kShapeId, Qt::CaseInsensitive) == 0;
    return forEachLayer(run, [&](const TGIS_LayerVector& source, QString& problem, QStringList& notes) {
        const QString path = GisTargetFile(formatId, run.Target, source.Name());
        if (path.isEmpty()) {
            problem = QStringLiteral("ファイル名を作れません");
            return false;
        }
        // The shapefile of a clipped export keeps "UID", as the sheets made from it expect.
        const bool keepUid = shape && bool(run.Clip);
        TGIS_IssueList issues;
        // The whole layer as a shapefile or KML: written as its copy would be, without making one.
        const bool whole = !run.Clip && run.Query.trimmed().isEmpty();
        if (whole && (shape || formatId.compare(kKmlId, Qt::CaseInsensitive) == 0)) {
            // The last two arguments do what makeWorkCopy does to a copy: code page 932 and no
            // "UID". Change both places together. keepUid cannot be true here, since it needs a
            // clip.
            const bool written = GisWriteLayer(source, path, issues, 932, {kUidField});
            if (!shape)
                tellNotes(issues, notes);
            if (!written) {
                problem = path + QStringLiteral(" ") + GisIssueErrorText(issues);
                return false;
            }
            return true;
        }
        // Lives for one layer only, so the copies of several layers are not in memory together.
        TGIS_LayerVector copy;
        if (!makeWorkCopy(copy, source, run, keepUid, &problem))
            return false;
        // The copy already has its code page and its final fields, so neither is passed here.
        const bool written = GisWriteLayer(copy, path, issues);
        tellNotes(issues, notes);
        if (!written) {
            problem = path + QStringLiteral(" ") + GisIssueErrorText(issues);
            return false;
        }
        return true;
    });
}

TExportOutcome ExportLayersToVRX(const TExportRun& run, bool reverseXY, int epsg, int mode,
                                 const vrx::VrxWriteOptions& write)
{
    // The layers are appended to one file, so an existing file must go first or its old content
    // would stay in front of the new layers. If it cannot be removed, the export ends before the
    // progress window opens.
    if (QFileInfo::exists(run.Target) && !QFile::remove(run.Target)) {
        TExportOutcome failed;
        failed.Ok = false;
        failed.Problems << QStringLiteral("%1 を置き換えられません").arg(run.Target);
        return failed;
    }
    // Mode 0 ignores the chosen code: 2451 is passed as 0 in mode 0 and as 2451 in the other
    // modes.
    const int code = mode == 0 ? 0 : epsg;
    return forEachLayer(run, [&](const TGIS_LayerVector& source, QString& problem, QStringList&) {
        const TGIS_LayerVector* layer = &source;
        // Declared outside the branch because layer may point to it until the write is done.
        // Without a clip no copy is made and the source is written directly.
        TGIS_LayerVector clipped;
        if (run.Clip) {
            if (!makeWorkCopy(clipped, source, run, true, &problem))
                return false;
            layer = &clipped;
        }
        // The user is told at once why the file cannot be written.
        QString failure;
        // A clipped copy was filtered while it was made, so it goes with an empty query; the
        // source itself still needs run.Query. A result other than 0 is a failure.
        if (vrx::WriteVRXFile(*layer, run.Clip ? QString() : run.Query, run.Target, mode, code, reverseXY, write,
                              vrx::VrxFileMode::Append, &failure) != 0) {
            platform::showError(failure);
            problem = QStringLiteral("VRXの作成に失敗!");
            return false;
        }
        return true;
    }, 0);
}

namespace {

// The pointer form of any_cast gives null where the value form would throw, so empty options or
// options of another type become the defaults. The type must be exactly the one the format's
// packer in LayerExportLogic.cpp stored, as a mismatch raises no error.
template <class Options>
Options optionsOf(const TExportRun& run)
{
    const Options* o = std::any_cast<Options>(&run.Options);
    return o ? *o : Options{};
}

// The DM and NIF2 formats: the conversion step over the checked layers, then the writer.
TExportOutcome exportByTable(const TExportRun& run, const TConvertTableExportOptions& in, bool nif2)
{
    // The table and the header are checked and loaded before any layer is touched. Each failure
    // returns a Warning, which makes RunLayerExport stop.
    TExportOutcome d;
    if (!QFileInfo::exists(in.convertTable)) {
        d.Warning = QStringLiteral("変換テーブルが見つかりません");
        return d;
    }
    if (!QFileInfo::exists(in.cvhFile)) {
        d.Warning = QStringLiteral("変換ヘッダが見つかりません");
        return d;
    }
    // Collects the table rows and the records of all layers. The writer gets it as one set, so the
    // output is one file and not one per layer.
    cnv::TExportWork work;
    cnv::TCvhList cvh;
    if (cnv::LoadConvertTable(work.rows, in.convertTable) < 0) {
        d.Warning = QStringLiteral("変換テーブルが見つかりません");
        return d;
    }
    // The header file was found above, so a failure here means it could not be read; the flag has
    // the warning shown as an error.
    if (cnv::LoadCvhFile(cvh, in.cvhFile) < 0) {
        d.Warning = cnv::CvhOpenErrorMessage(in.cvhFile);
        d.WarningIsError = true;
        return d;
    }
    // Uses the lookup from the options, because the conversion takes a TGIS_LayerVector where
    // run.Find gives a plain TGIS_Layer. An empty name or a missing lookup gives null, and the
    // node is skipped.
    const auto vectorLayer = [&in](const QString& name) -> TGIS_LayerVector* {
        return in.vectorLayer && !name.isEmpty() ? in.vectorLayer(name) : nullptr;
    };
    // Room for every record at once (what no record takes is address space only).
    qsizetype bound = 0;
    // Adds up the limits of the checked layers: 100 and 250 records reserve 350, so the list need
    // not be moved while it fills.
    for (const TExportLayerNode& node : run.Layers)
        if (const TGIS_LayerVector* source = node.Checked ? vectorLayer(node.LayerName) : nullptr)
            bound += cnv::ExportRecordBound(*source);
    try {
        work.records.reserve(size_t(bound));
    } catch (const std::bad_alloc&) {
        // The list then grows as records come.
    }
    // The conversion step has a progress window of its own, then the writer's.
    const QString analysing = QStringLiteral("解析とマージ処理をしています");
    if (run.Progress)
        run.Progress->Show(analysing, QStringLiteral("しばらくお待ちください"));
    const QString analysingMessage = run.PartTotal >= 2 ? analysing + QStringLiteral("...(%1/%2)").arg(run.PartNumber).arg(run.PartTotal)
                                                        : analysing + QStringLiteral("...");
    for (qsizetype i = 0; i < run.Layers.size(); ++i) {
        const TExportLayerNode& node = run.Layers[i];
        if (!node.Checked)
            continue;
        TGIS_LayerVector* source = vectorLayer(node.LayerName);
        if (!source)
            continue;
        // Positions start at 0, so the maximum is the size less one: of five nodes the last shows
        // 4 of 4. max keeps it at 1 for a single node, where it would be 0.
        if (run.Progress)
            run.Progress->Update(source->Caption(), analysingMessage, int(i), std::max(1, int(run.Layers.size()) - 1));
        QString error;
        bool done;
        if (run.Clip) {
            // The clipped shapes in memory; their rows are found by the exported layer's name.
            TGIS_LayerVector copy;
            copy.SetName(source->Name());
            copy.ImportStructure(*source);
            // A layer read from a DM sheet keeps the sheet's own records for the writer.
            copy.SetSourceRecords(source->SourceRecords());
            // The clip has already applied the query, so the conversion gets an empty one. When
            // the clip fails, && keeps its incomplete copy from being converted.
            done = run.Clip(copy, *source, run.Query) && cnv::ExportByConvertTable(work, copy, source->Name(), {}, &error);
        } else {
            done = cnv::ExportByConvertTable(work, *source, source->Name(), run.Query, &error);
        }
        // A failed layer clears Ok, but the loop goes on and the writer still runs with the
        // records in work.
        if (!done) {
            d.Ok = false;
            d.Problems << QStringLiteral("%1: %2").arg(source->Name(), error);
        }
    }
    if (run.Progress)
        run.Progress->Close();
    // Layers without a table row are named in the summary but do not count as a failure.
    for (const QString& name : work.layersWithoutRow)
        d.Problems << QStringLiteral("%1: 変換テーブルに行がないため出力しませんでした").arg(name);
    if (nif2) {
        nif2::Nif2WriteResult r;
        if (!nif2::ExportNIF2(MakeUniqueFileName(run.Target, QStringLiteral("nig"), GisFileFormatExtension(QStringLiteral("NIF2"))),
                              work, 10, cvh, &r, run.Progress)) {
            d.Ok = false;
            d.Problems << r.error;
        }
        // Reported whether or not the file was written, and without clearing Ok.
        if (r.unmatchedTexts > 0)
            d.Problems << nif2::Nif2UnmatchedTextMessage(r.unmatchedTexts);
        return d;
    }
    dm::DMWriteResult r;
    // The target is a folder, and the file name is made here. It is kept because the writer's
    // problems are listed under it.
    const QString path = MakeUniqueFileName(run.Target, QStringLiteral("dm"), GisFileFormatExtension(QStringLiteral("DM")));
    if (!dm::ExportDM(path, work, in.dmhFile, in.extendedDm, cvh, &r, run.Progress)) {
        d.Ok = false;
        d.Problems << r.error;
    }
    for (const QString& p : r.problems)
        d.Problems << QFileInfo(path).fileName() + QStringLiteral(": ") + p;
    return d;
}

// The exporter walks the layers itself and returns 0 for success. Only that code is taken over, so
// a failure clears Ok without adding a problem text.
TExportOutcome exportToSQLite(const TExportRun& run)
{
    const auto o = optionsOf<TSQLiteExportOptions>(run);
    TExportOutcome d;
    d.Ok = ExportLayersToSQLite(run.Target, run.Clip, run.Query, run.Find, run.Layers, o.specialFields, run.PartNumber,
                                run.PartTotal, run.Progress) == 0;
    return d;
}

// The exporter takes the combo positions as digit strings and the switches as 1 or 0. The UID
// switch is reversed: position 0 passes 1, and any other position passes 0.
TExportOutcome exportAttributes(const TExportRun& run)
{
    const auto o = optionsOf<TAttributeExportOptions>(run);
    TExportOutcome d;
    d.Ok = ExportLayersAttributes(run.Target, run.Clip, run.Query, run.Find, run.Layers, o.csv.delimiter,
                                  QString::number(o.csv.quotation), QString::number(o.csv.fieldNames),
                                  QString::number(o.csv.geometry), QString::number(o.csv.gisHeader), run.PartNumber,
                                  run.PartTotal, o.utf8 ? 1 : 0, o.csv.uid == 0 ? 1 : 0, run.Progress) == 0;
    return d;
}

} // namespace

// Runs once, guarded by a plain static flag, which suffices on the UI thread. The program's
// formats are registered first, so the entries are there when the writers are attached. No writer
// is attached here for "MDB".
void RegisterExportWriters()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterProgramFileFormats();
    for (const char* id : {"SHP", "DXF", "MIF", "KML", "GML"}) {
        // Each writer captures its own copy of the id, because the loop variable is gone by the
        // time the writer is called.
        const QString formatId = QLatin1String(id);
        GisSetFileFormatWriter(formatId, [formatId](const TExportRun& run) { return ExportLayersToGisFormat(formatId, run); });
    }
    GisSetFileFormatWriter(QStringLiteral("VRX"), [](const TExportRun& run) {
        const auto o = optionsOf<TVrxExportOptions>(run);
        return ExportLayersToVRX(run, o.reverseXY, o.epsg, o.mode, o.write);
    });
    GisSetFileFormatWriter(QStringLiteral("NATIVE"), exportToSQLite);
    // DM and NIF2 share the conversion step; the last argument picks the writer that follows it.
    GisSetFileFormatWriter(QStringLiteral("DM"), [](const TExportRun& run) {
        return exportByTable(run, optionsOf<TConvertTableExportOptions>(run), false);
    });
    GisSetFileFormatWriter(QStringLiteral("NIF2"), [](const TExportRun& run) {
        return exportByTable(run, optionsOf<TConvertTableExportOptions>(run), true);
    });
    GisSetFileFormatWriter(QStringLiteral("CSV"), exportAttributes);
}

// The settings form and each of its controls may be missing; whatever is missing leaves its
// default in place. When the name box exists, its text replaces "NODE1" even if it is empty.
vrx::VrxWriteOptions VrxWriteOptionsFromSettings()
{
    vrx::VrxWriteOptions o;
    o.cellNameOrFieldName = QStringLiteral("NODE1");
    if (!frmSettings)
        return o;
    if (frmSettings->editVrxKetasu)
        o.digits = frmSettings->editVrxKetasu->text();
    // Index 1 means text; any other index, also one for no selection, means cell.
    if (frmSettings->radiogrpVrxExportPointType)
        o.pointType = frmSettings->radiogrpVrxExportPointType->itemIndex() == 1 ? vrx::VrxPointType::Text
                                                                                 : vrx::VrxPointType::Cell;
    if (frmSettings->editVrxCellnameOrFieldName)
        o.cellNameOrFieldName = frmSettings->editVrxCellnameOrFieldName->text();
    return o;
}

} // namespace layerexport
