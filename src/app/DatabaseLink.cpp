/*
 * Copies one table of an Access database into memory and attaches it to a vector layer as a join.
 * The names come from the settings form, the rows are read ordered by their key, and
 * JoinFromRecordset turns them into a field list and a map from key text to row values before the
 * layer takes the result. Failures after the path check end in one error box, with no redraw.
 */
#include "app/DatabaseLink.h"

#include "kernel/GisLayerVector.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/access/AccessDb.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/SettingsFrm.h"
#include "shared/brevantLib.h"

#include <QFileInfo>
#include <QLineEdit>

namespace {

TGIS_FieldType kernelType(platform::AccessFieldType type)
{
    using T = platform::AccessFieldType;
    switch (type) {
    case T::Boolean: return TGIS_FieldType::Boolean;
    case T::Byte:
    case T::Integer:
    case T::LongInteger:
    case T::Complex: return TGIS_FieldType::Number;
    case T::Currency:
    case T::Single:
    case T::Double:
    case T::Decimal: return TGIS_FieldType::Float;
    case T::DateTime: return TGIS_FieldType::Date;
    default: return TGIS_FieldType::String;
    }
}

QString text(const QLineEdit* edit)
{
    return edit ? edit->text() : QString();
}

} // namespace

std::shared_ptr<TGIS_LayerJoin> JoinFromRecordset(platform::AccessRecordset& rows, const QString& keyField,
                                                  const QString& layerKey)
{
    const int key = rows.fieldIndex(keyField);
    if (key < 0)
        return nullptr;
    auto join = std::make_shared<TGIS_LayerJoin>();
    join->Primary = layerKey;
    for (int i = 0; i < rows.fieldCount(); ++i) {
        const platform::AccessColumn c = rows.field(i);
        TGIS_FieldInfo f;
        f.Name = c.name;
        f.FieldType = kernelType(c.type);
        // Only text fields get a width, and at least 1: a text column of size 0 becomes 1, one of
        // size 50 stays 50, a number gets 0.
        f.Width = f.FieldType == TGIS_FieldType::String ? std::max(1, c.size) : 0;
        join->Fields.append(f);
    }
    while (rows.next()) {
        const QString k = rows.text(key);
        if (join->Rows.contains(k))
            continue; // the first row of a key wins
        QList<QVariant> values;
        values.reserve(rows.fieldCount());
        // Values keep the order of join->Fields, so index i means the same column in both lists.
        // Columns declared String are read as text, so the types kernelType sends to its default
        // still match their field.
        for (int i = 0; i < rows.fieldCount(); ++i)
            values.append(join->Fields[i].FieldType == TGIS_FieldType::String ? QVariant(rows.text(i)) : rows.value(i));
        join->Rows.insert(k, values);
    }
    return join;
}

int LinkDatabaseTable(TGIS_ViewerWnd& viewer, const QString& layerName, const QString& layerKey,
                      const QString& tableKey, const QString& table, const QString& dbPath)
{
    if (dbPath.isEmpty() || !QFileInfo(dbPath).isFile())
        return 0;
    platform::AccessDatabase db;
    TGIS_LayerVector* layer = nullptr;
    // A database that does not open gives nullopt just as a missing table does, so one test below
    // covers both.
    const std::optional<QString> found = db.open(dbPath) ? db.findTable(table) : std::nullopt;
    if (!found || FindVectorLayer(layer, viewer, layerName) < 0 || !layer) {
        platform::showError(kDatabaseLinkErrorMessage);
        return 1;
    }
    platform::AccessQuery query;
    query.orderBy.append({tableKey, false});
    platform::AccessRecordset rows = db.select(*found, query);
    // A failed select shows as a recordset that is not open; that and a missing key field both end
    // as a null join.
    std::shared_ptr<TGIS_LayerJoin> join = rows.isOpen() ? JoinFromRecordset(rows, tableKey, layerKey) : nullptr;
    if (!join || !layer->SetJoin(std::move(join))) {
        platform::showError(kDatabaseLinkErrorMessage);
        return 1;
    }
    viewer.InvalidateWholeMap();
    return 1;
}

void LinkOptionsDatabaseTable()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer || !frmSettings)
        return;
    LinkDatabaseTable(*viewer, text(frmSettings->editDBLinkLayer1), text(frmSettings->editDBLinkPrimalkey1),
                      text(frmSettings->editDBLinkField1), text(frmSettings->editDBLinkTable1),
                      text(frmSettings->editDBLinkMDBFname1));
}
