/*
 * Renders the map, or the extent of one vector layer, to a JPEG or TIFF with a world file beside
 * it. Execute reads and checks the dialog's fields and passes them to ExportViewToRaster, which
 * works from a viewer and plain parameters. That function settles and checks the output path
 * first, renders to a bitmap in a temporary folder, reads it back, and writes the image and then
 * the world file. It returns 0 for success, -2 when the user declines to overwrite and -1 for its
 * other failures, and Execute hands the code on.
 */
#include "views/View2RasterFrm.h"

#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisImageFile.h"
#include "kernel/GisLayer.h"
#include "kernel/GisLayerVector.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "platform/widgets/TRadioGroup.h"
#include "platform/SaveFile.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/vrlibImage.h"
#include "views/NorthUpScope.h"
#include "views/ViewFileChooser.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <array>
#include <cmath>

QPointer<TfrmView2Raster> frmView2Raster;

namespace {

const QString kOverwriteQuestion =
    QStringLiteral("指定のファイル名は既に存在しているようです。\rそのまま上書き保存しますか？");

// Only the last suffix is exchanged: "maps/a.b.shp" with "jpg" becomes "maps/a.b.jpg".
QString withSuffix(const QString& path, const QString& suffix)
{
    const QFileInfo fi(path);
    const QString base = fi.completeBaseName();
    // For a bare file name QFileInfo gives "." as the folder. It is left out again below, so
    // "a.shp" becomes "a.jpg", while "./a.shp" keeps its "./".
    const QString dir = fi.path();
    return (dir == QLatin1String(".") && !path.startsWith(QLatin1String("./")) ? QString() : dir + QLatin1Char('/'))
           + base + QLatin1Char('.') + suffix;
}

bool samePath(const QString& a, const QString& b)
{
    // An empty path matches nothing, so a layer without a file does not block an export.
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QFileInfo fa(a), fb(b);
    // The canonical form resolves links but is empty for a missing file, and two missing files
    // would then look equal. Hence both must exist; otherwise the cleaned absolute paths are
    // compared.
    if (fa.exists() && fb.exists())
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

bool isOpenLayerFile(const TGIS_ViewerWnd& viewer, const QString& path)
{
    for (TGIS_Layer* l : viewer.Items())
        if (samePath(l->Path(), path))
            return true;
    return false;
}

// The six numbers of a world file as a GDAL geotransform (pixel corner based).
bool readWorldFile(const QString& path, std::array<double, 6>& g)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // Splitting at the line feed and trimming each line copes with both "\n" and "\r\n" endings.
    const QList<QByteArray> lines = f.readAll().split('\n');
    double v[6];
    int n = 0;
    for (const QByteArray& line : lines) {
        const QByteArray t = line.trimmed();
        if (t.isEmpty())
            continue;
        bool ok = false;
        v[n] = t.toDouble(&ok);
        // A line that is not a number stops the loop before n is raised, so the count stays below
        // six. Stopping at six also keeps the index inside v; later lines are ignored.
        if (!ok || ++n == 6)
            break;
    }
    // Fewer than six numbers is a failure and leaves g unset. Example of the shift below: pixel
    // sizes 2 and -2, no rotation, centre (101, 199) give the corner 101 - 1 = 100 and 199 + 1 =
    // 200.
    if (n != 6)
        return false;
    // A, D, B, E, C, F with C and F at the centre of the upper-left pixel.
    g = {v[4] - v[0] / 2 - v[2] / 2, v[0], v[2], v[5] - v[1] / 2 - v[3] / 2, v[1], v[3]};
    return true;
}

bool saveJpeg(const QImage& image, const QString& path)
{
    platform::SaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // The format is named here, so the file name's extension has no say in it.
    QImageWriter writer(&f, "jpeg");
    writer.setQuality(90);
    // JPEG has no alpha channel, so the image is brought to plain RGB first.
    if (!writer.write(image.convertToFormat(QImage::Format_RGB32))) {
        // A half-written picture is cancelled and not committed.
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

const QString kRenderError = QStringLiteral("画像作成中にエラーになりました\r適切なサイズ設定でお願いします");

} // namespace

// Keeps the proportions of the extent: a width of 2048 for an extent of 400 by 300 gives 2048 *
// 300 / 400 = 1536.
int View2RasterHeight(int width, const TGIS_Extent& extent)
{
    const double ew = extent.XMax - extent.XMin;
    const double eh = extent.YMax - extent.YMin;
    // Written as a negation so that a NaN width is caught too. Division by zero is ruled out, and
    // 0 tells the caller there is no usable height.
    if (!(ew > 0) || width <= 0)
        return 0;
    return int(std::lround(double(width) * eh / ew));
}

int ExportViewToRaster(const QString& outputPath, TGIS_ViewerWnd& viewer, const TGIS_Extent& extent,
                       const QString& type, int dpi, int width, QString* shownPath,
                       const std::function<void(const QString&)>& status)
{
    // "JPG", ".jpg" and "jpg" all mean the same. Every type other than "jpg" takes the TIFF
    // branch, and a derived file name gets the type as its suffix.
    QString kind = type.toLower();
    if (kind.startsWith(QLatin1Char('.')))
        kind.remove(0, 1);
    const bool jpeg = kind == QLatin1String("jpg");
    QString out = outputPath;
    if (out.isEmpty()) {
        // The name is derived from Layer(1), the second layer, so at least two layers are needed.
        // With "d/roads.shp" there and type "jpg" the output is "d/roads.jpg".
        if (viewer.LayerCount() < 2) {
            platform::showError(QStringLiteral("図形が読み込まれていません"));
            return -1;
        }
        out = withSuffix(viewer.Layer(1)->Path(), kind);
        // The text is sent before the checks and the rendering, so that the derived name is on
        // screen while the work runs. Execute clears it again on failure.
        if (status)
            status(out + QStringLiteral(" を作成しました"));
    }
    // The source of an open layer is never written over (a derived name is the
    // second layer's own file when that is an image of the type).
    if (isOpenLayerFile(viewer, out)) {
        platform::showError(QStringLiteral("出力先は読み込み中のレイヤーのファイルです"));
        return -1;
    }
    // Nor is anything else behind a derived name, without asking.
    if (outputPath.isEmpty() && QFileInfo::exists(out) && !platform::askYesNo(kOverwriteQuestion, false))
        return -2;
    // Holds the bitmap and its world file. The destructor removes the folder, so every return
    // below cleans up without further code.
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        platform::showError(kRenderError);
        return -1;
    }
    const QString bitmap = scratch.filePath(QStringLiteral("_view2raster.bmp"));
    int rendered = -1;
    {
        // The inner braces end this object right after the export call, before an error message
        // can open.
        const TNorthUpScope northUp(viewer);
        rendered = ExportExtentToImage(bitmap, width, dpi, extent, viewer);
    }
    if (rendered != 0) {
        platform::showError(kRenderError);
        return -1;
    }
    const QString bitmapWorld = WorldFilePath(bitmap);
    QImageReader reader(bitmap);
    const QImage image = reader.read();
    // readWorldFile serves as a check here: the world file must hold six numbers before its text
    // is passed on.
    std::array<double, 6> geo{};
    QFile worldIn(bitmapWorld);
    if (image.isNull() || !readWorldFile(bitmapWorld, geo) || !worldIn.open(QIODevice::ReadOnly)) {
        platform::showError(kRenderError);
        return -1;
    }
    // The text is copied byte for byte, which keeps all digits. It stays valid because the image
    // is written at the bitmap's own pixel size.
    const QByteArray worldText = worldIn.readAll();
    // The world file takes the name of the image: "map.jpg" gets "map.jgw", "map.tif" gets
    // "map.tfw".
    const QString world = withSuffix(out, jpeg ? QStringLiteral("jgw") : QStringLiteral("tfw"));
    bool ok = false;
    QString why;
    if (jpeg) {
        ok = saveJpeg(image, out);
    } else {
        // A plain TIFF: its world file is its one placement, so a world file
        // edited later moves it in every program that reads it.
        ok = GisWriteTiffImage(image, out, &why);
    }
    // The world file comes only after a good image, so a failed image write does not replace an
    // older world file.
    if (!ok) {
        platform::showError(QStringLiteral("%1 を書き込めません%2").arg(out, why.isEmpty() ? QString() : QStringLiteral(": ") + why));
        return -1;
    }
    // The old world file beside an old image would misplace the new one: replace it.
    if (!platform::saveFileBytes(world, worldText)) {
        platform::showError(QStringLiteral("%1 を書き込めません").arg(world));
        return -1;
    }
    // Set on success only. The pointer may be null, as it is in the call from Execute.
    if (shownPath)
        *shownPath = out;
    return 0;
}

// ---------------------------------------------------------------- the window

TfrmView2Raster::TfrmView2Raster(QWidget* parent) : QDialog(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmView2Raster"));
    setWindowTitle(QStringLiteral("ベクトルデータをラスター化"));
    auto* layout = new QVBoxLayout(this);

    auto* size = new QGroupBox(QStringLiteral("サイズ設定"), this);
    auto* sizeForm = new QFormLayout(size);
    editPixcelWidth = new QLineEdit(QStringLiteral("2048"), size);
    editPixcelWidth->setObjectName(QStringLiteral("editPixcelWidth"));
    editDPI = new QLineEdit(QStringLiteral("96"), size);
    editDPI->setObjectName(QStringLiteral("editDPI"));
    // The row has no parent when it is returned; addRow hands it to the form. The label is a child
    // of the group box.
    auto unit = [size](QLineEdit* e, const QString& u) {
        auto* row = new QHBoxLayout;
        row->addWidget(e);
        row->addWidget(new QLabel(u, size));
        return row;
    };
    sizeForm->addRow(QStringLiteral("横の長さ"), unit(editPixcelWidth, QStringLiteral("px")));
    sizeForm->addRow(QStringLiteral("解像度"), unit(editDPI, QStringLiteral("dpi")));
    layout->addWidget(size);

    radiogrpFileType = new TRadioGroup(QStringLiteral("生成タイプとワールドファイル"),
                                       {QStringLiteral("JPG (jgw)"), QStringLiteral("TIF (tfw)")}, this);
    radiogrpFileType->setObjectName(QStringLiteral("radiogrpFileType"));
    // Item 0 stands for JPG and item 1 for TIF. SelectOutput and Execute depend on this order.
    radiogrpFileType->setItemIndex(0);
    layout->addWidget(radiogrpFileType);
    radiogrpExtent = new TRadioGroup(QStringLiteral("範囲"), {QStringLiteral("全体"), QStringLiteral("レイヤー")}, this);
    radiogrpExtent->setObjectName(QStringLiteral("radiogrpExtent"));
    radiogrpExtent->setItemIndex(0);
    layout->addWidget(radiogrpExtent);

    gboxTargetLayer = new QGroupBox(QStringLiteral("レイヤー"), this);
    auto* targetLayout = new QVBoxLayout(gboxTargetLayer);
    cmbTargetLayer = new QComboBox(gboxTargetLayer);
    cmbTargetLayer->setObjectName(QStringLiteral("cmbTargetLayer"));
    targetLayout->addWidget(cmbTargetLayer);
    layout->addWidget(gboxTargetLayer);

    auto* outBox = new QGroupBox(QStringLiteral("保存ファイル名"), this);
    auto* outRow = new QHBoxLayout(outBox);
    editOutFname = new QLineEdit(outBox);
    editOutFname->setObjectName(QStringLiteral("editOutFname"));
    btnSelect = new QPushButton(QStringLiteral("選択"), outBox);
    outRow->addWidget(editOutFname);
    outRow->addWidget(btnSelect);
    layout->addWidget(outBox);

    btnExecute = new QPushButton(QStringLiteral("実行"), this);
    layout->addWidget(btnExecute);
    StatusBar1 = new QLabel(this);
    layout->addWidget(StatusBar1);

    connect(radiogrpExtent, &TRadioGroup::itemIndexChanged, this, [this](int) { UpdateView2RasterExtentControls(); });
    connect(btnSelect, &QPushButton::clicked, this, [this] { SelectOutput(); });
    connect(btnExecute, &QPushButton::clicked, this, [this] { Execute(); });
    // The item was set before the signal was connected, so the first state of the layer box has to
    // be applied by hand.
    UpdateView2RasterExtentControls();
}

TfrmView2Raster::~TfrmView2Raster() = default;

void TfrmView2Raster::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Centres the dialog on its parent at every show. With the parent's centre at (500, 400) and a
    // dialog of 300 by 200, rect().center() is (149, 99) and the corner goes to (351, 301).
    if (parentWidget()) {
        const QRect owner = parentWidget()->frameGeometry();
        move(owner.center() - rect().center());
    }
    // Layers may have come or gone while the dialog was hidden, so the list is filled again.
    UpdateView2RasterExtentControls();
}

