/*
 * Reads, checks, unpacks and writes ZIP archives through libzip, reporting a failure as false with
 * a message in *error. openForReading opens an archive and readEntryInfo turns each entry into a
 * decoded name, a link mark and a size. Extraction makes two passes over the one open archive: the
 * first puts the names through safeEntryPath and builds a plan, the second creates folders and
 * files from it. UnzipToFolder puts a staging folder in front of that, while ZipFolder works the
 * other way and stores Unix modes that modeFor can read back. unique_ptr wrappers own the libzip
 * handles, so early returns release them.
 */
#include "updater/ZipArchive.h"

#include "platform/TextCodec.h"
#include "platform/SaveFile.h"
#include "updater/FileOps.h"
#include "updater/StagedInstall.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <sys/stat.h>

#include <memory>

namespace updater {

namespace {

// zip_discard closes without writing, so an early return from ZipFolder drops the pending archive
// instead of saving half of it.
struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// An open entry reads from its archive and must be closed first; extractEntry ensures that by
// holding this pointer only inside its own scope.
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

// Needed only until zip_file_add succeeds; from then on the archive frees the source, and a second
// free here would be a double free.
struct ZipSourceFreer {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};
using ZipSourcePtr = std::unique_ptr<zip_source_t, ZipSourceFreer>;

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// When zip_open fails there is no archive handle to ask for a message, so the text is made from
// the bare error code. It is copied into the QString before zip_error_fini releases the error.
QString zipOpenError(int code)
{
    zip_error_t ze;
    zip_error_init_with_code(&ze, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&ze));
    zip_error_fini(&ze);
    return text;
}

ZipPtr openForReading(const QString& archivePath, QString* error)
{
    int code = 0;
    // ZIP_CHECKCONS makes libzip compare the archive's headers with each other on opening, so an
    // inconsistent file fails here and not halfway through extraction.
    zip_t* z = zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!z) {
        setError(error, QStringLiteral("ZIPファイルを開けませんでした：%1\n%2").arg(archivePath, zipOpenError(code)));
        return nullptr;
    }
    return ZipPtr(z);
}

bool isAscii(const QByteArray& bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

bool readEntryInfo(zip_t* z, zip_uint64_t index, ZipEntryInfo* info)
{
    const char* rawName = zip_get_name(z, index, ZIP_FL_ENC_RAW);
    if (!rawName)
        return false;
    const QByteArray raw(rawName);
    // libzip does not expose bit 11, but with STRICT it hands flagged names over
    // unchanged and converts unflagged ones from CP437, which changes every byte
    // of 0x80 and above: equal bytes mean the entry is flagged UTF-8.
    bool flagged = false;
    // A pure ASCII name reads the same under both encodings, so the test is skipped and utf8Flag
    // stays false for it, whatever the entry's own flag says.
    if (!isAscii(raw)) {
        const char* strictName = zip_get_name(z, index, ZIP_FL_ENC_STRICT);
        flagged = strictName && raw == QByteArray(strictName);
    }
    info->utf8Flag = flagged;
    info->name = decodeEntryName(raw, flagged);

    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    info->isSymLink = false;
    // The upper 16 bits hold the Unix mode only when the entry was made on Unix: 0xA1FF0000 >> 16
    // is 0120777, a symbolic link. Entries of other systems are left unmarked.
    if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX)
        info->isSymLink = S_ISLNK(attributes >> 16);

    zip_stat_t st;
    zip_stat_init(&st);
    // Size 0 stands for an empty entry and also for one whose size libzip cannot tell.
    info->size = (zip_stat_index(z, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) ? st.size : 0;
    return true;
}

// Mode of an extracted file: 0755 for a program, 0644 for the rest (see
// installedFileMode). Whether it is a program is what the archive's Unix mode
// says by its run bits; archives made on Windows carry none, and a program
// without its run bit could not be restarted after the update, so there ELF
// programs and scripts are known by their magic.
mode_t modeFor(zip_t* z, zip_uint64_t index, const QByteArray& head)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX) {
        // Only the permission bits count: 0100755 gives 0755 and has run bits, 0100644 gives 0644
        // and has none. A stored mode of 0 says nothing, so the magic decides below.
        const mode_t mode = (attributes >> 16) & 0777;
        if (mode != 0)
            return installedFileMode((mode & 0111) != 0);
    }
    return installedFileMode(head.startsWith("\x7f" "ELF") || head.startsWith("#!"));
}

