/*
 * Lists the attribute records of one vector layer in a grid, with search, record stepping and a
 * jump to the shape on the map. OpenLayerDataPanel opens the dataset with a filter and then
 * reloads the model, which keeps only the record UIDs and field names and reads each cell from the
 * layer when it is drawn. The grid's current row and the dataset's current record are separate
 * positions, and the handlers move both so that row n stays record n. A layer may leave the viewer
 * while it is listed, so the model's cells and the jump go through LiveLayer first. Refilling the
 * field box clears its choice, so the search handlers save the text before reopening and put it
 * back afterwards.
 */
#include "app/MainDataPanel.h"

#include "data/selection/SearchElement.h"
#include "kernel/GisLayer.h"
#include "kernel/GisLayerVector.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "tools/edit/ShapeEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTableView>
#include <QVBoxLayout>

#include <utility>

QStringList DataPanelConditionNames()
{
    // "(NULL)" must stay last: the box's index is handed to BuildSearchCondition as the operator
    // number, so an entry put before the others would shift them all.
    QStringList names = SearchOperatorNames();
    names.append(QStringLiteral("(NULL)"));
    return names;
}

int DataPanelRecordLimit(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    // " 500 " gives 500; empty or non-numeric text gives 1000000. Zero and negative numbers pass
    // through unchanged.
    return ok ? v : 1000000;
}

int DataPanelColumnWidth(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    // Falls back to 60 when the text is not an integer; no range is applied here.
    return ok ? v : 60;
}

// ---------------------------------------------------------------------------------

TDataSetTableModel::TDataSetTableModel(TGIS_DataSet& dataSet, const TGIS_ViewerWnd& viewer, QObject* parent)
    : QAbstractTableModel(parent), m_ds(dataSet), m_viewer(viewer)
{
}

// Returns the dataset's layer only while the viewer still holds it, either directly or one level
// down as a sub-layer; otherwise null. Callers must test the result before each use and not keep
// it.
TGIS_LayerVector* TDataSetTableModel::LiveLayer() const
{
    if (!m_ds.Active() || m_layerName.isEmpty())
        return nullptr;
    // Compared as addresses only: a layer that was destroyed is never read. A
    // compound (OSM) layer's sub-layers live as long as it does.
    const void* wanted = static_cast<const void*>(m_ds.Layer());
    for (TGIS_Layer* l : m_viewer.Items()) {
        if (static_cast<const void*>(l) == wanted)
            return m_ds.Layer();
        for (TGIS_Layer* sub : l->SubLayers())
            if (static_cast<const void*>(sub) == wanted)
                return m_ds.Layer();
    }
    return nullptr;
}

// Takes a new snapshot of the dataset. Call it after each open or close, because the row count and
// the headers come from this copy and not from the dataset.
void TDataSetTableModel::Reload()
{
    beginResetModel();
    m_layerName = m_ds.Active() ? m_ds.Layer()->Name() : QString();
    m_fields = m_ds.Active() ? m_ds.FieldNames() : QStringList();
    m_uids.clear();
    if (m_ds.Active() && m_ds.RecordCount() > 0) {
        // UIDs can only be collected by moving the dataset's cursor through the records, so its
        // position is remembered and restored.
        const qsizetype keep = m_ds.RecNo();
        m_uids.reserve(size_t(m_ds.RecordCount()));
        for (qsizetype i = 0; i < m_ds.RecordCount(); ++i) {
            m_ds.MoveTo(i);
            m_uids.push_back(m_ds.CurrentUid());
        }
        // A negative position means there was no current record; the first one is taken instead.
        m_ds.MoveTo(keep < 0 ? 0 : keep);
    }
    // Ending the reset makes attached views drop their current row and selection, so the caller
    // has to select a row again.
    endResetModel();
}

TGIS_Uid TDataSetTableModel::UidAt(int row) const
{
    // 0 stands for "no such row"; LocateShapeRecord likewise treats only UIDs above 0 as real.
    return row >= 0 && size_t(row) < m_uids.size() ? m_uids[size_t(row)] : 0;
}

