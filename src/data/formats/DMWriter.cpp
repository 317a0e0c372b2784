#include "data/formats/DMWriter.h"

#include "data/formats/DMBuilder.h"
#include "data/formats/DMFormat.h"
#include "kernel/GisStorage.h"
#include "platform/TextCodec.h"
#include "platform/SaveFile.h"
#include "shared/core/jis2sjis.h"
#include "shared/vrmath.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace dm {

long long DMCoordinateToInteger(double origin, double value, double scale)
{
    if (scale == 500 || scale == 1000) {
        const double d = (value - origin) * 1000.0;
        // One decimal first (half away from zero), so binary noise never drops a unit.
        return (long long)std::floor(std::round(d * 10.0) / 10.0);
    }
    if (scale == 2500 || scale == 5000)
        return std::llround(value * 100.0) - std::llround(origin * 100.0);
    return (long long)std::floor(double(std::llround(value * 10.0) - std::llround(origin * 10.0)) / 10.0);
}

long long DMAnnotationAngle(double rotation, bool vertical)
{
    // Wrapped first, so any angle comes into the columns.
    double a = std::fmod(vertical ? rotation - 90.0 : rotation, 360.0);
    if (a < 0)
        a += 360.0;
    long long angle = (long long)std::floor(a);
    if (angle >= 360)
        angle -= 360;
    if (angle > 180)
        angle -= 360;
    return angle;
}

QByteArray ReplaceColumns(const QByteArray& line, int first, int last, QByteArrayView value, bool right)
{
    QByteArray out = line;
    if (out.size() < last)
        out.append(QByteArray(last - out.size(), ' '));
    const int width = last - first + 1;
    QByteArray field(value.data(), value.size());
    if (field.size() < width) {
        const QByteArray pad(width - field.size(), ' ');
        field = right ? pad + field : field + pad;
    }
    out.replace(first - 1, width, field);
    return out;
}

namespace {

const QString kWaitTitle = QStringLiteral("しばらくお待ちください");

bool hasDoubleByte(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80 && !(u >= 0xFF61 && u <= 0xFF9F))
            return true;
    }
    return false;
}

bool isAsciiText(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

bool isJisX0208Row(uchar j1) { return (j1 >= 0x21 && j1 <= 0x28) || (j1 >= 0x30 && j1 <= 0x74); }

// The JIS X 0208 pair of one character (a surrogate pair counts as one), or an
// empty array: what CP932 adds to JIS X 0208 (the NEC row 13, the IBM rows) and
// what it lacks have no pair in a 7-bit file.
QByteArray jisPair(QStringView ch)
{
    bool lossless = true;
    const QByteArray s = platform::encodeCp932(ch.toString(), &lossless);
    if (!lossless || s.size() != 2)
        return {};
    const QByteArray j = SjisToJisChar(uchar(s[0]), uchar(s[1]));
    const uchar j1 = uchar(j[0]), j2 = uchar(j[1]);
    if (!isJisX0208Row(j1) || j2 < 0x21 || j2 > 0x7E)
        return {};
    return j;
}

// 〓, the mark that stands in for a character the old layout cannot hold.
constexpr char kPlaceholderPair[] = "\x22\x2E";

// Half-width kana have no JIS X 0208 code: the full-width ones do, a voiced
// mark after its kana making one character with it (ｶﾞ is ガ).
QString foldHalfWidthKana(const QString& text)
{
    const auto isHalfKana = [](QChar c) { return c.unicode() >= 0xFF61 && c.unicode() <= 0xFF9F; };
    if (std::none_of(text.begin(), text.end(), isHalfKana))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        qsizetype j = i;
        while (j < text.size() && isHalfKana(text[j]))
            ++j;
        if (j == i) {
            out += text[i++];
            continue;
        }
        QString run = text.mid(i, j - i).normalized(QString::NormalizationForm_KC);
        run.replace(QChar(0x3099), QChar(0x309B)); // a voiced mark without its kana
        run.replace(QChar(0x309A), QChar(0x309C));
        out += run;
        i = j;
    }
    return out;
}

// A text as 7-bit bytes: ASCII as it stands (or, with foldAscii, as its
// full-width form, so every character of the text is one pair), every other
// character its JIS pair, half-width kana the full-width ones'; a character
// without a pair becomes one 〓 in its place, counted in placeholders.
QByteArray jisCodesOf(const QString& original, bool foldAscii, int& placeholders)
{
    const QString text = foldHalfWidthKana(original);
    QByteArray out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        qsizetype len = 1;
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            len = 2;
        QByteArray pair;
        if (u < 0x80) {
            if (!foldAscii) {
                out += char(u);
                continue;
            }
            pair = jisPair(u == ' ' ? QStringLiteral("\u3000") : QString(QChar(char16_t(u - 0x21 + 0xFF01))));
        } else {
            pair = jisPair(QStringView(text).sliced(i, len));
        }
        if (pair.isEmpty()) {
            ++placeholders;
            pair = kPlaceholderPair;
        }
        out += pair;
        i += len - 1;
    }
    return out;
}

} // namespace

QByteArray DMOldLayoutText(const QString& text, bool* doubleByte, int* placeholders)
{
    // Any character beyond ASCII makes the whole text pairs: a reader tells
    // one-byte from pair text by the record, not character by character.
    const bool db = !isAsciiText(text);
    if (doubleByte)
        *doubleByte = db;
    if (!db)
        return text.toLatin1();
    int missing = 0;
    QByteArray out = jisCodesOf(text, true, missing);
    if (placeholders)
        *placeholders += missing;
    return out;
}

QByteArray DMSevenBitText(const QString& text, int* placeholders)
{
    int missing = 0;
    QByteArray out = jisCodesOf(text, false, missing);
    if (placeholders)
        *placeholders += missing;
    return out;
}

