
/*
 * Lets the user choose a line layer, a key field and two keys, runs the route search and shows its
 * outcome. Each time the window is shown the layer box is refilled from the main viewer, and a
 * change of layer refills the field box. A click on the start button packs the inputs into a
 * TShortPathRequest, hands it to RunShortPath and then reads the result flags in the order in
 * which the search sets them. The route itself stays in a map layer, from which SumRouteLength
 * takes the length for the label.
 */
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
#include "tools/ToolForms.h"
#include "tools/ToolRun.h"
#include "tools/ToolWindow.h"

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
    FixToolWindowSize(*this, 347, 272);

    connect(cmbLineLayer, &QComboBox::currentTextChanged, this, [this] { fillFields(); });
    connect(radiobtn2PointSearch, &QRadioButton::toggled, this, [this](bool on) {
        if (!on)
            return;
        platform::showInfo(QStringLiteral("開発中"));
        radiobtnKeySearch->setChecked(true);
    });
    connect(bbtnStart, &QPushButton::clicked, this, &TfrmShortPath::bbtnStartClick);
}

// Layers can come and go while the window is hidden, so the list is read anew at every show. Qt
// also sends this event when a minimized window is restored; FillLayers puts the selection back,
// so the user's choice survives.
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
    // The choice is remembered by name, since an index could mean another layer after the refill.
    // If the name is gone, the selection left by the refill stands.
    const QString keep = cmbLineLayer->currentText();
    {
        // Without the blocker, the refill could fire currentTextChanged and run fillFields for
        // passing selections. It is called once below instead, with the final layer.
        const QSignalBlocker block(cmbLineLayer);
        FillComboWithVectorLayers(*cmbLineLayer, *viewer, QString::fromLatin1(kRouteLayerName),
                                  TVectorLayerUse::Read);
        if (const int i = cmbLineLayer->findText(keep); i >= 0)
            cmbLineLayer->setCurrentIndex(i);
    }
    fillFields();
}

// Runs on every layer change. A field name that the new layer also has stays selected, so
// switching between layers of like structure keeps the key field.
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

// Texts go out as typed; RunShortPath does the checking, so a bad offset comes back as a warning.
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
    const TShortPathResult r = RunShortPath(viewer->Map(), request);
    // Drawn is also true when both keys were found but no route joins them; the end points are
    // drawn even then.
    if (r.Drawn && request.FitDisplay) {
        viewer->Lock();
        viewer->SetVisibleExtent(r.Route->Extent());
        // SetVisibleExtent makes the route fill the window; the factor 0.7 then leaves a margin, a
        // zoom of 2.0 becoming 1.4. Lock and Unlock bracket both changes so that they count as
        // one.
        viewer->SetZoom(viewer->Zoom() * 0.7);
        viewer->Unlock();
    } else if (r.Drawn) {
        viewer->InvalidateWholeMap();
    }
    if (!r.Completed) {
        ShowRunIssues(r.Issues);
        return;
    }
    // Both marks are cleared before either is set, so a red end key from the last run does not
    // linger when this time the start key is missing. In that case the end was not looked up and
    // stays plain.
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
    // The length comes from the shapes in the route layer, not from the result, so RunShortPath
    // must have drawn first. Three decimals are shown: 1234.5 reads 1234.500m.
    lblMessage->setText(FormatFixed(SumRouteLength(viewer->Map(), QString::fromLatin1(kRouteLayerName)), 3) +
                        QStringLiteral("m"));
}
