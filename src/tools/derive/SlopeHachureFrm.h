#pragma once
// Unit KebaCreateFrm.
//
// Slope hachures between the top and the bottom line of an embankment or a
// cutting: strokes from the top line towards the bottom line, alternately half
// and full length, spaced by half the local slope width, drawn into the system
// layer SYSTEM_GENERAL_KEBA for review and then written into the legend's
// layer. GenerateHachureLines is the geometry without widgets; the window
// TfrmCreateKeba ("ケバ発生") picks the lines from the current shape.
//
// The walk steps 1 map unit along the top line, so the tool serves projected
// systems only. The bottom line is brought into the top line's system.
// UI thread only.

#include "kernel/GisTypes.h"

#include <QDialog>
#include <QString>

#include <vector>

class QLineEdit;
class QPushButton;
class TGIS_LayerVector;
class TGIS_Shape;
class TGIS_ViewerWnd;

struct THachure {
    TGIS_Point3D From;
    TGIS_Point3D To;
};

// The strokes from the top line (first part's vertices) towards the bottom
// line with probes of the search length to the left of the direction of
// travel. count: the strokes of the walk (the final attempt after the walk is
// not counted).
std::vector<THachure> GenerateHachureLines(const std::vector<TGIS_Point3D>& top,
                                           const std::vector<TGIS_Point3D>& bottom, double searchLength,
                                           int* count = nullptr);
// The walk, and when it gives 2 strokes or fewer the walk on the reversed top
// line instead (the strokes then go to the right).
std::vector<THachure> CreateHachureLines(const std::vector<TGIS_Point3D>& top, const std::vector<TGIS_Point3D>& bottom,
                                         double searchLength);

// A line of a pick ("layer" or "layer@caption", UID): the shape, or null after
// the status message for a shape of several parts or one that is not a line.
TGIS_Shape* GetKebaLine(TGIS_ViewerWnd& viewer, const QString& layerText, const QString& uidText);

class TfrmCreateKeba : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCreateKeba(QWidget* parent = nullptr);
    ~TfrmCreateKeba() override;

    void bbtnSetLine1Click();
    void bbtnSetLine2Click();
    void BitBtn1Click();
    // "仮発生する": the strokes into the hachure layer; their number, -1 when refused.
    int bbtnStartClick();
    void bbtnAddToCurrentlayerClick();
    void bbtnClearClick();

    QLineEdit* editLayerNameLine1 = nullptr;
    QLineEdit* editUIDLine1 = nullptr;
    QPushButton* bbtnSetLine1 = nullptr;
    QLineEdit* editLayerNameLine2 = nullptr;
    QLineEdit* editUIDLine2 = nullptr;
    QPushButton* bbtnSetLine2 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QLineEdit* editSearchLong = nullptr;
    QPushButton* bbtnStart = nullptr;
    QPushButton* bbtnAddToCurrentlayer = nullptr;
    QPushButton* bbtnClear = nullptr;

private:
    void setLine(QLineEdit* layerBox, QLineEdit* uidBox);
    TGIS_LayerVector* hachureLayer();
};
