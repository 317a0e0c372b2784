#pragma once
// Renumbering mobile codes (`_CODE`: one device letter and a number) into one new
// series: the attribute database's T_main with a list of old and new codes,
// copies of the map's vector layers as shapefiles and SQLite layers, and the
// photographs named by code ("A12_1.jpg").
//
// Attribute databases are SQLite files here (Access files cannot be written).
// The map's layers are never changed: their shapes are copied and the copies
// renumbered. Everything is built in a hidden folder inside the output folder
// and moved into it only at the end, no file already there is replaced, and a
// failure or abort leaves the output folder as it was.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class TGIS_LayerVector;
namespace platform {
class SqliteDatabase;
}

struct TRenumberEntry {
    int No = 0;
    QString OldCode;
    QString NewCode;
    QString AttrValue;
};
using TRenumberTable = std::vector<TRenumberEntry>;

inline constexpr const char* kRenumberListTable = "T_付番対応リスト";

// Codes in renumbering order: by the first character, then by the number after
// it as a 64-bit integer (codes whose number part is no number go last, by text).
void SortCodes(QStringList& codes);

// The rows of T_main in code order, numbered from start under the device code.
// Empty with *error when the table or the DB-side field cannot be read.
std::optional<TRenumberTable> BuildCodeTable(platform::SqliteDatabase& db, qint64 start, const QString& deviceCode,
                                             const QString& dbField, QString* error = nullptr);
QString LookupNewCode(const TRenumberTable& table, const QString& code);
QString LookupCodeAttribute(const TRenumberTable& table, const QString& code);

// On the copy: T_main's codes replaced and the list table filled, in one transaction.
// progress gets (rows done, rows) as the list fills; false aborts (nothing kept).
bool RenumberDatabase(platform::SqliteDatabase& copy, const TRenumberTable& table, QString* error = nullptr,
                      const std::function<bool(int, int)>& progress = {});

// The photograph's new name: "<new code>_<suffix>.jpg" ("<new code>.jpg" without
// a suffix); the old name when its code has no new one.
QString RenumberedPictureName(const TRenumberTable& table, const QString& fileName);

struct TRenumberRequest {
    QString database;
    QString outputFolder;
    QString deviceCode = QStringLiteral("A");
    QString startNumber = QStringLiteral("1");
    QString dbField;    // may be empty
    QString shapeField; // may be empty
    QString photoFolder; // may be empty
};

// The start checks in order; the warning text, or empty.
QString CheckRenumberStart(const TRenumberRequest& request);

struct TRenumberResult {
    bool ok = false;
    QString error;
    int unmatched = 0;           // shapes whose code found no record
    QStringList skippedLayers;   // layers without _CODE
    QStringList writtenFiles;    // names placed into the output folder
};

// A step hook for progress and tests: (step name, position, count); false aborts
// the run. The steps in their order: "database" (0 of the code table's rows,
// then each row as the list table fills), "layer <name>" (the layer's index from
// 1 of the layers), "photos" (0 of the photographs), "photo <i>/<n>" (i of n)
// and "place" (0 of 0).
using TRenumberStep = std::function<bool(const QString& step, int position, int count)>;

TRenumberResult RunRenumbering(const TRenumberRequest& request, const QList<const TGIS_LayerVector*>& layers,
                               const TRenumberStep& step = {});

// The message after a finished run.
QString RenumberCompletionMessage(const TRenumberResult& result);
