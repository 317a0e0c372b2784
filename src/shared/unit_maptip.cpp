/*
 * Keeps a global list of per-layer templates and fills them with field values. GetMapTipText picks
 * an entry by layer name, unifies the brackets and passes the text to a scanner that fetches
 * values through a callback, so the scanner is not tied to shapes. Loading appends and the search
 * runs from the end, so entries loaded later win over earlier ones.
 */
#include "shared/unit_maptip.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "platform/TextCodec.h"
#include "shared/core/vrlib.h"

#include <QFile>

QList<TMapTipEntry> MapTipList;

int LoadMapTipTemplates(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QString text = platform::decodeFileText(file.readAll());
    QStringList lines = text.split(QLatin1Char('\n'));
    // A final line break ends the last line; it does not start another.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // "roads@[NAME]@x" gives the layer "roads" and the template "[NAME]". A blank line inside
        // the file also adds an entry and counts.
        MapTipList.append({GetToken(QLatin1Char('@'), line, 1), GetToken(QLatin1Char('@'), line, 2)});
    }
    return int(lines.size());
}

void FreeMapTipTemplates()
{
    MapTipList.clear();
}

namespace {

// Literal template text: backslash-n becomes a carriage return.
void appendLiteral(QString& out, QStringView text)
{
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(u"\\n", from);
        if (at < 0) {
            out += text.mid(from);
            return;
        }
        out += text.mid(from, at - from);
        out += QChar(13);
        from = at + 2;
    }
}

} // namespace

QString FillTemplateFields(const std::function<QString(const QString& field)>& value, const QString& templ)
{
    QString out;
    qsizetype pos = 0;
    while (pos < templ.size()) {
        const qsizetype open = templ.indexOf(QLatin1Char('['), pos);
        const qsizetype close = open < 0 ? -1 : templ.indexOf(QLatin1Char(']'), open + 1);
        // An unclosed "[" makes all the remaining text literal: with X = 5, "A[X]B[C" gives
        // "A5B[C".
        if (open < 0 || close < 0) {
            appendLiteral(out, QStringView(templ).mid(pos));
            break;
        }
        appendLiteral(out, QStringView(templ).mid(pos, open - pos));
        // The value bypasses appendLiteral, so a backslash-n inside field data stays as it is.
        out += value(templ.mid(open + 1, close - open - 1));
        pos = close + 1;
    }
    return out;
}

QString FillTemplateFields(const TGIS_Shape& shape, const QString& templ)
{
    return FillTemplateFields([&](const QString& field) { return shape.GetFieldAsText(field); }, templ);
}

QString GetMapTipText(const TGIS_Shape& shape)
{
    const TGIS_LayerVector* layer = shape.Layer();
    if (!layer)
        return {};
    const QString name = layer->Name();
    // Only the last matching entry's text is kept, so only that one is filled.
    for (qsizetype i = MapTipList.size() - 1; i >= 0; --i) {
        const TMapTipEntry& entry = MapTipList.at(i);
        if (entry.LayerName.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // Works on a copy, so the stored template keeps its braces.
        QString templ = entry.Template;
        templ.replace(QLatin1Char('{'), QLatin1Char('[')).replace(QLatin1Char('}'), QLatin1Char(']'));
        return FillTemplateFields(shape, templ);
    }
    return {};
}
