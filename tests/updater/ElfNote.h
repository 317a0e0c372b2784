#pragma once
// A minimal 64-bit ELF file that carries only our version note (one PT_NOTE
// program header), standing in for a main executable whose version record the
// updater reads. It is never run.

#include <QByteArray>
#include <QList>
#include <QPair>

namespace elftest {

inline QByteArray withVersionRecord(const QList<QPair<QByteArray, QByteArray>>& fields)
{
    auto le = [](QByteArray& b, quint64 v, int n) {
        for (int i = 0; i < n; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
    };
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

} // namespace elftest
