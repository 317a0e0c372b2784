/*
 * Runs the window that has world files written for the sheet images of a folder. The constructor
 * builds the controls and wires the two buttons; Execute hands the raw texts of the boxes and the
 * main viewer to CreateWorldFilesForSheets and turns its result into one of three messages: layer
 * not recognised, all done, or done with images missing.
 */
#include "views/CreateWorldFileImageFrm.h"

#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "views/SheetRasters.h"
#include "views/ViewFileChooser.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

QPointer<TfrmCreateWorldFileImage> frmCreateWorldFileImage;

TfrmCreateWorldFileImage::TfrmCreateWorldFileImage(QWidget* parent) : QDialog(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmCreateWorldFileImage"));
    setWindowTitle(QStringLiteral("ラスターのワールドファイル作成"));
    auto* layout = new QVBoxLayout(this);

    auto* sheets = new QGroupBox(QStringLiteral("図郭線情報（レイヤーは読み込まれている必要があります）"), this);
    auto* sheetForm = new QFormLayout(sheets);
    // Both boxes hold names as text, a layer's and a field's. They are not checked here; an
    // unknown layer shows up as layerFound being false in Execute.
    editZuwariLayer = new QLineEdit(sheets);
    editZuwariLayer->setObjectName(QStringLiteral("editZuwariLayer"));
    editZuwariField = new QLineEdit(sheets);
    editZuwariField->setObjectName(QStringLiteral("editZuwariField"));
    sheetForm->addRow(QStringLiteral("図割線（面）のレイヤー名"), editZuwariLayer);
    sheetForm->addRow(QStringLiteral("図面番号判定に使うフィールド名"), editZuwariField);
    layout->addWidget(sheets);

    auto* raster = new QGroupBox(QStringLiteral("ラスター情報"), this);
    auto* rasterForm = new QFormLayout(raster);
    auto* folderRow = new QHBoxLayout;
    editRasterFolder = new QLineEdit(raster);
    editRasterFolder->setObjectName(QStringLiteral("editRasterFolder"));
    btnFolder = new QPushButton(QStringLiteral("フォルダ"), raster);
    folderRow->addWidget(editRasterFolder);
    folderRow->addWidget(btnFolder);
    rasterForm->addRow(folderRow);
    cmbFileExt = new QComboBox(raster);
    cmbFileExt->setObjectName(QStringLiteral("cmbFileExt"));
    // The item text itself is passed on as the file type by Execute, so these are values and not
    // mere captions.
    cmbFileExt->addItems({QStringLiteral("JPG"), QStringLiteral("TIF")});
    rasterForm->addRow(QStringLiteral("画像の種類"), cmbFileExt);
    layout->addWidget(raster);

    btnExecute = new QPushButton(QStringLiteral("実行"), this);
    layout->addWidget(btnExecute);

    connect(btnFolder, &QPushButton::clicked, this, [this] { ChooseFolder(); });
    connect(btnExecute, &QPushButton::clicked, this, [this] { Execute(); });
}

TfrmCreateWorldFileImage::~TfrmCreateWorldFileImage() = default;

void TfrmCreateWorldFileImage::ChooseFolder()
{
    TFileDialogRequest r;
    r.kind = TFileDialogRequest::Kind::Folder;
    r.title = QStringLiteral("フォルダを指定してください");
    // Starts from the folder already entered, or from the home folder while the box is empty.
    r.startFolder = editRasterFolder->text().isEmpty() ? QDir::homePath() : editRasterFolder->text();
    const QString folder = ChooseViewFile(r, this);
    // An empty answer means no choice was made and keeps the old folder.
    if (!folder.isEmpty())
        editRasterFolder->setText(folder);
}

void TfrmCreateWorldFileImage::Execute()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    // Without a main viewer there is no layer to look in, and the click does nothing.
    if (!viewer)
        return;
    // Taken before the work starts, because both closing messages report the time elapsed since
    // this moment.
    const QDateTime start = QDateTime::currentDateTime();
    const TSheetWorldFileResult r = CreateWorldFilesForSheets(*viewer, editZuwariLayer->text(), editZuwariField->text(),
                                                              editRasterFolder->text(), cmbFileExt->currentText());
    // Tested before the missing list: an empty list alone would be reported as success below.
    if (!r.layerFound) {
        // The group's caption asks for the layer to be open; say so instead of nothing.
        platform::showWarning(QStringLiteral("図郭線レイヤー(%1)の認識ができませんでした").arg(editZuwariLayer->text()));
        return;
    }
    if (r.missing.isEmpty()) {
        platform::showInfo(QStringLiteral("処理完了！ ") + FormatElapsedTime(start));
        return;
    }
    // Images that were not found do not count as a failed run. The message gives their number and,
    // from missingList, where the list of them was put.
    platform::showWarning(QStringLiteral("処理は完了しましたが、\r")
                          + QStringLiteral("%1件のラスター画像ファイルが見つかりませんでした").arg(r.missing.size())
                          + QStringLiteral("\r") + QStringLiteral("エラーリストとして次の場所にファイルを作成しました")
                          + QStringLiteral("\r") + r.missingList + QStringLiteral("\r") + QStringLiteral(" ")
                          + FormatElapsedTime(start));
}
