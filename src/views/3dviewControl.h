#pragma once
// Tfrm3dviewControl ("３次元ビューコントローラー"): the tool window beside the main
// viewer while it shows 3D, holding the 3D navigation panel and the switches used
// most: the mode of the 3D view, fast drawing, the basic rotation mode, the XYZ
// reference lines and the panorama link (read by the main window's wheel and
// pointer display). Made by the 2D/3D switch on entering 3D, released on leaving
// it (`frm3dviewControl`); its state between two periods in 3D lives only in the
// settings section "３次元ビュー". UI thread only.

#include "shared/env.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class TGIS_Control3D;
class TGIS_ViewerWnd;
class TGIS_Viewer3D;

class Tfrm3dviewControl : public QWidget {
    Q_OBJECT
public:
    // viewer: the main window's viewer, whose 3D view the window drives.
    Tfrm3dviewControl(TGIS_ViewerWnd& viewer, QWidget* owner = nullptr);
    ~Tfrm3dviewControl() override;

    TGIS_Control3D* GIS_3D = nullptr;
    QCheckBox* ck3dXYZLine = nullptr;
    QCheckBox* ckBasicRotatemode = nullptr;
    QCheckBox* ckFastMode = nullptr;
    QCheckBox* ckRelationPanorama = nullptr;
    QComboBox* cbx3DMode = nullptr;

    // The section's values into the 3D view and the controls. The mode list gets
    // its index without the 3D view changing its mode.
    void ApplySettings(const T3DViewSettings& settings);
    // The section's values from the 3D view and the controls.
    T3DViewSettings CurrentSettings() const;
    void LoadSettings(const QString& iniPath);
    bool SaveSettings(const QString& iniPath) const;

private:
    TGIS_Viewer3D* view() const;

    QPointer<TGIS_ViewerWnd> m_viewer;
};

extern QPointer<Tfrm3dviewControl> frm3dviewControl;
