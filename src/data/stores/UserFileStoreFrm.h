#pragma once
// The user file store window: create or open a store, add files or a folder,
// browse and filter the rows, preview the current row, delete, compact and write
// the listed files out to a folder.

#include "platform/sqlite/Sqlite.h"
#include "shared/fdsqlite.h"

#include <QMainWindow>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

class TfrmUserFileStore : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmUserFileStore(QWidget* parent = nullptr);
    ~TfrmUserFileStore() override;

    // The dialogs the window asks; tests replace them. An empty result is a cancel.
    std::function<QString(const QString& title)> chooseNewStore;
    std::function<QString(const QString& title)> chooseStore;
    std::function<QStringList(const QString& title)> chooseFiles;
    std::function<QString(const QString& prompt)> chooseFolder;

    void newStore();
    // False when the file cannot be opened (told at once).
    bool openStore(const QString& file);
    void openStoreByDialog();
    void addFiles();
    void addFolder();
    void deleteCurrent();
    void compact();
    void exportFiles();
    void RefreshUserFileList(const QString& filter);

    int currentRow() const;
    void setCurrentRow(int row);
    int rowCount() const { return m_listing.recordCount(); }

    QLineEdit* editKeyword = nullptr;
    QTableView* grid = nullptr;
    QLabel* imagePreview = nullptr;
    QLabel* statusCount = nullptr;
    QLabel* statusFile = nullptr;
    QPushButton* buttonAddFiles = nullptr;
    QPushButton* buttonAddFolder = nullptr;
    QPushButton* buttonDelete = nullptr;
    QPushButton* navFirst = nullptr;
    QPushButton* navPrior = nullptr;
    QPushButton* navNext = nullptr;
    QPushButton* navLast = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool requireStore();
    void fillGrid();
    void showPreview();
    void addPaths(const QStringList& paths, bool tellUnreadable);

    platform::SqliteDatabase m_db;
    SqliteQuery m_listing;
    QStandardItemModel* m_model = nullptr;
    QPixmap m_picture;
};
