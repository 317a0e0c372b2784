/*
 * Turns one TLayerExportInput into calls of the format writers. Each row of kFormats ties a format
 * number to its list text, its entry in the program's format list, the packer of its writer
 * options and its dialog panels. RunLayerExport settles the clip ring from the extent mode, then
 * calls exportLayers once, or once per polygon; that checks the output path, fills a TExportRun
 * and hands it to the writer. Every call returns a Dispatch, which is folded into the single
 * result, and a warning in it ends the run.
 */
#include "data/exchange/LayerExportLogic.h"

#include "data/exchange/LayerExportWriters.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/access/AccessDb.h"
#include "shared/brevantLib.h"

#include <QDir>
#include <QFileInfo>

#include <any>

namespace layerexport {

namespace {

// The options a format's writer reads (TExportRun::Options) from the dialog's panels.
using TOptionsOf = std::any (*)(const TLayerExportInput& in);

// One format of the dialog. A new format needs a row here, a TExportFormat value equal to its
// place in the table, and a writer registered under the id in file. Its options function must pack
// exactly the type that writer unpacks.
struct TFormatRow {
    TExportFormat format;
    const char* name; // as the format list shows it
    // The entry of the program's format list (GisFileFormats()) the output is
    // a file of: its extension, whether the program writes it at all, and its writer.
    const char* file;
    // Decides how TLayerExportInput::output is read: as a file path for CheckOutputExtension when
    // true, as a base folder for PrepareOutputFolder when false.
    bool singleFile;      // the output is one file (else a folder of files)
    TOptionsOf options;   // null: the writer has no options of its own
    TExportPanels panels;
};

// Null for a missing viewer, an empty name or a negative result of FindVectorLayer, so callers
// have one pointer to test.
TGIS_LayerVector* vectorLayer(TGIS_ViewerWnd* viewer, const QString& name)
{
    if (!viewer || name.isEmpty())
        return nullptr;
    TGIS_LayerVector* layer = nullptr;
    return FindVectorLayer(layer, *viewer, name) >= 0 ? layer : nullptr;
}

// The values are given by position, so their order must follow the members of TVrxExportOptions.
// The EPSG code is cut out of the combo text here: "9:2451:..." becomes 2451.
std::any vrxOptions(const TLayerExportInput& in)
{
    return TVrxExportOptions{in.reverseXY, EpsgOfEntry(in.epsgEntry), in.vrxConvertType, in.vrxWrite};
}

std::any sqliteOptions(const TLayerExportInput& in)
{
    return TSQLiteExportOptions{in.specialFields};
}

// The lookup captures the viewer pointer and not the input reference, so it does not depend on in
// outliving this call. The extended flag matters to the DM writer alone; for NIF2 it is false and
// not read.
std::any tableOptions(const TLayerExportInput& in)
{
    TGIS_ViewerWnd* viewer = in.viewer;
    return TConvertTableExportOptions{in.convertTable, in.cvhFile, in.dmhFile, in.format == FormatDmExtended,
                                      [viewer](const QString& name) { return vectorLayer(viewer, name); }};
}

// Both CSV formats share one writer, and only the UTF-8 flag tells them apart.
std::any csvOptions(const TLayerExportInput& in)
{
    return TAttributeExportOptions{in.csv, in.format == FormatCsvUtf8};
}

// The format list, in its order (a row's place is its TExportFormat value).
const TFormatRow kFormats[] = {
    {FormatShape, "ESRI Shape File(*.shp)", "SHP", false, nullptr, {}},
    {FormatVrx, "Pelmora Vrx(*.vrx)", "VRX", true, vrxOptions, {.vrx = true}},
    {FormatAccess, "Access(*.mdb)", "MDB", false, nullptr, {}},
    {FormatSQLite, "SQLite(*.sqlite)", "NATIVE", false, sqliteOptions, {.specialFields = true}},
    {FormatDxf, "AutoCAD DXF(*.dxf)", "DXF", false, nullptr, {}},
    {FormatMif, "MapInfo MIF(*.mif)", "MIF", false, nullptr, {}},
    {FormatKml, "Google KML(*.kml)", "KML", false, nullptr, {}},
    {FormatGml, "CityGML(*.gml)", "GML", false, nullptr, {}},
    {FormatGeoMedia, "GeoMedia(*.mdb)", "MDB", false, nullptr, {.specialFields = true}},
    {FormatNif2, "NIGMAS NIF2(*.dat)", "NIF2", false, tableOptions, {.convertTable = true}},
    {FormatDmOld, "旧DMフォーマット(*.dm)", "DM", false, tableOptions, {.dmHeader = true, .convertTable = true}},
    {FormatDmExtended, "拡張DMフォーマット(*.dm)", "DM", false, tableOptions, {.dmHeader = true, .convertTable = true}},
    {FormatCsvSjis, "属性の内容を出力(*.csv SHIFT-JIS)", "CSV", false, csvOptions, {.csv = true}},
    {FormatCsvUtf8, "属性の内容を出力(*.csv UTF-8)", "CSV", false, csvOptions, {.csv = true}},
};

// Registration comes first because it attaches the writers that exportLayers looks for in the
// entry. After the first call it returns at once.
const TGIS_FileFormat* fileFormatOf(const TFormatRow& row)
{
    RegisterExportWriters();
    return GisFileFormatById(QLatin1String(row.file));
}

// Compares the format value instead of indexing, so a number outside the list, such as -1, gives
// null and not a read past the table.
const TFormatRow* formatRow(int format)
{
    for (const TFormatRow& row : kFormats)
        if (row.format == format)
            return &row;
    return nullptr;
}

} // namespace

// A position in this list equals the TExportFormat value only while the table keeps its order:
// index 9 is NIF2.
QStringList ExportFormatNames()
{
    QStringList names;
    for (const TFormatRow& row : kFormats)
        names << QString::fromUtf8(row.name);
    return names;
}

// The texts stand in the order of TExtentMode, so a position can serve as the mode: entry 3 is
// ExtentPerPolygon.
QStringList ExtentModeNames()
{
    return {QStringLiteral("全体"), QStringLiteral("現在画面で表示されている範囲"), QStringLiteral("指定のレイヤーで作成する"),
            QStringLiteral("指定レイヤーのフィールド名を使ってフォルダ分け作成する"),
            QStringLiteral("現在選択されているポリゴンの範囲")};
}

// EpsgOfEntry reads the code back from these texts, so it must stay between the first and second
// colon. For zones 1 to 19 the code is 2442 plus the zone, so 9 has 2451; the last entry does not
// follow this.
QStringList EpsgEntries()
{
    return {
        QStringLiteral("1:2443:長崎県、鹿児島県の一部"),
        QStringLiteral("2:2444:福岡県、佐賀県、熊本県、大分県、宮崎県、鹿児島県の一部"),
        QStringLiteral("3:2445:山口県、島根県、広島県"),
        QStringLiteral("4:2446:香川県、愛媛県、徳島県、高知県"),
        QStringLiteral("5:2447:兵庫県、鳥取県、岡山県"),
        QStringLiteral("6:2448:京都府、大阪府、福井県、滋賀県、三重県、奈良県、和歌山県"),
        QStringLiteral("7:2449:石川県、富山県、岐阜県、愛知県"),
        QStringLiteral("8:2450:新潟県、長野県、山梨県、静岡県"),
        QStringLiteral("9:2451:東京都の一部、福島県、栃木県、茨城県、埼玉県、千葉県、群馬県、神奈川県"),
        QStringLiteral("10:2452:青森県、秋田県、山形県、岩手県、宮城県"),
        QStringLiteral("11:2453:北海道の一部"),
        QStringLiteral("12:2454:北海道の一部"),
        QStringLiteral("13:2455:北海道の一部"),
        QStringLiteral("14:2456:東京都の一部"),
        QStringLiteral("15:2457:沖縄県の一部"),
        QStringLiteral("16:2458:沖縄県の一部"),
        QStringLiteral("17:2459:沖縄県の一部"),
        QStringLiteral("18:2460:東京都の一部"),
        QStringLiteral("19:2461:東京都の一部"),
        QStringLiteral("100:32653:その他"),
    };
}

int EpsgOfEntry(const QString& entry)
{
    const QStringList parts = entry.split(QLatin1Char(':'));
    if (parts.size() < 2)
        return 0;
    bool ok = false;
    const int code = parts[1].trimmed().toInt(&ok);
    return ok ? code : 0;
}

// Takes what follows the first "(" and drops the closing bracket: "道路(road)" gives "road".
QString LayerNameOfDisplay(const QString& text)
{
    const qsizetype open = text.indexOf(QLatin1Char('('));
    if (open < 0)
        return text;
    QString name = text.mid(open + 1);
    name.remove(QLatin1Char(')'));
    return name;
}

TExportPanels ExportPanelsFor(int format)
{
    const TFormatRow* row = formatRow(format);
    return row ? row->panels : TExportPanels{};
}

// Without a subName the base is used as it is and nothing is created. With one, each call makes a
// new folder, so its files do not mix with those of an earlier export. folder is set only on
// success.
int PrepareOutputFolder(const QString& base, const QString& subName, QString& folder, QString* warning)
{
    if (subName.isEmpty()) {
        if (base.isEmpty() || !QFileInfo(base).isDir()) {
            if (warning)
                *warning = QStringLiteral("指定されているフォルダ名が見つかりません");
            return -1;
        }
        folder = base;
        return 0;
    }
    const QString name = SafeFileStem(subName);
    QString candidate = QDir(base).filePath(name);
    // When "A" and "A_1" exist, the loop goes on to "A_2". Polygons that share a name therefore
    // get separate folders.
    for (int n = 1; QFileInfo::exists(candidate); ++n)
        candidate = QDir(base).filePath(QStringLiteral("%1_%2").arg(name).arg(n));
    // mkpath also creates missing parents, so the base need not exist on this way.
    if (!QDir().mkpath(candidate)) {
        if (warning)
            *warning = QStringLiteral("フォルダ(%1)を作成できませんでした").arg(candidate);
        return -1;
    }
    folder = candidate;
    return 0;
}

int CheckOutputExtension(QString& path, const QString& subName, const QString& extension, QString* warning)
{
    if (!subName.isEmpty()) {
        const QFileInfo info(path);
        const QString suffix = info.suffix();
        // The extra 1 takes off the dot: "out.vrx" has 7 characters and a suffix of 3, so left(3)
        // gives "out", and the name "A" makes it "out_A.vrx".
        const QString stem = suffix.isEmpty() ? path : path.left(path.size() - suffix.size() - 1);
        path = stem + QLatin1Char('_') + SafeFileStem(subName) + (suffix.isEmpty() ? QString() : u'.' + suffix);
        return 0;
    }
    // The required extension brings its own dot. A path without a suffix compares as "." and is
    // turned down.
    if (QLatin1Char('.') + QFileInfo(path).suffix().toUpper() != extension.toUpper()) {
        if (warning)
            *warning = QStringLiteral("ファイル拡張子として「") + extension + QStringLiteral("」 を指定してください");
        return -1;
    }
    return 0;
}

QList<TGIS_Point> ExtentRing(const TGIS_Extent& e)
{
    return {{e.XMin, e.YMin}, {e.XMin, e.YMax}, {e.XMax, e.YMax}, {e.XMax, e.YMin}, {e.XMin, e.YMin}};
}

// Reads part 0 only, so further parts of the shape do not affect the clip. The number of parts is
// tested first, so an empty shape is not asked for the size of a part it lacks. The single-shape
// extent modes ask for 3 points, as fewer enclose no area.
std::optional<QList<TGIS_Point>> FirstPartRing(const TGIS_Shape& shape, int minPoints)
{
    if (shape.GetNumParts() < 1 || shape.GetPartSize(0) < minPoints)
        return std::nullopt;
    QList<TGIS_Point> ring;
    for (int i = 0; i < shape.GetPartSize(0); ++i)
        ring.append(shape.GetPoint(0, i));
    return ring;
}

namespace {

// What one exportLayers call brings back. When warning is filled, RunLayerExport ignores ok and
// problems.
struct Dispatch {
    QString warning;
    bool warningIsError = false;
    bool ok = true;
    QStringList problems;
};

// Makes at most one writer call, for one ring. subName is empty except in the per-polygon mode,
// where it names the sub-folder or extends the file name. number and total travel to the writer as
// its part numbers.
Dispatch exportLayers(const TLayerExportInput& in, const std::optional<QList<TGIS_Point>>& ring, int total,
                      int number, const QString& subName)
{
    Dispatch d;
    TExportClip clip;
    // Without a ring the clip stays empty, which tells the writers to take whole shapes. The
    // closure holds its own copy of the points.
    if (ring) {
        const QList<TGIS_Point> points = *ring;
        clip = [points](TGIS_LayerVector& target, const TGIS_LayerVector& source, const QString& query) {
            return ExtractShapesInPolygon(target, source, query, points.constData(), int(points.size())) >= 0;
        };
    }
    TGIS_ViewerWnd* viewer = in.viewer;
    const TExportLayerLookup lookup = [viewer](const QString& name) -> TGIS_Layer* {
        return viewer ? viewer->Get(name) : nullptr;
    };
    const auto runFor = [&](const QString& output) {
        TExportRun r;
        r.Target = output;
        r.Clip = clip;
        r.Query = in.query;
        r.Find = lookup;
        r.Layers = in.tree;
        r.PartNumber = number;
        r.PartTotal = total;
        r.Progress = in.progress;
        return r;
    };
    // A writer can return a warning too, for example for a conversion table it cannot find; it
    // then stops the run just as a failed check here does.
    const auto take = [&d](const TExportOutcome& o) {
        d.ok = d.ok && o.Ok;
        d.problems << o.Problems;
        d.warning = o.Warning;
        d.warningIsError = o.WarningIsError;
    };

    const TFormatRow* row = formatRow(in.format);
    const TGIS_FileFormat* file = row ? fileFormatOf(*row) : nullptr;
    // Tested before the output path, so a refused format creates no folder. Access and GeoMedia
    // share the entry "MDB" and are treated alike.
    if (file && (!file->CanWrite || !file->Write)) {
        // Access files: the program reads them only.
        d.warning = platform::accessWriteRefusal();
        return d;
    }
    const auto jobFor = [&](const QString& output) {
        TExportRun r = runFor(output);
        if (row->options)
            r.Options = row->options(in);
        return r;
    };
    if (row && row->singleFile) {
        // Works on a copy, so each polygon starts from the user's path: "out_A.vrx" is followed by
        // "out_B.vrx", not by "out_A_B.vrx".
        QString path = in.output;
        if (CheckOutputExtension(path, subName, file->Extensions.first().toUpper(), &d.warning) < 0)
            return d;
        take(file->Write(jobFor(path)));
        return d;
    }
    QString folder;
    if (PrepareOutputFolder(in.output, subName, folder, &d.warning) < 0)
        return d;
    if (!row || !file) {
        d.warning = QStringLiteral("出力フォーマットを選択してください");
        return d;
    }
    take(file->Write(jobFor(folder)));
    return d;
}

} // namespace

TLayerExportResult RunLayerExport(const TLayerExportInput& in)
{
    TLayerExportResult result;
    std::optional<QList<TGIS_Point>> ring;
    const QString extentName = LayerNameOfDisplay(in.extentLayer);
    // Folds one Dispatch into the result and tells whether to go on. After a warning, started and
    // the problems of parts already written stay as they are. A failed layer only clears ok, so
    // the next part still runs.
    const auto finish = [&result](const Dispatch& d) {
        if (!d.warning.isEmpty()) {
            result.warning = d.warning;
            result.warningIsError = d.warningIsError;
            return false;
        }
        result.started = true;
        result.ok = result.ok && d.ok;
        result.problems << d.problems;
        return true;
    };
    result.ok = true;
    switch (in.extentMode) {
    case ExtentWhole: break;
    case ExtentVisible:
        if (in.viewer)
            ring = ExtentRing(in.viewer->VisibleExtent());
        break;
    case ExtentLayerShape:
    case ExtentPerPolygon: {
        TGIS_LayerVector* layer = vectorLayer(in.viewer, extentName);
        if (!layer) {
            result.ok = false;
            result.warning = QStringLiteral("対象のレイヤーを選択してください");
            return result;
        }
        if (in.extentMode == ExtentLayerShape) {
            // One shape, the one whose UID GetLastUid returns, supplies the ring; the layer's
            // other shapes play no part.
            const TGIS_Shape* shape = layer->GetShape(layer->GetLastUid());
            ring = shape ? FirstPartRing(*shape, 3) : std::nullopt;
            if (!ring) {
                result.ok = false;
                result.warning = QStringLiteral("選択されている図形では範囲構成が作れませんでした");
                return result;
            }
            break;
        }
        // One export per polygon (or line) of the layer that meets the query.
        TGIS_LayerLoop counting = layer->Loop(GisWholeWorld(), in.query);
        // The query is checked through the loop before anything is written. The same query later
        // filters the exported shapes as TExportRun::Query.
        if (!counting.IsValid()) {
            result.ok = false;
            result.warning = counting.Error();
            return result;
        }
        struct Part {
            QList<TGIS_Point> ring;
            int number;
            QString name;
        };
        // All parts are collected before the first export, because each one is passed the final
        // total.
        std::vector<Part> parts;
        int total = 0;
        for (TGIS_Shape* shape : counting) {
            // Counted before the skips below, so part numbers can have gaps: of five shapes with a
            // point in second place, the parts are 1, 3, 4 and 5 of 5.
            ++total;
            const TGIS_ShapeType t = shape->ShapeType();
            if (t != TGIS_ShapeType::Polygon && t != TGIS_ShapeType::Arc)
                continue;
            const auto r = FirstPartRing(*shape);
            if (!r)
                continue;
            // The UID replaces a name of which nothing is left, because an empty subName would
            // make exportLayers write to the base output itself.
            QString name = SafeFileStem(shape->GetFieldAsText(in.folderNameField));
            if (name.isEmpty())
                name = QString::number(shape->Uid());
            parts.push_back({*r, total, name});
        }
        for (const Part& p : parts)
            if (!finish(exportLayers(in, p.ring, total, p.number, p.name)))
                break;
        // finish leaves ok unchanged on a warning, so it is cleared here.
        result.ok = result.ok && result.warning.isEmpty();
        return result;
    }
    case ExtentCurrentShape: {
        const TGIS_Shape* shape = in.currentShape ? in.currentShape() : nullptr;
        if (!shape) {
            result.ok = false;
            result.warning = QStringLiteral("図形要素を正しく選択して実行してください");
            return result;
        }
        ring = FirstPartRing(*shape, 3);
        if (!ring) {
            result.ok = false;
            result.warning = QStringLiteral("選択されている図形では範囲構成が作れませんでした");
            return result;
        }
        break;
    }
    default: break;
    }
    // Part 1 of 1 with no subName: the output is used as the user gave it, and the progress text
    // shows no count.
    if (!finish(exportLayers(in, ring, 1, 1, QString())))
        result.ok = false;
    return result;
}

} // namespace layerexport
