/*
 * Works on the rows of the search result list, whose column texts (layer name, caption, UID,
 * value) are the only link back to the shapes on the map. Saving, highlighting, hinting and
 * totalling resolve a row the same way: FindVectorLayer finds the layer by name, the UID text is
 * parsed, and the shape or its field values are fetched by that UID. No shape pointer is kept
 * between calls, so a row may outlive its shape and each routine decides for itself what a row
 * that no longer resolves means. Highlighting and its undo share one layer in the viewer, named by
 * SYSTEM_GENERAL_RESULTSERARCH.
 */
#include "app/MainResultList.h"

#include "app/MainView.h"

#include "data/selection/SearchResults.h"
#include "kernel/GisDataSet.h"
#include "kernel/GisLayerVector.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/TextCodec.h"
#include "platform/dialogs/MessageService.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "shared/core/vrlib.h"

#include "kernel/GisStorage.h"

#include <QCollator>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QCursor>
#include <QHash>
#include <QToolTip>
#include <QTreeWidget>

#include <map>
#include <memory>

int CompareSearchResultTexts(const QString& a, const QString& b)
{
    // Built once, at the first call, and shared by all comparisons, since a sort calls this for
    // many pairs of rows. With numeric mode off, "1:500" sorts after "1:1000", because "5" is
    // compared with "1".
    static const QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(false);
        return c;
    }();
    return collator.compare(a, b);
}

// The rows are taken out of the tree, sorted as pointers and put back, so the items themselves
// survive. While they are out, only the local list holds them; an early exit between the two steps
// would lose them.
void SortSearchResults(QTreeWidget& list, int column)
{
    // Taking from index 0 keeps the current order, which the stable sort relies on: sorting by
    // caption and then by layer leaves the rows of one layer ordered by caption.
    QList<QTreeWidgetItem*> rows;
    while (list.topLevelItemCount() > 0)
        rows.append(list.takeTopLevelItem(0));
    std::stable_sort(rows.begin(), rows.end(), [column](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
        return CompareSearchResultTexts(a->text(column), b->text(column)) < 0;
    });
    list.addTopLevelItems(rows);
}

void SetUpSearchResultControls(QComboBox& action, QComboBox& jumpScale, QTreeWidget& list)
{
    // The items are added only to an empty box, so a repeated call does not double them, but it
    // does set the choice and the scale back to their first values.
    if (action.count() == 0)
        action.addItems({QStringLiteral("属性表示"), QStringLiteral("ハイライト&フラッシュ"),
                         QStringLiteral("ジャンプ&ハイライト&フラッシュ")});
    action.setToolTip(QStringLiteral("グリッドをダブルクリックしたときの動作"));
    // The indexes of these three items are the action numbers that RunSearchResultDoubleClick
    // switches on, so their order must not change alone.
    action.setCurrentIndex(2);
    if (jumpScale.count() == 0)
        jumpScale.addItems(PopupMenuScales()); // the scales of the map's pop-up menu
    jumpScale.setCurrentText(QStringLiteral("1:1000"));
    const int widths[] = {50, 70, 30, 80};
    for (int i = 0; i < 4 && i < list.columnCount(); ++i)
        list.setColumnWidth(i, widths[i]);
}

namespace {

enum class SavedKind { Point, Line, Polygon, Other };

// Sorts shape types into the groups that share an output file. Point and MultiPoint count as one
// kind, so a mix of the two does not by itself split the result; a type that maps to Other is left
// out of the save.
SavedKind kindOf(TGIS_ShapeType t)
{
    switch (t) {
    case TGIS_ShapeType::Point:
    case TGIS_ShapeType::MultiPoint: return SavedKind::Point;
    case TGIS_ShapeType::Arc: return SavedKind::Line;
    case TGIS_ShapeType::Polygon: return SavedKind::Polygon;
    default: return SavedKind::Other;
    }
}

QString kindSuffix(SavedKind k)
{
    switch (k) {
    case SavedKind::Point: return QStringLiteral("_point");
    case SavedKind::Line: return QStringLiteral("_line");
    case SavedKind::Polygon: return QStringLiteral("_polygon");
    case SavedKind::Other: break;
    }
    return QString();
}

} // namespace

