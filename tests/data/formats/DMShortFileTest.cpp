// A DM file cut short: the sheet header (line 2, columns 32-37) and the layer
// headers ("H", columns 19-23) say how many elements the sheet holds; a file
// that ends before them is told, with what is missing, instead of opening as if
// whole.
#include "DMTestWriter.h"

#include "data/formats/DMParser.h"
#include "data/formats/DMReader.h"
#include "kernel/GisLayerVector.h"

#include <gtest/gtest.h>

using namespace dm;

namespace {

class KeepingSink : public DMLayerSink {
public:
    std::vector<std::unique_ptr<TGIS_LayerVector>> layers;
    TGIS_LayerVector* findLayer(const QString& name) override
    {
        for (auto& l : layers)
            if (l->Name() == name)
                return l.get();
        return nullptr;
    }
    void addLayers(const QString&, std::vector<std::unique_ptr<TGIS_LayerVector>> made) override
    {
        for (auto& l : made)
            layers.push_back(std::move(l));
    }
    TGIS_Color randomColor() override { return GisColorFromRGB(0, 0, 0); }
};

dmtest::Element line(const char* layer, int id)
{
    dmtest::Element e;
    e.layer = layer;
    e.id = id;
    // Seven points: two coordinate lines, so a cut can fall between them.
    e.points = {{100, 100, 0}, {200, 200, 0}, {300, 100, 0}, {400, 100, 0},
                {500, 100, 0}, {600, 100, 0}, {700, 100, 0}};
    return e;
}

QByteArray layerHeader(int layer, int elements)
{
    QByteArray h(84, ' ');
    dmtest::put(h, 1, 2, "H ", false);
    dmtest::put(h, 3, 4, dmtest::num(layer));
    dmtest::put(h, 5, 6, "00", false);
    dmtest::put(h, 19, 23, dmtest::num(elements));
    dmtest::put(h, 34, 38, dmtest::num(elements));
    return h + "\r\n";
}

// A whole sheet as a writer makes it: six lines of layer 31 and four of layer 61,
// ten elements declared by the sheet header and each group counted by its layer
// header. Without counts, both places are blank.
QByteArray wholeSheet(bool counts = true)
{
    QByteArray head = dmtest::headerLines(dmtest::Header{});
    if (counts) {
        const qsizetype l2 = head.indexOf("\r\n") + 2;
        QByteArray second = head.mid(l2, 84);
        dmtest::put(second, 32, 37, dmtest::num(10));
        head.replace(l2, 84, second);
    }
    QByteArray body = layerHeader(31, counts ? 6 : 0);
    for (int i = 0; i < 6; ++i)
        body += dmtest::elementLines(line("31", i + 1));
    body += layerHeader(61, counts ? 4 : 0);
    for (int i = 0; i < 4; ++i)
        body += dmtest::elementLines(line("61", i + 1));
    return head + body;
}

// The sheet cut after `whole` complete elements of layer 61, and `more` lines of
// the next one (0: cut at an element's end; 1: its element record only; ...).
QByteArray cutSheet(int whole, int more)
{
    const QByteArray all = wholeSheet();
    qsizetype at = all.indexOf("H 61");
    at = all.indexOf("\r\n", at) + 2;
    const int lines = whole * 3 + more; // an element is its record and two coordinate lines
    for (int i = 0; i < lines; ++i)
        at = all.indexOf("\r\n", at) + 2;
    return all.left(at);
}

QString warningsOf(const DMImportResult& r)
{
    QString out;
    for (const TGIS_Issue& m : DMImportMessages(r))
        if (m.Severity == TGIS_IssueSeverity::Warning)
            out += m.Message + u'\n';
    return out;
}

} // namespace

TEST(DMShortFile, MissingElementsAreToldByTheHeadersCounts)
{
    const struct {
        int whole; // complete elements of layer 61 in the file
        int more;  // lines of the element after them
        int read;  // element records in the file
    } cases[] = {
        {1, 0, 7},  // cut at an element's end: nothing else would tell it
        {2, 1, 9},  // the element record without its coordinates
        {2, 2, 9},  // between its two coordinate lines
        {0, 0, 6},  // the layer header and nothing of its group
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.whole << " + " << c.more);
        KeepingSink sink;
        const DMImportResult r = ImportDMBytes(sink, QStringLiteral("/data/cut.dm"), cutSheet(c.whole, c.more), {});
        ASSERT_TRUE(r.opened);
        EXPECT_EQ(r.shapes, 6 + c.whole);
        const QString text = warningsOf(r);
        EXPECT_TRUE(text.contains(QStringLiteral("図郭ヘッダの要素数は 10 ですが、ファイルには %1 要素しかありません。"
                                                 "%2 要素が足りません")
                                      .arg(c.read)
                                      .arg(10 - c.read)))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("レイヤ 61 のレイヤヘッダの要素数は 4 ですが、%1 要素しかありません。"
                                                 "%2 要素が足りません")
                                      .arg(c.read - 6)
                                      .arg(10 - c.read)))
            << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("レイヤ 31"))) << "layer 31 is whole: " << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("/data/cut.dm")));
    }
}

TEST(DMShortFile, WholeSheetsAndSheetsWithoutCountsSayNothingOfIt)
{
    for (const bool counts : {true, false}) {
        SCOPED_TRACE(counts);
        KeepingSink sink;
        const DMImportResult r = ImportDMBytes(sink, QStringLiteral("/data/whole.dm"), wholeSheet(counts), {});
        ASSERT_TRUE(r.opened);
        EXPECT_EQ(r.shapes, 10);
        EXPECT_TRUE(warningsOf(r).isEmpty()) << warningsOf(r).toStdString();
    }
    // Without counts a cut cannot be seen from the headers; it is not guessed at.
    KeepingSink sink;
    QByteArray uncounted = wholeSheet(false);
    uncounted.truncate(uncounted.lastIndexOf("E2"));
    const DMImportResult r = ImportDMBytes(sink, QStringLiteral("/data/uncounted.dm"), uncounted, {});
    EXPECT_EQ(r.shapes, 9);
    EXPECT_TRUE(warningsOf(r).isEmpty()) << warningsOf(r).toStdString();
}

TEST(DMShortFile, EachLayerGroupIsCheckedOnItsOwn)
{
    // A group in the middle that lost an element (a file pasted together) is told
    // with the line of its layer header, even though the file goes on.
    QByteArray bytes = wholeSheet();
    const qsizetype from = bytes.indexOf("E231");
    const qsizetype to = bytes.indexOf("E231", from + 1);
    bytes.remove(from, to - from);
    const DMParseResult r = ParseDMBytes(bytes);
    QStringList warnings;
    for (const DMIssue& i : r.issues)
        if (i.severity == TGIS_IssueSeverity::Warning)
            warnings << QStringLiteral("%1: %2").arg(i.line).arg(i.message);
    const int headerLine = int(bytes.left(bytes.indexOf("H 31")).count("\r\n")) + 1;
    EXPECT_EQ(warnings,
              QStringList({QStringLiteral("%1: レイヤ 31 のレイヤヘッダの要素数は 6 ですが、5 要素しかありません。"
                                          "1 要素が足りません")
                               .arg(headerLine),
                           QStringLiteral("0: 図郭ヘッダの要素数は 10 ですが、ファイルには 9 要素しかありません。"
                                          "1 要素が足りません（ファイルが途中で切れている可能性があります）")}));
}
