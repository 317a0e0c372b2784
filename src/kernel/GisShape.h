#pragma once
// TGIS_Shape: one feature of a vector layer: a type, a UID, parts of points,
// attribute values and optional own style parameters.
//
// Ownership and lifetime: shapes made by TGIS_LayerVector (CreateShape,
// AddShape, storage readers) are owned by that layer and live until the layer
// drops its shapes (RevertShapes, reading anew, destruction); callers hold
// plain pointers and must not delete them. A shape made with the constructor
// or CreateCopy() is a free shape owned by its holder; a copy of a layer shape
// keeps a non-owning pointer to the layer for its field names and must not
// outlive it.
//
// Sharing: geometry, attribute values and own parameters are shared
// copy-on-write between a shape and its copies. Copying a shape is cheap, and
// a copy taken on the UI thread (a render snapshot) stays unchanged while the
// original is edited: the edit detaches. A single shape is not thread-safe;
// read a copy from another thread, never the layer's own shape.
//
// Polygon parts are stored as given: readers of files store closed rings
// (last point equal to the first); a part built point by point stays as built.
// Every computation here treats a polygon part as closed either way.

#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisTypes.h"

#include <QExplicitlySharedDataPointer>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <span>

class TGIS_LayerVector;
class TGIS_ParamsSectionVector;
class GisGeometryData;
class GisAttributeData;

// What a shape has in common with other shapes: its layer and its own style
// parameters. A layer hands the same context to all its shapes that have no
// parameters of their own, and to all that share one parameter set (a reader
// giving every shape one style), so a shape keeps one pointer for both.
struct GisShapeContext : QSharedData {
    TGIS_LayerVector* Layer = nullptr;
    QExplicitlySharedDataPointer<TGIS_ParamsSectionVector> Params;
    static QExplicitlySharedDataPointer<GisShapeContext> Make(
        TGIS_LayerVector* layer, QExplicitlySharedDataPointer<TGIS_ParamsSectionVector> params);
    GisShapeContext() = default;
    GisShapeContext(const GisShapeContext&) = delete;
    GisShapeContext& operator=(const GisShapeContext&) = delete;
    ~GisShapeContext();
};

// Arc stroking never makes more segments than this, whatever the caller asks.
constexpr int GisMaxArcSegments = 4096;
// Segments per full turn when the caller asks for none (0 or less).
constexpr int GisDefaultArcSegmentsPerTurn = 90;

// Read-only view of one part's coordinates, valid until the shape changes.
struct TGIS_PartView {
    const double* Data = nullptr; // interleaved: X, Y[, Z][, M] per point
    int Stride = 2;               // doubles per point
    int ZOffset = -1;             // index of Z inside a point, -1 when none
    int MOffset = -1;             // index of M inside a point, -1 when none
    int Count = 0;                // points

    double x(int i) const { return Data[i * Stride]; }
    double y(int i) const { return Data[i * Stride + 1]; }
    double z(int i) const { return ZOffset < 0 ? 0.0 : Data[i * Stride + ZOffset]; }
    double m(int i) const { return MOffset < 0 ? 0.0 : Data[i * Stride + MOffset]; }
};

class TGIS_Shape {
public:
    // A free shape of a type and dimension (not in a layer).
    explicit TGIS_Shape(TGIS_ShapeType type = TGIS_ShapeType::Point,
                        TGIS_DimensionType dim = TGIS_DimensionType::XY);
    TGIS_Shape(const TGIS_Shape& other);
    TGIS_Shape& operator=(const TGIS_Shape& other);
    TGIS_Shape(TGIS_Shape&& other) noexcept;
    TGIS_Shape& operator=(TGIS_Shape&& other) noexcept;
    ~TGIS_Shape();

    // --- identity
    TGIS_ShapeType ShapeType() const { return TGIS_ShapeType(m_type); }
    TGIS_DimensionType Dimension() const { return TGIS_DimensionType(m_dim); }
    TGIS_Uid Uid() const { return m_uid; }
    // The owning layer, or for a copy the layer it was copied from; null for a free shape.
    TGIS_LayerVector* Layer() const { return m_ctx ? m_ctx->Layer : nullptr; }
    bool IsDeleted() const { return ShapeType() == TGIS_ShapeType::Deleted; }
    // True for a shape stored in its layer (not a copy or a free shape).
    bool IsOwnedByLayer() const { return (m_flags & FlagOwned) != 0; }

