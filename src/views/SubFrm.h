#pragma once
// TfrmSub ("サブフォーム"): the independent second map window with its own viewer
// `GISSub`, layer and group legends, coordinate system and status line, mainly the
// source side of the image rectification (its mouse-down goes to the GCP entry).
// At most one window (`frmSub`): "&On" makes a fresh one each time (closing the
// open one first), "&Off" and the window's own close save its settings section
// ("サブフォームを表示") and release it. UI thread only.

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <memory>

class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class TGIS_ControlLegend;
class TGIS_ViewerWnd;
class ViewerEventBus;

// The pointer line: "X : %.nf | Y : %.nf" with the decimals of the option.
QString SubPointerText(double x, double y);

// What a drop does with each dropped file, in order.
struct TSubDropStep {
    enum class Kind { Skip, CheckProject, Open };
    Kind kind = Kind::Open;
    QString path;
};
// ".DBF", ".SHX", ".RTREE" are skipped; a ".TTKGP" or ".TTKPROJECT" is only
// checked (when checkProjects) and ends the list; every other file is opened.
QList<TSubDropStep> PlanSubDrop(const QStringList& paths, bool checkProjects);

class TfrmSub : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmSub(QWidget* owner = nullptr);
    ~TfrmSub() override;

    TGIS_ViewerWnd* GISSub = nullptr;
    QWidget* PanelLegend = nullptr;
    QTabWidget* PageControlLegend = nullptr;
    TGIS_ControlLegend* GIS_ControlLegendLayer = nullptr;
    TGIS_ControlLegend* GIS_ControlLegendGroup = nullptr;
    QPushButton* btnZoomIn = nullptr;  // 拡大
    QPushButton* btnZoomOut = nullptr; // 縮小
    QPushButton* btnZoom = nullptr;    // ズーム
    QPushButton* btnFull = nullptr;    // 全体
    QPushButton* btnPan = nullptr;     // パン
    QLabel* StatusBar1 = nullptr;      // the simple status line
    QMenu* menuFile = nullptr;         // ファイル(&F)

    // "読み込み(&R)": the chosen file into the viewer with its legends.
    void ReadFile();
    // One file into the viewer with its legends; false with the error shown.
    bool OpenFile(const QString& path);
    // "クリア(&C)"
    void ClearView();
    // "座標系(CS)の設定(&W)"
    void ChooseCS();
    // Dropped files (full paths, in order); false when an error stopped the list.
    bool DropFiles(const QStringList& paths);

    ViewerEventBus& Events() { return *m_bus; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    std::unique_ptr<ViewerEventBus> m_bus;
    bool m_closing = false;
};

extern QPointer<TfrmSub> frmSub;

// flag 1: a fresh window (the open one is closed and saved first), settings
// loaded, shown; flag 0: settings saved, window released. Errors are ignored.
void ShowSubForm(int flag);
// The file name (no folder) of GISSub's first layer; empty without window or layer.
QString GetSubFormLayerFileName();