int TDataSetTableModel::RowOf(TGIS_Uid uid) const
{
    // A linear search in listing order, so the row found is also the record number to pass to
    // MoveTo; -1 when the UID is not listed, for example because the filter left it out.
    const auto it = std::find(m_uids.begin(), m_uids.end(), uid);
    return it == m_uids.end() ? -1 : int(it - m_uids.begin());
}

int TDataSetTableModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so a valid parent gets 0, as Qt expects of flat models.
    return parent.isValid() ? 0 : int(m_uids.size());
}

int TDataSetTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size());
}

QVariant TDataSetTableModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    // The value is fetched at each call, so an edit to a shape shows at the next repaint without
    // Reload. If the layer has gone or the shape is no longer found, the cell is blank.
    const TGIS_LayerVector* layer = LiveLayer();
    const TGIS_Shape* shape = layer ? layer->GetShape(UidAt(index.row())) : nullptr;
    if (!shape)
        return {};
    return GisFieldValueToText(shape->GetField(m_fields[index.column()]));
}

QVariant TDataSetTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < m_fields.size() ? QVariant(m_fields[section]) : QVariant();
    // Row headers count from 1: row 0 shows "1".
    return section + 1;
}

// ---------------------------------------------------------------------------------

TDataPanel::TDataPanel(TGIS_ViewerWnd& viewer, QWidget* parent) : QWidget(parent), m_viewer(viewer)
{
    setObjectName(QStringLiteral("DataPanelCurrentLayer"));
    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    cmbJunpCurrentLayerScale = new QComboBox(this);
    named(cmbJunpCurrentLayerScale, "cmbJunpCurrentLayerScale");
    cmbJunpCurrentLayerScale->setEditable(true);
    cmbJunpCurrentLayerScale->setToolTip(QStringLiteral("ジャンプ表示縮尺"));
    cmbJunpCurrentLayerScale->addItems({"1:10", "1:25", "1:50", "1:100", "1:250", "1:500", "1:1000", "1:2500",
                                        "1:5000", "1:10000", "1:25000", "1:50000"});
    cmbJunpCurrentLayerScale->setCurrentText(QStringLiteral("1:500"));
    ckMoveRecordWhenClickElement = new QCheckBox(QStringLiteral("要素選択時にレコード移動"), this);
    named(ckMoveRecordWhenClickElement, "ckMoveRecordWhenClickElement");
    cmbFieldForSearchRecord_of_CurrentLayer = new QComboBox(this);
    named(cmbFieldForSearchRecord_of_CurrentLayer, "cmbFieldForSearchRecord_of_CurrentLayer");
    cmbJoken = new QComboBox(this);
    named(cmbJoken, "cmbJoken");
    cmbJoken->addItems(DataPanelConditionNames());
    // addItems would leave the first condition chosen; -1 makes the user pick one, which
    // bbtnSearchRecordStartClick checks.
    cmbJoken->setCurrentIndex(-1);
    editSearchRecordKeyword = new QLineEdit(this);
    named(editSearchRecordKeyword, "editSearchRecordKeyword");
    bbtnSearchRecordStart = new QPushButton(QStringLiteral("検索"), this);
    named(bbtnSearchRecordStart, "bbtnSearchRecordStart");
    bbtnSearchFree = new QPushButton(QStringLiteral("解除"), this);
    named(bbtnSearchFree, "bbtnSearchFree");
    bbtnSearchFree->setEnabled(false);
    bbtnPrior = new QPushButton(QStringLiteral("<"), this);
    named(bbtnPrior, "bbtnPrior");
    bbtnNext = new QPushButton(QStringLiteral(">"), this);
    named(bbtnNext, "bbtnNext");
    bbtnRefresh = new QPushButton(QStringLiteral("最新に更新"), this);
    named(bbtnRefresh, "bbtnRefresh");
    cmbCompoundLayer = new QComboBox(this);
    named(cmbCompoundLayer, "cmbCompoundLayer");
    // RefreshDataPanel shows it for a compound layer and hides it for others.
    cmbCompoundLayer->hide();
    bbtnClose = new QPushButton(QStringLiteral("閉じる"), this);
    named(bbtnClose, "bbtnCloseCurrentLayerDataSetPanel");
    EditColumnSize = new QLineEdit(QStringLiteral("100"), this);
    named(EditColumnSize, "EditColumnSize");
    // The box only mirrors the slider; applyColumnWidth writes it.
    EditColumnSize->setReadOnly(true);
    EditColumnSize->setMaximumWidth(40);
    TrackBar1 = new QSlider(Qt::Horizontal, this);
    named(TrackBar1, "TrackBar1");
    TrackBar1->setRange(50, 300);
    // Set before valueChanged is connected below, so it does not run TrackBar1Change while the
    // grid does not exist yet.
    TrackBar1->setValue(100);
    TrackBar1->setMaximumWidth(120);

    Model = new TDataSetTableModel(GIS_DataSetCuurentLayer, m_viewer, this);
    DBGridCurrentLayer = new QTableView(this);
    named(DBGridCurrentLayer, "DBGridCurrentLayer");
    DBGridCurrentLayer->setModel(Model);
    DBGridCurrentLayer->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGridCurrentLayer->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridCurrentLayer->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGridCurrentLayer->setToolTip(QStringLiteral("ダブルクリックで図形をジャンプ表示します"));

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    auto* jumpCaption = new QLabel(QStringLiteral("ジャンプ表示縮尺"), this);
    named(jumpCaption, "PanelDatasetCurrentLayerMenuJumpCaption");
    bar->addWidget(jumpCaption);
    for (QWidget* w : std::initializer_list<QWidget*>{cmbJunpCurrentLayerScale, ckMoveRecordWhenClickElement,
                                                      cmbFieldForSearchRecord_of_CurrentLayer, cmbJoken,
                                                      editSearchRecordKeyword, bbtnSearchRecordStart, bbtnSearchFree,
                                                      bbtnPrior, bbtnNext, bbtnRefresh, cmbCompoundLayer})
        bar->addWidget(w);
    bar->addStretch(1);
    bar->addWidget(bbtnClose);
    auto* widthCaption = new QLabel(QStringLiteral("列幅"), this);
    named(widthCaption, "PanelDatasetCurrentLayerMenuRetsuhabaCaption");
    bar->addWidget(widthCaption);
    bar->addWidget(EditColumnSize);
    bar->addWidget(TrackBar1);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(1);
    l->addLayout(bar);
    l->addWidget(DBGridCurrentLayer, 1);

    connect(TrackBar1, &QSlider::valueChanged, this, &TDataPanel::TrackBar1Change);
    connect(bbtnSearchRecordStart, &QPushButton::clicked, this, &TDataPanel::bbtnSearchRecordStartClick);
    connect(bbtnSearchFree, &QPushButton::clicked, this, &TDataPanel::bbtnSearchFreeClick);
    connect(bbtnRefresh, &QPushButton::clicked, this, &TDataPanel::RefreshDataPanel);
    connect(bbtnPrior, &QPushButton::clicked, this, [this] { moveRecord(-1); });
    connect(bbtnNext, &QPushButton::clicked, this, [this] { moveRecord(1); });
    // Hides the container rather than this widget; RefreshDataPanel looks at the same container to
    // tell whether the panel is open.
    connect(bbtnClose, &QPushButton::clicked, this, [this] {
        if (parentWidget())
            parentWidget()->hide();
    });
    connect(DBGridCurrentLayer, &QTableView::clicked, this, [this] {
        // Before the hook, so that the hook finds the dataset on the clicked record.
        syncCurrentRecord();
        if (m_hooks.gridClicked)
            m_hooks.gridClicked();
    });
    // Another sub-layer of a compound layer: the same filter over it.
    connect(cmbCompoundLayer, &QComboBox::activated, this, [this](int index) {
        // The activated signal comes only from a user's choice, so setting the index in
        // OpenLayerDataPanel does not lead back here.
        const QString name = m_hooks.currentLegendLayerName ? m_hooks.currentLegendLayerName() : QString();
        if (name.isEmpty())
            return;
        // Kept because FillFieldNameCombo empties the box; it is put back once the new field names
        // are in.
        const QString field = cmbFieldForSearchRecord_of_CurrentLayer->currentText();
        if (!OpenLayerDataPanel(name, m_filter, index))
            platform::showWarning(kDataPanelSearchErrorMessage);
        FillFieldNameCombo(*cmbFieldForSearchRecord_of_CurrentLayer, GIS_DataSetCuurentLayer);
        cmbFieldForSearchRecord_of_CurrentLayer->setCurrentText(field);
        applyColumnWidth();
    });
    connect(DBGridCurrentLayer, &QTableView::doubleClicked, this, [this] {
        // The jump reads its UID from the dataset, not from the grid, so the dataset must first
        // move to the double-clicked row.
        syncCurrentRecord();
        JumpToDataPanelRecord(0, cmbCompoundLayer->currentIndex());
        DBGridCurrentLayer->viewport()->update();
    });
}

