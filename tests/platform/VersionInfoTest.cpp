/*
 * Builds small ELF images in memory and checks what the version reader makes of them. Out writes
 * integers in a chosen byte order, note() frames one ELF note with it, and makeElf() wraps a note
 * area in a header plus an optional program header and section table that point back at it.
 * readBytes() passes the image to the reader through a QBuffer, so layouts can be varied or
 * damaged without files on disk. Notes and header are written separately, so both have to be given
 * the same byte order. The last two tests read built programs and the running one instead.
 */
#include "platform/VersionInfo.h"

#include "support/TestSupport.h"

#include <QBuffer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Writes integers in the byte order of the ELF file being built.
struct Out {
    bool big = false;
    QByteArray bytes;
    void u(quint64 v, int n)
    {
        for (int i = 0; i < n; ++i) {
            // The shift picks which byte goes out next: 7 written in 4 bytes gives 00 00 00 07
            // when big and 07 00 00 00 otherwise. Bits above n bytes are dropped.
            const int shift = big ? (n - 1 - i) * 8 : i * 8;
            bytes.append(char((v >> shift) & 0xFF));
        }
    }
    // Alignment counts from the start of this buffer, which is the start of the note in note() and
    // the start of the file in makeElf().
    void pad(int align)
    {
        while (bytes.size() % align)
            bytes.append('\0');
    }
};

// The two sizes in the note header are those before padding; a reader has to round them up to 4
// itself to find the descriptor and the next note.
QByteArray note(bool big, const QByteArray& name, quint32 type, const QByteArray& desc)
{
    Out o{big, {}};
    o.u(quint64(name.size()), 4);
    o.u(quint64(desc.size()), 4);
    o.u(type, 4);
    o.bytes += name;
    o.pad(4);
    o.bytes += desc;
    o.pad(4);
    return o.bytes;
}

QByteArray ourNote(bool big, const QByteArray& desc)
{
    // The explicit length 8 takes in the literal's terminating NUL, which belongs to an ELF note
    // name and is counted in its size.
    return note(big, QByteArray("BREVANT", 8), kVersionNoteType, desc);
}

// The tests fill this by position, so reordering the members would silently change their layouts.
// A plain {} means 64-bit, little-endian, with a section table and no program header.
struct ElfSpec {
    bool is64 = true;
    bool big = false;
    bool sections = true; // section header table (at the end of the file)
    bool segment = false; // PT_NOTE program header
};

