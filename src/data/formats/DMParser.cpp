#include "data/formats/DMParser.h"

#include "platform/TextCodec.h"

#include <algorithm>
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

QString notNumber(const QString& name, QByteArrayView field, DMEncoding encoding = DMEncoding::Cp932)
{
    return QStringLiteral("%1が数値ではありません：「%2」").arg(name, decodeText(field, encoding));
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

// Columns 21 onward, at most 64 characters (or データ数 of them, when more): the
// text field counts characters, so a text written whole past column 84 keeps its
// characters and a cut never halves one. Raw JIS counts its 64 columns as bytes.
QByteArrayView annotationTextBytes(QByteArrayView line, DMEncoding encoding, int dataCount)
{
    const qsizetype from = annotation::Text.first - 1;
    if (line.size() <= from)
        return {};
    const QByteArrayView rest = line.sliced(from);
    const int maxChars = std::max(annotation::Text.width(), dataCount);
    if (encoding == DMEncoding::Jis7)
        return leadingChars(rest, DMEncoding::Cp932, std::max(annotation::Text.width(), 2 * dataCount));
    return leadingChars(rest, encoding, maxChars);
}

constexpr int kAnnotationHeadWidth = annotation::Text.first - 1;

// A one-byte text as the old layout pads it: "!" fill after its データ数
// characters (or, where the count does not say, a trailing run of more "!" than
// a text holds) is no part of it.
QByteArrayView oneByteAnnotationText(QByteArrayView raw, int dataCount)
{
    const auto isFill = [](QByteArrayView rest) {
        for (const char c : rest)
            if (c != '!' && c != ' ')
                return false;
        return rest.contains('!');
    };
    if (dataCount > 0 && dataCount <= raw.size())
        return dataCount < raw.size() && isFill(raw.sliced(dataCount)) ? raw.first(dataCount) : raw;
    qsizetype end = raw.size();
    while (end > 0 && raw[end - 1] == ' ')
        --end;
    qsizetype bang = end;
    while (bang > 0 && raw[bang - 1] == '!')
        --bang;
    return end - bang > annotation::JisBangThreshold ? raw.first(bang) : raw;
}

qsizetype firstHighByte(QByteArrayView bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i)
        if (uchar(bytes[i]) >= 0x80)
            return i;
    return -1;
}

// A line that begins as an element, layer or sheet record does ("E1", "H ", "M "):
// a letter followed by a digit or a blank.
bool looksLikeRecordStart(QByteArrayView line)
{
    return line.size() >= 2 && startsRecord(line) && ((line[1] >= '0' && line[1] <= '9') || line[1] == ' ');
}

// Fields of seven columns, each blank or a number, at least one of them a number.
bool looksLikeCoordinates(QByteArrayView line)
{
    bool any = false;
    for (int f = 0; f < coordinate::FieldsPerLine; ++f) {
        const QByteArrayView bytes = fieldBytes(line, {f * coordinate::FieldWidth + 1, (f + 1) * coordinate::FieldWidth});
        if (bytes.isEmpty())
            break;
        if (isBlank(bytes))
            continue;
        if (!parseNumberField(bytes))
            return false;
        any = true;
    }
    return any;
}

} // namespace

bool isKnownElementType(const QString& t)
{
    return t.size() == 2 && t[0] == u'E' && t[1] >= u'1' && t[1] <= u'7';
}

// ---------------------------------------------------------------- DMLineReader

DMLineReader::DMLineReader(QByteArrayView bytes) : m_bytes(bytes)
{
    if (!m_bytes.isEmpty() && !std::memchr(m_bytes.data(), '\n', size_t(m_bytes.size())) &&
        std::memchr(m_bytes.data(), '\r', size_t(m_bytes.size())))
        m_end = '\r';
}

bool DMLineReader::next(QByteArrayView& line)
{
    if (m_pos >= m_bytes.size())
        return false;
    const char* base = m_bytes.data() + m_pos;
    const qsizetype left = m_bytes.size() - m_pos;
    const void* nl = std::memchr(base, m_end, size_t(left));
    qsizetype len = nl ? static_cast<const char*>(nl) - base : left;
    m_pos += nl ? len + 1 : len;
    if (len > 0 && base[len - 1] == '\r')
        --len;
    line = QByteArrayView(base, len);
    ++m_lineNo;
    return true;
}

