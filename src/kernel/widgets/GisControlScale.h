#pragma once
// TGIS_ControlScale: a scale bar for a bound viewer. The bar is a round
// length on the ground (1, 2 or 5 times a power of ten metres; km from
// 1000 m) as long as fits into about half the control's width at the
// viewer's current zoom. Map units are metres in a projected system (and
// without one); in a geographic system a degree of longitude is measured on
// the WGS84 ellipsoid at the latitude of the view's centre, so the bar is
// true east-west in the middle of the map. It repaints when the viewer's
// visible extent changes. UI thread only.

#include <QPointer>
#include <QWidget>

class TGIS_ViewerWnd;

class TGIS_ControlScale : public QWidget {
    Q_OBJECT
public:
    explicit TGIS_ControlScale(QWidget* parent = nullptr);

    TGIS_ViewerWnd* GIS_Viewer() const { return m_viewer; }
    void SetGIS_Viewer(TGIS_ViewerWnd* viewer);

    // The bar's length in metres and in pixels, and its caption ("50 m", "2 km"); 0 / empty without a view.
    double BarLength() const;
    // Metres on the ground for one pixel of the control at the view's centre; 0 without a view.
    double MetresPerPixel() const;
    int BarPixels() const;
    QString BarText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    QSize sizeHint() const override { return {200, 35}; }

private:
    QPointer<TGIS_ViewerWnd> m_viewer;
};
