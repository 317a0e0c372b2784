
/*
 * Shows the main viewer's vector layers and style sections as a check-box tree and hands the
 * checked ones, with the chosen colour and polygon options, to ApplyLayerColors. FillTree rebuilds
 * m_nodes and the tree together on show; an item holds only its index into m_nodes, and
 * CheckedNodes follows that index back to the node data, so neither may change without the other.
 * The start button gathers the options, then either shows the refusal or repaints the map.
 * Settings are read when the window is shown over a map with layers and written by the destructor.
 */
#include "tools/analysis/ColorPropertyFrm.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/TextCodec.h"
#include "platform/widgets/TColorBox.h"
#include "platform/SaveFile.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/core/vrlib.h"
#include "shared/env.h"
#include "tools/ToolForms.h"
#include "tools/ToolRun.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace {

// Only red, green and blue are carried over; an alpha value in the source colour is dropped.
TGIS_Color fromQColor(const QColor& c)
{
    return GisColorFromRGB(c.red(), c.green(), c.blue());
}

} // namespace

// ---------------------------------------------------------------- the window

TfrmColorProperty::TfrmColorProperty(QWidget* parent) : QDialog(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmColorProperty"));
    setWindowTitle(QStringLiteral("色変更ツール"));
    auto* listGroup = new QGroupBox(QStringLiteral("変更可能なレイヤーリスト"), this);
    auto* ll = new QVBoxLayout(listGroup);
    tvLayer = new QTreeWidget(listGroup);
    tvLayer->setObjectName(QStringLiteral("tvLayer"));
    tvLayer->setHeaderHidden(true);
    // With this policy the actions added to the tree form its right-click menu, so no menu has to
    // be built or shown by hand.
    tvLayer->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* on = new QAction(QStringLiteral("全てのチェックをオン(ON)にする"), tvLayer);
    auto* off = new QAction(QStringLiteral("全てのチェックオフ(OFF)にする"), tvLayer);
    tvLayer->addAction(on);
    tvLayer->addAction(off);
    connect(on, &QAction::triggered, this, [this] { SetAllChecked(true); });
    connect(off, &QAction::triggered, this, [this] { SetAllChecked(false); });
    ll->addWidget(tvLayer);
    ColorBox1 = new TColorBox(this);
    ColorBox1->setObjectName(QStringLiteral("ColorBox1"));
    ColorBox1->setItemIndex(3);
    ckDisplayOption = new QCheckBox(QStringLiteral("オプションを表示"), this);
    ckDisplayOption->setObjectName(QStringLiteral("ckDisplayOption"));
    bbtnStart = new QPushButton(QStringLiteral("変更する"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    BitBtn2 = new QPushButton(QStringLiteral("テスト"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    StatusBar1 = new QLabel(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));

    gboxPolygon = new QGroupBox(QStringLiteral("ポリゴン"), this);
    gboxPolygon->setObjectName(QStringLiteral("gboxPolygon"));
    auto* pl = new QGridLayout(gboxPolygon);
    colorboxOutline = new TColorBox(gboxPolygon);
    colorboxOutline->setObjectName(QStringLiteral("colorboxOutline"));
    editTransparency = new QLineEdit(QStringLiteral("100"), gboxPolygon);
    editTransparency->setObjectName(QStringLiteral("editTransparency"));
    pl->addWidget(new QLabel(QStringLiteral("外側線の色"), gboxPolygon), 0, 0);
    pl->addWidget(colorboxOutline, 0, 1);
    pl->addWidget(new QLabel(QStringLiteral("透過率（レイヤー全体分）"), gboxPolygon), 1, 0);
    pl->addWidget(editTransparency, 1, 1);
    auto* patterns = new QGroupBox(QStringLiteral("内側の表示方法（中抜きが一番高速です）"), gboxPolygon);
    auto* rl = new QGridLayout(patterns);
    radiogrpShpPolPattern = new QButtonGroup(this);
    // The button id is the pattern index, which ApplyLayerColors looks up in kColorPatternNames,
    // so the buttons must keep the order of that array. They fill two columns row by row: index 5
    // lands in row 2, column 1.
    for (int i = 0; i < 8; ++i) {
        auto* b = new QRadioButton(QString::fromUtf16(kColorPatternNames[size_t(i)]), patterns);
        radiogrpShpPolPattern->addButton(b, i);
        rl->addWidget(b, i / 2, i % 2);
    }
    radiogrpShpPolPattern->button(0)->setChecked(true);
    pl->addWidget(patterns, 2, 0, 1, 2);

    auto* left = new QVBoxLayout;
    left->addWidget(listGroup);
    left->addWidget(ColorBox1);
    left->addWidget(ckDisplayOption);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bbtnStart);
    buttons->addWidget(BitBtn2);
    left->addLayout(buttons);
    left->addWidget(StatusBar1);
    auto* top = new QHBoxLayout(this);
    top->addLayout(left);
    top->addWidget(gboxPolygon);

    // Checks travel downwards only: unticking one section leaves its layer ticked. That does no
    // harm, because CheckedNodes skips a layer node that has sections below it. The blocker keeps
    // the children's changes from calling this handler again.
    connect(tvLayer, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        // A layer node's check goes to its section nodes.
        const QSignalBlocker block(tvLayer);
        for (int i = 0; i < item->childCount(); ++i)
            item->child(i)->setCheckState(0, item->checkState(0));
    });
    connect(ckDisplayOption, &QCheckBox::toggled, this, &TfrmColorProperty::showOptions);
    connect(bbtnStart, &QPushButton::clicked, this, &TfrmColorProperty::bbtnStartClick);
    connect(BitBtn2, &QPushButton::clicked, this, &TfrmColorProperty::BitBtn2Click);
    // The box starts unticked and toggled fires on a change only, so the matching hidden state and
    // width are set here once.
    showOptions(false);
}

// Saving works here because the child widgets still exist while this body runs; the base class
// deletes them afterwards.
TfrmColorProperty::~TfrmColorProperty()
{
    SaveColorPropertySettings(GetIniFileName(), *this);
}

// The tree is built anew at each show event, so it follows the layers of the moment, and ticks set
// before are lost.
void TfrmColorProperty::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FillTree();
    // Its place is taken from the settings only when there is a map to colour.
    if (const TGIS_ViewerWnd* viewer = MainViewer(); viewer && viewer->LayerCount() > 0)
        LoadColorPropertySettings(GetIniFileName(), *this);
}

