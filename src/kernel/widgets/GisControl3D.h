#pragma once
// TGIS_Control3D: the 3D navigation panel bound to a map viewer. It shows the 3D
// view's state (mode, camera position and rotation, reference point, lights,
// frame modes, scalings) in panels the Show* switches turn on and off, and follows
// the view's camera as it moves. Made disabled by its owners, it only shows state.
// ShowFloods and ShowWalls are kept for the settings that name them; there are no
// flood or wall panels. UI thread only.

#include "kernel/GisTypes.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class TGIS_ViewerWnd;

class TGIS_Control3D : public QWidget {
    Q_OBJECT
public:
    explicit TGIS_Control3D(QWidget* parent = nullptr);
    ~TGIS_Control3D() override;

    TGIS_ViewerWnd* GIS_Viewer() const { return m_viewer; }
    void SetGIS_Viewer(TGIS_ViewerWnd* viewer);
    // The mode shown (and given to the 3D view while the viewer shows 3D).
    TGIS_Viewer3DMode Mode() const { return m_mode; }
    void SetMode(TGIS_Viewer3DMode mode);

    bool ShowNavigation() const { return m_flags[0]; }
    void SetShowNavigation(bool on) { setFlag(0, on); }
    bool ShowCoordinates() const { return m_flags[1]; }
    void SetShowCoordinates(bool on) { setFlag(1, on); }
    bool ShowReferencePoint() const { return m_flags[2]; }
    void SetShowReferencePoint(bool on) { setFlag(2, on); }
    bool ShowLights() const { return m_flags[3]; }
    void SetShowLights(bool on) { setFlag(3, on); }
    bool ShowFrameModes() const { return m_flags[4]; }
    void SetShowFrameModes(bool on) { setFlag(4, on); }
    bool ShowScalings() const { return m_flags[5]; }
    void SetShowScalings(bool on) { setFlag(5, on); }
    bool ShowFloods() const { return m_floods; }
    void SetShowFloods(bool on) { m_floods = on; }
    bool ShowWalls() const { return m_walls; }
    void SetShowWalls(bool on) { m_walls = on; }

    // Reads the 3D view's state into the panels (also done as the camera moves).
    void RefreshState();
    // The text of a panel (0 navigation ... 5 scalings), for tests.
    QString PanelText(int panel) const;

private:
    void setFlag(int panel, bool on);
    void attach();

    QPointer<TGIS_ViewerWnd> m_viewer;
    TGIS_Viewer3DMode m_mode = TGIS_Viewer3DMode::CameraPosition;
    bool m_flags[6] = {true, true, true, true, true, true};
    bool m_floods = true;
    bool m_walls = true;
    QLabel* m_panels[6] = {};
    QMetaObject::Connection m_cameraLink;
};

// The captions of the seven modes in the 3D view's order.
const QStringList& Gis3DModeCaptions();
