#pragma once
// INI files with the semantics of the Windows profile functions, so that settings
// files written by the Windows edition of the program are read and written back
// unchanged apart from the keys we touch.
//
//  - Section and key names compare without case; names given by the caller and
//    names in the file are trimmed of blanks, and so is a value after "=".
//  - A value enclosed in a matching pair of double (or single) quotes is read
//    without them, as GetPrivateProfileString does.
//  - The file is CP932; a file that starts with a UTF-8 byte-order mark is read
//    as UTF-8 and written back the same way. Lines are written with CR LF.
//  - Comments (";"), blank lines and lines we do not understand stay where they
//    are, byte for byte; only lines whose key is written are re-encoded.
//  - The first section of a name wins, and within it the first key of a name.
//  - A new key goes to the end of its section (before the section's trailing blank
//    lines), a new section to the end of the file.
//  - save() writes a hidden copy in the same folder and renames it over the old
//    one (platform::SaveFile: the folder reached without a link another user
//    planted, the old file's mode and group kept, 0600 for a new file, folder
//    created when missing): a failed or interrupted save leaves the previous
//    file whole, and the next save or start removes the copy. A name that is
//    not a plain file (a pipe) is neither read nor written.
//
// An IniFile reads its file once, in the constructor, and holds the lines until it
// is destroyed; changes reach the disk only through save(). Another writer's
// changes made in between are overwritten by save(). Not thread-safe; one object
// per thread.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace platform {

class IniFile {
public:
    // A missing or unreadable file reads as empty (Windows does the same);
    // loadError() tells the two apart.
    explicit IniFile(const QString& path);
    // The given bytes stand for the file's content; nothing is read from disk
    // (save() still writes to path). For callers that already hold the bytes.
    IniFile(const QString& path, const QByteArray& bytes);

    const QString& path() const { return m_path; }
    bool isUtf8() const { return m_utf8; }
    // Whether a text written since the file was read had a character that the
    // file's CP932 has no form for (written as "?"); never for a UTF-8 file.
    bool lostCharacters() const { return m_lostCharacters; }
    // Empty when the file was read or does not exist; else why it could not be read.
    const QString& loadError() const { return m_loadError; }

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    // Decimal, or hexadecimal written "0x1F" or "$1F"; anything else gives the default.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    // An integer other than 0 is true; a value that is no integer gives the default.
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

    // The key names of a section in file order (comments left out).
    QStringList ReadSection(const QString& section) const;
    // The section names in file order.
    QStringList ReadSections() const;
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;

    // Line breaks in names and values are written as blanks, so that a value cannot
    // add lines of its own; an empty section or key name writes nothing.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);
    // Removes the section's header and every line up to the next section.
    void EraseSection(const QString& section);
    void DeleteKey(const QString& section, const QString& key);

    bool isModified() const { return m_modified; }
    // Writes the lines back when something changed; true on success (or when
    // nothing changed). On failure the file on disk is the previous one and
    // errorString() says why.
    bool save();

    // Removes what saves of this file killed part way left beside it: the
    // hidden copies ".<name>.saving-XXXXXX" that no running save still writes
    // (a save holds a lock on its copy). The file itself is never touched: a
    // killed save never reached it. Called by save() and at the program's start.
    static void RemoveLeftoverCopies(const QString& path);
    const QString& errorString() const { return m_error; }
    // Why the last read or save failed, in the system's words, without naming
    // the file: for callers that say what the file is (a project).
    const QString& failureReason() const { return m_reason; }

    // A file at path that cannot be read as a profile file - it cannot be
    // opened, or it holds NUL bytes, as a write cut short by a crash or a full
    // disk leaves it - is renamed beside itself to "<name>.unreadable-<time>",
    // byte for byte, so that the program starts on its defaults and the next
    // save writes a new file instead of refusing to touch the damaged one.
    // Returns the new name of the old file; empty when there is nothing to set
    // aside (missing, readable, not a plain file) or when the rename failed
    // (*error then says why).
    static QString SetAsideUnreadable(const QString& path, QString* error = nullptr);

    // The bytes save() would write.
    QByteArray toBytes() const;

private:
    enum class LineKind { Blank, Comment, Section, Key, Other };
    struct Line {
        QByteArray raw;    // as read (without line end), or as encoded when written
        LineKind kind = LineKind::Other;
        QString name;      // section or key name, trimmed
        QString value;     // key value, trimmed, quotes kept
        bool hasValue = false;  // a key line with "="
    };

    void parse(const QByteArray& bytes);
    Line makeLine(const QByteArray& raw) const;
    Line makeTextLine(const QString& text) const;
    QByteArray encode(const QString& text) const;

    // Index of the header of the first section of that name, or -1. Looked up
    // in m_sections, so that files of many sections (projects of thousands of
    // groups) are read in linear time.
    qsizetype findSection(const QString& section) const;
    // The lines changed: m_sections is rebuilt at the next look-up.
    void linesMoved() { m_sectionsValid = false; }
    // One past the last line of the section whose header is at `header`.
    qsizetype sectionEnd(qsizetype header) const;
    qsizetype findKey(qsizetype header, const QString& key) const;

    QString m_path;
    std::vector<Line> m_lines;
    // Case-folded section name -> header index of its first section.
    mutable QHash<QString, qsizetype> m_sections;
    mutable bool m_sectionsValid = false;
    bool m_utf8 = false;
    mutable bool m_lostCharacters = false;
    bool m_modified = false;
    QString m_loadError;
    QString m_error;
    QString m_reason;
};

// The profile functions, each call opening the file anew, for code that reads or
// writes a key at a time.
QString GetPrivateProfileString(const QString& section, const QString& key, const QString& defaultValue,
                                const QString& fileName);
// Returns false when the file could not be written (the previous file is left whole).
bool WritePrivateProfileString(const QString& section, const QString& key, const QString& value,
                               const QString& fileName);

} // namespace platform
