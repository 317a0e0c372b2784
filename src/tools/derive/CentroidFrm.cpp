// Unit centroidFrm.
#include "tools/derive/CentroidFrm.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "platform/widgets/TColorBox.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/env.h"
#include "tools/derive/PolygonGenerationFrm.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

void carriedField(TGIS_FieldType type, int& width, int& decimals)
{
    decimals = 0;
    switch (type) {
    case TGIS_FieldType::Number: width = 10; break;
    case TGIS_FieldType::Float: width = 10; decimals = 4; break;
    case TGIS_FieldType::Boolean: width = 10; break;
    default: width = 255; break; // String, Date
    }
}

} // namespace

TCentroidResult CreateCentroids(TGIS_ViewerWnd& viewer, const TCentroidRequest& request,
                                const std::function<void(int, int)>& progress)
{
    TCentroidResult result;
    if (request.LayerName.isEmpty()) {
        result.Error = QStringLiteral("対象レイヤー名を設定してください");
        return result;
    }
    if (request.OutLayerName.isEmpty()) {
        result.Error = QStringLiteral("出力レイヤー名を設定してください");
        return result;
    }
    TGIS_LayerVector* source = nullptr;
    if (FindVectorLayer(source, viewer, request.LayerName, TVectorLayerUse::Read) < 0 || !source) {
        result.Error = QStringLiteral("対象レイヤー名を設定してください");
        return result;
    }
    TGIS_LayerVector* out = nullptr;
    const bool made = EnsureTempLayer(out, viewer, request.OutLayerName);
    if (!out || out->IsReadOnly() || out == source) {
        result.Error = QStringLiteral("出力レイヤー名を設定してください");
        return result;
    }
    result.Layer = out;
    const QString field = request.FieldName;
    if (made) {
        out->SetDefaultShapeType(TGIS_ShapeType::Point);
        if (!out->CS())
            out->SetCS(viewer.CS());
        out->Params().Marker.Color = request.PointColor;
        if (auto size = TGIS_ParamSize::FromText(request.PointSize.trimmed()))
            out->Params().Marker.Size = *size;
        if (!field.isEmpty()) {
            TGIS_FieldType type = TGIS_FieldType::String;
            const int index = FindFieldIndex(type, *source, field);
            if (index < 0) {
                result.Error = QStringLiteral("指定したフィールドがレイヤー内にありません");
                return result;
            }
            int width = 0, decimals = 0;
            carriedField(type, width, decimals);
            out->AddField(source->FieldInfo(index).Name, type, width, decimals);
        }
    }
    const bool carry = !field.isEmpty() && out->FindField(field) >= 0;
    const TGIS_CSCoordinateSystemPtr target = out->CS();
    const bool sameCS = !target || !source->CS() || source->CS()->SameDefinition(*target);
    const int last = int(source->GetLastUid());
    out->Lock();
    for (TGIS_Shape* shape : source->Loop(source->Extent(), request.Query)) {
        if (progress)
            progress(int(shape->Uid()), last);
        if (shape->ShapeType() != TGIS_ShapeType::Polygon)
            continue;
        std::unique_ptr<TGIS_Shape> moved;
        if (!sameCS && !(moved = shape->CreateCopyCS(target)))
            continue;
        const TGIS_Point p = (moved ? *moved : *shape).PointOnShape();
        TGIS_Shape* point = out->CreateShape(TGIS_ShapeType::Point, TGIS_DimensionType::XY);
        if (!point)
            break;
        point->AddPart();
        point->AddPoint(p);
        if (carry)
            point->SetField(field, shape->GetField(field));
        ++result.Points;
    }
    out->Unlock();
    out->RecalcExtent();
    if (!source->LastQueryError().isEmpty() && result.Points == 0)
        result.Error = source->LastQueryError();
    viewer.InvalidateWholeMap();
    return result;
}

// ---------------------------------------------------------------- the window

