/*
 * Fills the search result list view and runs the searches behind it. A search collects its hits in
 * the global ResultList, ShowSearchResults turns them into rows, and the search then empties
 * ResultList, so the rows in the view are the lasting copy that CollectSearchResults reads back.
 * Both public searches go through collectLayer and differ in field, query and title. The view, its
 * page control and the hint time are file-wide state; without a view a search still counts its
 * hits.
 */
#include "data/selection/SearchResults.h"

#include "kernel/GisLayerVector.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/progressFrm.h"

#include <QHash>
#include <QPointer>
#include <QTabWidget>
#include <QTreeWidget>

namespace {

QPointer<QTreeWidget> g_list;
QPointer<QTabWidget> g_pages;
// Negative means not set yet: SearchListHintTime then answers with APP_HINTTIME.
int g_hintTime = -1;

// The progress window repaints by processing events, which is slow next to
// the loop itself: it moves once per percent.
class ProgressThrottle {
public:
    // At least 1, because step divides by it; an empty layer may report 0.
    explicit ProgressThrottle(TGIS_Uid last) : m_last(last > 0 ? last : 1) {}
    void step(TGIS_Uid uid)
    {
        // With a last UID of 250, UIDs 5 to 7 all give 2 and only the first of them repaints. The
        // measure is the UID, not the number of hits, so a narrow query moves the bar in jumps.
        const int percent = int(qMin<TGIS_Uid>(100, uid * 100 / m_last));
        if (percent == m_percent)
            return;
        m_percent = percent;
        UpdateProgress(std::nullopt, std::nullopt, int(qMin<TGIS_Uid>(uid, INT_MAX)),
                       int(qMin<TGIS_Uid>(m_last, INT_MAX)));
    }

private:
    TGIS_Uid m_last;
    int m_percent = -1;
};

int collectLayer(TGIS_ViewerWnd& viewer, TGIS_LayerVector& layer, const QString& valueField, const QString& query,
                 const QString& title, QString* error)
{
    ResultList.clear();
    ShowProgress(title, QStringLiteral("しばらくお待ちください"));
    PlaceProgressForm();
    ClearSearchResults();
    TGIS_LayerLoop loop = layer.Loop(GisWholeWorld(), query);
    // The view and ResultList are already empty here, so a refused query leaves no old hits
    // behind. The progress window must be closed on this way out too.
    if (!loop.IsValid()) {
        CloseProgress();
        if (error)
            *error = loop.Error();
        return 0;
    }
    const int fieldIndex = valueField.isEmpty() ? -1 : layer.FindField(valueField);
    const QString fieldName = fieldIndex >= 0 ? layer.FieldInfo(fieldIndex).Name : valueField;
    // A virtual field has no index in the layer, so FindField misses it; it is recognised by name
    // and read under the name the caller gave.
    const bool virtualField = fieldIndex < 0 && GisIsVirtualFieldName(valueField);
    ProgressThrottle progress(layer.GetLastUid());
    for (TGIS_Shape* shape : loop) {
        TResultEntry e;
        e.LayerName = layer.Name();
        e.Centroid = shape->Centroid();
        e.Uid = QString::number(shape->Uid());
        if (fieldIndex >= 0 || virtualField)
            e.Value = shape->GetFieldAsText(fieldName);
        ResultList.append(std::move(e));
        progress.step(shape->Uid());
    }
    const int hits = int(ResultList.size());
    if (hits > 0) {
        // ShowSearchResults only appends, and the progress updates process events during the loop,
        // so the view is emptied once more before it is filled.
        ClearSearchResults();
        ShowSearchResults(&viewer);
        if (g_pages && g_pages->count() > 1)
            g_pages->setCurrentIndex(1);
    }
    FreeSearchResults();
    CloseProgress();
    return hits;
}

} // namespace

void SetSearchResultsView(QTreeWidget* list, QTabWidget* attributePages)
{
    g_list = list;
    g_pages = attributePages;
}

QTreeWidget* SearchResultsView()
{
    return g_list.data();
}

int SearchListHintTime()
{
    return g_hintTime < 0 ? brevant_setting.APP_HINTTIME : g_hintTime;
}

void SetSearchListHintTime(int milliseconds)
{
    g_hintTime = milliseconds;
}

void ClearSearchResults()
{
    if (g_list) {
        g_list->clear();
        g_list->setToolTip(QString());
    }
    g_hintTime = brevant_setting.APP_HINTTIME;
}

void ShowSearchResults()
{
    ShowSearchResults(MainViewer());
}

void ShowSearchResults(const TGIS_ViewerWnd* viewer)
{
    if (!g_list || ResultList.isEmpty())
        return;
    // A caption lookup walks the layer list; results come in long runs of one layer.
    QHash<QString, QString> captions;
    QList<QTreeWidgetItem*> rows;
    rows.reserve(ResultList.size());
    for (const TResultEntry& e : std::as_const(ResultList)) {
        auto it = captions.find(e.LayerName);
        if (it == captions.end())
            it = captions.insert(e.LayerName, viewer ? GetLayerCaption(*viewer, e.LayerName) : QString());
        // The tree takes ownership of the rows in addTopLevelItems; until then only this list
        // holds them.
        rows.append(new QTreeWidgetItem(QStringList{e.LayerName, it.value(), e.Uid, e.Value}));
    }
    g_list->setUpdatesEnabled(false);
    g_list->addTopLevelItems(rows);
    g_list->setUpdatesEnabled(true);
}

void CollectSearchResults(TResultList& list)
{
    if (!g_list)
        return;
    const int n = g_list->topLevelItemCount();
    for (int i = 0; i < n; ++i) {
        const QTreeWidgetItem* row = g_list->topLevelItem(i);
        TResultEntry e;
        e.LayerName = row->text(0);
        e.LayerCaption = row->text(1);
        e.Uid = row->text(2);
        e.Value = row->text(3);
        // Layer name and UID together identify a shape, so a row lacking either could not be
        // traced back to one.
        if (!e.LayerName.isEmpty() && !e.Uid.isEmpty())
            list.append(std::move(e));
    }
}

void FreeSearchResults()
{
    ResultList.clear();
}

int SearchLayerAttributes(TGIS_ViewerWnd& viewer, const QString& layerName, const QString& valueField,
                          const QString& query, QString* error)
{
    TGIS_LayerVector* layer = nullptr;
    if (FindVectorLayer(layer, viewer, layerName) < 0 || !layer) {
        ClearSearchResults();
        if (error)
            *error = QStringLiteral("レイヤー(%1)が読み込まれていません").arg(layerName);
        return 0;
    }
    return collectLayer(viewer, *layer, valueField, query, layer->Name() + QStringLiteral(" の属性を検索中"), error);
}

void RegisterLayerShapes(TGIS_ViewerWnd& viewer, TGIS_LayerVector& layer)
{
    collectLayer(viewer, layer, QStringLiteral("TAG"), QString(), layer.Name() + QStringLiteral(" を登録中"), nullptr);
}
