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

int RunCommandFile(const QString& fileName)
{
    if (fileName.isEmpty())
        return 1;
    const QString path = platform::resolvePathCase(fileName);
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return 1;
    const QStringList lines = CommandFileLines(file.readAll());
    file.close();
    int failed = 0;
    for (const QString& line : lines) {
        bool errorShown = false;
        failed += RunMacroCommand(line, &errorShown);
        if (errorShown)
            break;
    }
    return failed;
}
