// Unit modifyLabelFrm.
#include "tools/derive/LabelEditFrm.h"

#include "data/layers/AttributeEditFrm.h"
#include "data/users/LayerRightCheck.h"
#include "data/users/UserAuth.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "tools/ToolHost.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Turns null when the window is destroyed, so ModifyLabelWindow returns null after closing.
QPointer<TfrmModifyLabel> g_form;

const QString kLoadFailed = QStringLiteral("選択図形の情報取得に失敗しました");
const QString kUpdateFailed = QStringLiteral("データの更新に失敗しました");

} // namespace

TfrmModifyLabel::TfrmModifyLabel(QWidget* parent) : QDialog(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmModifyLabel"));
    setWindowTitle(QStringLiteral("ラベル編集"));
    // Read-only boxes double as the window's memory: the update reads layer name, UID and field
    // back from them.
    auto edit = [this](const char* name, bool readOnly) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setReadOnly(readOnly);
        return e;
    };
    editLayerName = edit("editLayerName", true);
    editLayerCaption = edit("editLayerCaption", true);
    editUID = edit("editUID", true);
    editField = edit("editField", true);
    editLabel = edit("editLabel", false);
    ckCloseUnSelectAfterUpdate = new QCheckBox(QStringLiteral("更新後に選択解除をしてこのフォームを閉じる"), this);
    ckCloseUnSelectAfterUpdate->setObjectName(QStringLiteral("ckCloseUnSelectAfterUpdate"));
    ckCloseUnSelectAfterUpdate->setChecked(true);
    bbtnStart = new QPushButton(QStringLiteral("更新"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("レイヤー名"), editLayerName);
    form->addRow(QStringLiteral("表示名"), editLayerCaption);
    form->addRow(QStringLiteral("UID"), editUID);
    form->addRow(QStringLiteral("フィールド名"), editField);
    form->addRow(QStringLiteral("ラベル"), editLabel);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addWidget(ckCloseUnSelectAfterUpdate);
    top->addWidget(bbtnStart);
    connect(bbtnStart, &QPushButton::clicked, this, [this] { bbtnStartClick(); });
}

// Settings are stored only if the ini file already exists; the load in ShowModifyLabelForm has the
// same condition.
TfrmModifyLabel::~TfrmModifyLabel()
{
    const QString ini = GetIniFileName();
    if (QFileInfo::exists(ini))
        SaveModifyLabelSettings(ini, *this);
}

// Copies the shape's identity and label into the boxes and keeps no pointer to shape or layer, so
// either may go away while the window is open. On failure the boxes keep their earlier contents.
bool TfrmModifyLabel::LoadSelectedShapeLabel(const TGIS_Shape* shape)
{
    TGIS_LayerVector* layer = shape ? shape->Layer() : nullptr;
    const QString field = layer ? LabelFieldOfLayer(*layer) : QString();
    // One test covers three cases: no shape, a shape without a layer, and a layer without a label
    // field.
    if (field.isEmpty()) {
        platform::showWarning(kLoadFailed);
        return false;
    }
    editLayerName->setText(layer->Name());
    editLayerCaption->setText(layer->Caption());
    editUID->setText(QString::number(shape->Uid()));
    editField->setText(field);
    editLabel->setText(shape->GetFieldAsText(field));
    // The label is focused and fully selected, so typing replaces it at once.
    editLabel->setFocus();
    editLabel->selectAll();
    return true;
}

// Looks the layer up again by name, checks the right, writes the label and repaints. It returns
// true only after the value was written.
bool TfrmModifyLabel::bbtnStartClick()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    TGIS_LayerVector* layer = nullptr;
    bool ok = false;
    const qint64 uid = editUID->text().toLongLong(&ok);
    // An empty UID box fails the number conversion, so pressing the button before a shape was
    // loaded ends here.
    if (!viewer || !ok || FindVectorLayer(layer, *viewer, editLayerName->text()) < 0 || !layer) {
        platform::showWarning(kUpdateFailed);
        return false;
    }
    // Checked at each update and before anything is written. The text for a refusal is handed
    // over, so this function adds no warning of its own.
    if (!RequireLayerRight(layer->Name(), QStringLiteral("modify_attribute"), kAttributeNoRightMessage))
        return false;
    if (!SetShapeLabelValue(*layer, uid, editField->text(), editLabel->text())) {
        platform::showWarning(kUpdateFailed);
        return false;
    }
    // Shows the new label even when the window stays open with the selection kept.
    viewer->InvalidateWholeMap();
    if (ckCloseUnSelectAfterUpdate->isChecked()) {
        // The main window's whole selection state goes; without a main window
        // only the viewer's selection and the current shape.
        if (!ResetSelectionStateLink()) {
            DeselectAllVectorLayers(*viewer);
            // Layer name and UID together identify the current shape, so both are cleared.
            brevant_setting.CURRENT_ELEMENT_LAYERNAME.clear();
            brevant_setting.CURRENT_ELEMENT_UID = 0;
        }
        // The selection changed after the first repaint request, so the map is invalidated again.
        viewer->InvalidateWholeMap();
        // With WA_DeleteOnClose Qt defers the deletion to the event loop, so returning from this
        // member function is still possible.
        close();
    }
    return true;
}

void ShowModifyLabelForm(int flag)
{
    // Deleting the old window first lets its destructor save the settings before the new one loads
    // them.
    delete g_form.data();
    if (flag == 0)
        return;
    g_form = new TfrmModifyLabel(MainWindowLink() ? MainWindowLink()->mainWidget() : nullptr);
    g_form->setAttribute(Qt::WA_DeleteOnClose);
    const QString ini = GetIniFileName();
    if (QFileInfo::exists(ini))
        LoadModifyLabelSettings(ini, *g_form);
    g_form->show();
    g_form->raise();
}

// The window belongs to this unit and may be deleted on closing, so callers should test for null
// and not store the pointer.
TfrmModifyLabel* ModifyLabelWindow()
{
    return g_form.data();
}
