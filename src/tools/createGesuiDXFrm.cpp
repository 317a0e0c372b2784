/*
 * Turns the header line of each CSV file into one CREATE TABLE statement and runs it against a
 * database named after that file. BuildCreateTableSql gets its fields through ReadCsvHeaderFields,
 * which reads the bytes and leaves encoding and line ends to decodeFirstLine.
 * CreateSewerBasicDatabase drives these steps file by file, and a failure travels up as text
 * through the error pointers into its result. The dialog keeps the chosen files and folder only in
 * its widgets and hands both over at the start click, so the functions hold no state between
 * calls.
 */
#include "tools/createGesuiDXFrm.h"

#include "platform/TextCodec.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageService.h"
#include "platform/sqlite/Sqlite.h"
#include "shared/fdsqlite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace {

// The first line of the file's text, without its line end: a line ends at a
// carriage return, a line feed or the pair, as text files of every system do.
// nullopt for a file without any line (no text at all).
std::optional<QString> decodeFirstLine(const QByteArray& bytes)
{
    QString text;
    // UTF-16 has to be decoded before the line end is searched, because a 0x0A byte can be half of
    // another character: U+010A is stored as 0A 01 in little-endian order.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder dec(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        text = dec.decode(QByteArrayView(bytes).sliced(2));
    } else {
        // CR and LF are single bytes in CP932 and UTF-8 alike.
        qsizetype end = 0;
        // Cutting at the line end before decoding also drops the tail of a block that the read
        // limit may have split in the middle of a character.
        while (end < bytes.size() && bytes.at(end) != '\n' && bytes.at(end) != '\r')
            ++end;
        const bool bom = bytes.startsWith("\xEF\xBB\xBF");
        // Only a file with nothing after the optional mark counts as having no line. A file
        // holding a single line feed has size 1, passes this test and yields an empty first line.
        if (bytes.size() == (bom ? 3 : 0))
            return std::nullopt;
        // The slice still starts with the UTF-8 mark when there is one, so the decoder can see it.
        return platform::decodeFileText(bytes.left(end));
    }
    // Reached only by UTF-16 files; a file of just the two mark bytes ends here.
    if (text.isEmpty())
        return std::nullopt;
    const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    // Without a line end the whole text is the header line.
    if (end >= 0)
        text.truncate(end);
    return text;
}

} // namespace

std::optional<QStringList> ReadCsvHeaderFields(const QString& csvPath, QString* error)
{
    QFile file(csvPath);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    // A header line is short; 1 MB holds any sane one without reading a big file whole.
    const QByteArray head = file.read(1 << 20);
    const std::optional<QString> line = decodeFirstLine(head);
    if (!line) {
        if (error)
            *error = QStringLiteral("CSVファイルに見出し行がありません");
        return std::nullopt;
    }
    // Empty parts are kept, so "a,,b" gives three fields with an empty one in the middle, and an
    // empty line gives one empty field.
    return line->split(QLatin1Char(','));
}

std::optional<QString> BuildCreateTableSql(const QString& csvPath, QString* error)
{
    const std::optional<QStringList> fields = ReadCsvHeaderFields(csvPath, error);
    if (!fields)
        return std::nullopt;
    // These two names share the table with the header's fields, and SQLite compares column names
    // without regard to ASCII case. A header that repeats a name or contains "_uid" therefore
    // builds a statement here that fails when it is executed.
    QStringList columns{QStringLiteral("\"_UID\" INTEGER PRIMARY KEY"), QStringLiteral("\"_LAYERNAME\" TEXT")};
    for (const QString& f : *fields)
        columns << platform::quoteIdentifier(f) + QStringLiteral(" TEXT");
    // Both values go into one arg() call, which replaces the markers in a single pass. With two
    // chained calls, a file named "100%2.csv" would have the "%2" in its table name replaced by
    // the column list.
    return QStringLiteral("CREATE TABLE %1 (%2)")
        .arg(platform::quoteIdentifier(QFileInfo(csvPath).completeBaseName()), columns.join(QStringLiteral(", ")));
}

QString SewerDatabasePath(const QString& csvPath, const QString& outDir)
{
    // Only the last suffix is dropped, as for the table name: "a.b.csv" goes to "a.b.sqlite" with
    // the table "a.b".
    return QDir(outDir).filePath(QFileInfo(csvPath).completeBaseName() + QStringLiteral(".sqlite"));
}

TSewerDatabaseResult CreateSewerBasicDatabase(const QStringList& csvPaths, const QString& outDir,
                                              const std::function<void(const QString&)>& status)
{
    TSewerDatabaseResult result;
    // CSV files of the same name from different folders map to the same database path. The
    // statement has no IF NOT EXISTS, so SQLite refuses it where the table already exists.
    for (const QString& csv : csvPaths) {
        if (status)
            status(QFileInfo(csv).fileName() + QStringLiteral(" ... "));
        QString why;
        // The test below stops at a missing statement, so *sql is read only when there is one, and
        // why carries the reason from whichever step failed.
        const std::optional<QString> sql = BuildCreateTableSql(csv, &why);
        // ExecSQLiteStatement prepares exactly one statement and refuses a second one.
        if (!sql || ExecSQLiteStatement(SewerDatabasePath(csv, outDir), *sql, {}, &why) != 0) {
            result.FailedFile = csv;
            result.Error = why;
            return result;
        }
        ++result.Done;
    }
    // An empty list also ends here, with Done 0 and no FailedFile, which ok() reports as success.
    return result;
}

