// Unit Unit_changeMagnificationFrm.
#include "tools/derive/ChangeMagnificationFrm.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "tools/ToolForms.h"
#include "tools/ToolRun.h"
#include "tools/overlay/ClipFrm.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

// ---------------------------------------------------------------- the window

TfrmChangeMagnification::TfrmChangeMagnification(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmChangeMagnification"));
    setWindowTitle(QStringLiteral("図形の座標倍率を変更"));
    auto* factors = new QGroupBox(QStringLiteral("座標に掛ける数値"), this);
    auto* ff = new QFormLayout(factors);
    // Builds a line edit with its start text and an object name equal to the member's name; the
    // four edits of the window are made through it.
    auto edit = [](QWidget* parent, const char* name, const QString& text) {
        auto* e = new QLineEdit(text, parent);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    editBairitsuX = edit(factors, "editBairitsuX", QStringLiteral("0.1"));
    editBairitsuY = edit(factors, "editBairitsuY", QStringLiteral("0.1"));
    editBairitsuZ = edit(factors, "editBairitsuZ", QStringLiteral("0.1"));
    ff->addRow(QStringLiteral("X"), editBairitsuX);
    ff->addRow(QStringLiteral("Y"), editBairitsuY);
    ff->addRow(QStringLiteral("Z"), editBairitsuZ);
    auto* suffix = new QGroupBox(QStringLiteral("生成レイヤ―の後につける記述名"), this);
    auto* sl = new QVBoxLayout(suffix);
    editAddName = edit(suffix, "editAddName", QStringLiteral("変更済"));
    sl->addWidget(editAddName);
    radiogrpDimension = new TRadioGroup(QStringLiteral("構成"), {QStringLiteral("２次元"), QStringLiteral("３次元")}, this);
    radiogrpDimension->setObjectName(QStringLiteral("radiogrpDimension"));
    // The order of the two items matters: bbtnStartClick reads index 1 as three dimensions, and
    // index 0, chosen here, as two.
    radiogrpDimension->setItemIndex(0);
    ckAutoRead = new QCheckBox(QStringLiteral("生成後に自動的に読み込み表示する"), this);
    ckAutoRead->setObjectName(QStringLiteral("ckAutoRead"));
    ckAutoRead->setChecked(true);
    bbtnStart = new QPushButton(QStringLiteral("実行"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    auto* top = new QVBoxLayout(this);
    top->addWidget(factors);
    top->addWidget(suffix);
    top->addWidget(radiogrpDimension);
    top->addWidget(ckAutoRead);
    top->addWidget(bbtnStart);
    connect(bbtnStart, &QPushButton::clicked, this, &TfrmChangeMagnification::bbtnStartClick);
}

// Works from the cheap checks to the costly step: texts, numbers, viewer and layer, the question,
// then ChangeMagnification. Leaving at any point before that call changes nothing in the map or on
// disk.
void TfrmChangeMagnification::bbtnStartClick()
{
    const QString layerName = GetCurrentLegendLayerName();
    if (layerName.isEmpty()) {
        platform::showWarning(QStringLiteral("対象レイヤーを選択してから実行してください"));
        return;
    }
    if (editAddName->text().isEmpty()) {
        platform::showWarning(QStringLiteral("レイヤー追記名が指定されていません"));
        return;
    }
    // Catches a blank X before anything is parsed. A blank Y or Z is caught below, because
    // MagnificationFactor gives nullopt for text that is no number, and the same message is shown.
    if (editBairitsuX->text().isEmpty()) {
        platform::showWarning(QStringLiteral("倍率が指定されていません"));
        return;
    }
    TMagnificationRequest r;
    const std::optional<double> fx = MagnificationFactor(editBairitsuX->text());
    const std::optional<double> fy = MagnificationFactor(editBairitsuY->text());
    const std::optional<double> fz = MagnificationFactor(editBairitsuZ->text());
    if (!fx || !fy || !fz) {
        platform::showWarning(QStringLiteral("倍率が指定されていません"));
        return;
    }
    r.FactorX = *fx;
    r.FactorY = *fy;
    r.FactorZ = *fz;
    // Item 1 is ３次元; with item 0, or no item, the copy is made in two dimensions.
    r.ThreeD = radiogrpDimension->itemIndex() == 1;
    r.Suffix = editAddName->text();
    TGIS_ViewerWnd* viewer = MainViewer();
    TGIS_LayerVector* source = nullptr;
    // Ends without a message when there is no viewer or the legend's layer is not found as a
    // vector layer.
    if (!viewer || FindVectorLayer(source, *viewer, layerName) < 0 || !source)
        return;
    // Asked last, so a yes always refers to a run whose inputs have been read and whose source
    // exists.
    if (!platform::askYesNo(QStringLiteral("実行してレイヤー追加しますか？")))
        return;
    const TMagnificationResult result = ChangeMagnification(viewer->Map(), *source, r, ckAutoRead->isChecked());
    // The map is redrawn only when the run may have added a layer to it; without ckAutoRead just
    // the file is written and the view stays as it is.
    if (result.Completed && ckAutoRead->isChecked())
        viewer->InvalidateWholeMap();
    // Shown before Completed is tested, since a completed run can still carry the warning about
    // mixed lines and polygons.
    ShowRunIssues(result.Issues);
    // After a failure the window stays open with its entries, ready for another try.
    if (!result.Completed)
        return;
    // Closing first takes this stay-on-top window off the screen before the message appears.
    // Nothing after this line uses a member of the window.
    close();
    platform::showInfo(QStringLiteral("処理完了."));
}
