#pragma once
// The part of brevantLib that works on a map alone, without a viewer or the
// options window: vector layers by class and name, the user's layers, the
// system and scratch layers of a map, colours and hatches, and the shape
// builders, vertex lists and geometry helpers on layers. The tools' logic and
// the readers use this part; brevantLib.h adds the viewer's and includes it.
//
// Results are indexes into the map's layer list (0-based), -1 for none.
// Lookups never fail loudly: they give -1, null or an empty text. UI thread
// only.
//
// System layers: in-memory vector layers named by the nine SYSTEM_GENERAL_*
// fields of brevant_setting. Their names are matched exactly (case counts)
// everywhere, also when a tool makes sure one exists, so a user layer named
// like a system layer in other letter case is never drawn into or emptied.
// Tools keep the layer the Ensure routine hands back.

#include "kernel/GisTypes.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class TGIS_Layer;
class TGIS_LayerVector;
class TGIS_Map;
class TGIS_ParamsSectionVector;
class TGIS_Shape;

// ---- Layer lookup -----------------------------------------------------------------

// Which vector layers a lookup or a layer list takes. Edit: the editable vector
// layers, the fifteen kernel classes whose shapes a tool may change. Read: the
// vector layers a tool may take when it only reads them, the editable ones and
// the read-only ones (CityJSON, LandXML, PLY and other meshes, Voronoi and TIN
// surfaces). Point clouds and images are neither.
enum class TVectorLayerUse { Edit, Read };
// Class names, exact comparison.
bool IsEditableVectorLayerClassName(const QString& className);
bool IsVectorLayerClassName(const QString& className, TVectorLayerUse use);
// The layer as a vector layer of that use; null for any other layer.
TGIS_LayerVector* VectorLayerFor(TGIS_Layer* layer, TVectorLayerUse use);
// The first layer of a vector class whose name equals the text ignoring case; the
// layer through `layer`, which is left alone when there is none.
int FindVectorLayer(TGIS_LayerVector*& layer, const TGIS_Map& map, const QString& name,
                    TVectorLayerUse use = TVectorLayerUse::Edit);
// 0 when the layer at the index is of a vector class and not a system layer, else -1.
int CheckUserVectorLayer(const TGIS_Map& map, int index);
// The first field whose name equals the text ignoring case, with its type; -1 when none.
int FindFieldIndex(TGIS_FieldType& type, const TGIS_LayerVector& layer, const QString& fieldName);
// The type of the shape with the last UID; the layer's default type for an empty layer.
TGIS_ShapeType GetLayerShapeType(const TGIS_LayerVector& layer);
// Deleted 1, Point 2, MultiPoint 3, Arc 4, Polygon 5, Complex 6, MultiPatch 7, else 0.
int ShapeTypeCode(TGIS_ShapeType type);
// The layer's file has no write permission. A layer without a path, and a path that
// names no file yet (a layer read from an exchange file is saved there later), are
// not read-only.
// Editing asks IsLayerFileReadOnly when it starts: it also knows the files of
// a stored layer (LayerNotWritableReason).
bool IsLayerFileReadOnly(const TGIS_LayerVector& layer);
bool IsLayerReadOnly(const TGIS_Layer& layer);
// Why a save could not write the files of a stored layer that exist (a
// read-only file, a folder without the right to write), naming the layer;
// empty when it could, and for layers without files of their own.
QString LayerNotWritableReason(const TGIS_LayerVector& layer);
// "name@caption", or the name alone when the two are equal; empty without a layer.
QString GetShapeLayerDisplayName(const TGIS_Shape& shape);

// ---- Counts -------------------------------------------------------------------------

// The layers that are no system layers / of them those of a vector class.
int CountUserLayers(const TGIS_Map& map);
int CountUserVectorLayers(const TGIS_Map& map);
int FirstUserVectorLayer(const TGIS_Map& map);
// Appends the names of every layer of a vector class, system layers included, in
// map order; returns the list's count.
int ListVectorLayerNames(QStringList& list, const TGIS_Map& map, TVectorLayerUse use = TVectorLayerUse::Edit);
// Appends the display names of the user layers of a vector class: "caption(name)"
// with captionFirst, else "name@caption"; the bare name when caption and name are
// equal. Returns the list's count.
int ListLayerDisplayNames(QStringList& list, bool captionFirst, const TGIS_Map& map,
                          TVectorLayerUse use = TVectorLayerUse::Edit);
