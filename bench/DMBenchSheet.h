/*
 * Builds DM sheets in memory as text records of 84 columns ended by CR LF, up to a size the caller
 * chooses. Both sheet makers write five opening records, then append randomly chosen elements to
 * one byte array until the target is reached. An element is a header record that states its point
 * count and how many records follow, then those coordinate or text records. Whoever writes a
 * record notes the array's size first, appends its fields in column order and closes it with
 * padLine, which works out the padding from that offset. The process memory readers stand apart
 * from this.
 */
#pragma once
// The generated DM sheet of the DM benchmarks: element kinds mixed like a real
// sheet (mostly lines and areas of 5 to 50 points, some symbols and
// annotations) at 1:2500, the sink that keeps the layers read from it, and the
// resident memory of the process.

#include "data/formats/DMBuilder.h"
#include "data/formats/ImportedLayerList.h"
#include "kernel/GisLayerVector.h"
#include "platform/TextCodec.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>

namespace dmbench {

// Keeps the layers an import makes.
using BenchSink = exchange::ImportedLayerList;

// A size the system gives for this process ("VmRSS:", "VmHWM:", ...), in kB; 0 when it does not.
inline long statusKb(const QByteArray& key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // The key needs its colon: what follows it is trimmed and cut at the first space, so "VmRSS:
    // 5120 kB" gives 5120, while a key without the colon would leave ":" as the first word and
    // give 0.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return 0;
}

inline long residentKb()
{
    return statusKb("VmRSS:");
}

// Appends v right-aligned in width columns, so 42 in width 4 becomes two spaces and "42". A value
// too wide is not cut but shifts the columns after it, so callers must keep values within their
// width, minus sign included.
inline void field(QByteArray& out, long v, int width)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%*ld", width, v);
    out += buf;
}

// Fills the record begun at lineStart with spaces up to 84 bytes and ends it. The length counts
// bytes, not characters, which matters for CP932 text with two bytes to a kanji. A record already
// at 84 or longer gets only the line end.
inline void padLine(QByteArray& out, qsizetype lineStart)
{
    const qsizetype len = out.size() - lineStart;
    if (len < 84)
        out += QByteArray(84 - len, ' ');
    out += "\r\n";
}

// Writes an element's header: 56 columns of fields, then 28 spaces. The order and widths of the
// calls are the layout, so none can move alone. The caller must then write exactly as many records
// as it passed in records.
inline void element(QByteArray& out, const char* type, const char* layer, int id, int dataClass, int count, int records,
             int repX, int repY)
{
    const qsizetype start = out.size();
    out += type;
    out += layer;
    out += "01";
    field(out, 0, 2);
    field(out, 0, 4);
    field(out, id, 4);
    field(out, 2, 2);
    field(out, 0, 2);
    field(out, dataClass, 1);
    field(out, 16, 2);
    field(out, 0, 1);
    field(out, 0, 2);
    field(out, 0, 1);
    field(out, count, 4);
    field(out, records, 4);
    field(out, repX, 7);
    field(out, repY, 7);
    field(out, 0, 7);
    padLine(out, start);
}