// ---------------------------------------------------------------- DMParser

void DMParser::addIssue(TGIS_IssueSeverity s, int line, int column, RecordKind kind, QString message)
{
    if (int(m_issues.size()) >= MaxKeptIssues) {
        ++m_droppedIssues;
        return;
    }
    m_issues.push_back({s, line, column, kind, std::move(message)});
}

void DMParser::elementError(int line, int column, RecordKind kind, const QString& message)
{
    m_currentBad = true;
    if (m_current && m_currentReason.isEmpty())
        m_currentReason = line == m_current->line ? message : QStringLiteral("%1（%2行目）").arg(message).arg(line);
    addIssue(TGIS_IssueSeverity::Error, line, column, kind, message);
}

QString DMParser::text(QByteArrayView line, Columns c)
{
    constexpr qsizetype maxShared = 4096; // garbage must not grow the table without end
    const QByteArrayView bytes = fieldBytes(line, c);
    const QByteArray key = QByteArray::fromRawData(bytes.data(), bytes.size()); // no copy for the look-up
    const auto it = m_texts.constFind(key);
    if (it != m_texts.cend())
        return *it;
    QString value = decodeText(bytes, m_encoding);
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
    if (const qsizetype at = firstControlByte(line); at >= 0) {
        if (m_current) {
            elementError(lineNo, int(at) + 1, RecordKind::Unknown, QStringLiteral("制御コードのある行で読み込みを中止しました"));
            dropElement();
        }
        const QString what = line[at] == '\0'
                                 ? QStringLiteral("NUL文字")
                                 : QStringLiteral("制御コード（0x%1）").arg(uint(uchar(line[at])), 2, 16, QLatin1Char('0'));
        addIssue(TGIS_IssueSeverity::Fatal, lineNo, int(at) + 1, RecordKind::Unknown,
                 what + QStringLiteral("があるためDMファイルとして読めません。ここで読み込みを中止しました"));
        m_stopped = true;
        return Step::Stopped;
    }

    if (m_current) {
        // Text that continues an annotation may begin with a letter, too.
        const bool continuesText = m_textMissing > 0 && m_current->annotation && !looksLikeRecordStart(line);
        if (continuesText || !startsRecord(line)) {
            feedSubRecord(line, lineNo);
            return m_ready ? Step::ElementReady : Step::Continue;
        }
        const int announced = m_current->record.recordCount;
        elementError(m_current->line, element::RecordCount.first, RecordKind::Element,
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
            addIssue(TGIS_IssueSeverity::Warning, lineNo, 0, RecordKind::SheetHeader,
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
    if (!m_headerSeen)
        keep(line, lineNo, true);
    else if (line.startsWith('H')) {
        // Its count, to tell a group cut short (a count that is no number is not
        // checked); the record itself for a writer, which takes its dates and code.
        closeLayerGroup();
        const auto count = parseIntField(fieldBytes(line, layerHeader::ElementCount));
        m_groupDeclared = std::max(0, count.value_or(0));
        m_groupCode = parseIntField(fieldBytes(line, layerHeader::LayerCode)).value_or(0);
        m_groupLine = lineNo;
        m_inGroup = true;
        keep(line, lineNo, false, true);
    } else if (!line.startsWith("M ")) {
        // The C, I, G and T records and any other line no element holds.
        keep(line, lineNo, false);
    }
    // Later sheet headers carry nothing we read.
    return Step::Continue;
}

void DMParser::keep(QByteArrayView line, int lineNo, bool beforeHeader, bool layerHeader)
{
    if (int(m_kept.size()) >= MaxKeptRecords)
        return;
    m_kept.push_back(
        {beforeHeader, lineNo, !beforeHeader && m_inGroup ? m_groupCode : -1, line.toByteArray(), layerHeader});
}

void DMParser::headerLine(QByteArrayView line, int lineNo, int index)
{
    auto readInt = [&](Columns c, int& out, const QString& name) {
        const QByteArrayView f = fieldBytes(line, c);
        if (const auto v = parseIntField(f)) {
            out = *v;
        } else {
            out = 0;
            addIssue(TGIS_IssueSeverity::Warning, lineNo, c.first, RecordKind::SheetHeader,
                     QStringLiteral("図郭ヘッダの") + notNumber(name, f, m_encoding) + QStringLiteral("（0として読みます）"));
        }
    };
    // The header's texts may name the datum of its coordinates.
    const auto lookForDatum = [&](Columns c) {
        if (m_header.datum != DMDatum::Unnamed)
            return;
        const QByteArrayView f = fieldBytes(line, c);
        DMDatum d = DMDatumNamed(decodeText(f, m_encoding));
        if (d == DMDatum::Unnamed && m_encoding == DMEncoding::Jis7 && looksLikeRawJis(f))
            d = DMDatumNamed(decodeRawJis(f));
        m_header.datum = d;
    };
    switch (index) {
    case 0: {
        m_header.sheetCodeZone = DMZoneOfSheetCode(fieldBytes(line, header::SheetCode));
        lookForDatum(header::SheetName);
        lookForDatum(header::SheetNote);
        const QByteArrayView f = fieldBytes(line, header::Scale);
        if (const auto v = parseNumberField(f)) {
            m_header.scale = *v;
            if (*v <= 0)
                addIssue(TGIS_IssueSeverity::Warning, lineNo, header::Scale.first, RecordKind::SheetHeader,
                         QStringLiteral("図郭ヘッダの縮尺が空欄か0です。注記の大きさが0になります"));
        } else {
            addIssue(TGIS_IssueSeverity::Warning, lineNo, header::Scale.first, RecordKind::SheetHeader,
                     QStringLiteral("図郭ヘッダの") + notNumber(QStringLiteral("縮尺"), f, m_encoding) +
                         QStringLiteral("（0として読みます）"));
        }
        break;
    }
    case 1:
        readInt(header::OriginNorth, m_header.originNorth, QStringLiteral("原点Ｘ座標"));
        readInt(header::OriginEast, m_header.originEast, QStringLiteral("原点Ｙ座標"));
        readInt(header::UnitCode, m_header.unitCode, QStringLiteral("座標値の単位"));
        // Blank in many files, or not a zone: then the sheet code may say it.
        if (const auto zone = parseIntField(fieldBytes(line, header::Zone)); zone && *zone >= 1 && *zone <= 19)
            m_header.zoneField = *zone;
        // Blank in many files: then nothing is checked against it.
        m_header.declaredElements = std::max(0, parseIntField(fieldBytes(line, header::ElementCount)).value_or(0));
        if (m_header.unitCode != int(UnitCode::Millimetre) && m_header.unitCode != int(UnitCode::Centimetre) &&
            m_header.unitCode != int(UnitCode::Metre))
            addIssue(TGIS_IssueSeverity::Warning, lineNo, header::UnitCode.first, RecordKind::SheetHeader,
                     QStringLiteral("座標値の単位コード %1 は 1・10・999 のどれでもないため、座標がすべて0になります")
                         .arg(m_header.unitCode));
        break;
    case 4:
        readInt(header::SubNorth, m_header.subNorth, QStringLiteral("原点Ｘ座標の端数"));
        readInt(header::SubEast, m_header.subEast, QStringLiteral("原点Ｙ座標の端数"));
        lookForDatum({1, 40});
        break;
    default:
        lookForDatum({1, RecordWidth}); // header lines 3 and 4: only a datum they may name
        break;
    }
}

void DMParser::startElement(QByteArrayView line, int lineNo)
{
    DMElement e;
    e.line = lineNo;
    m_current = std::move(e);
    m_currentBad = false;
    m_currentReason.clear();
    m_textMissing = 0;
    m_annotationHead.clear();
    m_annotationJis = false;
    Tdm_element& r = m_current->record;
    r.recordType = text(line, element::RecordType);
    r.layerCode = text(line, element::LayerCode);
    ++m_elementRecords;
    ++m_groupElements;
    r.itemCode = text(line, element::ItemCode);
    r.attributeFormat = text(line, element::AttributeFormat);
    r.acquired = text(line, element::Acquired);
    r.updated = text(line, element::Updated);
    r.deleted = text(line, element::Deleted);
    r.freeInfo = text(line, element::FreeInfo);

    bool countsKnown = true;
    for (const IntField& f : kElementInts) {
        const QByteArrayView bytes = fieldBytes(line, f.columns);
        if (const auto v = parseIntField(bytes)) {
            r.*f.member = *v;
            continue;
        }
        if (f.member == &Tdm_element::recordCount)
            countsKnown = false;
        elementError(lineNo, f.columns.first, RecordKind::Element, notNumber(fieldName(f.name), bytes, m_encoding));
    }
    if (r.recordCount < 0 || r.dataCount < 0) {
        elementError(lineNo, element::DataCount.first, RecordKind::Element,
                     QStringLiteral("データ数またはレコード数が負です"));
        countsKnown = r.recordCount >= 0;
    }

    const bool known = isKnownElementType(r.recordType);
    if (!known)
        elementError(lineNo, element::RecordType.first, RecordKind::Element,
                     QStringLiteral("レコードタイプ「%1」の要素は読み込めません").arg(r.recordType));

    const Tdm_element& rec = m_current->record;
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
    // An annotation placed by its coordinates keeps one line for them.
    const Tdm_element& r = m_current->record;
    const int keptForPosition = (r.representativeX == 0 && r.representativeY == 0) ? 1 : 0;
    // ...unless the record count has none for them (a text at the sheet origin):
    // a last line that is no coordinate record goes on with the text.
    if (annotationFirst)
        readAnnotation(line, lineNo);
    else if (m_textMissing > 0 && (m_linesLeft > keptForPosition || !looksLikeCoordinates(line)))
        readAnnotationContinuation(line);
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
        elementError(lineNo, f.columns.first, RecordKind::Annotation, notNumber(fieldName(f.name), bytes, m_encoding));
    }
    const int dataCount = m_current->record.dataCount;
    bool lossless = true;
    const QByteArrayView raw = annotationTextBytes(line, m_encoding, dataCount);
    const int textClass = m_current->record.annotationClass;
    if (textClass == 2 && m_encoding != DMEncoding::Utf8 && firstHighByte(raw) < 0) {
        // 注記区分 2 says one-byte text: in a 7-bit file it is never JIS pairs,
        // whatever the sheet's names are written in or however many "!" pad it.
        a.text = QString::fromLatin1(oneByteAnnotationText(raw, dataCount));
        a.wasJis = false;
    } else {
        a.text = decodeAnnotationText(raw, m_encoding, &a.wasJis, &lossless);
    }
    // A text of double-byte characters (注記区分 1) in 7-bit bytes is raw JIS even
    // where no "!" pads it: the first record of a text that runs on fills its columns.
    if (!a.wasJis && m_encoding == DMEncoding::Cp932 && m_current->record.annotationClass == 1 &&
        firstHighByte(raw) < 0 && isRawJisText(raw)) {
        lossless = true;
        a.text = decodeRawJis(raw, &lossless);
        a.wasJis = true;
    }
    if (!lossless)
        addIssue(TGIS_IssueSeverity::Warning, lineNo, annotation::Text.first, RecordKind::Annotation,
                 QStringLiteral("注記に文字として読めないバイトがあります"));
    m_textMissing = std::max<qsizetype>(0, dataCount - a.text.size());
    m_annotationHead = fieldBytes(line, {1, kAnnotationHeadWidth}).toByteArray();
    m_annotationJis = a.wasJis;
    m_current->annotation = std::move(a);
}

void DMParser::readAnnotationContinuation(QByteArrayView line)
{
    // A continuation repeats the annotation record's first 20 columns, or leaves
    // them blank, and goes on in column 21 as the first record does; or it is
    // text from its first column on.
    const bool textAt21 = line.size() > kAnnotationHeadWidth &&
                          (line.startsWith(m_annotationHead) || isBlank(line.first(kAnnotationHeadWidth)));
    const QByteArrayView text = textAt21 ? line.sliced(kAnnotationHeadWidth) : line;
    // A one-byte text of a 7-bit file goes on byte for byte.
    const DMEncoding walk = m_annotationJis                   ? DMEncoding::Jis7
                            : m_encoding == DMEncoding::Jis7 ? DMEncoding::Cp932
                                                             : m_encoding;
    const QByteArrayView part = leadingChars(text, walk, m_textMissing);
    const QString decoded = m_annotationJis ? decodeRawJis(part) : decodeText(part, m_encoding);
    m_current->annotation->text += decoded;
    m_textMissing = std::max<qsizetype>(0, m_textMissing - decoded.size());
}

void DMParser::readCoordinates(QByteArrayView line, int lineNo)
{
    std::vector<DMPoint>& pts = m_current->points;
    const int perPoint = m_threeD ? 3 : 2;
    // The fields this line must hold: a full line while more points are
    // announced than it takes, on the last line those of the points left.
    int wantedFields = 0;
    if (m_pointLimit > 0) {
        const int left = m_pointLimit - int(pts.size());
        wantedFields = std::min(left, coordinate::FieldsPerLine / perPoint) * perPoint;
    }
    double values[3] = {0, 0, 0};
    int have = 0;
    for (int f = 0; f < coordinate::FieldsPerLine; ++f) {
        if (m_pointLimit >= 0 && int(pts.size()) >= m_pointLimit)
            return; // fields beyond データ数 are passed over
        const Columns c{f * coordinate::FieldWidth + 1, (f + 1) * coordinate::FieldWidth};
        const QByteArrayView bytes = fieldBytes(line, c);
        // A line that ends before the fields of its announced points has lost
        // columns: reading on would take a cut number for a whole one.
        if (f < wantedFields && bytes.size() < coordinate::FieldWidth) {
            m_coordinatesFailed = true;
            elementError(lineNo, int(line.size()) + 1, RecordKind::Coordinate,
                         QStringLiteral("座標レコードが %1桁で終わっています（データ数の座標には %2桁必要です）")
                             .arg(line.size())
                             .arg(wantedFields * coordinate::FieldWidth));
            return;
        }
        // Seven blanks end the line early; so does the end of a line whose
        // trailing blanks were trimmed away after its last announced point.
        if (bytes.isEmpty() || isBlank(bytes))
            break;
        const auto v = parseNumberField(bytes);
        if (!v) {
            m_coordinatesFailed = true;
            elementError(lineNo, c.first, RecordKind::Coordinate, notNumber(QStringLiteral("座標値"), bytes, m_encoding));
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
    if (!m_currentBad && m_pointLimit > 0 && int(e.points.size()) < m_pointLimit)
        elementError(e.line, element::DataCount.first, RecordKind::Element,
                     QStringLiteral("データ数 %1 に対して座標が %2 点しかありません").arg(r.dataCount).arg(e.points.size()));
    if (m_currentBad) {
        dropElement();
        return;
    }
    if (e.annotation && m_textMissing > 0)
        addIssue(TGIS_IssueSeverity::Warning, e.line, element::DataCount.first, RecordKind::Annotation,
                 QStringLiteral("注記の文字がデータ数 %1 に対して %2文字しかありません（あるだけ読みました）")
                     .arg(r.dataCount)
                     .arg(e.annotation->text.size()));
    m_ready = std::move(e);
    m_current.reset();
}

void DMParser::dropElement()
{
    m_skipped.push_back(m_current->line);
    // Reasons of the first skips only (the user is shown 20), so garbage cannot fill memory.
    const bool keepReason = int(m_skips.size()) < MaxKeptIssues;
    m_skips.push_back({m_current->line, !keepReason                  ? QString()
                                        : m_currentReason.isEmpty() ? QStringLiteral("読み込めない要素です")
                                                                    : m_currentReason});
    m_current.reset();
    m_currentBad = false;
    m_currentReason.clear();
    m_textMissing = 0;
    m_linesLeft = 0;
}

void DMParser::closeLayerGroup()
{
    if (m_groupDeclared > m_groupElements)
        addIssue(TGIS_IssueSeverity::Warning, m_groupLine, layerHeader::ElementCount.first, RecordKind::LayerHeader,
                 QStringLiteral("レイヤ %1 のレイヤヘッダの要素数は %2 ですが、%3 要素しかありません。%4 要素が足りません")
                     .arg(m_groupCode, 2, 10, QLatin1Char('0'))
                     .arg(m_groupDeclared)
                     .arg(m_groupElements)
                     .arg(m_groupDeclared - m_groupElements));
    m_groupDeclared = 0;
    m_groupElements = 0;
}

void DMParser::reportMissingElements()
{
    const int declared = m_header.declaredElements;
    if (declared > m_elementRecords)
        addIssue(TGIS_IssueSeverity::Warning, 0, 0, RecordKind::SheetHeader,
                 QStringLiteral("図郭ヘッダの要素数は %1 ですが、ファイルには %2 要素しかありません。"
                                "%3 要素が足りません（ファイルが途中で切れている可能性があります）")
                     .arg(declared)
                     .arg(m_elementRecords)
                     .arg(declared - m_elementRecords));
    closeLayerGroup();
}

void DMParser::finish()
{
    if (m_current) {
        elementError(m_current->line, element::RecordCount.first, RecordKind::Element,
                     QStringLiteral("レコード数 %1 のうち %2 行がファイルの終わりまでにありません")
                         .arg(m_current->record.recordCount)
                         .arg(m_linesLeft));
        dropElement();
    }
    reportMissingElements();
    if (!m_headerSeen) {
        addIssue(TGIS_IssueSeverity::Warning, 0, 0, RecordKind::SheetHeader,
                 QStringLiteral("図郭ヘッダ（Mレコード）がありません。原点・縮尺・単位を0として読みます"));
    } else if (m_headerIndex < header::LinesAfterM && !m_headerReported) {
        addIssue(TGIS_IssueSeverity::Warning, 0, 0, RecordKind::SheetHeader,
                 QStringLiteral("図郭ヘッダが途中で終わっています"));
        m_headerReported = true;
    }
}

// ---------------------------------------------------------------- free functions

DMSource PrepareDMSource(QByteArrayView fileBytes)
{
    QByteArrayView bytes = withoutUtf8Bom(fileBytes);
    while (!bytes.isEmpty() && bytes.back() == 0x1A) // the DOS end-of-file mark
        bytes.chop(1);
    return {bytes, DetectDMEncoding(fileBytes)};
}

DMParseResult ParseDMBytes(QByteArrayView input)
{
    const DMSource source = PrepareDMSource(input);
    DMParseResult out;
    out.encoding = source.encoding;
    DMParser parser(source.encoding);
    DMLineReader lines(source.bytes);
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
    out.skipped = parser.skipped();
    out.kept = parser.keptRecords();
    out.stopped = parser.stopped();
    return out;
}

DMSheetHeader ParseDMHeader(QByteArrayView bytes, DMEncoding encoding)
{
    // Lines before the "M " line are not parsed at all, so a file without a
    // header costs one scan for line starts and nothing more.
    bytes = withoutUtf8Bom(bytes);
    DMParser parser(encoding);
    DMLineReader lines(bytes);
    QByteArrayView line;
    int fed = 0;
    qsizetype mOffset = -1;
    qsizetype lineStart = 0;
    while (lines.next(line) && fed <= header::LinesAfterM) {
        const qsizetype start = lineStart;
        lineStart = lines.position();
        if (fed == 0 && !line.startsWith("M "))
            continue;
        if (fed == 0)
            mOffset = start;
        ++fed;
        if (parser.feedLine(line, lines.lineNumber()) == DMParser::Step::Stopped)
            break;
    }
    DMSheetHeader h = parser.header();
    if (h.present)
        h.mOffset = mOffset;
    return h;
}

} // namespace dm
