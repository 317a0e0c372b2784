#pragma once
// Unit Unit_changeMagnificationFrm.
//
// Coordinate scaling: a copy of a layer with every X, Y and Z multiplied by its
// own factor, written as a shapefile (CP932, with .cpg) beside the source as
// <source>_<suffix>.shp and optionally added to the viewer. The window
// TfrmChangeMagnification ("図形の座標倍率を変更") gathers the inputs; the
// shapefile is written aside and swapped in, so a failure keeps an older file.
//
// The type of the layer's last shape decides: Point (every shape becomes a
// point at its first vertex) or Arc, Polygon, MultiPatch (shapes keep their
// own type and parts). UI thread only.

#include "kernel/GisTypes.h"

#include <QDialog>
#include <QString>

#include <memory>

class QCheckBox;
class QLineEdit;
class QPushButton;
class TRadioGroup;
class TGIS_LayerVector;
class TGIS_ViewerWnd;

struct TMagnificationRequest {
    double FactorX = 0.1;
    double FactorY = 0.1;
    double FactorZ = 0.1;
    bool ThreeD = false;
    QString Suffix = QStringLiteral("変更済");
};

inline const QString kMagnificationUnsupported =
    QStringLiteral("未対応の要素タイプです（ポイント、ライン、ポリゴンのみ対応しています）");

// The scaled in-memory copy (named <source name without extension>_<suffix>);
// null with the message in *error for an empty layer or an unsupported type.
std::unique_ptr<TGIS_LayerVector> ScaleLayerCoordinates(const TGIS_LayerVector& source,
                                                        const TMagnificationRequest& request, QString* error);
// The shapefile path beside the source; empty for a layer without a file.
QString MagnifiedLayerPath(const TGIS_LayerVector& source, const QString& suffix);
// Scales and writes; with autoRead the written layer is added to the viewer.
// The path written, empty with *error on failure.
QString ChangeMagnification(TGIS_ViewerWnd& viewer, const TGIS_LayerVector& source,
                            const TMagnificationRequest& request, bool autoRead, QString* error);

class TfrmChangeMagnification : public QDialog {
    Q_OBJECT
public:
    explicit TfrmChangeMagnification(QWidget* parent = nullptr);

    void bbtnStartClick();

    QLineEdit* editBairitsuX = nullptr;
    QLineEdit* editBairitsuY = nullptr;
    QLineEdit* editBairitsuZ = nullptr;
    QLineEdit* editAddName = nullptr;
    TRadioGroup* radiogrpDimension = nullptr;
    QCheckBox* ckAutoRead = nullptr;
    QPushButton* bbtnStart = nullptr;
};
