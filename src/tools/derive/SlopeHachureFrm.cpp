// Unit KebaCreateFrm.
#include "tools/derive/SlopeHachureFrm.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "shared/vrmath.h"
#include "tools/ToolHost.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <optional>

namespace {

TGIS_Point3D toPoint(const TPointXYZ& p)
{
    return TGIS_Point3D{p.X, p.Y, p.Z};
}

TPointXYZ toXYZ(const TGIS_Point3D& p)
{
    return TPointXYZ{p.X, p.Y, p.Z};
}

// Where the probe a -> b meets the segment c -> d, both closed; parallel never.
std::optional<TGIS_Point> crossing(const TGIS_Point3D& a, const TGIS_Point3D& b, const TGIS_Point3D& c,
                                   const TGIS_Point3D& d)
{
    const double rx = b.X - a.X, ry = b.Y - a.Y;
    const double sx = d.X - c.X, sy = d.Y - c.Y;
    const double den = rx * sy - ry * sx;
    if (den == 0)
        return std::nullopt;
    const double t = ((c.X - a.X) * sy - (c.Y - a.Y) * sx) / den;
    const double u = ((c.X - a.X) * ry - (c.Y - a.Y) * rx) / den;
    if (t < 0 || t > 1 || u < 0 || u > 1)
        return std::nullopt;
    return TGIS_Point(a.X + t * rx, a.Y + t * ry);
}

// The stroke from start towards the first bottom segment the probe crosses;
// its full length through *full.
bool drawIfCrossing(std::vector<THachure>& out, const TGIS_Point3D& start, const TGIS_Point3D& probeEnd,
                    bool half, const std::vector<TGIS_Point3D>& bottom, double* full)
{
    for (size_t i = 1; i < bottom.size(); ++i) {
        const std::optional<TGIS_Point> hit = crossing(start, probeEnd, bottom[i - 1], bottom[i]);
        if (!hit)
            continue;
        TGIS_Point3D end{hit->X, hit->Y, bottom[i].Z};
        *full = std::hypot(end.X - start.X, end.Y - start.Y);
        if (half)
            end = TGIS_Point3D{(start.X + end.X) / 2, (start.Y + end.Y) / 2, (start.Z + end.Z) / 2};
        out.push_back({start, end});
        return true;
    }
    return false;
}

TGIS_Point3D probeFrom(const TGIS_Point3D& q, const TGIS_Point3D& next, double length)
{
    const double direction = AddQuarterTurn(AzimuthDeg(q.X, q.Y, next.X, next.Y));
    TPointXYZ end;
    GetPolarPoint3D2(toXYZ(q), end, direction, length);
    return toPoint(end);
}

} // namespace

std::vector<THachure> GenerateHachureLines(const std::vector<TGIS_Point3D>& top,
                                           const std::vector<TGIS_Point3D>& bottom, double searchLength, int* count)
{
    std::vector<THachure> out;
    int n = 0;
    if (top.size() < 2 || bottom.size() < 2) {
        if (count)
            *count = 0;
        return out;
    }
    double total = 0;
    PolylineLength(top.data(), int(top.size()), total);
    const double step = 1.0;
    double pos = 1.0;
    bool half = true;
    TGIS_Point3D q = top.front();
    TPointXYZ at;
    GetPointAtDistance(top.data(), int(top.size()), pos, at);
    TGIS_Point3D next = toPoint(at);
    std::optional<TGIS_Point3D> probeEnd;
    while (pos <= total) {
        probeEnd = probeFrom(q, next, searchLength);
        double full = 0;
        const bool drawn = drawIfCrossing(out, q, *probeEnd, half, bottom, &full);
        half = !half;
        if (drawn && full > 0) {
            pos += full / 2;
            ++n;
        } else {
            if (drawn)
                ++n;
            pos += step;
        }
        q = next;
        if (pos < total) {
            GetPointAtDistance(top.data(), int(top.size()), pos, at);
            next = toPoint(at);
        }
    }
    // One more attempt from the last point reached; a top line shorter than
    // one step gets its probe from the direction of the line.
    double full = 0;
    drawIfCrossing(out, next, probeEnd ? *probeEnd : probeFrom(q, next, searchLength), half, bottom, &full);
    if (count)
        *count = n;
    return out;
}

std::vector<THachure> CreateHachureLines(const std::vector<TGIS_Point3D>& top, const std::vector<TGIS_Point3D>& bottom,
                                         double searchLength)
{
    int n = 0;
    std::vector<THachure> strokes = GenerateHachureLines(top, bottom, searchLength, &n);
    if (n <= 2) {
        const std::vector<TGIS_Point3D> reversed(top.rbegin(), top.rend());
        strokes = GenerateHachureLines(reversed, bottom, searchLength, &n);
    }
    return strokes;
}

