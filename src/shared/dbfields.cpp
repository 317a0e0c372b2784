/*
 * Classifies query columns into SQLite storage types, rebuilds a SQLite table under new column
 * names, and adjusts file names that start with a digit. The rebuild reads the alias file into
 * pairs, moves the table to a temporary name, probes it for column names and types, creates the
 * table again and copies the rows over. The alias lookup and the type decision together shape each
 * column of the CREATE statement. Order matters: the transaction opens before the rename, and the
 * alias file goes after the commit.
 */
#include "shared/dbfields.h"

#include "platform/TextCodec.h"
#include "platform/dialogs/MessageService.h"
#include "shared/fdsqlite.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

using platform::SqliteDatabase;
using platform::quoteIdentifier;

namespace {

// The rebuild parks the original table under this fixed name. If the database already has a table
// called that, the rename fails and the conversion stops there.
const QString kTempTable = QStringLiteral("_TMP_TBL");

QString conversionImpossible()
{
    return QStringLiteral("特殊フィールド変換はできませんでした");
}

// Splits each line at its first "=", so "F1=Road" gives the pair F1 and Road. Lines without "="
// are skipped, and a file that cannot be opened gives the same empty list as an empty file.
QList<FieldAliasEntry> readFieldAliases(const QString& path)
{
    QList<FieldAliasEntry> aliases;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return aliases;
    const QString text = platform::decodeFileText(f.readAll());
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        // "a=b=c" maps a to b: the text after a further "=" is not part of the name.
        aliases.append({line.left(eq), line.mid(eq + 1).section(QLatin1Char('='), 0, 0)});
    }
    return aliases;
}

} // namespace

// The first matching pair wins when a stored name occurs twice. The empty result doubles as "no
// alias", which the rebuild relies on to keep the stored name.
QString FindConvertedFieldName(const QList<FieldAliasEntry>& aliases, const QString& storedName)
{
    for (const FieldAliasEntry& a : aliases) {
        if (a.storedName == storedName)
            return a.newName;
    }
    return {};
}

QString SQLiteTypeOfField(const SqliteQuery& query, int fieldIndex)
{
    if (fieldIndex < 0 || fieldIndex >= query.fieldCount())
        return QStringLiteral("TEXT");
    const SqliteQuery::Field& f = query.field(fieldIndex);
    if (f.declaredType.trimmed().isEmpty()) {
        switch (f.firstRowType) {
        case platform::SqliteStatement::ColumnType::Integer: return QStringLiteral("INTEGER");
        case platform::SqliteStatement::ColumnType::Float: return QStringLiteral("REAL");
        default: return QStringLiteral("TEXT");
        }
    }
    // The first word decides, so that "POINT" (a geometry) is not taken for an
    // integer as SQLite's own "INT" substring rule would.
    const QString word = f.declaredType.trimmed().toUpper().section(QRegularExpression(QStringLiteral("[\\s(]")), 0, 0);
    // The word is cut at the first blank or "(": "int(11)" becomes INT and yields INTEGER, "DOUBLE
    // PRECISION" becomes DOUBLE and yields REAL, while "DECIMAL(10,2)" is in neither set and ends
    // as TEXT.
    static const QSet<QString> integers = {
        QStringLiteral("INT"),     QStringLiteral("INTEGER"), QStringLiteral("SMALLINT"), QStringLiteral("TINYINT"),
        QStringLiteral("SHORTINT"), QStringLiteral("MEDIUMINT"), QStringLiteral("BIGINT"), QStringLiteral("INT2"),
        QStringLiteral("INT4"),    QStringLiteral("INT8"),    QStringLiteral("INT64"),   QStringLiteral("LONG"),
    };
    static const QSet<QString> reals = {QStringLiteral("REAL"), QStringLiteral("FLOAT"), QStringLiteral("DOUBLE")};
    if (integers.contains(word))
        return QStringLiteral("INTEGER");
    if (reals.contains(word))
        return QStringLiteral("REAL");
    return QStringLiteral("TEXT");
}

