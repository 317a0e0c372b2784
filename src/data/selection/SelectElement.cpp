/*
 * Turns clicks on the map into a selected shape. A left press arrives in SingleSelectMouseDown and
 * passes to SelectAtClick, which either locates one shape directly or runs FindCandidates: that
 * lays a square around the click, lists the shapes meeting it in the grid and selects one row.
 * Both ways end in the current-shape fields of brevant_setting, the shape's selected flag and the
 * host's hooks. Options come from a window that may be absent, so they are read through helpers
 * with fallbacks. ImportGridList stands apart: it reads a file and fills the search result list
 * through ResultList.
 */
#include "data/selection/SelectElement.h"

#include "data/selection/InfoElement.h"
#include "data/selection/LegendGroups.h"
#include "data/selection/SearchResults.h"
#include "data/selection/SelectElementFrm.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisMap.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisEditorInterface.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/TextCodec.h"
#include "platform/dialogs/MessageService.h"
#include "platform/widgets/TColorBox.h"
#include "platform/widgets/TRadioGroup.h"
#include "platform/widgets/TStringGrid.h"
#include "shared/MainWindowLink.h"
#include "shared/SettingsFrm.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "shared/core/vrlib.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QStatusBar>

#include <cmath>

namespace {

// A local static is built on first use, so the host can be installed or asked for at any point of
// start-up.
TSelectElementHost& host()
{
    static TSelectElementHost h;
    return h;
}

// Takes a pointer to the member, so the window and the edit field are both checked in one place. A
// missing one reads as empty text, which ParseOptionNumber turns into the caller's fallback.
QString optionText(QLineEdit* TfrmSettings::*edit)
{
    return frmSettings && frmSettings->*edit ? (frmSettings->*edit)->text() : QString();
}

int optionIndex(TRadioGroup* TfrmSettings::*group, int fallback)
{
    return frmSettings && frmSettings->*group ? (frmSettings->*group)->itemIndex() : fallback;
}

TGIS_Color colorOf(TColorBox* TfrmSettings::*box, TGIS_Color fallback)
{
    if (!frmSettings || !(frmSettings->*box))
        return fallback;
    const QColor c = (frmSettings->*box)->selected();
    // An invalid colour in the box counts as no choice and gives the fallback.
    return c.isValid() ? GisColorFromRGB(c.red(), c.green(), c.blue()) : fallback;
}

void setGridEnabled(bool on)
{
    if (frmSelectElement && frmSelectElement->StringGrid1)
        frmSelectElement->StringGrid1->setEnabled(on);
}

void warn(const QString& text)
{
    platform::showWarning(text);
}

const QString kCannotReadShape = QStringLiteral("図形要素を取得できませんでした\r再度選択をしてください");

// Decides whether a layer takes part in a candidate search. The scope is checked first, then the
// conditions common to all scopes: active, not a pixel layer or basemap, and visible in the
// current extent. currentName is a layer name or a group name depending on the scope and is not
// used for AllLayers.
bool qualifies(const TGIS_ViewerWnd& viewer, const TGIS_LayerVector& layer, TCandidateScope scope,
               const QString& currentName, int groupRule)
{
    const QString name = layer.Name();
    switch (scope) {
    case TCandidateScope::AllLayers:
        if (IsSystemLayerName(name))
            return false;
        break;
    case TCandidateScope::CurrentLayer:
        // The buffer layer is refused even when it is the current layer, because it holds the
        // search square itself.
        if (name != currentName || name == brevant_setting.SYSTEM_GENERAL_BUFFERS)
            return false;
        break;
    case TCandidateScope::CurrentGroup: {
        if (name == brevant_setting.SYSTEM_GENERAL_BUFFERS)
            return false;
        // Rule 0 compares the name of the layer's own group with the current group; every other
        // value leaves the decision to IsLayerInGroup.
        if (groupRule == 0) {
            QString group;
            GetLayerGroupName(viewer, name, group);
            if (group != currentName)
                return false;
        } else if (!IsLayerInGroup(viewer, name, currentName)) {
            return false;
        }
        break;
    }
    }
    return layer.Active() && !layer.IsPixel() && !layer.IsBasemap() && layer.IsVisible(viewer.VisibleExtent());
}

} // namespace

