#pragma once
// The current-layer data panel of the main window (inside PanelDataSetCurrentLayer,
// under the map): the records of the legend's current layer in a read-only grid
// DBGridCurrentLayer over the kernel data set GIS_DataSetCuurentLayer, filtered by
// one simple condition, with a jump from a record to its shape.
//
// The filter is built by the search window's condition builder, so a keyword is
// always one quoted literal (or one number) of our query language.
//
// A compound (OSM) layer lists one of its sub-layers: the sub-layer box
// cmbCompoundLayer shows their names while such a layer is current, and the
// sub-layer chosen there is the one listed and jumped to. UI thread only.

#include "kernel/GisDataSet.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSlider;
class QTableView;
class TGIS_LayerVector;
class TGIS_Shape;
class TGIS_ViewerWnd;

// The items of the data panel's condition box: the search window's eight and "(NULL)".
QStringList DataPanelConditionNames();
// The record limit of the option editAskDPElemCount: 1000000 when the text is no number.
int DataPanelRecordLimit(const QString& text);
// A compound layer's sub-layer is listed only after a question when its last UID
// is above the limit.
inline bool DataPanelAsksBeforeListing(qint64 lastUid, int limit)
{
    return lastUid > limit;
}
// The column width of the size box: 60 when the text is no number.
int DataPanelColumnWidth(const QString& text);

// Read-only rows of a data set: the records found when it opened, values read
// from the shapes by UID (the data set's cursor is not moved). A layer that has
// left the viewer shows no values: the layer is looked up by name before every
// read and must still be the data set's.
class TDataSetTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TDataSetTableModel(TGIS_DataSet& dataSet, const TGIS_ViewerWnd& viewer, QObject* parent = nullptr);
    // The data set's layer when it is still in the viewer, else null.
    TGIS_LayerVector* LiveLayer() const;
    // Re-reads the data set's records and fields.
    void Reload();
    TGIS_Uid UidAt(int row) const;
    int RowOf(TGIS_Uid uid) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    TGIS_DataSet& m_ds;
    const TGIS_ViewerWnd& m_viewer;
    QString m_layerName;
    QStringList m_fields;
    std::vector<TGIS_Uid> m_uids;
};

class TDataPanel : public QWidget {
    Q_OBJECT
public:
    explicit TDataPanel(TGIS_ViewerWnd& viewer, QWidget* parent = nullptr);
    ~TDataPanel() override;

    // What the panel needs of the main window.
    struct Hooks {
        // The layer selected in the legend of the active tab.
        std::function<QString()> currentLegendLayerName;
        std::function<void(int panel, const QString& text)> setStatusPanelText;
        // After a jump: make the shape current, flash it and show it in the shape panel.
        std::function<void(TGIS_Shape&)> shapeJumped;
        // The option editAskDPElemCount.
        std::function<QString()> recordLimitText;
        // A grid cell was clicked.
        std::function<void()> gridClicked;
        // What a status panel shows now.
        std::function<QString(int panel)> statusPanelText;
    };
    void SetHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    // Opens the layer's records filtered by the query in the grid; false when the
    // layer is not a vector layer of the viewer or the query cannot be used
    // (error says why). Status panel 2 shows the record count. For a compound
    // layer the sub-layer of that index is opened; a negative index (or one the
    // box was not filled for) lists the sub-layers in the box and opens the
    // first. A sub-layer whose last UID is above the record limit is listed only
    // when the user agrees; else the panel is hidden and keeps what it held.
    bool OpenLayerDataPanel(const QString& layerName, const QString& query, int sublayerIndex,
                            QString* error = nullptr);
    // Reloads the legend's current layer when the panel is shown.
    void RefreshDataPanel();
    // Lists the data set's field names in the combo.
    static void FillFieldNameCombo(QComboBox& combo, const TGIS_DataSet& dataSet);
    void SetGridColumnWidths(int width);
    // The shape of the current record (of the sub-layer of that index for a
    // compound layer): flag 1 fits the view to its extent, 0 centres on it at the
    // jump scale; then it is selected, flashes five times (10 ms a step, from the
    // event loop; it ends selected) and is handed on.
    void JumpToDataPanelRecord(int flag, int sublayerIndex);
    // Moves the grid to the record of the current shape.
    void LocateShapeRecord();
    // A modified Shapefile layer is saved first when the user agrees.
    static void ConfirmSaveBeforeSearch(TGIS_ViewerWnd& viewer, const QString& layerName);

    // Buttons.
    void bbtnSearchRecordStartClick();
    void bbtnSearchFreeClick();
    void TrackBar1Change();
    // Jumps to the first record (output of the search window); false when there is none.
    bool SelectFirstRecord();
    // Forgets the records (the viewer's layers are going away); status panel 2
    // no longer counts them.
    void CloseDataSet();

    TGIS_DataSet GIS_DataSetCuurentLayer;
    QComboBox* cmbJunpCurrentLayerScale = nullptr;
    QCheckBox* ckMoveRecordWhenClickElement = nullptr;
    QComboBox* cmbFieldForSearchRecord_of_CurrentLayer = nullptr;
    QComboBox* cmbJoken = nullptr;
    QLineEdit* editSearchRecordKeyword = nullptr;
    QPushButton* bbtnSearchRecordStart = nullptr;
    QPushButton* bbtnSearchFree = nullptr;
    QPushButton* bbtnPrior = nullptr;
    QPushButton* bbtnNext = nullptr;
    QPushButton* bbtnRefresh = nullptr;
    QComboBox* cmbCompoundLayer = nullptr;
    QPushButton* bbtnClose = nullptr;
    QLineEdit* EditColumnSize = nullptr;
    QSlider* TrackBar1 = nullptr;
    QTableView* DBGridCurrentLayer = nullptr;
    TDataSetTableModel* Model = nullptr;

private:
    // The sub-layer of that index when the layer is a compound one, else null.
    TGIS_LayerVector* CompoundSubLayer(const QString& layerName, int sublayerIndex) const;
    void syncCurrentRecord();
    void moveRecord(int delta);
    void applyColumnWidth();

    TGIS_ViewerWnd& m_viewer;
    Hooks m_hooks;
    // The compound layer whose sub-layers the box lists.
    QString m_compoundLayerName;
    // The filter of the records listed now.
    QString m_filter;
    // The record count this panel put into status panel 2.
    QString m_countText;
};

// Messages of the data panel.
inline const QString kDataPanelNoFieldMessage = QStringLiteral("対象のフィールド名を選択してください");
inline const QString kDataPanelNoConditionMessage = QStringLiteral("条件を選択してください");
inline const QString kDataPanelSearchErrorMessage =
    QStringLiteral("検索中にエラーになりました\r正常に項目と条件が選択されているか確認してください");
inline const QString kDataPanelFreeErrorMessage =
    QStringLiteral("解除中にエラーになりました\r正常に項目と条件が選択されているか確認してください");
inline const QString kDataPanelNoLayerMessage =
    QStringLiteral("レイヤーの取得ができません\r正しく選択されているか確認してください");
inline const QString kDataPanelLocateMessage =
    QStringLiteral("レコード移動ができません\r要素に対応する情報が見つかりませんでした");
