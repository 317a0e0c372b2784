/*
 * Writes the attributes of vector layers as delimited text, one row per shape.
 * FormatLayerAttributes builds the whole output in memory from columnsOf, headerRow and dataRow,
 * and ExportLayerAttributes saves it. Two callers stand above that: ExportLayersAttributes exports
 * the checked layers of a tree through temporary copies, and RunExportAttributeCommand exports one
 * layer named by a command. The exporting functions return 0 for success and 1 for failure. Most
 * options arrive as short strings such as "0" or "1" and are compared as text.
 */
#include "data/exchange/AttributeExport.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "platform/LocalPath.h"
#include "platform/SaveFile.h"
#include "platform/TextCodec.h"
#include "platform/dialogs/MessageService.h"
#include "shared/brevantLib.h"


#include <vector>

namespace {

const QString kUidField = QStringLiteral("UID");

// Decides what quote modes "1" and "3" enclose; columns of other types stay bare in them.
bool isTextColumn(TGIS_FieldType type)
{
    return type == TGIS_FieldType::String || type == TGIS_FieldType::Date;
}

// One output column. slot is the position from which the value is read; for a UID column it is
// ignored and the shape's own number is written.
struct Column {
    QString name;
    TGIS_FieldType type;
    int slot;
    bool isUid;
};

// The header and the rows are both built from this list, which keeps them in step. A field named
// "uid" in any case counts as the UID column, and omitUid drops it for the value 1 alone.
std::vector<Column> columnsOf(const TGIS_LayerVector& layer, int omitUid)
{
    std::vector<Column> out;
    for (const TGIS_FieldInfo& f : layer.Fields()) {
        if (f.Joined)
            continue; // a linked table's columns stay with the link
        const bool uid = f.Name.compare(kUidField, Qt::CaseInsensitive) == 0;
        if (uid && omitUid == 1)
            continue;
        out.push_back({f.Name, f.FieldType, f.Slot, uid});
    }
    return out;
}

// Fifteen significant digits without trailing zeros: 1234.50 gives "1234.5", and 1e15 already
// turns to the exponent form "1e+15".
QString number(double v)
{
    // General format with "." whatever the locale.
    return QString::number(v, 'g', 15);
}

// The optional columns must come in the same order here as in dataRow: fields, length and area,
// then the six end point values.
QString headerRow(const std::vector<Column>& columns, const TAttributeExportFormat& f, const QString& delimiter)
{
    QStringList names;
    for (const Column& c : columns)
        names << QuoteCsvValue(c.name, TGIS_FieldType::String, f.QuoteMode);
    QString row = names.join(delimiter);
    if (f.LengthAndArea == u"1")
        row += delimiter + QStringLiteral("GIS_LENGTH") + delimiter + QStringLiteral("GIS_AREA");
    if (f.EndPoints == u"1")
        for (const char* n : {"_sx", "_sy", "_sz", "_ex", "_ey", "_ez"})
            row += delimiter + QuoteCsvValue(QString::fromLatin1(n), TGIS_FieldType::String, f.QuoteMode);
    return row;
}

QString dataRow(const TGIS_Shape& shape, const std::vector<Column>& columns, const TAttributeExportFormat& f,
                const QString& delimiter)
{
    QStringList values;
    values.reserve(qsizetype(columns.size()));
    for (const Column& c : columns) {
        QString text;
        if (c.isUid) {
            text = QString::number(shape.Uid());
        } else if (const std::optional<QVariant> v = shape.PeekFieldBySlot(c.slot)) {
            text = GisFieldValueToText(*v);
        }
        // A field without a value leaves the text empty but keeps its place in the row; a quoting
        // mode that covers the column then writes an empty pair of quotes.
        values << QuoteCsvValue(text, c.type, f.QuoteMode);
    }
    QString row = values.join(delimiter);
    if (f.LengthAndArea == u"1")
        row += delimiter + number(shape.LengthCS()) + delimiter + number(shape.AreaCS());
    if (f.EndPoints == u"1")
        row += delimiter + FormatCsvEndPoints(shape, delimiter, f.QuoteMode);
    return row;
}

} // namespace

// Empty means a comma and "#T" or "#t" a tab. Other text is used whole, so "||" separates with
// both characters.
QString CsvDelimiter(const QString& argument)
{
    if (argument.isEmpty())
        return QStringLiteral(",");
    if (argument == u"#T" || argument == u"#t")
        return QStringLiteral("\t");
    return argument;
}

