/*
 * Turns point symbols by writing their angle fields, either one symbol towards a click or a whole
 * result list to a typed angle. Both ways end in RotatePointToAngle, which checks the shape and
 * fields, writes them and binds the layer's marker rotation. The window chooses the target and
 * sets the mode word, after which the event handlers do the work of each click until a right click
 * calls endMode. The handlers reach the window through one guarded global pointer, since they may
 * run when no window exists.
 */
#include "tools/edit/RotateSymbol.h"

#include "data/selection/SearchResults.h"
#include "data/selection/SelectElement.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/SettingsFrm.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "shared/vrmath.h"
#include "tools/edit/ShapeEdit.h"
#include "tools/ToolHost.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>

#include <cmath>

namespace {

// QPointer becomes null when the window is destroyed, so the handlers can test it and
// EnsureRotateWindow can build a new one.
QPointer<TfrmRotate> g_window;

TGIS_Shape* currentShape()
{
    // The host's callback may be unset, which counts as having no current shape.
    return ToolHost().currentShape ? ToolHost().currentShape() : nullptr;
}

QString stepText()
{
    // The step is 45 degrees when the settings form or its field does not exist.
    return frmSettings && frmSettings->editSymAddRotate ? frmSettings->editSymAddRotate->text()
                                                        : QStringLiteral("45.0");
}

// Shared ending of both right-click handlers. Setting the viewer back to Select matters for
// ROTATE_ELEMENT, which runs in Edit mode.
void endMode(ToolEvent& ev, const QString& status)
{
    TGIS_ViewerWnd& viewer = *ev.viewer;
    viewer.InvalidateEditor();
    viewer.SetMode(TGIS_ViewerMode::Select);
    ev.SuppressPopup();
    DeselectAllVectorLayers(viewer);
    SetStatusMessage(status);
    brevant_setting.CURRENT_mode = QString(brevant_mode::SINGLE_SELECT);
}

} // namespace

// ---------------------------------------------------------------- angles and writers

double NormalizeDegrees(double angle)
{
    // NaN and infinity are caught first, because fmod would turn infinity into NaN and the range
    // tests below would let it through.
    if (!std::isfinite(angle))
        return 0.0;
    // fmod keeps the sign of its input: 725 gives 5, while -30 stays -30 and becomes 330 after the
    // addition.
    double a = std::fmod(angle, 360.0);
    if (a < 0)
        a += 360.0;
    // A tiny negative value such as -1e-20 plus 360 rounds to exactly 360, which must become 0 to
    // stay inside the half-open range.
    return a >= 360.0 ? 0.0 : a;
}

QString StepAngle(const QString& angle, const QString& step, int direction)
{
    const double a = ParseOptionNumber(angle, 0.0);
    const double s = ParseOptionNumber(step, 0.0);
    // Any direction other than 1 subtracts. 10 minus 45 gives -35, which wraps to 325. Only one
    // turn is corrected, so 800 plus 45 gives 485, and the list writer normalizes the text later.
    double r = direction == 1 ? a + s : a - s;
    if (r >= 360.0)
        r -= 360.0;
    else if (r < 0.0)
        r += 360.0;
    // The default number format: 350 + 45 reads "35", 0 + 2.25 keeps "2.25".
    return QString::number(r, 'g', 15);
}

int RotatePointToAngle(TGIS_Shape* shape, int save, double angle)
{
    if (!shape || !shape->Layer() || shape->ShapeType() != TGIS_ShapeType::Point)
        return kRotateNotPoint;
    TGIS_LayerVector& layer = *shape->Layer();
    // The three fields are checked before the first write, so a layer lacking one of them is left
    // without a partial change.
    for (const char* field : {"_ROTATE1", "_ROTATE2", "_UPDATE"})
        if (layer.FindField(QLatin1String(field)) < 0)
            return kRotateWriteFailed;
    // The angle is kept to three decimals: 12.34567 is stored as 12.346.
    const double a = std::round(NormalizeDegrees(angle) * 1000.0) / 1000.0;
    const double r = AngleToRotation(a) + 0.0; // no "-0"
    shape->Lock();
    shape->SetField(QStringLiteral("_ROTATE1"), a);
    shape->SetField(QStringLiteral("_ROTATE2"), r == 0.0 ? 0.0 : r);
    shape->SetField(QStringLiteral("_UPDATE"), EditTimeStamp());
    shape->Unlock();
    // This is a setting of the layer, not of the shape, so the layer's other markers follow their
    // own _ROTATE2 values too.
    layer.Params().SetMarkerSymbolRotateAsText(QStringLiteral("FIELD:_ROTATE2:1 deg"));
    // The callers in the click and list paths pass 0, which leaves the change unsaved at this
    // point.
    if (save == 1)
        layer.SaveAll();
    shape->Invalidate();
    return kRotateDone;
}

