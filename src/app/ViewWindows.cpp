/*
 * Connects the secondary map windows with the rest of the program by filling in shared callbacks.
 * InstallViewWindows stores the layer, project and selection services, lets the panorama follow
 * the 3D wheel, creates the extra view and registers the windows that the menus open by name.
 * PanoramaFollows3D is the condition for the wheel follower.
 */
#include "app/ViewWindows.h"

#include "app/AddLayerFromFile.h"
#include "app/CurrentShape.h"
#include "app/ProjectFile.h"

#include <QCheckBox>
#include "shared/FormRegistry.h"
#include "shared/MainWindowLink.h"
#include "kernel/widgets/GisViewer3D.h"
#include "shared/ViewerMouse.h"
#include "shared/progressFrm.h"
#include "views/3dviewControl.h"
#include "views/ExtraView.h"
#include "views/PanoMainFrm.h"
#include "views/SubFrm.h"
#include "views/ViewRotation.h"

// Tests each pointer before using it, so a missing 3D view or controller gives false, while a
// missing progress window counts as not showing.
bool PanoramaFollows3D(const TGIS_ViewerWnd& viewer)
{
    const TGIS_Viewer3D* v3 = GisViewer3D(viewer);
    return v3 && !v3->IsBusy() && frm3dviewControl && frm3dviewControl->ckRelationPanorama->isChecked() &&
           !(frmProgress && frmProgress->isVisible()) && PanoMainForm();
}

void InstallViewWindows(QWidget* mainWindow)
{
    TMainWindowServices& s = MainWindowServices();
    s.addLayerFromFile = [](TGIS_ViewerWnd& viewer, TGIS_ControlLegend* legend, TGIS_ControlLegend* groupLegend,
                            const QString& path, QString* error) {
        const AddLayerResult r = AddLayerFromFile(viewer, legend, groupLegend, path);
        // Written on success too, so the return value tells whether the layer was added, not the
        // text.
        if (error)
            *error = r.error;
        return !r.failed;
    };
    s.checkProjectFile = [](const QString& path) { return CheckProjectFile(path); };
    s.getCurrentShape = [] { return GetCurrentShape(); };
    s.resetSelectionState = [] { ResetSelectionState(); };

    // A 3D wheel step zooms the panorama with the camera's distance.
    Wheel3DFollower() = [](TGIS_ViewerWnd& viewer, double distance) {
        // Asked at each wheel step, so ticking the controller's box takes effect at once.
        if (PanoramaFollows3D(viewer))
            SetPanoramaZoom(distance);
    };

    CreateExtraViewAtStart(mainWindow);
    // One rotation dialog for both windows: the menus' launcher gets the same one.
    RegisterForm(QStringLiteral("frmViewRotation"),
                 [](QWidget* owner) -> QWidget* { return &EnsureViewRotationWindow(owner); });
    RegisterFormRoutine(QStringLiteral("ShowSubForm"), [](int flag) { ShowSubForm(flag); });
}
