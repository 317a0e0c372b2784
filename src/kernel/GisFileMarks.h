#pragma once
// What a stored layer's files were when the layer read them, so that a save
// can tell whether another program or user changed them since (and must not
// write over that change), and whether the files can be written at all.
//
// A mark is what cannot be faked cheaply: size, modification and change time,
// file id and a fast digest of every byte of the file. A change in place with
// the same size and the modification time put back, or made within the time
// step of a file system that keeps whole seconds, still changes the digest
// and the change time.
//
// For SQLite stores (GeoPackage, the native store) the rows matter, not the
// file: TGIS_RowVersions keeps a digest of every row as read, by its id, so a
// save that writes only the changed rows can tell the rows another program
// changed or deleted since.
//
// Threading: plain values; the functions touch only the files named.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace platform {
class SqliteStatement;
}

class TGIS_FileMarks {
public:
    // The data file and those of its sidecars (extensions with the dot) that
    // carry data, by the set's base name in any case. A folder store is not
    // marked (IsEmpty()). A sidecar that was not there is looked for later
    // under the data file's base name with the sidecar's extension as given.
    static TGIS_FileMarks Take(const QString& dataFile, const QStringList& sidecars);

    bool IsEmpty() const { return m_dataFile.isEmpty(); }
    QString DataFile() const { return m_dataFile; }
    // The files that differ from their marks now: changed, removed, or a part
    // of the set that was not there at the read. Empty when none.
    QStringList Changed() const;

private:
    struct Mark {
        QString path;
        qint64 size = -1;
        qint64 mtimeNs = 0;
        qint64 ctimeNs = 0;
        quint64 inode = 0;
        quint64 device = 0;
        QByteArray digest;
        bool operator==(const Mark&) const = default;
    };
    static std::vector<Mark> markSet(const QString& dataFile, const QStringList& sidecars);

    QString m_dataFile;
    QStringList m_sidecars;
    std::vector<Mark> m_marks;
};

// Digests of a table's rows by their integer id, as read.
class TGIS_RowVersions {
public:
    // The file and table the digests are of (empty: none kept).
    QString File;
    QString Table;

    bool IsEmpty() const { return File.isEmpty(); }
    void Clear()
    {
        File.clear();
        Table.clear();
        m_rows.clear();
    }
    void Set(qint64 id, quint64 digest) { m_rows[id] = digest; }
    void Remove(qint64 id) { m_rows.erase(id); }
    bool Has(qint64 id) const { return m_rows.count(id) != 0; }
    // The digest read for the row; false when the row was not there.
    bool Get(qint64 id, quint64* digest) const;
    qsizetype Count() const { return qsizetype(m_rows.size()); }
    // The same rows with the same digests.
    bool SameRows(const TGIS_RowVersions& other) const { return m_rows == other.m_rows; }
    // The ids read, in increasing order.
    std::vector<qint64> Ids() const;

private:
    std::unordered_map<qint64, quint64> m_rows;
};

class TGIS_LayerVector;
class TGIS_Shape;

// What a save that writes rows must do, checked against the rows as they are
// now (`current` gives whether a row is there and its digest): rows read but
// no longer in the layer go, changed shapes of rows read are updated, shapes
// of no row read are inserted. Conflict names the first row (UID) that
// someone else changed or deleted since the read, or a new shape whose UID
// another program has used meanwhile; nothing is to be written then.
struct TGIS_RowChanges {
    std::vector<qint64> Removed;
    std::vector<const TGIS_Shape*> Updated;
    std::vector<const TGIS_Shape*> Inserted;
    std::optional<qint64> Conflict;
};
TGIS_RowChanges GisRowChanges(const TGIS_LayerVector& layer, const TGIS_RowVersions& versions,
                              const std::function<bool(qint64 id, quint64* digest)>& current);

// The digest of the columns from `first` on of the statement's current row
// (SQLite's own values: storage class and bytes), the same for the same
// stored row whoever wrote it.
quint64 GisSqliteRowDigest(const platform::SqliteStatement& statement, int first);

// Whether a stored layer's files may be written, as the system decides for
// the program's effective user (faccessat with AT_EACCESS: the permission
// bits, access control lists, read-only mounts). A process that may override
// the bits (root) is also held to the bits that apply to it: a file a user
// has made read-only is read-only for the program also when it runs as root.
// The folder must be writable too: a save writes a new set beside the old one
// and renames it into place. Empty when it may; else a Japanese reason naming
// the file or folder.
QString GisWhyNotWritable(const QString& dataFile, const QStringList& sidecars);
