#pragma once
// Unit KebaCreateFrm, without widgets.
//
// Slope hachures between the top and the bottom line of an embankment or a
// cutting: strokes from the top line towards the bottom line, alternately half
// and full length, spaced by half the local slope width, drawn into the system
// layer SYSTEM_GENERAL_KEBA for review (DrawKebaStrokes) and then written into
// another layer (AddKebaToLayer).
//
// The walk steps 1 map unit along the top line, so the tool serves projected
// systems only. The bottom line is brought into the top line's system. The
// runs show nothing themselves: they return their messages, which the window
// shows (in the status bar for the drawing, as boxes for the writing). UI
// thread only (the map's layers are).

#include "kernel/GisTypes.h"
#include "tools/ToolRun.h"

#include <QString>

#include <vector>

class TGIS_LayerVector;
class TGIS_Shape;
class TGIS_Map;

struct THachure {
    TGIS_Point3D From;
    TGIS_Point3D To;
};

// The strokes from the top line (first part's vertices) towards the bottom
// line with probes of the search length to the left of the direction of
// travel. count: the strokes of the walk (the final attempt after the walk is
// not counted).
std::vector<THachure> GenerateHachureLines(const std::vector<TGIS_Point3D>& top,
                                           const std::vector<TGIS_Point3D>& bottom, double searchLength,
                                           int* count = nullptr);
// The walk, and when it gives 2 strokes or fewer the walk on the reversed top
// line instead (the strokes then go to the right).
std::vector<THachure> CreateHachureLines(const std::vector<TGIS_Point3D>& top, const std::vector<TGIS_Point3D>& bottom,
                                         double searchLength);

// A line of a pick ("layer" or "layer@caption", UID): the shape, or null (with
// the reason in *refusal for a shape of several parts or one that is not a line).
TGIS_Shape* GetKebaLine(TGIS_Map& map, const QString& layerText, const QString& uidText,
                        QString* refusal = nullptr);

// The two picks and the search length as the window holds them.
struct TKebaRequest {
    QString Layer1;
    QString Uid1;
    QString Layer2;
    QString Uid2;
    QString SearchLength = QStringLiteral("10");
};

// Completed with the number of strokes drawn; else Strokes -1 and the status
// messages in order (the last is the one that stands).
struct TKebaResult : TToolRunResult {
    int Strokes = -1;
};

// "仮発生する": the strokes into the hachure layer, emptied first.
TKebaResult DrawKebaStrokes(TGIS_Map& map, const TKebaRequest& request);
// The hachure layer SYSTEM_GENERAL_KEBA, made when missing; null without one.
TGIS_LayerVector* KebaHachureLayer(TGIS_Map& map);
// "カレントレイヤーへ書き込み": the strokes added to the named layer and taken
// from the hachure layer. Completed with "書き込み完了"; else its warning.
TToolRunResult AddKebaToLayer(TGIS_Map& map, const QString& targetLayer);
