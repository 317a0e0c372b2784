/*
 * Builds the short text definitions through which a layer kept in a database is opened, reads two
 * of their keys back, and works out the names of a layer's files. The four Write routines each
 * assemble a fixed list of lines and pass it to writeLines, which encodes and saves it; the two
 * Read routines share readKey. GeoPackageLayerDefinition only returns text and touches no file.
 * FindDataFile stands apart: it looks for an existing file in several places and takes the program
 * and project folders from the shared settings.
 */
#include "shared/LayerDefinitionFiles.h"

#include "kernel/GisLayer.h"
#include "kernel/GisLayerDefinition.h"
#include "platform/LocalPath.h"
#include "platform/TextCodec.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "platform/SaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace {

// Shared by the GeoMedia and Access variants; the database path is appended directly after the
// "=".
const QString kJetSource = QStringLiteral("ADO=Provider=Microsoft.Jet.OLEDB.4.0;Data Source=");

QString withExtension(const QString& path, const QString& extension)
{
    // Only the last extension is replaced ("a.b.ttkls" -> "a.b.sqlite"), the folder kept as given.
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    // The dot counts only when at least one character stands between it and the last separator. In
    // "a.b/c" the dot is in the folder, so the result is "a.b/c.sqlite"; in "dir/.ttkls" the
    // separator is at 3 and the dot at 4, so nothing is cut and the extension is appended.
    const qsizetype dot = path.lastIndexOf(u'.');
    return (dot > slash + 1 ? path.left(dot) : path) + extension;
}

