#pragma once
// The options' viewer target over a real map viewer, for the main window to hand
// to the options window (TfrmSettings::setTargets). The viewer does not own it;
// it must not outlive the viewer.
//
// Background and selection highlight go to the viewer. Animations, automatic
// styling, tiled painting, the delayed update and the multi-user mode are options
// our viewer does not have: they are accepted and have no effect. The renderer
// registry holds the one renderer our viewer draws with.

#include "shared/SettingsTargets.h"

class TGIS_ViewerWnd;

class TSettingsViewer : public ISettingsViewer {
public:
    explicit TSettingsViewer(TGIS_ViewerWnd& viewer) : m_viewer(viewer) {}

    void setBackgroundColor(TGIS_Color color) override;
    void setAnimations(bool) override {}
    void setSelectionColor(TGIS_Color color) override;
    void setSelectionWidth(int width) override;
    void setSelectionTransparency(int percent) override;
    void setSelectionOutlineOnly(bool outlineOnly) override;
    void setAutoStyle(bool) override {}
    void setTiledPaint(bool) override {}
    void setDelayedUpdate(int) override {}
    void setMultiUserMode(TSettingsMultiUser) override {}
    QStringList rendererNames() const override;
    QString currentRendererName() const override;
    void setRenderer(const QString&) override {}

private:
    TGIS_ViewerWnd& m_viewer;
};
