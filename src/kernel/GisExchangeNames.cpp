#include "kernel/GisExchangeNames.h"

#include "platform/SaveFile.h"
#include "platform/TextCodec.h"

#include <QFile>
#include <QSet>

#include <optional>

namespace {

// The characters of XML names as the XML 1.0 tables that Expat (GDAL's and
// most programs' parser) follows give them. Below U+3000 the Unicode letters,
// digits and marks stand for those tables; above it only the kana, the CJK
// ideographs of U+4E00-U+9FA5 and Hangul are name characters: the full-width
// forms, the half-width katakana and the ideographs outside that block are not.
struct NameChar {
    bool inName = false;
    bool starts = false;
};

NameChar xmlNameChar(char32_t c)
{
    if (c < 0x80) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        return {letter || (c >= '0' && c <= '9') || c == '-' || c == '.', letter};
    }
    if (c < 0x3000) {
        const QChar q(static_cast<char16_t>(c));
        if (q.isLetter() && q.category() != QChar::Letter_Modifier)
            return {true, true};
        return {q.isLetterOrNumber() || q.isMark() || c == 0xB7, false};
    }
    const auto in = [c](char32_t a, char32_t b) { return c >= a && c <= b; };
    if (in(0x3041, 0x3094) || in(0x30A1, 0x30FA) || in(0x3105, 0x312C) || in(0x4E00, 0x9FA5) || in(0xAC00, 0xD7A3) ||
        c == 0x3007 || in(0x3021, 0x3029))
        return {true, true};
    // The iteration and prolonged sound marks and the kana voicing marks.
    return {c == 0x3005 || in(0x3031, 0x3035) || in(0x3099, 0x309A) || in(0x309D, 0x309E) || in(0x30FC, 0x30FE), false};
}

// What MapInfo takes in a column name besides characters of the code page's
// own (two-byte) sets: ASCII letters, digits and "_".
QString mapInfoName(const QString& name)
{
    QString out = name.trimmed();
    for (QChar& c : out)
        if (c.unicode() < 0x80 && !(c.isLetterOrNumber() || c == u'_'))
            c = u'_';
    return out;
}

std::optional<QByteArray> encodedName(const QString& name, int codePage)
{
    if (name.isEmpty())
        return std::nullopt;
    QByteArray bytes;
    if (codePage == 65001) {
        bytes = name.toUtf8();
    } else {
        bool lossless = true;
        bytes = platform::encodeCp932(name, &lossless);
        if (!lossless)
            return std::nullopt;
    }
    constexpr qsizetype kMapInfoNameBytes = 31;
    if (bytes.size() > kMapInfoNameBytes)
        return std::nullopt;
    return bytes;
}

} // namespace

QString GisXmlElementName(const QString& name)
{
    // Full-width letters and digits and half-width katakana become the forms
    // that XML names hold ("Ｘ座標" -> "X座標", "ｶﾅ" -> "カナ").
    const QString normal = name.normalized(QString::NormalizationForm_KC);
    QString out;
    out.reserve(normal.size() + 1);
    bool first = true;
    for (const char32_t c : normal.toUcs4()) {
        const NameChar k = xmlNameChar(c);
        if (first && !k.starts)
            out += u'_';
        first = false;
        if (k.inName)
            out += QString::fromUcs4(&c, 1);
        else
            out += u'_';
    }
    return out.isEmpty() ? QStringLiteral("_") : out;
}

bool GisRestoreMifColumnNames(const QString& mifPath, const QStringList& names, int codePage, QStringList* renamed,
                              QString* error)
{
    if (codePage != 932 && codePage != 65001)
        return true;
    QFile in(mifPath);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("ファイルを読み込めませんでした: %1").arg(mifPath);
        return false;
    }
    const QByteArray bytes = in.readAll();
    in.close();

    // The header's lines up to "Data": "Columns <n>", then one line per column.
    qsizetype pos = 0;
    qsizetype columnsAt = -1;
    int count = -1;
    while (pos < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', pos);
        if (end < 0)
            end = bytes.size();
        const QByteArray line = bytes.mid(pos, end - pos).trimmed();
        pos = end + 1;
        if (line.compare("Data", Qt::CaseInsensitive) == 0)
            break;
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() == 2 && words[0].compare("Columns", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            count = words[1].toInt(&ok);
            if (ok)
                columnsAt = pos;
            break;
        }
    }
    if (columnsAt < 0 || count != names.size()) {
        if (error)
            *error = QStringLiteral("MIF ファイルの列の定義が書き込んだフィールドと合いません: %1").arg(mifPath);
        return false;
    }

    QByteArray out = bytes.left(columnsAt);
    QSet<QString> used;
    pos = columnsAt;
    for (int i = 0; i < count; ++i) {
        qsizetype end = bytes.indexOf('\n', pos);
        if (end < 0)
            end = bytes.size();
        const QByteArray line = bytes.mid(pos, end - pos);
        // "  <name> <type>": the name is the first word after the indent.
        qsizetype nameStart = 0;
        while (nameStart < line.size() && (line[nameStart] == ' ' || line[nameStart] == '\t'))
            ++nameStart;
        qsizetype nameEnd = nameStart;
        while (nameEnd < line.size() && line[nameEnd] != ' ' && line[nameEnd] != '\t')
            ++nameEnd;
        if (nameEnd == nameStart || nameEnd >= line.size()) {
            if (error)
                *error = QStringLiteral("MIF ファイルの列の定義を読み取れません: %1").arg(mifPath);
            return false;
        }
        QString written = mapInfoName(names[i]);
        std::optional<QByteArray> encoded = encodedName(written, codePage);
        if (!encoded || used.contains(written.toUpper())) {
            int n = i + 1;
            written = QStringLiteral("FIELD%1").arg(n);
            while (used.contains(written.toUpper()) || names.contains(written, Qt::CaseInsensitive))
                written = QStringLiteral("FIELD%1").arg(n += count);
            encoded = written.toLatin1();
        }
        used.insert(written.toUpper());
        if (renamed && written != names[i])
            renamed->append(QStringLiteral("%1 → %2").arg(names[i], written));
        out += line.left(nameStart) + *encoded + line.mid(nameEnd);
        if (end < bytes.size())
            out += '\n';
        pos = end + 1;
    }
    if (pos < bytes.size())
        out += bytes.mid(pos);
    if (!platform::saveFileBytes(mifPath, out)) {
        if (error)
            *error = QStringLiteral("ファイルを保存できませんでした: %1").arg(mifPath);
        return false;
    }
    return true;
}
