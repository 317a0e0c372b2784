/*
 * Exports what a viewer draws into a pixel store: a ".ttkps" definition text and a ".sqlite"
 * database beside it. ExportPixelStore does the work, drawing the extent block by block and
 * passing each image to the writer; its inputs come in a TPixelStoreExport and its messages leave
 * through callbacks. The window fills that structure in three ways: from the main viewer, from all
 * listed files loaded together into its own viewer GISExportPixel, or from each listed file in
 * turn. Execute picks the way, and a negative result there means the user has already been told
 * why.
 */
#include "views/ExportPixelStoreFrm.h"

#include "kernel/GisLayer.h"
#include "kernel/GisLayerLAS.h"
#include "kernel/GisLayerPixel.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/TextCodec.h"
#include "platform/dialogs/MessageService.h"
#include "platform/widgets/TRadioGroup.h"
#include "platform/SaveFile.h"
#include "shared/MainWindowLink.h"
#include "shared/SettingsFrm.h"
#include "shared/ShellOpenBox.h"
#include "shared/core/vrlib.h"
#include "shared/dbfields.h"
#include "shared/env.h"
#include "views/NorthUpScope.h"
#include "views/ViewFileChooser.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

QPointer<TfrmExportPixelStore> frmExportPixelStore;

namespace {

// Lets labels and bars repaint during a long export. User input is left in the queue and delivered
// later, so a click cannot change the controls while blocks are being drawn.
void pump()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Numbers in the boxes: the user's locale, "." accepted too.
std::optional<double> readNumber(const QString& text)
{
    // The user's locale is tried first and therefore wins: under a German locale "1.500" is 1500.
    // The C notation is read only when that fails. Infinity and NaN are turned down in both
    // passes.
    bool ok = false;
    const double v = QLocale().toDouble(text.trimmed(), &ok);
    if (ok && std::isfinite(v))
        return v;
    const double c = text.trimmed().toDouble(&ok);
    if (ok && std::isfinite(c))
        return c;
    return std::nullopt;
}

// The fallback covers empty text, "12.5" and values too large for an int. Negative numbers do
// parse and are returned, which the tile size boxes rely on for their -1.
int readInt(const QString& text, int fallback)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : fallback;
}

// Fifteen significant digits keep coordinates exact enough for the boxes while 0.1 still shows as
// "0.1", without the binary rounding tail that 17 digits would bring out.
QString shortest(double v)
{
    return QString::number(v, 'g', 15);
}

// Beside the program, or in the per-user data folder when the program folder is not writable.
QString besideProgram(const QString& name)
{
    const EnvLocation where = CurrentEnvLocation();
    // An answer already held by the environment wins; Qt is asked about the folder only to supply
    // the default.
    const bool writable = where.programFolderWritable.value_or(QFileInfo(where.programFolder).isWritable());
    const QString folder = writable ? where.programFolder : UserDataFolder();
    // The per-user folder may not exist yet at the first use; mkpath does nothing if it does.
    QDir().mkpath(folder);
    return QDir(folder).filePath(name);
}

const QString kMemoryMessage = QStringLiteral(
    "画像生成段階でメモリ不足エラーになりました。\rタイルサイズ等を小さくするか\rGSD（地上解像度)の値を大きくするなどして\r再度試してください");

// The ground length of a pixel from its box: a positive number, or the error shown and nullopt.
std::optional<double> readGroundLength(const QLineEdit* edit)
{
    // Zero and negative numbers get the same message as text that is no number, since the length
    // is used as a divisor in PixelStoreImageSize.
    const auto gsd = readNumber(edit->text());
    if (gsd && *gsd > 0)
        return gsd;
    platform::showError(QStringLiteral("'%1' は有効な浮動小数点値ではありません").arg(edit->text()));
    return std::nullopt;
}

// A store file name ends in .ttkps; else the warning is shown.
bool isStoreFileName(const QString& typed)
{
    // The case of the suffix does not matter here: "town.TTKPS" passes, and PixelStoreOutputPath
    // later writes the suffix in lower case.
    if (typed.toUpper().endsWith(QStringLiteral(".TTKPS")))
        return true;
    platform::showWarning(QStringLiteral("拡張子は「.ttkps」にする必要があります"));
    return false;
}

// One store written; a failure is shown with the memory advice (1).
int exportShowingFailure(const TPixelStoreExport& s, const TPixelStoreFeedback& fb)
{
    QString error;
    // Zero and above both count as success. That includes 1, returned when the output existed
    // already and was passed over.
    if (ExportPixelStore(s, fb, &error) >= 0)
        return 0;
    platform::showError(kMemoryMessage + (error.isEmpty() ? QString() : QStringLiteral("\r") + error));
    return 1;
}

} // namespace

// ---------------------------------------------------------------- logic

QString PixelStoreSqlitePath(const QString& definitionPath)
{
    // The one place that derives the database name, used for the definition text and for the
    // export, so the two agree. "D:/out/town.v2.ttkps" gives "D:/out/town.v2.sqlite", as only the
    // last suffix is replaced.
    const QFileInfo fi(definitionPath);
    return fi.path() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".sqlite");
}

