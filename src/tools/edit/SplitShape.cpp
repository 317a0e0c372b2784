/*
 * Cuts the current shape of a vector layer along a line drawn on the map and adds the pieces to
 * the same layer as new shapes. The work takes three steps in order: select a shape, draw the
 * line, run the split. The mouse handlers collect vertices in one shared tool object, and the
 * right click stores them as a single line in the work layer. SplitCurrentShape() reads the line
 * back from that layer, so the layer is the only link between drawing and splitting. The source
 * shape is not deleted.
 */
#include "tools/edit/SplitShape.h"

#include "data/selection/SelectElement.h"
#include "data/selection/SelectElementFrm.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/GisTopology.h"
#include "kernel/widgets/GisViewer3D.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "shared/vrmath.h"
#include "tools/edit/ShapeEdit.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRandomGenerator>
#include <QVBoxLayout>

namespace {

const QString kTitle = QStringLiteral("図形を分割 > ");


// The last shape of the layer that is not deleted.
const TGIS_Shape* lastLiveShape(const TGIS_LayerVector& layer)
{
    // Searched from the end because the newest shape is the line finished last. Deleted shapes
    // still hold their index, so they have to be stepped over.
    for (qsizetype i = layer.ShapeCount() - 1; i >= 0; --i)
        if (!layer.ShapeAt(i)->IsDeleted())
            return layer.ShapeAt(i);
    return nullptr;
}

// Empties itself when the window is deleted, which lets EnsureSplitPolygonWindow() make a new one
// afterwards.
QPointer<TfrmSplitPolygon> g_window;

} // namespace

// ---------------------------------------------------------------- the line

TSplitShapeTool& SplitShapeTool()
{
    static TSplitShapeTool tool;
    return tool;
}

void TSplitShapeTool::MouseDown(ToolEvent& ev)
{
    m_line.Press(ev, kTitle);
}

void TSplitShapeTool::RightClick(ToolEvent& ev)
{
    ev.SuppressPopup();
    TGIS_ViewerWnd& viewer = *ev.viewer;
    // Take() also sets the input back to waiting. A second right click therefore gets no vertices,
    // and the code below clears the old line without adding another.
    const std::vector<TGIS_Point3D> vertices = m_line.Take();
    if (TGIS_LayerVector* work = WorkLineLayer(viewer)) {
        // While drawing, each segment is a shape of its own in this layer. They are replaced by
        // one polyline because the split reads only the last live shape; left as they were, only
        // the final segment would cut.
        work->RevertShapes();
        if (!vertices.empty())
            AddLineXYZ(*work, vertices.data(), int(vertices.size()));
        work->SetMustSave(false);
    }
    // Set first, so the message has a defined number even if the call writes nothing for an empty
    // list.
    double length = 0.0;
    PolylineLength(vertices.data(), int(vertices.size()), length);
    SetStatusMessage(kTitle + QStringLiteral("完了 > 距離: %1 m (右クリック＝線クリア)").arg(QString::asprintf("%.3f", length)));
    viewer.InvalidateWholeMap();
}

void TSplitShapeTool::MouseMove(ToolEvent& ev)
{
    m_line.Move(ev);
}

void TSplitShapeTool::PaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd& viewer) const
{
    m_line.Paint(renderer, viewer);
}

// ---------------------------------------------------------------- start and split

bool StartSplitLine(TGIS_ViewerWnd& viewer)
{
    if (GetCurrentLegendLayerName().isEmpty()) {
        platform::showInfo(QStringLiteral("レジェンドパネルから対象のレイヤーを選択してください"));
        return false;
    }
    // UID 0 stands for no current shape. SplitCurrentShape() tests it again, as the selection can
    // change while the line is drawn.
    if (brevant_setting.CURRENT_ELEMENT_UID == 0 || brevant_setting.CURRENT_ELEMENT_LAYERNAME.isEmpty()) {
        platform::showInfo(QStringLiteral("対象の図形を選択してください"));
        return false;
    }
    brevant_setting.CURRENT_mode = QString(brevant_mode::SPLIT_SHAPE_WITH_LINE);
    brevant_setting.SPLIT_SHAPE_CLICK = 0;
    brevant_setting.OperationNumVerts = 0;
    viewer.SetMode(TGIS_ViewerMode::Edit);
    SetStatusMessage(kTitle + QStringLiteral("1点目を指定してください (右クリックでキャンセル)"));
    // An installed hook takes over the clearing; otherwise only the line layer is emptied. Either
    // way it happens before the first vertex, so that an old line is not taken for the new one.
    if (ToolHost().clearWorkLayers)
        ToolHost().clearWorkLayers(viewer);
    else if (TGIS_LayerVector* work = WorkLineLayer(viewer))
        work->RevertShapes();
    return true;
}

