/*
 * Keeps one snap window for the run and carries its choices to the main viewer. A kind button goes
 * through kindClicked to the shape editor, a layer choice goes through layerChanged to
 * ApplySnapLayerAndType, and a Ctrl press goes to SnapTraceCtrlPressed. EnsureSnapWindow builds
 * the window and then loads its settings; the destructor writes them back. The show and hide
 * events keep m_userShown up to date, and it has to be right before that save.
 */
#include "tools/input/snapfrm.h"

#include "kernel/widgets/GisEditor.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "shared/MainWindowLink.h"
#include "shared/env.h"
#include "tools/input/SnapTrace.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A QPointer turns null by itself when the owner destroys the window, so SnapWindow does not hand
// out a dangling pointer and EnsureSnapWindow can build a new one.
QPointer<TfrmSnap> g_snap;

constexpr int kHeight = 83;

QToolButton* kindButton(const char* name, const QString& hint, const QString& text)
{
    auto* b = new QToolButton;
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    b->setText(text);
    b->setCheckable(true);
    b->setFixedSize(28, 25);
    b->setAutoRaise(true);
    return b;
}

// Does nothing when there is no viewer or when its editor is not a TGIS_Editor; the button stays
// pressed either way.
void setEditorKind(TGIS_EditorSnapType type)
{
    if (TGIS_ViewerWnd* viewer = MainViewer())
        if (auto* editor = dynamic_cast<TGIS_Editor*>(viewer->Editor()))
            editor->SetSnapType(type);
}

} // namespace

TfrmSnap::TfrmSnap(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmSnap"));
    setWindowTitle(QStringLiteral("スナップ"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(2, 2, 2, 0);
    outer->setSpacing(2);
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    spdbtnSnapEndPoint = kindButton("spdbtnSnapEndPoint", QStringLiteral("頂点"), QStringLiteral("頂"));
    spdbtnSnapOnLine = kindButton("spdbtnSnapOnLine", QStringLiteral("線上"), QStringLiteral("線"));
    spdbtnSnapCenterLine = kindButton("spdbtnSnapCenterLine", QStringLiteral("中心"), QStringLiteral("中"));
    snapKinds = new QButtonGroup(this);
    snapKinds->setExclusive(true);
    // The button ids are the enum values themselves, which lets kindClicked cast the id straight
    // back to a snap type.
    snapKinds->addButton(spdbtnSnapEndPoint, int(TGIS_EditorSnapType::Point));
    snapKinds->addButton(spdbtnSnapOnLine, int(TGIS_EditorSnapType::Line));
    snapKinds->addButton(spdbtnSnapCenterLine, int(TGIS_EditorSnapType::Midpoint));
    spdbtnSnapEndPoint->setChecked(true);
    ckAutosnap = new QCheckBox(QStringLiteral("トレース"));
    ckAutosnap->setObjectName(QStringLiteral("ckAutosnap"));
    ckAutosnap->setToolTip(QStringLiteral("CtrlキーでON/OFF切換可能"));
    cmbTargetSnapLayer = new QComboBox;
    cmbTargetSnapLayer->setObjectName(QStringLiteral("cmbTargetSnapLayer"));
    cmbTargetSnapLayer->setToolTip(QStringLiteral("選んだレイヤーがスナップの対象になります"));
    cmbTargetSnapLayer->setMaxVisibleItems(20);
    // Added before the signals are connected, because the first item of an empty combo becomes
    // current and would otherwise run layerChanged during construction. It holds index 0, so real
    // layers start at 1.
    cmbTargetSnapLayer->addItem(kSnapLayerPlaceholder);
    row->addWidget(spdbtnSnapEndPoint);
    row->addWidget(spdbtnSnapOnLine);
    row->addWidget(spdbtnSnapCenterLine);
    row->addWidget(ckAutosnap);
    row->addWidget(cmbTargetSnapLayer, 1);
    // The widgets in the row have no parent until this call gives them to the dialog; findChildren
    // below would miss them if it ran earlier.
    outer->addLayout(row);
    StatusBar1 = new QLabel;
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    outer->addWidget(StatusBar1);
    resize(360, kHeight);
    setFixedHeight(kHeight);

    connect(snapKinds, &QButtonGroup::idClicked, this, &TfrmSnap::kindClicked);
    connect(cmbTargetSnapLayer, &QComboBox::currentIndexChanged, this, &TfrmSnap::layerChanged);
    // clicked is not emitted by setChecked, so the tick set in layerChanged does not cause this
    // repaint.
    connect(ckAutosnap, &QCheckBox::clicked, this, [] {
        if (TGIS_ViewerWnd* viewer = MainViewer())
            viewer->InvalidateWholeMap();
    });
    // The list follows the viewer's layers whenever it drops down.
    cmbTargetSnapLayer->installEventFilter(this);
    // Ctrl works wherever the focus is inside the window.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);

}

TfrmSnap::~TfrmSnap()
{
    // The child widgets still exist here, since Qt deletes them after this body, so the settings
    // can be read from them.
    SaveSnapSettings(GetIniFileName(), *this);
}

void TfrmSnap::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_userShown = true;
    FillSnapLayerList();
}

void TfrmSnap::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // The end of the run closes every window still open after the main window
    // has gone: that close is the program's, not the user's. A hide that the
    // window manager makes on its own (the desktop's minimise) is not one either.
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    // With the main window visible, hide() or a close clears the flag; with the main window
    // already hidden, it stays true. A window without an owner treats every non-spontaneous hide
    // as the user's.
    if (!event->spontaneous() && (!owner || owner->isVisible()))
        m_userShown = false;
}

