// Unit Unit_changeMagnificationFrm.
#include "tools/derive/ChangeMagnificationFrm.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "tools/overlay/ClipFrm.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace {

QString nameWithoutExtension(const QString& name)
{
    const int dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

std::optional<double> number(const QString& text)
{
    bool ok = false;
    double v = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        v = text.trimmed().toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

} // namespace

std::unique_ptr<TGIS_LayerVector> ScaleLayerCoordinates(const TGIS_LayerVector& source,
                                                        const TMagnificationRequest& r, QString* error)
{
    const TGIS_Shape* last = source.GetShape(source.GetLastUid());
    const TGIS_ShapeType type = last ? last->ShapeType() : TGIS_ShapeType::Unknown;
    const bool points = type == TGIS_ShapeType::Point;
    if (!points && type != TGIS_ShapeType::Arc && type != TGIS_ShapeType::Polygon &&
        type != TGIS_ShapeType::MultiPatch) {
        if (error)
            *error = kMagnificationUnsupported;
        return nullptr;
    }
    const TGIS_DimensionType dim = r.ThreeD ? TGIS_DimensionType::XYZ : TGIS_DimensionType::XY;
    auto out = std::make_unique<TGIS_LayerVector>();
    out->SetName(nameWithoutExtension(source.Name()) + QLatin1Char('_') + r.Suffix);
    out->SetCS(source.CS());
    out->SetCodePage(932);
    out->SetDefaultShapeType(type);
    out->SetDefaultDimension(dim);
    for (const TGIS_FieldInfo& f : source.Fields())
        if (!f.Joined)
            out->AddField(f.Name, f.FieldType, f.Width, f.Decimals);
    auto scaled = [&](const TGIS_Point3D& p) { return TGIS_Point3D{p.X * r.FactorX, p.Y * r.FactorY, p.Z * r.FactorZ}; };
    out->Lock();
    for (const TGIS_Shape* shape : source.Loop(source.Extent())) {
        if (shape->GetNumPoints() == 0)
            continue;
        TGIS_Shape* made = out->CreateShape(points ? TGIS_ShapeType::Point : shape->ShapeType(), dim);
        if (!made)
            break;
        made->Lock();
        if (points) {
            made->AddPart();
            made->AddPoint3D(scaled(shape->GetPoint3D(0, 0)));
        } else {
            for (int part = 0; part < shape->GetNumParts(); ++part) {
                made->AddPart();
                for (int i = 0; i < shape->GetPartSize(part); ++i)
                    made->AddPoint3D(scaled(shape->GetPoint3D(part, i)));
            }
        }
        made->Unlock();
        made->CopyFields(*shape);
    }
    out->Unlock();
    out->RecalcExtent();
    return out;
}

QString MagnifiedLayerPath(const TGIS_LayerVector& source, const QString& suffix)
{
    if (source.Path().isEmpty())
        return {};
    const QFileInfo fi(source.Path());
    return QDir(fi.absolutePath()).filePath(nameWithoutExtension(fi.fileName()) + QLatin1Char('_') + suffix +
                                            QStringLiteral(".shp"));
}

QString ChangeMagnification(TGIS_ViewerWnd& viewer, const TGIS_LayerVector& source, const TMagnificationRequest& r,
                            bool autoRead, QString* error)
{
    const QString path = MagnifiedLayerPath(source, r.Suffix);
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("ファイルに保存されていないレイヤーです");
        return {};
    }
    std::unique_ptr<TGIS_LayerVector> layer = ScaleLayerCoordinates(source, r, error);
    if (!layer)
        return {};
    QString why;
    if (!saveLayerAs(&viewer, layer, path, true, &why)) {
        if (error)
            *error = QStringLiteral("%1 - 保存に失敗しました!").arg(path) + (why.isEmpty() ? QString() : "\n" + why);
        return {};
    }
    if (autoRead && layer) {
        viewer.Add(std::move(layer));
        viewer.InvalidateWholeMap();
    }
    return path;
}

// ---------------------------------------------------------------- the window

