#pragma once
// Unit GISDsetModify.
//
// The attribute editor TfrmGISDsetModify ("GIS属性の編集"): the current shape's
// record as a grid of field name and value, written back to the layer when
// editing is allowed.
//
// Only the cells the user changed are written: a value shown shortened (a
// date-time shows its date part), an empty string and a float are written
// only when their cell was edited, so saving never changes what was not
// touched. A record is written all-or-nothing: every changed cell is converted
// first, and a value the field cannot take stops the save with its message
// before anything is stored. An emptied cell stores Null.
//
// Rights: whenever a user database was found at start, opening the editor and
// every save ask RequireLayerRight ("modify_attribute"); without one the
// option "属性編集を許可" decides. The "項目追加" button is there only while
// editing is on.
//
// The editor is created on first use, shows the shape it was opened for until it
// closes, and releases itself when it closes. UI thread only.

#include "kernel/GisDataSet.h"
#include "kernel/GisTypes.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>

class QPushButton;
class QTableWidget;
class TGIS_LayerVector;
class TGIS_Shape;
class TGIS_ViewerWnd;

// One row of the grid: what was read and the text shown for it.
struct TAttributeRow {
    QString field;
    TGIS_DataSetFieldType type = TGIS_DataSetFieldType::WideString;
    QVariant stored;
    QString shown;
};

// The record logic of the editor, without widgets.
class TAttributeRecord {
public:
    // Reads the record of the shape with the UID; false with error (Japanese)
    // when the layer has no such shape.
    bool Fill(TGIS_LayerVector& layer, TGIS_Uid uid, QString* error = nullptr);
    const QList<TAttributeRow>& Rows() const { return m_rows; }
    TGIS_Uid Uid() const { return m_uid; }

    // The text a value shows: empty for Null, the date part for a date-time,
    // else the kernel's text of the value.
    static QString DisplayText(const QVariant& value, TGIS_DataSetFieldType type);
    // GIS_UID, GIS_LENGTH, GIS_AREA, GIS_SELECTED and GIS_HIDDEN: never written.
    static bool IsKernelField(const QString& field);

    enum class SaveResult { Saved, Unchanged, Refused };
    // Writes the texts (one per row, as the grid holds them) whose text differs
    // from the text shown; Refused with the field's name in failedField (empty
    // when the record itself could not be written) and nothing stored.
    SaveResult Save(TGIS_LayerVector& layer, const QStringList& texts, QString* failedField, QString* error = nullptr);

private:
    QList<TAttributeRow> m_rows;
    TGIS_Uid m_uid = 0;
};

class TfrmGISDsetModify : public QDialog {
    Q_OBJECT
public:
    explicit TfrmGISDsetModify(QWidget* parent = nullptr);
    ~TfrmGISDsetModify() override;

    // Two header labels and no value rows.
    void ClearAttributeGrid();
    // Fills the grid from the shape's record and remembers the shape.
    bool FillAttributeGrid(TGIS_Shape& shape);
    // Writes the changed cells to the layer named Curr_layername: 0 written (or
    // nothing to write), -1 refused (a message said why; nothing was stored).
    int SaveAttributeGrid(TGIS_ViewerWnd& viewer);
    void SetEditing(bool on);
    bool Editing() const { return m_editing; }

    void bbtnSaveAndCloseClick();
    void bbtnKouseiClick();

    QTableWidget* StringGrid1 = nullptr;
    QPushButton* bbtnSaveAndClose = nullptr;
    QPushButton* bbtnJustClose = nullptr;
    QPushButton* bbtnKousei = nullptr;

    QString Curr_layername;
    TGIS_Uid Curr_uid = 0;
    TGIS_Shape* Curr_shp = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct CreateFieldHost;
    QStringList gridTexts() const;
    void loadSize();
    void saveSize();

    TAttributeRecord m_record;
    std::unique_ptr<CreateFieldHost> m_createFieldHost;
    bool m_editing = false;
};

// What the editor needs of the main window; set once by the main window.
struct TAttributeEditorHooks {
    // The viewer whose current shape the editor edits (the main viewer when unset).
    std::function<TGIS_ViewerWnd*()> viewer;
    // The option "属性編集を許可" (no user database).
    std::function<bool()> allowModifyAttributes;
    // After a save: the shape panel and the attribute control show the shape again.
    std::function<void(TGIS_Shape&)> shapeSaved;
    // The settings file for the window's size; empty: not kept.
    std::function<QString()> settingsFile;
};
void SetAttributeEditorHooks(TAttributeEditorHooks hooks);

// The editor while it is open, else null.
TfrmGISDsetModify* frmGISDsetModify();
// Opens the editor for the current shape (brevant_setting's current layer and
// UID): nothing without one, a warning for a read-only layer file or a refused
// right; read-only with the option off.
void ShowAttributeEditor();

inline const QString kAttributeLayerReadOnlyMessage = QStringLiteral("このレイヤーは読み込み専用です");