// An empty layer name stands for the definition's base name, which is also the table name
// ExportPixelStore gives the writer. With relative set, the database is named without its folder,
// which works because both files lie side by side.
QString PixelStoreDefinitionText(const QString& definitionPath, const QString& layerName, bool relative)
{
    const QString layer = layerName.isEmpty() ? QFileInfo(definitionPath).completeBaseName() : layerName;
    const QString sqlite = PixelStoreSqlitePath(definitionPath);
    const QString sqliteText = relative ? QFileInfo(sqlite).fileName() : QFileInfo(sqlite).absoluteFilePath();
    // The empty first entry makes the text begin with a blank line, ahead of the section header.
    const QStringList lines{QString(),
                            QStringLiteral("[TatukGIS Layer]"),
                            QStringLiteral("Dialect=SQLITE"),
                            QStringLiteral("ENGINEOPTIONS=16"),
                            QStringLiteral("Layer=") + layer,
                            QStringLiteral("Sqlite=") + sqliteText,
                            QStringLiteral("Storage=PixelStore2")};
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// Saved in code page 932, not UTF-8, so Japanese layer and folder names are stored in that
// encoding.
bool WritePixelStoreDefinition(const QString& definitionPath, const QString& layerName, bool relative)
{
    return platform::saveFileBytes(definitionPath,
                                   platform::encodeCp932(PixelStoreDefinitionText(definitionPath, layerName, relative)));
}

QSize PixelStoreImageSize(const TGIS_Extent& extent, double gsd)
{
    // Written as a negated comparison so that a NaN length is refused along with zero and
    // negatives. The empty size stands for "nothing to draw".
    if (!(gsd > 0) || extent.isEmpty())
        return QSize(0, 0);
    // An extent 100 units wide at a length of 0.1 gives lround(100 / 0.1 / 2) = 500 pixels. Each
    // side is rounded separately, so the pixels need not be exactly square; ExportPixelStore
    // allows for that.
    return QSize(int(std::lround(extent.width() / gsd / 2.0)), int(std::lround(extent.height() / gsd / 2.0)));
}

// The union of the layers' extents, made by including two opposite corners of each. Layers with an
// empty extent are skipped so they cannot distort it, and visibility is not looked at. Without any
// usable layer the result is still the empty GisNoWorld(), so callers test isEmpty().
TGIS_Extent ViewerLayersExtent(const TGIS_ViewerWnd& viewer)
{
    TGIS_Extent e = GisNoWorld();
    for (TGIS_Layer* l : viewer.Items()) {
        const TGIS_Extent le = l->Extent();
        if (le.isEmpty())
            continue;
        e.include(TGIS_Point(le.XMin, le.YMin));
        e.include(TGIS_Point(le.XMax, le.YMax));
    }
    return e;
}

// Decides by suffix alone, ignoring case. ECW and SID are listed although AddImageLayer refuses
// them: such a file then gets its own error instead of being skipped in silence.
bool IsImageLayerFile(const QString& path)
{
    static const QStringList kinds{QStringLiteral("TIF"), QStringLiteral("TIFF"), QStringLiteral("JPG"),
                                   QStringLiteral("JPEG"), QStringLiteral("PNG"), QStringLiteral("BMP"),
                                   QStringLiteral("ECW"), QStringLiteral("SID"), QStringLiteral("LAS"),
                                   QStringLiteral("LAZ"), QStringLiteral("SHP"), QStringLiteral("WMTS")};
    return kinds.contains(QFileInfo(path).suffix().toUpper());
}

// Opens the file as a layer chosen by its suffix and adds it to the viewer. The result is a plain
// pointer to a layer the viewer owns, so it must not be used after the viewer is closed. On
// failure the result is null, with the reason in error if one was given.
TGIS_Layer* AddImageLayer(TGIS_ViewerWnd& viewer, const QString& path, QString* error)
{
    const QString ext = QFileInfo(path).suffix().toUpper();
    const QString name = QFileInfo(path).completeBaseName();
    auto failed = [&](const QString& why) -> TGIS_Layer* {
        if (error)
            *error = why;
        return nullptr;
    };
    std::unique_ptr<TGIS_Layer> layer;
    if (ext == u"TIF" || ext == u"TIFF" || ext == u"JPG" || ext == u"JPEG" || ext == u"PNG" || ext == u"BMP") {
        auto px = std::make_unique<TGIS_LayerPixel>();
        px->SetPath(path);
        layer = std::move(px);
    } else if (ext == u"ECW" || ext == u"SID") {
        // No driver for either on this system (both need proprietary SDKs).
        return failed(QStringLiteral("%1 形式の画像は読み込めません（この環境には対応するドライバーがありません）: %2")
                          .arg(ext == u"ECW" ? QStringLiteral("ECW") : QStringLiteral("MrSID"), path));
    } else if (ext == u"LAS" || ext == u"LAZ") {
        auto las = std::make_unique<TGIS_LayerLAS>(path, name);
        // The settings window may not exist, and its box may be empty; in both cases the points
        // get a smart size of one pixel.
        QString size = frmSettings && frmSettings->editLASSmartSize ? frmSettings->editLASSmartSize->text() : QString();
        if (size.trimmed().isEmpty())
            size = QStringLiteral("SIZE:1px");
        // A text that does not parse as a size leaves the layer's own default in place.
        if (const auto s = TGIS_ParamSize::FromText(size))
            las->Params().Marker.SmartSize = *s;
        layer = std::move(las);
    } else if (ext == u"SHP") {
        QString why;
        auto v = GisCreateLayer(name, path, &why);
        if (!v)
            return failed(why);
        layer = std::move(v);
    } else if (ext == u"WMTS") {
        // Web map tile layers open as the main window opens them.
        const QList<TGIS_Layer*> before = viewer.Items();
        QString why;
        // This route adds to the viewer by itself and returns no layer. The new one is found by
        // comparing the list with the copy taken before; if several were added, the first one is
        // returned. The naming and opening at the end of the function are not run for it.
        if (!AddLayerFromFileLink(viewer, nullptr, nullptr, path, &why))
            return failed(why.isEmpty() ? QStringLiteral("%1 を開けません").arg(path) : why);
        for (TGIS_Layer* l : viewer.Items())
            if (!before.contains(l))
                return l;
        return failed(QStringLiteral("%1 を開けません").arg(path));
    } else {
        return failed(QStringLiteral("%1 は対応していないファイルです").arg(path));
    }
    layer->SetName(name);
    // Opened before it is added, so a file that fails never reaches the viewer; the unique_ptr
    // frees the layer on that return.
    if (!layer->Open())
        return failed(layer->LastError());
    return viewer.Add(std::move(layer));
}

// Only folder and base name go through MakeSafeFileName; the suffix is added afterwards. A typed
// suffix in any case is thus replaced by ".ttkps".
QString PixelStoreOutputPath(const QString& typed)
{
    const QFileInfo fi(typed);
    return MakeSafeFileName(fi.path() + QLatin1Char('/') + fi.completeBaseName()) + QStringLiteral(".ttkps");
}

// Returns 0 when the store was written, 1 when the output was there already and nothing was done,
// and -1 on failure with the reason in error. Both callbacks are optional. The definition is
// written first and removed again on failure, because a leftover one would make the next run take
// the store for finished.
int ExportPixelStore(const TPixelStoreExport& s, const TPixelStoreFeedback& fb, QString* error)
{
    auto status = [&](const QString& text) {
        if (fb.status)
            fb.status(text);
    };
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return -1;
    };
    const QString name = QFileInfo(s.output).fileName();
    // An existing output is a skip and not an error, so a list run that was interrupted can be
    // started again and goes on with the files still lacking.
    if (QFileInfo::exists(s.output)) {
        status(QStringLiteral("既に存在していたのでパスしました... ") + name);
        return 1;
    }
    if (!s.viewer)
        return fail(QStringLiteral("描画するビューがありません"));
    status(QStringLiteral("処理を開始しました... ") + name + QStringLiteral(" （結構な時間がかかる場合があります）"));
    QElapsedTimer clock;
    clock.start();
    const QString sqlite = PixelStoreSqlitePath(s.output);
    // A database without its definition is not overwritten. This return comes before anything is
    // written, so the clean-up further down cannot touch a file that this call did not create.
    if (QFileInfo::exists(sqlite))
        return fail(QStringLiteral("既にファイルがあります: %1").arg(sqlite));
    // The absolute path is used while the store is being built; the final text with the bare file
    // name replaces it at the end.
    if (!WritePixelStoreDefinition(s.output, QString(), false))
        return fail(QStringLiteral("%1 を書き込めません").arg(s.output));

    TGIS_PixelSubFormat format;
    format.Format = s.format == 1 ? TGIS_PixelSubFormat::Compression::PNG : TGIS_PixelSubFormat::Compression::JPEG;
    // ARGB needs both PNG and the second colour item. The colour list is hidden for JPEG but keeps
    // its index, so the format has to be tested again here.
    format.Pixel = s.format == 1 && s.color == 1 ? TGIS_PixelSubFormat::PixelFormat::ARGB
                                                 : TGIS_PixelSubFormat::PixelFormat::RGB;
    format.Grayscale = s.grayscale;
    format.Quality = s.compression;
    // Both sides must be positive, otherwise both fall back to 256: the default -1 and -1 gives
    // 256 by 256, and so does 512 with -1.
    const int bw = s.bitmapWidth > 0 && s.bitmapHeight > 0 ? s.bitmapWidth : 256;
    const int bh = s.bitmapWidth > 0 && s.bitmapHeight > 0 ? s.bitmapHeight : 256;

    TGIS_PixelStoreWriter writer;
    QString why;
    const QString table = QFileInfo(s.output).completeBaseName();
    // The way out for failures from here on: drops the unfinished database through the writer,
    // then deletes the definition and returns -1.
    const auto abandon = [&](const QString& text) {
        writer.Abandon();
        QFile::remove(s.output);
        return fail(text);
    };
    if (!writer.Build(sqlite, table, s.viewer->CS(), s.extent, s.width, s.height, format, bw, &why))
        return abandon(why);
    // Ground size of one store pixel, taken from the extent and the whole size. The two may differ
    // slightly through rounding, or widely if the sizes were typed by hand.
    const double pxW = s.extent.width() / s.width;
    const double pxH = s.extent.height() / s.height;
    // Rounded up so that a remainder gets its own block: a width of 1000 with blocks of 256 gives
    // (1000 + 255) / 256 = 4 columns, the last one starting at pixel 768.
    const qint64 cols = (s.width + bw - 1) / bw;
    const qint64 rows = (s.height + bh - 1) / bh;
    const qint64 total = cols * rows;
    qint64 done = 0;
    // A named object, so its effect lasts until the function returns, on the failure paths too.
    // The block extents below are upright rectangles in map coordinates.
    const TNorthUpScope northUp(*s.viewer);
    // With ARGB tiles what nothing covers stays clear.
    const TGIS_Color background = s.viewer->Color();
    const bool clear = format.Pixel == TGIS_PixelSubFormat::PixelFormat::ARGB && !format.Grayscale;
    // Clears the top byte of the colour and keeps the other three, so 0xFFFFFFFF becomes
    // 0x00FFFFFF.
    if (clear)
        s.viewer->SetColor(background & 0x00FFFFFFu);
    bool ok = true;
    // Rows run from the top of the extent downwards. Both loop conditions test ok, so the first
    // failed block ends the whole run.
    for (qint64 r = 0; r < rows && ok; ++r) {
        for (qint64 c = 0; c < cols && ok; ++c) {
            const int x = int(c * bw), y = int(r * bh);
            // Pixel rows count down from YMax while map coordinates count up, hence the
            // subtractions. With 0.5 units per pixel and blocks of 256, row 1 spans YMax - 256 to
            // YMax - 128. Blocks in the last column or row keep their full size and may reach
            // beyond the extent.
            const TGIS_Extent block(s.extent.XMin + x * pxW, s.extent.YMax - (y + bh) * pxH,
                                    s.extent.XMin + (x + bw) * pxW, s.extent.YMax - y * pxH);
            // The viewer draws square pixels: a whole size of another aspect than
            // the extent is drawn square and scaled to the store's pixels.
            QImage image;
            // The relative tolerance lets rounding noise take the direct path, which avoids
            // resampling.
            if (std::abs(pxH - pxW) > 1e-6 * pxW) {
                // With pxW 0.1 and pxH 0.2, a block of 256 by 256 covers 25.6 by 51.2 units; it is
                // drawn 256 by 512 and then squeezed to 256 by 256. At least one row is kept for
                // very flat pixels.
                const int squareH = std::max(1, int(std::lround(bh * pxH / pxW)));
                image = s.viewer->RenderToImage(QSize(bw, squareH), s.dpi, block, false);
                if (!image.isNull())
                    image = image.scaled(bw, bh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            } else {
                image = s.viewer->RenderToImage(QSize(bw, bh), s.dpi, block, false);
            }
            // The null test comes first, so an image that could not be made is not passed to the
            // writer. In that case the memory advice becomes the reason; otherwise why holds what
            // the writer reported.
            ok = !image.isNull() && writer.WriteImage(x, y, image, &why);
            if (image.isNull())
                why = kMemoryMessage;
            // Called after a failed block as well; done goes from 1 up to total. The window's
            // callback also processes pending events here.
            if (fb.progress)
                fb.progress(++done, total);
        }
    }
    // Restored before ok is examined, so the viewer gets its colour back after a failed run too.
    if (clear)
        s.viewer->SetColor(background);
    if (!ok)
        return abandon(why);
    // Without a finished database the definition must go, or the next run would pass over this
    // output as existing.
    if (!writer.Finish(&why)) {
        QFile::remove(s.output);
        return fail(why);
    }
    // Rewritten with the bare database name, so the two files can be moved to another folder
    // together.
    WritePixelStoreDefinition(s.output, QString(), true);
    status(QStringLiteral("処理時間: ") + QString::number(clock.elapsed() / 1000.0, 'f', 3) + QStringLiteral(" 秒"));
    return 0;
}

// ---------------------------------------------------------------- the window

TfrmExportPixelStore::TfrmExportPixelStore(QWidget* parent) : QDialog(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmExportPixelStore"));
    setWindowTitle(QStringLiteral("レイヤーをピクセルストアにエクスポート"));
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);

    // The item order is fixed by the code: the index selects the branch in Execute, and
    // UpdatePixelStoreControls and SelectOutput compare it with 0 and 2.
    radiogrpTarget = new TRadioGroup(QStringLiteral("対象の選択"),
                                     {QStringLiteral("現在ビューに表示されている画像"),
                                      QStringLiteral("リストの画像ファイルを１つにまとめる"),
                                      QStringLiteral("リストの画像ファイルを１つずつ出力する")},
                                     this);
    radiogrpTarget->setObjectName(QStringLiteral("radiogrpTarget"));
    radiogrpTarget->setItemIndex(0);
    layout->addWidget(radiogrpTarget);

    gboxListImageFname = new QGroupBox(
        QStringLiteral("対象の画像ファイルリスト　（ドラッグ＆ドロップでファイル名を登録できます）"), this);
    auto* listLayout = new QHBoxLayout(gboxListImageFname);
    listFile = new QListWidget(gboxListImageFname);
    listFile->setObjectName(QStringLiteral("listFile"));
    listLayout->addWidget(listFile, 2);
    // A second viewer beside the list. The two list modes load their files into it and export from
    // it, which leaves the main window's layers alone.
    GISExportPixel = new TGIS_ViewerWnd(gboxListImageFname);
    GISExportPixel->setObjectName(QStringLiteral("GISExportPixel"));
    listLayout->addWidget(GISExportPixel, 1);
    btnReadList = new QPushButton(QStringLiteral("ファイルから読み込み"), gboxListImageFname);
    listLayout->addWidget(btnReadList);
    layout->addWidget(gboxListImageFname);

    auto* gsd = new QGroupBox(QStringLiteral("GSD（地上解像度）"), this);
    auto* gsdRow = new QHBoxLayout(gsd);
    editPx1Length = new QLineEdit(QStringLiteral("0.1"), gsd);
    editPx1Length->setObjectName(QStringLiteral("editPx1Length"));
    editPx1Length->setToolTip(QStringLiteral("　変更したら自動セットをクリックして反映してください"));
    btnAutoSet = new QPushButton(QStringLiteral("　自動セット"), gsd);
    gsdRow->addWidget(editPx1Length);
    gsdRow->addWidget(new QLabel(QStringLiteral("（１ピクセルの長さ）"), gsd));
    gsdRow->addWidget(btnAutoSet);
    layout->addWidget(gsd);

    auto* precision = new QGroupBox(QStringLiteral("出力精度設定"), this);
    auto* grid = new QGridLayout(precision);
    auto edit = [precision](const char* objectName, const QString& text) {
        auto* e = new QLineEdit(text, precision);
        e->setObjectName(QString::fromLatin1(objectName));
        return e;
    };
    editOutTileWidth = edit("editOutTileWidth", QStringLiteral("0"));
    editOutTileHeight = edit("editOutTileHeight", QStringLiteral("0"));
    editExtentXMIN = edit("editExtentXMIN", QStringLiteral("0"));
    editExtentYMIN = edit("editExtentYMIN", QStringLiteral("0"));
    editExtentXMAX = edit("editExtentXMAX", QStringLiteral("0"));
    editExtentYMAX = edit("editExtentYMAX", QStringLiteral("0"));
    // The default of -1 is not a usable size and makes ExportPixelStore choose its own block size.
    editOutTileWidth2 = edit("editOutTileWidth2", QStringLiteral("-1"));
    editOutTileHeight2 = edit("editOutTileHeight2", QStringLiteral("-1"));
    btnExtentFromShape = new QPushButton(QStringLiteral("選択中のポリゴン図形で取得"), precision);
    grid->addWidget(new QLabel(QStringLiteral("全体画像サイズ"), precision), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("幅(w)"), precision), 0, 1);
    grid->addWidget(editOutTileWidth, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("高(h)"), precision), 0, 3);
    grid->addWidget(editOutTileHeight, 0, 4);
    grid->addWidget(new QLabel(QStringLiteral("全体の範囲"), precision), 1, 0);
    grid->addWidget(editExtentXMIN, 1, 1);
    grid->addWidget(editExtentYMIN, 1, 2);
    grid->addWidget(editExtentXMAX, 1, 3);
    grid->addWidget(editExtentYMAX, 1, 4);
    grid->addWidget(btnExtentFromShape, 2, 0, 1, 5);
    grid->addWidget(new QLabel(QStringLiteral("１タイルのサイズ（-1で自動）"), precision), 3, 0);
    grid->addWidget(editOutTileWidth2, 3, 2);
    grid->addWidget(editOutTileHeight2, 3, 4);
    layout->addWidget(precision);

    grpOutFname = new QGroupBox(QStringLiteral("保存ファイル名"), this);
    auto* outRow = new QHBoxLayout(grpOutFname);
    editOutFname = new QLineEdit(grpOutFname);
    editOutFname->setObjectName(QStringLiteral("editOutFname"));
    btnSelect = new QPushButton(QStringLiteral("選択"), grpOutFname);
    outRow->addWidget(editOutFname);
    outRow->addWidget(btnSelect);
    layout->addWidget(grpOutFname);

    auto* options = new QHBoxLayout;
    cmbFormat = new QComboBox(this);
    cmbFormat->setObjectName(QStringLiteral("cmbFormat"));
    // The index is used as the format code, 0 for JPEG and 1 for PNG. The colour list works alike,
    // with 1 for ARGB.
    cmbFormat->addItems({QStringLiteral("JPEG"), QStringLiteral("PNG")});
    lblColor = new QLabel(QStringLiteral("配色設定"), this);
    cmbColor = new QComboBox(this);
    cmbColor->setObjectName(QStringLiteral("cmbColor"));
    cmbColor->addItems({QStringLiteral("RGB"), QStringLiteral("ARGB")});
    editCompression = new QLineEdit(QStringLiteral("80"), this);
    editCompression->setObjectName(QStringLiteral("editCompression"));
    editCompression->setToolTip(QStringLiteral("100=ベスト"));
    editDPI = new QLineEdit(QStringLiteral("300"), this);
    editDPI->setObjectName(QStringLiteral("editDPI"));
    ckGrayscale = new QCheckBox(QStringLiteral("グレースケール"), this);
    ckGrayscale->setObjectName(QStringLiteral("ckGrayscale"));
    options->addWidget(new QLabel(QStringLiteral("フォーマット"), this));
    options->addWidget(cmbFormat);
    options->addWidget(lblColor);
    options->addWidget(cmbColor);
    options->addWidget(new QLabel(QStringLiteral("圧縮値"), this));
    options->addWidget(editCompression);
    options->addWidget(new QLabel(QStringLiteral("dpi"), this));
    options->addWidget(editDPI);
    options->addWidget(ckGrayscale);
    layout->addLayout(options);

    btnExecute = new QPushButton(QStringLiteral("実行"), this);
    layout->addWidget(btnExecute);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setVisible(false);
    ProgressBar2 = new QProgressBar(this);
    layout->addWidget(ProgressBar1);
    layout->addWidget(ProgressBar2);
    StatusBar1 = new QLabel(this);
    layout->addWidget(StatusBar1);

    connect(radiogrpTarget, &TRadioGroup::itemIndexChanged, this, [this](int t) { UpdatePixelStoreControls(t); });
    // A new format changes only the colour controls, but the shared routine needs the target too,
    // so the current one is passed along.
    connect(cmbFormat, &QComboBox::currentIndexChanged, this,
            [this](int) { UpdatePixelStoreControls(radiogrpTarget->itemIndex()); });
    connect(btnAutoSet, &QPushButton::clicked, this, [this] { SetExtentAndSizeFields(); });
    connect(btnExtentFromShape, &QPushButton::clicked, this, [this] { ExtentFromShape(); });
    connect(btnSelect, &QPushButton::clicked, this, [this] { SelectOutput(); });
    connect(btnReadList, &QPushButton::clicked, this, [this] { ReadListFromFile(); });
    connect(btnExecute, &QPushButton::clicked, this, [this] { Execute(); });
    // The item index was set before the signal was connected, so the first arrangement of the
    // controls has to be asked for.
    UpdatePixelStoreControls(0);
}