// Modes "1" and "2" use double quotes, "3" and "4" single ones; the odd modes cover text columns
// alone, the even ones every value. Another mode returns the value unchanged.
QString QuoteCsvValue(const QString& value, TGIS_FieldType type, const QString& mode)
{
    const bool text = isTextColumn(type);
    QChar quote;
    if (mode == u"1" && text)
        quote = u'"';
    else if (mode == u"2")
        quote = u'"';
    else if (mode == u"3" && text)
        quote = u'\'';
    else if (mode == u"4")
        quote = u'\'';
    else
        return value;
    QString inner = value;
    // A quote inside the value is doubled so that it does not end the value early: in mode "1" the
    // text a"b becomes "a""b".
    inner.replace(quote, QString(2, quote));
    return quote + inner + quote;
}

// Gives the first point of the first part and the last point of the last part. With three parts,
// the last of five points, that is point 4 of part 2. Coordinates have four decimals (1.5 gives
// "1.5000") and are typed as numbers, so modes "1" and "3" leave them bare.
QString FormatCsvEndPoints(const TGIS_Shape& shape, const QString& delimiter, const QString& mode)
{
    const int parts = shape.GetNumParts();
    const TGIS_Point3D first = shape.GetPoint3D(0, 0);
    const int lastPart = parts > 0 ? parts - 1 : 0;
    const TGIS_Point3D last = shape.GetPoint3D(lastPart, shape.GetPartSize(lastPart) - 1);
    QStringList out;
    for (double v : {first.X, first.Y, first.Z, last.X, last.Y, last.Z})
        out << QuoteCsvValue(QString::number(v, 'f', 4), TGIS_FieldType::Float, mode);
    return out.join(delimiter);
}

std::optional<QByteArray> FormatLayerAttributes(const TGIS_LayerVector& layer, const QString& query,
                                                const TAttributeExportFormat& format, QString* error,
                                                const TExportStatus& status)
{
    TGIS_LayerLoop loop = layer.Loop(GisWholeWorld(), query);
    // A query that cannot run ends here with the loop's message. A query that matches nothing is
    // no error and gives the header at most.
    if (!loop.IsValid()) {
        if (error)
            *error = loop.Error();
        return std::nullopt;
    }
    const QString delimiter = CsvDelimiter(format.Delimiter);
    const std::vector<Column> columns = columnsOf(layer, format.OmitUid);
    const QString eol = QStringLiteral("\r\n");
    // The highest UID, not the number of matches: three matches in a layer whose last UID is 10
    // count from 1/10 to 3/10.
    const QString total = QString::number(layer.GetLastUid());

    QString text;
    // "0" asks for the header; any other value leaves it out.
    if (format.Header == u"0")
        text += headerRow(columns, format, delimiter) + eol;
    qint64 n = 0;
    for (const TGIS_Shape* shape : loop) {
        ++n;
        if (status)
            status(QStringLiteral("出力中...(%1/%2)").arg(n).arg(total));
        text += dataRow(*shape, columns, format, delimiter) + eol;
    }

    // Encoding 1 is UTF-8 with a byte order mark in front; any other number gives code page 932.
    if (format.Encoding == 1)
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    return platform::encodeCp932(text);
}

int ExportLayerAttributes(const QString& path, const TGIS_LayerVector& layer, const QString& query,
                          const QString& delimiter, const QString& endPointFlag, const QString& quoteMode,
                          const QString& lengthAreaFlag, const QString& headerFlag, int encoding, int omitUid,
                          const TExportStatus& status)
{
    // The values are matched by position, and the first five are all strings: two of them swapped
    // would still compile.
    const TAttributeExportFormat format{delimiter, endPointFlag, quoteMode, lengthAreaFlag, headerFlag, encoding, omitUid};
    QString error;
    const std::optional<QByteArray> bytes = FormatLayerAttributes(layer, query, format, &error, status);
    // Clears the counter before a possible error box, whether or not the export worked.
    if (status)
        status(QString());
    if (!bytes) {
        platform::showError(error);
        return 1;
    }
    // Written beside and renamed over the name: a link planted there is replaced, never written through.
    platform::SaveFile out(path);
    // The order matters: commit is reached after the complete text has been written, so a short
    // write fails without replacing an existing file.
    if (!out.open(QIODevice::WriteOnly) || out.write(*bytes) != bytes->size() || !out.commit()) {
        // A refused folder says why: the user has to choose another one.
        platform::showError(QStringLiteral("出力ファイル") + path + QStringLiteral("の作成に失敗!") +
                            (out.folderRefused() ? u'\r' + out.errorString() : QString()));
        return 1;
    }
    return 0;
}