namespace {

QByteArray sevenBitLine(const QByteArray& cp932, int& placeholders)
{
    for (const char c : cp932)
        if (uchar(c) >= 0x80)
            return DMSevenBitText(platform::decodeCp932(cp932), &placeholders);
    return cp932;
}

QByteArray num(long long v)
{
    return QByteArray::number(v);
}

int intOf(const QString& text)
{
    return cnv::CodeInteger(text);
}

// A size from the map to the sheet (annotation size and spacing), rounded down
// after six decimals so 7.5 x 10 / 2.5 stays 30.
long long sheetSize(double value, double scale)
{
    const double divisor = scale / 1000.0;
    if (divisor == 0.0)
        return 0;
    return (long long)std::floor(std::round(value * 10.0 / divisor * 1e6) / 1e6);
}

struct Counts {
    int elements = 0, e1 = 0, e2 = 0, e5 = 0, e6 = 0, e7 = 0;
};

// Whether the lines hold the run, in its order and one after another (an empty run: yes).
template <class Lines>
bool containsRun(const Lines& lines, const QList<QByteArray>& run)
{
    if (run.isEmpty())
        return true;
    for (qsizetype i = 0; i + run.size() <= qsizetype(lines.size()); ++i)
        if (std::equal(run.begin(), run.end(), lines.begin() + i))
            return true;
    return false;
}

struct Point3 {
    long long n = 0, e = 0, h = 0;
};

class DMFileWriter {
public:
    DMFileWriter(const cnv::TExportWork& work, bool extended, const cnv::TCvhList& cvh,
                 TGIS_FileWriteProgress* progress)
        : m_work(work), m_extended(extended), m_cvh(cvh), m_progress(progress)
    {
        m_x0 = cnv::HeaderNumberByCode(cvh, 100);
        m_y0 = cnv::HeaderNumberByCode(cvh, 101);
        m_scale = cnv::HeaderNumberByCode(cvh, 102);
        m_c105 = intOf(cnv::GetHeaderValueByCode(cvh, 105));
        m_scaleClass = DMScaleClass(m_scale);
        for (int c = 100; c <= 111; ++c) {
            m_codeBytes[size_t(c - 100)] = platform::encodeCp932(code(c));
            m_codeInts[size_t(c - 100)] = intOf(code(c));
        }
    }

    DMWriteResult run(QByteArrayView headerTemplate);

private:
    QString code(int c) const { return cnv::GetHeaderValueByCode(m_cvh, c); }
    QByteArray codeBytes(int c) const
    {
        return c >= 100 && c <= 111 ? m_codeBytes[size_t(c - 100)] : platform::encodeCp932(code(c));
    }
    int codeInt(int c) const { return c >= 100 && c <= 111 ? m_codeInts[size_t(c - 100)] : intOf(code(c)); }
    QByteArray textBytes(const QString& t) const
    {
        return m_extended ? platform::encodeCp932(t) : DMOldLayoutText(t, nullptr, &m_placeholders);
    }

    void walk();
    void writeShapeElement(size_t k, const char* kind);
    void writeSymbol(size_t& k, bool directed);
    void writeText(size_t& k);
    QByteArray formatElement(const QByteArray& kind, const cnv::TExportRecord& r, int figureSub, int dataKind,
                             int textClass, int breakFlag, int dataCount, int recordCount, long long repN,
                             long long repE, long long height) const;
    QByteArray formatLayerHeader(const QString& layerCode, const Counts* c) const;
    std::vector<QByteArray> coordinateLines(const std::vector<Point3>& pts, bool threeD) const;
    std::vector<QByteArray> annotationRecords(const cnv::TExportRecord& r, const QByteArray& text, bool pairs,
                                              long long angle, long long size, long long spacing) const;
    bool threeD(const cnv::TExportRecord& r);
    // An element value the table takes from a field, or the writer's own.
    QString value(const cnv::TExportRecord& r, cnv::DMValue v) const { return m_work.dmValue(r, v).trimmed(); }
    int valueInt(const cnv::TExportRecord& r, cnv::DMValue v, int own) const
    {
        const QString t = value(r, v);
        return t.isEmpty() ? own : cnv::CodeInteger(t, own);
    }
    int figureSub(const cnv::TExportRecord& r) const { return valueInt(r, cnv::DMValue::FigureCode, subCode(r)); }
    long long charSize(const cnv::TExportRecord& r) const;
    long long charSpacing(const cnv::TExportRecord& r) const;
    bool sameVerticalElement(const cnv::TExportRecord& first, const cnv::TExportRecord& next) const;
    // Adds the element's lines when none is over-wide; false (and listed) otherwise.
    bool commit(const cnv::TExportRecord& r, const QByteArray& kind, std::vector<QByteArray> lines);
    Point3 point(double x, double y, double z) const
    {
        return {DMCoordinateToInteger(m_y0, y, m_scale), DMCoordinateToInteger(m_x0, x, m_scale),
                DMCoordinateToInteger(0.0, z, m_scale)};
    }
    int rowIndex(const cnv::TExportRecord& r) const { return m_work.shapes[size_t(r.shape)].row; }
    // The shape's code set; a work list made without them takes its row's.
    int codesIndex(const cnv::TExportRecord& r) const
    {
        const cnv::TExportShape& s = m_work.shapes[size_t(r.shape)];
        return s.codes >= 0 ? s.codes : int(m_work.codes.size()) + s.row;
    }
    const cnv::TExportCodes& codesOf(const cnv::TExportRecord& r) const { return m_codes[size_t(codesIndex(r))]; }
    int subCode(const cnv::TExportRecord& r) const { return m_rowSub[size_t(rowIndex(r))]; }
    QString shapeName(const cnv::TExportRecord& r) const
    {
        const cnv::TExportShape& s = m_work.shapeOf(r);
        return m_work.layerNames.value(s.layer) + QStringLiteral(" UID ") + QString::number(s.uid);
    }
    void header(QByteArrayView headerTemplate, std::vector<QByteArray>& out) const;
    QByteArray keptRecord(const QString& text, bool sevenBit) const;

    const cnv::TExportWork& m_work;
    bool m_extended;
    const cnv::TCvhList& m_cvh;
    TGIS_FileWriteProgress* m_progress;
    double m_x0 = 0, m_y0 = 0, m_scale = 0;
    int m_c105 = 0;
    int m_scaleClass = 9;

