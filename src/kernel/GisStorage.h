#pragma once
// The one storage interface of the kernel: every file format a vector layer is
// read from or written to goes through a TGIS_Storage found in one format
// table (identify, read, write and what each format keeps). Two storages
// implement it: GDAL/OGR for every vector format GDAL knows (GisLayerOGR.cpp)
// and our own native SQLite store (GisLayerSqlSqlite.cpp).
//
// Layers with storage derive from TGIS_LayerVectorStored: they read the whole
// layer into memory on Open and write it back on SaveData. A write never
// changes the existing file until everything was written: the storage writes
// into a temporary folder beside the target and then renames the files into
// place (GisReplaceFiles), so a failure leaves the old files as they were.
//
// Threading: a storage object is stateless and may be used from any thread; a
// layer belongs to the UI thread (see TGIS_LayerVector).

#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisIssue.h"
#include "kernel/GisLayerVector.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <any>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TGIS_Feedback;
class TGIS_FileMarks;
class TGIS_RowVersions;

// One entry of the format table.
struct TGIS_StorageFormat {
    QString Id;            // "SHP", "GPKG", "NATIVE", "DXF", "MIF", "TAB", "KML", "GML", "GEOJSON", "CSV", "FGDB", "OGR"
    QString LayerClass;    // kernel class of its layers ("TGIS_LayerSHP")
    QString Driver;        // GDAL driver ("ESRI Shapefile"); empty for the native store
    QStringList Extensions; // lower case with the dot; the first is the one new files get
    // Files of the same base name that belong to a data file: written and
    // replaced with it, and removed when a new write no longer makes them.
    QStringList Sidecars;
    bool CanRead = true;
    bool CanWrite = false;
    bool MultiLayer = false;         // one file holds several layers (GPKG, native store)
    bool SingleGeometryType = false; // one kind of geometry per file (shapefile)
    bool KeepsZ = true;
    bool Wgs84Only = false;          // coordinates are stored in WGS84 (written reprojected)
    bool FixedSchema = false;        // the format has its own fields only (DXF)
    bool IsFolder = false;           // the data "file" is a folder (file geodatabase)
};

// Every format, in the order identification tries them.
const std::vector<TGIS_StorageFormat>& GisStorageFormats();
const TGIS_StorageFormat* GisStorageFormatById(const QString& id);
// By the file's extension only (no file access); null for an unknown extension.
const TGIS_StorageFormat* GisStorageFormatForFile(const QString& path);
// What a file is: by its extension, then, for an extension the table does not
// know (or ".sqlite", which may be a native store or a SpatiaLite file), by a
// look at its first bytes. The generic "OGR" entry comes back with Driver set
// to the GDAL driver that recognised the file. Nullopt when nothing does.
std::optional<TGIS_StorageFormat> GisIdentifyStorage(const QString& path);

// One layer a write is asked for, by name, in the order the caller lists
// them: only the checked ones are written; a writer's progress counts them all.
struct TGIS_FileWriteLayer {
    QString LayerName;
    bool Checked = false;
};

// The progress window of a long write.
class TGIS_FileWriteProgress {
public:
    virtual ~TGIS_FileWriteProgress() = default;
    virtual void Show(const QString& title, const QString& message) = 0;
    virtual void Update(const QString& title, const QString& message, int position, int maximum) = 0;
    virtual void Close() = 0;
};

// What a format's writer is given: the layers, where they go, and what every
// writer reads; the format's own options come in Options.
struct TGIS_FileWriteJob {
    QString Target; // the output folder; the file of a format written as one file
    QList<TGIS_FileWriteLayer> Layers;
    std::function<TGIS_Layer*(const QString& name)> Find; // the layer of a name; null when none
    QString Query;
    // Copies into target the shapes of source that are written (a clip by
    // polygons) and meet the query; null: whole layers through Query. False when it failed.
    std::function<bool(TGIS_LayerVector& target, const TGIS_LayerVector& source, const QString& query)> Clip;
    // Of a write made once per polygon of a layer: which one, of how many.
    int PartNumber = 1;
    int PartTotal = 1;
    TGIS_FileWriteProgress* Progress = nullptr;
    // The format's own options (the struct its export panel fills); empty: its defaults.
    std::any Options;
};