// Only the width changes with the option panel; the height the user gave the window is kept.
void TfrmColorProperty::showOptions(bool on)
{
    gboxPolygon->setVisible(on);
    resize(on ? 710 : 300, height());
}

void TfrmColorProperty::FillTree()
{
    // Clearing and filling must not reach the itemChanged handler, which is meant for ticks set by
    // the user.
    const QSignalBlocker block(tvLayer);
    tvLayer->clear();
    // Emptied before the early return, so that without a viewer or layers the list matches the
    // empty tree and no old node can be written out by the test button.
    m_nodes.clear();
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer || viewer->LayerCount() == 0)
        return;
    m_nodes = StyleNodes(viewer->Map());
    // StyleNodes puts a layer directly before its sections, so the last top-level item made is the
    // parent of each section that follows.
    QTreeWidgetItem* parent = nullptr;
    for (int i = 0; i < m_nodes.size(); ++i) {
        const TStyleNodeData& n = m_nodes[i];
        QString text;
        // The name is added only where it differs from the caption: caption 道路 on layer road reads
        // 道路(road), while a layer with equal caption and name shows it once.
        if (n.Section < 0)
            text = n.LayerCaption != n.LayerName ? QStringLiteral("%1(%2)").arg(n.LayerCaption, n.LayerName)
                                                 : n.LayerName;
        else
            text = n.Legend;
        auto* item = new QTreeWidgetItem(QStringList{text});
        item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
        item->setCheckState(0, Qt::Unchecked);
        // The index into m_nodes, not the text, identifies the item, since captions may repeat.
        item->setData(0, Qt::UserRole, i);
        if (n.Section < 0) {
            tvLayer->addTopLevelItem(item);
            parent = item;
        } else if (parent) {
            parent->addChild(item);
        }
    }
    tvLayer->expandAll();
}

// The iterator visits layers and sections alike, so each gets its state directly; with signals on,
// every layer would also pass its check down to its children.
void TfrmColorProperty::SetAllChecked(bool on)
{
    const QSignalBlocker block(tvLayer);
    for (QTreeWidgetItemIterator it(tvLayer); *it; ++it)
        (*it)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
}

QList<TStyleNodeData> TfrmColorProperty::CheckedNodes() const
{
    QList<TStyleNodeData> out;
    for (QTreeWidgetItemIterator it(tvLayer); *it; ++it) {
        const QTreeWidgetItem* item = *it;
        if (item->checkState(0) != Qt::Checked)
            continue;
        const TStyleNodeData& n = m_nodes[item->data(0, Qt::UserRole).toInt()];
        // A layer with section items is left out even when ticked, as its sections stand for it.
        // With a layer and two of its three sections ticked, the result holds those two sections;
        // a ticked layer without children is returned itself.
        if (n.Section >= 0 || item->childCount() == 0)
            out.append(n);
    }
    return out;
}

void TfrmColorProperty::bbtnStartClick()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    TColorOptions options;
    options.Shown = ckDisplayOption->isChecked();
    const QColor outline = colorboxOutline->selected();
    // Without a valid choice the default outline of TColorOptions, black, stays.
    if (outline.isValid())
        options.Outline = fromQColor(outline);
    // checkedId gives -1 when no button is checked; that becomes 0, the first pattern.
    options.Pattern = std::max(0, radiogrpShpPolPattern->checkedId());
    // Passed on as typed; ApplyLayerColors parses it and words the warning, so no check is needed
    // here.
    options.Transparency = editTransparency->text();
    const QColor c = ColorBox1->selected();
    const TToolRunResult run = ApplyLayerColors(viewer->Map(), CheckedNodes(),
                                                c.isValid() ? fromQColor(c) : GisColorFromRGB(0, 0, 0), options);
    // The one refusal comes before any style is touched, so the map needs no repaint on this path.
    if (!run.Completed) {
        ShowRunIssues(run.Issues);
        return;
    }
    // ApplyLayerColors changes styles in the map but asks for no drawing, so the new colours show
    // only after this.
    viewer->InvalidateWholeMap();
}

void TfrmColorProperty::BitBtn2Click()
{
    // Writes all nodes of the last FillTree, ticked or not. A failed write returns an empty path,
    // which leaves the status label blank.
    const QString path = WriteStyleNodeTest(m_nodes);
    StatusBar1->setText(QDir::toNativeSeparators(path));
}
