/*
 * Shows the state of a viewer's 3D view as six text panels. SetGIS_Viewer stores the viewer,
 * attach() links the view's CameraChanged signal to RefreshState, and RefreshState alone writes
 * the panel texts. One index, 0 to 5, ties together a panel, its flag and its Show* switch.
 */
#include "kernel/widgets/GisControl3D.h"

#include "kernel/widgets/GisViewer3D.h"
#include "kernel/widgets/GisViewerWnd.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace {

// Takes radians and gives degrees with one decimal: pi / 2 becomes "90.0°".
QString degrees(double radians)
{
    return QString::number(radians * 180.0 / std::numbers::pi, 'f', 1) + QStringLiteral("°");
}

} // namespace

// The order must match the values of TGIS_Viewer3DMode, as RefreshState uses the mode's number as
// the index. A number outside the list gives an empty caption.
const QStringList& Gis3DModeCaptions()
{
    static const QStringList captions{QStringLiteral("カメラ位置"), QStringLiteral("カメラXYZ"), QStringLiteral("カメラXY"),
                                      QStringLiteral("カメラ角度"), QStringLiteral("太陽の位置"), QStringLiteral("ズーム"),
                                      QStringLiteral("選択")};
    return captions;
}

TGIS_Control3D::TGIS_Control3D(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("GIS_3D"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    for (int i = 0; i < 6; ++i) {
        m_panels[i] = new QLabel(this);
        m_panels[i]->setWordWrap(true);
        m_panels[i]->setFrameShape(QFrame::StyledPanel);
        layout->addWidget(m_panels[i]);
    }
    layout->addStretch(1);
    RefreshState();
}

TGIS_Control3D::~TGIS_Control3D() = default;

void TGIS_Control3D::SetGIS_Viewer(TGIS_ViewerWnd* viewer)
{
    m_viewer = viewer;
    attach();
    RefreshState();
}

void TGIS_Control3D::attach()
{
    // The old link goes first; otherwise a view left behind would keep refreshing the panels, or
    // the same view would do so twice.
    QObject::disconnect(m_cameraLink);
    if (m_viewer)
        if (TGIS_Viewer3D* v3 = GisViewer3D(*m_viewer))
            m_cameraLink = connect(v3, &TGIS_Viewer3D::CameraChanged, this, &TGIS_Control3D::RefreshState);
}

void TGIS_Control3D::SetMode(TGIS_Viewer3DMode mode)
{
    // Kept even without a 3D view, so that the mode panel has something to show.
    m_mode = mode;
    if (m_viewer)
        if (TGIS_Viewer3D* v3 = GisViewer3D(*m_viewer))
            v3->SetMode(mode);
    RefreshState();
}

void TGIS_Control3D::setFlag(int panel, bool on)
{
    // Just the visibility changes; RefreshState goes on writing the text of hidden panels.
    m_flags[panel] = on;
    m_panels[panel]->setVisible(on);
}

QString TGIS_Control3D::PanelText(int panel) const
{
    return panel >= 0 && panel < 6 ? m_panels[panel]->text() : QString();
}

void TGIS_Control3D::RefreshState()
{
    TGIS_Viewer3D* v3 = m_viewer ? GisViewer3D(*m_viewer) : nullptr;
    // The 3D view may appear after the viewer was set. The link tests false while it was never
    // made or once it is broken, so the next refresh connects to the view found now.
    if (v3 && !m_cameraLink)
        attach();
    // The view's own mode wins over the remembered one, since it can be changed without this
    // control.
    const TGIS_Viewer3DMode mode = v3 ? v3->Mode() : m_mode;
    m_panels[0]->setText(QStringLiteral("操作: ") + Gis3DModeCaptions().value(int(mode)));
    if (!v3) {
        for (int i = 1; i < 6; ++i)
            m_panels[i]->setText(QStringLiteral("―"));
        return;
    }
    const TGIS_Point3D pos = v3->GetCameraPosition();
    const TGIS_Point3D rot = v3->GetCameraRotation();
    const TGIS_Point3D ref = v3->ReferencePoint();
    // The camera position is read as two angles in radians (X elevation, Y azimuth) and a distance
    // in Z, not as map coordinates.
    m_panels[1]->setText(QStringLiteral("仰角 %1\n方位 %2\n距離 %3\n回転 %4 / %5")
                             .arg(degrees(pos.X), degrees(pos.Y), QString::number(pos.Z, 'f', 1), degrees(rot.X),
                                  degrees(rot.Z)));
    m_panels[2]->setText(QStringLiteral("基準点\nX %1\nY %2\nZ %3")
                             .arg(QString::number(ref.X, 'f', 2), QString::number(ref.Y, 'f', 2),
                                  QString::number(ref.Z, 'f', 2)));
    const TGIS_3DSun sun = v3->Sun();
    m_panels[3]->setText(QStringLiteral("太陽光 %1\n方位 %2 仰角 %3")
                             .arg(v3->ShowLights() ? QStringLiteral("ON") : QStringLiteral("OFF"), degrees(sun.Azimuth),
                                  degrees(sun.Elevation)));
    m_panels[4]->setText(QStringLiteral("ワイヤーフレーム %1\nDEMテクスチャ %2")
                             .arg(v3->ShowWireframe() ? QStringLiteral("ON") : QStringLiteral("OFF"),
                                  v3->ShowDemTexture() ? QStringLiteral("ON") : QStringLiteral("OFF")));
    m_panels[5]->setText(QStringLiteral("Z倍率 %1").arg(QString::number(v3->ScaleZ(), 'g', 6)));
}
