// Unit GISDsetModify.
#include "data/layers/AttributeEditFrm.h"

#include "data/layers/NewLayerFrm.h"
#include "data/users/LayerRightCheck.h"
#include "data/users/UserAuth.h"
#include "kernel/GisLayerVector.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "platform/inifile/IniFile.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The section and key names locate the stored window size in the settings file; renaming one makes
// sizes saved earlier unreachable.
const QString kSection = QStringLiteral("GIS属性の編集");
const QString kWidthKey = QStringLiteral("フォーム幅");
const QString kHeightKey = QStringLiteral("フォーム高");
const QString kRight = QStringLiteral("modify_attribute");

// Any of the hooks may be unset, so each use tests the member before calling it.
TAttributeEditorHooks g_hooks;
// The dialog deletes itself on closing. QPointer then turns null, which tells ShowAttributeEditor
// to create a new one.
QPointer<TfrmGISDsetModify> g_editor;

TGIS_ViewerWnd* hookViewer()
{
    return g_hooks.viewer ? g_hooks.viewer() : MainViewer();
}

// An empty name means there is nowhere to keep the window size; loadSize and saveSize then do
// nothing.
QString settingsFile()
{
    return g_hooks.settingsFile ? g_hooks.settingsFile() : QString();
}

// Rights are checked whenever a user database was found at start.
bool rightsChecked()
{
    return LoginSession().state != TLoginState::NoUserDatabase;
}

// Resolves the globally selected element, given by layer name and UID, to a shape. An empty name,
// a UID of 0 or less, or a layer that is not loaded gives null.
TGIS_Shape* currentShape(TGIS_ViewerWnd& viewer)
{
    TGIS_LayerVector* layer = nullptr;
    if (brevant_setting.CURRENT_ELEMENT_LAYERNAME.isEmpty() || brevant_setting.CURRENT_ELEMENT_UID <= 0 ||
        FindVectorLayer(layer, viewer, brevant_setting.CURRENT_ELEMENT_LAYERNAME) < 0 || !layer)
        return nullptr;
    return layer->GetShape(brevant_setting.CURRENT_ELEMENT_UID);
}

} // namespace

// ---------------------------------------------------------------------------------

