#pragma once
// The panorama viewer: a 360-degree equirectangular photograph seen from inside a
// sphere. The view turns by dragging (with inertia), the arrow keys, the
// controller overlay and a looping auto-rotation, and zooms by the wheel, a pinch
// or the right button's zoom cycle. The radar and the controller (PanoOverlays.h)
// sit in its corners.
//
// Drawing: a GL surface (32 x 24 sphere, one texture) where a GL context can be
// made, else a CPU reprojection of the same camera (PanoramaCamera.h). Until a
// picture is set only the fill colour is painted.
//
// Angles are degrees. CameraY (heading) is reduced into [0, 360) and offset by the
// start of a running auto-rotation; CameraX (pitch) is stored as given; a drag
// step reduces both. Animations are QVariantAnimation objects driven by Qt's
// timers; tests step them with setCurrentTime. UI thread only.

#include "views/PanoKinetic.h"
#include "views/PanoOverlays.h"
#include "views/PanoramaCamera.h"

#include <QColor>
#include <QImage>
#include <QMap>
#include <QPointer>
#include <QWidget>

class QTimer;
class QVariantAnimation;
class TPanoGlSurface;
class TPanoCpuSurface;

enum class TPanoRenderMode { Auto, Gl, Cpu };

// Reads a panorama picture, decoded at most maxWidth columns wide (the aspect
// kept; JPEG decodes scaled, so a 12000 x 6000 photo is never held whole). Null
// with the reader's reason in *error when it cannot be read.
QImage LoadPanoramaPicture(const QString& path, int maxWidth, QString* error = nullptr);

class TCustomPanorama3D : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool radarVisible READ RadarVisible WRITE SetRadarVisible)
    Q_PROPERTY(bool controllerVisible READ ControllerVisible WRITE SetControllerVisible)

public:
    // Auto uses GL when a context can be made here.
    explicit TCustomPanorama3D(QWidget* parent = nullptr, TPanoRenderMode mode = TPanoRenderMode::Auto);
    ~TCustomPanorama3D() override;

    double CameraX() const { return m_camera.pitch; }
    double CameraY() const { return m_camera.heading; }
    double CameraZ() const { return m_camera.roll; }
    double Zoom() const { return m_camera.Zoom(); }
    void SetCameraX(double value);
    void SetCameraY(double value);
    void SetCameraZ(double value);
    // Clamped to 0..100 (callers pass raw 3D camera distances).
    void SetZoom(double value);

    bool Playing() const;
    void SetPlaying(bool value);
    void Play();
    void Stop();
    void MoveLeft();
    void MoveRight();
    void MoveUp();
    void MoveDown();

    double ViewWidth() const;
    double ViewHeight() const;

    bool AutoAnimate() const { return m_autoAnimate; }
    void SetAutoAnimate(bool value) { m_autoAnimate = value; }
    QColor Fill() const { return m_fill; }
    void SetFill(const QColor& color);

    const QImage& Bitmap() const { return m_bitmap; }
    // Resets the view to heading 270, pitch 0 (zoom kept) and, with AutoAnimate
    // and a picture, starts the rotation.
    void SetBitmap(const QImage& picture);
    // LoadPanoramaPicture at this viewer's largest picture width, then SetBitmap;
    // false (picture kept) when it cannot be read.
    bool LoadFromFile(const QString& path, QString* error = nullptr);
    // Widest picture this viewer keeps: 8192 columns, less when the GL maximum
    // texture size is smaller.
    int MaxPictureWidth() const;

    TPanoControlSettings& Radar() { return *m_radar; }
    TPanoControlSettings& Controller() { return *m_controller; }
    // Copy of the given settings (no realign until the next layout).
    void SetRadar(const TPanoControlSettings& settings) { m_radar->Assign(settings); }
    void SetController(const TPanoControlSettings& settings) { m_controller->Assign(settings); }
    bool RadarVisible() const { return m_radar->Visible(); }
    void SetRadarVisible(bool on) { m_radar->SetVisible(on); }
    bool ControllerVisible() const { return m_controller->Visible(); }
    void SetControllerVisible(bool on) { m_controller->SetVisible(on); }
    QRect GetPlacementRect(const TPanoControlSettings& settings) const;

    // Kinetic drag input (the mouse handlers feed these).
    void ScrollMouseDown(bool touch, double x, double y);
    void ScrollMouseMove(bool touch, double x, double y);
    void ScrollMouseUp(bool touch, double x, double y);
    // A zoom gesture step: begin resets the reference distance, end does nothing,
    // otherwise a growing distance zooms in by 2 and a shrinking one out by 2.
    void ZoomGesture(bool begin, bool end, double distance);

    const pano::TPanoramaCamera& Camera() const { return m_camera; }
    TPanoKinetic& Kinetic() { return *m_kinetic; }
    bool UsesGl() const { return m_gl != nullptr; }
    // The view as drawn: the GL framebuffer, or the CPU reprojection at the
    // viewer's size. Without a picture, the fill.
    QImage GrabView();
    // The CPU reprojection of the current view at any size.
    QImage RenderCpu(const QSize& size) const;
    // Running animations by camera property ("CameraX", "CameraY", "Zoom"); the
    // auto-rotation separately. Null when none.
    QVariantAnimation* PropertyAnimation(const QString& property) const;
    QVariantAnimation* RotateAnimation() const { return m_rotate; }
    TPanoRadar* RadarControl() const { return m_radarCtrl; }
    TPanoController* ControllerControl() const { return m_controllerCtrl; }

    // Whether a GL context can be made on this display (checked once).
    static bool GlAvailable();

