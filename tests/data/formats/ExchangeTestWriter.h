#pragma once
// Writes VRX, NIF2 and PTG files for tests from small tables, so every test makes
// the exact input it needs: rows are built as text and encoded to CP932.

#include "platform/TextCodec.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace exchangetest {

// Lines joined with CR LF (or another terminator) and encoded to CP932.
inline QByteArray fileBytes(const QStringList& lines, const char* eol = "\r\n", bool finalEol = true)
{
    QString text = lines.join(QString::fromLatin1(eol));
    if (finalEol && !lines.isEmpty())
        text += QString::fromLatin1(eol);
    return platform::encodeCp932(text);
}

// ---------------------------------------------------------------- VRX

// A row with distinct common values so a test sees every column land in its place:
// numelems "0", color 11, weight 2, style "st", msclass 3, prop 4, filePos 5,
// mslink "7", ggkey 0, ranges 1..6; `tail` is fields 22 on.
inline QString vrxLine(int type, const QString& pnts = QStringLiteral("1"), const QString& level = QStringLiteral("lv"),
                       double x = 0.0, double y = 0.0, double z = 0.0, const QStringList& tail = {})
{
    QStringList f{QString::number(type), pnts, QStringLiteral("0"), level, QStringLiteral("11"),
                  QStringLiteral("2"), QStringLiteral("st"), QStringLiteral("3"), QStringLiteral("4"),
                  QStringLiteral("5"), QStringLiteral("7"), QStringLiteral("0"), QString::number(x, 'f', 3),
                  QString::number(y, 'f', 3), QString::number(z, 'f', 3)};
    for (int i = 1; i <= 6; ++i)
        f << QString::number(i);
    f << tail;
    return f.join(u',');
}

// A LINE or POLY element of the points, "1" ... "E" with 1-based middle numbers.
inline QStringList vrxSequence(int type, const QList<std::pair<double, double>>& pts, const QString& level = QStringLiteral("lv"))
{
    QStringList lines;
    for (qsizetype i = 0; i < pts.size(); ++i) {
        const QString pnts = i == 0 ? QStringLiteral("1") : i == pts.size() - 1 ? QStringLiteral("E") : QString::number(i + 1);
        lines << vrxLine(type, pnts, level, pts.at(i).first, pts.at(i).second);
    }
    return lines;
}

// ---------------------------------------------------------------- NIF2

// `code ent keycode lin x1 y1 x2 y2 text` with the writer's column widths.
inline QString nif2Line(int code, int ent, int keycode, int lin, double x1 = 0, double y1 = 0, double x2 = 0,
                        double y2 = 0, const QString& text = {})
{
    QString s = QString::asprintf("%4d%4d%10d%4d%13.3f%13.3f%13.3f%13.3f", code, ent, keycode, lin, x1, y1, x2, y2);
    if (!text.isEmpty())
        s += u' ' + text;
    return s;
}

// The two records every file starts with: header (code 10) and scale (code 14).
inline QStringList nif2Header(int keyclm = 10, double zx1 = 0, double zy1 = 0, double zx2 = 100, double zy2 = 50,
                              double scale = 500)
{
    return {nif2Line(10, keyclm, 0, 0, zx1, zy1, zx2, zy2), nif2Line(14, 0, 0, 0, scale, scale)};
}

// ---------------------------------------------------------------- PTG

inline QString ptgLine(double x, double y, double z, const QString& tag, const QString& memo)
{
    return QStringLiteral("%1,%2,%3,%4,%5").arg(x).arg(y).arg(z).arg(tag, memo);
}

} // namespace exchangetest
