#pragma once
// Version records for the updater tests: a minimal 64-bit ELF file that
// carries only our version note (one PT_NOTE program header), standing in for a
// main executable that is never run; and a real executable given a version
// note afterwards, for tests that run it.

#include <QByteArray>
#include <QList>
#include <QPair>

namespace elftest {

using Fields = QList<QPair<QByteArray, QByteArray>>;

inline void appendLe(QByteArray& b, quint64 v, int n)
{
    for (int i = 0; i < n; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// Our note: name "BREVANT", the version type, "Key=Value\0" fields.
inline QByteArray versionNote(const Fields& fields)
{
    const auto le = appendLe;
    QByteArray desc;
    for (const auto& f : fields)
        desc += f.first + '=' + f.second + '\0';
    while (desc.size() % 4)
        desc += '\0';
    QByteArray note;
    le(note, 8, 4);
    le(note, quint64(desc.size()), 4);
    le(note, 0x42565231u, 4);
    note += QByteArray("BREVANT\0", 8);
    note += desc;
    return note;
}

inline QByteArray withVersionRecord(const Fields& fields)
{
    const auto le = appendLe;
    const QByteArray note = versionNote(fields);
    const quint64 noteOff = 64 + 56;
    QByteArray elf("\x7F" "ELF\x02\x01\x01", 7);
    elf += QByteArray(9, '\0');
    le(elf, 2, 2);  // executable
    le(elf, 62, 2); // x86-64
    le(elf, 1, 4);
    le(elf, 0, 8);  // entry
    le(elf, 64, 8); // program headers
    le(elf, 0, 8);  // no section headers
    le(elf, 0, 4);
    le(elf, 64, 2);
    le(elf, 56, 2);
    le(elf, 1, 2);
    le(elf, 64, 2);
    le(elf, 0, 2);
    le(elf, 0, 2);
    le(elf, 4, 4); // PT_NOTE
    le(elf, 4, 4);
    le(elf, noteOff, 8);
    le(elf, 0, 8);
    le(elf, 0, 8);
    le(elf, quint64(note.size()), 8);
    le(elf, quint64(note.size()), 8);
    le(elf, 4, 8);
    elf += note;
    return elf;
}

// A 64-bit little-endian executable with our note added as one more SHT_NOTE
// section at its end. Only the section table moves: the kernel and the dynamic
// loader read program headers alone, so the program still runs. Empty when the
// file is not such an ELF file or has no section table.
inline QByteArray withAddedVersionNote(QByteArray elf, const Fields& fields)
{
    auto field = [&](qsizetype at, int n) {
        quint64 v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = (v << 8) | quint8(elf.at(at + i));
        return v;
    };
    auto patch = [&](qsizetype at, quint64 v, int n) {
        for (int i = 0; i < n; ++i)
            elf[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    if (elf.size() < 64 || !elf.startsWith(QByteArray("\x7F" "ELF\x02\x01", 6)))
        return {};
    const quint64 shoff = field(40, 8);
    const quint64 shentsize = field(58, 2);
    const quint64 shnum = field(60, 2);
    if (shoff == 0 || shnum == 0 || shentsize != 64 || shoff + shnum * shentsize > quint64(elf.size()))
        return {};
    const QByteArray table = elf.mid(qsizetype(shoff), qsizetype(shnum * shentsize));

    while (elf.size() % 4)
        elf += '\0';
    const quint64 noteOff = quint64(elf.size());
    const QByteArray note = versionNote(fields);
    elf += note;
    while (elf.size() % 8)
        elf += '\0';
    const quint64 newShoff = quint64(elf.size());
    elf += table;
    appendLe(elf, 0, 4); // no name
    appendLe(elf, 7, 4); // SHT_NOTE
    appendLe(elf, 0, 8); // flags: not loaded
    appendLe(elf, 0, 8);
    appendLe(elf, noteOff, 8);
    appendLe(elf, quint64(note.size()), 8);
    appendLe(elf, 0, 4);
    appendLe(elf, 0, 4);
    appendLe(elf, 4, 8);
    appendLe(elf, 0, 8);
    patch(40, newShoff, 8);
    patch(60, shnum + 1, 2);
    return elf;
}

} // namespace elftest