TfrmExportPixelStore::~TfrmExportPixelStore() = default;

// The settings are read at each show event. The controls are arranged again afterwards, because
// loading may set values that do not change an index and so send no signal.
void TfrmExportPixelStore::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    LoadExportPixelStoreSettings(GetIniFileName(), *this);
    UpdatePixelStoreControls(radiogrpTarget->itemIndex());
}

// Saved before the base class handles the event, while the window is still open with its final
// values.
void TfrmExportPixelStore::closeEvent(QCloseEvent* event)
{
    SaveExportPixelStoreSettings(GetIniFileName(), *this);
    QDialog::closeEvent(event);
}

// Target 0 hides the list group, 1 shows it with a file name to save to, and 2 shows it with a
// folder name instead. The colour label and list appear only for a format other than the first.
void TfrmExportPixelStore::UpdatePixelStoreControls(int target)
{
    const bool png = cmbFormat->currentIndex() != 0;
    lblColor->setVisible(png);
    cmbColor->setVisible(png);
    gboxListImageFname->setVisible(target != 0);
    if (target != 0)
        gboxListImageFname->setMinimumHeight(320);
    grpOutFname->setTitle(target == 2 ? QStringLiteral("保存フォルダ名") : QStringLiteral("保存ファイル名"));
}

// False only when the ground length is unusable, which has been shown by then. With no viewer or
// no layer extent it returns true and leaves the boxes as they were, so typed values can still be
// used.
bool TfrmExportPixelStore::SetExtentAndSizeFields()
{
    const auto gsd = readGroundLength(editPx1Length);
    if (!gsd)
        return false;
    TGIS_ViewerWnd* viewer = MainViewer();
    const TGIS_Extent e = viewer ? ViewerLayersExtent(*viewer) : GisNoWorld();
    if (e.isEmpty())
        return true;
    editExtentXMIN->setText(shortest(e.XMin));
    editExtentYMIN->setText(shortest(e.YMin));
    editExtentXMAX->setText(shortest(e.XMax));
    editExtentYMAX->setText(shortest(e.YMax));
    const QSize size = PixelStoreImageSize(e, *gsd);
    editOutTileWidth->setText(QString::number(size.width()));
    editOutTileHeight->setText(QString::number(size.height()));
    return true;
}