// A failed layer is reported and sets the result to 1, but the remaining layers are still
// exported. Unchecked nodes and layers that are not editable vector layers are skipped without a
// message.
int ExportLayersAttributes(const QString& folder, const TExportClip& clip, const QString& query,
                           const TExportLayerLookup& viewer, const QList<TExportLayerNode>& tree,
                           const QString& delimiter, const QString& quoteMode, const QString& headerFlag,
                           const QString& endPointFlag, const QString& lengthAreaFlag, int currentOutput,
                           int outputCount, int encoding, int omitUid, TExportProgress* progress,
                           const TExportStatus& status)
{
    if (progress)
        progress->Show(QStringLiteral("出力中"), QStringLiteral("しばらくお待ちください"));
    const QString message = outputCount > 1
                                ? QStringLiteral("出力中...(%1/%2)").arg(currentOutput).arg(outputCount)
                                : QStringLiteral("出力中...");
    int result = 0;
    for (qsizetype i = 0; i < tree.size(); ++i) {
        const TExportLayerNode& node = tree[i];
        if (!node.Checked)
            continue;
        TGIS_Layer* found = viewer ? viewer(node.LayerName) : nullptr;
        // Counts positions in the tree, skipped nodes included: if the third of five nodes is the
        // only checked one, it shows as 3 of 5.
        if (progress)
            progress->Update(found ? found->Caption() : node.LayerName, message, int(i + 1), int(tree.size()));
        auto* source = dynamic_cast<TGIS_LayerVector*>(found);
        // A layer that was not found makes source null as well, so found is not used in the second
        // test.
        if (!source || !IsEditableVectorLayerClassName(found->ClassName()))
            continue;

        // A fresh copy for each layer. It needs its structure before shapes go in; a given clip
        // then fills it in place of ExportLayer and receives the query too.
        TGIS_LayerVector copy;
        copy.SetName(source->Name());
        copy.SetCodePage(source->CodePage());
        copy.SetCS(source->CS());
        copy.ImportStructure(*source);
        // All shapes whatever their type: a layer of several kinds keeps every record.
        const bool copied = clip ? clip(copy, *source, query)
                                 : source->ExportLayer(copy, GisWholeWorld(), TGIS_ShapeType::Unknown, query);
        if (!copied) {
            platform::showError(copy.LastError());
            result = 1;
            continue;
        }
        // With the field gone the file has no UID column, whatever omitUid says.
        copy.DeleteField(kUidField);

        const QString path = layerexport::FileInFolder(folder, layerexport::CsvOutputFileName(source->Name()));
        if (path.isEmpty()) {
            platform::showError(QStringLiteral("出力ファイル") + source->Name() + QStringLiteral("の作成に失敗!"));
            result = 1;
            continue;
        }
        // The copy holds only the chosen shapes, under new UIDs and without "UID":
        // the query has done its work and would not read the copy the same way.
        if (ExportLayerAttributes(path, copy, QString(), delimiter, endPointFlag, quoteMode, lengthAreaFlag, headerFlag,
                                  encoding, omitUid, status) != 0)
            result = 1;
    }
    if (progress)
        progress->Close();
    return result;
}

int RunExportAttributeCommand(const TExportAttributeCommand& command, const TExportLayerLookup& viewer,
                              const TExportStatus& status)
{
    auto* vector = dynamic_cast<TGIS_LayerVector*>(viewer ? viewer(command.Layer) : nullptr);
    if (!vector) {
        platform::showWarning(QStringLiteral("正しいレイヤー名を指定してください"));
        return 1;
    }
    // One value serves as header flag and encoding: "0" gives a header and code page 932, "1" no
    // header and UTF-8, "2" no header and code page 932. Empty counts as "0".
    const QString f9 = command.HeaderAndEncoding.isEmpty() ? QStringLiteral("0") : command.HeaderAndEncoding;
    const QString f10 = command.OmitUid.isEmpty() ? QStringLiteral("0") : command.OmitUid;
    bool ok9 = false, ok10 = false;
    const int encoding = f9.toInt(&ok9);
    const int omitUid = f10.toInt(&ok10);
    // Text that is not a whole number ends the command with 1 before any file is written.
    if (!ok9 || !ok10)
        return 1;
    // Command files written for Windows name paths in any case: the path is matched to the disk without case.
    const QString path = platform::localPathFromStored(command.File);
    if (ExportLayerAttributes(path, *vector, command.Query, command.Delimiter, command.EndPoints,
                              command.QuoteMode, command.LengthArea, f9, encoding, omitUid, status) != 0)
        return 1;
    // Sent after ExportLayerAttributes has cleared the status, so this text stays as the last one.
    if (status)
        status(QStringLiteral("レイヤー属性をエクスポート > ") + command.Layer + QStringLiteral(" のエクスポートが終了しました"));
    return 0;
}
