/*
 * Turns point-tag bytes into records in two steps: PtgParser finds the lines in bytes that come in
 * blocks, and parsePtgLine cuts and converts one line. A caller feeds a block, calls next until it
 * gives nothing, and repeats; after finish it must call next again, or an unterminated last line
 * stays in the buffer. The first bad row sets m_issue, and feed and next then do nothing more.
 * parsePtg and identifyPtg run the same parser over bytes already in memory.
 */
#include "data/formats/PtgFormat.h"

#include "platform/TextCodec.h"

#include <algorithm>
#include <charconv>
#include <cmath>

using exchange::FieldDef;
using exchange::FieldKind;
using exchange::FormatIssue;

namespace ptg {

namespace {

// Most fields are plain ASCII (numbers, codes): no converter needed for them.
QString decodeField(QByteArrayView bytes, bool utf8)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return utf8 ? QString::fromUtf8(bytes) : platform::decodeCp932(bytes);
    return QString::fromLatin1(bytes);
}

// The common case of a coordinate: plain ASCII digits read straight from the
// bytes. Anything this does not take goes the general way (exchange::parseReal),
// which decides what is a number.
std::optional<double> fastReal(QByteArrayView bytes)
{
    const char* b = bytes.data();
    const char* e = b + bytes.size();
    while (b < e && static_cast<unsigned char>(*b) <= 0x20)
        ++b;
    while (e > b && static_cast<unsigned char>(e[-1]) <= 0x20)
        --e;
    // std::from_chars takes no leading plus, so one is skipped: "+12.5" is read as 12.5. In "+-5"
    // the plus stays, and the character check below turns the field away.
    if (b < e && *b == '+' && e - b > 1 && b[1] != '-' && b[1] != '+')
        ++b;
    // from_chars would also accept "inf" and "nan"; their letters end the fast way here. So does
    // the inner plus of "1e+5", which goes to parseReal.
    for (const char* p = b; p < e; ++p) {
        const char c = *p;
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E'))
            return std::nullopt;
    }
    double v = 0.0;
    const auto [end, ec] = std::from_chars(b, e, v);
    // The number must use up the whole field: "1.5.2" stops after 1.5 and is refused.
    if (b == e || ec != std::errc() || end != e || !std::isfinite(v))
        return std::nullopt;
    return v;
}

bool isLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

} // namespace

std::optional<PtgRecord> parsePtgLine(QByteArrayView line, bool utf8, int lineNumber, FormatIssue* issue)
{
    if (line.size() > PtgMaxLineBytes) {
        if (issue)
            *issue = {TGIS_IssueSeverity::Fatal, lineNumber, 0, QStringLiteral("PTG"),
                      QStringLiteral("行が長すぎます（%1 バイトを超えています）").arg(PtgMaxLineBytes)};
        return std::nullopt;
    }
    // Fields 1 to 5 only; what follows the fifth is not read. A "," never occurs
    // inside a CP932 or UTF-8 character, so the bytes are cut before decoding.
    QByteArrayView fields[5];
    int count = 0;
    qsizetype start = 0;
    const char* const data = line.data();
    for (qsizetype i = 0; i < line.size() && count < 5; ++i) {
        if (data[i] == ',') {
            fields[count++] = line.sliced(start, i - start);
            start = i + 1;
        }
    }
    // The text after the last comma is a field too: "1,2,3" has two commas, so count goes from 2
    // to 3.
    if (count < 5)
        fields[count++] = line.sliced(start);

    PtgRecord r;
    r.line = lineNumber;
    double* const coords[] = {&r.x, &r.y, &r.z};
    static const char* const names[] = {"X", "Y", "Z"};
    for (int n = 0; n < 3; ++n) {
        if (n < count) {
            if (const std::optional<double> v = fastReal(fields[n])) {
                *coords[n] = *v;
                continue;
            }
        }
        // A missing field becomes empty text, so a short row gets the same message as a blank
        // coordinate.
        const QString text = n < count ? decodeField(fields[n], utf8) : QString();
        const auto v = exchange::parseReal(text);
        if (!v) {
            if (issue) {
                const QString name = QString::fromLatin1(names[n]);
                *issue = {TGIS_IssueSeverity::Fatal, lineNumber, n + 1, QStringLiteral("PTG"),
                          text.trimmed().isEmpty()
                              ? QStringLiteral("%1がありません").arg(name)
                              : QStringLiteral("%1の「%2」は数値ではありません").arg(name, text.left(40))};
            }
            return std::nullopt;
        }
        *coords[n] = *v;
    }
    if (count > 3)
        r.tag = decodeField(fields[3], utf8);
    if (count > 4)
        r.memo = decodeField(fields[4], utf8);
    return r;
}

