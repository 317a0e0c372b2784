#pragma once
// TGIS_LayerVector: a vector layer held in memory: fields, shapes in UID order,
// an R-tree built on the first spatial query and kept up to date on edits, the
// style sections and the modified flag (MustSave). Every file kind derives
// from it and overrides the storage hooks (Open/ReadAll, Build, SaveData).
//
// Ownership: the layer owns its shapes (see TGIS_Shape). Pointers to shapes
// stay valid until RevertShapes(), a new read or the layer's destruction;
// deleting a shape only marks it deleted.
//
// Threading: UI thread only. A render job takes Snapshot() on the UI thread and
// reads the snapshot in its worker; later edits of the layer detach.

#include "kernel/GisLayer.h"
#include "kernel/GisShape.h"
#include "kernel/GisShapeBlocks.h"
#include "kernel/GisShapeStore.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class TGIS_Query;
class TGIS_RelatePredicate;
class TGIS_ParamsList;
class TGIS_ParamsSectionVector;
class GisRTree;

struct TGIS_FieldInfo {
    QString Name;
    TGIS_FieldType FieldType = TGIS_FieldType::String;
    int Width = 0;
    int Decimals = 0;
    // Where shapes keep this field's value; stays with the field while it exists.
    int Slot = -1;
    // A column of a joined table (SetJoin): read-only, never written to a file
    // nor carried into another layer.
    bool Joined = false;
};

// A table joined to a layer by key: the rows are copied when the join is made.
// Each shape whose Primary field, as text, equals a key gets that row's values
// in the join's fields; the first row of a key wins, a shape without a row gets
// empty values.
struct TGIS_LayerJoin {
    QString Primary;
    QList<TGIS_FieldInfo> Fields;             // name, type, width, decimals
    QHash<QString, QList<QVariant>> Rows;     // key text -> values in the order of Fields
};

// Names of the virtual fields every shape answers (read-only).
inline constexpr const char* GisFieldUid = "GIS_UID";
inline constexpr const char* GisFieldSelected = "GIS_SELECTED";
inline constexpr const char* GisFieldHidden = "GIS_HIDDEN";
inline constexpr const char* GisFieldLength = "GIS_LENGTH";
inline constexpr const char* GisFieldArea = "GIS_AREA";
bool GisIsVirtualFieldName(const QString& name);

// A value converted to what a field of that type stores: QString for String,
// qint64 for Number without decimals, double for Number with decimals and for
// Float, bool for Boolean, QDateTime for Date. A null or empty-text input gives
// a null value of the field's type (empty text stays "" for String). Numbers in
// text use "."; dates "yyyy-MM-dd", "yyyy/MM/dd", optionally with " hh:mm[:ss]"
// (ISO 8601 too, with fractions and a zone, see GisParseDateText).
QVariant GisConvertFieldValue(const TGIS_FieldInfo& field, const QVariant& value, bool* ok);
// Text of a stored value: numbers with "." and no exponent for ordinary sizes,
// dates "yyyy/MM/dd" (with " hh:mm:ss" when the time is not midnight, and the
// zone, "Z" or "+09:00", of a value read with one), Booleans "True"/"False",
// empty for null.
QString GisFieldValueToText(const QVariant& value);

// One enumeration over a layer: shapes meeting the extent, the query and the
// relation, in UID order, deleted shapes skipped. The set of candidates is
// fixed when the cursor starts: shapes added later are not visited, shapes
// deleted meanwhile are skipped.
class TGIS_ShapeCursor {
public:
    TGIS_ShapeCursor();
    ~TGIS_ShapeCursor();
    TGIS_ShapeCursor(TGIS_ShapeCursor&&) noexcept;
    TGIS_ShapeCursor& operator=(TGIS_ShapeCursor&&) noexcept;

    // False when the query or relation pattern could not be used; Error() says why (Japanese).
    bool IsValid() const { return m_error.isEmpty(); }
    QString Error() const { return m_error; }
    TGIS_Shape* Next();

private:
    friend class TGIS_LayerVector;
    TGIS_LayerVector* m_layer = nullptr;
    std::vector<quint32> m_candidates; // positions, when an index search gave them
    bool m_fullScan = false;
    size_t m_pos = 0;
    size_t m_end = 0;
    TGIS_Extent m_extent = GisWholeWorld();
    bool m_testExtent = false;
    std::shared_ptr<const TGIS_Query> m_query;
    std::unique_ptr<TGIS_RelatePredicate> m_relate;
    QString m_error;
};

