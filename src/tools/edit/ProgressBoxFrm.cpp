// Unit createVeiwBoxFrm.
#include "tools/edit/ProgressBoxFrm.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "platform/widgets/TColorBox.h"
#include "shared/MainWindowLink.h"
#include "tools/ToolWindow.h"
#include "shared/brevantLib.h"
#include "shared/env.h"
#include "tools/ToolHost.h"

#include <QComboBox>
#include <QLocale>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace {

// Records the part of the map now in view as a rectangle in a progress layer, with a memo and the
// time. CreateViewBox turns the request's texts into numbers, finds or makes the layer, builds the
// ring from the viewer's extent and adds it as a polygon. The window only collects raw texts and
// choices in Request, so defaults for unreadable entries are decided in CreateViewBox. g_form
// points to the first window made and becomes null when that window is destroyed.
QPointer<TfrmCreateViewBox> g_form;

const QString kTimeStampField = QStringLiteral("_TIMESTAMP");
const QString kMemoField = QStringLiteral("_MEMO");

// Gives the colour as decimal parts joined by colons, so red 255, green 128 and blue 0 become
// "255:128:0". SetLayerAreaStyle is given its colours in this form.
QString rgbText(TGIS_Color c)
{
    return QStringLiteral("%1:%2:%3").arg(GisColorRed(c)).arg(GisColorGreen(c)).arg(GisColorBlue(c));
}

// An invalid QColor stands for no usable choice, and the caller's fallback is kept.
TGIS_Color fromQColor(const QColor& c, TGIS_Color fallback)
{
    return c.isValid() ? GisColorFromRGB(c.red(), c.green(), c.blue()) : fallback;
}

} // namespace

std::vector<TGIS_Point> ViewBoxRing(const TGIS_Extent& visible, double ratePercent)
{
    // At 50 percent an extent from (0, 0) to (100, 50) shrinks about its centre (50, 25) to (25,
    // 12.5) to (75, 37.5). At 100 percent it stays as it is.
    const TGIS_Extent e = ScaleExtent(visible, ratePercent);
    const auto ring = ExtentToRing(e);
    return {ring.begin(), ring.end()};
}

