// The 2D/3D switch of a map viewer and the camera settings of the options.
#include "app/MainView.h"

#include "app/CurrentShape.h"
#include "app/MainFrm.h"
#include "app/MainMouse.h"
#include "app/MainStatusBar.h"
#include "data/selection/SelectElement.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewer3D.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/SettingsFrm.h"
#include "shared/brevant_header.h"
#include "shared/brevantLib.h"
#include "shared/env.h"
#include "shared/progressFrm.h"
#include "views/3dviewControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QToolButton>

namespace {

// Reads a colour option through a pointer to member, so one function serves the edge, base-plane,
// grid and universe edits. The fallback also covers a missing options window, a missing edit and
// text that does not convert.
QColor optionColor(QLineEdit* TfrmSettings::*edit, const QColor& fallback)
{
    if (!frmSettings || !(frmSettings->*edit))
        return fallback;
    const auto c = RGBTextToColor((frmSettings->*edit)->text());
    return c ? QColor(GisColorRed(*c), GisColorGreen(*c), GisColorBlue(*c)) : fallback;
}

bool optionChecked(QCheckBox* TfrmSettings::*box)
{
    // The parentheses around frmSettings->*box are needed, since ->* binds more weakly than the ->
    // of the call.
    return frmSettings && frmSettings->*box && (frmSettings->*box)->isChecked();
}

// The main window's parts that follow the switch, when the viewer is its viewer.
void followInMainWindow(TGIS_ViewerWnd& viewer, bool in3D)
{
    TfrmMain* m = frmMain;
    if (!m || m->GIS != &viewer)
        return;
    if (m->StatusBar1) {
        // Panel 4 takes the room in 3D (310 against 180) while panel 5 shrinks to 1. Going back
        // restores both widths and empties panel 4, so that no text from the 3D view stays there.
        m->StatusBar1->setPanelWidth(5, in3D ? 1 : 30);
        m->StatusBar1->setPanelWidth(4, in3D ? 310 : 180);
        if (!in3D)
            m->StatusBar1->setPanelText(4, QString());
    }
    const bool withText =
        frmSettings && frmSettings->radiobtnViewbtnIconText && frmSettings->radiobtnViewbtnIconText->isChecked();
    // The caption names the view a click leads to, so it reads 2D while in 3D. With icons only,
    // the text is emptied.
    if (m->bbtnChangeDimention)
        m->bbtnChangeDimention->setText(withText ? (in3D ? QStringLiteral("2D") : QStringLiteral("3D")) : QString());
    for (QToolButton* b : {m->bbtnZoomin, m->bbtnZoomout, m->bbtnAreazoomin, m->bbtnSearchElement, m->bbtnVUndo,
                           m->bbtnVRedo, m->bbtnNewElement, m->bbtnDataPanel, m->bbtnRefreshTop, m->bbtnRefreshBase})
        if (b)
            b->setEnabled(!in3D);
    // Enabled in both directions, so these two are usable in 3D as well as in 2D.
    for (QToolButton* b : {m->bbtnAreazoominEx, m->bbtnRefreshAll})
        if (b)
            b->setEnabled(true);
    if (m->bbtn3dcamerapos)
        m->bbtn3dcamerapos->setVisible(in3D);
}

double optionNumber(QLineEdit* TfrmSettings::*edit)
{
    if (!frmSettings || !(frmSettings->*edit))
        return 0.0;
    bool ok = false;
    const double v = QLocale().toDouble((frmSettings->*edit)->text().trimmed(), &ok);
    if (ok)
        return v;
    return QLocale::c().toDouble((frmSettings->*edit)->text().trimmed());
}

// The left click of the 3D view's Select mode: the current shape's layer is
// deselected, the shape within 30 pixels of the ground point under the click has
// its selection toggled and becomes the current shape; errors are ignored.
void Select3DClick(TGIS_ViewerWnd& viewer, const std::optional<TGIS_Point3D>& at)
{
    TGIS_Viewer3D* v3 = GisViewer3D(viewer);
    if (!v3 || v3->Mode() != TGIS_Viewer3DMode::Select)
        return;
    try {
        // Deselecting comes before the lookup, so the toggle below works on the state this leaves.
        if (GetCurrentShape())
            DeselectLayerByName(viewer, brevant_setting.CURRENT_ELEMENT_LAYERNAME);
        TGIS_Shape* shape = nullptr;
        // The tolerance is turned from pixels into map units at the current camera: at 0.5 units
        // per pixel, 30 pixels become 15 units. Without a ground point no shape is searched for,
        // and the click can only deselect.
        if (at)
            shape = viewer.Locate({at->X, at->Y}, 30.0 * v3->Camera().UnitsPerPixel(v3->height()));
        if (shape) {
            shape->SetSelected(!shape->IsSelected());
            SetCurrentShape(*shape);
            ShowShapeInfo(*shape);
        }
        v3->Rebuild(); // the selection's colour
    } catch (...) {
        // A click that cannot select leaves the selection as it was.
    }
}

} // namespace

