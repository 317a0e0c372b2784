#include "tools/analysis/ShortPathFrm.h"

#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/GisShortestPath.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/core/vrlib.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

TGIS_LayerVector* ensureRouteLayer(TGIS_ViewerWnd& viewer)
{
    TGIS_LayerVector* route = nullptr;
    if (FindVectorLayer(route, viewer, QString::fromLatin1(kRouteLayerName)) >= 0 && route)
        return route;
    auto layer = std::make_unique<TGIS_LayerVector>();
    layer->SetName(QString::fromLatin1(kRouteLayerName));
    layer->SetCaption(QStringLiteral("最短経路"));
    layer->SetDefaultShapeType(TGIS_ShapeType::Arc);
    layer->SetUseConfig(false);
    TGIS_ParamsSectionVector& p = layer->Params();
    p.Line.Color = TGIS_Color(0xFFFF0000);
    p.Line.Width = TGIS_ParamSize::FromInt(-3);
    p.Marker.OutlineWidth = TGIS_ParamSize::FromInt(1);
    p.Marker.Size = TGIS_ParamSize::FromInt(-10);
    layer->SetCS(viewer.CS());
    return static_cast<TGIS_LayerVector*>(viewer.Add(std::move(layer)));
}

// A point of the source layer in the route layer's system; the point itself when
// either has no system or they agree.
TGIS_Point toRouteCS(const TGIS_Point& p, const TGIS_LayerVector& source, const TGIS_LayerVector& route)
{
    if (!source.CS() || !route.CS() || source.CS()->SameDefinition(*route.CS()))
        return p;
    TGIS_Point3D q{p.X, p.Y, 0.0};
    if (!TransformPoints(std::span<TGIS_Point3D>(&q, 1), *source.CS(), *route.CS()))
        return p;
    return {q.X, q.Y};
}

void clearShapes(TGIS_LayerVector& layer)
{
    std::vector<TGIS_Uid> uids;
    for (const TGIS_Shape* s : layer.Loop())
        uids.push_back(s->Uid());
    for (TGIS_Uid u : uids)
        layer.DeleteShape(u);
}

} // namespace

TShortPathResult RunShortPath(TGIS_ViewerWnd& viewer, const TShortPathRequest& r)
{
    TShortPathResult result;
    if (r.LayerName.isEmpty() || r.FieldName.isEmpty()) {
        result.Error = QStringLiteral("対象のレイヤーとフィールドを正しく選択してください");
        return result;
    }
    bool ok = false;
    const double offset = r.Offset.trimmed().toDouble(&ok);
    if (!ok) {
        result.Error = QStringLiteral("'%1' は有効な浮動小数点数値ではありません").arg(r.Offset);
        return result;
    }
    TGIS_LayerVector* source = nullptr;
    if (FindVectorLayer(source, viewer, r.LayerName, TVectorLayerUse::Read) < 0 || !source) {
        result.Error = QStringLiteral("対象レイヤーを正しく選択してください");
        return result;
    }
    source->SetUseConfig(false);
    if (!r.Query.isEmpty())
        source->ParamsList().Add().Query = r.Query;
    TGIS_LayerVector* route = ensureRouteLayer(viewer);
    result.Route = route;

    TGIS_Geocoding geo(*source);
    geo.Offset = offset;
    geo.RoadName = r.FieldName;
    TGIS_ShortestPath rtr;
    rtr.LoadTheData(*source);
    rtr.RoadName = r.FieldName;
    rtr.CostModifiers[0] = 10.0 / 11.0;
    rtr.CostModifiers[1] = 10.0 / 11.0;

    if (geo.Parse(r.StartKey) == 0)
        return result;
    result.StartFound = true;
    result.StartQuery = geo.Query[0];
    const TGIS_Point from = geo.Point[0];
    if (geo.Parse(r.EndKey) == 0)
        return result;
    result.EndFound = true;
    result.EndQuery = geo.Query[0];
    const TGIS_Point to = geo.Point[0];

    rtr.UpdateTheData();
    result.Routed = rtr.Find(from, to);

    route->Lock();
    clearShapes(*route);
    const TGIS_CSCoordinateSystemPtr cs = route->CS();
    const bool sameCS = !cs || !source->CS() || source->CS()->SameDefinition(*cs);
    for (const TGIS_ShortestPathLink& link : rtr.Links()) {
        const TGIS_Shape* shape = link.Layer->GetShape(link.Uid);
        if (!shape)
            continue;
        std::unique_ptr<TGIS_Shape> moved;
        if (!sameCS && !(moved = shape->CreateCopyCS(cs)))
            continue;
        if (route->AddShape(moved ? *moved : *shape, false))
            ++result.Links;
    }
    TGIS_Shape* start = route->CreateShape(TGIS_ShapeType::Point);
    start->AddPart();
    start->AddPoint(toRouteCS(from, *source, *route));
    start->Params().Marker.Color = TGIS_Color(0xFF008000);
    TGIS_Shape* end = route->CreateShape(TGIS_ShapeType::Point);
    end->AddPart();
    end->AddPoint(toRouteCS(to, *source, *route));
    route->Unlock();
    route->RecalcExtent();

    if (r.FitDisplay) {
        viewer.Lock();
        viewer.SetVisibleExtent(route->Extent());
        viewer.SetZoom(viewer.Zoom() * 0.7);
        viewer.Unlock();
    } else {
        viewer.InvalidateWholeMap();
    }
    return result;
}