// ---------------------------------------------------------------------------------
// Host

void SetSelectElementHost(TSelectElementHost h)
{
    host() = std::move(h);
}

const TSelectElementHost& SelectElementHost()
{
    return host();
}

void SelectHostClearCurrentShape()
{
    // The hook replaces the default completely, so an installed hook has to clear the two fields
    // itself if they are to be cleared.
    if (host().clearCurrentShape) {
        host().clearCurrentShape();
        return;
    }
    brevant_setting.CURRENT_ELEMENT_LAYERNAME.clear();
    brevant_setting.CURRENT_ELEMENT_UID = 0;
}

// Expects the current-shape fields to be set already, since the hooks get no arguments. The two
// steps are independent: only the second has a fallback, and it touches the information window
// only while that is visible.
void SelectHostShowShape()
{
    if (host().showShapeInfo)
        host().showShapeInfo();
    if (host().refreshElementInfo)
        host().refreshElementInfo();
    else if (TfrmInfoElement* info = frmInfoElement(); info && info->isVisible())
        info->RefreshElementInfo();
}

void SelectHostToggleShapeEditMode(int part)
{
    if (host().toggleShapeEditMode) {
        host().toggleShapeEditMode(part);
        return;
    }
    // The fallback can only end an edit, never start one, and ignores the part number. The edit is
    // ended before the viewer goes back to Select.
    if (TGIS_ViewerWnd* viewer = MainViewer()) {
        if (IGIS_Editor* editor = viewer->Editor(); editor && editor->InEdit()) {
            editor->EndEdit();
            viewer->SetMode(TGIS_ViewerMode::Select);
        }
    }
}

// ---------------------------------------------------------------------------------
// Options

double ParseOptionNumber(const QString& text, double fallback)
{
    const QString t = text.trimmed();
    bool ok = false;
    // The user's own format is tried first, then the one with a decimal point. Text such as "inf"
    // or "nan" can parse as a number, so the result must also be finite before it is accepted; a
    // tolerance can then never be infinite through typing.
    double v = QLocale().toDouble(t, &ok);
    if (!ok)
        v = QLocale::c().toDouble(t, &ok);
    return ok && std::isfinite(v) ? v : fallback;
}

double PlainSelectPixels()
{
    return ParseOptionNumber(optionText(&TfrmSettings::editLocatePrec), 10.0);
}

double CandidateTolerance()
{
    return ParseOptionNumber(optionText(&TfrmSettings::editLocatePrecEx), 0.5);
}

// ---------------------------------------------------------------------------------
// Plain selection

void SelectAtClick(TGIS_ViewerWnd& viewer, int x, int y, double plainTolerance, double candidateTolerance)
{
    if (viewer.Mode() != TGIS_ViewerMode::Select)
        return;
    // The old current shape is dropped before the type is looked at, so a click that finds
    // nothing, or a type that does nothing here, leaves no current shape.
    brevant_setting.CURRENT_ELEMENT_LAYERNAME.clear();
    brevant_setting.CURRENT_ELEMENT_UID = 0;
    if (host().clearAttributeControl)
        host().clearAttributeControl();
    // Without the selection window the click is a plain selection.
    const TSelectType type = frmSelectElement ? frmSelectElement->selectType() : TSelectType::Plain;
    switch (type) {
    case TSelectType::Plain: {
        // The legend's layer is read before the clear hook runs, so that whatever the hook does
        // cannot change which layer is searched.
        const QString current = GetCurrentLegendLayerName();
        SelectHostClearCurrentShape();
        SelectShapeAtPoint(viewer, x, y, current, optionIndex(&TfrmSettings::radiogrpSelectElementType, 0),
                           plainTolerance);
        break;
    }
    case TSelectType::AllLayers:
        FindCandidatesAllLayers(viewer, x, y, candidateTolerance);
        break;
    case TSelectType::CurrentLayer:
        FindCandidatesCurrentLayer(viewer, x, y, candidateTolerance);
        break;
    case TSelectType::CurrentGroup:
        FindCandidatesCurrentGroup(viewer, x, y, candidateTolerance);
        break;
    // These types have no action on a single click; only the clearing above takes place.
    case TSelectType::Range:
    case TSelectType::Direct:
        break;
    }
    setGridEnabled(true);
}

