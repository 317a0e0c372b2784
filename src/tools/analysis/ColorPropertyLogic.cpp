/*
 * Turns a map's vector layers into a flat list of style nodes and writes a colour back through
 * such a list. The nodes hold names and section indexes, not pointers, so ApplyLayerColors looks
 * each layer up again and passes over those that no longer fit the map. Both functions work
 * through the selected section of a layer's parameter list and leave that selection changed.
 */
#include "tools/analysis/ColorPropertyLogic.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisMap.h"
#include "platform/SaveFile.h"
#include "platform/TextCodec.h"
#include "shared/brevantLibMap.h"
#include "shared/core/vrlib.h"
#include "shared/envLocation.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>

QList<TStyleNodeData> StyleNodes(TGIS_Map& map)
{
    QList<TStyleNodeData> nodes;
    for (int i = 0; i < map.LayerCount(); ++i) {
        if (CheckUserVectorLayer(map, i) != 0)
            continue;
        auto* layer = dynamic_cast<TGIS_LayerVector*>(map.Layer(i));
        if (!layer)
            continue;
        TGIS_ParamsList& params = layer->ParamsList();
        TStyleNodeData node;
        node.LayerName = layer->Name();
        node.LayerCaption = layer->Caption();
        node.SectionCount = params.Count();
        nodes.append(node);
        // A single section gets no node of its own, as the layer node already stands for it: one
        // section gives 1 node, three give 4.
        if (params.Count() <= 1)
            continue;
        for (int s = 0; s < params.Count(); ++s) {
            // Current() reads the selected section, so the selection has to move before Query and
            // Caption are taken.
            params.SetSelected(s);
            TStyleNodeData sec;
            sec.LayerName = node.LayerName;
            sec.LayerCaption = node.LayerCaption;
            sec.Query = params.Current().Query;
            sec.Legend = params.Current().Caption;
            sec.Section = s;
            nodes.append(sec);
        }
    }
    return nodes;
}

TToolRunResult ApplyLayerColors(TGIS_Map& map, const QList<TStyleNodeData>& checked, TGIS_Color color,
                                const TColorOptions& options)
{
    TToolRunResult result;
    int transparency = 0;
    bool anySection = false;
    // The transparency is used for section nodes only, so its text is parsed only when one is
    // checked; with layer nodes alone, unreadable text stops nothing.
    for (const TStyleNodeData& n : checked)
        anySection = anySection || n.Section >= 0;
    if (options.Shown && anySection) {
        bool ok = false;
        // Blanks around the number are accepted: " 80 " gives 80, while "80.5" or an empty text is
        // refused before the first layer is styled.
        transparency = options.Transparency.trimmed().toInt(&ok);
        if (!ok) {
            result.Warn(QStringLiteral("'%1' は有効な整数値ではありません").arg(options.Transparency));
            return result;
        }
    }
    const QString colorText = ColorToRGBText(color);
    const QString outlineText = ColorToRGBText(options.Outline);
    // The clamp keeps the array access in range whatever the caller passes: -1 takes entry 0 and
    // 12 takes entry 7.
    const TGIS_BrushStyle pattern =
        HatchNameToPattern(QString::fromUtf16(kColorPatternNames[size_t(std::clamp(options.Pattern, 0, 7))]));
    for (const TStyleNodeData& n : checked) {
        TGIS_LayerVector* layer = nullptr;
        // The list may be older than the map; a layer that is not found is skipped and the run
        // still completes.
        if (FindVectorLayer(layer, map, n.LayerName) < 0 || !layer)
            continue;
        if (n.Section >= 0) {
            // The layer may have fewer sections than when the node was made, so a stale index is
            // dropped before it is selected.
            if (n.Section >= layer->ParamsList().Count())
                continue;
            layer->ParamsList().SetSelected(n.Section);
        }
        if (GetLayerShapeType(*layer) == TGIS_ShapeType::Polygon) {
            if (options.Shown) {
                SetLayerAreaStyle(*layer, colorText, outlineText, pattern);
                if (n.Section >= 0)
                    layer->SetTransparency(transparency);
            } else {
                SetLayerAreaStyle(*layer, colorText, QString(), TGIS_BrushStyle::Clear);
            }
        } else {
            // Other shape types take the colour alone; outline, pattern and transparency are
            // ignored for them even with the options shown.
            SetLayerColor(*layer, colorText);
        }
    }
    result.Completed = true;
    return result;
}

QString WriteStyleNodeTest(const QList<TStyleNodeData>& nodes)
{
    const EnvLocation where = CurrentEnvLocation();
    const QString folder = where.programFolderWritable ? where.programFolder : PerUserFolder();
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("_colorproperty_test.txt"));
    QString text;
    for (const TStyleNodeData& n : nodes)
        text += QStringLiteral("%1 %2 %3 %4 %5 %6\r\n")
                    .arg(n.LayerName, n.LayerCaption, n.Legend, n.Query)
                    .arg(n.Section)
                    .arg(n.SectionCount);
    // The whole text is encoded and handed over in one call, and an empty path is the only sign of
    // failure the caller gets.
    if (!platform::saveFileBytes(path, platform::encodeCp932(text)))
        return QString();
    return path;
}