struct TGIS_FileWriteResult {
    bool Ok = true;
    int Written = 0; // layers written
    // One line per layer or file that failed, and per note of a written file
    // (field names the format could not spell and what they became).
    QStringList Problems;
    QString Warning; // why nothing was written: a check before the first write failed
    bool WarningIsError = false; // the Warning tells of a failure (an input that could not be read)
};

// Where a format's importer hands the layers it reads: the map's layers and
// its legend groups (TGIS_MapImportSink, kernel/GisMap.h; a check or a test
// may give a list of its own).
class TGIS_FileImportSink {
public:
    virtual ~TGIS_FileImportSink() = default;
    // A vector layer already in the map that the read adds shapes to; null when
    // none. Qt::CaseSensitive: a layer of exactly this name that is no system
    // layer; Qt::CaseInsensitive: any vector layer of the name without regard to case.
    virtual TGIS_LayerVector* FindLayer(const QString& name, Qt::CaseSensitivity cs) = 0;
    // Takes the layers one read made, in the order they were made, into the map
    // and into the legend group of that name (made when missing; empty: none).
    virtual void AddLayers(const QString& group, std::vector<std::unique_ptr<TGIS_LayerVector>> layers) = 0;
    // A name no layer of the map has yet, made from the one wanted.
    virtual QString UniqueLayerName(const QString& name) { return name; }
    // The colour of a new layer, and the fill of the areas read; nullopt: the reader's own.
    virtual std::optional<TGIS_Color> LayerColor() { return std::nullopt; }
    virtual std::optional<TGIS_BrushStyle> PolygonPattern() { return std::nullopt; }
};

// What a format's importer is given: the file, where its layers go, the
// reader's options by name as the program's settings give them (the names are
// the importer's, see data/formats/ProgramFileFormats.h; a name not given: the
// reader's default), and where it reports how far it is: a stage with the
// reader's own text ("DMデータ読み込み中") and its progress; null: nowhere.
struct TGIS_FileImportJob {
    QString Path;
    TGIS_FileImportSink* Sink = nullptr;
    QMap<QString, QString> Options;
    TGIS_Feedback* Feedback = nullptr;
};

struct TGIS_FileImportResult {
    // False: the file was not read (or only in part, when Layers is not empty).
    bool Ok = true;
    // Why it was not read, when no issue below tells it: the caller reports
    // it with the file's name.
    QString Error;
    // What the reader has to tell the user, in the order it met it (the file
    // that would not open, the errors it counted, the report it wrote): the
    // caller shows each as a box of its severity, once the read is over.
    TGIS_IssueList Issues;
    // The layers the sink took, in order, as the map holds them.
    QList<TGIS_LayerVector*> Layers;
    // A line for the status bar once the layers are ready (what the reader could not show); empty: none.
    QString Notice;
};