void SelectShapeAtPoint(TGIS_ViewerWnd& viewer, int x, int y, const QString& currentLayerName, int option,
                        double tolerance)
{
    DeselectAllVectorLayers(viewer);
    const TGIS_Point at = viewer.ScreenToMap(QPoint(x, y));

    TGIS_Shape* found = nullptr;
    if (option == 1) {
        // Only the legend's layer: its nearest shape within the tolerance, which
        // becomes the current shape as in the plain selection.
        if (currentLayerName.isEmpty()) {
            warn(QStringLiteral("レイヤーを選択してからクリックしてください"));
            return;
        }
        TGIS_LayerVector* layer = nullptr;
        // The filter compares addresses, so only this very layer is searched. When the name is not
        // found, found stays null and the current shape is cleared below.
        if (FindVectorLayer(layer, viewer, currentLayerName) >= 0)
            found = viewer.Map().Locate(at, tolerance, [layer](const TGIS_LayerVector& l) { return &l == layer; });
    } else {
        // The viewer's layers from the top, each searched in its own system.
        // System layers are left out: their search squares and highlight
        // copies lie exactly where the user clicks.
        found = viewer.Map().Locate(at, tolerance, [](const TGIS_LayerVector& l) {
            return !l.IsPixel() && !IsSystemLayerName(l.Name());
        });
    }

    if (found) {
        // The fields are set before SelectHostShowShape, whose hooks take the current shape from
        // them.
        brevant_setting.CURRENT_ELEMENT_LAYERNAME = found->Layer()->Name();
        brevant_setting.CURRENT_ELEMENT_UID = int(found->Uid());
        found->SetSelected(true);
        SelectHostShowShape();
    } else {
        brevant_setting.CURRENT_ELEMENT_LAYERNAME.clear();
        brevant_setting.CURRENT_ELEMENT_UID = 0;
    }
    // Called after a miss as well; the hook sees cleared fields then.
    if (host().locateShapeRecordWhenWanted)
        host().locateShapeRecordWhenWanted();
}

// ---------------------------------------------------------------------------------
// Candidates

void EmptyWorkLayer(TGIS_LayerVector& layer)
{
    if (layer.ShapeCount() > 0)
        layer.RevertShapes();
}

bool AddSquareAroundPoint(TGIS_LayerVector& layer, const TGIS_Point& c, double h)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!(h > 0.0) || !std::isfinite(h))
        return false;
    TGIS_Shape* s = layer.CreateShape(TGIS_ShapeType::Polygon, TGIS_DimensionType::XY);
    if (!s)
        return false;
    s->Lock();
    s->AddPart();
    // Five points, the last equal to the first, close the ring. Around (100, 200) with h = 0.5 it
    // runs from (99.5, 199.5) over (99.5, 200.5), (100.5, 200.5) and (100.5, 199.5) back to the
    // start.
    s->AddPoint({c.X - h, c.Y - h});
    s->AddPoint({c.X - h, c.Y + h});
    s->AddPoint({c.X + h, c.Y + h});
    s->AddPoint({c.X + h, c.Y - h});
    s->AddPoint({c.X - h, c.Y - h});
    s->Unlock();
    return true;
}

