/*
 * Places rectangular housings on the map and draws dimension arrows between them, by hand or for a
 * whole layer. The window's buttons prepare the layers and set brevant_setting.CURRENT_mode and
 * the viewer's mode; the mouse handlers then do the work with the values chosen in the window.
 * Housing types and sizes come from the opening window's database, and arrow and label settings
 * from its edit fields. Layers must exist before anything is placed or drawn, because PlaceKyotai
 * and DrawKyotaiDimension look them up by name and fail without them. The window also keeps the
 * first point of a dimension between two clicks.
 */
#include "tools/clients/Kyotai.h"

#include "tools/clients/ClientForms.h"

#include "tools/clients/DxfFields.h"
#include "tools/clients/KivoKaikou.h"

#include "data/selection/SelectElementFrm.h"
#include "data/users/LayerRightCheck.h"
#include "data/users/UserAuth.h"
#include "kernel/GisDataSet.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisControlLegend.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "tools/edit/DeleteElement.h"
#include "tools/ToolHost.h"
#include "tools/ToolWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>

namespace m = brevant_mode;

namespace {

// A QPointer turns null by itself when the window is destroyed, so the handlers can test it
// instead of meeting a dead pointer.
QPointer<TfrmKivoKaikouKyotai> g_window;

// The two suffixes are appended to a housing layer's name: shafts go to one layer and arrow heads
// to the other.
const QString kDimension = QStringLiteral("_寸法");
const QString kArrowHead = QStringLiteral("_寸法矢先");
// Serves as a marker as well as a text. Callers compare the error with it and show no second
// message box for a missing right.
const QString kNoRight = QStringLiteral("このレイヤー図形を編集する権限がありません");
const QString kPlacePrompt = QStringLiteral("筐体の左下座標をマウスの左クリックで配置してください");

struct FieldSpec {
    // A constexpr table cannot hold a QString, so the name is a char16_t literal, converted when
    // the fields are added.
    const char16_t* name;
    TGIS_FieldType type;
    int width, decimals;
};

// Width 12 for the sizes and centroids: a declared 3 cannot hold 5600.00.
constexpr FieldSpec kKyotaiFields[] = {
    {u"KT_TYPE", TGIS_FieldType::String, 255, 0},      {u"KT_NO", TGIS_FieldType::Number, 10, 0},
    {u"KT_WIDTH", TGIS_FieldType::Float, 12, 2},       {u"KT_HEIGHT", TGIS_FieldType::Float, 12, 2},
    {u"KT_CENTROID_X", TGIS_FieldType::Float, 12, 2},  {u"KT_CENTROID_Y", TGIS_FieldType::Float, 12, 2},
    {u"_ROTATE1", TGIS_FieldType::Float, 12, 2},       {u"_ROTATE2", TGIS_FieldType::Float, 12, 2},
    {u"_UPDATE", TGIS_FieldType::String, 20, 0},
};

bool setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// Turns the index result of FindVectorLayer into a pointer that is null when the layer is missing.
TGIS_LayerVector* findLayer(const TGIS_ViewerWnd& viewer, const QString& name)
{
    TGIS_LayerVector* l = nullptr;
    return FindVectorLayer(l, viewer, name) >= 0 ? l : nullptr;
}

TGIS_LayerVector* makeLayer(TGIS_ViewerWnd& viewer, const QString& name, const TGIS_ParamsSectionVector& style,
                            int transparency)
{
    TGIS_LayerVector* l = nullptr;
    CreateTempLayer(l, viewer, &style, name);
    // 100 stands for a layer that needs no setting, so the call is left out.
    if (transparency != 100)
        l->SetTransparency(transparency);
    // Dimension layers get the housing fields too, since both kinds of layer are made here.
    EnsureKyotaiFields(*l);
    return l;
}

TGIS_ParamsSectionVector blackLines()
{
    TGIS_ParamsSectionVector p;
    p.Line.Color = GisColorFromRGB(0, 0, 0);
    p.Line.Width = *TGIS_ParamSize::FromText(QStringLiteral("SIZE:1pt"));
    return p;
}

// Ends a mode of the housing window on the map: selection again, nothing selected.
void endMode(TGIS_ViewerWnd& viewer)
{
    brevant_setting.CURRENT_mode = m::SINGLE_SELECT;
    viewer.SetMode(TGIS_ViewerMode::Select);
    DeselectAllVectorLayers(viewer);
    SetStatusMessage(QStringLiteral("処理完了."));
}

// The right click of either mode: Edit ends it, a zoom or drag goes back to Edit.
void rightClick(ToolEvent& ev)
{
    if (!ev.viewer || ev.viewer->IsEmpty())
        return;
    switch (ev.viewer->Mode()) {
    case TGIS_ViewerMode::Edit:
        // The popup menu is held back only where the click has done something; in the other modes
        // it may still open.
        ev.SuppressPopup();
        endMode(*ev.viewer);
        break;
    case TGIS_ViewerMode::Drag:
    case TGIS_ViewerMode::Zoom:
    case TGIS_ViewerMode::ZoomEx:
        ev.SuppressPopup();
        ev.viewer->SetMode(TGIS_ViewerMode::Edit);
        break;
    case TGIS_ViewerMode::UserDefined:
        SetStatusMessage(kUserDefinedModePrompt);
        break;
    default:
        break;
    }
}

// Selecting the layer is more than a display matter: KyotaiMouseDown places housings in whatever
// layer is current in the legend.
void selectInLegend(TGIS_Layer* layer)
{
    IMainWindowLink* link = MainWindowLink();
    if (!link || !link->mainWidget())
        return;
    if (auto* legend = link->mainWidget()->findChild<TGIS_ControlLegend*>(QStringLiteral("GIS_ControlLegendLayer"))) {
        // The legend follows the viewer's layer list lazily: the new layer is taken in first.
        legend->Update();
        legend->SetGIS_Layer(layer);
    }
}

// Null stands for both no window and no connection. The database belongs to the opening window, so
// the pointer is fetched afresh for each use and not stored.
TKivoFormationDb* openingDatabase()
{
    TfrmKivoKaikou* w = KivoKaikouWindow();
    return w && w->Database().IsConnected() ? &w->Database() : nullptr;
}

// The modes that depend on this window. The destructor ends these, but leaves a mode started for
// another tool, such as MOVE_ELEMENT.
bool isKyotaiMode(const QString& mode)
{
    return mode == m::Kivo_CREATE_NEWKYOTAI || mode == m::Kivo_CREATE_NEWKYOTAI_REPEAT ||
           mode == m::Kivo_CREATE_NEWKYOTAI_SUNPO;
}

} // namespace

