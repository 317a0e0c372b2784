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
#include "tools/ToolFeedback.h"
#include "tools/ToolForms.h"
#include "tools/ToolRun.h"
#include "tools/derive/PolygonGenerationFrm.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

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
    // The percentage shows only while the run goes on: back at 0 after it,
    // "0%" would say the run did nothing.
    ProgressBar1->setTextVisible(false);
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

    // Keeps the field list in step with the chosen layer, whether the user or a refill of the
    // layer list changed it. Without a viewer the fields stay as they were.
    connect(cmbTargetLayer, &QComboBox::currentTextChanged, this, [this](const QString& name) {
        if (TGIS_ViewerWnd* viewer = MainViewer())
            FillComboWithFields(*cmbField, *viewer, name);
    });
    connect(bbtnStart, &QPushButton::clicked, this, &TfrmCentroid::bbtnStartClick);
    // Comes last because the loader works on the finished widgets, and a change it makes to the
    // layer box then reaches the handler connected above.
    LoadCentroidSettings(GetIniFileName(), *this);
}

TfrmCentroid::~TfrmCentroid()
{
    // The settings are written when the window is destroyed, not when it is merely hidden. The
    // child widgets can still be read here, since the QObject base destructor deletes them after
    // this body.
    SaveCentroidSettings(GetIniFileName(), *this);
}

void TfrmCentroid::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (TGIS_ViewerWnd* viewer = MainViewer()) {
        // The layers may have changed while the window was hidden, so the choice is remembered by
        // name and not by index. With A and B listed, B has index 1; if the new list is A, C, B,
        // findText returns 2 and B stays selected.
        const QString keep = cmbTargetLayer->currentText();
        FillComboWithVectorLayers(*cmbTargetLayer, *viewer, QString(), TVectorLayerUse::Read);
        const int i = cmbTargetLayer->findText(keep);
        // A layer that has gone gives -1, and the selection stays as the refill left it.
        if (i >= 0)
            cmbTargetLayer->setCurrentIndex(i);
    }
}

// Copies the widgets' state into a plain value, so the run works from this snapshot and not from
// the widgets. The texts are passed on as typed, without checking the query or the size.
TCentroidRequest TfrmCentroid::Request() const
{
    TCentroidRequest r;
    r.LayerName = cmbTargetLayer->currentText();
    r.Query = editQuery->text();
    r.FieldName = cmbField->currentText();
    r.OutLayerName = editOutLayerName->text();
    const QColor c = colorboxPoint->selected();
    // With no valid colour selected, the request keeps its own default point colour.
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
    // Both layer names are required. When both are empty the target layer is asked for first, and
    // the output name at the next click.
    if (request.LayerName.isEmpty() || request.OutLayerName.isEmpty()) {
        platform::showInfo(request.LayerName.isEmpty() ? QStringLiteral("対象レイヤー名を設定してください")
                                                       : QStringLiteral("出力レイヤー名を設定してください"));
        return;
    }
    // Started after the checks, so the time reported at the end covers the run and not the wait in
    // a message box.
    QElapsedTimer clock;
    clock.start();
    StatusBar1->setText(QStringLiteral("重心を発生しています..."));
    // Stays disabled until CreateCentroids has returned, so a click cannot start a second run
    // inside this one.
    bbtnStart->setEnabled(false);
    TToolBarFeedback feedback(ProgressBar1);
    ProgressBar1->setTextVisible(true);
    const TCentroidResult result = CreateCentroids(viewer->Map(), request, feedback);
    // The redraw and the resetting of the button and bar come before the result is examined, so a
    // run that did not complete leaves the window ready for another start too.
    viewer->InvalidateWholeMap();
    bbtnStart->setEnabled(true);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    if (!result.Completed) {
        // Removes the working message, which would otherwise remain after the run has stopped.
        StatusBar1->clear();
        ShowRunIssues(result.Issues);
        return;
    }
    // elapsed() gives milliseconds since the clock was started, including the map invalidation
    // above.
    StatusBar1->setText(PolygonDoneText(clock.elapsed()));
}
