#pragma once
// One colour for many layers, without widgets: StyleNodes lists the user
// vector layers of a map, with a node per style section of a layer that has
// several, and ApplyLayerColors gives every checked layer or section the
// colour; polygon layers can take an outline colour, a fill pattern and
// (section nodes only) a transparency as well. Only styles change; nothing is
// saved. A refusal comes back as a warning of the result; nothing here shows a
// box.
//
// UI thread only (the map's layers are).

#include "kernel/GisTypes.h"
#include "tools/ToolRun.h"

#include <QList>
#include <QString>

#include <array>

class TGIS_Map;

// What a tree node stands for: a layer node has Section -1 and SectionCount the
// number of its sections; a section node its Section index, Query and Legend
// (the section caption) and SectionCount 0.
// The area patterns of the pattern buttons, in their order (the pattern index).
inline constexpr std::array<const char16_t*, 8> kColorPatternNames{
    u"べた塗り", u"中抜き", u"横線", u"縦線", u"左上から右下の斜線", u"右上から左下の斜線", u"まっすぐなクロス", u"斜めクロス"};

struct TStyleNodeData {
    QString LayerName;
    QString LayerCaption;
    QString Query;
    QString Legend;
    int Section = -1;
    int SectionCount = 0;
};

// The nodes in tree order: each layer, then its sections when it has more than
// one. Leaves each such layer with its last section selected.
QList<TStyleNodeData> StyleNodes(TGIS_Map& map);

struct TColorOptions {
    bool Shown = false;      // the polygon options apply
    TGIS_Color Outline = GisColorFromRGB(0, 0, 0);
    int Pattern = 0;         // 0..7: べた塗り .. 斜めクロス
    QString Transparency = QStringLiteral("100");
};

// Styles each node in turn (a section node selects its section first; a layer
// node styles its selected section): completed with nothing to say. The
// transparency is checked first: text that is not a whole number gives the
// warning and changes nothing.
TToolRunResult ApplyLayerColors(TGIS_Map& map, const QList<TStyleNodeData>& checked, TGIS_Color color,
                         const TColorOptions& options);
// One line per node, "name caption legend query section count", CP932, into
// "_colorproperty_test.txt" beside the program (or in the per-user folder when
// the program folder is not writable); the path, empty when it cannot be written.
QString WriteStyleNodeTest(const QList<TStyleNodeData>& nodes);
