#pragma once
// Unit juncFrm.
//
// Vertex markers (TfrmJunc, "頂点表示"): a marker in the junction system layer at
// every vertex of the non-point shapes of the main viewer's visible, active
// user layers within the visible extent. Every part is marked; the first vertex
// of each part gets twice the size and a ring's closing vertex is left out.
// Colours follow the viewer's background: black on white, white on black, blue
// on anything else. Each press adds a new set; "クリア" empties the layer.
//
// UI thread only.

#include "kernel/GisTypes.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class TGIS_ViewerWnd;

// "●" circle, "×" diagonal cross, anything else a box.
TGIS_MarkerStyle JuncMarkerStyle(const QString& text);
// The marker colour for a background colour.
TGIS_Color JuncMarkerColor(TGIS_Color background);
// Adds the markers; the number added.
int AddVertexMarkers(TGIS_ViewerWnd& viewer, const QString& markerText, const QString& sizeText);

class TfrmJunc : public QDialog {
    Q_OBJECT
public:
    explicit TfrmJunc(QWidget* parent = nullptr);
    ~TfrmJunc() override;

    void bbtnStartClick();
    void bbtnClearJuncMarkerClick();

    QComboBox* cmbJuncMarker = nullptr;
    QLineEdit* editJuncMarkerSize = nullptr;
    QPushButton* bbtnStart = nullptr;
    QPushButton* bbtnClearJuncMarker = nullptr;
};
