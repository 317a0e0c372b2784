#pragma once
// Sewer basic databases: every chosen CSV file becomes a SQLite database
// "<name>.sqlite" in the output folder holding one empty table "<name>" whose
// columns are _UID (integer primary key), _LAYERNAME and one text column per
// field of the CSV's first line. No rows are copied. The dialog
// TfrmCreateGesuiDX ("日本下水道協会用　基本データベース作成") gathers the files and
// the folder.
//
// Header fields and the file name are outside text: they reach SQL only as
// quoted identifiers (inner double quotes doubled) in one prepared statement, so
// a header can never add a second statement or change the column list.
//
// UI thread only (the dialog); the functions are widget-free.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QLineEdit;
class QListWidget;
class QPushButton;
class QStatusBar;

// The fields of the file's first line split at every comma (no quoting rules);
// the line ends at a carriage return, a line feed or the pair. A UTF-8 or
// UTF-16 byte-order mark decides the encoding, otherwise CP932. nullopt with
// *error when the file cannot be read or holds no line at all.
std::optional<QStringList> ReadCsvHeaderFields(const QString& csvPath, QString* error = nullptr);

// CREATE TABLE "<base name>" ("_UID" INTEGER PRIMARY KEY, "_LAYERNAME" TEXT,
// "<field>" TEXT, ...); nullopt with *error when the file cannot be read.
std::optional<QString> BuildCreateTableSql(const QString& csvPath, QString* error = nullptr);

// The database a CSV file goes to: outDir/<name without extension>.sqlite.
QString SewerDatabasePath(const QString& csvPath, const QString& outDir);

struct TSewerDatabaseResult {
    int Done = 0;          // files whose table was made
    QString FailedFile;    // empty when all went through
    QString Error;         // SQLite's or the reader's reason
    bool ok() const { return FailedFile.isEmpty(); }
};

// Runs the files in order and stops at the first failure; databases made before
// it stay. status, when set, is told each file's name before its turn.
TSewerDatabaseResult CreateSewerBasicDatabase(const QStringList& csvPaths, const QString& outDir,
                                              const std::function<void(const QString&)>& status = {});

class TfrmCreateGesuiDX : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCreateGesuiDX(QWidget* parent = nullptr);

    QStringList FileNames() const;

    void BitBtn2Click();
    void bbtnClearFileListClick();
    void bbtnOutDirClick();
    void bbtnStartClick();

    QListWidget* listFname = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPushButton* bbtnClearFileList = nullptr;
    QLineEdit* editOutDir = nullptr;
    QPushButton* bbtnOutDir = nullptr;
    QPushButton* bbtnStart = nullptr;
    QStatusBar* StatusBar1 = nullptr;
};
