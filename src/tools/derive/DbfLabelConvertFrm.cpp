// Unit convertshpdbfLabelFrm.
#include "tools/derive/DbfLabelConvertFrm.h"

#include "platform/TextCodec.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/dbfields.h"
#include "shared/env.h"
#include "tools/ToolFeedback.h"
#include "tools/ToolForms.h"
#include "tools/ToolRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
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

// Becomes null by itself when the window is destroyed, which WA_DeleteOnClose does on closing.
// Deleting through it therefore meets either a live window or null.
QPointer<TfrmConvertSHPDBFLabelHeader> g_form;

// Returns an empty string when the user cancels; the caller then keeps the folder already entered.
QString chooseFolder(QWidget* parent, const QString& current)
{
    const QString start = current.isEmpty() ? QDir::homePath() : current;
    return QFileDialog::getExistingDirectory(parent, QStringLiteral("フォルダを指定してください"), start);
}

} // namespace

// ---------------------------------------------------------------- the window

TfrmConvertSHPDBFLabelHeader::TfrmConvertSHPDBFLabelHeader(QWidget* parent) : QDialog(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmConvertSHPDBFLabelHeader"));
    setWindowTitle(QStringLiteral("シェープDBFラベル変換"));
    // Builds one captioned row and hands the new widgets back through the reference parameters, so
    // the members are set as a side effect. The object names must be Latin-1 literals.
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
        // The click handler outlives this call, so it holds its own copy of the pointer and no
        // reference to the parameter.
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

// The child widgets are still alive while this body runs, so the folder texts can be read and
// stored. This covers closing by the user as well as the delete in ShowConvertSHPDBFLabelForm.
TfrmConvertSHPDBFLabelHeader::~TfrmConvertSHPDBFLabelHeader()
{
    SaveConvertSHPDBFLabelSettings(GetIniFileName(), *this);
}

void TfrmConvertSHPDBFLabelHeader::bbtnStartClick()
{
    const QStringList files =
        QDir(editInDir->text()).entryList({QStringLiteral("*.shp.fld")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    // The text is tested as well as the list because QDir takes an empty path as the working
    // directory, whose files could otherwise be converted.
    if (editInDir->text().isEmpty() || files.isEmpty()) {
        platform::showWarning(QStringLiteral("このフォルダの中には*.shp.fldファイルはありません"));
        return;
    }
    TToolBarFeedback feedback(ProgressBar1);
    // Runs to the end on the UI thread while the feedback drives the bar. Issues are shown first,
    // then the count, so a partly successful run shows both.
    const TDbfLabelResult result = ConvertShpDbfLabels(editOutDir->text(), editInDir->text(), files, feedback);
    ProgressBar1->setValue(0);
    ShowRunIssues(result.Issues);
    const int n = result.Converted;
    if (n <= 0)
        platform::showInfo(QStringLiteral("このフォルダの中での処理件数はゼロでした"));
    else
        platform::showInfo(QStringLiteral("%1 件のレイヤーを処理を完了しました").arg(n));
}

void ShowConvertSHPDBFLabelForm(int flag)
{
    // The old window goes first: its destructor saves the settings that the load below reads, so a
    // reopened converter starts with the folders last entered.
    delete g_form.data();
    if (flag == 0)
        return;
    g_form = new TfrmConvertSHPDBFLabelHeader(MainWindowLink() ? MainWindowLink()->mainWidget() : nullptr);
    g_form->setAttribute(Qt::WA_DeleteOnClose);
    // Filled in before show, so the window appears with its stored values.
    LoadConvertSHPDBFLabelSettings(GetIniFileName(), *g_form);
    g_form->show();
    g_form->raise();
}
