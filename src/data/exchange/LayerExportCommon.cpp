/*
 * Turns layer names into plain file names and saves the definition text of a SQLite layer. The
 * name makers remove the extension before they replace characters, because StripExtension has to
 * see the separators to judge the last dot. FileInFolder then checks the finished name once more
 * against the folder. An unusable name comes back as an empty string.
 */
#include "data/exchange/LayerExportCommon.h"

#include "kernel/GisLayerDefinition.h"

#include <QDir>
#include <QFileInfo>

namespace layerexport {

QString StripExtension(const QString& name)
{
    // Position 0 counts as no extension, so ".abc" stays whole, as does a name without a dot (-1).
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return name;
    const QStringView rest = QStringView(name).mid(dot + 1);
    if (rest.contains(u'/') || rest.contains(u'\\'))
        return name;
    return name.left(dot);
}

QString SafeFileStem(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u'_';
    // Runs before the leading dots are handled: "...a" becomes "__.a" here.
    out.replace(QStringLiteral(".."), QStringLiteral("__"));
    for (QChar& c : out) {
        if (c != u'.')
            break;
        c = u'_';
    }
    return out;
}

QString SQLiteOutputName(const QString& layerName)
{
    QString name = layerName;
    // Example: "1-a.shp" becomes "1_a.shp", then "1_a", then "_1_a".
    name.replace(u'-', u'_');
    name = SafeFileStem(StripExtension(name));
    if (!name.isEmpty() && name.front() >= u'0' && name.front() <= u'9')
        name.prepend(u'_');
    return name;
}

QString CsvOutputFileName(const QString& layerName)
{
    const QString stem = SafeFileStem(StripExtension(layerName));
    return stem.isEmpty() ? QString() : stem + QStringLiteral(".csv");
}

QString FileInFolder(const QString& folder, const QString& fileName)
{
    if (fileName.isEmpty() || fileName == u"." || fileName == u".." || fileName.contains(u'/') ||
        fileName.contains(u'\\'))
        return {};
    const QString path = QDir(folder).filePath(fileName);
    // Both sides are absolute and cleaned, so a trailing slash in folder makes no difference.
    if (QDir::cleanPath(QFileInfo(path).absolutePath()) != QDir::cleanPath(QDir(folder).absolutePath()))
        return {};
    return path;
}

bool WriteSQLiteDefinition(const QString& definitionPath, const QString& layerName, const QString& databaseFile,
                           QString* error)
{
    // A line break inside a value would start a key of its own.
    auto oneLine = [](QString v) {
        for (QChar& c : v)
            if (c.unicode() < 0x20)
                c = u' ';
        return v;
    };
    // Both values go in with one arg call, so a "%2" inside the layer name stays text.
    const QString text = QStringLiteral("\r\n[TatukGIS Layer]\r\nDialect=SQLITE\r\nENGINEOPTIONS=16\r\nLayer=%1\r\n"
                                        "Sqlite=%2\r\nStorage=Native\r\n")
                             .arg(oneLine(layerName), oneLine(databaseFile));
    return TGIS_LayerDefinition::FromText(text).Save(definitionPath, error);
}

} // namespace layerexport
