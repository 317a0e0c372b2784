#include "platform/inifile/IniFile.h"

#include "platform/SaveFile.h"
#include "platform/TextCodec.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF");

// The profile functions trim ASCII blanks only; a full-width space (U+3000) is
// part of the name or value.
bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\r' || u == '\n' || u == '\v' || u == '\f';
}

QString trimBlanks(const QString& s)
{
    qsizetype first = 0;
    qsizetype last = s.size();
    while (first < last && isBlank(s[first]))
        ++first;
    while (last > first && isBlank(s[last - 1]))
        --last;
    return s.mid(first, last - first);
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A line break inside a name or value would start a new line of the file, and a
// value taken from outside could then add keys or sections of its choosing.
QString singleLine(const QString& s)
{
    QString out = s;
    out.replace(QLatin1String("\r\n"), QLatin1String(" "));
    out.replace(QLatin1Char('\r'), QLatin1Char(' '));
    out.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return out;
}

QString stripQuotes(const QString& value)
{
    if (value.size() >= 2) {
        const QChar q = value.front();
        if ((q == QLatin1Char('"') || q == QLatin1Char('\'')) && value.back() == q)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

// Decimal, "0x"/"$" hexadecimal, with an optional sign; hexadecimal up to eight
// digits wraps into the signed range as the Windows edition's integer reader does.
bool parseInteger(const QString& text, int* out)
{
    QString s = text;
    bool negative = false;
    if (s.startsWith(QLatin1Char('-')) || s.startsWith(QLatin1Char('+'))) {
        negative = s.front() == QLatin1Char('-');
        s.remove(0, 1);
    }
    int base = 10;
    if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) && s.size() > 2) {
        base = 16;
        s.remove(0, 2);
    } else if (s.startsWith(QLatin1Char('$'))) {
        base = 16;
        s.remove(0, 1);
    }
    if (s.isEmpty())
        return false;
    for (QChar c : s) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool hex = base == 16 && ((c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                                        (c >= QLatin1Char('A') && c <= QLatin1Char('F')));
        if (!digit && !hex)
            return false;
    }
    bool ok = false;
    const qulonglong magnitude = s.toULongLong(&ok, base);
    if (!ok)
        return false;
    qlonglong v = 0;
    if (base == 16) {
        if (magnitude > 0xFFFFFFFFull)
            return false;
        v = qint32(quint32(magnitude));
    } else {
        if (magnitude > qulonglong(std::numeric_limits<int>::max()) + 1)
            return false;
        v = qlonglong(magnitude);
    }
    if (negative)
        v = -v;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    *out = int(v);
    return true;
}

} // namespace

IniFile::IniFile(const QString& path) : m_path(path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return;
    auto failed = [&](const QString& why) {
        m_reason = why;
        m_loadError = QStringLiteral("設定ファイルを読み込めません: %1 (%2)").arg(path, why);
    };
    // Never waits on a pipe or device put at the name: opened without
    // blocking, and read only when it is a plain file.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        failed(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        failed(QStringLiteral("通常のファイルではありません"));
        return;
    }
    QFile f;
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        failed(f.errorString());
        return;
    }
    parse(f.readAll());
}

IniFile::IniFile(const QString& path, const QByteArray& bytes) : m_path(path)
{
    parse(bytes);
}

void IniFile::parse(const QByteArray& input)
{
    QByteArrayView bytes(input);
    m_utf8 = hasUtf8Bom(bytes);
    if (m_utf8)
        bytes = bytes.sliced(kUtf8Bom.size());
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        QByteArrayView line = bytes.sliced(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        m_lines.push_back(makeLine(line.toByteArray()));
        start = end + 1;
    }
    linesMoved();
}

IniFile::Line IniFile::makeLine(const QByteArray& raw) const
{
    // Parse the decoded text, not the bytes: in CP932 "[", "]" and "\" occur as
    // second bytes of double-byte characters.
    const QString text = m_utf8 ? QString::fromUtf8(raw) : decodeCp932(raw);
    Line line;
    line.raw = raw;
    const QString t = trimBlanks(text);
    if (t.isEmpty()) {
        line.kind = LineKind::Blank;
    } else if (t.startsWith(QLatin1Char(';'))) {
        line.kind = LineKind::Comment;
    } else if (t.startsWith(QLatin1Char('['))) {
        const qsizetype close = t.lastIndexOf(QLatin1Char(']'));
        if (close > 0) {
            line.kind = LineKind::Section;
            line.name = trimBlanks(t.mid(1, close - 1));
        }
    } else {
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        line.name = trimBlanks(eq < 0 ? t : t.left(eq));
        if (!line.name.isEmpty()) {
            line.kind = LineKind::Key;
            line.hasValue = eq >= 0;
            if (line.hasValue)
                line.value = trimBlanks(t.mid(eq + 1));
        }
    }
    return line;
}

