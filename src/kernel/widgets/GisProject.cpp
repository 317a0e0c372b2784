#include "kernel/widgets/GisProject.h"

#include "kernel/widgets/GisViewerWnd.h"

#include <utility>

namespace {

// The viewer's look as a project keeps it.
TGIS_ProjectView viewOf(const TGIS_ViewerWnd& viewer)
{
    const GisSelectionStyle sel = viewer.SelectionStyle();
    TGIS_ProjectView view;
    view.Color = viewer.Color();
    view.Rotation = viewer.RotationAngle();
    view.SelectionColor = sel.Color;
    view.SelectionWidth = sel.Width;
    view.SelectionTransparency = sel.Transparency;
    view.SelectionOutlineOnly = sel.OutlineOnly;
    view.Extent = viewer.UnrotatedExtent();
    return view;
}

// What the project does not set keeps the viewer's own.
void applyView(TGIS_ViewerWnd& viewer, const TGIS_ProjectView& view)
{
    if (view.Color)
        viewer.SetColor(*view.Color);
    if (view.Rotation)
        viewer.SetRotationAngle(*view.Rotation);
    if (view.SelectionColor || view.SelectionWidth || view.SelectionTransparency || view.SelectionOutlineOnly) {
        GisSelectionStyle sel = viewer.SelectionStyle();
        sel.Color = view.SelectionColor.value_or(sel.Color);
        sel.Width = view.SelectionWidth.value_or(sel.Width);
        sel.Transparency = view.SelectionTransparency.value_or(sel.Transparency);
        sel.OutlineOnly = view.SelectionOutlineOnly.value_or(sel.OutlineOnly);
        viewer.SetSelectionStyle(sel);
    }
    if (view.Extent) {
        // The extent is the unrotated one: fitted upright, then turned about its centre.
        const double rotation = viewer.RotationAngle();
        viewer.SetRotationAngle(0.0);
        viewer.SetVisibleExtent(*view.Extent);
        viewer.SetRotationAngle(rotation);
    }
}

} // namespace

bool GisOpenProject(TGIS_ViewerWnd& viewer, const QString& path, QString* error)
{
    TGIS_ProjectView view;
    // Set through the viewer, the project's system is a view chosen: its
    // first layer does not bring its own extent into view.
    const bool ok = GisReadProject(viewer.Map(), path, &view, error,
                                   [&viewer](TGIS_CSCoordinateSystemPtr cs) { viewer.SetCS(std::move(cs)); });
    applyView(viewer, view);
    return ok;
}

bool GisSaveProjectAs(TGIS_ViewerWnd& viewer, const QString& path, bool relativePaths, QString* error)
{
    return GisWriteProject(viewer.Map(), path, viewOf(viewer), relativePaths, error);
}

void GisInstallProjectOpener()
{
    TGIS_ViewerWnd::SetProjectOpener([](TGIS_ViewerWnd& viewer, const QString& path, QString* error) {
        return GisIsProjectPath(path) ? GisOpenProject(viewer, path, error) : GisReadDataFile(viewer.Map(), path, error);
    });
}
