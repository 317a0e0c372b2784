#include "kernel/GisStorage.h"

#include "kernel/GisFileMarks.h"
#include "kernel/GisLayerDEM.h"
#include "kernel/GisLayerDWG.h"
#include "kernel/GisLayerDefinition.h"
#include "kernel/GisLayerOGR.h"
#include "kernel/GisLayerOSM.h"
#include "kernel/GisLayerPixel.h"
#include "kernel/GisLayerSqlSqlite.h"
#include "kernel/GisLayerSqlPgis.h"

#include "platform/LocalPath.h"
#include "platform/SaveFile.h"
#include "platform/sqlite/Sqlite.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>
#include <optional>

#include <cstdio>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void addError(TGIS_IssueList& issues, const QString& message)
{
    issues.append({TGIS_IssueSeverity::Error, message, 0});
}

// ---------------------------------------------------------------- format table

std::vector<TGIS_StorageFormat> makeFormats()
{
    std::vector<TGIS_StorageFormat> t;
    auto add = [&](const char* id, const char* cls, const char* driver, QStringList ext, QStringList sidecars) -> TGIS_StorageFormat& {
        TGIS_StorageFormat f;
        f.Id = QString::fromLatin1(id);
        f.LayerClass = QString::fromLatin1(cls);
        f.Driver = QString::fromLatin1(driver);
        f.Extensions = std::move(ext);
        f.Sidecars = std::move(sidecars);
        f.CanWrite = true;
        t.push_back(f);
        return t.back();
    };
    {
        auto& f = add("SHP", "TGIS_LayerSHP", "ESRI Shapefile", {QStringLiteral(".shp")},
                      {QStringLiteral(".shx"), QStringLiteral(".dbf"), QStringLiteral(".prj"), QStringLiteral(".cpg"),
                       QStringLiteral(".qix"), QStringLiteral(".sbn"), QStringLiteral(".sbx"), QStringLiteral(".qpj")});
        f.SingleGeometryType = true;
    }
    add("GPKG", "TGIS_LayerSqlGpkgSqlite", "GPKG", {QStringLiteral(".gpkg")}, {}).MultiLayer = true;
    add("NATIVE", "TGIS_LayerSqlSqlite", "", {QStringLiteral(".sqlite")}, {}).MultiLayer = true;
    {
        auto& f = add("DXF", "TGIS_LayerDXF", "DXF", {QStringLiteral(".dxf")}, {});
        f.FixedSchema = true;
        f.KeepsZ = false; // areas become hatches at one elevation
    }
    add("MIF", "TGIS_LayerMIF", "MapInfo File", {QStringLiteral(".mif")}, {QStringLiteral(".mid")}).KeepsZ = false;
    add("TAB", "TGIS_LayerTAB", "MapInfo File", {QStringLiteral(".tab")},
        {QStringLiteral(".dat"), QStringLiteral(".id"), QStringLiteral(".map"), QStringLiteral(".ind"),
         QStringLiteral(".cpg")})
        .KeepsZ = false;
    add("KML", "TGIS_LayerKML", "LIBKML", {QStringLiteral(".kml"), QStringLiteral(".kmz")}, {}).Wgs84Only = true;
    add("GML", "TGIS_LayerGML", "GML", {QStringLiteral(".gml"), QStringLiteral(".xml")},
        {QStringLiteral(".xsd"), QStringLiteral(".gfs")});
    add("GEOJSON", "TGIS_LayerGeoJSON", "GeoJSON", {QStringLiteral(".geojson"), QStringLiteral(".json")}, {})
        .Wgs84Only = true;
    add("CSV", "TGIS_LayerCSV", "CSV", {QStringLiteral(".csv")}, {QStringLiteral(".csvt"), QStringLiteral(".prj")});
    {
        // Read only: a geodatabase is a folder, which cannot be replaced by a rename as one step.
        auto& f = add("FGDB", "TGIS_LayerFGDB", "OpenFileGDB", {QStringLiteral(".gdb")}, {});
        f.CanWrite = false;
        f.MultiLayer = true;
        f.IsFolder = true;
    }
    {
        // ESRI personal geodatabases in Access files, through GDAL's PGeo driver
        // over the mdbtools ODBC driver: read only. Reached through definitions
        // (Storage=PersonalGDB) only; ".mdb" files have their own openers.
        auto& f = add("PGEO", "TGIS_LayerSqlPgdbAdo", "PGeo", {}, {});
        f.CanWrite = false;
        f.MultiLayer = true;
    }
    {
        // Every other vector format GDAL opens; Driver is filled in by identification.
        // A file of several layers is not rewritten through it (see OgrStorage::Write).
        add("OGR", "TGIS_LayerOGR", "", {}, {});
    }
    return t;
}

QString extensionOf(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

} // namespace

const std::vector<TGIS_StorageFormat>& GisStorageFormats()
{
    static const std::vector<TGIS_StorageFormat> table = makeFormats();
    return table;
}

