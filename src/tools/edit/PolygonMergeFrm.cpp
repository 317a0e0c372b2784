// Unit polMergeFrm.
#include "tools/edit/PolygonMergeFrm.h"

#include "data/users/LayerRightCheck.h"
#include "data/users/UserAuth.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisTopology.h"
#include "kernel/widgets/GisEditorInterface.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/MainWindowLink.h"
#include "tools/ToolWindow.h"
#include "shared/brevantLib.h"
#include "shared/env.h"
#include "tools/ToolHost.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Takes two picked polygons from a window's edits to a new merged polygon in the first one's
// layer. The pick groups keep only text, a layer name and a UID, so each run looks the shapes up
// again and holds no shape pointer between clicks. MergePolygons goes through its steps in a fixed
// order: compare the texts, reset the selection, fetch, ask for rights, build the result, and only
// then write to the layers. The window part gathers the request and hands it over, and g_form
// points to the first window made until that window is destroyed.
QPointer<TfrmPolMerge> g_form;

const QString kMergeField = QStringLiteral("_MERGE");

} // namespace

// ---- picks

QString PickLayerName(const QString& layerText)
{
    // Cuts at the first "@", so "roads@Main@2" gives "roads". A text that starts with "@" gives an
    // empty name.
    const qsizetype at = layerText.indexOf(u'@');
    return at < 0 ? layerText : layerText.left(at);
}

TShapePick PickOfShape(const TGIS_Shape* shape)
{
    // A shape that belongs to no layer counts as no shape, because its pick could not be looked up
    // again.
    if (!shape || !shape->Layer())
        return {};
    return {GetShapeLayerDisplayName(*shape), QString::number(shape->Uid())};
}

bool SamePick(const TShapePick& a, const TShapePick& b)
{
    // Compares the texts exactly as they stand, so two empty picks are equal, while "7" and " 7"
    // differ although both fetch UID 7.
    return a.layerText == b.layerText && a.uidText == b.uidText;
}

std::optional<TPickedShape> FetchPickedShape(TGIS_ViewerWnd& viewer, const TShapePick& pick, TPickKind kind,
                                             bool singlePart)
{
    TGIS_LayerVector* layer = nullptr;
    // Both the returned index and the pointer are tested, since the pointer is used right below.
    if (FindVectorLayer(layer, viewer, PickLayerName(pick.layerText)) < 0 || !layer)
        return std::nullopt;
    bool ok = false;
    // An empty or non-numeric text leaves ok false and ends the fetch before a UID is built from
    // it.
    const qint64 uid = pick.uidText.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    TGIS_Shape* shape = layer->GetShape(TGIS_Uid(uid));
    if (!shape)
        return std::nullopt;
    const bool polygon = kind == TPickKind::Polygon;
    const TGIS_ShapeType wanted = polygon ? TGIS_ShapeType::Polygon : TGIS_ShapeType::Arc;
    // The wanted type is part of this condition, so a two-part line asked for as a polygon falls
    // through to the message about the type and not to the one about holes.
    if (singlePart && shape->GetNumParts() >= 2 && shape->ShapeType() == wanted) {
        SetStatusMessage(QStringLiteral("ホール系の図形にはまだ対応していません！"));
        return std::nullopt;
    }
    if (shape->ShapeType() != wanted) {
        SetStatusMessage(polygon ? QStringLiteral("ポリゴン図形以外には対応していません！")
                                 : QStringLiteral("線図形以外には対応していません！"));
        return std::nullopt;
    }
    return TPickedShape{layer, shape};
}

void EndShapeEditForPicks(TGIS_ViewerWnd& viewer)
{
    if (IGIS_Editor* editor = viewer.Editor(); editor && editor->InEdit())
        editor->EndEdit();
}

void ResetSelectionForPicks(TGIS_ViewerWnd& viewer)
{
    // The link returns false when it did not do the reset. The running edit must then be ended
    // here, or the editor could go on holding a shape that is about to be read or changed.
    if (!ResetSelectionStateLink())
        EndShapeEditForPicks(viewer);
}