// Fills a sheet with about 45% E2, 35% E1, 12% E5 and 8% E7 elements. The size is tested only
// before an element, so the last one is always whole and the result can pass targetBytes; a target
// under 430 bytes gives just the five opening records.
inline QByteArray makeSheet(qsizetype targetBytes, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray out;
    // The largest element has 50 points: a header and nine coordinate records, 860 bytes. The 4096
    // spare bytes therefore cover the overshoot without a reallocation.
    out.reserve(targetBytes + 4096);
    QByteArray m(84, ' ');
    // Each replacement is as long as the span it replaces, which keeps the record at 84 columns.
    m.replace(0, 2, "M ");
    m.replace(30, 5, " 2500");
    QByteArray l2(84, ' ');
    l2.replace(0, 14, "  -3000  -1500");
    l2.replace(44, 3, " 10");
    out += m + "\r\n" + l2 + "\r\n" + QByteArray(84, ' ') + "\r\n" + QByteArray(84, ' ') + "\r\n" + QByteArray(84, ' ') +
           "\r\n";
    const QByteArray text = platform::encodeCp932(QStringLiteral("国道一号線"));
    int id = 0;
    while (out.size() < targetBytes) {
        // Runs from 1 to 9999 and then starts again at 1, because the field has four columns; ids
        // repeat in large sheets.
        id = id % 9999 + 1;
        const int kind = int(rng.bounded(100));
        if (kind < 80) { // lines and areas
            const int n = 5 + int(rng.bounded(46));
            // Rounds up to whole records of six points: 5 points need 1, 7 need 2, 50 need 9. Six
            // pairs of 7 columns fill the 84 exactly.
            const int lines = (n + 5) / 6;
            element(out, kind < 45 ? "E2" : "E1", kind < 45 ? "21" : "31", id, 2, n, lines, 0, 0);
            long x = long(rng.bounded(150000));
            long y = long(rng.bounded(200000));
            for (int i = 0; i < n; i += 6) {
                const qsizetype start = out.size();
                for (int k = i; k < n && k < i + 6; ++k) {
                    // Each point lies -200 to 199 from the last on each axis. The walk may go
                    // below zero, but 50 steps stay well within 7 columns.
                    x += long(rng.bounded(400)) - 200;
                    y += long(rng.bounded(400)) - 200;
                    field(out, x, 7);
                    field(out, y, 7);
                }
                padLine(out, start);
            }
        } else if (kind < 92) { // symbols
            // Count and records are 0, so no record follows; the position stands in the header
            // itself, and the + 1 keeps it from being 0.
            element(out, "E5", "41", id, 0, 0, 0, int(rng.bounded(150000)) + 1, int(rng.bounded(200000)) + 1);
        } else { // annotations
            element(out, "E7", "71", id, 4, 5, 1, int(rng.bounded(150000)) + 1, int(rng.bounded(200000)) + 1);
            const qsizetype start = out.size();
            field(out, 0, 1);
            field(out, 0, 7);
            field(out, 25, 5);
            field(out, 0, 5);
            field(out, 4, 2);
            // The fields before it take 20 columns and the five kanji 10 bytes, so 54 spaces
            // follow.
            out += text;
            padLine(out, start);
        }
    }
    return out;
}