TfrmCreateGesuiDX::TfrmCreateGesuiDX(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCreateGesuiDX"));
    setWindowTitle(QStringLiteral("日本下水道協会用　基本データベース作成"));
    setWindowFlags(windowFlags() | Qt::Window | Qt::WindowStaysOnTopHint);

    auto* groupFiles = new QGroupBox(QStringLiteral("変換元CSVデータ"), this);
    listFname = new QListWidget(groupFiles);
    listFname->setObjectName(QStringLiteral("listFname"));
    BitBtn2 = new QPushButton(QStringLiteral("選択"), groupFiles);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    bbtnClearFileList = new QPushButton(QStringLiteral("クリア"), groupFiles);
    bbtnClearFileList->setObjectName(QStringLiteral("bbtnClearFileList"));
    auto* fileButtons = new QVBoxLayout;
    fileButtons->addWidget(BitBtn2);
    fileButtons->addWidget(bbtnClearFileList);
    fileButtons->addStretch();
    auto* filesLayout = new QHBoxLayout(groupFiles);
    // The stretch factor gives the extra width to the list, leaving the buttons at their own size.
    filesLayout->addWidget(listFname, 1);
    filesLayout->addLayout(fileButtons);

    auto* groupOut = new QGroupBox(QStringLiteral("出力先フォルダ"), this);
    editOutDir = new QLineEdit(groupOut);
    editOutDir->setObjectName(QStringLiteral("editOutDir"));
    bbtnOutDir = new QPushButton(QStringLiteral("選択"), groupOut);
    bbtnOutDir->setObjectName(QStringLiteral("bbtnOutDir"));
    auto* outLayout = new QHBoxLayout(groupOut);
    outLayout->addWidget(editOutDir, 1);
    outLayout->addWidget(bbtnOutDir);

    bbtnStart = new QPushButton(QStringLiteral("実行"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(groupFiles, 1);
    layout->addWidget(groupOut);
    auto* startRow = new QHBoxLayout;
    startRow->addStretch();
    startRow->addWidget(bbtnStart);
    layout->addLayout(startRow);
    layout->addWidget(StatusBar1);
    resize(520, 360);

    connect(BitBtn2, &QPushButton::clicked, this, &TfrmCreateGesuiDX::BitBtn2Click);
    connect(bbtnClearFileList, &QPushButton::clicked, this, &TfrmCreateGesuiDX::bbtnClearFileListClick);
    connect(bbtnOutDir, &QPushButton::clicked, this, &TfrmCreateGesuiDX::bbtnOutDirClick);
    connect(bbtnStart, &QPushButton::clicked, this, &TfrmCreateGesuiDX::bbtnStartClick);
}

// The list widget is the only store of the chosen files; the paths are read back from its item
// texts in display order.
QStringList TfrmCreateGesuiDX::FileNames() const
{
    QStringList out;
    for (int i = 0; i < listFname->count(); ++i)
        out << listFname->item(i)->text();
    return out;
}

void TfrmCreateGesuiDX::BitBtn2Click()
{
    TFileDialogRequest r;
    r.kind = TFileDialogRequest::Kind::OpenMany;
    r.filter = QStringLiteral("CSVファイル(*.csv)|*.csv|全てのファイル(*.*)|*.*");
    const QStringList files = ChooseFiles(r, this);
    // New files are appended to those already listed, so files from several folders can be
    // gathered in several rounds.
    for (const QString& f : files)
        listFname->addItem(QDir::toNativeSeparators(f));
}

void TfrmCreateGesuiDX::bbtnClearFileListClick()
{
    listFname->clear();
}

void TfrmCreateGesuiDX::bbtnOutDirClick()
{
    TFileDialogRequest r;
    r.kind = TFileDialogRequest::Kind::Folder;
    r.title = QStringLiteral("フォルダを指定してください");
    // The designed start "c:\" has no twin here: the home folder stands in.
    r.startFolder = editOutDir->text().isEmpty() ? QDir::homePath() : editOutDir->text();
    const QStringList dir = ChooseFiles(r, this);
    // An empty answer leaves the folder already entered as it is.
    if (!dir.isEmpty())
        editOutDir->setText(QDir::toNativeSeparators(dir.first()));
}

void TfrmCreateGesuiDX::bbtnStartClick()
{
    const QString outDir = editOutDir->text();
    // The folder can also be typed by hand, so it must exist as a directory before any file is
    // processed.
    if (outDir.isEmpty() || !QFileInfo(outDir).isDir()) {
        platform::showWarning(QStringLiteral("出力フォルダ指定してください"));
        return;
    }
    const TSewerDatabaseResult r = CreateSewerBasicDatabase(FileNames(), outDir, [this](const QString& s) {
        StatusBar1->showMessage(s);
        // The loop runs on the UI thread and showMessage only schedules a redraw; without the
        // immediate repaint the file name would not appear while that file is being worked on.
        StatusBar1->repaint();
    });
    StatusBar1->clearMessage();
    if (!r.ok()) {
        platform::showError(QStringLiteral("%1\n%2").arg(QDir::toNativeSeparators(r.FailedFile), r.Error));
        return;
    }
    platform::showInfo(QStringLiteral("処理完了."));
}