int RotatePointTowards(TGIS_ViewerWnd& viewer, TGIS_Shape* shape, const TGIS_Point& mapPoint, int save)
{
    if (!shape || !shape->Layer())
        return kRotateNotPoint;
    // RotatePointToAngle would refuse this shape as well, but silently, because the list only
    // counts such entries. A single click needs the warning.
    if (shape->ShapeType() != TGIS_ShapeType::Point) {
        platform::showWarning(QStringLiteral("選択されているデータはポイントではありません"));
        return kRotateNotPoint;
    }
    // The click is converted because the symbol's own point is in the layer's system. A symbol at
    // (100,100) and a click at (100,150) then give 90 degrees.
    std::vector<TGIS_Point3D> at{TGIS_Point3D(mapPoint.X, mapPoint.Y, 0.0, 0.0)};
    if (!ToLayerCS(viewer, *shape->Layer(), at))
        return kRotateWriteFailed;
    const TGIS_Point c = shape->GetPoint(0, 0);
    return RotatePointToAngle(shape, save, AzimuthDeg(c.X, c.Y, at[0].X, at[0].Y));
}

// ---------------------------------------------------------------- the window

TfrmRotate::TfrmRotate(QWidget* owner) : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmRotate"));
    setWindowTitle(QStringLiteral("シンボルの角度を変更"));
    // The widgets are given parents, so Qt deletes them with the window and the plain pointers
    // need no cleanup.
    auto* column = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("対象のシンボル"), this);
    group->setObjectName(QStringLiteral("radiogrpTargetElement"));
    auto* groupRow = new QHBoxLayout(group);
    radioSingle = new QRadioButton(QStringLiteral("個別"), group);
    radioSelection = new QRadioButton(QStringLiteral("選択リスト"), group);
    radioSingle->setChecked(true);
    groupRow->addWidget(radioSingle);
    groupRow->addWidget(radioSelection);
    column->addWidget(group);
    auto* row = new QHBoxLayout;
    editRotate = new QLineEdit(QStringLiteral("0.0"), this);
    editRotate->setObjectName(QStringLiteral("editRotate"));
    lblRotateDegree = new QLabel(QStringLiteral("度"), this);
    bbtnGetRotate = new QPushButton(QStringLiteral("角度取得"), this);
    bbtnMinusRotate = new QPushButton(QStringLiteral("◀"), this);
    bbtnPlusRotate = new QPushButton(QStringLiteral("▶"), this);
    bbtnStartChangeRotate = new QPushButton(QStringLiteral("実行"), this);
    for (QWidget* w : std::initializer_list<QWidget*>{editRotate, lblRotateDegree, bbtnGetRotate, bbtnMinusRotate,
                                                      bbtnPlusRotate, bbtnStartChangeRotate})
        row->addWidget(w);
    column->addLayout(row);
    // The two buttons exclude each other within the group box, so one connection notices a change
    // in either direction.
    connect(radioSingle, &QRadioButton::toggled, this, [this] { updateControls(); });
    connect(bbtnMinusRotate, &QPushButton::clicked, this, [this] { step(-1); });
    connect(bbtnPlusRotate, &QPushButton::clicked, this, [this] { step(1); });
    connect(bbtnGetRotate, &QPushButton::clicked, this, [this] { getRotateClick(); });
    connect(bbtnStartChangeRotate, &QPushButton::clicked, this, [this] { StartRotateSymbol(); });
    // The initial check was made before the signal was connected, so the visibility has to be set
    // once by hand.
    updateControls();
    // The window of the run for the viewer's handlers.
    g_window = this;
}

