/*
 * Draws a sheet of paper as a frame on the map by one drag and can store it as a polygon. Start()
 * switches the tool mode on; a press then stores the anchor pixel, each move computes the frame
 * into the window's paperPnts, the paint handler draws it, and the release writes it to a layer if
 * the check box is set. The window's Click_count is the state the handlers share: 0 waits for a
 * press, 1 follows the pointer. Without a window the handlers do nothing.
 */
#include "tools/edit/PaperPolygon.h"

#include "data/selection/SelectElement.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisRenderer.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "shared/vrmath.h"
#include "tools/ToolHost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

// Set by the window's constructor and null again once that window is destroyed.
QPointer<TfrmF2dex> g_window;

// Sides are in millimetres. They must not be swapped, since the frame is laid out with the short
// side across the drag direction.
struct PaperItem {
    const char* text;
    double shortSide;
    double longSide;
};

// The position in this table is also the index in the combo box, so a new entry shifts the ones
// after it, including the preset chosen by number in the constructor.
constexpr std::array<PaperItem, 22> kPapers{{
    {"A0(841mm×1189mm)", 841, 1189}, {"A1(594mm×841mm)", 594, 841},   {"A2(420mm×594mm)", 420, 594},
    {"A3(297mm×420mm)", 297, 420},   {"A4(210mm×297mm)", 210, 297},   {"A5(148mm×210mm)", 148, 210},
    {"A6(105mm×148mm)", 105, 148},   {"A7(74mm×105mm)", 74, 105},     {"A8(52mm×74mm)", 52, 74},
    {"A9(37mm×52mm)", 37, 52},       {"A10(26mm×37mm)", 26, 37},      {"B0(1030mm×1456mm)", 1030, 1456},
    {"B1(728mm×1030mm)", 728, 1030}, {"B2(515mm×728mm)", 515, 728},   {"B3(364mm×515mm)", 364, 515},
    {"B4(257mm×364mm)", 257, 364},   {"B5(182mm×257mm)", 182, 257},   {"B6(128mm×182mm)", 128, 182},
    {"B7(91mm×128mm)", 91, 128},     {"B8(64mm×91mm)", 64, 91},       {"B9(45mm×64mm)", 45, 64},
    {"B10(32mm×45mm)", 32, 45},
}};

constexpr std::array<std::pair<const char*, double>, 7> kScales{{
    {"1:100", 0.1}, {"1:250", 0.25}, {"1:500", 0.5}, {"1:1000", 1.0}, {"1:2500", 2.5}, {"1:5000", 5.0}, {"1:10000", 10.0},
}};

const QString kTitle = QStringLiteral("用紙枠ポリゴンを作成 > ");

TGIS_Point3D polar(const TGIS_Point3D& from, double angle, double distance)
{
    TGIS_Point3D out;
    GetPolarPoint3D(from, out, angle, distance);
    return out;
}

} // namespace

// An index out of range, such as the -1 of a combo box without a selection, sets both sides to 0
// and returns -1. A caller that ignores the return value still gets defined numbers.
int PaperSizeMm(int index, double& shortSide, double& longSide)
{
    if (index < 0 || index >= int(kPapers.size())) {
        shortSide = longSide = 0;
        return -1;
    }
    shortSide = kPapers[size_t(index)].shortSide;
    longSide = kPapers[size_t(index)].longSide;
    return 0;
}

// An index out of range gives 0.0, which shrinks the whole frame to the anchor point.
double PaperScaleFactor(int index)
{
    return index >= 0 && index < int(kScales.size()) ? kScales[size_t(index)].second : 0.0;
}

// The anchor is the middle of one short side, and toward gives only the direction of the long
// sides; its distance has no effect on the size. A4 at 1:1000 gives half = 105 and length = 297,
// so two corners lie 105 to either side of the anchor and the other two lie 297 further on.
TPaperFrame PaperFrameCorners(const TGIS_Point& anchor, const TGIS_Point& toward, double shortSide, double longSide,
                              double factor, double margin)
{
    TPaperFrame out;
    const double half = shortSide / 2.0 * factor;
    const double length = longSide * factor;
    const TGIS_Point3D a(anchor.X, anchor.Y, 0.0, 0.0);
    const double e = AzimuthDeg(anchor.X, anchor.Y, toward.X, toward.Y);
    const double e1 = AddQuarterTurn(e);
    const double e2 = AddHalfTurn(e1);
    auto& f = out.frame;
    f[0] = polar(a, e2, half);
    f[1] = polar(a, e1, half);
    f[2] = polar(f[1], e, length);
    f[3] = polar(f[0], e, length);
    // Repeats the first corner to close the ring; the loop below also needs it as the end of the
    // fourth side.
    f[4] = f[0];
    // The corners run clockwise, so the side's direction minus 45 degrees points
    // into the frame. The margin is measured along that diagonal: a margin corner
    // lies margin / √2 inside each of its two sides.
    const double inset = margin * factor;
    for (size_t i = 0; i < 4; ++i) {
        const double side = AzimuthDeg(f[i].X, f[i].Y, f[i + 1].X, f[i + 1].Y);
        // With margin 15 and factor 1 the point lies 15 along the diagonal, about 10.6 from each
        // of the two sides.
        out.margin[i] = polar(f[i], SubtractEighthTurn(side), inset);
    }
    out.margin[4] = out.margin[0];
    return out;
}

