#pragma once
// Layer definition texts: the small INI-style texts (".ttkls" files, or the
// same lines given inline as a layer's path) that say how a layer kept in a
// database or another file is opened: which storage and SQL dialect, which
// layer and where its data is. The format is documented in src/kernel/README.md.
//
// A definition keeps its lines as read (empty lines, the section line, keys
// in their own case and order), so that writing it back gives the same text.
// Keys compare without case; the first line with a key gives its value.
//
// Plain value type; no file is touched except by FromFile and Save.

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

class TGIS_LayerDefinition {
public:
    // The section line every definition the system writes has.
    static constexpr const char* DefaultSection = "TatukGIS Layer";

    TGIS_LayerDefinition() = default;

    // Parses lines (CR LF, LF or CR ends a line): "[section]" and "key=value";
    // the value is everything after the first "=" ("ADO=Provider=...;Data
    // Source=..." keeps its "="), blanks around key and value dropped. Other
    // lines are kept as they are and mean nothing.
    static TGIS_LayerDefinition FromText(const QString& text);

    // True for a layer path that is a definition itself: it starts with "[" and
    // its lines are separated by the two characters backslash and n (or by real
    // line breaks).
    static bool IsInline(const QString& path);
    // Parses an inline definition. A trailing ".ttkls" item (the marker the
    // callers append) is dropped. A "\n" inside a value (a Windows path such as
    // "C:\data\new.sqlite") stays part of the value: only a "\n" followed by
    // "key=", "[section]" or the end marker starts a new line.
    static TGIS_LayerDefinition FromInline(const QString& path);

    // Reads a definition file: UTF-8 when it starts with a UTF-8 byte-order
    // mark or is valid UTF-8 throughout (as other programs write them), else
    // CP932. Nullopt with *error (Japanese) when it cannot be read.
    static std::optional<TGIS_LayerDefinition> FromFile(const QString& path, QString* error = nullptr);
    // The text of a definition file's bytes, in the coding FromFile reads.
    static QString DecodeFileBytes(QByteArrayView bytes);
    // A layer path: inline text, or the definition file it names.
    static std::optional<TGIS_LayerDefinition> FromPath(const QString& path, QString* error = nullptr);
    // True when a layer path is a definition (inline, or a file ending ".ttkls").
    static bool IsDefinitionPath(const QString& path);

    QString Section() const;
    bool Has(const QString& key) const;
    // The value of the first line with the key; empty when there is none.
    QString Value(const QString& key) const;
    // Replaces the value of the first line with the key, or appends a line.
    void SetValue(const QString& key, const QString& value);
    void Remove(const QString& key);
    // Keys in their order, as written.
    QStringList Keys() const;

    QString Storage() const { return Value(QStringLiteral("Storage")); }
    QString Dialect() const { return Value(QStringLiteral("Dialect")); }
    QString Layer() const { return Value(QStringLiteral("Layer")); }

    // The folder that relative data paths are taken against: the definition
    // file's folder; empty for an inline definition.
    QString BaseFolder() const { return m_baseFolder; }
    void SetBaseFolder(const QString& folder) { m_baseFolder = folder; }
    // The data file the definition names: "Sqlite=", else "Path=", else the
    // "Data Source=" of "ADO="; a stored (Windows) path made local and taken
    // against BaseFolder(). Empty when it names none.
    QString DataFile() const;

    // The lines joined, each ending with CR LF.
    QString ToText() const;
    // The inline form: the lines joined by backslash-n, line breaks inside
    // values escaped the same way, followed by "\n.ttkls". Empty lines are left out.
    QString ToInline() const;
    // Writes CP932 text with CR LF line ends to a temporary file renamed into
    // place. False with *error (Japanese) when it cannot be written, the old
    // file kept; also when a character has no CP932 form.
    bool Save(const QString& path, QString* error = nullptr) const;

private:
    struct Line {
        enum class Kind { Empty, Section, Entry, Other } kind = Kind::Other;
        QString key;
        QString value;
        QString raw;
    };
    static Line parseLine(const QString& text);
    int find(const QString& key) const;

    QList<Line> m_lines;
    QString m_baseFolder;
};
