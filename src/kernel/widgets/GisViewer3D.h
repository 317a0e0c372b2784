#pragma once
// TGIS_Viewer3D: the 3D view of a map viewer, an OpenGL 3.3 core widget laid over
// the 2D viewer while the viewer shows 3D (GisSetView3D). It draws the viewer's
// layers as a scene (kernel/Gis3DScene.h): the first one-band raster as the DEM
// surface (textured with the 2D map, or coloured by height), vector layers by
// their sections' Ground rule, extruded polygons, lines, markers and labels; and
// the base plane, the reference point's XYZ lines and the sun's direction.
//
// The camera (kernel/Gis3DCamera.h) is reported and set "in radians and map
// units": GetCameraPosition gives (elevation, azimuth, distance) around the
// reference point, GetCameraRotation (pitch, roll, yaw).
//
// Mouse: the left button acts by Mode (camera position, XYZ, XY, rotation, sun
// position, zoom; Select reports the map point clicked). With AdvNavigation the
// right button pans and the middle button zooms in every camera mode too. Wheel
// events are left to the 2D viewer underneath, whose owner zooms the camera
// (shared/ViewerMouse.h). While the camera moves in FastMode the reduced scene is
// drawn, without labels and edges. Only the chunks in sight are drawn.
//
// UI thread only.

#include "kernel/Gis3DCamera.h"
#include "kernel/GisTypes.h"

#include <QColor>
#include <QOpenGLWidget>

#include <memory>

class TGIS_ViewerWnd;
struct TGIS_3DScene;

class TGIS_Viewer3D : public QOpenGLWidget {
    Q_OBJECT
public:
    // Made as a child covering the viewer; GisSetView3D does this.
    explicit TGIS_Viewer3D(TGIS_ViewerWnd& viewer);
    ~TGIS_Viewer3D() override;

    TGIS_ViewerWnd& Viewer() const { return m_viewer; }
    // Whether this display gives an OpenGL 3.3 core context at all.
    static bool GlAvailable();
    // Whether this view got one (after it was first shown or drawn).
    bool UsesGl() const;

    TGIS_Viewer3DMode Mode() const { return m_mode; }
    void SetMode(TGIS_Viewer3DMode mode);

    // Camera, in radians and map units.
    TGIS_Point3D GetCameraPosition() const { return m_camera.Position(); }
    void SetCameraPosition(const TGIS_Point3D& position);
    TGIS_Point3D GetCameraRotation() const { return m_camera.Rotation; }
    void SetCameraRotation(const TGIS_Point3D& rotation);
    TGIS_Point3D ReferencePoint() const { return m_camera.Reference; }
    void SetReferencePoint(const TGIS_Point3D& point);
    // 0 base, 1 zero, 2 lowest, 3 highest, 4 on the DEM, 5 flying over the DEM:
    // where FullExtent puts the reference point's height.
    int ReferencePointMode() const { return m_referenceMode; }
    void SetReferencePointMode(int mode) { m_referenceMode = mode; }
    const TGIS_3DCamera& Camera() const { return m_camera; }
    // The last pointer position the owner told (the wheel steps about it).
    void SetMousePosition(const QPoint& pixel) { m_mouse = pixel; }
    QPoint MousePosition() const { return m_mouse; }
    // The whole scene in view.
    void FullExtent();

    // Display switches (the settings' 3D section).
    bool FastMode() const { return m_fastMode; }
    void SetFastMode(bool on) { m_fastMode = on; }
    bool AdvNavigation() const { return m_advNavigation; }
    void SetAdvNavigation(bool on) { m_advNavigation = on; }
    bool ShowReferencePoint() const { return m_showReference; }
    void SetShowReferencePoint(bool on);
    int ShadowsLevel() const { return m_shadowsLevel; }
    void SetShadowsLevel(int level) { m_shadowsLevel = level; }
    // 0 leaves the current value (heights as they are).
    double ScaleZ() const { return m_scaleZ; }
    void SetScaleZ(double scale);
    double ScaleM() const { return m_scaleM; }
    void SetScaleM(double scale) { m_scaleM = scale; }
    double Scale() const { return m_scale; }
    void SetScale(double scale) { m_scale = scale; }
    bool LightVector() const { return m_lightVector; }
    void SetLightVector(bool on);
    bool ShowVectorEdges() const { return m_showEdges; }
    void SetShowVectorEdges(bool on);
    bool ShowDemTexture() const { return m_showDemTexture; }
    void SetShowDemTexture(bool on);
    bool ShowWireframe() const { return m_showWireframe; }
    void SetShowWireframe(bool on);
    bool VectorSimplification() const { return m_simplify; }
    void SetVectorSimplification(bool on);
    bool ShowLights() const { return m_showLights; }
    void SetShowLights(bool on);
    bool ShowLabels() const { return m_showLabels; }
    void SetShowLabels(bool on);
    TGIS_3DSun Sun() const { return m_sun; }
    void SetSun(const TGIS_3DSun& sun);

