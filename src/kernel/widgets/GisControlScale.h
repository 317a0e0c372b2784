#pragma once
// TGIS_ControlScale: a scale bar for a bound viewer. The bar is a round
// length (1, 2 or 5 times a power of ten, in map units taken as metres; km
// from 1000 m) as long as fits into about half the control's width at the
// viewer's current zoom. It repaints when the viewer's visible extent
// changes. UI thread only.

#include <QPointer>
#include <QWidget>

class TGIS_ViewerWnd;

class TGIS_ControlScale : public QWidget {
    Q_OBJECT
public:
    explicit TGIS_ControlScale(QWidget* parent = nullptr);

    TGIS_ViewerWnd* GIS_Viewer() const { return m_viewer; }
    void SetGIS_Viewer(TGIS_ViewerWnd* viewer);

    // The bar's length in map units and in pixels, and its caption ("50 m", "2 km"); 0 / empty without a view.
    double BarLength() const;
    int BarPixels() const;
    QString BarText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    QSize sizeHint() const override { return {200, 35}; }

private:
    QPointer<TGIS_ViewerWnd> m_viewer;
};
