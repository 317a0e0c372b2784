/*
 * Turns the window's fields into one renumbering request, runs it over the vector layers of the
 * main viewer and shows its progress. The work is done by RunRenumbering() on the GUI thread; its
 * named steps come back to a callback in run(), which drives the window's own bar for the database
 * and the shared progress form for the photographs. The viewer and the two choosers are function
 * members set in the constructor, so they can be replaced before use.
 */
#include "data/stores/RenumberingFrm.h"

#include "data/stores/Renumbering.h"
#include "kernel/GisLayerVector.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/progressFrm.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// One titled group of the window: an edit per row, each with its label when
// given, the first with a "選択" button when asked.
QPushButton* addGroup(QVBoxLayout* outer, const QString& title, const QList<QPair<QString, QLineEdit*>>& rows,
                      QWidget* parent, bool button)
{
    // Returns the button so that the caller can connect it, or null when none was asked for.
    auto* group = new QGroupBox(title, parent);
    auto* g = new QGridLayout(group);
    QPushButton* b = nullptr;
    for (int r = 0; r < rows.size(); ++r) {
        if (!rows[r].first.isEmpty())
            g->addWidget(new QLabel(rows[r].first, group), r, 0);
        // The edits are created under the window and change their parent here, so the group box
        // owns them from now on.
        rows[r].second->setParent(group);
        g->addWidget(rows[r].second, r, 1);
    }
    if (button) {
        b = new QPushButton(QStringLiteral("選択"), group);
        g->addWidget(b, 0, 2);
    }
    outer->addWidget(group);
    return b;
}
} // namespace

TfrmRenumbering::TfrmRenumbering(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(QStringLiteral("モバイルコードの再付番"));
    // A function rather than a stored pointer: the viewer is looked up at each use, so one opened
    // or closed after this window was built is taken into account.
    viewer = [] { return MainViewer(); };
    // Gives an empty name in a non-interactive session instead of opening a dialog, the same
    // result as a cancel.
    chooseDatabase = [this](const QString& title) {
        return platform::isNonInteractive()
                   ? QString()
                   : QFileDialog::getOpenFileName(this, title, QString(),
                                                  QStringLiteral("SQLiteデータベース(*.sqlite);;全てのファイル(*)"));
    };
    chooseFolder = [this](const QString& prompt, const QString& start) {
        return platform::isNonInteractive() ? QString() : QFileDialog::getExistingDirectory(this, prompt, start);
    };
    auto* layout = new QVBoxLayout(this);
    editDatabase = new QLineEdit(this);
    editOutput = new QLineEdit(this);
    editDevice = new QLineEdit(QStringLiteral("A"), this);
    editStart = new QLineEdit(QStringLiteral("1"), this);
    editDbField = new QLineEdit(this);
    editShapeField = new QLineEdit(this);
    editPhotos = new QLineEdit(this);
    QPushButton* pickDb = addGroup(layout, QStringLiteral("属性として使っているデータベース"), {{QString(), editDatabase}}, this, true);
    QPushButton* pickOut = addGroup(layout, QStringLiteral("出力保存先フォルダ"), {{QString(), editOutput}}, this, true);
    addGroup(layout, QStringLiteral("_CODEの設定"),
             {{QStringLiteral("デバイスコード"), editDevice}, {QStringLiteral("開始番号"), editStart}}, this, false);
    addGroup(layout, QStringLiteral("シェープ属性に入れるフィールド名"),
             {{QStringLiteral("DB側フィールド名"), editDbField}, {QStringLiteral("シェープ側フィールド名"), editShapeField}}, this,
             false);
    QPushButton* pickPhotos = addGroup(layout, QStringLiteral("写真の保存されているフォルダ"), {{QString(), editPhotos}}, this, true);
    auto* bottom = new QHBoxLayout;
    progress = new QProgressBar(this);
    progress->setValue(0);
    buttonRun = new QPushButton(QStringLiteral("実行"), this);
    bottom->addWidget(progress, 1);
    bottom->addWidget(buttonRun);
    layout->addLayout(bottom);

    connect(pickDb, &QPushButton::clicked, this, [this] {
        // Cancelling here is reported as an error, while cancelling a folder choice below leaves
        // the edit as it was without a message.
        const QString f = chooseDatabase(QStringLiteral("基本データベースの選択"));
        if (f.isEmpty())
            platform::showError(QStringLiteral("選択されませんでした"));
        else
            editDatabase->setText(f);
    });
    // Starts at the folder already entered, or at the root when the edit is empty. Both
    // connections capture this lambda by value, since the local one is gone once the constructor
    // returns.
    auto folder = [this](QLineEdit* edit, const QString& prompt) {
        const QString start = edit->text().isEmpty() ? QDir::rootPath() : edit->text();
        const QString f = chooseFolder(prompt, start);
        if (!f.isEmpty())
            edit->setText(f);
    };
    connect(pickOut, &QPushButton::clicked, this,
            [this, folder] { folder(editOutput, QStringLiteral("フォルダを指定してください")); });
    connect(pickPhotos, &QPushButton::clicked, this,
            [this, folder] { folder(editPhotos, QStringLiteral("写真の保存されているフォルダを指定してください")); });
    connect(buttonRun, &QPushButton::clicked, this, [this] { run(); });
    // A fixed border: the window keeps the size it opens with.
    setFixedSize(QSize(480, 0).expandedTo(sizeHint()));
}

