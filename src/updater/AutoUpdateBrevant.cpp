/*
 * Takes the program named on the command line through an update, from a window with a main page
 * and a settings page. The constructor just builds the widgets; FormCreate must follow, and it
 * loads the settings, puts back an interrupted install, finds the program and its package location
 * and asks the server about it. A click on the start button copies the controls into UpdateParams
 * and hands them to UpdateSequence, which calls back into this window for status, progress and
 * messages. m_running and m_updated decide what a click or a close may do during and after the
 * run.
 */
#include "updater/AutoUpdateBrevant.h"

#include "platform/dialogs/MessageService.h"
#include "updater/FileOps.h"
#include "updater/MessageWindow.h"
#include "updater/PackageDownload.h"
#include "updater/StagedInstall.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace {

// Restores the cursor however the scope is left.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

TfrmAutoUpdateBrevant::TfrmAutoUpdateBrevant(const QString& argument, Environment environment, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                              | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint
                              | Qt::WindowStaysOnTopHint),
      m_argument(argument), m_env(std::move(environment))
{
    setObjectName(QStringLiteral("frmAutoUpdateBrevant"));
    setWindowTitle(QStringLiteral("自動バージョンアップ"));
    // The window is the parent of its own manager and so deletes it; a manager passed in stays
    // with its owner.
    IdHTTP1 = m_env.network ? m_env.network : new QNetworkAccessManager(this);

    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    PageControl1 = new QTabWidget(central);
    outer->addWidget(PageControl1);

    auto* mainPage = new QWidget(PageControl1);
    auto* mainLayout = new QVBoxLayout(mainPage);
    auto* group = new QGroupBox(QStringLiteral("サーバーの最新モジュールファイル情報"), mainPage);
    auto* groupLayout = new QVBoxLayout(group);
    Memo1 = new QPlainTextEdit(group);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    groupLayout->addWidget(Memo1);
    mainLayout->addWidget(group, 1);
    editAutoupdateFileURL = new QLineEdit(mainPage);
    editAutoupdateFileURL->setObjectName(QStringLiteral("editAutoupdateFileURL"));
    editAutoupdateFileURL->setReadOnly(true);
    mainLayout->addWidget(editAutoupdateFileURL);
    bbtnStart = new QPushButton(QStringLiteral("バージョンアップを開始する (アプリは自動で再起動します)"), mainPage);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    bbtnStart->setDefault(true);
    bbtnStart->setAutoDefault(true);
    mainLayout->addWidget(bbtnStart);
    ProgressBar1 = new QProgressBar(mainPage);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 1000);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    mainLayout->addWidget(ProgressBar1);
    PageControl1->addTab(mainPage, QStringLiteral("メイン"));

    auto* settingsPage = new QWidget(PageControl1);
    auto* settingsLayout = new QVBoxLayout(settingsPage);
    ckBkup = new QCheckBox(QStringLiteral("バックアップ機能を有効にする"), settingsPage);
    ckBkup->setObjectName(QStringLiteral("ckBkup"));
    settingsLayout->addWidget(ckBkup);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(new QLabel(QStringLiteral("ZIPファイルの保存フォルダ名"), settingsPage));
    editBkupDirName = new QLineEdit(settingsPage);
    editBkupDirName->setObjectName(QStringLiteral("editBkupDirName"));
    folderRow->addWidget(editBkupDirName);
    folderRow->addWidget(new QLabel(QStringLiteral("（モジュールの直下に作られてzipファイルが出来ていきます）"), settingsPage));
    settingsLayout->addLayout(folderRow);
    ckSedaiFunction = new QCheckBox(QStringLiteral("世代保存機能を有効にする"), settingsPage);
    ckSedaiFunction->setObjectName(QStringLiteral("ckSedaiFunction"));
    settingsLayout->addWidget(ckSedaiFunction);
    auto* countRow = new QHBoxLayout;
    editSedaiFunctionCount = new QLineEdit(settingsPage);
    editSedaiFunctionCount->setObjectName(QStringLiteral("editSedaiFunctionCount"));
    countRow->addWidget(editSedaiFunctionCount);
    countRow->addWidget(new QLabel(QStringLiteral("世代分だけ残す（最新の指定数分以外は削除する）"), settingsPage));
    settingsLayout->addLayout(countRow);
    settingsLayout->addStretch(1);
    PageControl1->addTab(settingsPage, QStringLiteral("設定"));

    setCentralWidget(central);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    setStatusBar(StatusBar1);
    setFixedSize(643, 276);

    frmMessage = new TfrmMessage(this);
    connect(bbtnStart, &QPushButton::clicked, this, &TfrmAutoUpdateBrevant::bbtnStartClick);
}