bool TfrmRotate::ListTarget() const
{
    return radioSelection->isChecked();
}

void TfrmRotate::SetListTarget(bool list)
{
    (list ? radioSelection : radioSingle)->setChecked(true);
    // Checking a button that is already checked emits no signal, so the controls are refreshed
    // directly.
    updateControls();
}

void TfrmRotate::showEvent(QShowEvent* event)
{
    updateControls();
    QWidget::showEvent(event);
}

void TfrmRotate::updateControls()
{
    // A single symbol takes its direction from a click and needs no angle fields. The start button
    // is left out of the loop and stays visible for both targets.
    const bool list = ListTarget();
    for (QWidget* w : std::initializer_list<QWidget*>{editRotate, lblRotateDegree, bbtnGetRotate, bbtnMinusRotate,
                                                      bbtnPlusRotate})
        w->setVisible(list);
}

void TfrmRotate::step(int direction)
{
    editRotate->setText(StepAngle(editRotate->text(), stepText(), direction));
}

void TfrmRotate::getRotateClick()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    // This mode word is what sends the next click to GetRotateMouseDown.
    brevant_setting.CURRENT_mode = QString(brevant_mode::GET_ROTATE_FROM_ELEMENT);
    viewer->SetMode(TGIS_ViewerMode::Select);
    SetStatusMessage(QStringLiteral("角度を取得 > 取得したい角度を持つシンボルを指定してください (右クリックでキャンセル)"));
}

void TfrmRotate::StartRotateSymbol()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    if (ListTarget()) {
        TResultList entries;
        // Collected here only to refuse an empty list before asking. RotateResultListSymbols
        // collects the entries again for itself, so it does not depend on this call.
        CollectSearchResults(entries);
        if (entries.isEmpty()) {
            platform::showWarning(QStringLiteral("先に変更したいシンボルをマルチ選択で選んでください"));
            return;
        }
        if (platform::askYesNo(QStringLiteral("指定の要素角度を %1 度に一括変更します\rよろしいですか？").arg(editRotate->text())))
            RotateResultListSymbols(*viewer);
        return;
    }
    // A refused start returns to the rest mode, so no click is left waiting.
    brevant_setting.CURRENT_mode = QString(brevant_mode::SINGLE_SELECT);
    TGIS_Shape* shape = currentShape();
    if (!shape || !shape->Layer()) {
        platform::showWarning(QStringLiteral("先に変更したいシンボルを選択してください"));
        return;
    }
    if (!RequireShapeRight(*shape->Layer()))
        return;
    UID_SELECTED = shape->Uid();
    brevant_setting.CURRENT_mode = QString(brevant_mode::ROTATE_ELEMENT);
    // Edit mode lasts until the right click, when endMode restores Select.
    viewer->SetMode(TGIS_ViewerMode::Edit);
    SetStatusMessage(QStringLiteral("シンボルの角度を変更 > 変更方向を指定してください (右クリックでキャンセル)"));
}

int TfrmRotate::RotateResultListSymbols(TGIS_ViewerWnd& viewer)
{
    TResultList entries;
    CollectSearchResults(entries);
    // Every listed layer is asked first: one refusal turns nothing.
    QSet<QString> asked;
    for (const TResultEntry& entry : entries) {
        TGIS_LayerVector* layer = nullptr;
        // The set holds layer names, so a hundred entries on one layer ask for the right once.
        // Entries whose layer is not found are passed over here and counted in the second loop.
        if (FindVectorLayer(layer, viewer, entry.LayerName) < 0 || !layer || asked.contains(layer->Name()))
            continue;
        if (!RequireShapeRight(*layer))
            return -1;
        asked.insert(layer->Name());
    }
    // A typed 370 becomes 10, -90 becomes 270, and text that is not a number becomes 0.
    const double angle = NormalizeDegrees(ParseOptionNumber(editRotate->text(), 0.0));
    int skipped = 0;
    for (const TResultEntry& entry : entries) {
        TGIS_LayerVector* layer = nullptr;
        // Stays null when the layer or the shape is gone. The writer then answers kRotateNotPoint,
        // so such an entry counts as skipped.
        TGIS_Shape* shape = nullptr;
        if (FindVectorLayer(layer, viewer, entry.LayerName) >= 0 && layer)
            shape = layer->GetShape(entry.Uid.toLongLong());
        const int r = RotatePointToAngle(shape, 0, angle);
        // A write failure is reported at once and the loop goes on; it does not enter the skipped
        // count.
        if (r == kRotateNotPoint)
            ++skipped;
        else if (r == kRotateWriteFailed)
            platform::showError(QStringLiteral("変更処理中にエラーになりました"));
    }
    // Returns before the selection and result list are cleared, so the user can still see them.
    // With 10 entries of which 3 are lines, 7 points could be turned and the result is 3.
    if (skipped > 0) {
        platform::showWarning(QStringLiteral("%1件はポイント以外なので変更しませんでした").arg(skipped));
        return skipped;
    }
    DeselectAllVectorLayers(viewer);
    ClearSearchResults();
    brevant_setting.CURRENT_mode = QString(brevant_mode::SINGLE_SELECT);
    platform::showInfo(QStringLiteral("変更完了."));
    // The attribute page is an optional callback and is tested before use.
    if (SelectElementHost().showAttributePage)
        SelectElementHost().showAttributePage(0);
    viewer.InvalidateWholeMap();
    return 0;
}

