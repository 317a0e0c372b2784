#pragma once
// Memory figures of this process for the benchmarks (Linux /proc).

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cstring>

namespace benchmem {

// A value of /proc/self/status in kB: "VmRSS:" (resident), "VmHWM:" (peak resident).
inline long statusKb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Starts the peak anew, so that it measures what follows.
inline void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

} // namespace benchmem
