#pragma once
// The panorama window "パノラマウィンドウ": one panorama viewer ("Pano") filling a
// stay-on-top tool window, a menu to load a photograph and to switch the radar
// and the controller, and a status line with pitch, heading and zoom. It exists
// once at a time (frmPanoMain); the 3D view drives it through the routines below.
// Settings: section "パノラマ", read and written only while the settings file
// exists. UI thread only.

#include "kernel/GisTypes.h"
#include "views/Panorama3D.h"

#include <QMainWindow>

class QAction;
class QLabel;

class TfrmPanoMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmPanoMain(QWidget* parent = nullptr, TPanoRenderMode mode = TPanoRenderMode::Auto);

    TPanorama3D* Pano() const { return m_pano; }
    QLabel* StatusLabel() const { return m_status; }
    QAction* MenuItemReadPanorama() const { return m_read; }
    QAction* MenuItemRadar() const { return m_radar; }
    QAction* MenuItemController() const { return m_controller; }
    // Over the viewer while it has no photograph: says so and how to open one.
    QLabel* NoPictureNote() const { return m_noPicture; }

    // Loads the photograph into the viewer; false (picture kept) when it cannot be read.
    bool LoadPicture(const QString& path, QString* error = nullptr);

    // "パノラマ写真ファイル(...)|...|すべてのファイル(*.*)|*.*" over every format the
    // image readers here decode.
    static QString PictureFilter();

    void MenuItemReadPanoramaClick();
    void MenuItemRadarClick();
    void MenuItemControllerClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void PanoChange();
    void syncMenuChecks();
    void syncPictureNote();

    TPanorama3D* m_pano = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_noPicture = nullptr;
    QAction* m_read = nullptr;
    QAction* m_radar = nullptr;
    QAction* m_controller = nullptr;
};

// "X: 12.50 Y:270.00 Z:50.00" ("." in any locale).
QString PanoStatusText(double pitch, double heading, double zoom);

// The window of the run, or null (frmPanoMain).
TfrmPanoMain* PanoMainForm();
// 1: make the window when there is none, load its settings (settings file
// present) and show it; 0: save the settings (file present) and release it.
void ShowPanoMainForm(int flag);
// The 3D view's camera (radians and map units) as pitch, heading and zoom:
// pitch = -rotation.X in degrees (+360 when negative), heading = position.Y in
// degrees + 180, zoom = position.Z (the viewer clamps it). The window must exist.
void SyncPanoramaToCamera(const TGIS_Point3D& position, const TGIS_Point3D& rotation);
void SetPanoramaCameraX(double value);
void SetPanoramaCameraY(double value);
void SetPanoramaZoom(double value);
// 0, or -1 (picture kept, no message) when the file cannot be read.
int LoadPanoramaImage(const QString& path);