QByteArray IniFile::encode(const QString& text) const
{
    // A character without a CP932 form becomes "?", as the ANSI profile functions do.
    if (m_utf8)
        return text.toUtf8();
    bool lossless = true;
    QByteArray bytes = encodeCp932(text, &lossless);
    if (!lossless)
        m_lostCharacters = true;
    return bytes;
}

IniFile::Line IniFile::makeTextLine(const QString& text) const
{
    return makeLine(encode(text));
}

qsizetype IniFile::findSection(const QString& section) const
{
    if (!m_sectionsValid) {
        m_sections.clear();
        for (qsizetype i = 0; i < qsizetype(m_lines.size()); ++i) {
            const Line& l = m_lines[size_t(i)];
            if (l.kind == LineKind::Section) {
                const QString key = l.name.toCaseFolded();
                if (!m_sections.contains(key))
                    m_sections.insert(key, i);
            }
        }
        m_sectionsValid = true;
    }
    const auto it = m_sections.constFind(trimBlanks(section).toCaseFolded());
    return it == m_sections.cend() ? -1 : it.value();
}

qsizetype IniFile::sectionEnd(qsizetype header) const
{
    qsizetype i = header + 1;
    while (i < qsizetype(m_lines.size()) && m_lines[size_t(i)].kind != LineKind::Section)
        ++i;
    return i;
}

qsizetype IniFile::findKey(qsizetype header, const QString& key) const
{
    const QString name = trimBlanks(key);
    const qsizetype end = sectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const Line& l = m_lines[size_t(i)];
        if (l.kind == LineKind::Key && sameName(l.name, name))
            return i;
    }
    return -1;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const qsizetype header = findSection(section);
    if (header < 0)
        return defaultValue;
    const qsizetype k = findKey(header, key);
    if (k < 0 || !m_lines[size_t(k)].hasValue)
        return defaultValue;
    return stripQuotes(m_lines[size_t(k)].value);
}

int IniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const
{
    int v = 0;
    return parseInteger(ReadString(section, key, QString()), &v) ? v : defaultValue;
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

QStringList IniFile::ReadSection(const QString& section) const
{
    QStringList keys;
    const qsizetype header = findSection(section);
    if (header < 0)
        return keys;
    const qsizetype end = sectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        if (m_lines[size_t(i)].kind == LineKind::Key)
            keys << m_lines[size_t(i)].name;
    }
    return keys;
}

QStringList IniFile::ReadSections() const
{
    QStringList names;
    for (const Line& l : m_lines) {
        if (l.kind == LineKind::Section)
            names << l.name;
    }
    return names;
}

bool IniFile::SectionExists(const QString& section) const
{
    return findSection(section) >= 0;
}