// Reads the settings at the moment of the call, so a change in the opening window counts from the
// next action. Without that window the defaults of TKyotaiSettings apply.
TKyotaiSettings KyotaiSettingsFromOpeningWindow()
{
    TKyotaiSettings s;
    TfrmKivoKaikou* w = KivoKaikouWindow();
    if (!w)
        return s;
    const std::optional<double> angle = ReadKivoNumber(w->editSunpoYasakiRot->text());
    const std::optional<double> length = ReadKivoNumber(w->editSunpoYasakiDistance->text());
    // Angle and length are taken as a pair: if one cannot be read, both keep their defaults, so an
    // entered value is not mixed with a default.
    if (angle && length) {
        s.ArrowAngle = *angle;
        s.ArrowLength = *length;
    }
    // The sizes are passed on as plain text. They are tested where a layer is made, and there a
    // fixed size replaces text that cannot be used.
    s.DimensionLabelSize = w->editSunpoFontSize->text();
    s.NameLabelSize = w->editKyotaiMeishoFontSize->text();
    return s;
}

// May be called repeatedly on the same layer: only missing fields are added, and existing ones
// keep their type and width.
void EnsureKyotaiFields(TGIS_LayerVector& layer)
{
    EnsureDxfFields(layer);
    for (const FieldSpec& f : kKyotaiFields) {
        const QString name = QString::fromUtf16(f.name);
        if (layer.FindField(name) < 0)
            layer.AddField(name, f.type, f.width, f.decimals);
    }
}

// Returns the housing layer and makes it only if it is missing. The settings count at creation
// alone, so a later change of the label size does not reach an existing layer.
TGIS_LayerVector* EnsureKyotaiLayer(TGIS_ViewerWnd& viewer, const TKyotaiSettings& settings)
{
    if (TGIS_LayerVector* l = findLayer(viewer, kKyotaiLayer))
        return l;
    TGIS_ParamsSectionVector p;
    p.Area.OutlineColor = GisColorFromRGB(0, 0, 128);
    p.Area.OutlineWidth = *TGIS_ParamSize::FromText(QStringLiteral("SIZE:2pt"));
    p.Area.Color = GisColorFromRGB(255, 255, 0);
    // The housing's type is its label on the map; PlaceKyotai writes it into this field.
    p.Labels.SetField(QStringLiteral("KT_TYPE"));
    if (!p.SetLabelsFontSizeAsText(settings.NameLabelSize))
        p.SetLabelsFontSizeAsText(QStringLiteral("SIZE:24pt"));
    return makeLayer(viewer, kKyotaiLayer, p, 30);
}