Q_SIGNALS:
    // Any change of the view's angles or zoom, and resizes.
    void OnChange();

protected:
    void DoChange();
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    QSize sizeHint() const override { return {200, 200}; }

private:
    void rebuild(double heading, double pitch);
    void scrollChanged();
    void realign();
    void animate(const QString& property, double target, int msecs, int easing);
    void stopPropertyAnimation(const QString& property);
    void setCameraProperty(const QString& property, double value);
    void updateView();

    pano::TPanoramaCamera m_camera;
    mutable pano::TPanoReprojection m_reprojection; // the CPU drawing's per-pixel places
    bool m_autoAnimate = true;
    QColor m_fill = QColor(0, 0, 0);
    QImage m_bitmap;
    double m_downX = 0;
    double m_downY = 0;
    double m_startY = 0;
    double m_lastDistance = 0;
    bool m_mouseEvents = false;
    bool m_destroying = false;
    bool m_realigning = false;
    std::unique_ptr<TPanoKinetic> m_kinetic;
    QTimer* m_glideTimer = nullptr;
    QVariantAnimation* m_rotate = nullptr;
    QMap<QString, QPointer<QVariantAnimation>> m_animations;
    TPanoControlSettings* m_radar = nullptr;
    TPanoControlSettings* m_controller = nullptr;
    TPanoRadar* m_radarCtrl = nullptr;
    TPanoController* m_controllerCtrl = nullptr;
    TPanoGlSurface* m_gl = nullptr;
    TPanoCpuSurface* m_cpu = nullptr;
    QWidget* m_surface = nullptr;
};

class TPanorama3D : public TCustomPanorama3D {
    Q_OBJECT
public:
    using TCustomPanorama3D::TCustomPanorama3D;
};

// The viewer's drag calculator: refuses an owner that is not a panorama viewer
// (std::invalid_argument "ArgumentInvalid") and forwards its notifications to the
// viewer unless it is being destroyed.
class TPanScrollCalculations : public TPanoKinetic {
public:
    explicit TPanScrollCalculations(QObject* owner, Clock clock = {});
    TCustomPanorama3D* Viewer() const { return m_viewer; }

private:
    TCustomPanorama3D* m_viewer;
};
