// Unit createRangePolygonFrm.
#include "tools/derive/RangePolygonFrm.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>
#include <optional>

namespace {

std::optional<double> positiveNumber(const QString& text)
{
    bool ok = false;
    double v = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v <= 0)
        return std::nullopt;
    return v;
}

qint64 steps(double span, double step)
{
    // The loop's count: the first k >= 1 with start + k * step reaching the far edge.
    if (!(span > 0))
        return 1;
    qint64 k = std::max<qint64>(1, qint64(std::ceil(span / step)));
    while (k > 1 && (k - 1) * step >= span)
        --k;
    while (k * step < span)
        ++k;
    return k;
}

} // namespace

QString RangeLayerNameOfText(const QString& text)
{
    const int open = text.indexOf(QLatin1Char('('));
    if (open < 0)
        return text;
    return text.mid(open + 1).remove(QLatin1Char(')'));
}

void RangeGridSize(const TGIS_Extent& extent, double width, double height, qint64& columns, qint64& rows)
{
    columns = steps(extent.XMax - extent.XMin, width);
    rows = steps(extent.YMax - extent.YMin, height);
}

TGIS_LayerVector* CreateRangePolygons(TGIS_ViewerWnd& viewer, const TRangePolygonRequest& request)
{
    TGIS_Extent extent;
    switch (request.Kind) {
    case TRangeExtentKind::WholeMap: extent = viewer.Extent(); break;
    case TRangeExtentKind::Visible: extent = viewer.VisibleExtent(); break;
    case TRangeExtentKind::Layer: {
        TGIS_LayerVector* layer = nullptr;
        if (FindVectorLayer(layer, viewer, RangeLayerNameOfText(request.LayerText)) < 0 || !layer) {
            platform::showWarning(QStringLiteral("指定のレイヤーがありません"));
            return nullptr;
        }
        extent = layer->Extent();
        break;
    }
    }
    const std::optional<double> height = positiveNumber(request.Height);
    const std::optional<double> width = positiveNumber(request.Width);
    if (!width) {
        platform::showWarning(QStringLiteral("幅を正しく指定してください"));
        return nullptr;
    }
    if (!height) {
        platform::showWarning(QStringLiteral("高さを正しく指定してください"));
        return nullptr;
    }
    if (!(extent.XMax >= extent.XMin) || !(extent.YMax >= extent.YMin) || !std::isfinite(extent.XMin) ||
        !std::isfinite(extent.YMax)) {
        platform::showWarning(QStringLiteral("範囲を取得できませんでした"));
        return nullptr;
    }
    qint64 columns = 0, rows = 0;
    RangeGridSize(extent, *width, *height, columns, rows);
    if (double(columns) * double(rows) > double(kRangeCellQuestionLimit) &&
        !platform::askYesNo(QStringLiteral("%1 個の範囲ボックスを作成します。よろしいですか？").arg(columns * rows), false))
        return nullptr;

    TGIS_LayerVector* layer = nullptr;
    viewer.Lock();
    CreateTempLayer(layer, viewer, nullptr, request.OutputLayerName);
    viewer.Unlock();
    if (!layer)
        return nullptr;
    layer->SetDefaultShapeType(TGIS_ShapeType::Polygon);
    layer->SetDefaultDimension(TGIS_DimensionType::XYZ);
    layer->Params().Area.Color = GisColorFromRGB(0, 0, 255);
    layer->Params().Area.OutlineColor = GisColorFromRGB(0, 0, 0);
    if (auto size = TGIS_ParamSize::FromText(QStringLiteral("size:2pt")))
        layer->Params().Area.OutlineWidth = *size;
    layer->SetTransparency(20);
    layer->SetCS(viewer.CS());
    layer->SetCodePage(932);

    viewer.Lock();
    layer->Lock();
    for (qint64 r = 0; r < rows; ++r) {
        const double y = extent.YMax - double(r) * *height;
        for (qint64 c = 0; c < columns; ++c) {
            const double x = extent.XMin + double(c) * *width;
            TGIS_Shape* cell = layer->CreateShape(TGIS_ShapeType::Polygon, TGIS_DimensionType::XYZ);
            if (!cell)
                break;
            cell->AddPart();
            for (const TGIS_Point3D& p : {TGIS_Point3D{x, y, 0}, TGIS_Point3D{x + *width, y, 0},
                                          TGIS_Point3D{x + *width, y - *height, 0}, TGIS_Point3D{x, y - *height, 0},
                                          TGIS_Point3D{x, y, 0}})
                cell->AddPoint3D(p);
        }
    }
    layer->Unlock();
    layer->RecalcExtent();
    viewer.Unlock();
    viewer.InvalidateWholeMap();
    return layer;
}

