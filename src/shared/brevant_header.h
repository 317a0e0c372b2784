#pragma once
// The program-wide run-time state record and the names of the tool modes.
//
// There is one instance, `brevant_setting`, in static storage for the whole run.
// Every window and tool reads and writes its fields directly, on the UI thread
// only; nobody keeps a copy. It is not a settings store: options live in the
// options dialog and the settings file, and only LANGUAGE and ORBSTARTCOUNT are
// written back there.
//
// A default-constructed record already holds the start values that the main
// window's creation gives the fields, so `brevant_setting = Tbrevant_setting{}`
// puts the program back into its start state (tests rely on this).
//
// GMSYNC_APIKEY and GOOGLEGEOCODING_APIKEY are secrets: never write them to a
// log, a message or a debug stream.

#include "kernel/GisTypes.h"

#include <QLatin1StringView>
#include <QList>
#include <QPoint>
#include <QString>

#include <array>

// Values of Tbrevant_setting::CURRENT_mode: the interactive operation that owns
// the main viewer's mouse. SINGLE_SELECT is the rest state to which every
// operation returns when it ends or is cancelled.
namespace brevant_mode {

inline constexpr QLatin1StringView SINGLE_SELECT{"SINGLE_SELECT"};
inline constexpr QLatin1StringView MULTI_SELECT{"MULTI_SELECT"};
inline constexpr QLatin1StringView AUTO_SELECT{"AUTO_SELECT"};
inline constexpr QLatin1StringView SET_SELECTTOLERANCE{"SET_SELECTTOLERANCE"};
inline constexpr QLatin1StringView CHERRYPICK_SELECT{"CHERRYPICK_SELECT"};
inline constexpr QLatin1StringView PRINTAREA_SELECT_RECTANGLE{"PRINTAREA_SELECT_RECTANGLE"};
inline constexpr QLatin1StringView ADD_TRANSFORM_GCP{"ADD_TRANSFORM_GCP"};
inline constexpr QLatin1StringView DISPLAY_GISPOINT_TO_GOOGLEMAP{"DISPLAY_GISPOINT_TO_GOOGLEMAP"};
inline constexpr QLatin1StringView ATTACH_RASTER_SINGLE_IN_POLYGON{"ATTACH_RASTER_SINGLE_IN_POLYGON"};
inline constexpr QLatin1StringView MEASURE_DISTANCE_WITH_LINE{"MEASURE_DISTANCE_WITH_LINE"};
inline constexpr QLatin1StringView MEASURE_DISTANCE_WITH_POLYGON{"MEASURE_DISTANCE_WITH_POLYGON"};
inline constexpr QLatin1StringView GET_ROTATE_FROM_ELEMENT{"GET_ROTATE_FROM_ELEMENT"};
inline constexpr QLatin1StringView ROTATE_ELEMENT{"ROTATE_ELEMENT"};
inline constexpr QLatin1StringView ROTATE_ELEMENT_LINE{"ROTATE_ELEMENT_LINE"};
inline constexpr QLatin1StringView ROTATE_ELEMENT_LINE_MOVEMOUSE{"ROTATE_ELEMENT_LINE_MOVEMOUSE"};
inline constexpr QLatin1StringView ROTATE_LINE_ELEMENT_WITH2POINTS{"ROTATE_LINE_ELEMENT_WITH2POINTS"};
inline constexpr QLatin1StringView PARALLEL_ROTATESYMBOL{"PARALLEL_ROTATESYMBOL"};
inline constexpr QLatin1StringView MOVE_ELEMENT{"MOVE_ELEMENT"};
inline constexpr QLatin1StringView MODIFY_ELEMENT{"MODIFY_ELEMENT"};
inline constexpr QLatin1StringView GET_COPY_ELEMENT{"GET_COPY_ELEMENT"};
inline constexpr QLatin1StringView PASTE_ELEMENT{"PASTE_ELEMENT"};
inline constexpr QLatin1StringView CREATE_NEWELEMENT_LINE{"CREATE_NEWELEMENT_LINE"};
inline constexpr QLatin1StringView CREATE_NEWELEMENT_POLYGON{"CREATE_NEWELEMENT_POLYGON"};
inline constexpr QLatin1StringView CREATE_NEWELEMENT_POINT{"CREATE_NEWELEMENT_POINT"};
inline constexpr QLatin1StringView CREATE_NEWELEMENT_POINT_REPEAT{"CREATE_NEWELEMENT_POINT_REPEAT"};
inline constexpr QLatin1StringView CREATE_NEWELEMENT_2PTPOINT{"CREATE_NEWELEMENT_2PTPOINT"};
inline constexpr QLatin1StringView CREATE_NEWELEMENT_2PTPOINT_REPEAT{"CREATE_NEWELEMENT_2PTPOINT_REPEAT"};
inline constexpr QLatin1StringView CREATE_NEWELEMENT_TEXT{"CREATE_NEWELEMENT_TEXT"};
inline constexpr QLatin1StringView CREATE_NEWELEMENT_2PTTEXT{"CREATE_NEWELEMENT_2PTTEXT"};
inline constexpr QLatin1StringView CREATE_PAPERPOLYGON{"CREATE_PAPERPOLYGON"};
inline constexpr QLatin1StringView SPLIT_SHAPE_WITH_LINE{"SPLIT_SHAPE_WITH_LINE"};
inline constexpr QLatin1StringView SPLIT_SHAPE_WITH_POLYGON{"SPLIT_SHAPE_WITH_POLYGON"};
inline constexpr QLatin1StringView START_MOVA{"START_MOVA"};
inline constexpr QLatin1StringView Kivo_CREATE_NEWKYOTAI{"Kivo_CREATE_NEWKYOTAI"};
inline constexpr QLatin1StringView Kivo_CREATE_NEWKYOTAI_REPEAT{"Kivo_CREATE_NEWKYOTAI_REPEAT"};
inline constexpr QLatin1StringView Kivo_CREATE_NEWKYOTAI_SUNPO{"Kivo_CREATE_NEWKYOTAI_SUNPO"};

// Every mode above, for code that has to enumerate them (the macro interpreter,
// tests).
inline constexpr std::array<QLatin1StringView, 36> AllModes{
    SINGLE_SELECT, MULTI_SELECT, AUTO_SELECT, SET_SELECTTOLERANCE, CHERRYPICK_SELECT,
    PRINTAREA_SELECT_RECTANGLE, ADD_TRANSFORM_GCP, DISPLAY_GISPOINT_TO_GOOGLEMAP,
    ATTACH_RASTER_SINGLE_IN_POLYGON, MEASURE_DISTANCE_WITH_LINE, MEASURE_DISTANCE_WITH_POLYGON,
    GET_ROTATE_FROM_ELEMENT, ROTATE_ELEMENT, ROTATE_ELEMENT_LINE, ROTATE_ELEMENT_LINE_MOVEMOUSE,
    ROTATE_LINE_ELEMENT_WITH2POINTS, PARALLEL_ROTATESYMBOL, MOVE_ELEMENT, MODIFY_ELEMENT,
    GET_COPY_ELEMENT, PASTE_ELEMENT, CREATE_NEWELEMENT_LINE, CREATE_NEWELEMENT_POLYGON,
    CREATE_NEWELEMENT_POINT, CREATE_NEWELEMENT_POINT_REPEAT, CREATE_NEWELEMENT_2PTPOINT,
    CREATE_NEWELEMENT_2PTPOINT_REPEAT, CREATE_NEWELEMENT_TEXT, CREATE_NEWELEMENT_2PTTEXT,
    CREATE_PAPERPOLYGON, SPLIT_SHAPE_WITH_LINE, SPLIT_SHAPE_WITH_POLYGON, START_MOVA,
    Kivo_CREATE_NEWKYOTAI, Kivo_CREATE_NEWKYOTAI_REPEAT, Kivo_CREATE_NEWKYOTAI_SUNPO,
};

} // namespace brevant_mode