bool RequireShapeRights(const QList<TGIS_LayerVector*>& layers)
{
    // Remembers the layers already handled, so two polygons of one layer lead to one question.
    // Null entries are skipped, and the first refusal ends the loop with false.
    QList<TGIS_LayerVector*> asked;
    for (TGIS_LayerVector* layer : layers) {
        if (!layer || asked.contains(layer))
            continue;
        asked << layer;
        if (!RequireLayerRight(layer->Name(), QStringLiteral("modify_shape"),
                               QStringLiteral("このレイヤーを編集する権限がありません")))
            return false;
        // Holding the right is not enough: the layer's own flag and the separate IsLayerReadOnly
        // check can each still refuse the change.
        if (layer->IsReadOnly() || IsLayerReadOnly(*layer)) {
            platform::showWarning(QStringLiteral("このレイヤーは読み込み専用です。"));
            return false;
        }
    }
    return true;
}

TShapePickGroup::TShapePickGroup(const QString& caption, const QString& layerEditName, const QString& uidEditName,
                                 const QString& setButtonName, const QString& setCaption, QWidget* parent)
    : QGroupBox(caption, parent)
{
    editLayerName = new QLineEdit(this);
    editLayerName->setObjectName(layerEditName);
    editUID = new QLineEdit(this);
    editUID->setObjectName(uidEditName);
    // The edits are filled by the set button and not by typing. Their base colour is taken from
    // the window background so that they look like fixed text.
    for (QLineEdit* e : {editLayerName, editUID}) {
        e->setReadOnly(true);
        QPalette p = e->palette();
        p.setColor(QPalette::Base, palette().color(QPalette::Window));
        e->setPalette(p);
    }
    bbtnSet = new QPushButton(setCaption, this);
    bbtnSet->setObjectName(setButtonName);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("レイヤー"), this), 0, 0);
    grid->addWidget(editLayerName, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("UID"), this), 1, 0);
    grid->addWidget(editUID, 1, 1);
    grid->addWidget(bbtnSet, 2, 1);
    connect(bbtnSet, &QPushButton::clicked, this, [this] {
        // The hook is read at each click, so a host that sets it after this window was built still
        // works. Without a hook the shape is null, and the click empties both edits.
        SetShape(ToolHost().currentShape ? ToolHost().currentShape() : nullptr);
    });
}

TShapePick TShapePickGroup::Pick() const
{
    return {editLayerName->text(), editUID->text()};
}

void TShapePickGroup::SetShape(const TGIS_Shape* shape)
{
    const TShapePick pick = PickOfShape(shape);
    editLayerName->setText(pick.layerText);
    editUID->setText(pick.uidText);
}

void TShapePickGroup::Clear()
{
    editLayerName->clear();
    editUID->clear();
}

TShapePickPair MakeShapePickPair(QWidget* parent, const QString& caption, const QString& layerEdit,
                                 const QString& uidEdit, const QString& setButton, const QString& setCaption)
{
    TShapePickPair pair;
    // Captions get full-width digits and object names plain ones: "editUID" becomes "editUID1" and
    // "editUID2".
    pair.first = new TShapePickGroup(caption + QStringLiteral("１"), layerEdit + u'1', uidEdit + u'1',
                                     setButton + u'1', setCaption, parent);
    pair.second = new TShapePickGroup(caption + QStringLiteral("２"), layerEdit + u'2', uidEdit + u'2',
                                      setButton + u'2', setCaption, parent);
    pair.bbtnClear = new QPushButton(QStringLiteral("クリア"), parent);
    pair.bbtnClear->setObjectName(QStringLiteral("bbtnClear"));
    // The two group pointers are captured by value because the pair is a local that ends with this
    // function. With parent as the context object, the connection ends when the parent is
    // destroyed.
    QObject::connect(pair.bbtnClear, &QPushButton::clicked, parent, [first = pair.first, second = pair.second] {
        first->Clear();
        second->Clear();
    });
    return pair;
}

