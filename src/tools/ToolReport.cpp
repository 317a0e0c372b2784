/*
 * Works out where a report file goes, writes its lines and words the completion text; nothing is
 * kept between calls, so the caller passes the path on itself.
 */
#include "tools/ToolReport.h"

#include "platform/TextCodec.h"
#include "platform/SaveFile.h"
#include "shared/envLocation.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

QString ReportFilePathBesideProgram(const QString& fileName)
{
    const EnvLocation here = CurrentEnvLocation();
    // A known answer in programFolderWritable wins over the access probe, and an unknown, empty
    // folder counts as not writable.
    const bool writable = here.programFolderWritable.value_or(
        !here.programFolder.isEmpty() && ::access(QFile::encodeName(here.programFolder).constData(), W_OK) == 0);
    const QString folder = writable ? here.programFolder : UserDataFolder();
    if (!writable)
        QDir().mkpath(folder);
    return QDir(folder).filePath(fileName);
}

bool WriteCp932Report(const QString& path, const QStringList& lines)
{
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += platform::encodeCp932(line) + "\r\n";
    return platform::saveFileBytes(path, bytes);
}

QString ToolDoneText(qint64 elapsedMs)
{
    // Part seconds are dropped, not rounded: 125900 ms gives 125, shown as 2 分 5 秒.
    const qint64 seconds = elapsedMs / 1000;
    return QStringLiteral("処理完了. (%1 分 %2 秒 )").arg((seconds / 60) % 60).arg(seconds % 60);
}
