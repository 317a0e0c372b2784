#include "data/formats/PtgFormat.h"

using exchange::FieldDef;
using exchange::FieldKind;
using exchange::FormatIssue;
using exchange::IssueSeverity;

namespace ptg {

std::optional<PtgRecord> parsePtgRow(QStringView line, int lineNumber, FormatIssue* issue)
{
    const QStringList f = exchange::splitFields(line, u',');
    PtgRecord r;
    r.line = lineNumber;
    double* const coords[] = {&r.x, &r.y, &r.z};
    static const char* const names[] = {"X", "Y", "Z"};
    for (int n = 1; n <= 3; ++n) {
        const QString text = exchange::fieldAt(f, n);
        const auto v = exchange::parseReal(text);
        if (!v) {
            if (issue) {
                const QString name = QString::fromLatin1(names[n - 1]);
                *issue = {IssueSeverity::Fatal, lineNumber, n, QStringLiteral("PTG"),
                          text.trimmed().isEmpty()
                              ? QStringLiteral("%1がありません").arg(name)
                              : QStringLiteral("%1の「%2」は数値ではありません").arg(name, text.left(40))};
            }
            return std::nullopt;
        }
        *coords[n - 1] = *v;
    }
    r.tag = exchange::fieldAt(f, 4);
    r.memo = exchange::fieldAt(f, 5);
    return r;
}

PtgParseResult parsePtg(QByteArrayView bytes)
{
    PtgParseResult result;
    const QStringList lines = exchange::decodeFileLines(bytes);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (line.startsWith(u'#'))
            continue;
        FormatIssue issue;
        auto r = parsePtgRow(line, int(i + 1), &issue);
        if (!r) {
            result.issues.append(issue);
            break;
        }
        result.records.append(std::move(*r));
    }
    return result;
}

bool identifyPtg(QByteArrayView head)
{
    // The last line of a cut-off head may be incomplete; only whole lines count.
    const QStringList lines = exchange::decodeFileLines(head.first(std::min<qsizetype>(head.size(), 4096)));
    for (const QString& line : lines) {
        if (line.startsWith(u'#'))
            continue;
        return parsePtgRow(line, 1).has_value();
    }
    return false;
}

QString ptgLayerName(const QString& path)
{
    return exchange::baseNameUpToFirstDot(path);
}

QList<FieldDef> ptgLayerFields()
{
    return {{QStringLiteral("X"), FieldKind::Float, 10, 4},
            {QStringLiteral("Y"), FieldKind::Float, 10, 4},
            {QStringLiteral("Z"), FieldKind::Float, 10, 4},
            {QStringLiteral("TAG"), FieldKind::String, 255, 0},
            {QStringLiteral("MEMO"), FieldKind::String, 255, 0}};
}

} // namespace ptg
