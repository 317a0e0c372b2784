// Unit computeDistanceFrm.
#include "tools/derive/NearestDistanceFrm.h"

#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisFeedback.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisMeasure.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/env.h"
#include "shared/progressFrm.h"
#include "tools/ToolForms.h"
#include "tools/ToolRun.h"
#include "tools/overlay/ClipFrm.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

// The base shapes met so far of the last UID in the progress window titled
// "しばらくお待ちください", shown at the first report (a refused run shows none).
class DistanceFeedback : public TGIS_Feedback {
public:
    // The window opens on the first call and is only updated after that. The text shows the full
    // 64-bit counts, while the two bar values are ints and so are capped at INT_MAX.
    void Progress(qint64 done, qint64 total) override
    {
        if (!m_shown) {
            ShowProgress(QStringLiteral("しばらくお待ちください"), QString());
            PlaceProgressForm();
            m_shown = true;
        }
        UpdateProgress(std::nullopt, QStringLiteral("%1/%2").arg(done).arg(total), int(std::min<qint64>(done, INT_MAX)),
                       int(std::min<qint64>(total, INT_MAX)));
    }
    // Closes the window only if a report opened it, so a run refused before its first report
    // leaves the progress display alone.
    ~DistanceFeedback() override
    {
        if (m_shown)
            CloseProgress();
    }

private:
    bool m_shown = false;
};

} // namespace

// ---------------------------------------------------------------- the window

TfrmComputeDistance::TfrmComputeDistance(QWidget* parent) : QDialog(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmComputeDistance"));
    setWindowTitle(QStringLiteral("総当たり最短距離計測図形作成"));
    // Each combo is a child of the dialog, which therefore deletes it, and carries its member's
    // name as object name.
    auto combo = [this](const char* name) {
        auto* c = new QComboBox(this);
        c->setObjectName(QLatin1String(name));
        return c;
    };
    cmbBasicLayerName = combo("cmbBasicLayerName");
    cmbReferenceLayerName = combo("cmbReferenceLayerName");
    cmbAddFieldNameToReference = combo("cmbAddFieldNameToReference");
    editBasicLayerQuery = new QLineEdit(this);
    editBasicLayerQuery->setObjectName(QStringLiteral("editBasicLayerQuery"));
    editResultLayerFname = new QLineEdit(this);
    editResultLayerFname->setObjectName(QStringLiteral("editResultLayerFname"));
    bbtnSaveFname = new QPushButton(QStringLiteral("保存先"), this);
    bbtnSaveFname->setObjectName(QStringLiteral("bbtnSaveFname"));
    bbtnStart = new QPushButton(QStringLiteral("実行"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    StatusBar1 = new QLabel(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("基準側"), cmbBasicLayerName);
    form->addRow(QStringLiteral("クエリ"), editBasicLayerQuery);
    form->addRow(QStringLiteral("追加フィールド"), cmbAddFieldNameToReference);
    form->addRow(QStringLiteral("参照される側"), cmbReferenceLayerName);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(editResultLayerFname, 1);
    fileRow->addWidget(bbtnSaveFname);
    form->addRow(fileRow);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addWidget(bbtnStart);
    top->addWidget(StatusBar1);

    // Keeps the field list in step with the base layer. It is connected before showEvent fills the
    // combos, so a change of text made there refills the fields as well.
    connect(cmbBasicLayerName, &QComboBox::currentTextChanged, this, [this](const QString& name) {
        if (TGIS_ViewerWnd* viewer = MainViewer())
            FillComboWithFields(*cmbAddFieldNameToReference, *viewer, name);
    });
    // Cancelling leaves the typed path as it was. A name entered without a suffix gets ".sqlite".
    connect(bbtnSaveFname, &QPushButton::clicked, this, [this] {
        QFileDialog dlg(this, QStringLiteral("保存先のレイヤーファイル名を指定"), editResultLayerFname->text(),
                        QStringLiteral("SQLiteファイル名(*.sqlite);;全てのファイル(*.*)"));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setDefaultSuffix(QStringLiteral("sqlite"));
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
            editResultLayerFname->setText(dlg.selectedFiles().front());
    });
    connect(bbtnStart, &QPushButton::clicked, this, &TfrmComputeDistance::bbtnStartClick);
}

// The inputs are saved here because the child widgets still exist while this body runs; QWidget's
// destructor deletes them afterwards.
TfrmComputeDistance::~TfrmComputeDistance()
{
    SaveComputeDistanceSettings(GetIniFileName(), *this);
}

// The order matters: the layer lists are filled first, then the saved settings are applied to
// combos that already hold their entries. Both steps run on every show event, so the lists follow
// the layers then in the map.
void TfrmComputeDistance::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (TGIS_ViewerWnd* viewer = MainViewer()) {
        FillComboWithVectorLayers(*cmbBasicLayerName, *viewer, QString(), TVectorLayerUse::Read);
        FillComboWithVectorLayers(*cmbReferenceLayerName, *viewer, QString(), TVectorLayerUse::Read);
    }
    LoadComputeDistanceSettings(GetIniFileName(), *this);
}

// Copies the inputs just as they stand, with no trimming or checking; ComputeNearestDistances
// tests the layer names, the field and the file's folder.
TComputeDistanceRequest TfrmComputeDistance::Request() const
{
    TComputeDistanceRequest r;
    r.BaseLayerName = cmbBasicLayerName->currentText();
    r.ReferenceLayerName = cmbReferenceLayerName->currentText();
    r.FieldName = cmbAddFieldNameToReference->currentText();
    r.Query = editBasicLayerQuery->text();
    r.ResultFile = editResultLayerFname->text();
    return r;
}

void TfrmComputeDistance::bbtnStartClick()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    // Disabled for the length of the run, so that a click handled meanwhile cannot start a second
    // one.
    bbtnStart->setEnabled(false);
    TComputeDistanceResult result;
    {
        // The inner block ends the feedback's life right after the run, which closes the progress
        // window before the messages are shown.
        DistanceFeedback feedback;
        result = ComputeNearestDistances(viewer->Map(), Request(), feedback);
    }
    // Redrawn whatever the outcome, since even a run that fails to save may already have taken the
    // old result layer off the map.
    viewer->InvalidateWholeMap();
    bbtnStart->setEnabled(true);
    ShowRunIssues(result.Issues);
}