// Looks for the two layers separately, so if only one was deleted, just that one is made again and
// the other keeps its content.
void EnsureKyotaiDimensionLayers(TGIS_ViewerWnd& viewer, const TKyotaiSettings& settings)
{
    if (!findLayer(viewer, kKyotaiLayer + kDimension)) {
        TGIS_ParamsSectionVector p = blackLines();
        // The label shows the length of the shaft, so the dimension text needs no field written by
        // this code.
        p.Labels.SetField(QStringLiteral("GIS_LENGTH"));
        p.Labels.Allocator = false;
        if (!p.SetLabelsFontSizeAsText(settings.DimensionLabelSize))
            p.SetLabelsFontSizeAsText(QStringLiteral("SIZE:100m"));
        makeLayer(viewer, kKyotaiLayer + kDimension, p, 100);
    }
    if (!findLayer(viewer, kKyotaiLayer + kArrowHead))
        makeLayer(viewer, kKyotaiLayer + kArrowHead, blackLines(), 100);
}

// Adds one housing with its lower left corner at the given point and fills its fields. Returns
// null with the reason in error if the layer or the right to edit it is missing.
TGIS_Shape* PlaceKyotai(TGIS_ViewerWnd& viewer, const QString& layerName, double x, double y, const QString& type,
                        bool yControl, TKivoFormationDb* db, QString* error)
{
    // Without a database the size is a default HousingSize; the housing is still placed.
    const TKivoFormationDb::HousingSize size = db ? db->LookupHousingSize(type) : TKivoFormationDb::HousingSize{};
    TGIS_LayerVector* layer = findLayer(viewer, layerName);
    if (!layer) {
        setError(error, QStringLiteral("次のレイヤの取得に失敗しましたよ\r%1").arg(layerName));
        return nullptr;
    }
    if (!RequireLayerRight(layer->Name(), QStringLiteral("modify_shape"), kNoRight)) {
        setError(error, kNoRight);
        return nullptr;
    }
    // The user may have chosen a layer in the legend that was not made by EnsureKyotaiLayer, so
    // the fields are secured before they are written.
    EnsureKyotaiFields(*layer);
    const double x0 = x;
    // With Y control on, the clicked Y is dropped and the lower edge lies on Y 0, which lines the
    // housings up.
    const double y0 = yControl ? 0.0 : y;
    const double w = size.Width;
    const double d = size.Depth;
    // The ring starts at the lower left and goes up, right and down. For x 1000, y 250, width 800
    // and depth 600 it runs (1000, 250), (1000, 850), (1800, 850), (1800, 250) and back.
    // CreateKyotaiDimensionsAuto relies on this order: corner 0 is lower left and corner 3 lower
    // right.
    const TGIS_Point ring[5] = {{x0, y0}, {x0, y0 + d}, {x0 + w, y0 + d}, {x0 + w, y0}, {x0, y0}};
    TGIS_Shape* s = AddPolygonXY(*layer, ring, 5, 0);
    if (!s) {
        setError(error, QStringLiteral("次のレイヤの取得に失敗しましたよ\r%1").arg(layerName));
        return nullptr;
    }
    // Taken from the finished shape; in the example it is (1400, 550).
    const TGIS_Point c = s->Centroid();
    s->SetField(QStringLiteral("DXF_LAYER"), layer->Name());
    s->SetField(QStringLiteral("KT_WIDTH"), w);
    // KT_HEIGHT holds the depth, that is, the extent along Y in the plan.
    s->SetField(QStringLiteral("KT_HEIGHT"), d);
    s->SetField(QStringLiteral("KT_TYPE"), type);
    s->SetField(QStringLiteral("KT_CENTROID_X"), c.X);
    s->SetField(QStringLiteral("KT_CENTROID_Y"), c.Y);
    layer->RecalcExtent();
    viewer.InvalidateWholeMap();
    return s;
}