bool CheckShapePickPair(const TShapePick& first, const TShapePick& second, const QString& sameText,
                        const QString& emptyText)
{
    // Equality is tested before emptiness, so two empty picks report sameText. The empty text is
    // reached when just one of them is incomplete.
    if (SamePick(first, second)) {
        SetStatusMessage(sameText);
        return false;
    }
    if (first.IsEmpty() || second.IsEmpty()) {
        SetStatusMessage(emptyText);
        return false;
    }
    return true;
}

// ---- merge

double PolMergeAlpha(const QString& text)
{
    // Reads the number by the user's locale first and then in the plain form with a point, so
    // either way of typing a fraction can be accepted.
    bool ok = false;
    double alpha = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        alpha = text.trimmed().toDouble(&ok);
    // "nan" parses as a number and would pass through std::clamp unchanged, so it is caught before
    // the clamp. Numbers are limited: 1.5 gives 1 and -0.2 gives 0.
    if (!ok || std::isnan(alpha))
        return 1.0;
    return std::clamp(alpha, 0.0, 1.0);
}

TGIS_Uid MergePolygons(TGIS_ViewerWnd& viewer, const TPolMergeRequest& request)
{
    if (!CheckShapePickPair(request.polygon1, request.polygon2, QStringLiteral("ポリゴン１とポリゴン２が同じ図形です！"),
                            QStringLiteral("対象のポリゴンが正しく選択されていません！")))
        return -1;
    const double alpha = PolMergeAlpha(request.alphaText);
    // Must come before the fetches, because ending an edit can change the layers, and the pointers
    // fetched below have to stay valid until the copies are made.
    ResetSelectionForPicks(viewer);
    const auto p1 = FetchPickedShape(viewer, request.polygon1, TPickKind::Polygon, true);
    if (!p1) {
        SetStatusMessage(QStringLiteral("統合処理ができませんでした"));
        return -1;
    }
    const auto p2 = FetchPickedShape(viewer, request.polygon2, TPickKind::Polygon, true);
    if (!p2)
        return -1;
    // Different texts can still lead to one shape: "a@x" and "a@y" both name layer "a", and a UID
    // text is trimmed before it is read. Only the fetched pointers settle it.
    if (p1->shape == p2->shape) {
        SetStatusMessage(QStringLiteral("ポリゴン１とポリゴン２が同じ図形です！"));
        return -1;
    }
    if (!RequireShapeRights({p1->layer, p2->layer}))
        return -1;

    // Copies: the layer may move its shapes when the result is added.
    const TGIS_Shape first = *p1->shape;
    const TGIS_Shape second = *p2->shape;
    TGIS_Topology topology;
    std::unique_ptr<TGIS_Shape> merged;
    // Harmony keeps the area that lies in exactly one of the polygons: two 2 × 2 squares sharing a
    // 1 × 1 corner leave 3 + 3 = 6 units of area. Alpha matters for the concave hull alone.
    switch (request.type) {
    case TPolMergeType::Harmony:
        merged = topology.Combine(first, second, TGIS_TopologyCombineType::SymmetricalDifference);
        break;
    case TPolMergeType::Convex: merged = topology.ConvexHull({&first, &second}); break;
    case TPolMergeType::Concave: merged = topology.ConcaveHull({&first, &second}, alpha); break;
    }
    // An empty result without an error is a valid answer, so it has to be sorted out before the
    // next test, which would report it as a failure.
    if (!merged && topology.LastError().isEmpty())
        return -1; // nothing left (two equal squares by 調和)
    // Also refuses a result of another shape type, so the layers receive nothing but polygons.
    if (!merged || merged->ShapeType() != TGIS_ShapeType::Polygon) {
        platform::showWarning(QStringLiteral("統合に失敗しました"));
        return -1;
    }

    TGIS_LayerVector& layer1 = *p1->layer;
    TGIS_LayerVector& layer2 = *p2->layer;
    EnsureField(layer1, kMergeField, TGIS_FieldType::String, 255, 0);
    EnsureField(layer2, kMergeField, TGIS_FieldType::String, 255, 0);
    layer1.Lock();
    TGIS_Uid result = -1;
    if (TGIS_Shape* added = layer1.AddShape(*merged, false)) {
        result = added->Uid();
        added->CopyFields(first);
        // Set after CopyFields, which would otherwise bring over polygon 1's own mark, for example
        // "1" when it had already been a source in an earlier merge.
        added->SetField(kMergeField, QStringLiteral("2"));
        // The sources are looked up again by UID because adding the result may have moved the
        // shapes, which would leave the pointers in p1 and p2 stale.
        if (TGIS_Shape* s = layer1.GetShape(first.Uid()))
            s->SetField(kMergeField, QStringLiteral("1"));
        if (TGIS_Shape* s = layer2.GetShape(second.Uid()))
            s->SetField(kMergeField, QStringLiteral("1"));
    }
    // Reached whether or not the shape was added, so the lock is always released; after a failed
    // add the result is still -1.
    layer1.Unlock();
    viewer.InvalidateWholeMap();
    return result;
}