double SumRouteLength(const TGIS_ViewerWnd& viewer, const QString& layerName)
{
    TGIS_LayerVector* layer = nullptr;
    if (FindVectorLayer(layer, viewer, layerName) < 0 || !layer)
        return 0.0;
    // Every link counts, in view or not: the route's length does not depend on
    // where the map is looking (with the fit off the route may lie outside it).
    double sum = 0.0;
    for (const TGIS_Shape* s : layer->Loop())
        sum += s->GetField(QStringLiteral("GIS_LENGTH")).toDouble();
    return sum;
}

// ---------------------------------------------------------------- the window

TfrmShortPath::TfrmShortPath(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmShortPath"));
    setWindowTitle(QStringLiteral("最短路探索（近道検索）"));
    auto* basic = new QGroupBox(QStringLiteral("基本設定"), this);
    auto* bl = new QFormLayout(basic);
    cmbLineLayer = new QComboBox(basic);
    cmbLineLayer->setObjectName(QStringLiteral("cmbLineLayer"));
    cmbLineLayer->setMaxVisibleItems(20);
    bl->addRow(QStringLiteral("探索に使うレイヤー名"), cmbLineLayer);
    radiobtn2PointSearch = new QRadioButton(QStringLiteral("二か所指定で探索"), basic);
    radiobtn2PointSearch->setObjectName(QStringLiteral("radiobtn2PointSearch"));
    radiobtnKeySearch = new QRadioButton(QStringLiteral("データキーで探索"), basic);
    radiobtnKeySearch->setObjectName(QStringLiteral("radiobtnKeySearch"));
    radiobtnKeySearch->setChecked(true);
    bl->addRow(radiobtn2PointSearch);
    bl->addRow(radiobtnKeySearch);

    gboxRootSettingsWithKey = new QGroupBox(QStringLiteral("データキー設定（フィールドのデータ）"), this);
    gboxRootSettingsWithKey->setObjectName(QStringLiteral("gboxRootSettingsWithKey"));
    auto* kl = new QFormLayout(gboxRootSettingsWithKey);
    cmbField = new QComboBox(gboxRootSettingsWithKey);
    cmbField->setObjectName(QStringLiteral("cmbField"));
    editStartKeyword = new QLineEdit(gboxRootSettingsWithKey);
    editStartKeyword->setObjectName(QStringLiteral("editStartKeyword"));
    editEndKeyword = new QLineEdit(gboxRootSettingsWithKey);
    editEndKeyword->setObjectName(QStringLiteral("editEndKeyword"));
    editQuery = new QLineEdit(gboxRootSettingsWithKey);
    editQuery->setObjectName(QStringLiteral("editQuery"));
    editOffset = new QLineEdit(QStringLiteral("0.0001 "), gboxRootSettingsWithKey);
    editOffset->setObjectName(QStringLiteral("editOffset"));
    kl->addRow(QStringLiteral("探索に使うフィールド名"), cmbField);
    kl->addRow(QStringLiteral("出発キー"), editStartKeyword);
    kl->addRow(QStringLiteral("到着キー"), editEndKeyword);
    kl->addRow(QStringLiteral("クエリ値"), editQuery);
    kl->addRow(QStringLiteral("オフセット"), editOffset);

    ckFitDisplay = new QCheckBox(QStringLiteral("経路線が画面にフィットするように全体表示する"), this);
    ckFitDisplay->setObjectName(QStringLiteral("ckFitDisplay"));
    ckFitDisplay->setChecked(true);
    lblMessage = new QLabel(this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    bbtnStart = new QPushButton(QStringLiteral("実行"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    auto* top = new QVBoxLayout(this);
    top->addWidget(basic);
    top->addWidget(gboxRootSettingsWithKey);
    top->addWidget(ckFitDisplay);
    top->addWidget(lblMessage);
    top->addWidget(bbtnStart);
    resize(347, 272);

    connect(cmbLineLayer, &QComboBox::currentTextChanged, this, [this] { fillFields(); });
    connect(radiobtn2PointSearch, &QRadioButton::toggled, this, [this](bool on) {
        if (!on)
            return;
        platform::showInfo(QStringLiteral("開発中"));
        radiobtnKeySearch->setChecked(true);
    });
    connect(bbtnStart, &QPushButton::clicked, this, &TfrmShortPath::bbtnStartClick);
}

void TfrmShortPath::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FillLayers();
}

void TfrmShortPath::FillLayers()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    const QString keep = cmbLineLayer->currentText();
    {
        const QSignalBlocker block(cmbLineLayer);
        FillComboWithVectorLayers(*cmbLineLayer, *viewer, QString::fromLatin1(kRouteLayerName),
                                  TVectorLayerUse::Read);
        if (const int i = cmbLineLayer->findText(keep); i >= 0)
            cmbLineLayer->setCurrentIndex(i);
    }
    fillFields();
}

void TfrmShortPath::fillFields()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    const QString keep = cmbField->currentText();
    FillComboWithFields(*cmbField, *viewer, cmbLineLayer->currentText());
    cmbField->addItem(QStringLiteral("GIS_UID"));
    if (const int i = cmbField->findText(keep); i >= 0)
        cmbField->setCurrentIndex(i);
}