// The program's one list of file formats: every kind of file it opens or
// writes. Each entry of the storage table above is an entry here of the same
// id; the kernel adds the files its other layers read (images, elevation
// grids, point clouds, CAD drawings, OpenStreetMap extracts, web and layer
// definitions), and the part of the program that holds the readers and
// writers of the exchange formats (DM, VRX, NIF2, PTG, 3D models, ...)
// registers those at start (GisRegisterFileFormat). The file opener and the
// export dialog find a format here by its id: its extensions, sidecars and
// capabilities are written here only, and the export dialog writes a format
// through its entry's Write, which the export's writers set at start
// (GisSetFileFormatWriter). A format read by a reader of the program's own
// into several layers is read through its entry's Import, which the part of
// the program that holds the reader sets at start (GisSetFileFormatImporter).
struct TGIS_FileFormat {
    QString Id;             // "SHP", "TIFF", "DM", "VRX", ...
    QString Name;           // what messages call the format ("ECW"); empty: the id
    // The kernel class its layers get, or the reader that takes the file.
    QString LayerClass;
    QStringList Extensions; // lower case with the dot; the first is the one new files get
    QStringList Sidecars;   // files of the same base name that belong to a data file
    bool CanRead = true;    // false: this build has no reader for it (the opener says so)
    bool CanWrite = false;
    // The storage entry (GisStorageFormatById) that reads and writes it; empty: none.
    QString Storage;
    // For a file whose extension another format has too, whether it is this
    // format by its content; null: its extension decides.
    std::function<bool(const QString& path)> Identify;
    // Makes the kernel's layer of a file of the format, named and not yet
    // opened; null with *error when it cannot. Null for a format whose reader
    // lives outside the kernel, or whose layer needs more than its path.
    std::function<std::unique_ptr<TGIS_Layer>(const QString& name, const QString& path, QString* error)> Open;
    // Writes the job's layers as files of the format. Null for a format the
    // program does not write, and until the part of the program that holds
    // its writer registers it (GisSetFileFormatWriter).
    std::function<TGIS_FileWriteResult(const TGIS_FileWriteJob& job)> Write;
    // Reads a file of the format into the job's sink. Null for a format the
    // kernel opens (Open) or an opener of its own takes, and until the part of
    // the program that holds its reader registers it (GisSetFileFormatImporter).
    std::function<TGIS_FileImportResult(const TGIS_FileImportJob& job)> Import;
};

// Every format in the order they were added: the storage table's first.
// Entries stay where they are while the program runs (pointers to them stay valid).
const std::deque<TGIS_FileFormat>& GisFileFormats();
const TGIS_FileFormat* GisFileFormatById(const QString& id);
// Adds a format, or replaces the one of the same id; a replacement keeps the
// callbacks (Identify, Open, Write, Import) the old entry had where the new one
// brings none. UI thread, at start.
void GisRegisterFileFormat(TGIS_FileFormat format);
// Gives the format of that id its writer; false for an unknown id. UI thread, at start.
bool GisSetFileFormatWriter(const QString& id, std::function<TGIS_FileWriteResult(const TGIS_FileWriteJob& job)> write);
// Gives the format of that id its importer; false for an unknown id. UI thread, at start.
bool GisSetFileFormatImporter(const QString& id,
                              std::function<TGIS_FileImportResult(const TGIS_FileImportJob& job)> import);
// The extension a new file of the format gets (".shp"); empty for an unknown id.
QString GisFileFormatExtension(const QString& id);
// Whether the path's extension (any case) is one of the format's.
bool GisFileHasFormatExtension(const QString& path, const QString& id);

// A layer that a multi-layer file holds.
struct TGIS_AvailableLayer {
    QString Name;
    QString Caption;
};

// Where a stored layer lives.
struct TGIS_StorageSource {
    QString File;     // local path of the data file (or folder)
    QString Layer;    // layer inside it; empty: the first one
    int CodePage = 0; // the layer's code page; 0 when not set
    // Fields a write leaves out (by name, any case); honoured by the file formats' storage.
    QStringList SkipFields;
    // Read through GDAL's features also where the kernel reads the file's
    // records itself (shapefiles, GeoPackage tables): to compare the two.
    bool GdalFeatures = false;
    // The digests of the table's rows as read (SQLite stores): a read fills
    // them, a save writes only the rows changed since and checks that nobody
    // else changed those (see TGIS_Storage::SavesRows). Owned by the layer.
    TGIS_RowVersions* Rows = nullptr;
};

// Receives what a storage reads. Implemented by TGIS_LayerVectorStored.
class TGIS_StorageSink {
public:
    virtual ~TGIS_StorageSink() = default;
    virtual void SetLayerInfo(TGIS_ShapeType defaultType, TGIS_DimensionType defaultDim,
                              TGIS_CSCoordinateSystemPtr cs, int codePage) = 0;
    // The field's slot (for TGIS_Shape::SetFieldBySlot), or -1 when the name cannot be used.
    virtual int AddField(const QString& name, TGIS_FieldType type, int width, int decimals) = 0;
    // A UID not above the last one read is replaced by the next free one.
    virtual TGIS_Shape* AddShape(TGIS_Uid uid, TGIS_ShapeType type, TGIS_DimensionType dim) = 0;
    // About how many shapes come (known before the first one): room for them
    // is made ahead. Only a hint; more or fewer may come.
    virtual void ExpectShapes(std::size_t count) { (void)count; }

