/*
 * Creates new SQLite vector layers on disk and adds fields to existing layers. CreateSQLiteLayer
 * settles the folder, refuses unusable names and names already taken on disk, and only then writes
 * the definition, lets the kernel build the store, styles the layer and saves that style beside
 * it. Text for the user is handed back through the message argument, so the caller decides how to
 * show it. FieldTypeNames and AddFieldByTypeName read one shared table, so a type name offered in
 * a list is also one that can be added.
 */
#include "data/layers/NewLayer.h"

#include "data/exchange/LayerExportCommon.h"
#include "kernel/GisLayerSqlSqlite.h"
#include "kernel/GisParams.h"
#include "kernel/GisStorage.h"
#include "kernel/GisStyleFile.h"
#include "kernel/GisMap.h"
#include "platform/TextCodec.h"
#include "shared/core/vrlib.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

// Takes the rotation from the field _ROTATE2; labels and marker symbols share this one binding, so
// they turn together.
const QString kRotateBinding = QStringLiteral("FIELD:_ROTATE2:1 deg");

// One plain file name that also reads back as the layer's name.
bool isPlainFileName(const QString& name)
{
    // A name that SafeFileStem would alter is refused instead of corrected, since the layer would
    // otherwise differ from its files.
    if (name.isEmpty() || layerexport::SafeFileStem(name) != name)
        return false;
    // Only the flag matters here; the encoded bytes are dropped. The layer is set to code page
    // 932, so a character outside it would be lost.
    bool lossless = true;
    platform::encodeCp932(name, &lossless);
    return lossless;
}

struct FieldTypeEntry {
    const char16_t* name;
    TGIS_FieldType type;
    int width;
    int decimals;
};

// The order is the order FieldTypeNames returns, and the text is the key AddFieldByTypeName
// compares, so renaming an entry changes both. For example, 浮動小数点 gives a Float field of width 10
// with 4 decimals.
constexpr FieldTypeEntry kFieldTypes[] = {
    {u"整数", TGIS_FieldType::Number, 10, 0},      {u"浮動小数点", TGIS_FieldType::Float, 10, 4},
    {u"文字列", TGIS_FieldType::String, 255, 0},   {u"オン／オフ", TGIS_FieldType::Boolean, 1, 0},
    {u"日付", TGIS_FieldType::Date, 255, 0},
};

} // namespace

TGIS_Color NewLayerColor(const TNewLayerStyle& style)
{
    // Only text with exactly three parts reaches the parser: "10:20" falls through to the random
    // colour. So does text that parses to a field binding, which has no fixed value to use.
    if (style.SetShapeColor != 0) {
        const QStringList parts = style.ShapeColorText.split(u':');
        if (parts.size() == 3)
            if (const auto c = TGIS_ParamColor::FromText(style.ShapeColorText); c && !c->Binding.IsSet())
                return c->Value | 0xFF000000u;
    }
    // The upper bound of bounded is exclusive, so each component lies between 1 and 254.
    QRandomGenerator* g = QRandomGenerator::global();
    return GisColorFromRGB(g->bounded(1, 255), g->bounded(1, 255), g->bounded(1, 255));
}

// Changes only the section Params() returns. Types other than point, line and polygon are left as
// they are, and pattern is used for polygons alone.
void ApplyNewLayerStyle(TGIS_LayerVector& layer, TGIS_ShapeType type, TGIS_Color color, TGIS_BrushStyle pattern)
{
    TGIS_ParamsSectionVector& p = layer.Params();
    switch (type) {
    case TGIS_ShapeType::Point:
    case TGIS_ShapeType::MultiPoint:
        p.Labels.SetField(QStringLiteral("_TEXT"));
        p.SetLabelsRotateAsText(kRotateBinding);
        p.Labels.Color = color;
        p.SetMarkerSymbolRotateAsText(kRotateBinding);
        p.SetMarkerSizeAsText(QStringLiteral("SIZE:5pt"));
        p.Marker.Style = TGIS_MarkerStyle::Circle;
        p.Marker.Color = color;
        break;
    case TGIS_ShapeType::Arc:
        p.Line.Color = color;
        p.SetAsText(QStringLiteral("Line.Width"), QStringLiteral("SIZE:2pt"));
        break;
    case TGIS_ShapeType::Polygon:
        p.Area.Color = color;
        p.Area.OutlineColor = color;
        p.Area.Pattern = pattern;
        p.SetAsText(QStringLiteral("Area.OutlineWidth"), QStringLiteral("SIZE:2pt"));
        break;
    default:
        break;
    }
}

