/*
 * Collects the merge inputs in one window and hands them to one of the two merge functions, which
 * do the file work. Nothing is kept between runs: run() reads the file list, output name, query
 * and output kind afresh from the widgets, so a refused run can be corrected and started again.
 * The merge runs inside run() on the GUI thread and reports back through a callback that keeps the
 * status line painted.
 */
#include "data/stores/MergeShapeFrm.h"

#include "data/DropFileList.h"
#include "data/stores/MergeShape.h"
#include "platform/dialogs/MessageService.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>

TfrmMergeShape::TfrmMergeShape(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(QStringLiteral("図形データを統合して出力する"));
    // Kept as a replaceable function so the dialog can be swapped out. An empty result stands for
    // a cancelled dialog and for a non-interactive session alike, and chooseOutputByDialog()
    // treats both as nothing chosen.
    chooseOutput = [this](const QString& title) {
        if (platform::isNonInteractive())
            return QString();
        QFileDialog d(this, title, QString(), QStringLiteral("シェープファイル名(*.shp);;全てのファイル(*)"));
        d.setAcceptMode(QFileDialog::AcceptSave);
        // A name typed without an extension comes back with one: "roads" becomes "roads.shp".
        d.setDefaultSuffix(QStringLiteral("shp"));
        return d.exec() ? d.selectedFiles().value(0) : QString();
    };
    auto* central = new QWidget(this);
    auto* g = new QGridLayout(central);
    // This list is wider than what a SQLite merge takes: .shp, .xml and .gml inputs suit the
    // shapefile output only.
    listFiles = new TDropFileList({QStringLiteral(".SHP"), QStringLiteral(".SQLITE"), QStringLiteral(".TTKLS"),
                                   QStringLiteral(".XML"), QStringLiteral(".GML")},
                                  central);
    listFiles->setToolTip(QStringLiteral("シェープファイルをここにドラッグ＆ドロップで置いてください"));
    buttonClear = new QPushButton(QStringLiteral("リストクリア"), central);
    editOutput = new QLineEdit(central);
    buttonChoose = new QPushButton(QStringLiteral("指定"), central);
    editQuery = new QLineEdit(central);
    radioShapefile = new QRadioButton(QStringLiteral("シェープファイル"), central);
    radioSQLite = new QRadioButton(QStringLiteral("SQLite"), central);
    // Radio buttons under one parent exclude each other, so exactly one kind is checked from here
    // on and run() needs to look at radioShapefile alone.
    radioSQLite->setChecked(true);
    buttonRun = new QPushButton(QStringLiteral("実行"), central);
    g->addWidget(new QLabel(QStringLiteral("シェープファイルをここにドラッグ＆ドロップで置いてください"), central), 0, 0, 1, 2);
    g->addWidget(listFiles, 1, 0, 1, 2);
    g->addWidget(buttonClear, 2, 1);
    g->addWidget(new QLabel(QStringLiteral("保存先のファイル名"), central), 3, 0, 1, 2);
    g->addWidget(editOutput, 4, 0);
    g->addWidget(buttonChoose, 4, 1);
    g->addWidget(new QLabel(QStringLiteral("出力オプション（クエリ式）  NULL(空白)で全データ対象"), central), 5, 0, 1, 2);
    g->addWidget(editQuery, 6, 0, 1, 2);
    auto* kinds = new QHBoxLayout;
    kinds->addWidget(radioShapefile);
    kinds->addWidget(radioSQLite);
    g->addLayout(kinds, 7, 0);
    g->addWidget(buttonRun, 7, 1);
    setCentralWidget(central);
    status = new QLabel(this);
    statusBar()->addWidget(status, 1);

    connect(buttonClear, &QPushButton::clicked, listFiles, &QListWidget::clear);
    connect(buttonChoose, &QPushButton::clicked, this, [this] { chooseOutputByDialog(); });
    connect(buttonRun, &QPushButton::clicked, this, [this] { run(); });
    // A fixed border: the window keeps the size it opens with.
    setFixedSize(QSize(460, 440).expandedTo(sizeHint()));
}

void TfrmMergeShape::chooseOutputByDialog()
{
    const QString file = chooseOutput(QStringLiteral("保存先のシェープファイル名を指定してください。"));
    if (file.isEmpty()) {
        platform::showWarning(QStringLiteral("指定されませんでした"));
        return;
    }
    editOutput->setText(file);
}

bool TfrmMergeShape::run()
{
    const QString output = editOutput->text().trimmed();
    const bool toShapefile = radioShapefile->isChecked();
    // Checked before the merge is called, so a refusal leaves the status line as it was.
    const QString refusal = CheckMergeShapeStart(output, toShapefile);
    if (!refusal.isEmpty()) {
        platform::showWarning(refusal);
        return false;
    }
    // User input is held back while events are processed; otherwise a second click on the run
    // button could start another merge inside this one. The callback returns true in every case,
    // so this window never aborts a merge.
    const TMergeShapeProgress tell = [this](int i, int n) {
        status->setText(QStringLiteral("%1 / %2 を処理中...").arg(i).arg(n));
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return true;
    };
    const QString query = editQuery->text().trimmed();
    const TMergeShapeResult done = toShapefile ? MergeLayersToShapefile(listFiles->files(), output, query, tell)
                                               : MergeLayersToSQLite(listFiles->files(), output, query, tell);
    // An input with a different field count is shown as a warning, other failures as errors. Both
    // return false.
    if (!done.ok) {
        status->setText(QStringLiteral("処理中断."));
        if (done.fieldCountDiffers)
            platform::showWarning(done.error);
        else
            platform::showError(done.error);
        return false;
    }
    status->setText(QStringLiteral("処理完了."));
    platform::showInfo(QStringLiteral("処理完了"));
    return true;
}