// Range over a cursor: for (TGIS_Shape* shp : layer.Loop(extent, query)) ...
class TGIS_LayerLoop {
public:
    explicit TGIS_LayerLoop(TGIS_ShapeCursor cursor) : m_cursor(std::move(cursor)) {}
    bool IsValid() const { return m_cursor.IsValid(); }
    QString Error() const { return m_cursor.Error(); }

    class iterator {
    public:
        iterator() = default;
        explicit iterator(TGIS_ShapeCursor* c) : m_cursor(c), m_shape(c ? c->Next() : nullptr) {}
        TGIS_Shape* operator*() const { return m_shape; }
        iterator& operator++()
        {
            m_shape = m_cursor->Next();
            return *this;
        }
        bool operator==(const iterator& o) const { return m_shape == o.m_shape; }
        bool operator!=(const iterator& o) const { return m_shape != o.m_shape; }

    private:
        TGIS_ShapeCursor* m_cursor = nullptr;
        TGIS_Shape* m_shape = nullptr;
    };
    iterator begin() { return iterator(&m_cursor); }
    iterator end() { return iterator(); }

private:
    TGIS_ShapeCursor m_cursor;
};

// What a render job reads: copies of the shapes (sharing their data), the
// fields and the style, frozen at the moment the snapshot was taken. The
// shape copies sit in blocks that the layer shares between its snapshots and
// makes anew only where a shape changed (see GisShapeBlocks).
struct TGIS_LayerVectorSnapshot {
    QList<TGIS_FieldInfo> Fields;
    std::shared_ptr<const TGIS_ParamsList> Params;
    GisShapeBlocks Shapes;
    TGIS_Extent Extent = GisNoWorld();
    quint64 Generation = 0;
    int Transparency = 100;
    // Index into Fields by name (case-insensitive), -1 when absent.
    int FindField(const QString& name) const;
};

// Writes an in-memory layer to its path (the storage layer registers one).
using TGIS_LayerWriter = std::function<bool(TGIS_LayerVector& layer, const QString& path, QString* error)>;

class TGIS_LayerVector : public TGIS_Layer {
public:
    TGIS_LayerVector();
    ~TGIS_LayerVector() override;

    QString ClassName() const override { return QStringLiteral("TGIS_LayerVector"); }
    bool IsVector() const override { return true; }
    bool Is3D() const override;

    TGIS_ShapeType DefaultShapeType() const { return m_defaultType; }
    void SetDefaultShapeType(TGIS_ShapeType t) { m_defaultType = t; }
    TGIS_DimensionType DefaultDimension() const { return m_defaultDim; }
    void SetDefaultDimension(TGIS_DimensionType d) { m_defaultDim = d; }

