/*
 * Two dialogs that gather input and leave the work to CreateSQLiteLayer and AddFieldByTypeName.
 * TfrmNewLayer fills in the coordinate system and folder each time it is shown, checks the name,
 * creates the layer and passes it to its host; it is hidden afterwards, not destroyed.
 * TfrmCreateField adds one field to the layer of the current shape, tells its host and deletes
 * itself on closing. Both reach the rest of the program through their host interfaces, and a
 * refused input leaves the window open so it can be corrected.
 */
#include "data/layers/NewLayerFrm.h"

#include "kernel/GisLayerSqlSqlite.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageService.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/core/vrlib.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The open add-field window or null; set by its constructor and cleared by its destructor, without
// owning it.
TfrmCreateField* g_frmCreateField = nullptr;

// Adding the edit and the button to the layout makes them children of the new row widget, though
// they were created with the dialog as parent. The edit takes all spare width.
QWidget* row(QWidget* parent, QLineEdit* edit, QPushButton* button)
{
    auto* w = new QWidget(parent);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(edit, 1);
    l->addWidget(button);
    return w;
}

} // namespace

// ---------------------------------------------------------------- TfrmNewLayer

TfrmNewLayer::TfrmNewLayer(INewLayerHost& host, QWidget* parent) : QDialog(parent), m_host(host)
{
    setObjectName(QStringLiteral("frmNewLayer"));
    setWindowTitle(QStringLiteral("新規レイヤーを作成"));

    editLayername = new QLineEdit(this);
    editLayername->setToolTip(QStringLiteral("レイヤー名は半角のアルファベットから開始する必要があります"));
    editLayerCaption = new QLineEdit(this);
    editLayerCaption->setToolTip(QStringLiteral("表示名は日本語設定が可能です"));
    radiogrpElemType = new TRadioGroup(
        QStringLiteral("要素タイプ"),
        {QStringLiteral("点（ポイント）"), QStringLiteral("線（ライン）"), QStringLiteral("面（ポリゴン）")}, this);
    // The item order is relied on in bbtnStartClick, which maps the index to a shape type: 0
    // point, 1 line, 2 polygon.
    radiogrpElemType->setItemIndex(0);
    radiogrpDimension = new TRadioGroup(QStringLiteral("構成"), {QStringLiteral("２次元"), QStringLiteral("３次元")}, this);
    radiogrpDimension->setItemIndex(0);
    editCS = new QLineEdit(this);
    bbtnCS = new QPushButton(QStringLiteral("CS"), this);
    editOutDir = new QLineEdit(this);
    bbtnOutDir = new QPushButton(QStringLiteral("保存先"), this);
    bbtnStart = new QPushButton(QStringLiteral("作成"), this);
    bbtnCancel = new QPushButton(QStringLiteral("キャンセル"), this);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("レイヤー名"), editLayername);
    form->addRow(QStringLiteral("表示名（省略可）"), editLayerCaption);
    auto* kinds = new QHBoxLayout;
    kinds->addWidget(radiogrpElemType);
    kinds->addWidget(radiogrpDimension);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bbtnStart);
    buttons->addWidget(bbtnCancel);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addLayout(kinds);
    top->addWidget(row(this, editCS, bbtnCS));
    top->addWidget(row(this, editOutDir, bbtnOutDir));
    top->addLayout(buttons);

    // The program's folder dialog, in front of every window of the program.
    m_chooseFolder = [this](const QString& title, const QString& start) {
        TFileDialogRequest request;
        request.kind = TFileDialogRequest::Kind::Folder;
        request.title = title;
        request.startFolder = start;
        const QStringList chosen = ChooseFiles(request, this);
        // A cancelled dialog gives an empty string, which bbtnOutDirClick takes as "keep the
        // present folder".
        return chosen.isEmpty() ? QString() : chosen.first();
    };
    connect(bbtnCS, &QPushButton::clicked, this, &TfrmNewLayer::bbtnCSClick);
    connect(bbtnOutDir, &QPushButton::clicked, this, &TfrmNewLayer::bbtnOutDirClick);
    connect(bbtnStart, &QPushButton::clicked, this, &TfrmNewLayer::bbtnStartClick);
    connect(bbtnCancel, &QPushButton::clicked, this, &TfrmNewLayer::bbtnCancelClick);
}

TfrmNewLayer::~TfrmNewLayer() = default;

void TfrmNewLayer::showEvent(QShowEvent* event)
{
    // Runs before the base handler, on every show. The coordinate system and folder are therefore
    // reset each time, while the layer name and caption keep their earlier text.
    FormShow();
    QDialog::showEvent(event);
}

void TfrmNewLayer::FormShow()
{
    CS = m_host.ViewerCS();
    editCS->setText(CS ? CS->WKT() : QString());
    const QString project = m_host.ProjectFilePath();
    // Without a project file the folder stays empty, and CreateSQLiteLayer then asks the host's
    // NewElementFolder for one.
    editOutDir->setText(project.isEmpty() ? QString() : QDir::toNativeSeparators(QFileInfo(project).absolutePath()));
}

void TfrmNewLayer::bbtnCSClick()
{
    // A null result means nothing was chosen, and both the stored system and its text stay
    // unchanged.
    if (TGIS_CSCoordinateSystemPtr chosen = m_host.ChooseCS(m_host.ViewerCS())) {
        CS = chosen;
        editCS->setText(CS->WKT());
    }
}

