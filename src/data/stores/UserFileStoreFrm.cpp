/*
 * Shows the rows of one open store in a grid and turns menu and button actions into calls on the
 * store functions. m_db holds the connection and m_listing the filtered rows; fillGrid copies the
 * listing into m_model, so grid row r is the r-th listed row, and showPreview moves the listing to
 * that row to load its picture. Adding, deleting and typing a keyword lead to RefreshUserFileList,
 * which re-runs the query, refills the grid and picks a row again. The listing is closed before
 * the database, since it reads through that connection.
 */
#include "data/stores/UserFileStoreFrm.h"

#include "data/stores/UserFileStore.h"
#include "platform/dialogs/MessageService.h"
#include "shared/brevantLib.h"
#include "shared/core/vrlib.h"
#include "shared/fdbcreate.h"
#include "shared/progressFrm.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

namespace {
const QString kStoreFilter = QStringLiteral("SQLiteデータベース(*.sqlite);;全てのファイル(*)");
const QString kNoStore =
    QStringLiteral("対象のデータベースを先に開いてください\r　（なかったら新規作成してください）");
}

TfrmUserFileStore::TfrmUserFileStore(QWidget* parent) : QMainWindow(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("ユーザーファイルストア"));
    // The listing keeps a pointer to m_db. m_db is declared before m_listing, so it is destroyed
    // after it and the pointer stays valid throughout.
    m_listing.connection = &m_db;

    // In a non-interactive run the default choosers answer empty at once, so no modal dialog waits
    // for a user who is not there.
    chooseNewStore = [this](const QString& title) {
        if (platform::isNonInteractive())
            return QString();
        QFileDialog d(this, title, QString(), kStoreFilter);
        d.setAcceptMode(QFileDialog::AcceptSave);
        // A name typed without an extension gets one: "photos" becomes "photos.sqlite".
        d.setDefaultSuffix(QStringLiteral("sqlite"));
        return d.exec() ? d.selectedFiles().value(0) : QString();
    };
    chooseStore = [this](const QString& title) {
        return platform::isNonInteractive() ? QString() : QFileDialog::getOpenFileName(this, title, QString(), kStoreFilter);
    };
    chooseFiles = [this](const QString& title) {
        return platform::isNonInteractive()
                   ? QStringList()
                   : QFileDialog::getOpenFileNames(
                         this, title, QString(),
                         QStringLiteral("画像ファイル (*.jpg *.png *.bmp *.tif *.gif *.jpeg *.tiff);;全てのファイル(*)"));
    };
    // Serves both the folder to add from and the folder to export to; the prompt tells them apart.
    chooseFolder = [this](const QString& prompt) {
        return platform::isNonInteractive() ? QString() : QFileDialog::getExistingDirectory(this, prompt, QDir::rootPath());
    };

    QMenu* file = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    connect(file->addAction(QStringLiteral("新規作成(&N)")), &QAction::triggered, this, [this] { newStore(); });
    connect(file->addAction(QStringLiteral("開く(&O)")), &QAction::triggered, this, [this] { openStoreByDialog(); });
    connect(file->addAction(QStringLiteral("データベースを最適化する(&V)")), &QAction::triggered, this, [this] { compact(); });
    connect(file->addAction(QStringLiteral("エクスポート(&E)")), &QAction::triggered, this, [this] { exportFiles(); });

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    auto* top = new QHBoxLayout;
    buttonAddFiles = new QPushButton(QStringLiteral("ファイルを指定して追加"), central);
    buttonAddFolder = new QPushButton(QStringLiteral("フォルダを指定して一括追加"), central);
    buttonDelete = new QPushButton(QStringLiteral("削除"), central);
    editKeyword = new QLineEdit(central);
    top->addWidget(buttonAddFiles);
    top->addWidget(buttonAddFolder);
    top->addWidget(buttonDelete);
    top->addWidget(new QLabel(QStringLiteral("キーワード"), central));
    top->addWidget(editKeyword, 1);
    layout->addLayout(top);

    auto* body = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    grid = new QTableView(central);
    m_model = new QStandardItemModel(this);
    grid->setModel(m_model);
    // The grid is for reading only, as edits in m_model would not reach the database. Single row
    // selection matches deleteCurrent and showPreview, which work on one current row.
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    left->addWidget(grid, 1);
    auto* nav = new QHBoxLayout;
    navFirst = new QPushButton(QStringLiteral("|◀"), central);
    navPrior = new QPushButton(QStringLiteral("◀"), central);
    navNext = new QPushButton(QStringLiteral("▶"), central);
    navLast = new QPushButton(QStringLiteral("▶|"), central);
    for (QPushButton* b : {navFirst, navPrior, navNext, navLast})
        nav->addWidget(b);
    nav->addStretch();
    left->addLayout(nav);
    body->addLayout(left, 2);
    imagePreview = new QLabel(central);
    imagePreview->setAlignment(Qt::AlignCenter);
    imagePreview->setMinimumSize(160, 160);
    // A label's size hint follows its pixmap. Ignoring the hint keeps a large picture from pushing
    // the layout wider or stopping the window from shrinking.
    imagePreview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    body->addWidget(imagePreview, 1);
    layout->addLayout(body, 1);
    setCentralWidget(central);

    statusCount = new QLabel(this);
    statusFile = new QLabel(this);
    statusBar()->addWidget(statusCount, 1);
    statusBar()->addWidget(statusFile, 2);

    connect(buttonAddFiles, &QPushButton::clicked, this, [this] { addFiles(); });
    connect(buttonAddFolder, &QPushButton::clicked, this, [this] { addFolder(); });
    connect(buttonDelete, &QPushButton::clicked, this, [this] { deleteCurrent(); });
    // Each change of the text re-runs the query. Without an open store there is nothing to query,
    // and openStore applies the keyword already typed.
    connect(editKeyword, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (m_db.isOpen())
            RefreshUserFileList(t);
    });
    connect(navFirst, &QPushButton::clicked, this, [this] { setCurrentRow(0); });
    // The steps are clamped at both ends: on the last of 5 rows, next gives min(4, 5) = 4 and
    // stays there. In an empty grid row 0 is already out of range, and setCurrentRow clears the
    // current row instead.
    connect(navPrior, &QPushButton::clicked, this, [this] { setCurrentRow(std::max(0, currentRow() - 1)); });
    connect(navNext, &QPushButton::clicked, this, [this] { setCurrentRow(std::min(rowCount() - 1, currentRow() + 1)); });
    connect(navLast, &QPushButton::clicked, this, [this] { setCurrentRow(rowCount() - 1); });
    // The selection model is made by setModel, so this connection has to come after it; a later
    // setModel would bring a new selection model without this connection.
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { showPreview(); });
    resize(760, 480);
}

