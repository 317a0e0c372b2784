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

#include "platform/sqlite/Sqlite.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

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
//
// Held flat for tables of millions of rows: the ids as runs of consecutive
// numbers (a table's ids mostly are), each run's digests side by side in one
// array in id order, about 8 bytes a row. Rows come in increasing id order
// when a table is read; a row set out of that order waits in a list of its
// own and is sorted in at the next look-up.
class TGIS_RowVersions {
public:
    // The file and table the digests are of (empty: none kept).
    QString File;
    QString Table;

    bool IsEmpty() const { return File.isEmpty(); }
    void Clear();
    void Set(qint64 id, quint64 digest);
    void Remove(qint64 id);
    bool Has(qint64 id) const;
    // The digest read for the row; false when the row was not there.
    bool Get(qint64 id, quint64* digest) const;
    qsizetype Count() const;
    // The same rows with the same digests.
    bool SameRows(const TGIS_RowVersions& other) const;
    // The ids read, in increasing order.
    std::vector<qint64> Ids() const;

private:
    struct Rows {
        // Run k holds the ids First, First + 1, ... with their digests from At
        // up to the next run's At (the end of digests for the last run).
        struct Run {
            qint64 First;
            qsizetype At;
        };
        std::vector<Run> runs;
        std::vector<quint64> digests;
        std::vector<quint64> gone; // a bit per digest: the row was removed (empty: none was)
        qsizetype count = 0;       // rows there
        std::vector<std::pair<qint64, quint64>> late;

        // Where the row's digest is in digests (removed rows included), or -1; settled first.
        qsizetype find(qint64 id);
        bool isGone(qsizetype at) const { return !gone.empty() && (gone[size_t(at) / 64] >> (at % 64)) & 1; }
        void setGone(qsizetype at, bool on);
        qint64 lastId() const { return runs.back().First + (qsizetype(digests.size()) - runs.back().At) - 1; }
        void append(qint64 id, quint64 digest);
        // Sorts the rows set out of order in (the last one set for an id holds).
        void settle();
        // Each row there in id order.
        template <class Each>
        void forEach(Each&& each) const;
    };
    // Settled at a look-up: a plain value, used on one thread at a time.
    mutable Rows m_rows;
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
// The same digest of columns already taken from a row (SqliteStatement::held).
quint64 GisSqliteValuesDigest(const platform::SqliteStatement::Held* values, int count);

// Whether a stored layer's files may be written, as the system decides for
// the program's effective user (faccessat with AT_EACCESS: the permission
// bits, access control lists, read-only mounts). A process that may override
// the bits (root) is also held to the bits that apply to it: a file a user
// has made read-only is read-only for the program also when it runs as root.
// The folder must be writable too: a save writes a new set beside the old one
// and renames it into place. Empty when it may; else a Japanese reason naming
// the file or folder.
QString GisWhyNotWritable(const QString& dataFile, const QStringList& sidecars);
