/*
 * Finds the snap point near the pointer, keeps it in brevant_setting and draws a labelled marker
 * there. SnapTraceMouseMove calls lookUp, which stores the result together with the pixel
 * searched; SnapTracePaintExtra searches that pixel again before it draws. Lookups need a snap
 * layer on the editor, which ApplySnapLayerAndType sets from the snap window, while
 * ApplySnapSettings supplies margin and grid spacing from the options. Two functions for keyboard
 * and mouse input share a flag that lets a flip of the trace box by Ctrl be taken back.
 */
#include "tools/input/SnapTrace.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisRenderer.h"
#include "kernel/widgets/GisEditor.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "shared/MainWindowLink.h"
#include "shared/SettingsFrm.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "tools/ToolHost.h"
#include "tools/input/snapfrm.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

#include <cmath>
#include <utility>

namespace {

// Gives null when the viewer has no editor or one of another class, which is why the callers test
// the result.
TGIS_Editor* editorOf(TGIS_ViewerWnd& viewer)
{
    return dynamic_cast<TGIS_Editor*>(viewer.Editor());
}

// The pointer to member lets one function read any line edit of the settings form. A missing form
// or control gives an empty text, which the callers fail to parse and so replace by their
// defaults.
QString optionText(QLineEdit* TfrmSettings::*control)
{
    if (frmSettings && frmSettings->*control)
        return (frmSettings->*control)->text();
    return {};
}

bool windowShown()
{
    TfrmSnap* w = SnapWindow();
    return w && w->isVisible();
}

// These numbers are what SNAP_TRACETYPE holds. kindWord and the marker switch in
// SnapTracePaintExtra read the same 1 to 4, so a new kind has to be added in the three places. A
// value outside the enum counts as a vertex.
int traceTypeOf(TGIS_EditorSnapResultType kind)
{
    switch (kind) {
    case TGIS_EditorSnapResultType::Vertex: return 1;
    case TGIS_EditorSnapResultType::Edge: return 2;
    case TGIS_EditorSnapResultType::Intersection: return 3;
    case TGIS_EditorSnapResultType::Midpoint: return 4;
    }
    return 1;
}

QString kindWord(int traceType)
{
    switch (traceType) {
    case 2: return QStringLiteral("線上");
    case 3: return QStringLiteral("交差部");
    case 4: return QStringLiteral("中心");
    default: return QStringLiteral("頂点");
    }
}

// Where the last lookup was made: the paint looks again there, so that a shape
// moved or deleted since (the map is repainted after either) is not offered.
struct TraceSpot {
    // Turns null when the viewer is destroyed, so the comparison in the paint cannot match a
    // viewer that is gone.
    QPointer<TGIS_ViewerWnd> viewer;
    QPoint pixel;
};

TraceSpot& lastSpot()
{
    static TraceSpot spot;
    return spot;
}

// One lookup at a pixel into the state record; true when a point was found.
bool lookUp(TGIS_ViewerWnd& viewer, TGIS_Editor& editor, const QPoint& pixel)
{
    lastSpot() = {&viewer, pixel};
    const GisSnapResult found = editor.FindSnapPoint(pixel);
    // Written on a miss too, whereas the point and type below keep their older values; readers
    // have to test this flag before using them.
    brevant_setting.SNAP_USETRACING = found.Found;
    if (!found.Found)
        return false;
    brevant_setting.SNAP_TRACEPOINT = found.Point;
    brevant_setting.SNAP_TRACETYPE = traceTypeOf(found.Kind);
    return true;
}

} // namespace

// Hiding the window switches tracing off even though the box stays checked.
bool IsSnapTraceOn()
{
    TfrmSnap* w = SnapWindow();
    return w && w->isVisible() && w->ckAutosnap->isChecked();
}

void ToggleSnapTrace(const QString& text)
{
    if (!windowShown())
        return;
    QCheckBox* box = SnapWindow()->ckAutosnap;
    if (text.isEmpty())
        box->setChecked(!box->isChecked());
    else
        box->setChecked(text.compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0);
}

namespace {

// The box was flipped by a press of Ctrl and no other key or button came since.
bool g_ctrlFlipped = false;

} // namespace

void SnapTraceCtrlPressed()
{
    if (!windowShown())
        return;
    ToggleSnapTrace(QString());
    // Set after the window test, so the flag stands for a flip that really happened and
    // SnapTraceOtherInput does not invert a box that Ctrl left alone.
    g_ctrlFlipped = true;
}

