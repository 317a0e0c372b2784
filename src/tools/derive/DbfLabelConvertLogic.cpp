/*
 * Gives shapefile copies the field names listed in their alias files. ConvertShpDbfLabels handles
 * one alias file at a time: it parses the aliases, compares their number with the field count read
 * from the DBF header, copies the three files and renames the fields in the copy. The comparison
 * comes before the copying, so a mismatch writes nothing. A problem with one file does not stop
 * the others.
 */
#include "tools/derive/DbfLabelConvertLogic.h"

#include "kernel/GisFeedback.h"
#include "platform/TextCodec.h"
#include "shared/DbfRename.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

bool copyOver(const QString& from, const QString& to)
{
    // With equal input and output folders the file is already in place; going on would remove the
    // source itself.
    if (QFileInfo(from).absoluteFilePath() == QFileInfo(to).absoluteFilePath())
        return true;
    // QFile::copy does not overwrite, so an existing target has to go first.
    if (QFile::exists(to) && !QFile::remove(to))
        return false;
    return QFile::copy(from, to);
}

} // namespace

QStringList ParseFieldAliases(const QString& text)
{
    QStringList out;
    // The two-character line end is tried first, so it counts as one break.
    for (const QString& raw : text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.compare(QStringLiteral("[TATUKGIS FIELDS]"), Qt::CaseInsensitive) == 0)
            continue;
        if (!line.contains(QLatin1Char('=')))
            continue;
        const QString alias = raw.section(QLatin1Char('='), 1, 1);
        // A blank alias is dropped and lowers the count, so the caller then sees a mismatch and
        // skips the file.
        if (!alias.trimmed().isEmpty())
            out << alias.trimmed();
    }
    return out;
}

int DbfFieldCount(const QString& dbfPath)
{
    QFile f(dbfPath);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray head = f.read(32);
    if (head.size() < 32)
        return -1;
    // Little-endian, with unsigned casts so that bytes from 0x80 up do not turn negative. Bytes
    // 0x61 0x01 give 353: 32 for the header, 10 descriptors of 32 and the terminator, hence 10
    // fields.
    const int headerLength = quint8(head[8]) | (quint8(head[9]) << 8);
    if (headerLength < 33)
        return -1;
    // Field descriptors of 32 bytes up to the terminator 0x0D.
    const QByteArray rest = f.read(headerLength - 32);
    int n = 0;
    for (int at = 0; at + 32 <= rest.size() && rest[at] != '\r'; at += 32)
        ++n;
    return n;
}

TDbfLabelResult ConvertShpDbfLabels(const QString& outputFolder, const QString& inputFolder,
                                    const QStringList& aliasFiles, TGIS_Feedback& feedback)
{
    TDbfLabelResult result;
    int& count = result.Converted;
    feedback.Start(aliasFiles.size());
    const QDir in(inputFolder);
    const QDir out(outputFolder);
    for (int i = 0; i < aliasFiles.size(); ++i) {
        feedback.Advance();
        feedback.ReportWhenDue();
        const QString fld = in.filePath(aliasFiles[i]);
        const QString base = QFileInfo(QFileInfo(fld).completeBaseName()).completeBaseName(); // "x.shp.fld" -> "x"
        const QString srcDbf = in.filePath(base + QStringLiteral(".dbf"));
        QFile file(fld);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QStringList aliases = ParseFieldAliases(platform::decodeFileText(file.readAll()));
        if (aliases.isEmpty())
            continue;
        const int fields = DbfFieldCount(srcDbf);
        // An unreadable DBF gives -1, which no list size equals, so it ends in this warning too.
        if (fields != aliases.size()) {
            result.Warn(QStringLiteral("フィールド数と別名の数が一致しないためパスしました：%1").arg(aliasFiles[i]));
            continue;
        }
        bool copied = true;
        // After the first failed copy the remaining extensions are not tried.
        for (const char* ext : {".dbf", ".shp", ".shx"})
            copied = copied && copyOver(in.filePath(base + QLatin1String(ext)), out.filePath(base + QLatin1String(ext)));
        if (!copied) {
            result.Warn(QStringLiteral("ファイルをコピーできませんでした：%1").arg(base));
            continue;
        }
        const QString targetDbf = out.filePath(base + QStringLiteral(".dbf"));
        QString why;
        if (!RenameDbfFields(aliases, targetDbf, 0, &why)) {
            result.Fail(why);
            continue;
        }
        QFile::remove(out.filePath(base + QStringLiteral(".bak")));
        ++count;
    }
    // Set even when files were skipped; the issues and the count tell how much was done.
    result.Completed = true;
    return result;
}