void TfrmSnap::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The test ends the recursion: the resize sends a second event whose height already matches.
    if (height() != kHeight)
        resize(width(), kHeight);
}

void TfrmSnap::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Control) {
        // A held Ctrl key repeats, and counting the repeats would report one press many times.
        if (!event->isAutoRepeat())
            SnapTraceCtrlPressed();
        return;
    }
    SnapTraceOtherInput(event->modifiers());
    QDialog::keyPressEvent(event);
}

bool TfrmSnap::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Control) {
            if (!key->isAutoRepeat())
                SnapTraceCtrlPressed();
            // Swallowing Ctrl here keeps it from travelling up to keyPressEvent, which would
            // report the same press again.
            return true;
        }
        SnapTraceOtherInput(key->modifiers());
    }
    // The filter sees the press before the combo does, so the list is refreshed before it drops
    // down.
    if (watched == cmbTargetSnapLayer && event->type() == QEvent::MouseButtonPress) {
        const QString keep = cmbTargetSnapLayer->currentText();
        FillSnapLayerList();
        const int at = cmbTargetSnapLayer->findText(keep);
        if (at > 0) {
            // Putting the former choice back is not a new choice: with signals on, layerChanged
            // would tick the trace box. Index 0, the placeholder, needs no restoring.
            const QSignalBlocker block(cmbTargetSnapLayer);
            cmbTargetSnapLayer->setCurrentIndex(at);
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmSnap::kindClicked(int id)
{
    setEditorKind(TGIS_EditorSnapType(id));
}

void TfrmSnap::layerChanged(int index)
{
    if (TGIS_ViewerWnd* viewer = MainViewer())
        ApplySnapLayerAndType(*viewer);
    // Picking a real layer also turns tracing on; the placeholder (0) or an empty combo (-1)
    // leaves the box as it is.
    if (index > 0)
        ckAutosnap->setChecked(true);
}

TfrmSnap* SnapWindow()
{
    return g_snap.data();
}

TfrmSnap& EnsureSnapWindow(QWidget* owner)
{
    // The owner counts on the building call; later calls return the existing window and ignore it.
    if (!g_snap) {
        g_snap = new TfrmSnap(owner);
        // Known as the window before the settings may show it.
        LoadSnapSettings(GetIniFileName(), *g_snap);
    }
    return *g_snap;
}

void ShowSnapForm(int flag)
{
    if (flag == 0) {
        // Hiding does not build a window that is missing. The hide reaches hideEvent, which
        // records that the window is no longer wanted.
        if (g_snap)
            g_snap->hide();
        return;
    }
    TfrmSnap& w = EnsureSnapWindow(MainWindowLink() ? MainWindowLink()->mainWidget() : nullptr);
    w.show();
    w.raise();
}
