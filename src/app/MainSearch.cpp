/*
 * Joins the main window to the search features: the search window, the result list, the totals
 * page, the data panel, the attribute editor and the minimap. InstallSearchAndResults makes the
 * connections once the main window's widgets exist; after that, control arrives through Qt
 * signals, through hook functions, or through the search host, which turns the search window's
 * requests into calls on the main window. The hooks and the host look up frmMain, frmSettings and
 * the data panel at each call and fall back to an empty or default answer when one is absent. The
 * data panel pointer, the host's data set and the minimap's last error are the state kept between
 * calls.
 */
#include "app/MainSearch.h"

#include "platform/dialogs/FileDialogs.h"

#include "app/CurrentShape.h"
#include "app/MainDataPanel.h"
#include "app/MainMinimap.h"
#include "app/MainFrm.h"
#include "app/MainStatusBar.h"
#include "data/layers/AttributeEditFrm.h"
#include "data/selection/InfoElement.h"
#include "data/selection/SearchElement.h"
#include "data/selection/SearchResults.h"
#include "data/selection/SelectElementFrm.h"
#include "kernel/GisDataSet.h"
#include "kernel/widgets/GisControlLegend.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageService.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/SettingsFrm.h"
#include "shared/brevant_header.h"
#include "shared/env.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// The panel belongs to its parent widget, not to this pointer. QPointer turns null when the panel
// is destroyed, which is why each later use tests it.
QPointer<TDataPanel> g_dataPanel;

// Gives 0 for a text that is not a number, so callers cannot tell such a text from a literal "0".
TGIS_Uid uidOf(const QString& text)
{
    bool ok = false;
    const TGIS_Uid uid = text.trimmed().toLongLong(&ok);
    return ok ? uid : 0;
}

QString legendLayer()
{
    return frmMain ? frmMain->currentLegendLayerName() : QString();
}

