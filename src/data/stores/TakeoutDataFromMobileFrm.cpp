/*
 * Runs the window that extracts files from a mobile database into a folder. Choosing or refreshing
 * a database fills the table list; the run checks the inputs, connects, extracts the tables one
 * after another and reports skipped files at the end. One database member serves both the list and
 * the run: it is opened on demand, reused while the path is the same, and closed after a run or
 * with the window. Inputs are loaded at the first showing and saved on closing, if a settings file
 * was given.
 */
#include "data/stores/TakeoutDataFromMobileFrm.h"

#include "data/stores/TakeoutDataFromMobile.h"
#include "platform/dialogs/MessageService.h"
#include "platform/inifile/IniFile.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QUrl>

namespace {
const QString kSection = QStringLiteral("モバイルブレバント連携");
const QString kManualKey = QStringLiteral("オンライン説明書");
}

TfrmTakeoutDataFromMobile::TfrmTakeoutDataFromMobile(QWidget* parent, const QString& settingsFile)
    : QMainWindow(parent, Qt::Window), m_settingsFile(settingsFile)
{
    setWindowTitle(QStringLiteral("モバイルブレバントのデータベースから写真を抽出"));
    // The choosers are replaceable members that the button handlers call at click time, so a
    // replacement set after construction takes effect. In a non-interactive program they answer
    // with an empty text, which the handlers treat as a cancelled dialog.
    chooseDatabase = [this](const QString& title) {
        return platform::isNonInteractive()
                   ? QString()
                   : QFileDialog::getOpenFileName(this, title, QString(),
                                                  QStringLiteral("SQLiteデータベース(*.sqlite *.db);;全てのファイル(*)"));
    };
    chooseFolder = [this](const QString& prompt, const QString& start) {
        return platform::isNonInteractive() ? QString() : QFileDialog::getExistingDirectory(this, prompt, start);
    };

    QMenu* help = menuBar()->addMenu(QStringLiteral("ヘルプ(&H)"));
    actionManual = help->addAction(QStringLiteral("モバイルブレバントのオンライン説明書(&M)"));
    actionManual->setEnabled(false);
    connect(actionManual, &QAction::triggered, this, [this] {
        if (!m_manual.isEmpty())
            QDesktopServices::openUrl(QUrl(m_manual));
    });

    auto* central = new QWidget(this);
    auto* g = new QGridLayout(central);
    editDatabase = new QLineEdit(central);
    auto* chooseDb = new QPushButton(QStringLiteral("選択"), central);
    auto* refresh = new QPushButton(QStringLiteral("リフレッシュ"), central);
    radioChosen = new QRadioButton(QStringLiteral("対象を選択する"), central);
    radioAll = new QRadioButton(QStringLiteral("全てを対象にする"), central);
    // Checked before the toggled signal is connected, so building the window does not read a
    // database.
    radioChosen->setChecked(true);
    comboTables = new QComboBox(central);
    comboTables->setEditable(true);
    editFolder = new QLineEdit(central);
    auto* chooseOut = new QPushButton(QStringLiteral("選択"), central);
    editCondition = new QLineEdit(central);
    buttonRun = new QPushButton(QStringLiteral("実行"), central);
    progress = new QProgressBar(central);
    progress->setValue(0);
    g->addWidget(new QLabel(QStringLiteral("対象データベース(SQLite)"), central), 0, 0);
    g->addWidget(editDatabase, 0, 1);
    g->addWidget(chooseDb, 0, 2);
    g->addWidget(new QLabel(QStringLiteral("テーブル"), central), 1, 0);
    g->addWidget(radioChosen, 1, 1);
    g->addWidget(radioAll, 2, 1);
    g->addWidget(refresh, 1, 2);
    g->addWidget(comboTables, 3, 1);
    g->addWidget(new QLabel(QStringLiteral("出力先フォルダ"), central), 4, 0);
    g->addWidget(editFolder, 4, 1);
    g->addWidget(chooseOut, 4, 2);
    g->addWidget(new QLabel(QStringLiteral("抽出条件（クエリ式）"), central), 5, 0);
    g->addWidget(editCondition, 5, 1, 1, 2);
    g->addWidget(progress, 6, 0, 1, 2);
    g->addWidget(buttonRun, 6, 2);
    setCentralWidget(central);
    status = new QLabel(this);
    statusBar()->addWidget(status, 1);

    connect(chooseDb, &QPushButton::clicked, this, [this] {
        const QString f = chooseDatabase(QStringLiteral("対象データベース(SQLite)"));
        if (f.isEmpty())
            return;
        editDatabase->setText(f);
        // The old connection is dropped first, so the list below is read from the newly chosen
        // file.
        m_db.close();
        if (QFileInfo::exists(f))
            refreshTables();
    });
    connect(refresh, &QPushButton::clicked, this, [this] { refreshTables(); });
    // Fires for both radio buttons, because checking one unchecks the other. The table list is
    // hidden while all tables are taken, but it is still refreshed since the run reads its items.
    connect(radioChosen, &QRadioButton::toggled, this, [this](bool on) {
        comboTables->setVisible(on);
        refreshTables();
    });
    connect(chooseOut, &QPushButton::clicked, this, [this] {
        // Starts in the current output folder when it exists, otherwise at the root.
        const QString start = QFileInfo(editFolder->text()).isDir() ? editFolder->text() : QDir::rootPath();
        const QString f = chooseFolder(QStringLiteral("フォルダを指定してください"), start);
        if (!f.isEmpty())
            editFolder->setText(f);
    });
    connect(buttonRun, &QPushButton::clicked, this, [this] { run(); });
    resize(520, 300);
}

