#include "kernel/GisFileMarks.h"

#include "kernel/GisLayerDefinition.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"

#include "platform/LocalPath.h"
#include "platform/sqlite/Sqlite.h"

#include <QtEndian>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

// The primes of xxHash64, and its last mix, which lets every bit of the input
// reach every bit of the digest: the content hash and the row digests share them.
constexpr quint64 kHashP1 = 11400714785074694791ULL, kHashP2 = 14029467366897019727ULL,
                  kHashP3 = 1609587929392839161ULL, kHashP4 = 9650029242287828579ULL,
                  kHashP5 = 2870177450012600261ULL;

quint64 hashAvalanche(quint64 h)
{
    h ^= h >> 33;
    h *= kHashP2;
    h ^= h >> 29;
    h *= kHashP3;
    h ^= h >> 32;
    return h;
}

// Parts of a set that programs make for themselves (spatial indexes, a
// driver's cache): another program building one has changed no data.
bool carriesData(const QString& suffix)
{
    static const QStringList derived{QStringLiteral(".qix"), QStringLiteral(".sbn"), QStringLiteral(".sbx"),
                                     QStringLiteral(".gfs"), QStringLiteral(".qpj"), QStringLiteral(".ind")};
    return !derived.contains(suffix, Qt::CaseInsensitive);
}

// A 64-bit hash of every byte of a file, four lanes of 8-byte words at a
// time (the rounds of xxHash64): many times faster than the disk gives the
// bytes, so the whole file is read however large it is. A change anywhere in
// it (one record in the middle of a large table) changes the digest.
class FastHash {
public:
    void add(const char* data, qsizetype n)
    {
        m_total += quint64(n);
        if (!m_tail.isEmpty()) {
            const qsizetype take = std::min<qsizetype>(n, kStripe - m_tail.size());
            m_tail.append(data, take);
            data += take;
            n -= take;
            if (m_tail.size() < kStripe)
                return;
            stripe(m_tail.constData());
            m_tail.clear();
        }
        for (; n >= kStripe; data += kStripe, n -= kStripe)
            stripe(data);
        m_tail.append(data, n);
    }
    quint64 finish() const
    {
        quint64 h = m_total >= quint64(kStripe)
                        ? rotl(m_v[0], 1) + rotl(m_v[1], 7) + rotl(m_v[2], 12) + rotl(m_v[3], 18)
                        : kP5;
        if (m_total >= quint64(kStripe))
            for (const quint64 v : m_v)
                h = (h ^ round(0, v)) * kP1 + kP4;
        h += m_total;
        const char* p = m_tail.constData();
        qsizetype n = m_tail.size();
        for (; n >= 8; p += 8, n -= 8)
            h = rotl(h ^ round(0, word(p)), 27) * kP1 + kP4;
        for (; n > 0; ++p, --n)
            h = rotl(h ^ (quint64(uchar(*p)) * kP5), 11) * kP1;
        return hashAvalanche(h);
    }

private:
    static constexpr qsizetype kStripe = 32;
    static constexpr quint64 kP1 = kHashP1, kP2 = kHashP2, kP4 = kHashP4, kP5 = kHashP5;
    static quint64 rotl(quint64 x, int r) { return (x << r) | (x >> (64 - r)); }
    static quint64 round(quint64 acc, quint64 in) { return rotl(acc + in * kP2, 31) * kP1; }
    static quint64 word(const char* p)
    {
        quint64 w;
        std::memcpy(&w, p, sizeof w);
        return qFromLittleEndian(w);
    }
    void stripe(const char* p)
    {
        for (int i = 0; i < 4; ++i)
            m_v[i] = round(m_v[i], word(p + 8 * i));
    }

    quint64 m_v[4] = {kP1 + kP2, kP2, 0, 0 - kP1};
    quint64 m_total = 0;
    QByteArray m_tail;
};

QByteArray digestOf(const QString& path)
{
    // Without blocking, and only a plain file: a pipe put at the name is never waited on.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return QByteArrayLiteral("unreadable");
    }
    FastHash h;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), size_t(chunk.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return QByteArrayLiteral("unreadable");
        }
        if (n == 0)
            break;
        h.add(chunk.constData(), qsizetype(n));
    }
    ::close(fd);
    const quint64 v = h.finish();
    return QByteArray(reinterpret_cast<const char*>(&v), sizeof v);
}

} // namespace

