/*
 * Reads the input palette from a SQLite or Access file and carries out the palette item that is
 * picked. OpenPaletteStore chooses the store class by file extension and hands the store out only
 * after its open succeeded, so the readers can count on an open database with both tables. Both
 * stores pass a getter by column name to itemFrom and categoryFrom, which keeps the column names
 * in one place. RunPaletteItem copies an item into the global brevant_setting, makes the checks
 * for element words and then starts the input.
 */
#include "tools/input/ActiveGrid.h"

#include "kernel/GisLayerVector.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/access/AccessDb.h"
#include "platform/sqlite/Sqlite.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "tools/input/ElementInput.h"
#include "tools/ToolHost.h"

#include <QFileInfo>

namespace {

const QString kCategoryTable = QStringLiteral("T_category");
const QString kItemTable = QStringLiteral("T_item");
const QString kSortKey = QStringLiteral("ソートキー");

// Going through text lets numeric and text columns work alike. "3" gives 3, while "3D" or an empty
// value gives 0.
int dimensionOf(const QVariant& v)
{
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? n : 0;
}

// "True" in any case and every non-zero integer, such as 1 or -1, count as set. Empty text and
// other words do not parse as a number and give false.
bool truthy(const QVariant& v)
{
    const QString t = v.toString().trimmed();
    return t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || (t.toInt() != 0);
}

// Reads one row through a getter by column name (a missing column reads empty).
template <typename Get>
TPaletteItem itemFrom(qint64 key, Get&& get)
{
    TPaletteItem it;
    // The caller supplies the key because its meaning depends on the store: the rowid in SQLite, a
    // running number in Access.
    it.key = key;
    it.category = get(QStringLiteral("カテゴリ")).toString();
    it.displayName = get(QStringLiteral("表示名")).toString();
    it.type = get(QStringLiteral("要素タイプ")).toString();
    it.layerName = get(QStringLiteral("レイヤー名")).toString();
    it.dimension = dimensionOf(get(QStringLiteral("次元")));
    it.reference1 = get(QStringLiteral("リファレンス１")).toString();
    it.reference2 = get(QStringLiteral("リファレンス２")).toString();
    it.reference3 = get(QStringLiteral("リファレンス３")).toString();
    it.gridColor = get(QStringLiteral("グリッドカラー")).toString();
    it.fontColor = get(QStringLiteral("グリッドフォントカラー")).toString();
    it.sel = truthy(get(QStringLiteral("SEL")));
    return it;
}

template <typename Get>
TPaletteCategory categoryFrom(Get&& get)
{
    TPaletteCategory c;
    c.name = get(QStringLiteral("カテゴリ")).toString();
    c.gridColor = get(QStringLiteral("グリッドカラー")).toString();
    c.fontColor = get(QStringLiteral("グリッドフォントカラー")).toString();
    c.type = get(QStringLiteral("タイプ")).toString();
    return c;
}

// ---- SQLite

class SqlitePaletteStore final : public IPaletteStore {
public:
    bool open(const QString& path, QString* error)
    {
        // The tests stop at the first failure, so the tables are looked up only in a file that
        // opened. ReadWrite is needed for the update in SetSel.
        if (!m_db.open(path, platform::SqliteDatabase::OpenMode::ReadWrite) ||
            !m_db.tableExists(kCategoryTable) || !m_db.tableExists(kItemTable)) {
            if (error)
                *error = m_db.lastError();
            return false;
        }
        return true;
    }
    QList<TPaletteCategory> Categories() const override
    {
        QList<TPaletteCategory> out;
        platform::SqliteStatement st = db().prepare(selectAll(kCategoryTable, false));
        while (st.next())
            out.append(categoryFrom([&](const QString& c) { return st.value(c); }));
        return out;
    }
    QList<TPaletteItem> Items() const override
    {
        QList<TPaletteItem> out;
        platform::SqliteStatement st = db().prepare(selectAll(kItemTable, true));
        while (st.next()) {
            // selectAll puts rowid in front of the star, so column 0 is the row's identity. The
            // other values are fetched by name and do not depend on that extra column.
            const qint64 key = st.int64(0);
            out.append(itemFrom(key, [&](const QString& c) { return st.value(c); }));
        }
        return out;
    }
    bool SetSel(const TPaletteItem& item, bool on, QString* error) override
    {
        // The row is found by rowid, so the table needs no key column of its own. The tick and the
        // rowid are bound as values; only the fixed table name is put into the text.
        platform::SqliteStatement st = m_db.prepare(QStringLiteral("UPDATE %1 SET \"SEL\" = ?1 WHERE rowid = ?2")
                                                        .arg(platform::quoteIdentifier(kItemTable)));
        st.bindInt64(1, on ? 1 : 0);
        st.bindInt64(2, item.key);
        if (st.exec())
            return true;
        if (error)
            *error = st.lastError();
        return false;
    }

private:
    // Categories and Items are const by the interface; the cast lets them use m_db as a non-const
    // object for preparing statements.
    platform::SqliteDatabase& db() const { return const_cast<platform::SqliteDatabase&>(m_db); }
    QString selectAll(const QString& table, bool withRowId) const
    {
        // The sort column is optional here: without it the ORDER BY is left out, since naming a
        // missing column would make the statement fail. With it, the items are read by SELECT
        // rowid, * FROM T_item ORDER BY ソートキー, the names being quoted.
        const QString order = db().columnExists(table, kSortKey)
                                  ? QStringLiteral(" ORDER BY ") + platform::quoteIdentifier(kSortKey)
                                  : QString();
        return QStringLiteral("SELECT %1* FROM %2%3")
            .arg(withRowId ? QStringLiteral("rowid, ") : QString(), platform::quoteIdentifier(table), order);
    }
    platform::SqliteDatabase m_db;
};

// ---- Access (read only)

class AccessPaletteStore final : public IPaletteStore {
public:
    bool open(const QString& path, QString* error)
    {
        // Both tables must be found here, because Categories and Items dereference the result of
        // findTable without testing it again.
        if (!m_db.open(path) || !m_db.findTable(kCategoryTable) || !m_db.findTable(kItemTable)) {
            if (error)
                *error = m_db.lastError();
            return false;
        }
        return true;
    }
    QList<TPaletteCategory> Categories() const override
    {
        QList<TPaletteCategory> out;
        platform::AccessRecordset rs = db().select(*db().findTable(kCategoryTable), sorted());
        while (rs.next())
            out.append(categoryFrom([&](const QString& c) { return rs.value(c); }));
        return out;
    }
    QList<TPaletteItem> Items() const override
    {
        QList<TPaletteItem> out;
        platform::AccessRecordset rs = db().select(*db().findTable(kItemTable), sorted());
        // The key is the row's position in this sorted read, starting at 0. It tells the items of
        // one read apart but is no lasting identity, which is enough as SetSel writes nothing in
        // this store.
        qint64 row = 0;
        while (rs.next())
            out.append(itemFrom(row++, [&](const QString& c) { return rs.value(c); }));
        return out;
    }
    // Refuses every change, so the caller must leave its own tick as it was when this returns
    // false.
    bool SetSel(const TPaletteItem&, bool, QString* error) override
    {
        if (error)
            *error = platform::accessWriteRefusal();
        return false;
    }

private:
    platform::AccessDatabase& db() const { return const_cast<platform::AccessDatabase&>(m_db); }
    static platform::AccessQuery sorted()
    {
        platform::AccessQuery q;
        q.orderBy.append({kSortKey, false});
        return q;
    }
    platform::AccessDatabase m_db;
};

} // namespace