// ---------------------------------------------------------------- the dialog

TfrmF2dex::TfrmF2dex(QWidget* owner) : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmF2dex"));
    setWindowTitle(QStringLiteral("用紙形状の作成"));
    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    cmbPapersize = new QComboBox(this);
    cmbPapersize->setObjectName(QStringLiteral("cmbPapersize"));
    for (const PaperItem& p : kPapers)
        cmbPapersize->addItem(QString::fromUtf8(p.text));
    // Index 4 is A4 in kPapers.
    cmbPapersize->setCurrentIndex(4);
    cmbScale = new QComboBox(this);
    cmbScale->setObjectName(QStringLiteral("cmbScale"));
    for (const auto& s : kScales)
        cmbScale->addItem(QString::fromLatin1(s.first));
    // Index 3 is 1:1000 in kScales.
    cmbScale->setCurrentIndex(3);
    editMargin = new QLineEdit(QStringLiteral("15.0"), this);
    editMargin->setObjectName(QStringLiteral("editMargin"));
    form->addRow(QStringLiteral("用紙サイズ"), cmbPapersize);
    form->addRow(QStringLiteral("縮尺"), cmbScale);
    form->addRow(QStringLiteral("余白"), editMargin);
    column->addLayout(form);
    ckCreateVector = new QCheckBox(QStringLiteral("別レイヤーに書き込む"), this);
    ckCreateVector->setObjectName(QStringLiteral("ckCreateVector"));
    column->addWidget(ckCreateVector);
    bbtnStart = new QPushButton(QStringLiteral("実行"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    column->addWidget(bbtnStart);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    column->addWidget(StatusBar1);
    connect(bbtnStart, &QPushButton::clicked, this, [this] { Start(); });
    // Each new window takes the place over, so the handlers work with the one made last.
    g_window = this;
}

TfrmF2dex::~TfrmF2dex() = default;

TfrmF2dex* F2dexWindow()
{
    return g_window.data();
}

// The text is read at each call, so an edit made during a drag shows at the next move.
double TfrmF2dex::Margin() const
{
    return ParseOptionNumber(editMargin->text(), 0.0);
}

// The return value of PaperSizeMm() can be ignored because a bad index sets both sides to 0.
TPaperFrame TfrmF2dex::Frame(const TGIS_Point& anchor, const TGIS_Point& toward) const
{
    double s = 0, l = 0;
    PaperSizeMm(cmbPapersize->currentIndex(), s, l);
    return PaperFrameCorners(anchor, toward, s, l, PaperScaleFactor(cmbScale->currentIndex()), Margin());
}

// Also drops a drag left half done, so the next press starts with a new anchor.
void TfrmF2dex::Start()
{
    Click_count = 0;
    OutPxPnts = {};
    if (TGIS_ViewerWnd* viewer = MainViewer())
        viewer->SetMode(TGIS_ViewerMode::Select);
    brevant_setting.CURRENT_mode = QString(brevant_mode::CREATE_PAPERPOLYGON);
    SetStatusMessage(kTitle + QStringLiteral("第１点目を指定してください"));
}

// Finds its layer by name and makes it only when there is none, so later frames gather in the same
// layer. Returns false when there is no window, no layer could be added or no polygon was made.
bool WritePaperPolygon(TGIS_ViewerWnd& viewer)
{
    TfrmF2dex* w = g_window;
    if (!w)
        return false;
    const QString name = QStringLiteral("PaperPol");
    TGIS_LayerVector* layer = nullptr;
    if (FindVectorLayer(layer, viewer, name) < 0 || !layer) {
        auto made = std::make_unique<TGIS_LayerVector>();
        made->SetName(name);
        // The corners are computed from the viewer's map points, so a new layer takes the viewer's
        // coordinate system.
        made->SetCS(viewer.CS());
        made->SetDefaultShapeType(TGIS_ShapeType::Polygon);
        made->SetDefaultDimension(TGIS_DimensionType::XYZ);
        made->Params().Area.Color = TGIS_Color(0);
        made->Params().Area.OutlineColor = RandomColor();
        viewer.Lock();
        // The viewer owns the layer from here on; only the plain pointer it returns is used
        // further.
        layer = static_cast<TGIS_LayerVector*>(viewer.Add(std::move(made)));
        viewer.Unlock();
        if (!layer)
            return false;
    }
    layer->SetCaption(QStringLiteral("用紙枠ポリゴン"));
    const TPaperFrame& f = w->paperPnts;
    // With a margin the inner ring becomes a hole and the polygon is the band between paper edge
    // and margin. At margin 0 both rings would coincide, so a plain polygon is written.
    const TGIS_Shape* shape = w->Margin() > 0
                                  ? AddPolygonWithHole(*layer, f.frame.data(), 5, f.margin.data(), 5, 0)
                                  : AddPolygonXYZ(*layer, f.frame.data(), 5, 0);
    layer->RecalcExtent();
    viewer.InvalidateWholeMap();
    return shape != nullptr;
}

// ---------------------------------------------------------------- the table's handlers

void PaperPolygonMouseDown(ToolEvent& ev)
{
    TfrmF2dex* w = g_window;
    if (!w || w->Click_count != 0)
        return;
    // Two equal pixels mean that no frame has been computed for this drag. paperPnts may still
    // hold the last one, so painting and release both skip while the pixels are equal.
    w->OutPxPnts = {ev.pixel, ev.pixel};
    SetStatusMessage(kTitle + QStringLiteral("マウスを移動して形状の角度を決めてください"));
    w->Click_count = 1;
}

void PaperPolygonMouseMove(ToolEvent& ev)
{
    TfrmF2dex* w = g_window;
    if (!w || w->Click_count != 1)
        return;
    w->OutPxPnts[1] = ev.pixel;
    // The anchor is kept as a pixel and converted at each move with the view as it is then.
    w->paperPnts = w->Frame(ev.viewer->ScreenToMap(w->OutPxPnts[0]), ev.mapPoint);
    // Only the topmost drawing is renewed; the map beneath has not changed.
    ev.viewer->InvalidateTopmost();
}

void PaperPolygonPaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd* viewer)
{
    TfrmF2dex* w = g_window;
    if (!w || !viewer || w->Click_count != 1 || w->OutPxPnts[0] == w->OutPxPnts[1])
        return;
    renderer.SetPenWidth(1);
    renderer.SetPenStyle(TGIS_PenStyle::Solid);
    renderer.SetPenColor(NextToolColor());
    renderer.SetBrushStyle(TGIS_BrushStyle::Clear);
    for (const auto* ring : {&w->paperPnts.frame, &w->paperPnts.margin}) {
        // Five points, because each ring repeats its first corner at the end.
        std::array<QPointF, 5> px;
        for (size_t i = 0; i < 5; ++i)
            px[i] = viewer->MapToScreenF((*ring)[i].toPoint());
        renderer.DrawPolygon(px);
    }
}

