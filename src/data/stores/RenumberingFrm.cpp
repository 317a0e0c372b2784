#include "data/stores/RenumberingFrm.h"

#include "data/stores/Renumbering.h"
#include "kernel/GisLayerVector.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
QPushButton* addRow(QGridLayout* g, int row, const QString& label, QLineEdit* edit, QWidget* parent, bool button)
{
    g->addWidget(new QLabel(label, parent), row, 0);
    g->addWidget(edit, row, 1);
    if (!button)
        return nullptr;
    auto* b = new QPushButton(QStringLiteral("選択"), parent);
    g->addWidget(b, row, 2);
    return b;
}
} // namespace

TfrmRenumbering::TfrmRenumbering(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(QStringLiteral("モバイルコードの再付番"));
    viewer = [] { return MainViewer(); };
    chooseDatabase = [this](const QString& title) {
        return platform::isNonInteractive()
                   ? QString()
                   : QFileDialog::getOpenFileName(this, title, QString(),
                                                  QStringLiteral("SQLiteデータベース(*.sqlite);;全てのファイル(*)"));
    };
    chooseFolder = [this](const QString& prompt, const QString& start) {
        return platform::isNonInteractive() ? QString() : QFileDialog::getExistingDirectory(this, prompt, start);
    };
    auto* g = new QGridLayout(this);
    editDatabase = new QLineEdit(this);
    editOutput = new QLineEdit(this);
    editDevice = new QLineEdit(QStringLiteral("A"), this);
    editStart = new QLineEdit(QStringLiteral("1"), this);
    editDbField = new QLineEdit(this);
    editShapeField = new QLineEdit(this);
    editPhotos = new QLineEdit(this);
    QPushButton* pickDb = addRow(g, 0, QStringLiteral("属性として使っているデータベース"), editDatabase, this, true);
    QPushButton* pickOut = addRow(g, 1, QStringLiteral("出力保存先フォルダ"), editOutput, this, true);
    addRow(g, 2, QStringLiteral("デバイスコード"), editDevice, this, false);
    addRow(g, 3, QStringLiteral("開始番号"), editStart, this, false);
    addRow(g, 4, QStringLiteral("DB側フィールド名"), editDbField, this, false);
    addRow(g, 5, QStringLiteral("シェープ側フィールド名"), editShapeField, this, false);
    QPushButton* pickPhotos = addRow(g, 6, QStringLiteral("写真の保存されているフォルダ"), editPhotos, this, true);
    buttonRun = new QPushButton(QStringLiteral("実行"), this);
    g->addWidget(buttonRun, 7, 2);

    connect(pickDb, &QPushButton::clicked, this, [this] {
        const QString f = chooseDatabase(QStringLiteral("基本データベースの選択"));
        if (f.isEmpty())
            platform::showError(QStringLiteral("選択されませんでした"));
        else
            editDatabase->setText(f);
    });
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
}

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
    const QString refusal = CheckRenumberStart(r);
    if (!refusal.isEmpty()) {
        platform::showWarning(refusal);
        return false;
    }
    QList<const TGIS_LayerVector*> layers;
    if (TGIS_ViewerWnd* v = viewer())
        for (int i = 0; i < v->LayerCount(); ++i)
            if (v->Layer(i)->IsVector())
                layers << static_cast<const TGIS_LayerVector*>(v->Layer(i));
    const TRenumberResult done = RunRenumbering(r, layers, [](const QString&) {
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return true;
    });
    if (!done.ok) {
        platform::showError(done.error);
        return false;
    }
    if (TGIS_ViewerWnd* v = viewer())
        v->InvalidateWholeMap();
    const QString message = RenumberCompletionMessage(done);
    if (done.unmatched == 0 && done.skippedLayers.isEmpty()) {
        platform::showInfo(message);
        close();
    } else {
        platform::showWarning(message);
    }
    return true;
}
