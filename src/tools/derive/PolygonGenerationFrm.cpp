// Unit polCreateFrm.
#include "tools/derive/PolygonGenerationFrm.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "platform/TextCodec.h"
#include "platform/widgets/TColorBox.h"
#include "shared/MainWindowLink.h"
#include "shared/ShellOpenBox.h"
#include "shared/brevantLib.h"
#include "shared/core/vrlib.h"
#include "shared/env.h"
#include "tools/ToolForms.h"
#include "tools/ToolReport.h"
#include "tools/ToolFeedback.h"
#include "tools/ToolRun.h"
#include "tools/ToolWindow.h"
#include "tools/derive/PolygonGeneration.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

#include <unistd.h>

namespace {

// An invalid colour keeps the fallback. Request() passes in the request's own default, so a colour
// box without a valid choice still gives 0,128,0 for the fill and 0,0,128 for the outline.
TGIS_Color fromQColor(const QColor& c, TGIS_Color fallback)
{
    return c.isValid() ? GisColorFromRGB(c.red(), c.green(), c.blue()) : fallback;
}

// The run's status texts in the status bar and its count in the bar (an empty
// bar at each new step), pending paints run.
class PolygonFeedback : public TToolBarFeedback {
public:
    // The bar goes to the base class as a pointer and is also kept here as a reference, so the bar
    // and the label must both outlive this object. bbtnStartClick meets this by making it a local
    // over the window's own child widgets.
    PolygonFeedback(QProgressBar& bar, QLabel& status) : TToolBarFeedback(&bar), m_bar(bar), m_status(status) {}

protected:
    void OnBeginStage(const QString& text) override
    {
        m_status.setText(text);
        // The maximum must be above 0: Qt draws a bar whose range is 0 to 0 as a moving busy
        // indicator, not as an empty bar.
        m_bar.setMaximum(1);
        m_bar.setValue(0);
        // The run blocks the UI thread, so without this call the new text would not be painted
        // until the run ends. Leaving user input out keeps clicks and keys queued, so no button
        // handler can start in the middle of a stage.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

private:
    QProgressBar& m_bar;
    QLabel& m_status;
};

} // namespace

// ---------------------------------------------------------------- the window

TfrmCreatePolygon::TfrmCreatePolygon(QWidget* parent) : QDialog(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmCreatePolygon"));
    setWindowTitle(QStringLiteral("ポリゴンを発生"));

    auto* layers = new QGroupBox(QStringLiteral("発生に使うレイヤーを選択"), this);
    auto* ll = new QVBoxLayout(layers);
    tvLayer = new QTreeWidget(layers);
    tvLayer->setObjectName(QStringLiteral("tvLayer"));
    tvLayer->setHeaderHidden(true);
    // This stops the user from renaming entries in place. The check boxes still react to clicks,
    // because they do not depend on the edit triggers.
    tvLayer->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ll->addWidget(tvLayer, 1);
    auto* checks = new QHBoxLayout;
    bbtnCheckOnAll = new QPushButton(QStringLiteral("全てチェックオン"), layers);
    bbtnCheckOnAll->setObjectName(QStringLiteral("bbtnCheckOnAll"));
    bbtnCheckOffAll = new QPushButton(QStringLiteral("全てチェックオフ"), layers);
    bbtnCheckOffAll->setObjectName(QStringLiteral("bbtnCheckOffAll"));
    checks->addWidget(bbtnCheckOnAll);
    checks->addWidget(bbtnCheckOffAll);
    ll->addLayout(checks);

    ckRemoveDoublePoints = new QCheckBox(QStringLiteral("重複点を自動で省く"), this);
    ckRemoveDoublePoints->setObjectName(QStringLiteral("ckRemoveDoublePoints"));
    ckRemoveDoublePoints->setChecked(true);
    ckRemoveDoubleLines = new QCheckBox(QStringLiteral("重複ライン構成を自動で省く"), this);
    ckRemoveDoubleLines->setObjectName(QStringLiteral("ckRemoveDoubleLines"));
    ckRemoveDoubleLines->setChecked(true);

    auto* form = new QFormLayout;
    auto edit = [this](const char* name, const QString& text) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    editOutLayerName = edit("editOutLayerName", QStringLiteral("_polygons"));
    colorboxIn = new TColorBox(this);
    colorboxIn->setObjectName(QStringLiteral("colorboxIn"));
    colorboxIn->setSelected(QColor(0, 128, 0));
    colorboxOut = new TColorBox(this);
    colorboxOut->setObjectName(QStringLiteral("colorboxOut"));
    colorboxOut->setSelected(QColor(0, 0, 128));
    // The index of the chosen entry, not its text, goes into the request and is later cast to
    // TGIS_BrushStyle. The order of the entries therefore has to follow the brush style numbers.
    cmbPattern = MakeAreaPatternCombo(this);
    editLineWidth = edit("editLineWidth", QStringLiteral("SIZE:1pt"));
    editTransparency = edit("editTransparency", QStringLiteral("50"));
    form->addRow(QStringLiteral("出力レイヤー名"), editOutLayerName);
    form->addRow(QStringLiteral("内面色"), colorboxIn);
    form->addRow(QStringLiteral("外形色"), colorboxOut);
    form->addRow(QStringLiteral("パターン"), cmbPattern);
    form->addRow(QStringLiteral("線幅"), editLineWidth);
    auto* transRow = new QHBoxLayout;
    transRow->addWidget(editTransparency);
    transRow->addWidget(new QLabel(QStringLiteral("(少ない程薄い)"), this));
    form->addRow(QStringLiteral("透明度"), transRow);

    bbtnStart = new QPushButton(QStringLiteral("実行"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 0);
    ProgressBar1->setValue(0);
    // The range ends as 0 to 1 with value 0, which shows an empty idle bar until the first run.
    ProgressBar1->setMaximum(1);
    StatusBar1 = new QLabel(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));

    auto* top = new QVBoxLayout(this);
    top->addWidget(layers, 1);
    top->addWidget(ckRemoveDoublePoints);
    top->addWidget(ckRemoveDoubleLines);
    top->addLayout(form);
    top->addWidget(bbtnStart);
    top->addWidget(ProgressBar1);
    top->addWidget(StatusBar1);

    connect(bbtnStart, &QPushButton::clicked, this, &TfrmCreatePolygon::bbtnStartClick);
    connect(bbtnCheckOnAll, &QPushButton::clicked, this, &TfrmCreatePolygon::bbtnCheckOnAllClick);
    connect(bbtnCheckOffAll, &QPushButton::clicked, this, &TfrmCreatePolygon::bbtnCheckOffAllClick);

    // Loading is handed the whole window, so it comes after every widget exists and has its
    // default. A widget created below this line would still be a null pointer during the load.
    LoadCreatePolygonSettings(GetIniFileName(), *this);
}

// Saving happens when the window is destroyed, not when it is closed. The child widgets can still
// be read here, because the QWidget base destructor deletes them only after this body has run.
TfrmCreatePolygon::~TfrmCreatePolygon()
{
    SaveCreatePolygonSettings(GetIniFileName(), *this);
}

void TfrmCreatePolygon::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The tree is filled on the first show only, so the user's ticks survive hiding and showing
    // the window again. m_layers and the tree items are filled together and must stay matched,
    // since Request() looks up each ticked item in m_layers.
    if (m_filled)
        return;
    m_filled = true;
    if (TGIS_ViewerWnd* viewer = MainViewer())
        FillLayerTree(m_layers, *tvLayer, *viewer);
}