// ---- window

TfrmPolMerge::TfrmPolMerge(QWidget* parent) : QDialog(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmPolMerge"));
    setWindowTitle(QStringLiteral("指定ポリゴンの統合"));
    const TShapePickPair picks = MakeShapePickPair(this, QStringLiteral("ポリゴン"), QStringLiteral("editLayerName"),
                                                   QStringLiteral("editUID"), QStringLiteral("bbtnSet"),
                                                   QStringLiteral("選択図形をセット"));
    grpPolygon1 = picks.first;
    grpPolygon2 = picks.second;
    bbtnClear = picks.bbtnClear;
    // The order of the items must match the values of TPolMergeType, since Request casts the item
    // index straight to that type.
    radiogrpType = new TRadioGroup(QStringLiteral("統合タイプ"),
                                   {QStringLiteral("調和"), QStringLiteral("凸型"), QStringLiteral("凹型")}, this);
    radiogrpType->setObjectName(QStringLiteral("radiogrpType"));
    radiogrpType->setColumns(3);
    radiogrpType->setItemIndex(0);
    auto* alphaBox = new QGroupBox(QStringLiteral("アルファ値"), this);
    editAlpha = new QLineEdit(QStringLiteral("1"), alphaBox);
    editAlpha->setObjectName(QStringLiteral("editAlpha"));
    (new QHBoxLayout(alphaBox))->addWidget(editAlpha);
    bbtnStart = new QPushButton(QStringLiteral("実行"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bbtnClear);
    buttons->addStretch();
    buttons->addWidget(bbtnStart);
    auto* top = new QVBoxLayout(this);
    top->addWidget(grpPolygon1);
    top->addWidget(grpPolygon2);
    top->addWidget(radiogrpType);
    top->addWidget(alphaBox);
    top->addLayout(buttons);
    connect(bbtnStart, &QPushButton::clicked, this, &TfrmPolMerge::bbtnStartClick);

    // Runs after every control has been made and given its default, so that loaded values replace
    // the defaults.
    LoadToolWindowSettings(*this, &LoadPolMergeSettings);
    // A further window leaves the pointer alone while the first one lives. QPointer turns null by
    // itself when that window is destroyed.
    if (!g_form)
        g_form = this;
}

TfrmPolMerge::~TfrmPolMerge()
{
    // The child controls still exist here, because QWidget deletes them only after this body has
    // run, so their values can still be read.
    SaveToolWindowSettings(*this, &SavePolMergeSettings);
}

TPolMergeRequest TfrmPolMerge::Request() const
{
    TPolMergeRequest r;
    r.polygon1 = grpPolygon1->Pick();
    r.polygon2 = grpPolygon2->Pick();
    // An index outside the items, such as -1 for no choice, is pulled to the nearest valid type,
    // here Harmony.
    r.type = TPolMergeType(std::clamp(radiogrpType->itemIndex(), 0, 2));
    r.alphaText = editAlpha->text();
    return r;
}

void TfrmPolMerge::bbtnStartClick()
{
    if (TGIS_ViewerWnd* viewer = MainViewer())
        MergePolygons(*viewer, Request());
}

TfrmPolMerge* PolMergeWindow()
{
    return g_form.data();
}

void ShowPolMergeForm(int flag)
{
    ShowToolWindow(g_form, flag);
}