// Searches in a fixed order: settle the current name, draw the square in the buffer layer, collect
// the shapes meeting it from every qualifying layer, then select one row. AllLayers differs from
// the other scopes in that it shows the square on top and copies each hit into the highlight
// layer.
void FindCandidates(TGIS_ViewerWnd& viewer, int x, int y, double tolerance, TCandidateScope scope)
{
    QString currentName;
    if (scope == TCandidateScope::CurrentLayer) {
        currentName = GetCurrentLegendLayerName();
        if (currentName.isEmpty()) {
            warn(QStringLiteral("カレントレイヤーを指定してください"));
            // Leaves before the viewer is locked and the grid disabled, so there is nothing to
            // undo.
            return;
        }
    } else if (scope == TCandidateScope::CurrentGroup) {
        currentName = GetCurrentLegendGroupName();
        if (currentName.isEmpty()) {
            warn(QStringLiteral("カレントグループを指定してください"));
            return;
        }
    }
    const bool all = scope == TCandidateScope::AllLayers;
    const TGIS_Point at = viewer.ScreenToMap(QPoint(x, y));
    // From here on every way out has to unlock the viewer and enable the grid again.
    viewer.Lock();
    setGridEnabled(false);

    TGIS_LayerVector* buffers = nullptr;
    EnsureSystemLayer(buffers, viewer, brevant_setting.SYSTEM_GENERAL_BUFFERS);
    if (all) {
        buffers->Params().Area.OutlineWidth = TGIS_ParamSize::FromInt(1);
        buffers->Params().Area.OutlineStyle = TGIS_PenStyle::Solid;
        buffers->SetTransparency(50);
    }
    // Removes the square of the previous search, which a successful search leaves in the layer.
    EmptyWorkLayer(*buffers);
    if (!AddSquareAroundPoint(*buffers, at, tolerance)) {
        viewer.Unlock();
        setGridEnabled(true);
        return;
    }
    // The square is the shape just added, so it carries the layer's last UID. The pointer is used
    // as the search shape until the loop ends and must not be deleted before then.
    const TGIS_Shape* square = buffers->GetShape(buffers->GetLastUid());
    if (all) {
        buffers->SetZOrder(viewer.LayerCount() + 1);
        viewer.InvalidateTopmost();
    }

    if (frmSelectElement)
        frmSelectElement->ClearCandidateGrid();
    TGIS_LayerVector* hilite = all ? PrepareAutoSelectHilite(viewer) : nullptr;
    const int groupRule = optionIndex(&TfrmSettings::radiogrpSelectElementJudgeCurrentGroup, 0);

    int count = 0;
    const TGIS_Extent box = square->Extent();
    if (hilite)
        hilite->Lock();
    for (int i = 0; i < viewer.LayerCount(); ++i) {
        auto* layer = dynamic_cast<TGIS_LayerVector*>(viewer.Layer(i));
        // The buffer layer would return the square itself, and the highlight layer is growing
        // while the loop runs, so its copies would be listed as candidates of their own.
        if (!layer || layer == buffers || layer == hilite || !qualifies(viewer, *layer, scope, currentName, groupRule))
            continue;
        TGIS_ShapeCursor cursor = layer->Cursor(box, QString(), square, QStringLiteral("T"));
        while (TGIS_Shape* s = cursor.Next()) {
            if (frmSelectElement)
                frmSelectElement->AddCandidateRow(layer->Name(), layer->Caption(), s->Uid());
            // Counted apart from the grid, so the number is right even when there is no selection
            // window to list the hits.
            ++count;
            if (hilite)
                hilite->AddShape(*s, false);
        }
    }
    if (hilite)
        hilite->Unlock();
    if (all)
        viewer.InvalidateWholeMap();

    if (count > 0) {
        if (all) {
            ShowCandidateCount(viewer);
            // For AllLayers the grid's own current row is taken, and the result of the selection
            // is not looked at. The other scopes pass the count as the row: with three hits row 3
            // is selected, the last one found, since row 0 is not a candidate.
            const int row = frmSelectElement ? frmSelectElement->StringGrid1->currentRow() : 1;
            SelectCandidateRow(viewer, row);
        } else if (SelectCandidateRow(viewer, count) == -1) {
            warn(kCannotReadShape);
            setGridEnabled(true);
            viewer.Unlock();
            // The square goes only now, after the search has finished with it. Its UID is read
            // through the pointer before the shape is removed.
            buffers->DeleteShape(square->Uid());
            buffers->SetMustSave(false);
            return;
        } else {
            ShowCandidateCount(viewer);
        }
    }

    viewer.Unlock();
    setGridEnabled(true);
    buffers->SetZOrder(-1);
    // The work layer has just been changed; clearing the flag keeps its square from counting as an
    // unsaved edit.
    buffers->SetMustSave(false);
}

