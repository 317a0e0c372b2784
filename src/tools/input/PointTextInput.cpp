/*
 * Writes point shapes, with an optional label text and rotation, into the template's layer in
 * answer to viewer clicks. Four long-lived tools share one class, and the handlers at the end pass
 * each event to the right one. MouseDown fills a TPointWrite from brevant_setting and gives it to
 * WritePointShape, at once in the plain modes and at the second click in the angled ones, where
 * m_vertices holds the base click while m_waitingDirection is set. WritePointShape converts the
 * position, makes missing fields, then creates and fills the shape.
 */
#include "tools/input/PointTextInput.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "shared/vrmath.h"
#include "tools/input/SnapTrace.h"

namespace {

const QString kDone = QStringLiteral("処理完了.");

// A text set in the dialog is repeated at each click without a prompt. When the prompt returns no
// text the result is an empty string, and the click still writes its shape with an empty label.
QString askedText()
{
    if (!brevant_setting.APG_INPUTTEXT.isEmpty())
        return brevant_setting.APG_INPUTTEXT;
    platform::InputRequest ask{QStringLiteral("文字列の入力"), QStringLiteral("文字列を入力して下さい"), QString()};
    return platform::askText(ask).value_or(QString());
}

} // namespace

// The comparison with 0.0 is also true for negative zero, so a display rotation of -0.0 is
// replaced by plain 0.0 and no minus sign reaches the field.
std::pair<double, double> PointRotation(const TGIS_Point& base, const TGIS_Point& dir)
{
    const double angle = AzimuthDeg(base.X, base.Y, dir.X, dir.Y);
    const double display = AngleToRotation(angle);
    return {angle, display == 0.0 ? 0.0 : display};
}