TfrmAutoUpdateBrevant::~TfrmAutoUpdateBrevant() = default;

QString TfrmAutoUpdateBrevant::iniPath() const
{
    return updater::joinPath(m_env.updaterFolder, QLatin1String(updater::kRenewerIniName));
}

updater::RenewerSettings TfrmAutoUpdateBrevant::settingsFromControls() const
{
    return {ckBkup->isChecked(), ckSedaiFunction->isChecked(), editBkupDirName->text(),
            editSedaiFunctionCount->text()};
}

void TfrmAutoUpdateBrevant::settingsToControls(const updater::RenewerSettings& s)
{
    ckBkup->setChecked(s.backup);
    ckSedaiFunction->setChecked(s.generations);
    editBkupDirName->setText(s.backupFolderName);
    editSedaiFunctionCount->setText(s.generationCount);
}

bool TfrmAutoUpdateBrevant::FormCreate()
{
    if (m_argument.isEmpty()) {
        platform::showWarning(QStringLiteral("引数がありません"));
        return false;
    }
    // closeEvent writes back whatever the controls hold, so they take the stored values first.
    settingsToControls(updater::LoadRenewerSettings(iniPath()));

    QString error;
    // An update killed half-way may have left the program aside: it goes back
    // first, from what the updater left in its own folder, whether the
    // program named by the argument is there or not.
    const QString ownFolder = QFileInfo(m_env.updaterFolder).absoluteFilePath();
    if (!updater::recoverInterruptedInstall(updater::joinPath(ownFolder, QLatin1String(updater::kRollbackFolderName)),
                                            ownFolder, &error)) {
        platform::showError(error);
        return false;
    }
    // An empty path is the refusal, with the reason in error. The check comes after the recovery,
    // which may have just put this very file back.
    m_mainExecutable = updater::checkMainExecutable(m_argument, m_env.updaterFolder, m_env.ownExecutable, &error);
    if (m_mainExecutable.isEmpty()) {
        platform::showError(error);
        return false;
    }
    // The error text alone tells a broken record from a record without a location, so nothing may
    // be left in it from the calls before.
    error.clear();
    const QString location = updater::readPackageLocation(m_mainExecutable, &error);
    if (!error.isEmpty()) {
        // A broken version record: say so, and open without a location.
        platform::showError(error);
        // The address field stays empty, and bbtnStartClick then answers with the not-found
        // message instead of starting.
        return true;
    }
    if (location.isEmpty()) {
        platform::showError(QStringLiteral("このアプリには最新アプリ場所の情報がありません"));
        return false;
    }
    editAutoupdateFileURL->setText(location);
    // A failed query is shown but does not stop the start: the result is still true and the update
    // can be tried.
    ShowServerFileInfo(location);
    return true;
}

void TfrmAutoUpdateBrevant::ShowServerFileInfo(const QString& location)
{
    Memo1->clear();
    WaitCursor wait;
    updater::PackageDownloader downloader(*IdHTTP1);
    updater::HeadInfo info;
    QString error;
    if (downloader.head(QUrl(location), &info, &error)) {
        for (const QString& line : updater::serverInfoLines(info))
            Memo1->appendPlainText(line);
    } else {
        showFailure(error);
    }
}