// A minimal ELF file: header, optional program header, the note area, optional
// section headers (null section + one SHT_NOTE section).
QByteArray makeElf(const ElfSpec& s, const QByteArray& notes)
{
    const int ehsize = s.is64 ? 64 : 52;
    const int phentsize = s.is64 ? 56 : 32;
    const int shentsize = s.is64 ? 64 : 40;
    const int phnum = s.segment ? 1 : 0;
    const quint64 phoff = s.segment ? quint64(ehsize) : 0;
    // The notes follow the headers directly: at 64 or 120 in a 64-bit file, at 52 or 84 in a
    // 32-bit one, without and with the program header.
    const quint64 noteOff = quint64(ehsize + phnum * phentsize);
    quint64 shoff = noteOff + quint64(notes.size());
    // Rounds up to a multiple of 8, for example 125 to 128. It must agree with the pad(8) written
    // before the section table, or e_shoff would point beside it.
    shoff = (shoff + 7) / 8 * 8;
    const int shnum = s.sections ? 2 : 0;
    const int w = s.is64 ? 8 : 4;

    Out o{s.big, {}};
    o.bytes += "\x7F" "ELF";
    o.bytes += char(s.is64 ? 2 : 1);
    o.bytes += char(s.big ? 2 : 1);
    o.bytes += char(1);
    // Fills e_ident up to its fixed 16 bytes: 4 of magic, 3 single bytes and these 9.
    o.bytes += QByteArray(9, '\0');
    o.u(2, 2);  // e_type: executable
    o.u(62, 2); // e_machine
    o.u(1, 4);  // e_version
    o.u(0, w);  // e_entry
    o.u(phoff, w);
    o.u(s.sections ? shoff : 0, w);
    o.u(0, 4); // e_flags
    o.u(quint64(ehsize), 2);
    o.u(quint64(phentsize), 2);
    o.u(quint64(phnum), 2);
    o.u(quint64(shentsize), 2);
    o.u(quint64(shnum), 2);
    o.u(0, 2); // e_shstrndx
    if (s.segment) {
        o.u(4, 4); // PT_NOTE
        // The two classes differ in more than field width: p_flags comes second in a 64-bit
        // program header but second to last in a 32-bit one.
        if (s.is64) {
            o.u(4, 4); // p_flags
            o.u(noteOff, 8);
            o.u(0, 8);
            o.u(0, 8);
            o.u(quint64(notes.size()), 8);
            o.u(quint64(notes.size()), 8);
            o.u(4, 8);
        } else {
            o.u(noteOff, 4);
            o.u(0, 4);
            o.u(0, 4);
            o.u(quint64(notes.size()), 4);
            o.u(quint64(notes.size()), 4);
            o.u(4, 4); // p_flags
            o.u(4, 4);
        }
    }
    o.bytes += notes;
    if (s.sections) {
        o.pad(8);
        o.bytes += QByteArray(shentsize, '\0'); // the null section
        o.u(0, 4);                              // sh_name
        o.u(7, 4);                              // SHT_NOTE
        o.u(2, w);                              // SHF_ALLOC
        o.u(0, w);                              // sh_addr
        o.u(noteOff, w);
        o.u(quint64(notes.size()), w);
        o.u(0, 4);
        o.u(0, 4);
        o.u(4, w);
        o.u(0, w);
    }
    return o.bytes;
}

VersionReadResult readBytes(const QByteArray& bytes)
{
    // QBuffer works on the array it is pointed to, so the copy is declared first and outlives it.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return readVersionRecord(buffer);
}

// "Key=Value\0" entries with NUL padding, as the build writes them.
QByteArray entries(std::initializer_list<const char*> list, int padding = 3)
{
    QByteArray out;
    for (const char* e : list) {
        out += e;
        out += '\0';
    }
    return out + QByteArray(padding, '\0');
}

const QByteArray kDesc = entries(
    {"Comments=https://example.jp/pkg.zip", "FileVersion=2.3.4.5", "ProductName=\xE3\x83\x96", "SpecialBuild="});

} // namespace

