/*
 * Turns small key=value texts into a list of lines and back. FromPath picks the inline or the file
 * reader, and both pass their lines through parseLine, which stores the raw text beside the parsed
 * key and value. Lookups scan the list through find, while ToText and ToInline write only the raw
 * text, so a change has to update both forms, as SetValue does. DataFile resolves a relative path
 * against the base folder, which FromFile fills in and an inline definition leaves empty.
 */
#include "kernel/GisLayerDefinition.h"

#include "platform/LocalPath.h"
#include "platform/TextCodec.h"
#include "platform/SaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUtf8StringView>

namespace {

// Two characters, a backslash and the letter n, not a line feed.
const QString kInlineBreak = QStringLiteral("\\n");
const QString kInlineMarker = QStringLiteral(".ttkls");

bool isKeyStart(QStringView piece)
{
    // "key=" with a key of letters, digits and "_" (ASCII), as every definition key is.
    static const QRegularExpression re(QStringLiteral("^\\s*[A-Za-z_][A-Za-z0-9_]*\\s*="));
    return re.match(piece.toString()).hasMatch();
}

bool isSectionLine(QStringView piece)
{
    const QStringView t = piece.trimmed();
    return t.size() >= 2 && t.front() == u'[' && t.back() == u']';
}

} // namespace

// The section test comes before the "=" test, so "[a=b]" is a section. A line with no "=", or with
// nothing but blanks before it, keeps the default kind Other and survives only as raw text.
TGIS_LayerDefinition::Line TGIS_LayerDefinition::parseLine(const QString& text)
{
    Line l;
    l.raw = text;
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        l.kind = Line::Kind::Empty;
    } else if (isSectionLine(t)) {
        l.kind = Line::Kind::Section;
        l.key = t.mid(1, t.size() - 2).trimmed();
    } else if (const qsizetype eq = text.indexOf(u'='); eq > 0 && !text.left(eq).trimmed().isEmpty()) {
        // Split at the first "=": "ADO=Provider=P;Data Source=D" gives the key "ADO" and the value
        // "Provider=P;Data Source=D".
        l.kind = Line::Kind::Entry;
        l.key = text.left(eq).trimmed();
        l.value = text.mid(eq + 1).trimmed();
    }
    return l;
}

TGIS_LayerDefinition TGIS_LayerDefinition::FromText(const QString& text)
{
    TGIS_LayerDefinition d;
    QString normalized = text;
    // CR LF has to go first; replacing the single CR earlier would turn each CR LF into two line
    // ends and add empty lines.
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(u'\r', u'\n');
    QStringList lines = normalized.split(u'\n');
    // A final line end does not start another line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (const QString& line : lines)
        d.m_lines.append(parseLine(line));
    return d;
}

// The bracket alone is not enough: a file named "[1].shp" has no line break in it and stays an
// ordinary path.
bool TGIS_LayerDefinition::IsInline(const QString& path)
{
    const QString t = path.trimmed();
    return t.startsWith(u'[') && (t.contains(kInlineBreak) || t.contains(u'\n') || t.contains(u'\r'));
}

TGIS_LayerDefinition TGIS_LayerDefinition::FromInline(const QString& path)
{
    // Real line breaks, where a caller used them, separate lines as well.
    QString text = path;
    // The pair is replaced before its single characters, otherwise one CR LF would give two
    // breaks.
    text.replace(QStringLiteral("\r\n"), kInlineBreak);
    text.replace(u'\n', kInlineBreak);
    text.replace(u'\r', kInlineBreak);
    const QStringList pieces = text.split(kInlineBreak);
    QStringList lines;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString& piece = pieces[i];
        const bool last = i == pieces.size() - 1;
        // Decides whether a piece begins a line or continues the value before it.
        // "Sqlite=C:\data\new.sqlite" is split into "Sqlite=C:\data" and "ew.sqlite"; the second
        // has no "key=" and is joined again with the break put back. The end marker counts only as
        // the last piece, so ".ttkls" elsewhere stays part of a value.
        const bool startsLine = lines.isEmpty() || isKeyStart(piece) || isSectionLine(piece) ||
                                (last && piece.trimmed().compare(kInlineMarker, Qt::CaseInsensitive) == 0) ||
                                piece.trimmed().isEmpty();
        if (startsLine)
            lines.append(piece);
        else
            lines.last() += kInlineBreak + piece; // part of a value, e.g. "C:\data\new.sqlite"
    }
    if (!lines.isEmpty() && lines.last().trimmed().compare(kInlineMarker, Qt::CaseInsensitive) == 0)
        lines.removeLast();
    TGIS_LayerDefinition d;
    for (const QString& line : lines)
        d.m_lines.append(parseLine(line));
    return d;
}

std::optional<TGIS_LayerDefinition> TGIS_LayerDefinition::FromFile(const QString& path, QString* error)
{
    // Opened under the spelling found on disk; the error texts keep the path as the caller gave
    // it.
    const QString local = platform::resolvePathCase(path);
    QFile f(local);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("レイヤー定義ファイルを読み込めませんでした: %1").arg(path);
        return std::nullopt;
    }
    // Definition files are a few lines; anything far larger is not one.
    constexpr qint64 kMaxSize = 1 << 20;
    // Checked before readAll, so a file over 1,048,576 bytes is turned down without being loaded.
    if (f.size() > kMaxSize) {
        if (error)
            *error = QStringLiteral("レイヤー定義ファイルとして読み込めません: %1").arg(path);
        return std::nullopt;
    }
    TGIS_LayerDefinition d = FromText(DecodeFileBytes(f.readAll()));
    // Taken from the resolved path, so that relative data paths start from the folder the file was
    // really read in.
    d.m_baseFolder = QFileInfo(local).absolutePath();
    return d;
}