// ---------------------------------------------------------------- the window

TfrmCreateRangePolygon::TfrmCreateRangePolygon(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmCreateRangePolygon"));
    setWindowTitle(QStringLiteral("範囲ボックスポリゴンの作成"));
    auto* group = new QGroupBox(QStringLiteral("範囲の設定"), this);
    auto* gl = new QVBoxLayout(group);
    auto radio = [group, gl](const char* name, const QString& caption) {
        auto* r = new QRadioButton(caption, group);
        r->setObjectName(QLatin1String(name));
        gl->addWidget(r);
        return r;
    };
    radiobtnGISExtent = radio("radiobtnGISExtent", QStringLiteral("GISビューエリア全体"));
    radiobtnViewExtent = radio("radiobtnViewExtent", QStringLiteral("画面に表示されている範囲"));
    radiobtnLayerExtent = radio("radiobtnLayerExtent", QStringLiteral("指定のレイヤーの範囲"));
    radiobtnGISExtent->setChecked(true);
    LabelTargetLayer = new QLabel(QStringLiteral("指定レイヤー"), group);
    LabelTargetLayer->setObjectName(QStringLiteral("LabelTargetLayer"));
    cmbTargetLayer = new QComboBox(group);
    cmbTargetLayer->setObjectName(QStringLiteral("cmbTargetLayer"));
    gl->addWidget(LabelTargetLayer);
    gl->addWidget(cmbTargetLayer);

    auto* form = new QFormLayout;
    auto edit = [this](const char* name, const QString& text) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    editWidth = edit("editWidth", QStringLiteral("800"));
    editHeight = edit("editHeight", QStringLiteral("600"));
    editOutputLayerName = edit("editOutputLayerName", QStringLiteral("_range_layer"));
    form->addRow(QStringLiteral("幅"), editWidth);
    form->addRow(QStringLiteral("高さ"), editHeight);
    form->addRow(QStringLiteral("出力レイヤー名"), editOutputLayerName);
    bbtnStart = new QPushButton(QStringLiteral("実行"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    auto* top = new QVBoxLayout(this);
    top->addWidget(group);
    top->addLayout(form);
    top->addWidget(bbtnStart);

    for (QRadioButton* r : {radiobtnGISExtent, radiobtnViewExtent, radiobtnLayerExtent})
        connect(r, &QRadioButton::toggled, this, [this] { updateLayerBox(); });
    connect(bbtnStart, &QPushButton::clicked, this, &TfrmCreateRangePolygon::bbtnStartClick);
    updateLayerBox();
}

void TfrmCreateRangePolygon::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    cmbTargetLayer->clear();
    if (TGIS_ViewerWnd* viewer = MainViewer()) {
        QStringList names;
        ListLayerDisplayNames(names, true, *viewer);
        cmbTargetLayer->addItems(names);
    }
    updateLayerBox();
}

void TfrmCreateRangePolygon::updateLayerBox()
{
    const bool on = radiobtnLayerExtent->isChecked();
    LabelTargetLayer->setVisible(on);
    cmbTargetLayer->setVisible(on);
}

TRangePolygonRequest TfrmCreateRangePolygon::Request() const
{
    TRangePolygonRequest r;
    r.Kind = radiobtnLayerExtent->isChecked() ? TRangeExtentKind::Layer
             : radiobtnViewExtent->isChecked() ? TRangeExtentKind::Visible
                                               : TRangeExtentKind::WholeMap;
    r.LayerText = cmbTargetLayer->currentText();
    r.Width = editWidth->text();
    r.Height = editHeight->text();
    r.OutputLayerName = editOutputLayerName->text();
    return r;
}

void TfrmCreateRangePolygon::bbtnStartClick()
{
    if (TGIS_ViewerWnd* viewer = MainViewer())
        CreateRangePolygons(*viewer, Request());
}