void TfrmRotate::ReadRotateFromElement(TGIS_ViewerWnd& viewer, int x, int y)
{
    const TGIS_Point at = viewer.ScreenToMap(QPoint(x, y));
    TGIS_Shape* shape = LocateUserShape(viewer, at, LocateTolerance(viewer));
    // A click that finds no shape leaves the angle text as it was.
    if (!shape || !shape->Layer())
        return;
    // Two flashes make four selection changes, at 10, 20, 30 and 40 ms. They run on timers, so the
    // angle is read without waiting for them.
    FlashShape(viewer, *shape->Layer(), shape->Uid(), 2, 10);
    const QString text = shape->Layer()->FindField(QStringLiteral("_ROTATE1")) >= 0
                             ? shape->GetFieldAsText(QStringLiteral("_ROTATE1"))
                             : QString();
    // A missing field and an empty value both show as "0.0".
    editRotate->setText(text.isEmpty() ? QStringLiteral("0.0") : text);
}

// The owner matters only when a window is created; an existing window keeps the one it has.
TfrmRotate& EnsureRotateWindow(QWidget* owner)
{
    if (!g_window)
        g_window = new TfrmRotate(owner);
    return *g_window;
}

TfrmRotate* RotateWindow()
{
    return g_window.data();
}

void StartRotateSymbolCommand(bool selection)
{
    TfrmRotate& w = EnsureRotateWindow(MainWindowLink() ? MainWindowLink()->mainWidget() : nullptr);
    w.show();
    // The target must be set before the start, because StartRotateSymbol reads the radio buttons
    // to choose its path.
    w.SetListTarget(selection);
    w.StartRotateSymbol();
}

// ---------------------------------------------------------------- the table's handlers

void GetRotateMouseDown(ToolEvent& ev)
{
    // Done before the reading, so that the flash begins from, and returns to, an unselected shape.
    DeselectAllVectorLayers(*ev.viewer);
    if (g_window)
        g_window->ReadRotateFromElement(*ev.viewer, ev.pixel.x(), ev.pixel.y());
}

void GetRotateRightClick(ToolEvent& ev)
{
    endMode(ev, QStringLiteral("角度取得処理完了"));
}

void RotateElementMouseDown(ToolEvent& ev)
{
    // The current shape is fetched again at each click, so no shape pointer is held while the mode
    // waits.
    TGIS_Shape* shape = currentShape();
    if (!shape)
        return;
    // Only the write failure needs a message here, since a shape that is not a point has already
    // raised a warning. The mode stays on, so another click can correct the direction.
    if (RotatePointTowards(*ev.viewer, shape, ToolEventPoint(ev), 0) == kRotateWriteFailed)
        SetStatusMessage(QStringLiteral("変更処理中にエラーになりました"));
}

void RotateElementRightClick(ToolEvent& ev)
{
    endMode(ev, QStringLiteral("回転処理完了"));
}

void ParallelRotateSymbolMouseDown(ToolEvent&) {}