void TfrmCreatePolygon::closeEvent(QCloseEvent* event)
{
    // The run works on this thread and holds references to the bar and the label, while its event
    // pumping can still deliver a close request. Ignoring the event keeps the window up until
    // bbtnStartClick has its result.
    if (m_running) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TfrmCreatePolygon::setAllChecked(bool on)
{
    // The iterator visits nested items as well as top-level ones, so one click reaches the whole
    // tree.
    for (QTreeWidgetItemIterator it(tvLayer); *it; ++it)
        (*it)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
}

TCreatePolygonRequest TfrmCreatePolygon::Request() const
{
    TCreatePolygonRequest r;
    // Walking the tree from top to bottom fixes the order in which the layers are later read. A
    // ticked item without an entry in m_layers adds no name.
    for (QTreeWidgetItemIterator it(tvLayer); *it; ++it)
        if ((*it)->checkState(0) == Qt::Checked)
            if (const TLayerTreeEntry* e = LayerTreeEntry(m_layers, *it))
                r.LayerNames << e->LayerName;
    r.RemoveDoublePoints = ckRemoveDoublePoints->isChecked();
    r.RemoveDoubleLines = ckRemoveDoubleLines->isChecked();
    r.OutLayerName = editOutLayerName->text();
    // The right-hand side reads the default already held in r before the assignment replaces it,
    // so the defaults stay in one place, the request struct.
    r.FillColor = fromQColor(colorboxIn->selected(), r.FillColor);
    r.OutlineColor = fromQColor(colorboxOut->selected(), r.OutlineColor);
    // A combo box without a selection gives -1 here. styleNewLayer turns anything outside 0 to 7
    // into 0, so the value is passed on unchecked.
    r.Pattern = cmbPattern->currentIndex();
    // Width and transparency travel as typed. styleNewLayer parses them and falls back to its
    // defaults, so a bad text does not stop the run.
    r.LineWidth = editLineWidth->text();
    r.Transparency = editTransparency->text();
    return r;
}

void TfrmCreatePolygon::bbtnStartClick()
{
    // The method is public and can be called without the button, so disabling the button alone
    // would not keep a second run out.
    if (m_running)
        return;
    // The run works from this copy of the inputs, so the checks below and the run itself see the
    // same values.
    const TCreatePolygonRequest request = Request();
    if (request.OutLayerName.isEmpty()) {
        platform::showInfo(QStringLiteral("出力レイヤー名を指定してください"));
        return;
    }
    if (request.LayerNames.isEmpty()) {
        platform::showInfo(QStringLiteral("対象のレイヤーを指定してください"));
        return;
    }
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;

    // The clock starts after the checks, so time spent on a message box about missing input is not
    // counted.
    QElapsedTimer clock;
    clock.start();
    // The flag has to be set before the first stage begins, because that stage already pumps
    // events and closeEvent relies on the flag.
    m_running = true;
    bbtnStart->setEnabled(false);
    PolygonFeedback feedback(*ProgressBar1, *StatusBar1);
    const TCreatePolygonResult result = CreatePolygonsFromLines(viewer->Map(), request, feedback);
    // The map is repainted after a failed run too, since the output layer may have been created
    // before the tracing failed.
    viewer->InvalidateWholeMap();
    m_running = false;
    bbtnStart->setEnabled(true);
    // The bar and the text are reset first, so that the text of the last stage does not stay
    // behind the failure message.
    if (!result.Completed) {
        ProgressBar1->setValue(0);
        StatusBar1->clear();
        ShowRunIssues(result.Issues);
        return;
    }
    // A finished run shows a full bar beside its done text.
    ProgressBar1->setValue(ProgressBar1->maximum());
    StatusBar1->setText(PolygonDoneText(clock.elapsed()));
    // Warnings are the lines about the source data and do not make a run fail; Issues hold the
    // reason for a failure. A completed run can therefore still have lines to write to the file.
    if (result.Warnings.isEmpty()) {
        platform::showInfo(QStringLiteral("処理完了."));
        return;
    }
    const QString path = PolygonWarningFilePath();
    // The offer to open the file comes only after a successful write, so the user is not led to a
    // missing or older file.
    if (!WritePolygonWarnings(path, result.Warnings)) {
        platform::showWarning(QStringLiteral("ファイルを書き込めませんでした：%1").arg(path));
        return;
    }
    if (platform::askYesNo(QStringLiteral("%1 件のワーニングエラーがあります\r確認しますか？").arg(result.Warnings.size()),
                           false))
        ShellOpenOrReport(path);
}