// Holds no window pointers of its own, so it can exist before the main window and answer after it
// is gone; only the search data set lives in it.
class MainSearchHost final : public ISearchElementHost {
public:
    TGIS_ViewerWnd* Viewer() override { return frmMain ? frmMain->GIS : nullptr; }
    QWidget* MainWidget() override { return frmMain; }
    QString CurrentLegendLayerName() override { return legendLayer(); }
    void SelectLegendLayer(const QString& name) override
    {
        if (frmMain && frmMain->GIS_ControlLegendLayer)
            frmMain->GIS_ControlLegendLayer->SetGIS_Layer(frmMain->GIS->Get(name));
    }
    void ShowLeftSidePanel() override
    {
        if (frmMain)
            frmMain->ShowLeftSideMenu(QStringLiteral("ON"));
    }
    QString DataPanelJumpScale() override
    {
        return g_dataPanel ? g_dataPanel->cmbJunpCurrentLayerScale->currentText() : QStringLiteral("1:500");
    }
    // The same data set is handed out at each call, so opening it for a new search replaces the
    // earlier state for everyone holding the reference. It is closed when the project closes.
    TGIS_DataSet& SearchDataSet() override { return m_dataSet; }
    // Opens the layer in the data panel with the query, then jumps to the first record and selects
    // its shape. The steps depend on each other: the UID can be read only after a record is
    // current, and the field names only after the data set is open.
    void ShowInDataPanel(const QString& layerName, const QString& query, const QString& scale) override
    {
        TDataPanel* panel = g_dataPanel.data();
        if (!frmMain || !panel)
            return;
        frmMain->ShowCurrentLayerDataPanel(QStringLiteral("ON"));
        panel->DBGridCurrentLayer->setFocus();
        // Set before the data set is opened, so the buttons are in this state on the early returns
        // below as well.
        panel->bbtnSearchRecordStart->setEnabled(false);
        panel->bbtnSearchFree->setEnabled(true);
        QString error;
        panel->OpenLayerDataPanel(layerName, query, -1, &error);
        if (!error.isEmpty()) {
            // The panel stays shown after a failed open or an empty result; only the jump and the
            // selection are left out.
            platform::showWarning(error);
            return;
        }
        if (!panel->SelectFirstRecord()) {
            platform::showWarning(kSearchNotFoundInDataPanelMessage);
            return;
        }
        const TGIS_Uid uid = panel->GIS_DataSetCuurentLayer.CurrentUid();
        JumpToShapeByUID(*frmMain->GIS, layerName, uid, scale);
        SelectShapeByUID(*frmMain->GIS, layerName, uid, 1);
        panel->TrackBar1Change();
        TDataPanel::FillFieldNameCombo(*panel->cmbFieldForSearchRecord_of_CurrentLayer, panel->GIS_DataSetCuurentLayer);
    }
    void ShowFirstListHit(const QString& scale) override
    {
        if (!frmMain || frmMain->ListViewSearch->topLevelItemCount() == 0)
            return;
        QTreeWidgetItem* first = frmMain->ListViewSearch->topLevelItem(0);
        // Making the row current fires the currentItemChanged handler connected in
        // InstallSearchAndResults, which may show the row's hint before the map moves.
        frmMain->ListViewSearch->setCurrentItem(first);
        const QString layer = first->text(0);
        const TGIS_Uid uid = uidOf(first->text(2));
        if (first->text(2).isEmpty())
            return;
        TGIS_ViewerWnd& viewer = *frmMain->GIS;
        // The scale box takes over the search's scale, so a later double click in the list jumps
        // at the same scale.
        frmMain->cmbScaleForSearch->setCurrentText(scale);
        // The jump and the selection happen whatever the double-click action is; the switch below
        // then carries out the chosen action, which for item 0 adds the attributes page.
        JumpToShapeByUID(viewer, layer, uid, scale);
        SelectShapeByUID(viewer, layer, uid, 1);
        switch (frmMain->cmbDoWhenDoubleClick->currentIndex()) {
        case 0:
            frmMain->editLayerName->setText(layer);
            ShowShapeInfoByUID(viewer, layer, uid);
            frmMain->PageControlAttr->setCurrentIndex(0);
            break;
        case 1:
            SelectShapeByUID(viewer, layer, uid, 1);
            break;
        case 2:
            JumpToShapeByUID(viewer, layer, uid, scale);
            SelectShapeByUID(viewer, layer, uid, 1);
            break;
        default:
            break;
        }
    }
    void SetStatusPanelText(int panel, const QString& text) override
    {
        if (frmMain)
            frmMain->setStatusPanelText(panel, text);
    }
    // The leading colons reach the global function; without them the method would call itself
    // without end.
    void ResetSelectionState() override { ::ResetSelectionState(); }
    QString SettingsFile() override { return GetIniFileName(); }
    QString PriorityLayerName() override
    {
        return frmSettings && frmSettings->editPriorityLayerNameForSearch
                   ? frmSettings->editPriorityLayerNameForSearch->text().trimmed()
                   : QString();
    }
    QString PriorityFieldName() override
    {
        return frmSettings && frmSettings->editPriorityFieldNameForSearch
                   ? frmSettings->editPriorityFieldNameForSearch->text().trimmed()
                   : QString();
    }
    int PriorityOperator() override
    {
        // -1 means no operator is chosen, the same value an empty combo box reports.
        return frmSettings && frmSettings->cmbJoken ? frmSettings->cmbJoken->currentIndex() : -1;
    }

private:
    TGIS_DataSet m_dataSet;
};

// Created at the first call and kept until the program ends, so the reference given to the search
// window stays valid for that window's whole life.
MainSearchHost& searchHost()
{
    static MainSearchHost host;
    return host;
}

// The object name lets the button be found by name among the panel's children; the parent owns and
// deletes it.
QToolButton* hiliteButton(QWidget* parent, const char* name, const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    return b;
}

void SaveSearchResultsCommand(TfrmMain& main)
{
    // Tested before the file dialog, so the user is not asked for a name when there is nothing to
    // save. A list with rows can still yield no shape, and then SaveSearchResults supplies the
    // message.
    if (main.ListViewSearch->topLevelItemCount() == 0) {
        platform::showWarning(QStringLiteral("保存する図形がありません"));
        return;
    }
    TFileDialogRequest r;
    r.kind = TFileDialogRequest::Kind::Save;
    r.title = QStringLiteral("保存するシェープファイル名を指定してください");
    r.filter = QStringLiteral("シェープファイル(*.shp)|*.shp|全てのファイル(*.*)|*.*");
    r.defaultSuffix = QStringLiteral("shp");
    // A cancelled dialog leaves no first entry, and value(0) turns that into an empty string
    // instead of failing.
    const QString path = ChooseFiles(r, &main).value(0);
    if (path.isEmpty())
        return;
    QStringList written;
    QString error;
    if (!SaveSearchResults(*main.GIS, *main.ListViewSearch, path, &written, &error)) {
        platform::showWarning(error);
        return;
    }
    // The message lists every written path, since shapes of mixed kinds end up in files whose
    // names differ from the chosen one.
    platform::showInfo(QStringLiteral("保存完了\r") + written.join(QStringLiteral("\r")));
}

} // namespace

