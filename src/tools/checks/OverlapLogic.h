#pragma once
// The overlap selection without widgets: every shape of an input layer that
// overlaps some shape of an overlay layer (DE-9IM "T*T***T": the interiors meet
// and each has interior points outside the other) is copied with its attribute
// values into an output layer of the map.
//
// Candidates come from the input layer's index over each overlay shape's
// extent and pass the prepared overlay shape's intersects test before the
// pattern; copies come in overlay order, then input order. Overlay shapes are
// taken into the input layer's system first. The busy stage ("オーバーラップ")
// and the user's stop go through the feedback, one report per overlay shape as
// it is due. The run shows no box: it returns its messages.
//
// UI thread only (the map's layers are).

#include "tools/ToolRun.h"

#include <QString>

class TGIS_Feedback;
class TGIS_Map;

inline const QString kOverlapTitle = QStringLiteral("オーバーラップ");
inline const QString kOverlapNoInput = QStringLiteral("対象のレイヤーを選択してください");
inline const QString kOverlapNoOverlay = QStringLiteral("オーバーレイのレイヤーを選択してください");
inline const QString kOverlapNoOutput = QStringLiteral("出力レイヤーを指定してください");

struct TOverlapParams {
    QString InputLayer;
    QString InputQuery;
    QString OverlayLayer;
    QString OverlayQuery;
    QString OutLayer = QStringLiteral("_overlap");
};

// Completed with the number of shapes copied (a stop ends the run early and
// keeps what was copied); not completed, Copied -1, after a warning when a
// layer name finds no vector layer, the output name is empty or a query cannot
// be used, or without a warning when the output layer cannot take shapes
// (nothing is changed then).
struct TOverlapResult : TToolRunResult {
    int Copied = -1;
};

TOverlapResult RunOverlapSelection(TGIS_Map& map, const TOverlapParams& params, TGIS_Feedback& feedback);
