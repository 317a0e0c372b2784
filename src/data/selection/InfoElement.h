#pragma once
// The shape-information window TfrmInfoElement ("図形要素情報"): the current
// shape's layer name, caption and UID, and every vertex part by part in a tree
// ("part %d", then "[%d] x,y" or "[%d] x,y,z" with eight decimals); a vertex
// is marked on the map on request.
//
// The window is created on first use, stays on top and is released by
// ShowInfoElementForm(0) when it closes. UI thread only.

#include "kernel/GisTypes.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class QLineEdit;
class QTabWidget;
class QTreeWidget;
class TGIS_Shape;
class TGIS_ViewerWnd;

// The tree of one shape: a node per part with its vertex captions.
struct TCoordinatePart {
    QString caption;
    QStringList vertices;
};
QList<TCoordinatePart> FillCoordinateTree(const TGIS_Shape& shape, bool threeD);
// The point of a vertex caption; nullopt for any other caption (a part node).
std::optional<TGIS_Point> VertexCaptionPoint(const QString& caption);
// A mark at the point: a line to it from the lower-left corner of the viewer's
// whole extent and a circle marker, both in a random colour, in the system
// layers SYSTEM_GENERAL_BUFFERS and SYSTEM_GENERAL_POINTS.
void AddMarkingShapes(TGIS_ViewerWnd& viewer, double x, double y);

class TfrmInfoElement : public QDialog {
    Q_OBJECT
public:
    explicit TfrmInfoElement(QWidget* parent = nullptr);
    ~TfrmInfoElement() override;

    // Refills from the current shape; a message without one.
    void RefreshElementInfo();
    // Marks the vertex of the selected node.
    void tvCoordDblClick();
    void C1Click();

    QLineEdit* editLayerName = nullptr;
    QLineEdit* editLayerCaption = nullptr;
    QLineEdit* editUID = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QTreeWidget* tvCoord = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

// The viewer whose current shape the window shows (the main viewer when unset),
// and the settings file for its position (empty: not kept).
void SetInfoElementHooks(std::function<TGIS_ViewerWnd*()> viewer, std::function<QString()> settingsFile);
// 1: create on first use, load the position, show; 0: save the position and release.
void ShowInfoElementForm(int flag);
TfrmInfoElement* frmInfoElement();

inline const QString kInfoNoShapeMessage = QStringLiteral("図形を正しく選択してから実行してください");
inline const QString kInfoNoCoordinateMessage = QStringLiteral("座標が取得できませんでした");