void TfrmExportPixelStore::ExtentFromShape()
{
    // Fills the four extent boxes with the bounding box of the selected shape, whatever its
    // outline. The image size boxes are not recalculated.
    const TGIS_Shape* shape = GetCurrentShapeLink();
    if (!shape) {
        platform::showWarning(QStringLiteral("範囲設定に使いたい図形を正しく選択してください"));
        return;
    }
    const TGIS_Extent e = shape->Extent();
    editExtentXMIN->setText(shortest(e.XMin));
    editExtentYMIN->setText(shortest(e.YMin));
    editExtentXMAX->setText(shortest(e.XMax));
    editExtentYMAX->setText(shortest(e.YMax));
}

void TfrmExportPixelStore::SelectOutput()
{
    TFileDialogRequest r;
    // One text box serves both meanings: a folder when files are exported one by one, a file name
    // otherwise.
    if (radiogrpTarget->itemIndex() == 2) {
        r.kind = TFileDialogRequest::Kind::Folder;
        r.title = QStringLiteral("保存フォルダを指定してください");
        r.startFolder = editOutFname->text().isEmpty() ? QDir::homePath() : editOutFname->text();
    } else {
        r.kind = TFileDialogRequest::Kind::Save;
        r.title = QStringLiteral("保存ファイル名を指定してください");
        r.filter = QStringLiteral("ピクセルストアファイル(*.ttkps)|*.ttkps|全てのファイル(*.*)|*.*");
        r.defaultSuffix = QStringLiteral("ttkps");
        r.startFolder = editOutFname->text();
    }
    const QString path = ChooseViewFile(r, this);
    if (!path.isEmpty())
        editOutFname->setText(path);
}