std::unique_ptr<IPaletteStore> OpenPaletteStore(const QString& path, QString* error)
{
    // Only the part after the last dot counts, in any case: "a.b.mdb" gives MDB.
    const QString ext = QFileInfo(path).suffix().toUpper();
    if (ext == u"MDB" || ext == u"ACCDB") {
        auto store = std::make_unique<AccessPaletteStore>();
        if (store->open(path, error))
            return store;
        return nullptr;
    }
    if (ext == u"SQLITE" || ext == u"DB" || ext == u"SQLITE3") {
        auto store = std::make_unique<SqlitePaletteStore>();
        if (store->open(path, error))
            return store;
        return nullptr;
    }
    // *error is left untouched here, which lets a caller that passed an empty string tell an
    // unknown extension from a failed open.
    return nullptr;
}

QList<TPaletteItem> PaletteItemsOf(const QList<TPaletteItem>& items, const QString& category)
{
    QList<TPaletteItem> out;
    for (const TPaletteItem& it : items)
        if (it.category == category)
            out.append(it);
    return out;
}

QColor PaletteColor(const QString& text, const QColor& fallback)
{
    // "255:128:0" gives that colour. "255:128" has two parts, "300:0:0" is out of range and an
    // empty text splits into one part, so all three give the fallback.
    const QStringList parts = text.split(u':');
    if (parts.size() != 3)
        return fallback;
    int rgb[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        rgb[i] = parts[i].trimmed().toInt(&ok);
        if (!ok || rgb[i] < 0 || rgb[i] > 255)
            return fallback;
    }
    return QColor(rgb[0], rgb[1], rgb[2]);
}

int PaletteKindIndex(const QString& word)
{
    if (IsPointTypeWord(word) || IsTextTypeWord(word))
        return 0;
    if (IsPolygonTypeWord(word))
        return 2;
    return 1;
}

int PaletteDimensionIndex(int dimension)
{
    return dimension == 3 ? 1 : 0;
}

void RunPaletteItem(TGIS_ViewerWnd& viewer, const TPaletteItem& item)
{
    // The template is set before the checks, so it stays changed even when one of them ends the
    // call. Clearing the input text keeps the previous text from carrying over to this item.
    brevant_setting.APG_CURRENTLAYER = item.layerName;
    brevant_setting.APG_REFERENCE1 = item.reference1;
    brevant_setting.APG_REFERENCE2 = item.reference2;
    brevant_setting.APG_REFERENCE3 = item.reference3;
    brevant_setting.APG_INPUTTEXT.clear();
    // Other type words skip the right, name and layer checks and go straight to StartElementInput.
    if (IsElementTypeWord(item.type)) {
        if (!RequireCreateRight(item.layerName))
            return;
        if (CheckInputLayerName(item.type, item.layerName) < 0)
            return;
        TGIS_LayerVector* layer = nullptr;
        // Either a negative result or a null layer counts as not found. A polygon item of
        // dimension 3 then asks for kind 2 and dimension index 1.
        if (FindVectorLayer(layer, viewer, item.layerName) < 0 || !layer)
            OpenOrCreateInputLayer(viewer, item.layerName, item.displayName, PaletteKindIndex(item.type),
                                   PaletteDimensionIndex(item.dimension));
    }
    StartElementInput(viewer, item.layerName, item.type);
    // The hook may be unset, so it is tested before the call.
    if (ToolHost().activateMainWindow)
        ToolHost().activateMainWindow();
}