    // The same as AddShape and then AddPoint3D (point not null) and
    // SetFieldBySlot, for readers of many records: the layer takes them as
    // read, without what an edit of one of its shapes costs.
    virtual TGIS_Shape* AddPointShape(TGIS_Uid uid, TGIS_ShapeType type, TGIS_DimensionType dim,
                                      const TGIS_Point3D* point);
    virtual void SetValue(TGIS_Shape& shape, int slot, const QVariant& value);
    virtual void SetInteger(TGIS_Shape& shape, int slot, qint64 value);
    virtual void SetReal(TGIS_Shape& shape, int slot, double value);
};

class TGIS_Storage {
public:
    virtual ~TGIS_Storage() = default;
    virtual const TGIS_StorageFormat& Format() const = 0;
    // The layers of a file in the storage's order.
    virtual QList<TGIS_AvailableLayer> AvailableLayers(const QString& file, TGIS_IssueList& issues) const = 0;
    // Reads the whole layer; false (with an error issue) when it cannot be read.
    virtual bool Read(const TGIS_StorageSource& source, TGIS_StorageSink& sink, TGIS_IssueList& issues) const = 0;
    // Writes the layer's fields and live shapes, replacing the layer of that
    // name in the file (other layers of a multi-layer file are kept). The file
    // on disk changes only when everything was written.
    virtual bool Write(const TGIS_StorageSource& target, const TGIS_LayerVector& layer,
                       TGIS_IssueList& issues) const = 0;
    // Write will change only the layer's rows that changed since the read
    // (target.Rows), in one transaction, leaving every other row as another
    // program may have left it, and fail when one of those rows was changed
    // by someone else since. False: Write replaces the whole file, so a
    // change made on disk since the read would be lost.
    virtual bool SavesRows(const TGIS_StorageSource& target, const TGIS_LayerVector& layer) const
    {
        (void)target;
        (void)layer;
        return false;
    }
};

// The storage of a format (owned by the table; lives as long as the program).
const TGIS_Storage* GisStorageFor(const TGIS_StorageFormat& format);

// Makes the kernel's in-memory layers save through the storage that their
// path's extension names (TGIS_LayerVector::SetDefaultWriter). Idempotent;
// the program calls it at start.
void GisRegisterStorage();
// Writes any layer to a file or definition path through its format's storage.
bool GisWriteLayer(const TGIS_LayerVector& layer, const QString& path, TGIS_IssueList& issues);
// The same with the file's code page (0: the layer's) and fields to leave out,
// so that a layer is written as a copy of it would be without making the copy.
bool GisWriteLayer(const TGIS_LayerVector& layer, const QString& path, TGIS_IssueList& issues, int codePage,
                   const QStringList& skipFields);

// The kernel's layer factory by path: ".shp" gives a TGIS_LayerSHP, ".ttkls"
// and inline definitions the class their Storage key names, ".sqlite" a
// native store layer when the file is one (or a definition file of the same
// name exists beside it), any other file the class of its format or the
// generic TGIS_LayerOGR. The layer is named (name, or the file's base name)
// and not yet opened. Null with *error set for what no storage can hold.
std::unique_ptr<TGIS_LayerVector> GisCreateLayer(const QString& name, const QString& path, QString* error = nullptr);

