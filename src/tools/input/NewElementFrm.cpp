/*
 * Builds and runs the dialog that picks a target layer, collects options for a new element and
 * starts the matching drawing mode. ShowNewElementForm creates the single window on first use,
 * loads its settings, takes the legend's layer as target and shows it. The start button copies the
 * edits into the shared brevant_setting record, turns the layer's shape type and two options into
 * a type word and hands that to StartElementInput. Closing the window goes back through
 * ShowNewElementForm with 0, which returns the viewer to selecting and saves the settings. The
 * functions that retarget or refresh the window do nothing until EnsureNewElementWindow has built
 * it.
 */
#include "tools/input/NewElementFrm.h"

#include "kernel/GisLayerVector.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "shared/core/vrlib.h"
#include "shared/env.h"
#include "tools/input/ElementInput.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Becomes null by itself when the dialog is destroyed, for instance together with its owner, so
// later calls see no window and EnsureNewElementWindow builds a fresh one instead of using a
// dangling pointer.
QPointer<TfrmNewElement> g_form;

// Returns the widget with its concrete type, so that creating, naming and storing it fit in one
// expression without a cast.
template <typename W>
W* named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

} // namespace

// The two flags matter for point types alone: with a label and an angle the word is 字角, with
// neither it is 点. An unhandled shape type gives an empty string, which bbtnStartClick takes as
// nothing to start.
QString NewElementTypeWord(TGIS_ShapeType type, bool hasLabel, bool angled)
{
    switch (type) {
    case TGIS_ShapeType::Point:
    case TGIS_ShapeType::MultiPoint:
        if (hasLabel)
            return angled ? QStringLiteral("字角") : QStringLiteral("字");
        return angled ? QStringLiteral("点角") : QStringLiteral("点");
    case TGIS_ShapeType::Arc: return QStringLiteral("線");
    case TGIS_ShapeType::Polygon: return QStringLiteral("面");
    default: return {};
    }
}

QString NewElementClickAddition(const QString& data, const QString& add)
{
    // The exact text "0" is caught here so that data keeps its own spelling: "007" stays "007"
    // instead of passing through a double and coming back as "7".
    if (add.isEmpty() || add == u"0" || !IsNumericText(add) || !IsNumericText(data))
        return data;
    bool okData = false, okAdd = false;
    const double a = data.toDouble(&okData);
    const double b = add.toDouble(&okAdd);
    if (!okData || !okAdd)
        return data;
    // Fifteen significant digits hide binary rounding, so "0.1" plus "0.2" gives "0.3" and not
    // 0.30000000000000004. Trailing zeros are lost ("1.50" plus "1" gives "2.5"), and sums from
    // 1e15 on come out in exponent form.
    return QString::number(a + b, 'g', 15);
}

