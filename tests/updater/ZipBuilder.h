#pragma once
// Writes small stored (uncompressed) ZIP archives byte by byte, so tests control
// exactly what an archiver from elsewhere would put there: raw name bytes, the
// UTF-8 flag, Unix modes, a wrong checksum.

#include <QByteArray>
#include <QList>

namespace ziptest {

struct Entry {
    QByteArray name;        // raw bytes as stored
    QByteArray data;
    bool utf8Flag = false;  // general purpose bit 11
    quint32 unixMode = 0;   // 0: made on Windows (no Unix attributes)
    bool badCrc = false;
};

inline quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : data) {
        crc ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline QByteArray build(const QList<Entry>& entries)
{
    auto le16 = [](QByteArray& b, quint32 v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    auto le32 = [&](QByteArray& b, quint32 v) { le16(b, v & 0xFFFF); le16(b, v >> 16); };
    QByteArray out;
    QByteArray central;
    for (const Entry& e : entries) {
        const quint32 offset = static_cast<quint32>(out.size());
        const quint32 crc = crc32(e.data) ^ (e.badCrc ? 0x1u : 0u);
        const quint32 flags = e.utf8Flag ? 0x0800u : 0u;
        le32(out, 0x04034b50); le16(out, 20); le16(out, flags); le16(out, 0);
        le16(out, 0); le16(out, 0x21); le32(out, crc);
        le32(out, e.data.size()); le32(out, e.data.size());
        le16(out, e.name.size()); le16(out, 0);
        out.append(e.name).append(e.data);

        le32(central, 0x02014b50);
        le16(central, e.unixMode ? (3u << 8) | 20u : 20u); // made by: Unix or MS-DOS
        le16(central, 20); le16(central, flags); le16(central, 0);
        le16(central, 0); le16(central, 0x21); le32(central, crc);
        le32(central, e.data.size()); le32(central, e.data.size());
        le16(central, e.name.size()); le16(central, 0); le16(central, 0);
        le16(central, 0); le16(central, 0);
        le32(central, e.unixMode << 16);
        le32(central, offset);
        central.append(e.name);
    }
    const quint32 cdOffset = static_cast<quint32>(out.size());
    out.append(central);
    le32(out, 0x06054b50); le16(out, 0); le16(out, 0);
    le16(out, entries.size()); le16(out, entries.size());
    le32(out, central.size()); le32(out, cdOffset); le16(out, 0);
    return out;
}

} // namespace ziptest