// Replaces files as one step: each target that exists first gets its backup
// in backupFolder (on the same file system): a hard link, or a copy where the
// file system has none; then each stale file is moved there, then each new
// file is renamed over its target, in the order given. A target is never
// absent, so a reader (or a process killed half-way) always finds the old file
// or the new one under its name; only a shapefile's ".shx" goes before the
// other parts of its set change and comes in after them, so that GDAL and the
// other programs refuse a set of mixed parts rather than read it. When any
// step fails, every file is put back where it was (the new ones too) and
// false is returned. The backups stay in backupFolder for the caller to delete.
// A new SQLite database whose target is not there goes in without the
// "-journal", "-wal" and "-shm" files a removed database of that name left:
// they are stale files too.
//
// Before the first link the plan is written to a journal in backupFolder
// ("swap.journal", paths relative to it) and a lock ("swap.lock") is held until
// the journal is removed at the end. A process killed in between leaves the
// journal; GisCompleteFileSwaps then finishes the swap. For that the backup
// folder must lie in a hidden folder ".~<base name>-XXXXXX" beside the targets
// (directly or one level down), as every writer's temporary folder does.
// The targets' folders are resolved once (see TGIS_SaveFolder) and every file
// is reached through their descriptors.
struct TGIS_FileReplacement {
    QString NewFile;
    QString Target;
};
bool GisReplaceFiles(const QList<TGIS_FileReplacement>& files, const QStringList& staleFiles,
                     const QString& backupFolder, QString* error);

// A writer's hidden temporary folder ".~<base name>-XXXXXX" in a folder (as
// GisReplaceFiles expects it), removed with what it holds when this object
// goes. For its whole life it holds a lock ("write.lock") in the folder: a
// folder whose lock nobody holds belongs to a save that was killed, and
// GisCompleteFileSwaps removes it at once instead of an hour later.
//
// The folder is resolved once (platform::openSaveFolder: a link to a folder
// that another user planted in a shared folder on the way is refused, and
// errorString() says so) and the hidden folder is made in it by its
// descriptor. Before that, what killed saves left in the folder is cleared
// (GisCompleteFileSwapsInFolder, platform::removeLeftoverSaves).
class TGIS_SaveFolder {
public:
    TGIS_SaveFolder(const QString& folder, const QString& baseName);
    ~TGIS_SaveFolder();
    TGIS_SaveFolder(const TGIS_SaveFolder&) = delete;
    TGIS_SaveFolder& operator=(const TGIS_SaveFolder&) = delete;

    bool isValid() const;
    // Why the folder could not be made (empty when it was).
    QString errorString() const;
    QString path() const;
    QString filePath(const QString& name) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Finishes what an interrupted GisReplaceFiles for this data file left behind:
// the temporary folders ".~<base name>-XXXXXX" beside it that hold a journal
// whose lock no live process holds. When every new file is still there (in its
// temporary place or already at its target) the swap is completed, else the
// backups are put back; either way the file set is whole again, and the
// folder is removed. A temporary folder without a journal is a write that
// never reached the swap (the old files are untouched); it is removed at once
// when its writer's lock (TGIS_SaveFolder) is there and nobody holds it, and
// else once it is an hour old (a younger one may belong to a save still
// running that has not taken its lock yet). Called
// by the layer factory, Open and every save; cheap when nothing is left over.
// False when a journal was found and could not be carried out (*error says why).
bool GisCompleteFileSwaps(const QString& dataFile, QString* error = nullptr);
// The same for every data file of a folder (a file dialog entering it lists
// what the interrupted saves left).
bool GisCompleteFileSwapsInFolder(const QString& folder, QString* error = nullptr);

// Test hook: called with a step number before the journal is written (0),
// before each link and rename of a swap, and before the journal is removed at
// the end. Null by default.
void GisSetFileSwapStepHook(void (*hook)(int step));

// ChangedOnDisk is asked when a save finds that another program or user has
// changed the layer's files since it read them: save under another name
// (a file of the same format), read the files again (the layer's edits are
// dropped) or save nothing (the default, also without the hook).
enum class TGIS_ChangedFilesChoice { Cancel, SaveAs, Reload };
struct TGIS_ChangedFilesQuestion {
    QString Layer;          // the layer's name
    QString File;           // its data file
    QStringList Changed;    // the files that changed
    QString Extension;      // of the data file, with the dot, for a new name
};
struct TGIS_ChangedFilesAnswer {
    TGIS_ChangedFilesChoice Choice = TGIS_ChangedFilesChoice::Cancel;
    QString SaveAsPath; // with SaveAs
};
// How a stored layer reaches the user (the kernel has no dialogs; the
// viewer's library installs the program's message service). Tell shows a
// warning; Confirm asks a yes/no question whose default is No. Without them
// nothing is shown and Confirm's answer is No. UI thread only.
struct TGIS_StorageUserHooks {
    std::function<void(const QString&)> Tell;
    std::function<bool(const QString&)> Confirm;
    std::function<TGIS_ChangedFilesAnswer(const TGIS_ChangedFilesQuestion&)> ChangedOnDisk;
};
void GisSetStorageUserHooks(TGIS_StorageUserHooks hooks);
const TGIS_StorageUserHooks& GisStorageUserHooks();

// Base of every layer with storage: resolves where the layer lives from its
// path (a data file, a definition file or an inline definition) and its SQL
// parameters, reads it on Open and writes it on SaveData.
class TGIS_LayerVectorStored : public TGIS_LayerVector {
public:
    TGIS_LayerVectorStored();
    ~TGIS_LayerVectorStored() override;

