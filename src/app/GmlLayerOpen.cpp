#include "app/GmlLayerOpen.h"

#include "app/FileLayerGroup.h"
#include "app/GmlPrjFiles.h"
#include "kernel/GisLayerOGR.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/SettingsFrm.h"
#include "shared/tatukGDALSQLITELib.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>

namespace {

enum class GmlKind { Gml, CityGml };

bool createPrjOption()
{
    return frmSettings && frmSettings->ckCreateCityGmlPRJ && frmSettings->ckCreateCityGmlPRJ->isChecked();
}

// A ".gml" file that declares EPSG 6697 gets its JGD2011 projection file
// before the layer opens, so the layer reads it.
void ensureGmlPrjFile(const QString& file)
{
    if (QFileInfo::exists(GmlPrjFileName(file)) || !createPrjOption() || !FileHasEpsg6697(file))
        return;
    QString error;
    // The layer still opens without a system; the user is told why.
    if (!WriteGmlPrjJgd2011(file, &error))
        platform::showWarning(error);
}

// A CityGML file gets the JGD2000 projection file only when it names no
// system of its own (GDAL reads the srsName of its geometries, such as the
// Japanese fundamental geospatial data's "fguuid:jgd2011.bl"): a file that
// names one is neither put on another datum nor written beside.
void ensureCityGmlPrjFile(const QString& file, TGIS_LayerGML& layer)
{
    if (layer.CS() || QFileInfo::exists(XmlPrjFileName(file)) || !createPrjOption())
        return;
    QString error;
    if (!WriteXmlPrjJgd2000(file, &error)) {
        platform::showWarning(error);
        return;
    }
    QFile prj(XmlPrjFileName(file));
    if (prj.open(QIODevice::ReadOnly))
        layer.SetCS(GisCSFromPrjText(QString::fromLatin1(prj.readAll())));
}

TGIS_Layer* openGml(TGIS_ViewerWnd& viewer, const QString& file, GmlKind kind)
{
    if (kind == GmlKind::Gml)
        ensureGmlPrjFile(file);
    auto layer = std::make_unique<TGIS_LayerGML>();
    layer->SetName(QFileInfo(file).fileName());
    layer->SetPath(file);
    layer->SetCodePage(932);
    // A file of several feature types (a WFS answer of two types): one layer each, in a group of the file's name.
    TFileLayerGroup group;
    group.layers = SeveralLayersOf(*layer);
    if (!group.layers.isEmpty()) {
        group.path = file;
        group.groupPath = QFileInfo(file).completeBaseName();
        group.make = [] {
            auto l = std::make_unique<TGIS_LayerGML>();
            l->SetCodePage(932);
            return std::unique_ptr<TGIS_LayerVectorStored>(std::move(l));
        };
        group.look = [&](TGIS_LayerVector& l) {
            if (kind == GmlKind::CityGml)
                ensureCityGmlPrjFile(file, static_cast<TGIS_LayerGML&>(l));
            ApplyDefaultLayerLook(l);
        };
        QString error;
        const QList<TGIS_Layer*> added = OpenFileLayerGroup(viewer, group, &error);
        if (!error.isEmpty())
            platform::showWarning(error);
        return added.isEmpty() ? nullptr : added.first();
    }
    if (!layer->Open()) {
        platform::showWarning(layer->LastError());
        return nullptr;
    }
    if (kind == GmlKind::CityGml)
        ensureCityGmlPrjFile(file, *layer);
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
