/*
 * Connects the new-layer form to the main viewer. A host without state answers the form's
 * questions from MainViewer(), brevant_setting and the options window, and carries out its
 * requests. The viewer is looked up again at each call, so no pointer to it is kept here. The form
 * registry and the element-input offer both go through EnsureNewLayerWindow and so share one
 * window.
 */
#include "app/NewLayerWindow.h"

#include "app/MainFrm.h"
#include "data/layers/NewLayerFrm.h"
#include "data/selection/SelectElementFrm.h"
#include "kernel/GisLayerVector.h"
#include "kernel/widgets/GisControlCSSystem.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/FormRegistry.h"
#include "shared/MainWindowLink.h"
#include "shared/SettingsFrm.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "tools/input/ElementInput.h"

#include <QLineEdit>
#include <QPointer>

namespace {

class TMainNewLayerHost final : public INewLayerHost {
public:
    bool HasVectorLayer(const QString& name) const override
    {
        TGIS_LayerVector* layer = nullptr;
        // A result of 0 counts as found; only a negative one means there is no such layer.
        return viewer() && FindVectorLayer(layer, *viewer(), name) >= 0;
    }
    TGIS_CSCoordinateSystemPtr ViewerCS() const override { return viewer() ? viewer()->CS() : nullptr; }
    TGIS_Extent ViewerFullExtent() const override { return viewer() ? viewer()->Extent() : GisNoWorld(); }
    QString ProjectFilePath() const override { return brevant_setting.CURR_PROJECTFILEPATH; }
    TNewLayerStyle NewLayerStyle() const override
    {
        // A field whose option control does not exist keeps its TNewLayerStyle default.
        TNewLayerStyle style;
        if (frmSettings && frmSettings->radiogrpSetShapeColor)
            style.SetShapeColor = frmSettings->radiogrpSetShapeColor->itemIndex();
        if (frmSettings && frmSettings->editSetShapeColor)
            style.ShapeColorText = frmSettings->editSetShapeColor->text();
        style.PolygonPattern = TGIS_BrushStyle(GetDefaultPolygonPattern());
        return style;
    }
    QString NewElementFolder() override { return GetNewElementFolder(); }
    // The kernel's coordinate-system dialog; null when the user cancels.
    TGIS_CSCoordinateSystemPtr ChooseCS(const TGIS_CSCoordinateSystemPtr& current) override
    {
        TGIS_ControlCSSystem dialog(MainWindowLink() ? MainWindowLink()->mainWidget() : nullptr);
        return dialog.Execute(current) ? dialog.CS() : nullptr;
    }
    void AddLayer(std::unique_ptr<TGIS_LayerVector> layer) override
    {
        // Without a viewer the layer is destroyed with the parameter; otherwise Add takes it over
        // and `layer` must not be used afterwards.
        if (!viewer() || !layer)
            return;
        viewer()->Add(std::move(layer));
        viewer()->InvalidateWholeMap();
    }
    void RestartSelection() override
    {
        if (frmSelectElement)
            frmSelectElement->show();
        StartSelectMode();
    }

private:
    static TGIS_ViewerWnd* viewer() { return MainViewer(); }
};

TMainNewLayerHost& host()
{
    static TMainNewLayerHost h;
    return h;
}

QPointer<TfrmNewLayer> g_window;

} // namespace

TfrmNewLayer& EnsureNewLayerWindow(QWidget* owner)
{
    // The QPointer turns null when the owner deletes the window, so the next call builds a new
    // one. While a window exists, `owner` is ignored.
    if (!g_window) {
        g_window = new TfrmNewLayer(host(), owner);
        // With a parent but without this flag the form would be drawn inside the owner.
        g_window->setWindowFlag(Qt::Window);
    }
    return *g_window;
}

void InstallNewLayerWindow()
{
    RegisterForm(QStringLiteral("frmNewLayer"),
                 [](QWidget* owner) -> QWidget* { return &EnsureNewLayerWindow(owner); });
    SetNewLayerOffer([](const QString& name, const QString& caption, int kind, int dimension) {
        // Filling replaces whatever the open window held; kind and dimension are item indexes of
        // their radio groups.
        TfrmNewLayer& w = EnsureNewLayerWindow(frmMain);
        w.show();
        w.editLayername->setText(name);
        w.editLayerCaption->setText(caption);
        w.radiogrpElemType->setItemIndex(kind);
        w.radiogrpDimension->setItemIndex(dimension);
        w.raise();
    });
}