// Returns the number of pieces stored. Each refusal returns 0 before the layer is locked, so a
// refused split leaves fields and shapes untouched.
int SplitCurrentShape(TGIS_ViewerWnd& viewer, const TSplitOptions& options)
{
    const QString notFound = QStringLiteral("対象の図形を取得できませんでした\r（正しく図形を選択してください）");
    TGIS_LayerVector* layer = nullptr;
    if (brevant_setting.CURRENT_ELEMENT_UID == 0 ||
        FindVectorLayer(layer, viewer, brevant_setting.CURRENT_ELEMENT_LAYERNAME) < 0 || !layer) {
        platform::showWarning(notFound);
        return 0;
    }
    const TGIS_Uid uid = brevant_setting.CURRENT_ELEMENT_UID;
    const TGIS_Shape* shape = layer->GetShape(uid);
    if (!shape)
        return 0;
    TGIS_LayerVector* work = nullptr;
    // Looks the layer up without making it, unlike WorkLineLayer(): a missing layer means that no
    // line was drawn.
    for (TGIS_Layer* l : viewer.Items())
        if (l->Name() == brevant_setting.SYSTEM_GENERAL_BUFFERS && l->IsVector())
            work = static_cast<TGIS_LayerVector*>(l);
    const TGIS_Shape* line = work ? lastLiveShape(*work) : nullptr;
    if (!line) {
        platform::showWarning(QStringLiteral("分割線の取得に失敗しました(-1)"));
        return 0;
    }
    // The line was drawn in the viewer's system: converted, never relabelled.
    const std::unique_ptr<TGIS_Shape> cut = line->CreateCopyCS(layer->CS());
    if (!cut) {
        platform::showWarning(QStringLiteral("分割線の取得に失敗しました(-2)"));
        return 0;
    }
    if (!RequireShapeRight(*layer))
        return 0;
    TGIS_Topology topology;
    std::vector<std::unique_ptr<TGIS_Shape>> pieces = topology.SplitByArc(*shape, *cut, true);
    // A single piece is the whole shape again, so at least two are needed before anything is
    // written.
    if (pieces.size() <= 1) {
        platform::showWarning(QStringLiteral("有効な分割線がありません"));
        return 0;
    }

    // Copied before the first AddShape(), which may move the layer's shapes and invalidate the
    // shape pointer. From here on the loop reads the values from this copy.
    const std::unique_ptr<TGIS_Shape> values = shape->CreateCopy();
    const QString layerName = layer->Name();
    // Read once, so all pieces of one split carry the same time.
    const QString stamp = EditTimeStamp();
    layer->Lock();
    // The fields must exist before the loop writes to them. One layer lock covers this, the new
    // pieces and the mark on the source.
    if (options.addSplitFields) {
        EnsureField(*layer, QStringLiteral("_LAYERNAME"), TGIS_FieldType::String, 255, 0);
        // Wide enough for every UID (a width of 5 would cut UIDs above 99999).
        EnsureField(*layer, QStringLiteral("_LAYERUID"), TGIS_FieldType::Number, 10, 0);
        EnsureField(*layer, QStringLiteral("_TIMESTAMP"), TGIS_FieldType::String, 255, 0);
        EnsureField(*layer, QStringLiteral("_CUT"), TGIS_FieldType::String, 255, 0);
    }
    int added = 0;
    QRandomGenerator random{quint32(QDateTime::currentMSecsSinceEpoch())};
    for (std::unique_ptr<TGIS_Shape>& piece : pieces) {
        // Set before AddShape(), so the piece goes into the layer with its colour. The bounds are
        // exclusive: the first two parts run from 0 to 254, the third from 0 to 255.
        if (options.changeColor)
            piece->Params().Area.Color =
                GisColorFromRGB(random.bounded(255), random.bounded(255), random.bounded(256));
        // A piece the layer does not take is passed over and not counted, while the others stay.
        // With three pieces and one refused, the function returns 2.
        TGIS_Shape* stored = layer->AddShape(*piece, false);
        if (!stored)
            continue;
        // Has to come before the split fields. A shape that is itself a piece of an earlier split
        // brings its old layer name, UID and time along, and these are then overwritten with the
        // new ones.
        stored->CopyFields(*values);
        if (options.addSplitFields) {
            stored->SetField(QStringLiteral("_LAYERNAME"), layerName);
            stored->SetField(QStringLiteral("_LAYERUID"), qlonglong(uid));
            stored->SetField(QStringLiteral("_TIMESTAMP"), stamp);
            stored->SetField(QStringLiteral("_CUT"), QStringLiteral("2"));
        }
        ++added;
    }
    // Depends on the field, not on the option, so the source is also marked when an earlier split
    // made the field. "1" is the shape that was cut, "2" a piece. The source is fetched again by
    // UID because the adds may have moved it.
    if (layer->FindField(QStringLiteral("_CUT")) >= 0)
        if (TGIS_Shape* source = layer->GetShape(uid))
            source->SetField(QStringLiteral("_CUT"), QStringLiteral("1"));
    layer->Unlock();
    layer->RecalcExtent();
    // The next run needs a new selection, which keeps a second press from cutting the same source
    // again.
    SelectHostClearCurrentShape();
    viewer.InvalidateWholeMap();
    // The pieces lie exactly over the shape: without a word the split looks
    // like nothing happened, and the next 実行 finds no shape to split.
    SetStatusMessage(kTitle + QStringLiteral("処理完了. %1 個の図形に分割しました").arg(added));
    return added;
}