// Copies one entry to target in blocks and commits only after the final read has succeeded, so an
// entry with a bad checksum is cancelled. The mode is set after the commit, because it may depend
// on the first bytes gathered on the way.
bool extractEntry(zip_t* z, zip_uint64_t index, const QString& target, const QString& shownName, QString* error)
{
    ZipFilePtr file(zip_fopen_index(z, index, 0));
    if (!file) {
        setError(error, QStringLiteral("ZIPファイルが壊れています：%1\n%2").arg(shownName, QString::fromUtf8(zip_strerror(z))));
        return false;
    }
    platform::SaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        setError(error, QStringLiteral("ファイルを書き込めませんでした：%1").arg(target));
        return false;
    }
    QByteArray head;
    char buffer[65536];
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
        if (n < 0) {
            // Also where a checksum mismatch shows: libzip reports it on the last read.
            out.cancelWriting();
            setError(error, QStringLiteral("ZIPファイルが壊れています：%1\n%2")
                                .arg(shownName, QString::fromUtf8(zip_file_strerror(file.get()))));
            return false;
        }
        if (n == 0)
            break;
        // Keeps the start of the file for modeFor, whose longest magic is four bytes; a short
        // first read is topped up by the next one.
        if (head.size() < 4)
            head.append(buffer, static_cast<qsizetype>(qMin<zip_int64_t>(n, 4)));
        if (out.write(buffer, n) != n) {
            out.cancelWriting();
            setError(error, QStringLiteral("ファイルを書き込めませんでした：%1").arg(target));
            return false;
        }
    }
    if (!out.commit()) {
        setError(error, QStringLiteral("ファイルを書き込めませんでした：%1").arg(target));
        return false;
    }
    ::chmod(QFile::encodeName(target).constData(), modeFor(z, index, head));
    return true;
}

// The smallest valid archive: libzip removes an archive without entries instead
// of writing it.
bool writeEmptyArchive(const QString& archivePath)
{
    // The end record of a ZIP without a comment is 22 bytes long; the zeros left after the
    // signature stand for no entries.
    QByteArray eocd(22, '\0');
    eocd[0] = 'P';
    eocd[1] = 'K';
    eocd[2] = 5;
    eocd[3] = 6;
    return platform::saveFileBytes(archivePath, eocd);
}

} // namespace

QString decodeEntryName(const QByteArray& raw, bool utf8Flag)
{
    if (isAscii(raw))
        return QString::fromLatin1(raw);
    return utf8Flag ? QString::fromUtf8(raw) : platform::decodeCp932(raw);
}

// Turns "a\.\b\" into "a/b" with *isDir true. A ".." step is refused even where the path would
// stay inside, as in "a/../b". "./" gives an empty path, meaning the target folder itself, while a
// plain "." is refused because a file needs a name.
std::optional<QString> safeEntryPath(const QString& entryName, bool* isDir)
{
    QString name = entryName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const bool dir = name.endsWith(QLatin1Char('/'));
    // Set before the checks, so the caller gets a value for a refused name too.
    if (isDir)
        *isDir = dir;
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QChar(0)))
        return std::nullopt;
    // A drive ("C:x", "C:/x") means a path outside the folder on Windows; on
    // Linux such a name would be legal, but the archive is made for both.
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return std::nullopt;
    QStringList kept;
    for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return std::nullopt;
        if (part != QLatin1String("."))
            kept.append(part);
    }
    if (kept.isEmpty())
        return dir ? std::optional<QString>(QString()) : std::nullopt;
    return kept.join(QLatin1Char('/'));
}

bool listZipEntries(const QString& archivePath, QList<ZipEntryInfo>* entries, QString* error)
{
    // Names are listed as decoded, without the safeEntryPath check. On a damaged entry the list
    // keeps those read before it, so use it only when the result is true.
    entries->clear();
    ZipPtr z = openForReading(archivePath, error);
    if (!z)
        return false;
    const zip_int64_t count = zip_get_num_entries(z.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        ZipEntryInfo info;
        if (!readEntryInfo(z.get(), static_cast<zip_uint64_t>(i), &info)) {
            setError(error, QStringLiteral("ZIPファイルが壊れています：%1").arg(archivePath));
            return false;
        }
        entries->append(info);
    }
    return true;
}

