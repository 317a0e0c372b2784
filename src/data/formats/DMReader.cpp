#include "data/formats/DMReader.h"

#include "platform/dialogs/MessageService.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>

namespace dm {
namespace {

constexpr qint64 kProgressIntervalMs = 50;
constexpr int kListedLines = 20;

const QString kWait = QStringLiteral("しばらくお待ちください");

// Closes the progress window on every way out.
class ProgressGuard {
public:
    explicit ProgressGuard(DMLayerSink& sink) : m_sink(sink)
    {
        m_sink.showProgress(QStringLiteral("DMデータ読み込み中"), kWait);
    }
    ~ProgressGuard() { m_sink.closeProgress(); }
    ProgressGuard(const ProgressGuard&) = delete;
    ProgressGuard& operator=(const ProgressGuard&) = delete;

private:
    DMLayerSink& m_sink;
};

QString lineList(const std::vector<int>& lines)
{
    QStringList parts;
    for (size_t i = 0; i < lines.size() && i < size_t(kListedLines); ++i)
        parts << QString::number(lines[i]);
    QString text = QStringLiteral("行: ") + parts.join(QStringLiteral(", "));
    if (lines.size() > size_t(kListedLines))
        text += QStringLiteral(" ほか%1件").arg(lines.size() - size_t(kListedLines));
    return text;
}

DMImportResult importBytes(DMLayerSink& sink, const QString& path, QByteArray bytes, const DMImportOptions& options)
{
    DMImportResult result;
    result.opened = true;
    bytes = toCp932Bytes(std::move(bytes));

    const DMSheetHeader header = ParseDMHeader(bytes);
    sink.updateProgress(QStringLiteral("リソースデータ読み込み"), kWait, 0, 0);
    DMResourceLists resources = LoadDMResources(options.programFolder, header.scale);

    DMLayerBuilder builder(sink, options, path, header, std::move(resources));
    DMParser parser;
    DMLineReader lines(bytes);
    QByteArrayView line;
    QElapsedTimer sinceUpdate;
    const QString processing = QStringLiteral("DMデータを処理中");
    const qint64 total = bytes.size();
    // The builder hands its layers to the sink however this ends, so a failure
    // part-way keeps what was made so far.
    try {
        while (lines.next(line)) {
            if (!sinceUpdate.isValid() || sinceUpdate.elapsed() >= kProgressIntervalMs) {
                sink.updateProgress(processing, kWait, lines.position(), total);
                sinceUpdate.start();
            }
            const DMParser::Step step = parser.feedLine(line, lines.lineNumber());
            if (step == DMParser::Step::ElementReady)
                builder.addElement(parser.takeElement());
            else if (step == DMParser::Step::Stopped)
                break;
        }
        if (!parser.stopped())
            parser.finish();
    } catch (...) {
        builder.finish();
        throw;
    }
    builder.finish();

    result.stopped = parser.stopped();
    result.shapes = builder.shapeCount();
    result.arcs = builder.arcCount();
    result.issues = parser.issues();
    result.issues.insert(result.issues.end(), builder.issues().begin(), builder.issues().end());
    result.skippedElementLines = parser.skippedElementLines();
    result.skippedElementLines.insert(result.skippedElementLines.end(), builder.skippedElementLines().begin(),
                                      builder.skippedElementLines().end());
    std::sort(result.skippedElementLines.begin(), result.skippedElementLines.end());
    result.missingSymbols = builder.missingLibrarySymbols();
    return result;
}

} // namespace

std::vector<DMImportMessage> DMImportMessages(const DMImportResult& r)
{
    std::vector<DMImportMessage> out;
    if (!r.opened) {
        out.push_back({true, r.error});
        return out;
    }
    if (r.arcs > 0)
        out.push_back({false, QStringLiteral("円データが %1個、円弧データが %2個ありましたのでパスしました。\n"
                                             "現在対応予定中(線分化するなどを提案)")
                                  .arg(0)
                                  .arg(r.arcs)});
    if (!r.skippedElementLines.empty())
        out.push_back({false, QStringLiteral("読み込めない要素が %1件 ありましたのでパスしました").arg(r.skippedElementLines.size()) +
                                  u'\n' + lineList(r.skippedElementLines)});
    if (r.stopped) {
        for (const DMIssue& i : r.issues)
            if (i.severity == IssueSeverity::Fatal)
                out.push_back({true, QStringLiteral("%1行目: %2").arg(i.line).arg(i.message)});
    }
    if (!r.missingSymbols.isEmpty()) {
        QStringList names = r.missingSymbols.mid(0, kListedLines);
        QString text = QStringLiteral("ライブラリにない:") + names.join(QStringLiteral("\nライブラリにない:"));
        if (r.missingSymbols.size() > kListedLines)
            text += QStringLiteral("\nほか%1件").arg(r.missingSymbols.size() - kListedLines);
        out.push_back({false, text});
    }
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
    {
        ProgressGuard progress(sink);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            result.error = QStringLiteral("DMファイルを読み込めません：%1\n%2").arg(path, file.errorString());
        } else {
            QByteArray bytes = file.readAll();
            if (file.error() != QFileDevice::NoError)
                result.error = QStringLiteral("DMファイルを読み込めません：%1\n%2").arg(path, file.errorString());
            else
                result = importBytes(sink, path, std::move(bytes), options);
        }
    }
    // After the progress window has gone, so no box hides behind it.
    for (const DMImportMessage& m : DMImportMessages(result)) {
        if (m.warning)
            platform::showWarning(m.text);
        else
            platform::showInfo(m.text);
    }
    return result;
}

} // namespace dm