void TfrmExportPixelStore::ReadListFromFile()
{
    TFileDialogRequest r;
    r.kind = TFileDialogRequest::Kind::Open;
    r.filter = QStringLiteral("全てのファイル(*.*)|*.*|テキストファイル(*.txt)|*.txt");
    const QString path = ChooseViewFile(r, this);
    if (path.isEmpty())
        return;
    QFile f(path);
    // Opened before the list is cleared, so a file that cannot be read leaves the present entries
    // in place.
    if (!f.open(QIODevice::ReadOnly)) {
        platform::showError(QStringLiteral("%1 を開けません").arg(path));
        return;
    }
    listFile->clear();
    const QString text = platform::decodeFileText(f.readAll());
    for (QString line : text.split(QLatin1Char('\n'))) {
        // Removing "\r" makes CRLF files read like LF ones, and empty lines are dropped. Other
        // blanks stay part of the path.
        line.remove(QLatin1Char('\r'));
        if (!line.isEmpty())
            listFile->addItem(line);
    }
}

// Neither the kind of file nor duplicates are checked here; kinds are judged when the export runs.
void TfrmExportPixelStore::AddFiles(const QStringList& paths)
{
    listFile->addItems(paths);
}

void TfrmExportPixelStore::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TfrmExportPixelStore::dropEvent(QDropEvent* event)
{
    QStringList paths;
    // Links that are not local files are dropped, since the list holds file paths.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    AddFiles(paths);
    event->acceptProposedAction();
}

