// Unit KebaCreateFrm.
#include "tools/derive/SlopeHachureFrm.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "tools/ToolForms.h"
#include "tools/ToolRun.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "shared/vrmath.h"
#include "tools/ToolHost.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <optional>

// ---------------------------------------------------------------- the window

TfrmCreateKeba::TfrmCreateKeba(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmCreateKeba"));
    setWindowTitle(QStringLiteral("ケバ発生"));
    // The last argument separates boxes the user may type in from those that only show a value set
    // by the window.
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
    // The widget pointers are taken by reference, so the helper fills the window's members
    // directly and both line groups get the same layout.
    auto lineGroup = [&](const QString& caption, QLineEdit*& layerBox, QLineEdit*& uidBox, QPushButton*& set,
                         const char* layerName, const char* uidName, const char* setName) {
        auto* g = new QGroupBox(caption, this);
        auto* l = new QHBoxLayout(g);
        // Layer and UID name one shape together. Both boxes are read-only, so the user cannot type
        // a UID that belongs to another layer.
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
    // This is the only box the user can type in. Its text goes into the request unparsed.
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
    // The settings are loaded last, because the call receives the whole window and needs every
    // widget to exist.
    LoadCreateKebaSettings(GetIniFileName(), *this);
}

// The inputs are saved on destruction rather than on closing, while the child widgets are still
// alive; the base class deletes them afterwards.
TfrmCreateKeba::~TfrmCreateKeba()
{
    SaveCreateKebaSettings(GetIniFileName(), *this);
}

void TfrmCreateKeba::setLine(QLineEdit* layerBox, QLineEdit* uidBox)
{
    // currentShape is a hook that may be unset, so it is tested before the call. A missing hook
    // and an empty selection are treated alike.
    TGIS_Shape* shape = ToolHost().currentShape ? ToolHost().currentShape() : nullptr;
    if (!shape) {
        // Pressing the set button with nothing selected empties the pair, so no earlier line stays
        // behind unnoticed.
        layerBox->clear();
        uidBox->clear();
        return;
    }
    // Only the layer's display name and the UID are kept, not the shape pointer. The shape may be
    // deleted before the strokes are drawn, and texts cannot dangle.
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
    // Only the two chosen lines are forgotten. The search length and any strokes already drawn
    // stay as they are.
    for (QLineEdit* e : {editLayerNameLine1, editUIDLine1, editLayerNameLine2, editUIDLine2})
        e->clear();
}

// Returns the stroke count of the result, or -1 when there is no viewer, so a caller can tell
// "could not run" from "drew nothing".
int TfrmCreateKeba::bbtnStartClick()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return -1;
    // All five inputs are passed as text, and an unset line goes in as an empty one. This method
    // checks none of them and leaves that to DrawKebaStrokes.
    TKebaRequest r;
    r.Layer1 = editLayerNameLine1->text();
    r.Uid1 = editUIDLine1->text();
    r.Layer2 = editLayerNameLine2->text();
    r.Uid2 = editUIDLine2->text();
    r.SearchLength = editSearchLong->text();
    const TKebaResult result = DrawKebaStrokes(viewer->Map(), r);
    // The map is repainted only after a completed run.
    if (result.Completed)
        viewer->InvalidateWholeMap();
    // Messages go to the status line instead of a box, so trying several search lengths in a row
    // is not interrupted by dialogs.
    for (const QString& text : result.Texts())
        SetStatusMessage(text);
    return result.Strokes;
}

void TfrmCreateKeba::bbtnAddToCurrentlayerClick()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    // Without a viewer there is no layer to write to either, so the user gets the request to
    // choose a target layer.
    if (!viewer) {
        platform::showWarning(QStringLiteral("書き込み先のレイヤーを\r選択してから実行してください"));
        return;
    }
    // The target is whichever layer is current in the legend at the time of the click, not one of
    // the two layers set above.
    const TToolRunResult result = AddKebaToLayer(viewer->Map(), GetCurrentLegendLayerName());
    if (result.Completed)
        viewer->InvalidateWholeMap();
    // Unlike the trial drawing, this step reports its issues through ShowRunIssues, and it does so
    // whether or not the run completed.
    ShowRunIssues(result.Issues);
}

void TfrmCreateKeba::bbtnClearClick()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    // A null layer means there is nothing to clear, and the repaint is skipped too.
    if (TGIS_LayerVector* layer = KebaHachureLayer(viewer->Map())) {
        // The layer object stays in the map and only its content is reverted. Strokes already
        // written to another layer are not touched, as the call acts on this layer alone.
        layer->RevertAll();
        viewer->InvalidateWholeMap();
    }
}
