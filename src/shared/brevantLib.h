#pragma once
// Helpers over a map viewer that nearly every tool uses: finding layers and legend
// groups by name, counting and listing the user's layers (system layers left out),
// filling combo boxes, the program's system, scratch and highlight layers, and the
// colour and hatch conversions the style dialogs and readers share.
//
// Results are indexes into the viewer's layer list or group list (0-based), -1 for
// none. Lookups never fail loudly: they give -1, null or an empty text. UI thread only.
//
// System layers: in-memory vector layers of the main viewer named by the nine
// SYSTEM_GENERAL_* fields of brevant_setting. Their names are matched exactly
// (case counts) everywhere, also when a tool makes sure one exists, so a user
// layer named like a system layer in other letter case is never drawn into or
// emptied. Tools keep the layer the Ensure routine hands back.

#include "kernel/GisTypes.h"

#include <QString>
#include <QStringList>

#include <optional>

class QComboBox;
class TGIS_HierarchyGroup;
class TGIS_Layer;
class TGIS_LayerVector;
class TGIS_ParamsSectionVector;
class TGIS_Shape;
class TGIS_ViewerWnd;

// ---- Layer lookup -----------------------------------------------------------------

// The sixteen kernel class names of editable vector layers (exact comparison).
bool IsVectorLayerClassName(const QString& className);
// The first layer of a vector class whose name equals the text ignoring case; the
// layer through `layer`, which is left alone when there is none.
int FindVectorLayer(TGIS_LayerVector*& layer, const TGIS_ViewerWnd& viewer, const QString& name);
// The first layer of any class whose name equals the text ignoring case.
int IndexOfLayer(const QString& name, const TGIS_ViewerWnd& viewer);
// The caption of the last layer whose name equals the text exactly; empty when none.
QString GetLayerCaption(const TGIS_ViewerWnd& viewer, const QString& name);
// 0 when the layer at the index is of a vector class and not a system layer, else -1.
int CheckUserVectorLayer(const TGIS_ViewerWnd& viewer, int index);
// The first group whose name equals the text exactly.
int IndexOfGroup(const QString& name, const TGIS_ViewerWnd& viewer);
// The first group whose name (caption) equals the text ignoring case; null when none.
TGIS_HierarchyGroup* FindGroup(const TGIS_ViewerWnd& viewer, const QString& name);
TGIS_HierarchyGroup* FindGroupByCaption(const TGIS_ViewerWnd& viewer, const QString& caption);
// The group found by FindGroup lists the layer (ignoring case).
bool GroupHasLayer(const TGIS_ViewerWnd& viewer, const QString& layerName, const QString& groupName);
// The first field whose name equals the text ignoring case, with its type; -1 when none.
int FindFieldIndex(TGIS_FieldType& type, const TGIS_LayerVector& layer, const QString& fieldName);
// The type of the shape with the last UID; the layer's default type for an empty layer.
TGIS_ShapeType GetLayerShapeType(const TGIS_LayerVector& layer);
// Deleted 1, Point 2, MultiPoint 3, Arc 4, Polygon 5, Complex 6, MultiPatch 7, else 0.
int ShapeTypeCode(TGIS_ShapeType type);
// The layer's file has no write permission. A layer without a path, and a path that
// names no file yet (a layer read from an exchange file is saved there later), are
// not read-only.
bool IsLayerFileReadOnly(const TGIS_LayerVector& layer);
bool IsLayerReadOnly(const TGIS_Layer& layer);
// Shapes over the whole extent of the named layer; -1 when it does not exist.
int CountShapesInLayer(const TGIS_ViewerWnd& viewer, const QString& name);
// "name@caption", or the name alone when the two are equal; empty without a layer.
QString GetShapeLayerDisplayName(const TGIS_Shape& shape);

// ---- Counts and lists ---------------------------------------------------------------

int CountUserLayers(const TGIS_ViewerWnd& viewer);
int CountUserVectorLayers(const TGIS_ViewerWnd& viewer);
int FirstUserVectorLayer(const TGIS_ViewerWnd& viewer);
// Appends the names of every layer of a vector class, system layers included, in
// viewer order; returns the list's count.
int ListVectorLayerNames(QStringList& list, const TGIS_ViewerWnd& viewer);
// Appends the display names of the user layers of a vector class: "caption(name)"
// with captionFirst, else "name@caption"; the bare name when caption and name are
// equal. Returns the list's count.
int ListLayerDisplayNames(QStringList& list, bool captionFirst, const TGIS_ViewerWnd& viewer);
// Refill the combo: user vector layer names other than `excluded` (exact); pixel
// layers other than `excluded`; the named layer's fields in field order (nothing
// for an empty name).
void FillComboWithVectorLayers(QComboBox& combo, const TGIS_ViewerWnd& viewer, const QString& excluded);
void FillComboWithPixelLayers(QComboBox& combo, const TGIS_ViewerWnd& viewer, const QString& excluded);
void FillComboWithFields(QComboBox& combo, const TGIS_ViewerWnd& viewer, const QString& layerName);

// ---- Selection and visibility -------------------------------------------------------

// With the viewer locked, deselects every shape of every non-pixel vector layer.
void DeselectAllVectorLayers(TGIS_ViewerWnd& viewer);
// Active of every user layer (system layers keep theirs) / every group of the main
// window's viewer, then a repaint.
void SetAllLayersActive(bool on);
void SetAllGroupsActive(bool on);
// The prefix followed by the largest number found after `startPosition` (1-based)
// in the field's values plus 1. With a prefix, only values starting with it count.
void GetNextNumberedValue(const TGIS_LayerVector& layer, const QString& fieldName, const QString& prefix,
                          QString& result, int startPosition);

// ---- System, scratch and highlight layers -------------------------------------------

// One of the nine system-layer names (exact, case-sensitive). The viewer is not consulted.
bool IsSystemLayerName(const TGIS_ViewerWnd& viewer, const QString& name);
bool IsSystemLayerName(const QString& name);

// The vector layer of exactly that name is handed back (false / 0), or an in-memory
// layer is made and added (true / 1). See the header comment on exact names.
bool EnsureTempLayer(TGIS_LayerVector*& layer, TGIS_ViewerWnd& viewer, const QString& name);
bool EnsureSystemLayer(TGIS_LayerVector*& layer, TGIS_ViewerWnd& viewer, const QString& name);
int EnsureHiliteLayer(TGIS_LayerVector*& layer, TGIS_ViewerWnd& viewer, const QString& name);
int EnsureHatchedHiliteLayer(TGIS_LayerVector*& layer, TGIS_ViewerWnd& viewer, const QString& name);
int EnsureTransparentTempLayer(TGIS_LayerVector*& layer, TGIS_ViewerWnd& viewer, const QString& name);
// Always a new layer, styled by `params` when given.
void CreateTempLayer(TGIS_LayerVector*& layer, TGIS_ViewerWnd& viewer, const TGIS_ParamsSectionVector* params,
                     const QString& name);

// Empties every system layer of the main window's viewer, then repaints `viewer`.
void ClearSystemLayers(TGIS_ViewerWnd& viewer);
// A point mark in the junction layer (marker styles 0..7), the layer emptied first
// when clearFirst is 1.
void AddJunctionMark(TGIS_ViewerWnd& viewer, const TGIS_Point3D& point, int markerStyle, int markerSize,
                     TGIS_Color color, int clearFirst);
void ClearJunctionLayer(TGIS_ViewerWnd& viewer);

// ---- Colours, hatches, angles -------------------------------------------------------

// Each channel 1..254; the generator is seeded once per run.
TGIS_Color RandomColor();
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