// The prefix followed by the largest number found after `startPosition` (1-based)
// in the field's values plus 1. With a prefix, only values starting with it count.
void GetNextNumberedValue(const TGIS_LayerVector& layer, const QString& fieldName, const QString& prefix,
                          QString& result, int startPosition);

// ---- System and scratch layers ------------------------------------------------------

// One of the nine system-layer names (exact, case-sensitive).
bool IsSystemLayerName(const QString& name);

// The vector layer of exactly that name is handed back (false), or an in-memory
// layer in code page 932 and the map's system is made, given its look and
// added (true). See the header comment on exact names. The viewers that show
// the map repaint when the map tells them.
bool EnsureScratchLayer(TGIS_LayerVector*& layer, TGIS_Map& map, const QString& name,
                        const std::function<void(TGIS_LayerVector&)>& look);
// The same with the looks of the scratch layers: blue; blue, hidden from the
// legend and drawn on top (system); blue areas at 60 % transparency.
bool EnsureTempLayer(TGIS_LayerVector*& layer, TGIS_Map& map, const QString& name);
bool EnsureSystemLayer(TGIS_LayerVector*& layer, TGIS_Map& map, const QString& name);
bool EnsureTransparentTempLayer(TGIS_LayerVector*& layer, TGIS_Map& map, const QString& name);
// Always a new layer, styled by `params` when given.
void CreateTempLayer(TGIS_LayerVector*& layer, TGIS_Map& map, const TGIS_ParamsSectionVector* params,
                     const QString& name);

// ---- Colours, hatches, angles -------------------------------------------------------

// Each channel 1..254; the generator is seeded once per run. At least 55 of
// 255 lighter or darker than the background.
TGIS_Color RandomColor(TGIS_Color background);
// "r:g:b" as an opaque colour; nullopt when a field is not a whole number.
std::optional<TGIS_Color> RGBTextToColor(const QString& text);
// Line, line outline, area, area outline, marker and label colours; -1 for bad text.
int SetLayerColor(TGIS_LayerVector& layer, const QString& colorText);
// With an outline text: fill, outline and pattern. With an empty one: the outline
// colour from the first text and a hollow area. -1 for bad text.
int SetLayerAreaStyle(TGIS_LayerVector& layer, const QString& colorText, const QString& outlineText,
                      TGIS_BrushStyle pattern);
// The eight Japanese hatch names; anything else is Clear.
TGIS_BrushStyle HatchNameToPattern(const QString& name);
// 0..180 -> -angle; above 180 up to 360 -> 360 - angle; anything else -1.
double AngleToRotation(double angle);

// ---- Shape builders, vertex lists and geometry on layers ----------------------------
//
// Builders lock the layer, make one shape with one part of the points in order,
// unlock the shape, repaint it (not the NoRedraw variants, not AddPointShape) and
// unlock the layer. The closing flag 1 appends the first point again after the
// last. They return the new shape (owned by the layer), or null when the layer
// cannot take it (read-only) or there are no points. Point arrays are a pointer
// and a count; only the first `count` points are read.

struct TPointXYZ;

// One vertex of a vertex list: part from 0, vertex number from 1 within its part.
struct TVertexRec {
    int Part = 0;
    int VertexNo = 0;
    double X = 0.0;
    double Y = 0.0;
    double Z = 0.0;
    friend bool operator==(const TVertexRec&, const TVertexRec&) = default;
};
// The list owns its records (values).
using TVertexList = std::vector<TVertexRec>;

// The field (when named) is set to the value as text, and the style parameters
// (when given) become the shape's own before its point is added.
TGIS_Shape* AddPointShape(TGIS_LayerVector& layer, const TGIS_Point& point, const QString& fieldName,
                          const QString& value, const TGIS_ParamsSectionVector* params = nullptr);
TGIS_Shape* AddLineXY(TGIS_LayerVector& layer, const TGIS_Point* points, int count);
TGIS_Shape* AddLineXYZ(TGIS_LayerVector& layer, const TGIS_Point3D* points, int count);
TGIS_Shape* AddLineXYZNoRedraw(TGIS_LayerVector& layer, const TGIS_Point3D* points, int count);
TGIS_Shape* AddPolygonXY(TGIS_LayerVector& layer, const TGIS_Point* points, int count, int closingFlag);
TGIS_Shape* AddPolygonXYZ(TGIS_LayerVector& layer, const TGIS_Point3D* points, int count, int closingFlag);
TGIS_Shape* AddPolygonXYZNoRedraw(TGIS_LayerVector& layer, const TGIS_Point3D* points, int count, int closingFlag);
// Two parts: the outer ring, then the hole; the closing flag closes both.
TGIS_Shape* AddPolygonWithHole(TGIS_LayerVector& layer, const TGIS_Point3D* outer, int outerCount,
                               const TGIS_Point3D* hole, int holeCount, int closingFlag);