// Gives the first four vertices in stored order, so the meaning of a corner depends on how the
// ring was drawn. On false, the two output arguments are left as they were.
bool GetKyotaiCorners(const TGIS_LayerVector& layer, TGIS_Uid uid, TGIS_Point& centroid,
                      std::array<TGIS_Point, 4>& corners)
{
    const TGIS_Shape* s = layer.GetShape(uid);
    if (!s)
        return false;
    TVertexList list;
    // A closed rectangle has five vertices, and the repeated last one is not needed. Fewer than
    // four cannot fill the array.
    if (ShapeToVertexList(list, *s) < 4)
        return false;
    centroid = s->Centroid();
    for (size_t i = 0; i < 4; ++i)
        corners[i] = {list[i].X, list[i].Y};
    return true;
}

// Draws one arrow from p1 to p2 into the two dimension layers of the named housing layer.
bool DrawKyotaiDimension(TGIS_ViewerWnd& viewer, const QString& name, const TGIS_Point& p1, const TGIS_Point& p2,
                         const TKyotaiSettings& settings, QString* error)
{
    TGIS_LayerVector* shaft = findLayer(viewer, name + kDimension);
    TGIS_LayerVector* head = findLayer(viewer, name + kArrowHead);
    if (!shaft || !head)
        return setError(error, QStringLiteral("次のレイヤの取得に失敗しました！！\r%1").arg(!shaft ? name + kDimension : name + kArrowHead));
    // Both rights are checked before anything is drawn, so a missing right on the second layer
    // does not leave a shaft without heads.
    for (TGIS_LayerVector* l : {shaft, head})
        if (!RequireLayerRight(l->Name(), QStringLiteral("modify_shape"), kNoRight))
            return setError(error, kNoRight);
    // AddArrowShape is not asked for the shapes it adds. A changed last uid shows that a layer has
    // gained one.
    const TGIS_Uid shaftBefore = shaft->GetLastUid();
    const TGIS_Uid headBefore = head->GetLastUid();
    AddArrowShape(*shaft, *head, p1, p2, settings.ArrowLength, settings.ArrowAngle);
    // Only the last shape added to each layer gets its DXF_LAYER here.
    for (auto [l, before] : {std::pair{shaft, shaftBefore}, std::pair{head, headBefore}})
        if (l->GetLastUid() != before)
            if (TGIS_Shape* s = l->GetShape(l->GetLastUid()))
                s->SetField(QStringLiteral("DXF_LAYER"), l->Name());
    shaft->RecalcExtent();
    head->RecalcExtent();
    viewer.InvalidateWholeMap();
    return true;
}

