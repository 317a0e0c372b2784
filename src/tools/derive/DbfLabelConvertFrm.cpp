// Unit convertshpdbfLabelFrm.
#include "tools/derive/DbfLabelConvertFrm.h"

#include "platform/TextCodec.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/dbfields.h"
#include "shared/env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPointer<TfrmConvertSHPDBFLabelHeader> g_form;

bool copyOver(const QString& from, const QString& to)
{
    if (QFileInfo(from).absoluteFilePath() == QFileInfo(to).absoluteFilePath())
        return true;
    if (QFile::exists(to) && !QFile::remove(to))
        return false;
    return QFile::copy(from, to);
}

QString chooseFolder(QWidget* parent, const QString& current)
{
    const QString start = current.isEmpty() ? QDir::homePath() : current;
    return QFileDialog::getExistingDirectory(parent, QStringLiteral("フォルダを指定してください"), start);
}

} // namespace

QStringList ParseFieldAliases(const QString& text)
{
    QStringList out;
    for (const QString& raw : text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.compare(QStringLiteral("[TATUKGIS FIELDS]"), Qt::CaseInsensitive) == 0)
            continue;
        if (!line.contains(QLatin1Char('=')))
            continue;
        const QString alias = raw.section(QLatin1Char('='), 1, 1);
        if (!alias.trimmed().isEmpty())
            out << alias.trimmed();
    }
    return out;
}

int DbfFieldCount(const QString& dbfPath)
{
    QFile f(dbfPath);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray head = f.read(32);
    if (head.size() < 32)
        return -1;
    const int headerLength = quint8(head[8]) | (quint8(head[9]) << 8);
    if (headerLength < 33)
        return -1;
    // Field descriptors of 32 bytes up to the terminator 0x0D.
    const QByteArray rest = f.read(headerLength - 32);
    int n = 0;
    for (int at = 0; at + 32 <= rest.size() && rest[at] != '\r'; at += 32)
        ++n;
    return n;
}

int ConvertShpDbfLabels(const QString& outputFolder, const QString& inputFolder, const QStringList& aliasFiles,
                        const std::function<void(const QString&)>& warn,
                        const std::function<void(int, int)>& progress)
{
    int count = 0;
    const QDir in(inputFolder);
    const QDir out(outputFolder);
    for (int i = 0; i < aliasFiles.size(); ++i) {
        if (progress)
            progress(i + 1, int(aliasFiles.size()));
        const QString fld = in.filePath(aliasFiles[i]);
        const QString base = QFileInfo(QFileInfo(fld).completeBaseName()).completeBaseName(); // "x.shp.fld" -> "x"
        const QString srcDbf = in.filePath(base + QStringLiteral(".dbf"));
        QFile file(fld);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QStringList aliases = ParseFieldAliases(platform::decodeFileText(file.readAll()));
        if (aliases.isEmpty())
            continue;
        const int fields = DbfFieldCount(srcDbf);
        if (fields != aliases.size()) {
            warn(QStringLiteral("フィールド数と別名の数が一致しないためパスしました：%1").arg(aliasFiles[i]));
            continue;
        }
        bool copied = true;
        for (const char* ext : {".dbf", ".shp", ".shx"})
            copied = copied && copyOver(in.filePath(base + QLatin1String(ext)), out.filePath(base + QLatin1String(ext)));
        if (!copied) {
            warn(QStringLiteral("ファイルをコピーできませんでした：%1").arg(base));
            continue;
        }
        const QString targetDbf = out.filePath(base + QStringLiteral(".dbf"));
        if (!RenameDbfFields(aliases, targetDbf, 0))
            continue;
        QFile::remove(out.filePath(base + QStringLiteral(".bak")));
        ++count;
    }
    if (progress)
        progress(0, int(aliasFiles.size()));
    return count;
}

// ---------------------------------------------------------------- the window

TfrmConvertSHPDBFLabelHeader::TfrmConvertSHPDBFLabelHeader(QWidget* parent) : QDialog(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmConvertSHPDBFLabelHeader"));
    setWindowTitle(QStringLiteral("シェープDBFラベル変換"));
    auto folderGroup = [this](const QString& caption, QLineEdit*& edit, QPushButton*& button, const char* editName,
                              const char* buttonName) {
        auto* g = new QGroupBox(caption, this);
        auto* l = new QHBoxLayout(g);
        edit = new QLineEdit(g);
        edit->setObjectName(QLatin1String(editName));
        button = new QPushButton(QStringLiteral("選択"), g);
        button->setObjectName(QLatin1String(buttonName));
        l->addWidget(edit, 1);
        l->addWidget(button);
        QLineEdit* box = edit;
        connect(button, &QPushButton::clicked, this, [this, box] {
            const QString chosen = chooseFolder(this, box->text());
            if (!chosen.isEmpty())
                box->setText(chosen);
        });
        return g;
    };
    auto* g1 = folderGroup(QStringLiteral("対象元フォルダ(*.shp.fldの入っている場所）"), editInDir, bbtnInDir, "editInDir",
                           "bbtnInDir");
    auto* g2 = folderGroup(QStringLiteral("書き込み先フォルダ"), editOutDir, bbtnOutDir, "editOutDir", "bbtnOutDir");
    bbtnStart = new QPushButton(QStringLiteral("実行"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setValue(0);
    StatusBar1 = new QLabel(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    auto* top = new QVBoxLayout(this);
    top->addWidget(g1);
    top->addWidget(g2);
    top->addWidget(bbtnStart);
    top->addWidget(ProgressBar1);
    top->addWidget(StatusBar1);
    connect(bbtnStart, &QPushButton::clicked, this, &TfrmConvertSHPDBFLabelHeader::bbtnStartClick);
}

TfrmConvertSHPDBFLabelHeader::~TfrmConvertSHPDBFLabelHeader()
{
    const QString ini = GetIniFileName();
    if (QFileInfo::exists(ini))
        SaveConvertSHPDBFLabelSettings(ini, *this);
}

void TfrmConvertSHPDBFLabelHeader::bbtnStartClick()
{
    const QStringList files =
        QDir(editInDir->text()).entryList({QStringLiteral("*.shp.fld")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    if (editInDir->text().isEmpty() || files.isEmpty()) {
        platform::showWarning(QStringLiteral("このフォルダの中には*.shp.fldファイルはありません"));
        return;
    }
    const int n = ConvertShpDbfLabels(
        editOutDir->text(), editInDir->text(), files, [](const QString& w) { platform::showWarning(w); },
        [this](int i, int total) {
            ProgressBar1->setMaximum(std::max(total, 1));
            ProgressBar1->setValue(i);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    if (n <= 0)
        platform::showInfo(QStringLiteral("このフォルダの中での処理件数はゼロでした"));
    else
        platform::showInfo(QStringLiteral("%1 件のレイヤーを処理を完了しました").arg(n));
}

void ShowConvertSHPDBFLabelForm(int flag)
{
    delete g_form.data();
    if (flag == 0)
        return;
    g_form = new TfrmConvertSHPDBFLabelHeader(MainWindowLink() ? MainWindowLink()->mainWidget() : nullptr);
    g_form->setAttribute(Qt::WA_DeleteOnClose);
    const QString ini = GetIniFileName();
    if (QFileInfo::exists(ini))
        LoadConvertSHPDBFLabelSettings(ini, *g_form);
    g_form->show();
    g_form->raise();
}