    // A free copy sharing geometry, values and parameters copy-on-write.
    std::unique_ptr<TGIS_Shape> CreateCopy() const;
    // Shapes are always held in memory and editable; kept for callers that ask.
    TGIS_Shape* MakeEditable() { return this; }
    // A free copy with its points converted from the layer's system into the
    // given one (a plain copy when either is unknown); null when a point cannot be converted.
    std::unique_ptr<TGIS_Shape> CreateCopyCS(const TGIS_CSCoordinateSystemPtr& cs) const;
    // The outline as a line shape: each part once around, closed.
    std::unique_ptr<TGIS_Shape> AsArc() const;
    // True when the shapes have any point in common (touching counts).
    bool Intersect(const TGIS_Shape& other) const;

    // --- geometry
    int GetNumParts() const;
    int GetPartSize(int part) const;
    int GetNumPoints() const;
    // Out-of-range indexes give (0, 0).
    TGIS_Point GetPoint(int part, int index) const;
    TGIS_Point3D GetPoint3D(int part, int index) const;
    TGIS_PartView GetPartView(int part) const;

    // Starts a new, empty part; the points added next go into it.
    void AddPart();
    // Appends to the last part (a first part is started when there is none).
    // Z and M are kept only when the dimension has them.
    void AddPoint(const TGIS_Point& p);
    void AddPoint3D(const TGIS_Point3D& p);
    void AddPointsXY(std::span<const double> xy);
    void SetPoint3D(int part, int index, const TGIS_Point3D& p);
    void InsertPoint3D(int part, int index, const TGIS_Point3D& p);
    void DeletePoint(int part, int index);
    // Replaces this shape's geometry by a copy of the other's (type and dimension stay).
    void CopyGeometry(const TGIS_Shape& other);
    // Drops every part.
    void Reset();
    // Appends an elliptic arc to the last part: centre (Z taken for every point),
    // radii, start and stop angle and rotation in radians. segments < 1 takes
    // GisDefaultArcSegmentsPerTurn per turn; any count is capped at GisMaxArcSegments.
    void StrokeArc(const TGIS_Point3D& center, double radiusX, double radiusY, double start, double stop,
                   double rotation, int segments);

    void Move(double dx, double dy, double dz = 0.0);
    // Rotates about a point, counter-clockwise by an angle in radians.
    void Rotate(const TGIS_Point& center, double angle);

    // Whole-shape measures in layer units, planar.
    TGIS_Extent Extent() const;
    double Length() const; // lines: length; polygons: perimeter; points: 0
    double Area() const;   // polygons: outer rings minus holes (even-odd); others: 0
    TGIS_Point Centroid() const;
    // A point guaranteed on the shape (inside a polygon, on a line, a vertex of points).
    TGIS_Point PointOnShape() const;
    // Point in polygon by the even-odd rule over all parts; the boundary counts as inside.
    bool Contains(const TGIS_Point& p) const;
    // Shortest planar distance from a point to the shape (0 inside a polygon).
    double DistanceTo(const TGIS_Point& p) const;

    // In metres: planar in a projected system (times its unit), geodesic on the
    // ellipsoid when the layer's system is geographic. Without a layer system the planar value.
    double LengthCS() const;
    double AreaCS() const;

    // --- attributes (by field name, case-insensitive; GIS_UID, GIS_SELECTED,
    // GIS_HIDDEN, GIS_LENGTH and GIS_AREA are read-only virtual fields)
    QVariant GetField(const QString& name) const;
    QString GetFieldAsText(const QString& name) const;
    // Converts to the field's type; false (nothing changed) for an unknown or
    // read-only field, a value that does not convert, or a read-only layer.
    bool SetField(const QString& name, const QVariant& value);
    bool SetFieldAsText(const QString& name, const QString& text);
    // Values by storage slot (TGIS_FieldInfo::Slot); a null variant past the stored ones.
    QVariant GetFieldBySlot(int slot) const;
    bool SetFieldBySlot(int slot, const QVariant& converted);
    // Values for several slots at once (slots below 0 are passed over): as
    // SetFieldBySlot for each, with one check and one notice of the change.
    bool SetFieldsBySlot(std::span<const int> places, std::span<const QVariant> converted);
    // The stored value, or nothing past the stored ones (a null value is stored).
    std::optional<QVariant> PeekFieldBySlot(int slot) const;
    // Copies the values of the fields of the same name (case-insensitive) that both layers have.
    void CopyFields(const TGIS_Shape& source);