void SnapTraceOtherInput(Qt::KeyboardModifiers modifiers)
{
    // The flag is cleared whatever the modifiers are, so one flip is taken back at most once. With
    // Ctrl+C, Ctrl flips the box and C flips it back; with Ctrl released before C, the flip stays.
    const bool flipped = std::exchange(g_ctrlFlipped, false);
    // The Ctrl was held for a shortcut or a Ctrl-click, not pressed to flip tracing.
    if (flipped && modifiers.testFlag(Qt::ControlModifier))
        ToggleSnapTrace(QString());
}

// Fixed notation keeps small spacings readable: 15 and 0.00001 give "マージン:15 px グリッド幅:0.00001000",
// where a general format would show 1e-05.
QString SnapStatusText(int marginPixels, double spacing)
{
    return QStringLiteral("マージン:%1 px グリッド幅:%2").arg(marginPixels).arg(spacing, 0, 'f', 8);
}

void ApplySnapSettings()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    TGIS_Editor* editor = viewer ? editorOf(*viewer) : nullptr;
    if (!editor)
        return;
    bool ok = false;
    // Without a settings form the text is empty, the conversion fails and the default below
    // applies, so the editor gets usable values before that form exists.
    int margin = optionText(&TfrmSettings::editSnapMargin).trimmed().toInt(&ok);
    if (!ok)
        margin = 225;
    double spacing = optionText(&TfrmSettings::editSnapGridspace).trimmed().toDouble(&ok);
    if (!ok)
        spacing = 0.00001;
    editor->SetSnapMargin(margin);
    editor->SetSnapGridSpacing(spacing);
    viewer->InvalidateEditor();
    // Read back from the editor, so the bar shows what is in force there and not what was typed. A
    // margin of 6.67 pixels would show as 7.
    if (TfrmSnap* w = SnapWindow())
        w->StatusBar1->setText(
            SnapStatusText(int(std::lround(editor->SnapMarginPixels())), editor->SnapGridSpacing()));
}

void ApplySnapLayerAndType(TGIS_ViewerWnd& viewer)
{
    TGIS_Editor* editor = editorOf(viewer);
    TfrmSnap* w = SnapWindow();
    if (!editor)
        return;
    const QString text = w ? w->cmbTargetSnapLayer->currentText() : QString();
    TGIS_LayerVector* layer = nullptr;
    // The part before "@" is the lookup name: "road@Main roads" looks up "road". An unknown or
    // non-vector layer ends as null, just like the placeholder, and a null snap layer stops the
    // lookups in SnapTraceMouseMove.
    if (!text.isEmpty() && text != kSnapLayerPlaceholder)
        layer = dynamic_cast<TGIS_LayerVector*>(viewer.Get(text.section(u'@', 0, 0)));
    editor->SetSnapLayer(layer);
    editor->SetShowTracking(true);
    editor->SetShowDraggingTrack(true);
    // Point is the kind used without a window or with neither button checked; the line button is
    // tested first and wins over the centre button.
    TGIS_EditorSnapType type = TGIS_EditorSnapType::Point;
    if (w && w->spdbtnSnapOnLine->isChecked())
        type = TGIS_EditorSnapType::Line;
    else if (w && w->spdbtnSnapCenterLine->isChecked())
        type = TGIS_EditorSnapType::Midpoint;
    editor->SetSnapType(type);
    viewer.InvalidateEditor();
}

void FillSnapLayerList()
{
    TfrmSnap* w = SnapWindow();
    if (!w)
        return;
    QComboBox* combo = w->cmbTargetSnapLayer;
    // Clearing, filling and selecting would otherwise signal index changes from a half-filled
    // list. The blocker lasts to the end of the function and so covers the final setCurrentIndex
    // as well.
    const QSignalBlocker block(combo);
    combo->clear();
    // Goes in first, so index 0 means that no layer is chosen and the list has an entry even
    // without a viewer.
    combo->addItem(kSnapLayerPlaceholder);
    if (TGIS_ViewerWnd* viewer = MainViewer()) {
        QStringList names;
        ListLayerDisplayNames(names, false, *viewer);
        for (const QString& name : names) {
            TGIS_Layer* layer = viewer->Get(name.section(u'@', 0, 0));
            // Pixel layers have no vertices or edges to snap to, and system layers are not offered
            // as a choice.
            if (layer && !layer->IsPixel() && !IsSystemLayerName(*viewer, layer->Name()))
                combo->addItem(name);
        }
    }
    ApplySnapSettings();
    combo->setCurrentIndex(0);
}

// Blanks around the number are allowed: " 3 " gives 3, while "", "-1" and "16" give 4.
int SnapLabelDecimals(const QString& optionText)
{
    bool ok = false;
    const int n = optionText.trimmed().toInt(&ok);
    return ok && n >= 0 && n <= 15 ? n : 4;
}