void FindCandidatesAllLayers(TGIS_ViewerWnd& viewer, int x, int y, double tolerance)
{
    FindCandidates(viewer, x, y, tolerance, TCandidateScope::AllLayers);
}

void FindCandidatesCurrentLayer(TGIS_ViewerWnd& viewer, int x, int y, double tolerance)
{
    FindCandidates(viewer, x, y, tolerance, TCandidateScope::CurrentLayer);
}

void FindCandidatesCurrentGroup(TGIS_ViewerWnd& viewer, int x, int y, double tolerance)
{
    FindCandidates(viewer, x, y, tolerance, TCandidateScope::CurrentGroup);
}

// Moves the selection to one grid row, reading the layer name from column 0 and the UID from
// column 2. The layer selected last time is remembered in bkup_selectLayerName, so only that layer
// and the new one need deselecting.
int SelectCandidateRow(TGIS_ViewerWnd& viewer, int row)
{
    TfrmSelectElement* form = frmSelectElement;
    if (!form || row < 1 || row >= form->StringGrid1->rowCount())
        return -1;
    const QString layerName = form->StringGrid1->cells(0, row);
    bool ok = false;
    const TGIS_Uid uid = form->StringGrid1->cells(2, row).trimmed().toLongLong(&ok);
    // Nothing has been changed up to here: a row with an unreadable UID leaves the grid's current
    // cell, the old selection and the current shape as they were.
    if (!ok)
        return -1;
    form->StringGrid1->setCurrentCell(row, 0);

    TGIS_LayerVector* layer = nullptr;
    const bool found = FindVectorLayer(layer, viewer, layerName) >= 0;
    // The row's own layer is deselected below anyway: one pass over it is enough.
    if (!form->bkup_selectLayerName.isEmpty() && !(found && form->bkup_selectLayerName == layer->Name()))
        DeselectLayerByName(viewer, form->bkup_selectLayerName);

    if (!found) {
        // The previous layer is already deselected at this point, so the current shape is cleared
        // to match.
        brevant_setting.CURRENT_ELEMENT_LAYERNAME.clear();
        brevant_setting.CURRENT_ELEMENT_UID = 0;
        return -1;
    }
    layer->DeselectAll();
    brevant_setting.CURRENT_ELEMENT_LAYERNAME = layerName;
    brevant_setting.CURRENT_ELEMENT_UID = int(uid);
    form->bkup_selectLayerName = layerName;
    if (!layer->IsPixel()) {
        if (TGIS_Shape* s = layer->GetShape(uid)) {
            s->SetSelected(true);
            SelectHostShowShape();
        }
    }
    // Success means that the row was readable and its layer was found; the shape itself is shown
    // only if the layer still has the UID.
    return 0;
}

void ShowCandidateCount(TGIS_ViewerWnd&)
{
    if (!frmSelectElement)
        return;
    setGridEnabled(true);
    const int n = frmSelectElement->CandidateCount();
    frmSelectElement->StatusBar1->showMessage(QStringLiteral("%1 個の要素が候補です").arg(n));
    if (n > 0 && host().locateShapeRecordWhenWanted)
        host().locateShapeRecordWhenWanted();
}

