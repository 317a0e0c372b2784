/*
 * Builds the export dialog, keeps its panels in step with the chosen format and extent, and passes
 * the choices to RunLayerExport as one TLayerExportInput. Showing the window loads the settings
 * and rebuilds the layer tree; closing it saves the settings. The tree widget and m_layers belong
 * together: gatherInput finds the layer name of a tree item through m_layers, so both are cleared
 * and filled in the same step. While an export runs, m_running turns away a second start and keeps
 * the window from closing.
 */
#include "data/exchange/LayerExportFrm.h"

#include "kernel/GisLayerVector.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/env.h"
#include "shared/progressFrm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace layerexport;

namespace {

// The shared progress window as the writers' progress.
class FormProgress : public TExportProgress {
public:
    void Show(const QString& title, const QString& message) override
    {
        ShowProgress(title, message);
        PlaceProgressForm();
    }
    void Update(const QString& title, const QString& message, int position, int maximum) override
    {
        UpdateProgress(title, message, position, maximum);
    }
    void Close() override { CloseProgress(); }
};

QComboBox* combo(QWidget* parent, const char* name, const QStringList& items)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->addItems(items);
    return c;
}

QLineEdit* edit(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

QGroupBox* group(QWidget* parent, const char* name, const QString& title)
{
    auto* g = new QGroupBox(title, parent);
    g->setObjectName(QString::fromLatin1(name));
    return g;
}

} // namespace