    // Colours and the horizon (the options' 3D display settings).
    QColor EdgeColor() const { return m_edgeColor; }
    void SetEdgeColor(const QColor& c);
    QColor UniverseColor() const { return m_universeColor; }
    void SetUniverseColor(const QColor& c);
    bool BasePlane() const { return m_basePlane; }
    void SetBasePlane(bool on, const QColor& background = QColor(255, 255, 0), const QColor& grid = QColor(128, 128, 128));
    // Whether the camera may go below the horizon.
    bool BelowHorizon() const { return m_camera.BelowHorizon; }
    void SetBelowHorizon(bool on);

    // The scene is built again from the viewer's layers (after the layers changed).
    void Rebuild();
    // Repaints with what is built.
    void Redraw();
    bool IsBusy() const { return m_busy; }
    // The scene's size, for the status line and benchmarks.
    std::size_t TriangleCount() const;
    // Draws one frame now into an image of the widget's size (tests, benchmarks).
    QImage RenderFrame(bool moving = false);
    // Draws one frame into the widget's framebuffer and waits for GL to finish,
    // without reading it back (benchmarks). False without a GL context.
    bool DrawFrameNow(bool moving);
    // Labels drawn in the last frame (those that would cover a nearer one are left out).
    int LabelsDrawn() const { return m_labelsDrawn; }
    // The map point on the ground under the pixel; nullopt off the ground.
    std::optional<TGIS_Point3D> PointAt(const QPoint& pixel) const;
    // The scene to draw instead of the viewer's layers (benchmarks, tests).
    void SetScene(std::shared_ptr<const TGIS_3DScene> scene);
    std::shared_ptr<const TGIS_3DScene> Scene() const { return m_scene; }

Q_SIGNALS:
    // The pointer moved over the 3D view (pixel of the view = of the viewer).
    void PointerMoved(const QPoint& pixel);
    // A left click in Select mode, with the map point under it when on the ground.
    void SelectClick(const QPoint& pixel, const std::optional<TGIS_Point3D>& mapPoint);
    void CameraChanged();

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Gl;
    void ensureScene();
    void upload();
    void render(bool moving);
    void drawLabels();
    void cameraChanged();

    TGIS_ViewerWnd& m_viewer;
    std::unique_ptr<Gl> m_gl;
    std::shared_ptr<const TGIS_3DScene> m_scene;
    bool m_sceneDirty = true;
    bool m_uploadDirty = true;
    bool m_textureDirty = true;
    bool m_ownScene = false;
    TGIS_3DCamera m_camera;
    bool m_cameraSet = false;
    TGIS_3DSun m_sun;
    TGIS_Viewer3DMode m_mode = TGIS_Viewer3DMode::CameraPosition;
    QPoint m_mouse;
    QPoint m_dragFrom;
    Qt::MouseButton m_dragButton = Qt::NoButton;
    bool m_moving = false;
    bool m_busy = false;
    int m_referenceMode = 0;
    int m_labelsDrawn = 0;

    bool m_fastMode = true;
    bool m_advNavigation = true;
    bool m_showReference = false;
    int m_shadowsLevel = 0;
    double m_scaleZ = 1.0;
    double m_scaleM = 1.0;
    double m_scale = 1.0;
    bool m_lightVector = true;
    bool m_showEdges = true;
    bool m_showDemTexture = true;
    bool m_showWireframe = false;
    bool m_simplify = true;
    bool m_showLights = false;
    bool m_showLabels = true;
    QColor m_edgeColor = QColor(0, 0, 0);
    QColor m_universeColor = QColor(255, 255, 255);
    bool m_basePlane = false;
    QColor m_basePlaneColor = QColor(255, 255, 0);
    QColor m_basePlaneGrid = QColor(128, 128, 128);
};

// The 3D view shown over the viewer; null while it shows 2D.
TGIS_Viewer3D* GisViewer3D(const TGIS_ViewerWnd& viewer);
bool GisIsView3D(const TGIS_ViewerWnd& viewer);
// Switches the viewer to 3D (making the view, the whole scene in sight) or back to
// 2D (the view goes). Returns the 3D view, null in 2D.
TGIS_Viewer3D* GisSetView3D(TGIS_ViewerWnd& viewer, bool on);
