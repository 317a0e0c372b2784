/*
 * Turns the texts of a TSmartStyleRequest into the lines of an XML style file and saves them.
 * WriteSmartStyleFile asks SmartStyleLines for the lines; that function checks the inputs one
 * after another, stops at the first bad one and otherwise calls WriteSmartStyleSection once per
 * band. No state is kept between calls, and a refused request never reaches the disk.
 */
#include "tools/analysis/CreateSmartStyleLogic.h"

#include "platform/SaveFile.h"
#include "shared/core/vrlib.h"

#include <QDir>
#include <QFileInfo>

#include <array>
#include <cmath>
#include <optional>

namespace {

std::optional<double> readNumber(const QString& text, QString* error)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (ok && std::isfinite(v))
        return v;
    if (error)
        *error = QStringLiteral("'%1' は有効な浮動小数点数値ではありません").arg(text);
    return std::nullopt;
}

// The value is escaped but the tag name is not, so name must be a valid XML name. Without the
// escaping, a file called A&B would give a broken caption.
QString element(int indent, const char* name, const QString& value)
{
    const QString n = QString::fromLatin1(name);
    return QString(indent, u' ') + u'<' + n + u'>' + value.toHtmlEscaped() + QStringLiteral("</") + n + u'>';
}


} // namespace

QStringList SmartStyleUnitNames()
{
    return {QStringLiteral("px"), QStringLiteral("dip"), QStringLiteral("twips"), QStringLiteral("pt"),
            QStringLiteral("mm"), QStringLiteral("cm"),  QStringLiteral("m"),     QStringLiteral("km"),
            QStringLiteral("in"), QStringLiteral("ft"),  QStringLiteral("yd"),    QStringLiteral("mi"),
            QStringLiteral("nm")};
}

// maxScale comes before minScale in the parameters but after it in the file. Both are plain
// strings, so the compiler does not notice a swap.
void WriteSmartStyleSection(QStringList& lines, const QString& caption, const QString& size, const QString& maxScale,
                            const QString& minScale, const QString& color, const QString& smartSize)
{
    lines << QStringLiteral("      <Section>");
    lines << element(8, "Caption", caption);
    lines << element(8, "Visible", QStringLiteral("YES"));
    lines << element(8, "Ground", QStringLiteral("AboveZero"));
    lines << QStringLiteral("        <Marker>");
    lines << element(10, "Size", size);
    lines << element(10, "Color", color);
    lines << element(10, "SmartSize", smartSize);
    lines << QStringLiteral("        </Marker>");
    lines << element(8, "MinScale", minScale);
    lines << element(8, "MaxScale", maxScale);
    lines << element(8, "Active", QStringLiteral("YES"));
    lines << QStringLiteral("      </Section>");
}

bool SmartStyleLines(const TSmartStyleRequest& r, QStringList& lines, QString* error)
{
    if (r.TargetFile.trimmed().isEmpty()) {
        if (error)
            *error = kSmartStyleChooseTarget;
        return false;
    }
    bool ok = false;
    const int n = r.Count.trimmed().toInt(&ok);
    if (!ok || n <= 0) {
        if (error)
            *error = QStringLiteral("'%1' は有効な整数値ではありません").arg(r.Count);
        return false;
    }
    const auto S = readNumber(r.ScaleMax, error);
    if (!S)
        return false;
    const auto M = readNumber(r.SmartSizeMax, error);
    if (!M)
        return false;
    const auto P = readNumber(r.SizeMax, error);
    if (!P)
        return false;
    static const std::array<const char*, 7> cycle{"ARGB:FFFF0000", "ARGB:FF00FF00", "ARGB:FF0000FF", "ARGB:FF008000",
                                                   "ARGB:FFFF00FF", "ARGB:FFA63603", "ARGB:FF000000"};
    const double g = *S / n, h = *M / n;
    const QString base = QFileInfo(r.TargetFile.trimmed()).completeBaseName();
    // Cleared once the checks are through, so a refusal leaves the caller's list as it was.
    lines.clear();
    lines << QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>")
          << QStringLiteral("<TatukGIS>") << QStringLiteral("  <Layer>") << QStringLiteral("    <Sections>");
    QString color;
    for (int j = 1; j <= n; ++j) {
        const QString size = QStringLiteral("SIZE:") + FormatFixed(*P / n, 0) + r.UnitPointSize;
        const QString smart = QStringLiteral("SIZE:") + FormatFixed(h * j, 0) + r.Unit;
        // Scales are fractions, so a larger denominator gives a smaller number. With S = 10000 and
        // n = 10, g is 1000: band 1 runs from 1/1 down to 1/1000 (0.00100000), band 2 from 1/1001
        // to 1/2000. The + 1 starts a band just past the previous one and keeps band 1 from
        // dividing by zero. The last band ends at 0 and so also covers scales beyond S.
        const QString minScale = j == n ? QStringLiteral("0") : FormatFixed(1.0 / (g * j), 8);
        const QString maxScale = FormatFixed(1.0 / (g * (j - 1) + 1), 8);
        if (r.Color == kSmartStyleFieldColor)
            color = kSmartStyleFieldColor;
        else if (r.Color == kSmartStyleAuto)
            color = QString::fromLatin1(cycle[size_t((j - 1) % 7)]);
        WriteSmartStyleSection(lines, base + u'_' + QString::number(j), size, maxScale, minScale, color, smart);
    }
    lines << QStringLiteral("    </Sections>") << QStringLiteral("  </Layer>") << QStringLiteral("</TatukGIS>");
    return true;
}

TToolRunResult WriteSmartStyleFile(const TSmartStyleRequest& request, QString* written)
{
    TToolRunResult result;
    QStringList lines;
    QString error;
    if (!SmartStyleLines(request, lines, &error)) {
        result.Warn(error);
        return result;
    }
    // The suffix follows the full name: roads.shp becomes roads.shp.ttkstyle. The path is handed
    // out before saving, so the caller has it even when the write fails.
    const QString path = request.TargetFile.trimmed() + QStringLiteral(".ttkstyle");
    if (written)
        *written = path;
    QByteArray bytes;
    for (const QString& l : lines)
        bytes += l.toUtf8() + "\r\n";
    QString why;
    if (!platform::saveFileBytes(path, bytes, &why)) {
        result.Warn(QStringLiteral("ファイル %1 に書き込めません: %2").arg(QDir::toNativeSeparators(path), why));
        return result;
    }
    result.Completed = true;
    result.Info(kSmartStyleDone);
    return result;
}