// The callbacks that show an export's progress in this window. They capture this, so the result
// must not outlive the window.
TPixelStoreFeedback TfrmExportPixelStore::feedback()
{
    TPixelStoreFeedback fb;
    fb.status = [this](const QString& text) {
        StatusBar1->setText(text);
        pump();
    };
    fb.progress = [this](qint64 pos, qint64 end) {
        if (end > 0) {
            ProgressBar1->setVisible(true);
            // Multiplied and divided as 64-bit numbers and narrowed only as a percentage, so large
            // block counts fit: block 3 of 8 gives 37.
            ProgressBar1->setValue(int(pos * 100 / end));
        } else {
            ProgressBar1->setVisible(false);
        }
        pump();
    };
    return fb;
}

// Copies the boxes into s. Whole numbers that do not parse take a default and raise no error; a
// bad extent is the only reason for false. Callers that pass extentToo as false set the extent and
// the size themselves.
bool TfrmExportPixelStore::readSettings(TPixelStoreExport& s, bool extentToo)
{
    s.dpi = readInt(editDPI->text(), 300);
    s.compression = readInt(editCompression->text(), 80);
    s.width = readInt(editOutTileWidth->text(), 512);
    s.height = readInt(editOutTileHeight->text(), 512);
    s.bitmapWidth = readInt(editOutTileWidth2->text(), 512);
    s.bitmapHeight = readInt(editOutTileHeight2->text(), 512);
    s.format = cmbFormat->currentIndex();
    s.color = cmbColor->currentIndex();
    s.grayscale = ckGrayscale->isChecked();
    if (!extentToo)
        return true;
    const auto xmin = readNumber(editExtentXMIN->text());
    const auto ymin = readNumber(editExtentYMIN->text());
    const auto xmax = readNumber(editExtentXMAX->text());
    const auto ymax = readNumber(editExtentYMAX->text());
    // A box that is not a number would leave a silently wrong extent.
    if (!xmin || !ymin || !xmax || !ymax) {
        platform::showWarning(QStringLiteral("全体の範囲を数値で入力してください"));
        return false;
    }
    s.extent = TGIS_Extent(*xmin, *ymin, *xmax, *ymax);
    return true;
}