TfrmChangeMagnification::TfrmChangeMagnification(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmChangeMagnification"));
    setWindowTitle(QStringLiteral("図形の座標倍率を変更"));
    auto* factors = new QGroupBox(QStringLiteral("座標に掛ける数値"), this);
    auto* ff = new QFormLayout(factors);
    auto edit = [](QWidget* parent, const char* name, const QString& text) {
        auto* e = new QLineEdit(text, parent);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    editBairitsuX = edit(factors, "editBairitsuX", QStringLiteral("0.1"));
    editBairitsuY = edit(factors, "editBairitsuY", QStringLiteral("0.1"));
    editBairitsuZ = edit(factors, "editBairitsuZ", QStringLiteral("0.1"));
    ff->addRow(QStringLiteral("X"), editBairitsuX);
    ff->addRow(QStringLiteral("Y"), editBairitsuY);
    ff->addRow(QStringLiteral("Z"), editBairitsuZ);
    auto* suffix = new QGroupBox(QStringLiteral("生成レイヤ―の後につける記述名"), this);
    auto* sl = new QVBoxLayout(suffix);
    editAddName = edit(suffix, "editAddName", QStringLiteral("変更済"));
    sl->addWidget(editAddName);
    radiogrpDimension = new TRadioGroup(QStringLiteral("構成"), {QStringLiteral("２次元"), QStringLiteral("３次元")}, this);
    radiogrpDimension->setObjectName(QStringLiteral("radiogrpDimension"));
    radiogrpDimension->setItemIndex(0);
    ckAutoRead = new QCheckBox(QStringLiteral("生成後に自動的に読み込み表示する"), this);
    ckAutoRead->setObjectName(QStringLiteral("ckAutoRead"));
    ckAutoRead->setChecked(true);
    bbtnStart = new QPushButton(QStringLiteral("実行"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    auto* top = new QVBoxLayout(this);
    top->addWidget(factors);
    top->addWidget(suffix);
    top->addWidget(radiogrpDimension);
    top->addWidget(ckAutoRead);
    top->addWidget(bbtnStart);
    connect(bbtnStart, &QPushButton::clicked, this, &TfrmChangeMagnification::bbtnStartClick);
}

void TfrmChangeMagnification::bbtnStartClick()
{
    const QString layerName = GetCurrentLegendLayerName();
    if (layerName.isEmpty()) {
        platform::showWarning(QStringLiteral("対象レイヤーを選択してから実行してください"));
        return;
    }
    if (editAddName->text().isEmpty()) {
        platform::showWarning(QStringLiteral("レイヤー追記名が指定されていません"));
        return;
    }
    if (editBairitsuX->text().isEmpty()) {
        platform::showWarning(QStringLiteral("倍率が指定されていません"));
        return;
    }
    TMagnificationRequest r;
    const std::optional<double> fx = number(editBairitsuX->text());
    const std::optional<double> fy = number(editBairitsuY->text());
    const std::optional<double> fz = number(editBairitsuZ->text());
    if (!fx || !fy || !fz) {
        platform::showWarning(QStringLiteral("倍率が指定されていません"));
        return;
    }
    r.FactorX = *fx;
    r.FactorY = *fy;
    r.FactorZ = *fz;
    r.ThreeD = radiogrpDimension->itemIndex() == 1;
    r.Suffix = editAddName->text();
    TGIS_ViewerWnd* viewer = MainViewer();
    TGIS_LayerVector* source = nullptr;
    if (!viewer || FindVectorLayer(source, *viewer, layerName) < 0 || !source)
        return;
    if (!platform::askYesNo(QStringLiteral("実行してレイヤー追加しますか？")))
        return;
    bool arcs = false, polygons = false;
    for (const TGIS_Shape* shape : source->Loop(source->Extent())) {
        arcs = arcs || shape->ShapeType() == TGIS_ShapeType::Arc;
        polygons = polygons || shape->ShapeType() == TGIS_ShapeType::Polygon;
    }
    if (arcs && polygons)
        platform::showWarning(QStringLiteral("ラインとポリゴンが混在しています。最後の図形と同じ種類の図形だけを書き出します"));
    QString error;
    if (ChangeMagnification(*viewer, *source, r, ckAutoRead->isChecked(), &error).isEmpty()) {
        platform::showWarning(error);
        return;
    }
    close();
    platform::showInfo(QStringLiteral("処理完了."));
}
