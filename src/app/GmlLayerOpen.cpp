#include "app/GmlLayerOpen.h"

#include "app/GmlPrjFiles.h"
#include "kernel/GisLayerOGR.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/SettingsFrm.h"
#include "shared/tatukGDALSQLITELib.h"

#include <QCheckBox>
#include <QFileInfo>

namespace {

enum class GmlKind { Gml, CityGml };

bool createPrjOption()
{
    return frmSettings && frmSettings->ckCreateCityGmlPRJ && frmSettings->ckCreateCityGmlPRJ->isChecked();
}

// The projection file goes in before the layer opens, so the layer reads it.
void ensurePrjFile(const QString& file, GmlKind kind)
{
    const QString prj = kind == GmlKind::Gml ? GmlPrjFileName(file) : XmlPrjFileName(file);
    if (QFileInfo::exists(prj) || !createPrjOption())
        return;
    QString error;
    bool ok = true;
    if (kind == GmlKind::Gml) {
        if (FileHasEpsg6697(file))
            ok = WriteGmlPrjJgd2011(file, &error);
    } else {
        ok = WriteXmlPrjJgd2000(file, &error);
    }
    // The layer still opens without a system; the user is told why.
    if (!ok)
        platform::showWarning(error);
}

TGIS_Layer* openGml(TGIS_ViewerWnd& viewer, const QString& file, GmlKind kind)
{
    ensurePrjFile(file, kind);
    auto layer = std::make_unique<TGIS_LayerGML>();
    layer->SetName(QFileInfo(file).fileName());
    layer->SetPath(file);
    layer->SetCodePage(932);
    if (!layer->Open()) {
        platform::showWarning(layer->LastError());
        return nullptr;
    }
    ApplyDefaultLayerLook(*layer);
    return viewer.Add(std::move(layer));
}

} // namespace

TGIS_Layer* OpenGMLLayer(TGIS_ViewerWnd& viewer, const QString& file)
{
    return openGml(viewer, file, GmlKind::Gml);
}

TGIS_Layer* OpenCityGMLLayer(TGIS_ViewerWnd& viewer, const QString& file)
{
    return openGml(viewer, file, GmlKind::CityGml);
}