// Plain ASCII is valid UTF-8 and takes the first branch. Bytes with a byte-order mark go to
// decodeFileText, as do those that are not valid UTF-8.
QString TGIS_LayerDefinition::DecodeFileBytes(QByteArrayView bytes)
{
    // Other programs write definitions in UTF-8, mostly without a byte-order
    // mark; Japanese CP932 text is almost never valid UTF-8 as well.
    if (!platform::hasUtf8Bom(bytes) && QUtf8StringView(bytes).isValidUtf8())
        return QString::fromUtf8(bytes);
    return platform::decodeFileText(bytes);
}

bool TGIS_LayerDefinition::IsDefinitionPath(const QString& path)
{
    return IsInline(path) || path.trimmed().endsWith(QStringLiteral(".ttkls"), Qt::CaseInsensitive);
}

std::optional<TGIS_LayerDefinition> TGIS_LayerDefinition::FromPath(const QString& path, QString* error)
{
    if (IsInline(path))
        return FromInline(path);
    return FromFile(path, error);
}

// Returns the first entry's index, or -1. Section lines and unparsed lines are passed over, and
// the index holds only until the list changes.
int TGIS_LayerDefinition::find(const QString& key) const
{
    for (int i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].kind == Line::Kind::Entry && m_lines[i].key.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString TGIS_LayerDefinition::Section() const
{
    for (const Line& l : m_lines)
        if (l.kind == Line::Kind::Section)
            return l.key;
    return {};
}

bool TGIS_LayerDefinition::Has(const QString& key) const
{
    return find(key) >= 0;
}

// An absent key and a key with an empty value both give an empty string; Has tells them apart.
QString TGIS_LayerDefinition::Value(const QString& key) const
{
    const int i = find(key);
    return i < 0 ? QString() : m_lines[i].value;
}

void TGIS_LayerDefinition::SetValue(const QString& key, const QString& value)
{
    const int i = find(key);
    if (i >= 0) {
        m_lines[i].value = value;
        // The key keeps the spelling it had in the text, but blanks around the "=" are lost, since
        // the raw line is written anew.
        m_lines[i].raw = m_lines[i].key + u'=' + value;
        return;
    }
    // On an empty definition the first SetValue therefore gives two lines, "[TatukGIS Layer]" and
    // then the entry.
    if (Section().isEmpty()) {
        Line s;
        s.kind = Line::Kind::Section;
        s.key = QString::fromLatin1(DefaultSection);
        s.raw = u'[' + s.key + u']';
        m_lines.append(s);
    }
    Line l;
    l.kind = Line::Kind::Entry;
    l.key = key;
    l.value = value;
    l.raw = key + u'=' + value;
    m_lines.append(l);
}

// Removes the first match only. If the key occurs again further down, that line's value becomes
// the one Value returns.
void TGIS_LayerDefinition::Remove(const QString& key)
{
    const int i = find(key);
    if (i >= 0)
        m_lines.removeAt(i);
}

QStringList TGIS_LayerDefinition::Keys() const
{
    QStringList out;
    for (const Line& l : m_lines)
        if (l.kind == Line::Kind::Entry)
            out << l.key;
    return out;
}

QString TGIS_LayerDefinition::DataFile() const
{
    QString stored = Value(QStringLiteral("Sqlite"));
    if (stored.isEmpty())
        stored = Value(QStringLiteral("Path"));
    if (stored.isEmpty()) {
        // "Provider=...;Data Source=<file>[;...]"
        const QString ado = Value(QStringLiteral("ADO"));
        // The name must stand at the start or after ";", and the value ends at the next ";":
        // "Provider=P;Data Source=C:\a.mdb;User=u" gives "C:\a.mdb".
        static const QRegularExpression re(QStringLiteral("(?:^|;)\\s*Data Source\\s*=\\s*([^;]*)"),
                                           QRegularExpression::CaseInsensitiveOption);
        const auto m = re.match(ado);
        if (m.hasMatch())
            stored = m.captured(1).trimmed();
    }
    if (stored.isEmpty())
        return {};
    return platform::localPathFromStored(stored, m_baseFolder);
}

QString TGIS_LayerDefinition::ToText() const
{
    QString out;
    for (const Line& l : m_lines) {
        out += l.raw;
        out += QStringLiteral("\r\n");
    }
    return out;
}

// Gives for example "[TatukGIS Layer]\nStorage=X\n.ttkls". The closing marker lets the result end
// like a definition file's name, and FromInline drops it again.
QString TGIS_LayerDefinition::ToInline() const
{
    QStringList parts;
    for (const Line& l : m_lines) {
        if (l.kind == Line::Kind::Empty)
            continue;
        QString raw = l.raw;
        raw.replace(QStringLiteral("\r\n"), kInlineBreak);
        raw.replace(u'\n', kInlineBreak);
        raw.replace(u'\r', kInlineBreak);
        parts << raw;
    }
    parts << kInlineMarker;
    return parts.join(kInlineBreak);
}

bool TGIS_LayerDefinition::Save(const QString& path, QString* error) const
{
    bool lossless = true;
    // Encoded in full before the file is touched, so a character without a CP932 form leaves the
    // old file unchanged.
    const QByteArray bytes = platform::encodeCp932(ToText(), &lossless);
    if (!lossless) {
        if (error)
            *error = QStringLiteral("レイヤー定義ファイルに書けない文字が含まれています: %1").arg(path);
        return false;
    }
    QString why;
    if (!platform::saveFileBytes(path, bytes, &why)) {
        if (error)
            *error = QStringLiteral("レイヤー定義ファイルを書き込めませんでした: %1\n%2").arg(path, why);
        return false;
    }
    return true;
}