TDataPanel::~TDataPanel() = default;

TGIS_LayerVector* TDataPanel::CompoundSubLayer(const QString& layerName, int sublayerIndex) const
{
    // Null also for an ordinary layer, which JumpToDataPanelRecord relies on to fall back to a
    // lookup by name.
    const TGIS_Layer* layer = m_viewer.Get(layerName);
    if (!layer || layer->ClassName() != QLatin1String("TGIS_LayerOSM"))
        return nullptr;
    const QList<TGIS_Layer*> subs = layer->SubLayers();
    if (sublayerIndex < 0 || sublayerIndex >= subs.size())
        return nullptr;
    return dynamic_cast<TGIS_LayerVector*>(subs[sublayerIndex]);
}

// Opens a layer's records under a query and shows them. False means the layer or the query could
// not be opened, with the reason in error if the caller passed one; true also covers a user who
// declined a long listing. sublayerIndex matters only for a compound layer, and -1 asks for its
// first sub-layer.
bool TDataPanel::OpenLayerDataPanel(const QString& layerName, const QString& query, int sublayerIndex, QString* error)
{
    const int limit = DataPanelRecordLimit(m_hooks.recordLimitText ? m_hooks.recordLimitText() : QString());
    const TGIS_Layer* found = m_viewer.Get(layerName);
    TGIS_LayerVector* layer = nullptr;
    if (found && found->ClassName() == QLatin1String("TGIS_LayerOSM")) {
        // A compound layer lists one of its sub-layers, chosen in the sub-layer box.
        const QList<TGIS_Layer*> subs = found->SubLayers();
        // An index chosen for one compound layer means nothing in another. With index 3 left over
        // from layer A, opening layer B refills the box and starts at sub-layer 0.
        if (sublayerIndex < 0 || sublayerIndex >= subs.size() || m_compoundLayerName != layerName) {
            // Clearing and refilling changes the current index several times; blocked, those steps
            // are not announced as choices.
            const QSignalBlocker quiet(cmbCompoundLayer);
            cmbCompoundLayer->clear();
            for (const TGIS_Layer* sub : subs)
                cmbCompoundLayer->addItem(sub->Name());
            m_compoundLayerName = layerName;
            // Without sub-layers the index stays -1, CompoundSubLayer gives null, and the open
            // fails with the message below.
            sublayerIndex = subs.isEmpty() ? -1 : 0;
        }
        {
            const QSignalBlocker quiet(cmbCompoundLayer);
            cmbCompoundLayer->setCurrentIndex(sublayerIndex);
        }
        layer = CompoundSubLayer(layerName, sublayerIndex);
        if (!layer || !IsEditableVectorLayerClassName(layer->ClassName())) {
            if (error)
                *error = QStringLiteral("レイヤー(%1)のサブレイヤーを開けません").arg(layerName);
            return false;
        }
        // The test uses the last UID, not a record count, so a layer with many deleted shapes may
        // raise the question although few records remain.
        if (DataPanelAsksBeforeListing(layer->GetLastUid(), limit) &&
            !platform::askYesNo(
                QStringLiteral("要素の最終(UID)が %1 を超えていますがグリッドに表示しますか？").arg(limit))) {
            // The records already listed stay; the panel goes.
            if (parentWidget())
                parentWidget()->hide();
            // Declining is not an error: false would make the callers show a warning. The dataset,
            // the model and m_filter are left as they were.
            return true;
        }
    } else {
        // The lookup fills layer by reference and returns a negative number when the name is not
        // found.
        if (FindVectorLayer(layer, m_viewer, layerName) < 0 || !layer || !IsEditableVectorLayerClassName(layer->ClassName())) {
            if (error)
                *error = QStringLiteral("レイヤー(%1)が読み込まれていません").arg(layerName);
            return false;
        }
        cmbCompoundLayer->clear();
        // Forgetting the name makes the next compound layer refill its box, even if it is the same
        // one as before.
        m_compoundLayerName.clear();
    }
    // The whole-world extent sets no spatial limit, so the query alone chooses the records.
    const bool ok = GIS_DataSetCuurentLayer.Open(layer, GisWholeWorld(), query);
    if (!ok && error)
        *error = GIS_DataSetCuurentLayer.Error();
    // Remembered for the sub-layer box, which reopens with the same filter; a query that failed is
    // not carried over.
    m_filter = ok ? query : QString();
    // Also after a failed open, so that the grid does not go on showing rows of the previous
    // listing.
    Model->Reload();
    // The reset left the grid without a current row.
    if (ok && Model->rowCount() > 0)
        DBGridCurrentLayer->selectRow(0);
    // Kept as a member so that CloseDataSet can recognise its own text in the status bar.
    m_countText =
        QStringLiteral("%1 件のレコードが見つかりました").arg(ok ? GIS_DataSetCuurentLayer.RecordCount() : 0);
    if (m_hooks.setStatusPanelText)
        m_hooks.setStatusPanelText(2, m_countText);
    return ok;
}