TfrmCentroid::TfrmCentroid(QWidget* parent) : QDialog(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmCentroid"));
    setWindowTitle(QStringLiteral("重心の発生"));
    auto* target = new QGroupBox(QStringLiteral("対象レイヤー"), this);
    auto* tf = new QFormLayout(target);
    cmbTargetLayer = new QComboBox(target);
    cmbTargetLayer->setObjectName(QStringLiteral("cmbTargetLayer"));
    editQuery = new QLineEdit(target);
    editQuery->setObjectName(QStringLiteral("editQuery"));
    cmbField = new QComboBox(target);
    cmbField->setObjectName(QStringLiteral("cmbField"));
    tf->addRow(QStringLiteral("レイヤー名"), cmbTargetLayer);
    tf->addRow(QStringLiteral("クエリ"), editQuery);
    tf->addRow(QStringLiteral("付加フィールド"), cmbField);
    auto* output = new QGroupBox(QStringLiteral("出力レイヤー"), this);
    auto* of = new QFormLayout(output);
    editOutLayerName = new QLineEdit(QStringLiteral("_centroid"), output);
    editOutLayerName->setObjectName(QStringLiteral("editOutLayerName"));
    colorboxPoint = new TColorBox(output);
    colorboxPoint->setObjectName(QStringLiteral("colorboxPoint"));
    colorboxPoint->setItemIndex(3);
    editPointSize = new QLineEdit(QStringLiteral("SIZE:5pt"), output);
    editPointSize->setObjectName(QStringLiteral("editPointSize"));
    of->addRow(QStringLiteral("レイヤー名"), editOutLayerName);
    of->addRow(QStringLiteral("ポイント色"), colorboxPoint);
    of->addRow(QStringLiteral("サイズ"), editPointSize);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setValue(0);
    bbtnStart = new QPushButton(QStringLiteral("実行"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    StatusBar1 = new QLabel(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    auto* top = new QVBoxLayout(this);
    top->addWidget(target);
    top->addWidget(output);
    top->addWidget(ProgressBar1);
    top->addWidget(bbtnStart);
    top->addWidget(StatusBar1);

    connect(cmbTargetLayer, &QComboBox::currentTextChanged, this, [this](const QString& name) {
        if (TGIS_ViewerWnd* viewer = MainViewer())
            FillComboWithFields(*cmbField, *viewer, name);
    });
    connect(bbtnStart, &QPushButton::clicked, this, &TfrmCentroid::bbtnStartClick);
    const QString ini = GetIniFileName();
    if (QFileInfo::exists(ini))
        LoadCentroidSettings(ini, *this);
}

TfrmCentroid::~TfrmCentroid()
{
    const QString ini = GetIniFileName();
    if (QFileInfo::exists(ini))
        SaveCentroidSettings(ini, *this);
}

void TfrmCentroid::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (TGIS_ViewerWnd* viewer = MainViewer()) {
        const QString keep = cmbTargetLayer->currentText();
        FillComboWithVectorLayers(*cmbTargetLayer, *viewer, QString(), TVectorLayerUse::Read);
        const int i = cmbTargetLayer->findText(keep);
        if (i >= 0)
            cmbTargetLayer->setCurrentIndex(i);
    }
}

TCentroidRequest TfrmCentroid::Request() const
{
    TCentroidRequest r;
    r.LayerName = cmbTargetLayer->currentText();
    r.Query = editQuery->text();
    r.FieldName = cmbField->currentText();
    r.OutLayerName = editOutLayerName->text();
    const QColor c = colorboxPoint->selected();
    if (c.isValid())
        r.PointColor = GisColorFromRGB(c.red(), c.green(), c.blue());
    r.PointSize = editPointSize->text();
    return r;
}

void TfrmCentroid::bbtnStartClick()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    const TCentroidRequest request = Request();
    if (request.LayerName.isEmpty() || request.OutLayerName.isEmpty()) {
        platform::showInfo(request.LayerName.isEmpty() ? QStringLiteral("対象レイヤー名を設定してください")
                                                       : QStringLiteral("出力レイヤー名を設定してください"));
        return;
    }
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer sincePump;
    sincePump.start();
    StatusBar1->setText(QStringLiteral("重心を発生しています..."));
    bbtnStart->setEnabled(false);
    const TCentroidResult result = CreateCentroids(*viewer, request, [&](int uid, int last) {
        ProgressBar1->setMaximum(std::max(last, 1));
        ProgressBar1->setValue(std::min(uid, std::max(last, 1)));
        if (sincePump.elapsed() >= 50) {
            sincePump.restart();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    });
    bbtnStart->setEnabled(true);
    ProgressBar1->setValue(0);
    if (!result.Error.isEmpty()) {
        StatusBar1->clear();
        platform::showWarning(result.Error);
        return;
    }
    StatusBar1->setText(PolygonDoneText(clock.elapsed()));
}