    // Modified since it was read or last saved.
    bool MustSave() const { return m_mustSave; }
    void SetMustSave(bool on) { m_mustSave = on; }
    bool IsReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool on) { m_readOnly = on; }
    // Kept for callers that set them; the index is always held in memory.
    bool UseRTree() const { return m_useRTree; }
    void SetUseRTree(bool on) { m_useRTree = on; }
    bool InMemoryRTree() const { return m_inMemoryRTree; }
    void SetInMemoryRTree(bool on) { m_inMemoryRTree = on; }

    // Update lock (nesting): change notices are held back until the last Unlock.
    void Lock();
    void Unlock();
    bool IsLocked() const { return m_lock > 0; }

    // --- fields
    int FieldCount() const { return int(m_fields.size()); }
    const TGIS_FieldInfo& FieldInfo(int index) const { return m_fields[index]; }
    const QList<TGIS_FieldInfo>& Fields() const { return m_fields; }
    QStringList FieldNames() const;
    // Index of the field (case-insensitive), -1 when absent.
    int FindField(const QString& name) const;
    // Adds a field; -1 when the name is empty, virtual or already used, or the layer is read-only.
    int AddField(const QString& name, TGIS_FieldType type, int width = 0, int decimals = 0);
    bool DeleteField(const QString& name);
    // Adds every field of the source that this layer lacks (by name, case-insensitive).
    void ImportStructure(const TGIS_LayerVector& source);
    void MergeStructure(const TGIS_LayerVector& source) { ImportStructure(source); }
    // The name itself when free, else the name with "_1", "_2", ... appended.
    QString GetUniqueFieldName(const QString& name) const;

    // --- shapes
    // A new empty shape with the next UID (type Unknown takes DefaultShapeType,
    // dimension Unknown takes DefaultDimension); null on a read-only layer.
    TGIS_Shape* CreateShape(TGIS_ShapeType type = TGIS_ShapeType::Unknown,
                            TGIS_DimensionType dim = TGIS_DimensionType::Unknown);
    // Stores a copy with the next UID: geometry, own parameters and, when asked,
    // the values of the fields both layers have. Null on a read-only layer or
    // for a deleted source.
    TGIS_Shape* AddShape(const TGIS_Shape& source, bool copyAttributes = true);
    // Null for an unknown or deleted UID.
    TGIS_Shape* GetShape(TGIS_Uid uid) const;
    TGIS_Uid GetLastUid() const { return m_lastUid; }
    bool DeleteShape(TGIS_Uid uid);
    // Shapes held, deleted ones included.
    qsizetype ShapeCount() const { return qsizetype(m_shapes.size()); }
    // By position (0 .. ShapeCount()-1), deleted ones included; for storage writers.
    TGIS_Shape* ShapeAt(qsizetype position) { return &m_shapes[size_t(position)]; }
    const TGIS_Shape* ShapeAt(qsizetype position) const { return &m_shapes[size_t(position)]; }

    // --- enumeration (extent: shapes whose extent meets it, edges included;
    // query: SQL-where text, empty for all; relation: a DE-9IM pattern that the
    // candidate's relation to the given shape must match, "" for none)
    TGIS_ShapeCursor Cursor(const TGIS_Extent& extent = GisWholeWorld(), const QString& query = QString(),
                            const TGIS_Shape* shape = nullptr, const QString& de9im = QString()) const;
    TGIS_LayerLoop Loop(const TGIS_Extent& extent = GisWholeWorld(), const QString& query = QString(),
                        const TGIS_Shape* shape = nullptr, const QString& de9im = QString()) const;
    // The layer's own enumeration (one at a time). A bad query or pattern gives
    // null and LastQueryError().
    TGIS_Shape* FindFirst(const TGIS_Extent& extent = GisWholeWorld(), const QString& query = QString(),
                          const TGIS_Shape* shape = nullptr, const QString& de9im = QString());
    TGIS_Shape* FindNext();
    QString LastQueryError() const { return m_lastQueryError; }

    // The shape nearest to the point within the tolerance (deleted shapes
    // skipped; with visibleOnly also hidden ones); on a tie the one drawn last
    // (the higher UID). Null when none is that close.
    TGIS_Shape* Locate(const TGIS_Point& point, double tolerance, bool visibleOnly = false) const;
    void DeselectAll();

    // --- table join
    // Adds the join's fields that the layer lacks (by name) as joined fields and
    // fills them; a previous join goes first. The join is made again whenever the
    // layer reads its source anew. Neither the layer's modified flag nor its file
    // changes. False (nothing joined) when the layer has no field Primary.
    bool SetJoin(std::shared_ptr<const TGIS_LayerJoin> join);
    void ClearJoin();
    const TGIS_LayerJoin* Join() const { return m_join.get(); }

    TGIS_Extent Extent() const override;
    void RecalcExtent() override;
    // A frozen view for a render job (see TGIS_LayerVectorSnapshot).
    std::shared_ptr<const TGIS_LayerVectorSnapshot> Snapshot(const TGIS_Extent& extent = GisWholeWorld()) const;
    // The same for one drawing, without copies: its shapes are the layer's own
    // records, lent (see GisShapeBlock::Lend) until the layer is about to change
    // one, when the blocks still held get copies first. Read its shapes on other
    // threads by iterating only, one at a time; they still name this layer as
    // theirs, so a reader must not reach the layer through them (Layer(),
    // GetField with a stored field's name).
    std::shared_ptr<const TGIS_LayerVectorSnapshot> DrawSnapshot(const TGIS_Extent& extent = GisWholeWorld()) const;

    // --- style
    TGIS_ParamsList& ParamsList() { return *m_params; }
    const TGIS_ParamsList& ParamsList() const { return *m_params; }
    // The current section of the parameter list.
    TGIS_ParamsSectionVector& Params();
    const TGIS_ParamsSectionVector& Params() const;

    // --- copying between layers (shapeType Unknown: any type; truncate: clip
    // shapes that cross the extent to it). Fields missing in the target are added.
    bool ExportLayer(TGIS_LayerVector& target, const TGIS_Extent& extent = GisWholeWorld(),
                     TGIS_ShapeType shapeType = TGIS_ShapeType::Unknown, const QString& query = QString(),
                     bool truncate = false) const;
    // Replaces this layer's shapes by those of the source, then saves when the
    // layer has storage. False with LastError() on a bad query or a failed save.
    virtual bool ImportLayer(const TGIS_LayerVector& source, const TGIS_Extent& extent = GisWholeWorld(),
                             TGIS_ShapeType shapeType = TGIS_ShapeType::Unknown, const QString& query = QString(),
                             bool truncate = false);
    // Appends the source's shapes; with mergeStructure the source's missing
    // fields are added first (otherwise only the common fields are copied).
    bool MergeLayer(const TGIS_LayerVector& source, const TGIS_Extent& extent = GisWholeWorld(),
                    TGIS_ShapeType shapeType = TGIS_ShapeType::Unknown, const QString& query = QString(),
                    bool truncate = false, bool mergeStructure = true);

    // --- storage
    // Makes a new empty layer at the path (an in-memory layer only remembers
    // the path, type, dimension and extent). Storage layers create the file.
    virtual bool Build(const QString& path, const TGIS_Extent& extent, TGIS_ShapeType type,
                       TGIS_DimensionType dim);
    // Saves when the layer can be saved: false (and MustSave as it was) when it
    // is read-only or SaveData fails; MustSave cleared on success.
    bool SaveAll();
    // Writes everything to the path. The in-memory layer hands itself to the
    // registered writer (SetDefaultWriter); storage layers override it and write
    // to a temporary file renamed into place, so a failure keeps the old file.
    virtual bool SaveData();
    // Drops edits: every shape is dropped and, for a layer with storage, read again.
    void RevertShapes();
    void RevertAll() { RevertShapes(); }
    bool Open() override;

    static void SetDefaultWriter(TGIS_LayerWriter writer);

    // Used by TGIS_Shape to keep the index and flags current.
    // Before a shape of the layer changes: lent snapshot blocks that hold it get copies.
    void shapeWillChange(const TGIS_Shape& shape)
    {
        if (!m_lentBlocks.empty() || !m_snapBlocks.empty())
            positionWillChange(shape);
    }
    void shapeGeometryChanged(TGIS_Shape& shape);
    void shapeDataChanged(TGIS_Shape& shape);
    void shapeInvalidated(const TGIS_Shape& shape);
    // The parsed, field-bound query for a text (cached); null with error set when it cannot be used.
    std::shared_ptr<const TGIS_Query> PreparedQuery(const QString& text, QString* error) const;