std::vector<TGIS_FileMarks::Mark> TGIS_FileMarks::markSet(const QString& dataFile, const QStringList& sidecars)
{
    std::vector<Mark> out;
    const QFileInfo fi(dataFile);
    QStringList names{fi.fileName()};
    const QString base = fi.completeBaseName();
    QStringList suffixes;
    for (const QString& s : sidecars) {
        if (s.startsWith(u'-'))
            names << fi.fileName() + s; // a database's "-wal": changes live there until a checkpoint
        else if (carriesData(s))
            suffixes << s;
    }
    if (!suffixes.isEmpty()) {
        for (const QFileInfo& other : QDir(fi.absolutePath()).entryInfoList(QDir::Files | QDir::Hidden)) {
            if (other.completeBaseName().compare(base, Qt::CaseInsensitive) == 0 &&
                suffixes.contains(u'.' + other.suffix(), Qt::CaseInsensitive) && !names.contains(other.fileName()))
                names << other.fileName();
        }
    }
    std::sort(names.begin() + 1, names.end());
    for (const QString& name : names) {
        Mark m;
        m.path = fi.absolutePath() + u'/' + name;
        struct stat st {};
        if (::stat(QFile::encodeName(m.path).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
            m.size = qint64(st.st_size);
            m.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
            // The change time cannot be put back as the modification time can,
            // and it moves on whatever the file system's time steps are.
            m.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
            m.inode = quint64(st.st_ino);
            m.device = quint64(st.st_dev);
            m.digest = digestOf(m.path);
        } else if (name != fi.fileName()) {
            continue; // a sidecar that is not there
        }
        out.push_back(std::move(m));
    }
    return out;
}

TGIS_FileMarks TGIS_FileMarks::Take(const QString& dataFile, const QStringList& sidecars)
{
    TGIS_FileMarks marks;
    if (QFileInfo(dataFile).isDir())
        return marks;
    marks.m_dataFile = QFileInfo(dataFile).absoluteFilePath();
    marks.m_sidecars = sidecars;
    marks.m_marks = markSet(marks.m_dataFile, sidecars);
    return marks;
}

QStringList TGIS_FileMarks::Changed() const
{
    QStringList changed;
    if (IsEmpty())
        return changed;
    const std::vector<Mark> now = markSet(m_dataFile, m_sidecars);
    for (const Mark& was : m_marks) {
        auto it = std::find_if(now.begin(), now.end(), [&](const Mark& m) { return m.path == was.path; });
        if (it == now.end() || !(*it == was))
            changed << was.path;
    }
    // A part that has appeared (a ".cpg" that changes how the texts read): by
    // the name the set's writers give it, not any file whose name differs in case.
    const QFileInfo fi(m_dataFile);
    for (const Mark& m : now) {
        const QFileInfo part(m.path);
        const bool named = part.completeBaseName() == fi.completeBaseName() &&
                           (m_sidecars.contains(u'.' + part.suffix()) || m.path.startsWith(m_dataFile + u'-'));
        if (named && std::none_of(m_marks.begin(), m_marks.end(), [&](const Mark& was) { return was.path == m.path; }))
            changed << m.path;
    }
    return changed;
}

template <class Each>
void TGIS_RowVersions::Rows::forEach(Each&& each) const
{
    for (size_t k = 0; k < runs.size(); ++k) {
        const qsizetype end = k + 1 < runs.size() ? runs[k + 1].At : qsizetype(digests.size());
        for (qsizetype at = runs[k].At; at < end; ++at)
            if (!isGone(at))
                each(runs[k].First + (at - runs[k].At), digests[size_t(at)]);
    }
}

qsizetype TGIS_RowVersions::Rows::find(qint64 id)
{
    settle();
    auto it = std::upper_bound(runs.begin(), runs.end(), id, [](qint64 v, const Run& r) { return v < r.First; });
    if (it == runs.begin())
        return -1;
    const qsizetype end = it == runs.end() ? qsizetype(digests.size()) : it->At;
    --it;
    const quint64 offset = quint64(id) - quint64(it->First); // id >= First: no overflow
    return offset < quint64(end - it->At) ? it->At + qsizetype(offset) : -1;
}

void TGIS_RowVersions::Rows::setGone(qsizetype at, bool on)
{
    if (gone.empty() && !on)
        return;
    if (gone.size() * 64 < digests.size())
        gone.resize((digests.size() + 63) / 64, 0);
    const quint64 bit = quint64(1) << (at % 64);
    quint64& word = gone[size_t(at) / 64];
    word = on ? word | bit : word & ~bit;
}

void TGIS_RowVersions::Rows::append(qint64 id, quint64 digest)
{
    if (runs.empty() || id != lastId() + 1)
        runs.push_back({id, qsizetype(digests.size())});
    digests.push_back(digest);
    if (!gone.empty() && gone.size() * 64 < digests.size())
        gone.push_back(0);
    ++count;
}

void TGIS_RowVersions::Rows::settle()
{
    if (late.empty())
        return;
    // Every row there and every one set late, the later of two for an id kept.
    std::vector<std::pair<qint64, quint64>> all;
    all.reserve(size_t(count) + late.size());
    forEach([&](qint64 id, quint64 digest) { all.emplace_back(id, digest); });
    all.insert(all.end(), late.begin(), late.end());
    late = {};
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    runs.clear();
    digests.clear();
    gone = {};
    count = 0;
    for (size_t i = 0; i < all.size(); ++i)
        if (i + 1 == all.size() || all[i + 1].first != all[i].first) // else set again later
            append(all[i].first, all[i].second);
    runs.shrink_to_fit();
    digests.shrink_to_fit();
}

void TGIS_RowVersions::Clear()
{
    File.clear();
    Table.clear();
    m_rows = Rows();
}

void TGIS_RowVersions::Set(qint64 id, quint64 digest)
{
    Rows& r = m_rows;
    if (r.late.empty()) {
        if (r.runs.empty() || id > r.lastId()) {
            r.append(id, digest);
            return;
        }
        if (const qsizetype at = r.find(id); at >= 0) {
            r.digests[size_t(at)] = digest;
            if (r.isGone(at)) {
                r.setGone(at, false);
                ++r.count;
            }
            return;
        }
    }
    r.late.emplace_back(id, digest);
}

void TGIS_RowVersions::Remove(qint64 id)
{
    const qsizetype at = m_rows.find(id);
    if (at < 0 || m_rows.isGone(at))
        return;
    m_rows.setGone(at, true);
    --m_rows.count;
}

bool TGIS_RowVersions::Has(qint64 id) const
{
    const qsizetype at = m_rows.find(id);
    return at >= 0 && !m_rows.isGone(at);
}

bool TGIS_RowVersions::Get(qint64 id, quint64* digest) const
{
    const qsizetype at = m_rows.find(id);
    if (at < 0 || m_rows.isGone(at))
        return false;
    *digest = m_rows.digests[size_t(at)];
    return true;
}

qsizetype TGIS_RowVersions::Count() const
{
    m_rows.settle();
    return m_rows.count;
}

std::vector<qint64> TGIS_RowVersions::Ids() const
{
    m_rows.settle();
    std::vector<qint64> ids;
    ids.reserve(size_t(m_rows.count));
    m_rows.forEach([&](qint64 id, quint64) { ids.push_back(id); });
    return ids;
}

bool TGIS_RowVersions::SameRows(const TGIS_RowVersions& other) const
{
    m_rows.settle();
    other.m_rows.settle();
    if (m_rows.count != other.m_rows.count)
        return false;
    // Runs are always as long as the ids allow: the same rows have the same runs.
    const auto sameRun = [](const Rows::Run& a, const Rows::Run& b) { return a.First == b.First && a.At == b.At; };
    if (m_rows.gone.empty() && other.m_rows.gone.empty())
        return m_rows.digests == other.m_rows.digests &&
               std::equal(m_rows.runs.begin(), m_rows.runs.end(), other.m_rows.runs.begin(), other.m_rows.runs.end(), sameRun);
    std::vector<std::pair<qint64, quint64>> mine, theirs;
    m_rows.forEach([&](qint64 id, quint64 d) { mine.emplace_back(id, d); });
    other.m_rows.forEach([&](qint64 id, quint64 d) { theirs.emplace_back(id, d); });
    return mine == theirs;
}

TGIS_RowChanges GisRowChanges(const TGIS_LayerVector& layer, const TGIS_RowVersions& versions,
                              const std::function<bool(qint64 id, quint64* digest)>& current)
{
    TGIS_RowChanges out;
    auto unchangedSinceRead = [&](qint64 id) {
        quint64 read = 0, now = 0;
        return versions.Get(id, &read) && current(id, &now) && now == read;
    };
    for (const qint64 id : versions.Ids()) {
        if (layer.GetShape(TGIS_Uid(id)))
            continue;
        if (!unchangedSinceRead(id)) {
            out.Conflict = id;
            return out;
        }
        out.Removed.push_back(id);
    }
    for (qsizetype i = 0; i < layer.ShapeCount(); ++i) {
        const TGIS_Shape* s = layer.ShapeAt(i);
        const qint64 id = qint64(s->Uid());
        const bool known = versions.Has(id);
        if (s->IsDeleted() || (known && !s->IsModified()))
            continue;
        quint64 now = 0;
        if (known ? !unchangedSinceRead(id) : current(id, &now)) {
            out.Conflict = id;
            return out;
        }
        (known ? out.Updated : out.Inserted).push_back(s);
    }
    return out;
}

quint64 GisSqliteValuesDigest(const platform::SqliteStatement::Held* values, int count)
{
    // Eight bytes at a time, each word multiplied in and turned (the rounds of
    // xxHash64), then mixed so that every bit of the input reaches every bit
    // of the digest: a byte-at-a-time hash costs a multiply per byte, which
    // over a table of a million small rows is a tenth of a second.
    constexpr quint64 kP1 = kHashP1, kP2 = kHashP2, kP3 = kHashP3;
    quint64 h = kP3 ^ quint64(count);
    auto word = [&h](quint64 w) {
        w *= kP2;
        w = (w << 31) | (w >> 33);
        w *= kP1;
        h ^= w;
        h = ((h << 27) | (h >> 37)) * kP1 + kP2;
    };
    for (int k = 0; k < count; ++k) {
        const platform::SqliteStatement::Held& v = values[k];
        const quint64 type = quint64(int(v.type)) + 1;
        switch (v.type) {
        case platform::SqliteStatement::ColumnType::Integer:
            word(type);
            word(quint64(v.integer));
            break;
        case platform::SqliteStatement::ColumnType::Float: {
            quint64 bits;
            std::memcpy(&bits, &v.real, sizeof bits);
            word(type);
            word(bits);
            break;
        }
        case platform::SqliteStatement::ColumnType::Text:
        case platform::SqliteStatement::ColumnType::Blob: {
            // The kind and the length first: no two values give the same words.
            const size_t n = size_t(std::max<qsizetype>(v.bytes.size(), 0));
            word(type | (quint64(n) << 8));
            const auto* p = reinterpret_cast<const unsigned char*>(v.bytes.data());
            size_t i = 0;
            for (; i + 8 <= n; i += 8)
                word(qFromLittleEndian<quint64>(p + i));
            if (i < n) {
                quint64 tail = 0;
                for (size_t j = 0; i + j < n; ++j)
                    tail |= quint64(p[i + j]) << (8 * j);
                word(tail);
            }
            break;
        }
        case platform::SqliteStatement::ColumnType::Null:
            word(type);
            break;
        }
    }
    return hashAvalanche(h);
}

quint64 GisSqliteRowDigest(const platform::SqliteStatement& statement, int first)
{
    const int count = statement.columnCount() - first;
    std::vector<platform::SqliteStatement::Held> held(size_t(std::max(count, 0)));
    if (count > 0)
        statement.held(first, count, held.data());
    return GisSqliteValuesDigest(held.data(), int(held.size()));
}

namespace {

// Whether the running process may write whatever the files' modes say (root
// with its right to override them): then the modes are asked besides.
bool overridesFileModes()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return ::geteuid() == 0;
    return (data[0].effective & (1u << CAP_DAC_OVERRIDE)) != 0;
}

// The write bit that applies to the running user: the owner's, the group's
// or the others', by who owns the file; root gets no exemption (see the header).
bool modeAllowsWrite(const struct stat& st)
{
    if (st.st_uid == ::geteuid())
        return (st.st_mode & S_IWUSR) != 0;
    bool inGroup = st.st_gid == ::getegid();
    if (!inGroup) {
        const int n = ::getgroups(0, nullptr);
        std::vector<gid_t> groups(size_t(std::max(n, 0)));
        if (n > 0 && ::getgroups(n, groups.data()) == n)
            inGroup = std::find(groups.begin(), groups.end(), st.st_gid) != groups.end();
    }
    if (inGroup)
        return (st.st_mode & S_IWGRP) != 0;
    return (st.st_mode & S_IWOTH) != 0;
}

bool modeAllowsEntering(const struct stat& st)
{
    if (st.st_uid == ::geteuid())
        return (st.st_mode & S_IXUSR) != 0;
    return (st.st_mode & (S_IXGRP | S_IXOTH)) != 0;
}

// The system's own answer for the effective user (modes, access control
// lists, read-only mounts); a process that may override the modes must also
// have them on its side, so that a file a user made read-only stays so.
bool mayWrite(const QString& path, const struct stat& st, bool folder)
{
    if (::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), folder ? W_OK | X_OK : W_OK, AT_EACCESS) != 0)
        return false;
    return !overridesFileModes() || (modeAllowsWrite(st) && (!folder || modeAllowsEntering(st)));
}

} // namespace