QString baseNameOf(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // A dot at position 0 is part of the name, so ".ttkls" stays whole instead of giving an empty
    // layer name.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

QString databaseText(const QString& database, int relativeFlag)
{
    return relativeFlag == 1 ? QFileInfo(database).fileName() : database;
}

// Returns 0 on success and -1 on failure, with the reason in *error when the caller passed one.
// The whole text is built and encoded before the file is touched.
int writeLines(const QString& file, const QStringList& lines, QString* error)
{
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    // A character that CP932 lacks must stop the write here; saving the bytes anyway would store a
    // layer name or path that no longer matches the real one.
    bool lossless = true;
    const QByteArray bytes = platform::encodeCp932(text, &lossless);
    if (!lossless) {
        if (error)
            *error = QStringLiteral("レイヤー定義ファイルに書けない文字が含まれています: %1").arg(file);
        return -1;
    }
    QString why;
    if (!platform::saveFileBytes(file, bytes, &why)) {
        if (error)
            *error = QStringLiteral("レイヤー定義ファイルを書き込めませんでした: %1\n%2").arg(file, why);
        return -1;
    }
    return 0;
}

// Returns the value of the first line whose key matches. The key must be passed in upper case,
// because only the file's side is upper-cased before comparing.
QString readKey(const QString& file, const QString& key, bool* readable)
{
    if (readable)
        *readable = false;
    QFile f(platform::resolvePathCase(file));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // A definition is a few lines; do not read a large file that only happens to end ".ttkls".
    constexpr qint64 kMaxSize = 1 << 20;
    if (f.size() > kMaxSize)
        return {};
    // Set before the search, so a file that opens but lacks the key gives an empty text with
    // *readable true; that is how callers tell the two cases apart.
    if (readable)
        *readable = true;
    QString text = TGIS_LayerDefinition::DecodeFileBytes(f.readAll());
    // Pairs go first; replacing single CRs first would turn each CR LF into two line ends.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    const QStringList lines = text.split(u'\n');
    for (const QString& line : lines) {
        // Splitting at every "=" means "Layer=a=b" yields the fields Layer, a and b, of which only
        // "a" is used.
        const QStringList fields = line.split(u'=');
        if (fields.first().toUpper() != key)
            continue;
        return fields.size() > 1 ? fields.at(1).toUpper() : QString();
    }
    return {};
}

// Only "/" counts as a closing separator, and an empty folder leaves the name relative.
QString joinPath(const QString& folder, const QString& name)
{
    if (folder.isEmpty())
        return name;
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

} // namespace

int WriteSQLiteLayerFile(const QString& definitionFile, const QString& layerName, int relativeFlag, QString* error)
{
    const QString database = withExtension(definitionFile, QStringLiteral(".sqlite"));
    const QString layer = layerName.isEmpty() ? baseNameOf(definitionFile) : layerName;
    return writeLines(definitionFile,
                      {QString(), QString::fromLatin1(kLayerDefinitionSection), QStringLiteral("Dialect=SQLITE"),
                       QStringLiteral("ENGINEOPTIONS=16"), QStringLiteral("Layer=") + layer,
                       QStringLiteral("Sqlite=") + databaseText(database, relativeFlag),
                       QStringLiteral("Storage=Native")},
                      error);
}

// Unlike the SQLite and Access variants, this one takes the database as a parameter and uses the
// layer name as given, even when it is empty.
int WriteGeoMediaLayerFile(const QString& databaseFile, const QString& definitionFile, const QString& layerName,
                           int relativeFlag, QString* error)
{
    return writeLines(definitionFile,
                      {QString(), QString::fromLatin1(kLayerDefinitionSection), QStringLiteral("Storage=Geomedia"),
                       QStringLiteral("Layer=") + layerName, QStringLiteral("Dialect=MSJET"),
                       kJetSource + databaseText(databaseFile, relativeFlag), QStringLiteral("ENGINEOPTIONS=16")},
                      error);
}

int WriteAccessLayerFile(const QString& definitionFile, const QString& layerName, int relativeFlag, QString* error)
{
    const QString database = withExtension(definitionFile, QStringLiteral(".mdb"));
    const QString layer = layerName.isEmpty() ? baseNameOf(definitionFile) : layerName;
    return writeLines(definitionFile,
                      {QString::fromLatin1(kLayerDefinitionSection), QStringLiteral("Storage=Native"),
                       QStringLiteral("DIALECT=MSJET"), QStringLiteral("Layer=") + layer,
                       kJetSource + databaseText(database, relativeFlag)},
                      error);
}

int WriteOgrLayerDefinition(const QString& definitionFile, const QString& tableName, const QString& databaseFile,
                            int relativeFlag, QString* error)
{
    return writeLines(definitionFile,
                      {QString::fromLatin1(kLayerDefinitionSection), QStringLiteral("Storage=OGR"),
                       QStringLiteral("Dialect=OGR"), QStringLiteral("Layer=") + tableName,
                       QStringLiteral("Path=") + databaseText(databaseFile, relativeFlag)},
                      error);
}

QString GeoPackageLayerDefinition(const QString& layerName, const QString& databaseFile)
{
    QString escaped = databaseFile;
    // Same order as in readKey: the pair must become one escaped break, not two.
    escaped.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
    escaped.replace(u'\n', QStringLiteral("\\n"));
    escaped.replace(u'\r', QStringLiteral("\\n"));
    // Both values go into a single arg call, which fills the places in one pass; with chained
    // calls a "%2" inside the layer name would be taken for a place to fill.
    return QStringLiteral("[TatukGIS Layer]\\nStorage=Gpkg\\nDialect=SQLITE\\nLayer=%1\\nSqlite=%2\\nENGINEOPTIONS=16\\n.ttkls")
        .arg(layerName, escaped);
}

QString ReadLayerFileDialect(const QString& definitionFile, bool* readable)
{
    return readKey(definitionFile, QStringLiteral("DIALECT"), readable);
}

QString ReadLayerFileStorage(const QString& definitionFile, bool* readable)
{
    return readKey(definitionFile, QStringLiteral("STORAGE"), readable);
}

QString LayerFileBaseName(const QString& name)
{
    // Example: "2020-05.map.shp" becomes "2020_05.map.shp", loses its last extension to give
    // "2020_05.map", and ends as "_2020_05.map". A name that is only an extension, such as ".shp",
    // gives an empty text.
    QString n = name;
    n.replace(u'-', u'_');
    if (const qsizetype dot = n.lastIndexOf(u'.'); dot >= 0)
        n.truncate(dot);
    if (!n.isEmpty() && n.front() >= u'0' && n.front() <= u'9')
        n.prepend(u'_');
    return n;
}

void MakeLayerFileNamesFromName(QString& file, QString& definitionFile, QString& aliasFile, const QString& name,
                                const QString& folder, const QString& extension)
{
    // All three names grow from one base, so the data, definition and alias files stay together in
    // the folder.
    const QString base = joinPath(folder, LayerFileBaseName(name));
    file = base + extension;
    definitionFile = base + QStringLiteral(".ttkls");
    aliasFile = base + QStringLiteral(".ttkls.fld");
}

void MakeLayerFileNames(QString& file, QString& definitionFile, QString& aliasFile, const TGIS_Layer& layer,
                        const QString& folder, const QString& extension)
{
    MakeLayerFileNamesFromName(file, definitionFile, aliasFile, layer.Name(), folder, extension);
}

QString FindDataFile(const QString& fileName)
{
    if (fileName.isEmpty())
        return {};
    const QString local = platform::localPathFromStored(fileName);
    if (QFileInfo(local).isFile())
        return local;
    // Second try with the name exactly as given, without the stored-name conversion used above.
    if (QFileInfo(platform::resolvePathCase(fileName)).isFile())
        return platform::resolvePathCase(fileName);
    // Beside the program or the project only a relative name is looked for;
    // an absolute one names its own place.
    if (QDir::isAbsolutePath(local) || fileName.contains(u':') || fileName.startsWith(u'\\'))
        return {};
    // Only relative names get this far. The test above also looks for ":" and a leading backslash
    // in the text, since QDir does not count "C:\data" as absolute on every platform.
    const QString inProgram = platform::localPathFromStored(fileName, CurrentEnvLocation().programFolder);
    if (QFileInfo(inProgram).isFile())
        return inProgram;
    const QString project = brevant_setting.CURR_PROJECTFILEPATH;
    if (!project.isEmpty()) {
        // The setting holds the project file's path, so its folder is taken before the name is
        // joined to it.
        const QString folder = QFileInfo(platform::localPathFromStored(project)).absolutePath();
        const QString inProject = platform::localPathFromStored(fileName, folder);
        if (QFileInfo(inProject).isFile())
            return inProject;
    }
    return {};
}