protected:
    // Storage hook: read every field and shape of the path into memory with
    // addStoredField/addStoredShape. The in-memory layer has nothing to read.
    virtual bool ReadAll();
    // Storage hook: whether the layer has storage of its own to read again.
    virtual bool HasStorage() const { return false; }

    // For storage readers: a field or shape as stored. UIDs must increase; a UID
    // not above the last one is replaced by the next free one. These do not set MustSave.
    int addStoredField(const QString& name, TGIS_FieldType type, int width, int decimals);
    bool applyJoin();
    void dropJoinedFields();
    TGIS_Shape* addStoredShape(TGIS_Uid uid, TGIS_ShapeType type, TGIS_DimensionType dim);
    // Bulk append for readers of many records: a point shape (point null: one
    // without its point) and values as read, without what an edit of a shape
    // costs (checks, notices, the list of shapes changed since the extent and
    // the index saw them): the point goes into the layer's extent at once.
    // Outside a read, or once the shapes have an index or drawings, the same
    // through addStoredShape and the shape's own edits.
    TGIS_Shape* addStoredPoint(TGIS_Uid uid, TGIS_ShapeType type, TGIS_DimensionType dim, const TGIS_Point3D* point);
    void setStoredValue(TGIS_Shape& shape, int slot, const QVariant& v);
    void setStoredInteger(TGIS_Shape& shape, int slot, qint64 v);
    void setStoredReal(TGIS_Shape& shape, int slot, double v);
    // That about count more stored shapes come: their room is made ahead
    // (given back after the read where fewer came).
    void expectStoredShapes(std::size_t count);
    // Drops every shape (fields stay); resets the last UID and the index.
    void clearShapes();
    void clearFields();