QString GisWhyNotWritable(const QString& dataFile, const QStringList& sidecars)
{
    const QFileInfo fi(dataFile);
    const QString folder = fi.absolutePath();
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return QStringLiteral("保存先のフォルダがありません: %1").arg(folder);
    if (!mayWrite(folder, st, true))
        return QStringLiteral("フォルダに書き込む権限がありません: %1").arg(folder);
    QStringList names{fi.fileName()};
    const QString base = fi.completeBaseName();
    for (const QFileInfo& other : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        if (other.fileName() != fi.fileName() && other.completeBaseName().compare(base, Qt::CaseInsensitive) == 0 &&
            sidecars.contains(u'.' + other.suffix(), Qt::CaseInsensitive))
            names << other.fileName();
    }
    for (const QString& name : names) {
        const QString path = folder + u'/' + name;
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            continue; // not there yet: the save makes it
        if (!mayWrite(path, st, false))
            return QStringLiteral("ファイルが読み取り専用です: %1").arg(path);
    }
    return {};
}

// ---------------------------------------------------------------- the stored layer's side

namespace {

QStringList markedSidecars(const TGIS_StorageFormat& format)
{
    QStringList sidecars = format.Sidecars;
    if (format.MultiLayer)
        sidecars << QStringLiteral("-wal");
    return sidecars;
}

QString shownName(const TGIS_LayerVectorStored& layer, const TGIS_StorageSource& source)
{
    if (!layer.Name().isEmpty())
        return layer.Name();
    return !source.Layer.isEmpty() ? source.Layer : QFileInfo(source.File).completeBaseName();
}

} // namespace