TGIS_LayerVector* PrepareAutoSelectHilite(TGIS_ViewerWnd& viewer)
{
    TGIS_LayerVector* layer = nullptr;
    // EnsureSystemLayer returns false when the layer was there already. Such a layer keeps its
    // style, so changed options have no effect until the layer is made anew.
    if (!EnsureSystemLayer(layer, viewer, brevant_setting.SYSTEM_GENERAL_AUTOSELECTHILITE)) {
        EmptyWorkLayer(*layer);
        return layer;
    }
    TGIS_ParamsSectionVector& p = layer->Params();
    p.Area.Color = colorOf(&TfrmSettings::colorboxSelectMultiHiliteIn, GisColorFromRGB(255, 255, 0));
    p.Area.OutlineColor = colorOf(&TfrmSettings::colorboxSelectMultiHiliteOut, GisColorFromRGB(255, 0, 0));
    const int pattern = frmSettings && frmSettings->cmbSelectMultiHilitePattern
                            ? frmSettings->cmbSelectMultiHilitePattern->currentIndex()
                            : 0;
    // The list position is used directly as the brush style, so the order of the combo box has to
    // follow the enum. An index of -1, nothing chosen, leaves the layer's pattern alone.
    if (pattern >= 0 && pattern <= int(TGIS_BrushStyle::DiagCross))
        p.Area.Pattern = TGIS_BrushStyle(pattern);
    QString width = optionText(&TfrmSettings::editSelectMultiHiliteLineWidth);
    // SetAsText refuses text it cannot read as a size; empty or refused text gives one point.
    if (width.trimmed().isEmpty() || !p.SetAsText(QStringLiteral("Area.OutlineWidth"), width.trimmed()))
        p.SetAsText(QStringLiteral("Area.OutlineWidth"), QStringLiteral("SIZE:1pt"));
    const double transparency = ParseOptionNumber(optionText(&TfrmSettings::editSelectMultiHiliteTransparency), 50);
    // Rounded to the nearest whole number: "33.6" gives 34, and unreadable text gives 50.
    layer->SetTransparency(int(std::lround(transparency)));
    return layer;
}

int DeselectLayerByName(TGIS_ViewerWnd& viewer, const QString& layerName)
{
    TGIS_LayerVector* layer = nullptr;
    if (FindVectorLayer(layer, viewer, layerName) < 0)
        return -1;
    layer->DeselectAll();
    return 0;
}

void AddResultEntry(const QString& layerName, TGIS_Uid uid)
{
    TResultEntry e;
    e.LayerName = layerName;
    e.Uid = QString::number(uid);
    ResultList.append(std::move(e));
}

// ---------------------------------------------------------------------------------
// IMPORT_GRIDLIST