TfrmUserFileStore::~TfrmUserFileStore() = default;

void TfrmUserFileStore::closeEvent(QCloseEvent* event)
{
    // Closing here lets go of the store file when the window closes, without waiting for the
    // window object to be destroyed.
    m_listing.close();
    m_db.close();
    QMainWindow::closeEvent(event);
}

void TfrmUserFileStore::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // Scales from the kept m_picture, not from the pixmap on the label, so repeated resizing does
    // not add up losses.
    if (!m_picture.isNull())
        imagePreview->setPixmap(m_picture.scaled(imagePreview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Creates the store without opening it; a store that is already open stays in use.
void TfrmUserFileStore::newStore()
{
    const QString file = chooseNewStore(QStringLiteral("set user filestore"));
    if (file.isEmpty())
        return;
    QString error;
    if (CreateUserFileStore(file, &error) != 0) {
        platform::showWarning(error);
        return;
    }
    platform::showInfo(QStringLiteral("作成しました"));
}

bool TfrmUserFileStore::openStore(const QString& file)
{
    // The old listing reads through m_db, so it is closed before the connection changes.
    m_listing.close();
    // A file can open as a database and still lack the table, so both are required. On failure the
    // database is closed again, which makes requireStore refuse later actions, and fillGrid
    // empties the grid because the listing is closed.
    if (OpenSQLiteFD(m_db, file) != 0 || !m_db.tableExists(QString::fromLatin1(kUserFileTable))) {
        m_db.close();
        fillGrid();
        statusFile->clear();
        platform::showWarning(QStringLiteral("データベースの接続に失敗しました\r%1").arg(file));
        return false;
    }
    RefreshUserFileList(editKeyword->text());
    statusFile->setText(QStringLiteral("編集ファイル:") + file);
    return true;
}

void TfrmUserFileStore::openStoreByDialog()
{
    const QString file = chooseStore(QStringLiteral("select user filestore"));
    if (!file.isEmpty())
        openStore(file);
}

void TfrmUserFileStore::RefreshUserFileList(const QString& filter)
{
    // The id of the current row is read before fillGrid clears the model. Row numbers shift with
    // the filter, ids do not: with id 7 current in row 3 and a new listing of ids 2 and 7, the
    // loop below finds it in row 1. If the id is gone, row 0 is taken.
    const qint64 keep = currentRow() >= 0 ? m_model->item(currentRow(), 0)->data(Qt::UserRole).toLongLong() : -1;
    // After a failed query the listing is closed, so that fillGrid shows no rows instead of old
    // ones.
    if (!ListUserFiles(m_listing, filter))
        m_listing.close();
    fillGrid();
    statusCount->setText(QStringLiteral("%1 件のレコードがみつかりました").arg(m_listing.recordCount()));
    int row = 0;
    for (int r = 0; r < m_model->rowCount(); ++r)
        if (m_model->item(r, 0)->data(Qt::UserRole).toLongLong() == keep)
            row = r;
    setCurrentRow(m_model->rowCount() ? row : -1);
}

void TfrmUserFileStore::fillGrid()
{
    // clear() drops the column headers too, so they are set again for each listing.
    m_model->clear();
    if (!m_listing.isOpen())
        return;
    // "id" has to stay first, because the row's id is attached to the item in column 0.
    const QStringList columns{QStringLiteral("id"),         QStringLiteral("FILENAME"), QStringLiteral("DATERECORD"),
                              QStringLiteral("TIMESTAMP"), QStringLiteral("MEMO"),     QStringLiteral("FILEBIN")};
    m_model->setHorizontalHeaderLabels(columns);
    for (m_listing.first(); !m_listing.eof(); m_listing.next()) {
        QList<QStandardItem*> items;
        for (const QString& c : columns) {
            const QVariant v = m_listing.value(c);
            // Shows only whether there is content, as the bytes have no useful text form.
            auto* item = new QStandardItem(c == QLatin1String("FILEBIN") ? (v.isNull() ? QString() : QStringLiteral("(BLOB)"))
                                                                         : v.toString());
            items << item;
        }
        // RefreshUserFileList and deleteCurrent read the id from this role, not from the displayed
        // text.
        items[0]->setData(m_listing.value(QStringLiteral("id")), Qt::UserRole);
        m_model->appendRow(items);
    }
    m_listing.first();
}

int TfrmUserFileStore::currentRow() const
{
    const QModelIndex i = grid->selectionModel()->currentIndex();
    return i.isValid() ? i.row() : -1;
}

void TfrmUserFileStore::setCurrentRow(int row)
{
    if (row < 0 || row >= m_model->rowCount()) {
        grid->selectionModel()->clearCurrentIndex();
        // When no row was current, as after fillGrid has cleared the model, clearing sends no
        // currentRowChanged, so the preview is refreshed directly.
        showPreview();
        return;
    }
    grid->selectionModel()->setCurrentIndex(m_model->index(row, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Selecting the row that is already current sends no signal either. When the row does change,
    // the preview is simply loaded twice.
    showPreview();
}

void TfrmUserFileStore::showPreview()
{
    const int row = currentRow();
    // Emptied first, so that a row without a picture does not leave the previous one for
    // resizeEvent to draw again.
    m_picture = QPixmap();
    if (row < 0 || !m_listing.isOpen()) {
        imagePreview->clear();
        return;
    }
    // The listing is stepped from its start, so the row number must match the order in which
    // fillGrid read it; row 2 means two next() calls. Sorting the grid by itself would break this
    // match.
    m_listing.first();
    for (int i = 0; i < row && !m_listing.eof(); ++i)
        m_listing.next();
    // The picture arrives on the label. It is copied to m_picture before the label gets its scaled
    // version, so later resizing starts from the copy.
    if (LoadPictureFromFileStore(imagePreview, QString(), m_listing, QString()) > 0 && imagePreview->pixmap().width() > 0) {
        m_picture = imagePreview->pixmap();
        imagePreview->setPixmap(m_picture.scaled(imagePreview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
}

bool TfrmUserFileStore::requireStore()
{
    if (m_db.isOpen())
        return true;
    platform::showWarning(kNoStore);
    return false;
}

// Inserts the files one by one, so a failure leaves the earlier ones in the store. Only -2 is
// reported; a path that does not exist or is not a regular file gives -1 and is passed over
// silently. The list is refreshed once, after the last file.
void TfrmUserFileStore::addPaths(const QStringList& paths, bool tellUnreadable)
{
    QStringList unreadable;
    for (const QString& p : paths)
        if (AddFileToStore(m_db, p) == -2)
            unreadable << p;
    RefreshUserFileList(editKeyword->text());
    if (tellUnreadable && !unreadable.isEmpty())
        platform::showWarning(QStringLiteral("次のファイルは読み込めなかったので追加していません\r") + unreadable.join('\r'));
}

void TfrmUserFileStore::addFiles()
{
    if (!requireStore())
        return;
    const QStringList files = chooseFiles(QStringLiteral("select user filestore"));
    if (files.isEmpty())
        return;
    addPaths(files, true);
    platform::showInfo(QStringLiteral("追加完了"));
}

void TfrmUserFileStore::addFolder()
{
    if (!requireStore())
        return;
    const QString folder = chooseFolder(QStringLiteral("フォルダを指定してください"));
    if (folder.isEmpty())
        return;
    QStringList names;
    ListFiles(names, folder, QStringLiteral("*.*"));
    QStringList paths;
    const QDir dir(folder);
    // The listed names are joined to the folder, because AddFileToStore needs a path it can open.
    for (const QString& n : names)
        paths << dir.filePath(n);
    addPaths(paths, true);
}

void TfrmUserFileStore::deleteCurrent()
{
    const int row = currentRow();
    if (!platform::askYesNo(QStringLiteral("このレコードを削除しますか？")))
        return;
    // The order of the tests matters: item() returns null for row -1, so the row is checked before
    // its id is read. Having no current row therefore ends in the failure message.
    const bool ok = m_db.isOpen() && row >= 0 &&
                    DeleteStoredFile(m_db, m_model->item(row, 0)->data(Qt::UserRole).toLongLong());
    if (!ok) {
        platform::MessageRequest r;
        r.kind = platform::MsgKind::Warning;
        r.title = platform::messageTitle();
        r.text = QStringLiteral("削除できませんでした");
        r.buttons = {platform::MsgButton::Yes};
        r.defaultButton = platform::MsgButton::Yes;
        platform::showMessage(r);
    }
    // Refreshed after a failure as well, since the row may already be gone from the file. After a
    // deletion the old id is not found and the first row becomes current.
    if (m_db.isOpen())
        RefreshUserFileList(editKeyword->text());
}

void TfrmUserFileStore::compact()
{
    if (!requireStore())
        return;
    // VACUUM rebuilds the database file and gives back the space left by deleted rows. SQLite
    // refuses it inside an open transaction.
    if (!m_db.exec(QStringLiteral("VACUUM"))) {
        platform::showWarning(m_db.lastError());
        return;
    }
    platform::showInfo(QStringLiteral("最適化しました"));
}

// Writes the rows of the current listing, so a keyword in the filter also narrows the export.
void TfrmUserFileStore::exportFiles()
{
    const QString folder = chooseFolder(QStringLiteral("出力フォルダを指定してください"));
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    if (!m_listing.isOpen()) {
        platform::showInfo(QStringLiteral("完了"));
        return;
    }
    ShowProgress(QStringLiteral("出力中"), QStringLiteral("しばらくお待ちください"));
    PlaceProgressForm();
    const TStoredFilesExport done = ExportStoredFiles(
        m_listing, folder, [](int n, int count) { UpdateProgress(std::nullopt, std::nullopt, n, count); });
    CloseProgress();
    // The export has moved the shared listing cursor. Choosing row 0 brings grid, listing and
    // preview back together.
    setCurrentRow(m_model->rowCount() ? 0 : -1);
    if (!done.skipped.isEmpty())
        platform::showWarning(QStringLiteral("次のファイルは出力できませんでした\r") + done.skipped.join('\r'));
    platform::showInfo(QStringLiteral("完了"));
}
