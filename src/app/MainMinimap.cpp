#include "app/MainMinimap.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/SettingsFrm.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"

#include <QFileInfo>
#include <QLineEdit>

namespace {

const QString kFrameLayer = QStringLiteral("forminimap");

TGIS_LayerVector* addLayer(TGIS_ViewerWnd& viewer, const QString& name)
{
    auto layer = std::make_unique<TGIS_LayerVector>();
    layer->SetName(name);
    layer->SetHideFromLegend(true);
    layer->SetCS(viewer.CS());
    return static_cast<TGIS_LayerVector*>(viewer.Add(std::move(layer)));
}

} // namespace

TMinimapOptions MinimapOptions()
{
    TMinimapOptions o;
    const TfrmSettings* f = frmSettings;
    if (!f)
        return o;
    if (f->radiogrpMinimapProject)
        o.projectChoice = f->radiogrpMinimapProject->itemIndex();
    if (f->editMinimapProject)
        o.projectFile = f->editMinimapProject->text();
    if (f->editMinimapAreaColor)
        o.colorText = f->editMinimapAreaColor->text();
    if (f->editMinimapAreaTransparent)
        o.transparencyText = f->editMinimapAreaTransparent->text();
    return o;
}

QString MinimapProjectFile(const TMinimapOptions& options, const QString& mainProject)
{
    return options.projectChoice == 1 ? options.projectFile : mainProject;
}

TGIS_Color MinimapAreaColor(const QString& text)
{
    return RGBTextToColor(text).value_or(GisColorFromRGB(0, 128, 255));
}

int MinimapTransparency(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 30;
}

void CreateMinimapLayers(TGIS_ViewerWnd& minimap, const TMinimapOptions& options)
{
    const TGIS_Color color = MinimapAreaColor(options.colorText);
    const int transparency = MinimapTransparency(options.transparencyText);
    TGIS_LayerVector* buffers = addLayer(minimap, brevant_setting.SYSTEM_GENERAL_BUFFERS);
    buffers->Params().Area.Color = color;
    buffers->Params().Area.OutlineColor = color;
    buffers->SetTransparency(transparency);
    TGIS_LayerVector* points = addLayer(minimap, brevant_setting.SYSTEM_GENERAL_POINTS);
    points->Params().Area.Color = color;
    points->SetTransparency(transparency);
}

TMinimapShapes CreateMinimapShapes(TGIS_ViewerWnd& minimap)
{
    TMinimapShapes shapes;
    auto* buffers = dynamic_cast<TGIS_LayerVector*>(minimap.Get(brevant_setting.SYSTEM_GENERAL_BUFFERS));
    auto* points = dynamic_cast<TGIS_LayerVector*>(minimap.Get(brevant_setting.SYSTEM_GENERAL_POINTS));
    if (!buffers || !points)
        return shapes;
    shapes.frame = buffers->CreateShape(TGIS_ShapeType::Polygon);
    TGIS_LayerVector* frame = addLayer(minimap, kFrameLayer);
    frame->Params().Line.Color = GisColorFromRGB(128, 0, 0);
    frame->Params().Line.Width = TGIS_ParamSize::FromInt(-2);
    shapes.line = points->CreateShape(TGIS_ShapeType::Arc);
    frame->SetCachedPaint(false);
    minimap.FullExtent();
    minimap.SetRestrictedExtent(minimap.Extent());
    buffers->SetExtent(minimap.Extent());
    return shapes;
}

TMinimapShapes OpenMinimap(TGIS_ViewerWnd& minimap, const TMinimapOptions& options, const QString& mainProject)
{
    const QString file = MinimapProjectFile(options, mainProject);
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return {};
    QString error;
    // A minimap project that cannot be read leaves the minimap empty; the main
    // view works without it.
    if (!minimap.Open(file, &error))
        return {};
    CreateMinimapLayers(minimap, options);
    return CreateMinimapShapes(minimap);
}