void PtgParser::feed(QByteArrayView bytes)
{
    if (m_issue || m_finished)
        return;
    // Only the unfinished line is kept.
    if (m_pos > 0) {
        // Records already returned hold decoded strings, not views into m_buffer, so they outlive
        // the bytes dropped here.
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    m_buffer.append(bytes);
}

void PtgParser::finish()
{
    m_finished = true;
}

std::optional<PtgRecord> PtgParser::next()
{
    while (!m_issue) {
        if (!m_startSeen) {
            // The byte-order mark is three bytes long, so a shorter first block waits for more
            // unless the input has ended.
            if (m_buffer.size() < 3 && !m_finished)
                return std::nullopt;
            m_utf8 = platform::hasUtf8Bom(m_buffer);
            m_pos = m_utf8 ? 3 : 0;
            m_startSeen = true;
        }
        const qsizetype n = m_buffer.size();
        if (m_pos >= n)
            return std::nullopt;
        const char* const data = m_buffer.constData();
        // The search never looks further than one line may reach.
        const qsizetype limit = std::min(n, m_pos + PtgMaxLineBytes + 1);
        qsizetype end = m_pos;
        while (end < limit && !isLineBreak(data[end]))
            ++end;
        qsizetype next = end;
        if (end == limit) {
            // A line of exactly PtgMaxLineBytes still has its break within the limit, so only a
            // longer one gets here. parsePtgLine is called just to fill the issue, with m_line + 1
            // because this line is not counted yet.
            if (end - m_pos > PtgMaxLineBytes) {
                FormatIssue issue;
                parsePtgLine(QByteArrayView(m_buffer).sliced(m_pos, end - m_pos), m_utf8, m_line + 1, &issue);
                m_issue = issue;
                m_buffer.clear();
                m_pos = 0;
                return std::nullopt;
            }
            if (!m_finished)
                return std::nullopt; // the line goes on in the next bytes
        } else {
            // A CR at the end of the bytes so far may be the first half of a CR LF.
            if (data[end] == '\r' && end + 1 == n && !m_finished)
                return std::nullopt;
            next = end + 1;
            // CR LF must go as one break: a leftover LF would be read as an empty line, a bad row
            // that stops the read.
            if (data[end] == '\r' && next < n && data[next] == '\n')
                ++next;
        }
        const QByteArrayView line = QByteArrayView(m_buffer).sliced(m_pos, end - m_pos);
        m_pos = next;
        // Comment lines count too, so an issue names the line as numbered in the file.
        ++m_line;
        if (line.startsWith('#'))
            continue;
        FormatIssue issue;
        std::optional<PtgRecord> r = parsePtgLine(line, m_utf8, m_line, &issue);
        if (!r) {
            m_issue = issue;
            return std::nullopt;
        }
        return r;
    }
    return std::nullopt;
}

PtgParseResult parsePtg(QByteArrayView bytes)
{
    PtgParseResult result;
    PtgParser parser;
    parser.feed(bytes);
    parser.finish();
    while (std::optional<PtgRecord> r = parser.next())
        result.records.append(std::move(*r));
    if (parser.issue())
        result.issues.append(*parser.issue());
    return result;
}

bool identifyPtg(QByteArrayView head)
{
    PtgParser parser;
    parser.feed(head.first(std::min<qsizetype>(head.size(), 4096)));
    // Ending the input lets a head without a line break, or one cut in mid-row, still be tried as
    // a row.
    parser.finish();
    return parser.next().has_value();
}

QString ptgLayerName(const QString& path)
{
    return exchange::baseNameUpToFirstDot(path);
}

QList<FieldDef> ptgLayerFields()
{
    // PtgLayerBuilder pairs these with a record's values by position, so the order and number must
    // match its values array and kFields.
    return {{QStringLiteral("X"), FieldKind::Float, 10, 4},
            {QStringLiteral("Y"), FieldKind::Float, 10, 4},
            {QStringLiteral("Z"), FieldKind::Float, 10, 4},
            {QStringLiteral("TAG"), FieldKind::String, 255, 0},
            {QStringLiteral("MEMO"), FieldKind::String, 255, 0}};
}

} // namespace ptg