void TDataPanel::RefreshDataPanel()
{
    // Does nothing while the container is hidden, so it can be called on any layer change without
    // opening records nobody sees.
    if (!parentWidget() || parentWidget()->isHidden() || !m_hooks.currentLegendLayerName)
        return;
    const QString name = m_hooks.currentLegendLayerName();
    if (name.isEmpty())
        return;
    const TGIS_Layer* layer = m_viewer.Get(name);
    if (!layer || layer->IsPixel())
        return;
    // Before the reopening, so that a listing of a shapefile layer starts from saved data if the
    // user agrees.
    ConfirmSaveBeforeSearch(m_viewer, name);
    if (layer->ClassName() == QLatin1String("TGIS_LayerOSM")) {
        cmbCompoundLayer->show();
        // The empty query drops an earlier filter. The current index keeps the chosen sub-layer
        // when the compound layer is unchanged.
        OpenLayerDataPanel(name, QString(), cmbCompoundLayer->currentIndex());
    } else {
        cmbCompoundLayer->hide();
        OpenLayerDataPanel(name, QString(), -1);
    }
    FillFieldNameCombo(*cmbFieldForSearchRecord_of_CurrentLayer, GIS_DataSetCuurentLayer);
    applyColumnWidth();
}

// Leaves no field chosen, even if one was before; callers that want to keep it must save the text
// first. With a closed dataset the box ends up empty.
void TDataPanel::FillFieldNameCombo(QComboBox& combo, const TGIS_DataSet& dataSet)
{
    combo.clear();
    if (dataSet.Active())
        combo.addItems(dataSet.FieldNames());
    combo.setCurrentIndex(-1);
}