bool TAttributeRecord::IsKernelField(const QString& field)
{
    for (const char* name : {GisFieldUid, GisFieldLength, GisFieldArea, GisFieldSelected, GisFieldHidden}) {
        if (field.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Dates lose their time of day here: a value at 14:30 shows just the day. Save compares texts with
// what was shown, so a cell left untouched does not overwrite the stored time. Null becomes an
// empty text, matching Save, which stores an empty text as null.
QString TAttributeRecord::DisplayText(const QVariant& value, TGIS_DataSetFieldType type)
{
    if (value.isNull())
        return {};
    if (type == TGIS_DataSetFieldType::DateTime && value.canConvert<QDateTime>()) {
        const QDateTime dt = value.toDateTime();
        if (dt.isValid())
            return dt.date().toString(QStringLiteral("yyyy/MM/dd"));
    }
    return GisFieldValueToText(value);
}

// The old rows go first, so after a failure the record is empty instead of describing the previous
// shape. Each row keeps the stored value and the text made from it; the latter is what Save later
// compares with.
bool TAttributeRecord::Fill(TGIS_LayerVector& layer, TGIS_Uid uid, QString* error)
{
    m_rows.clear();
    m_uid = uid;
    TGIS_DataSet ds;
    // A query that opens but matches nothing leaves no error text in the data set, hence the
    // fallback message with the UID.
    if (!ds.Open(&layer, GisWholeWorld(), QStringLiteral("GIS_UID=%1").arg(uid)) || ds.RecordCount() == 0) {
        if (error)
            *error = ds.Error().isEmpty() ? QStringLiteral("図形(UID=%1)が見つかりません").arg(uid) : ds.Error();
        return false;
    }
    ds.First();
    for (int i = 0; i < ds.FieldCount(); ++i) {
        TAttributeRow row;
        row.field = ds.Field(i).Name;
        row.type = ds.Field(i).FieldType;
        row.stored = ds.Value(i);
        row.shown = DisplayText(row.stored, row.type);
        m_rows.append(std::move(row));
    }
    return true;
}

// Compares texts with the rows by position, so texts must be in the order Fill produced; surplus
// entries on either side are ignored. Nothing is opened or written when no text differs. On
// refusal failedField names the field whose value was rejected and stays empty if the cause lies
// elsewhere.
TAttributeRecord::SaveResult TAttributeRecord::Save(TGIS_LayerVector& layer, const QStringList& texts,
                                                    QString* failedField, QString* error)
{
    if (failedField)
        failedField->clear();
    QList<std::pair<QString, QString>> changed;
    for (qsizetype i = 0; i < m_rows.size() && i < texts.size(); ++i) {
        const TAttributeRow& row = m_rows[i];
        if (row.field.isEmpty())
            break;
        // The comparison is with the displayed text, not the stored value, so formatting alone
        // never counts as an edit.
        if (IsKernelField(row.field) || texts[i] == row.shown)
            continue;
        changed.append({row.field, texts[i]});
    }
    if (changed.isEmpty())
        return SaveResult::Unchanged;

    TGIS_DataSet ds;
    if (!ds.Open(&layer, GisWholeWorld(), QStringLiteral("GIS_UID=%1").arg(m_uid)) || ds.RecordCount() == 0) {
        if (error)
            *error = ds.Error().isEmpty() ? QStringLiteral("図形(UID=%1)が見つかりません").arg(m_uid) : ds.Error();
        return SaveResult::Refused;
    }
    ds.First();
    // The data set holds every value back until Post, so a refusal here leaves
    // the record exactly as it was.
    for (const auto& [field, text] : changed) {
        // Clearing a cell stores null, not an empty string. Other texts are passed on as they are,
        // and the data set decides whether they suit the field.
        if (!ds.SetValue(field, text.isEmpty() ? QVariant() : QVariant(text))) {
            ds.Cancel();
            if (failedField)
                *failedField = field;
            if (error)
                *error = ds.Error();
            return SaveResult::Refused;
        }
    }
    if (!ds.Post()) {
        ds.Cancel();
        if (error)
            *error = ds.Error();
        return SaveResult::Refused;
    }
    // What is stored now is what the next save compares with.
    for (TAttributeRow& row : m_rows) {
        for (const auto& [field, text] : changed) {
            if (row.field == field) {
                // Read back from the data set instead of copied from the typed text, so that any
                // conversion made on storing is reflected in the row.
                row.stored = ds.Value(field);
                row.shown = DisplayText(row.stored, row.type);
            }
        }
    }
    return SaveResult::Saved;
}

// ---------------------------------------------------------------------------------

struct TfrmGISDsetModify::CreateFieldHost : ICreateFieldHost {
    // The form owns this host through m_createFieldHost, so the reference stays valid for as long
    // as the host exists.
    explicit CreateFieldHost(TfrmGISDsetModify& f) : form(f) {}
    // Looks the layer up by name on every call, so a layer that has since been unloaded yields
    // null and not a stale pointer.
    TGIS_LayerVector* CurrentShapeLayer() override
    {
        TGIS_ViewerWnd* viewer = hookViewer();
        TGIS_LayerVector* layer = nullptr;
        if (!viewer || FindVectorLayer(layer, *viewer, form.Curr_layername) < 0)
            return nullptr;
        return layer;
    }
    // The new field changes the record's layout, so the grid is filled again to give it a row
    // before the hook is told about the shape.
    void FieldAdded() override
    {
        TGIS_LayerVector* layer = CurrentShapeLayer();
        if (TGIS_Shape* shape = layer ? layer->GetShape(form.Curr_uid) : nullptr) {
            form.FillAttributeGrid(*shape);
            if (g_hooks.shapeSaved)
                g_hooks.shapeSaved(*shape);
        }
    }
    TfrmGISDsetModify& form;
};

TfrmGISDsetModify::TfrmGISDsetModify(QWidget* parent)
    : QDialog(parent), m_createFieldHost(std::make_unique<CreateFieldHost>(*this))
{
    setObjectName(QStringLiteral("frmGISDsetModify"));
    setWindowTitle(QStringLiteral("GIS属性の編集"));
    setAttribute(Qt::WA_DeleteOnClose);
    // CustomizeWindowHint with only the title hint leaves out the title bar's close button, so the
    // window is closed through its own buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);

    StringGrid1 = new QTableWidget(this);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setColumnCount(2);
    StringGrid1->verticalHeader()->hide();
    StringGrid1->setColumnWidth(0, 120);
    StringGrid1->setColumnWidth(1, 337);
    // The value column is wider than the window: its heading at its left end,
    // where it can be read, rather than centred beyond the window's edge.
    StringGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    bbtnSaveAndClose = new QPushButton(QStringLiteral("保存して閉じる"), this);
    bbtnSaveAndClose->setObjectName(QStringLiteral("bbtnSaveAndClose"));
    bbtnSaveAndClose->setDefault(true);
    bbtnJustClose = new QPushButton(QStringLiteral("閉じる"), this);
    bbtnJustClose->setObjectName(QStringLiteral("bbtnJustClose"));
    bbtnKousei = new QPushButton(QStringLiteral("項目追加"), this);
    bbtnKousei->setObjectName(QStringLiteral("bbtnKousei"));

    auto* l = new QVBoxLayout(this);
    l->addWidget(StringGrid1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bbtnKousei);
    buttons->addStretch(1);
    buttons->addWidget(bbtnSaveAndClose);
    buttons->addWidget(bbtnJustClose);
    l->addLayout(buttons);

    connect(bbtnSaveAndClose, &QPushButton::clicked, this, &TfrmGISDsetModify::bbtnSaveAndCloseClick);
    connect(bbtnJustClose, &QPushButton::clicked, this, &QWidget::close);
    connect(bbtnKousei, &QPushButton::clicked, this, &TfrmGISDsetModify::bbtnKouseiClick);
    ClearAttributeGrid();
    // SetEditing shows and hides two of the buttons, so it can run only once they exist. The
    // dialog starts read-only until ShowAttributeEditor decides otherwise.
    SetEditing(false);
    resize(330, 490);
}

// Defined here, after CreateFieldHost, because destroying the unique_ptr needs the complete type.
TfrmGISDsetModify::~TfrmGISDsetModify() = default;

// Leaves one blank row under the headings, so an empty grid still looks like a grid.
void TfrmGISDsetModify::ClearAttributeGrid()
{
    StringGrid1->clearContents();
    StringGrid1->setRowCount(1);
    StringGrid1->setHorizontalHeaderLabels({QStringLiteral("項目"), QStringLiteral("内容")});
}

// Hiding the buttons is not the only guard: SaveAttributeGrid and bbtnKouseiClick test m_editing
// again.
void TfrmGISDsetModify::SetEditing(bool on)
{
    m_editing = on;
    StringGrid1->setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                          QAbstractItemView::AnyKeyPressed
                                    : QAbstractItemView::NoEditTriggers);
    bbtnSaveAndClose->setVisible(on);
    // Adding a field changes the layer's schema: never while editing is off.
    bbtnKousei->setVisible(on);
}

// Grid row r shows record row r, and saving relies on that pairing, so rows must not be sorted or
// filtered in the widget. The Curr_ members change only after a successful fill.
bool TfrmGISDsetModify::FillAttributeGrid(TGIS_Shape& shape)
{
    ClearAttributeGrid();
    TGIS_LayerVector* layer = shape.Layer();
    if (!layer || !m_record.Fill(*layer, shape.Uid()))
        return false;
    const QList<TAttributeRow>& rows = m_record.Rows();
    StringGrid1->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        auto* name = new QTableWidgetItem(rows[r].field);
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        auto* value = new QTableWidgetItem(rows[r].shown);
        // The kernel's own fields are read-only here. Their switches (selected,
        // hidden) read "True" / "False" as every other switch of the record does
        // and as the main window's attribute page shows them.
        if (TAttributeRecord::IsKernelField(rows[r].field))
            value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        StringGrid1->setItem(r, 0, name);
        StringGrid1->setItem(r, 1, value);
    }
    // Later lookups go by this name and UID, finding the layer and shape afresh each time instead
    // of relying on the pointer kept in Curr_shp.
    Curr_layername = layer->Name();
    Curr_uid = shape.Uid();
    Curr_shp = &shape;
    return true;
}

// A missing item still adds an empty text, because skipping it would shift the later texts onto
// the wrong fields.
QStringList TfrmGISDsetModify::gridTexts() const
{
    QStringList texts;
    for (int r = 0; r < StringGrid1->rowCount(); ++r) {
        const QTableWidgetItem* item = StringGrid1->item(r, 1);
        texts.append(item ? item->text() : QString());
    }
    return texts;
}

// Returns 0 when the values were saved or nothing had changed, and -1 when saving is off, the
// layer is gone, the right is missing or a value was refused. The layer and the right are checked
// again here because either may have changed while the window was open.
int TfrmGISDsetModify::SaveAttributeGrid(TGIS_ViewerWnd& viewer)
{
    if (!m_editing)
        return -1;
    TGIS_LayerVector* layer = nullptr;
    if (FindVectorLayer(layer, viewer, Curr_layername) < 0 || !layer) {
        platform::showWarning(QStringLiteral("レイヤー(%1)が読み込まれていません").arg(Curr_layername));
        return -1;
    }
    if (rightsChecked() && !RequireLayerRight(layer->Name(), kRight, kAttributeNoRightMessage))
        return -1;
    QString failedField;
    QString error;
    switch (m_record.Save(*layer, gridTexts(), &failedField, &error)) {
    case TAttributeRecord::SaveResult::Refused:
        // An empty failedField means that the record as a whole could not be opened or posted, so
        // the data set's own error is shown instead of a field name.
        platform::showWarning(failedField.isEmpty() ? error : failedField + QStringLiteral("の値は保存できません"));
        return -1;
    case TAttributeRecord::SaveResult::Saved:
    case TAttributeRecord::SaveResult::Unchanged:
        break;
    }
    return 0;
}

// A failed save keeps the window open with the typed texts. The shape is looked up before close(),
// and the hook runs after it, also when nothing had changed. Using g_hooks after close() works
// because WA_DeleteOnClose defers the deletion to the event loop.
void TfrmGISDsetModify::bbtnSaveAndCloseClick()
{
    TGIS_ViewerWnd* viewer = hookViewer();
    if (!viewer || SaveAttributeGrid(*viewer) != 0)
        return;
    TGIS_LayerVector* layer = nullptr;
    TGIS_Shape* shape = nullptr;
    if (FindVectorLayer(layer, *viewer, Curr_layername) >= 0 && layer)
        shape = layer->GetShape(Curr_uid);
    close();
    if (shape && g_hooks.shapeSaved)
        g_hooks.shapeSaved(*shape);
}

void TfrmGISDsetModify::bbtnKouseiClick()
{
    if (!m_editing)
        return;
    // An existing field dialog is brought forward instead of opening a second one. A new one gets
    // this window as its parent, which closeEvent uses to recognise it.
    TfrmCreateField* f = frmCreateField();
    if (!f)
        f = new TfrmCreateField(*m_createFieldHost, this);
    f->show();
    f->raise();
}

void TfrmGISDsetModify::loadSize()
{
    const QString file = settingsFile();
    if (file.isEmpty())
        return;
    const platform::IniFile ini(file);
    // The fallbacks repeat the constructor's 330 by 490, so a settings file without these keys
    // gives the same initial size.
    resize(ini.ReadInteger(kSection, kWidthKey, 330), ini.ReadInteger(kSection, kHeightKey, 490));
}

void TfrmGISDsetModify::saveSize()
{
    const QString file = settingsFile();
    if (file.isEmpty())
        return;
    platform::IniFile ini(file);
    ini.WriteInteger(kSection, kWidthKey, width());
    ini.WriteInteger(kSection, kHeightKey, height());
    ini.save();
}

// The stored size is applied before the base class handles the event, replacing the size set in
// the constructor.
void TfrmGISDsetModify::showEvent(QShowEvent* event)
{
    loadSize();
    QDialog::showEvent(event);
}

void TfrmGISDsetModify::closeEvent(QCloseEvent* event)
{
    saveSize();
    // A field dialog with another parent was opened from elsewhere and stays open.
    if (TfrmCreateField* f = frmCreateField(); f && f->parent() == this)
        f->close();
    QDialog::closeEvent(event);
}

// ---------------------------------------------------------------------------------

void SetAttributeEditorHooks(TAttributeEditorHooks hooks)
{
    g_hooks = std::move(hooks);
}

TfrmGISDsetModify* frmGISDsetModify()
{
    return g_editor.data();
}

// Opens the editor on the selected element, or refills the one already open. It returns without a
// message when there is no viewer or no selected shape.
void ShowAttributeEditor()
{
    TGIS_ViewerWnd* viewer = hookViewer();
    TGIS_Shape* shape = viewer ? currentShape(*viewer) : nullptr;
    if (!shape || !shape->Layer())
        return;
    TGIS_LayerVector& layer = *shape->Layer();
    // A read-only file ends here with a warning, whereas a layer that is merely flagged read-only
    // still opens below, for viewing.
    if (IsLayerFileReadOnly(layer)) {
        platform::showWarning(kAttributeLayerReadOnlyMessage);
        return;
    }
    bool editing;
    // With a user database, a missing right stops the editor from opening at all. Without one, the
    // hook decides between editing and viewing, and an unset hook means viewing only.
    if (rightsChecked()) {
        if (!RequireLayerRight(layer.Name(), kRight, kAttributeNoRightMessage))
            return;
        editing = true;
    } else {
        editing = g_hooks.allowModifyAttributes && g_hooks.allowModifyAttributes();
    }
    if (!g_editor) {
        IMainWindowLink* main = MainWindowLink();
        g_editor = new TfrmGISDsetModify(main ? main->mainWidget() : nullptr);
    }
    TfrmGISDsetModify* editor = g_editor.data();
    editor->SetEditing(editing && !layer.IsReadOnly());
    editor->FillAttributeGrid(*shape);
    editor->show();
    editor->raise();
}