// A town sheet at 1:1000 in the mix of classification codes of a real one
// (contours, roads, railways, water, buildings, boundaries, vegetation, control
// points and their annotations): some forty codes, so the per-code read makes
// the layers a real sheet makes.
inline QByteArray makeTownSheet(qsizetype targetBytes, quint32 seed)
{
    struct Code {
        const char* type;
        const char* layer;
        const char* item;
        int weight;
    };
    static const Code codes[] = {
        {"E2", "71", "02", 220}, {"E2", "71", "01", 50}, {"E2", "71", "03", 20}, {"E2", "21", "01", 120},
        {"E2", "21", "03", 15},  {"E2", "22", "01", 8},  {"E2", "23", "01", 10}, {"E2", "51", "01", 30},
        {"E2", "51", "04", 10},  {"E2", "11", "04", 4},  {"E2", "11", "05", 6},  {"E2", "63", "01", 30},
        {"E2", "61", "01", 25},  {"E2", "72", "01", 15}, {"E2", "61", "11", 20}, {"E2", "31", "01", 10},
        {"E1", "30", "01", 150}, {"E1", "30", "02", 40}, {"E1", "30", "03", 10}, {"E1", "51", "01", 8},
        {"E1", "62", "01", 10},  {"E1", "63", "01", 10},
        {"E5", "63", "11", 20},  {"E5", "63", "12", 15}, {"E5", "63", "21", 15}, {"E5", "63", "22", 10},
        {"E5", "73", "01", 2},   {"E5", "73", "02", 2},  {"E5", "73", "21", 30}, {"E5", "32", "05", 3},
        {"E5", "41", "07", 8},   {"E6", "51", "11", 5},
        {"E7", "71", "01", 40},  {"E7", "73", "21", 30}, {"E7", "51", "01", 5},  {"E7", "21", "01", 10},
        {"E7", "30", "01", 20},  {"E7", "11", "04", 2},
    };
    // Summed from the table, so a row can be added or reweighted without touching the draw below.
    int total = 0;
    for (const Code& c : codes)
        total += c.weight;
    QRandomGenerator rng(seed);
    QByteArray out;
    out.reserve(targetBytes + 4096);
    QByteArray m(84, ' ');
    m.replace(0, 2, "M ");
    m.replace(30, 5, " 1000");
    QByteArray l2(84, ' ');
    l2.replace(0, 14, " -60000 -30000");
    l2.replace(44, 3, "  1");
    out += m + "\r\n" + l2 + "\r\n" + QByteArray(84, ' ') + "\r\n" + QByteArray(84, ' ') + "\r\n" + QByteArray(84, ' ') +
           "\r\n";
    const QByteArray texts[] = {platform::encodeCp932(QStringLiteral("12.5")), platform::encodeCp932(QStringLiteral("本町")),
                                platform::encodeCp932(QStringLiteral("中央公園")), platform::encodeCp932(QStringLiteral("市役所"))};
    // A 1:1000 sheet is 400 m by 300 m, in millimetres.
    constexpr int width = 400000, height = 300000;
    int id = 0;
    while (out.size() < targetBytes) {
        id = id % 9999 + 1;
        int pick = int(rng.bounded(total));
        const Code* c = codes;
        // Weighted choice: a pick of 250 passes the first weight, 220, leaving 30, which is under
        // the second weight, 50, so the second row is taken. As pick starts below total, the walk
        // ends inside the table.
        while (pick >= c->weight) {
            pick -= c->weight;
            ++c;
        }
        // A QByteArray makes the == tests below compare the text; two char pointers would compare
        // addresses.
        const QByteArray type(c->type);
        // Same columns as element(), but the item code comes from the table row and the fifth
        // number is 1 instead of 0. Change both layouts together.
        const auto head = [&](int dataClass, int count, int records, long repX, long repY) {
            const qsizetype start = out.size();
            out += type;
            out += c->layer;
            out += c->item;
            field(out, 0, 2);
            field(out, 0, 4);
            field(out, id, 4);
            field(out, 2, 2);
            field(out, 1, 2);
            field(out, dataClass, 1);
            field(out, 16, 2);
            field(out, 0, 1);
            field(out, 0, 2);
            field(out, 0, 1);
            field(out, count, 4);
            field(out, records, 4);
            field(out, repX, 7);
            field(out, repY, 7);
            field(out, 0, 7);
            padLine(out, start);
        };
        if (type == "E1" || type == "E2") {
            const int n = 5 + int(rng.bounded(46));
            head(2, n, (n + 5) / 6, 0, 0);
            long x = long(rng.bounded(height));
            long y = long(rng.bounded(width));
            for (int i = 0; i < n; i += 6) {
                const qsizetype start = out.size();
                for (int k = i; k < n && k < i + 6; ++k) {
                    // Steps of up to 2 m, held on the sheet by the clamp. Here x runs along the
                    // 300 m side and y along the 400 m side. std::clamp needs one type for its
                    // three arguments, hence the long bounds.
                    x = std::clamp(x + long(rng.bounded(4000)) - 2000, 0L, long(height));
                    y = std::clamp(y + long(rng.bounded(4000)) - 2000, 0L, long(width));
                    field(out, x, 7);
                    field(out, y, 7);
                }
                padLine(out, start);
            }
        } else if (type == "E5") {
            head(0, 0, 0, long(rng.bounded(height)) + 1, long(rng.bounded(width)) + 1);
        } else if (type == "E6") {
            // Starting 2000 short of the far edges keeps the second point, up to 1999 further on,
            // inside the sheet without a clamp.
            const long x = long(rng.bounded(height - 2000)), y = long(rng.bounded(width - 2000));
            head(2, 2, 1, 0, 0);
            const qsizetype start = out.size();
            field(out, x, 7);
            field(out, y, 7);
            field(out, x + long(rng.bounded(2000)), 7);
            field(out, y + long(rng.bounded(2000)), 7);
            padLine(out, start);
        } else {
            head(4, 5, 1, long(rng.bounded(height)) + 1, long(rng.bounded(width)) + 1);
            const qsizetype start = out.size();
            field(out, 0, 1);
            field(out, 0, 7);
            field(out, 25, 5);
            field(out, 0, 5);
            field(out, 4, 2);
            // The bound 4 is the number of entries in texts and must change with it.
            out += texts[rng.bounded(4)];
            padLine(out, start);
        }
    }
    return out;
}

} // namespace dmbench