TGIS_LayerVector* CreateViewBox(TGIS_ViewerWnd& viewer, const TViewBoxRequest& request)
{
    if (request.layerName.trimmed().isEmpty())
        return nullptr;
    // Everything typed is read first, so a bad entry can never leave a layer
    // made but unstyled or without its fields.
    bool ok = false;
    // The whole trimmed text must be an integer, so "50%" or "12.5" also ends in the default of
    // 50.
    int transparency = request.transparency.trimmed().toInt(&ok);
    if (!ok)
        transparency = 50;
    // Tries the user's locale first and the plain form with a point second; 100 is used only when
    // both fail.
    double rate = QLocale().toDouble(request.rate.trimmed(), &ok);
    if (!ok)
        rate = request.rate.trimmed().toDouble(&ok);
    if (!ok)
        rate = 100.0;
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // together with zero and negative rates.
    if (!(rate > 0.0)) {
        // No rate of 0 % or less makes a rectangle with an inside to record.
        platform::showWarning(QStringLiteral("描画率には 0 より大きい数値を指定してください"));
        return nullptr;
    }
    // After the fallback the width must hold a value, because it is dereferenced without a test
    // when a new layer is styled.
    std::optional<TGIS_ParamSize> width = TGIS_ParamSize::FromText(request.lineWidth.trimmed());
    if (!width)
        width = TGIS_ParamSize::FromText(QStringLiteral("SIZE:1pt"));
    const int pattern = std::clamp(request.pattern, 0, 7);

    TGIS_LayerVector* layer = nullptr;
    // The return value tells a new layer from one found by name. It decides below whether the
    // style is applied, so colours in a later request do not restyle earlier rectangles.
    const bool made = EnsureTempLayer(layer, viewer, request.layerName);
    if (!layer || layer->IsReadOnly())
        return nullptr;
    if (made) {
        layer->SetDefaultShapeType(TGIS_ShapeType::Polygon);
        SetLayerAreaStyle(*layer, rgbText(request.fillColor), rgbText(request.outlineColor),
                          TGIS_BrushStyle(pattern));
        layer->Params().Area.OutlineWidth = *width;
        layer->SetTransparency(transparency);
    }
    // Stands outside the block for new layers, because an existing layer of that name may lack
    // these fields and they are written below.
    EnsureField(*layer, kTimeStampField, TGIS_FieldType::String, 255, 0);
    EnsureField(*layer, kMemoField, TGIS_FieldType::String, 255, 0);

    // The extent is read at this moment, so the rectangle shows the view as it was at the click.
    // The ring already repeats its first point at the end, which makes five points.
    const std::vector<TGIS_Point> ring = ViewBoxRing(viewer.VisibleExtent(), rate);
    TGIS_Shape* shape = AddPolygonXY(*layer, ring.data(), int(ring.size()), 0);
    if (!shape)
        return nullptr;
    if (TGIS_Shape* last = layer->GetShape(layer->GetLastUid())) {
        // An empty memo leaves the field untouched, while the time stamp is written either way.
        if (!request.memo.isEmpty())
            last->SetField(kMemoField, request.memo);
        // Local time in 24-hour form, zero-padded from year to second, so sorting the texts also
        // sorts by time.
        last->SetField(kTimeStampField, QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")));
    }
    layer->SaveAll();
    viewer.InvalidateWholeMap();
    // The hook is optional and is tested before the call, so the function also works without a
    // main window.
    if (ToolHost().activateMainWindow)
        ToolHost().activateMainWindow();
    return layer;
}

TfrmCreateViewBox::TfrmCreateViewBox(QWidget* parent) : QDialog(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmCreateViewBox"));
    setWindowTitle(QStringLiteral("進捗範囲図形を作成"));
    auto* form = new QFormLayout;
    // Makes an edit that this window owns, with its object name and starting text, so each field
    // below needs one line.
    auto edit = [this](const char* name, const QString& text) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    editLayerName = edit("editLayerName", QStringLiteral("_ok"));
    colorboxIn = new TColorBox(this);
    colorboxIn->setObjectName(QStringLiteral("colorboxIn"));
    colorboxIn->setItemIndex(3);
    colorboxOut = new TColorBox(this);
    colorboxOut->setObjectName(QStringLiteral("colorboxOut"));
    colorboxOut->setItemIndex(5);
    // The index of the chosen item is later used directly as the brush style number, so the order
    // of the items matters.
    cmbPattern = MakeAreaPatternCombo(this);
    editLineWidth = edit("editLineWidth", QStringLiteral("SIZE:1pt"));
    editMemo = edit("editMemo", QString());
    editRangeRate = edit("editRangeRate", QStringLiteral("100"));
    editTransparency = edit("editTransparency", QStringLiteral("50"));
    form->addRow(QStringLiteral("レイヤー名"), editLayerName);
    form->addRow(QStringLiteral("内面色"), colorboxIn);
    form->addRow(QStringLiteral("外形色"), colorboxOut);
    form->addRow(QStringLiteral("パターン"), cmbPattern);
    form->addRow(QStringLiteral("線幅"), editLineWidth);
    form->addRow(QStringLiteral("メモ"), editMemo);
    auto* rateRow = new QHBoxLayout;
    rateRow->addWidget(editRangeRate);
    rateRow->addWidget(new QLabel(QStringLiteral("％"), this));
    form->addRow(QStringLiteral("描画率"), rateRow);
    auto* transRow = new QHBoxLayout;
    transRow->addWidget(editTransparency);
    transRow->addWidget(new QLabel(QStringLiteral("(少ない程薄い)"), this));
    form->addRow(QStringLiteral("透過率"), transRow);
    bbtnStart = new QPushButton(QStringLiteral("作成する"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addWidget(bbtnStart);
    connect(bbtnStart, &QPushButton::clicked, this, &TfrmCreateViewBox::bbtnStartClick);

    // Loading comes after all controls exist and hold their defaults, so that stored values win
    // over them.
    LoadToolWindowSettings(*this, &LoadCreateViewBoxSettings);
    if (!g_form)
        g_form = this;
}

TfrmCreateViewBox::~TfrmCreateViewBox()
{
    // Saving works here because the child controls are deleted only later, in the base class
    // destructor.
    SaveToolWindowSettings(*this, &SaveCreateViewBoxSettings);
}

TViewBoxRequest TfrmCreateViewBox::Request() const
{
    TViewBoxRequest r;
    r.layerName = editLayerName->text();
    // The fallback passed in is the request's own default, so an invalid choice gives white for
    // the fill and, one line below, black for the outline.
    r.fillColor = fromQColor(colorboxIn->selected(), r.fillColor);
    r.outlineColor = fromQColor(colorboxOut->selected(), r.outlineColor);
    // QComboBox reports -1 when nothing is selected, which becomes pattern 0.
    r.pattern = std::max(0, cmbPattern->currentIndex());
    r.lineWidth = editLineWidth->text();
    r.transparency = editTransparency->text();
    r.memo = editMemo->text();
    r.rate = editRangeRate->text();
    return r;
}

void TfrmCreateViewBox::bbtnStartClick()
{
    // Without a main viewer there is no extent to record, and the click does nothing.
    if (TGIS_ViewerWnd* viewer = MainViewer())
        CreateViewBox(*viewer, Request());
}

TfrmCreateViewBox* CreateViewBoxWindow()
{
    return g_form.data();
}

void ShowCreateViewBoxForm(int flag)
{
    ShowToolWindow(g_form, flag);
}