int TfrmExportPixelStore::ExportCurrentView()
{
    // The cheap check of the name comes first, so a wrong suffix is reported before any box is
    // changed.
    if (!isStoreFileName(editOutFname->text()))
        return -1;
    // Refills the extent and size boxes from the main viewer's layers where it has any;
    // readSettings then reads them back as the export's values.
    if (!SetExtentAndSizeFields())
        return -1;
    TPixelStoreExport s;
    if (!readSettings(s, true))
        return -1;
    s.viewer = MainViewer();
    s.output = PixelStoreOutputPath(editOutFname->text());
    return exportShowingFailure(s, feedback());
}

int TfrmExportPixelStore::ExportCombinedFiles()
{
    if (!isStoreFileName(editOutFname->text()))
        return -1;
    const auto gsd = readGroundLength(editPx1Length);
    if (!gsd)
        return -1;
    TPixelStoreExport s;
    // The result can be ignored: without the extent it is true in all cases. The width and height
    // read here are replaced below by values worked out from the loaded layers.
    readSettings(s, false);
    // Drops the layers of an earlier run, which would otherwise be drawn into this store and widen
    // its extent.
    GISExportPixel->Close();
    GISExportPixel->SetColor(GisColorFromRGB(255, 255, 255));
    const int n = listFile->count();
    for (int i = 0; i < n; ++i) {
        const QString path = listFile->item(i)->text();
        StatusBar1->setText(QStringLiteral("%1 (%2/%3)").arg(QFileInfo(path).fileName()).arg(i + 1).arg(n));
        pump();
        // A listed file of another kind (a world file, a note) adds nothing to the store.
        if (!IsImageLayerFile(path))
            continue;
        QString why;
        // A file of a known kind that cannot be opened ends the run before anything is written,
        // because a combined store lacking one image would look complete.
        if (!AddImageLayer(*GISExportPixel, path, &why)) {
            platform::showError(why);
            return -1;
        }
    }
    s.extent = ViewerLayersExtent(*GISExportPixel);
    const QSize size = PixelStoreImageSize(s.extent, *gsd);
    s.width = size.width();
    s.height = size.height();
    s.viewer = GISExportPixel;
    s.output = PixelStoreOutputPath(editOutFname->text());
    return exportShowingFailure(s, feedback());
}