    std::vector<quint32> m_order; // record positions (a list holds fewer than 2^31: its rows are numbered in int)
    // The body as it is written; layer headers are patched in at their offsets.
    QByteArray m_body;
    int m_bodyLines = 0;
    std::array<QByteArray, 12> m_codeBytes;
    std::array<int, 12> m_codeInts{};
    // Per code set of the work list: the five codes as the file's bytes (sorting and records).
    std::vector<std::array<QByteArray, 5>> m_keys;
    std::vector<cnv::TExportCodes> m_codes; // the work list's, then one per table row
    // Per table row: figure class, dimension and figure sub-code, read once.
    std::vector<int> m_rowClass, m_rowDim, m_rowSub;
    // Per table row: the element values it takes from the shapes, one bit each (cnv::DMValue).
    std::vector<unsigned> m_rowNamed;
    // Layer headers are filled in after the walk, when their counts are known.
    struct LayerHeaderPlace {
        size_t offset = 0;
        QString layerCode;
        qsizetype keptBytes = 0;    // the group's kept records written after it
        QList<QByteArray> kept;
    };
    std::vector<LayerHeaderPlace> m_layerHeaders;
    // The kept records of the sheets' layer groups by layer code (file order),
    // and those that lost their group: no layer header of their code was written.
    QList<std::pair<int, QList<QByteArray>>> m_groupRecords;
    QSet<int> m_groupsWritten;
    QList<QByteArray> m_looseRecords;
    // The sheets' own layer headers by layer code (the first sheet's), whose
    // dates and code (columns 70-83) the layer headers keep.
    QHash<int, QByteArray> m_sourceLayerHeaders;
    void collectGroupRecords();
    QList<QByteArray> groupRecordsOf(int layerCode);
    QHash<QString, Counts> m_counts;
    QString m_layerCode;
    int m_elementNumber = 0;
    int m_block = 1;
    int m_elements = 0;
    QStringList m_problems;
    QStringList m_pointLayersAsLines;
    QSet<int> m_badDimensions;
    static constexpr int MaxListedOverWide = 50;
    int m_overWide = 0;
    // Characters of old-layout texts that JIS X 0208 lacks, each written as 〓.
    mutable int m_placeholders = 0;
};

bool DMFileWriter::threeD(const cnv::TExportRecord& r)
{
    // A table that takes 実データ区分 from the shapes decides per element.
    const int own = valueInt(r, cnv::DMValue::DataClass, 0);
    if (own == 2 || own == 3)
        return own == 3;
    const int d = m_rowDim[size_t(rowIndex(r))];
    if (d != 2 && d != 3 && !m_badDimensions.contains(d)) {
        m_badDimensions.insert(d);
        m_problems << QStringLiteral("次元指定が変です") + QString::number(d);
    }
    return d == 3;
}

namespace {

// A record built field after field: a value wider than its columns is written
// whole and pushes the rest to the right, so an overflow shows as a long line.
class RecordLine {
public:
    RecordLine& text(int width, QByteArrayView v)
    {
        m_line.append(v.data(), v.size());
        pad(width - int(v.size()));
        return *this;
    }
    RecordLine& number(int width, long long v)
    {
        const QByteArray n = QByteArray::number(v);
        pad(width - int(n.size()));
        m_line += n;
        return *this;
    }
    RecordLine& right(int width, QByteArrayView v)
    {
        pad(width - int(v.size()));
        m_line.append(v.data(), v.size());
        return *this;
    }
    QByteArray take() { return std::move(m_line); }

private:
    void pad(int n)
    {
        if (n > 0)
            m_line.append(QByteArray(n, ' '));
    }
    QByteArray m_line;
};

} // namespace

QByteArray DMFileWriter::formatElement(const QByteArray& kind, const cnv::TExportRecord& r, int figureSubCode,
                                       int dataKind, int textClass, int breakFlag, int dataCount, int recordCount,
                                       long long repN, long long repE, long long height) const
{
    RecordLine l;
    const auto& keys = m_keys[size_t(codesIndex(r))];
    l.text(2, kind).text(2, keys[0]).text(2, keys[1]);
    if (m_extended)
        l.number(2, codeInt(110)).number(4, codeInt(111));
    else
        l.number(6, 0);
    l.number(4, valueInt(r, cnv::DMValue::ElementId, m_elementNumber)).number(2, 2).number(2, figureSubCode);
    l.number(1, dataKind);
    const QString accuracy = value(r, cnv::DMValue::Accuracy);
    if (accuracy.isEmpty())
        l.number(1, m_c105).number(1, m_scaleClass);
    else // one two-digit value, as readers take columns 22-23
        l.text(2, QByteArray::number(cnv::CodeInteger(accuracy)).rightJustified(2, '0'));
    l.number(1, textClass).number(2, 0).number(1, breakFlag);
    l.number(4, dataCount).number(4, recordCount).number(7, repN).number(7, repE).number(7, height);
    l.number(2, 0).text(7, "");
    // Dates the shapes carry (blank ones too) take the place of the sheet's codes.
    const unsigned rowNamed = m_rowNamed[size_t(rowIndex(r))];
    const auto named = [&](cnv::DMValue v) { return (rowNamed >> int(v)) & 1u; };
    const auto date = [&](cnv::DMValue v, const QByteArray& own) {
        if (!named(v))
            return own;
        QString t = m_work.dmValue(r, v);
        while (t.endsWith(u' '))
            t.chop(1);
        return textBytes(t);
    };
    if (m_extended)
        l.text(4, date(cnv::DMValue::Acquired, codeBytes(106))).text(4, date(cnv::DMValue::Updated, codeBytes(108)))
            .text(4, date(cnv::DMValue::Deleted, codeBytes(109))).text(6, "");
    else if (!named(cnv::DMValue::Acquired))
        l.number(4, codeInt(106)).text(4, date(cnv::DMValue::Updated, {})).text(4, date(cnv::DMValue::Deleted, {})).text(6, "");
    else
        l.text(4, date(cnv::DMValue::Acquired, {})).text(4, date(cnv::DMValue::Updated, {}))
            .text(4, date(cnv::DMValue::Deleted, {})).text(6, "");
    l.number(1, valueInt(r, cnv::DMValue::IdRepeat, m_block));
    return l.take();
}

QByteArray DMFileWriter::formatLayerHeader(const QString& layerCode, const Counts* c) const
{
    const auto count = [c](int Counts::*member) { return c ? c->*member : -1; };
    RecordLine l;
    l.text(2, "H ").number(2, intOf(layerCode)).text(2, "00");
    if (m_extended)
        l.text(2, codeBytes(110)).text(4, codeBytes(111));
    else
        l.number(6, 0);
    l.number(4, 0).number(2, 1).number(5, count(&Counts::elements)).number(5, 0);
    l.number(5, count(&Counts::e1)).number(5, count(&Counts::e2)).number(5, 0).number(5, 0);
    l.number(5, count(&Counts::e5)).number(5, count(&Counts::e6)).number(5, count(&Counts::e7)).number(5, 0);
    l.number(1, 0);
    if (m_extended)
        l.text(4, codeBytes(106)).text(4, codeBytes(108)).text(4, codeBytes(109));
    else
        l.number(4, codeInt(106)).text(8, "");
    l.number(2, m_c105).text(1, "");
    QByteArray line = l.take();
    // The layer of a sheet keeps the dates and code of the sheet's own layer header.
    if (const auto it = m_sourceLayerHeaders.constFind(intOf(layerCode)); it != m_sourceLayerHeaders.constEnd())
        line = ReplaceColumns(line, 70, 83, fieldBytes(*it, {70, 83}), false);
    return line;
}

std::vector<QByteArray> DMFileWriter::coordinateLines(const std::vector<Point3>& pts, bool is3D) const
{
    std::vector<QByteArray> lines;
    const size_t perLine = is3D ? 4 : 6;
    lines.reserve(pts.size() / perLine + 1);
    char buf[32];
    QByteArray line;
    for (size_t i = 0; i < pts.size(); ++i) {
        const int n = is3D ? std::snprintf(buf, sizeof buf, "%7lld%7lld%7lld", pts[i].n, pts[i].e, pts[i].h)
                           : std::snprintf(buf, sizeof buf, "%7lld%7lld", pts[i].n, pts[i].e);
        line.append(buf, n);
        if ((i + 1) % perLine == 0 || i + 1 == pts.size()) {
            if (line.size() < RecordWidth)
                line.append(QByteArray(RecordWidth - line.size(), ' '));
            lines.push_back(std::move(line));
            line = QByteArray();
        }
    }
    return lines;
}

long long DMFileWriter::charSize(const cnv::TExportRecord& r) const
{
    const QString own = value(r, cnv::DMValue::CharSize);
    return own.isEmpty() ? sheetSize(m_work.shapeOf(r).text.height, m_scale) : cnv::CodeInteger(own);
}

long long DMFileWriter::charSpacing(const cnv::TExportRecord& r) const
{
    const QString own = value(r, cnv::DMValue::CharSpacing);
    return own.isEmpty() ? sheetSize(m_work.shapeOf(r).text.space, m_scale) : cnv::CodeInteger(own);
}

std::vector<QByteArray> DMFileWriter::annotationRecords(const cnv::TExportRecord& r, const QByteArray& text,
                                                       bool pairs, long long angle, long long size,
                                                       long long spacing) const
{
    const cnv::TExportShape& s = m_work.shapeOf(r);
    const QString lineCodeText = codesOf(r)[4];
    const int lineCode = lineCodeText.trimmed().isEmpty() ? 4 : intOf(lineCodeText);
    // "!!" is the ideographic blank of raw JIS; other text is blank-padded,
    // since readers take a run of "!" for raw JIS.
    const char pad = pairs ? '!' : ' ';
    QByteArray head = QByteArray::number(s.text.tateyoko).rightJustified(1, ' ');
    head += QByteArray::number(angle).rightJustified(7, ' ');
    head += QByteArray::number(size).rightJustified(5, ' ');
    head += QByteArray::number(spacing).rightJustified(5, ' ');
    head += QByteArray::number(lineCode).rightJustified(2, ' ');
    if (text.size() <= 64)
        return {head + text.leftJustified(64, pad)};
    // A text over 64 bytes runs on in further records that repeat the first 20
    // columns, 64 bytes of it each, never halving a character.
    std::vector<QByteArray> out;
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype end = from;
        while (end < text.size()) {
            const uchar b = uchar(text[end]);
            const qsizetype len = pairs || (m_extended && ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))) ? 2 : 1;
            if (end + len - from > 64)
                break;
            end += len;
        }
        out.push_back(head + text.mid(from, end - from).leftJustified(64, pad));
        from = end;
    }
    return out;
}

