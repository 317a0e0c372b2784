// Unit createRangePolygonFrm.
#include "tools/derive/RangePolygonFrm.h"

#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "tools/ToolForms.h"
#include "tools/ToolRun.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>


// ---------------------------------------------------------------- the window

TfrmCreateRangePolygon::TfrmCreateRangePolygon(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmCreateRangePolygon"));
    setWindowTitle(QStringLiteral("範囲ボックスポリゴンの作成"));
    auto* group = new QGroupBox(QStringLiteral("範囲の設定"), this);
    auto* gl = new QVBoxLayout(group);
    // The buttons share one parent, which makes them exclusive in Qt: checking one unchecks the
    // others without a QButtonGroup.
    auto radio = [group, gl](const char* name, const QString& caption) {
        auto* r = new QRadioButton(caption, group);
        r->setObjectName(QLatin1String(name));
        gl->addWidget(r);
        return r;
    };
    radiobtnGISExtent = radio("radiobtnGISExtent", QStringLiteral("GISビューエリア全体"));
    radiobtnViewExtent = radio("radiobtnViewExtent", QStringLiteral("画面に表示されている範囲"));
    radiobtnLayerExtent = radio("radiobtnLayerExtent", QStringLiteral("指定のレイヤーの範囲"));
    // This is checked before the toggled signals are connected. The label and the combo box do not
    // exist yet at this point, and updateLayerBox would use them as null pointers.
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
    // Width and height are kept as text and may hold anything. PlanRangePolygons parses them and
    // refuses what is not a positive number.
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

    // A change of choice toggles two buttons, one off and one on, so updateLayerBox runs twice.
    // That does no harm, because it only reads the current state.
    for (QRadioButton* r : {radiobtnGISExtent, radiobtnViewExtent, radiobtnLayerExtent})
        connect(r, &QRadioButton::toggled, this, [this] { updateLayerBox(); });
    connect(bbtnStart, &QPushButton::clicked, this, &TfrmCreateRangePolygon::bbtnStartClick);
    // The first call is made by hand, since the default was checked before the signals were
    // connected.
    updateLayerBox();
}

void TfrmCreateRangePolygon::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The list is rebuilt at every show, so it follows the layers the viewer has at that moment.
    // The earlier choice is lost with it, and without a viewer the list stays empty.
    cmbTargetLayer->clear();
    if (TGIS_ViewerWnd* viewer = MainViewer()) {
        QStringList names;
        ListLayerDisplayNames(names, true, *viewer);
        cmbTargetLayer->addItems(names);
    }
    updateLayerBox();
}

// The layer box is only hidden, not cleared, so its choice is still there when the user comes back
// to the layer option.
void TfrmCreateRangePolygon::updateLayerBox()
{
    const bool on = radiobtnLayerExtent->isChecked();
    LabelTargetLayer->setVisible(on);
    cmbTargetLayer->setVisible(on);
}

TRangePolygonRequest TfrmCreateRangePolygon::Request() const
{
    TRangePolygonRequest r;
    // The whole map is the result when neither of the other two buttons is checked.
    r.Kind = radiobtnLayerExtent->isChecked() ? TRangeExtentKind::Layer
             : radiobtnViewExtent->isChecked() ? TRangeExtentKind::Visible
                                               : TRangeExtentKind::WholeMap;
    // The text is filled in for every kind, but the plan reads it only for
    // TRangeExtentKind::Layer.
    r.LayerText = cmbTargetLayer->currentText();
    r.Width = editWidth->text();
    r.Height = editHeight->text();
    r.OutputLayerName = editOutputLayerName->text();
    return r;
}

void TfrmCreateRangePolygon::bbtnStartClick()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    const TRangePolygonRequest request = Request();
    // The plan changes nothing on the map, so a refusal or a "no" to the question below leaves it
    // untouched.
    const TRangeGrid grid = PlanRangePolygons(viewer->Map(), request, viewer->VisibleExtent());
    // The issues are shown before the Completed test, otherwise a refused plan would end without
    // telling the user why.
    ShowRunIssues(grid.Issues);
    if (!grid.Completed)
        return;
    // An empty question means that none is needed. A grid of 1000 by 1000 cells goes straight on,
    // while 1001 by 1000 is asked about.
    const QString question = RangeGridQuestion(grid);
    if (!question.isEmpty() && !platform::askYesNo(question, false))
        return;
    // The grid comes in under the update lock, painted once at the end.
    viewer->Lock();
    // Creation gets the same request and grid that were checked and confirmed above, so later
    // edits in the window cannot change them.
    CreateRangePolygons(viewer->Map(), request, grid);
    // Each Lock needs this Unlock, so no early return may be put between the two.
    viewer->Unlock();
    viewer->InvalidateWholeMap();
}
