// Unit CreateTriangleFrm.
#include "tools/analysis/SurfaceFrm.h"

#include "kernel/GisLayerSurface.h"
#include "kernel/GisParams.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "tools/ToolForms.h"
#include "tools/ToolRun.h"
#include "tools/ToolWindow.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// ---------------------------------------------------------------- the window

TfrmCreateTriangle::TfrmCreateTriangle(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmCreateTriangle"));
    setWindowTitle(QStringLiteral("サーフェスの発生"));
    auto* group = new QGroupBox(QStringLiteral("処理タイプ"), this);
    auto* gl = new QGridLayout(group);
    radioVoronoi = new QRadioButton(QStringLiteral("ボロノイ"), group);
    radioVoronoi->setObjectName(QStringLiteral("radioVoronoi"));
    radioDelaunay = new QRadioButton(QStringLiteral("ドロネー(TIN)"), group);
    radioDelaunay->setObjectName(QStringLiteral("radioDelaunay"));
    // The two buttons exclude each other and one is checked from the start, so bbtnStartClick
    // needs to ask only radioDelaunay.
    radioVoronoi->setChecked(true);
    radiogrpShoriType = new QButtonGroup(this);
    radiogrpShoriType->addButton(radioVoronoi, 0);
    radiogrpShoriType->addButton(radioDelaunay, 1);
    gl->addWidget(radioVoronoi, 0, 0);
    gl->addWidget(radioDelaunay, 0, 1);
    // Made without a parent; top->addLayout below takes ownership of it.
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("出力レイヤー名"), this));
    editOutLayerName = new QLineEdit(QStringLiteral("Triangle"), this);
    editOutLayerName->setObjectName(QStringLiteral("editOutLayerName"));
    nameRow->addWidget(editOutLayerName);
    bbtnStart = new QPushButton(QStringLiteral("実行"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    nameRow->addWidget(bbtnStart);
    StatusBar1 = new QLabel(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    auto* top = new QVBoxLayout(this);
    top->addWidget(group);
    top->addLayout(nameRow);
    top->addWidget(StatusBar1);
    FixToolWindowSize(*this, 314, 141);
    connect(bbtnStart, &QPushButton::clicked, this, &TfrmCreateTriangle::bbtnStartClick);
}

// Takes its input at the moment of the click: the source is the layer then current in the legend,
// so the window can stay open while the user picks another. Both names are checked before any work
// starts, and each refusal leaves the map untouched.
void TfrmCreateTriangle::bbtnStartClick()
{
    const QString source = GetCurrentLegendLayerName();
    if (source.isEmpty()) {
        platform::showWarning(QStringLiteral("対象のレイヤーを選択してください"));
        return;
    }
    // A name of blanks alone counts as empty.
    const QString out = editOutLayerName->text().trimmed();
    if (out.isEmpty()) {
        platform::showWarning(QStringLiteral("出力レイヤー名を指定してください"));
        return;
    }
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    StatusBar1->setText(QStringLiteral("処理を開始しました..."));
    // The run below blocks the UI thread, so the status text would not be painted without this
    // call. User input is held back, or a second click on the button could start another run
    // inside this one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The maximum comes before the minimum; both are doubles, so the compiler would not notice a
    // swap.
    const TSurfaceResult r = CreateSurfaceLayer(viewer->Map(), source, out, radioDelaunay->isChecked(),
                                                kSurfaceAreaMaximum, kSurfaceAreaMinimum);
    // CreateSurfaceLayer does not repaint. This is done after a refusal too, where the map is
    // unchanged.
    viewer->InvalidateWholeMap();
    StatusBar1->clear();
    // Shows the closing message as well as warnings; a source that is not a vector layer brings
    // neither.
    ShowRunIssues(r.Issues);
}