TfrmTakeoutDataFromMobile::~TfrmTakeoutDataFromMobile() = default;

void TfrmTakeoutDataFromMobile::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Only the first showing loads the settings; a later one would overwrite what has been typed
    // since.
    if (!m_loaded) {
        m_loaded = true;
        loadSettings();
    }
}

void TfrmTakeoutDataFromMobile::closeEvent(QCloseEvent* event)
{
    saveSettings();
    m_db.close();
    QMainWindow::closeEvent(event);
}

void TfrmTakeoutDataFromMobile::loadSettings()
{
    // Without a settings file the inputs stay as they are and the manual entry stays disabled.
    if (m_settingsFile.isEmpty())
        return;
    const platform::IniFile ini(m_settingsFile);
    editDatabase->setText(ini.ReadString(kSection, QStringLiteral("対象データベース"), QString()));
    editFolder->setText(ini.ReadString(kSection, QStringLiteral("出力フォルダ"), QString()));
    comboTables->setEditText(ini.ReadString(kSection, QStringLiteral("テーブル"), QString()));
    editCondition->setText(ini.ReadString(kSection, QStringLiteral("クエリ式"), QString()));
    const QString manual = ini.ReadString(kSection, kManualKey, QString()).trimmed();
    const QUrl url(manual);
    // Only an https address with a host is kept; with other text the menu entry is disabled. The
    // manual's key is read here but not written by saveSettings.
    m_manual = url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() ? manual : QString();
    actionManual->setEnabled(!m_manual.isEmpty());
}

void TfrmTakeoutDataFromMobile::saveSettings()
{
    // A window closed before it was ever shown has empty inputs, and saving those would wipe the
    // stored ones.
    if (m_settingsFile.isEmpty() || !m_loaded)
        return;
    platform::IniFile ini(m_settingsFile);
    ini.WriteString(kSection, QStringLiteral("対象データベース"), editDatabase->text());
    ini.WriteString(kSection, QStringLiteral("出力フォルダ"), editFolder->text());
    ini.WriteString(kSection, QStringLiteral("テーブル"), comboTables->currentText());
    ini.WriteString(kSection, QStringLiteral("クエリ式"), editCondition->text());
    ini.save();
}

// Leaves the database open on success. On failure it shows the warning itself, so callers just
// return.
bool TfrmTakeoutDataFromMobile::connectDatabase()
{
    // The absolute form of the typed path is compared, so a relative spelling of the open file
    // does not cause a reconnect.
    if (m_db.isOpen() && m_db.path() == QFileInfo(editDatabase->text()).absoluteFilePath())
        return true;
    m_db.close();
    if (ConnectMobileDatabase(m_db, editDatabase->text()))
        return true;
    platform::showWarning(QStringLiteral("データベースの接続に失敗しました"));
    return false;
}

