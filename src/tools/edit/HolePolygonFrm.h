#pragma once
// Unit holeCreateFrm.
//
// Hole polygons (TfrmCreateHolePolygon, "ホール図形を作成する"): a new polygon of
// every part of polygon 1 followed by every part of polygon 2 (polygon 2 becomes
// a hole, or an island when it lies outside), with polygon 1's values. Where
// polygon 2 is neither inside nor outside polygon 1 the result would not be a
// valid shape (its area is not polygon 1 less polygon 2): the user is told why
// and asked whether to make it anyway, the default being not to; and dismantling a polygon of several parts into one single-part
// polygon per part. The new shapes are built whole before they are added, and
// the right "modify_shape" is asked for every layer that changes.
//
// UI thread only.

#include "tools/edit/PolygonMergeFrm.h"

#include <QDialog>
#include <QString>

#include <vector>

class QCheckBox;
class QPushButton;
class TGIS_ViewerWnd;

struct THolePolygonRequest {
    TShapePick polygon1;
    TShapePick polygon2;
    bool deleteSources = true;
};

// Why the hole polygon built of polygon 1's parts and polygon 2's is not a
// valid shape where polygon 1 alone is (in Japanese, with the place); empty
// when it is valid or polygon 1 was invalid already.
QString HolePolygonProblem(const TGIS_Shape& polygon1, const TGIS_Shape& built);

// The UID of the new polygon; -1 when nothing changed (reason on the status bar).
TGIS_Uid CreateHolePolygon(TGIS_ViewerWnd& viewer, const THolePolygonRequest& request);
// The UIDs of the single-part copies in part order; empty when nothing changed.
// With deleteSource the dismantled polygon is deleted.
std::vector<TGIS_Uid> DismantlePolygon(TGIS_ViewerWnd& viewer, const TShapePick& polygon, bool deleteSource);

class TfrmCreateHolePolygon : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCreateHolePolygon(QWidget* parent = nullptr);
    ~TfrmCreateHolePolygon() override;

    THolePolygonRequest Request() const;
    void bbtnStartClick();
    void bbtnDismantleClick();

    TShapePickGroup* grpPolygon1 = nullptr;
    TShapePickGroup* grpPolygon2 = nullptr;
    QCheckBox* ckDeletePolygon1and2 = nullptr;
    QPushButton* bbtnClear = nullptr;
    QPushButton* bbtnDismantle = nullptr;
    QPushButton* bbtnStart = nullptr;
};

void ShowCreateHolePolygonForm(int flag);
TfrmCreateHolePolygon* CreateHolePolygonWindow();