bool DMFileWriter::commit(const cnv::TExportRecord& r, const QByteArray& kind, std::vector<QByteArray> lines)
{
    for (const QByteArray& l : lines) {
        if (l.size() > RecordWidth) {
            // The summary names the first ones; a sheet that overflows its
            // columns everywhere must not make a box of a hundred thousand lines.
            if (++m_overWide <= MaxListedOverWide)
                m_problems << QStringLiteral("%1: DMデータカラムエラー(85バイト以上あり) %2")
                                  .arg(shapeName(r), platform::decodeCp932(l).trimmed());
            return false;
        }
    }
    Counts& c = m_counts[m_layerCode];
    ++c.elements;
    if (kind == "E1")
        ++c.e1;
    else if (kind == "E2")
        ++c.e2;
    else if (kind == "E5")
        ++c.e5;
    else if (kind == "E6")
        ++c.e6;
    else if (kind == "E7")
        ++c.e7;
    ++m_elements;
    for (const QByteArray& l : lines) {
        m_body += l;
        m_body += "\r\n";
        ++m_bodyLines;
    }
    return true;
}

// The second point of a directed symbol: 500 file units from the first along
// the angle (degrees counter-clockwise from east, table column 11), so it fits
// the columns wherever the sheet is. Of the whole units around that point the
// one whose direction reads back as the same angle (to the reader's thousandth
// of a degree) is taken, the nearest first: a sheet read and written again
// keeps its points.
static Point3 directionPoint(const Point3& from, double degrees)
{
    const double a = degrees * M_PI / 180.0;
    const double dn = 500.0 * std::sin(a), de = 500.0 * std::cos(a);
    double angle = std::fmod(degrees, 360.0);
    if (angle < 0)
        angle += 360.0;
    angle = std::round(angle * 1000.0) / 1000.0;
    if (angle >= 360.0)
        angle = 0.0;
    const long long n0 = std::llround(dn), e0 = std::llround(de);
    long long bestN = n0, bestE = e0;
    double bestDistance = -1.0;
    for (long long n = n0 - 1; n <= n0 + 1; ++n) {
        for (long long e = e0 - 1; e <= e0 + 1; ++e) {
            if (std::abs(AzimuthDeg(0.0, 0.0, double(e), double(n)) - angle) > 1e-9)
                continue;
            const double d = std::hypot(double(n) - dn, double(e) - de);
            if (bestDistance < 0 || d < bestDistance) {
                bestDistance = d;
                bestN = n;
                bestE = e;
            }
        }
    }
    Point3 q = from;
    q.n += bestN;
    q.e += bestE;
    return q;
}

