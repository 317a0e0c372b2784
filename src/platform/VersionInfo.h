#pragma once
// The version record of a program: "Key=Value" fields compiled into the ELF note
// section ".note.brevant.version" (cmake/BrevantVersion.cmake writes it for every
// program that calls brevant_embed_version). A program reads its own record from
// /proc/self/exe; the updater and the update check read another program's record
// from its file.
//
// The reader looks only at the ELF headers and the note sections, so reading a
// large executable costs a few small reads. Every offset and size taken from the
// file is checked against the file's size before it is used: a file that is not
// ELF, or is cut short, simply has no record. Reentrant; no shared state except the
// cached record of the running program.

#include <QList>
#include <QPair>
#include <QString>

class QIODevice;

namespace platform {

// Identity of our note: its name and type, as written by cmake/version_note.cpp.in.
inline constexpr char kVersionNoteName[] = "BREVANT";
inline constexpr quint32 kVersionNoteType = 0x42565231u;

struct VersionRecord {
    // In the order the note lists them. Keys compare case-sensitively, as written.
    QList<QPair<QString, QString>> fields;

    // The value of the key, or a null QString when the record has no such key.
    QString value(const QString& key) const;
};

enum class VersionStatus {
    Ok,        // a record was found and parsed
    NoRecord,  // not an ELF file, cut short, or no note of ours
    Malformed, // our note is there, but its fields cannot be read
};

struct VersionReadResult {
    VersionStatus status = VersionStatus::NoRecord;
    VersionRecord record;
};

// Reads the record from an ELF file (32 or 64 bit, either byte order).
VersionReadResult readVersionRecord(const QString& fileName);
// The same from any open, seekable, readable device (tests hand it a QBuffer).
VersionReadResult readVersionRecord(QIODevice& device);
// The running program's own record; read once, then cached.
const VersionReadResult& ownVersionRecord();

} // namespace platform
