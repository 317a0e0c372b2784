#pragma once
// The DM digital-map file: record layouts, the columns every reader and writer cuts
// them by, the coordinate units and the scale tables. Plain values and pure
// functions on bytes; nothing here touches files, layers or global state, so the
// reader and the writer share it and tests can feed it any bytes.
//
// A DM file is text, one 84-byte record per line: CP932 as the format was made,
// but also UTF-8 (with or without a byte-order mark) or plain 7-bit text whose
// kanji are raw JIS X 0208 codes. The encoding is decided once per file
// (DetectDMEncoding) and every column below is a 1-based, inclusive byte column
// of the line in that encoding's own bytes. Fields are cut by column and never
// split on blanks: a blank can be part of a text field, and a numeric field of
// blanks only means 0.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

namespace dm {

inline constexpr int RecordWidth = 84;

// Inclusive 1-based byte columns.
struct Columns {
    int first = 1;
    int last = 1;
    constexpr int width() const { return last - first + 1; }
};

// What a line of the file is, as far as issues and the parser care.
enum class RecordKind { Unknown, SheetHeader, LayerHeader, Element, Annotation, Coordinate };

// Sheet header ("M " line and the four lines after it). Only these fields are read.
namespace header {
inline constexpr Columns SheetCode{3, 10};     // "M " line: sheet code, its plane zone first ("02JF711")
inline constexpr Columns SheetName{11, 30};    // "M " line: sheet name (raw JIS in the old layout)
inline constexpr Columns Scale{31, 35};        // "M " line: scale denominator
inline constexpr Columns SheetNote{36, 65};    // "M " line: further name (raw JIS in the old layout)
inline constexpr Columns OriginNorth{1, 7};    // line 2: lower-left X (north)
inline constexpr Columns OriginEast{8, 14};    // line 2: lower-left Y (east)
inline constexpr Columns UnitCode{45, 47};     // line 2: coordinate unit code
inline constexpr Columns Zone{29, 31};         // line 2: plane-rectangular zone (座標系), 1 to 19
inline constexpr Columns ElementCount{32, 37}; // line 2: number of elements in the body
inline constexpr Columns SubNorth{41, 44};     // line 5: millimetre part of the north origin
inline constexpr Columns SubEast{45, 48};      // line 5: millimetre part of the east origin
inline constexpr int LinesAfterM = 4;          // header lines 2 to 5
} // namespace header

// Layer header ("H"): the counts of one classification layer.
namespace layerHeader {
inline constexpr Columns LayerCode{3, 4};
inline constexpr Columns ElementCount{19, 23};
} // namespace layerHeader

// Element record ("E1" ... "E7").
namespace element {
inline constexpr Columns RecordType{1, 2};
inline constexpr Columns LayerCode{3, 4};
inline constexpr Columns ItemCode{5, 6};
inline constexpr Columns RegionClass{7, 8};
inline constexpr Columns InfoClass{9, 12};
inline constexpr Columns ElementId{13, 16};
inline constexpr Columns HierarchyLevel{17, 18};
inline constexpr Columns FigureClass{19, 20};
inline constexpr Columns DataClass{21, 21};
// Columns 22 and 23 are written as two one-digit codes but read as one value.
inline constexpr Columns AccuracyClass{22, 23};
inline constexpr Columns AnnotationClass{24, 24};
inline constexpr Columns TransferClass{25, 26};
inline constexpr Columns InterruptionClass{27, 27};
inline constexpr Columns DataCount{28, 31};
inline constexpr Columns RecordCount{32, 35};
inline constexpr Columns RepresentativeX{36, 42};
inline constexpr Columns RepresentativeY{43, 49};
inline constexpr Columns Elevation{50, 56};
inline constexpr Columns AttributeClass{57, 58};
inline constexpr Columns AttributeFormat{59, 65};
inline constexpr Columns Acquired{66, 69};
inline constexpr Columns Updated{70, 73};
inline constexpr Columns Deleted{74, 77};
inline constexpr Columns FreeInfo{78, 83};
inline constexpr Columns IdRepeat{84, 84};
} // namespace element

// Annotation record, the line right after an "E7" element record.
namespace annotation {
inline constexpr Columns Vertical{1, 1};
inline constexpr Columns Direction{2, 8};
inline constexpr Columns Size{9, 13};
inline constexpr Columns Spacing{14, 18};
inline constexpr Columns LineCode{19, 20};
inline constexpr Columns Text{21, 84};
// A text holding more than this many "!" is raw 7-bit JIS ("!!" is the ideographic blank).
inline constexpr int JisBangThreshold = 10;
} // namespace annotation

// Coordinate record: twelve right-aligned fields of seven columns.
namespace coordinate {
inline constexpr int FieldWidth = 7;
inline constexpr int FieldsPerLine = 12;
} // namespace coordinate

// 実データ区分 (column 21).
enum class DataClass : int { Planar = 2, ThreeD = 3, Annotation = 4 };

// Coordinate unit codes of header line 2, columns 45-47.
enum class UnitCode : int { Millimetre = 1, Centimetre = 10, Metre = 999 };

// How the texts of one file are written.
enum class DMEncoding {
    Cp932, // Shift-JIS as the format was made (also plain ASCII files)
    Utf8,  // UTF-8, with or without a byte-order mark
    Jis7,  // 7-bit file whose kanji are raw JIS X 0208 pairs without escapes
};

// ---------------------------------------------------------------- field cutting

// The bytes of columns c of the line; what lies beyond the end of the line is
// absent (a short line gives a short or empty field).
QByteArrayView fieldBytes(QByteArrayView line, Columns c);

// A numeric field: optional blanks around an optionally signed decimal integer;
// a field of blanks only (or nothing) is 0. nullopt when it is anything else.
std::optional<int> parseIntField(QByteArrayView field);
// As parseIntField, but a decimal fraction with "." is allowed too (coordinates).
std::optional<double> parseNumberField(QByteArrayView field);
// The field's text as written, blanks kept, decoded in the file's encoding.
QString textField(QByteArrayView line, Columns c, DMEncoding encoding = DMEncoding::Cp932);

bool isBlank(QByteArrayView bytes);

// ---------------------------------------------------------------- encodings

// The file's bytes after a UTF-8 byte-order mark, if it has one.
QByteArrayView withoutUtf8Bom(QByteArrayView bytes);

// Decides the encoding of a whole file, once: a UTF-8 byte-order mark; else
// UTF-8 when the bytes hold multi-byte sequences and are valid UTF-8; else CP932
// when any byte is above 0x7F; else, for 7-bit files, raw JIS when the sheet
// names of the "M " record are raw JIS pairs (looksLikeRawJis), else CP932.
DMEncoding DetectDMEncoding(QByteArrayView bytes);

// A text of raw JIS pairs (blanks around it allowed): every pair a JIS X 0208
// code of the symbol, kana or kanji rows, at least one of them kana or kanji,
// and not a plain name of letters, digits, "-", "." and "_".
bool looksLikeRawJis(QByteArrayView text);

// Every pair of the text (blanks around it allowed) a JIS X 0208 code: what a
// text that its record declares double-byte is in a 7-bit line ("8686" is 原原).
bool isRawJisText(QByteArrayView text);

// Raw JIS pairs to text; an ASCII blank stays a blank (writers pad with them),
// "!!" is the ideographic blank.
QString decodeRawJis(QByteArrayView codes, bool* lossless = nullptr);

// Decodes a text field in the file's encoding; plain ASCII takes a fast path.
// Outside annotations a raw-JIS file holds only ASCII. The flag reports bytes
// that had no meaning in the encoding.
QString decodeText(QByteArrayView bytes, DMEncoding encoding = DMEncoding::Cp932, bool* lossless = nullptr);

// The first bytes of `bytes` that hold at most maxChars characters of the
// encoding (CP932 lead bytes, UTF-8 sequences, raw JIS pairs); never halves one.
QByteArrayView leadingChars(QByteArrayView bytes, DMEncoding encoding, int maxChars);

// An annotation text's raw bytes as text. Raw JIS in a raw-JIS file; in a CP932
// file a 7-bit text holding more than ten "!" is raw JIS too (the old layout's
// padding), anything else Shift-JIS; UTF-8 in a UTF-8 file. `wasJis` tells which.
QString decodeAnnotationText(QByteArrayView raw, DMEncoding encoding = DMEncoding::Cp932, bool* wasJis = nullptr,
                             bool* lossless = nullptr);

// The first byte that no DM text holds (control codes other than tab, line ends,
// form feed, escape and the DOS end-of-file mark), or -1.
qsizetype firstControlByte(QByteArrayView bytes);
// Only blanks, tabs and line ends.
bool isBlankFile(QByteArrayView bytes);

// ---------------------------------------------------------------- records

// Element record as read. Codes are text: "01" and "1" are different codes.
struct Tdm_element {
    QString recordType;      // "E1" ... "E7"
    QString layerCode;       // 分類コードレイヤ
    QString itemCode;        // 分類コード項目
    int regionClass = 0;     // 地域区分
    int infoClass = 0;       // 情報分類
    int elementId = 0;       // 要素識別番号
    int hierarchyLevel = 0;  // 階層レベル
    int figureClass = 0;     // 図形区分
    int dataClass = 0;       // 実データ区分
    int accuracyClass = 0;   // 精度区分
    int annotationClass = 0; // 注記区分
    int transferClass = 0;   // 転移区分
    int interruptionClass = 0; // 間断区分
    int dataCount = 0;       // データ数
    int recordCount = 0;     // レコード数
    int representativeX = 0; // 代表点Ｘ座標 (north), coordinate units
    int representativeY = 0; // 代表点Ｙ座標 (east), coordinate units
    int elevation = 0;       // Z of planar elements, coordinate units
    int attributeClass = 0;  // 属性区分
    QString attributeFormat; // 属性データの書式
    QString acquired;        // 取得年月
    QString updated;         // 更新の取得年月
    QString deleted;         // 消去年月
    QString freeInfo;        // 空き情報
    int idRepeat = 0;        // 要素識別番号反復回数
};

struct Tdm_annotation {
    int vertical = 0;  // 縦横区分: 1 vertical writing
    int direction = 0; // 文字列の方向, whole degrees
    int size = 0;      // 字大
    int spacing = 0;   // 字隔
    int lineCode = 0;  // 線号
    QString text;      // 注記, decoded, blanks kept
    bool wasJis = false;
};

// One coordinate point in coordinate units relative to the sheet origin:
// DM X is north, DM Y east.
struct DMPoint {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// The geodetic datum a sheet header names, if it names one.
enum class DMDatum { Unnamed, Jgd2011, Jgd2000, Tokyo };

// The values of the sheet header that a reader needs, as read.
struct DMSheetHeader {
    bool present = false;   // an "M " line was found
    int mLine = 0;          // its 1-based line number
    double scale = 0.0;     // 102
    int unitCode = 0;       // 200
    int originNorth = 0;    // line 2, columns 1-7
    int originEast = 0;     // line 2, columns 8-14
    int subNorth = 0;       // line 5, columns 41-44, millimetres
    int subEast = 0;        // line 5, columns 45-48, millimetres
    int declaredElements = 0; // line 2, columns 32-37: elements of the body; 0 when blank
    qsizetype mOffset = -1; // byte offset of the "M " line (ParseDMHeader only)
    int zoneField = 0;      // line 2, columns 29-31, when 1 to 19; else 0
    int sheetCodeZone = 0;  // the zone the sheet code begins with, 1 to 19; else 0
    DMDatum datum = DMDatum::Unnamed; // named in the header's texts

