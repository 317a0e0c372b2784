/*
 * Lists the layers a WMTS server offers, then adds the selected one to a map or saves its
 * definition to a file. Connecting fills a two-column grid with caption and name, and the name
 * cell carries the layer, image format and tile matrix set joined by semicolons. Adding and saving
 * both rebuild the definition from the current widgets through SelectedDefinition, so the address
 * box and the axis check box count at that moment, not as they were when connecting. Button
 * handlers check for empty input and leave the work to methods that can also be called directly.
 */
#include "views/WMTSFrm.h"

#include "data/layers/NewLayer.h"
#include "kernel/GisLayerWMTS.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/NetworkAddress.h"
#include "platform/TextCodec.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageService.h"
#include "platform/inifile/IniFile.h"
#include "platform/SaveFile.h"
#include "shared/MainWindowLink.h"
#include "shared/WindowPlacement.h"
#include "shared/env.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

QPointer<TfrmWMTS> frmWMTS;

namespace {

const QString kHeaderCaption = QStringLiteral("　　　　　　　　　　タイルマップ名");
const QString kHeaderName = QStringLiteral("　　　　　　　　　　　レイヤー名");

// The preset addresses: keys サーバー1, サーバー2, ... of the section "WMTS"
// (none built in; the list ends at the first missing key).
QStringList presetServers()
{
    QStringList list;
    const platform::IniFile ini(GetIniFileName());
    // Reads at most 100 keys. A value that is blank after trimming ends the list like a missing
    // key, so with 1, 2 and 4 set only the first two are offered.
    for (int i = 1; i <= 100; ++i) {
        const QString v = ini.ReadString(QStringLiteral("WMTS"), QStringLiteral("サーバー%1").arg(i), QString()).trimmed();
        if (v.isEmpty())
            break;
        list << v;
    }
    return list;
}

// Lets the window repaint before a blocking call. User input is held back, so a second click
// cannot start another connect or add while one is in progress.
void pump()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

// Every line ends in CR LF, the last one included.
QString WmtsLayerFileText(const TGIS_WmtsDefinition& d)
{
    QString text;
    for (const QString& line : GisWmtsDefinitionLines(d))
        text += line + QStringLiteral("\r\n");
    return text;
}

// The text is stored as CP932, not UTF-8, so a reader must decode it the same way. On failure the
// reason goes to `error` and no message is shown here.
bool WriteWmtsLayerFile(const QString& path, const TGIS_WmtsDefinition& d, QString* error)
{
    return platform::saveFileBytes(path, platform::encodeCp932(WmtsLayerFileText(d)), error);
}

TfrmWMTS::TfrmWMTS(QWidget* owner) : QDialog(owner, Qt::Window | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmWMTS"));
    setWindowTitle(QStringLiteral("WMTS（ウェブマップタイルサービス）"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    auto* top = new QVBoxLayout(this);

    auto* serverBox = new QGroupBox(QStringLiteral("サーバーのアドレス(URL)"), this);
    auto* serverRow = new QHBoxLayout(serverBox);
    cmbServerURL = new QComboBox(serverBox);
    cmbServerURL->setObjectName(QStringLiteral("cmbServerURL"));
    cmbServerURL->setEditable(true);
    cmbServerURL->setMaxVisibleItems(30);
    cmbServerURL->addItems(presetServers());
    // Adding items to an empty combo box selects the first one, so the text is cleared afterwards
    // to start with a blank address.
    cmbServerURL->setCurrentText(QString());
    cmbServerURL->setMinimumWidth(600);
    bbtnConnect = new QPushButton(QStringLiteral("接続"), serverBox);
    bbtnConnect->setObjectName(QStringLiteral("bbtnConnect"));
    serverRow->addWidget(cmbServerURL, 1);
    serverRow->addWidget(bbtnConnect);
    top->addWidget(serverBox);

    auto* layerBox = new QGroupBox(QStringLiteral("レイヤー"), this);
    auto* layerCol = new QVBoxLayout(layerBox);
    StringGrid1 = new QTableWidget(layerBox);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setColumnCount(2);
    StringGrid1->setColumnWidth(0, 406);
    StringGrid1->setColumnWidth(1, 350);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->verticalHeader()->hide();
    StringGrid1->setMinimumSize(780, 300);
    layerCol->addWidget(StringGrid1);
    auto* addRow = new QHBoxLayout;
    bbtnAddLayer = new QPushButton(QStringLiteral("レイヤー追加"), layerBox);
    bbtnAddLayer->setObjectName(QStringLiteral("bbtnAddLayer"));
    ckInvertAxis = new QCheckBox(QStringLiteral("軸を反転"), layerBox);
    ckInvertAxis->setObjectName(QStringLiteral("ckInvertAxis"));
    addRow->addWidget(bbtnAddLayer);
    addRow->addWidget(ckInvertAxis);
    addRow->addStretch();
    layerCol->addLayout(addRow);
    top->addWidget(layerBox);

    auto* saveBox = new QGroupBox(QStringLiteral("選択されているレイヤー定義を情報ファイルとして保存"), this);
    auto* saveRow = new QHBoxLayout(saveBox);
    editOutFname = new QLineEdit(saveBox);
    editOutFname->setObjectName(QStringLiteral("editOutFname"));
    bbtnSetSaveProjectFileName = new QPushButton(QStringLiteral("指定"), saveBox);
    bbtnSetSaveProjectFileName->setObjectName(QStringLiteral("bbtnSetSaveProjectFileName"));
    bbtnSaveToLayerFile = new QPushButton(QStringLiteral("保存"), saveBox);
    bbtnSaveToLayerFile->setObjectName(QStringLiteral("bbtnSaveToLayerFile"));
    saveRow->addWidget(editOutFname, 1);
    saveRow->addWidget(bbtnSetSaveProjectFileName);
    saveRow->addWidget(bbtnSaveToLayerFile);
    top->addWidget(saveBox);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    top->addWidget(StatusBar1);

    connect(bbtnConnect, &QPushButton::clicked, this, [this] { bbtnConnectClick(); });
    connect(bbtnAddLayer, &QPushButton::clicked, this, [this] { bbtnAddLayerClick(); });
    connect(bbtnSetSaveProjectFileName, &QPushButton::clicked, this, [this] { bbtnSetSaveProjectFileNameClick(); });
    connect(bbtnSaveToLayerFile, &QPushButton::clicked, this, [this] { bbtnSaveToLayerFileClick(); });

    // Needs the grid built above, and gives it the headers and the single blank row that
    // ConnectWmtsServer starts filling from.
    ClearWmtsGrid();
    frmWMTS = this;
}

TfrmWMTS::~TfrmWMTS() = default;

void TfrmWMTS::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Centred on its owner the first time it shows.
    if (!m_placed && parentWidget()) {
        m_placed = true;
        QRect frame = frameGeometry();
        frame.moveCenter(parentWidget()->frameGeometry().center());
        move(frame.topLeft());
        KeepWindowOnScreen(*this);
    }
}

// A viewer set on the dialog takes precedence over the main one. The result can still be null,
// which AddWmtsLayer checks.
TGIS_ViewerWnd* TfrmWMTS::viewer() const
{
    return m_viewer ? m_viewer.data() : MainViewer();
}

void TfrmWMTS::setStatus(const QString& text)
{
    StatusBar1->showMessage(text);
    pump();
}

// Leaves one row of empty items rather than no rows. clearContents keeps the column headers, but
// the labels are set here because this is also the first setup of the grid.
void TfrmWMTS::ClearWmtsGrid()
{
    StringGrid1->clearContents();
    StringGrid1->setRowCount(1);
    StringGrid1->setHorizontalHeaderLabels({kHeaderCaption, kHeaderName});
    for (int c = 0; c < 2; ++c)
        StringGrid1->setItem(0, c, new QTableWidgetItem(QString()));
}

// Counts the header as a row and includes the blank last row: a cleared grid gives 2, and three
// listed layers give 5.
int TfrmWMTS::GridRowCount() const
{
    return StringGrid1->rowCount() + 1;
}

// Fetches the layer list with a temporary layer object that never joins the map, and returns the
// number of layers listed. The grid is cleared first, so entries from a previous server do not
// remain if this request fails. The address is not checked for being empty here; bbtnConnectClick
// does that.
int TfrmWMTS::ConnectWmtsServer()
{
    ClearWmtsGrid();
    setStatus(QStringLiteral("サーバーに接続してレイヤーを取得しています..."));
    TGIS_LayerWMTS layer;
    layer.SetPath(GisCleanWmtsValue(cmbServerURL->currentText()));
    QList<TGIS_LayerInfo> infos;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        infos = layer.GetAvailableLayers();
        QApplication::restoreOverrideCursor();
    }
    int rows = 0;
    for (const TGIS_LayerInfo& info : infos) {
        // Fills the blank last row, then appends a new blank one. The row has to exist before
        // setItem, since the table ignores items outside its range. Two layers end as three rows
        // and a return value of 2.
        StringGrid1->setItem(rows, 0, new QTableWidgetItem(GisCleanWmtsValue(info.Caption)));
        StringGrid1->setItem(rows, 1, new QTableWidgetItem(GisCleanWmtsValue(info.Name)));
        ++rows;
        StringGrid1->setRowCount(rows + 1);
        for (int c = 0; c < 2; ++c)
            StringGrid1->setItem(rows, c, new QTableWidgetItem(QString()));
    }
    if (!layer.LastError().isEmpty()) {
        // The HTTPS message is shown as it stands because it names its own cause; every other
        // error gets the general connection advice.
        if (layer.LastError() == platform::kHttpsRequiredMessage)
            platform::showWarning(platform::kHttpsRequiredMessage);
        else
            platform::showInfo(QStringLiteral("ウェブサーバーへの接続ができませんでした\r\r"
                                              "アドレスやファイアーウォールの設定に\r"
                                              "問題がないか調べて再度実行してください\r"
                                              "（サーバー側の問題の可能性もあり得ます）"));
    }
    setStatus(QStringLiteral("完了(%1件のレイヤーを取得しました)").arg(rows));
    return rows;
}

// Builds the definition from the address, the check box and the current grid row. With no current
// row, or on the blank last row, the layer fields and the caption come out empty instead of
// failing.
TGIS_WmtsDefinition TfrmWMTS::SelectedDefinition(QString* caption) const
{
    TGIS_WmtsDefinition d;
    d.Url = GisCleanWmtsValue(cmbServerURL->currentText());
    d.InvertAxis = ckInvertAxis->isChecked();
    const int row = StringGrid1->currentRow();
    const auto cell = [this, row](int column) {
        const QTableWidgetItem* item = row >= 0 ? StringGrid1->item(row, column) : nullptr;
        return item ? item->text() : QString();
    };
    // The name cell splits by position: "roads;image/png;setA" gives layer "roads", format
    // "image/png" and matrix set "setA". value() returns an empty string for a part that is
    // absent, so "roads" alone is accepted.
    const QStringList fields = cell(1).split(u';');
    d.Layer = fields.value(0);
    d.ImageFormat = fields.value(1);
    d.TileMatrixSet = fields.value(2);
    if (caption)
        *caption = cell(0);
    return d;
}

// Returns true only when the layer opened and was handed to the map. A missing viewer and a failed
// opening share the failure path at the end, the first without a detail text.
bool TfrmWMTS::AddWmtsLayer()
{
    setStatus(QStringLiteral("レイヤーを展開表示しています..."));
    QString caption;
    const TGIS_WmtsDefinition d = SelectedDefinition(&caption);
    TGIS_ViewerWnd* map = viewer();
    QString error;
    if (map) {
        auto layer = std::make_unique<TGIS_LayerWMTS>();
        // The name comes from the caption, then the layer identifier, then "WMTS", and is made
        // unique among the map's layers. The caption itself is kept as read, even when empty.
        const QString base = caption.isEmpty() ? (d.Layer.isEmpty() ? QStringLiteral("WMTS") : d.Layer) : caption;
        layer->SetName(UniqueLayerName(map->Map(), base));
        layer->SetCaption(caption);
        layer->SetPath(GisWmtsInlineDefinition(d));
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Opened before being added, so a layer that fails is destroyed here with its pointer and
        // the map is not changed.
        const bool opened = layer->Open();
        QApplication::restoreOverrideCursor();
        if (opened) {
            map->Add(std::move(layer));
            // The first layer sets the view to its full extent; with others already present the
            // user's current view is kept and only redrawn.
            if (map->LayerCount() == 1)
                map->FullExtent();
            else
                map->InvalidateWholeMap();
            setStatus(QStringLiteral("完了."));
            return true;
        }
        // Copied out now, because the layer is destroyed at the end of this block.
        error = layer->LastError();
    }
    // A layer that could not be made is said so, not reported as done.
    setStatus(QStringLiteral("レイヤーを追加できませんでした"));
    platform::showWarning(error.isEmpty() ? QStringLiteral("レイヤーを追加できませんでした")
                                          : QStringLiteral("レイヤーを追加できませんでした\r%1").arg(error));
    return false;
}

// Shows the error itself but stays silent on success; the button handler adds the completion
// message.
bool TfrmWMTS::SaveWmtsLayerFile(const QString& path)
{
    QString error;
    if (WriteWmtsLayerFile(path, SelectedDefinition(), &error))
        return true;
    platform::showError(QStringLiteral("%1\r%2").arg(path, error));
    return false;
}

void TfrmWMTS::bbtnConnectClick()
{
    // An address of spaces alone counts as empty, and the grid from an earlier connection is then
    // left untouched.
    if (cmbServerURL->currentText().trimmed().isEmpty()) {
        platform::showWarning(QStringLiteral("サーバーが指定されていません"));
        return;
    }
    ConnectWmtsServer();
}

void TfrmWMTS::bbtnAddLayerClick()
{
    // The result is not needed, since AddWmtsLayer reports both outcomes itself.
    AddWmtsLayer();
}

void TfrmWMTS::bbtnSetSaveProjectFileNameClick()
{
    TFileDialogRequest r;
    r.kind = TFileDialogRequest::Kind::Save;
    r.title = QStringLiteral("レイヤー情報の保存先ファイル名を指定してください");
    r.filter = QStringLiteral("ウェブマップファイル(*.ttkwp)|*.ttkwp|全てのファイル(*.*)|*.*");
    r.defaultSuffix = QStringLiteral("ttkwp");
    const QStringList files = ChooseFiles(r, this);
    // Cancelling keeps the path already in the edit. Choosing one only fills the edit; the file is
    // written by the save button.
    if (!files.isEmpty())
        editOutFname->setText(files.first());
}

void TfrmWMTS::bbtnSaveToLayerFileClick()
{
    // The path may be typed by hand, so it is trimmed before the check and the trimmed form is
    // what gets written.
    const QString path = editOutFname->text().trimmed();
    if (path.isEmpty()) {
        platform::showWarning(QStringLiteral("保存ファイル名を指定してください"));
        return;
    }
    if (SaveWmtsLayerFile(path))
        platform::showInfo(QStringLiteral("処理完了"));
}