TfrmLayerExport::TfrmLayerExport(QWidget* owner)
    : QDialog(owner, Qt::Window | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmLayerExport"));
    setWindowTitle(QStringLiteral("レイヤーをエクスポート"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    auto* top = new QHBoxLayout(this);

    auto* left = group(this, "gboxLayerList", QStringLiteral("レイヤーリスト"));
    auto* ll = new QVBoxLayout(left);
    tvLayer = new QTreeWidget(left);
    tvLayer->setObjectName(QStringLiteral("tvLayer"));
    tvLayer->setHeaderHidden(true);
    // Stops a double click or F2 from renaming an item. Ticking a check box does not depend on the
    // edit triggers.
    tvLayer->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvLayer->setContextMenuPolicy(Qt::CustomContextMenu);
    ll->addWidget(tvLayer, 1);
    auto* checks = new QHBoxLayout;
    bbtnCheckOnAll = new QPushButton(QStringLiteral("全てチェックオン"), left);
    bbtnCheckOnAll->setObjectName(QStringLiteral("bbtnCheckOnAll"));
    bbtnCheckOffAll = new QPushButton(QStringLiteral("全てチェックオフ"), left);
    bbtnCheckOffAll->setObjectName(QStringLiteral("bbtnCheckOffAll"));
    checks->addWidget(bbtnCheckOnAll);
    checks->addWidget(bbtnCheckOffAll);
    ll->addLayout(checks);
    top->addWidget(left, 1);

    auto* right = new QVBoxLayout;
    top->addLayout(right, 2);
    auto* out = group(this, "gboxOutDir", QStringLiteral("保存先のフォルダ"));
    auto* ol = new QHBoxLayout(out);
    editOutDir = edit(out, "editOutDir");
    bbtnSelectOutput = new QPushButton(QStringLiteral("選択"), out);
    bbtnSelectOutput->setObjectName(QStringLiteral("bbtnSelectOutput"));
    ol->addWidget(editOutDir, 1);
    ol->addWidget(bbtnSelectOutput);
    right->addWidget(out);

    auto* fmt = group(this, "gboxOutputFormat", QStringLiteral("出力フォーマット"));
    // The position in this list is the format number: it goes as it is to ExportPanelsFor and into
    // TLayerExportInput::format. The names must therefore stay in the order those two expect.
    cmbOutputFormat = combo(fmt, "cmbOutputFormat", ExportFormatNames());
    (new QVBoxLayout(fmt))->addWidget(cmbOutputFormat);
    right->addWidget(fmt);

    auto* q = group(this, "gboxQuery", QStringLiteral("クエリ式(※文字列はシングルクォーテーション「 '」 で囲みます)"));
    editQuery = edit(q, "editQuery");
    (new QVBoxLayout(q))->addWidget(editQuery);
    right->addWidget(q);

    auto* ext = group(this, "gboxExtent", QStringLiteral("出力範囲の設定"));
    auto* el = new QVBoxLayout(ext);
    cmbExtent = combo(ext, "cmbExtent", ExtentModeNames());
    el->addWidget(cmbExtent);
    // The label and its combo sit in a widget of their own so that one setVisible hides both. The
    // zero margins keep the row in line with the combo above it.
    m_extentLayerRow = new QWidget(ext);
    auto* er = new QHBoxLayout(m_extentLayerRow);
    er->setContentsMargins(0, 0, 0, 0);
    er->addWidget(new QLabel(QStringLiteral("範囲で使うレイヤー"), m_extentLayerRow));
    cmbTargetLayerForExtent = combo(m_extentLayerRow, "cmbTargetLayerForExtent", {});
    // Editable, so that a name missing from the list can be typed. FormShow relies on this too:
    // setCurrentText keeps an unlisted text only in an editable combo box.
    cmbTargetLayerForExtent->setEditable(true);
    er->addWidget(cmbTargetLayerForExtent, 1);
    el->addWidget(m_extentLayerRow);
    m_folderFieldRow = new QWidget(ext);
    auto* fr = new QHBoxLayout(m_folderFieldRow);
    fr->setContentsMargins(0, 0, 0, 0);
    fr->addWidget(new QLabel(QStringLiteral("保存時にフォルダ名として使うフィールド"), m_folderFieldRow));
    cmbHiliteElementsFieldNameForFileName = combo(m_folderFieldRow, "cmbHiliteElementsFieldNameForFileName", {});
    fr->addWidget(cmbHiliteElementsFieldNameForFileName, 1);
    el->addWidget(m_folderFieldRow);
    right->addWidget(ext);

    radiogrpVrxOption = group(this, "radiogrpVrxOption", QStringLiteral("VRX出力オプション"));
    auto* vl = new QVBoxLayout(radiogrpVrxOption);
    // Entry 0 must remain the one without conversion: UpdateExportOptionPanels shows the EPSG list
    // and the XY check box for every index above 0.
    cmbIdokeidoConvertType = combo(radiogrpVrxOption, "cmbIdokeidoConvertType",
                                   {QStringLiteral("そのままの座標で出力"), QStringLiteral("平面直角座標 → 緯度経度"),
                                    QStringLiteral("緯度経度　→　平面直角座標")});
    cmbIdokeidoEPSG = combo(radiogrpVrxOption, "cmbIdokeidoEPSG", EpsgEntries());
    ckReverseXY = new QCheckBox(QStringLiteral("XY座標を反転させる"), radiogrpVrxOption);
    ckReverseXY->setObjectName(QStringLiteral("ckReverseXY"));
    vl->addWidget(cmbIdokeidoConvertType);
    vl->addWidget(cmbIdokeidoEPSG);
    vl->addWidget(ckReverseXY);
    right->addWidget(radiogrpVrxOption);

    cmbUnusualLabelOption = group(this, "cmbUnusualLabelOption", QStringLiteral("特殊フィールド名処理"));
    cmbConvertFieldName = combo(cmbUnusualLabelOption, "cmbConvertFieldName",
                                {QStringLiteral("なし　（そのまま）"), QStringLiteral("変換して保持する（２バイト系推奨）")});
    (new QVBoxLayout(cmbUnusualLabelOption))->addWidget(cmbConvertFieldName);
    right->addWidget(cmbUnusualLabelOption);

    // Builds one box with a path field and a select button. The field is handed back through the
    // reference e, which sets the member, and the box is returned so that ShowFormatPanels can
    // hide it as a whole.
    const auto fileRow = [&](const char* boxName, const QString& title, const char* editName, QLineEdit*& e,
                             const QString& dialogTitle, const QString& filter) {
        QGroupBox* g = group(this, boxName, title);
        auto* l = new QHBoxLayout(g);
        e = edit(g, editName);
        auto* b = new QPushButton(QStringLiteral("選択"), g);
        l->addWidget(e, 1);
        l->addWidget(b);
        // The click handler outlives this call, so it holds a copy of the pointer and of the
        // texts, not the reference e.
        QLineEdit* target = e;
        connect(b, &QPushButton::clicked, this, [this, target, dialogTitle, filter] { chooseFileInto(target, dialogTitle, filter); });
        right->addWidget(g);
        return g;
    };
    gboxConvertTable = fileRow("gboxConvertTable", QStringLiteral("変換テーブル"), "editConvertTable", editConvertTable,
                               QStringLiteral("変換テーブルを選択してください"),
                               QStringLiteral("変換テーブル(*.txt);;全てのファイル(*)"));
    gboxCVH = fileRow("gboxCVH", QStringLiteral("変換ヘッダファイル"), "editCvhFname", editCvhFname,
                      QStringLiteral("変換ヘッダを選択してください"), QStringLiteral("変換ヘッダ(*.cvh);;全てのファイル(*)"));
    gboxDMH = fileRow("gboxDMH", QStringLiteral("DMヘッダファイル"), "editDmhFname", editDmhFname,
                      QStringLiteral("DMヘッダを選択してください"), QStringLiteral("DMヘッダ(*.dmh);;全てのファイル(*)"));

    gboxAttributeToCSV = group(this, "gboxAttributeToCSV", QStringLiteral("属性の内容を出力オプション"));
    auto* cl = new QFormLayout(gboxAttributeToCSV);
    editCSVDelimiter = edit(gboxAttributeToCSV, "editCSVDelimiter");
    editCSVDelimiter->setText(QStringLiteral(","));
    // The index is the quoting mode: the five entries stand in the order of the modes "0" to "4",
    // so entry 3, single quotes for text and dates, is mode "3".
    cmbCSVQuotation = combo(gboxAttributeToCSV, "cmbCSVQuotation",
                            {QStringLiteral("つけない"), QStringLiteral("文字列と日付のみ \" をつける"),
                             QStringLiteral("全てに \" をつける"), QStringLiteral("文字列と日付にのみ ' をつける"),
                             QStringLiteral("全てに '  をつける")});
    // Here entry 0 means that the field names are written, which matches the header flag "0". In
    // the three lists that follow, entry 0 means that the item is left out.
    cmbAddFieldNameToTop = combo(gboxAttributeToCSV, "cmbAddFieldNameToTop", {QStringLiteral("つける"), QStringLiteral("つけない")});
    cmbAddGeometory = combo(gboxAttributeToCSV, "cmbAddGeometory", {QStringLiteral("つけない"), QStringLiteral("つける")});
    cmbAddGISHeaderInfo = combo(gboxAttributeToCSV, "cmbAddGISHeaderInfo", {QStringLiteral("つけない"), QStringLiteral("つける")});
    cmbUID = combo(gboxAttributeToCSV, "cmbUID", {QStringLiteral("つけない"), QStringLiteral("つける")});
    cl->addRow(QStringLiteral("区切り文字（タブは#t）"), editCSVDelimiter);
    cl->addRow(QStringLiteral("クォーテーション"), cmbCSVQuotation);
    cl->addRow(QStringLiteral("先頭へのフィールド名"), cmbAddFieldNameToTop);
    cl->addRow(QStringLiteral("図形座標情報"), cmbAddGeometory);
    cl->addRow(QStringLiteral("GISヘッダ情報"), cmbAddGISHeaderInfo);
    cl->addRow(QStringLiteral("UID"), cmbUID);
    cl->addRow(new QLabel(QStringLiteral("（対象のレイヤーがSQLタイプの時のみ有効）"), gboxAttributeToCSV));
    right->addWidget(gboxAttributeToCSV);

    bbtnStart = new QPushButton(QStringLiteral("実行"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    right->addWidget(bbtnStart);
    right->addStretch(1);

    auto* popup = new QMenu(this);
    popup->setObjectName(QStringLiteral("PopupMenu1"));
    QAction* on = popup->addAction(QStringLiteral("全てのチェックをオン(ON)にする"));
    on->setObjectName(QStringLiteral("ON1"));
    QAction* off = popup->addAction(QStringLiteral("全てのチェックオフ(OFF)にする"));
    off->setObjectName(QStringLiteral("OFF1"));
    connect(on, &QAction::triggered, this, [this] { CheckAllExportLayers(true); });
    connect(off, &QAction::triggered, this, [this] { CheckAllExportLayers(false); });
    // A scroll area reports the menu position in the coordinates of its viewport, so the viewport
    // has to map it. Mapping through tvLayer would shift the menu by the frame width.
    connect(tvLayer, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint& p) { popup->popup(tvLayer->viewport()->mapToGlobal(p)); });
    // The same menu on the form itself.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this, popup](const QPoint& p) { popup->popup(mapToGlobal(p)); });
    connect(bbtnCheckOnAll, &QPushButton::clicked, this, [this] { CheckAllExportLayers(true); });
    connect(bbtnCheckOffAll, &QPushButton::clicked, this, [this] { CheckAllExportLayers(false); });
    connect(bbtnSelectOutput, &QPushButton::clicked, this, &TfrmLayerExport::bbtnSelectOutputClick);
    connect(bbtnStart, &QPushButton::clicked, this, &TfrmLayerExport::bbtnStartClick);
    // Connected only now that the combos are filled and all panels exist. Adding the first item to
    // a combo changes its index, and a handler connected earlier would then run on panels not yet
    // created.
    connect(cmbOutputFormat, &QComboBox::currentIndexChanged, this, [this] { UpdateExportOptionPanels(); });
    connect(cmbExtent, &QComboBox::currentIndexChanged, this, [this] { UpdateExportOptionPanels(); });
    connect(cmbIdokeidoConvertType, &QComboBox::currentIndexChanged, this, [this] { UpdateExportOptionPanels(); });
    // Reacts to the text and not to the index, so a typed layer name refreshes the field list as
    // well.
    connect(cmbTargetLayerForExtent, &QComboBox::currentTextChanged, this, [this] { FillFolderNameFieldList(); });

    m_chooseFolder = [this](const QString& prompt, const QString& start) {
        return QFileDialog::getExistingDirectory(this, prompt, start);
    };
    // The hook takes title, filter and start path, while getOpenFileName wants the start path
    // before the filter. All three are strings, so the compiler would not notice a mix-up.
    m_chooseFile = [this](const QString& title, const QString& filter, const QString& start) {
        return QFileDialog::getOpenFileName(this, title, start, filter);
    };
    cmbConvertFieldName->setCurrentIndex(0);
    // A fixed border: the size that holds the panels of the format that shows
    // the most, with the extent rows and the VRX conversion rows shown.
    for (QWidget* row : {m_extentLayerRow, m_folderFieldRow, static_cast<QWidget*>(cmbIdokeidoEPSG),
                         static_cast<QWidget*>(ckReverseXY)})
        row->setVisible(true);
    QSize fixed;
    for (int format = 0; format < cmbOutputFormat->count(); ++format) {
        ShowFormatPanels(ExportPanelsFor(format));
        // Every layout learns of its rows' visibility first.
        for (QLayout* l : findChildren<QLayout*>())
            l->invalidate();
        // Width and height grow separately: hints of 600 x 500 and 500 x 700 give 600 x 700, a
        // size that no single format needs but that holds both.
        fixed = fixed.expandedTo(sizeHint());
    }
    // Fixed before the update below hides the rows that are not needed, so the window keeps its
    // size when the format changes. The stretch under the start button takes up the spare height.
    setFixedSize(fixed);
    UpdateExportOptionPanels();
}

TfrmLayerExport::~TfrmLayerExport() = default;

void TfrmLayerExport::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A spontaneous show event comes from the window system, for example when a minimized window
    // is restored. Running FormShow then would reload the settings and tick every layer again,
    // losing what the user has changed since opening.
    if (!event->spontaneous())
        FormShow();
}

void TfrmLayerExport::closeEvent(QCloseEvent* event)
{
    // bbtnStartClick is still waiting for RunLayerExport at this point and uses the form again
    // afterwards, so the close request is dropped, not postponed. The user has to close the window
    // again after the run.
    if (m_running) {
        event->ignore();
        return;
    }
    SaveLayerExportSettings(GetIniFileName(), *this);
    // The tree items remain until the next FormShow clears them, but from here on they have no
    // entries in m_layers.
    m_layers.clear();
    QDialog::closeEvent(event);
}

void TfrmLayerExport::FormShow()
{
    LoadLayerExportSettings(GetIniFileName(), *this);
    tvLayer->clear();
    m_layers.clear();
    FillLayerTree(m_layers, *tvLayer);
    // clear() also empties the edit field, so the text is set aside and put back after the refill.
    // A name that the viewer no longer lists survives this way. With no viewer the list stays
    // empty and only the text remains.
    const QString extentText = cmbTargetLayerForExtent->currentText();
    cmbTargetLayerForExtent->clear();
    QStringList names;
    if (const TGIS_ViewerWnd* viewer = MainViewer())
        ListLayerDisplayNames(names, true, *viewer);
    cmbTargetLayerForExtent->addItems(names);
    cmbTargetLayerForExtent->setCurrentText(extentText);
    // Called explicitly because the combos signal only a change: a loaded setting equal to the
    // current index triggers nothing.
    UpdateExportOptionPanels();
    // Needs the filled tree. Each opening starts with every layer ticked, whatever was ticked
    // before.
    CheckAllExportLayers(true);
}

// Takes the panel set as an argument and does not read the format combo, so the constructor can
// measure every format without changing the selection. The conversion table and the conversion
// header share one flag and appear together.
void TfrmLayerExport::ShowFormatPanels(const TExportPanels& p)
{
    radiogrpVrxOption->setVisible(p.vrx);
    cmbUnusualLabelOption->setVisible(p.specialFields);
    gboxDMH->setVisible(p.dmHeader);
    gboxConvertTable->setVisible(p.convertTable);
    gboxCVH->setVisible(p.convertTable);
    gboxAttributeToCSV->setVisible(p.csv);
}

void TfrmLayerExport::UpdateExportOptionPanels()
{
    ShowFormatPanels(ExportPanelsFor(cmbOutputFormat->currentIndex()));
    const bool converting = cmbIdokeidoConvertType->currentIndex() > 0;
    cmbIdokeidoEPSG->setVisible(converting);
    ckReverseXY->setVisible(converting);
    const int extent = cmbExtent->currentIndex();
    // The export per polygon needs both rows, the layer that holds the polygons and the field that
    // names the folders. The layer shape mode needs the layer row alone.
    m_extentLayerRow->setVisible(extent == ExtentLayerShape || extent == ExtentPerPolygon);
    m_folderFieldRow->setVisible(extent == ExtentPerPolygon);
    if (extent == ExtentPerPolygon)
        FillFolderNameFieldList();
}

void TfrmLayerExport::FillFolderNameFieldList()
{
    cmbHiliteElementsFieldNameForFileName->clear();
    // Does not come from the layer, so the list has a valid first entry even without a viewer or a
    // matching layer.
    QStringList items{QStringLiteral("GIS_UID")};
    TGIS_LayerVector* layer = nullptr;
    // The combo holds a display name, which is turned into the layer name before the search. This
    // runs at each change of the text, so a half-typed name simply finds nothing and leaves
    // GIS_UID as the only entry.
    if (const TGIS_ViewerWnd* viewer = MainViewer())
        if (FindVectorLayer(layer, *viewer, LayerNameOfDisplay(cmbTargetLayerForExtent->currentText())) >= 0 && layer)
            items << layer->FieldNames();
    cmbHiliteElementsFieldNameForFileName->addItems(items);
    cmbHiliteElementsFieldNameForFileName->setCurrentIndex(0);
}

void TfrmLayerExport::CheckAllExportLayers(bool on)
{
    // A std::function, because the lambda has to call itself by name. It marks the item first and
    // then its children at every depth.
    std::function<void(QTreeWidgetItem*)> mark = [&](QTreeWidgetItem* item) {
        item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
        for (int i = 0; i < item->childCount(); ++i)
            mark(item->child(i));
    };
    for (int i = 0; i < tvLayer->topLevelItemCount(); ++i)
        mark(tvLayer->topLevelItem(i));
}

void TfrmLayerExport::bbtnSelectOutputClick()
{
    const QString start = editOutDir->text().isEmpty() ? QDir::homePath() : editOutDir->text();
    // An empty hook and a cancelled dialog both give an empty string, and the folder already
    // entered then stays.
    const QString folder = m_chooseFolder ? m_chooseFolder(QStringLiteral("フォルダを指定してください"), start) : QString();
    if (!folder.isEmpty())
        editOutDir->setText(folder);
}

void TfrmLayerExport::chooseFileInto(QLineEdit* target, const QString& title, const QString& filter)
{
    const QString file = m_chooseFile ? m_chooseFile(title, filter, target->text()) : QString();
    // Cancelling keeps the old path as well, but unlike the folder choice it is answered with a
    // warning.
    if (file.isEmpty()) {
        platform::showWarning(QStringLiteral("選択されませんでした"));
        return;
    }
    target->setText(file);
}

TLayerExportInput TfrmLayerExport::gatherInput() const
{
    TLayerExportInput in;
    in.viewer = MainViewer();
    // Visits a parent before its children, which gives the tree order from top to bottom. An item
    // without an entry in m_layers adds no node, but its children are still visited. Example: such
    // an item over A (ticked) and B (not ticked) gives {A, true}, {B, false}. A partly checked
    // item counts as not ticked.
    std::function<void(const QTreeWidgetItem*)> walk = [&](const QTreeWidgetItem* item) {
        if (const TLayerTreeEntry* e = LayerTreeEntry(m_layers, item))
            in.tree.append({e->LayerName, item->checkState(0) == Qt::Checked});
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i));
    };
    for (int i = 0; i < tvLayer->topLevelItemCount(); ++i)
        walk(tvLayer->topLevelItem(i));
    in.output = editOutDir->text();
    in.format = cmbOutputFormat->currentIndex();
    in.query = editQuery->text();
    in.extentMode = cmbExtent->currentIndex();
    in.extentLayer = cmbTargetLayerForExtent->currentText();
    in.folderNameField = cmbHiliteElementsFieldNameForFileName->currentText();
    in.vrxConvertType = cmbIdokeidoConvertType->currentIndex();
    in.epsgEntry = cmbIdokeidoEPSG->currentText();
    in.reverseXY = ckReverseXY->isChecked();
    // These options have no control on this form.
    in.vrxWrite = VrxWriteOptionsFromSettings();
    in.specialFields = cmbConvertFieldName->currentIndex();
    in.convertTable = editConvertTable->text();
    in.cvhFile = editCvhFname->text();
    in.dmhFile = editDmhFname->text();
    // Passed on as typed: neither "#t" nor an empty text is replaced here.
    in.csv.delimiter = editCSVDelimiter->text();
    in.csv.quotation = cmbCSVQuotation->currentIndex();
    in.csv.fieldNames = cmbAddFieldNameToTop->currentIndex();
    in.csv.geometry = cmbAddGeometory->currentIndex();
    in.csv.gisHeader = cmbAddGISHeaderInfo->currentIndex();
    in.csv.uid = cmbUID->currentIndex();
    in.currentShape = m_currentShape;
    return in;
}

