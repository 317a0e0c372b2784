/*
 * Keeps a layer's switches and coordinate system, and tells listeners when a change calls for a
 * repaint. The setters here store the new value first and then pass through notifyChanged, so a
 * listener that reads the layer back sees the new state. The WKT and EPSG variants build a system
 * and hand it to the virtual SetCS, so an override of that sees their changes too.
 */
#include "kernel/GisLayer.h"

#include <algorithm>

TGIS_Layer::TGIS_Layer() = default;
TGIS_Layer::~TGIS_Layer() = default;

void TGIS_Layer::SetActive(bool on)
{
    if (m_active == on)
        return;
    m_active = on;
    notifyChanged(GisWholeWorld());
}

void TGIS_Layer::SetTransparency(int percent)
{
    // Clamped before the comparison: 150 on a layer already at 100 counts as no change and causes
    // no repaint.
    percent = std::clamp(percent, 0, 100);
    if (m_transparency == percent)
        return;
    m_transparency = percent;
    notifyChanged(GisWholeWorld());
}

void TGIS_Layer::SetCS(TGIS_CSCoordinateSystemPtr cs)
{
    m_cs = std::move(cs);
    notifyChanged(GisWholeWorld());
}

bool TGIS_Layer::SetCSByWKT(const QString& wkt)
{
    if (wkt.trimmed().isEmpty()) {
        SetCS(nullptr);
        return true;
    }
    TGIS_CSCoordinateSystemPtr cs = TGIS_CSFactory::ByWKT(wkt);
    if (!cs)
        return false;
    SetCS(std::move(cs));
    return true;
}

bool TGIS_Layer::SetCSByEPSG(int code)
{
    TGIS_CSCoordinateSystemPtr cs = TGIS_CSFactory::ByEPSG(code);
    if (!cs)
        return false;
    SetCS(std::move(cs));
    return true;
}

bool TGIS_Layer::IsVisible(const TGIS_Extent& extent) const
{
    return m_active && Extent().intersects(extent);
}

bool TGIS_Layer::Open()
{
    m_lastError.clear();
    return true;
}

bool TGIS_Layer::ReOpen()
{
    return Open();
}

int TGIS_Layer::AddChangeListener(ChangeListener listener)
{
    const int id = m_nextListenerId++;
    m_listeners.emplace_back(id, std::move(listener));
    return id;
}

void TGIS_Layer::RemoveChangeListener(int id)
{
    std::erase_if(m_listeners, [id](const auto& l) { return l.first == id; });
}

void TGIS_Layer::notifyChanged(const TGIS_Extent& area)
{
    // Raised before the calls, so a listener reading Generation() gets the new value.
    ++m_generation;
    // A listener may remove itself (or another) while being called: call a copy.
    const auto listeners = m_listeners;
    for (const auto& l : listeners)
        if (l.second)
            l.second(area);
}
