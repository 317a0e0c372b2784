/*
 * Feeds a second, small viewer with a project and lays a frame of the main view over it, or shows
 * a text note in its place while it holds nothing. The settings window is read once into
 * TMinimapOptions, and the later steps work from that copy. OpenMinimap picks the file, opens it,
 * then adds the coloured layers and after them the shapes, which look those layers up by name. The
 * note side is tied to the panel: it switches between label and viewer when the panel shows or
 * RefreshMinimapNote is called.
 */
#include "app/MainMinimap.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/SettingsFrm.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"

#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>

namespace {

const QString kFrameLayer = QStringLiteral("forminimap");

// The viewer takes ownership through Add; the returned pointer is for use, not for deleting. The
// cast relies on Add handing back the layer it was given.
TGIS_LayerVector* addLayer(TGIS_ViewerWnd& viewer, const QString& name)
{
    auto layer = std::make_unique<TGIS_LayerVector>();
    layer->SetName(name);
    layer->SetHideFromLegend(true);
    layer->SetCS(viewer.CS());
    return static_cast<TGIS_LayerVector*>(viewer.Add(std::move(layer)));
}

} // namespace

TMinimapOptions MinimapOptions()
{
    TMinimapOptions o;
    const TfrmSettings* f = frmSettings;
    // Without the window the struct's own defaults stand. Each control is also tested by itself,
    // so a missing one leaves just its own default in place.
    if (!f)
        return o;
    if (f->radiogrpMinimapProject)
        o.projectChoice = f->radiogrpMinimapProject->itemIndex();
    if (f->editMinimapProject)
        o.projectFile = f->editMinimapProject->text();
    if (f->editMinimapAreaColor)
        o.colorText = f->editMinimapAreaColor->text();
    if (f->editMinimapAreaTransparent)
        o.transparencyText = f->editMinimapAreaTransparent->text();
    return o;
}

QString MinimapProjectFile(const TMinimapOptions& options, const QString& mainProject)
{
    // A choice other than 1 falls back to the main project, whose path may be empty.
    return options.projectChoice == 1 ? options.projectFile : mainProject;
}

TGIS_Color MinimapAreaColor(const QString& text)
{
    // Text that RGBTextToColor turns down gives the same blue as the default text "0:128:255".
    return RGBTextToColor(text).value_or(GisColorFromRGB(0, 128, 255));
}

int MinimapTransparency(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    // " 45 " gives 45 after trimming; "45%" or an empty text fails to convert and gives 30.
    return ok ? v : 30;
}

void CreateMinimapLayers(TGIS_ViewerWnd& minimap, const TMinimapOptions& options)
{
    const TGIS_Color color = MinimapAreaColor(options.colorText);
    const int transparency = MinimapTransparency(options.transparencyText);
    TGIS_LayerVector* buffers = addLayer(minimap, brevant_setting.SYSTEM_GENERAL_BUFFERS);
    buffers->Params().Area.Color = color;
    buffers->Params().Area.OutlineColor = color;
    buffers->SetTransparency(transparency);
    TGIS_LayerVector* points = addLayer(minimap, brevant_setting.SYSTEM_GENERAL_POINTS);
    points->Params().Area.Color = color;
    points->SetTransparency(transparency);
}

TMinimapShapes CreateMinimapShapes(TGIS_ViewerWnd& minimap)
{
    TMinimapShapes shapes;
    auto* buffers = dynamic_cast<TGIS_LayerVector*>(minimap.Get(brevant_setting.SYSTEM_GENERAL_BUFFERS));
    auto* points = dynamic_cast<TGIS_LayerVector*>(minimap.Get(brevant_setting.SYSTEM_GENERAL_POINTS));
    // A missing layer, or one of another type, ends here with both pointers null, before a shape
    // is created or the extent is touched.
    if (!buffers || !points)
        return shapes;
    shapes.frame = buffers->CreateShape(TGIS_ShapeType::Polygon);
    TGIS_LayerVector* frame = addLayer(minimap, kFrameLayer);
    frame->Params().Line.Color = GisColorFromRGB(128, 0, 0);
    frame->Params().Line.Width = TGIS_ParamSize::FromInt(-2);
    shapes.line = points->CreateShape(TGIS_ShapeType::Arc);
    frame->SetCachedPaint(false);
    // The order matters: Extent() must be read after the zoom to the full extent, or the minimap
    // would be restricted to whatever part was in view before.
    minimap.FullExtent();
    minimap.SetRestrictedExtent(minimap.Extent());
    buffers->SetExtent(minimap.Extent());
    return shapes;
}

