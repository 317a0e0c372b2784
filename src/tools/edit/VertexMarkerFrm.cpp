// Unit juncFrm.
#include "tools/edit/VertexMarkerFrm.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/env.h"
#include "tools/ToolWindow.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The combo box of TfrmJunc lists only ● and ×, so its texts give Circle or DiagCross. The match
// is exact, and any other text, an empty one included, falls through to Box.
TGIS_MarkerStyle JuncMarkerStyle(const QString& text)
{
    if (text == QStringLiteral("●"))
        return TGIS_MarkerStyle::Circle;
    if (text == QStringLiteral("×"))
        return TGIS_MarkerStyle::DiagCross;
    return TGIS_MarkerStyle::Box;
}

TGIS_Color JuncMarkerColor(TGIS_Color background)
{
    // The mask drops the top byte, so only the three colour bytes count: 0xFFFFFFFF and 0x00FFFFFF
    // both pass as white.
    const TGIS_Color rgb = background & 0xFFFFFFu;
    if (rgb == 0xFFFFFFu)
        return GisColorFromRGB(0, 0, 0);
    if (rgb == 0u)
        return GisColorFromRGB(255, 255, 255);
    return GisColorFromRGB(0, 0, 255);
}

int AddVertexMarkers(TGIS_ViewerWnd& viewer, const QString& markerText, const QString& sizeText)
{
    const int style = int(JuncMarkerStyle(markerText));
    bool ok = false;
    // Text that is not an integer, such as an empty field or "12.5", becomes 100, the same value
    // the window starts with.
    int size = sizeText.trimmed().toInt(&ok);
    if (!ok)
        size = 100;
    const TGIS_Color color = JuncMarkerColor(viewer.Color());
    // The extent selects layers and shapes, not single vertices: a shape that Loop yields is
    // marked in full, even where it runs out of the view.
    const TGIS_Extent visible = viewer.VisibleExtent();
    // Points are gathered first: the markers go into a layer of the same viewer.
    std::vector<std::pair<TGIS_Point3D, int>> marks;
    for (TGIS_Layer* item : viewer.Items()) {
        // IsVector must be tested before the static_cast below. Skipping system layers keeps the
        // marks themselves from being read as shapes on the next press.
        if (!item || !item->IsVector() || item->IsPixel() || IsSystemLayerName(viewer, item->Name()) ||
            !item->Active() || !item->IsVisible(visible))
            continue;
        const auto* layer = static_cast<const TGIS_LayerVector*>(item);
        for (TGIS_Shape* shape : layer->Loop(visible)) {
            if (shape->ShapeType() == TGIS_ShapeType::Point || shape->ShapeType() == TGIS_ShapeType::MultiPoint)
                continue;
            for (int part = 0; part < shape->GetNumParts(); ++part) {
                const int n = shape->GetPartSize(part);
                if (n == 0)
                    continue;
                const TGIS_Point3D first = shape->GetPoint3D(part, 0);
                for (int i = 0; i < n; ++i) {
                    const TGIS_Point3D p = shape->GetPoint3D(part, i);
                    // Only X and Y are compared, so a ring whose ends differ in Z still counts as
                    // closed. The test i > 0 keeps the mark of a part with a single vertex.
                    if (i == n - 1 && i > 0 && p.X == first.X && p.Y == first.Y)
                        continue;
                    // With size 100, a ring stored as A B C D A gives four marks: A with 200, then
                    // B, C and D with 100 each.
                    marks.push_back({p, i == 0 ? size * 2 : size});
                }
            }
        }
    }
    // The marks are added as one batch between Lock and Unlock, and the map is invalidated once at
    // the end rather than after each mark.
    viewer.Lock();
    for (const auto& [point, markSize] : marks)
        AddJunctionMark(viewer, point, style, markSize, color, 0);
    viewer.Unlock();
    viewer.InvalidateWholeMap();
    return int(marks.size());
}

TfrmJunc::TfrmJunc(QWidget* parent) : QDialog(parent, Qt::Window | Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmJunc"));
    setWindowTitle(QStringLiteral("頂点表示"));
    cmbJuncMarker = new QComboBox(this);
    cmbJuncMarker->setObjectName(QStringLiteral("cmbJuncMarker"));
    cmbJuncMarker->addItems({QStringLiteral("●"), QStringLiteral("×")});
    editJuncMarkerSize = new QLineEdit(QStringLiteral("100"), this);
    editJuncMarkerSize->setObjectName(QStringLiteral("editJuncMarkerSize"));
    bbtnStart = new QPushButton(QStringLiteral("表示"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    bbtnClearJuncMarker = new QPushButton(QStringLiteral("クリア"), this);
    bbtnClearJuncMarker->setObjectName(QStringLiteral("bbtnClearJuncMarker"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("形状"), cmbJuncMarker);
    form->addRow(QStringLiteral("サイズ"), editJuncMarkerSize);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bbtnStart);
    buttons->addWidget(bbtnClearJuncMarker);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addLayout(buttons);
    connect(bbtnStart, &QPushButton::clicked, this, &TfrmJunc::bbtnStartClick);
    connect(bbtnClearJuncMarker, &QPushButton::clicked, this, &TfrmJunc::bbtnClearJuncMarkerClick);
    // Comes last because the loader is handed the window and needs the combo box and the size
    // field to exist.
    LoadToolWindowSettings(*this, &LoadJuncSettings);
}

TfrmJunc::~TfrmJunc()
{
    // The child widgets are deleted later, by the base class destructor, so their values can still
    // be read here.
    SaveToolWindowSettings(*this, &SaveJuncSettings);
}

void TfrmJunc::bbtnStartClick()
{
    // Without a main viewer the press does nothing.
    if (TGIS_ViewerWnd* viewer = MainViewer())
        AddVertexMarkers(*viewer, cmbJuncMarker->currentText(), editJuncMarkerSize->text());
}

void TfrmJunc::bbtnClearJuncMarkerClick()
{
    if (TGIS_ViewerWnd* viewer = MainViewer())
        ClearJunctionLayer(*viewer);
}