// The viewers, not the windows, handle the mouse wheel from major version 10 on.
// Linux has no such split, so the record always reports a version where the
// viewers do it.
inline constexpr double kBrevantPcOsVersion = 10.0;

// Fields in declaration order, named as every caller spells them (including the
// historical misspellings RESULTSERARCH, TORELANCE, LADITUDE, LONGTITUDE and
// PROJECTFINENAME: callers and settings keys rely on them).
struct Tbrevant_setting {
    // Main-window key "PS" of the settings file, carried unchanged from load to save.
    int ORBSTARTCOUNT = 0;
    // Viewer modes parked while Shift switches the viewers to Drag / CameraXYZ.
    TGIS_ViewerMode CURR_GISMODE = TGIS_ViewerMode::Select;
    TGIS_Viewer3DMode CURR_GISMODE3D = TGIS_Viewer3DMode::CameraPosition;
    // "JAPANESE" or "ENGLISH"; loaded from the settings file, takes effect at the next start.
    QString LANGUAGE = QStringLiteral("JAPANESE");

    // The current shape.
    QString CURRENT_ELEMENT_LAYERNAME;
    int CURRENT_ELEMENT_UID = 0;
    // One of the brevant_mode values.
    QString CURRENT_mode = brevant_mode::SINGLE_SELECT;

