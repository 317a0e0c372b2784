/*
 * Copies chosen columns of the T_main table in an Access or SQLite database into a vector layer,
 * pairing rows and shapes by the text of their _CODE. readTable() loads the table into memory with
 * the values already as text, and MatchingFieldCopy() makes its checks before it adds fields,
 * writes the shapes and saves once. The window lists the columns, gathers the ticked names and
 * passes them on. It looks up the layer and the database path when the run starts, not when the
 * lists are filled.
 */
#include "data/stores/MatchingFieldCopy.h"

#include "data/users/LayerRightCheck.h"
#include "data/users/UserAuth.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/access/AccessDb.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageService.h"
#include "platform/sqlite/Sqlite.h"
#include "platform/widgets/TCheckListBox.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

const QString kTable = QStringLiteral("T_main");
const QString kCode = QStringLiteral("_CODE");

bool isSqlitePath(const QString& path)
{
    // Whatever is not recognised here is read as an Access file by readTable().
    return GisFileHasFormatExtension(path, QStringLiteral("NATIVE"));
}

// T_main as read once: its columns and, by code, the first row's values as text.
struct AttributeTable {
    // Each list in byCode follows the order of columns, so an index found in columns also picks
    // the value.
    QStringList columns;
    QHash<QString, QStringList> byCode;
};

// The value as the copy stores it: text, NULL as empty.
QString asText(const QVariant& v)
{
    if (v.isNull())
        return QString();
    // Fifteen significant digits keep 1234567 from becoming 1.23457e+06, as the default six would,
    // and turn a _CODE stored as the real number 12.0 into 12.
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

bool readSqliteTable(const QString& path, AttributeTable& table, QString* error, bool rows)
{
    platform::SqliteDatabase db;
    if (!db.open(path, platform::SqliteDatabase::OpenMode::ReadOnly)) {
        *error = db.lastError();
        return false;
    }
    if (!db.tableExists(kTable)) {
        *error = QStringLiteral("T_mainテーブルがありません");
        return false;
    }
    table.columns = db.columnNames(kTable);
    // Listing columns needs neither rows nor a _CODE column, so it ends here.
    if (!rows)
        return true;
    int code = -1;
    for (int i = 0; i < table.columns.size() && code < 0; ++i)
        if (table.columns[i].compare(kCode, Qt::CaseInsensitive) == 0)
            code = i;
    if (code < 0) {
        *error = QStringLiteral("T_mainに_CODEフィールドがありません");
        return false;
    }
    // code was found in the declared column list but indexes the statement's columns, so the query
    // must return every column in table order, as SELECT * does.
    platform::SqliteStatement st = db.prepare(QStringLiteral("SELECT * FROM ") + platform::quoteIdentifier(kTable));
    if (!st.isValid()) {
        *error = db.lastError();
        return false;
    }
    while (st.next()) {
        const QString key = asText(st.value(code));
        // The first row read for a code wins; later duplicates are ignored. A NULL code is filed
        // under the empty text.
        if (table.byCode.contains(key))
            continue;
        QStringList values;
        for (int i = 0; i < st.columnCount(); ++i)
            values << asText(st.value(i));
        table.byCode.insert(key, values);
    }
    return true;
}

bool readAccessTable(const QString& path, AttributeTable& table, QString* error, bool rows)
{
    platform::AccessDatabase db;
    if (!db.open(path)) {
        *error = db.lastError();
        return false;
    }
    const auto name = db.findTable(kTable);
    if (!name) {
        *error = QStringLiteral("T_mainテーブルがありません");
        return false;
    }
    for (const platform::AccessColumn& c : db.columns(*name))
        table.columns << c.name;
    if (!rows)
        return true;
    platform::AccessRecordset rs = db.select(*name);
    const int code = rs.fieldIndex(kCode);
    // One branch covers two failures: a recordset that did not open reports its own error, an open
    // one lacks _CODE.
    if (!rs.isOpen() || code < 0) {
        *error = rs.isOpen() ? QStringLiteral("T_mainに_CODEフィールドがありません") : rs.lastError();
        return false;
    }
    while (rs.next()) {
        const QString key = rs.text(code);
        if (table.byCode.contains(key))
            continue;
        QStringList values;
        for (int i = 0; i < rs.fieldCount(); ++i)
            values << rs.text(i);
        table.byCode.insert(key, values);
    }
    return true;
}

bool readTable(const QString& path, AttributeTable& table, QString* error, bool rows)
{
    // Tested first, so a missing path or a folder gives the same message for both kinds of
    // database.
    if (!QFileInfo(path).isFile()) {
        *error = QStringLiteral("ファイルが見つかりません: %1").arg(path);
        return false;
    }
    return isSqlitePath(path) ? readSqliteTable(path, table, error, rows) : readAccessTable(path, table, error, rows);
}

} // namespace