// A closed square of half size s around the point, Z 0: 0 with the new shape;
// -1 (nothing added) for a half size of 0; -2 when the layer could not take it.
int AddSquareAroundPoint(TGIS_Shape*& shape, TGIS_LayerVector& layer, double halfSize, const TGIS_Point& point);

// Append one record per vertex and return the list's count: part by part with
// the part index and numbers within the part / every vertex as part 0 numbered
// 1..n / the vertices of part 0 only.
int ShapeToVertexList(TVertexList& list, const TGIS_Shape& shape);
int SinglePartVertexList(TVertexList& list, const TGIS_Shape& shape);
int FirstPartToVertexList(TVertexList& list, const TGIS_Shape& shape);
// Every vertex in point order (Z 0 without Z, M 0); buffer resized to it. Returns the count.
int ShapeToPointArray(std::vector<TGIS_Point3D>& buffer, int& count, const TGIS_Shape& shape);
void VertexListToPoints(std::vector<TGIS_Point>& buffer, const TVertexList& list);
void PointsXYToXYZ(std::vector<TGIS_Point3D>& buffer, const TGIS_Point* points, int count);
void CopyPointsXYZ(std::vector<TPointXYZ>& buffer, const TGIS_Point3D* points, int count);
void FreeRecordList(TVertexList& list);

void SortCorners(double& xMin, double& yMin, double& xMax, double& yMax, const TGIS_Point& a, const TGIS_Point& b);
// (XMin, YMin), (XMin, YMax), (XMax, YMax), (XMax, YMin), (XMin, YMin).
std::array<TGIS_Point, 5> ExtentToRing(const TGIS_Extent& extent);
// Grows from XMin = YMin = +infinity, XMax = YMax = -infinity; no points give
// that inverted (empty) extent.
TGIS_Extent GetPointsExtent(const TGIS_Point* points, int count);
// -1 when the point lies inside the polygon (XY), else 0. Any number of vertices.
int IsPointInPolygonXY(const TGIS_Point& point, const TGIS_Point* polygon, int count);
// Corners moved along the lines from the centre: centre + (corner - centre) * p / 100
// (50 halves the extent, 100 keeps it, 200 doubles it).
TGIS_Extent ScaleExtent(const TGIS_Extent& extent, double percentage);
// Copies into the target the source's shapes inside the polygon (the first
// `count` points) that meet the query (empty: all): a point layer's shapes whole
// when their centroid lies inside, other shapes cut to the polygon (skipped when
// nothing is left), each with the source's field values. The clip polygon is a
// shape of its own; no layer of the viewer is used or emptied. Returns the
// number of shapes added, or -1 with *error for a bad query or a failed overlay.
int ExtractShapesInPolygon(TGIS_LayerVector& target, const TGIS_LayerVector& source, const QString& query,
                           const TGIS_Point* polygon, int count, QString* error = nullptr);

// Five points of the face ("FROMT", "BACK", "TOP", "BOTTOM", "LEFT", "RIGHT"; the
// fifth repeats the first) of the cube of that size around the centre. Another
// key leaves the buffer as it was. count and the result are always 5.
int GetCubeFace(std::array<TGIS_Point3D, 5>& buffer, int& count, const QString& key, double size,
                const TGIS_Point3D& centre);
// The six faces in key order as five-point XYZ polygons (not closed again).
void AddCube(TGIS_LayerVector& layer, const TGIS_Point3D& centre, double size);
// A dimension arrow: the shaft A-B (not repainted) in the shaft layer, and one
// head arc per end (P1, A, P2 and P3, B, P4, each repainted) in the head layer,
// the strokes at the head angle (degrees) either side of the shaft.
void AddArrowShape(TGIS_LayerVector& shaftLayer, TGIS_LayerVector& headLayer, const TGIS_Point& start,
                   const TGIS_Point& end, double headLength, double headAngle);