void TGIS_LayerVectorStored::takeMarks(const TGIS_StorageSource& source, const TGIS_Storage& storage, bool reading)
{
    if (reading) {
        // Nothing of an earlier read holds; the marks come when this read ends.
        m_marks.reset();
        if (!m_rows)
            m_rows = std::make_unique<TGIS_RowVersions>();
        m_rows->Clear();
        return;
    }
    const QString file = platform::resolvePathCase(source.File);
    // A store of several layers whose rows the layer keeps digests of is
    // checked by those rows (see ChangedOnDisk): its whole file is not read
    // for a mark it would never be compared with.
    if (storage.Format().MultiLayer && m_rows && !m_rows->IsEmpty() && m_rows->File == QFileInfo(file).absoluteFilePath()) {
        m_marks.reset();
        return;
    }
    m_marks = std::make_unique<TGIS_FileMarks>(TGIS_FileMarks::Take(file, markedSidecars(storage.Format())));
}

void TGIS_LayerVectorStored::rowsWritten()
{
    // Stores that save row by row tell the rows to write by their flags: from
    // here on a flag means "changed since the rows were read or written".
    if (!m_rows || m_rows->IsEmpty())
        return;
    for (qsizetype i = 0; i < ShapeCount(); ++i)
        ShapeAt(i)->ClearModified();
}

