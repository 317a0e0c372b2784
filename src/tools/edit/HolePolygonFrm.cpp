// Unit holeCreateFrm.
#include "tools/edit/HolePolygonFrm.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisTopology.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "tools/ToolWindow.h"
#include "shared/env.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A QPointer becomes null by itself when the dialog is destroyed, so a later look-up finds no
// window instead of a dangling pointer.
QPointer<TfrmCreateHolePolygon> g_form;

// Copies parts in order, vertex by vertex with heights; AddPart opens the part that the following
// AddPoint3D calls fill. A negative onlyPart takes every part. With three parts and onlyPart 1,
// target gains a single new part holding the vertices of the source's second part.
void appendParts(TGIS_Shape& target, const TGIS_Shape& source, int onlyPart = -1)
{
    for (int part = 0; part < source.GetNumParts(); ++part) {
        if (onlyPart >= 0 && part != onlyPart)
            continue;
        target.AddPart();
        for (int i = 0; i < source.GetPartSize(part); ++i)
            target.AddPoint3D(source.GetPoint3D(part, i));
    }
}

} // namespace

// Tests the built shape first, which also fills the reason, and looks at polygon 1 only when that
// fails. A polygon 1 that is invalid by itself gives an empty text, so the user is not asked about
// a defect that was there before.
QString HolePolygonProblem(const TGIS_Shape& polygon1, const TGIS_Shape& built)
{
    TGIS_Topology topology;
    QString reason;
    if (topology.IsValid(built, &reason) || !topology.IsValid(polygon1))
        return {};
    return reason;
}

TGIS_Uid CreateHolePolygon(TGIS_ViewerWnd& viewer, const THolePolygonRequest& request)
{
    if (!CheckShapePickPair(request.polygon1, request.polygon2, QStringLiteral("ポリゴン１とポリゴン２が同じ図形です！"),
                            QStringLiteral("対象のポリゴンが正しく選択されていません！")))
        return -1;
    // Runs after the check of the two picks, so a refused pair leaves the current selection as it
    // was.
    ResetSelectionForPicks(viewer);
    const auto p1 = FetchPickedShape(viewer, request.polygon1, TPickKind::Polygon, false);
    if (!p1) {
        SetStatusMessage(QStringLiteral("ホール図形を作成できませんでした"));
        return -1;
    }
    const auto p2 = FetchPickedShape(viewer, request.polygon2, TPickKind::Polygon, false);
    if (!p2)
        return -1;
    // Compares the shapes the picks led to, since only now both are known. The same shape twice
    // would put its parts into the result twice.
    if (p1->shape == p2->shape) {
        SetStatusMessage(QStringLiteral("ポリゴン１とポリゴン２が同じ図形です！"));
        return -1;
    }
    // Layer 1 always receives the new shape. Layer 2 changes only when its polygon is to be
    // deleted, so without that option no right is needed for it.
    QList<TGIS_LayerVector*> changed{p1->layer};
    if (request.deleteSources)
        changed << p2->layer;
    if (!RequireShapeRights(changed))
        return -1;

    TGIS_LayerVector& layer1 = *p1->layer;
    // From the first change of a layer on, the code uses this copy and the saved UID and no longer
    // reads through p1->shape or p2->shape.
    const TGIS_Shape first = *p1->shape;
    const TGIS_Uid uid2 = p2->shape->Uid();
    TGIS_Shape built(TGIS_ShapeType::Polygon, layer1.DefaultDimension());
    // Polygon 1's parts must come first. If it has two parts and polygon 2 has one, parts 0 and 1
    // of the result are polygon 1's and part 2 is polygon 2's.
    appendParts(built, first);
    appendParts(built, *p2->shape);
    const QString problem = HolePolygonProblem(first, built);
    // The question comes before Lock(), so the layer is not held locked while the dialog waits for
    // an answer. A refusal returns with both layers unchanged.
    if (!problem.isEmpty() &&
        !platform::askYesNo(QStringLiteral("ポリゴン２がポリゴン１の内側にないため、ホール図形は正しい図形になりません\r%1"
                                           "\rこのまま作成しますか？")
                                .arg(problem),
                            false)) {
        SetStatusMessage(QStringLiteral("ホール図形を作成しませんでした"));
        return -1;
    }

    layer1.Lock();
    TGIS_Uid result = -1;
    // The sources are deleted only inside this branch. When the add fails, both polygons stay and
    // the result remains -1.
    if (TGIS_Shape* added = layer1.AddShape(built, false)) {
        result = added->Uid();
        added->CopyFields(first);
        added->Invalidate();
        if (request.deleteSources) {
            layer1.DeleteShape(first.Uid());
            p2->layer->DeleteShape(uid2);
        }
    }
    layer1.Unlock();
    viewer.InvalidateWholeMap();
    return result;
}

