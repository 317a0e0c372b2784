#include "app/MacroLine.h"

#include <cmath>

namespace {

constexpr int kFieldCount = 11;

// Field n (1-based) of text cut at the delimiter, as GetToken cuts it; kept here
// so that the parser links nothing but Qt Core.
QString token(QChar delimiter, const QString& text, int n)
{
    const QStringList parts = text.split(delimiter);
    return n >= 1 && n <= parts.size() ? parts.at(n - 1) : QString();
}

bool toNumber(const QString& text, double& value)
{
    bool ok = false;
    // Commands come from files and other programs: "." whatever the locale.
    value = text.toDouble(&ok);
    return ok && std::isfinite(value);
}

} // namespace

const QString& TMacroLine::f(int n) const
{
    static const QString empty;
    if (n < 1 || n > fields.size())
        return empty;
    return fields.at(n - 1);
}

TMacroLine ParseMacroLine(const QString& text)
{
    TMacroLine line;
    QString s = text;
    s.remove(QStringLiteral("\r\n"));
    line.whole = s;
    line.fields.reserve(kFieldCount);
    // One pass instead of GetToken per field: the same fields (two "@" in a row
    // give an empty one), without rescanning a long line eleven times.
    qsizetype start = 0;
    for (int i = 0; i < kFieldCount; ++i) {
        if (start > line.whole.size()) {
            line.fields.append(QString());
            continue;
        }
        qsizetype at = line.whole.indexOf(QLatin1Char('@'), start);
        if (at < 0)
            at = line.whole.size();
        line.fields.append(i == 0 ? line.whole.mid(start, at - start).toUpper() : line.whole.mid(start, at - start));
        start = at + 1;
    }
    return line;
}

double ParseScaleRatio(const QString& text)
{
    double a = 0;
    double b = 0;
    if (!toNumber(token(QLatin1Char(':'), text, 1), a) || !toNumber(token(QLatin1Char(':'), text, 2), b))
        return -1;
    if (b == 0)
        return -1;
    const double r = a / b;
    return std::isfinite(r) ? r : -1;
}

bool ParseExtentText(const QString& text, double& xmin, double& ymin, double& xmax, double& ymax)
{
    const QChar c(QLatin1Char(','));
    return toNumber(token(c, text, 1), xmin) && toNumber(token(c, text, 2), ymin)
        && toNumber(token(c, text, 3), xmax) && toNumber(token(c, text, 4), ymax);
}

void SplitFieldAssignment(const QString& text, QString& name, QString& value)
{
    name = token(QLatin1Char('='), text, 1);
    value = token(QLatin1Char('='), text, 2);
}

bool ParseMarkingXY(const QString& text, double& x, double& y)
{
    QString s = text;
    for (QChar& ch : s) {
        if (ch == QLatin1Char(';') || ch == QLatin1Char(':') || ch == QLatin1Char(' '))
            ch = QLatin1Char(',');
    }
    // "100.5, 200.25" would leave an empty second field and mark a bogus point:
    // separators that follow one another count as one.
    const QStringList parts = s.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (parts.size() >= 2 && toNumber(parts.at(0), x) && toNumber(parts.at(1), y))
        return true;
    x = 0.01;
    y = 0.01;
    return false;
}

bool ParseRgbText(const QString& text, int& r, int& g, int& b)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 3)
        return false;
    int v[3];
    for (int i = 0; i < 3; ++i) {
        if (!ParseMacroInt(parts.at(i).trimmed(), v[i]) || v[i] < 0 || v[i] > 255)
            return false;
    }
    r = v[0];
    g = v[1];
    b = v[2];
    return true;
}

bool ParseMacroInt(const QString& text, int& value)
{
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok;
}
