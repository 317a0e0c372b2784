#pragma once
// TfrmSelectElement ("選択箇所の要素候補"): the permanent element-selection
// window. It decides how a left click on the main map selects shapes (six
// selection types), holds the candidate grid of the candidate searches and the
// direct selection, and the figure and filters of the drag selection.
//
// The main window creates it once (frmSelectElement) and only shows and hides
// it; hiding does not end the selection. Its settings section "要素選択" is
// read at creation and written at destruction. UI thread only.
//
// Candidate grid invariant: after ClearCandidateGrid the grid has the header row
// and one empty row, row 1 current; each candidate is written into the last row
// and an empty row appended, so the number of candidates is the row count less 2.

#include "kernel/GisTypes.h"

#include <QDialog>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;
class TStringGrid;

// Values of cmbSelectTypeElement.
enum class TSelectType : int {
    Plain = 0,
    AllLayers = 1,
    CurrentLayer = 2,
    CurrentGroup = 3,
    Range = 4,
    Direct = 5,
};
// Values of cmbElementType (figure of the drag selection).
enum class TSelectFigure : int { Circle = 0, Rectangle = 1, Radius = 2, Diameter = 3 };

class TfrmSelectElement : public QDialog {
    Q_OBJECT
public:
    // Reads the settings section when loadSettings is set.
    explicit TfrmSelectElement(QWidget* parent = nullptr, bool loadSettings = true);
    ~TfrmSelectElement() override;

    TSelectType selectType() const;
    TSelectFigure figure() const;

    // --- candidate grid
    void ClearCandidateGrid();
    void AddCandidateRow(const QString& layerName, const QString& layerCaption, TGIS_Uid uid);
    int CandidateCount() const;

    // --- check-box rules of the drag selection filters (at most one in force)
    void SyncShapeKindChecks();
    void SyncCurrentLayerCheck();
    void SyncCurrentGroupCheck();

    // --- event handlers
    void cmbSelectTypeElementSelect();
    void StringGrid1Click();
    void bbtnModifyElementClick();

    // --- controls
    QWidget* PanelMain = nullptr;
    QWidget* PanelSelectSingle = nullptr;
    QWidget* PanelSelectMulti = nullptr;
    QComboBox* cmbSelectTypeElement = nullptr;
    QComboBox* cmbElementType = nullptr;
    QLineEdit* editSize = nullptr;
    QLabel* lblHankei = nullptr;
    QLabel* lblUnit = nullptr;
    QCheckBox* ckSelectPointShape = nullptr;
    QCheckBox* ckSelectLineShape = nullptr;
    QCheckBox* ckSelectPolygonShape = nullptr;
    QCheckBox* ckSelectCurrentLayer = nullptr;
    QCheckBox* ckSelectCurrentGroup = nullptr;
    TStringGrid* StringGrid1 = nullptr;
    QPushButton* bbtnSelectMulti = nullptr;
    QPushButton* bbtnSetTolerance = nullptr;
    QPushButton* bbtnModifyElement = nullptr;
    QMenu* PopupMenuSelectElementGrid = nullptr;
    QStatusBar* StatusBar1 = nullptr;

    // --- fields
    // The layer whose shape the grid selected last; its shapes are deselected
    // at the next grid pick.
    QString bkup_selectLayerName;
    // The viewer mode at the last SINGLE_SELECT press, given back at the release.
    TGIS_ViewerMode bkup_viewermode = TGIS_ViewerMode::Select;
    // Map units measured by the last tolerance drag.
    double tol_distance = 0.0;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool m_saveSettings = false;
};

// The window of the run; null before the main window makes it and after it is gone.
extern TfrmSelectElement* frmSelectElement;

// Lays the window out for its selection type and sets CURRENT_mode and the
// main viewer's mode. Without the window: type 0.
void UpdateSelectWindowMode();
// (Re)starts the selection type of the window; every tool calls it when it ends.
void StartSelectMode();