// Draws dimensions between neighbouring housings from left to right and returns how many, or -1 on
// failure. Arrows drawn before a failure stay, and a repeated call adds to the existing ones;
// btnClearClick is what removes them.
int CreateKyotaiDimensionsAuto(TGIS_ViewerWnd& viewer, const QString& housingLayerName, const QString& filter,
                               const TKyotaiSettings& settings, QString* error)
{
    TGIS_LayerVector* housings = findLayer(viewer, housingLayerName);
    if (!housings) {
        setError(error, QStringLiteral("次のレイヤの取得に失敗しました！！\r%1").arg(housingLayerName));
        return -1;
    }
    struct Entry {
        TGIS_Point centroid;
        TGIS_Uid uid;
        QString type;
        std::array<TGIS_Point, 4> corners;
    };
    // The first list holds the housings with four corners, the second the same without type C.
    // They feed separate rows of dimensions.
    std::vector<Entry> all, typed;
    TGIS_DataSet ds;
    if (!ds.Open(housings, GisWholeWorld(), filter)) {
        setError(error, ds.Error());
        return -1;
    }
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    for (ds.First(); !ds.Eof(); ds.Next()) {
        Entry e;
        e.uid = ds.Value(QStringLiteral("GIS_UID")).toLongLong();
        e.type = ds.Value(QStringLiteral("KT_TYPE")).toString();
        // A shape without four corners has no usable edges and takes no part in the dimensions.
        if (!GetKyotaiCorners(*housings, e.uid, e.centroid, e.corners))
            continue;
        // The stored centroid is brought up to date, as the shape may have changed since it was
        // placed. If editing is refused, the housing still takes part, with the values just
        // computed.
        if (ds.Edit()) {
            ds.SetValue(QStringLiteral("KT_CENTROID_X"), e.centroid.X);
            ds.SetValue(QStringLiteral("KT_CENTROID_Y"), e.centroid.Y);
            ds.SetValue(QStringLiteral("_UPDATE"), now);
            ds.Post();
        }
        all.push_back(e);
        if (e.type != QLatin1String("C"))
            typed.push_back(e);
    }
    ds.Close();
    // Neighbours are meant along X only. The stable sort keeps the order of the data set for equal
    // centroids.
    auto byX = [](const Entry& a, const Entry& b) { return a.centroid.X < b.centroid.X; };
    std::stable_sort(all.begin(), all.end(), byX);
    std::stable_sort(typed.begin(), typed.end(), byX);
    // Must come before the first arrow, because DrawKyotaiDimension does not make layers.
    EnsureKyotaiDimensionLayers(viewer, settings);
    int drawn = 0;
    // Counts only arrows that were drawn. A false result makes the loops below give up, with the
    // reason already in error.
    auto draw = [&](const TGIS_Point& a, const TGIS_Point& b) {
        if (!DrawKyotaiDimension(viewer, housingLayerName, a, b, settings, error))
            return false;
        ++drawn;
        return true;
    };
    // Starting at 1 means that an empty list or a single housing draws nothing. Three housings A,
    // C, B give two pairs here with two arrows each, and one pair without C below: five in all.
    for (size_t i = 1; i < all.size(); ++i) {
        const Entry& l = all[i - 1];
        const Entry& r = all[i];
        // The first arrow joins the centroids, 800 below them; the second spans the gap from the
        // lower right corner to the next lower left one. With housings from 0 to 800 and from 1000
        // to 1800, the lengths are 1000 and 200.
        if (!draw({l.centroid.X, l.centroid.Y - 800}, {r.centroid.X, r.centroid.Y - 800}) ||
            !draw(l.corners[3], r.corners[0]))
            return -1;
    }
    for (size_t i = 1; i < typed.size(); ++i) {
        const Entry& l = typed[i - 1];
        const Entry& r = typed[i];
        // At 1500 below the centroids, this row keeps apart from the one at 800.
        if (!draw({l.centroid.X, l.centroid.Y - 1500}, {r.centroid.X, r.centroid.Y - 1500}))
            return -1;
    }
    // Goes over the whole layers once more, since DrawKyotaiDimension marks only the last shape of
    // each arrow.
    for (const QString& suffix : {kArrowHead, kDimension})
        if (TGIS_LayerVector* l = findLayer(viewer, housingLayerName + suffix))
            FillDxfLayerField(*l);
    return drawn;
}

// ---------------------------------------------------------------- handlers

void KyotaiMouseDown(ToolEvent& ev)
{
    if (!ev.viewer || ev.viewer->IsEmpty() || ev.button != Qt::LeftButton)
        return;
    // Checked before the window, so the user gets the prompt even when no housing window exists.
    if (ev.viewer->Mode() == TGIS_ViewerMode::UserDefined) {
        SetStatusMessage(kUserDefinedModePrompt);
        return;
    }
    // The type and the Y control are read from the window at each click, so they can be changed
    // between two placements.
    TfrmKivoKaikouKyotai* w = KivoKaikouKyotaiWindow();
    if (!w || ev.viewer->Mode() != TGIS_ViewerMode::Edit)
        return;
    // The legend's current layer is the target, and its name is also kept in the shared settings.
    brevant_setting.APG_CURRENTLAYER = GetCurrentLegendLayerName();
    QString why;
    if (!PlaceKyotai(*ev.viewer, brevant_setting.APG_CURRENTLAYER, ev.mapPoint.X, ev.mapPoint.Y, w->cbKyotai->currentText(),
                     w->ckYControl->isChecked(), openingDatabase(), &why) &&
        why != kNoRight)
        platform::showError(why);
}

void KyotaiRightClick(ToolEvent& ev)
{
    rightClick(ev);
}