const TGIS_StorageFormat* GisStorageFormatById(const QString& id)
{
    for (const TGIS_StorageFormat& f : GisStorageFormats())
        if (f.Id.compare(id, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

const TGIS_StorageFormat* GisStorageFormatForFile(const QString& path)
{
    QString p = path;
    while (p.endsWith(u'/') || p.endsWith(u'\\'))
        p.chop(1);
    const QString ext = extensionOf(p);
    if (ext.isEmpty())
        return nullptr;
    for (const TGIS_StorageFormat& f : GisStorageFormats())
        if (f.Extensions.contains(ext))
            return &f;
    return nullptr;
}

std::optional<TGIS_StorageFormat> GisIdentifyStorage(const QString& path)
{
    const QString local = platform::resolvePathCase(path);
    const TGIS_StorageFormat* byName = GisStorageFormatForFile(local);
    const bool exists = QFileInfo::exists(local);
    if (byName && byName->Id != QLatin1String("NATIVE"))
        return *byName;
    if (byName && (!exists || TGIS_LayerSqlSqlite::IsNativeStore(local)))
        return *byName;
    if (!exists)
        return std::nullopt;
    const QString driver = GisOgrIdentifyDriver(local);
    if (driver.isEmpty())
        return std::nullopt;
    // A file of a listed driver under another extension still gets its own entry.
    for (const TGIS_StorageFormat& f : GisStorageFormats())
        if (!f.Driver.isEmpty() && f.Driver == driver && f.Id != QLatin1String("MIF") && f.Id != QLatin1String("TAB"))
            return f;
    TGIS_StorageFormat generic = *GisStorageFormatById(QStringLiteral("OGR"));
    generic.Driver = driver;
    generic.CanWrite = GisOgrDriverCanCreate(driver);
    return generic;
}

// ---------------------------------------------------------------- the program's file formats

namespace {

// Through the layer factory (the storage's formats and what GDAL reads).
std::unique_ptr<TGIS_Layer> createStored(const QString& name, const QString& path, QString* error)
{
    return GisCreateLayer(name, path, error);
}

// A layer of its own class, found by its path.
template <typename Layer>
std::unique_ptr<TGIS_Layer> createOfClass(const QString& name, const QString& path, QString*)
{
    auto layer = std::make_unique<Layer>();
    layer->SetName(name);
    layer->SetPath(path);
    return layer;
}

std::deque<TGIS_FileFormat> makeFileFormats()
{
    std::deque<TGIS_FileFormat> t;
    for (const TGIS_StorageFormat& s : GisStorageFormats()) {
        TGIS_FileFormat f;
        f.Id = s.Id;
        f.LayerClass = s.LayerClass;
        f.Extensions = s.Extensions;
        f.Sidecars = s.Sidecars;
        f.CanRead = s.CanRead;
        f.CanWrite = s.CanWrite;
        f.Storage = s.Id;
        f.Open = &createStored;
        t.push_back(f);
    }
    // What the kernel's other layers read.
    auto add = [&](const char* id, const char* cls, QStringList ext) -> TGIS_FileFormat& {
        TGIS_FileFormat f;
        f.Id = QString::fromLatin1(id);
        f.LayerClass = QString::fromLatin1(cls);
        f.Extensions = std::move(ext);
        t.push_back(f);
        return t.back();
    };
    auto unreadable = [](TGIS_FileFormat& f, const QString& name) {
        f.CanRead = false;
        f.Name = name;
    };
    unreadable(add("WEXBIM", "TGIS_LayerWexBIM", {QStringLiteral(".bim"), QStringLiteral(".wexbim")}),
               QStringLiteral("wexBIM"));
    add("DGN", "TGIS_LayerDGN", {QStringLiteral(".dgn")}).Open = &createStored;
    add("DWG", "TGIS_LayerDWG", {QStringLiteral(".dwg")}).Open = &createOfClass<TGIS_LayerDWG>;
    // A GML file with the OGC GML namespace in its head, read through the GML
    // storage; an ".xml" file without it is LandXML. The file opener gives it
    // its identification (the same test as the GML layers' coordinate system).
    {
        auto& f = add("CITYGML", "TGIS_LayerGML", {QStringLiteral(".xml")});
        f.Storage = QStringLiteral("GML");
        f.Open = &createStored;
    }
    add("DEM", "TGIS_LayerDEM", {QStringLiteral(".dem")}).Open = &createOfClass<TGIS_LayerDEM>;
    // GeoJSON and TopoJSON files as the opener shows them (a legend group of
    // their own): read through the GeoJSON storage, TopoJSON through GDAL's driver.
    add("JSON", "TGIS_LayerJSON", {QStringLiteral(".geojson"), QStringLiteral(".topojson")}).Open = &createStored;
    // Images through GDAL's raster drivers.
    add("TIFF", "TGIS_LayerTIFF", {QStringLiteral(".tif"), QStringLiteral(".tiff")}).Open =
        &createOfClass<TGIS_LayerPixel>;
    add("JPG", "TGIS_LayerJPG", {QStringLiteral(".jpg"), QStringLiteral(".jpeg")}).Open =
        &createOfClass<TGIS_LayerPixel>;
    add("BMP", "TGIS_LayerBMP", {QStringLiteral(".bmp")}).Open = &createOfClass<TGIS_LayerPixel>;
    add("PNG", "TGIS_LayerPNG", {QStringLiteral(".png")}).Open = &createOfClass<TGIS_LayerPixel>;
    unreadable(add("ECW", "TGIS_LayerECW", {QStringLiteral(".ecw")}), QStringLiteral("ECW"));
    unreadable(add("MRSID", "TGIS_LayerMrSID", {QStringLiteral(".sid")}), QStringLiteral("MrSID"));
    // Its layer's path says how the points are shown (the file opener adds it).
    add("LAS", "TGIS_LayerLAS", {QStringLiteral(".las")});
    // No LAZ decoder here.
    unreadable(add("LAZ", "TGIS_LayerLAS", {QStringLiteral(".laz")}), QStringLiteral("LAZ 点群"));
    add("ADF", "TGIS_LayerADF", {QStringLiteral(".adf")}).Open = &createOfClass<TGIS_LayerPixel>;
    add("OSM", "TGIS_LayerOSM", {QStringLiteral(".osm"), QStringLiteral(".pbf")}).Open =
        &createOfClass<TGIS_LayerOSM>;
    // Definitions whose Storage (and Dialect) keys name the layer's class:
    // web tiles and maps (a ".wmts" file holds the same lines), vector and pixel layers.
    add("WEBDEF", "", {QStringLiteral(".ttkwp"), QStringLiteral(".wmts")});
    add("LAYERDEF", "", {QStringLiteral(".ttkls"), QStringLiteral(".ttkps")});
    return t;
}

std::deque<TGIS_FileFormat>& fileFormats()
{
    static std::deque<TGIS_FileFormat> list = makeFileFormats();
    return list;
}

} // namespace

const std::deque<TGIS_FileFormat>& GisFileFormats()
{
    return fileFormats();
}

namespace {

TGIS_FileFormat* fileFormatById(const QString& id)
{
    for (TGIS_FileFormat& f : fileFormats())
        if (f.Id.compare(id, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

// What the new entry leaves null, it takes from the old one.
template <typename Callback>
void keepCallback(Callback& replacement, Callback& old)
{
    if (!replacement)
        replacement = std::move(old);
}

} // namespace

const TGIS_FileFormat* GisFileFormatById(const QString& id)
{
    return fileFormatById(id);
}

void GisRegisterFileFormat(TGIS_FileFormat format)
{
    TGIS_FileFormat* f = fileFormatById(format.Id);
    if (!f) {
        fileFormats().push_back(std::move(format));
        return;
    }
    // Whoever registers the entry again (to add an identification, say) need
    // not know the writer and importer others have set on it.
    keepCallback(format.Identify, f->Identify);
    keepCallback(format.Open, f->Open);
    keepCallback(format.Write, f->Write);
    keepCallback(format.Import, f->Import);
    *f = std::move(format);
}

bool GisSetFileFormatWriter(const QString& id, std::function<TGIS_FileWriteResult(const TGIS_FileWriteJob& job)> write)
{
    TGIS_FileFormat* f = fileFormatById(id);
    if (f)
        f->Write = std::move(write);
    return f != nullptr;
}

bool GisSetFileFormatImporter(const QString& id,
                              std::function<TGIS_FileImportResult(const TGIS_FileImportJob& job)> import)
{
    TGIS_FileFormat* f = fileFormatById(id);
    if (f)
        f->Import = std::move(import);
    return f != nullptr;
}

QString GisFileFormatExtension(const QString& id)
{
    const TGIS_FileFormat* f = GisFileFormatById(id);
    return f && !f->Extensions.isEmpty() ? f->Extensions.first() : QString();
}

bool GisFileHasFormatExtension(const QString& path, const QString& id)
{
    const TGIS_FileFormat* f = GisFileFormatById(id);
    const QString ext = extensionOf(path);
    return f && !ext.isEmpty() && f->Extensions.contains(ext);
}

const TGIS_Storage* GisStorageFor(const TGIS_StorageFormat& format)
{
    if (format.Id == QLatin1String("NATIVE"))
        return GisNativeStorage();
    return GisOgrStorageFor(format);
}

// ---------------------------------------------------------------- writing and the factory

void GisRegisterStorage()
{
    TGIS_LayerVector::SetDefaultWriter([](TGIS_LayerVector& layer, const QString& path, QString* error) {
        TGIS_IssueList issues;
        const bool ok = GisWriteLayer(layer, path, issues);
        if (!ok && error)
            *error = GisIssueErrorText(issues);
        return ok;
    });
}

namespace {
// In-memory layers save through the storage as soon as anything of the storage is linked in.
[[maybe_unused]] const bool g_registered = (GisRegisterStorage(), true);
} // namespace

bool GisWriteLayer(const TGIS_LayerVector& layer, const QString& path, TGIS_IssueList& issues)
{
    return GisWriteLayer(layer, path, issues, 0, {});
}

bool GisWriteLayer(const TGIS_LayerVector& layer, const QString& path, TGIS_IssueList& issues, int codePage,
                   const QStringList& skipFields)
{
    QString error;
    std::unique_ptr<TGIS_LayerVector> probe = GisCreateLayer(layer.Name(), path, &error);
    auto* stored = dynamic_cast<TGIS_LayerVectorStored*>(probe.get());
    if (!stored) {
        addError(issues, error.isEmpty() ? QStringLiteral("この形式には保存できません: %1").arg(path) : error);
        return false;
    }
    stored->SetCodePage(codePage > 0 ? codePage : layer.CodePage());
    auto source = stored->ResolveSource(&error);
    if (!source) {
        addError(issues, error);
        return false;
    }
    const TGIS_Storage* storage = stored->StorageFor(*source, &error);
    if (!storage) {
        addError(issues, error);
        return false;
    }
    if (!storage->Format().CanWrite) {
        addError(issues, QStringLiteral("この形式には保存できません: %1").arg(path));
        return false;
    }
    source->SkipFields = skipFields;
    // Leftovers of a killed save must not be replayed over this one later.
    if (!GisCompleteFileSwaps(source->File, &error)) {
        addError(issues, error);
        return false;
    }
    // A file its user made read-only is not replaced by an export either.
    if (const QString why = GisWhyNotWritable(platform::resolvePathCase(source->File), storage->Format().Sidecars);
        !why.isEmpty()) {
        addError(issues, why);
        return false;
    }
    return storage->Write(*source, layer, issues);
}

std::unique_ptr<TGIS_LayerVector> GisCreateLayer(const QString& name, const QString& path, QString* error)
{
    auto fail = [&](const QString& text) -> std::unique_ptr<TGIS_LayerVector> {
        if (error)
            *error = text;
        return nullptr;
    };
    std::unique_ptr<TGIS_LayerVectorStored> layer;
    QString layerName = name;
    if (!TGIS_LayerDefinition::IsInline(path)) {
        if (const QString why = platform::whyNotAPlainFile(platform::localPathFromStored(path)); !why.isEmpty())
            return fail(why);
    }
    if (TGIS_LayerDefinition::IsDefinitionPath(path)) {
        if (!TGIS_LayerDefinition::IsInline(path))
            GisCompleteFileSwaps(platform::localPathFromStored(path));
        QString readError;
        const auto def = TGIS_LayerDefinition::FromPath(path, &readError);
        if (!def)
            return fail(readError);
        const QString storage = def->Storage().trimmed().toUpper();
        const QString dialect = def->Dialect().trimmed().toUpper();
        if (dialect == u"POSTGRESQL") {
            layer = std::make_unique<TGIS_LayerSqlPgisLibpq>();
        } else if (storage == u"GPKG") {
            layer = GisNewOgrLayer(*GisStorageFormatById(QStringLiteral("GPKG")));
        } else if (storage == u"OGR") {
            layer = GisNewOgrLayer(*GisStorageFormatById(QStringLiteral("OGR")));
        } else if (storage == u"FILEGDB") {
            layer = GisNewOgrLayer(*GisStorageFormatById(QStringLiteral("FGDB")));
        } else if (storage == u"PERSONALGDB") {
            layer = GisNewOgrLayer(*GisStorageFormatById(QStringLiteral("PGEO")));
        } else if ((storage == u"NATIVE" || storage.isEmpty()) && (dialect == u"SQLITE" || def->Has(QStringLiteral("Sqlite")))) {
            layer = std::make_unique<TGIS_LayerSqlSqlite>();
        } else if (dialect == u"MSJET" || def->Has(QStringLiteral("ADO"))) {
            return fail(QStringLiteral("Accessデータベースのレイヤーはこの環境では開けません"));
        } else {
            return fail(QStringLiteral("対応していないレイヤー定義です (Storage=%1)").arg(def->Storage()));
        }
        if (layerName.isEmpty())
            layerName = def->Layer();
        if (layerName.isEmpty() && !TGIS_LayerDefinition::IsInline(path))
            layerName = QFileInfo(path).completeBaseName();
    } else {
        const QString local = platform::localPathFromStored(path);
        // A save killed half-way is finished first, or the file might be missing.
        GisCompleteFileSwaps(local);
        const auto format = GisIdentifyStorage(local);
        if (!format) {
            if (!QFileInfo::exists(local))
                return fail(QStringLiteral("ファイルが見つかりません: %1").arg(path));
            return fail(QStringLiteral("対応していないファイル形式です: %1").arg(path));
        }
        if (format->Id == QLatin1String("NATIVE")) {
            // A store beside its definition file opens as that definition says.
            const QString definition = QFileInfo(local).absolutePath() + u'/' + QFileInfo(local).completeBaseName() +
                                       QStringLiteral(".ttkls");
            if (QFileInfo::exists(platform::resolvePathCase(definition)))
                return GisCreateLayer(name, platform::resolvePathCase(definition), error);
            auto native = std::make_unique<TGIS_LayerSqlSqlite>();
            native->SetSQLParameter(QStringLiteral("Sqlite"), local);
            if (!name.isEmpty())
                native->SetSQLParameter(QStringLiteral("LAYER"), name);
            layer = std::move(native);
        } else {
            layer = GisNewOgrLayer(*format);
        }
        if (layerName.isEmpty())
            layerName = QFileInfo(local).completeBaseName();
    }
    if (!layer)
        return fail(QStringLiteral("対応していないファイル形式です: %1").arg(path));
    layer->SetName(layerName);
    layer->SetPath(path);
    return layer;
}

// ---------------------------------------------------------------- file replacement

namespace {

void (*g_swapStepHook)(int) = nullptr;

const QLatin1String kJournalName("swap.journal");
const QLatin1String kLockName("swap.lock");
const QLatin1String kWriteLockName("write.lock");
const QByteArray kJournalHeader("brevant-swap 1");

// " (why)" for a write that failed with the code, where the user can act on it (a full disk).
QString reasonIn(int code)
{
    return code == ENOSPC || code == EDQUOT || code == EFBIG ? QStringLiteral(" (%1)").arg(platform::writeErrorText(code))
                                                             : QString();
}

bool renameFile(const QString& from, const QString& to)
{
    // rename(2) and not QFile::rename: it replaces an existing target in one step.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool entryExists(const QString& path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

// Two names of one file (a hard link), links not followed.
bool sameFile(const QString& a, const QString& b)
{
    struct stat sa {};
    struct stat sb {};
    return ::lstat(QFile::encodeName(a).constData(), &sa) == 0 && ::lstat(QFile::encodeName(b).constData(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The backup of a file that stays where it is until the new one is renamed
// over it: a second name of the same file, or where the file system has no
// hard links, a whole copy (written beside and renamed, so whole or absent).
bool keepBackup(const QString& target, const QString& backup)
{
    // A name left in the backup folder by an earlier try is ours to replace.
    ::unlink(QFile::encodeName(backup).constData());
    if (::link(QFile::encodeName(target).constData(), QFile::encodeName(backup).constData()) == 0)
        return true;
    const QString part = backup + QStringLiteral(".part");
    QFile::remove(part);
    return QFile::copy(target, part) && renameFile(part, backup);
}

// One rename of a swap; Stale entries have no new file.
struct SwapEntry {
    bool stale = false;
    QString newFile;
    QString target;
    QString backup;
};

// A folder or file that only this user could have made or changed: owned by
// us, not a link, and writable by nobody else.
bool ownedPrivately(const QString& path, bool folder)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return false;
    return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Absent or a plain file (never a link or a folder).
bool absentOrPlainFile(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

bool insideFolder(const QString& path, const QString& folder)
{
    return path.startsWith(folder + u'/') && path.size() > folder.size() + 1;
}

// The index (2) or the table (1) of a shapefile whose ".shp" the same swap
// replaces; 0 for any other file. GDAL and the other programs refuse a ".shp"
// without its index, so the old index goes before any part of the set
// changes and the new one comes last: while parts of both sets stand
// together, no reader that knows nothing of the journal opens them. A reader
// that makes the index anew from the ".shp" (GDAL with SHAPE_RESTORE_SHX)
// would still take the old records with the new shapes: so the old table
// goes with the old index, and the new one comes in after the new ".shp".
// Such a reader finds the shapes without attributes meanwhile, never the
// attributes of other shapes.
int setPartAfterShapes(const SwapEntry& e, const std::vector<SwapEntry>& plan)
{
    if (e.stale)
        return 0;
    const QFileInfo part(e.target);
    const int rank = part.suffix().compare(QLatin1String("shx"), Qt::CaseInsensitive) == 0   ? 2
                     : part.suffix().compare(QLatin1String("dbf"), Qt::CaseInsensitive) == 0 ? 1
                                                                                              : 0;
    if (rank == 0)
        return 0;
    // The table goes early only where the index does too: a set swapped
    // without an index keeps every part under its name all along.
    auto inPlan = [&](const char* suffix) {
        for (const SwapEntry& o : plan) {
            const QFileInfo other(o.target);
            if (!o.stale && other.suffix().compare(QLatin1String(suffix), Qt::CaseInsensitive) == 0 &&
                other.absolutePath() == part.absolutePath() &&
                other.completeBaseName().compare(part.completeBaseName(), Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    return inPlan("shp") && (rank == 2 || inPlan("shx")) ? rank : 0;
}

bool isSetIndex(const SwapEntry& e, const std::vector<SwapEntry>& plan)
{
    return setPartAfterShapes(e, plan) > 0;
}

// A journal acts only on the files of its own swap: targets are files of the
// data folder itself, new files lie in the save folder, backups in the
// journal's folder; none of them is a link.
bool journalStaysInItsFolders(const std::vector<SwapEntry>& entries, const QString& dataFolder,
                              const QString& saveFolder, const QString& journalFolder)
{
    for (const SwapEntry& e : entries) {
        const QFileInfo target(e.target);
        if (target.absolutePath() != dataFolder || !absentOrPlainFile(e.target))
            return false;
        if (!insideFolder(e.backup, journalFolder) || !absentOrPlainFile(e.backup))
            return false;
        if (!e.stale && (!insideFolder(e.newFile, saveFolder) || !absentOrPlainFile(e.newFile)))
            return false;
    }
    return true;
}

// Forces a file's (or a folder's) contents to the disk.
bool syncPath(const QString& path, bool folder)
{
    const int fd = ::open(QFile::encodeName(path).constData(), (folder ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

QByteArray encodePath(const QDir& base, const QString& path)
{
    return QUrl::toPercentEncoding(base.relativeFilePath(path), "/");
}

QString decodePath(const QDir& base, const QByteArray& text)
{
    return QDir::cleanPath(base.absoluteFilePath(QUrl::fromPercentEncoding(text)));
}

// The journal names the files by their paths relative to folder; it is
// written in ioFolder (the same folder, reached through its descriptor).
// *code: the system's code of a write that failed (a full disk).
bool writeJournal(const QString& folder, const QString& ioFolder, const std::vector<SwapEntry>& entries, int* code)
{
    const QDir base(folder);
    const QDir io(ioFolder);
    QByteArray out = kJournalHeader + '\n';
    for (const SwapEntry& e : entries) {
        if (e.stale)
            out += "S\t" + encodePath(base, e.target) + '\t' + encodePath(base, e.backup) + '\n';
        else
            out += "T\t" + encodePath(base, e.newFile) + '\t' + encodePath(base, e.target) + '\t' +
                   encodePath(base, e.backup) + '\n';
    }
    // Written beside, synced and renamed: the journal is there whole or not at
    // all, and only its owner can write it (recovery trusts no other).
    const QByteArray part = QFile::encodeName(io.filePath(kJournalName + QStringLiteral(".part")));
    ::unlink(part.constData());
    const int fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    *code = 0;
    auto noted = [code](bool done) {
        if (!done && *code == 0)
            *code = errno;
        return done;
    };
    if (!noted(fd >= 0))
        return false;
    bool ok = ::fchmod(fd, 0600) == 0;
    for (qsizetype done = 0; ok && done < out.size();) {
        const ssize_t n = ::write(fd, out.constData() + done, size_t(out.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = noted(n > 0);
        done += n > 0 ? n : 0;
    }
    ok = noted(::fsync(fd) == 0) && ok;
    ok = noted(::close(fd) == 0) && ok;
    if (!ok || !renameFile(QFile::decodeName(part), io.filePath(kJournalName))) {
        ::unlink(part.constData());
        return false;
    }
    return syncPath(ioFolder, true);
}

std::optional<std::vector<SwapEntry>> readJournal(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> lines = f.readAll().split('\n');
    if (lines.isEmpty() || lines.first() != kJournalHeader)
        return std::nullopt;
    const QDir base = QFileInfo(path).absoluteDir();
    std::vector<SwapEntry> entries;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        const QList<QByteArray> f = lines[i].split('\t');
        SwapEntry e;
        if (f.size() == 3 && f[0] == "S") {
            e.stale = true;
            e.target = decodePath(base, f[1]);
            e.backup = decodePath(base, f[2]);
        } else if (f.size() == 4 && f[0] == "T") {
            e.newFile = decodePath(base, f[1]);
            e.target = decodePath(base, f[2]);
            e.backup = decodePath(base, f[3]);
        } else {
            return std::nullopt;
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

// Brings an interrupted swap to an end; the journal's lock is held.
bool finishSwap(const std::vector<SwapEntry>& entries, QString* error)
{
    // The new files were complete before the journal was written, and every
    // target that existed got its backup before the first new file moved in.
    // A new file gone from its temporary place is at its target, unless the
    // target still is its backup (the same file): then it is lost.
    auto movedIn = [](const SwapEntry& e) {
        return !entryExists(e.newFile) && entryExists(e.target) &&
               !(entryExists(e.backup) && sameFile(e.target, e.backup));
    };
    bool forward = true;
    for (const SwapEntry& e : entries)
        if (!e.stale && !entryExists(e.newFile) && !movedIn(e))
            forward = false;
    bool ok = true;
    if (forward) {
        // A set's old index and table go first (their backups keep them), so that
        // no reader opens the old parts with the new ones while they are renamed in.
        // The index before the table (the plan lists it last): no reader finds the shapes with their index and no table.
        for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
            const SwapEntry& e = *it;
            if (!isSetIndex(e, entries) || !entryExists(e.newFile) || !entryExists(e.target))
                continue;
            if (entryExists(e.backup) ? ::unlink(QFile::encodeName(e.target).constData()) != 0
                                      : !renameFile(e.target, e.backup))
                ok = false;
        }
        // Stale files first: an old database journal left beside the new file would be replayed into it.
        for (const SwapEntry& e : entries)
            if (e.stale && entryExists(e.target) && !entryExists(e.backup) && !renameFile(e.target, e.backup))
                ok = false;
        for (const SwapEntry& e : entries)
            if (!e.stale && entryExists(e.newFile) && !renameFile(e.newFile, e.target))
                ok = false;
    } else {
        // The new index and table go first, and the old ones come back last (the plan lists them last).
        for (const SwapEntry& e : entries)
            if (isSetIndex(e, entries) && entryExists(e.backup) && entryExists(e.target) &&
                !sameFile(e.target, e.backup) && ::unlink(QFile::encodeName(e.target).constData()) != 0)
                ok = false;
        for (const SwapEntry& e : entries)
            if (entryExists(e.backup) && !(entryExists(e.target) && sameFile(e.target, e.backup)) &&
                !renameFile(e.backup, e.target))
                ok = false;
    }
    if (!ok && error)
        *error = QStringLiteral("中断された保存を元に戻せませんでした: %1").arg(entries.front().target);
    return ok;
}

// Newest change in a folder tree (a save still writing touches it).
QDateTime newestChange(const QString& folder)
{
    QDateTime newest = QFileInfo(folder).lastModified();
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QDateTime t = it.fileInfo().lastModified();
        if (t > newest)
            newest = t;
    }
    return newest;
}

// The folders a swap works in, each opened once (and checked for links that
// another user planted on the way, see platform::openSaveFolder): every name
// is then reached through the folder's descriptor, so a link swapped into the
// path during the swap cannot send a file anywhere else.
class OpenedFolders {
public:
    OpenedFolders() = default;
    OpenedFolders(const OpenedFolders&) = delete;
    OpenedFolders& operator=(const OpenedFolders&) = delete;
    ~OpenedFolders()
    {
        for (const Folder& f : m_folders)
            ::close(f.fd);
    }
    bool open(const QString& folder, QString* error)
    {
        const QString clean = QDir::cleanPath(folder);
        for (const Folder& f : m_folders)
            if (f.path == clean)
                return true;
        const int fd = platform::openSaveFolder(clean, error);
        if (fd < 0)
            return false;
        QString through = QStringLiteral("/proc/self/fd/%1").arg(fd);
        // Without /proc the names are used as they were checked.
        struct stat a {};
        struct stat b {};
        if (::fstat(fd, &a) != 0 || ::stat(QFile::encodeName(through).constData(), &b) != 0 || a.st_dev != b.st_dev ||
            a.st_ino != b.st_ino)
            through = clean;
        m_folders.push_back({clean, through, fd});
        return true;
    }
    // The name by which the process reaches a path below one of the folders.
    QString at(const QString& path) const
    {
        const QString clean = QDir::cleanPath(path);
        const Folder* best = nullptr;
        for (const Folder& f : m_folders)
            if ((clean == f.path || clean.startsWith(f.path + u'/')) && (!best || f.path.size() > best->path.size()))
                best = &f;
        return best ? best->through + clean.mid(best->path.size()) : clean;
    }

private:
    struct Folder {
        QString path;
        QString through;
        int fd;
    };
    std::vector<Folder> m_folders;
};

} // namespace

void GisSetFileSwapStepHook(void (*hook)(int step))
{
    g_swapStepHook = hook;
}

bool GisReplaceFiles(const QList<TGIS_FileReplacement>& files, const QStringList& staleFiles,
                     const QString& backupFolder, QString* error)
{
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    std::vector<SwapEntry> plan;
    int n = 0;
    const QString backupPath = QDir::cleanPath(QFileInfo(backupFolder).absoluteFilePath());
    auto backupOf = [&](const QString& path) {
        return QDir::cleanPath(backupPath + QStringLiteral("/%1-").arg(n++) + QFileInfo(path).fileName());
    };
    for (const TGIS_FileReplacement& r : files)
        plan.push_back({false, QFileInfo(r.NewFile).absoluteFilePath(), QFileInfo(r.Target).absoluteFilePath(),
                        backupOf(r.Target)});
    for (const QString& s : staleFiles)
        plan.push_back({true, {}, QFileInfo(s).absoluteFilePath(), backupOf(s)});
    // A journal left beside no database (the file of a killed write removed
    // since) belongs to none: a new database renamed in beside it would have
    // it played into it at its next open. It goes aside with the stale files.
    for (const TGIS_FileReplacement& r : files) {
        const QFileInfo target(r.Target);
        if (target.exists() || target.isSymLink() || !platform::isDatabaseFile(r.NewFile))
            continue;
        for (const char* suffix : {"-journal", "-wal", "-shm"}) {
            const QFileInfo companion(target.absoluteFilePath() + QLatin1String(suffix));
            const bool listed = std::any_of(plan.begin(), plan.end(),
                                            [&](const SwapEntry& e) { return e.target == companion.absoluteFilePath(); });
            if (companion.isFile() && !companion.isSymLink() && !listed)
                plan.push_back({true, {}, companion.absoluteFilePath(), backupOf(companion.absoluteFilePath())});
        }
    }
    // A shapefile's table and then its index are renamed in after every other part of its set.
    {
        std::vector<std::pair<int, SwapEntry>> ranked;
        for (const SwapEntry& e : plan)
            ranked.emplace_back(setPartAfterShapes(e, plan), e);
        std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        plan.clear();
        for (auto& [rank, e] : ranked)
            plan.push_back(std::move(e));
    }
    // Each folder of a target is resolved once, here; every later step
    // reaches its files (and the save's own folders inside it) through it.
    OpenedFolders folders;
    for (const SwapEntry& e : plan) {
        QString why;
        if (!folders.open(QFileInfo(e.target).absolutePath(), &why))
            return fail(why);
    }
    std::vector<SwapEntry> io; // the same entries, by the names the process uses
    for (const SwapEntry& e : plan)
        io.push_back({e.stale, e.stale ? QString() : folders.at(e.newFile), folders.at(e.target), folders.at(e.backup)});
    const QString backupIo = folders.at(backupPath);

    if (!QDir().mkpath(backupIo))
        return fail(QStringLiteral("保存用の一時フォルダを作れませんでした: %1").arg(backupFolder));
    // Recovery acts only on a folder nobody else can write to.
    ::chmod(QFile::encodeName(backupIo).constData(), 0700);
    QLockFile lock(QDir(backupIo).filePath(kLockName));
    lock.setStaleLockTime(0);
    errno = 0;
    if (!lock.tryLock(0)) {
        // Held by a save under way, or not written (a full disk).
        const int code = errno;
        if (lock.error() == QLockFile::LockFailedError)
            return fail(QStringLiteral("保存用の一時フォルダは使用中です: %1").arg(backupFolder));
        return fail(QStringLiteral("保存用の一時フォルダに書き込めません: %1").arg(backupFolder) + reasonIn(code));
    }

    for (size_t i = 0; i < plan.size(); ++i) {
        // Only files are replaced: a folder moved aside would be deleted with
        // the backup folder by the caller.
        if (QFileInfo(io[i].target).isDir() && !QFileInfo(io[i].target).isSymLink())
            return fail(QStringLiteral("ファイルを置き換えられませんでした: %1").arg(plan[i].target));
    }
    const QString journal = QDir(backupIo).filePath(kJournalName);
    int step = 0;
    auto nextStep = [&] {
        if (g_swapStepHook)
            g_swapStepHook(step++);
    };
    // The new files and the folders that name them reach the disk before any
    // of them is renamed over an old file: after a power cut a target is the
    // old file or the whole new one, never an empty one.
    QStringList newFolders;
    for (size_t i = 0; i < plan.size(); ++i) {
        const SwapEntry& e = io[i];
        if (e.stale)
            continue;
        if (!syncPath(e.newFile, false))
            return fail(QStringLiteral("保存したファイルをディスクに書き込めませんでした: %1").arg(plan[i].newFile));
        const QString folder = QFileInfo(e.newFile).absolutePath();
        if (!newFolders.contains(folder))
            newFolders << folder;
    }
    for (const QString& folder : std::as_const(newFolders))
        syncPath(folder, true);
    nextStep();
    int journalError = 0;
    if (!writeJournal(backupPath, backupIo, plan, &journalError))
        return fail(QStringLiteral("保存用の一時フォルダに書き込めません: %1").arg(backupFolder) + reasonIn(journalError));

    // What each step made, undone in reverse order when a later one fails.
    std::vector<std::function<void()>> undo;
    auto rollback = [&](const QString& failedTarget) {
        for (auto it = undo.crbegin(); it != undo.crend(); ++it)
            (*it)();
        QFile::remove(journal);
        return fail(QStringLiteral("ファイルを置き換えられませんでした: %1").arg(failedTarget));
    };
    // Every target keeps its name until the new file is renamed over it, so a
    // reader (or a process killed here) never finds the data missing; the
    // backup is a second name of the old file made first.
    for (size_t i = 0; i < plan.size(); ++i) {
        const SwapEntry& e = io[i];
        if (e.stale || !entryExists(e.target))
            continue;
        // The new file takes over the old one's permissions (a shared folder's group rights, say).
        QFile::setPermissions(e.newFile, QFileInfo(e.target).permissions());
        nextStep();
        if (!keepBackup(e.target, e.backup))
            return rollback(plan[i].target);
        undo.push_back([b = e.backup] { QFile::remove(b); });
    }
    // The old index and table of a shapefile go before any part of the set
    // changes: until the new index comes in last, other programs refuse the
    // set rather than read the old parts with the new ones, and a reader that
    // makes the index anew finds no table of the other set.
    // The index first (the plan lists it after the table): no reader ever finds
    // the old shapes with their index and no table.
    for (size_t k = plan.size(); k-- > 0;) {
        const size_t i = k;
        const SwapEntry& e = io[i];
        if (!isSetIndex(plan[i], plan) || !entryExists(e.target))
            continue;
        nextStep();
        if (::unlink(QFile::encodeName(e.target).constData()) != 0)
            return rollback(plan[i].target);
        undo.push_back([e] {
            if (!entryExists(e.target))
                ::link(QFile::encodeName(e.backup).constData(), QFile::encodeName(e.target).constData());
        });
    }
    // Stale files go before the new ones come: an old database journal beside
    // a new database would be replayed into it.
    for (size_t i = 0; i < plan.size(); ++i) {
        const SwapEntry& e = io[i];
        if (!e.stale || !entryExists(e.target))
            continue;
        nextStep();
        if (!renameFile(e.target, e.backup))
            return rollback(plan[i].target);
        undo.push_back([e] { renameFile(e.backup, e.target); });
    }
    for (size_t i = 0; i < plan.size(); ++i) {
        const SwapEntry& e = io[i];
        if (e.stale)
            continue;
        const bool hadOld = entryExists(e.backup);
        nextStep();
        if (!renameFile(e.newFile, e.target))
            return rollback(plan[i].target);
        if (hadOld)
            // The new file gets its name back first, so the target is never absent.
            undo.push_back([e] {
                ::link(QFile::encodeName(e.target).constData(), QFile::encodeName(e.newFile).constData());
                renameFile(e.backup, e.target);
            });
        else
            undo.push_back([e] { renameFile(e.target, e.newFile); });
    }
    nextStep();
    // The renames themselves reach the disk before the journal goes.
    QStringList targetFolders;
    for (const SwapEntry& e : io)
        if (!targetFolders.contains(QFileInfo(e.target).absolutePath()))
            targetFolders << QFileInfo(e.target).absolutePath();
    for (const QString& folder : std::as_const(targetFolders))
        syncPath(folder, true);
    // The set is complete: without its journal the folder is mere leftovers.
    QFile::remove(journal);
    return true;
}

namespace {

// The swaps of the temporary folders in folder of one base name (every one when base is empty).
bool completeSwapsIn(const QDir& dataFolder, const QString& base, QString* error)
{
    // The folder is resolved once; the journals and the files they name are
    // reached through it. A folder reached through a link another user planted
    // is left alone: a swap carried out there could move this user's files.
    OpenedFolders opened;
    QString why;
    if (!opened.open(dataFolder.absolutePath(), &why)) {
        qWarning("brevant: interrupted saves in %s are left alone: %s", qPrintable(dataFolder.absolutePath()),
                 qPrintable(why));
        return true;
    }
    const QDir folder(opened.at(dataFolder.absolutePath()));
    const QString prefix = QStringLiteral(".~") + base + u'-';
    bool ok = true;
    const QStringList names = folder.entryList({QStringLiteral(".~*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // QTemporaryDir's "-XXXXXX": six characters after the base name.
        const bool ours = base.isEmpty() ? name.size() >= 10 && name[name.size() - 7] == u'-'
                                         : name.size() == prefix.size() + 6 && name.startsWith(prefix, Qt::CaseInsensitive);
        if (!ours)
            continue;
        const QString dir = QDir::cleanPath(folder.absoluteFilePath(name));
        if (QFileInfo(dir).isSymLink())
            continue;
        // In a folder that others may write to, another user can plant a
        // folder of this name: only one of our own is looked at.
        if (!ownedPrivately(dir, true)) {
            qWarning("brevant: the save folder %s is not this user's own and is left alone", qPrintable(dir));
            continue;
        }
        QStringList candidates{dir};
        for (const QString& sub : QDir(dir).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
            candidates << dir + u'/' + sub;
        bool busy = false;
        bool pending = false;
        bool settled = false; // a swap of a dead process, carried out now or before
        // The writer's own lock: taken, its writer is gone and so is any need for the folder.
        bool writerGone = false;
        std::optional<QLockFile> writer;
        if (QFileInfo::exists(dir + u'/' + kWriteLockName)) {
            writer.emplace(dir + u'/' + kWriteLockName);
            writer->setStaleLockTime(0);
            if (writer->tryLock(0))
                writerGone = true;
            else
                busy = true;
        }
        for (const QString& c : candidates) {
            const QString journal = c + u'/' + kJournalName;
            const bool hasLock = QFileInfo::exists(c + u'/' + kLockName);
            if (!QFileInfo::exists(journal) && !hasLock)
                continue;
            QLockFile lock(c + u'/' + kLockName);
            lock.setStaleLockTime(0);
            if (!lock.tryLock(0)) {
                busy = true; // a save of a live process
                continue;
            }
            if (!QFileInfo::exists(journal)) {
                settled = true;
                continue;
            }
            if (!ownedPrivately(c, true) || !ownedPrivately(journal, false)) {
                qWarning("brevant: the save journal %s is not this user's own and is left alone", qPrintable(journal));
                pending = true;
                continue;
            }
            const auto entries = readJournal(journal);
            if (entries && !journalStaysInItsFolders(*entries, QDir::cleanPath(folder.absolutePath()), dir,
                                                     QDir::cleanPath(c))) {
                qWarning("brevant: the save journal %s names files outside its own folders and is left alone",
                         qPrintable(journal));
                pending = true;
                continue;
            }
            if (!entries || entries->empty()) {
                // Not ours to act on; leave the folder for a person to look at.
                pending = true;
                continue;
            }
            if (!finishSwap(*entries, error)) {
                ok = false;
                pending = true;
                continue;
            }
            QFile::remove(journal);
            settled = true;
        }
        if (busy || pending)
            continue;
        // A folder of a swap that was carried out, of a killed write, or an hour-old write that never got there.
        if (settled || writerGone || newestChange(dir).secsTo(QDateTime::currentDateTime()) > 3600) {
            if (writer)
                writer->unlock();
            QDir(dir).removeRecursively();
        }
    }
    return ok;
}

} // namespace

struct TGIS_SaveFolder::Private {
    int folder = -1;  // the data folder, opened once
    QString path;     // the hidden folder
    QString through;  // the same, reached through the folder's descriptor
    QString error;
    std::optional<QLockFile> lock;
    bool locked = false;

    Private(const QString& folderPath, const QString& baseName)
    {
        const QString clean = QDir::cleanPath(QFileInfo(folderPath).absoluteFilePath());
        folder = platform::openSaveFolder(clean, &error);
        if (folder < 0)
            return;
        // What killed saves left in the folder goes first: their hidden
        // folders and their half-written files.
        platform::removeLeftoverSaves(folder);
        completeSwapsIn(QDir(clean), QString(), nullptr);
        static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        QByteArray name;
        bool made = false;
        for (int attempt = 0; !made && attempt < 100; ++attempt) {
            name = QFile::encodeName(QStringLiteral(".~") + baseName + u'-');
            for (int i = 0; i < 6; ++i)
                name += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
            made = ::mkdirat(folder, name.constData(), 0700) == 0;
            if (!made && errno != EEXIST)
                break;
        }
        if (!made) {
            error = QStringLiteral("保存先のフォルダに書き込めません: %1 (%2)").arg(clean, platform::writeErrorText(errno));
            return;
        }
        path = clean + u'/' + QFile::decodeName(name);
        const QString fd = QStringLiteral("/proc/self/fd/%1").arg(folder);
        through = QFileInfo(fd).isDir() ? fd + u'/' + QFile::decodeName(name) : path;
        lock.emplace(through + u'/' + kWriteLockName);
        lock->setStaleLockTime(0);
        errno = 0;
        locked = lock->tryLock(0);
        // The lock names this process in its file: the first write of a save
        // into the folder, and so where a full disk shows first.
        const int code = errno;
        if (!locked)
            error = QStringLiteral("保存先のフォルダに書き込めません: %1").arg(clean) + reasonIn(code);
    }
    ~Private()
    {
        // The lock file lies inside: let it go before the folder is removed.
        if (locked)
            lock->unlock();
        if (!through.isEmpty())
            QDir(through).removeRecursively();
        if (folder >= 0)
            ::close(folder);
    }
};

TGIS_SaveFolder::TGIS_SaveFolder(const QString& folder, const QString& baseName)
    : d(std::make_unique<Private>(folder, baseName))
{
}

TGIS_SaveFolder::~TGIS_SaveFolder() = default;

bool TGIS_SaveFolder::isValid() const
{
    return d->locked;
}

QString TGIS_SaveFolder::errorString() const
{
    return d->error;
}

QString TGIS_SaveFolder::path() const
{
    return d->path;
}

QString TGIS_SaveFolder::filePath(const QString& name) const
{
    return d->path + u'/' + name;
}

bool GisCompleteFileSwaps(const QString& dataFile, QString* error)
{
    const QFileInfo fi(dataFile);
    const QString base = fi.completeBaseName();
    if (base.isEmpty())
        return true;
    const bool completed = completeSwapsIn(fi.absoluteDir(), base, error);
    // A database changed in itself and killed half-way: its journal is rolled back now.
    platform::recoverInterruptedWrite(platform::resolvePathCase(fi.absoluteFilePath()));
    return completed;
}

bool GisCompleteFileSwapsInFolder(const QString& folder, QString* error)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return true;
    const bool completed = completeSwapsIn(QDir(folder), QString(), error);
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*-journal"), QStringLiteral("*-wal")}, QDir::Files | QDir::Hidden))
        platform::recoverInterruptedWrite(dir.filePath(name.left(name.lastIndexOf(u'-'))));
    return completed;
}

// ---------------------------------------------------------------- stored layers

namespace {

TGIS_StorageUserHooks& userHooks()
{
    static TGIS_StorageUserHooks hooks;
    return hooks;
}

} // namespace

TGIS_Shape* TGIS_StorageSink::AddPointShape(TGIS_Uid uid, TGIS_ShapeType type, TGIS_DimensionType dim,
                                            const TGIS_Point3D* point)
{
    TGIS_Shape* shape = AddShape(uid, type, dim);
    if (shape && point)
        shape->AddPoint3D(*point);
    return shape;
}

void TGIS_StorageSink::SetValue(TGIS_Shape& shape, int slot, const QVariant& value)
{
    shape.SetFieldBySlot(slot, value);
}

void TGIS_StorageSink::SetInteger(TGIS_Shape& shape, int slot, qint64 value)
{
    SetValue(shape, slot, QVariant::fromValue<qint64>(value));
}

void TGIS_StorageSink::SetReal(TGIS_Shape& shape, int slot, double value)
{
    SetValue(shape, slot, QVariant(value));
}

void GisSetStorageUserHooks(TGIS_StorageUserHooks hooks)
{
    userHooks() = std::move(hooks);
}

const TGIS_StorageUserHooks& GisStorageUserHooks()
{
    return userHooks();
}

class TGIS_LayerVectorStored::Sink final : public TGIS_StorageSink {
public:
    explicit Sink(TGIS_LayerVectorStored& layer) : m_layer(layer) {}

    void SetLayerInfo(TGIS_ShapeType defaultType, TGIS_DimensionType defaultDim, TGIS_CSCoordinateSystemPtr cs,
                      int codePage) override
    {
        if (defaultType != TGIS_ShapeType::Unknown && defaultType != TGIS_ShapeType::Deleted)
            m_layer.SetDefaultShapeType(defaultType);
        if (defaultDim != TGIS_DimensionType::Unknown)
            m_layer.SetDefaultDimension(defaultDim);
        // A file without a system keeps the one the caller gave the layer.
        if (cs)
            m_layer.SetCS(std::move(cs));
        if (codePage > 0)
            m_layer.SetCodePage(codePage);
    }
    int AddField(const QString& name, TGIS_FieldType type, int width, int decimals) override
    {
        const int index = m_layer.addStoredField(name, type, width, decimals);
        return index < 0 ? -1 : m_layer.FieldInfo(index).Slot;
    }
    TGIS_Shape* AddShape(TGIS_Uid uid, TGIS_ShapeType type, TGIS_DimensionType dim) override
    {
        return m_layer.addStoredShape(uid, type, dim);
    }
    void ExpectShapes(std::size_t count) override { m_layer.expectStoredShapes(count); }
    TGIS_Shape* AddPointShape(TGIS_Uid uid, TGIS_ShapeType type, TGIS_DimensionType dim,
                              const TGIS_Point3D* point) override
    {
        return m_layer.addStoredPoint(uid, type, dim, point);
    }
    void SetValue(TGIS_Shape& shape, int slot, const QVariant& value) override
    {
        m_layer.setStoredValue(shape, slot, value);
    }
    void SetInteger(TGIS_Shape& shape, int slot, qint64 value) override { m_layer.setStoredInteger(shape, slot, value); }
    void SetReal(TGIS_Shape& shape, int slot, double value) override { m_layer.setStoredReal(shape, slot, value); }

private:
    TGIS_LayerVectorStored& m_layer;
};

TGIS_LayerVectorStored::TGIS_LayerVectorStored() = default;
TGIS_LayerVectorStored::~TGIS_LayerVectorStored() = default;

QString TGIS_LayerVectorStored::SQLParameter(const QString& key) const
{
    return m_params.value(key.toUpper());
}

void TGIS_LayerVectorStored::SetSQLParameter(const QString& key, const QString& value)
{
    m_params.insert(key.toUpper(), value);
    m_paramNames.insert(key.toUpper(), key);
}

QMap<QString, QString> TGIS_LayerVectorStored::SQLParameters() const
{
    QMap<QString, QString> out;
    for (auto it = m_params.cbegin(); it != m_params.cend(); ++it)
        out.insert(m_paramNames.value(it.key()), it.value());
    return out;
}

std::optional<TGIS_StorageSource> TGIS_LayerVectorStored::ResolveSource(QString* error) const
{
    TGIS_StorageSource s;
    s.CodePage = CodePage();
    const QString path = Path();
    if (TGIS_LayerDefinition::IsDefinitionPath(path)) {
        QString readError;
        auto def = TGIS_LayerDefinition::FromPath(path, &readError);
        if (!def) {
            if (error)
                *error = readError;
            return std::nullopt;
        }
        for (auto it = m_params.cbegin(); it != m_params.cend(); ++it)
            def->SetValue(m_paramNames.value(it.key()), it.value());
        s.File = def->DataFile();
        s.Layer = def->Layer();
    } else if (!path.trimmed().isEmpty()) {
        s.File = platform::localPathFromStored(path);
        s.Layer = SQLParameter(QStringLiteral("LAYER"));
    } else {
        const QString stored = !SQLParameter(QStringLiteral("Sqlite")).isEmpty() ? SQLParameter(QStringLiteral("Sqlite"))
                                                                                  : SQLParameter(QStringLiteral("Path"));
        s.File = stored.isEmpty() ? QString() : platform::localPathFromStored(stored);
        s.Layer = SQLParameter(QStringLiteral("LAYER"));
    }
    if (s.File.isEmpty()) {
        if (error)
            *error = QStringLiteral("レイヤーのファイルが指定されていません");
        return std::nullopt;
    }
    return s;
}

QList<TGIS_AvailableLayer> TGIS_LayerVectorStored::GetAvailableLayers()
{
    m_issues.clear();
    QString error;
    const auto source = ResolveSource(&error);
    const TGIS_Storage* storage = source ? StorageFor(*source, &error) : nullptr;
    if (!storage) {
        addError(m_issues, error);
        setLastError(error);
        return {};
    }
    GisCompleteFileSwaps(source->File);
    auto layers = storage->AvailableLayers(source->File, m_issues);
    setLastError(GisIssueErrorText(m_issues));
    return layers;
}

bool TGIS_LayerVectorStored::ReadAll()
{
    m_issues.clear();
    QString error;
    const auto source = ResolveSource(&error);
    const TGIS_Storage* storage = source ? StorageFor(*source, &error) : nullptr;
    if (!storage) {
        addError(m_issues, error);
        setLastError(error);
        return false;
    }
    GisCompleteFileSwaps(source->File);
    // No part of the set may be a pipe or a device: reading it would never end.
    {
        const QString file = platform::resolvePathCase(source->File);
        const QFileInfo fi(file);
        QString why = platform::whyNotAPlainFile(file);
        for (const QString& sidecar : storage->Format().Sidecars) {
            if (!why.isEmpty())
                break;
            why = platform::whyNotAPlainFile(
                platform::resolvePathCase(fi.absolutePath() + u'/' + fi.completeBaseName() + sidecar));
        }
        if (!why.isEmpty()) {
            addError(m_issues, why);
            setLastError(why);
            return false;
        }
    }
    takeMarks(*source, *storage, true);
    Sink sink(*this);
    auto readSource = *source;
    readSource.Rows = m_rows.get();
    const bool ok = storage->Read(readSource, sink, m_issues);
    m_saveGuard.clear();
    m_saveGuardFile = source->File;
    if (!ok) {
        const QString text = GisIssueErrorText(m_issues);
        setLastError(text.isEmpty() ? QStringLiteral("レイヤーを読み込めませんでした: %1").arg(source->File) : text);
    } else {
        // The layer opens with less than its files hold: said once, here, whoever opened it.
        QStringList told;
        for (const TGIS_Issue& i : m_issues) {
            if (i.TellUser && !told.contains(i.Message))
                told << i.Message;
            if (i.GuardsSave && !m_saveGuard.contains(i.Message))
                m_saveGuard += (m_saveGuard.isEmpty() ? QString() : QStringLiteral("\r")) + i.Message;
        }
        if (!told.isEmpty() && userHooks().Tell)
            userHooks().Tell(told.join(u'\r'));
    }
    if (ok) {
        // Marked when the read ends: what the read itself mended (a ".shx" made
        // anew, a view rebuilt) is no one else's change.
        takeMarks(*source, *storage, false);
        rowsWritten(); // what was read is what the rows hold
    }
    if (Name().isEmpty())
        SetName(!source->Layer.isEmpty() ? source->Layer : QFileInfo(source->File).completeBaseName());
    return ok;
}

bool TGIS_LayerVectorStored::SaveData()
{
    m_issues.clear();
    QString error;
    auto source = ResolveSource(&error);
    const TGIS_Storage* storage = source ? StorageFor(*source, &error) : nullptr;
    if (!storage) {
        addError(m_issues, error);
        setLastError(error);
        return false;
    }
    if (!storage->Format().CanWrite) {
        error = QStringLiteral("この形式には保存できません: %1").arg(source->File);
        addError(m_issues, error);
        setLastError(error);
        return false;
    }
    if (!GisCompleteFileSwaps(source->File, &error)) {
        addError(m_issues, error);
        setLastError(error);
        return false;
    }
    if (const QString why = WhyNotWritable(); !why.isEmpty()) {
        addError(m_issues, why);
        setLastError(why);
        return false;
    }
    if (!m_rows)
        m_rows = std::make_unique<TGIS_RowVersions>(); // filled by the storage's write
    source->Rows = m_rows.get();
    if (const QStringList changed = ChangedOnDisk(); !changed.isEmpty())
        return saveChangedOnDisk(*source, *storage, changed);
    if (!m_saveGuard.isEmpty() && QFileInfo(source->File) == QFileInfo(m_saveGuardFile)) {
        // Writing rewrites every file of the set from what was read: the user decides.
        const QString question =
            QStringLiteral("%1\r%2\r\r上書き保存すると、読み込んだ内容でファイルがすべて書き直されます。保存しますか?")
                .arg(source->File, m_saveGuard);
        if (!userHooks().Confirm || !userHooks().Confirm(question)) {
            error = QStringLiteral("ファイルの内容が一致していないため保存を取りやめました: %1").arg(source->File);
            addError(m_issues, error);
            setLastError(error);
            return false;
        }
    }
    if (!storage->Write(*source, *this, m_issues)) {
        const QString text = GisIssueErrorText(m_issues);
        setLastError(text.isEmpty() ? QStringLiteral("レイヤーを保存できませんでした: %1").arg(source->File) : text);
        return false;
    }
    // The files now agree with each other, and with what the layer holds.
    m_saveGuard.clear();
    takeMarks(*source, *storage, false);
    rowsWritten();
    return true;
}

bool TGIS_LayerVectorStored::Build(const QString& path, const TGIS_Extent& extent, TGIS_ShapeType type,
                                   TGIS_DimensionType dim)
{
    TGIS_LayerVector::Build(path, extent, type, dim);
    // A new layer replaces whatever was read before.
    m_saveGuard.clear();
    m_marks.reset();
    m_rows.reset();
    if (!SaveData())
        return false;
    SetMustSave(false);
    return true;
}
