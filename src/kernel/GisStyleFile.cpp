/*
 * Turns a layer's parameter list into INI-style text and back, and reads an XML form as well.
 * Loading goes from file to bytes to decoded text, where the first visible character picks the XML
 * or the INI parser. Both parsers fill a list of their own and assign it to the caller's only at
 * the end, so a failure changes nothing there, though warnings gathered before it remain. Settings
 * pass in and out as pairs of key and text, so the parameter classes decide which keys exist and
 * which values can be read.
 */
#include "kernel/GisStyleFile.h"

#include "kernel/GisParams.h"
#include "platform/TextCodec.h"
#include "platform/SaveFile.h"

#include <QFile>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <map>

namespace {

constexpr const char* kHeader = "TTKStyle";
constexpr int kVersion = 1;
// A file of more sections than this is not a style file of ours.
constexpr int kMaxSections = 10000;

// Keeps a value on one line of the file. The backslash has to be doubled too: the text C:\new is
// written as C:\\new, since unescape would otherwise read its \n as a line break.
QString escape(const QString& v)
{
    QString out;
    out.reserve(v.size());
    for (QChar c : v) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Undoes escape in one pass from left to right. Each pair is consumed whole, so \\n gives a
// backslash and the letter n, not a line break. A single backslash at the very end has no partner
// and is kept.
QString unescape(const QString& v)
{
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] != u'\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        const QChar n = v[++i];
        if (n == u'n')
            out += u'\n';
        else if (n == u'r')
            out += u'\r';
        else if (n == u't')
            out += u'\t';
        else
            out += n; // "\\" and any other escaped character stand for themselves
    }
    return out;
}

QString decode(QByteArrayView bytes)
{
    if (platform::hasUtf8Bom(bytes))
        return platform::decodeFileText(bytes);
    // Stateless makes a sequence cut off at the end of the bytes count as an error instead of
    // being held for a next call. The decoding happens on conversion to QString, so hasError() has
    // to be asked after that line.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return platform::decodeCp932(bytes);
}

// Walks the XML as a stream and builds each key from the names of the open elements:
// <Area><Pattern>Solid</Pattern></Area> sets "Area.Pattern" to "Solid". Elements outside a section
// are passed over, and a Section element inside another one counts as an ordinary part of the key.
bool parseXml(const QString& text, TGIS_ParamsList& out, QString* error, QStringList* warnings)
{
    QXmlStreamReader xml(text);
    TGIS_ParamsList list;
    int sections = 0;
    QStringList path; // element names below <Section>
    bool inSection = false;
    QString pending;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString name = xml.name().toString();
            if (!inSection && name.compare(QLatin1String("Section"), Qt::CaseInsensitive) == 0) {
                if (++sections > kMaxSections)
                    break;
                // The first section goes into the one a new list is relied on to hold already, so
                // only later ones are added. The assignment makes each added section start from
                // defaults, whatever Add() put there.
                if (sections > 1)
                    list.Add() = TGIS_ParamsSectionVector();
                inSection = true;
                path.clear();
                continue;
            }
            if (inSection) {
                path << name;
                // Drops the text a parent had before this child, so that it cannot run into the
                // child's value.
                pending.clear();
            }
        } else if (xml.isCharacters() && inSection && !path.isEmpty()) {
            pending += xml.text();
        } else if (xml.isEndElement()) {
            if (!inSection)
                continue;
            // No element is open below the section, so this end tag is the section's own.
            if (path.isEmpty()) {
                inSection = false; // </Section>
                continue;
            }
            const QString key = path.join(u'.');
            const QString value = pending.trimmed();
            path.removeLast();
            // Container elements (Marker, Area, ...) end without a value of their own.
            if (!value.isEmpty() && !list.Current().SetAsText(key, value) && warnings)
                *warnings << QStringLiteral("スタイルの項目「%1」の値「%2」を読めません").arg(key, value);
            pending.clear();
        }
    }
    if (xml.hasError() || sections > kMaxSections) {
        if (error)
            *error = QStringLiteral("スタイルファイルを読めません（%1 行目）：%2")
                         .arg(xml.lineNumber())
                         .arg(xml.hasError() ? xml.errorString() : QStringLiteral("セクションが多すぎます"));
        return false;
    }
    if (sections == 0) {
        if (error)
            *error = QStringLiteral("スタイルファイルにセクションがありません");
        return false;
    }
    list.SetSelected(0);
    out = list;
    return true;
}