// Writes one store per listed file into the chosen folder and returns the number of failed
// exports, or -1 if the run was broken off. There is no test by IsImageLayerFile here, so a listed
// file of an unsupported kind breaks it off too.
int TfrmExportPixelStore::ExportFilesOneByOne()
{
    const auto gsd = readGroundLength(editPx1Length);
    if (!gsd)
        return -1;
    const int dpi = readInt(editDPI->text(), 300);
    const int compression = readInt(editCompression->text(), 80);
    const QString folder = editOutFname->text();
    QStringList errors;
    const int n = listFile->count();
    // A range of 0 to 0 would turn the bar into a busy indicator, so an empty list still gets a
    // maximum of 1.
    ProgressBar2->setRange(0, std::max(1, n));
    for (int i = 0; i < n; ++i) {
        ProgressBar2->setValue(i + 1);
        const QString path = listFile->item(i)->text();
        // Emptied for each file so that its store shows that file alone.
        GISExportPixel->Close();
        StatusBar1->setText(QStringLiteral("%1 (%2/%3)").arg(QFileInfo(path).fileName()).arg(i + 1).arg(n));
        pump();
        QString why;
        TGIS_Layer* layer = AddImageLayer(*GISExportPixel, path, &why);
        if (!layer) {
            // A file that adds no layer ends the run, as it always did.
            platform::showError(why);
            ProgressBar2->setValue(0);
            return -1;
        }
        TPixelStoreExport s;
        s.format = cmbFormat->currentIndex();
        s.color = cmbColor->currentIndex();
        s.grayscale = ckGrayscale->isChecked();
        s.dpi = dpi;
        s.compression = compression;
        s.extent = layer->Extent();
        const QSize size = PixelStoreImageSize(s.extent, *gsd);
        s.width = size.width();
        s.height = size.height();
        s.viewer = GISExportPixel;
        // Named after the source file's base name. Listed files a.tif and a.jpg thus share one
        // output, and the second is passed over as existing.
        s.output = MakeSafeFileName(folder + QLatin1Char('/') + QFileInfo(path).completeBaseName())
                   + QStringLiteral(".ttkps");
        QString error;
        // Unlike a file that cannot be opened, a failed export is only noted and the next file
        // follows. A result of 1, for an output passed over, is not counted.
        if (ExportPixelStore(s, feedback(), &error) < 0)
            errors << QStringLiteral("エラーにより処理を中断しました,") + s.output;
    }
    if (!errors.isEmpty()) {
        const QString list = besideProgram(QStringLiteral("_exportpixel_error.txt"));
        // One line per failure, the message and the output path separated by a comma, in code page
        // 932. The file is saved before the question, so it is there whichever answer is given.
        platform::saveFileBytes(list,
                                platform::encodeCp932(errors.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
        if (platform::askYesNo(QStringLiteral("%1 件の処理エラーがあります").arg(errors.size()) + QStringLiteral("\r")
                                   + QStringLiteral("確認しますか？"),
                               false))
            ShellOpenOrReport(list);
    }
    ProgressBar2->setValue(0);
    return int(errors.size());
}

// Runs the chosen export once. The flag and the disabled button guard against a second start,
// since events are processed while an export is under way.
void TfrmExportPixelStore::Execute()
{
    if (m_running)
        return;
    m_running = true;
    btnExecute->setEnabled(false);
    int rc = 0;
    switch (radiogrpTarget->itemIndex()) {
    case 1:
        rc = ExportCombinedFiles();
        break;
    case 2:
        rc = ExportFilesOneByOne();
        break;
    // Takes index 0 and anything unexpected, so the current view is the fallback.
    default:
        rc = ExportCurrentView();
        break;
    }
    btnExecute->setEnabled(true);
    m_running = false;
    // Negative results have already shown their own message. Exports that failed one by one give a
    // positive count, so the closing message still appears after their list.
    if (rc >= 0)
        platform::showInfo(QStringLiteral("処理完了."));
}