    // The sheet's plane-rectangular zone: the header's own field, else the
    // sheet code's; 0 when neither names one.
    int zone() const { return zoneField > 0 ? zoneField : sheetCodeZone; }

    // 100: origin x (east) in metres; 101: origin y (north) in metres.
    double originX() const;
    double originY() const;
};

// The reader's header codes: 100 origin x, 101 origin y, 102 scale, 200 unit
// code; any other code gives 0.
double GetDMHeaderValue(const DMSheetHeader& header, int code);

// ---------------------------------------------------------------- coordinate system

// The zone a sheet code begins with: two digits from 01 to 19 and a letter
// ("02JF711", "09LD352"); 0 for any other code.
int DMZoneOfSheetCode(QByteArrayView code);
// The datum a header text names: JGD2011 ("JGD2011", "日本測地系2011",
// "測地成果2011"), JGD2000 (the same with 2000) or the Tokyo datum ("旧日本測地系",
// "日本測地系" without a year, "TOKYO"); Unnamed otherwise.
DMDatum DMDatumNamed(const QString& text);
// The EPSG code of the plane-rectangular system of a zone (1 to 19) on a datum:
// JGD2011 6669-6687 (also when the sheet names none), JGD2000 2443-2461, Tokyo
// 30161-30179; 0 for a zone outside 1 to 19.
int DMPlaneZoneEpsg(int zone, DMDatum datum);
// "平面直角座標系 第2系 JGD2011": what the log says a sheet was read in.
QString DMPlaneZoneName(int zone, DMDatum datum);

// ---------------------------------------------------------------- units and scales

// The header's origin is in metres at 1:500 to 1:5000 and in units of 10 m at
// every other scale.
int DMHeaderOriginFactor(double scale);

// base + value in the unit of the code: "1" mm, "10" cm, "999" m; any other
// unit code gives 0 whatever the base and value.
double DMCoordinate(int unitCode, double base, double value);
inline double DMValueByUnit(double value, int unitCode) { return DMCoordinate(unitCode, 0.0, value); }

// The unit a sheet of a scale is written in: unit code and the sub-unit factor of
// header line 5. 1:500 and 1:1000 in millimetres, 1:2500 and 1:5000 in
// centimetres, every other scale in metres with the metre code 999 (never code 1,
// which readers take for millimetres).
struct DMScaleUnit {
    int unitCode = 1;
    int subUnitFactor = 100;
};
DMScaleUnit DMUnitForScale(double scale);

// The one-digit scale class of element column 23.
int DMScaleClass(double scale);

// Coordinate lines needed for n points: six a line in 2-D, four in 3-D.
int DMCoordinateLineCount(int points, bool threeD);

// ---------------------------------------------------------------- identify

// Cheap test of a file's first bytes: true when they look like a DM file (a sheet
// header "M " line with a numeric scale, or an element record). Reads at most
// the first few kilobytes of what it is given.
bool IdentifyDM(QByteArrayView head);

} // namespace dm
