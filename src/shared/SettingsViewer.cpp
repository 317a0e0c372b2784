/*
 * Passes the background colour and the highlight options on to the map viewer one at a time, and
 * answers renderer queries with a fixed name.
 */
#include "shared/SettingsViewer.h"

#include "kernel/widgets/GisViewerWnd.h"
#include "shared/SettingsFrm.h"

void TSettingsViewer::setBackgroundColor(TGIS_Color color)
{
    m_viewer.SetColor(color);
}

void TSettingsViewer::setSelectionColor(TGIS_Color color)
{
    // Works on a copy of the whole style and changes one field, so what the other highlight
    // setters stored survives in any call order.
    GisSelectionStyle style = m_viewer.SelectionStyle();
    style.Color = color;
    m_viewer.SetSelectionStyle(style);
}

void TSettingsViewer::setSelectionWidth(int width)
{
    GisSelectionStyle style = m_viewer.SelectionStyle();
    style.Width = width;
    m_viewer.SetSelectionStyle(style);
}

void TSettingsViewer::setSelectionTransparency(int percent)
{
    GisSelectionStyle style = m_viewer.SelectionStyle();
    style.Transparency = percent;
    m_viewer.SetSelectionStyle(style);
}

void TSettingsViewer::setSelectionOutlineOnly(bool outlineOnly)
{
    GisSelectionStyle style = m_viewer.SelectionStyle();
    style.OutlineOnly = outlineOnly;
    m_viewer.SetSelectionStyle(style);
}

QStringList TSettingsViewer::rendererNames() const
{
    // The same name currentRendererName returns, so the current renderer is in this list.
    return {TfrmSettings::defaultRendererName()};
}

QString TSettingsViewer::currentRendererName() const
{
    return TfrmSettings::defaultRendererName();
}