TGIS_Shape* GetKebaLine(TGIS_ViewerWnd& viewer, const QString& layerText, const QString& uidText)
{
    TGIS_LayerVector* layer = nullptr;
    bool ok = false;
    const qint64 uid = uidText.trimmed().toLongLong(&ok);
    if (!ok || FindVectorLayer(layer, viewer, layerText.section(QLatin1Char('@'), 0, 0)) < 0 || !layer)
        return nullptr;
    TGIS_Shape* shape = layer->GetShape(TGIS_Uid(uid));
    if (!shape)
        return nullptr;
    if (shape->GetNumParts() >= 2) {
        SetStatusMessage(QStringLiteral("ホール系の図形にはまだ対応していません！"));
        return nullptr;
    }
    if (shape->ShapeType() != TGIS_ShapeType::Arc) {
        SetStatusMessage(QStringLiteral("線図形以外には対応していません！"));
        return nullptr;
    }
    return shape;
}

// ---------------------------------------------------------------- the window

TfrmCreateKeba::TfrmCreateKeba(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmCreateKeba"));
    setWindowTitle(QStringLiteral("ケバ発生"));
    auto edit = [this](const char* name, const QString& text, bool readOnly) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(QLatin1String(name));
        e->setReadOnly(readOnly);
        return e;
    };
    auto button = [this](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    auto lineGroup = [&](const QString& caption, QLineEdit*& layerBox, QLineEdit*& uidBox, QPushButton*& set,
                         const char* layerName, const char* uidName, const char* setName) {
        auto* g = new QGroupBox(caption, this);
        auto* l = new QHBoxLayout(g);
        layerBox = edit(layerName, QString(), true);
        uidBox = edit(uidName, QString(), true);
        set = button(setName, QStringLiteral("セット"));
        l->addWidget(layerBox, 2);
        l->addWidget(uidBox, 1);
        l->addWidget(set);
        return g;
    };
    auto* g1 = lineGroup(QStringLiteral("上端線を選択してセットする"), editLayerNameLine1, editUIDLine1, bbtnSetLine1,
                         "editLayerNameLine1", "editUIDLine1", "bbtnSetLine1");
    auto* g2 = lineGroup(QStringLiteral("下端線を選択してセットする"), editLayerNameLine2, editUIDLine2, bbtnSetLine2,
                         "editLayerNameLine2", "editUIDLine2", "bbtnSetLine2");
    BitBtn1 = button("BitBtn1", QStringLiteral("セットクリア"));
    auto* g3 = new QGroupBox(QStringLiteral("ケバ線の発生"), this);
    auto* l3 = new QVBoxLayout(g3);
    auto* searchRow = new QHBoxLayout;
    editSearchLong = edit("editSearchLong", QStringLiteral("10"), false);
    searchRow->addWidget(new QLabel(QStringLiteral("捜査判定線"), this));
    searchRow->addWidget(editSearchLong);
    searchRow->addWidget(new QLabel(QStringLiteral("m"), this));
    l3->addLayout(searchRow);
    bbtnStart = button("bbtnStart", QStringLiteral("仮発生する"));
    bbtnAddToCurrentlayer = button("bbtnAddToCurrentlayer", QStringLiteral("カレントレイヤーに書込"));
    bbtnAddToCurrentlayer->setToolTip(QStringLiteral("カレントレイヤーに書き込みします。"));
    bbtnClear = button("bbtnClear", QStringLiteral("クリア"));
    l3->addWidget(bbtnStart);
    l3->addWidget(bbtnAddToCurrentlayer);
    l3->addWidget(bbtnClear);
    auto* top = new QVBoxLayout(this);
    top->addWidget(g1);
    top->addWidget(g2);
    top->addWidget(BitBtn1);
    top->addWidget(g3);

    connect(bbtnSetLine1, &QPushButton::clicked, this, &TfrmCreateKeba::bbtnSetLine1Click);
    connect(bbtnSetLine2, &QPushButton::clicked, this, &TfrmCreateKeba::bbtnSetLine2Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmCreateKeba::BitBtn1Click);
    connect(bbtnStart, &QPushButton::clicked, this, [this] { bbtnStartClick(); });
    connect(bbtnAddToCurrentlayer, &QPushButton::clicked, this, &TfrmCreateKeba::bbtnAddToCurrentlayerClick);
    connect(bbtnClear, &QPushButton::clicked, this, &TfrmCreateKeba::bbtnClearClick);
    const QString ini = GetIniFileName();
    if (QFileInfo::exists(ini))
        LoadCreateKebaSettings(ini, *this);
}

