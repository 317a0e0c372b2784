/*
 * Shows the layer and coordinates of the current element in a small form and marks chosen vertices
 * on the map. The element is looked up afresh from the UID and layer name in brevant_setting, so
 * no shape pointer is kept between calls. Vertices travel as text: FillCoordinateTree writes them
 * into captions, and VertexCaptionPoint reads them back when a node is chosen, so the two formats
 * must match. ShowInfoElementForm creates the form, restores its place and puts it away again;
 * g_info refers to the one current form.
 */
#include "data/selection/InfoElement.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "platform/inifile/IniFile.h"
#include "shared/MainWindowLink.h"
#include "shared/WindowPlacement.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "shared/env.h"

#include <QAction>
#include <QCloseEvent>
#include <QFormLayout>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kSection = QStringLiteral("図形情報を表示");

// A QPointer becomes null by itself when the form is destroyed, for example together with its
// parent, so g_info cannot dangle.
QPointer<TfrmInfoElement> g_info;
std::function<TGIS_ViewerWnd*()> g_viewer;
std::function<QString()> g_settings;

// A hook that is set replaces the main viewer entirely; if it returns null, there is no fallback
// and callers have to handle null.
TGIS_ViewerWnd* viewer()
{
    return g_viewer ? g_viewer() : MainViewer();
}

// Null when there is no viewer, when the UID is 0 or negative, or when the named layer cannot be
// found.
TGIS_Shape* currentShape()
{
    TGIS_ViewerWnd* v = viewer();
    TGIS_LayerVector* layer = nullptr;
    if (!v || brevant_setting.CURRENT_ELEMENT_UID <= 0 ||
        FindVectorLayer(layer, *v, brevant_setting.CURRENT_ELEMENT_LAYERNAME) < 0 || !layer)
        return nullptr;
    return layer->GetShape(brevant_setting.CURRENT_ELEMENT_UID);
}

QString settingsFile()
{
    return g_settings ? g_settings() : QString();
}

// Without a settings hook the file name is empty and the position is simply not saved.
void savePosition(const QWidget& form)
{
    const QString file = settingsFile();
    if (!file.isEmpty())
        SaveInfoElementSettings(file, form);
}

// Settings files of earlier versions kept the place under "Left" and "Top"; they
// are read while the file has no place under the section's own keys.
void loadPosition(QWidget& form)
{
    const QString file = settingsFile();
    if (file.isEmpty()) {
        PlaceRestoredWindow(form, std::nullopt);
        return;
    }
    const platform::IniFile ini(file);
    const QString oldLeft = QStringLiteral("Left");
    const QString oldTop = QStringLiteral("Top");
    // One key of the section's own is enough to ignore the old ones. If just one old key exists,
    // the other reads as 0: "Left" = 120 alone places the form at (120,0).
    if (!ini.ValueExists(kSection, QStringLiteral("フォーム左位置")) &&
        !ini.ValueExists(kSection, QStringLiteral("フォーム上位置")) &&
        (ini.ValueExists(kSection, oldLeft) || ini.ValueExists(kSection, oldTop))) {
        PlaceRestoredWindow(form, QPoint(ini.ReadInteger(kSection, oldLeft, 0), ini.ReadInteger(kSection, oldTop, 0)));
        return;
    }
    LoadInfoElementSettings(file, form);
}

} // namespace

// Parts are numbered from 1 in the captions, vertices from 0. A vertex reads "[0]
// 139.70000000,35.60000000", with a third value when threeD is set. The blank after the index and
// the commas are what VertexCaptionPoint relies on.
QList<TCoordinatePart> FillCoordinateTree(const TGIS_Shape& shape, bool threeD)
{
    QList<TCoordinatePart> parts;
    for (int p = 0; p < shape.GetNumParts(); ++p) {
        TCoordinatePart part;
        part.caption = QStringLiteral("part %1").arg(p + 1);
        for (int i = 0; i < shape.GetPartSize(p); ++i) {
            const TGIS_Point3D pt = shape.GetPoint3D(p, i);
            QString text = QStringLiteral("[%1] %2,%3").arg(i).arg(pt.X, 0, 'f', 8).arg(pt.Y, 0, 'f', 8);
            if (threeD)
                text += u',' + QString::number(pt.Z, 'f', 8);
            part.vertices.append(text);
        }
        parts.append(std::move(part));
    }
    return parts;
}