// Gathers the copies in one in-memory layer per kind first and writes files only after the last
// row, because the file names depend on how many kinds turned up.
bool SaveSearchResults(TGIS_ViewerWnd& viewer, const QTreeWidget& list, const QString& path, QStringList* written,
                       QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // The copies by kind, in the map's system, in row order.
    std::map<SavedKind, std::unique_ptr<TGIS_LayerVector>> byKind;
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = list.topLevelItem(i);
        TGIS_LayerVector* layer = nullptr;
        if (FindVectorLayer(layer, viewer, row->text(0)) < 0 || !layer)
            continue;
        bool ok = false;
        const TGIS_Uid uid = row->text(2).trimmed().toLongLong(&ok);
        // A text that is no number, or a UID of 0 or less, is never looked up; the row is then
        // skipped like one whose shape is gone.
        TGIS_Shape* shape = ok && uid > 0 ? layer->GetShape(uid) : nullptr;
        const SavedKind kind = shape ? kindOf(shape->ShapeType()) : SavedKind::Other;
        if (!shape || kind == SavedKind::Other)
            continue;
        // The copy is converted to the viewer's coordinate system, since rows from layers in
        // different systems end up in the same file.
        std::unique_ptr<TGIS_Shape> copy = shape->CreateCopyCS(viewer.CS());
        if (!copy)
            continue;
        // The map entry is made only once a copy exists, so a kind without one gets no file and
        // does not count towards the suffix decision below. The first copy of a kind also sets up
        // its layer and fields.
        std::unique_ptr<TGIS_LayerVector>& out = byKind[kind];
        if (!out) {
            out = std::make_unique<TGIS_LayerVector>();
            out->SetName(QFileInfo(path).completeBaseName());
            out->Open();
            out->SetCS(viewer.CS());
            out->SetCodePage(932);
            out->SetDefaultShapeType(shape->ShapeType());
            out->AddField(QStringLiteral("LAYER"), TGIS_FieldType::String, 64);
            out->AddField(QStringLiteral("CAPTION"), TGIS_FieldType::String, 64);
            out->AddField(QStringLiteral("UID"), TGIS_FieldType::Number, 10);
            out->AddField(QStringLiteral("VALUE"), TGIS_FieldType::String, 254);
        }
        TGIS_Shape* added = out->AddShape(*copy, false);
        if (!added)
            continue;
        added->SetField(QStringLiteral("LAYER"), row->text(0));
        added->SetField(QStringLiteral("CAPTION"), row->text(1));
        added->SetField(QStringLiteral("UID"), qint64(uid));
        added->SetField(QStringLiteral("VALUE"), row->text(3));
    }
    if (byKind.empty())
        return fail(QStringLiteral("保存する図形がありません"));
    const QFileInfo info(path);
    const QString suffix = info.suffix().isEmpty() ? QStringLiteral("shp") : info.suffix();
    for (auto& [kind, layer] : byKind) {
        // With the path "hit.shp", polygons alone give "hit.shp", while points and polygons give
        // "hit_point.shp" and "hit_polygon.shp". The map is ordered by the enum, so points are
        // written first, then lines, then polygons.
        const QString file = byKind.size() == 1
                                 ? info.absolutePath() + u'/' + info.completeBaseName() + u'.' + suffix
                                 : info.absolutePath() + u'/' + info.completeBaseName() + kindSuffix(kind) + u'.' + suffix;
        layer->RecalcExtent();
        TGIS_IssueList issues;
        // The first failed write ends the run; paths of files written before it are already in the
        // caller's list. Without an error text among the issues, the file name serves as the
        // reason.
        if (!GisWriteLayer(*layer, file, issues))
            return fail(GisIssueHasError(issues) ? GisIssueErrorText(issues) : file);
        if (written)
            *written << file;
    }
    return true;
}

void RunSearchResultDoubleClick(int action, const QString& layer, const QString& uidText, const QString& scale,
                                const TSearchResultActions& actions)
{
    if (uidText.isEmpty())
        return;
    bool ok = false;
    TGIS_Uid uid = uidText.trimmed().toLongLong(&ok);
    if (!ok)
        uid = 0;
    switch (action) {
    case 0:
        // An action may be left unset by the caller, and calling an empty std::function throws, so
        // each one is tested first.
        if (actions.showInfo)
            actions.showInfo(layer, uid);
        break;
    case 2:
        if (actions.jump)
            actions.jump(layer, uid, scale);
        // Action 2 is the jump followed by everything action 1 does, so the view is already in
        // place when the shape is selected.
        [[fallthrough]];
    case 1:
        if (actions.select)
            actions.select(layer, uid);
        break;
    default:
        break;
    }
}