// True whenever the renumbering finished, including runs that end with a warning about unmatched
// shapes or skipped layers.
bool TfrmRenumbering::run()
{
    TRenumberRequest r;
    r.database = editDatabase->text().trimmed();
    r.outputFolder = editOutput->text().trimmed();
    r.deviceCode = editDevice->text().trimmed();
    r.startNumber = editStart->text().trimmed();
    r.dbField = editDbField->text().trimmed();
    r.shapeField = editShapeField->text().trimmed();
    r.photoFolder = editPhotos->text().trimmed();
    // RunRenumbering() makes the same check, but a refusal found here is shown as a warning and
    // not as an error, before any layer is looked at.
    const QString refusal = CheckRenumberStart(r);
    if (!refusal.isEmpty()) {
        platform::showWarning(refusal);
        return false;
    }
    QList<const TGIS_LayerVector*> layers;
    // Without a viewer the list stays empty, and the database and photographs are still
    // renumbered. The cast relies on the IsVector() test just before it.
    if (TGIS_ViewerWnd* v = viewer())
        for (int i = 0; i < v->LayerCount(); ++i)
            if (v->Layer(i)->IsVector())
                layers << static_cast<const TGIS_LayerVector*>(v->Layer(i));
    const QString photoTitle = QStringLiteral("しばらくお待ちください");
    const QString photoMessage = QStringLiteral("写真を保存中...");
    bool photosShown = false;
    // Steps are told apart by name. The space in "photo " separates the single photographs from
    // the opening "photos" step. Layer steps match no branch, so the bar stays where the database
    // step left it.
    const TRenumberResult done = RunRenumbering(r, layers, [&](const QString& step, int position, int count) {
        if (step == QLatin1String("database")) {
            // An empty table reports a count of 0, and a QProgressBar with a range of 0 to 0 shows
            // a busy animation; the lower limit of 1 prevents that.
            progress->setMaximum(std::max(1, count));
            progress->setValue(position);
        } else if (step == QLatin1String("photos")) {
            ShowProgress(photoTitle, photoMessage);
            PlaceProgressForm();
            photosShown = true;
        } else if (step.startsWith(QLatin1String("photo "))) {
            UpdateProgress(photoTitle, photoMessage, position, count);
        } else if (step == QLatin1String("place") && photosShown) {
            // Closed before the files are moved; clearing the flag keeps the code after the run
            // from closing the form a second time.
            CloseProgress();
            photosShown = false;
        }
        if (stepShown)
            stepShown(step, position, count);
        // Lets the bar and the form repaint. User input stays queued, so the run button can't
        // start a second run inside this one.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return true;
    });
    // A run that fails among the photographs never reaches the "place" step, so the form is still
    // open and has to be closed here.
    if (photosShown)
        CloseProgress();
    progress->setValue(0);
    if (!done.ok) {
        platform::showError(done.error);
        return false;
    }
    if (TGIS_ViewerWnd* v = viewer())
        v->InvalidateWholeMap();
    const QString message = RenumberCompletionMessage(done);
    // The window closes itself only after a run with nothing to report. With unmatched shapes or
    // skipped layers it stays open, its entries kept for another attempt.
    if (done.unmatched == 0 && done.skippedLayers.isEmpty()) {
        platform::showInfo(message);
        close();
    } else {
        platform::showWarning(message);
    }
    return true;
}