TfrmCreateKeba::~TfrmCreateKeba()
{
    const QString ini = GetIniFileName();
    if (QFileInfo::exists(ini))
        SaveCreateKebaSettings(ini, *this);
}

void TfrmCreateKeba::setLine(QLineEdit* layerBox, QLineEdit* uidBox)
{
    TGIS_Shape* shape = ToolHost().currentShape ? ToolHost().currentShape() : nullptr;
    if (!shape) {
        layerBox->clear();
        uidBox->clear();
        return;
    }
    layerBox->setText(GetShapeLayerDisplayName(*shape));
    uidBox->setText(QString::number(shape->Uid()));
}

void TfrmCreateKeba::bbtnSetLine1Click()
{
    setLine(editLayerNameLine1, editUIDLine1);
}

void TfrmCreateKeba::bbtnSetLine2Click()
{
    setLine(editLayerNameLine2, editUIDLine2);
}

void TfrmCreateKeba::BitBtn1Click()
{
    for (QLineEdit* e : {editLayerNameLine1, editUIDLine1, editLayerNameLine2, editUIDLine2})
        e->clear();
}

TGIS_LayerVector* TfrmCreateKeba::hachureLayer()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    TGIS_LayerVector* layer = nullptr;
    if (viewer)
        EnsureSystemLayer(layer, *viewer, brevant_setting.SYSTEM_GENERAL_KEBA);
    return layer;
}

int TfrmCreateKeba::bbtnStartClick()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return -1;
    if (editLayerNameLine1->text() == editLayerNameLine2->text() && editUIDLine1->text() == editUIDLine2->text()) {
        SetStatusMessage(QStringLiteral("線分１と線分２が同じ図形です！"));
        return -1;
    }
    bool ok = false;
    double search = editSearchLong->text().trimmed().toDouble(&ok);
    if (!ok)
        search = 10;
    for (QLineEdit* e : {editLayerNameLine1, editUIDLine1, editLayerNameLine2, editUIDLine2})
        if (e->text().isEmpty()) {
            SetStatusMessage(QStringLiteral("対象の線分が正しく選択されていません！"));
            return -1;
        }
    TGIS_Shape* topShape = GetKebaLine(*viewer, editLayerNameLine1->text(), editUIDLine1->text());
    if (!topShape) {
        SetStatusMessage(QStringLiteral("処理に失敗しました"));
        return -1;
    }
    TGIS_Shape* bottomShape = GetKebaLine(*viewer, editLayerNameLine2->text(), editUIDLine2->text());
    if (!bottomShape)
        return -1;
    std::unique_ptr<TGIS_Shape> moved;
    if (topShape->Layer() && topShape->Layer()->CS())
        moved = bottomShape->CreateCopyCS(topShape->Layer()->CS());
    auto partPoints = [](const TGIS_Shape& s) {
        std::vector<TGIS_Point3D> pts;
        for (int i = 0; i < s.GetPartSize(0); ++i)
            pts.push_back(s.GetPoint3D(0, i));
        return pts;
    };
    const std::vector<THachure> strokes =
        CreateHachureLines(partPoints(*topShape), partPoints(moved ? *moved : *bottomShape), search);
    TGIS_LayerVector* layer = hachureLayer();
    if (!layer)
        return -1;
    layer->RevertAll();
    for (const THachure& h : strokes) {
        const TGIS_Point3D pts[2] = {h.From, h.To};
        AddLineXYZNoRedraw(*layer, pts, 2);
    }
    layer->RecalcExtent();
    viewer->InvalidateWholeMap();
    return int(strokes.size());
}

void TfrmCreateKeba::bbtnAddToCurrentlayerClick()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    const QString name = GetCurrentLegendLayerName();
    TGIS_LayerVector* target = nullptr;
    if (!viewer || name.isEmpty() || FindVectorLayer(target, *viewer, name) < 0 || !target) {
        platform::showWarning(QStringLiteral("書き込み先のレイヤーを\n選択してから実行してください"));
        return;
    }
    TGIS_LayerVector* layer = hachureLayer();
    if (!layer || target == layer)
        return;
    // The strokes are added to what the target holds.
    if (!target->MergeLayer(*layer, layer->Extent(), TGIS_ShapeType::Arc)) {
        platform::showWarning(QStringLiteral("データの更新に失敗しました"));
        return;
    }
    target->RecalcExtent();
    layer->RevertAll();
    viewer->InvalidateWholeMap();
    platform::showInfo(QStringLiteral("書き込み完了"));
}

void TfrmCreateKeba::bbtnClearClick()
{
    if (TGIS_LayerVector* layer = hachureLayer()) {
        layer->RevertAll();
        if (TGIS_ViewerWnd* viewer = MainViewer())
            viewer->InvalidateWholeMap();
    }
}