void TfrmNewLayer::bbtnOutDirClick()
{
    const QString start = editOutDir->text().isEmpty() ? QDir::homePath() : editOutDir->text();
    const QString folder = m_chooseFolder ? m_chooseFolder(QStringLiteral("フォルダを指定してください"), start) : QString();
    if (!folder.isEmpty())
        editOutDir->setText(QDir::toNativeSeparators(folder));
}

void TfrmNewLayer::bbtnStartClick()
{
    const QString name = editLayername->text();
    // Catches the name problems that can be explained simply before any file is considered;
    // CreateSQLiteLayer still applies its own file-name test.
    const QString warning = CheckNewLayerName(name, [this](const QString& n) { return m_host.HasVectorLayer(n); });
    if (!warning.isEmpty()) {
        platform::showWarning(warning);
        return;
    }
    const TGIS_ShapeType types[] = {TGIS_ShapeType::Point, TGIS_ShapeType::Arc, TGIS_ShapeType::Polygon};
    // The clamp keeps the index inside the array: a group with nothing selected, index -1, counts
    // as a point.
    const TGIS_ShapeType type = types[std::clamp(radiogrpElemType->itemIndex(), 0, 2)];
    const TGIS_DimensionType dim =
        radiogrpDimension->itemIndex() == 1 ? TGIS_DimensionType::XYZ : TGIS_DimensionType::XY;
    QString message;
    // The texts of the edits are what is used, so WKT or a folder typed by hand counts as well.
    // The folder is shown with native separators and is converted back here.
    auto layer = CreateSQLiteLayer(QDir::fromNativeSeparators(editOutDir->text()), m_host.ViewerFullExtent(), name,
                                   editCS->text(), dim, type, editLayerCaption->text(), m_host.NewLayerStyle(),
                                   [this] { return m_host.NewElementFolder(); }, &message);
    // No layer and no message means the user declined the folder, so nothing is shown and the
    // dialog stays open.
    if (!layer) {
        if (!message.isEmpty())
            platform::showError(message);
        return;
    }
    // A message together with a layer is only a warning: the layer exists and is still added
    // below.
    if (!message.isEmpty())
        platform::showWarning(message);
    // Ownership passes to the host, so layer must not be used after this.
    m_host.AddLayer(std::move(layer));
    hide();
}

void TfrmNewLayer::bbtnCancelClick()
{
    hide();
    m_host.RestartSelection();
}

// ---------------------------------------------------------------- TfrmCreateField

TfrmCreateField* frmCreateField()
{
    return g_frmCreateField;
}

TfrmCreateField::TfrmCreateField(ICreateFieldHost& host, QWidget* parent) : QDialog(parent), m_host(host)
{
    setObjectName(QStringLiteral("frmCreateField"));
    setWindowTitle(QStringLiteral("構成編集"));
    // close() destroys the window, so it has to be created with new and must not be used by its
    // creator after closing.
    setAttribute(Qt::WA_DeleteOnClose);

    editFieldName = new QLineEdit(this);
    cmbFieldType = new QComboBox(this);
    cmbFieldType->addItems(FieldTypeNames());
    cmbFieldType->setCurrentIndex(0);
    lblFieldSize = new QLabel(this);
    editFieldSize = new QLineEdit(this);
    // Kept for the layout of the window; the size is never used.
    lblFieldSize->hide();
    editFieldSize->hide();
    bbtnStart = new QPushButton(QStringLiteral("追加作成"), this);

    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("項目名"), editFieldName);
    form->addRow(QStringLiteral("型"), cmbFieldType);
    form->addRow(lblFieldSize, editFieldSize);
    form->addRow(bbtnStart);
    connect(bbtnStart, &QPushButton::clicked, this, &TfrmCreateField::bbtnStartClick);
    g_frmCreateField = this;
}

TfrmCreateField::~TfrmCreateField()
{
    // A newer window may have registered itself in the meantime; its pointer must survive the
    // destruction of an older one.
    if (g_frmCreateField == this)
        g_frmCreateField = nullptr;
}

void TfrmCreateField::bbtnStartClick()
{
    // Asked for at each click instead of being kept, because the current shape can change while
    // the window is open.
    TGIS_LayerVector* layer = m_host.CurrentShapeLayer();
    if (!layer) {
        platform::showWarning(QStringLiteral("現在の図形がありません"));
        return;
    }
    const QString name = editFieldName->text();
    // AddFieldByTypeName does not test for full-width characters itself, so the check has to
    // happen here.
    if (HasDoubleByteChars(name)) {
        platform::showWarning(QStringLiteral("レイヤー名に全角は含めないでください"));
        return;
    }
    // Every result but Added returns early, leaving the window and its input in place for another
    // try.
    switch (AddFieldByTypeName(*layer, name, cmbFieldType->currentText(), editFieldSize->text())) {
    case TAddFieldResult::Added:
        break;
    case TAddFieldResult::Exists:
        platform::showWarning(QStringLiteral("その項目名は既に存在しています"));
        return;
    case TAddFieldResult::UnknownType:
    case TAddFieldResult::Refused:
        platform::showWarning(QStringLiteral("項目を追加できませんでした: %1").arg(name));
        return;
    }
    // The host is told while this window still exists. After close() the object is due for
    // deletion, so the final message uses no members.
    m_host.FieldAdded();
    close();
    platform::showInfo(QStringLiteral("追加処理完了."));
}
