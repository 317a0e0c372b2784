/*
 * Reads the spatial table names of a SQLite database, writes one layer definition file per table
 * and opens each through OGR in the viewer. The names are collected first, inside a block that
 * ends the connection's lifetime before OGR turns to the same database. A table that cannot be
 * written or opened is reported and skipped, so the others still load.
 */
#include "shared/tatukGDALSQLITELib.h"

#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerDefinition.h"
#include "kernel/GisLayerOGR.h"
#include "kernel/GisParams.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/LayerDefinitionFiles.h"
#include "shared/SettingsFrm.h"
#include "shared/brevantLib.h"
#include "shared/fdsqlite.h"
#include "shared/progressFrm.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

namespace {

// A table name as a file name that stays inside the database's folder.
QString safeFileStem(const QString& table)
{
    // "a/b:c" becomes "a_b_c" and ".." becomes "_.". Different tables can end up with the same
    // stem; definitionFileFor tells them apart.
    QString s;
    s.reserve(table.size());
    for (const QChar c : table) {
        const bool bad = c.unicode() < 0x20 || c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' ||
                         c == u'"' || c == u'<' || c == u'>' || c == u'|';
        s += bad ? QChar(u'_') : c;
    }
    // No hidden files and no "." or "..": a leading dot becomes "_".
    if (s.startsWith(u'.'))
        s[0] = u'_';
    // Without this, an empty or blank table name would give a file name with nothing but the
    // extension.
    if (s.trimmed().isEmpty())
        s = QStringLiteral("_");
    return s;
}

// True when the file is our OGR definition of that table of that database:
// the only kind of file we may write over.
bool isSameOgrDefinition(const QString& file, const QString& table, const QString& database)
{
    // A file that does not load as a definition counts as foreign, so it is kept and another name
    // is tried.
    const auto def = TGIS_LayerDefinition::FromFile(file);
    if (!def)
        return false;
    if (def->Storage().compare(QLatin1String("OGR"), Qt::CaseInsensitive) != 0 || def->Layer() != table)
        return false;
    // Canonical paths resolve links and ".." parts, so two spellings of the same database path
    // compare equal.
    const QString data = def->DataFile();
    return !data.isEmpty() && QFileInfo(data).canonicalFilePath() == QFileInfo(database).canonicalFilePath();
}

// Tries stem.ttkls, then stem_1.ttkls, stem_2.ttkls and so on, until a name is free or already
// holds this table's definition. Opening a database again therefore reuses its files. With tables
// "a/b" and "a:b", the first takes a_b.ttkls; the second finds another table in it and takes
// a_b_1.ttkls.
QString definitionFileFor(const QString& folder, const QString& table, const QString& database)
{
    const QString stem = safeFileStem(table);
    QString candidate = QDir(folder).filePath(stem + QStringLiteral(".ttkls"));
    for (int n = 1; QFileInfo::exists(candidate) && !isSameOgrDefinition(candidate, table, database); ++n)
        candidate = QDir(folder).filePath(QStringLiteral("%1_%2.ttkls").arg(stem).arg(n));
    return candidate;
}

} // namespace

void ApplyDefaultLayerLook(TGIS_LayerVector& layer)
{
    TGIS_ParamsSectionVector& p = layer.Params();
    // Stays empty when the first option or none is selected, or when the colour text does not
    // parse. Line, outline and marker then each draw their own random colour instead of sharing
    // one.
    std::optional<TGIS_Color> fixed;
    if (frmSettings && frmSettings->radiogrpSetShapeColor && frmSettings->radiogrpSetShapeColor->itemIndex() > 0 &&
        frmSettings->editSetShapeColor) {
        int r = 0, g = 0, b = 0;
        if (ParseColorText(r, g, b, frmSettings->editSetShapeColor->text()))
            fixed = GisColorFromRGB(r, g, b);
    }
    p.Line.Color = fixed ? *fixed : RandomColor();
    p.Area.OutlineColor = fixed ? *fixed : RandomColor();
    p.Marker.Color = fixed ? *fixed : RandomColor();
    p.Area.Pattern = TGIS_BrushStyle(GetDefaultPolygonPattern());
    p.Area.OutlineWidth = TGIS_ParamSize::FromInt(1);
    p.Line.ShowLegend = true;
    p.Marker.ShowLegend = true;
    p.Area.ShowLegend = true;
}

int GetVectorLayerTables(QStringList& list, platform::SqliteDatabase& connection)
{
    SqliteQuery query;
    query.connection = &connection;
    if (!SelectAllFD(query, QStringLiteral("vector_layers")))
        return -1;
    const int column = query.fieldIndex(QStringLiteral("table_name"));
    // Names are appended only after this check, so a failure leaves the caller's list as it was.
    if (column < 0)
        return -1;
    for (query.first(); !query.eof(); query.next())
        list.append(query.value(column).toString());
    return 0;
}

int OpenSpatialiteAsLayers(TGIS_ViewerWnd& viewer, const QString& databaseFile)
{
    QStringList tables;
    {
        platform::SqliteDatabase connection;
        // Only an existing file: a failed open must not leave an empty database behind.
        const int rc = OpenSQLiteFD(connection, databaseFile);
        if (rc == -2)
            platform::showWarning(QStringLiteral("SQLITE接続失敗"));
        if (rc != 0)
            return -1;
        // The result can be ignored: a failed query leaves the list empty, which the check below
        // turns into -1.
        GetVectorLayerTables(tables, connection);
    }
    // QString() compares equal to an empty string too, so NULL and empty names both go.
    tables.removeAll(QString());
    if (tables.isEmpty())
        return -1;

    const QFileInfo fi(databaseFile);
    const QString database = fi.absoluteFilePath();
    const QString folder = fi.absolutePath();
    // Only the part before the first dot: "city.2020.sqlite" gives "city". Databases sharing that
    // part share one legend group.
    const QString groupName = fi.fileName().section(u'.', 0, 0);
    if (IndexOfGroup(groupName, viewer) < 0)
        viewer.Hierarchy().CreateGroup(groupName);
    TGIS_HierarchyGroup* group = viewer.Hierarchy().FindGroup(groupName);

    ShowProgress(QString(), QString());
    PlaceProgressForm();
    int opened = 0;
    const int n = int(tables.size());
    for (int i = 0; i < n; ++i) {
        const QString& table = tables.at(i);
        UpdateProgress(QStringLiteral("テーブルを読み込んでいます"), table, i + 1, n);
        const QString definition = definitionFileFor(folder, table, database);
        QString error;
        if (WriteOgrLayerDefinition(definition, table, database, 1, &error) != 0) {
            platform::showWarning(error);
            continue;
        }
        auto layer = std::make_unique<TGIS_LayerOGR>();
        layer->SetName(table);
        layer->SetCaption(table);
        layer->SetPath(definition);
        layer->SetUseRTree(true);
        layer->SetInMemoryRTree(true);
        if (!layer->Open()) {
            platform::showWarning(layer->LastError());
            continue;
        }
        // The look is set before the viewer takes the layer over, so the layer arrives with its
        // final colours.
        ApplyDefaultLayerLook(*layer);
        // Ownership moves to the viewer and the local pointer is empty afterwards, so only the
        // returned pointer may be used.
        TGIS_Layer* added = viewer.Add(std::move(layer));
        if (group)
            group->AddLayer(added->Name());
        ++opened;
    }
    // One redraw after the loop covers all the layers. When every table failed, the result is 0,
    // not -1.
    viewer.InvalidateWholeMap();
    CloseProgress();
    return opened;
}