TEST(VersionInfo, ReadsTheNoteInEveryClassByteOrderAndHeaderKind)
{
    struct Row {
        const char* what;
        ElfSpec layout;
        bool precededByOtherNote;
    } rows[] = {
        {"64-bit little-endian, sections", {true, false, true, false}, true},
        {"32-bit big-endian, sections", {false, true, true, false}, false},
        {"64-bit, program header only", {true, false, false, true}, true},
        {"32-bit little-endian, program header only", {false, false, false, true}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        QByteArray notes = ourNote(r.layout.big, kDesc);
        // The foreign note takes 12 + 4 + 20 = 36 bytes, which the reader has to step over to
        // reach ours.
        if (r.precededByOtherNote)
            notes.prepend(note(r.layout.big, QByteArray("GNU", 4), 3, QByteArray(20, '\x11')));
        const VersionReadResult res = readBytes(makeElf(r.layout, notes));
        ASSERT_EQ(res.status, VersionStatus::Ok);
        EXPECT_EQ(res.record.value(QStringLiteral("FileVersion")), QStringLiteral("2.3.4.5"));
        EXPECT_EQ(res.record.value(QStringLiteral("Comments")), QStringLiteral("https://example.jp/pkg.zip"));
        EXPECT_EQ(res.record.value(QStringLiteral("ProductName")), QStringLiteral("ブ"));
        // A key with nothing after "=" gives an empty string that is not null, while a key missing
        // from the record gives a null one.
        EXPECT_TRUE(res.record.value(QStringLiteral("SpecialBuild")).isEmpty());
        EXPECT_FALSE(res.record.value(QStringLiteral("SpecialBuild")).isNull());
        EXPECT_TRUE(res.record.value(QStringLiteral("CompanyName")).isNull());
        EXPECT_EQ(res.record.fields.size(), 4);
    }
}

TEST(VersionInfo, EveryTruncationAndGarbageGivesNoRecord)
{
    const QByteArray full = makeElf({true, false, true, false}, ourNote(false, kDesc));
    ASSERT_EQ(readBytes(full).status, VersionStatus::Ok);
    // The section table is at the end: any cut loses it, and must read nothing.
    for (qsizetype n = 0; n < full.size(); ++n)
        ASSERT_EQ(readBytes(full.left(n)).status, VersionStatus::NoRecord) << "cut at " << n;

    QByteArray hugeOffsets = full;
    // e_shoff far beyond the file, and e_shnum at its maximum.
    for (int i = 40; i < 48; ++i)
        hugeOffsets[i] = char(0xFF);
    hugeOffsets[60] = char(0xFF);
    hugeOffsets[61] = char(0xFF);
    EXPECT_EQ(readBytes(hugeOffsets).status, VersionStatus::NoRecord);

    EXPECT_EQ(readBytes("MZ\x90\0 not an ELF file at all").status, VersionStatus::NoRecord);
    // Class byte 3 is neither 32-bit (1) nor 64-bit (2). The 70 bytes are longer than a 64-bit
    // header, so shortness is not what makes this fail.
    EXPECT_EQ(readBytes(QByteArray("\x7F" "ELF\x03\x01", 6) + QByteArray(64, '\0')).status, VersionStatus::NoRecord);
    // Someone else's note with our type is not ours.
    EXPECT_EQ(readBytes(makeElf({}, note(false, QByteArray("OTHER\0\0", 8), kVersionNoteType, kDesc))).status,
              VersionStatus::NoRecord);
    EXPECT_EQ(readVersionRecord(QStringLiteral("/nonexistent/brevant")).status, VersionStatus::NoRecord);
}

TEST(VersionInfo, BrokenNoteOfOursIsMalformed)
{
    // One entry without "=" spoils the whole record, even though the entry before it is good.
    EXPECT_EQ(readBytes(makeElf({}, ourNote(false, entries({"FileVersion=1", "garbage"})))).status,
              VersionStatus::Malformed);
    // A descriptor size that runs past the section.
    QByteArray notes = ourNote(false, kDesc);
    // Bytes 4 to 7 hold the descriptor size, low byte first, so these two make it 0x1000 = 4096
    // while the section keeps its real, much smaller size.
    notes[4] = char(0x00);
    notes[5] = char(0x10);
    EXPECT_EQ(readBytes(makeElf({}, notes)).status, VersionStatus::Malformed);
}

TEST(VersionInfo, ReadsTheRecordOfABuiltProgram)
{
    int checked = 0;
    for (const char* program : {"brevant", "_Renewer"}) {
        const QString path = testsupport::binaryDir() + QStringLiteral("/bin/") + QLatin1String(program);
        // A program that was not built is passed over; the test is skipped only when neither was
        // found.
        if (!QFileInfo::exists(path))
            continue;
        SCOPED_TRACE(program);
        const VersionReadResult res = readVersionRecord(path);
        ASSERT_EQ(res.status, VersionStatus::Ok);
        EXPECT_EQ(res.record.value(QStringLiteral("ProductName")), QStringLiteral("brevant"));
        EXPECT_EQ(res.record.value(QStringLiteral("OriginalFilename")), QLatin1String(program));
        EXPECT_TRUE(res.record.value(QStringLiteral("FileVersion")).count(u'.') == 3);
        // The count is exact, so adding a field to the built programs' record or dropping one
        // means changing it here.
        EXPECT_EQ(res.record.fields.size(), 12);
        ++checked;
    }
    if (checked == 0)
        GTEST_SKIP() << "no program built in " << testsupport::binaryDir().toStdString();
}

TEST(VersionInfo, TestProgramHasNoRecordOfItsOwn)
{
    // Test programs do not embed the note; reading /proc/self/exe must still work.
    EXPECT_EQ(ownVersionRecord().status, VersionStatus::NoRecord);
}
