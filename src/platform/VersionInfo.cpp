/*
 * Digs a program's version fields out of its ELF image. The header is read first because it fixes
 * the word size and byte order that later reads depend on; the section and program header tables
 * then yield candidate note areas. Each area is loaded whole and walked note by note until one
 * carries our name and type, and its descriptor is split into key and value pairs. The first area
 * that gives a result ends the search, even when that result is Malformed.
 */
#include "platform/VersionInfo.h"

#include <QFile>

#include <cstring>
#include <optional>

namespace platform {
namespace {

constexpr quint32 kShtNote = 7;
constexpr quint32 kPtNote = 4;
// Notes are a few hundred bytes; a note area larger than this is not ours to read.
constexpr quint64 kMaxNoteArea = 1u << 20;

// A byte range as the file's headers state it; nothing has checked it yet, so it must go through
// readAt().
struct Region {
    quint64 offset = 0;
    quint64 size = 0;
};

// Bounds-checked reads of one ELF file in its own class and byte order.
class ElfReader {
public:
    // The size is taken once here and bounds all reads; the device must outlive the reader.
    explicit ElfReader(QIODevice& device) : m_device(device), m_size(quint64(device.size())) {}

    bool readHeader();
    QList<Region> noteSections();
    QList<Region> noteSegments();
    std::optional<QByteArray> readAt(quint64 offset, quint64 size);

    quint32 u32(const QByteArray& b, qsizetype at) const { return quint32(uint_n(b, at, 4)); }

private:
    // Builds the number from its most significant byte down, so little-endian input is read from
    // the last byte: 01 02 00 00 gives 0x201. It checks no bounds; callers must make sure that at
    // + n lies inside b.
    quint64 uint_n(const QByteArray& b, qsizetype at, int n) const
    {
        quint64 v = 0;
        for (int i = 0; i < n; ++i) {
            const quint64 byte = uchar(b[at + (m_bigEndian ? i : n - 1 - i)]);
            v = (v << 8) | byte;
        }
        return v;
    }
    quint64 word(const QByteArray& b, qsizetype at) const { return uint_n(b, at, m_is64 ? 8 : 4); }
    quint16 u16(const QByteArray& b, qsizetype at) const { return quint16(uint_n(b, at, 2)); }

