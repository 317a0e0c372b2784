#pragma once
// Turns a viewer north up for the span of a scope and back afterwards: images
// written with a world file or into a pixel store are drawn without the
// view's rotation (their georeference has none). The extent notice of the
// turn is held back by the viewer's lock. UI thread only.

#include "kernel/widgets/GisViewerWnd.h"

class TNorthUpScope {
public:
    explicit TNorthUpScope(TGIS_ViewerWnd& viewer) : m_viewer(viewer), m_angle(viewer.RotationAngle())
    {
        if (m_angle != 0.0) {
            m_viewer.Lock();
            m_viewer.SetRotationAngle(0.0);
        }
    }
    ~TNorthUpScope()
    {
        if (m_angle != 0.0) {
            m_viewer.SetRotationAngle(m_angle);
            m_viewer.Unlock();
        }
    }
    TNorthUpScope(const TNorthUpScope&) = delete;
    TNorthUpScope& operator=(const TNorthUpScope&) = delete;

private:
    TGIS_ViewerWnd& m_viewer;
    double m_angle;
};
