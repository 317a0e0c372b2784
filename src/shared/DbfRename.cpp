/*
 * Gives the fields of a dBASE file new names, working on the whole file in memory. readDbfLayout
 * checks the header and locates the field descriptors; RenameDbfFields then writes the names into
 * a copy of the header and, when asked, cuts the first field out of the header and out of each
 * record. The checks on layout and names all come before the first write, so a refusal leaves the
 * disk as it was.
 */
#include "shared/DbfRename.h"

#include "platform/SaveFile.h"
#include "platform/TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtEndian>

namespace {

// dBASE keeps each field name in 11 bytes, the last a terminating zero; a name
// is cut there, never inside a double-byte character.
QByteArray dbfFieldName(const QString& name)
{
    QByteArray out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        // A surrogate pair is encoded as one character; its halves mean nothing to the encoder
        // alone.
        const qsizetype len = name[i].isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
        const QByteArray bytes = platform::encodeCp932(name.mid(i, len));
        // Nine ASCII letters followed by a two-byte character stop at 9 bytes, as 9 + 2 is more
        // than 10. Nothing after the first character that does not fit is taken.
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
    // Room for the 32 fixed bytes and an end mark; it also keeps the reads at offsets 4, 8 and 10
    // inside the data.
    if (data.size() < 33)
        return false;
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    layout.recordCount = qFromLittleEndian<quint32>(p + 4);
    layout.headerLength = qFromLittleEndian<quint16>(p + 8);
    layout.recordLength = qFromLittleEndian<quint16>(p + 10);
    if (layout.headerLength < 33 || layout.headerLength > data.size() || layout.recordLength < 1)
        return false;
    // Byte 0 of a record is the deletion flag. Fields of 10 and 5 bytes thus start at 1 and 11 and
    // ask for a record length of 16.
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
    // The field lengths must add up to the record length exactly, because cutting out the first
    // field relies on them.
    if (layout.fields.isEmpty() || offset != layout.recordLength)
        return false;
    // Computed in 64 bits, since the record count alone can exceed an int. Bytes after the last
    // record are allowed.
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

bool RenameDbfFields(const QStringList& newNames, const QString& dbfPath, int skipFirst, QString* why)
{
    auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    QFile in(dbfPath);
    if (!in.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("dBASE ファイルを開けません: %1").arg(dbfPath));
    const QByteArray data = in.readAll();
    in.close();
    DbfLayout layout;
    if (!readDbfLayout(data, layout))
        return fail(QStringLiteral("dBASE ファイルとして読み込めません: %1").arg(dbfPath));
    // A mismatch changes nothing: the shapefile beside it stays whole.
    if (newNames.size() != layout.fields.size())
        return fail(QStringLiteral("定義フィールドの数が異なります（並びも合わせる必要があります）"));

    const int first = skipFirst == 1 ? 1 : 0;
    QByteArray header = data.left(layout.headerLength);
    QSet<QString> seen;
    for (int i = first; i < layout.fields.size(); ++i) {
        const DbfLayout::Field& f = layout.fields[i];
        // Names count from the first field kept: with skipFirst 1, field 1 takes newNames[0].
        const int position = i - first;
        QByteArray name = f.name;
        // A name that already matches keeps its stored bytes instead of being encoded and cut
        // again.
        if (platform::decodeCp932(f.name) != newNames[position])
            name = dbfFieldName(newNames[position]);
        // Compared after the cut and without regard to case: POPULATION1 and population2 both end
        // up as POPULATION and are refused.
        const QString key = platform::decodeCp932(name).toUpper();
        if (name.isEmpty() || seen.contains(key))
            return fail(QStringLiteral("フィールド名が空か重複しています: %1").arg(newNames[position]));
        seen.insert(key);
        // Exactly 11 bytes replace 11, so the later descriptors stay where readDbfLayout found
        // them; the zero padding wipes the rest of a longer old name.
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
        // Both lengths lie in the fixed part before the removed descriptor, so their offsets still
        // hold. They must shrink along with the data, or readers would look for the records in the
        // wrong place.
        qToLittleEndian<quint16>(quint16(headerLength), header.data() + 8);
        qToLittleEndian<quint16>(quint16(recordLength), header.data() + 10);
        out = header;
        for (quint32 r = 0; r < layout.recordCount; ++r) {
            const qsizetype start = layout.headerLength + qsizetype(r) * layout.recordLength;
            out += data.mid(start, 1);   // deletion flag
            // With a record length of 16 and a first field of 10 bytes, bytes 1 to 10 are left out
            // and the 5 bytes from 11 on are copied.
            out += data.mid(start + 1 + dropped.length, layout.recordLength - 1 - dropped.length);
        }
        out += data.mid(layout.headerLength + qsizetype(layout.recordCount) * layout.recordLength);  // end mark
    }

    // The backup is written before the file itself is replaced, each through a
    // temporary file, so one of them always holds the old fields.
    if (!platform::saveFileBytes(backupPath(dbfPath), data) || !platform::saveFileBytes(dbfPath, out))
        return fail(QStringLiteral("しっぱい"));
    return true;
}