int HiliteAllSearchResults(TGIS_ViewerWnd& viewer, const QTreeWidget& list)
{
    TGIS_LayerVector* hilite = nullptr;
    EnsureHatchedHiliteLayer(hilite, viewer, brevant_setting.SYSTEM_GENERAL_RESULTSERARCH);
    if (!hilite)
        return 0;
    // The layer is emptied first, so pressing the button again replaces the earlier copies instead
    // of stacking duplicates.
    hilite->RevertShapes();
    int copies = 0;
    hilite->Lock();
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = list.topLevelItem(i);
        TGIS_LayerVector* layer = nullptr;
        if (FindVectorLayer(layer, viewer, row->text(0)) < 0 || !layer) {
            // This return bypasses the Unlock and the redraw at the end, so both are done here,
            // before the message.
            hilite->Unlock();
            viewer.InvalidateWholeMap();
            platform::showWarning(QStringLiteral("レイヤーが読み込まれていません"));
            return copies;
        }
        bool ok = false;
        const TGIS_Uid uid = row->text(2).trimmed().toLongLong(&ok);
        // Unlike a missing layer, a bad UID or a missing shape only drops its own row, and the run
        // goes on without a message.
        if (!ok || uid <= 0)
            continue;
        if (const TGIS_Shape* shape = layer->GetShape(uid); shape && hilite->AddShape(*shape, false))
            ++copies;
    }
    hilite->Unlock();
    viewer.InvalidateWholeMap();
    return copies;
}

void HiliteAllSearchResultsOff(TGIS_ViewerWnd& viewer)
{
    TGIS_LayerVector* hilite = nullptr;
    EnsureHatchedHiliteLayer(hilite, viewer, brevant_setting.SYSTEM_GENERAL_RESULTSERARCH);
    if (hilite)
        hilite->RevertShapes();
    viewer.InvalidateWholeMap();
}

// ---------------------------------------------------------------------------------

QString BuildSearchListHintText(const QList<std::pair<QString, QString>>& fieldValues)
{
    static const QStringList excluded{QStringLiteral("GIS_LENGTH"), QStringLiteral("GIS_AREA"),
                                      QStringLiteral("GIS_SELECTED"), QStringLiteral("GIS_HIDDEN")};
    // Widths are counted in CP932 bytes, where a kanji takes two and an ASCII letter one, so the
    // colons line up in a font with half-width and full-width cells.
    auto bytes = [](const QString& s) { return int(platform::encodeCp932(s).size()); };
    int widest = 0;
    // The excluded fields are measured too. With GIS_SELECTED (12 bytes) present, the name "面積" (4
    // bytes) gets 12 + 2 - 4 = 10 blanks before its colon.
    for (const auto& [name, value] : fieldValues)
        widest = qMax(widest, bytes(TrimZenkaku(name)));
    QStringList lines;
    for (const auto& [rawName, value] : fieldValues) {
        const QString name = TrimZenkaku(rawName);
        if (excluded.contains(name))
            continue;
        lines.append(name + QString(widest + 2 - bytes(name), u' ') + u':' + TrimZenkaku(value));
    }
    return lines.join(u'\r');
}

QList<std::pair<QString, QString>> ShapeFieldValues(TGIS_LayerVector& layer, TGIS_Uid uid)
{
    QList<std::pair<QString, QString>> out;
    TGIS_DataSet ds;
    // The data set is narrowed to the one record by its GIS_UID, so the fields come in the data
    // set's order and no other record is read out.
    if (!ds.Open(&layer, GisWholeWorld(), QStringLiteral("GIS_UID=%1").arg(uid)) || ds.RecordCount() == 0)
        return out;
    ds.First();
    for (int i = 0; i < ds.FieldCount(); ++i)
        out.append({ds.Field(i).Name, GisFieldValueToText(ds.Value(i))});
    return out;
}