// Needs two clicks: the first stores a point in the window, the second draws the arrow. The state
// lives in the window, so it is lost with it.
void KyotaiSunpoMouseDown(ToolEvent& ev)
{
    TfrmKivoKaikouKyotai* w = KivoKaikouKyotaiWindow();
    if (!ev.viewer || ev.viewer->IsEmpty() || !w)
        return;
    const TGIS_Point p = ToolEventPoint(ev);
    if (w->sunpo_count == 0) {
        w->sunpo_point1 = p;
        w->sunpo_count = 1;
        return;
    }
    w->sunpo_point2 = p;
    // Reset before drawing, so that after a failed arrow the next click starts a new pair.
    w->sunpo_count = 0;
    QString why;
    // Manual dimensions go to the layers of the standard housing layer, whatever is selected in
    // the legend.
    if (!DrawKyotaiDimension(*ev.viewer, kKyotaiLayer, w->sunpo_point1, w->sunpo_point2,
                             KyotaiSettingsFromOpeningWindow(), &why) &&
        why != kNoRight)
        platform::showError(why);
}

void KyotaiSunpoRightClick(ToolEvent& ev)
{
    rightClick(ev);
}

// ---------------------------------------------------------------- window

TfrmKivoKaikouKyotai::TfrmKivoKaikouKyotai(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmKivoKaikouKyotai"));
    setWindowTitle(QStringLiteral("筐体配置"));
    // The window stays above the map, because the user works in both by turns. The maximize button
    // is taken out last, after the other flags are joined.
    setWindowFlags((windowFlags() | Qt::Window | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint) &
                   ~Qt::WindowMaximizeButtonHint);
    cbKyotai = new QComboBox(this);
    cbKyotai->setObjectName(QStringLiteral("cbKyotai"));
    // The window is the parent of the buttons, so Qt deletes them with it.
    auto mk = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    btnNew = mk("btnNew", QStringLiteral("新規"));
    btnMove = mk("btnMove", QStringLiteral("移動"));
    btnSelect = mk("btnSelect", QStringLiteral("選択"));
    btnDelete = mk("btnDelete", QStringLiteral("削除"));
    btnSunpoManual = mk("btnSunpoManual", QStringLiteral("寸法発生（手動）"));
    btnSunpoAuto = mk("btnSunpoAuto", QStringLiteral("寸法発生（自動）"));
    btnClear = mk("btnClear", QStringLiteral("クリア"));
    ckYControl = new QCheckBox(QStringLiteral("Y軸を制御"), this);
    ckYControl->setObjectName(QStringLiteral("ckYControl"));
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    // The grip would be useless, as the layout below fixes the size.
    StatusBar1->setSizeGripEnabled(false);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("筐体"), this), 0, 0);
    grid->addWidget(cbKyotai, 0, 1, 1, 3);
    grid->addWidget(btnNew, 1, 0);
    grid->addWidget(btnMove, 1, 1);
    grid->addWidget(btnSelect, 1, 2);
    grid->addWidget(btnDelete, 1, 3);
    grid->addWidget(btnSunpoManual, 2, 0, 1, 2);
    grid->addWidget(btnSunpoAuto, 2, 2, 1, 2);
    grid->addWidget(btnClear, 3, 0);
    grid->addWidget(ckYControl, 3, 1, 1, 3);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(StatusBar1);
    // The dialog follows the size hint of its content and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(btnNew, &QPushButton::clicked, this, &TfrmKivoKaikouKyotai::btnNewClick);
    connect(btnMove, &QPushButton::clicked, this, &TfrmKivoKaikouKyotai::btnMoveClick);
    connect(btnSelect, &QPushButton::clicked, this, &TfrmKivoKaikouKyotai::btnSelectClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmKivoKaikouKyotai::btnDeleteClick);
    connect(btnSunpoManual, &QPushButton::clicked, this, &TfrmKivoKaikouKyotai::btnSunpoManualClick);
    connect(btnSunpoAuto, &QPushButton::clicked, this, &TfrmKivoKaikouKyotai::btnSunpoAutoClick);
    connect(btnClear, &QPushButton::clicked, this, &TfrmKivoKaikouKyotai::btnClearClick);
}

TfrmKivoKaikouKyotai::~TfrmKivoKaikouKyotai()
{
    // Without the window the modes have nothing to read: they end with it.
    if (isKyotaiMode(brevant_setting.CURRENT_mode)) {
        // Only the shared mode and the viewer's mode are reset. The viewer is asked for anew,
        // since it may not exist at this point.
        brevant_setting.CURRENT_mode = m::SINGLE_SELECT;
        if (TGIS_ViewerWnd* v = MainViewer())
            v->SetMode(TGIS_ViewerMode::Select);
    }
}