// Parses what follows the first blank. "[0] 139.7,35.6" splits into two numbers and gives a point;
// a Z value is ignored. "part 1" leaves only "1", fewer than two values, so part nodes give no
// point.
std::optional<TGIS_Point> VertexCaptionPoint(const QString& caption)
{
    const qsizetype blank = caption.indexOf(u' ');
    if (blank < 0)
        return std::nullopt;
    const QStringList values = caption.mid(blank + 1).split(u',');
    if (values.size() < 2)
        return std::nullopt;
    bool okX = false;
    bool okY = false;
    const double x = values[0].trimmed().toDouble(&okX);
    const double y = values[1].trimmed().toDouble(&okY);
    if (!okX || !okY)
        return std::nullopt;
    return TGIS_Point{x, y};
}

// Draws a line from the lower left corner of the viewer's extent to the point and a circle on the
// point. Marks add up over repeated calls until C1Click removes them. If one of the layers is
// missing, the other mark is still made.
void AddMarkingShapes(TGIS_ViewerWnd& viewer, double x, double y)
{
    TGIS_LayerVector* lines = nullptr;
    TGIS_LayerVector* points = nullptr;
    EnsureSystemLayer(lines, viewer, brevant_setting.SYSTEM_GENERAL_BUFFERS);
    EnsureSystemLayer(points, viewer, brevant_setting.SYSTEM_GENERAL_POINTS);
    const TGIS_Extent whole = viewer.Extent();
    if (lines) {
        if (TGIS_Shape* line = lines->CreateShape(TGIS_ShapeType::Arc, TGIS_DimensionType::XYZ)) {
            line->Params().Line.Color = RandomColor();
            line->Params().Line.Width = TGIS_ParamSize::FromInt(-2);
            line->AddPart();
            line->AddPoint3D({whole.XMin, whole.YMin, 0});
            line->AddPoint3D({x, y, 0});
        }
    }
    if (points) {
        if (TGIS_Shape* mark = points->CreateShape(TGIS_ShapeType::Point, TGIS_DimensionType::XYZ)) {
            mark->Params().Marker.Style = TGIS_MarkerStyle::Circle;
            mark->Params().Marker.Size = TGIS_ParamSize::FromInt(-20);
            mark->Params().Marker.Color = RandomColor();
            mark->AddPoint3D({x, y, 0});
        }
    }
}

// ---------------------------------------------------------------------------------

TfrmInfoElement::TfrmInfoElement(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmInfoElement"));
    setWindowTitle(QStringLiteral("図形要素情報"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setReadOnly(true);
        return e;
    };
    editLayerName = edit("editLayerName");
    editLayerCaption = edit("editLayerCaption");
    editUID = edit("editUID");
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    tvCoord = new QTreeWidget(PageControl1);
    tvCoord->setObjectName(QStringLiteral("tvCoord"));
    tvCoord->setHeaderHidden(true);
    tvCoord->setToolTip(QStringLiteral("ダブルクリックで座標位置をハイライトします。"));
    // With this policy Qt builds the context menu from the actions added to the tree, so no menu
    // handler is needed.
    tvCoord->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* mark = new QAction(QStringLiteral("ラインハイライト(&L)"), tvCoord);
    auto* clear = new QAction(QStringLiteral("クリア(&C)"), tvCoord);
    tvCoord->addAction(mark);
    tvCoord->addAction(clear);
    PageControl1->addTab(tvCoord, QStringLiteral("座標"));
    PageControl1->addTab(new QWidget(PageControl1), QStringLiteral("属性"));
    // The index follows the order of the addTab calls above: 0 is the coordinate tab, 1 the
    // attribute tab.
    PageControl1->setTabEnabled(1, false);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("レイヤー名"), editLayerName);
    form->addRow(QStringLiteral("表示名"), editLayerCaption);
    form->addRow(QStringLiteral("UID"), editUID);
    auto* l = new QVBoxLayout(this);
    l->addLayout(form);
    l->addWidget(PageControl1, 1);

    // The slot takes no arguments and works on the tree's current item, which lets the double
    // click and the menu action share it.
    connect(tvCoord, &QTreeWidget::itemDoubleClicked, this, &TfrmInfoElement::tvCoordDblClick);
    connect(mark, &QAction::triggered, this, &TfrmInfoElement::tvCoordDblClick);
    connect(clear, &QAction::triggered, this, &TfrmInfoElement::C1Click);
}

