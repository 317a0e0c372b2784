#pragma once
// The inputs that give GIS layers the codes of the DM and NIF2 files: the
// conversion table (one row of 19 comma columns per layer name), the conversion
// header (".cvh": sheet values by three-digit code), and the conversion step
// that turns the shapes of the exported layers into the writers' work list.
//
// The work list is compact: one record per point and per vertex holding its
// coordinates and where it stands, and one record per shape holding the
// values its table row resolved for it. The table row itself is found through
// the shape record, so 19 column texts are never copied per vertex.
//
// Parsing and lookups are pure; ExportByConvertTable reads kernel layers on
// the UI thread.

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <vector>

class TGIS_LayerVector;
class TGIS_Shape;

namespace cnv {

// Columns 1 to 19 as every table has them; columns 20 to 31 name, for the DM
// writer, the values of each element that it otherwise makes itself (DMValue).
inline constexpr int ConvertTableColumns = 31;

// DM element values a table can take from the shapes' fields (a value template
// each, normally "{field}"; an empty cell leaves the value to the writer).
enum class DMValue : int {
    RecordType = 0,   // 20: "E5" or "E6" makes a symbol row's point plain or directed
    FigureCode,       // 21: 図形区分, written in columns 19-20
    DataClass,        // 22: 実データ区分: 3 makes the element 3-D
    Accuracy,         // 23: 精度区分, columns 22-23
    Interruption,     // 24: 間断区分, column 27
    ElementId,        // 25: 要素識別番号, columns 13-16
    IdRepeat,         // 26: 要素識別番号反復回数 (the block number), column 84
    Acquired,         // 27: 取得年月, columns 66-69
    Updated,          // 28: 更新の取得年月, columns 70-73
    Deleted,          // 29: 消去年月, columns 74-77
    CharSize,         // 30: 字大 in sheet units (in place of the text height of column 15)
    CharSpacing,      // 31: 字隔 in sheet units (in place of the spacing of column 17)
};
inline constexpr int DMValueCount = 12;
inline constexpr int DMValueFirstColumn = 20;

// One line of the conversion table; columns are 1-based as the file counts them.
struct TConvertRow {
    std::array<QString, ConvertTableColumns> cols;
    QString column(int n) const { return n >= 1 && n <= ConvertTableColumns ? cols[size_t(n - 1)] : QString(); }
    QString kind() const { return column(1); }
    // Columns 5 to 9: layer code / ENT, item code / LIN, sub-code flag, figure sub-code, line code.
    QString layer(int n) const { return column(4 + n); }
};
using TConvertTable = QList<TConvertRow>;

// Every line is a row, an empty one too; a UTF-8 byte-order mark makes the
// text UTF-8, else it is CP932. Missing columns are empty.
TConvertTable ParseConvertTable(QByteArrayView bytes);
// Appends the file's rows; the number of rows read, -1 when it cannot be read.
int LoadConvertTable(TConvertTable& rows, const QString& path);
// The first row whose column 4 equals the layer name ignoring case; else the
// first row whose column 4 is a pattern the name matches ("*" any run of
// characters, "?" one: "*_E2????" takes the per-code line layers of any sheet);
// -1 when none.
int LookupConvertEntry(const QString& layerName, const TConvertTable& rows);
bool ConvertLayerPatternMatches(const QString& pattern, const QString& layerName);

// A cell holding both "{" and "}" names a field of the shape (all braces
// removed); its value as text, and *readable false when the shape's layer has no
// such field. Any other cell is the value itself.
QString ResolveFieldTemplate(const QString& cell, const TGIS_Shape& shape, bool* readable = nullptr);

// The figure class of a kind letter (column 1) and figure sub-code (column 8):
// 10, 11, 12, 13, 20, 21, 26, 30, or -1 for none.
int DMFigureClass(const QString& kind, const QString& subCode);

// One line of the conversion header.
struct TCvhEntry {
    QString code;
    QString value;
    QString note;
};
using TCvhList = QList<TCvhEntry>;

// Lines starting with "#" are comments; characters 1-3 the code, 4-48 the
// value, 50 on the note, each trimmed.
TCvhList ParseCvh(QByteArrayView bytes);
// 1 when read, -1 when the file cannot be opened (the caller tells the user:
// CvhOpenErrorMessage).
int LoadCvhFile(TCvhList& entries, const QString& path);
QString CvhOpenErrorMessage(const QString& path);
// A code or template value as an integer: a whole number, or a decimal one cut
// toward zero; fallback when it is neither.
int CodeInteger(const QString& text, int fallback = 0);

// The value of the first entry of the three-digit code; empty when none.
QString GetHeaderValueByCode(const TCvhList& entries, int code);
// The same as a number; 0 when missing or not numeric.
double HeaderNumberByCode(const TCvhList& entries, int code);

// ------------------------------------------------------------------ work list

// The text values a row gives one shape (texts and directed symbols).
struct TExportText {
    double rotation = 0.0;
    int tateyoko = 0;
    int justification = 2;
    QString fontname;
    double height = 0.0;
    double width = 0.0;
    double space = 0.0;
    QString msString;
};

// Columns 5, 6, 7, 8 and 9 as one shape has them: a template in the layer
// code, item code or line code cell is resolved per shape (a number from a
// field gets its leading zero back: 1 -> "01").
using TExportCodes = std::array<QString, 5>;
using TExportDMValues = std::array<QString, DMValueCount>;

struct TExportShape {
    int row = -1;        // index into TExportWork::rows
    int layer = -1;      // index into TExportWork::layerNames
    int codes = -1;      // index into TExportWork::codes
    int dmValues = -1;   // index into TExportWork::dmValues; -1 when the row names none
    qint64 uid = 0;
    QString mslink;      // column 10 resolved: the NIF2 key code
    TExportText text;
};

// Element types of the work records.
enum : int {
    ElemSymbol = 2,
    ElemLine2 = 3,   // a line of two points
    ElemLine = 4,
    ElemArea = 6,
    ElemLongLine = 12, // above 5000 points
    ElemLongArea = 14,
    ElemText = 17,
};

// One a vertex of every exported shape (millions for a large sheet): the
// members are ordered so that the record takes 48 bytes, not 56.
struct TExportRecord {
    double x = 0.0, y = 0.0, z = 0.0;
    int elemType = 0;
    int vertex = 1;    // 1-based number within its part
    int ggkey = 0;     // group key: shape number + 1 for shapes of several parts, else 0
    int shape = -1;    // index into TExportWork::shapes
    int allrow = 0;    // 1-based position in the list as built
    bool last = false; // the last vertex of a part ("E")

