/*
 * Turns a database holding several layers into viewer layers: list the names its catalogue gives,
 * describe each name as a layer definition, then open a layer from that definition and add it.
 * SQLite stores and file geodatabases save the definition to disk, while personal geodatabases
 * hand it over inline. Native Access stores and GeoMedia warehouses stop after the listing with a
 * warning. Where a catalogue connection precedes the opening of layers, an inner block closes it
 * first. Once ShowProgress() has run, each way out must pass CloseProgress().
 */
#include "data/stores/DatabaseOpeners.h"

#include "data/exchange/LayerExportCommon.h"
#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerDefinition.h"
#include "kernel/GisLayerOGR.h"
#include "kernel/GisLayerSqlSqlite.h"
#include "kernel/GisParams.h"
#include "kernel/GisStorage.h"
#include "kernel/GisStyleFile.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/access/AccessDb.h"
#include "platform/dialogs/MessageService.h"
#include "platform/sqlite/Sqlite.h"
#include "shared/brevantLib.h"
#include "shared/fdsqlite.h"
#include "shared/progressFrm.h"
#include "shared/tatukGDALSQLITELib.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <functional>

namespace {

const QString kCatalogue = QStringLiteral("ttkGISLayerSQL");
const QString kStyleTable = QStringLiteral("ttkGISStyle");
const QString kAccessLayersRefused = QStringLiteral("Accessデータベースのレイヤーはこの環境では開けません");

// A name that can stand in a definition line and a legend.
bool isWritableName(const QString& name)
{
    if (name.trimmed().isEmpty() || name.contains(u'='))
        return false;
    // Tab, CR, LF and DEL are refused, since the name becomes the value of a single Layer= line; a
    // line feed (0x0A) would begin a new one. Japanese names pass.
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

// The free definition file for the layer in the folder: the safe stem, and
// "_1", "_2", ... past files that are not `ours`.
QString definitionFileFor(const QString& folder, const QString& stem,
                          const std::function<bool(const TGIS_LayerDefinition&)>& ours)
{
    const QString safe = layerexport::SafeFileStem(stem).isEmpty() ? QStringLiteral("_") : layerexport::SafeFileStem(stem);
    // A file that does not parse as a definition counts as foreign, so it is stepped over and not
    // overwritten.
    auto isOurs = [&](const QString& file) {
        const auto def = TGIS_LayerDefinition::FromFile(file);
        return def && ours(*def);
    };
    QString candidate = QDir(folder).filePath(safe + QStringLiteral(".ttkls"));
    // Stops at the first name that is free or already ours. If roads.ttkls belongs to another
    // store and roads_1.ttkls is ours, roads_1.ttkls is returned and rewritten; if roads.ttkls is
    // missing, it is taken even when roads_1.ttkls is ours.
    for (int n = 1; QFileInfo::exists(candidate) && !isOurs(candidate); ++n)
        candidate = QDir(folder).filePath(QStringLiteral("%1_%2.ttkls").arg(safe).arg(n));
    return candidate;
}

bool sameFile(const QString& a, const QString& b)
{
    // canonicalFilePath() resolves links and ".." and is empty for a path that does not exist.
    // Without the isEmpty() test two missing files would count as the same one.
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// The legend group named after the file up to its first ".", made when missing.
TGIS_HierarchyGroup* storeGroup(TGIS_ViewerWnd& viewer, const QString& path)
{
    // city.2020.sqlite gives the group city, so city.2021.sqlite shares it. The comparison below
    // is case-sensitive.
    const QString name = QFileInfo(path).fileName().section(u'.', 0, 0);
    TGIS_HierarchyManager& h = viewer.Hierarchy();
    for (int i = 0; i < h.GroupCount(); ++i)
        if (h.Group(i)->Name() == name)
            return h.Group(i);
    return h.CreateGroup(name);
}

// Read-only look-alike of an ADO connection failure: the file by name, and why.
int tellUnreadableAccess(const QString& path, const QString& reason)
{
    // The 0 ends the chain of openers for callers that pass it on; OpenPersonalGdb() ignores it
    // and returns -1.
    platform::showWarning(QStringLiteral("Accessデータベースを開けませんでした: %1\r%2").arg(path, reason));
    return 0;
}

void keepSpatialIndex(TGIS_LayerVector& layer)
{
    layer.SetUseRTree(true);
    layer.SetInMemoryRTree(true);
}

// Opens the store's layer with its spatial index, gives it the options' look
// and then `style`, and adds it to the viewer and the group; false (told) when
// it does not open.
bool addStoreLayer(TGIS_ViewerWnd& viewer, TGIS_HierarchyGroup* group, std::unique_ptr<TGIS_LayerVector> layer,
                   const std::function<void(TGIS_LayerVector&)>& style = {})
{
    keepSpatialIndex(*layer);
    // On failure the layer is destroyed with its unique_ptr, and the viewer and the group stay
    // untouched.
    if (!layer->Open()) {
        platform::showWarning(layer->LastError());
        return false;
    }
    // The default look goes first so that style can override it.
    ApplyDefaultLayerLook(*layer);
    if (style)
        style(*layer);
    // layer is empty after the move, so the group takes the name from the layer that Add()
    // returns.
    TGIS_Layer* added = viewer.Add(std::move(layer));
    if (group)
        group->AddLayer(added->Name());
    return true;
}

// An Access store whose layers only a Jet engine reads: -1 when the catalogue is
// missing or lists nothing, else one warning and 0 (the chain of openers stops).
int refuseAccessLayers(platform::AccessDatabase& connection, const QString& catalogue,
                       int (*list)(QStringList&, platform::AccessDatabase&))
{
    if (!connection.findTable(catalogue))
        return -1;
    QStringList names;
    // The row count is ignored and the names decide: a catalogue of three rows whose tables are
    // all gone yields no names and -1, and the next opener gets its turn.
    list(names, connection);
    if (names.isEmpty())
        return -1;
    platform::showWarning(kAccessLayersRefused);
    return 0;
}

} // namespace

// ---- Native SQL stores ---------------------------------------------------------------

int ListNativeSqlLayers(QStringList& names, platform::AccessDatabase& connection)
{
    platform::AccessQuery byName;
    byName.orderBy.append({QStringLiteral("NAME"), false});
    platform::AccessRecordset rs = connection.select(kCatalogue, byName);
    if (!rs.isOpen())
        return 0;
    const QStringList tables = connection.tableNames();
    auto hasTable = [&](const QString& t) {
        return std::any_of(tables.begin(), tables.end(),
                           [&](const QString& x) { return x.compare(t, Qt::CaseInsensitive) == 0; });
    };
    int rows = 0;
    while (rs.next()) {
        // Rows are counted before the filter: with ROADS and RIVERS listed but ROADS_GEO alone
        // present, names gets ROADS and the result is 2.
        ++rows;
        const QString name = rs.text(QStringLiteral("NAME"));
        if (!name.isEmpty() && hasTable(name + QStringLiteral("_GEO")))
            names.append(name);
    }
    return rows;
}

int ListNativeSqlLayersFD(QStringList& names, platform::SqliteDatabase& connection)
{
    SqliteQuery query;
    query.connection = &connection;
    if (!SelectAllFD(query, kCatalogue))
        return -1;
    const int column = query.fieldIndex(QStringLiteral("NAME"));
    if (column < 0)
        return -1;
    // Blank names are passed on here; OpenNativeSqlSqlite() drops them with isWritableName().
    for (query.first(); !query.eof(); query.next())
        names.append(query.value(column).toString());
    return 0;
}

int OpenNativeSqlMdb(TGIS_ViewerWnd&, const QString& database)
{
    platform::AccessDatabase connection;
    if (!connection.open(database))
        return tellUnreadableAccess(database, connection.lastError());
    // The store is ours, but its layers live in Access tables.
    return refuseAccessLayers(connection, kCatalogue, &ListNativeSqlLayers);
}

int OpenNativeSqlSqlite(TGIS_ViewerWnd& viewer, const QString& database)
{
    QStringList names;
    bool styles = false;
    {
        // The connection lives in this block alone, so the listing no longer holds the store when
        // the layers open it below.
        platform::SqliteDatabase connection;
        // Never created: a failed open must not leave an empty store behind.
        const int rc = OpenSQLiteFD(connection, database);
        // -1 is passed on quietly so that the next opener can try; other failures are reported and
        // end the chain with 0.
        if (rc == -1)
            return -1;
        if (rc != 0) {
            platform::showWarning(QStringLiteral("SQLITE接続失敗"));
            return 0;
        }
        if (!SQLiteTableExists(connection, kCatalogue))
            return -1;
        ListNativeSqlLayersFD(names, connection);
        styles = SQLiteTableExists(connection, kStyleTable);
    }

    const QFileInfo fi(database);
    const QString store = fi.absoluteFilePath();
    const QString folder = fi.absolutePath();
    TGIS_HierarchyGroup* group = storeGroup(viewer, store);
    // For city.2020.sqlite this is city.2020.ttkls.ttkstyle: completeBaseName() cuts just the last
    // extension, unlike the group name.
    const QString styleFile = QDir(folder).filePath(fi.completeBaseName() + QStringLiteral(".ttkls.ttkstyle"));
    const bool sharedStyle = QFileInfo::exists(styleFile);

    const int n = int(names.size());
    if (n == 0)
        return 0;
    ShowProgress(QString(), QString());
    PlaceProgressForm();
    int opened = 0;
    for (int i = 0; i < n; ++i) {
        const QString& name = names.at(i);
        UpdateProgress(QStringLiteral("テーブルを読み込んでいます"), name, i + 1, n);
        if (!isWritableName(name))
            continue;
        // An existing file is reused if it is a Native definition of this same layer name and its
        // Sqlite entry leads to this store. QDir::filePath() returns absolute entries unchanged,
        // so relative and absolute ones can both be compared.
        const QString definition = definitionFileFor(folder, name, [&](const TGIS_LayerDefinition& d) {
            return d.Storage().compare(QLatin1String("Native"), Qt::CaseInsensitive) == 0 && d.Layer() == name &&
                   d.Has(QStringLiteral("Sqlite")) && sameFile(QDir(folder).filePath(d.Value(QStringLiteral("Sqlite"))), store);
        });
        // Sqlite= holds the bare file name because the definition lies in the store's folder, so
        // the two can be moved together. The two-argument arg() fills both places in one pass, so
        // a layer name containing %2 is left as it is.
        const TGIS_LayerDefinition def = TGIS_LayerDefinition::FromText(
            QStringLiteral("\r\n[TatukGIS Layer]\r\nDialect=SQLITE\r\nENGINEOPTIONS=16\r\nLayer=%1\r\nSqlite=%2\r\n"
                           "Storage=Native\r\n")
                .arg(name, fi.fileName()));
        QString error;
        if (!def.Save(definition, &error)) {
            platform::showWarning(error);
            continue;
        }
        auto layer = std::make_unique<TGIS_LayerSqlSqlite>();
        layer->SetCaption(name);
        layer->SetName(name);
        layer->SetPath(definition);
        if (sharedStyle) {
            layer->SetConfigName(styleFile);
            layer->SetUseConfig(true);
        }
        // The shared style file, then the style the store keeps for the layer.
        const bool added = addStoreLayer(viewer, group, std::move(layer), [&](TGIS_LayerVector& l) {
            TGIS_ParamsList params;
            // Parameters are replaced once the style file was read; a failed read keeps the
            // default look.
            if (sharedStyle && GisReadStyleFile(styleFile, params, nullptr))
                l.ParamsList() = params;
            // The cast is valid because addStoreLayer() hands back the very object created above.
            // Being applied last, the stored style can override the shared one.
            if (styles)
                static_cast<TGIS_LayerSqlSqlite&>(l).ApplyStoredStyle();
        });
        opened += added ? 1 : 0;
    }
    viewer.InvalidateWholeMap();
    CloseProgress();
    return opened;
}

// ---- File geodatabases ----------------------------------------------------------------

int ListFileGdbLayers(QStringList& names, const QString& geodatabase)
{
    TGIS_LayerFGDB probe;
    probe.SetPath(geodatabase);
    const QList<TGIS_AvailableLayer> layers = probe.GetAvailableLayers();
    // An empty list with an error means the folder could not be read; an empty list without one is
    // a geodatabase with no layers and gives 0.
    if (layers.isEmpty() && !probe.LastError().isEmpty())
        return -1;
    // A leading backslash is cut: \roads becomes roads, while base\roads stays whole.
    for (const TGIS_AvailableLayer& a : layers)
        names.append(a.Name.startsWith(u'\\') ? a.Name.mid(1) : a.Name);
    return 0;
}

int WriteFileGdbLayerFile(const QString& definitionFile, const QString& layerName, const QString& geodatabase,
                          int relativeFlag, QString* error)
{
    // cleanPath() drops a trailing slash; without it fileName() of /data/city.gdb/ would be empty.
    const QString path = relativeFlag == 1 ? QFileInfo(QDir::cleanPath(geodatabase)).fileName() : geodatabase;
    const TGIS_LayerDefinition def = TGIS_LayerDefinition::FromText(
        QStringLiteral("\r\n[TatukGIS Layer]\r\nStorage=FileGDB\r\nDialect=FileGDB\r\nLayer=%1\r\nPath=%2\r\n")
            .arg(layerName, path));
    return def.Save(definitionFile, error) ? 0 : -1;
}

int OpenFileGdb(TGIS_ViewerWnd& viewer, const QString& geodatabase)
{
    if (!GisOgrDriverRegistered(QStringLiteral("OpenFileGDB"))) {
        platform::showWarning(QStringLiteral("GDALのOpenFileGDBドライバー\rが揃っていません\r"
                                             "FileGEOのデータを表示するにはこれが必要です。"));
        return -1;
    }
    // For /data/city.gdb/ the cleaned path puts the definitions in /data; with the slash kept,
    // absolutePath() would name the geodatabase folder itself.
    const QString gdb = QFileInfo(QDir::cleanPath(geodatabase)).absoluteFilePath();
    const QString folder = QFileInfo(gdb).absolutePath();
    ShowProgress(QStringLiteral("レイヤーを取得中"), QStringLiteral("しばらくお待ちください"));
    QStringList names;
    ListFileGdbLayers(names, gdb);
    if (names.isEmpty()) {
        CloseProgress();
        platform::showWarning(QStringLiteral("表示できるレイヤーが見つかりませんでした"));
        return 0;
    }
    const int n = int(names.size());
    for (int i = 0; i < n; ++i) {
        const QString& name = names.at(i);
        UpdateProgress(name + QStringLiteral(" を展開中..."), QStringLiteral("しばらくお待ちください"), i + 1, n);
        if (!isWritableName(name))
            continue;
        // The file name loses the backslash, but the definition keeps the full name. If base_roads
        // and base\roads both exist, they share the stem base_roads; the Layer comparison below
        // sees the difference and the second one gets base_roads_1.ttkls.
        QString stem = name;
        stem.replace(u'\\', u'_');
        const QString definition = definitionFileFor(folder, stem, [&](const TGIS_LayerDefinition& d) {
            return d.Storage().compare(QLatin1String("FileGDB"), Qt::CaseInsensitive) == 0 && d.Layer() == name &&
                   sameFile(QDir(folder).filePath(d.Value(QStringLiteral("Path"))), gdb);
        });
        QString error;
        // Flag 1 writes city.gdb alone, which the comparison above resolves against the same
        // folder on the next run.
        if (WriteFileGdbLayerFile(definition, name, gdb, 1, &error) != 0) {
            platform::showWarning(error);
            continue;
        }
        auto layer = std::make_unique<TGIS_LayerFGDB>();
        layer->SetName(name);
        layer->SetCaption(name);
        // 932 is the Japanese Windows code page (Shift_JIS).
        layer->SetCodePage(932);
        layer->SetPath(definition);
        // addStoreLayer() is not used here: these layers join no group and get their own look, an
        // unfilled area set after Open().
        keepSpatialIndex(*layer);
        if (!layer->Open()) {
            platform::showWarning(layer->LastError());
            continue;
        }
        layer->Params().Area.Pattern = TGIS_BrushStyle::Clear;
        viewer.Add(std::move(layer));
    }
    CloseProgress();
    return 0;
}

// ---- Personal geodatabases and GeoMedia warehouses ------------------------------------

namespace {

// The catalogue's names (ordered by the column) that name a table of the file.
int listCatalogue(QStringList& names, platform::AccessDatabase& connection, const QString& table, const QString& column,
                  const QStringList& excluded)
{
    platform::AccessQuery ordered;
    ordered.orderBy.append({column, false});
    platform::AccessRecordset rs = connection.select(table, ordered);
    if (!rs.isOpen())
        return 0;
    int rows = 0;
    while (rs.next()) {
        // Counts every catalogue row, also those the filters below drop, so the result can exceed
        // the number of names added.
        ++rows;
        const QString name = rs.text(column);
        if (name.isEmpty() || excluded.contains(name, Qt::CaseInsensitive))
            continue;
        if (connection.findTable(name))
            names.append(name);
    }
    return rows;
}

} // namespace

int ListPersonalGdbTables(QStringList& names, platform::AccessDatabase& connection)
{
    return listCatalogue(names, connection, QStringLiteral("GDB_GeomColumns"), QStringLiteral("TableName"),
                         {QStringLiteral("GDB_Items")});
}

int ListGeoMediaFeatures(QStringList& names, platform::AccessDatabase& connection)
{
    return listCatalogue(names, connection, QStringLiteral("GFeatures"), QStringLiteral("FeatureName"), {});
}

int OpenPersonalGdb(TGIS_ViewerWnd& viewer, const QString& path)
{
    QStringList names;
    {
        platform::AccessDatabase connection;
        if (!connection.open(path)) {
            tellUnreadableAccess(path, connection.lastError());
            return -1;
        }
        if (!connection.findTable(QStringLiteral("GDB_GeomColumns")))
            return -1;
        // Comes after the last early return of this block, so the -1 exits above have no progress
        // window to close.
        ShowProgress(QStringLiteral("レイヤーを取得中"), QStringLiteral("しばらくお待ちください"));
        PlaceProgressForm();
        ListPersonalGdbTables(names, connection);
    }
    const QString file = QFileInfo(path).absoluteFilePath();
    TGIS_HierarchyGroup* group = storeGroup(viewer, file);
    const int n = int(names.size());
    if (n == 0) {
        CloseProgress();
        return -1;
    }
    const QString ado = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + file;
    int added = 0;
    for (int i = 0; i < n; ++i) {
        const QString& table = names.at(i);
        UpdateProgress(QStringLiteral("テーブルを読み込んでいます"), table, i + 1, n);
        if (!isWritableName(table))
            continue;
        TGIS_LayerDefinition def = TGIS_LayerDefinition::FromText(QStringLiteral("[TatukGIS Layer]"));
        def.SetValue(QStringLiteral("Storage"), QStringLiteral("PersonalGDB"));
        def.SetValue(QStringLiteral("LAYER"), table);
        def.SetValue(QStringLiteral("DIALECT"), QStringLiteral("MSJET"));
        def.SetValue(QStringLiteral("ADO"), ado);
        def.SetValue(QStringLiteral("ENGINEOPTIONS"), QStringLiteral("16"));
        QString error;
        std::unique_ptr<TGIS_LayerVector> layer = GisCreateLayer(table, def.ToInline(), &error);
        // A layer that cannot be created ends the loop, while one that is created but fails to
        // open is reported and skipped by addStoreLayer(). Layers added so far remain and are
        // counted.
        if (!layer) {
            platform::showWarning(error);
            break;
        }
        layer->SetCaption(table);
        layer->SetName(table);
        added += addStoreLayer(viewer, group, std::move(layer)) ? 1 : 0;
    }
    viewer.InvalidateWholeMap();
    CloseProgress();
    return added;
}

int OpenGeoMediaWarehouse(TGIS_ViewerWnd&, const QString& path)
{
    platform::AccessDatabase connection;
    // Unlike in OpenNativeSqlMdb(), a file that cannot be read is passed on without a message.
    if (!connection.open(path))
        return -1;
    return refuseAccessLayers(connection, QStringLiteral("GFeatures"), &ListGeoMediaFeatures);
}
