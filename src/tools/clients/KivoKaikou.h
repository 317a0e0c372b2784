#pragma once
// Railway opening diagrams. For one platform every formation that stops there
// is drawn from its CAD drawing at its stop target, each train's doors become
// door-width polygons across the whole opening band, and all of them are
// unioned into the opening polygons "開口部ポリゴン（統合）". Every result is an
// in-memory layer of the main map carrying the DXF fields (DxfFields.h).
//
// TKivoOpeningLogic is the work (widget-free apart from the viewer it draws
// into); TfrmKivoKaikou ("Kivo 開口部図作成") gathers the inputs, connects the
// formation database (KivoFormationDb.h) and holds the settings that the
// housing window (Kyotai.h) reads while it is open.
//
// A step run again replaces its own in-memory layer of the same name; a stored
// layer of that name is never touched (the step stops with
// "出力レイヤーは既に存在しています"). Within one automatic run a layer is
// made anew only once: a formation that comes in several rows adds each row's
// train, line, label and door-width polygons to it, so every row's openings
// reach the union. Drawings are read only from the drawing
// folder: a formation name holding "/", "\" or ".." is refused.
//
// UI thread only.

#include "tools/clients/KivoFormationDb.h"

#include "shared/Unit_checkLengthZero.h"

#include "kernel/GisTypes.h"

#include <QDialog>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QStatusBar;
class QTabWidget;
class QTableView;
class QTreeWidget;
class TGIS_LayerVector;
class TGIS_ViewerWnd;
class TKivoTableModel;

// The typed number, or nullopt with *error "'<text>' は有効な浮動小数点数値ではありません".
std::optional<double> ReadKivoNumber(const QString& text, QString* error = nullptr);

struct TKivoParams {
    double MaxY = 4000;      // 最大開口値Ｙ
    double MinY = -50000;    // 最小開口値Ｙ
    double XDoor = 1000;     // X Door
    double OffsetX = 11700;  // オフセットX
    double CurrentY = 0;     // カレントオフセットY
    double Shift = 5000;     // シフト値
    bool HideSource = true;  // 実行後に中間処理レイヤーの表示をOFFにする
    QString DwgFolder;
};

// The door-width rectangle of a door drawn from firstX to lastX: X from the
// smaller minus X Door to the larger plus X Door (each plus the X shift), Y the
// whole band whatever the train's Y shift.
TGIS_Extent KivoDoorRectangle(double firstX, double lastX, double xShift, const TKivoParams& params);

// A formation name that names a file inside the drawing folder only.
bool IsSafeDrawingName(const QString& name);

class TKivoOpeningLogic {
public:
    // Opens a drawing as a layer of the viewer and hands it back; null with
    // *error. The default goes through the main window's AddLayerFromFile and,
    // without a main window, opens the kernel's DWG layer itself.
    using DrawingOpener = std::function<TGIS_LayerVector*(TGIS_ViewerWnd&, const QString& path, QString* error)>;

    explicit TKivoOpeningLogic(TGIS_ViewerWnd& viewer);
    void SetDrawingOpener(DrawingOpener opener) { m_opener = std::move(opener); }

    TKivoParams Params;

    // The drawing of the row placed at (X offset × 1000, current Y offset); the
    // train layer, null with *error when the drawing cannot be read.
    TGIS_LayerVector* ReadTrainDrawing(const TFormationRow& row, QString* error = nullptr);
    // The drawing file of a formation: "<folder>/<name>.dwg", else the ".dxf" of
    // that name; empty with *error when neither exists or the name is refused.
    QString DrawingPath(const QString& trainName, QString* error = nullptr) const;
    bool MoveTrainShapes(TGIS_LayerVector& train, double xShift, double yShift, QString* error = nullptr);
    bool CreateFormationLine(const QString& trainName, const QString& stopName, double xShift, double yShift,
                             QString* error = nullptr);
    bool CreateDoorWidthPolygons(TGIS_LayerVector& train, double xShift, QString* error = nullptr);
    bool CreateDoorWidthPolygonsForLayer(const QString& layerName, double xShift, double yShift,
                                         QString* error = nullptr);
    // "ドア幅ポリゴンを発生" over the layers in order, each one シフト値 below the one before.
    bool CreateDoorWidthPolygonsForLayers(const QStringList& layerNames, QString* error = nullptr);
    // "ドア幅ポリゴンを統合": every user layer whose name holds "開口部ポリゴン".
    bool MergeLoadedOpeningPolygons(QString* error = nullptr);
    // The database tab's union: only the "_開口部ポリゴン" layers.
    bool CollectOpeningPolygons(QString* error = nullptr);
    bool MergeOpeningPolygons(QString* error = nullptr);
    bool UnionPolygonsToLayer(const QString& sourceName, const QString& targetName, QString* error = nullptr);

