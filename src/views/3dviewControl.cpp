/*
 * Builds a tool window that steers a viewer's 3D view and carries its settings between the view,
 * the widgets and an ini file. User actions go straight to the view through the lambdas connected
 * in the constructor. ApplySettings writes the view first and then sets the widgets, partly from
 * what the view reports back; CurrentSettings collects from both. The 3D view is looked up through
 * view() at each use, because there may be none.
 */
#include "views/3dviewControl.h"

#include "kernel/widgets/GisControl3D.h"
#include "kernel/widgets/GisViewer3D.h"
#include "kernel/widgets/GisViewerWnd.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

QPointer<Tfrm3dviewControl> frm3dviewControl;

// CustomizeWindowHint with only a title hint leaves the close button off the bar. The handlers are
// connected last, so giving the widgets their first values triggers none of them.
Tfrm3dviewControl::Tfrm3dviewControl(TGIS_ViewerWnd& viewer, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      m_viewer(&viewer)
{
    setObjectName(QStringLiteral("frm3dviewControl"));
    setWindowTitle(QStringLiteral("３次元ビューコントローラー"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    GIS_3D = new TGIS_Control3D(this);
    GIS_3D->SetGIS_Viewer(&viewer);
    GIS_3D->SetMode(TGIS_Viewer3DMode::CameraPosition);
    GIS_3D->setEnabled(false);
    layout->addWidget(GIS_3D, 1);
    // Takes the member pointer by reference and fills it in; the order of the calls is the order
    // on screen.
    auto check = [&](QCheckBox*& box, const char* name, const QString& caption) {
        box = new QCheckBox(caption, this);
        box->setObjectName(QLatin1String(name));
        layout->addWidget(box);
    };
    check(ck3dXYZLine, "ck3dXYZLine", QStringLiteral("XYZ方向の参照ライン"));
    check(ckBasicRotatemode, "ckBasicRotatemode", QStringLiteral("基本回転モード"));
    check(ckFastMode, "ckFastMode", QStringLiteral("高速表示モード"));
    check(ckRelationPanorama, "ckRelationPanorama", QStringLiteral("パノラマを連動する"));
    layout->addWidget(new QLabel(QStringLiteral("操作"), this));
    cbx3DMode = new QComboBox(this);
    cbx3DMode->setObjectName(QStringLiteral("cbx3DMode"));
    cbx3DMode->addItems(Gis3DModeCaptions());
    // List indexes are cast to and from TGIS_Viewer3DMode, so the captions must stay in the order
    // of that enum.
    cbx3DMode->setCurrentIndex(int(TGIS_Viewer3DMode::Select));
    layout->addWidget(cbx3DMode);
    // 144 wide at least; wider where its switches or its title on the window
    // manager's bar (with the window's icon beside it) need the room.
    const int title = fontMetrics().horizontalAdvance(windowTitle()) + 64;
    // The largest of the three widths wins: a title of 216 pixels plus 64 gives 280, unless the
    // layout asks for more.
    setFixedSize(std::max({144, layout->sizeHint().width(), title}), 751);

    connect(cbx3DMode, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index is -1 when the list has no selection, which is no valid mode.
        if (TGIS_Viewer3D* v = view(); v && index >= 0) {
            v->SetMode(TGIS_Viewer3DMode(index));
            GIS_3D->RefreshState();
        }
    });
    // The switches listen to clicked, which setChecked does not emit, so ApplySettings can set
    // them without calling back into the view.
    connect(ckFastMode, &QCheckBox::clicked, this, [this](bool on) {
        if (TGIS_Viewer3D* v = view())
            v->SetFastMode(on);
    });
    connect(ckBasicRotatemode, &QCheckBox::clicked, this, [this](bool on) {
        // The switch is the inverse of the view's property: basic rotation on means advanced
        // navigation off.
        if (TGIS_Viewer3D* v = view())
            v->SetAdvNavigation(!on);
    });
    connect(ck3dXYZLine, &QCheckBox::clicked, this, [this](bool on) {
        if (TGIS_Viewer3D* v = view()) {
            v->SetShowReferencePoint(on);
            v->update();
        }
    });
}

Tfrm3dviewControl::~Tfrm3dviewControl()
{
    // Clears the global only if it still points here, so a window created later keeps its entry.
    if (frm3dviewControl == this)
        frm3dviewControl = nullptr;
}

TGIS_Viewer3D* Tfrm3dviewControl::view() const
{
    // Callers must test the result for null before each use.
    return m_viewer ? GisViewer3D(*m_viewer) : nullptr;
}

void Tfrm3dviewControl::ApplySettings(const T3DViewSettings& s)
{
    if (TGIS_Viewer3D* v = view()) {
        v->SetShadowsLevel(s.shadowsLevel);
        // A scale of 0 keeps the view's own.
        v->SetScaleZ(s.scaleZ);
        if (s.scaleM > 0)
            v->SetScaleM(s.scaleM);
        if (s.scale > 0)
            v->SetScale(s.scale);
        v->SetShowReferencePoint(s.xyzLine);
        v->SetLightVector(s.lightVector);
        v->SetShowVectorEdges(s.showVectorEdges);
        v->SetShowDemTexture(s.showDemTexture);
        v->SetShowWireframe(s.showWireframe);
        v->SetVectorSimplification(s.vectorSimplification);
        v->SetShowLights(s.showLights);
        v->SetShowLabels(s.showLabels);
        v->SetFastMode(s.fastMode);
        v->SetAdvNavigation(s.advNavigation);
    }
    move(s.formLeft, s.formTop);
    {
        // Only the list's index: the 3D view keeps its mode until the user picks one.
        const QSignalBlocker block(cbx3DMode);
        // A stored mode outside the list is pulled to its nearest end: -1 becomes 0, and a number
        // too large becomes the last entry.
        cbx3DMode->setCurrentIndex(std::clamp(s.mode, 0, cbx3DMode->count() - 1));
    }
    ck3dXYZLine->setChecked(s.xyzLine);
    ckRelationPanorama->setChecked(s.relationPanorama);
    const TGIS_Viewer3D* v = view();
    // Shows what the view holds after the calls above, which need not be what was asked for; the
    // stored value serves only when there is no view.
    ckFastMode->setChecked(v ? v->FastMode() : s.fastMode);
    ckBasicRotatemode->setChecked(v ? !v->AdvNavigation() : !s.advNavigation);
    GIS_3D->RefreshState();
}

T3DViewSettings Tfrm3dviewControl::CurrentSettings() const
{
    T3DViewSettings s;
    if (const TGIS_Viewer3D* v = view()) {
        s.shadowsLevel = v->ShadowsLevel();
        s.scaleZ = v->ScaleZ();
        s.scaleM = v->ScaleM();
        s.scale = v->Scale();
        s.lightVector = v->LightVector();
        s.showVectorEdges = v->ShowVectorEdges();
        s.showDemTexture = v->ShowDemTexture();
        s.showWireframe = v->ShowWireframe();
        s.vectorSimplification = v->VectorSimplification();
        s.showLights = v->ShowLights();
        s.showLabels = v->ShowLabels();
        s.fastMode = v->FastMode();
        s.advNavigation = v->AdvNavigation();
    }
    s.xyzLine = ck3dXYZLine->isChecked();
    // x() and y() include the window frame, as move() does, so saving and loading again does not
    // shift the window.
    s.formTop = y();
    s.formLeft = x();
    // This is the mode shown in the list, which after ApplySettings may differ from the one the
    // view is in.
    s.mode = cbx3DMode->currentIndex();
    s.relationPanorama = ckRelationPanorama->isChecked();
    return s;
}

void Tfrm3dviewControl::LoadSettings(const QString& iniPath)
{
    ApplySettings(Load3DViewSettings(iniPath));
}

bool Tfrm3dviewControl::SaveSettings(const QString& iniPath) const
{
    return Save3DViewSettings(iniPath, CurrentSettings());
}