void ApplyCustom3DCamera(TGIS_ViewerWnd& viewer)
{
    TGIS_Viewer3D* v3 = GisViewer3D(viewer);
    if (!v3 || !frmSettings)
        return;
    using S = TfrmSettings;
    if (frmSettings->cmbReferenceMode)
        v3->SetReferencePointMode(frmSettings->cmbReferenceMode->currentIndex());
    // A missing or unreadable edit gives 0 for that coordinate; it does not keep the camera's
    // present value.
    v3->SetCameraPosition({optionNumber(&S::edit3dCameraPosX), optionNumber(&S::edit3dCameraPosY),
                           optionNumber(&S::edit3dCameraPosZ), 0});
    v3->SetCameraRotation({optionNumber(&S::edit3dCameraRotX), optionNumber(&S::edit3dCameraRotY),
                           optionNumber(&S::edit3dCameraRotZ), 0});
    v3->SetReferencePoint({optionNumber(&S::edit3dReferencePointX), optionNumber(&S::edit3dReferencePointY),
                           optionNumber(&S::edit3dReferencePointZ), 0});
}

void ToggleView3D(TGIS_ViewerWnd& viewer)
{
    const QString ini = GetIniFileName();
    try {
        if (!GisIsView3D(viewer)) {
            ShowProgress(QStringLiteral("初期化中..."), QStringLiteral("しばらくお待ちください"));
            PlaceProgressForm();
            UpdateProgress(std::nullopt, std::nullopt, 1, 3);
            // Has to come before the camera settings, as ApplyCustom3DCamera looks the 3D view up
            // from the viewer and does nothing without one. The throw below ends in this
            // function's own catch, which closes the progress window and shows the warning.
            TGIS_Viewer3D* v3 = GisSetView3D(viewer, true);
            if (!v3)
                throw std::runtime_error("no 3D view");
            if (optionChecked(&TfrmSettings::ckUseCustom3dCoords))
                ApplyCustom3DCamera(viewer);
            v3->SetEdgeColor(optionColor(&TfrmSettings::editEdgeColor, QColor(0, 0, 0)));
            v3->SetBelowHorizon(optionChecked(&TfrmSettings::ck3DViewRestriction));
            if (optionChecked(&TfrmSettings::ckUseBasePlane)) {
                v3->SetBasePlane(true, optionColor(&TfrmSettings::editBaseplaneBackGroundColor, QColor(255, 255, 0)),
                                 optionColor(&TfrmSettings::editBasePlaneGridColor, QColor(128, 128, 128)));
            } else {
                v3->SetBasePlane(false);
                v3->SetUniverseColor(optionColor(&TfrmSettings::editUniverseColor, QColor(255, 255, 255)));
            }
            followInMainWindow(viewer, true);
            UpdateProgress(QStringLiteral("展開しています"), QStringLiteral("しばらくお待ちください"), 3, 3);
            if (!frm3dviewControl)
                frm3dviewControl = new Tfrm3dviewControl(viewer, viewer.window());
            frm3dviewControl->LoadSettings(ini);
            frm3dviewControl->show();
            // The pointer over the 3D view feeds the status bar as over the map.
            QObject::connect(v3, &TGIS_Viewer3D::PointerMoved, v3, [&viewer, v3](const QPoint& pixel) {
                // A pixel with no ground point under it reports a default TGIS_Point. The
                // connection has v3 as its context, so it ends with the 3D view, while viewer is
                // held by reference and has to outlive it.
                const auto at = v3->PointAt(pixel);
                ShowMouseCoordinates(viewer, pixel, at ? TGIS_Point(at->X, at->Y) : TGIS_Point());
            });
            QObject::connect(v3, &TGIS_Viewer3D::SelectClick, v3,
                             [&viewer](const QPoint&, const std::optional<TGIS_Point3D>& at) { Select3DClick(viewer, at); });
            viewer.SetMode(TGIS_ViewerMode::Drag);
            CloseProgress();
            return;
        }
        if (viewer.IsEmpty())
            return;
        followInMainWindow(viewer, false);
        // Saved while the 3D view still exists and before the controller is deleted. Without a
        // controller nothing is saved, and the delete of a null pointer does nothing.
        if (frm3dviewControl)
            frm3dviewControl->SaveSettings(ini);
        GisSetView3D(viewer, false);
        delete frm3dviewControl.data();
    } catch (...) {
        // Reached from both directions of the switch, so an exception thrown inside the try block
        // does not get to the caller.
        CloseProgress();
        platform::showWarning(QStringLiteral("初期化中にエラーが発生しました\r動作環境をご確認ください"));
    }
}
