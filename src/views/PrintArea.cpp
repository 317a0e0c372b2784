/*
 * Turns clicks and moves on a map viewer into a rectangle held as two pixel positions in the
 * shared state record. The down handler starts or ends the drag, the move handler converts both
 * corners to map coordinates for the print window's boxes, and the paint handler draws the outline
 * from the same two pixels. PRINT_SELECT_CLICK ties them together: 1 means a drag is running, 0
 * that none is.
 */
#include "views/PrintArea.h"

#include "kernel/GisRenderer.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "views/PrintFrm.h"

#include <QRandomGenerator>

namespace {

const QString kFirstPoint = QStringLiteral("印刷範囲を指定 > 左クリックで１点目を指定してください");
const QString kSecondPoint = QStringLiteral("印刷範囲を指定 > 左クリックで２点目を指定後確定します");

bool inMode()
{
    return brevant_setting.CURRENT_mode == brevant_mode::PRINTAREA_SELECT_RECTANGLE;
}

} // namespace

void PrintAreaMouseDown(ToolEvent& ev)
{
    TGIS_ViewerWnd* v = ev.viewer;
    if (!v || v->IsEmpty())
        return;
    if (v->Mode() == TGIS_ViewerMode::UserDefined) {
        SetPrintAreaStatus(v, kUserDefinedModePrompt);
        return;
    }
    if (ev.button != Qt::LeftButton || v->Mode() != TGIS_ViewerMode::Select || !inMode())
        return;
    SetPrintAreaStatus(v, kFirstPoint);
    Tbrevant_setting& s = brevant_setting;
    // A press while a drag is running only ends it: both corners and the boxes keep their last
    // values, and the press after that starts a new area.
    if (s.PRINT_SELECT_CLICK != 0) {
        s.PRINT_SELECT_CLICK = 0;
        return;
    }
    s.PRINT_SELECT_CLICK = 1;
    s.oldPos1 = ev.pixel;
    // Both corners start equal, which keeps the paint handler from drawing until the mouse has
    // moved.
    s.oldPos2 = ev.pixel;
    SetPrintAreaStatus(v, kSecondPoint);
}

void PrintAreaMouseMove(ToolEvent& ev)
{
    TGIS_ViewerWnd* v = ev.viewer;
    Tbrevant_setting& s = brevant_setting;
    if (!v || v->IsEmpty() || !inMode() || v->Mode() != TGIS_ViewerMode::Select || s.PRINT_SELECT_CLICK != 1)
        return;
    s.oldPos2 = ev.pixel;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    SortCorners(xMin, yMin, xMax, yMax, v->ScreenToMap(s.oldPos1), v->ScreenToMap(s.oldPos2));
    if (frmPrint) {
        frmPrint->editXmin->setText(QString::asprintf("%.3f", xMin));
        frmPrint->editYmin->setText(QString::asprintf("%.3f", yMin));
        frmPrint->editXmax->setText(QString::asprintf("%.3f", xMax));
        frmPrint->editYmax->setText(QString::asprintf("%.3f", yMax));
    }
    v->update();
}

void PrintAreaMouseUp(ToolEvent& ev)
{
    if (!inMode())
        return;
    Tbrevant_setting& s = brevant_setting;
    if (ev.button == Qt::LeftButton) {
        s.oldPos1 = QPoint();
        s.oldPos2 = QPoint();
        s.oldRadius = 0;
        s.PRINT_SELECT_CLICK = 0;
    }
    SetPrintAreaStatus(ev.viewer, kFirstPoint);
}

void PrintAreaPaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd*)
{
    const Tbrevant_setting& s = brevant_setting;
    if (s.PRINT_SELECT_CLICK != 1 || s.oldPos1 == s.oldPos2)
        return;
    QRandomGenerator* rng = QRandomGenerator::global();
    renderer.SetPenColor(GisColorFromRGB(int(rng->bounded(256)), int(rng->bounded(256)), int(rng->bounded(256))));
    renderer.SetPenWidth(1);
    renderer.SetPenStyle(TGIS_PenStyle::Solid);
    renderer.SetBrushStyle(TGIS_BrushStyle::Clear);
    // Pixels, not map units. normalized() makes width and height positive whichever way the drag
    // went: from (200, 150) to (50, 40) gives 150 by 110 at (50, 40).
    renderer.DrawRectangle(QRectF(QPointF(s.oldPos1), QPointF(s.oldPos2)).normalized());
}