void TDataPanel::SetGridColumnWidths(int width)
{
    // The columns follow the open layer, so the width has to be set again after each open; the
    // handlers do so through applyColumnWidth.
    for (int c = 0; c < Model->columnCount(); ++c)
        DBGridCurrentLayer->setColumnWidth(c, width);
}

void TDataPanel::applyColumnWidth()
{
    // The slider's number goes through the text box: 150 becomes "150" and is read back as 150, so
    // the fallback of 60 does not arise here.
    EditColumnSize->setText(QString::number(TrackBar1->value()));
    SetGridColumnWidths(DataPanelColumnWidth(EditColumnSize->text()));
}

void TDataPanel::TrackBar1Change()
{
    applyColumnWidth();
}

void TDataPanel::syncCurrentRecord()
{
    const QModelIndex current = DBGridCurrentLayer->currentIndex();
    // Without a current row the dataset stays where it is.
    if (current.isValid())
        GIS_DataSetCuurentLayer.MoveTo(current.row());
}

void TDataPanel::moveRecord(int delta)
{
    const int rows = Model->rowCount();
    // With no rows the upper bound below would be -1, under the lower one, which qBound does not
    // allow.
    if (rows == 0)
        return;
    // At the last of 10 rows, +1 gives 10 and is held at 9. With no current row, row() is -1, so
    // both buttons lead to row 0.
    const int row = qBound(0, DBGridCurrentLayer->currentIndex().row() + delta, rows - 1);
    DBGridCurrentLayer->selectRow(row);
    // selectRow does not raise clicked, so syncCurrentRecord does not run and the dataset is moved
    // here.
    GIS_DataSetCuurentLayer.MoveTo(row);
}