void PaperPolygonMouseUp(ToolEvent& ev)
{
    TfrmF2dex* w = g_window;
    if (!w)
        return;
    // Writes only when the box is ticked and the pointer is off the anchor pixel. Otherwise the
    // frame just disappears and the mode stays, so another press can try again.
    if (w->Click_count == 1 && w->ckCreateVector->isChecked() && w->OutPxPnts[0] != w->OutPxPnts[1]) {
        WritePaperPolygon(*ev.viewer);
        brevant_setting.CURRENT_mode = QString(brevant_mode::SINGLE_SELECT);
        ev.viewer->SetMode(TGIS_ViewerMode::Select);
    }
    // Done after writing, since the test above needs both values, and done in either case, so each
    // drag starts clean.
    w->OutPxPnts = {};
    w->Click_count = 0;
    ev.viewer->InvalidateTopmost();
}

void PaperPolygonRightClick(ToolEvent&)
{
    // Only clears messages; leaving the mode is the work of PaperPolygonRightButtonUp().
    if (TfrmF2dex* w = g_window) {
        SetStatusMessage(kTitle + QStringLiteral("処理完了"));
        w->StatusBar1->clearMessage();
    }
}

void PaperPolygonRightButtonUp(ToolEvent& ev)
{
    if (!g_window)
        return;
    ev.SuppressPopup();
    // Ends the tool: the viewer goes back to Select and the mode to single selection, while the
    // window stays open for another start.
    ev.viewer->SetMode(TGIS_ViewerMode::Select);
    SetStatusMessage(QStringLiteral("処理完了."));
    brevant_setting.CURRENT_mode = QString(brevant_mode::SINGLE_SELECT);
}
