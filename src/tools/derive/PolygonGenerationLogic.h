#pragma once
// Unit polCreateFrm, without widgets: CreatePolygonsFromLines builds the faces
// that the edges of line and polygon layers of a map bound (polCreate_mod1)
// into an in-memory output layer, which later runs add to. Skipped segments
// come back as warning lines, which the window writes to
// "_polcreate_error.txt" beside the program (in UserDataFolder() when the
// program folder is not writable), CP932 with CR LF.
//
// A run's steps are stages of the feedback with their status texts
// ("<layer>線頂点を取得中...", "<output>にポリゴンを作成しています..."); the
// writing of the polygons reports its count. The run shows no box: its
// failure is a warning of its result. UI thread only (the map's layers are).

#include "kernel/GisTypes.h"
#include "tools/ToolRun.h"

#include <QString>
#include <QStringList>

class TGIS_Feedback;
class TGIS_LayerVector;
class TGIS_Map;

struct TCreatePolygonRequest {
    QStringList LayerNames;                         // ticked layers, in tree order
    bool RemoveDoublePoints = true;
    bool RemoveDoubleLines = true;
    QString OutLayerName = QStringLiteral("_polygons");
    TGIS_Color FillColor = GisColorFromRGB(0, 128, 0);
    TGIS_Color OutlineColor = GisColorFromRGB(0, 0, 128);
    int Pattern = 0;                                // brush style 0..7, others 0
    QString LineWidth = QStringLiteral("SIZE:1pt");
    QString Transparency = QStringLiteral("50");
};

// Completed when the polygons were written; else the failure is its warning.
struct TCreatePolygonResult : TToolRunResult {
    TGIS_LayerVector* Layer = nullptr; // the output layer (null when none could be made)
    int Polygons = 0;
    QStringList Warnings;              // the lines of the warning file
};

inline const QString kPolygonWarningFileName = QStringLiteral("_polcreate_error.txt");

// The run over the map's layers. Sources in another system are brought into
// the output layer's. The output layer is styled only when it is made.
TCreatePolygonResult CreatePolygonsFromLines(TGIS_Map& map, const TCreatePolygonRequest& request,
                                             TGIS_Feedback& feedback);
// Where the warnings go, and writing them there (CP932, CR LF; false on failure).
QString PolygonWarningFilePath();
bool WritePolygonWarnings(const QString& path, const QStringList& lines);
// "処理完了. (m 分 s 秒 )"
QString PolygonDoneText(qint64 elapsedMs);