bool WritePointShape(TGIS_ViewerWnd& viewer, const TPointWrite& w)
{
    TGIS_LayerVector* layer = FindInputLayer(viewer, w.layerName);
    // A list of one, as ToLayerCS works on a list of points. From here on at[0] is the position in
    // the layer's system, while w.at stays in viewer coordinates for the rotation.
    std::vector<TGIS_Point3D> at{TGIS_Point3D(w.at.X, w.at.Y)};
    if (!layer || !ToLayerCS(viewer, *layer, at)) {
        platform::showWarning(QStringLiteral("次のレイヤの取得に失敗しました\r") + w.layerName);
        return false;
    }
    // Fields are made before the shape so that they exist when its values are set. Plain points
    // get the rotation fields too, but no value is written to them.
    if (w.text)
        EnsureField(*layer, QStringLiteral("_TEXT"), TGIS_FieldType::String, 255, 0);
    // Wide enough for 359.999 and -180 in fixed-width stores.
    EnsureField(*layer, QStringLiteral("_ROTATE1"), TGIS_FieldType::Float, 10, 3);
    EnsureField(*layer, QStringLiteral("_ROTATE2"), TGIS_FieldType::Float, 10, 3);
    EnsureField(*layer, QStringLiteral("_UPDATE"), TGIS_FieldType::String, 20, 0);
    EnsureField(*layer, w.field, TGIS_FieldType::String, 255, 0);

    // The shape follows the layer's dimension; a click has no height, so on a 3D layer Z is
    // written as 0.
    TGIS_Shape* shape = layer->CreateShape(TGIS_ShapeType::Point,
                                           layer->Is3D() ? TGIS_DimensionType::XYZ : TGIS_DimensionType::XY);
    if (!shape) {
        platform::showWarning(QStringLiteral("次のレイヤの取得に失敗しました\r") + w.layerName);
        return false;
    }
    shape->Lock();
    // Opens the part that receives the point, so it has to come before the point is added.
    shape->AddPart();
    if (layer->Is3D())
        shape->AddPoint3D(TGIS_Point3D(at[0].X, at[0].Y, 0.0));
    else
        shape->AddPoint(at[0].toPoint());
    shape->SetFieldAsText(QStringLiteral("_UPDATE"), w.now.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")));
    if (w.text)
        shape->SetFieldAsText(QStringLiteral("_TEXT"), *w.text);
    if (w.direction) {
        // Both points are in viewer coordinates. Using the converted at[0] as base would measure
        // the angle between two different coordinate systems.
        const auto [angle, display] = PointRotation(w.at, *w.direction);
        shape->SetField(QStringLiteral("_ROTATE1"), angle);
        shape->SetField(QStringLiteral("_ROTATE2"), display);
    }
    // An empty value leaves the field unset instead of writing an empty text.
    if (!w.field.isEmpty() && !w.value.isEmpty())
        shape->SetFieldAsText(w.field, w.value);
    shape->Unlock();
    shape->Invalidate();
    // This is a setting of the whole layer: labels or markers turn by the _ROTATE2 value of their
    // own shape, so it need not be stored per shape.
    if (w.direction) {
        if (w.text)
            layer->Params().SetLabelsRotateAsText(QStringLiteral("FIELD:_ROTATE2:1 deg"));
        else
            layer->Params().SetMarkerSymbolRotateAsText(QStringLiteral("FIELD:_ROTATE2:1 deg"));
    }
    layer->RecalcExtent();
    // A layer without a path has no file to save to and counts as written. Shapes with a direction
    // skip the save and stay as pending edits in the layer.
    if (!w.direction && !layer->Path().isEmpty() && !layer->SaveAll()) {
        platform::showWarning(QStringLiteral("次のレイヤの取得に失敗しました\r") + w.layerName);
        return false;
    }
    viewer.InvalidateWholeMap();
    return true;
}

// ---------------------------------------------------------------- the tools

TPointTextInput& PointInput()
{
    // Built on first use and kept for the run, so a base click survives until the next event. Each
    // of the four tools has its own vertices and waiting state.
    static TPointTextInput tool(TPointTextInput::Kind::Point);
    return tool;
}
TPointTextInput& AngledPointInput()
{
    static TPointTextInput tool(TPointTextInput::Kind::AngledPoint);
    return tool;
}
TPointTextInput& TextInput()
{
    static TPointTextInput tool(TPointTextInput::Kind::Text);
    return tool;
}
TPointTextInput& AngledTextInput()
{
    static TPointTextInput tool(TPointTextInput::Kind::AngledText);
    return tool;
}

// Starting is the same as dropping a half-finished pair, so a base click left from an earlier run
// cannot become the base of a new one.
void TPointTextInput::Start()
{
    Cancel();
}

void TPointTextInput::Cancel()
{
    // A base click is held just while waiting; a completed pair has already reset the vertices in
    // MouseDown.
    if (m_waitingDirection)
        m_vertices.Begin();
    m_waitingDirection = false;
}

void TPointTextInput::MouseDown(ToolEvent& ev)
{
    TGIS_ViewerWnd& viewer = *ev.viewer;
    // Comes before the click is turned into a point, so that options edited since the last click
    // are already on the editor.
    ApplySnapSettings();
    const TGIS_Point at = ToolEventPoint(ev);
    // The template is read at each click, so changes made in the dialog apply from the next one.
    // The values follow the member order of TPointWrite, whose time defaults to the moment of this
    // click.
    TPointWrite w{brevant_setting.APG_CURRENTLAYER, brevant_setting.APG_REFERENCE1, brevant_setting.APG_REFERENCE2,
                  at, std::nullopt, std::nullopt};
    // Texts ask at every click; the text at the direction click is the one written.
    if (text())
        w.text = askedText();
    if (!angled()) {
        WritePointShape(viewer, w);
        viewer.InvalidateTopmost();
        return;
    }
    if (!m_waitingDirection) {
        m_vertices.Begin();
        m_vertices.Add(at);
        SetStatusMessage(text() ? QStringLiteral("方向文字列を入力 > 方向を指定するか､右クリックで完了してください")
                                : QStringLiteral("角度付きポイントを入力 > 方向を指定するか､右クリックで完了してください"));
        viewer.InvalidateTopmost();
        m_waitingDirection = true;
        return;
    }
    // Until here w.at is the second click. It now becomes the direction and the stored click the
    // position: a base at (10,10) and a second click at (10,20) write a point at (10,10) turned
    // toward (10,20).
    w.at = m_vertices.At(0).toPoint();
    w.direction = at;
    const bool written = WritePointShape(viewer, w);
    // A failed text keeps waiting for the direction; a failed point starts over.
    if (!written && text())
        return;
    m_waitingDirection = false;
    m_vertices.Begin();
    viewer.InvalidateTopmost();
    if (text())
        SetStatusMessage(kDone);
}

// In Edit mode the click ends the tool and drops a waiting base click. During dragging or zooming
// it goes back to Edit without Cancel, so a base click made before the zoom can still get its
// direction.
void TPointTextInput::RightClick(ToolEvent& ev)
{
    TGIS_ViewerWnd& viewer = *ev.viewer;
    const TGIS_ViewerMode mode = viewer.Mode();
    if (mode == TGIS_ViewerMode::Edit) {
        brevant_setting.CURRENT_mode = brevant_mode::SINGLE_SELECT;
        viewer.SetMode(TGIS_ViewerMode::Select);
        ev.SuppressPopup();
        DeselectAllVectorLayers(viewer);
        SetStatusMessage(kDone);
        Cancel();
        return;
    }
    if (mode == TGIS_ViewerMode::Drag || mode == TGIS_ViewerMode::Zoom || mode == TGIS_ViewerMode::ZoomEx) {
        viewer.SetMode(TGIS_ViewerMode::Edit);
        if (!text())
            ev.SuppressPopup();
    }
}

// Free functions that fit the viewer's event table, two for each tool.
void CreatePointMouseDown(ToolEvent& ev) { PointInput().MouseDown(ev); }
void CreatePointRightClick(ToolEvent& ev) { PointInput().RightClick(ev); }
void CreateAngledPointMouseDown(ToolEvent& ev) { AngledPointInput().MouseDown(ev); }
void CreateAngledPointRightClick(ToolEvent& ev) { AngledPointInput().RightClick(ev); }
void CreateTextMouseDown(ToolEvent& ev) { TextInput().MouseDown(ev); }
void CreateTextRightClick(ToolEvent& ev) { TextInput().RightClick(ev); }
void CreateAngledTextMouseDown(ToolEvent& ev) { AngledTextInput().MouseDown(ev); }
void CreateAngledTextRightClick(ToolEvent& ev) { AngledTextInput().RightClick(ev); }
