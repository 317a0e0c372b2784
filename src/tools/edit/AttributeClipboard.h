#pragma once
// The attribute clipboard: one shape's values as text, pasted into another shape
// of the same layer.
//
// Text: line 1 "@" and the layer name; then one line per field of the kernel's
// data set over the shape (its own fields GIS_UID, GIS_SELECTED, GIS_HIDDEN
// first, GIS_AREA and GIS_LENGTH last): the name, a TAB and the value as text
// (nothing for null). Every line ends with CR LF, the last one too.
//
// Paste: CR LF counts as CR; text after the last CR is not taken. The layer name
// (line 1 from its second character) must equal the target's, letter case
// ignored. Each further line is "name TAB value[TAB ...]"; the kernel's own
// fields and "UID" are never pasted, names the layer lacks are skipped, an empty
// value writes null. Names are looked up in the layer's schema, never put into
// a query. Every value is checked before any is written: one a field cannot
// hold refuses the whole paste.
//
// UI thread only.

#include <QString>
#include <QStringList>

class TGIS_Shape;

enum : int {
    kAttributeClipboardOk = 0,
    kAttributeClipboardNoShape = -1,      // "対象の要素が選択されていません"
    kAttributeClipboardNoLayerInfo = -2,  // "貼り付け用のレイヤー情報がありません"
    kAttributeClipboardOtherLayer = -3,   // "貼り付け先のレイヤーが異なります"
    kAttributeClipboardRefused = -4,      // "データの更新に失敗しました"
    kAttributeClipboardNoRight = -5,      // the right "modify_attribute" was refused
};

// The clipboard text of the shape (empty for a shape without a layer).
QString ShapeAttributesText(const TGIS_Shape& shape);
// Writes the text's values into the shape; the message of a refusal is shown.
// skipped, when given, receives the names the layer lacks.
int PasteShapeAttributesText(TGIS_Shape& shape, const QString& text, QStringList* skipped = nullptr);

// The menu routines on the current shape (null: "対象の要素が選択されていません").
// Copy puts the text on the system clipboard; paste asks "modify_attribute"
// first. kAttributeClipboardOk or the refusal code.
int CopyShapeAttributes(const TGIS_Shape* shape);
int PasteShapeAttributes(TGIS_Shape* shape);