    // Definition keys set directly ("LAYER", "DIALECT", "Sqlite", "ENGINEOPTIONS", ...;
    // names compare without case). A key set here wins over the same key of
    // the definition given as the path: callers give the full database path
    // here and a relative one in the definition.
    QString SQLParameter(const QString& key) const;
    void SetSQLParameter(const QString& key, const QString& value);
    QMap<QString, QString> SQLParameters() const;

    // The layers that the file this layer points at holds.
    QList<TGIS_AvailableLayer> GetAvailableLayers();

    // What the last Open, Build or save met (warnings included). The issues
    // marked TellUser are shown once, joined, when the layer is read.
    const TGIS_IssueList& Issues() const { return m_issues; }
    // The last read found files that disagree (TGIS_Issue::GuardsSave): until
    // a save over them was confirmed, SaveData asks before writing over them
    // (a save to another file does not ask).
    bool SaveNeedsConfirmation() const { return !m_saveGuard.isEmpty(); }

    // Whether a save can write the layer's files: empty when it can, else a
    // Japanese reason naming the layer and the file or folder (a format the
    // program cannot write, a read-only file, a folder without the right to
    // write). Asked when editing starts; SaveData refuses with the same text.
    QString WhyNotWritable() const;
    // The files changed on disk since the layer read them or last saved them
    // (empty when none). Not asked of a store of several layers whose rows the
    // layer holds digests of: any save of another layer changes that file, and
    // its storage checks this layer's rows at the save instead.
    QStringList ChangedOnDisk() const;

    // Where the layer lives; nullopt with *error when the path does not say.
    virtual std::optional<TGIS_StorageSource> ResolveSource(QString* error) const;
    // The storage that serves this layer's source; null with *error when none can.
    virtual const TGIS_Storage* StorageFor(const TGIS_StorageSource& source, QString* error) const = 0;

    // Empties the layer (fields stay) and writes it as a new empty layer.
    bool Build(const QString& path, const TGIS_Extent& extent, TGIS_ShapeType type,
               TGIS_DimensionType dim) override;
    bool SaveData() override;

protected:
    bool HasStorage() const override { return true; }
    bool ReadAll() override;

private:
    class Sink;
    QMap<QString, QString> m_params; // keys upper-cased
    QMap<QString, QString> m_paramNames; // upper-cased key -> key as given
    TGIS_IssueList m_issues;
    QString m_saveGuard;     // why a save over the files asks first; empty: it does not
    QString m_saveGuardFile; // the data file it is about
    // What the files were at the read or the last save, and the rows' digests.
    std::unique_ptr<TGIS_FileMarks> m_marks;
    std::unique_ptr<TGIS_RowVersions> m_rows;
    // At a read (the row digests start anew) and after a save (they are the storage's).
    void takeMarks(const TGIS_StorageSource& source, const TGIS_Storage& storage, bool reading);
    void rowsWritten();
    bool saveChangedOnDisk(const TGIS_StorageSource& source, const TGIS_Storage& storage, const QStringList& changed);
};
