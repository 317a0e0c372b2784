#pragma once
// View to raster: TfrmView2Raster ("ベクトルデータをラスター化", form variable
// frmView2Raster) renders the main map, over its whole extent or one vector
// layer's extent, into a JPEG with ".jgw" or a GeoTIFF with ".tfw" at a width in
// pixels and a DPI (ExportViewToRaster).
//
// The bitmap is rendered in a private temporary folder; the output is written
// under a temporary name beside the target and renamed over it, its world file
// replaced the same way, so a failure leaves no new file and an old one as it
// was. An output that is the file of an open layer is refused. UI thread only.

#include "kernel/GisTypes.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TGIS_ViewerWnd;
class TRadioGroup;

// The image height for a width over an extent: width x height / width, rounded.
int View2RasterHeight(int width, const TGIS_Extent& extent);

// 0 written; -1 failed (the message shown), -2 the user declined to overwrite.
// An empty output path is the viewer's second layer's path with the type as its
// extension ("jpg" or "tif", with or without "."; compared without case).
// `shownPath` receives the path written; `status` is told a derived path
// (" を作成しました") before the drawing starts.
int ExportViewToRaster(const QString& outputPath, TGIS_ViewerWnd& viewer, const TGIS_Extent& extent,
                       const QString& type, int dpi, int width, QString* shownPath = nullptr,
                       const std::function<void(const QString&)>& status = {});

class TfrmView2Raster : public QDialog {
public:
    explicit TfrmView2Raster(QWidget* parent = nullptr);
    ~TfrmView2Raster() override;

    QLineEdit* editPixcelWidth = nullptr;
    QLineEdit* editDPI = nullptr;
    TRadioGroup* radiogrpFileType = nullptr;
    TRadioGroup* radiogrpExtent = nullptr;
    QGroupBox* gboxTargetLayer = nullptr;
    QComboBox* cmbTargetLayer = nullptr;
    QLineEdit* editOutFname = nullptr;
    QPushButton* btnSelect = nullptr;
    QPushButton* btnExecute = nullptr;
    QLabel* StatusBar1 = nullptr;

    void UpdateView2RasterExtentControls();
    void FillView2RasterLayerCombo(const TGIS_ViewerWnd& viewer);
    void SelectOutput();
    // "実行": 0 when the export succeeded.
    int Execute();

protected:
    void showEvent(QShowEvent* event) override;
};

extern QPointer<TfrmView2Raster> frmView2Raster;
