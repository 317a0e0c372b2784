/*
 * Carries a vector layer's parameter list between the layer and a style file. Loading reopens the
 * layer first and then replaces the whole list from the file; saving looks the layer up by name
 * and writes its list out. Both end in a warning box on failure.
 */
#include "shared/Unit_config.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisStyleFile.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"

#include <QFileInfo>

bool LoadLayerConfig(TGIS_Layer& layer, const QString& configFile)
{
    layer.SetConfigName(configFile);
    layer.SetUseConfig(true);
    bool ok = QFileInfo(configFile).isFile() && layer.ReOpen();
    // Opening reads the data only; the style comes from the configuration file.
    if (ok) {
        if (auto* vector = dynamic_cast<TGIS_LayerVector*>(&layer)) {
            // Read into a local list first, so that a failed read does not replace the layer's own
            // list with a partial one.
            TGIS_ParamsList params;
            QString error;
            ok = GisReadStyleFile(configFile, params, &error);
            if (ok)
                vector->ParamsList() = params;
        }
    }
    if (!ok)
        platform::showWarning(QStringLiteral("読み込みできませんでした"));
    return ok;
}

bool SaveLayerConfig(const QString& file, TGIS_ViewerWnd& viewer, const QString& layerName)
{
    auto* vector = dynamic_cast<TGIS_LayerVector*>(viewer.Get(layerName));
    QString error;
    const bool ok = vector && GisWriteStyleFile(file, vector->ParamsList(), &error);
    if (!ok)
        platform::showWarning(QStringLiteral("書き込みできませんでした"));
    return ok;
}
