/*
 * Names DM symbols by code and map scale and finds the SVG files that draw them. LoadDMResources
 * lists the two folders of a scale, each list sorted by CompareDMResource, and FindDMResource
 * bisects such a list with the same comparator, so a list changed afterwards must be sorted again.
 * The text from DMScaleText serves as folder name, search key and part of the library names, so a
 * change to it affects all three.
 */
#include "data/formats/DMResources.h"

#include "data/formats/DMFormat.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace dm {
namespace {

// Code-point order, case-sensitive: one comparator for the sort and the search.
int compareText(const QString& a, const QString& b)
{
    // QString::compare promises only the sign of its result, so it is reduced to -1, 0 or 1 here.
    const int c = QString::compare(a, b, Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The child of a folder whose name equals `name` without regard to case (the
// exact name first); empty when there is none.
QString childFolder(const QString& parent, const QString& name)
{
    const QDir dir(parent);
    // QDir takes an empty path for the current folder, which exists; without the first test a
    // missing parent would send the search into the working folder.
    if (parent.isEmpty() || !dir.exists())
        return {};
    if (QFileInfo(dir.filePath(name)).isDir())
        return dir.filePath(name);
    const QStringList entries = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(e);
    return {};
}

std::vector<Tdm_resource> listFolder(const QString& folder, const QString& scaleText)
{
    std::vector<Tdm_resource> out;
    // An empty name must stop here too, or the SVG files of the working folder would be listed.
    if (folder.isEmpty())
        return out;
    const QDir dir(folder);
    // Names ending ".svg" in any case, regular files only.
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo& f : files) {
        if (f.suffix().compare(QLatin1String("svg"), Qt::CaseInsensitive) != 0)
            continue;
        // The base name runs to the last dot, so "a.b.svg" is entered as "a.b".
        out.push_back({f.completeBaseName(), QStringLiteral("SVG"), scaleText, f.absoluteFilePath()});
    }
    std::sort(out.begin(), out.end(),
              [](const Tdm_resource& a, const Tdm_resource& b) { return CompareDMResource(a, b) < 0; });
    return out;
}

} // namespace

QString DMScaleText(double scale)
{
    // Whole scales go through qint64 to avoid an exponent, and the bound keeps that cast in range:
    // 500 gives "0500", while 10000 keeps its five digits because padding never cuts.
    const QString text = (scale == std::floor(scale) && std::abs(scale) < 1e15)
                             ? QString::number(qint64(scale))
                             : QString::number(scale, 'g', 15);
    return text.rightJustified(4, u'0');
}

QString DMSymbolCode(const Tdm_element& e)
{
    return e.layerCode + e.itemCode + QString::number(e.figureClass).rightJustified(2, u'0') + QStringLiteral("00");
}

QString DMLibrarySymbolName(double scale, const QString& code)
{
    return QStringLiteral("LIBSVG:vrdmsym") + DMScaleText(scale) + u':' + code;
}

QString DMLibraryLineName(double scale, const QString& code)
{
    return QStringLiteral("LIBSVG:vrdmlin") + DMScaleText(scale) + u':' + code;
}

QString DMLineWidthForScale(double scale)
{
    if (scale == 500)
        return QStringLiteral("SIZE: 0.5m");
    if (scale == 1000)
        return QStringLiteral("SIZE: 1.0m");
    if (scale == 2500)
        return QStringLiteral("SIZE: 2.5m");
    if (scale == 5000)
        return QStringLiteral("SIZE: 5.0m");
    // Also reached by scales not listed above: 3000 gets this width, though DMSizeForScale gives
    // it 0.
    return QStringLiteral("SIZE: 10.0m");
}

double DMSizeForScale(double scale)
{
    if (scale == 500 || scale == 1000)
        return 2.5;
    if (scale == 2500 || scale == 5000)
        return 7.5;
    if (scale == 10000)
        return 12.5;
    return 0.0;
}

int CompareDMResource(const Tdm_resource& a, const Tdm_resource& b)
{
    if (const int c = compareText(a.name, b.name))
        return c;
    if (const int c = compareText(a.kind, b.kind))
        return c;
    return compareText(a.scaleText, b.scaleText);
}

int FindDMResource(const std::vector<Tdm_resource>& list, const QString& name, const QString& kind,
                   const QString& scaleText)
{
    // The path stays empty because the comparison ignores it. Of several equal entries, any one
    // may be found.
    const Tdm_resource key{name, kind, scaleText, {}};
    int low = 0;
    int high = int(list.size()) - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        const int c = CompareDMResource(key, list[size_t(middle)]);
        if (c == 0)
            return middle;
        if (c > 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return -1;
}

DMResourceLists LoadDMResources(const QString& programFolder, double scale)
{
    const QString scaleText = DMScaleText(scale);
    // A missing folder gives an empty path that passes through the nested calls and ends as an
    // empty list.
    const QString root = childFolder(programFolder, QStringLiteral("dmrsc"));
    DMResourceLists out;
    out.lines = listFolder(childFolder(childFolder(root, QStringLiteral("line")), scaleText), scaleText);
    out.symbols = listFolder(childFolder(childFolder(root, QStringLiteral("sym")), scaleText), scaleText);
    return out;
}

} // namespace dm