// Works in two passes: the lines are first gathered by section number, then applied to a list.
// That lets sections stand in any order in the file. A malformed line fails the whole file, even
// under a heading that is not used, while an unknown heading only gives a warning.
bool parseIni(const QString& text, TGIS_ParamsList& out, QString* error, QStringList* warnings, QString* layerCaption)
{
    struct Group {
        std::vector<std::pair<QString, QString>> values;
    };
    std::map<int, Group> sections;
    QString current;
    int currentSection = -1;
    bool sawHeader = false;
    int selected = 0;
    QString caption;
    int lineNo = 0;
    const QStringList lines = text.split(u'\n');
    for (QString line : lines) {
        ++lineNo;
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(u';') || t.startsWith(u'#'))
            continue;
        if (t.startsWith(u'[')) {
            if (!t.endsWith(u']')) {
                if (error)
                    *error = QStringLiteral("スタイルファイルを読めません（%1 行目）：セクション名の ] がありません").arg(lineNo);
                return false;
            }
            current = t.mid(1, t.size() - 2).trimmed();
            currentSection = -1;
            if (current.compare(QLatin1String(kHeader), Qt::CaseInsensitive) == 0) {
                sawHeader = true;
            } else if (current.startsWith(QLatin1String("Section"), Qt::CaseInsensitive)) {
                bool ok = false;
                const int n = current.mid(7).toInt(&ok);
                if (ok && n >= 1 && n <= kMaxSections)
                    currentSection = n;
                else if (warnings)
                    *warnings << QStringLiteral("スタイルファイルの [%1] は使われません").arg(current);
            } else if (warnings) {
                *warnings << QStringLiteral("スタイルファイルの [%1] は使われません").arg(current);
            }
            continue;
        }
        // The untrimmed line is split here, so spaces around a value survive. Only the first =
        // divides, and a value may hold more of them.
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) {
            if (error)
                *error = QStringLiteral("スタイルファイルを読めません（%1 行目）：= がありません").arg(lineNo);
            return false;
        }
        const QString key = line.left(eq).trimmed();
        const QString value = unescape(line.mid(eq + 1));
        // Other header keys, Version and Sections among them, are passed over. A Selected that is
        // not a number gives 0.
        if (current.compare(QLatin1String(kHeader), Qt::CaseInsensitive) == 0) {
            if (key.compare(QLatin1String("Selected"), Qt::CaseInsensitive) == 0)
                selected = value.trimmed().toInt();
            else if (key.compare(QLatin1String("Caption"), Qt::CaseInsensitive) == 0)
                caption = value;
            continue;
        }
        // The entry is made by its first key line, so a heading without keys adds no section. Two
        // headings with the same number share one entry.
        if (currentSection > 0)
            sections[currentSection].values.emplace_back(key, value);
    }
    if (!sawHeader) {
        if (error)
            *error = QStringLiteral("スタイルファイルではありません（[%1] がありません）").arg(QLatin1String(kHeader));
        return false;
    }
    TGIS_ParamsList list;
    bool first = true;
    // The map runs in ascending number and gaps close up: Section5 and Section2 alone become items
    // 1 and 0.
    for (const auto& [n, group] : sections) {
        TGIS_ParamsSectionVector& s = first ? list.Current() : (list.Add() = TGIS_ParamsSectionVector());
        first = false;
        for (const auto& [key, value] : group.values)
            if (!s.SetAsText(key, value) && warnings)
                *warnings << QStringLiteral("スタイルの項目「%1」の値「%2」を読めません").arg(key, value);
    }
    // Keeps the index inside the list: with three sections, 7 becomes 2 and -1 becomes 0. The
    // clamp needs a count of at least 1.
    list.SetSelected(std::clamp(selected, 0, list.Count() - 1));
    out = list;
    if (layerCaption)
        *layerCaption = caption;
    return true;
}

} // namespace

// Writes every key of every section, defaults included, so the file does not depend on what the
// defaults are when it is read.
QByteArray GisFormatStyle(const TGIS_ParamsList& params, const QString& layerCaption)
{
    const TGIS_ParamsSectionVector defaults;
    QString text;
    text += QStringLiteral("; brevant layer style\r\n[%1]\r\nVersion=%2\r\nSections=%3\r\nSelected=%4\r\n")
                .arg(QLatin1String(kHeader))
                .arg(kVersion)
                .arg(params.Count())
                .arg(params.Selected());
    // The caption is appended rather than passed through arg(), so a %1 inside it stays plain
    // text.
    if (!layerCaption.isEmpty())
        text += QStringLiteral("Caption=") + escape(layerCaption) + QStringLiteral("\r\n");
    for (int i = 0; i < params.Count(); ++i) {
        const TGIS_ParamsSectionVector& s = params.Items(i);
        // Numbers start at 1 in the file, while Items() and Selected count from 0.
        text += QStringLiteral("\r\n[Section%1]\r\n").arg(i + 1);
        for (const QString& key : TGIS_ParamsSectionVector::Keys())
            text += key + u'=' + escape(s.GetAsText(key)) + QStringLiteral("\r\n");
    }
    return text.toUtf8();
}

bool GisParseStyle(QByteArrayView bytes, TGIS_ParamsList& params, QString* error, QStringList* warnings,
                   QString* layerCaption)
{
    // Cleared before the form is known: the XML parser never sets a caption, and a failed parse
    // must not leave an old one.
    if (layerCaption)
        layerCaption->clear();
    const QString text = decode(bytes);
    const QString head = text.trimmed();
    // The trimmed copy serves only for this test. The parsers get the full text, so line numbers
    // in their messages count from the top of the file.
    if (head.startsWith(u'<'))
        return parseXml(text, params, error, warnings);
    return parseIni(text, params, error, warnings, layerCaption);
}

bool GisReadStyleFile(const QString& path, TGIS_ParamsList& params, QString* error, QStringList* warnings,
                      QString* layerCaption)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("スタイルファイルを開けません：%1").arg(path);
        return false;
    }
    // Style files are a few kilobytes; anything huge is not one.
    if (f.size() > 64 * 1024 * 1024) {
        if (error)
            *error = QStringLiteral("スタイルファイルが大きすぎます：%1").arg(path);
        return false;
    }
    return GisParseStyle(f.readAll(), params, error, warnings, layerCaption);
}

bool GisWriteStyleFile(const QString& path, const TGIS_ParamsList& params, QString* error, const QString& layerCaption)
{
    QString why;
    if (!platform::saveFileBytes(path, GisFormatStyle(params, layerCaption), &why)) {
        if (error)
            *error = QStringLiteral("スタイルファイルを書き込めません：%1\n%2").arg(path, why);
        return false;
    }
    return true;
}