QStringList TGIS_LayerVectorStored::ChangedOnDisk() const
{
    if (!m_marks || m_marks->IsEmpty())
        return {};
    QString error;
    const auto source = ResolveSource(&error);
    const TGIS_Storage* storage = source ? StorageFor(*source, &error) : nullptr;
    if (!storage)
        return {};
    if (QFileInfo(platform::resolvePathCase(source->File)).absoluteFilePath() != m_marks->DataFile())
        return {}; // the layer now points at another file: nothing of it was read
    // A store of several layers changes whenever any of them is saved, by us or
    // anyone; what must not be lost is this layer's rows, and the storage
    // checks those one by one (a row-wise save) or all of them (a save of the
    // whole table) under the store's own lock.
    if (storage->Format().MultiLayer && m_rows && !m_rows->IsEmpty() &&
        m_rows->File == m_marks->DataFile())
        return {};
    return m_marks->Changed();
}

QString TGIS_LayerVectorStored::WhyNotWritable() const
{
    QString error;
    const auto source = ResolveSource(&error);
    const TGIS_Storage* storage = source ? StorageFor(*source, &error) : nullptr;
    if (!storage)
        return {}; // nothing to judge by; a save says what is missing
    const QString name = shownName(*this, *source);
    if (!storage->Format().CanWrite)
        return QStringLiteral("レイヤー「%1」はこの形式のため保存できません: %2").arg(name, source->File);
    const QString why = GisWhyNotWritable(platform::resolvePathCase(source->File), storage->Format().Sidecars);
    if (why.isEmpty())
        return {};
    return QStringLiteral("レイヤー「%1」は保存できません。%2").arg(name, why);
}

