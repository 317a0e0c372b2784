/*
 * Shows how far a long operation has come while that operation holds the UI thread. The free
 * functions work on the one window in frmProgress: ShowProgressEx creates it, UpdateProgress moves
 * the lower bar, CloseProgress lets it go, and doBusyEvent drives the upper bar independently of
 * them. Those steps, and the splash message, end by pumping events, since nothing would be
 * repainted otherwise. Timers can run in that pump and may close the window, so it comes last and
 * no widget is touched after it.
 */
#include "shared/progressFrm.h"

#include "shared/MainWindowLink.h"
#include "shared/SettingsFrm.h"
#include "shared/WindowPlacement.h"
#include "shared/core/vrlib.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

// Both pointers become null by themselves when the widget is destroyed, for example together with
// its parent, so a null test is enough before use.
QPointer<TfrmProgress> frmProgress;
QPointer<TfrmSplash> frmSplash;

namespace {

// Repaints and timers run; mouse and keys wait until the operation is over.
void pumpEvents()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

TfrmProgress::TfrmProgress(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmProgress"));
    // CustomizeWindowHint with only the title hint leaves out the close button, so the title bar
    // offers no way to dismiss the window during the operation.
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setWindowTitle(QStringLiteral("進捗"));
    setFixedSize(308, 103);

    labelTitle = new QLabel(QStringLiteral("しばらくお待ちください"), this);
    labelTitle->setObjectName(QStringLiteral("labelTitle"));
    labelTitle->setAlignment(Qt::AlignCenter);
    QPalette red = labelTitle->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    labelTitle->setPalette(red);

    labelMessage = new QLabel(this);
    labelMessage->setObjectName(QStringLiteral("labelMessage"));
    labelMessage->setAlignment(Qt::AlignCenter);

    ProgressBar2 = new QProgressBar(this);
    ProgressBar2->setObjectName(QStringLiteral("ProgressBar2"));
    ProgressBar2->setTextVisible(false);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(3);
    layout->addWidget(labelTitle);
    layout->addWidget(labelMessage);
    layout->addWidget(ProgressBar2);
    layout->addWidget(ProgressBar1);
}

void TfrmProgress::doBusyEvent(QObject*, qint64 position, qint64 maximum)
{
    if (position < 0)
        position = 0;
    // The bar counts in int, so a larger maximum is cut: 3,000,000,000 becomes 2,147,483,647. A
    // maximum of 0 gives the range 0 to 0, which Qt draws as a busy indicator without a
    // percentage.
    if (position == 0)
        ProgressBar2->setRange(0, int(std::clamp<qint64>(maximum, 0, INT_MAX)));
    // QProgressBar ignores a value outside its range, so the position is clamped; one past the end
    // shows a full bar instead of leaving the old state.
    ProgressBar2->setValue(int(std::clamp<qint64>(position, ProgressBar2->minimum(), ProgressBar2->maximum())));
    pumpEvents();
}

void ShowProgressEx(const QString& caption, const QString& title, const QString& message)
{
    // Deleted at once, not with deleteLater, so that the old window is gone before the new one
    // appears.
    if (frmProgress)
        delete frmProgress.data();
    auto* w = new TfrmProgress(MainWindowLink() ? MainWindowLink()->mainWidget() : nullptr);
    // Owned by no one but this variable: CloseProgress releases it.
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    frmProgress = w;
    // A null caption, as ShowProgress passes, keeps the constructor's title; an empty but non-null
    // one would blank it.
    if (!caption.isNull())
        w->setWindowTitle(caption);
    w->labelTitle->setText(title);
    w->labelMessage->setText(message);
    w->ProgressBar1->setValue(0);
    w->show();
    pumpEvents();
}

void ShowProgress(const QString& title, const QString& message)
{
    ShowProgressEx(QString(), title, message);
}

void UpdateProgress(const std::optional<QString>& title, const std::optional<QString>& message, int position,
                    int maximum)
{
    // Operations may report progress without a window; the call then does nothing and pumps no
    // events.
    if (!frmProgress)
        return;
    if (title)
        frmProgress->labelTitle->setText(*title);
    if (message)
        frmProgress->labelMessage->setText(*message);
    // The maximum goes first, because setValue drops a value above the current one: moving from 50
    // of 100 to 300 of 500 in the other order would lose the 300.
    frmProgress->ProgressBar1->setMaximum(maximum);
    frmProgress->ProgressBar1->setValue(position);
    frmProgress->show();
    pumpEvents();
}

void CloseProgress()
{
    if (frmProgress) {
        // Hiding takes the window off the screen now, while deleteLater waits for the event loop.
        // The pointer is cleared at once, so a following ShowProgressEx does not delete the same
        // window a second time.
        frmProgress->hide();
        frmProgress->deleteLater();
        frmProgress = nullptr;
    }
    pumpEvents();
}

void PlaceProgressForm()
{
    IMainWindowLink* main = MainWindowLink();
    // The placement word is read from the settings window's combo box, so that window must exist
    // as well; otherwise the progress window stays where it is.
    if (!frmProgress || !main || !main->mainWidget() || !frmSettings || !frmSettings->cmbPlaceOfProgressForm)
        return;
    PlaceWindowBeside(*frmProgress, *main->mainWidget(), frmSettings->cmbPlaceOfProgressForm->currentText());
}

TfrmSplash::TfrmSplash(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmSplash"));
    setFixedSize(420, 200);
    auto* title = new QLabel(QStringLiteral("GIS Brevant"), this);
    QFont f = title->font();
    f.setPointSize(22);
    f.setBold(true);
    title->setFont(f);
    title->setAlignment(Qt::AlignCenter);
    LabelVersion = new QLabel(this);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    LabelVersion->setAlignment(Qt::AlignRight);
    LabelShoriMsg = new QLabel(this);
    LabelShoriMsg->setObjectName(QStringLiteral("LabelShoriMsg"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(title);
    layout->addWidget(LabelVersion);
    layout->addStretch(1);
    layout->addWidget(LabelShoriMsg);
    setAutoFillBackground(true);
}

void SetSplashMessage(const QString& text)
{
    if (frmSplash)
        frmSplash->LabelShoriMsg->setText(text);
    pumpEvents();
}