    // Names of the system layers (in-memory layers of the main viewer, created on first use).
    QString SYSTEM_GENERAL_BUFFERS = QStringLiteral("_SelectMulti_Buffers");
    QString SYSTEM_GENERAL_POINTS = QStringLiteral("_SelectMulti_Points");
    QString SYSTEM_GENERAL_MOVEROTATE = QStringLiteral("_Select_MoveRotate");
    QString SYSTEM_GENERAL_RESULTSERARCH = QStringLiteral("_Select_Resultsearch");
    QString SYSTEM_GENERAL_RESULTSERARCH_HILITEALL = QStringLiteral("_Select_Resultsearch_hiliteall");
    QString SYSTEM_GENERAL_JUNC = QStringLiteral("_System_general_junc");
    QString SYSTEM_GENERAL_KEBA = QStringLiteral("_System_general_keba");
    QString SYSTEM_GENERAL_AUTOSELECT = QStringLiteral("_SelectAuto_Buffers");
    QString SYSTEM_GENERAL_AUTOSELECTHILITE = QStringLiteral("_SelectAuto_BuffersHilite");

    // The open project: file name without extension, and full path.
    QString CURR_PROJECTNAME;
    QString CURR_PROJECTFILEPATH;

    double PC_OSVERSION = kBrevantPcOsVersion;
    // 1 while a project named on the command line is being read.
    int DURING_ORB_STARTING = 0;

    // Click counters of the tool modes.
    int MULTI_SELECT_CLICK = 0;
    int PRINT_SELECT_CLICK = 0;
    int AUTO_SELECT_CLICK = 0;
    int SET_TORELANCE_CLICK = 0;
    int MEASURE_DISTANCE_CLICK = 0;
    int SPLIT_SHAPE_CLICK = 0;
    int CREATE_NEWELEMENT_LINE_CLICK = 0;
    int CREATE_NEWELEMENT_POLYGON_CLICK = 0;
    int CREATE_NEWELEMENT_2PTPOINT_CLICK = 0;
    int CREATE_NEWELEMENT_2PTTEXT_CLICK = 0;
    int MOVA_CLICK = 0;
    int CHANGE_LINE_ELEMENT_WITH2POINTS_CLICK = 0;
    // Base point and the two direction points of the two-point rotation.
    std::array<TGIS_Point3D, 3> CHANGE_LINE_ELEMENT_WITH2POINTS_POINTS{};
    int PARALLEL_ROTATESYMBOL_CLICK = 0;

    // Hint display time in ms; the hint pause returns to it after map tips and list hints.
    int APP_HINTTIME = 2000;

    // Element-input template of the new-element dialog and the input palette.
    QString APG_CURRENTLAYER;
    QString APG_REFERENCE1;
    QString APG_REFERENCE2;
    QString APG_REFERENCE3;
    QString APG_INPUTTEXT;
    QString APG_PROJECTFINENAME;

    // Login through the user database; an empty user name means no rights checks.
    QString AUTH_USERNAME;
    QString AUTH_USERDB;

    // Rectification control points.
    int ADD_TRANSFORM_GCP_CLICK = 0;
    TGIS_Point ADD_TRANSFORM_GCP1;
    TGIS_Point ADD_TRANSFORM_GCP2;

    // Web map and geocoding. The two keys are secrets (see the header comment).
    QString GMSYNC_APIKEY;
    QString GMSYNC_START_LADITUDE;
    QString GMSYNC_START_LONGTITUDE;
    QString GMSYNC_START_ZOOM;
    QString GOOGLEGEOCODING_APIKEY;

    // The running interactive operation: its vertices (OperationNumVerts of them
    // are in use) and rubber-band state.
    QList<TGIS_Point3D> OperationGISPoints;
    int OperationNumVerts = 0;
    int OperationMouseMoved = 0;
    QPoint oldPos1;
    QPoint oldPos2;
    int oldRadius = 0;
    QPoint current_mousept;
    TGIS_Extent LineExtent;
    TGIS_Point ChokuRotPnt;

    // Snap tracing: SNAP_TRACEPOINT is valid while SNAP_USETRACING is set.
    TGIS_Point SNAP_TRACEPOINT;
    int SNAP_TRACETYPE = 0;
    bool SNAP_USETRACING = false;
};

extern Tbrevant_setting brevant_setting;

// One row of the result list: a shape found by a search, a drag selection or an
// import. A default-constructed entry is all empty, as a fresh row must be.
struct TResultEntry {
    // Name of the layer in the main viewer.
    QString LayerName;
    // Shape UID in decimal.
    QString Uid;
    // Filled by the imports and searches; the selections leave it at (0, 0).
    TGIS_Point Centroid;
    // Text of the value column: a searched value, a label, or empty.
    QString Value;
    // Filled only when rows are collected back from the result list view.
    QString LayerCaption;
};

// The rows of the operation that is producing or consuming results right now.
// It does not live between operations: a producer clears it, appends entries,
// has the result list view show them (ShowSearchResults) and clears it again
// (FreeSearchResults); the view keeps the rows. A consumer rebuilds it from the
// view (CollectSearchResults). UI thread only; entries are held by value, so
// clearing the list is all the freeing there is.
using TResultList = QList<TResultEntry>;
extern TResultList ResultList;