TfrmInfoElement::~TfrmInfoElement() = default;

void TfrmInfoElement::RefreshElementInfo()
{
    const TGIS_Shape* shape = currentShape();
    // Without a shape the fields and the tree keep their previous contents; only the message
    // appears.
    if (!shape || !shape->Layer()) {
        platform::showInfo(kInfoNoShapeMessage);
        return;
    }
    editLayerName->setText(shape->Layer()->Name());
    editLayerCaption->setText(shape->Layer()->Caption());
    editUID->setText(QString::number(shape->Uid()));
    tvCoord->clear();
    // Is3D() of the layer, not of the shape, decides whether the captions carry a Z value.
    for (const TCoordinatePart& part : FillCoordinateTree(*shape, shape->Layer()->Is3D())) {
        auto* node = new QTreeWidgetItem(tvCoord, QStringList{part.caption});
        for (const QString& v : part.vertices)
            new QTreeWidgetItem(node, QStringList{v});
    }
    tvCoord->expandAll();
}

void TfrmInfoElement::tvCoordDblClick()
{
    const QTreeWidgetItem* node = tvCoord->currentItem();
    if (!node || node->text(0).isEmpty())
        return;
    const auto point = VertexCaptionPoint(node->text(0));
    TGIS_ViewerWnd* v = viewer();
    // Checked before the viewer, so a part node gives the message even when there is no viewer.
    if (!point) {
        platform::showInfo(kInfoNoCoordinateMessage);
        return;
    }
    if (!v)
        return;
    AddMarkingShapes(*v, point->X, point->Y);
    v->InvalidateTopmost();
}

void TfrmInfoElement::C1Click()
{
    TGIS_ViewerWnd* v = viewer();
    if (!v)
        return;
    // These are the two layers AddMarkingShapes writes to. Reverting drops whatever else they hold
    // as unsaved changes, not just this form's marks.
    for (const QString& name : {brevant_setting.SYSTEM_GENERAL_BUFFERS, brevant_setting.SYSTEM_GENERAL_POINTS}) {
        TGIS_LayerVector* layer = nullptr;
        EnsureSystemLayer(layer, *v, name);
        if (!layer)
            break;
        layer->RevertShapes();
    }
    v->InvalidateWholeMap();
}

void TfrmInfoElement::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Filled on each showing, so a form that was hidden and is shown again picks up the element
    // that is current by then.
    RefreshElementInfo();
}

void TfrmInfoElement::closeEvent(QCloseEvent* event)
{
    QDialog::closeEvent(event);
    tvCoord->clear();
    // Saved here while the form still exists; once closed, it is deleted.
    savePosition(*this);
    // Released by its delete-on-close attribute.
    if (g_info == this)
        g_info.clear();
}

// ---------------------------------------------------------------------------------

void SetInfoElementHooks(std::function<TGIS_ViewerWnd*()> viewerHook, std::function<QString()> settingsHook)
{
    g_viewer = std::move(viewerHook);
    g_settings = std::move(settingsHook);
}

TfrmInfoElement* frmInfoElement()
{
    return g_info.data();
}

// Flag 1 shows the form and creates it if needed; any other value puts it away. A form that is
// already visible is only raised, as no new show event refills it.
void ShowInfoElementForm(int flag)
{
    if (flag == 1) {
        if (!g_info) {
            IMainWindowLink* main = MainWindowLink();
            g_info = new TfrmInfoElement(main ? main->mainWidget() : nullptr);
            g_info->setAttribute(Qt::WA_DeleteOnClose);
            // Placed before show(), so the form does not appear elsewhere first and then jump.
            loadPosition(*g_info);
        }
        g_info->show();
        g_info->raise();
        return;
    }
    if (!g_info)
        return;
    // Closing a visible form goes through closeEvent, which saves the position and clears g_info,
    // so nothing more may be done with it here.
    if (g_info->isVisible()) {
        g_info->close();
        return;
    }
    // A hidden form is put away by hand with the same steps. deleteLater() has to come before
    // clear(), which drops the only pointer held here.
    savePosition(*g_info);
    g_info->deleteLater();
    g_info.clear();
}