QString GridListCondition(const QString& fieldName, const QString& value)
{
    QString f = fieldName;
    QString v = value;
    return QLatin1Char('"') + f.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QStringLiteral("\" = '") +
           v.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

void ImportGridList(TGIS_ViewerWnd& viewer, const QString& path)
{
    // A directory fails this test too, so it gets the same message as a missing file.
    if (!QFileInfo(path).isFile()) {
        warn(path + QStringLiteral("が見つかりません"));
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        warn(path + QStringLiteral("が見つかりません"));
        return;
    }
    const QString text = platform::decodeFileText(file.readAll());
    const QStringList lines = text.split(QLatin1Char('\n'));

    // Emptied only once the file has been read, so a wrong path leaves the earlier results in the
    // list.
    ResultList.clear();
    ClearSearchResults();
    SelectHostClearCurrentShape();
    viewer.Lock();
    for (QString line : lines) {
        // Lines are split at the line feed; dropping a trailing carriage return lets both line
        // endings work and keeps it out of the label.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const QString layerName = GetToken(QLatin1Char(','), line, 1);
        const QString fieldName = GetToken(QLatin1Char(','), line, 2);
        const QString value = GetToken(QLatin1Char(','), line, 3);
        const QString label = GetToken(QLatin1Char(','), line, 4);
        TGIS_LayerVector* layer = nullptr;
        // A line naming an unknown layer or field is skipped without a message; the warning at the
        // end appears only if no line at all found a shape.
        if (FindVectorLayer(layer, viewer, layerName) < 0 || layer->FindField(fieldName) < 0)
            continue;
        TGIS_ShapeCursor cursor = layer->Cursor(GisWholeWorld(), GridListCondition(fieldName, value));
        if (!cursor.IsValid())
            continue;
        while (TGIS_Shape* s = cursor.Next()) {
            TResultEntry e;
            e.LayerName = layer->Name();
            e.Centroid = s->Centroid();
            e.Uid = QString::number(s->Uid());
            // The value column shows the label from the file, not the field's value. Hits are not
            // compared with each other, so a shape matched by two lines is listed twice.
            e.Value = label;
            ResultList.append(std::move(e));
        }
    }
    if (!ResultList.isEmpty())
        ShowSearchResults(&viewer);
    else
        warn(QStringLiteral("指定リストには対象図形要素がありませんでした"));
    viewer.Unlock();
    // The rows are in the view by now, so the shared list is left empty for the next user.
    FreeSearchResults();
}

// ---------------------------------------------------------------------------------
// SINGLE_SELECT rows

void SingleSelectMouseDown(ToolEvent& ev)
{
    TGIS_ViewerWnd& viewer = *ev.viewer;
    if (viewer.IsEmpty())
        return;
    // Stored ahead of the button and mode checks, so SingleSelectMouseUp restores the mode of the
    // latest press.
    if (frmSelectElement)
        frmSelectElement->bkup_viewermode = viewer.Mode();
    if (viewer.Mode() == TGIS_ViewerMode::UserDefined) {
        SetStatusMessage(kUserDefinedModePrompt);
        return;
    }
    if (ev.button != Qt::LeftButton || viewer.Mode() != TGIS_ViewerMode::Select)
        return;
    const double zoom = viewer.Zoom();
    // The plain tolerance is in pixels and is divided by the zoom: 10 pixels at zoom 2 reach 5 map
    // units. A zoom of 0 gives 0 instead of a division by zero. The candidate tolerance is in map
    // units already and is passed on unscaled.
    const double plain = zoom > 0.0 ? PlainSelectPixels() / zoom : 0.0;
    const double candidate = CandidateTolerance();
    if (brevant_setting.CURRENT_mode == brevant_mode::SINGLE_SELECT) {
        SelectAtClick(viewer, ev.pixel.x(), ev.pixel.y(), plain, candidate);
        SetStatusMessage(QStringLiteral("要素を選択 > 左クリックで要素を指定してください"));
    }
}

void SingleSelectMouseUp(ToolEvent& ev)
{
    if (ev.viewer->IsEmpty() || brevant_setting.CURRENT_mode != brevant_mode::SINGLE_SELECT ||
        ev.button != Qt::LeftButton)
        return;
    // Undoes any change of viewer mode since the press; without the window no mode was kept and
    // Select is used.
    ev.viewer->SetMode(frmSelectElement ? frmSelectElement->bkup_viewermode : TGIS_ViewerMode::Select);
}

void SelectRightClick(ToolEvent& ev)
{
    TGIS_ViewerWnd& viewer = *ev.viewer;
    if (viewer.Mode() != TGIS_ViewerMode::Select) {
        // Outside Select a right click returns the viewer to Edit, but only while a shape is being
        // edited.
        if (IGIS_Editor* editor = viewer.Editor(); editor && editor->InEdit())
            viewer.SetMode(TGIS_ViewerMode::Edit);
    } else if (brevant_setting.CURRENT_mode == brevant_mode::SINGLE_SELECT) {
        SetStatusMessage(QStringLiteral("処理完了."));
    }
}

void SelectRightButtonUp(ToolEvent& ev)
{
    if (ev.viewer->Mode() != TGIS_ViewerMode::Select)
        return;
    // In Select the popup menu is held back whichever button was released; the message below
    // belongs to the right button alone.
    ev.SuppressPopup();
    if (ev.button == Qt::RightButton) {
        ev.viewer->SetMode(TGIS_ViewerMode::Select);
        SetStatusMessage(QStringLiteral("処理完了."));
    }
}
