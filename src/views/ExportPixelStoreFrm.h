#pragma once
// Pixel-store export: TfrmExportPixelStore ("レイヤーをピクセルストアにエクスポート",
// form variable frmExportPixelStore) draws the main map, a list of image and
// point-cloud files combined, or each listed file alone, into PixelStore2
// stores: a ".ttkps" layer definition beside a ".sqlite" tile store
// (kernel/GisPixelStore.h). Existing outputs are skipped, never overwritten.
// Every export runs on the UI thread; the run button is disabled while the
// export pumps events. UI thread only.

#include "kernel/GisPixelStore.h"
#include "kernel/GisTypes.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <functional>

class QComboBox;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class TGIS_Layer;
class TGIS_ViewerWnd;
class TRadioGroup;

// ---- Logic without widgets --------------------------------------------------------

// The definition text: "", "[TatukGIS Layer]", "Dialect=SQLITE",
// "ENGINEOPTIONS=16", "Layer=<name>", "Sqlite=<path>", "Storage=PixelStore2"
// (CR LF). An empty layer name is the file's name without extension; relative
// writes the SQLite file's name alone.
QString PixelStoreDefinitionText(const QString& definitionPath, const QString& layerName, bool relative);
bool WritePixelStoreDefinition(const QString& definitionPath, const QString& layerName, bool relative);
// The SQLite path of a definition path (its extension replaced by ".sqlite").
QString PixelStoreSqlitePath(const QString& definitionPath);

// The whole image size of an extent at a ground resolution: extent / GSD / 2 in
// each direction, rounded (the halving is the program's long-standing rule).
QSize PixelStoreImageSize(const TGIS_Extent& extent, double gsd);

// The union of the viewer's layers' extents (system layers too); empty for none.
TGIS_Extent ViewerLayersExtent(const TGIS_ViewerWnd& viewer);

// Adds a layer for the file by its extension (TIF/TIFF, JPG/JPEG, PNG, BMP
// images, LAS/LAZ point clouds, SHP, ".wmts"); null when the extension adds
// nothing or the file does not open (*error says why).
TGIS_Layer* AddImageLayer(TGIS_ViewerWnd& viewer, const QString& path, QString* error = nullptr);
// Whether the file's extension is one of those AddImageLayer adds a layer for.
bool IsImageLayerFile(const QString& path);

struct TPixelStoreExport {
    QString output;              // the ".ttkps"
    TGIS_ViewerWnd* viewer = nullptr;
    int format = 0;              // 0 JPEG, 1 PNG
    bool grayscale = false;
    TGIS_Extent extent;
    int bitmapWidth = -1;        // drawing bitmap; -1: 256
    int bitmapHeight = -1;
    int width = 512;             // whole image
    int height = 512;
    int dpi = 300;
    int color = 0;               // 0 RGB, 1 ARGB (PNG only)
    int compression = 80;
};

struct TPixelStoreFeedback {
    std::function<void(const QString&)> status;
    std::function<void(qint64 pos, qint64 end)> progress;
};

// 0 written, 1 skipped (the output exists), -1 failed (*error).
int ExportPixelStore(const TPixelStoreExport& settings, const TPixelStoreFeedback& feedback = {},
                     QString* error = nullptr);

// The output of targets 0 and 1: the folder and the safe name with ".ttkps".
QString PixelStoreOutputPath(const QString& typed);

// ---- The window -------------------------------------------------------------------

class TfrmExportPixelStore : public QDialog {
public:
    explicit TfrmExportPixelStore(QWidget* parent = nullptr);
    ~TfrmExportPixelStore() override;

    TRadioGroup* radiogrpTarget = nullptr;
    QGroupBox* gboxListImageFname = nullptr;
    QListWidget* listFile = nullptr;
    TGIS_ViewerWnd* GISExportPixel = nullptr;
    QPushButton* btnReadList = nullptr;
    QLineEdit* editPx1Length = nullptr;
    QPushButton* btnAutoSet = nullptr;
    QLineEdit* editOutTileWidth = nullptr;
    QLineEdit* editOutTileHeight = nullptr;
    QLineEdit* editExtentXMIN = nullptr;
    QLineEdit* editExtentYMIN = nullptr;
    QLineEdit* editExtentXMAX = nullptr;
    QLineEdit* editExtentYMAX = nullptr;
    QPushButton* btnExtentFromShape = nullptr;
    QLineEdit* editOutTileWidth2 = nullptr;
    QLineEdit* editOutTileHeight2 = nullptr;
    QGroupBox* grpOutFname = nullptr;
    QLineEdit* editOutFname = nullptr;
    QPushButton* btnSelect = nullptr;
    QComboBox* cmbFormat = nullptr;
    QLabel* lblColor = nullptr;
    QComboBox* cmbColor = nullptr;
    QLineEdit* editCompression = nullptr;
    QLineEdit* editDPI = nullptr;
    QCheckBox* ckGrayscale = nullptr;
    QPushButton* btnExecute = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QProgressBar* ProgressBar2 = nullptr;
    QLabel* StatusBar1 = nullptr;

    void UpdatePixelStoreControls(int target);
    // "　自動セット": false when the GSD is not a number.
    bool SetExtentAndSizeFields();
    void ExtentFromShape();
    void SelectOutput();
    void ReadListFromFile();
    void AddFiles(const QStringList& paths);
    // "実行"
    void Execute();

    // Target runs; each returns the number of stores that failed (-1: refused before any).
    int ExportCurrentView();
    int ExportCombinedFiles();
    int ExportFilesOneByOne();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool readSettings(TPixelStoreExport& out, bool extentToo);
    TPixelStoreFeedback feedback();
    bool m_running = false;
};

extern QPointer<TfrmExportPixelStore> frmExportPixelStore;