    QIODevice& m_device;
    quint64 m_size;
    bool m_is64 = false;
    bool m_bigEndian = false;
    quint64 m_phoff = 0, m_shoff = 0;
    quint16 m_phentsize = 0, m_phnum = 0, m_shentsize = 0, m_shnum = 0;
};

std::optional<QByteArray> ElfReader::readAt(quint64 offset, quint64 size)
{
    // Written as a subtraction because offset + size could wrap around. With a 100-byte file,
    // offset 90 and size 20 fail, since 20 exceeds the 10 bytes left.
    if (offset > m_size || size > m_size - offset)
        return std::nullopt;
    if (!m_device.seek(qint64(offset)))
        return std::nullopt;
    QByteArray bytes = m_device.read(qint64(size));
    if (quint64(bytes.size()) != size)
        return std::nullopt;
    return bytes;
}

bool ElfReader::readHeader()
{
    const auto ident = readAt(0, 16);
    if (!ident || std::memcmp(ident->constData(), "\x7F" "ELF", 4) != 0)
        return false;
    const uchar cls = uchar((*ident)[4]);
    const uchar data = uchar((*ident)[5]);
    if ((cls != 1 && cls != 2) || (data != 1 && data != 2))
        return false;
    m_is64 = cls == 2;
    m_bigEndian = data == 2;
    // Read again from offset 0, so the field positions below count from the start of the file. The
    // 32-bit header is shorter because its address-sized fields take 4 bytes.
    const auto h = readAt(0, m_is64 ? 64 : 52);
    if (!h)
        return false;
    if (m_is64) {
        m_phoff = word(*h, 32);
        m_shoff = word(*h, 40);
        m_phentsize = u16(*h, 54);
        m_phnum = u16(*h, 56);
        m_shentsize = u16(*h, 58);
        m_shnum = u16(*h, 60);
    } else {
        m_phoff = word(*h, 28);
        m_shoff = word(*h, 32);
        m_phentsize = u16(*h, 42);
        m_phnum = u16(*h, 44);
        m_shentsize = u16(*h, 46);
        m_shnum = u16(*h, 48);
    }
    return true;
}

QList<Region> ElfReader::noteSections()
{
    QList<Region> out;
    const quint16 minEntry = m_is64 ? 64 : 40;
    // A shorter entry would put the fixed field positions below outside the table. A longer one is
    // fine, since the stride is the entry size the file states.
    if (m_shoff == 0 || m_shnum == 0 || m_shentsize < minEntry)
        return out;
    const auto table = readAt(m_shoff, quint64(m_shnum) * m_shentsize);
    if (!table)
        return out;
    for (quint16 i = 0; i < m_shnum; ++i) {
        const qsizetype at = qsizetype(i) * m_shentsize;
        const quint32 type = u32(*table, at + 4);
        if (type != kShtNote)
            continue;
        const Region r = m_is64 ? Region{word(*table, at + 24), word(*table, at + 32)}
                                : Region{word(*table, at + 16), word(*table, at + 20)};
        out.append(r);
    }
    return out;
}

QList<Region> ElfReader::noteSegments()
{
    QList<Region> out;
    const quint16 minEntry = m_is64 ? 56 : 32;
    if (m_phoff == 0 || m_phnum == 0 || m_phentsize < minEntry)
        return out;
    const auto table = readAt(m_phoff, quint64(m_phnum) * m_phentsize);
    if (!table)
        return out;
    for (quint16 i = 0; i < m_phnum; ++i) {
        const qsizetype at = qsizetype(i) * m_phentsize;
        if (u32(*table, at) != kPtNote)
            continue;
        // The size taken is the one the segment has in the file, not in memory, because the bytes
        // are read from the file.
        const Region r = m_is64 ? Region{word(*table, at + 8), word(*table, at + 32)}
                                : Region{word(*table, at + 4), word(*table, at + 16)};
        out.append(r);
    }
    return out;
}

constexpr quint64 align4(quint64 v) { return (v + 3) & ~quint64(3); }

// The descriptor is a run of "Key=Value\0" entries, padded with NULs.
VersionReadResult parseDescriptor(const QByteArray& desc)
{
    VersionReadResult result;
    result.status = VersionStatus::Ok;
    for (const QByteArray& entry : desc.split('\0')) {
        if (entry.isEmpty())
            continue;
        const qsizetype eq = entry.indexOf('=');
        // An entry without "=" or with an empty key discards the whole record, so callers never
        // see half of it. Only the first "=" separates: "A=b=c" gives key A and value b=c.
        if (eq <= 0) {
            result.status = VersionStatus::Malformed;
            result.record.fields.clear();
            return result;
        }
        result.record.fields.append({QString::fromUtf8(entry.left(eq)), QString::fromUtf8(entry.mid(eq + 1))});
    }
    return result;
}

// Walks the notes of one area. nullopt: no note of ours in it.
std::optional<VersionReadResult> scanNotes(const ElfReader& elf, const QByteArray& area)
{
    const quint64 size = quint64(area.size());
    quint64 pos = 0;
    // A note is three 4-byte words, then the name and the descriptor, each padded to 4 bytes. With
    // namesz 8 and descsz 10 at pos 0, the name is at 12, the descriptor at 20 and the next note
    // at 32.
    while (pos + 12 <= size) {
        const quint64 namesz = elf.u32(area, qsizetype(pos));
        const quint64 descsz = elf.u32(area, qsizetype(pos + 4));
        const quint32 type = elf.u32(area, qsizetype(pos + 8));
        const quint64 nameAt = pos + 12;
        const quint64 descAt = nameAt + align4(namesz);
        const bool nameFits = namesz <= size - nameAt;
        const bool ours = nameFits && type == kVersionNoteType && namesz == sizeof(kVersionNoteName) &&
                          std::memcmp(area.constData() + nameAt, kVersionNoteName, sizeof(kVersionNoteName)) == 0;
        // The order matters: descAt must be known to lie inside the area before it is subtracted
        // from size. A foreign note that overruns ends the walk, because the next note can no
        // longer be located.
        if (!nameFits || descAt > size || descsz > size - descAt) {
            if (ours)
                return VersionReadResult{VersionStatus::Malformed, {}};
            return std::nullopt;
        }
        if (ours)
            return parseDescriptor(area.mid(qsizetype(descAt), qsizetype(descsz)));
        pos = descAt + align4(descsz);
    }
    return std::nullopt;
}

} // namespace

QString VersionRecord::value(const QString& key) const
{
    for (const auto& f : fields) {
        // A key with an empty value must not look like a missing key, so a null string is replaced
        // by an empty one. With duplicate keys the first wins.
        if (f.first == key)
            return f.second.isNull() ? QStringLiteral("") : f.second;
    }
    return {};
}

VersionReadResult readVersionRecord(QIODevice& device)
{
    // The reader jumps between offsets and needs the total size, which a sequential device cannot
    // offer.
    if (!device.isOpen() || !device.isReadable() || device.isSequential())
        return {};
    ElfReader elf(device);
    if (!elf.readHeader())
        return {};
    // Section headers name the note exactly; a file stripped of them still has
    // the loadable note segments.
    for (const QList<Region>& regions : {elf.noteSections(), elf.noteSegments()}) {
        for (const Region& r : regions) {
            if (r.size > kMaxNoteArea)
                continue;
            const auto area = elf.readAt(r.offset, r.size);
            if (!area)
                continue;
            if (auto found = scanNotes(elf, *area))
                return *found;
        }
    }
    return {};
}

VersionReadResult readVersionRecord(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return readVersionRecord(file);
}

const VersionReadResult& ownVersionRecord()
{
    // The static is initialised once, even with several threads calling. A failed read is kept as
    // well, so it is not tried again.
    static const VersionReadResult own = readVersionRecord(QStringLiteral("/proc/self/exe"));
    return own;
}

} // namespace platform