// The element number goes up before each element; past 9999 it starts at 1 in the next block.
static void nextNumber(int& number, int& block)
{
    if (++number > 9999) {
        number = 1;
        ++block;
    }
}

void DMFileWriter::writeShapeElement(size_t k, const char* kind)
{
    const cnv::TExportRecord& r = m_work.records[m_order[k]];
    std::vector<Point3> pts;
    for (size_t j = k; j < m_order.size(); ++j) {
        const cnv::TExportRecord& q = m_work.records[m_order[j]];
        if (q.shape != r.shape || (j > k && q.vertex == 1))
            break;
        pts.push_back(point(q.x, q.y, q.z));
        if (q.last)
            break;
    }
    const bool is3D = threeD(r);
    const int saveNumber = m_elementNumber, saveBlock = m_block;
    nextNumber(m_elementNumber, m_block);
    // A planar element's height stands in its element record (3-D ones carry
    // theirs in the coordinates).
    const long long height = is3D || pts.empty() ? 0 : pts.front().h;
    std::vector<QByteArray> lines = coordinateLines(pts, is3D);
    const int breakFlag =
        valueInt(r, cnv::DMValue::Interruption, m_rowClass[size_t(rowIndex(r))] == 11 ? 1 : 0);
    lines.insert(lines.begin(), formatElement(kind, r, figureSub(r), is3D ? 3 : 2, 0, breakFlag,
                                              int(pts.size()), int(lines.size()), 0, 0, height));
    if (!commit(r, kind, std::move(lines))) {
        m_elementNumber = saveNumber;
        m_block = saveBlock;
    }
}

void DMFileWriter::writeSymbol(size_t& k, bool directed)
{
    const cnv::TExportRecord& r = m_work.records[m_order[k]];
    const int saveNumber = m_elementNumber, saveBlock = m_block;
    nextNumber(m_elementNumber, m_block);
    const Point3 p = point(r.x, r.y, r.z);
    std::vector<QByteArray> lines;
    QByteArray kind = directed ? "E6" : "E5";
    if (directed) {
        const bool is3D = threeD(r);
        Point3 q = directionPoint(p, m_work.shapeOf(r).text.rotation);
        if (!is3D)
            q.h = 0;
        Point3 first = p;
        if (!is3D)
            first.h = 0;
        lines = coordinateLines({first, q}, is3D);
        lines.insert(lines.begin(), formatElement(kind, r, figureSub(r), is3D ? 3 : 2, 0,
                                                  valueInt(r, cnv::DMValue::Interruption, 0), 2,
                                                  int(lines.size()), 0, 0, 0));
    } else if (m_rowClass[size_t(rowIndex(r))] == 26 && r.ggkey > 0) {
        // Grouped points: the records after it with its group key.
        std::vector<Point3> pts;
        size_t j = k + 1;
        for (; j < m_order.size(); ++j) {
            const cnv::TExportRecord& q = m_work.records[m_order[j]];
            if (q.ggkey != r.ggkey)
                break;
            pts.push_back(point(q.x, q.y, q.z));
        }
        const bool is3D = threeD(r);
        if (!pts.empty()) {
            kind = "E6";
            lines = coordinateLines(pts, is3D);
        }
        lines.insert(lines.begin(), formatElement(kind, r, figureSub(r), 2, 0, 0, int(pts.size()),
                                                  int(lines.size()), p.n, p.e, p.h));
        k = j - 1;
    } else {
        lines.push_back(formatElement(kind, r, figureSub(r), valueInt(r, cnv::DMValue::DataClass, 0), 0,
                                      valueInt(r, cnv::DMValue::Interruption, 0), 0, 0, p.n, p.e, p.h));
    }
    if (!commit(r, kind, std::move(lines))) {
        m_elementNumber = saveNumber;
        m_block = saveBlock;
    }
}

bool DMFileWriter::sameVerticalElement(const cnv::TExportRecord& first, const cnv::TExportRecord& next) const
{
    if (next.elemType != cnv::ElemText)
        return false;
    const cnv::TExportShape& a = m_work.shapeOf(first);
    const cnv::TExportShape& b = m_work.shapeOf(next);
    if (a.layer != b.layer || a.codes != b.codes || b.text.tateyoko != 1 || a.text.rotation != b.text.rotation)
        return false;
    // Only shapes that carry their element's number can be told apart.
    const QString id = value(first, cnv::DMValue::ElementId);
    return !id.isEmpty() && id == value(next, cnv::DMValue::ElementId) &&
           value(first, cnv::DMValue::IdRepeat) == value(next, cnv::DMValue::IdRepeat) &&
           charSize(first) == charSize(next) && charSpacing(first) == charSpacing(next);
}

void DMFileWriter::writeText(size_t& k)
{
    const cnv::TExportRecord& r = m_work.records[m_order[k]];
    const cnv::TExportShape& s = m_work.shapeOf(r);
    const int saveNumber = m_elementNumber, saveBlock = m_block;
    nextNumber(m_elementNumber, m_block);
    // The writing direction, whole degrees from -179 to 180: a vertical text's
    // characters stand a quarter turn before it (rotation 0 writes -90).
    long long angle = DMAnnotationAngle(s.text.rotation, s.text.tateyoko == 1);
    const long long size = charSize(r), spacing = charSpacing(r);
    QString text = s.text.msString;
    double x = r.x, y = r.y;
    if (s.text.tateyoko == 1) {
        // Vertical writing is read as one shape per character: the shapes that
        // follow of the same element are its further characters.
        size_t j = k + 1;
        for (; j < m_order.size() && sameVerticalElement(r, m_work.records[m_order[j]]); ++j)
            text += m_work.shapeOf(m_work.records[m_order[j]]).text.msString;
        k = j - 1;
        // The element's position is one character step before its first character.
        TGIS_Point3D at;
        GetPolarPoint3D(TGIS_Point3D(x, y, 0.0), at, double(angle) + 180.0,
                        DMAnnotationGroundSize(double(size + spacing), m_scale));
        x = at.X;
        y = at.Y;
    }
    // The old layout holds a text either in one-byte characters or all in JIS
    // pairs (half-width kana and ASCII among kanji as full-width ones).
    const bool pairs = !m_extended && !isAsciiText(text);
    const bool doubleByte = m_extended ? hasDoubleByte(text) : pairs;
    const int textClass = doubleByte ? 1 : 2;
    const QByteArray encoded = m_extended ? platform::encodeCp932(text) : DMOldLayoutText(text, nullptr, &m_placeholders);
    const int count = int(encoded.size()) / (doubleByte ? 2 : 1);
    const Point3 p = point(x, y, r.z);
    std::vector<QByteArray> lines = annotationRecords(r, encoded, pairs, angle, size, spacing);
    lines.insert(lines.begin(), formatElement("E7", r, figureSub(r), 4, textClass,
                                              valueInt(r, cnv::DMValue::Interruption, 0), count, int(lines.size()),
                                              p.n, p.e, 0));
    if (!commit(r, "E7", std::move(lines))) {
        m_elementNumber = saveNumber;
        m_block = saveBlock;
    }
}

