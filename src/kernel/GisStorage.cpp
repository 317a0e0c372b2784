#include "kernel/GisStorage.h"

#include "kernel/GisLayerDefinition.h"
#include "kernel/GisLayerOGR.h"
#include "kernel/GisLayerSqlSqlite.h"

#include "platform/LocalPath.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QUrl>

#include <cstdio>

// ---------------------------------------------------------------- issues

QString GisIssueErrorText(const TGIS_IssueList& issues)
{
    QStringList lines;
    for (const TGIS_Issue& i : issues)
        if (i.Severity == TGIS_IssueSeverity::Error && !lines.contains(i.Message))
            lines << i.Message;
    return lines.join(u'\n');
}

bool GisIssueHasError(const TGIS_IssueList& issues)
{
    for (const TGIS_Issue& i : issues)
        if (i.Severity == TGIS_IssueSeverity::Error)
            return true;
    return false;
}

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
    QString error;
    std::unique_ptr<TGIS_LayerVector> probe = GisCreateLayer(layer.Name(), path, &error);
    auto* stored = dynamic_cast<TGIS_LayerVectorStored*>(probe.get());
    if (!stored) {
        addError(issues, error.isEmpty() ? QStringLiteral("この形式には保存できません: %1").arg(path) : error);
        return false;
    }
    stored->SetCodePage(layer.CodePage());
    const auto source = stored->ResolveSource(&error);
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
    // Leftovers of a killed save must not be replayed over this one later.
    if (!GisCompleteFileSwaps(source->File, &error)) {
        addError(issues, error);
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
    if (TGIS_LayerDefinition::IsDefinitionPath(path)) {
        if (!TGIS_LayerDefinition::IsInline(path))
            GisCompleteFileSwaps(platform::localPathFromStored(path));
        QString readError;
        const auto def = TGIS_LayerDefinition::FromPath(path, &readError);
        if (!def)
            return fail(readError);
        const QString storage = def->Storage().trimmed().toUpper();
        const QString dialect = def->Dialect().trimmed().toUpper();
        if (storage == u"GPKG") {
            layer = GisNewOgrLayer(*GisStorageFormatById(QStringLiteral("GPKG")));
        } else if (storage == u"OGR") {
            layer = GisNewOgrLayer(*GisStorageFormatById(QStringLiteral("OGR")));
        } else if (storage == u"FILEGDB") {
            layer = GisNewOgrLayer(*GisStorageFormatById(QStringLiteral("FGDB")));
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
const QByteArray kJournalHeader("brevant-swap 1");

bool renameFile(const QString& from, const QString& to)
{
    // rename(2) and not QFile::rename: it replaces an existing target in one step.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool entryExists(const QString& path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

// One rename of a swap; Stale entries have no new file.
struct SwapEntry {
    bool stale = false;
    QString newFile;
    QString target;
    QString backup;
};

QByteArray encodePath(const QDir& base, const QString& path)
{
    return QUrl::toPercentEncoding(base.relativeFilePath(path), "/");
}

QString decodePath(const QDir& base, const QByteArray& text)
{
    return QDir::cleanPath(base.absoluteFilePath(QUrl::fromPercentEncoding(text)));
}

bool writeJournal(const QString& folder, const std::vector<SwapEntry>& entries)
{
    const QDir base(folder);
    QByteArray out = kJournalHeader + '\n';
    for (const SwapEntry& e : entries) {
        if (e.stale)
            out += "S\t" + encodePath(base, e.target) + '\t' + encodePath(base, e.backup) + '\n';
        else
            out += "T\t" + encodePath(base, e.newFile) + '\t' + encodePath(base, e.target) + '\t' +
                   encodePath(base, e.backup) + '\n';
    }
    // QSaveFile syncs before its rename: the journal is there whole or not at all.
    QSaveFile f(base.filePath(kJournalName));
    return f.open(QIODevice::WriteOnly) && f.write(out) == out.size() && f.commit();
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
    // The new files were complete before the first rename: if each is still
    // there, in its temporary place or at its target, the swap can go forward.
    bool forward = true;
    for (const SwapEntry& e : entries)
        if (!e.stale && !entryExists(e.newFile) && !entryExists(e.target))
            forward = false;
    bool ok = true;
    if (forward) {
        for (const SwapEntry& e : entries) {
            if (e.stale || !entryExists(e.newFile))
                continue;
            if (entryExists(e.target) && !entryExists(e.backup) && !renameFile(e.target, e.backup))
                ok = false;
            else if (!renameFile(e.newFile, e.target))
                ok = false;
        }
        for (const SwapEntry& e : entries)
            if (e.stale && entryExists(e.target) && !entryExists(e.backup) && !renameFile(e.target, e.backup))
                ok = false;
    } else {
        for (const SwapEntry& e : entries)
            if (entryExists(e.backup) && !renameFile(e.backup, e.target))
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
    if (!QDir().mkpath(backupFolder))
        return fail(QStringLiteral("保存用の一時フォルダを作れませんでした: %1").arg(backupFolder));
    QLockFile lock(QDir(backupFolder).filePath(kLockName));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0))
        return fail(QStringLiteral("保存用の一時フォルダは使用中です: %1").arg(backupFolder));

    std::vector<SwapEntry> plan;
    int n = 0;
    auto backupOf = [&](const QString& path) {
        return QDir::cleanPath(backupFolder + QStringLiteral("/%1-").arg(n++) + QFileInfo(path).fileName());
    };
    for (const TGIS_FileReplacement& r : files)
        plan.push_back({false, QFileInfo(r.NewFile).absoluteFilePath(), QFileInfo(r.Target).absoluteFilePath(),
                        backupOf(r.Target)});
    for (const QString& s : staleFiles)
        plan.push_back({true, {}, QFileInfo(s).absoluteFilePath(), backupOf(s)});
    for (const SwapEntry& e : plan) {
        // Only files are replaced: a folder moved aside would be deleted with
        // the backup folder by the caller.
        if (QFileInfo(e.target).isDir() && !QFileInfo(e.target).isSymLink())
            return fail(QStringLiteral("ファイルを置き換えられませんでした: %1").arg(e.target));
    }
    const QString journal = QDir(backupFolder).filePath(kJournalName);
    int step = 0;
    if (g_swapStepHook)
        g_swapStepHook(step++);
    if (!writeJournal(backupFolder, plan))
        return fail(QStringLiteral("保存用の一時フォルダに書き込めません: %1").arg(backupFolder));

    struct Move {
        QString from;
        QString to;
    };
    std::vector<Move> done; // in the order made
    auto move = [&](const QString& from, const QString& to) {
        if (g_swapStepHook)
            g_swapStepHook(step++);
        if (!renameFile(from, to))
            return false;
        done.push_back({from, to});
        return true;
    };
    auto rollback = [&](const QString& failedTarget) {
        for (auto it = done.crbegin(); it != done.crend(); ++it)
            renameFile(it->to, it->from);
        QFile::remove(journal);
        return fail(QStringLiteral("ファイルを置き換えられませんでした: %1").arg(failedTarget));
    };
    for (const SwapEntry& e : plan) {
        if (!e.stale && QFileInfo::exists(e.target))
            // The new file takes over the old one's permissions (a shared folder's group rights, say).
            QFile::setPermissions(e.newFile, QFileInfo(e.target).permissions());
        if (entryExists(e.target) && !move(e.target, e.backup))
            return rollback(e.target);
    }
    for (const SwapEntry& e : plan)
        if (!e.stale && !move(e.newFile, e.target))
            return rollback(e.target);
    // The set is complete: without its journal the folder is mere leftovers.
    QFile::remove(journal);
    return true;
}

bool GisCompleteFileSwaps(const QString& dataFile, QString* error)
{
    const QFileInfo fi(dataFile);
    const QString base = fi.completeBaseName();
    if (base.isEmpty())
        return true;
    const QDir folder = fi.absoluteDir();
    const QString prefix = QStringLiteral(".~") + base + u'-';
    bool ok = true;
    const QStringList names = folder.entryList({QStringLiteral(".~*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // QTemporaryDir's "-XXXXXX": six characters after the base name.
        if (name.size() != prefix.size() + 6 || !name.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        const QString dir = folder.filePath(name);
        if (QFileInfo(dir).isSymLink())
            continue;
        QStringList candidates{dir};
        for (const QString& sub : QDir(dir).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
            candidates << dir + u'/' + sub;
        bool busy = false;
        bool pending = false;
        bool settled = false; // a swap of a dead process, carried out now or before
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
            const auto entries = readJournal(journal);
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
        // A folder of a swap that was carried out, or an hour-old write that never got there.
        if (settled || newestChange(dir).secsTo(QDateTime::currentDateTime()) > 3600)
            QDir(dir).removeRecursively();
    }
    return ok;
}

// ---------------------------------------------------------------- stored layers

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
    Sink sink(*this);
    const bool ok = storage->Read(*source, sink, m_issues);
    if (!ok) {
        const QString text = GisIssueErrorText(m_issues);
        setLastError(text.isEmpty() ? QStringLiteral("レイヤーを読み込めませんでした: %1").arg(source->File) : text);
    }
    if (Name().isEmpty())
        SetName(!source->Layer.isEmpty() ? source->Layer : QFileInfo(source->File).completeBaseName());
    return ok;
}

bool TGIS_LayerVectorStored::SaveData()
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
    if (!storage->Write(*source, *this, m_issues)) {
        const QString text = GisIssueErrorText(m_issues);
        setLastError(text.isEmpty() ? QStringLiteral("レイヤーを保存できませんでした: %1").arg(source->File) : text);
        return false;
    }
    return true;
}

bool TGIS_LayerVectorStored::Build(const QString& path, const TGIS_Extent& extent, TGIS_ShapeType type,
                                   TGIS_DimensionType dim)
{
    TGIS_LayerVector::Build(path, extent, type, dim);
    if (!SaveData())
        return false;
    SetMustSave(false);
    return true;
}
