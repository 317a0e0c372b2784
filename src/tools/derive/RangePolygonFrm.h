#pragma once
// Unit createRangePolygonFrm.
//
// Range boxes: CreateRangePolygons covers an extent (the whole map, the visible
// part, or a layer's) with a grid of equal rectangles, rows from the top-left
// corner, the last column and row reaching past the right and lower edges,
// into a new in-memory polygon layer of the viewer. The window
// TfrmCreateRangePolygon ("範囲ボックスポリゴンの作成") gathers the inputs.
//
// UI thread only.

#include "kernel/GisTypes.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TGIS_LayerVector;
class TGIS_ViewerWnd;

enum class TRangeExtentKind { WholeMap = 0, Visible = 1, Layer = 2 };

struct TRangePolygonRequest {
    TRangeExtentKind Kind = TRangeExtentKind::WholeMap;
    QString LayerText;                                 // "caption(name)" or the name
    QString Width = QStringLiteral("800");
    QString Height = QStringLiteral("600");
    QString OutputLayerName = QStringLiteral("_range_layer");
};

// Above this many cells the user is asked first.
inline constexpr qint64 kRangeCellQuestionLimit = 1000000;

// The layer name of a layer box text: the text after the first "(" with every
// ")" removed, or the text itself.
QString RangeLayerNameOfText(const QString& text);
// The cells the loop makes for the extent: columns and rows (each at least 1).
void RangeGridSize(const TGIS_Extent& extent, double width, double height, qint64& columns, qint64& rows);

// The new layer, null when the inputs are refused (with the message shown) or
// the user says No to a big grid.
TGIS_LayerVector* CreateRangePolygons(TGIS_ViewerWnd& viewer, const TRangePolygonRequest& request);

class TfrmCreateRangePolygon : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCreateRangePolygon(QWidget* parent = nullptr);

    TRangePolygonRequest Request() const;
    void bbtnStartClick();

    QRadioButton* radiobtnGISExtent = nullptr;
    QRadioButton* radiobtnViewExtent = nullptr;
    QRadioButton* radiobtnLayerExtent = nullptr;
    QLabel* LabelTargetLayer = nullptr;
    QComboBox* cmbTargetLayer = nullptr;
    QLineEdit* editWidth = nullptr;
    QLineEdit* editHeight = nullptr;
    QLineEdit* editOutputLayerName = nullptr;
    QPushButton* bbtnStart = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateLayerBox();
};