void DMFileWriter::collectGroupRecords()
{
    for (const QVariant& v : m_work.sourceRecords) {
        const DMSourceRecords kept = DMSourceRecordsFromVariant(v);
        for (const DMSourceRecords::Group& g : kept.groups) {
            auto it = std::find_if(m_groupRecords.begin(), m_groupRecords.end(),
                                   [&](const auto& entry) { return entry.first == g.layerCode; });
            if (it == m_groupRecords.end()) {
                m_groupRecords.append(std::pair<int, QList<QByteArray>>{g.layerCode, {}});
                it = std::prev(m_groupRecords.end());
            }
            QList<QByteArray> lines;
            for (const QString& t : g.records)
                lines.append(keptRecord(t, kept.sevenBit));
            // Sheets of one producer may repeat their records: once each.
            if (!containsRun(it->second, lines))
                it->second += lines;
            if (!g.layerHeader.isEmpty() && !m_sourceLayerHeaders.contains(g.layerCode))
                m_sourceLayerHeaders.insert(g.layerCode, keptRecord(g.layerHeader, kept.sevenBit));
        }
    }
}

QList<QByteArray> DMFileWriter::groupRecordsOf(int layerCode)
{
    if (m_groupsWritten.contains(layerCode))
        return {};
    for (const auto& [code, lines] : m_groupRecords) {
        if (code == layerCode) {
            m_groupsWritten.insert(code);
            return lines;
        }
    }
    return {};
}

void DMFileWriter::walk()
{
    collectGroupRecords();
    const auto& recs = m_work.records;
    m_order.resize(recs.size());
    std::iota(m_order.begin(), m_order.end(), quint32(0));
    // Codes compare as the file's bytes; one key per code set, not per record.
    m_codes = m_work.codes;
    for (const cnv::TConvertRow& row : m_work.rows)
        m_codes.push_back({row.layer(1), row.layer(2), row.layer(3), row.layer(4), row.layer(5)});
    m_keys.assign(m_codes.size(), {});
    for (const cnv::TConvertRow& row : m_work.rows) {
        m_rowClass.push_back(cnv::DMFigureClass(row.kind(), row.column(8)));
        m_rowDim.push_back(intOf(row.column(2)));
        m_rowSub.push_back(row.layer(3).isEmpty() ? 0 : intOf(row.layer(4)));
        unsigned named = 0;
        for (int v = 0; v < cnv::DMValueCount; ++v)
            if (!row.column(cnv::DMValueFirstColumn + v).trimmed().isEmpty())
                named |= 1u << v;
        m_rowNamed.push_back(named);
    }
    for (size_t i = 0; i < m_codes.size(); ++i)
        for (int c = 0; c < 5; ++c)
            m_keys[i][size_t(c)] = platform::encodeCp932(m_codes[i][size_t(c)]);
    const auto& keys = m_keys;
    // Code sets ranked once, so records compare as two integers.
    std::vector<int> byCodes(keys.size());
    std::iota(byCodes.begin(), byCodes.end(), 0);
    std::stable_sort(byCodes.begin(), byCodes.end(), [&](int a, int b) {
        for (int c = 0; c < 5; ++c) {
            const int cmp = keys[size_t(a)][size_t(c)].compare(keys[size_t(b)][size_t(c)]);
            if (cmp != 0)
                return cmp < 0;
        }
        return false;
    });
    std::vector<int> rank(keys.size());
    for (size_t i = 0; i < byCodes.size(); ++i) {
        const bool same = i > 0 && keys[size_t(byCodes[i])] == keys[size_t(byCodes[i - 1])];
        rank[size_t(byCodes[i])] = same ? rank[size_t(byCodes[i - 1])] : int(i);
    }
    std::stable_sort(m_order.begin(), m_order.end(), [&](quint32 a, quint32 b) {
        const int ra = rank[size_t(codesIndex(recs[a]))];
        const int rb = rank[size_t(codesIndex(recs[b]))];
        if (ra != rb)
            return ra < rb;
        return recs[a].allrow < recs[b].allrow;
    });

    QString itemCode;
    // The window follows the records in steps of a two-hundredth of the list.
    const size_t total = m_order.size();
    const size_t step = std::max<size_t>(1, total / 200);
    size_t shown = 0;
    const auto showPosition = [&](size_t position) {
        if (m_progress && position != shown) {
            m_progress->Update(kWaitTitle, QStringLiteral("処理しています..."), int(position), int(total));
            shown = position;
        }
    };
    for (size_t k = 0; k < m_order.size(); ++k) {
        if (k % step == 0)
            showPosition(k + 1);
        const cnv::TExportRecord& r = recs[m_order[k]];
        const int rowNo = rowIndex(r);
        const cnv::TExportCodes& codes = codesOf(r);
        const QString& layerCode = codes[0];
        if (k == 0 || layerCode != m_layerCode) {
            if (k == 0)
                m_block = 1;
            m_layerCode = layerCode;
            LayerHeaderPlace place{size_t(m_body.size()), layerCode, 0, {}};
            // A place for the header, filled in when its counts are known.
            m_body += QByteArray(RecordWidth, ' ') + "\r\n";
            ++m_bodyLines;
            // The sheet's records that followed this layer's header follow it again.
            place.kept = groupRecordsOf(intOf(layerCode));
            const qsizetype before = m_body.size();
            for (const QByteArray& l : place.kept)
                m_body += l + "\r\n";
            m_bodyLines += int(place.kept.size());
            place.keptBytes = m_body.size() - before;
            m_layerHeaders.push_back(std::move(place));
            m_elementNumber = 0;
        } else if (codes[1] != itemCode) {
            m_elementNumber = 0;
            m_block = 1;
        }
        itemCode = codes[1];

        int cls = m_rowClass[size_t(rowNo)];
        if (cls == 20 || cls == 21) {
            // A symbol row that takes the record type from the shapes: plain or directed by it.
            const QString type = value(r, cnv::DMValue::RecordType);
            if (type == u"E5")
                cls = 20;
            else if (type == u"E6")
                cls = 21;
        }
        const bool point = r.elemType == cnv::ElemSymbol || r.elemType == cnv::ElemText;
        switch (cls) {
        case 10: case 11: case 12: case 13: case 18: case 19:
            if (point) {
                const QString name = m_work.layerNames.value(m_work.shapeOf(r).layer);
                if (!m_pointLayersAsLines.contains(name))
                    m_pointLayersAsLines << name;
            } else if (r.vertex == 1 && !r.last) {
                writeShapeElement(k, r.isArea() ? "E1" : "E2");
            }
            break;
        case 20: case 26: writeSymbol(k, false); break;
        case 21: writeSymbol(k, true); break;
        case 30: case 31: writeText(k); break;
        default: break; // 16 and classes without a kind are not written
        }
    }
    showPosition(total);
    // A layer code none of whose elements could be written gets no layer header.
    for (auto h = m_layerHeaders.rbegin(); h != m_layerHeaders.rend(); ++h) {
        const auto it = m_counts.constFind(h->layerCode);
        if (it == m_counts.constEnd()) {
            m_body.remove(qsizetype(h->offset), RecordWidth + 2 + h->keptBytes);
            m_bodyLines -= 1 + int(h->kept.size());
            for (auto l = h->kept.crbegin(); l != h->kept.crend(); ++l)
                m_looseRecords.prepend(*l);
        } else {
            m_body.replace(qsizetype(h->offset), RecordWidth, formatLayerHeader(h->layerCode, &*it));
        }
    }
    for (const auto& [code, lines] : m_groupRecords)
        if (!m_groupsWritten.contains(code))
            m_looseRecords += lines;
    for (const QString& name : m_pointLayersAsLines)
        m_problems << QStringLiteral("%1: ポイントのレイヤーに線・面の種別が指定されているため出力しませんでした").arg(name);
    if (m_overWide > MaxListedOverWide)
        m_problems << QStringLiteral("ほかに%1件の要素が85バイト以上になるため出力しませんでした").arg(m_overWide - MaxListedOverWide);
}