TShortPathRequest TfrmShortPath::Request() const
{
    TShortPathRequest r;
    r.LayerName = cmbLineLayer->currentText();
    r.FieldName = cmbField->currentText();
    r.StartKey = editStartKeyword->text();
    r.EndKey = editEndKeyword->text();
    r.Query = editQuery->text();
    r.Offset = editOffset->text();
    r.FitDisplay = ckFitDisplay->isChecked();
    return r;
}

void TfrmShortPath::bbtnStartClick()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    const TShortPathRequest request = Request();
    const auto paint = [](QLineEdit* e, bool red) {
        e->setStyleSheet(red ? QStringLiteral("QLineEdit { background: red; }") : QString());
    };
    const TShortPathResult r = RunShortPath(*viewer, request);
    if (!r.Error.isEmpty()) {
        platform::showWarning(r.Error);
        return;
    }
    paint(editStartKeyword, false);
    paint(editEndKeyword, false);
    if (!r.StartFound) {
        paint(editStartKeyword, true);
        return;
    }
    editStartKeyword->setText(r.StartQuery);
    if (!r.EndFound) {
        paint(editEndKeyword, true);
        return;
    }
    editEndKeyword->setText(r.EndQuery);
    if (!r.Routed) {
        lblMessage->setText(kNoRouteMessage);
        return;
    }
    lblMessage->setText(FormatFixed(SumRouteLength(*viewer, QString::fromLatin1(kRouteLayerName)), 3) +
                        QStringLiteral("m"));
}
