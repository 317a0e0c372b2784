/*
 * Reads the conversion table and the conversion header from text, and uses the table to turn layer
 * shapes into a flat work list for export. A layer name is matched to one table row, whose cells
 * are either fixed values or templates filled from each shape's fields. Shapes, codes and element
 * values go into vectors that refer to each other by index, so entries may be appended but not
 * removed or reordered once records point at them. Several layers can be added to the same work
 * list one after the other.
 */
#include "data/formats/ConvertTable.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "platform/TextCodec.h"
#include "shared/core/vrlib.h"

#include <QFile>
#include <QHash>

#include <algorithm>

namespace cnv {

namespace {

// Folds CR LF to LF, splits, drops the one empty piece after a final line end and strips a CR
// still left at the end of a line. Inner empty lines stay: "a", an empty line and "b" give three
// entries, while empty input gives none.
QStringList fileLines(QByteArrayView bytes)
{
    QString text = platform::decodeFileText(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    // The line end of the last line does not start another one.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    return lines;
}

bool readFile(const QString& path, QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    bytes = f.readAll();
    return true;
}

double number(const QString& text, double fallback = 0.0)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok ? v : fallback;
}

} // namespace

TConvertTable ParseConvertTable(QByteArrayView bytes)
{
    TConvertTable rows;
    for (const QString& line : fileLines(bytes)) {
        TConvertRow row;
        for (int c = 1; c <= ConvertTableColumns; ++c)
            row.cols[size_t(c - 1)] = GetToken(QLatin1Char(','), line, c);
        rows.append(std::move(row));
    }
    return rows;
}

// An empty file is a success with 0 rows; only a failed open gives -1, and the caller's rows are
// then unchanged.
int LoadConvertTable(TConvertTable& rows, const QString& path)
{
    QByteArray bytes;
    if (!readFile(path, bytes))
        return -1;
    const TConvertTable read = ParseConvertTable(bytes);
    rows.append(read);
    return int(read.size());
}

bool ConvertLayerPatternMatches(const QString& pattern, const QString& name)
{
    // Backtracking over the last "*" only: patterns are short, names too.
    qsizetype p = 0, n = 0, star = -1, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p].toCaseFolded() == name[n].toCaseFolded())) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            mark = n;
        } else if (star >= 0) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

int LookupConvertEntry(const QString& layerName, const TConvertTable& rows)
{
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].column(4).compare(layerName, Qt::CaseInsensitive) == 0)
            return i;
    for (int i = 0; i < rows.size(); ++i) {
        const QString pattern = rows[i].column(4);
        if ((pattern.contains(u'*') || pattern.contains(u'?')) && ConvertLayerPatternMatches(pattern, layerName))
            return i;
    }
    return -1;
}

QString ResolveFieldTemplate(const QString& cell, const TGIS_Shape& shape, bool* readable)
{
    if (readable)
        *readable = true;
    if (!cell.contains(QLatin1Char('{')) || !cell.contains(QLatin1Char('}')))
        return cell;
    // The whole cell without its braces is the field name, so fixed text and a field cannot be
    // mixed: "A{B}" asks for the field "AB".
    QString field = cell;
    field.remove(QLatin1Char('{'));
    field.remove(QLatin1Char('}'));
    const TGIS_LayerVector* layer = shape.Layer();
    if (readable && (!layer || (layer->FindField(field) < 0 && !GisIsVirtualFieldName(field))))
        *readable = false;
    return shape.GetFieldAsText(field);
}

// The sub-code is tested before the kind, and both as exact text after trimming, so "01" is not
// "1" and "s" is not "S". Sub-code "0" gives 10 for every kind other than P, S and T, even an
// empty one; "S" with "2" gives 26, but "P" with "2" gives -1.
int DMFigureClass(const QString& kind, const QString& subCode)
{
    const QString k = kind.trimmed();
    const QString s = subCode.trimmed();
    const bool lineLike = k == u"L" || k == u"A" || k == u"C";
    if (s == u"0") {
        if (k == u"P")
            return 12;
        if (k == u"S")
            return 20;
        if (k == u"T")
            return 30;
        return 10;
    }
    if (s == u"1") {
        if (lineLike)
            return 11;
        if (k == u"P")
            return 13;
        if (k == u"S")
            return 21;
        return -1;
    }
    if (s == u"2" && k == u"S")
        return 26;
    return -1;
}

TCvhList ParseCvh(QByteArrayView bytes)
{
    TCvhList entries;
    for (const QString& line : fileLines(bytes)) {
        if (line.startsWith(QLatin1Char('#')))
            continue;
        // Positions count decoded characters, not bytes, so a kanji takes one place. The 49th
        // character belongs to no part, and a short line leaves the later parts empty.
        entries.append({line.left(3).trimmed(), line.mid(3, 45).trimmed(), line.mid(49).trimmed()});
    }
    return entries;
}