void TfrmTakeoutDataFromMobile::refreshTables()
{
    if (!QFileInfo::exists(editDatabase->text()) || !connectDatabase())
        return;
    // Clearing and refilling the combo replaces its text, so the typed or stored table name is put
    // back afterwards, even when it is not among the listed tables.
    const QString keep = comboTables->currentText();
    comboTables->clear();
    comboTables->addItems(ListMobileTables(m_db));
    comboTables->setEditText(keep);
}

// The inputs are checked before connecting, and the first failing check warns and returns false
// with nothing written.
bool TfrmTakeoutDataFromMobile::run()
{
    if (!QFileInfo(editDatabase->text()).isFile()) {
        platform::showWarning(QStringLiteral("SQLiteデータベース名を正しく指定してください"));
        return false;
    }
    if (radioChosen->isChecked() && comboTables->currentText().trimmed().isEmpty()) {
        platform::showWarning(QStringLiteral("テーブルを選択してください"));
        return false;
    }
    if (editFolder->text().trimmed().isEmpty() || !QFileInfo(editFolder->text()).isDir()) {
        platform::showWarning(QStringLiteral("出力先を正しく指定してください"));
        return false;
    }
    if (!connectDatabase())
        return false;
    QStringList tables;
    if (radioAll->isChecked()) {
        for (int i = 0; i < comboTables->count(); ++i)
            tables << comboTables->itemText(i);
        // The combo may be empty when no refresh has taken place, for instance with a path loaded
        // from the settings; the names then come from the database itself.
        if (tables.isEmpty())
            tables = ListMobileTables(m_db);
    } else {
        tables << comboTables->currentText().trimmed();
    }
    // Empty text and negative numbers mean "leave as it is", so a step may move the bar without
    // touching the status line.
    const TMobileProgress tellProgress = [this](const QString& text, int position, int maximum) {
        if (!text.isEmpty())
            status->setText(text);
        // A page may have 0 rows, and a bar whose range is 0 to 0 shows a busy animation; the
        // maximum is therefore at least 1.
        if (maximum >= 0)
            progress->setMaximum(std::max(1, maximum));
        if (position >= 0)
            progress->setValue(position);
        // Lets the window repaint during the run but holds back clicks and keys, so the run button
        // cannot start a second run inside this one.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    QStringList existing, badNames;
    bool ok = true;
    for (const QString& t : tables) {
        // The same condition is applied to each table. A table without the file columns brings a
        // warning per page but no error, so the loop goes on and the result can still be true.
        const TMobileExtractResult r =
            ExtractTableFiles(m_db, t, editCondition->text().trimmed(), editFolder->text(), tellProgress,
                              [] { platform::showWarning(QStringLiteral("このテーブルはデータ保存用の設計になっていません")); });
        progress->setValue(0);
        existing << r.existing;
        badNames << r.badNames;
        // An error ends the loop, and the tables after it are not read. Files already written
        // stay, and the skipped ones are still reported below.
        if (!r.error.isEmpty()) {
            platform::showError(r.error);
            ok = false;
            break;
        }
    }
    m_db.close();
    // The message names at most 30 files: with 45 it states 45, lists the first 30 and ends with
    // an ellipsis.
    if (!existing.isEmpty())
        platform::showWarning(QStringLiteral("なぜか次の %1 個のファイルは既に存在しているのでパスします\r").arg(existing.size()) +
                              existing.mid(0, 30).join(QLatin1Char('\r')) + (existing.size() > 30 ? QStringLiteral("\r…") : QString()));
    if (!badNames.isEmpty())
        platform::showWarning(QStringLiteral("次のファイル名は書き出せなかったのでパスします\r") + badNames.join(QLatin1Char('\r')));
    // Skipped files do not count as failure; only a database error suppresses this message and
    // makes the result false.
    if (ok)
        platform::showInfo(QStringLiteral("処理完了"));
    return ok;
}