QStringList ListAttributeTableFields(const QString& database, QString* error)
{
    AttributeTable table;
    QString why;
    // false skips the rows. The reason goes to a local string because readTable() writes through
    // its error pointer without testing it, while the caller may pass null.
    if (!readTable(database, table, &why, false)) {
        if (error)
            *error = why;
        return {};
    }
    return table.columns;
}

// Code -1 means no field was left to copy and -2 a refusal or failure; bbtnStartClick() treats 0
// as success. The steps ahead of DeselectAll() add no field and write no shape, so a stop there
// leaves the layer's data as it was. progress may be empty.
TMatchingCopyResult MatchingFieldCopy(TGIS_LayerVector& layer, const QString& database, const QString& templateText,
                                      const QStringList& fields, const std::function<void(int, int)>& progress)
{
    TMatchingCopyResult result;
    auto fail = [&](const QString& why) {
        result.code = -2;
        result.message = why;
        return result;
    };
    QStringList wanted;
    // {"Name", "NAME", "_code", ""} comes down to {"Name"}. Duplicates do occur, because choosing
    // a database twice in the window lists its columns twice, and _CODE must not be overwritten as
    // it is the key.
    for (const QString& f : fields)
        if (!f.isEmpty() && f.compare(kCode, Qt::CaseInsensitive) != 0 && !wanted.contains(f, Qt::CaseInsensitive))
            wanted << f;
    if (wanted.isEmpty()) {
        result.code = -1;
        return result;
    }
    if (!RequireLayerRight(layer.Name(), QString(kRightModifyAttribute),
                           QStringLiteral("このレイヤーの属性を編集する権限がありません"))) {
        // message stays empty, unlike in fail(), so the window adds no warning of its own.
        result.code = -2;
        return result;
    }
    if (layer.IsReadOnly())
        return fail(QStringLiteral("このレイヤーは読み取り専用です: %1").arg(layer.Name()));
    if (layer.FindField(kCode) < 0)
        return fail(QStringLiteral("このレイヤーには_CODEフィールドがありません: %1").arg(layer.Name()));

    AttributeTable table;
    QString error;
    if (!readTable(database, table, &error, true))
        return fail(error);
    // Each wanted field's column in T_main (names without case).
    QList<int> columnOf;
    // columnOf runs parallel to wanted. A single unknown name stops the copy here, before the
    // layer has been changed.
    for (const QString& f : wanted) {
        int found = -1;
        for (int i = 0; i < table.columns.size() && found < 0; ++i)
            if (table.columns[i].compare(f, Qt::CaseInsensitive) == 0)
                found = i;
        if (found < 0)
            return fail(QStringLiteral("T_mainにフィールドがありません: %1").arg(f));
        columnOf << found;
    }

    layer.DeselectAll();
    for (const QString& f : wanted) {
        // An existing field is filled as it is; new ones are added as text, the form in which the
        // values are copied.
        if (layer.FindField(f) >= 0)
            continue;
        if (layer.AddField(f, TGIS_FieldType::String, 254) < 0)
            return fail(QStringLiteral("フィールドを追加できません: %1").arg(f));
    }

    const int count = int(layer.ShapeCount());
    for (int i = 0; i < count; ++i) {
        // With three shapes the calls are (0,4), (1,4), (2,4), and (0,4) once more after saving to
        // reset the bar.
        if (progress)
            progress(i, count + 1);
        TGIS_Shape* shape = layer.ShapeAt(i);
        if (!shape || shape->IsDeleted())
            continue;
        // The match is exact text: 007 does not meet 7, nor a01 A01. Shapes without a row keep
        // their values and are not counted.
        const auto row = table.byCode.constFind(shape->GetFieldAsText(kCode));
        if (row == table.byCode.constEnd())
            continue;
        for (int k = 0; k < wanted.size(); ++k) {
            QString value = row->value(columnOf[k]);
            // The template is copied because replace() alters its string. "No.*FIELD*" with 12
            // gives "No.12", with NULL just "No."; a template without the mark writes its own text
            // to each wanted field.
            if (!templateText.isEmpty())
                value = QString(templateText).replace(QStringLiteral("*FIELD*"), value);
            shape->SetFieldAsText(wanted[k], value);
        }
        // Counts shapes, not field values.
        ++result.matched;
    }
    if (!layer.SaveAll())
        return fail(QStringLiteral("レイヤー保存に失敗") +
                    (layer.LastError().isEmpty() ? QString() : QStringLiteral("\r") + layer.LastError()));
    if (progress)
        progress(0, count + 1);
    return result;
}

