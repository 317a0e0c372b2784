/*
 * Turns one GeoPackage file into layers of the viewer. A probe layer first lists what the file
 * holds; then each listed entry is opened as a layer of its own and handed to the viewer, under a
 * viewer lock held for that second stage.
 */
#include "shared/Unit_geopackage.h"
#include "kernel/GisLockGuard.h"

#include "kernel/GisLayerOGR.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/LayerDefinitionFiles.h"
#include "shared/tatukGDALSQLITELib.h"

#include <QFileInfo>

namespace {

using ViewerLock = TGIS_LockGuard<TGIS_ViewerWnd>;

} // namespace

int OpenGeoPackageAsLayers(TGIS_ViewerWnd& viewer, const QString& geoPackageFile)
{
    // GDAL would create a new GeoPackage for a missing name; open existing files only.
    const QFileInfo fi(geoPackageFile);
    if (!fi.isFile())
        return -1;
    const QString database = fi.absoluteFilePath();

    TGIS_LayerSqlGpkgSqlite probe;
    probe.SetPath(GeoPackageLayerDefinition(QString(), database));
    const QList<TGIS_AvailableLayer> available = probe.GetAvailableLayers();
    if (GisIssueHasError(probe.Issues())) {
        platform::showWarning(GisIssueErrorText(probe.Issues()));
        return -1;
    }

    // Taken only after the probe has succeeded; the guard lives until the function returns, by the
    // early return as well.
    ViewerLock lock(viewer);
    for (const TGIS_AvailableLayer& entry : available) {
        auto layer = std::make_unique<TGIS_LayerSqlGpkgSqlite>();
        layer->SetName(entry.Name);
        layer->SetPath(GeoPackageLayerDefinition(entry.Name, database));
        layer->SetCodePage(932);
        layer->SetUseRTree(true);
        layer->SetInMemoryRTree(true);
        // Opened before it is added: a layer that fails is still owned here and is destroyed on
        // return.
        if (!layer->Open()) {
            platform::showWarning(layer->LastError());
            return -2;
        }
        ApplyDefaultLayerLook(*layer);
        viewer.Add(std::move(layer));
    }
    return 0;
}