// Type 2 at (12.5, 3) with two decimals gives "線上 (12.50,3.00)".
QString SnapLabelText(int traceType, const TGIS_Point& point, int decimals)
{
    return kindWord(traceType) + QStringLiteral(" (") + QString::number(point.X, 'f', decimals) + u',' +
           QString::number(point.Y, 'f', decimals) + u')';
}

QString SameVertexClickText()
{
    QString text = QStringLiteral("直前の頂点と同じ点なので追加しません");
    // Both tests are needed, because SNAP_USETRACING keeps the result of the last lookup after the
    // box is cleared or the window hidden.
    if (IsSnapTraceOn() && brevant_setting.SNAP_USETRACING)
        text += QStringLiteral(" (スナップ先 ") +
                SnapLabelText(brevant_setting.SNAP_TRACETYPE, brevant_setting.SNAP_TRACEPOINT,
                              SnapLabelDecimals(optionText(&TfrmSettings::editDisplayDecimalColumns))) +
                u')';
    return text;
}

void SnapTraceMouseMove(ToolEvent& ev)
{
    if (!ev.viewer || !IsSnapTraceOn())
        return;
    TGIS_Editor* editor = editorOf(*ev.viewer);
    // Without a snap layer no search is made and the state record is left as it is.
    if (!editor || !editor->SnapLayer())
        return;
    if (lookUp(*ev.viewer, *editor, ev.pixel))
        ev.viewer->InvalidateTopmost();
}

void SnapTracePaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd* viewer)
{
    TfrmSnap* w = SnapWindow();
    // w is used without a null test of its own because IsSnapTraceOn, evaluated before it, has
    // proved that the window exists; the order of these conditions matters.
    if (!viewer || !IsSnapTraceOn() || w->cmbTargetSnapLayer->currentIndex() < 0 ||
        !brevant_setting.SNAP_USETRACING)
        return;
    // The shapes may have changed since the pointer stopped: look again.
    TGIS_Editor* editor = editorOf(*viewer);
    // When the point is gone, lookUp has also cleared SNAP_USETRACING, so it is no longer marked
    // as found for the tools either. If the last lookup was in another viewer or the snap layer
    // has been unset, the search is skipped and the stored point is used.
    if (lastSpot().viewer == viewer && editor && editor->SnapLayer() &&
        !lookUp(*viewer, *editor, lastSpot().pixel))
        return;
    const QString label = SnapLabelText(brevant_setting.SNAP_TRACETYPE, brevant_setting.SNAP_TRACEPOINT,
                                        SnapLabelDecimals(optionText(&TfrmSettings::editDisplayDecimalColumns)));
    renderer.SetPenWidth(1);
    renderer.SetPenStyle(TGIS_PenStyle::Solid);
    renderer.SetPenColor(NextToolColor());
    renderer.SetBrushStyle(TGIS_BrushStyle::Clear);
    renderer.SetFontSize(10);
    renderer.SetFontColor(NextToolColor());
    // The offsets below are added after the conversion to screen coordinates, so the marker keeps
    // its pixel size at every zoom.
    const QPointF p = viewer->MapToScreenF(brevant_setting.SNAP_TRACEPOINT);
    const double x = p.x(), y = p.y();
    // An edge gets a square of 6 pixels, an intersection a diagonal cross, and a midpoint a
    // triangle with its tip up, since screen y grows downward. A vertex falls to the default, a
    // larger square of 10 pixels.
    switch (brevant_setting.SNAP_TRACETYPE) {
    case 2:
        renderer.DrawRectangle(QRectF(QPointF(x - 3, y - 3), QPointF(x + 3, y + 3)));
        break;
    case 3:
        renderer.DrawLine(QPointF(x - 3, y - 3), QPointF(x + 3, y + 3));
        renderer.DrawLine(QPointF(x - 3, y + 3), QPointF(x + 3, y - 3));
        break;
    case 4:
        renderer.DrawLine(QPointF(x - 3, y + 3), QPointF(x + 3, y + 3));
        renderer.DrawLine(QPointF(x + 3, y + 3), QPointF(x, y - 3));
        renderer.DrawLine(QPointF(x, y - 3), QPointF(x - 3, y + 3));
        break;
    default:
        renderer.DrawRectangle(QRectF(QPointF(x - 5, y - 5), QPointF(x + 5, y + 5)));
        break;
    }
    // The text runs on beyond its small rectangle.
    renderer.DrawText(QRectF(QPointF(x + 4, y - 15), QPointF(x + 10, y - 10)), label,
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip);
}
