/*
 * Builds the merge window and runs the merge from its fields. The constructor lays out the widgets
 * and connects the buttons to chooseOutputByDialog and run. The merge works on the UI thread, so
 * run hands it a callback that moves the bar and lets the window repaint between sources.
 */
#include "data/stores/MergeDBFrm.h"

#include "data/DropFileList.h"
#include "data/stores/MergeDB.h"
#include "platform/dialogs/MessageService.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

TfrmMergeDB::TfrmMergeDB(QWidget* parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(QStringLiteral("属性データベースの統合"));
    // Without a user the answer is an empty name, the same as a cancel, so no dialog waits for
    // input.
    chooseOutput = [this](const QString& title) {
        if (platform::isNonInteractive())
            return QString();
        QFileDialog d(this, title, QString(), QStringLiteral("全てのファイル(*);;SQLiteデータベース(*.sqlite);;Accessデータベース(*.mdb)"));
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setDefaultSuffix(QStringLiteral("mdb"));
        return d.exec() ? d.selectedFiles().value(0) : QString();
    };

    auto* layout = new QGridLayout(this);
    listFiles = new TDropFileList({QStringLiteral(".SQLITE"), QStringLiteral(".MDB")}, this);
    listFiles->setToolTip(QStringLiteral("SQLITEデータベースをここにドラッグ＆ドロップで置いてください"));
    buttonClear = new QPushButton(QStringLiteral("リストクリア"), this);
    editOutput = new QLineEdit(this);
    buttonChoose = new QPushButton(QStringLiteral("指定"), this);
    editQuery = new QLineEdit(this);
    buttonRun = new QPushButton(QStringLiteral("実行"), this);
    progress = new QProgressBar(this);
    progress->setValue(0);
    layout->addWidget(new QLabel(QStringLiteral("SQLITEデータベースをここにドラッグ＆ドロップで置いてください"), this), 0, 0, 1, 2);
    layout->addWidget(listFiles, 1, 0, 1, 2);
    layout->addWidget(buttonClear, 2, 1);
    layout->addWidget(new QLabel(QStringLiteral("保存先のデータベースファイル名"), this), 3, 0, 1, 2);
    layout->addWidget(editOutput, 4, 0);
    layout->addWidget(buttonChoose, 4, 1);
    layout->addWidget(new QLabel(QStringLiteral("出力オプション（クエリ式）  NULL(空白)で全データ対象"), this), 5, 0, 1, 2);
    layout->addWidget(editQuery, 6, 0, 1, 2);
    layout->addWidget(progress, 7, 0);
    layout->addWidget(buttonRun, 7, 1);

    connect(buttonClear, &QPushButton::clicked, listFiles, &QListWidget::clear);
    connect(buttonChoose, &QPushButton::clicked, this, [this] { chooseOutputByDialog(); });
    connect(buttonRun, &QPushButton::clicked, this, [this] { run(); });
    // A fixed border: the window keeps the size it opens with.
    setFixedSize(QSize(460, 420).expandedTo(sizeHint()));
}

// A cancel leaves the name already in editOutput untouched.
void TfrmMergeDB::chooseOutputByDialog()
{
    const QString file = chooseOutput(QStringLiteral("保存先のDBファイル名を指定してください。"));
    if (file.isEmpty()) {
        platform::showWarning(QStringLiteral("指定されませんでした"));
        return;
    }
    editOutput->setText(file);
}

// The output is trimmed here because the start checks and the merge use the path as given. Each
// refusal or failure is shown before false is returned.
bool TfrmMergeDB::run()
{
    const QString output = editOutput->text().trimmed();
    const QStringList sources = listFiles->files();
    const QString refusal = CheckMergeDBStart(output, sources);
    if (!refusal.isEmpty()) {
        platform::showWarning(refusal);
        return false;
    }
    // The bar counts sources already finished: with four it shows 0, 1, 2 and 3, then goes back to
    // 0 below.
    progress->setMaximum(int(sources.size()));
    const TMergeDBResult done = MergeSQLiteDatabases(sources, output, editQuery->text().trimmed(), [this](int i, int) {
        progress->setValue(i);
        // User input is held back while events are processed; otherwise a second click on the run
        // button could start another merge inside this one.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        // The merge stops on false, so this window offers no abort.
        return true;
    });
    // Reset before the outcome is looked at, so that success and failure both leave an empty bar.
    progress->setValue(0);
    if (!done.ok) {
        platform::showError(done.error);
        return false;
    }
    platform::showInfo(MergeDBCompletionMessage());
    return true;
}
