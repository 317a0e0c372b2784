#pragma once
// Unit polCreateFrm.
//
// The polygon generation window TfrmCreatePolygon ("ポリゴンを発生"): the user
// ticks line and polygon layers of the main viewer and CreatePolygonsFromLines
// builds the faces their edges bound (polCreate_mod1) into an in-memory output
// layer, which later runs add to. Skipped segments are written, one warning a
// line, to "_polcreate_error.txt" beside the program (in UserDataFolder() when
// the program folder is not writable), CP932 with CR LF.
//
// UI thread only. While a run is going the start button is off and the window
// refuses to close; the progress is pumped at most every 50 ms.

#include "kernel/GisTypes.h"
#include "shared/Unit_checkLengthZero.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class TColorBox;
class TGIS_LayerVector;
class TGIS_ViewerWnd;

struct TCreatePolygonRequest {
    QStringList LayerNames;                         // ticked layers, in tree order
    bool RemoveDoublePoints = true;
    bool RemoveDoubleLines = true;
    QString OutLayerName = QStringLiteral("_polygons");
    TGIS_Color FillColor = GisColorFromRGB(0, 128, 0);
    TGIS_Color OutlineColor = GisColorFromRGB(0, 0, 128);
    int Pattern = 0;                                // brush style 0..7, others 0
    QString LineWidth = QStringLiteral("SIZE:1pt");
    QString Transparency = QStringLiteral("50");
};

struct TCreatePolygonResult {
    TGIS_LayerVector* Layer = nullptr; // the output layer (null when none could be made)
    int Polygons = 0;
    QStringList Warnings;
    QString Error;                     // a failure the user is told about
};

// Progress of a run: the status text (empty: leave it), the position and maximum.
using TCreatePolygonProgress = std::function<void(const QString& status, int position, int maximum)>;

inline const QString kPolygonWarningFileName = QStringLiteral("_polcreate_error.txt");

// The run over the viewer's layers. Sources in another system are brought into
// the output layer's. The output layer is styled only when it is made.
TCreatePolygonResult CreatePolygonsFromLines(TGIS_ViewerWnd& viewer, const TCreatePolygonRequest& request,
                                             const TCreatePolygonProgress& progress = {});
// Where the warnings go, and writing them there (CP932, CR LF; false on failure).
QString PolygonWarningFilePath();
bool WritePolygonWarnings(const QString& path, const QStringList& lines);
// "処理完了. (m 分 s 秒 )"
QString PolygonDoneText(qint64 elapsedMs);

class TfrmCreatePolygon : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCreatePolygon(QWidget* parent = nullptr);
    ~TfrmCreatePolygon() override;

    TCreatePolygonRequest Request() const;
    // The start button: the checks of the window, then the run and its report.
    void bbtnStartClick();
    void bbtnCheckOnAllClick() { setAllChecked(true); }
    void bbtnCheckOffAllClick() { setAllChecked(false); }
    bool IsRunning() const { return m_running; }

    QTreeWidget* tvLayer = nullptr;
    QPushButton* bbtnCheckOnAll = nullptr;
    QPushButton* bbtnCheckOffAll = nullptr;
    QCheckBox* ckRemoveDoublePoints = nullptr;
    QCheckBox* ckRemoveDoubleLines = nullptr;
    QLineEdit* editOutLayerName = nullptr;
    TColorBox* colorboxIn = nullptr;
    TColorBox* colorboxOut = nullptr;
    QComboBox* cmbPattern = nullptr;
    QLineEdit* editLineWidth = nullptr;
    QLineEdit* editTransparency = nullptr;
    QPushButton* bbtnStart = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* StatusBar1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setAllChecked(bool on);
    TLayerTreeList m_layers;
    bool m_filled = false;
    bool m_running = false;
};
