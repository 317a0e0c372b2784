/*
 * Carries one shape's field values through text. CopyShapeAttributes and PasteShapeAttributes
 * guard the shape and deal with the system clipboard, while ShapeAttributesText and
 * PasteShapeAttributesText do the conversion through a data set narrowed to the one shape. Pasting
 * collects the values in an edit of that data set and ends in a single Post or a Cancel. Refusals
 * of the shape, the text or the data go through refuse, which shows the message and hands back the
 * code to return.
 */
#include "tools/edit/AttributeClipboard.h"

#include "data/users/LayerRightCheck.h"
#include "data/users/UserAuth.h"
#include "kernel/GisDataSet.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "platform/dialogs/MessageService.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

// Matched with letter case, against the name as it stands in the text.
const QStringList kNeverPasted{QStringLiteral("GIS_UID"),    QStringLiteral("GIS_SELECTED"),
                               QStringLiteral("GIS_HIDDEN"), QStringLiteral("GIS_AREA"),
                               QStringLiteral("GIS_LENGTH"), QStringLiteral("UID")};

QString uidFilter(const TGIS_Shape& shape)
{
    return QStringLiteral("GIS_UID=%1").arg(shape.Uid());
}

int refuse(int code, const QString& text)
{
    platform::showWarning(text);
    return code;
}

} // namespace

QString ShapeAttributesText(const TGIS_Shape& shape)
{
    TGIS_LayerVector* layer = shape.Layer();
    if (!layer)
        return {};
    const QString crlf = QStringLiteral("\r\n");
    QString text = u'@' + layer->Name() + crlf;
    TGIS_DataSet ds;
    // Without a record the text is the layer line alone.
    if (!ds.Open(layer, GisWholeWorld(), uidFilter(shape)) || !ds.First())
        return text;
    for (int i = 0; i < ds.FieldCount(); ++i) {
        const QString name = ds.Field(i).Name;
        const QVariant value = ds.Value(i);
        // Null and an empty text look the same here, and pasting turns both into null.
        text += name + u'\t' + (value.isNull() ? QString() : ds.ValueAsText(name)) + crlf;
    }
    return text;
}

int PasteShapeAttributesText(TGIS_Shape& shape, const QString& text, QStringList* skipped)
{
    QString normal = text;
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    QStringList lines = normal.split(u'\r');
    // "@A CR LF X TAB 1 CR LF" splits into "@A", "X TAB 1" and an empty rest, which is dropped
    // here.
    lines.removeLast(); // what follows the last CR (all of it without one) is not a line
    // A first line of one character has no layer name after its mark.
    if (lines.isEmpty() || lines.first().size() < 2)
        return refuse(kAttributeClipboardNoLayerInfo, QStringLiteral("貼り付け用のレイヤー情報がありません"));
    TGIS_LayerVector* layer = shape.Layer();
    if (!layer || lines.first().mid(1).toUpper() != layer->Name().toUpper())
        return refuse(kAttributeClipboardOtherLayer, QStringLiteral("貼り付け先のレイヤーが異なります"));

    TGIS_DataSet ds;
    if (!ds.Open(layer, GisWholeWorld(), uidFilter(shape)) || !ds.First() || !ds.Edit())
        return refuse(kAttributeClipboardRefused, QStringLiteral("データの更新に失敗しました"));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const qsizetype tab = line.indexOf(u'\t');
        const QString name = tab < 0 ? line : line.left(tab);
        QString value;
        if (tab >= 0) {
            const qsizetype next = line.indexOf(u'\t', tab + 1);
            // The value ends at the next TAB, so "X TAB 5 TAB y" gives 5; a copied value that
            // holds a TAB is cut there.
            value = next < 0 ? line.mid(tab + 1) : line.mid(tab + 1, next - tab - 1);
        }
        if (kNeverPasted.contains(name))
            continue;
        const int index = ds.FindField(name);
        if (index < 0 || ds.Field(index).ReadOnly) {
            // Read-only fields are reported here along with unknown names; a line without a name
            // is passed over silently.
            if (skipped && !name.isEmpty())
                skipped->append(name);
            continue;
        }
        // The pending values reach the shape only at Post, so a refusal here writes nothing.
        if (!ds.SetValue(ds.Field(index).Name, value.isEmpty() ? QVariant() : QVariant(value))) {
            ds.Cancel();
            return refuse(kAttributeClipboardRefused, QStringLiteral("データの更新に失敗しました"));
        }
    }
    // Cancel ends the edit that a failed Post leaves open.
    if (!ds.Post()) {
        ds.Cancel();
        return refuse(kAttributeClipboardRefused, QStringLiteral("データの更新に失敗しました"));
    }
    return kAttributeClipboardOk;
}

int CopyShapeAttributes(const TGIS_Shape* shape)
{
    if (!shape || !shape->Layer())
        return refuse(kAttributeClipboardNoShape, QStringLiteral("対象の要素が選択されていません"));
    QGuiApplication::clipboard()->setText(ShapeAttributesText(*shape));
    return kAttributeClipboardOk;
}

int PasteShapeAttributes(TGIS_Shape* shape)
{
    if (!shape || !shape->Layer())
        return refuse(kAttributeClipboardNoShape, QStringLiteral("対象の要素が選択されていません"));
    // Comes after the null check because it needs the layer's name. The refusal text goes along
    // with the call, so refuse is not used here.
    if (!RequireLayerRight(shape->Layer()->Name(), QStringLiteral("modify_attribute"),
                           QStringLiteral("このレイヤーの属性を編集する権限がありません")))
        return kAttributeClipboardNoRight;
    return PasteShapeAttributesText(*shape, QGuiApplication::clipboard()->text());
}
