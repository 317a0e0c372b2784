#pragma once
// The routines of other units that macro commands hand their work to, behind one
// narrow interface: the interpreter parses, checks and refreshes; the host does.
// The main window's host (MainMacroHost) binds each routine to the unit that owns
// it; tests install a recording fake with SetMacroHost.
//
// A routine whose unit this build does not have throws TMacroRoutineMissing; the
// interpreter then tells the user that the command cannot run here and returns 1.
// Any other exception from a routine is an error of that command (see
// ExecuteMacroCommand). UI thread only.

#include "kernel/GisTypes.h"

#include <QList>
#include <QString>

class TGIS_Layer;
class TGIS_Shape;

// Thrown by a host routine that this build does not have. Deliberately not a
// std::exception: the commands that turn "any error" into 1 must not swallow it.
struct TMacroRoutineMissing {
    QString routine;
};

// The tool windows of the DIALOG_OPEN_* and DIALOG_CLOSE_* words.
enum class TMacroToolForm { CreateViewBox, NewElement, SplitPolygon, MergePolygon, CheckTwist, Overlap };

// The text controls of the overlap window, in the order of the SET_OVERLAP_VALUE_* words.
enum class TMacroOverlapField { InputLayer, InputLayerQuery, OverlayLayer, OverlayLayerQuery, OutLayer };

// CREATE_SYMBOLPICTURE (mode 1: file = prefix + field value + suffix) and
// CREATE_SYMBOLPICTURE_USERFILESTORE (mode 2: pictures from the file store in database).
struct TMacroSymbolPicture {
    QString layer;
    QString symbolSize;
    QString caption;
    QString minScale;
    QString maxScale;
    QString prefix;
    QString field;
    QString suffix;
    QString database;
    int mode = 1;
};

class IMacroHost {
public:
    virtual ~IMacroHost() = default;

    // --- files and projects
    // AddLayerFromFile with the main viewer and both legends; false (after the
    // user was told) when the file could not be read or is not there.
    virtual bool AddLayerFromFile(const QString& path) = 0;
    // The name itself, else beside the program, else beside the current project
    // file; empty when none exists.
    virtual QString FindDataFile(const QString& name) = 0;
    // False (after the user was told) when the project could not be read.
    virtual bool OpenProjectFile(const QString& path) = 0;
    // Project and layers closed, panels reset.
    virtual void ClearAllData() = 0;

    // --- the current shape
    // The first shape of the layer that meets the query, reached as jumpMode says;
    // select 0 selects it, -1 does not. Its UID, or a negative value when none.
    virtual TGIS_Uid JumpToShapeByQuery(const QString& layer, const QString& query, const QString& jumpMode,
                                        int select) = 0;
    // Null when there is none.
    virtual TGIS_Shape* GetCurrentShape() = 0;
    // The shape panel filled with GetCurrentShape.
    virtual void ShowShapeInfo() = 0;
    virtual void RemoveLastTraceVertex() = 0;

    // --- selection and search
    // The selection window shown (placed "右上" of the main window when it was
    // hidden) in its "カレントグループ候補" mode.
    virtual void ShowSelectWindowForCurrentGroup() = 0;
    // Selection restarted, the selected shapes cleared.
    virtual void StartSelectMode() = 0;
    virtual void ImportGridList(const QString& path) = 0;
    virtual void OpenSearchForm() = 0;

    // --- editing tools
    virtual int RunCheckTwistToFile(const QString& reportFile, const QString& query) = 0;
    virtual void DeleteSelectedElement() = 0;
    virtual void DeleteResultListElements() = 0;
    // flag 1 opens the window, 0 saves its section and closes it.
    virtual void ShowToolForm(TMacroToolForm form, int flag) = 0;
    // The number of shapes of length zero found (and listed) in the layer.
    virtual int SearchLengthZeroElements(const QString& layer, const QString& query) = 0;
    virtual void SetOverlapValue(TMacroOverlapField field, const QString& text) = 0;
    virtual void RunOverlap() = 0;
    // The rotate window shown with its target (selection list or single shape), then the rotation started.
    virtual void StartRotateSymbol(bool selection) = 0;
    virtual void StartRotateLineWith2Points() = 0;
    virtual void ReverseElementCourse() = 0;
    // Negative when the name does not suit the element type (the routine has warned).
    virtual int CheckInputLayerName(const QString& elementType, const QString& layer) = 0;
    // The layer added from the input-layer folder, or the new-layer dialog offered
    // with name and caption = layer, point type, two dimensions.
    virtual void OpenOrCreateInputLayer(const QString& layer) = 0;
    virtual void StartElementInput(const QString& layer, const QString& elementType) = 0;
    // The new-element window shown.
    virtual void ShowNewElementWindow() = 0;

    // --- layers and files of other units
    virtual void CreateSymbolPictureLayer(const TMacroSymbolPicture& request) = 0;
    virtual void AddMarkingShapes(double x, double y) = 0;
    // The coordinate-marking window (created when missing) shown with its edit focused.
    virtual void ShowMarkingWindow() = 0;
    virtual void CreateAutoTerminateFile() = 0;
    virtual void DeleteAutoTerminateFile() = 0;
    // The world file of the image written into folder for the five-point ring; false when it was not.
    virtual bool WriteWorldFileAs(const QString& folder, const QString& imagePath, const QList<TGIS_Point>& ring) = 0;
    virtual bool LoadLayerConfig(TGIS_Layer& layer, const QString& path) = 0;
    virtual bool SaveLayerConfig(const QString& path, const QString& layerName) = 0;
    // Main window, application and print settings loaded from / saved to the file.
    virtual void ReadEnvCore(const QString& path) = 0;
    virtual void SaveEnvCore(const QString& path) = 0;
};

// The host bound to the registered main window and the units of this build.
IMacroHost& MainMacroHost();