// ---------------------------------------------------------------- the window

TfrmSplitPolygon::TfrmSplitPolygon(QWidget* owner) : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmSplitPolygon"));
    setWindowTitle(QStringLiteral("図形を分割"));
    auto* column = new QVBoxLayout(this);
    ckAddSplitFieldInfo = new QCheckBox(QStringLiteral("分割情報作って書き込む"), this);
    ckAddSplitFieldInfo->setObjectName(QStringLiteral("ckAddSplitFieldInfo"));
    ckAddSplitFieldInfo->setChecked(true);
    ckChangeColorOfSplitPolygon = new QCheckBox(QStringLiteral("分割発生したポリゴンの色を変更する"), this);
    ckChangeColorOfSplitPolygon->setObjectName(QStringLiteral("ckChangeColorOfSplitPolygon"));
    ckChangeColorOfSplitPolygon->setChecked(true);
    column->addWidget(ckAddSplitFieldInfo);
    column->addWidget(ckChangeColorOfSplitPolygon);
    auto* row = new QHBoxLayout;
    bbtnSelect = new QPushButton(QStringLiteral("選択"), this);
    bbtnSelect->setObjectName(QStringLiteral("bbtnSelect"));
    bbtnPlaceLine = new QPushButton(QStringLiteral("分割線"), this);
    bbtnPlaceLine->setObjectName(QStringLiteral("bbtnPlaceLine"));
    bbtnPlaceLine->setDefault(true);
    bbtnStart = new QPushButton(QStringLiteral("実行"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    row->addWidget(bbtnSelect);
    row->addWidget(bbtnPlaceLine);
    row->addWidget(bbtnStart);
    column->addLayout(row);
    setFixedSize(sizeHint());
    connect(bbtnSelect, &QPushButton::clicked, this, [this] { selectClick(); });
    connect(bbtnPlaceLine, &QPushButton::clicked, this, [this] { placeLineClick(); });
    connect(bbtnStart, &QPushButton::clicked, this, [this] { startClick(); });
    // Loaded after both boxes were checked, so stored settings can replace these defaults.
    LoadSplitPolygonSettings(GetIniFileName(), *this);
}

// The settings are written here and not in a destructor, so a window deleted without being closed
// would not save them.
void TfrmSplitPolygon::closeEvent(QCloseEvent* event)
{
    SaveSplitPolygonSettings(GetIniFileName(), *this);
    QWidget::closeEvent(event);
}

void TfrmSplitPolygon::selectClick()
{
    // As the main window's select button: the 3D view selects without the window.
    TGIS_ViewerWnd* viewer = MainViewer();
    // The selection window is also shown when there is no main viewer; select mode starts in every
    // case.
    if (!(viewer && GisIsView3D(*viewer)) && frmSelectElement && !frmSelectElement->isVisible())
        frmSelectElement->show();
    StartSelectMode();
}

void TfrmSplitPolygon::placeLineClick()
{
    if (TGIS_ViewerWnd* viewer = MainViewer())
        StartSplitLine(*viewer);
}

void TfrmSplitPolygon::startClick()
{
    // The braces fill the options by position, the split fields first and the colour second. Both
    // are read at the click, so a change counts for the next run.
    if (TGIS_ViewerWnd* viewer = MainViewer())
        SplitCurrentShape(*viewer, {ckAddSplitFieldInfo->isChecked(), ckChangeColorOfSplitPolygon->isChecked()});
}

TfrmSplitPolygon& EnsureSplitPolygonWindow(QWidget* owner)
{
    // An existing window is returned as it is, with its first owner; the argument matters only
    // when one is made.
    if (!g_window)
        g_window = new TfrmSplitPolygon(owner);
    return *g_window;
}

TfrmSplitPolygon* SplitPolygonWindow()
{
    return g_window.data();
}

void ShowSplitPolygonForm(int flag)
{
    if (flag == 0) {
        if (g_window) {
            // close() comes before the delete because it raises closeEvent(), which saves the
            // settings.
            g_window->close();
            delete g_window.data();
        }
        return;
    }
    // Without a main window the form is made with no owner.
    TfrmSplitPolygon& w = EnsureSplitPolygonWindow(MainWindowLink() ? MainWindowLink()->mainWidget() : nullptr);
    w.show();
    w.raise();
}

// ---------------------------------------------------------------- the table's handlers

void SplitShapeMouseDown(ToolEvent& ev) { SplitShapeTool().MouseDown(ev); }
void SplitShapeRightClick(ToolEvent& ev) { SplitShapeTool().RightClick(ev); }
void SplitShapeMouseMove(ToolEvent& ev) { SplitShapeTool().MouseMove(ev); }
void SplitShapePaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd* viewer)
{
    if (viewer)
        SplitShapeTool().PaintExtra(renderer, *viewer);
}