// The functions capture nothing and test frmMain when they run, so the set can be copied and kept
// without tying it to a window.
TSearchResultActions MainSearchResultActions()
{
    TSearchResultActions a;
    a.showInfo = [](const QString& layer, TGIS_Uid uid) {
        if (!frmMain)
            return;
        frmMain->editLayerName->setText(layer);
        ShowShapeInfoByUID(*frmMain->GIS, layer, uid);
        frmMain->PageControlAttr->setCurrentIndex(0);
    };
    a.select = [](const QString& layer, TGIS_Uid uid) {
        if (frmMain)
            SelectShapeByUID(*frmMain->GIS, layer, uid, 1);
    };
    a.jump = [](const QString& layer, TGIS_Uid uid, const QString& scale) {
        if (frmMain)
            JumpToShapeByUID(*frmMain->GIS, layer, uid, scale);
    };
    return a;
}

// The form without arguments, for callers that hold no widgets: it does nothing until the viewer
// and both lists exist.
void RefreshAggregateList()
{
    if (frmMain && frmMain->GIS && frmMain->ListViewSearch && frmMain->ListViewAggregate)
        RefreshAggregateList(*frmMain->GIS, *frmMain->ListViewSearch, *frmMain->ListViewAggregate);
}

namespace {

// Why the minimap's last project could not be opened; empty when it could or none was there.
QString g_minimapOpenError;

} // namespace

void OpenMinimap()
{
    if (!frmMain || !frmMain->GISminimap)
        return;
    // The viewer takes its size in the panel before the project fits itself into it.
    RefreshMinimapNote(*frmMain->PanelMinimap, true);
    // The note's callback reads this text, so a failure from an earlier project must be gone
    // before the new attempt.
    g_minimapOpenError.clear();
    const TMinimapShapes shapes = OpenMinimap(*frmMain->GISminimap, MinimapOptions(),
                                              brevant_setting.CURR_PROJECTFILEPATH, &g_minimapOpenError);
    // The two shapes are taken over only as a pair; when either is missing, the main window's
    // earlier pointers are left as they were and the minimap is not refreshed.
    if (shapes.frame && shapes.line) {
        frmMain->minishp = shapes.frame;
        frmMain->minishpo = shapes.line;
        frmMain->miniMapRefresh();
    }
    // Comes last because the note's text depends on the error that the opening has just stored.
    RefreshMinimapNote(*frmMain->PanelMinimap);
}

TDataPanel* MainDataPanel()
{
    return g_dataPanel.data();
}

void RefreshMainDataPanel()
{
    if (g_dataPanel)
        g_dataPanel->RefreshDataPanel();
}

