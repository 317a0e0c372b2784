#pragma once
// The two round overlays of the panorama viewer and their placement settings:
// the radar (heading and field of view) and the controller (four arrows and
// play/pause). The viewer owns the settings and creates the overlays as its
// child widgets; the overlays only read and drive their viewer. UI thread only.

#include <QObject>
#include <QPainterPath>
#include <QRect>
#include <QRectF>
#include <QWidget>

class TCustomPanorama3D;

enum class TPanoPlacement { TopLeft, TopCenter, TopRight, CenterLeft, CenterRight, BottomLeft, BottomCenter, BottomRight };

// Corner, margins, size and visibility of one overlay. A setter stores a changed
// value (clamped: offsets >= 0, size >= 48) and fires OnChange; an equal value
// does nothing. Assign copies without firing.
class TPanoControlSettings : public QObject {
    Q_OBJECT
public:
    TPanoControlSettings(TCustomPanorama3D* panorama, TPanoPlacement defaultPlacement, QObject* parent = nullptr);

    TPanoPlacement DefaultPlacement() const { return m_default; }
    TPanoPlacement Placement() const { return m_placement; }
    int OffsetX() const { return m_offsetX; }
    int OffsetY() const { return m_offsetY; }
    int Size() const { return m_size; }
    bool Visible() const { return m_visible; }
    // Whether the placement differs from the default (what a stored form keeps).
    bool PlacementStored() const { return m_placement != m_default; }

    void SetPlacement(TPanoPlacement value);
    void SetOffsetX(int value);
    void SetOffsetY(int value);
    void SetSize(int value);
    void SetVisible(bool value);

    // Copies the default, placement, offsets, size and visibility of another
    // settings object; answers false (nothing copied) for any other kind of source.
    bool Assign(const QObject* source);
    void Assign(const TPanoControlSettings& source);

    TCustomPanorama3D* Panorama() const { return m_panorama; }

Q_SIGNALS:
    void OnChange();

protected:
    virtual void Changed();

private:
    TCustomPanorama3D* m_panorama;
    TPanoPlacement m_default;
    TPanoPlacement m_placement;
    int m_offsetX = 32;
    int m_offsetY = 32;
    int m_size = 72;
    bool m_visible = true;
};

// The overlay's bounds in a viewer of the given size.
QRect PanoPlacementRect(const TPanoControlSettings& settings, int viewerWidth, int viewerHeight);

// The radar's field-of-view sector: start angle (degrees clockwise from the
// screen's +x axis) and sweep; heading 0 points up, 90 right.
double RadarSectorStart(double cameraY, double viewWidth);

class TPanoRadar : public QWidget {
    Q_OBJECT
public:
    explicit TPanoRadar(TCustomPanorama3D* panorama);
    TCustomPanorama3D* Panorama() const { return m_panorama; }
    // Draws the radar for a heading and view width into a painter's square.
    static void PaintRadar(QPainter& painter, const QRectF& rect, double cameraY, double viewWidth);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TCustomPanorama3D* m_panorama;
};

class TPanoController : public QWidget {
    Q_OBJECT
public:
    enum Button { NoButton = -1, Up = 0, Down = 1, Left = 2, Right = 3, PlayPause = 4 };

    explicit TPanoController(TCustomPanorama3D* panorama);
    TCustomPanorama3D* Panorama() const { return m_panorama; }
    bool IsHot() const { return m_isHot; }
    // How many times the controller repainted itself after input (tests).
    int InputRepaints() const { return m_inputRepaints; }

    // Button squares in a control of the given local size, and the hit test
    // (each square enlarged by 5 on every side, first match wins).
    static QRectF GetButtonRect(int button, const QSizeF& size);
    static int ButtonAtPoint(const QPointF& point, const QSizeF& size);
    static void PaintController(QPainter& painter, const QRectF& rect, bool hot, bool playing);
    // A button's icon in its design units, before it is fitted to its square.
    static QPainterPath IconPath(int button, bool playing);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    TCustomPanorama3D* m_panorama;
    bool m_isHot = false;
    int m_inputRepaints = 0;
};
