#pragma once
// New SQLite layers and new fields: CreateSQLiteLayer makes the file pair
// <folder>/<name>.sqlite (the kernel's native store) and <name>.ttkls (its
// definition, naming the database without folder so the pair can be moved
// together), sets up and styles the layer and writes its style file
// <name>.ttkls.ttkstyle (the caption and the look it reopens with);
// AddFieldByTypeName adds a field by
// the Japanese type names of the add-field window; the name checks of the
// new-layer dialog.
//
// Layer names become file names and table names: CreateSQLiteLayer refuses a
// name that is not one plain file name (separators, "..", a leading dot,
// control characters) and never touches files that already exist. A failed
// creation removes what it made.
//
// Threading: UI thread (shows message boxes).

#include "kernel/GisTypes.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TGIS_LayerSqlSqlite;
class TGIS_LayerVector;
class TGIS_Map;

// The option settings that colour new layers.
struct TNewLayerStyle {
    // radiogrpSetShapeColor: not 0 takes ShapeColorText, 0 a random colour.
    int SetShapeColor = 0;
    // editSetShapeColor: "r:g:b" in decimal.
    QString ShapeColorText;
    // The options' fill pattern of polygons (GetDefaultPolygonPattern).
    TGIS_BrushStyle PolygonPattern = TGIS_BrushStyle::Solid;
};

// The folder for new input layers (GetNewElementFolder); empty when the user
// declined to create it.
using TNewElementFolder = std::function<QString()>;

// Makes, styles and returns the new layer; the caller adds it to the viewer
// and redraws. folder: where the files go (empty: newElementFolder decides);
// extent: the viewer's full extent; wkt: the coordinate system (empty: none);
// type Point, Arc or Polygon; dim XY or XYZ. Null with *message saying why
// when the name is refused, a file of that name exists, the system does not
// read or the kernel cannot build the store; null without a message when the
// user declined the folder. A layer with a *message: made, but its style file
// could not be written (the caller shows it as a warning).
std::unique_ptr<TGIS_LayerSqlSqlite> CreateSQLiteLayer(const QString& folder, const TGIS_Extent& extent,
                                                       const QString& name, const QString& wkt,
                                                       TGIS_DimensionType dim, TGIS_ShapeType type,
                                                       const QString& caption, const TNewLayerStyle& style = {},
                                                       const TNewElementFolder& newElementFolder = {},
                                                       QString* message = nullptr);

// Applies the new-layer style of the shape type to the layer's current section
// (the pattern is that of polygons).
void ApplyNewLayerStyle(TGIS_LayerVector& layer, TGIS_ShapeType type, TGIS_Color color,
                        TGIS_BrushStyle pattern = TGIS_BrushStyle::Solid);
// The colour of a new layer: the options' colour (opaque) when chosen and
// readable, else a random opaque colour with each component 1 to 254.
TGIS_Color NewLayerColor(const TNewLayerStyle& style);

// The type names of the add-field window, in its order.
QStringList FieldTypeNames();

enum class TAddFieldResult { Added, Exists, UnknownType, Refused };
// Adds the field of that type name ("整数", "浮動小数点", "文字列", "オン／オフ",
// "日付") with its width and decimals; sizeText plays no part. Exists when the
// layer already has a field of that name (nothing changes); Refused when the
// kernel does not take the name (empty, a virtual field, a read-only layer).
TAddFieldResult AddFieldByTypeName(TGIS_LayerVector& layer, const QString& name, const QString& typeName,
                                   const QString& sizeText = QString());

// The checks of the new-layer dialog, in order: the warning text of the first
// that fails, or empty when the name may be used. layerExists answers whether
// the viewer has a vector layer of that name without regard to case.
QString CheckNewLayerName(const QString& name, const std::function<bool(const QString&)>& layerExists);

// Layer names are how the whole program finds a layer: a name the map does
// not hold yet, base itself when free, else "<base>_2", "<base>_3", ...
QString UniqueLayerName(const TGIS_Map& map, const QString& base);