TfrmNewElement::TfrmNewElement(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmNewElement"));
    setWindowTitle(QStringLiteral("新規図形作成"));
    auto* outer = new QVBoxLayout(this);
    // The height is the dialog's own (150, or 230 with the options).
    outer->setSizeConstraint(QLayout::SetNoConstraint);
    auto* top = new QFormLayout;
    // More than a display: bbtnStartClick and UpdateNewElementWindow read the target layer's name
    // back from this edit, and no other copy of it is kept in the dialog.
    editLayerName = named(new QLineEdit, "editLayerName");
    editLayerName->setReadOnly(true);
    editLayerCaption = named(new QLineEdit, "editLayerCaption");
    editLayerCaption->setReadOnly(true);
    top->addRow(QStringLiteral("レイヤー"), editLayerName);
    top->addRow(QStringLiteral("キャプション"), editLayerCaption);
    outer->addLayout(top);
    ckNewElementOption = named(new QCheckBox(QStringLiteral("オプション設定を表示する")), "ckNewElementOption");
    outer->addWidget(ckNewElementOption);

    // Wraps the tabs in one widget, so UpdateNewElementWindow shows or hides the options with a
    // single call.
    panelOption = named(new QWidget, "panelOption");
    auto* panelLayout = new QVBoxLayout(panelOption);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    PageControlOption = named(new QTabWidget, "PageControlOption");
    panelLayout->addWidget(PageControlOption);
    TabSheet1 = named(new QWidget, "TabSheet1");
    {
        auto* l = new QFormLayout(TabSheet1);
        ckRotate = named(new QCheckBox(QStringLiteral("角度をつけて入力する")), "ckRotate");
        editLabel = named(new QLineEdit, "editLabel");
        l->addRow(ckRotate);
        l->addRow(QStringLiteral("ラベルテキスト"), editLabel);
    }
    TabSheet2 = named(new QWidget, "TabSheet2");
    {
        auto* l = new QFormLayout(TabSheet2);
        ckChoku = named(new QCheckBox(QStringLiteral("直角補正")), "ckChoku");
        ckChoku->setEnabled(false);
        ckCircleRadius = named(new QCheckBox(QStringLiteral("半径をセット")), "ckCircleRadius");
        ckCircleRadius->setEnabled(false);
        editCircleRadius = named(new QLineEdit(QStringLiteral("0")), "editCircleRadius");
        editCircleRadius->setEnabled(false);
        ckCircle = named(new QCheckBox(QStringLiteral("円形指定で入力")), "ckCircle");
        ckCircle->setEnabled(false);
        ckCircle->hide();
        l->addRow(ckChoku);
        l->addRow(ckCircleRadius, editCircleRadius);
        l->addRow(ckCircle);
    }
    TabSheet3 = named(new QWidget, "TabSheet3");
    TabSheet4 = named(new QWidget, "TabSheet4");
    {
        auto* l = new QFormLayout(TabSheet4);
        editSectionField = named(new QLineEdit, "editSectionField");
        editSectionData = named(new QLineEdit, "editSectionData");
        l->addRow(QStringLiteral("項目"), editSectionField);
        l->addRow(QStringLiteral("データ"), editSectionData);
        auto* group = new QGroupBox(QStringLiteral("クリック加算"));
        auto* g = new QFormLayout(group);
        editAddValue = named(new QLineEdit, "editAddValue");
        g->addRow(QStringLiteral("値"), editAddValue);
        l->addRow(group);
    }
    // The order of these calls fixes the tab indexes 0 to 3 that showPagesFor uses; a tab inserted
    // before the last one has to be matched there.
    PageControlOption->addTab(TabSheet1, QStringLiteral("ポイント"));
    PageControlOption->addTab(TabSheet2, QStringLiteral("ライン"));
    PageControlOption->addTab(TabSheet3, QStringLiteral("ポリゴン"));
    PageControlOption->addTab(TabSheet4, QStringLiteral("セクション"));
    outer->addWidget(panelOption, 1);

    bbtnStart = named(new QPushButton(QStringLiteral("実行")), "bbtnStart");
    bbtnStart->setDefault(true);
    outer->addWidget(bbtnStart);

    connect(bbtnStart, &QPushButton::clicked, this, &TfrmNewElement::bbtnStartClick);
    // The clicked signal comes from the user's click and not from setChecked, so boxes set in code
    // do not refresh the window; ShowNewElementForm therefore calls UpdateNewElementWindow itself.
    // Passing this as context ends the connections with the dialog.
    for (QCheckBox* box : {ckNewElementOption, ckRotate, ckChoku, ckCircle, ckCircleRadius})
        connect(box, &QCheckBox::clicked, this, [] { UpdateNewElementWindow(); });
    // Starts collapsed to agree with the unchecked option box; 150 is also the height
    // UpdateNewElementWindow returns to.
    panelOption->hide();
    resize(300, 150);
}

// Pages are hidden and not removed, which keeps their indexes stable. The section page belongs to
// each handled type. An unhandled type returns before any tab is touched, so the pages of the
// previous layer stay.
void TfrmNewElement::showPagesFor(TGIS_ShapeType type)
{
    bool point = false, line = false, polygon = false;
    switch (type) {
    case TGIS_ShapeType::Point:
    case TGIS_ShapeType::MultiPoint: point = true; break;
    case TGIS_ShapeType::Arc: line = true; break;
    case TGIS_ShapeType::Polygon: polygon = true; break;
    default: return;
    }
    PageControlOption->setTabVisible(0, point);
    PageControlOption->setTabVisible(1, line);
    PageControlOption->setTabVisible(2, polygon);
    PageControlOption->setTabVisible(3, true);
}

// Puts the layer, field, value and label into brevant_setting before the mode starts, because the
// point and text tools read them from there at each click and get nothing from this dialog
// directly.
void TfrmNewElement::bbtnStartClick()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    const QString name = editLayerName->text();
    if (!viewer || name.isEmpty())
        return;
    // Asked before anything is written, so a refusal leaves the template and the section value as
    // they were.
    if (!RequireCreateRight(name))
        return;
    brevant_setting.APG_CURRENTLAYER = name;
    brevant_setting.APG_REFERENCE1 = editSectionField->text();
    // The sum goes back into the edit, so the value counts on from one start to the next: with
    // data "10" and an addition of "5", the first press uses "15" and the second "20".
    editSectionData->setText(NewElementClickAddition(editSectionData->text(), editAddValue->text()));
    brevant_setting.APG_REFERENCE2 = editSectionData->text();
    brevant_setting.APG_REFERENCE3.clear();
    brevant_setting.APG_INPUTTEXT = editLabel->text();
    TGIS_LayerVector* layer = nullptr;
    if (FindVectorLayer(layer, *viewer, name) < 0 || !layer)
        return;
    const QString word =
        NewElementTypeWord(GetLayerShapeType(*layer), !editLabel->text().isEmpty(), ckRotate->isChecked());
    if (!word.isEmpty())
        StartElementInput(*viewer, name, word);
}