// Shows the dataset's current record on the map: a flag other than 0 fits the view to the shape's
// extent, 0 centres on it at the scale in the box. Apart from a missing layer name, a failed
// lookup ends the jump silently.
void TDataPanel::JumpToDataPanelRecord(int flag, int sublayerIndex)
{
    const QString name = m_hooks.currentLegendLayerName ? m_hooks.currentLegendLayerName() : QString();
    if (name.isEmpty()) {
        platform::showWarning(kDataPanelNoLayerMessage);
        return;
    }
    TGIS_LayerVector* layer = CompoundSubLayer(name, sublayerIndex);
    if (!layer && FindVectorLayer(layer, m_viewer, name) < 0)
        return;
    // The legend may have moved on to another layer since the records were listed; the listed UID
    // would then pick an unrelated shape there.
    if (!layer || layer != Model->LiveLayer())
        return;
    bool ok = false;
    // ok is false when the value is not a number, and then no shape is looked up.
    const TGIS_Uid uid = GIS_DataSetCuurentLayer.Value(QLatin1String(GisFieldUid)).toLongLong(&ok);
    TGIS_Shape* shape = ok ? layer->GetShape(uid) : nullptr;
    if (!shape)
        return;
    // Both view changes happen between Lock and Unlock, and no path returns in between, so the
    // lock is always released.
    m_viewer.Lock();
    layer->DeselectAll();
    if (flag) {
        m_viewer.SetVisibleExtent(shape->Extent());
    } else {
        // The scale goes first and the centre last, so the shape's centroid has the final word on
        // the position.
        m_viewer.SetScaleAsText(cmbJunpCurrentLayerScale->currentText().trimmed());
        m_viewer.SetCenter(shape->Centroid());
    }
    m_viewer.Unlock();
    // DeselectAll above has cleared the layer, so this shape is its only selected one.
    shape->SetSelected(true);
    FlashShape(m_viewer, *layer, uid, 5, 10);
    if (m_hooks.shapeJumped)
        m_hooks.shapeJumped(*shape);
    m_viewer.InvalidateSelection();
}

void TDataPanel::CloseDataSet()
{
    // The dataset is closed first: Reload then finds it inactive and empties the rows and field
    // names.
    GIS_DataSetCuurentLayer.Close();
    Model->Reload();
    // A count of records that are gone would be read as the map's; what another
    // part wrote over it since stays.
    const QString count = std::exchange(m_countText, QString());
    // Cleared only if the status bar still shows exactly this panel's count; without both hooks it
    // is left alone.
    if (!count.isEmpty() && m_hooks.statusPanelText && m_hooks.setStatusPanelText &&
        m_hooks.statusPanelText(2) == count)
        m_hooks.setStatusPanelText(2, QString());
}

bool TDataPanel::SelectFirstRecord()
{
    // The layer is checked before the dataset is moved, since First must not run on a layer that
    // has left the viewer.
    if (!Model->LiveLayer() || !GIS_DataSetCuurentLayer.First())
        return false;
    DBGridCurrentLayer->selectRow(0);
    return GIS_DataSetCuurentLayer.CurrentUid() > 0;
}