bool extractZipToFolder(const QString& archivePath, const QString& folder, QStringList* files, QString* error)
{
    if (files)
        files->clear();
    ZipPtr z = openForReading(archivePath, error);
    if (!z)
        return false;

    // One accepted entry. The index leads back to the data in the archive, since the cleaned path
    // may differ from the stored name.
    struct Planned {
        zip_uint64_t index;
        QString relative;
        bool isDir;
    };
    QList<Planned> plan;
    const QString root = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const zip_int64_t count = zip_get_num_entries(z.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        ZipEntryInfo info;
        if (!readEntryInfo(z.get(), static_cast<zip_uint64_t>(i), &info)) {
            setError(error, QStringLiteral("ZIPファイルが壊れています：%1").arg(archivePath));
            return false;
        }
        bool isDir = false;
        const std::optional<QString> relative = safeEntryPath(info.name, &isDir);
        const QString target = relative ? QDir::cleanPath(joinPath(root, *relative)) : QString();
        // The slash after root matters: with root "/p/stage", the target "/p/stage/x" passes and
        // "/p/stage2/x" does not. An empty path is the root itself and has no slash to match.
        if (!relative || info.isSymLink
            || (!relative->isEmpty() && !target.startsWith(root + QLatin1Char('/')))) {
            setError(error, QStringLiteral("ZIPファイルに展開できない名前があります：%1").arg(info.name));
            return false;
        }
        plan.append({static_cast<zip_uint64_t>(i), *relative, isDir});
    }

    for (const Planned& p : plan) {
        if (p.relative.isEmpty())
            continue;
        // Archives need not hold entries for their folders, so a file's parents come from its own
        // path: "a/b/c.txt" gives "a/b", and "c.txt" gives an empty part.
        const QString dirPart = p.isDir ? p.relative : p.relative.section(QLatin1Char('/'), 0, -2);
        if (!makeDirsNoFollow(root, dirPart)) {
            setError(error, QStringLiteral("フォルダを作成できませんでした：%1").arg(joinPath(root, dirPart)));
            return false;
        }
        if (p.isDir)
            continue;
        const QString target = joinPath(root, p.relative);
        // Catches an entry whose name is already taken by a folder or a link, for example "a"
        // after "a/b". A plain file is let through, so a repeated name is extracted again.
        if (pathExists(target) && (isSymLink(target) || QFileInfo(target).isDir())) {
            setError(error, QStringLiteral("ZIPファイルに展開できない名前があります：%1").arg(p.relative));
            return false;
        }
        if (!extractEntry(z.get(), p.index, target, p.relative, error))
            return false;
        // Names are added only once written, and a name that occurs twice in the archive is listed
        // once.
        if (files && !files->contains(p.relative))
            files->append(p.relative);
    }
    return true;
}

bool ZipFolder(const QString& archivePath, const QString& folder, QString* error)
{
    const QString root = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QStringList relatives;
    // Hidden files are included. Only files are collected, so an empty subfolder leaves no trace
    // in the archive.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        relatives.append(QDir(root).relativeFilePath(it.filePath()));
    }
    // The iterator's order is not defined; sorting gives the same entry order for the same set of
    // files.
    relatives.sort();

    if (relatives.isEmpty()) {
        if (writeEmptyArchive(archivePath))
            return true;
        setError(error, QStringLiteral("ファイルを書き込めませんでした：%1").arg(archivePath));
        return false;
    }

    int code = 0;
    ZipPtr z(zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!z) {
        setError(error, QStringLiteral("ZIPファイルを作成できませんでした：%1\n%2").arg(archivePath, zipOpenError(code)));
        return false;
    }
    for (const QString& relative : relatives) {
        const QString path = joinPath(root, relative);
        // Start 0 and length 0 mean the whole file. libzip reads it only in zip_close, so the
        // files must stay in place until then.
        ZipSourcePtr source(zip_source_file(z.get(), QFile::encodeName(path).constData(), 0, 0));
        // A source that could not be made and an entry that could not be added both end as -1 and
        // share one error path.
        const zip_int64_t index = source ? zip_file_add(z.get(), relative.toUtf8().constData(), source.get(),
                                                        ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE)
                                         : -1;
        if (index < 0) {
            setError(error, QStringLiteral("ZIPファイルを作成できませんでした：%1\n%2")
                                .arg(path, QString::fromUtf8(zip_strerror(z.get()))));
            return false;
        }
        source.release(); // the archive owns it now
        zip_set_file_compression(z.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
            // Stores the mode where modeFor looks for it: 0755 becomes 0100755 in the upper 16
            // bits, so a program keeps its run bit through backup and extraction.
            zip_file_set_external_attributes(z.get(), static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFREG | (st.st_mode & 0777)) << 16);
        }
    }
    // zip_close writes to a temporary file beside the archive and renames it.
    if (zip_close(z.get()) != 0) {
        // A failed zip_close leaves the handle open, so its message can still be read and ZipPtr
        // then discards it.
        setError(error, QStringLiteral("ZIPファイルを作成できませんでした：%1\n%2")
                            .arg(archivePath, QString::fromUtf8(zip_strerror(z.get()))));
        return false;
    }
    (void)z.release();
    return true;
}

bool UnzipToFolder(const QString& archivePath, const QString& folder, QString* error)
{
    const QString staging = joinPath(folder, QStringLiteral("$$$_unzip_stage_"));
    const QString rollback = joinPath(folder, QStringLiteral("$$$_unzip_rollback_"));
    // Leftovers of an interrupted run are ours and must not block this one.
    if (!removeTree(staging) || !removeTree(rollback) || !QDir().mkpath(staging)) {
        setError(error, QStringLiteral("フォルダを作成できませんでした：%1").arg(staging));
        return false;
    }
    QStringList files;
    // Names and checksums are settled inside the staging folder; installStagedFiles runs only
    // after the whole archive came out, so a damaged one replaces no file.
    bool ok = extractZipToFolder(archivePath, staging, &files, error);
    if (ok)
        ok = installStagedFiles(staging, folder, rollback, nullptr, error);
    removeTree(staging);
    removeTree(rollback);
    return ok;
}

} // namespace updater
