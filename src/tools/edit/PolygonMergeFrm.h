#pragma once
// Unit polMergeFrm.
//
// Merging two single-part polygons (TfrmPolMerge, "指定ポリゴンの統合") and the
// two-pick group that the hole-polygon and line-join windows share: a layer
// edit (the layer's display name "name@caption") and a UID edit per shape,
// filled from the current shape by "選択図形をセット".
//
// MergePolygons builds the result whole (GEOS through TGIS_Topology) before any
// layer changes; the right "modify_shape" is asked for both layers first. The
// result goes into polygon 1's layer with polygon 1's values, and `_MERGE`
// marks the result "2" and the two sources "1" (the sources stay).
//
// UI thread only.

#include "kernel/GisTypes.h"

#include <QDialog>
#include <QGroupBox>
#include <QString>

#include <optional>

class QLineEdit;
class QPushButton;
class TGIS_LayerVector;
class TGIS_Shape;
class TGIS_ViewerWnd;
class TRadioGroup;

// ---- picks (shared with the hole-polygon and line-join windows)

// One picked shape: the text of the layer edit and of the UID edit.
struct TShapePick {
    QString layerText;
    QString uidText;
    bool IsEmpty() const { return layerText.isEmpty() || uidText.isEmpty(); }
};

// The layer name of a layer edit's text: up to the first "@" (all of it without one).
QString PickLayerName(const QString& layerText);
// The pick of a shape (display name and UID), empty without a shape.
TShapePick PickOfShape(const TGIS_Shape* shape);
// Same layer text and same UID text.
bool SamePick(const TShapePick& a, const TShapePick& b);

struct TPickedShape {
    TGIS_LayerVector* layer = nullptr;
    TGIS_Shape* shape = nullptr;
};
enum class TPickKind { Polygon, Line };
// Fetches a picked shape of the kind. Refusals: another type writes
// "ポリゴン図形以外には対応していません！" / "線図形以外には対応していません！" to the status
// bar; with singlePart a shape of two or more parts writes
// "ホール系の図形にはまだ対応していません！"; an unknown layer, a UID that is not a
// number and an unknown UID are refused silently.
std::optional<TPickedShape> FetchPickedShape(TGIS_ViewerWnd& viewer, const TShapePick& pick, TPickKind kind,
                                             bool singlePart);
// Ends a running vertex edit of the viewer's editor before picked shapes are
// fetched and changed, so the editor never holds a shape that is replaced.
void EndShapeEditForPicks(TGIS_ViewerWnd& viewer);
// The main window's selection state is reset before picked shapes are read: no
// current shape, no running edit, nothing selected, the system layers empty.
// Without a main window the running edit is ended all the same.
void ResetSelectionForPicks(TGIS_ViewerWnd& viewer);
// The right "modify_shape" for each named layer (each asked once).
bool RequireShapeRights(const QList<TGIS_LayerVector*>& layers);

// The group box "ポリゴン１" etc. with its two read-only edits and set button;
// the control names end with the suffix ("1" gives editLayerName1, editUID1, bbtnSet1).
class TShapePickGroup : public QGroupBox {
    Q_OBJECT
public:
    TShapePickGroup(const QString& caption, const QString& layerEditName, const QString& uidEditName,
                    const QString& setButtonName, const QString& setCaption, QWidget* parent = nullptr);
    TShapePick Pick() const;
    // Fills the edits from the shape; null empties them.
    void SetShape(const TGIS_Shape* shape);
    void Clear();

    QLineEdit* editLayerName = nullptr;
    QLineEdit* editUID = nullptr;
    QPushButton* bbtnSet = nullptr;
};

// The two groups of a two-pick window ("<caption>１" and "<caption>２", control
// names <layerEdit>1, <uidEdit>1, <setButton>1 and the same with 2) and its
// "クリア" button (bbtnClear), which empties both.
struct TShapePickPair {
    TShapePickGroup* first = nullptr;
    TShapePickGroup* second = nullptr;
    QPushButton* bbtnClear = nullptr;
};
TShapePickPair MakeShapePickPair(QWidget* parent, const QString& caption, const QString& layerEdit,
                                 const QString& uidEdit, const QString& setButton, const QString& setCaption);
// The first checks of every two-pick operation: the same shape twice writes
// sameText, an empty edit emptyText, both to the status bar. True when both picks may be fetched.
bool CheckShapePickPair(const TShapePick& first, const TShapePick& second, const QString& sameText,
                        const QString& emptyText);

// ---- merge

enum class TPolMergeType { Harmony = 0, Convex = 1, Concave = 2 };

struct TPolMergeRequest {
    TShapePick polygon1;
    TShapePick polygon2;
    TPolMergeType type = TPolMergeType::Harmony;
    QString alphaText = QStringLiteral("1");
};

// The concave hull's alpha from its text: a number from 0 to 1 (above 1 is 1,
// below 0 is 0); 1 when the text is not a number.
double PolMergeAlpha(const QString& text);
// Merges the two picks. The UID of the merged polygon; -1 when nothing was
// merged (the reason is on the status bar or was shown).
TGIS_Uid MergePolygons(TGIS_ViewerWnd& viewer, const TPolMergeRequest& request);

class TfrmPolMerge : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPolMerge(QWidget* parent = nullptr);
    ~TfrmPolMerge() override;

    TPolMergeRequest Request() const;
    void bbtnStartClick();

    TShapePickGroup* grpPolygon1 = nullptr;
    TShapePickGroup* grpPolygon2 = nullptr;
    TRadioGroup* radiogrpType = nullptr;
    QLineEdit* editAlpha = nullptr;
    QPushButton* bbtnClear = nullptr;
    QPushButton* bbtnStart = nullptr;
};

void ShowPolMergeForm(int flag);
TfrmPolMerge* PolMergeWindow();