void ShowSearchListHint(QTreeWidget& list, TGIS_ViewerWnd& viewer)
{
    const QTreeWidgetItem* row = list.currentItem();
    bool ok = false;
    const TGIS_Uid uid = row ? row->text(2).trimmed().toLongLong(&ok) : 0;
    if (!row || !ok || uid == 0) {
        SetSearchListHintTime(brevant_setting.APP_HINTTIME);
        list.setToolTip(QString());
        return;
    }
    SetSearchListHintTime(60000);
    QString text;
    TGIS_LayerVector* layer = nullptr;
    if (FindVectorLayer(layer, viewer, row->text(0)) >= 0 && layer)
        text = BuildSearchListHintText(ShapeFieldValues(*layer, uid));
    // When the layer is not found the text is still empty, which clears the hint of the row chosen
    // before.
    list.setToolTip(text);
    // The cursor cannot be moved under every window system; the hint is shown
    // where it would have appeared after the move.
    if (!text.isEmpty())
        QToolTip::showText(QCursor::pos() + QPoint(0, 5), text, &list, QRect(), SearchListHintTime());
}

// ---------------------------------------------------------------------------------

QList<TAggregateEntry> CollectAggregates(const TGIS_ViewerWnd& viewer, const QList<std::pair<QString, QString>>& rows)
{
    QList<TAggregateEntry> entries;
    QHash<QString, qsizetype> index;
    // Finds or creates the total of a name; the hash holds positions, so the entries stay in the
    // order the names were first met. The returned reference can become invalid at the next new
    // name, so use it at once and do not keep it.
    auto entry = [&](const QString& name) -> TAggregateEntry& {
        auto it = index.find(name);
        if (it == index.end()) {
            it = index.insert(name, entries.size());
            entries.append({name, 0, 0.0});
        }
        return entries[it.value()];
    };
    const QString area = QStringLiteral("_area");
    const QString length = QStringLiteral("_length");
    for (const auto& [layerName, uidText] : rows) {
        // Totals only read the shapes: the read-only vector layers count too.
        TGIS_LayerVector* layer = nullptr;
        if (FindVectorLayer(layer, viewer, layerName, TVectorLayerUse::Read) < 0 || !layer)
            continue;
        QList<const TGIS_FieldInfo*> numeric;
        for (const TGIS_FieldInfo& f : layer->Fields()) {
            // Only the test ignores case. The entry keeps the field's own spelling, so "Width" and
            // "WIDTH" in two layers make two lines.
            const QString upper = f.Name.toUpper();
            if ((f.FieldType == TGIS_FieldType::Number || f.FieldType == TGIS_FieldType::Float) &&
                upper != QLatin1String("ID") && upper != QLatin1String("UID"))
                numeric.append(&f);
        }
        // Counting comes before the shape is looked up, so a row whose shape is gone raises the
        // counts but not the totals: two rows with one shape left give a count of 2 and the sum of
        // one.
        for (const TGIS_FieldInfo* f : numeric)
            ++entry(f->Name).count;
        ++entry(area).count;
        ++entry(length).count;
        bool ok = false;
        const TGIS_Uid uid = uidText.trimmed().toLongLong(&ok);
        const TGIS_Shape* shape = ok && uid > 0 ? layer->GetShape(uid) : nullptr;
        if (!shape)
            continue;
        if (shape->ShapeType() == TGIS_ShapeType::Arc) {
            const double l = shape->LengthCS();
            // A negative result from LengthCS means no usable length in the coordinate system, and
            // the plain Length is taken instead; areas follow the same pattern.
            entry(length).total += l < 0 ? shape->Length() : l;
        } else if (shape->ShapeType() == TGIS_ShapeType::Polygon) {
            const double a = shape->AreaCS();
            entry(area).total += a < 0 ? shape->Area() : a;
        }
        for (const TGIS_FieldInfo* f : numeric) {
            const QVariant v = shape->GetFieldBySlot(f->Slot);
            if (!v.isNull())
                entry(f->Name).total += v.toDouble();
        }
    }
    return entries;
}

void RefreshAggregateList(const TGIS_ViewerWnd& viewer, const QTreeWidget& searchList, QTreeWidget& aggregateList)
{
    QList<std::pair<QString, QString>> rows;
    for (int i = 0; i < searchList.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* r = searchList.topLevelItem(i);
        rows.append({r->text(0), r->text(2)});
    }
    // The totals are complete before the old lines are cleared. The new items pass to the tree,
    // which deletes them at the next clear.
    const QList<TAggregateEntry> entries = CollectAggregates(viewer, rows);
    aggregateList.clear();
    QList<QTreeWidgetItem*> items;
    for (const TAggregateEntry& e : entries)
        items.append(new QTreeWidgetItem(
            QStringList{e.name, QString::number(e.count), QString::number(e.total, 'f', 2)}));
    aggregateList.addTopLevelItems(items);
}
