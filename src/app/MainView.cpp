/*
 * Carries out view commands for the map viewer, mostly from values held in the options window. An
 * aerial-photo set goes through two steps: its widgets are read as plain texts, then the texts
 * become a typed request with fallbacks, which AttachRasterAuto hands to the sheet raster display.
 * The options are reached through the global frmSettings, which may be null; a missing window then
 * yields empty texts or no action.
 */
#include "app/MainView.h"

#include "kernel/widgets/GisViewerWnd.h"
#include "shared/MainWindowLink.h"
#include "shared/SettingsFrm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

const QStringList& WindowMenuScales()
{
    static const QStringList scales{"1:100",  "1:250",  "1:500",   "1:1000",  "1:2500",
                                    "1:5000", "1:7500", "1:10000", "1:25000", "1:50000"};
    return scales;
}

// Not the window menu's list: this one adds 1:600 and 1:100000 and has no 1:7500.
const QStringList& PopupMenuScales()
{
    static const QStringList scales{"1:100",  "1:250",   "1:500",   "1:600",   "1:1000",  "1:2500",
                                    "1:5000", "1:10000", "1:25000", "1:50000", "1:100000"};
    return scales;
}

bool ApplyScaleText(TGIS_ViewerWnd& viewer, const QString& text)
{
    return viewer.SetScaleAsText(text.trimmed());
}

TSheetRasterTexts SheetRasterTexts(int set)
{
    TSheetRasterTexts t;
    TfrmSettings* f = frmSettings;
    if (!f)
        return t;
    // Every value other than 2 reads the widgets of set 1.
    const bool two = set == 2;
    // A widget that does not exist reads as empty text, or as unchecked, so the request can still
    // be built.
    auto text = [](QLineEdit* e) { return e ? e->text() : QString(); };
    auto combo = [](QComboBox* c) { return c ? c->currentText() : QString(); };
    auto check = [](QCheckBox* c) { return c && c->isChecked(); };
    t.layer = text(two ? f->editAutoRasterLayer2 : f->editAutoRasterLayer);
    t.field = text(two ? f->editAutoRasterField2 : f->editAutoRasterField);
    t.folder = text(two ? f->editAutoRasterReadFolder2 : f->editAutoRasterReadFolder);
    t.extension = combo(two ? f->cmbAutoRasterFileExt2 : f->cmbAutoRasterFileExt);
    t.scale = combo(two ? f->cmbAutoRasterScale2 : f->cmbAutoRasterScale);
    t.transparency = text(two ? f->editTransparency2 : f->editTransparency);
    t.red = text(two ? f->editPixelRed2 : f->editPixelRed);
    t.green = text(two ? f->editPixelGreen2 : f->editPixelGreen);
    t.blue = text(two ? f->editPixelBlue2 : f->editPixelBlue);
    t.zone1 = text(two ? f->editPixelZone2_1 : f->editPixelZone1);
    t.zone2 = text(two ? f->editPixelZone2_2 : f->editPixelZone2);
    t.clear = check(two ? f->ckClearAutoRaster2 : f->ckClearAutoRaster);
    t.showInLegend = check(two ? f->ckDisplayToLegend2 : f->ckDisplayToLegend);
    return t;
}

TSheetRasterRequest MakeSheetRasterRequest(const TSheetRasterTexts& texts, int set)
{
    // Numbers are read whole or not at all: " 50 " gives 50, while "50%" or an empty text gives
    // the fallback. No range is applied, so a transparency of 300 passes through as 300.
    auto number = [](const QString& s, int fallback) {
        bool ok = false;
        const int v = s.trimmed().toInt(&ok);
        return ok ? v : fallback;
    };
    TSheetRasterRequest r;
    r.sheetLayer = texts.layer;
    r.sheetField = texts.field;
    r.flag = 1;
    r.folder = texts.folder;
    r.caption = set == 2 ? QStringLiteral("航空写真２") : QStringLiteral("航空写真１");
    r.showInLegend = texts.showInLegend;
    r.scale = number(texts.scale, 1);
    r.extension = texts.extension.toUpper();
    r.pixelZone1 = texts.zone1;
    r.pixelZone2 = texts.zone2;
    r.red = number(texts.red, 0);
    r.green = number(texts.green, 0);
    r.blue = number(texts.blue, 0);
    r.transparency = number(texts.transparency, 100);
    r.clearOutOfView = texts.clear;
    return r;
}

void AttachRasterAuto(int set)
{
    if (TGIS_ViewerWnd* viewer = MainViewer())
        AutoDisplaySheetRasters(viewer, MakeSheetRasterRequest(SheetRasterTexts(set), set));
}

void ClearAerialPhotos(TGIS_ViewerWnd& viewer)
{
    // An extension other than JPG or TIF removes nothing, yet the map is still repainted.
    const QString ext = SheetRasterTexts(1).extension.trimmed().toUpper();
    if (ext == QLatin1String("JPG"))
        RemoveJpgLayers(&viewer);
    else if (ext == QLatin1String("TIF"))
        RemoveTiffLayers(&viewer);
    viewer.InvalidateWholeMap();
}

void ApplyRendererSetting()
{
    // An index below 0 means that nothing is chosen in the box, and the viewer then keeps its
    // renderer.
    if (!frmSettings || !frmSettings->cmbRenderer || frmSettings->cmbRenderer->currentIndex() < 0)
        return;
    if (ISettingsViewer* viewer = frmSettings->targets().viewer)
        viewer->setRenderer(frmSettings->cmbRenderer->currentText());
}