    // "全てを自動実行": every row from the first, each one シフト値 below the one
    // before, then the union. A row that fails is told in the returned list and
    // passed over. The viewer is held still under the busy display and given
    // back, with the current Y offset, whatever happens. progress(i) before row i.
    QStringList RunAll(const TKivoTable& formations, const std::function<void(int)>& progress = {});

    // The layer the step makes: a new in-memory layer of the name (its own
    // earlier one removed first; during RunAll the run's own one kept and added
    // to), or null with *error when a stored layer has it.
    TGIS_LayerVector* MakeOwnLayer(const QString& name, bool dxfFields, int transparency, QString* error);

private:
    bool collectInto(const QString& scratch, const std::function<bool(const QString&)>& take, bool dxfFields,
                     QString* error);
    void hide(TGIS_LayerVector& layer);
    TGIS_ViewerWnd& m_viewer;
    DrawingOpener m_opener;
    QSet<QString>* m_runLayers = nullptr; // during RunAll: the layers the run has made
};

class TfrmKivoKaikou : public QDialog {
    Q_OBJECT
public:
    explicit TfrmKivoKaikou(QWidget* parent = nullptr);
    ~TfrmKivoKaikou() override;

    // The inputs as numbers; nullopt with the message shown for a typed text that is no number.
    std::optional<TKivoParams> ReadParams();
    TKivoFormationDb& Database() { return m_db; }
    // The connection and the formation grid: "接続に失敗しました" when it fails.
    bool ConnectDatabase(const QString& path);
    // Runs the formation query again into the grid (first row current).
    void ShowFormations();
    const TKivoTable& FormationTable() const { return m_formations; }
    int CurrentRow() const;
    void SetCurrentRow(int row);
    TKivoOpeningLogic& Logic() { return *m_logic; }

    void btnHenseiDBClick();
    void btnDWGDirClick();
    void btnReadTrainClick();
    void btnCreateDoorPolygonClick();
    void btnMergeDoorPolygonClick();
    void btnOffsetUpClick();
    void btnOffsetDownClick();
    void btnRunAllClick();
    void btnKyotaiClick();
    void btnCreateDoorPolygonLoadedClick();
    void btnMergeDoorPolygonLoadedClick();
    void btnWriteDxfLayerClick();
    void ShowTableTab(int tab);

    // Tab "データベース連携処理"
    QTabWidget* PageControl1 = nullptr;
    QLineEdit* editKivoHenseiMDB = nullptr;
    QPushButton* btnHenseiDB = nullptr;
    QLineEdit* editDWGDir = nullptr;
    QPushButton* btnDWGDir = nullptr;
    QTableView* gridFormation = nullptr;
    QPushButton* btnReadTrain = nullptr;
    QPushButton* btnCreateDoorPolygon = nullptr;
    QPushButton* btnMergeDoorPolygon = nullptr;
    QLineEdit* editOffsetX = nullptr;
    QLineEdit* editOffsetY = nullptr;
    QLineEdit* editShift = nullptr;
    QPushButton* btnOffsetUp = nullptr;
    QPushButton* btnOffsetDown = nullptr;
    QPushButton* btnRunAll = nullptr;
    QPushButton* btnKyotai = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QCheckBox* ckActiveOffCurrentLayer = nullptr;
    // Tab "読み込み済のデータ処理"
    QTreeWidget* TreeView1 = nullptr;
    QPushButton* btnCreateDoorPolygonLoaded = nullptr;
    QPushButton* btnMergeDoorPolygonLoaded = nullptr;
    // The four table tabs
    QTableView* gridTables[4] = {};
    QSlider* trackTables[4] = {};
    // Tab "共通設定"
    QLineEdit* editKaikouMAXY = nullptr;
    QLineEdit* editKaikouMINY = nullptr;
    QLineEdit* editXDoor = nullptr;
    QLineEdit* editYGroup = nullptr;
    QLineEdit* editSunpoYasakiRot = nullptr;
    QLineEdit* editSunpoYasakiDistance = nullptr;
    QLineEdit* editSunpoFontSize = nullptr;
    QLineEdit* editKyotaiMeishoFontSize = nullptr;
    QPushButton* btnWriteDxfLayer = nullptr;
    QStatusBar* StatusBar1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::optional<TFormationRow> currentFormation(QString* error);
    QWidget* makeTablePage(int index);
    TKivoFormationDb m_db;
    TKivoTable m_formations;
    TKivoTableModel* m_formationModel = nullptr;
    TKivoTableModel* m_tableModels[4] = {};
    std::unique_ptr<TKivoOpeningLogic> m_logic;
    TLayerTreeList m_treeLayers;
    bool m_running = false;  // the automatic run: the window stays until it ends
};

// The window of the run (null when closed) and its routine: flag 1 creates and
// shows it with its settings, 0 saves them and releases it.
TfrmKivoKaikou* KivoKaikouWindow();
void ShowKivoKaikouForm(int flag);
