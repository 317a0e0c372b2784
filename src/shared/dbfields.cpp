#include "shared/dbfields.h"

#include "platform/TextCodec.h"
#include "platform/dialogs/MessageService.h"
#include "shared/fdsqlite.h"
#include "platform/SaveFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QtEndian>

#include <algorithm>

using platform::SqliteDatabase;
using platform::quoteIdentifier;

namespace {

const QString kTempTable = QStringLiteral("_TMP_TBL");

QString conversionImpossible()
{
    return QStringLiteral("特殊フィールド変換はできませんでした");
}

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

// dBASE keeps each field name in 11 bytes, the last a terminating zero; a name
// is cut there, never inside a double-byte character.
QByteArray dbfFieldName(const QString& name)
{
    QByteArray out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const qsizetype len = name[i].isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
        const QByteArray bytes = platform::encodeCp932(name.mid(i, len));
        if (out.size() + bytes.size() > 10)
            break;
        out += bytes;
        i += len - 1;
    }
    return out;
}

struct DbfLayout {
    int headerLength = 0;
    int recordLength = 0;
    quint32 recordCount = 0;
    struct Field {
        int descriptor = 0;  // offset of its 32-byte descriptor
        int offset = 0;      // offset inside a record (after the deletion flag)
        int length = 0;
        QByteArray name;
    };
    QList<Field> fields;
};

bool readDbfLayout(const QByteArray& data, DbfLayout& layout)
{
    if (data.size() < 33)
        return false;
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    layout.recordCount = qFromLittleEndian<quint32>(p + 4);
    layout.headerLength = qFromLittleEndian<quint16>(p + 8);
    layout.recordLength = qFromLittleEndian<quint16>(p + 10);
    if (layout.headerLength < 33 || layout.headerLength > data.size() || layout.recordLength < 1)
        return false;
    int offset = 1;
    for (int d = 32; d + 32 <= layout.headerLength && p[d] != 0x0D; d += 32) {
        DbfLayout::Field f;
        f.descriptor = d;
        f.offset = offset;
        f.length = p[d + 16];
        const QByteArray raw = data.mid(d, 11);
        const qsizetype zero = raw.indexOf('\0');
        f.name = zero < 0 ? raw : raw.left(zero);
        offset += f.length;
        layout.fields.append(f);
    }
    if (layout.fields.isEmpty() || offset != layout.recordLength)
        return false;
    const qint64 needed = qint64(layout.headerLength) + qint64(layout.recordCount) * layout.recordLength;
    return needed <= data.size();
}

QString backupPath(const QString& path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    const QString stem = suffix.isEmpty() ? path : path.left(path.size() - suffix.size() - 1);
    return stem + QStringLiteral(".bak");
}

} // namespace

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
    list += names;
    return int(names.size());
}

bool RenameDbfFields(const QStringList& newNames, const QString& dbfPath, int skipFirst)
{
    QFile in(dbfPath);
    if (!in.open(QIODevice::ReadOnly)) {
        platform::showError(QStringLiteral("dBASE ファイルを開けません: %1").arg(dbfPath));
        return false;
    }
    const QByteArray data = in.readAll();
    in.close();
    DbfLayout layout;
    if (!readDbfLayout(data, layout)) {
        platform::showError(QStringLiteral("dBASE ファイルとして読み込めません: %1").arg(dbfPath));
        return false;
    }
    // A mismatch changes nothing: the shapefile beside it stays whole.
    if (newNames.size() != layout.fields.size()) {
        platform::showInfo(QStringLiteral("定義フィールドの数が異なります（並びも合わせる必要があります）"));
        return false;
    }

    const int first = skipFirst == 1 ? 1 : 0;
    QByteArray header = data.left(layout.headerLength);
    QSet<QString> seen;
    for (int i = first; i < layout.fields.size(); ++i) {
        const DbfLayout::Field& f = layout.fields[i];
        const int position = i - first;
        QByteArray name = f.name;
        if (platform::decodeCp932(f.name) != newNames[position])
            name = dbfFieldName(newNames[position]);
        const QString key = platform::decodeCp932(name).toUpper();
        if (name.isEmpty() || seen.contains(key)) {
            platform::showError(QStringLiteral("フィールド名が空か重複しています: %1").arg(newNames[position]));
            return false;
        }
        seen.insert(key);
        header.replace(f.descriptor, 11, name.leftJustified(11, '\0', true));
    }

    QByteArray out;
    if (first == 0) {
        out = header + data.mid(layout.headerLength);
    } else {
        const DbfLayout::Field& dropped = layout.fields[0];
        header.remove(dropped.descriptor, 32);
        const int headerLength = layout.headerLength - 32;
        const int recordLength = layout.recordLength - dropped.length;
        qToLittleEndian<quint16>(quint16(headerLength), header.data() + 8);
        qToLittleEndian<quint16>(quint16(recordLength), header.data() + 10);
        out = header;
        for (quint32 r = 0; r < layout.recordCount; ++r) {
            const qsizetype start = layout.headerLength + qsizetype(r) * layout.recordLength;
            out += data.mid(start, 1);   // deletion flag
            out += data.mid(start + 1 + dropped.length, layout.recordLength - 1 - dropped.length);
        }
        out += data.mid(layout.headerLength + qsizetype(layout.recordCount) * layout.recordLength);  // end mark
    }

    // The backup is written before the file itself is replaced, each through a
    // temporary file, so one of them always holds the old fields.
    if (!platform::saveFileBytes(backupPath(dbfPath), data) || !platform::saveFileBytes(dbfPath, out)) {
        platform::showError(QStringLiteral("しっぱい"));
        return false;
    }
    return true;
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
    if (!SelectLimitFD(probe, kTempTable, {}, {}, 1))
        return false;
    QStringList columns;
    for (int i = 0; i < probe.fieldCount(); ++i) {
        QString name = FindConvertedFieldName(aliases, probe.field(i).name);
        name.remove(QLatin1Char('#'));
        if (name.isEmpty())
            name = probe.field(i).name;
        QString column = quoteIdentifier(name) + QLatin1Char(' ') + SQLiteTypeOfField(probe, i);
        if (name == QLatin1String("UID"))
            column += QStringLiteral(" PRIMARY KEY");
        columns << column;
    }
    const QString create = QStringLiteral("CREATE TABLE %1 (%2)").arg(quoteIdentifier(table), columns.join(QLatin1Char(',')));
    if (!connection.exec(create) ||
        !connection.exec(QStringLiteral("INSERT INTO %1 SELECT * FROM %2").arg(quoteIdentifier(table), quoteIdentifier(kTempTable))) ||
        !connection.exec(QStringLiteral("DROP TABLE %1").arg(quoteIdentifier(kTempTable))) || !tx.commit())
        return false;
    // Only now is the alias file no longer needed: a failed rebuild above keeps
    // it for another try.
    QFile::remove(aliasFile);
    connection.exec(QStringLiteral("VACUUM"));   // only reclaims space; the table is done
    return true;
}

QString MakeSafeFileName(const QString& path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1;
    QString name = path.mid(cut);
    if (name.isEmpty() || name[0] < QLatin1Char('0') || name[0] > QLatin1Char('9'))
        return path;
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    return path.left(cut) + QLatin1Char('_') + name;
}