std::unique_ptr<TGIS_LayerSqlSqlite> CreateSQLiteLayer(const QString& folder, const TGIS_Extent& extent,
                                                       const QString& name, const QString& wkt,
                                                       TGIS_DimensionType dim, TGIS_ShapeType type,
                                                       const QString& caption, const TNewLayerStyle& style,
                                                       const TNewElementFolder& newElementFolder, QString* message)
{
    // Callers may pass no message pointer, so every text goes through this check.
    auto say = [message](const QString& text) {
        if (message)
            *message = text;
    };
    QString dir = folder;
    if (dir.isEmpty()) {
        // Reached only when no folder was given. An empty answer ends the call without a message,
        // which the caller reads as the user having declined.
        dir = newElementFolder ? newElementFolder() : QString();
        if (dir.isEmpty())
            return nullptr;
    }
    if (!isPlainFileName(name)) {
        say(QStringLiteral("レイヤー名「%1」はファイル名に使えません").arg(name));
        return nullptr;
    }
    // For the name "roads" the definition is roads.ttkls in the same folder. Both paths are
    // checked before anything is written, which is what later allows the cleanup to delete them.
    const QString database = layerexport::FileInFolder(dir, name + GisFileFormatExtension(QStringLiteral("NATIVE")));
    const QString definition = layerexport::FileInFolder(dir, name + QStringLiteral(".ttkls"));
    for (const QString& f : {database, definition})
        if (QFileInfo::exists(f)) {
            say(QStringLiteral("同じ名前のファイルが既にあります: %1").arg(f));
            return nullptr;
        }

    auto layer = std::make_unique<TGIS_LayerSqlSqlite>();
    layer->SetCodePage(932);
    layer->SetName(name);
    layer->SetCaption(caption);
    layer->SetDefaultDimension(dim);
    layer->SetDefaultShapeType(type);
    // Blank text means no coordinate system and is accepted. Unreadable text stops here, while
    // there are still no files to remove.
    if (!wkt.trimmed().isEmpty() && !layer->SetCSByWKT(wkt)) {
        say(QStringLiteral("座標系を読み取れません:\r%1").arg(wkt));
        return nullptr;
    }

    // The definition names the database beside it; the kernel reads a bare
    // name against the definition's folder, so no full path is ever stored.
    QString error;
    if (!layerexport::WriteSQLiteDefinition(definition, name, name + GisFileFormatExtension(QStringLiteral("NATIVE")), &error)) {
        say(error);
        return nullptr;
    }
    // The definition must already be on disk at this point, because the path and Build both refer
    // to it.
    layer->SetPath(definition);
    if (!layer->Build(definition, extent, type, dim)) {
        // Both files are ours: neither existed before.
        QFile::remove(definition);
        QFile::remove(database);
        say(QStringLiteral("レイヤーを作成できませんでした: %1\r%2").arg(name, layer->LastError()));
        return nullptr;
    }

    // Must come before the style file is written, as that file is made from the layer's
    // parameters. The colour is worked out once, so a random one is the same for fill and outline.
    ApplyNewLayerStyle(*layer, type, NewLayerColor(style), style.PolygonPattern);
    layer->RecalcExtent();
    // The caption and the look come back when the layer is opened from its file.
    if (!GisWriteStyleFile(definition + QStringLiteral(".ttkstyle"), layer->ParamsList(), &error, caption))
        say(error);
    return layer;
}

QStringList FieldTypeNames()
{
    QStringList out;
    for (const FieldTypeEntry& e : kFieldTypes)
        out << QString::fromUtf16(e.name);
    return out;
}

// The name is checked first, so an existing field reports Exists even when the type name is
// unknown too. A negative result from AddField becomes Refused.
TAddFieldResult AddFieldByTypeName(TGIS_LayerVector& layer, const QString& name, const QString& typeName,
                                   const QString& sizeText)
{
    Q_UNUSED(sizeText);
    if (layer.FindField(name) >= 0)
        return TAddFieldResult::Exists;
    for (const FieldTypeEntry& e : kFieldTypes)
        if (typeName == QString::fromUtf16(e.name))
            return layer.AddField(name, e.type, e.width, e.decimals) >= 0 ? TAddFieldResult::Added
                                                                          : TAddFieldResult::Refused;
    return TAddFieldResult::UnknownType;
}

// The empty test has to stay first because front() needs at least one character. Only ASCII digits
// are caught by the digit test, so "1road" stops there. Whether the name works as a file name is
// decided later, in CreateSQLiteLayer.
QString CheckNewLayerName(const QString& name, const std::function<bool(const QString&)>& layerExists)
{
    if (name.isEmpty())
        return QStringLiteral("レイヤー名を入力してください");
    if (layerExists && layerExists(name))
        return QStringLiteral("そのレイヤー名は既に存在しています");
    if (name.front() >= u'0' && name.front() <= u'9')
        return QStringLiteral("レイヤー名の先頭文字に数字を使わないでください");
    if (HasDoubleByteChars(name))
        return QStringLiteral("レイヤー名に全角文字を入れないでください\r必要時はキャプションに入れてください");
    return {};
}

QString UniqueLayerName(const TGIS_Map& map, const QString& base)
{
    return map.UniqueLayerName(base);
}
