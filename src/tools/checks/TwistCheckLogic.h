#pragma once
// The twist and crossing check without widgets: the polygon checks of
// check_twist_mod1 over a list of layers of a map, one layer at a time or
// all of them merged, with an error layer on the map and an error list that
// goes to a report file.
//
// A run shows no box: a layer it has to skip is a warning of its result, in
// the order it met it; the dialog (TwistCheckFrm) shows them, the macro word
// CHECK_TWISTPOLYGON logs them. The busy stage ("ねじれと交差検査") and the
// user's stop go through the feedback, one report per checked shape as it is
// due. The merged layer is the run's own (not added to the map) and goes
// with the run.
//
// UI thread only (the map's layers are).

#include "tools/ToolRun.h"
#include "tools/checks/TwistCheck.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TGIS_Feedback;
class TGIS_Map;

inline const QString kTwistTitle = QStringLiteral("ねじれと交差検査");
inline const QString kTwistReportFileName = QStringLiteral("_checktwist_error.txt");
inline const QString kTwistNoErrors = QStringLiteral("エラーは検出されませんでした");
inline const QString kTwistLayerFailed = QStringLiteral("レイヤーの読込に失敗しました");

struct TCheckTwistParams {
    // The ticked nodes in tree order: layer name and node number from 1.
    QStringList Layers;
    QList<int> NodeNumbers;
    int NodeCount = 0;
    int Mode = 0; // 0 one layer at a time, 1 all merged (polygons only)
    // The tests; the three limits come from their texts below (user's locale),
    // read only when their box is ticked.
    TCheckOptions Options;
    bool SmallAreaOn = true;
    QString SmallArea = QStringLiteral("1.0");
    bool ShortSegmentOn = true;
    QString ShortSegment = QStringLiteral("0.5");
    bool FewVerticesOn = true;
    QString FewVertices = QStringLiteral("3");
    // The error layer and the style it gets when it is new.
    QString OutLayerName = QStringLiteral("_twistPolygon");
    QColor FillColor = QColor(0, 128, 0);
    QColor OutlineColor = QColor(0, 0, 128);
    int Pattern = 0;
    QString LineWidth = QStringLiteral("SIZE:1pt");
    QString Transparency = QStringLiteral("50");
    int DisplayDecimals = 4;
};

// Completed unless the user stopped the run; the issues are the skipped
// layers' warnings (and, into a file, a report that could not be written).
struct TCheckTwistResult : TToolRunResult {
    QStringList Lines;
    bool Stopped = false;
};

// Status text of a run ("検査用レイヤーを初期化中.....", "%d/%d"); optional.
using TCheckTwistStatus = std::function<void(const QString&)>;

// Steps of one run up to the list: scratch, error layer (made and styled, or
// emptied keeping its style), the checks per listed layer or once over the
// merged layer. A layer that cannot be found, merged or checked (a limit that
// is not a number, an unusable query) gives the warning kTwistLayerFailed and
// is skipped.
TCheckTwistResult RunCheckTwistChecks(TGIS_Map& map, const TCheckTwistParams& params,
                                      TGIS_Feedback& feedback, const TCheckTwistStatus& status = {});
// The run of CHECK_TWISTPOLYGON: the checks, then the list into the file, with
// kTwistNoErrors when the run found nothing. A file that cannot be written is
// a warning of the result.
TCheckTwistResult RunCheckTwistIntoFile(TGIS_Map& map, const TCheckTwistParams& params,
                                        const QString& reportFile, TGIS_Feedback& feedback);

// The list as the report file: CP932, CR LF after every line, written whole to
// a temporary file and renamed over the target. False when it could not be written.
bool WriteCheckTwistReport(const QString& path, const QStringList& lines);
// "_checktwist_error.txt" in the program folder when it is writable, else in UserDataFolder().
QString CheckTwistReportPath();
// "処理完了. (m 分 s 秒 )"
QString CheckTwistDoneText(qint64 elapsedMs);
// "ファイルを書き込めませんでした：<path>"
QString CheckTwistWriteFailedText(const QString& path);