bool IniFile::ValueExists(const QString& section, const QString& key) const
{
    const qsizetype header = findSection(section);
    return header >= 0 && findKey(header, key) >= 0;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    const QString keyName = trimBlanks(singleLine(key));
    const QString sectionName = trimBlanks(singleLine(section));
    // A nameless key or section could never be read back.
    if (keyName.isEmpty() || sectionName.isEmpty())
        return;
    const QString text = keyName + QLatin1Char('=') + singleLine(value);
    const qsizetype header = findSection(sectionName);
    if (header < 0) {
        m_lines.push_back(makeTextLine(QLatin1Char('[') + sectionName + QLatin1Char(']')));
        // The name was not there: the new header is its first.
        if (m_sectionsValid)
            m_sections.insert(sectionName.toCaseFolded(), qsizetype(m_lines.size()) - 1);
        m_lines.push_back(makeTextLine(text));
        m_modified = true;
        return;
    }
    const qsizetype k = findKey(header, keyName);
    if (k >= 0) {
        Line& old = m_lines[size_t(k)];
        // Keep the key as the file spells it; only the value changes.
        const QString replaced = old.name + QLatin1Char('=') + singleLine(value);
        Line fresh = makeTextLine(replaced);
        if (fresh.raw != old.raw) {
            old = std::move(fresh);
            m_modified = true;
        }
        return;
    }
    qsizetype at = sectionEnd(header);
    while (at > header + 1 && m_lines[size_t(at - 1)].kind == LineKind::Blank)
        --at;
    m_lines.insert(m_lines.begin() + at, makeTextLine(text));
    m_modified = true;
    // Only the headers after the new line move; in the common case (keys
    // written into the last section) there are none.
    if (m_sectionsValid && sectionEnd(header) < qsizetype(m_lines.size()))
        linesMoved();
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::EraseSection(const QString& section)
{
    // Every section of the name goes, so that a duplicate further down does not
    // come to light once the first is erased.
    for (qsizetype header = findSection(section); header >= 0; header = findSection(section)) {
        const qsizetype end = sectionEnd(header);
        m_lines.erase(m_lines.begin() + header, m_lines.begin() + end);
        m_modified = true;
        linesMoved();
    }
}

void IniFile::DeleteKey(const QString& section, const QString& key)
{
    const qsizetype header = findSection(section);
    if (header < 0)
        return;
    for (qsizetype k = findKey(header, key); k >= 0; k = findKey(header, key)) {
        m_lines.erase(m_lines.begin() + k);
        m_modified = true;
        linesMoved();
    }
}

QByteArray IniFile::toBytes() const
{
    QByteArray out;
    if (m_utf8)
        out += kUtf8Bom;
    for (const Line& l : m_lines) {
        out += l.raw;
        out += "\r\n";
    }
    return out;
}

namespace {

// The hidden copy a save writes beside the file: its own recognisable name, so
// that a later start can tell the copies of killed saves from the user's files.
QString copyPrefix(const QString& fileName)
{
    return QLatin1Char('.') + fileName + QStringLiteral(".saving-");
}

} // namespace

void IniFile::RemoveLeftoverCopies(const QString& path)
{
    const QFileInfo fi(path);
    const QString prefix = copyPrefix(fi.fileName());
    const QDir folder = fi.absoluteDir();
    const QStringList names = folder.entryList({prefix + QStringLiteral("??????")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QByteArray native = QFile::encodeName(folder.filePath(name));
        // Only our own plain files, and only when no save holds them.
        const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(native.constData());
        ::close(fd);
    }
}

QString IniFile::SetAsideUnreadable(const QString& path, QString* error)
{
    const QFileInfo fi(path);
    if (!fi.exists() || !fi.isFile())
        return QString();
    QString why;
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            why = f.errorString();
        else if (f.readAll().contains('\0'))
            why = QStringLiteral("NUL");
    }
    if (why.isEmpty())
        return QString();
    const QString base = fi.absoluteFilePath() + QStringLiteral(".unreadable-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString aside = base;
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = base + QStringLiteral("-%1").arg(n);
    // rename(2) keeps every byte and the file's owner and mode; no copy is read.
    if (::rename(QFile::encodeName(fi.absoluteFilePath()).constData(), QFile::encodeName(aside).constData()) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return QString();
    }
    return aside;
}

bool IniFile::save()
{
    m_error.clear();
    m_reason.clear();
    if (!m_loadError.isEmpty()) {
        // Writing our (empty) view of a file we could not read would destroy it.
        m_error = m_loadError;
        return false;
    }
    if (!m_modified)
        return true;
    // The user's own link to the file stays a link: the file it names is
    // replaced. A link somebody else made (another user, in a folder others
    // may write to) is replaced itself, so its target is never written.
    const QFileInfo link(m_path);
    struct stat st {};
    const bool ownLink = link.isSymLink() && ::lstat(QFile::encodeName(link.absoluteFilePath()).constData(), &st) == 0 &&
                         st.st_uid == ::geteuid();
    const QString target = ownLink ? link.symLinkTarget() : link.absoluteFilePath();
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(folder)) {
        m_error = QStringLiteral("設定ファイルのフォルダを作成できません: %1").arg(folder);
        return false;
    }
    RemoveLeftoverCopies(target);
    auto fail = [&](const QString& why) {
        m_reason = why;
        m_error = QStringLiteral("設定ファイルを書き込めません: %1 (%2)").arg(m_path, why);
        return false;
    };
    // The copy ".<name>.saving-XXXXXX" is made and renamed within the folder
    // as reached once (a link another user planted on the way is refused),
    // with the old file's mode and group, so that a file shared with a group
    // stays shared; a new file is readable by its owner only, since it can
    // hold user names and service keys.
    SaveFile copy(target);
    copy.setNewFileMode(0600);
    if (!copy.open(QIODevice::WriteOnly))
        return fail(copy.errorString());
    const QByteArray bytes = toBytes();
    if (copy.write(bytes) != bytes.size() || !copy.commit())
        return fail(copy.errorString());
    m_modified = false;
    return true;
}

QString GetPrivateProfileString(const QString& section, const QString& key, const QString& defaultValue,
                                const QString& fileName)
{
    return IniFile(fileName).ReadString(section, key, defaultValue);
}

bool WritePrivateProfileString(const QString& section, const QString& key, const QString& value,
                               const QString& fileName)
{
    IniFile ini(fileName);
    ini.WriteString(section, key, value);
    return ini.save();
}

} // namespace platform