int GetSQLiteTableNames(QStringList& list, SqliteDatabase& connection)
{
    const QStringList names = connection.tableNames();
    // The list is extended, not replaced, so the returned count covers this database's tables and
    // may be smaller than the list.
    list += names;
    return int(names.size());
}

bool ConvertSpecialFieldsAdo(const QString& aliasFile, platform::AccessDatabase& connection, const QString& table)
{
    Q_UNUSED(connection);
    Q_UNUSED(table);
    if (!QFileInfo(aliasFile).isFile()) {
        platform::showInfo(conversionImpossible());
        return false;
    }
    platform::showError(platform::accessWriteRefusal());
    return false;
}

bool ConvertSpecialFieldsSQLite(const QString& aliasFile, SqliteDatabase& connection, const QString& table,
                                int unused)
{
    Q_UNUSED(unused);
    if (!QFileInfo(aliasFile).isFile()) {
        platform::showInfo(conversionImpossible());
        return false;
    }
    QList<FieldAliasEntry> aliases;
    // A pair such as "F1=UID" would turn F1 into the primary key further down, so such pairs are
    // left out and F1 keeps its stored name.
    for (const FieldAliasEntry& a : readFieldAliases(aliasFile)) {
        if (a.newName != QLatin1String("UID"))
            aliases.append(a);
    }

    platform::SqliteTransaction tx(connection);
    if (!tx.isActive())
        return false;
    if (!connection.exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(quoteIdentifier(table), quoteIdentifier(kTempTable))))
        return false;
    SqliteQuery probe;
    probe.connection = &connection;
    // One row is enough: the probe supplies the column names and declared types, and the row's
    // values settle the type of columns declared without one.
    if (!SelectLimitFD(probe, kTempTable, {}, {}, 1))
        return false;
    QStringList columns;
    for (int i = 0; i < probe.fieldCount(); ++i) {
        // No alias, or an alias made of "#" alone, leaves the name empty here, and the stored name
        // takes over. "#Road" becomes "Road"; a "#" in a stored name without an alias stays.
        QString name = FindConvertedFieldName(aliases, probe.field(i).name);
        name.remove(QLatin1Char('#'));
        if (name.isEmpty())
            name = probe.field(i).name;
        QString column = quoteIdentifier(name) + QLatin1Char(' ') + SQLiteTypeOfField(probe, i);
        if (name == QLatin1String("UID"))
            column += QStringLiteral(" PRIMARY KEY");
        columns << column;
    }
    // The copy below uses SELECT *, which matches columns by position, so the new table must list
    // them in the probe's order.
    const QString create = QStringLiteral("CREATE TABLE %1 (%2)").arg(quoteIdentifier(table), columns.join(QLatin1Char(',')));
    if (!connection.exec(create) ||
        !connection.exec(QStringLiteral("INSERT INTO %1 SELECT * FROM %2").arg(quoteIdentifier(table), quoteIdentifier(kTempTable))) ||
        !connection.exec(QStringLiteral("DROP TABLE %1").arg(quoteIdentifier(kTempTable))) || !tx.commit())
        return false;
    // Only now is the alias file no longer needed: a failed rebuild above keeps
    // it for another try.
    QFile::remove(aliasFile);
    // SQLite refuses VACUUM inside a transaction, so it has to follow the commit.
    connection.exec(QStringLiteral("VACUUM"));   // only reclaims space; the table is done
    return true;
}

QString MakeSafeFileName(const QString& path)
{
    // Both separators count. With neither present, lastIndexOf() gives -1 twice and the cut is 0,
    // which makes the whole path the name.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1;
    QString name = path.mid(cut);
    // "data/12-3.shp" becomes "data/_12_3.shp", while "data/a-1.shp" comes back as it was. Hyphens
    // in the folder part are kept, since only the name is rewritten.
    if (name.isEmpty() || name[0] < QLatin1Char('0') || name[0] > QLatin1Char('9'))
        return path;
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    return path.left(cut) + QLatin1Char('_') + name;
}