    // --- state
    bool IsSelected() const { return (m_flags & FlagSelected) != 0; }
    void SetSelected(bool on);
    bool IsHidden() const { return (m_flags & FlagHidden) != 0; }
    void SetHidden(bool on);
    bool IsModified() const { return (m_flags & FlagModified) != 0; }
    // For storages that write back only what changed: the shape is as stored.
    void ClearModified();

    // Own style parameters: Params() makes them on first use, as a copy of the
    // layer's current section; HasParams() tells whether the shape has its own.
    bool HasParams() const;
    TGIS_ParamsSectionVector& Params();
    const TGIS_ParamsSectionVector* ParamsOrNull() const;

    // Batch edits: while locked, the layer's index and extent are updated once, at the last Unlock.
    void Lock();
    void Unlock();
    bool IsLocked() const { return m_lock > 0; }

    // Marks the shape deleted in its layer (see TGIS_LayerVector::DeleteShape).
    void Delete();
    // Asks the layer's viewers to repaint the shape's area.
    void Invalidate();

private:
    friend class TGIS_LayerVector;
    enum : quint8 {
        FlagOwned = 1,
        FlagSelected = 2,
        FlagHidden = 4,
        FlagModified = 8,
        FlagInline = 16,     // the single point is held in m_inline, no geometry data
        FlagGeomDirty = 32,  // in the layer's list of shapes whose geometry changed
        FlagInlinePoint = 64, // m_inline holds a point (else the inline part is empty)
    };

    bool canEdit() const;
    // Before any change of a layer's shape: tells the layer, whose drawings may be reading it.
    void willChange();
    // For the layer: share another shape's geometry (or own parameters, or values) without copying.
    void shareGeometry(const TGIS_Shape& from);
    void shareParams(const TGIS_Shape& from);
    void shareAttributes(const TGIS_Shape& from);
    // For the layer: a deleted shape keeps only its UID.
    void dropData();
    // Gives back the unused room that point-by-point building leaves in the point array.
    void trimStorage();
    // Values: shared with (or the one value copied from) another shape; let go of.
    void takeValuesOf(const TGIS_Shape& other);
    void dropValues();
    void geometryChanged();
    void attributesChanged();
    void detachGeometry(int extraPoints);
    void promoteInline();
    // The geometry block, null for an inline shape or one without geometry.
    GisGeometryData* geom() const { return (m_flags & FlagInline) ? nullptr : m_geomData; }
    // Takes over one reference to the block (or none): the shape is no longer inline.
    void adoptGeometry(GisGeometryData* g);
    // The other shape's geometry, shared (or its inline point copied).
    void takeGeometryOf(const TGIS_Shape& other);
    void setContext(TGIS_LayerVector* layer, const QExplicitlySharedDataPointer<TGIS_ParamsSectionVector>& params);
    // For a render copy: no layer (parameters kept; last is a context to share between copies).
    void forgetLayer(QExplicitlySharedDataPointer<GisShapeContext>& last);
    // For a layer filling itself from its file (TGIS_LayerVector::addStoredPoint
    // and setStored...): the single point of a new point shape and values as
    // read, with none of an edit's checks and notices. The value cell lands
    // where SetFieldBySlot puts it (storeCell).
    void loadPoint(const TGIS_Point3D& p);
    void loadValue(int slot, const QVariant& v);
    void loadInteger(int slot, qint64 v);
    void loadReal(int slot, double v);
    void storeCell(quint32 slot, quint64 c);

    QExplicitlySharedDataPointer<GisShapeContext> m_ctx;
    TGIS_Uid m_uid = 0;
    // FlagInline tells which is in use: the single point of an inline shape,
    // else the shared geometry block (one reference held; null when none).
    union {
        double m_inline[3] = {0.0, 0.0, 0.0};
        GisGeometryData* m_geomData;
    };
    // m_oneValue tells which is in use: the value of slot 0 when it is the
    // only one the shape holds (a cell, see GisShape.cpp: most layers of many
    // points have one field), else the shared value block (one reference
    // held; null when none).
    union {
        GisAttributeData* m_attrData = nullptr;
        quint64 m_cell;
    };
    quint8 m_type = quint8(TGIS_ShapeType::Point);
    quint8 m_dim = quint8(TGIS_DimensionType::XY);
    quint8 m_flags = 0;
    quint8 m_lock = 0;
    quint8 m_oneValue = 0;
};