// The dialog does not ask to be deleted on close, so it is just hidden: g_form stays valid and the
// edits keep their contents for the next show.
void TfrmNewElement::closeEvent(QCloseEvent* event)
{
    ShowNewElementForm(0);
    QDialog::closeEvent(event);
}

// Catches a legend selection that changed while the window was hidden. Comparing names avoids a
// second lookup when ShowNewElementForm has just set the same target, and an empty legend keeps
// the old target without a warning.
void TfrmNewElement::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    const QString name = GetCurrentLegendLayerName();
    if (!name.isEmpty() && name != editLayerName->text())
        SetNewElementTargetLayer(name);
}

TfrmNewElement* NewElementWindow()
{
    return g_form.data();
}

// The settings are read here just when the window is built; a call that finds it existing returns
// it with the user's edits untouched. Without an ini file the constructor's defaults stand.
TfrmNewElement& EnsureNewElementWindow(QWidget* owner)
{
    if (!g_form) {
        g_form = new TfrmNewElement(owner);
        const QString ini = GetIniFileName();
        if (QFileInfo::exists(ini))
            LoadNewElementSettings(ini, *g_form);
    }
    return *g_form;
}

// The edits are written after the checks have passed, so each rejection shows its message and
// leaves the previous target in place. With no window it returns before any message.
void SetNewElementTargetLayer(const QString& layerName)
{
    TfrmNewElement* w = g_form.data();
    if (!w)
        return;
    if (layerName.isEmpty()) {
        platform::showWarning(QStringLiteral("レジェンドバーからレイヤーを選択してから実行ください"));
        return;
    }
    TGIS_ViewerWnd* viewer = MainViewer();
    TGIS_Layer* layer = viewer ? viewer->Get(layerName) : nullptr;
    if (!layer) {
        platform::showWarning(QStringLiteral("指定のレイヤーを識別できません"));
        return;
    }
    if (layer->IsPixel()) {
        platform::showWarning(QStringLiteral("ラスターレイヤーには新規入力できません\r別のベクトルレイヤーを選んでください"));
        return;
    }
    w->editLayerName->setText(layer->Name());
    w->editLayerCaption->setText(layer->Caption());
    // With the options hidden, choosing the pages is left to UpdateNewElementWindow, which runs
    // when the box is ticked. The cast is needed because GetLayerShapeType takes a vector layer.
    if (w->ckNewElementOption->isChecked())
        if (auto* v = dynamic_cast<TGIS_LayerVector*>(layer))
            w->showPagesFor(GetLayerShapeType(*v));
}

void UpdateNewElementWindow()
{
    TfrmNewElement* w = g_form.data();
    if (!w)
        return;
    const bool on = w->ckNewElementOption->isChecked();
    w->panelOption->setVisible(on);
    // Keeps the width the user has chosen and switches the height alone.
    w->resize(w->width(), on ? 230 : 150);
    if (!on)
        return;
    TGIS_ViewerWnd* viewer = MainViewer();
    TGIS_LayerVector* layer = nullptr;
    if (viewer && FindVectorLayer(layer, *viewer, w->editLayerName->text()) >= 0 && layer)
        w->showPagesFor(GetLayerShapeType(*layer));
}

// Any flag other than 0 takes the showing path. Flag 0 resets the tool mode even when the dialog
// has not been built.
void ShowNewElementForm(int flag)
{
    const QString ini = GetIniFileName();
    if (flag == 0) {
        if (TGIS_ViewerWnd* viewer = MainViewer())
            viewer->SetMode(TGIS_ViewerMode::Select);
        brevant_setting.CURRENT_mode = brevant_mode::SINGLE_SELECT;
        // Saves into an ini file that already exists; without one the settings are not kept.
        if (g_form && QFileInfo::exists(ini))
            SaveNewElementSettings(ini, *g_form);
        return;
    }
    const QString name = GetCurrentLegendLayerName();
    if (name.isEmpty()) {
        platform::showWarning(QStringLiteral("先にレイヤーを選択してください"));
        return;
    }
    EnsureNewElementWindow(MainWindowLink() ? MainWindowLink()->mainWidget() : nullptr);
    // Matters for a window built earlier, so that each opening starts from the stored settings; a
    // new one has just been loaded by EnsureNewElementWindow.
    if (QFileInfo::exists(ini))
        LoadNewElementSettings(ini, *g_form);
    // Comes after the load because this call and the next read the option box, and before
    // UpdateNewElementWindow because that finds the layer by the name written here.
    SetNewElementTargetLayer(name);
    UpdateNewElementWindow();
    g_form->show();
    g_form->raise();
}

// A disabled box still reports its checked state, so a tick set in code counts here although the
// user cannot click it.
bool NewElementRightAngleOn()
{
    return g_form && g_form->ckChoku->isChecked();
}