void TfrmView2Raster::UpdateView2RasterExtentControls()
{
    // Item 1 is the choice by layer. The list is filled only in that case, and without a main
    // viewer it keeps its entries.
    const bool layer = radiogrpExtent->itemIndex() == 1;
    gboxTargetLayer->setVisible(layer);
    if (layer)
        if (TGIS_ViewerWnd* viewer = MainViewer())
            FillView2RasterLayerCombo(*viewer);
}

void TfrmView2Raster::FillView2RasterLayerCombo(const TGIS_ViewerWnd& viewer)
{
    // Cleared first so that repeated calls do not double the names. After a refill the first name
    // is selected again.
    cmbTargetLayer->clear();
    QStringList names;
    ListVectorLayerNames(names, viewer);
    cmbTargetLayer->addItems(names);
}

void TfrmView2Raster::SelectOutput()
{
    TFileDialogRequest r;
    r.kind = TFileDialogRequest::Kind::Save;
    r.title = QStringLiteral("保存するラスターファイル名を指定してください");
    r.filter = QStringLiteral("JPEGファイル(*.jpg)|*.jpg|TIFファイル(*.tif)|*.tif");
    r.defaultSuffix = radiogrpFileType->itemIndex() == 1 ? QStringLiteral("tif") : QStringLiteral("jpg");
    // The name entered so far is where the dialog starts.
    r.startFolder = editOutFname->text();
    const QString path = ChooseViewFile(r, this);
    // A cancelled dialog leaves the entered name in place.
    if (path.isEmpty()) {
        platform::showWarning(QStringLiteral("選択されませんでした"));
        return;
    }
    editOutFname->setText(path);
}