QByteArray trimmedField(QByteArrayView line, int first, int last)
{
    return platform::encodeCp932(platform::decodeCp932(fieldBytes(line, {first, last})).trimmed());
}

void DMFileWriter::header(QByteArrayView templ, std::vector<QByteArray>& out) const
{
    std::vector<QByteArray> lines;
    for (QByteArrayView rest = templ; !rest.isEmpty();) {
        qsizetype end = rest.indexOf('\n');
        QByteArrayView l = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        if (l.endsWith('\r'))
            l.chop(1);
        lines.emplace_back(l.data(), l.size());
    }
    const auto jis = [this](const QByteArray& sjis) {
        return m_extended ? sjis : DMOldLayoutText(platform::decodeCp932(sjis), nullptr, &m_placeholders);
    };
    const auto jisName = [this](const QByteArray& sjis) {
        return m_extended ? sjis : DMSevenBitText(platform::decodeCp932(sjis), &m_placeholders);
    };
    const int factor = DMHeaderOriginFactor(m_scale);
    const double w = cnv::HeaderNumberByCode(m_cvh, 103);
    const double h = cnv::HeaderNumberByCode(m_cvh, 104);
    // Corners in header units (metres, or 10 m outside 1:500-1:5000) with their
    // millimetre remainders, the way readers put them together again.
    const double corners[8] = {m_y0, m_x0, m_y0 + h, m_x0 + w, m_y0 + h, m_x0, m_y0, m_x0 + w};
    long long whole[8], rem[8];
    for (int i = 0; i < 8; ++i) {
        const long long mm = std::llround(corners[i] * 1000.0);
        const long long unit = factor * 1000LL;
        whole[i] = mm / unit;
        rem[i] = mm - whole[i] * unit;
        // In 10 m units a negative remainder can need five columns: take the
        // next lower whole value and a positive remainder then.
        if (rem[i] < -999) {
            --whole[i];
            rem[i] += unit;
        }
    }
    const QByteArray scaleText = codeBytes(102);
    const int unitCode = DMUnitForScale(m_scale).unitCode;

    size_t i = 0;
    while (i < lines.size() && !lines[i].startsWith('M'))
        ++i;
    while (i < lines.size()) {
        const QByteArray& t = lines[i];
        if (!t.startsWith('M')) {
            out.push_back(t);
            ++i;
            continue;
        }
        QByteArray m = "M ";
        m = ReplaceColumns(m, 3, 10, trimmedField(t, 3, 10), false);
        m = ReplaceColumns(m, 11, 30, jis(trimmedField(t, 11, 30)), false);
        m = ReplaceColumns(m, 31, 35, scaleText, true);
        m = ReplaceColumns(m, 36, 65, jis(trimmedField(t, 36, 65)), false);
        m = ReplaceColumns(m, 66, 67, trimmedField(t, 66, 67), true);
        m = ReplaceColumns(m, 68, 68, fieldBytes(t, {68, 68}).toByteArray(), false);
        m = ReplaceColumns(m, 69, 69, fieldBytes(t, {69, 69}).toByteArray(), false);
        m = ReplaceColumns(m, 70, 84, "", false);
        out.push_back(m);
        ++i;
        for (int n = 2; n <= 5 && i < lines.size(); ++n, ++i) {
            const QByteArray& s = lines[i];
            QByteArray l;
            if (n == 2) {
                l = s;
                const int cols[8][2] = {{1, 7}, {8, 14}, {15, 21}, {22, 28}, {48, 54}, {55, 61}, {62, 68}, {69, 75}};
                for (int c = 0; c < 8; ++c)
                    l = ReplaceColumns(l, cols[c][0], cols[c][1], num(whole[c]), true);
                l = ReplaceColumns(l, 32, 37, num(m_elements), true);
                l = ReplaceColumns(l, 38, 44, num(m_bodyLines), true);
                l = ReplaceColumns(l, 45, 47, num(unitCode), true);
            } else if (n == 3) {
                l = s;
            } else if (n == 4) {
                l = ReplaceColumns(l, 1, 4, codeBytes(106), true);
                l = ReplaceColumns(l, 5, 8, codeBytes(107), true);
                l = ReplaceColumns(l, 9, 9, fieldBytes(s, {9, 9}).toByteArray(), false);
                l = ReplaceColumns(l, 10, 10, fieldBytes(s, {10, 10}).toByteArray(), false);
                l = ReplaceColumns(l, 11, 40, jis(trimmedField(s, 11, 40)), false);
                l = ReplaceColumns(l, 41, 70, jis(trimmedField(s, 41, 70)), false);
                for (int c = 71; c <= 73; ++c)
                    l = ReplaceColumns(l, c, c, fieldBytes(s, {c, c}).toByteArray(), false);
                l = ReplaceColumns(l, 74, 84, trimmedField(s, 74, 84), true);
            } else {
                QByteArray name = trimmedField(s, 1, 40);
                if (m_extended) {
                    l = ReplaceColumns(l, 1, 40, name, false);
                } else {
                    l = s;
                    if (name.size() < 20)
                        name += platform::encodeCp932(QString(20 - int(name.size()), QChar(0x3000)));
                    l = ReplaceColumns(l, 1, 40, jisName(name), true);
                }
                const int remOrder[8] = {0, 1, 2, 3, 4, 5, 6, 7};
                for (int c = 0; c < 8; ++c)
                    l = ReplaceColumns(l, 41 + 4 * c, 44 + 4 * c, num(rem[remOrder[c]]), true);
                if (m_extended)
                    l = ReplaceColumns(l, 73, 84, "", false);
            }
            out.push_back(l);
        }
    }

    // Every line of an old-layout file is 7-bit, the template's own included.
    if (!m_extended)
        for (QByteArray& l : out)
            l = sevenBitLine(l, m_placeholders);
    // What the layers kept of their DM sheets: the records before the sheet
    // header go before it, the others outside the layer groups (the C group,
    // I, G and T records) after it, in their order; each run once, also when
    // the template holds it already.
    std::vector<QByteArray> before;
    const auto add = [&out](const QList<QByteArray>& run) {
        if (!containsRun(out, run))
            out.insert(out.end(), run.begin(), run.end());
    };
    for (const QVariant& v : m_work.sourceRecords) {
        const DMSourceRecords kept = DMSourceRecordsFromVariant(v);
        for (const QString& t : kept.beforeHeader)
            before.push_back(keptRecord(t, kept.sevenBit));
        QList<QByteArray> run;
        for (const QString& t : kept.records)
            run.append(keptRecord(t, kept.sevenBit));
        add(run);
    }
    add(m_looseRecords);
    out.insert(out.begin(), before.begin(), before.end());
}

