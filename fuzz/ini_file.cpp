// Settings files: every section and key read back in each typed form, a key
// written and deleted, a section erased, and the bytes a save would write.
// Nothing touches the disk (save() is never called).
#include "platform/inifile/IniFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    platform::IniFile ini(QStringLiteral("/nonexistent/fuzz.ini"), bytes);

    const QStringList sections = ini.ReadSections();
    for (const QString& section : sections) {
        (void)ini.SectionExists(section);
        for (const QString& key : ini.ReadSection(section)) {
            (void)ini.ValueExists(section, key);
            (void)ini.ReadString(section, key, QString());
            (void)ini.ReadInteger(section, key, -1);
            (void)ini.ReadBool(section, key, false);
        }
    }
    (void)ini.toBytes();

    const QString first = sections.isEmpty() ? QStringLiteral("s") : sections.front();
    ini.WriteString(first, QStringLiteral("k"), QStringLiteral("v\r\n[x]"));
    ini.WriteInteger(QStringLiteral("new"), QStringLiteral("n"), 42);
    ini.DeleteKey(first, QStringLiteral("k"));
    if (sections.size() > 1)
        ini.EraseSection(sections.back());
    const QByteArray out = ini.toBytes();

    // What was written must read back the same.
    const platform::IniFile again(QStringLiteral("/nonexistent/fuzz.ini"), out);
    if (again.ReadInteger(QStringLiteral("new"), QStringLiteral("n"), 0) != 42 &&
        ini.ReadInteger(QStringLiteral("new"), QStringLiteral("n"), 0) == 42)
        __builtin_trap();
    return 0;
}