int TfrmView2Raster::Execute()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return -1;
    // The whole map is the default and is replaced only when the choice is by layer.
    TGIS_Extent extent = viewer->Extent();
    if (radiogrpExtent->itemIndex() == 1) {
        TGIS_LayerVector* layer = nullptr;
        const QString name = cmbTargetLayer->currentText();
        // The layer is looked up by name again, since the map may have changed since the list was
        // filled. An unknown name ends here with a message.
        if (FindVectorLayer(layer, *viewer, name) < 0 || !layer) {
            platform::showError(QStringLiteral("指定のレイヤー") + name + QStringLiteral("はベクトルではありません"));
            return -1;
        }
        extent = layer->Extent();
    }
    const QString type = radiogrpFileType->itemIndex() == 1 ? QStringLiteral("tif") : QStringLiteral("jpg");
    StatusBar1->setText(QStringLiteral("しばらくお待ちください。高精度なほど時間がかかります..."));
    bool okWidth = false, okDpi = false;
    const int width = editPixcelWidth->text().trimmed().toInt(&okWidth);
    const int dpi = editDPI->text().trimmed().toInt(&okDpi);
    // toInt refuses an empty field as well as "12.5". When both fields are bad, the message names
    // the width.
    if (!okWidth || !okDpi) {
        platform::showError(QStringLiteral("'%1' は有効な整数ではありません")
                                .arg(okWidth ? editDPI->text() : editPixcelWidth->text()));
        StatusBar1->clear();
        return -1;
    }
    // An empty name is allowed and makes ExportViewToRaster derive one from the second layer.
    const int rc = ExportViewToRaster(editOutFname->text().trimmed(), *viewer, extent, type, dpi, width, nullptr,
                                      [this](const QString& text) {
                                          StatusBar1->setText(text);
                                          // The export runs in this thread and no events are
                                          // handled meanwhile, so the label is painted at once.
                                          StatusBar1->repaint();
                                      });
    // The messages have already been shown by then, or the user declined, so only the status line
    // is left to clear.
    if (rc != 0) {
        StatusBar1->clear();
        return rc;
    }
    StatusBar1->setText(QStringLiteral("処理完了."));
    platform::showInfo(QStringLiteral("処理完了"));
    return 0;
}