// Splits by part without regard to whether a part is an outline or a hole: a polygon with an
// outline and one hole gives two polygons, the second filling the place of the hole. Each piece
// gets the source's field values.
std::vector<TGIS_Uid> DismantlePolygon(TGIS_ViewerWnd& viewer, const TShapePick& polygon, bool deleteSource)
{
    if (polygon.IsEmpty()) {
        SetStatusMessage(QStringLiteral("レイヤー名またはUIDが認識できません"));
        return {};
    }
    ResetSelectionForPicks(viewer);
    const auto p = FetchPickedShape(viewer, polygon, TPickKind::Polygon, false);
    if (!p) {
        SetStatusMessage(QStringLiteral("ホール図形を解体できませんでした"));
        return {};
    }
    if (!RequireShapeRights({p->layer}))
        return {};
    TGIS_LayerVector& layer = *p->layer;
    const TGIS_Shape source = *p->shape;
    // All pieces are finished before the layer is locked and changed, so the loop that adds them
    // reads no geometry from the layer.
    std::vector<TGIS_Shape> pieces;
    for (int part = 0; part < source.GetNumParts(); ++part) {
        TGIS_Shape piece(TGIS_ShapeType::Polygon, layer.DefaultDimension());
        appendParts(piece, source, part);
        pieces.push_back(std::move(piece));
    }
    std::vector<TGIS_Uid> uids;
    layer.Lock();
    for (const TGIS_Shape& piece : pieces)
        if (TGIS_Shape* added = layer.AddShape(piece, false)) {
            added->CopyFields(source);
            added->Invalidate();
            uids.push_back(added->Uid());
        }
    // With no piece added the source stays, so an empty result still means that the layer is
    // unchanged.
    if (deleteSource && !uids.empty())
        layer.DeleteShape(source.Uid());
    layer.Unlock();
    viewer.InvalidateWholeMap();
    return uids;
}

TfrmCreateHolePolygon::TfrmCreateHolePolygon(QWidget* parent) : QDialog(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmCreateHolePolygon"));
    setWindowTitle(QStringLiteral("ホール図形を作成する"));
    // The pair also brings the clear button; the constructor itself connects only the two buttons
    // it creates.
    const TShapePickPair picks = MakeShapePickPair(this, QStringLiteral("ポリゴン"), QStringLiteral("editLayerName"),
                                                   QStringLiteral("editUID"), QStringLiteral("bbtnSet"),
                                                   QStringLiteral("選択図形をセット"));
    grpPolygon1 = picks.first;
    grpPolygon2 = picks.second;
    bbtnClear = picks.bbtnClear;
    ckDeletePolygon1and2 = new QCheckBox(QStringLiteral("ホール図形を作成したらポリゴン１と２を削除"), this);
    ckDeletePolygon1and2->setObjectName(QStringLiteral("ckDeletePolygon1and2"));
    ckDeletePolygon1and2->setChecked(true);
    bbtnDismantle = new QPushButton(QStringLiteral("解体"), this);
    bbtnDismantle->setObjectName(QStringLiteral("bbtnDismantle"));
    bbtnStart = new QPushButton(QStringLiteral("実行"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bbtnClear);
    buttons->addWidget(bbtnDismantle);
    buttons->addStretch();
    buttons->addWidget(bbtnStart);
    auto* top = new QVBoxLayout(this);
    top->addWidget(grpPolygon1);
    top->addWidget(grpPolygon2);
    top->addWidget(ckDeletePolygon1and2);
    top->addLayout(buttons);
    connect(bbtnDismantle, &QPushButton::clicked, this, &TfrmCreateHolePolygon::bbtnDismantleClick);
    connect(bbtnStart, &QPushButton::clicked, this, &TfrmCreateHolePolygon::bbtnStartClick);

    // Must follow the creation of the widgets, because the loader is given the finished dialog.
    LoadToolWindowSettings(*this, &LoadCreateHolePolygonSettings);
    // The first dialog keeps the place while it lives; a second one does not displace it. Once the
    // first is destroyed, the next constructor fills the place again.
    if (!g_form)
        g_form = this;
}

// Saving works here because Qt deletes the child widgets only after this body has run.
TfrmCreateHolePolygon::~TfrmCreateHolePolygon()
{
    SaveToolWindowSettings(*this, &SaveCreateHolePolygonSettings);
}

THolePolygonRequest TfrmCreateHolePolygon::Request() const
{
    return {grpPolygon1->Pick(), grpPolygon2->Pick(), ckDeletePolygon1and2->isChecked()};
}

void TfrmCreateHolePolygon::bbtnStartClick()
{
    if (TGIS_ViewerWnd* viewer = MainViewer())
        CreateHolePolygon(*viewer, Request());
}

// Works on polygon 1 alone and ignores polygon 2. The check box for deleting the sources applies
// here too and decides whether the dismantled polygon goes.
void TfrmCreateHolePolygon::bbtnDismantleClick()
{
    // Only the layer name is tested here; a pick that is otherwise empty is turned away in
    // DismantlePolygon().
    if (grpPolygon1->editLayerName->text().isEmpty()) {
        platform::showWarning(QStringLiteral("ポリゴン１が指定されていません"));
        return;
    }
    if (!platform::askYesNo(
            QStringLiteral("レイヤー１を解体します\rよろしいですか？\r（注：この操作は戻すことができません）"), false))
        return;
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    if (!DismantlePolygon(*viewer, grpPolygon1->Pick(), ckDeletePolygon1and2->isChecked()).empty())
        platform::showInfo(QStringLiteral("解体完了."));
}

// Returns null before the first dialog is made and after it is destroyed.
TfrmCreateHolePolygon* CreateHolePolygonWindow()
{
    return g_form.data();
}

void ShowCreateHolePolygonForm(int flag)
{
    ShowToolWindow(g_form, flag);
}