TMinimapShapes OpenMinimap(TGIS_ViewerWnd& minimap, const TMinimapOptions& options, const QString& mainProject,
                           QString* error)
{
    const QString file = MinimapProjectFile(options, mainProject);
    // No path, a missing file or a folder returns empty shapes and leaves error untouched, so
    // MinimapEmptyNote can tell this from a failed open.
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return {};
    QString why;
    // A minimap project that cannot be read leaves the minimap empty; the main
    // view works without it.
    if (!minimap.Open(file, &why)) {
        // The text is never left empty after a failed open, because MinimapEmptyNote reads an
        // empty openError as no failure.
        if (error)
            *error = why.isEmpty() ? QStringLiteral("読み込めない形式です") : why;
        return {};
    }
    CreateMinimapLayers(minimap, options);
    return CreateMinimapShapes(minimap);
}

QString MinimapEmptyNote(const TMinimapOptions& options, const QString& mainProject, const QString& openError)
{
    const QString file = MinimapProjectFile(options, mainProject);
    // A failed open is reported ahead of the other cases. The two-argument arg fills both places
    // in one pass, so a "%2" inside a file name stays as it is.
    if (!openError.isEmpty() && !file.isEmpty())
        return QStringLiteral("ミニマップのファイル %1 を開けませんでした（%2）。").arg(QFileInfo(file).fileName(), openError);
    if (options.projectChoice == 1) {
        if (file.isEmpty())
            return QStringLiteral("ミニマップのファイルがありません。オプション「その他」の"
                                  "「ミニマッププロジェクトファイル名」を指定してください。");
        return QStringLiteral("ミニマップのファイル %1 がありません。オプション「その他」の"
                              "「ミニマッププロジェクトファイル名」を確かめてください。")
            .arg(QFileInfo(file).fileName());
    }
    return QStringLiteral("ミニマップは保存したプロジェクトを表示します。プロジェクトを保存するか、オプション「その他」の"
                          "「ミニマップのプロジェクトファイル」で「別のファイル」を指定してください。");
}

namespace {

const QString kNoteName = QStringLiteral("lblMinimapNote");
// RefreshMinimapNote finds the filter object by this name and casts it without a check, so no
// other direct child of the panel may carry it.
const QString kNoteFilterName = QStringLiteral("MinimapNote");

// Shows the note or the viewer in the panel, whichever has something to show.
class MinimapNote : public QObject {
public:
    // The panel is parent of both this object and the label, so they go when it goes. The viewer
    // is held by QPointer since it may be destroyed earlier.
    MinimapNote(QWidget& panel, TGIS_ViewerWnd& minimap, std::function<QString()> note)
        : QObject(&panel), m_minimap(&minimap), m_note(std::move(note))
    {
        setObjectName(kNoteFilterName);
        m_label = new QLabel(&panel);
        m_label->setObjectName(kNoteName);
        m_label->setWordWrap(true);
        m_label->setAlignment(Qt::AlignCenter);
        m_label->setMargin(4);
        // A long file name wraps or is cut; it never widens the side panel.
        m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        m_label->hide();
        if (QLayout* l = panel.layout())
            l->addWidget(m_label);
        panel.installEventFilter(this);
    }

    // viewer: the viewer shown whatever it holds (it is about to open a project).
    void refresh(bool viewer = false)
    {
        if (!m_minimap)
            return;
        const bool note = !viewer && m_minimap->IsEmpty();
        // The text is asked for anew at each refresh, so it follows the current options and the
        // last open error its callback sees.
        if (note && m_note)
            m_label->setText(m_note());
        m_label->setVisible(note);
        m_minimap->setVisible(!note);
        // The layout is applied now rather than at the next event, so a viewer just made visible
        // has its size before a project is fitted into it.
        if (QLayout* l = parent() ? static_cast<QWidget*>(parent())->layout() : nullptr)
            l->activate();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched == parent())
            refresh();
        // False lets the panel go on handling its own show event.
        return false;
    }

private:
    QPointer<TGIS_ViewerWnd> m_minimap;
    std::function<QString()> m_note;
    QLabel* m_label = nullptr;
};

} // namespace

void InstallMinimapNote(QWidget& panel, TGIS_ViewerWnd& minimap, std::function<QString()> note)
{
    new MinimapNote(panel, minimap, std::move(note));
}

void RefreshMinimapNote(QWidget& panel, bool viewer)
{
    // Does nothing for a panel on which InstallMinimapNote was not called.
    if (QObject* note = panel.findChild<QObject*>(kNoteFilterName, Qt::FindDirectChildrenOnly))
        static_cast<MinimapNote*>(note)->refresh(viewer);
}
