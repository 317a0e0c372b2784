/*
 * Decodes a command file, splits it into lines and runs them in order through the unattended
 * interpreter, summing the results as the count of failures.
 */
#include "app/CommandFile.h"

#include "app/CommandServer.h"
#include "platform/LocalPath.h"
#include "platform/TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

QString decodeCommandFile(const QByteArray& bytes)
{
    // Only the UTF-16 marks are handled here, both two bytes long and cut off before decoding; the
    // rest goes to the platform's decoder.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decode(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        return decode(QByteArrayView(bytes).sliced(2));
    }
    return platform::decodeFileText(bytes);
}

} // namespace

QStringList CommandFileLines(const QByteArray& bytes)
{
    return SplitMacroLines(decodeCommandFile(bytes));
}

int RunCommandFile(const QString& fileName, QStringList* notRun)
{
    if (fileName.isEmpty())
        return 1;
    const QString path = platform::resolvePathCase(fileName);
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return 1;
    const QStringList lines = CommandFileLines(file.readAll());
    // Closed before the first line runs, so that a command may itself open or replace this file.
    file.close();
    int failed = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The interpreter's result counts; what the boxes said is reported.
        const TCommandOutcome o = RunUnattendedMacroCommand(lines[i]);
        failed += o.result;
        if (!o.ran && notRun)
            notRun->append(QStringLiteral("%1 行目: %2").arg(i + 1).arg(o.said));
        if (o.errorShown)
            break;
    }
    return failed;
}