// The list is emptied first, so without a connected database it stays empty and does not show old
// types.
void TfrmKivoKaikouKyotai::FillKyotaiTypes()
{
    cbKyotai->clear();
    if (TKivoFormationDb* db = openingDatabase())
        cbKyotai->addItems(db->HousingTypes());
    if (cbKyotai->count() > 0)
        cbKyotai->setCurrentIndex(0);
}

void TfrmKivoKaikouKyotai::btnNewClick()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    // The layer comes before the mode: once the mode is on, a click may arrive and needs its
    // target.
    TGIS_LayerVector* layer = EnsureKyotaiLayer(*viewer, KyotaiSettingsFromOpeningWindow());
    viewer->InvalidateWholeMap();
    selectInLegend(layer);
    brevant_setting.CURRENT_mode = m::Kivo_CREATE_NEWKYOTAI;
    StatusBar1->showMessage(kPlacePrompt);
    // Edit is the viewer mode in which KyotaiMouseDown accepts a click and the right click ends
    // the work.
    viewer->SetMode(TGIS_ViewerMode::Edit);
}

// Only hands over to the general move mode; the element is then picked on the map, which is why
// the viewer goes to Select.
void TfrmKivoKaikouKyotai::btnMoveClick()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    brevant_setting.CURRENT_mode = m::MOVE_ELEMENT;
    viewer->SetMode(TGIS_ViewerMode::Select);
    SetStatusMessage(QStringLiteral("移動 > 対象の要素を指定してください"));
}

void TfrmKivoKaikouKyotai::btnSelectClick()
{
    StartSelectMode();
}

void TfrmKivoKaikouKyotai::btnDeleteClick()
{
    if (TGIS_ViewerWnd* viewer = MainViewer())
        DeleteSelectedElement(*viewer);
}

void TfrmKivoKaikouKyotai::btnSunpoManualClick()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    // Made up front, since the click handler draws into these layers and reports an error if they
    // are missing.
    EnsureKyotaiDimensionLayers(*viewer, KyotaiSettingsFromOpeningWindow());
    brevant_setting.CURRENT_mode = m::Kivo_CREATE_NEWKYOTAI_SUNPO;
    StatusBar1->showMessage(kPlacePrompt);
    viewer->SetMode(TGIS_ViewerMode::Edit);
}

void TfrmKivoKaikouKyotai::btnSunpoAutoClick()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    QString why;
    // Only a negative result is a failure. Zero, for instance with a single housing, still ends
    // with the message that the work is done.
    if (CreateKyotaiDimensionsAuto(*viewer, kKyotaiLayer, QString(), KyotaiSettingsFromOpeningWindow(), &why) < 0) {
        if (why != kNoRight)
            platform::showError(why);
        return;
    }
    platform::showInfo(QStringLiteral("処理完了"));
}

// Removes the dimensions by deleting their layers; the housings stay. The layers are made again,
// with the settings of that time, when dimensions are next asked for.
void TfrmKivoKaikouKyotai::btnClearClick()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    for (const QString& suffix : {kDimension, kArrowHead})
        if (TGIS_LayerVector* l = findLayer(*viewer, kKyotaiLayer + suffix))
            viewer->Delete(l);
    viewer->InvalidateWholeMap();
}

// Filling the list on show picks up the types of the database connected at that time, and sets the
// choice back to the first entry.
void TfrmKivoKaikouKyotai::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window restored from the task bar is not shown anew: the chosen type stays.
    if (!event->spontaneous())
        FillKyotaiTypes();
}

void TfrmKivoKaikouKyotai::closeEvent(QCloseEvent* event)
{
    SaveToolWindowSettings(*this, &SaveKivoKaikouKyotaiSettings);
    QDialog::closeEvent(event);
}

// Null while no window exists; the mouse handlers test for it before they read the window's
// values.
TfrmKivoKaikouKyotai* KivoKaikouKyotaiWindow()
{
    return g_window.data();
}

// A flag of 0 does not bring up the opening window. For other values it is opened first, so that
// its database can be there when this window fills its list.
void ShowKivoKaikouKyotaiForm(int flag)
{
    // The housing tools read the opening window's database and settings.
    if (flag != 0 && !KivoKaikouWindow())
        ShowKivoKaikouForm(1);
    ShowClientWindow(g_window, flag, &LoadKivoKaikouKyotaiSettings, &SaveKivoKaikouKyotaiSettings);
}
