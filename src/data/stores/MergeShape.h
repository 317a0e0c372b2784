#pragma once
// Merging layer files of one attribute layout into one new layer file: a
// shapefile (every input the kernel's layer factory reads) or a SQLite layer of
// the native store with its definition beside it (the SQLite inputs only).
//
// The output takes the fields of the first input merged; every input must have
// as many fields as the one before. The field "UID" is not carried over. The
// output is built in a hidden folder beside its target and moved into place
// only once complete: a refused or failed merge leaves no output, and the
// inputs are only read.

#include <QString>
#include <QStringList>

#include <functional>

struct TMergeShapeResult {
    bool ok = false;
    bool fieldCountDiffers = false; // the run stopped at an input of another layout
    QString error;
    int inputs = 0; // inputs merged
    qint64 shapes = 0;
};

// Progress: (input index from 1, input count); false aborts the run.
using TMergeShapeProgress = std::function<bool(int, int)>;

// The start checks ("シェープファイル": toShapefile); the warning text, or empty.
QString CheckMergeShapeStart(const QString& output, bool toShapefile);

// Every input in list order through the layer factory, the shapes that satisfy
// the query (empty for all) into output (".shp").
TMergeShapeResult MergeLayersToShapefile(const QStringList& inputs, const QString& output, const QString& query,
                                         const TMergeShapeProgress& progress = {});
// The ".sqlite" and ".ttkls" inputs only; output ".sqlite" with its ".ttkls".
TMergeShapeResult MergeLayersToSQLite(const QStringList& inputs, const QString& output, const QString& query,
                                      const TMergeShapeProgress& progress = {});