QByteArray DMFileWriter::keptRecord(const QString& text, bool sevenBit) const
{
    if (sevenBit)
        return text.toLatin1();
    return m_extended ? platform::encodeCp932(text) : DMSevenBitText(text, &m_placeholders);
}

DMWriteResult DMFileWriter::run(QByteArrayView headerTemplate)
{
    DMWriteResult result;
    if (m_c105 < 0 || m_c105 > 9) {
        result.error = QStringLiteral("変換ヘッダーのコード105(%1)は1桁の数字にしてください").arg(code(105));
        return result;
    }
    walk();
    std::vector<QByteArray> head;
    header(headerTemplate, head);
    QByteArray bytes;
    for (const QByteArray& l : head)
        bytes += l + "\r\n";
    if (bytes.isEmpty()) {
        bytes = std::move(m_body);
    } else {
        bytes.reserve(bytes.size() + m_body.size());
        bytes += m_body;
        m_body = QByteArray();
    }
    result.bytes = std::move(bytes);
    result.elements = m_elements;
    result.bodyLines = m_bodyLines;
    result.overWide = m_overWide;
    result.placeholders = m_placeholders;
    result.problems = m_problems;
    if (m_placeholders > 0)
        result.problems << QStringLiteral("旧DMフォーマット（JIS X 0208）にない文字が %1文字 あったため、"
                                          "1文字ずつ「〓」に置き換えて出力しました")
                               .arg(m_placeholders);
    return result;
}

} // namespace

DMWriteResult FormatDM(const cnv::TExportWork& work, QByteArrayView headerTemplate, bool extended,
                       const cnv::TCvhList& cvh, TGIS_FileWriteProgress* progress)
{
    DMFileWriter writer(work, extended, cvh, progress);
    return writer.run(headerTemplate);
}

bool ExportDM(const QString& path, const cnv::TExportWork& work, const QString& headerTemplatePath, bool extended,
              const cnv::TCvhList& cvh, DMWriteResult* out, TGIS_FileWriteProgress* progress)
{
    DMWriteResult local;
    DMWriteResult& result = out ? *out : local;
    if (progress)
        progress->Show(kWaitTitle, QStringLiteral("処理用にソートしています"));
    const auto done = [progress](bool ok) {
        if (progress)
            progress->Close();
        return ok;
    };
    QFile templ(headerTemplatePath);
    if (!templ.open(QIODevice::ReadOnly)) {
        result = {};
        result.error = QStringLiteral("ヘッダーファイル(%1)が開けません").arg(headerTemplatePath);
        return done(false);
    }
    result = FormatDM(work, templ.readAll(), extended, cvh, progress);
    if (!result.error.isEmpty())
        return done(false);
    QString why;
    if (!platform::saveFileBytes(path, result.bytes, &why)) {
        result.error = QStringLiteral("DMファイル(%1)を作成できませんでした\r%2").arg(path, why);
        return done(false);
    }
    return done(true);
}

} // namespace dm