void TfrmAutoUpdateBrevant::bbtnStartClick()
{
    // m_running covers events handled while the sequence runs, m_updated the delay between a
    // finished update and the end of the process.
    if (m_running || m_updated)
        return;
    Memo1->clear();
    StatusBar1->clearMessage();
    if (m_mainExecutable.isEmpty() || editAutoupdateFileURL->text().isEmpty()) {
        showFailure(updater::kPackageNotFoundMessage);
        return;
    }
    updater::UpdateParams params;
    params.mainExecutable = m_mainExecutable;
    params.location = QUrl(editAutoupdateFileURL->text());
    params.settings = settingsFromControls();
    params.today = m_env.today.isValid() ? m_env.today : QDate::currentDate();
    params.endOptions = m_env.endOptions;
    params.installHooks = m_env.installHooks;
    params.startProgram = m_env.startProgram;

    // Set before the run because events can be handled while run() is on the stack; the flag then
    // turns away a second start and a close.
    setBusy(true);
    updater::UpdateResult result;
    {
        // The inner scope gives the normal cursor back before a failure box opens.
        WaitCursor wait;
        updater::UpdateSequence sequence(*IdHTTP1, *this);
        result = sequence.run(params);
    }
    setBusy(false);
    if (result.outcome != updater::UpdateOutcome::Finished) {
        showFailure(result.message);
        return;
    }
    m_updated = true;
    // setBusy(false) has just enabled the button again; after a finished update it must stay off
    // until the process ends.
    bbtnStart->setEnabled(false);
    // Ends the process without closing the window, so the settings are not saved.
    const auto terminate = m_env.terminate ? m_env.terminate : [] { std::_Exit(0); };
    // The event loop goes on during the delay, so the window keeps painting. With this window as
    // the context, the timer does nothing once the window is destroyed.
    QTimer::singleShot(m_env.terminateDelayMs, this, terminate);
}

void TfrmAutoUpdateBrevant::showFailure(const QString& message)
{
    // The choice goes by the text itself, so a caller must pass the constant unchanged to get the
    // information box rather than the error box.
    if (message == updater::kPackageNotFoundMessage)
        platform::showInfo(message);
    else
        platform::showError(message);
}

void TfrmAutoUpdateBrevant::setBusy(bool busy)
{
    m_running = busy;
    bbtnStart->setEnabled(!busy);
    // Index 1 is the settings page, by the order of the addTab calls in the constructor. The run
    // works on a copy of the settings, so edits made now would not reach it.
    PageControl1->widget(1)->setEnabled(!busy);
}

void TfrmAutoUpdateBrevant::closeEvent(QCloseEvent* event)
{
    // The sequence was given a reference to this window and calls it during the run, so the window
    // has to stay.
    if (m_running) {
        event->ignore();
        return;
    }
    if (!m_updated) {
        QString error;
        if (!updater::SaveRenewerSettings(iniPath(), settingsFromControls(), &error))
            platform::showError(error);
    }
    event->accept();
}

void TfrmAutoUpdateBrevant::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Done once, because hideEndingMessage shows the window again and a second centring would undo
    // a move by the user. The fixed size of 643 x 276 has its centre at (321, 137); a free area of
    // 1920 x 1040 at the origin has (959, 519), which gives (638, 382).
    if (!m_centred && screen()) {
        m_centred = true;
        move(screen()->availableGeometry().center() - rect().center());
    }
}

void TfrmAutoUpdateBrevant::setStatus(const QString& text)
{
    StatusBar1->showMessage(text);
    // Painted at once, since the running sequence holds the UI thread and a queued paint would
    // wait for the next pass of events.
    StatusBar1->repaint();
}

// 3,000,000 of 12,000,000 bytes give 250. An unknown or zero total gives 0, and more bytes than
// announced stop at 1000.
void TfrmAutoUpdateBrevant::setProgress(qint64 received, qint64 total)
{
    // Per mille: byte counts do not fit the bar's int range.
    ProgressBar1->setValue(total > 0 ? static_cast<int>(std::clamp<qint64>(received * 1000 / total, 0, 1000)) : 0);
}

void TfrmAutoUpdateBrevant::showEndingMessage(const QString& description)
{
    // A hidden window keeps its geometry, so showOver can still centre the message on the place
    // where it was.
    hide();
    frmMessage->lblMessage2->setText(description);
    frmMessage->showOver(this);
}

void TfrmAutoUpdateBrevant::hideEndingMessage()
{
    frmMessage->hide();
    show();
}

void TfrmAutoUpdateBrevant::pump()
{
    // Clicks and keys stay queued, so no button handler can start inside the run; Qt delivers them
    // at a later pass without this flag.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