// ---- The window ----------------------------------------------------------------------

TfrmMatchingFieldCopy::TfrmMatchingFieldCopy(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmMatchingFieldCopy"));
    setWindowTitle(QStringLiteral("属性データのマッチングコピー"));
    setWindowFlag(Qt::Window);
    auto* root = new QVBoxLayout(this);

    auto* pick = new QHBoxLayout;
    editAttributeSQLite = new QLineEdit(this);
    editAttributeSQLite->setObjectName(QStringLiteral("editAttributeSQLite"));
    bbtnSelectAttributes = new QPushButton(QStringLiteral("選択"), this);
    bbtnSelectAttributes->setObjectName(QStringLiteral("bbtnSelectAttributes"));
    pick->addWidget(editAttributeSQLite, 1);
    pick->addWidget(bbtnSelectAttributes);
    root->addLayout(pick);

    auto* lists = new QHBoxLayout;
    auto* current = new QGroupBox(QStringLiteral("カレントレイヤーのフィールド名"), this);
    auto* currentLayout = new QVBoxLayout(current);
    listCurrentLayerField = new QListWidget(current);
    listCurrentLayerField->setObjectName(QStringLiteral("listCurrentLayerField"));
    currentLayout->addWidget(listCurrentLayerField);
    auto* source = new QGroupBox(QStringLiteral("指定データベースのT_mainフィールド名"), this);
    auto* sourceLayout = new QVBoxLayout(source);
    ckListAttributeField = new TCheckListBox(source);
    ckListAttributeField->setObjectName(QStringLiteral("ckListAttributeField"));
    sourceLayout->addWidget(ckListAttributeField);
    lists->addWidget(current);
    lists->addWidget(source);
    root->addLayout(lists, 1);

    root->addWidget(new QLabel(QStringLiteral("カスタム式は以下に入力「*FIELD*」がフィールド名内のデータに置き換わります"), this));
    editCustomExpression = new QLineEdit(this);
    editCustomExpression->setObjectName(QStringLiteral("editCustomExpression"));
    root->addWidget(editCustomExpression);
    bbtnStart = new QPushButton(QStringLiteral("実行"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    root->addWidget(bbtnStart);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setValue(0);
    root->addWidget(ProgressBar1);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    root->addWidget(StatusBar1);

    // Kept as a function object so the picker can be exchanged; a cancelled dialog comes back as
    // an empty string.
    m_chooseFile = [this] {
        TFileDialogRequest request;
        request.kind = TFileDialogRequest::Kind::Open;
        request.title = QStringLiteral("属性データベースの選択");
        request.filter =
            QStringLiteral("Accessデータベース(*.mdb)|*.mdb|SQLiteデータベース|*.sqlite|全てのファイル(*.*)|*.*");
        const QStringList chosen = ChooseFiles(request, this);
        return chosen.isEmpty() ? QString() : chosen.first();
    };
    connect(bbtnSelectAttributes, &QPushButton::clicked, this, [this] { bbtnSelectAttributesClick(); });
    connect(ckListAttributeField, &TCheckListBox::clickCheck, this, [this](int i) { ckListAttributeFieldClickCheck(i); });
    connect(bbtnStart, &QPushButton::clicked, this, [this] { bbtnStartClick(); });
}

bool TfrmMatchingFieldCopy::ListCurrentLayerFields()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    TGIS_LayerVector* layer = nullptr;
    // No viewer or no such layer returns false and leaves the list as it was. The constructor does
    // not fill the list, so this has to be called separately.
    if (!viewer || FindVectorLayer(layer, *viewer, GetCurrentLegendLayerName()) < 0 || !layer)
        return false;
    return ListCurrentLayerFields(*layer);
}

bool TfrmMatchingFieldCopy::ListCurrentLayerFields(const TGIS_LayerVector& layer)
{
    // Replaces the list, where ListAttributeFields() adds to its own.
    listCurrentLayerField->clear();
    listCurrentLayerField->addItems(layer.FieldNames());
    return true;
}

void TfrmMatchingFieldCopy::ListAttributeFields(const QString& database)
{
    QString error;
    const QStringList columns = ListAttributeTableFields(database, &error);
    // Having no columns is treated as failure; the list then stays as it was.
    if (columns.isEmpty()) {
        platform::showWarning(error);
        return;
    }
    // Added to what the list holds: choosing the database twice lists its columns twice.
    ckListAttributeField->addItems(columns);
}

QStringList TfrmMatchingFieldCopy::CollectTickedFields() const
{
    QStringList out;
    const QStringList items = ckListAttributeField->items();
    for (int i = 0; i < items.size(); ++i)
        if (ckListAttributeField->checked(i))
            out << items[i];
    return out;
}

void TfrmMatchingFieldCopy::bbtnSelectAttributesClick()
{
    const QString chosen = m_chooseFile ? m_chooseFile() : QString();
    if (chosen.isEmpty()) {
        platform::showError(QStringLiteral("選択されませんでした"));
        return;
    }
    // bbtnStartClick() takes the database path from this box, so a path typed by hand is used too.
    editAttributeSQLite->setText(chosen);
    ListAttributeFields(chosen);
}

void TfrmMatchingFieldCopy::ckListAttributeFieldClickCheck(int index)
{
    const QStringList items = ckListAttributeField->items();
    // This test is case-sensitive, so a column _code can stay ticked; MatchingFieldCopy() drops it
    // without regard to case.
    if (index < 0 || index >= items.size() || !ckListAttributeField->checked(index) || items[index] != kCode)
        return;
    platform::showWarning(QStringLiteral("_CODEで照合しますのでチェックしないでください"));
    ckListAttributeField->setChecked(index, false);
}

void TfrmMatchingFieldCopy::bbtnStartClick()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    TGIS_LayerVector* layer = nullptr;
    if (!viewer || FindVectorLayer(layer, *viewer, GetCurrentLegendLayerName()) < 0 || !layer) {
        platform::showWarning(QStringLiteral("対象のレイヤーが選択されていないようです"));
        return;
    }
    const TMatchingCopyResult r =
        MatchingFieldCopy(*layer, editAttributeSQLite->text(), editCustomExpression->text(), CollectTickedFields(),
                          [this](int position, int maximum) {
                              // The maximum goes first, as QProgressBar ignores a value beyond its
                              // range.
                              ProgressBar1->setMaximum(maximum);
                              ProgressBar1->setValue(position);
                          });
    // -1 carries no message, so the text is chosen here.
    if (r.code == -1) {
        platform::showWarning(QStringLiteral("コピーするフィールドが選択されていません"));
        return;
    }
    if (r.code != 0) {
        if (!r.message.isEmpty())
            platform::showWarning(r.message);
        return;
    }
    viewer->InvalidateWholeMap();
    platform::showMessage({platform::MsgKind::Information, QString(), QStringLiteral("処理完了")});
}
