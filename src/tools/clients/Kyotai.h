#pragma once
// The railway client's housings and their dimension lines, on the map the
// opening window (KivoKaikou.h) produced: the window TfrmKivoKaikouKyotai
// ("筐体配置") holds the housing type and starts the two modes
// Kivo_CREATE_NEWKYOTAI (one left click places a W × D rectangle of the type)
// and Kivo_CREATE_NEWKYOTAI_SUNPO (two clicks draw a dimension).
//
// Sizes, label sizes and arrowhead values come from the opening window: the
// housing window opens it when it is not open, and closing it closes the
// housing window and ends its modes. Placing housings and drawing dimensions
// ask the layer's "modify_shape" right; the shapes they add are not editor
// undo steps ("削除" removes a housing).
//
// The main viewer's event table calls the four handlers in its fixed order;
// its guard has already checked the tool mode (and, for the dimension click,
// the viewer mode and the button). UI thread only.

#include "kernel/GisTypes.h"
#include "shared/ViewerEventBus.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

class QCheckBox;
class QComboBox;
class QPushButton;
class QStatusBar;
class TGIS_LayerVector;
class TGIS_Shape;
class TGIS_ViewerWnd;
class TKivoFormationDb;

void KyotaiMouseDown(ToolEvent& ev);
void KyotaiRightClick(ToolEvent& ev);
void KyotaiSunpoMouseDown(ToolEvent& ev);
void KyotaiSunpoRightClick(ToolEvent& ev);

inline const QString kKyotaiLayer = QStringLiteral("筐体ポリゴン");

// What the housing tools read from the opening window's common settings.
struct TKyotaiSettings {
    double ArrowAngle = 20;
    double ArrowLength = 10;
    QString DimensionLabelSize = QStringLiteral("SIZE:100m");
    QString NameLabelSize = QStringLiteral("SIZE:24pt");
};
// From the open opening window (its texts; 20 and 10 when either arrowhead
// value is no number); the defaults without it.
TKyotaiSettings KyotaiSettingsFromOpeningWindow();

// The seven DXF fields, then KT_TYPE, KT_NO, KT_WIDTH, KT_HEIGHT,
// KT_CENTROID_X, KT_CENTROID_Y, _ROTATE1, _ROTATE2 and _UPDATE, each where missing.
// The size fields get width 12 (values such as 5600.00 must fit a file's column).
void EnsureKyotaiFields(TGIS_LayerVector& layer);
// "筐体ポリゴン" with its style when the viewer lacks it.
TGIS_LayerVector* EnsureKyotaiLayer(TGIS_ViewerWnd& viewer, const TKyotaiSettings& settings);
// "筐体ポリゴン_寸法" and "筐体ポリゴン_寸法矢先" with their styles when missing.
void EnsureKyotaiDimensionLayers(TGIS_ViewerWnd& viewer, const TKyotaiSettings& settings);

// Places a housing of the type with its lower-left corner at (x, y), or at
// (x, 0) when yControl: W and D from the database (1880 by 600 for a type it
// lacks or without one). Null with *error when the layer is missing or the
// right is refused.
TGIS_Shape* PlaceKyotai(TGIS_ViewerWnd& viewer, const QString& layerName, double x, double y, const QString& type,
                        bool yControl, TKivoFormationDb* db, QString* error = nullptr);

// The shape's centroid and its first four vertices; false for a missing shape
// or one with fewer vertices.
bool GetKyotaiCorners(const TGIS_LayerVector& layer, TGIS_Uid uid, TGIS_Point& centroid,
                      std::array<TGIS_Point, 4>& corners);
// One dimension from p1 to p2 into name + "_寸法" and name + "_寸法矢先", each
// new shape's DXF_LAYER its layer's name. False with *error for a missing layer
// ("次のレイヤの取得に失敗しました！！\r" + name) or a refused right.
bool DrawKyotaiDimension(TGIS_ViewerWnd& viewer, const QString& name, const TGIS_Point& p1, const TGIS_Point& p2,
                         const TKyotaiSettings& settings, QString* error = nullptr);
// The automatic dimensions of the housings meeting the filter; the number drawn,
// -1 with *error.
int CreateKyotaiDimensionsAuto(TGIS_ViewerWnd& viewer, const QString& housingLayerName, const QString& filter,
                               const TKyotaiSettings& settings, QString* error = nullptr);

class TfrmKivoKaikouKyotai : public QDialog {
    Q_OBJECT
public:
    explicit TfrmKivoKaikouKyotai(QWidget* parent = nullptr);
    ~TfrmKivoKaikouKyotai() override;

    void FillKyotaiTypes();
    void btnNewClick();
    void btnMoveClick();
    void btnSelectClick();
    void btnDeleteClick();
    void btnSunpoManualClick();
    void btnSunpoAutoClick();
    void btnClearClick();

    // The two ends of a manual dimension: sunpo_count 0 before the first, 1 after it.
    TGIS_Point sunpo_point1;
    TGIS_Point sunpo_point2;
    int sunpo_count = 0;

    QComboBox* cbKyotai = nullptr;
    QPushButton* btnNew = nullptr;
    QPushButton* btnMove = nullptr;
    QPushButton* btnSelect = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnSunpoManual = nullptr;
    QPushButton* btnSunpoAuto = nullptr;
    QPushButton* btnClear = nullptr;
    QCheckBox* ckYControl = nullptr;
    QStatusBar* StatusBar1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

// The window of the run (null when closed) and its routine: flag 1 opens the
// opening window when needed, creates and shows this one with its position;
// 0 saves the position, ends the housing modes and releases it.
TfrmKivoKaikouKyotai* KivoKaikouKyotaiWindow();
void ShowKivoKaikouKyotaiForm(int flag);