// Call it once for a main window whose widgets, viewer and panels already exist, since most are
// used without a test. A second call would add the connections and buttons again, so one click
// would run its action twice. The window is captured by reference in the handlers and must outlive
// the list they are bound to.
void InstallSearchAndResults(TfrmMain& main)
{
    // The text is worked out by a callback at each refresh, not fixed here, so it follows the
    // current project path and the last opening error.
    InstallMinimapNote(*main.PanelMinimap, *main.GISminimap, [] {
        return MinimapEmptyNote(MinimapOptions(), brevant_setting.CURR_PROJECTFILEPATH, g_minimapOpenError);
    });
    SetSearchResultsView(main.ListViewSearch, main.PageControlAttr);

    // The result list.
    QTreeWidget* list = main.ListViewSearch;
    SetUpSearchResultControls(*main.cmbDoWhenDoubleClick, *main.cmbScaleForSearch, *list);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The cell texts are the key to the shape, so an edited layer name or UID would point the row
    // at something else.
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A header reports sectionClicked only for clickable sections; without this the sort below
    // would never run.
    list->header()->setSectionsClickable(true);
    QObject::connect(list->header(), &QHeaderView::sectionClicked, list,
                     [list](int column) { SortSearchResults(*list, column); });
    QObject::connect(list, &QTreeWidget::itemDoubleClicked, list, [&main](QTreeWidgetItem* item) {
        if (!item)
            return;
        // The action and the scale are read at the moment of the double click, so a change in
        // either box applies at once to the rows already listed.
        RunSearchResultDoubleClick(main.cmbDoWhenDoubleClick->currentIndex(), item->text(0), item->text(2),
                                   main.cmbScaleForSearch->currentText(), MainSearchResultActions());
    });
    QObject::connect(list, &QTreeWidget::currentItemChanged, list, [&main, list] {
        const TRadioGroup* option =
            frmSettings ? frmSettings->radiogrpActionAfterSingleCrickForSearchResult : nullptr;
        // The hint is shown only when the settings window exists and its single-click option
        // stands at item 1; otherwise a change of row leaves the hint untouched.
        if (option && option->itemIndex() == 1)
            ShowSearchListHint(*list, *main.GIS);
    });
    if (QLayout* l = main.panelAfterSearchScale->layout()) {
        QToolButton* on = hiliteButton(main.panelAfterSearchScale, "bbtnHiliteAllOn", QStringLiteral("全てをハイライト"));
        on->setText(QStringLiteral("全"));
        QToolButton* off =
            hiliteButton(main.panelAfterSearchScale, "bbtnHiliteAllOff", QStringLiteral("全てをハイライトオフ"));
        off->setText(QStringLiteral("解"));
        QToolButton* save = hiliteButton(main.panelAfterSearchScale, "bbtnSaveSearchResult", QStringLiteral("検索結果を保存"));
        save->setText(QStringLiteral("保"));
        l->addWidget(on);
        l->addWidget(off);
        l->addWidget(save);
        // The list is the context object of these three connections, so they end with the list
        // that their handlers read.
        QObject::connect(save, &QToolButton::clicked, list, [&main] { SaveSearchResultsCommand(main); });
        QObject::connect(on, &QToolButton::clicked, list, [&main] { HiliteAllSearchResults(*main.GIS, *main.ListViewSearch); });
        QObject::connect(off, &QToolButton::clicked, list, [&main] { HiliteAllSearchResultsOff(*main.GIS); });
    }

    // The totals page is rebuilt whenever it is chosen.
    QObject::connect(main.PageControlAttr, &QTabWidget::currentChanged, main.PageControlAttr, [](int index) {
        if (index == 2)
            RefreshAggregateList();
    });

    // The data panel.
    g_dataPanel = new TDataPanel(*main.GIS, main.PanelDataSetCurrentLayer);
    if (QLayout* l = main.PanelDataSetCurrentLayer->layout())
        l->addWidget(g_dataPanel);
    // The hooks are matched by position, not by name; a new one must go in the place the receiving
    // structure gives it.
    g_dataPanel->SetHooks({
        [] { return legendLayer(); },
        [](int panel, const QString& text) {
            if (frmMain)
                frmMain->setStatusPanelText(panel, text);
        },
        [](TGIS_Shape& shape) {
            SetCurrentShape(shape);
            ShowShapeInfo(shape);
        },
        [] {
            return frmSettings && frmSettings->editAskDPElemCount ? frmSettings->editAskDPElemCount->text()
                                                                 : QString();
        },
        // A record chosen in the grid makes the selection window's candidates stale.
        [] {
            if (frmSelectElement && frmSelectElement->isVisible())
                frmSelectElement->ClearCandidateGrid();
        },
        [](int panel) { return frmMain && frmMain->StatusBar1 ? frmMain->StatusBar1->panelText(panel) : QString(); },
    });

    // Data sets never outlive the layers they were opened on.
    QObject::connect(main.GIS, &TGIS_ViewerWnd::ProjectClose, g_dataPanel, [] {
        if (g_dataPanel)
            g_dataPanel->CloseDataSet();
        // The search data set sits in the static host and not in a widget, so destroying windows
        // does not close it; it has to be closed here along with the panel's.
        searchHost().SearchDataSet().Close();
    });

    // The search window and the attribute editor.
    CreateSearchForm(searchHost(), &main);
    QObject::connect(main.bbtnSearchElement, &QToolButton::clicked, &main, [] { OpenSearchForm(); });
    // These hooks are positional too. The permission to edit is asked for through the settings
    // check box at each call, and without a settings window the answer is no.
    SetAttributeEditorHooks({
        [] { return frmMain ? frmMain->GIS : nullptr; },
        [] { return frmSettings && frmSettings->ckAllowModifyAttr && frmSettings->ckAllowModifyAttr->isChecked(); },
        [](TGIS_Shape& shape) { ShowShapeInfo(shape); },
        [] { return GetIniFileName(); },
    });
    QObject::connect(main.bbtnModifyGISAttr, &QAbstractButton::clicked, &main, [] { ShowAttributeEditor(); });
    SetInfoElementHooks([] { return frmMain ? frmMain->GIS : nullptr; }, [] { return GetIniFileName(); });
}