int LoadCvhFile(TCvhList& entries, const QString& path)
{
    QByteArray bytes;
    if (!readFile(path, bytes))
        return -1;
    entries.append(ParseCvh(bytes));
    return 1;
}

QString CvhOpenErrorMessage(const QString& path)
{
    return QStringLiteral("Cvhファイル(") + path + QStringLiteral(")が開けません!\rかならずデザインファイルと同じフォルダに置いてください!\r本ツールを再起動する必要があります!");
}

// The decimal reading is tried only after the whole-number one fails: " 07 " gives 7, "2.9" gives
// 2 and "-1.5" gives -1.
int CodeInteger(const QString& text, int fallback)
{
    bool ok = false;
    const QString t = text.trimmed();
    const int v = t.toInt(&ok);
    if (ok)
        return v;
    const double d = t.toDouble(&ok);
    return ok ? int(d) : fallback;
}

QString GetHeaderValueByCode(const TCvhList& entries, int code)
{
    // Codes are compared as text, so the number is padded first: 7 looks for "007" and would not
    // find an entry written "7".
    const QString key = QStringLiteral("%1").arg(code, 3, 10, QLatin1Char('0'));
    for (const TCvhEntry& e : entries)
        if (e.code == key)
            return e.value;
    return {};
}

double HeaderNumberByCode(const TCvhList& entries, int code)
{
    return number(GetHeaderValueByCode(entries, code));
}

int TExportWork::dimension(const TExportRecord& r) const
{
    return CodeInteger(rowOf(r).column(2));
}

int TExportWork::figureClass(const TExportRecord& r) const
{
    const TConvertRow& row = rowOf(r);
    return DMFigureClass(row.kind(), row.column(8));
}

namespace {

TExportText resolveText(const TConvertRow& row, const TGIS_Shape& shape)
{
    TExportText t;
    t.rotation = number(ResolveFieldTemplate(row.column(11), shape));
    const QString just = ResolveFieldTemplate(row.column(12), shape);
    t.justification = CodeInteger(just, 2);
    if (just.trimmed().isEmpty())
        t.justification = 2;
    t.tateyoko = CodeInteger(ResolveFieldTemplate(row.column(13), shape));
    t.fontname = ResolveFieldTemplate(row.column(14), shape);
    t.height = number(ResolveFieldTemplate(row.column(15), shape));
    t.width = number(ResolveFieldTemplate(row.column(16), shape));
    t.space = number(ResolveFieldTemplate(row.column(17), shape));
    // Only the text itself asks whether its field can be read; if not, a message with the shape's
    // uid takes its place in the output. Number cells that hold no number become 0 instead.
    bool readable = true;
    t.msString = ResolveFieldTemplate(row.column(18), shape, &readable);
    if (!readable)
        t.msString = QStringLiteral("文字列を取得できませんでした(") + QString::number(shape.Uid()) + QLatin1Char(')');
    return t;
}

bool isTemplate(const QString& cell)
{
    return cell.contains(QLatin1Char('{')) && cell.contains(QLatin1Char('}'));
}

// A code taken from a field: numbers lose their leading zero in a number field.
QString codeFromField(const QString& value)
{
    const QString v = value.trimmed();
    return v.size() == 1 && v[0].isDigit() ? QLatin1Char('0') + v : v;
}

} // namespace

