#pragma once
// ZIP archives of the updater: the backup archive of a folder and the extraction
// of the update package.
//
// Entry names are read as UTF-8 when the entry carries the UTF-8 flag (general
// purpose bit 11) and as CP932 otherwise; the name is decoded before it is split
// at "/" or "\", because CP932 trail bytes may be 0x5C. An archive with any entry
// that is absolute, names a drive, has a ".." step, is a symbolic link or would
// land outside the target folder is refused as a whole, before anything is
// written.

#include <QString>
#include <QStringList>

#include <optional>

namespace updater {

// The relative path ("/" separated, no "." steps) that an entry name stands
// for, or nullopt when the name must not be written. *isDir tells a folder
// entry (a name ending in a separator).
std::optional<QString> safeEntryPath(const QString& entryName, bool* isDir = nullptr);

// Entry name bytes as stored, decoded: UTF-8 when flagged, else CP932.
QString decodeEntryName(const QByteArray& raw, bool utf8Flag);

struct ZipEntryInfo {
    QString name;       // decoded, as stored (separators not changed)
    bool utf8Flag = false;
    bool isSymLink = false;
    quint64 size = 0;
};

// Lists the entries of an archive; false with *error when it cannot be read.
bool listZipEntries(const QString& archivePath, QList<ZipEntryInfo>* entries, QString* error);

// Writes every file below the folder (all subfolders; links skipped) into a new
// archive, deflated, named by its path relative to the folder with "/"
// separators, UTF-8 flagged. The archive is written under a temporary name and
// renamed into place.
bool ZipFolder(const QString& archivePath, const QString& folder, QString* error = nullptr);

// Extracts every entry into a folder that is expected to be empty (a staging
// folder): all names are checked first, then every file is written and its
// checksum verified. On failure the folder may hold part of the files; the
// caller removes it. Files get the Unix mode stored in the archive, else the
// run bit when they are ELF programs or scripts.
bool extractZipToFolder(const QString& archivePath, const QString& folder, QStringList* files, QString* error);

// Extracts an archive over a folder: into a staging folder first, then the files
// are moved into place; a failure at any point leaves the folder as it was.
bool UnzipToFolder(const QString& archivePath, const QString& folder, QString* error = nullptr);

} // namespace updater