bool TGIS_LayerVectorStored::saveChangedOnDisk(const TGIS_StorageSource& source, const TGIS_Storage& storage,
                                               const QStringList& changed)
{
    const QString name = shownName(*this, source);
    const QString file = platform::resolvePathCase(source.File);
    QStringList shown;
    for (const QString& path : changed)
        shown << QDir::toNativeSeparators(path);
    TGIS_ChangedFilesAnswer answer;
    if (const auto& ask = GisStorageUserHooks().ChangedOnDisk)
        answer = ask({name, file, changed, u'.' + QFileInfo(file).suffix()});
    auto fail = [&](const QString& text) {
        m_issues.append({TGIS_IssueSeverity::Error, text, 0});
        setLastError(text);
        return false;
    };
    switch (answer.Choice) {
    case TGIS_ChangedFilesChoice::SaveAs: {
        const QString target = answer.SaveAsPath;
        if (target.isEmpty() || QFileInfo(target) == QFileInfo(file) ||
            GisStorageFormatForFile(target) != GisStorageFormatForFile(file))
            break;
        TGIS_IssueList issues;
        if (!GisWriteLayer(*this, target, issues, CodePage(), {})) {
            m_issues += issues;
            const QString text = GisIssueErrorText(issues);
            return fail(text.isEmpty() ? QStringLiteral("レイヤーを保存できませんでした: %1").arg(target) : text);
        }
        m_issues += issues;
        // The layer lives in the new file from now on; the old one stays as the other side left it.
        const bool definition = TGIS_LayerDefinition::IsDefinitionPath(Path());
        SetPath(target);
        if (definition || storage.Format().MultiLayer)
            SetSQLParameter(QStringLiteral("LAYER"), Name().isEmpty() ? QFileInfo(target).completeBaseName() : Name());
        m_saveGuard.clear();
        m_rows.reset();
        takeMarks({target, {}, 0, {}, false, nullptr}, storage, false);
        return true;
    }
    case TGIS_ChangedFilesChoice::Reload:
        RevertShapes();
        return fail(QStringLiteral("レイヤー「%1」はほかのプログラムまたはユーザーが変更したファイルを読み込み直しました。"
                                   "このレイヤーの編集は保存していません: %2")
                        .arg(name, QDir::toNativeSeparators(file)));
    case TGIS_ChangedFilesChoice::Cancel:
        break;
    }
    return fail(QStringLiteral("レイヤー「%1」のファイルは、読み込んだ後にほかのプログラムまたはユーザーが変更しました。"
                               "その変更を失わないよう、保存を取りやめました (ファイルは変更されていません):\r%2")
                    .arg(name, shown.join(u'\r')));
}