// A layer without a row is no failure: its name is noted once and the result is true. The row and
// the query are both checked before the work list grows, so a false result leaves the list as it
// was.
bool ExportByConvertTable(TExportWork& work, const TGIS_LayerVector& layer, const QString& lookupName,
                          const QString& query, QString* error)
{
    const int rowIndex = LookupConvertEntry(lookupName, work.rows);
    if (rowIndex < 0) {
        if (!work.layersWithoutRow.contains(lookupName))
            work.layersWithoutRow.append(lookupName);
        return true;
    }
    TGIS_LayerLoop loop = layer.Loop(GisWholeWorld(), query);
    if (!loop.IsValid()) {
        if (error)
            *error = loop.Error();
        return false;
    }
    const TConvertRow& row = work.rows[rowIndex];
    const int layerIndex = int(work.layerNames.size());
    work.layerNames.append(lookupName);
    const QVariant kept = layer.SourceRecords();
    if (kept.isValid() && !work.sourceRecords.contains(kept))
        work.sourceRecords.append(kept);
    const bool asSymbol = row.kind().trimmed() == u"S";
    // The codes of the row; cells that name fields are resolved per shape and
    // equal results shared.
    TExportCodes rowCodes;
    std::array<bool, 5> codeTemplates{};
    bool anyCodeTemplate = false;
    for (int c = 0; c < 5; ++c) {
        rowCodes[size_t(c)] = row.layer(c + 1);
        // Columns 7 and 8 (c = 2 and 3) keep the table's text even with braces in it. figureClass
        // reads column 8 from the row, so a value resolved per shape would not reach it.
        codeTemplates[size_t(c)] = c != 2 && c != 3 && isTemplate(rowCodes[size_t(c)]);
        anyCodeTemplate = anyCodeTemplate || codeTemplates[size_t(c)];
    }
    const int fixedCodes = int(work.codes.size());
    work.codes.push_back(rowCodes);
    QHash<QString, int> codesSeen;
    std::array<int, DMValueCount> valueColumns{};
    bool anyValue = false;
    for (int v = 0; v < DMValueCount; ++v) {
        // 0 marks an empty cell, which is free to use because the real column numbers start at 20.
        valueColumns[size_t(v)] = row.column(DMValueFirstColumn + v).trimmed().isEmpty() ? 0 : DMValueFirstColumn + v;
        anyValue = anyValue || valueColumns[size_t(v)] != 0;
    }
    int number = 0;
    for (TGIS_Shape* shape : loop) {
        ++number;
        const TGIS_ShapeType type = shape->ShapeType();
        const bool point = type == TGIS_ShapeType::Point;
        const bool area = type == TGIS_ShapeType::Polygon || type == TGIS_ShapeType::MultiPatch;
        if (!point && !area && type != TGIS_ShapeType::Arc)
            continue;
        TExportShape s;
        s.row = rowIndex;
        s.layer = layerIndex;
        s.uid = shape->Uid();
        s.mslink = ResolveFieldTemplate(row.column(10), *shape);
        s.text = resolveText(row, *shape);
        s.codes = fixedCodes;
        if (anyCodeTemplate) {
            TExportCodes codes = rowCodes;
            for (int c = 0; c < 5; ++c)
                if (codeTemplates[size_t(c)])
                    codes[size_t(c)] = codeFromField(ResolveFieldTemplate(rowCodes[size_t(c)], *shape));
            // Only the three codes that can vary form the key; the other two are the same for the
            // whole row. The separator keeps "A" + "BC" apart from "AB" + "C".
            const QString key = codes[0] + u'\x1f' + codes[1] + u'\x1f' + codes[4];
            const auto it = codesSeen.constFind(key);
            if (it != codesSeen.cend()) {
                s.codes = *it;
            } else {
                s.codes = int(work.codes.size());
                work.codes.push_back(codes);
                codesSeen.insert(key, s.codes);
            }
        }
        if (anyValue) {
            TExportDMValues values;
            for (int v = 0; v < DMValueCount; ++v)
                if (valueColumns[size_t(v)])
                    values[size_t(v)] = ResolveFieldTemplate(row.column(valueColumns[size_t(v)]), *shape);
            s.dmValues = int(work.dmValues.size());
            work.dmValues.push_back(std::move(values));
        }
        const int shapeIndex = int(work.shapes.size());
        work.shapes.push_back(std::move(s));
        if (point) {
            // A point shape gives one record, from its first point; vertex stays 1 and last stays
            // false, so its mark is "1" and not "E".
            const TGIS_Point3D p = shape->GetPoint3D(0, 0);
            TExportRecord r;
            r.elemType = asSymbol ? ElemSymbol : ElemText;
            r.x = p.X;
            r.y = p.Y;
            r.z = p.Z;
            r.shape = shapeIndex;
            r.allrow = int(work.records.size()) + 1;
            work.records.push_back(r);
            continue;
        }
        const int total = shape->GetNumPoints();
        // The count covers all parts together, so every part gets the same type: a line of two
        // parts with 3000 points each is ElemLongLine throughout, while exactly 5000 points still
        // make an ElemLine.
        const int elemType = area ? (total > 5000 ? ElemLongArea : ElemArea)
                                  : (total == 2 ? ElemLine2 : total > 5000 ? ElemLongLine : ElemLine);
        const int parts = shape->GetNumParts();
        // The number also counts shapes passed over for their type and starts again with each
        // layer. The third shape met, having two parts, gets 4; keys can therefore repeat between
        // layers.
        const int ggkey = parts >= 2 ? number + 1 : 0;
        for (int part = 0; part < parts; ++part) {
            const TGIS_PartView view = shape->GetPartView(part);
            for (int i = 0; i < view.Count; ++i) {
                TExportRecord r;
                r.elemType = elemType;
                // Numbering restarts in each part while allrow runs on through the whole list, so
                // a part of three vertices is marked 1, 2, E.
                r.vertex = i + 1;
                r.last = i == view.Count - 1;
                r.x = view.x(i);
                r.y = view.y(i);
                r.z = view.z(i);
                r.ggkey = ggkey;
                r.shape = shapeIndex;
                r.allrow = int(work.records.size()) + 1;
                work.records.push_back(r);
            }
        }
    }
    return true;
}

// Neither query nor shape type is looked at, so the result can be higher than what is exported.
// The minimum of 1 covers a point shape, which adds its record whatever its point count.
qsizetype ExportRecordBound(const TGIS_LayerVector& layer)
{
    qsizetype bound = 0;
    for (qsizetype i = 0; i < layer.ShapeCount(); ++i)
        if (const TGIS_Shape* s = layer.ShapeAt(i))
            bound += std::max(1, s->GetNumPoints());
    return bound;
}

} // namespace cnv