void TDataPanel::LocateShapeRecord()
{
    DBGridCurrentLayer->setFocus();
    const TGIS_Uid uid = brevant_setting.CURRENT_ELEMENT_UID;
    const TGIS_LayerVector* layer = Model->LiveLayer();
    // A UID is unique only within its layer, so the name must match too; otherwise UID 5 of
    // another layer would find this layer's record 5.
    const int row = layer && uid > 0 &&
                            layer->Name().compare(brevant_setting.CURRENT_ELEMENT_LAYERNAME, Qt::CaseInsensitive) == 0
                        ? Model->RowOf(uid)
                        : -1;
    // One message covers each case: no listed layer, no picked element, another layer, or a record
    // that the filter left out.
    if (row < 0) {
        platform::showWarning(kDataPanelLocateMessage);
        return;
    }
    // Row and record number are the same, so one value moves both the dataset and the grid.
    GIS_DataSetCuurentLayer.MoveTo(row);
    DBGridCurrentLayer->selectRow(row);
}

void TDataPanel::ConfirmSaveBeforeSearch(TGIS_ViewerWnd& viewer, const QString& layerName)
{
    auto* layer = dynamic_cast<TGIS_LayerVector*>(viewer.Get(layerName));
    // Only a changed shapefile layer raises the question; an unknown name or a layer that is not a
    // vector layer gives null and passes without one.
    if (!layer || layer->ClassName() != QLatin1String("TGIS_LayerSHP") || !layer->MustSave())
        return;
    // A no skips the save but does not stop the caller, which goes on to list the records.
    if (platform::askYesNo(QStringLiteral("対象のレイヤーに更新されているようです\r検索は最新状態にする必要があります"
                                          "ので保存します\r\rよろしいですか？")))
        layer->SaveAll();
}

void TDataPanel::bbtnSearchRecordStartClick()
{
    // The field is checked before the condition, so with both missing the user is told about the
    // field first.
    if (cmbFieldForSearchRecord_of_CurrentLayer->currentText().isEmpty()) {
        platform::showWarning(kDataPanelNoFieldMessage);
        return;
    }
    if (cmbJoken->currentIndex() < 0) {
        platform::showWarning(kDataPanelNoConditionMessage);
        return;
    }
    DBGridCurrentLayer->setFocus();
    const QString name = m_hooks.currentLegendLayerName ? m_hooks.currentLegendLayerName() : QString();
    // An empty keyword gives no condition (every record), except for "(NULL)",
    // which needs none; BuildSearchCondition decides both.
    const QString filter =
        BuildSearchCondition(GIS_DataSetCuurentLayer, cmbFieldForSearchRecord_of_CurrentLayer->currentText(),
                             cmbJoken->currentIndex(), editSearchRecordKeyword->text());
    // The two buttons swap roles: a filter has to be released before the next search. This happens
    // before the open, so a failed search can be released as well.
    bbtnSearchRecordStart->setEnabled(false);
    bbtnSearchFree->setEnabled(true);
    const QString field = cmbFieldForSearchRecord_of_CurrentLayer->currentText();
    // For an ordinary layer the sub-layer box is empty and its index is -1, which that branch
    // ignores.
    if (!OpenLayerDataPanel(name, filter, cmbCompoundLayer->currentIndex()))
        platform::showWarning(kDataPanelSearchErrorMessage);
    // Reopening lists the same fields; the choice stays.
    FillFieldNameCombo(*cmbFieldForSearchRecord_of_CurrentLayer, GIS_DataSetCuurentLayer);
    cmbFieldForSearchRecord_of_CurrentLayer->setCurrentText(field);
    applyColumnWidth();
}

void TDataPanel::bbtnSearchFreeClick()
{
    DBGridCurrentLayer->setFocus();
    const QString name = m_hooks.currentLegendLayerName ? m_hooks.currentLegendLayerName() : QString();
    const QString field = cmbFieldForSearchRecord_of_CurrentLayer->currentText();
    // The -1 takes a compound layer back to its first sub-layer, whichever one was being searched.
    if (!OpenLayerDataPanel(name, QString(), -1))
        platform::showWarning(kDataPanelFreeErrorMessage);
    FillFieldNameCombo(*cmbFieldForSearchRecord_of_CurrentLayer, GIS_DataSetCuurentLayer);
    cmbFieldForSearchRecord_of_CurrentLayer->setCurrentText(field);
    // Restored whether or not the reopening worked, so the user can always search again.
    bbtnSearchRecordStart->setEnabled(true);
    bbtnSearchFree->setEnabled(false);
    applyColumnWidth();
}
