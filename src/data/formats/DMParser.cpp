#include "data/formats/DMParser.h"

#include "platform/TextCodec.h"

#include <array>
#include <cstring>

namespace dm {
namespace {

struct IntField {
    Columns columns;
    int Tdm_element::*member;
    const char16_t* name;
};

// The numeric fields of an element record, with the names users know them by.
const std::array<IntField, 17> kElementInts{{
    {element::RegionClass, &Tdm_element::regionClass, u"地域区分"},
    {element::InfoClass, &Tdm_element::infoClass, u"情報分類"},
    {element::ElementId, &Tdm_element::elementId, u"要素識別番号"},
    {element::HierarchyLevel, &Tdm_element::hierarchyLevel, u"階層レベル"},
    {element::FigureClass, &Tdm_element::figureClass, u"図形区分"},
    {element::DataClass, &Tdm_element::dataClass, u"実データ区分"},
    {element::AccuracyClass, &Tdm_element::accuracyClass, u"精度区分"},
    {element::AnnotationClass, &Tdm_element::annotationClass, u"注記区分"},
    {element::TransferClass, &Tdm_element::transferClass, u"転移区分"},
    {element::InterruptionClass, &Tdm_element::interruptionClass, u"間断区分"},
    {element::DataCount, &Tdm_element::dataCount, u"データ数"},
    {element::RecordCount, &Tdm_element::recordCount, u"レコード数"},
    {element::RepresentativeX, &Tdm_element::representativeX, u"代表点Ｘ座標"},
    {element::RepresentativeY, &Tdm_element::representativeY, u"代表点Ｙ座標"},
    {element::Elevation, &Tdm_element::elevation, u"標高値"},
    {element::AttributeClass, &Tdm_element::attributeClass, u"属性区分"},
    {element::IdRepeat, &Tdm_element::idRepeat, u"要素識別番号反復回数"},
}};

struct AnnotationIntField {
    Columns columns;
    int Tdm_annotation::*member;
    const char16_t* name;
};

const std::array<AnnotationIntField, 5> kAnnotationInts{{
    {annotation::Vertical, &Tdm_annotation::vertical, u"縦横区分"},
    {annotation::Direction, &Tdm_annotation::direction, u"文字列の方向"},
    {annotation::Size, &Tdm_annotation::size, u"字大"},
    {annotation::Spacing, &Tdm_annotation::spacing, u"字隔"},
    {annotation::LineCode, &Tdm_annotation::lineCode, u"線号"},
}};

QString fieldName(const char16_t* name) { return QString::fromUtf16(name); }

QString notNumber(const QString& name, QByteArrayView field)
{
    return QStringLiteral("%1が数値ではありません：「%2」").arg(name, decodeText(field));
}

// A line that starts with a letter is a record of its own ("E", "H", "M"), never
// the coordinate or annotation record an element is waiting for.
bool startsRecord(QByteArrayView line)
{
    if (line.isEmpty())
        return false;
    const char c = line[0];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isCp932LeadByte(uchar c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Columns 21 onward, at most 64 characters: the text field counts characters, so a
// text written whole past column 84 keeps its characters and a cut never halves one.
QByteArrayView annotationTextBytes(QByteArrayView line)
{
    const qsizetype from = annotation::Text.first - 1;
    if (line.size() <= from)
        return {};
    const QByteArrayView rest = line.sliced(from);
    const int maxChars = annotation::Text.width();
    qsizetype i = 0;
    int chars = 0;
    while (i < rest.size() && chars < maxChars) {
        i += (isCp932LeadByte(uchar(rest[i])) && i + 1 < rest.size()) ? 2 : 1;
        ++chars;
    }
    return rest.first(i);
}

} // namespace

bool isKnownElementType(const QString& t)
{
    return t.size() == 2 && t[0] == u'E' && t[1] >= u'1' && t[1] <= u'7';
}

// ---------------------------------------------------------------- DMLineReader

bool DMLineReader::next(QByteArrayView& line)
{
    if (m_pos >= m_bytes.size())
        return false;
    const char* base = m_bytes.data() + m_pos;
    const qsizetype left = m_bytes.size() - m_pos;
    const void* nl = std::memchr(base, '\n', size_t(left));
    qsizetype len = nl ? static_cast<const char*>(nl) - base : left;
    m_pos += nl ? len + 1 : len;
    if (len > 0 && base[len - 1] == '\r')
        --len;
    line = QByteArrayView(base, len);
    ++m_lineNo;
    return true;
}

// ---------------------------------------------------------------- DMParser

void DMParser::addIssue(IssueSeverity s, int line, int column, RecordKind kind, QString message)
{
    if (int(m_issues.size()) >= MaxKeptIssues) {
        ++m_droppedIssues;
        return;
    }
    m_issues.push_back({s, line, column, kind, std::move(message)});
}

QString DMParser::text(QByteArrayView line, Columns c)
{
    constexpr qsizetype maxShared = 4096; // garbage must not grow the table without end
    const QByteArrayView bytes = fieldBytes(line, c);
    const QByteArray key = QByteArray::fromRawData(bytes.data(), bytes.size()); // no copy for the look-up
    const auto it = m_texts.constFind(key);
    if (it != m_texts.cend())
        return *it;
    QString value = decodeText(bytes);
    if (m_texts.size() < maxShared)
        m_texts.insert(bytes.toByteArray(), value);
    return value;
}

DMElement DMParser::takeElement()
{
    DMElement e = std::move(*m_ready);
    m_ready.reset();
    return e;
}

DMParser::Step DMParser::feedLine(QByteArrayView line, int lineNo)
{
    if (m_stopped)
        return Step::Stopped;
    if (line.contains('\0')) {
        if (m_current)
            dropElement();
        addIssue(IssueSeverity::Fatal, lineNo, int(line.indexOf('\0')) + 1, RecordKind::Unknown,
                 QStringLiteral("NUL文字があるためDMファイルとして読めません。ここで読み込みを中止しました"));
        m_stopped = true;
        return Step::Stopped;
    }

    if (m_current) {
        if (!startsRecord(line)) {
            feedSubRecord(line, lineNo);
            return m_ready ? Step::ElementReady : Step::Continue;
        }
        const int announced = m_current->record.recordCount;
        addIssue(IssueSeverity::Error, m_current->line, element::RecordCount.first, RecordKind::Element,
                 QStringLiteral("レコード数 %1 に対して後続のレコードが %2 行しかありません")
                     .arg(announced)
                     .arg(announced - m_linesLeft));
        dropElement();
        // ...and the line is read as the record it is.
    }

    if (m_headerSeen && m_headerIndex < header::LinesAfterM) {
        if (!(line.startsWith('E'))) {
            ++m_headerIndex;
            headerLine(line, lineNo, m_headerIndex);
            return Step::Continue;
        }
        // An element where the header should go on: the header is short.
        if (!m_headerReported) {
            addIssue(IssueSeverity::Warning, lineNo, 0, RecordKind::SheetHeader,
                     QStringLiteral("図郭ヘッダが途中で終わっています"));
            m_headerReported = true;
        }
        m_headerIndex = header::LinesAfterM;
    }

    if (!m_headerSeen && line.startsWith("M ")) {
        m_headerSeen = true;
        m_header.present = true;
        m_header.mLine = lineNo;
        headerLine(line, lineNo, 0);
        return Step::Continue;
    }

    if (line.startsWith('E')) {
        startElement(line, lineNo);
        return m_ready ? Step::ElementReady : Step::Continue;
    }
    // Layer headers, later sheet headers and free records carry nothing we read.
    return Step::Continue;
}

void DMParser::headerLine(QByteArrayView line, int lineNo, int index)
{
    auto readInt = [&](Columns c, int& out, const QString& name) {
        const QByteArrayView f = fieldBytes(line, c);
        if (const auto v = parseIntField(f)) {
            out = *v;
        } else {
            out = 0;
            addIssue(IssueSeverity::Warning, lineNo, c.first, RecordKind::SheetHeader,
                     QStringLiteral("図郭ヘッダの") + notNumber(name, f) + QStringLiteral("（0として読みます）"));
        }
    };
    switch (index) {
    case 0: {
        const QByteArrayView f = fieldBytes(line, header::Scale);
        if (const auto v = parseNumberField(f)) {
            m_header.scale = *v;
        } else {
            addIssue(IssueSeverity::Warning, lineNo, header::Scale.first, RecordKind::SheetHeader,
                     QStringLiteral("図郭ヘッダの") + notNumber(QStringLiteral("縮尺"), f) +
                         QStringLiteral("（0として読みます）"));
        }
        break;
    }
    case 1:
        readInt(header::OriginNorth, m_header.originNorth, QStringLiteral("原点Ｘ座標"));
        readInt(header::OriginEast, m_header.originEast, QStringLiteral("原点Ｙ座標"));
        readInt(header::UnitCode, m_header.unitCode, QStringLiteral("座標値の単位"));
        break;
    case 4:
        readInt(header::SubNorth, m_header.subNorth, QStringLiteral("原点Ｘ座標の端数"));
        readInt(header::SubEast, m_header.subEast, QStringLiteral("原点Ｙ座標の端数"));
        break;
    default:
        break; // header lines 3 and 4 hold nothing the reader uses
    }
}

void DMParser::startElement(QByteArrayView line, int lineNo)
{
    DMElement e;
    e.line = lineNo;
    Tdm_element& r = e.record;
    r.recordType = text(line, element::RecordType);
    r.layerCode = text(line, element::LayerCode);
    r.itemCode = text(line, element::ItemCode);
    r.attributeFormat = text(line, element::AttributeFormat);
    r.acquired = text(line, element::Acquired);
    r.updated = text(line, element::Updated);
    r.deleted = text(line, element::Deleted);
    r.freeInfo = text(line, element::FreeInfo);

    bool bad = false;
    bool countsKnown = true;
    for (const IntField& f : kElementInts) {
        const QByteArrayView bytes = fieldBytes(line, f.columns);
        if (const auto v = parseIntField(bytes)) {
            r.*f.member = *v;
            continue;
        }
        bad = true;
        if (f.member == &Tdm_element::recordCount)
            countsKnown = false;
        addIssue(IssueSeverity::Error, lineNo, f.columns.first, RecordKind::Element,
                 notNumber(fieldName(f.name), bytes));
    }
    if (r.recordCount < 0 || r.dataCount < 0) {
        bad = true;
        addIssue(IssueSeverity::Error, lineNo, element::DataCount.first, RecordKind::Element,
                 QStringLiteral("データ数またはレコード数が負です"));
        countsKnown = r.recordCount >= 0;
    }

    const bool known = isKnownElementType(r.recordType);
    if (!known) {
        bad = true;
        addIssue(IssueSeverity::Error, lineNo, element::RecordType.first, RecordKind::Element,
                 QStringLiteral("レコードタイプ「%1」の要素は読み込めません").arg(r.recordType));
    }

    m_current = std::move(e);
    const Tdm_element& rec = m_current->record; // `r` was moved from
    m_currentBad = bad;
    m_coordinatesFailed = false;
    m_threeD = rec.dataClass == int(DataClass::ThreeD);
    const bool isAnnotation = rec.recordType == QLatin1String("E7");
    const bool isArc = rec.recordType == QLatin1String("E4");
    // Planar and 3-D data carry points; annotations' coordinate lines are planar
    // whatever column 21 says (it holds 4 there).
    m_readsPoints = !isArc && known &&
                    (isAnnotation || rec.dataClass == int(DataClass::Planar) || rec.dataClass == int(DataClass::ThreeD));
    // Arcs are only counted and unknown kinds skipped: their points do not matter.
    m_pointLimit = (isArc || !known) ? 0 : isAnnotation ? -1 : rec.dataCount;
    m_subKind = (!known || isArc) ? SubKind::Opaque : SubKind::Coordinates;
    if (isAnnotation)
        m_linesLeft = std::max(1, rec.recordCount); // the annotation record is one of them
    else
        m_linesLeft = countsKnown ? rec.recordCount : 0;
    if (m_current->points.capacity() == 0 && m_readsPoints && m_pointLimit > 0)
        m_current->points.reserve(size_t(m_pointLimit));

    if (m_linesLeft == 0)
        completeElement();
}

void DMParser::feedSubRecord(QByteArrayView line, int lineNo)
{
    const bool annotationFirst = m_current->record.recordType == QLatin1String("E7") && !m_current->annotation;
    if (annotationFirst)
        readAnnotation(line, lineNo);
    else if (m_subKind == SubKind::Coordinates && m_readsPoints && !m_coordinatesFailed)
        readCoordinates(line, lineNo);
    if (--m_linesLeft == 0)
        completeElement();
}

void DMParser::readAnnotation(QByteArrayView line, int lineNo)
{
    Tdm_annotation a;
    for (const AnnotationIntField& f : kAnnotationInts) {
        const QByteArrayView bytes = fieldBytes(line, f.columns);
        if (const auto v = parseIntField(bytes)) {
            a.*f.member = *v;
            continue;
        }
        m_currentBad = true;
        addIssue(IssueSeverity::Error, lineNo, f.columns.first, RecordKind::Annotation,
                 notNumber(fieldName(f.name), bytes));
    }
    bool lossless = true;
    a.text = decodeAnnotationText(annotationTextBytes(line), &a.wasJis, &lossless);
    if (!lossless)
        addIssue(IssueSeverity::Warning, lineNo, annotation::Text.first, RecordKind::Annotation,
                 QStringLiteral("注記に文字として読めないバイトがあります"));
    m_current->annotation = std::move(a);
}

void DMParser::readCoordinates(QByteArrayView line, int lineNo)
{
    std::vector<DMPoint>& pts = m_current->points;
    const int perPoint = m_threeD ? 3 : 2;
    double values[3] = {0, 0, 0};
    int have = 0;
    for (int f = 0; f < coordinate::FieldsPerLine; ++f) {
        if (m_pointLimit >= 0 && int(pts.size()) >= m_pointLimit)
            return; // fields beyond データ数 are passed over
        const Columns c{f * coordinate::FieldWidth + 1, (f + 1) * coordinate::FieldWidth};
        const QByteArrayView bytes = fieldBytes(line, c);
        // Seven blanks end the line early; so does the end of a line whose
        // trailing blanks were trimmed away.
        if (bytes.isEmpty() || isBlank(bytes))
            break;
        const auto v = parseNumberField(bytes);
        if (!v) {
            m_currentBad = true;
            m_coordinatesFailed = true;
            addIssue(IssueSeverity::Error, lineNo, c.first, RecordKind::Coordinate,
                     notNumber(QStringLiteral("座標値"), bytes));
            return;
        }
        values[have++] = *v;
        if (have == perPoint) {
            pts.push_back({values[0], values[1], m_threeD ? values[2] : 0.0});
            have = 0;
        }
    }
}

void DMParser::completeElement()
{
    DMElement& e = *m_current;
    const Tdm_element& r = e.record;
    if (!m_currentBad && m_pointLimit > 0 && int(e.points.size()) < m_pointLimit) {
        m_currentBad = true;
        addIssue(IssueSeverity::Error, e.line, element::DataCount.first, RecordKind::Element,
                 QStringLiteral("データ数 %1 に対して座標が %2 点しかありません").arg(r.dataCount).arg(e.points.size()));
    }
    if (m_currentBad) {
        dropElement();
        return;
    }
    m_ready = std::move(e);
    m_current.reset();
}

void DMParser::dropElement()
{
    m_skipped.push_back(m_current->line);
    m_current.reset();
    m_currentBad = false;
    m_linesLeft = 0;
}

void DMParser::finish()
{
    if (m_current) {
        addIssue(IssueSeverity::Error, m_current->line, element::RecordCount.first, RecordKind::Element,
                 QStringLiteral("レコード数 %1 のうち %2 行がファイルの終わりまでにありません")
                     .arg(m_current->record.recordCount)
                     .arg(m_linesLeft));
        dropElement();
    }
    if (!m_headerSeen) {
        addIssue(IssueSeverity::Warning, 0, 0, RecordKind::SheetHeader,
                 QStringLiteral("図郭ヘッダ（Mレコード）がありません。原点・縮尺・単位を0として読みます"));
    } else if (m_headerIndex < header::LinesAfterM && !m_headerReported) {
        addIssue(IssueSeverity::Warning, 0, 0, RecordKind::SheetHeader,
                 QStringLiteral("図郭ヘッダが途中で終わっています"));
        m_headerReported = true;
    }
}

// ---------------------------------------------------------------- free functions

QByteArray toCp932Bytes(QByteArray bytes)
{
    if (!platform::hasUtf8Bom(bytes))
        return bytes;
    return platform::encodeCp932(QString::fromUtf8(QByteArrayView(bytes).sliced(3)));
}

DMParseResult ParseDMBytes(QByteArrayView input)
{
    const QByteArray bytes = toCp932Bytes(input.toByteArray());
    DMParseResult out;
    DMParser parser;
    DMLineReader lines(bytes);
    QByteArrayView line;
    while (lines.next(line)) {
        const DMParser::Step step = parser.feedLine(line, lines.lineNumber());
        if (step == DMParser::Step::ElementReady)
            out.elements.push_back(parser.takeElement());
        else if (step == DMParser::Step::Stopped)
            break;
    }
    if (!parser.stopped())
        parser.finish();
    out.header = parser.header();
    out.issues = parser.issues();
    out.skippedElementLines = parser.skippedElementLines();
    out.stopped = parser.stopped();
    return out;
}

DMSheetHeader ParseDMHeader(QByteArrayView bytes)
{
    // Lines before the "M " line are not parsed at all, so a file without a
    // header costs one scan for line starts and nothing more.
    DMParser parser;
    DMLineReader lines(bytes);
    QByteArrayView line;
    int fed = 0;
    while (lines.next(line) && fed <= header::LinesAfterM) {
        if (fed == 0 && !line.startsWith("M "))
            continue;
        ++fed;
        if (parser.feedLine(line, lines.lineNumber()) == DMParser::Step::Stopped)
            break;
    }
    return parser.header();
}

} // namespace dm