private:
    friend class TGIS_ShapeCursor;
    friend class TGIS_Shape;
    TGIS_Shape* appendShape(TGIS_Uid uid, TGIS_ShapeType type, TGIS_DimensionType dim);
    // A read is going on and nothing has been made of the shapes (index, drawings): they can be filled as they come.
    bool takesLoadedShapes() const { return m_loading && !m_index && m_snapBlocks.empty() && m_lentBlocks.empty(); }
    qsizetype positionOf(TGIS_Uid uid) const;
    qsizetype positionOf(const TGIS_Shape& shape) const;
    void ensureIndex() const;
    void flushDirty() const;
    // Snapshot blocks: the block of a changed shape is made anew at the next snapshot.
    void markSnapshotStale(const TGIS_Shape& shape);
    void markSnapshotStale(qsizetype position);
    void refreshSnapshotBlocks() const;
    void refreshLentBlocks() const;
    std::shared_ptr<const TGIS_LayerVectorSnapshot> snapshot(const TGIS_Extent& extent, bool lent) const;
    // The copies of positions [first, first + count) a snapshot reads (without the layer).
    std::unique_ptr<GisShapeBlock> copyBlock(size_t first, size_t count) const;
    // The shape's position when a snapshot block holds it, else -1.
    qsizetype madePositionOf(const TGIS_Shape& shape) const;
    void positionWillChange(const TGIS_Shape& shape);
    void positionWillChange(qsizetype position);
    void dropLentBlock(size_t block) const;
    // Every lent block still held by a snapshot gets its copies (the records are about to go).
    void detachLentBlocks();
    void candidates(const TGIS_Extent& extent, std::vector<quint32>& out) const;
    void markModified(const TGIS_Extent& area);
    bool copyShapesFrom(const TGIS_LayerVector& source, const TGIS_Extent& extent, TGIS_ShapeType shapeType,
                        const QString& query, bool truncate, QString* error);

    // The context its shapes share: plain, or with the one parameter set
    // last given to a shape (see GisShapeContext).
    QExplicitlySharedDataPointer<GisShapeContext> shapeContext(
        const QExplicitlySharedDataPointer<TGIS_ParamsSectionVector>& params);

    GisShapeStore m_shapes;
    QExplicitlySharedDataPointer<GisShapeContext> m_plainContext;
    QExplicitlySharedDataPointer<GisShapeContext> m_paramsContext;
    QList<TGIS_FieldInfo> m_fields;
    int m_nextSlot = 0;
    TGIS_Uid m_lastUid = 0;
    mutable std::unique_ptr<GisRTree> m_index;
    mutable std::vector<TGIS_Shape*> m_dirty; // geometry changed since the index and extent saw it
    // Set when most of the layer changed (a bulk load): every shape flagged
    // dirty counts, found by a walk over the shapes, and m_dirty stays empty.
    mutable bool m_allDirty = false;
    // Shape copies shared with snapshots, by block; a null entry is made at the next snapshot.
    mutable std::vector<std::shared_ptr<const GisShapeBlock>> m_snapBlocks;
    // Blocks lending the records to drawings, by block; null where one is made at the next drawing.
    mutable std::vector<std::shared_ptr<const GisShapeBlock>> m_lentBlocks;
    std::unique_ptr<TGIS_ParamsList> m_params;
    std::shared_ptr<const TGIS_LayerJoin> m_join;
    std::unique_ptr<TGIS_ShapeCursor> m_find;
    struct QueryCache;
    std::unique_ptr<QueryCache> m_queryCache;
    QString m_lastQueryError;
    TGIS_Extent m_pendingArea = GisNoWorld();
    TGIS_ShapeType m_defaultType = TGIS_ShapeType::Point;
    TGIS_DimensionType m_defaultDim = TGIS_DimensionType::XY;
    int m_lock = 0;
    bool m_pendingNotice = false;
    bool m_mustSave = false;
    bool m_readOnly = false;
    bool m_loading = false;
    bool m_useRTree = true;
    bool m_inMemoryRTree = true;
};