void TfrmLayerExport::bbtnStartClick()
{
    // The disabled button already blocks clicks; this also covers a call that reaches the slot
    // another way while an export runs.
    if (m_running)
        return;
    bool any = false;
    TLayerExportInput in = gatherInput();
    // Unticked layers are in the list too, so a list that is not empty does not prove that there
    // is something to export.
    for (const TExportLayerNode& n : in.tree)
        any = any || n.Checked;
    if (!any) {
        platform::showWarning(QStringLiteral("対象のレイヤーを選択してください"));
        return;
    }
    // Lives on the stack and is only pointed to by in.progress. That is enough because
    // RunLayerExport is finished with it when it returns; a run that continued in the background
    // would need another owner.
    FormProgress progress;
    in.progress = &progress;
    m_running = true;
    bbtnStart->setEnabled(false);
    const TLayerExportResult r = RunLayerExport(in);
    // Closes the progress window however the run ended, before a message box opens.
    CloseProgress();
    bbtnStart->setEnabled(true);
    m_running = false;
    // A warning ends the report: neither the problem list nor the OK box follows it. Without one,
    // the two tests below are independent, so a run with problems that still has r.ok set shows
    // the list first and then OK.
    if (!r.warning.isEmpty()) {
        if (r.warningIsError)
            platform::showError(r.warning);
        else
            platform::showWarning(r.warning);
        return;
    }
    if (!r.problems.isEmpty())
        platform::showWarning(r.problems.join(QLatin1Char('\r')));
    if (r.ok)
        platform::showInfo(QStringLiteral("OK."));
}