    // The vertex mark as the formats spell it: "E" on the last vertex, else the number.
    QString pnts() const { return last ? QStringLiteral("E") : QString::number(vertex); }
    bool isArea() const { return elemType == ElemArea || elemType == ElemLongArea; }
    bool isLine() const { return elemType == ElemLine2 || elemType == ElemLine || elemType == ElemLongLine; }
};
static_assert(sizeof(TExportRecord) <= 48);

struct TExportWork {
    TConvertTable rows;
    QStringList layerNames;              // the exported layers, as looked up
    std::vector<TExportShape> shapes;
    std::vector<TExportRecord> records;
    std::vector<TExportCodes> codes;     // shared by the shapes that have the same
    std::vector<TExportDMValues> dmValues;
    QStringList layersWithoutRow;        // skipped, once each
    // What the exported layers kept of their source (TGIS_Layer::SourceRecords),
    // once each, in the order of the layers.
    QList<QVariant> sourceRecords;

    const TConvertRow& rowOf(const TExportRecord& r) const { return rows[shapes[size_t(r.shape)].row]; }
    const TExportShape& shapeOf(const TExportRecord& r) const { return shapes[size_t(r.shape)]; }
    // The element value the row names for the record's shape; empty when none.
    QString dmValue(const TExportRecord& r, DMValue v) const
    {
        const int i = shapeOf(r).dmValues;
        return i < 0 ? QString() : dmValues[size_t(i)][size_t(v)];
    }
    // Column 2 as an integer, 0 when not numeric.
    int dimension(const TExportRecord& r) const;
    int figureClass(const TExportRecord& r) const;
};

// Appends the work records of the layer's shapes that meet the query. The row
// is looked up by lookupName (the exported layer's name, also when the shapes
// come from a clipped copy); a layer without a row adds nothing and is named in
// layersWithoutRow. Points, lines, polygons and multipatches are taken; other
// shapes are passed over. Returns false with *error for an unusable query.
bool ExportByConvertTable(TExportWork& work, const TGIS_LayerVector& layer, const QString& lookupName,
                          const QString& query, QString* error = nullptr);
// The most work records the layer's shapes can add (one a vertex, one a
// point), for reserving the list before the layers are added: a list that
// moves while it grows holds its records twice for a moment.
qsizetype ExportRecordBound(const TGIS_LayerVector& layer);

} // namespace cnv
