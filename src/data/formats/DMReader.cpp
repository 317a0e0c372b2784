/*
 * Turns the bytes of one DM file into layers handed to a sink, and reports the outcome as a plain
 * result from which the user messages are built separately. Both public imports open a progress
 * stage and meet in one shared routine. That routine reads the sheet header first, because the
 * file check, the resource lookup by scale and the layer builder need it before any element
 * arrives. Lines then flow from the line reader through the parser to the builder, and the issues
 * and skipped elements of both are merged at the end. Building the messages needs nothing but the
 * result.
 */
#include "data/formats/DMReader.h"

#include "data/formats/ReaderProgress.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>

namespace dm {
namespace {

constexpr qint64 kProgressIntervalMs = 50;
// Bounds the height of a message box: 23 items show as 20 lines and then "ほか3件".
constexpr int kListedLines = 20;

// The stage of the whole read, ended on every way out.
class ProgressGuard : public ReaderStage {
public:
    explicit ProgressGuard(DMLayerSink& sink) : ReaderStage(sink.feedback(), QStringLiteral("DMデータ読み込み中")) {}
};

// The text of at most kListedLines items, one a line, then how many more there
// were; only the listed ones are turned into text.
template <typename Items, typename Text>
QString listed(const Items& items, Text text)
{
    QStringList lines;
    for (const auto& item : items) {
        if (lines.size() == kListedLines)
            break;
        lines << text(item);
    }
    QString out = lines.join(u'\r');
    if (qsizetype(std::size(items)) > kListedLines)
        out += QStringLiteral("\rほか%1件").arg(qsizetype(std::size(items)) - kListedLines);
    return out;
}

QString lineText(int line, const QString& message)
{
    return line > 0 ? QStringLiteral("%1行目: %2").arg(line).arg(message) : message;
}

// Bytes that hold no DM sheet at all: what is wrong with them, or None.
DMFileProblem problemOf(const DMSource& source, const DMSheetHeader& header)
{
    const QByteArrayView bytes = source.bytes;
    // The order of the tests decides which problem is reported: empty, then control bytes, then a
    // missing header, and only without a header the search for what the file does hold.
    if (bytes.isEmpty())
        return DMFileProblem::Empty;
    // With a header, only control bytes before it make the file no text
    // (those after it stop the read where they are): the lines after it are
    // scanned as they are parsed, not here a first time.
    const qsizetype control =
        firstControlByte(header.present ? bytes.first(std::clamp<qsizetype>(header.mOffset, 0, bytes.size())) : bytes);
    if (control >= 0)
        return DMFileProblem::NotText;
    if (header.present)
        return DMFileProblem::None;
    if (isBlankFile(bytes))
        return DMFileProblem::BlankLines;
    // Tells a sheet that lost its header from a file of another kind. One line starting with E and
    // a digit 1 to 9 is enough, and the scan ends there; "E8" counts too, although it is no known
    // element type.
    DMLineReader lines(bytes);
    QByteArrayView line;
    while (lines.next(line))
        if (line.size() >= 2 && line[0] == 'E' && line[1] >= '1' && line[1] <= '9')
            return DMFileProblem::NoSheetHeader;
    return DMFileProblem::NotDM;
}

QString problemText(DMFileProblem problem, const QString& path, const DMSource& source)
{
    switch (problem) {
    case DMFileProblem::Empty:
        return QStringLiteral("DMファイルが空です（0バイト）：%1").arg(path);
    case DMFileProblem::BlankLines:
        return QStringLiteral("DMファイルには空白の行しかありません：%1").arg(path);
    case DMFileProblem::NotText: {
        // Searches all the bytes again, yet finds the byte that raised the problem, since both
        // searches start at the front. The index counts from 0 and the message from 1: index 4 is
        // shown as byte 5.
        const qsizetype at = firstControlByte(source.bytes);
        return QStringLiteral("テキストではないためDMファイルとして読めません：%1\r%2バイト目に制御コード 0x%3 があります")
            .arg(path)
            .arg(at + 1)
            .arg(uint(uchar(source.bytes[at])), 2, 16, QLatin1Char('0'));
    }
    case DMFileProblem::NotDM:
        return QStringLiteral("DMファイルのレコード（MレコードやEレコード）が見つかりません：%1").arg(path);
    case DMFileProblem::NoSheetHeader:
        return QStringLiteral("図郭ヘッダ（Mレコード）がないためDMファイルを読み込めません：%1\r"
                              "原点・縮尺・座標の単位が分からず、すべての図形が原点に置かれてしまいます")
            .arg(path);
    // These have no text here: None is no problem, and ImportDMFile words CannotOpen itself
    // because it has the system's error string.
    case DMFileProblem::None:
    case DMFileProblem::CannotOpen:
        break;
    }
    return {};
}

DMImportResult importBytes(DMLayerSink& sink, const QString& path, QByteArray fileBytes, const DMImportOptions& options)
{
    DMImportResult result;
    result.path = path;
    // The source, and each line read from it, are views into fileBytes, so that array must stay
    // alive and unchanged until the loop is done.
    const DMSource source = PrepareDMSource(fileBytes);
    result.encoding = source.encoding;
    const DMSheetHeader header = ParseDMHeader(source.bytes, source.encoding);
    result.problem = problemOf(source, header);
    if (result.problem != DMFileProblem::None) {
        result.error = problemText(result.problem, path, source);
        return result;
    }
    // From here on the file counts as a DM sheet. DMImportMessages reports a result without this
    // flag by its error text alone.
    result.opened = true;

    ReportReaderProgress(sink.feedback(), QStringLiteral("リソースデータ読み込み"), 0, 0);
    DMResourceLists resources = LoadDMResources(options.programFolder, header.scale);

    DMLayerBuilder builder(sink, options, path, header, std::move(resources));
    DMParser parser(source.encoding);
    DMLineReader lines(source.bytes);
    result.crLineEnds = lines.crOnly();
    QByteArrayView line;
    QElapsedTimer sinceUpdate;
    const QString processing = QStringLiteral("DMデータを処理中");
    const qint64 total = source.bytes.size();
    // The builder hands its layers to the sink however this ends, so a failure
    // part-way keeps what was made so far.
    try {
        while (lines.next(line)) {
            // The timer is invalid before the first line, so progress shows at once and then at
            // most every 50 ms. isValid() has to be asked first, as elapsed() means nothing on a
            // timer never started.
            if (!sinceUpdate.isValid() || sinceUpdate.elapsed() >= kProgressIntervalMs) {
                ReportReaderProgress(sink.feedback(), processing, lines.position(), total);
                sinceUpdate.start();
            }
            const DMParser::Step step = parser.feedLine(line, lines.lineNumber());
            if (step == DMParser::Step::ElementReady)
                builder.addElement(parser.takeElement());
            else if (step == DMParser::Step::Stopped)
                break;
        }
        // Ends an element still waiting for lines as skipped, so there is no further element to
        // take afterwards. A stopped parser must get no more calls of this kind.
        if (!parser.stopped())
            parser.finish();
    } catch (...) {
        // The layers made so far reach the sink, but the caller gets the exception and no result.
        builder.finish();
        throw;
    }
    // Kept records must go in before finish(), which hands the layers over.
    builder.keepRecords(parser.keptRecords(), source.encoding);
    builder.finish();

    result.stopped = parser.stopped();
    result.shapes = builder.shapeCount();
    result.arcs = builder.arcCount();
    result.issues = parser.issues();
    result.issues.insert(result.issues.end(), builder.issues().begin(), builder.issues().end());
    result.skipped = parser.skipped();
    result.skipped.insert(result.skipped.end(), builder.skipped().begin(), builder.skipped().end());
    std::stable_sort(result.skipped.begin(), result.skipped.end(),
                     [](const DMSkip& a, const DMSkip& b) { return a.line < b.line; });
    for (const DMSkip& s : result.skipped)
        result.skippedElementLines.push_back(s.line);
    result.missingSymbols = builder.missingLibrarySymbols();
    // Once per sheet, in the log: the layers' system, or why they have none.
    const int zone = header.zone();
    if (zone == 0) {
        result.coordinateSystemNote =
            QStringLiteral("DM %1: 図郭ヘッダに平面直角座標系の系番号がないため、座標系なしで読み込みました").arg(path);
    } else if (!builder.hasCoordinateSystem()) {
        // The EPSG code is named in the note only; result.epsg is set just when the layers really
        // have the system.
        result.coordinateSystemNote = QStringLiteral("DM %1: %2（EPSG:%3）の座標系が見つからないため、座標系なしで読み込みました")
                                          .arg(path, DMPlaneZoneName(zone, header.datum))
                                          .arg(builder.epsg());
    } else {
        result.epsg = builder.epsg();
        result.coordinateSystemNote = QStringLiteral("DM %1: %2（EPSG:%3）として読み込みました")
                                          .arg(path, DMPlaneZoneName(zone, header.datum))
                                          .arg(result.epsg);
    }
    // Zero means that source names no zone, so only two real, differing zones are worth a remark.
    if (header.zoneField > 0 && header.sheetCodeZone > 0 && header.zoneField != header.sheetCodeZone)
        result.coordinateSystemNote += QStringLiteral("（図郭番号は第%1系ですが、図郭ヘッダの系番号に従いました）")
                                           .arg(header.sheetCodeZone);
    qInfo().noquote() << result.coordinateSystemNote;
    return result;
}

} // namespace

// A file that was not opened gives exactly one warning; otherwise there are at most three
// messages, in the order arcs, skipped elements, notes, and none when there is nothing to tell.
TGIS_IssueList DMImportMessages(const DMImportResult& r)
{
    TGIS_IssueList out;
    const auto add = [&out](TGIS_IssueSeverity severity, const QString& text) {
        TGIS_Issue issue;
        issue.Severity = severity;
        issue.Message = text;
        out << issue;
    };
    if (!r.opened) {
        add(TGIS_IssueSeverity::Warning, r.error);
        return out;
    }
    if (r.arcs > 0)
        add(TGIS_IssueSeverity::Information, QStringLiteral("円データが %1個、円弧データが %2個ありましたのでパスしました。\r"
                                             "現在対応予定中(線分化するなどを提案)")
                                  .arg(0)
                                  .arg(r.arcs));
    if (!r.skipped.empty())
        add(TGIS_IssueSeverity::Information, QStringLiteral("読み込めない要素が %1件 ありましたのでパスしました").arg(r.skipped.size()) +
                                  u'\r' + r.path + u'\r' +
                                  listed(r.skipped, [](const DMSkip& s) { return lineText(s.line, s.reason); }));
    // Missing symbols are no box: the caller logs them and tells them in the status bar.

    // The parser's warnings, and why reading stopped, in one box at the end.
    QStringList notes;
    if (r.crLineEnds)
        notes << QStringLiteral("改行がCRだけのファイルでしたので、CRで行を分けて読みました");
    // Errors are left out because each belongs to a skipped element, already listed above with its
    // reason. Warnings and the fatal issue remain.
    for (const DMIssue& i : r.issues)
        if (i.severity != TGIS_IssueSeverity::Error)
            notes << lineText(i.line, i.message);
    // Said only when nothing else explains the empty result: arcs passed over, skipped elements or
    // an early stop have their own messages.
    if (r.shapes == 0 && r.arcs == 0 && r.skipped.empty() && !r.stopped)
        notes << QStringLiteral("要素（Eレコード）が1件もありません");
    if (!notes.isEmpty())
        add(TGIS_IssueSeverity::Warning, QStringLiteral("DMファイルの読み込みで注意が %1件 ありました：%2\r").arg(notes.size()).arg(r.path) +
                                 listed(notes, [](const QString& note) { return note; }));
    return out;
}

DMImportResult ImportDMBytes(DMLayerSink& sink, const QString& path, QByteArray bytes, const DMImportOptions& options)
{
    ProgressGuard progress(sink);
    return importBytes(sink, path, std::move(bytes), options);
}

DMImportResult ImportDMFile(DMLayerSink& sink, const QString& path, const DMImportOptions& options)
{
    DMImportResult result;
    result.path = path;
    {
        // The inner block closes the file and ends the progress stage before the result is
        // returned. importBytes is called directly, since ImportDMBytes would open a second stage.
        ProgressGuard progress(sink);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            result.error = QStringLiteral("DMファイルを読み込めません：%1\r%2").arg(path, file.errorString());
            result.problem = DMFileProblem::CannotOpen;
        } else {
            QByteArray bytes = file.readAll();
            // readAll() returns what it got even when reading fails, so the error state is
            // checked; otherwise a partial read would be imported as a shorter sheet.
            if (file.error() != QFileDevice::NoError) {
                result.error = QStringLiteral("DMファイルを読み込めません：%1\r%2").arg(path, file.errorString());
                result.problem = DMFileProblem::CannotOpen;
            } else
                result = importBytes(sink, path, std::move(bytes), options);
        }
    }
    return result;
}

} // namespace dm
