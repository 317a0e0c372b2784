/*
 * Exercises the shapefile reading and saving of TGIS_LayerSHP on small file sets built in
 * temporary directories. Some sets are written by the layer itself, others byte by byte through
 * writeShp and writeDbf, which lets a test damage one count, length or text at a known offset.
 * Results are held against GDAL through readBoth or against fixed values. UserHooks records what a
 * layer tells and asks, and it has to be installed before the layer opens. Tests that save then
 * reopen the files with a fresh layer, so they judge what is on disk.
 */
#include "kernel/GisLayerOGR.h"
#include "kernel/GisShapefile.h"
#include "kernel/GisStorage.h"

#include "StorageTestSupport.h"
#include "platform/TextCodec.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <gdal.h>
#include <ogr_api.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <functional>
#include <cstring>
#include <random>

namespace {

// Reads through GDAL's shapefile driver, to hold the direct reader against it.
class GdalShapefileLayer : public TGIS_LayerOGR {
public:
    // Ignores the source it is given and pins the driver to "ESRI Shapefile", so any path set on
    // this layer is read through GDAL. The format entry is copied before Driver is changed, which
    // leaves the registered "OGR" entry as it was. That entry must exist, as the lookup result is
    // dereferenced at once.
    const TGIS_Storage* StorageFor(const TGIS_StorageSource&, QString*) const override
    {
        TGIS_StorageFormat f = *GisStorageFormatById(QStringLiteral("OGR"));
        f.Driver = QStringLiteral("ESRI Shapefile");
        return GisOgrStorageFor(f);
    }
};

// Holds two open layers against each other by position: field i against field i, shape i against
// shape i. A fatal assertion leaves this helper but not the test that called it, so the caller
// goes on with its next statement.
void expectSameLayers(const TGIS_LayerVector& gdal, const TGIS_LayerVector& direct)
{
    // Fatal, because the loop below asks the direct layer for as many fields as GDAL has and would
    // otherwise index past its end.
    ASSERT_EQ(direct.FieldCount(), gdal.FieldCount());
    QStringList names;
    for (int i = 0; i < gdal.FieldCount(); ++i) {
        const TGIS_FieldInfo& a = gdal.FieldInfo(i);
        const TGIS_FieldInfo& b = direct.FieldInfo(i);
        EXPECT_EQ(b.Name, a.Name);
        EXPECT_EQ(b.FieldType, a.FieldType) << a.Name.toStdString();
        EXPECT_EQ(b.Width, a.Width) << a.Name.toStdString();
        EXPECT_EQ(b.Decimals, a.Decimals) << a.Name.toStdString();
        names << a.Name;
    }
    storagetest::expectSameShapes(gdal, direct, {0.0, true, names});
    // The count has to agree before the UIDs are compared, since the loop runs over GDAL's count
    // and indexes both layers with it.
    ASSERT_EQ(direct.ShapeCount(), gdal.ShapeCount());
    for (qsizetype i = 0; i < gdal.ShapeCount(); ++i)
        EXPECT_EQ(direct.ShapeAt(i)->Uid(), gdal.ShapeAt(i)->Uid());
    EXPECT_EQ(direct.DefaultShapeType(), gdal.DefaultShapeType());
    EXPECT_EQ(direct.CodePage(), gdal.CodePage());
    EXPECT_TRUE(storagetest::sameSystem(gdal.CS(), direct.CS()));
}

// Opens the same files once through GDAL and once through the direct reader and compares the two
// layers. The code page is set before Open on both sides, so that it is in place when the texts
// are decoded.
void readBoth(const QString& shp, int codePage = 0)
{
    GdalShapefileLayer viaGdal;
    viaGdal.SetPath(shp);
    viaGdal.SetCodePage(codePage);
    ASSERT_TRUE(viaGdal.Open()) << viaGdal.LastError().toStdString();
    TGIS_LayerSHP direct;
    direct.SetPath(shp);
    direct.SetCodePage(codePage);
    ASSERT_TRUE(direct.Open()) << direct.LastError().toStdString();
    expectSameLayers(viaGdal, direct);
}

// One row of the parameterised test. The name serves as the file name and as the suffix of the
// test name, so it must be unique and made of letters, digits or underscores.
struct Written {
    const char* name;
    TGIS_ShapeType type;
    bool z;
    int codePage;
};

class ShapefileReader : public testing::TestWithParam<Written> {};

// Writes a sample layer with our own writer and then has both readers open it. The expected values
// therefore come from GDAL's reading of the file, not from the layer that wrote it.
TEST_P(ShapefileReader, GivesWhatGdalGives)
{
    const Written& c = GetParam();
    QTemporaryDir dir;
    const QString shp = dir.filePath(QStringLiteral("%1.shp").arg(QLatin1String(c.name)));
    TGIS_LayerSHP out;
    out.SetPath(shp);
    out.SetCodePage(c.codePage);
    storagetest::SampleSpec layout;
    layout.type = c.type;
    layout.z = c.z;
    storagetest::fillSample(out, layout);
    TGIS_Shape* empty = out.CreateShape(); // a null shape record
    // The text is not ASCII, so the null record also checks the encoding: two bytes per character
    // under 932, three under 65001.
    empty->SetField(QStringLiteral("NAME"), QStringLiteral("形なし"));
    ASSERT_TRUE(out.SaveData()) << out.LastError().toStdString();
    readBoth(shp);
}

// The rows mix shape kinds, with and without Z, and one of them uses UTF-8 (65001). The lambda
// turns the name into the test suffix, so a failure reads as GivesWhatGdalGives/polygonsZ and not
// as a bare index.
INSTANTIATE_TEST_SUITE_P(Kinds, ShapefileReader,
                         testing::Values(Written{"polygonsZ", TGIS_ShapeType::Polygon, true, 932},
                                         Written{"polygons", TGIS_ShapeType::Polygon, false, 932},
                                         Written{"linesZ", TGIS_ShapeType::Arc, true, 932},
                                         Written{"multipoints", TGIS_ShapeType::MultiPoint, false, 932},
                                         Written{"pointsZ", TGIS_ShapeType::Point, true, 65001},
                                         Written{"points", TGIS_ShapeType::Point, false, 932}),
                         [](const testing::TestParamInfo<Written>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- hand-made files

QByteArray be(qint32 v)
{
    // Big-endian is the byte order of the file code, the lengths, the record numbers and the index
    // entries. For example, 9994 becomes 00 00 27 0A.
    char b[4];
    qToBigEndian(v, b);
    return QByteArray(b, 4);
}
// Little-endian is used for the version, the shape types and, through led, the coordinates. For
// example, 1000 becomes E8 03 00 00. Mixing up the two orders yields a file that no reader
// accepts.
QByteArray le(qint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}
// Copies the bit pattern of the double into an integer, so the byte order can be fixed without
// converting the value. The result has eight bytes, so a point's content is 4 + 8 + 8 = 20 bytes.
QByteArray led(double d)
{
    quint64 bits;
    std::memcpy(&bits, &d, 8);
    char b[8];
    qToLittleEndian(bits, b);
    return QByteArray(b, 8);
}

// A point shapefile (type 1) of the given records; null = record of type 0.
void writeShp(const QString& base, const std::vector<std::optional<TGIS_Point>>& points)
{
    QByteArray body, index;
    for (size_t i = 0; i < points.size(); ++i) {
        // A null record consists of its type alone, 4 bytes, while a point has 20. Records
        // therefore differ in length and later offsets depend on the ones before.
        QByteArray content = le(points[i] ? 1 : 0);
        if (points[i])
            content += led(points[i]->X) + led(points[i]->Y);
        // Offsets and lengths count 16-bit words, hence the halving. The entry must be made before
        // the record is appended, because body.size() is still the record's start. With two points
        // the entries are 50/10 and, after 8 + 20 bytes, 64/10.
        index += be(int(100 + body.size()) / 2) + be(int(content.size()) / 2);
        // Record numbers start at 1. The length leaves out the 8 bytes of the record header
        // itself.
        body += be(int(i) + 1) + be(int(content.size()) / 2) + content;
    }
    // Builds the 100 bytes that ".shp" and ".shx" share: 4 + 20 + 4 + 4 + 4 and eight doubles for
    // the bounds, which stay zero here. The length passed in is that of the whole file in bytes
    // and is stored in words.
    auto header = [](int length) {
        QByteArray h = be(9994) + QByteArray(20, '\0') + be(length / 2) + le(1000) + le(1);
        for (int i = 0; i < 8; ++i)
            h += led(0);
        return h;
    };
    testsupport::writeFile(base + QStringLiteral(".shp"), header(100 + int(body.size())) + body);
    testsupport::writeFile(base + QStringLiteral(".shx"), header(100 + int(index.size())) + index);
}

// Describes one column for writeDbf. The width is in bytes, not characters, so a CP932 kanji takes
// two of them.
struct DbfField {
    const char* name;
    char type;
    int width;
    int decimals;
};

// Writes a dBASE table from records that are already laid out as raw bytes. The caller supplies
// the deletion flag and the padding of each record, which lets a test store values that a normal
// writer would not produce.
void writeDbf(const QString& path, const std::vector<DbfField>& fields, const std::vector<QByteArray>& records, quint8 ldid = 0)
{
    // Starts at 1 for the deletion flag in front of the fields. A single field of width 2 gives
    // records of 3 bytes, such as " ab".
    int recordLength = 1;
    for (const DbfField& f : fields)
        recordLength += f.width;
    QByteArray h(32, '\0');
    h[0] = 3;
    qToLittleEndian<quint32>(quint32(records.size()), h.data() + 4);
    // Header length: 32 fixed bytes, 32 per field and the closing carriage return. With one field
    // the first record starts at byte 65.
    qToLittleEndian<quint16>(quint16(32 + 32 * fields.size() + 1), h.data() + 8);
    qToLittleEndian<quint16>(quint16(recordLength), h.data() + 10);
    h[29] = char(ldid);
    for (const DbfField& f : fields) {
        QByteArray d(32, '\0');
        // At most 10 bytes are copied into the 11-byte name slot, so the zero fill leaves a
        // terminator behind the name.
        std::memcpy(d.data(), f.name, std::min<size_t>(strlen(f.name), 10));
        d[11] = f.type;
        d[16] = char(f.width);
        d[17] = char(f.decimals);
        h += d;
    }
    h += '\r';
    for (const QByteArray& r : records) {
        // Catches a row of the wrong length in a test, which would shift the records after it. The
        // check is not fatal, so the file is still written.
        EXPECT_EQ(r.size(), recordLength);
        h += r;
    }
    h += '\x1a';
    testsupport::writeFile(path, h);
}

TEST(GisShapefile, DbfValuesNullsAndDeletedRecordsAsGdalReadsThem)
{
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("hand"));
    // Four shape records for four table rows. The second shape is null, and the third, (5, 6),
    // pairs with the row marked "*" below, so it must drop out of the layer.
    writeShp(base, {TGIS_Point(1, 2), std::nullopt, TGIS_Point(5, 6), TGIS_Point(7, 8)});
    const std::vector<DbfField> fields{{"S", 'C', 6, 0},  {"I", 'N', 4, 0}, {"R", 'N', 8, 2},  {"F", 'F', 6, 0},
                                       {"B", 'L', 1, 0},  {"D", 'D', 8, 0}, {"W", 'N', 20, 0}, {"L", 'N', 12, 0}};
    // Two kanji make four bytes, so with a space on either side the value fills the six bytes of
    // field S.
    const QByteArray jp = platform::encodeCp932(QStringLiteral("東京"));
    writeDbf(base + QStringLiteral(".dbf"), fields,
             {QByteArray(" ") + " " + jp + " " + "  12" + "   -1.50" + "   2.5" + "T" + "20240102" + "12345678901234567890" +
                  "  9876543210",
              QByteArray(" ") + "      " + "    " + "********" + "      " + "?" + "        " + "                    " +
                  "            ",
              QByteArray("*") + "gone  " + "   1" + "    1.00" + "     1" + "F" + "20240103" + "                   1" +
                  "           1",
              QByteArray(" ") + "x     " + "abc " + " 1.2e+3x" + "     7" + "N" + "2024-1-5" + "                  -5" +
                  "          -1"},
             0x13);
    // GDAL comes first as the measure for every value. The checks after it pin some results down
    // as fixed values, so they do not depend on the two readers agreeing.
    readBoth(base + QStringLiteral(".shp"));
    TGIS_LayerSHP l;
    l.SetPath(base + QStringLiteral(".shp"));
    ASSERT_TRUE(l.Open());
    EXPECT_EQ(l.CodePage(), 932);
    ASSERT_EQ(l.ShapeCount(), 3) << "the deleted record is no shape";
    // The deleted third record leaves a gap in the numbering: the shapes carry UIDs 1, 2 and 4,
    // and index 2 holds record 4.
    EXPECT_EQ(l.ShapeAt(2)->Uid(), 4) << "UIDs are record numbers";
    EXPECT_EQ(l.ShapeAt(0)->GetFieldAsText(QStringLiteral("S")), QStringLiteral("東京"));
    // Field F holds "2.5" but declares no decimals, so it is read as a whole number and the
    // fraction is cut off.
    EXPECT_EQ(l.ShapeAt(0)->GetFieldAsText(QStringLiteral("F")), QStringLiteral("2"));
    EXPECT_EQ(l.ShapeAt(0)->GetFieldAsText(QStringLiteral("D")), QStringLiteral("2024/01/02"));
    // 9876543210 does not fit in 32 bits, so a field of width 12 needs a wider integer on its way
    // through.
    EXPECT_EQ(l.ShapeAt(0)->GetFieldAsText(QStringLiteral("L")), QStringLiteral("9876543210"));
    // Asterisks across the full width mark a number that did not fit the column. They read as
    // null, not as zero.
    EXPECT_TRUE(l.ShapeAt(1)->GetField(QStringLiteral("R")).isNull());
    EXPECT_EQ(l.ShapeAt(1)->GetNumPoints(), 0) << "a null record is a shape without points";
}

TEST(GisShapefile, FilesTheReaderDoesNotKnowGoToGdal)
{
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("p"));
    writeShp(base, {TGIS_Point(1, 2), TGIS_Point(3, 4)});
    writeDbf(base + QStringLiteral(".dbf"), {{"A", 'C', 2, 0}}, {" ab", " cd"});
    // Counts every call and refuses whatever is offered: AddField answers -1 and AddShape null. It
    // shows whether a read touched its target, without needing a layer.
    struct NullSink : TGIS_StorageSink {
        int calls = 0;
        void SetLayerInfo(TGIS_ShapeType, TGIS_DimensionType, TGIS_CSCoordinateSystemPtr, int) override { ++calls; }
        int AddField(const QString&, TGIS_FieldType, int, int) override { return ++calls, -1; }
        TGIS_Shape* AddShape(TGIS_Uid, TGIS_ShapeType, TGIS_DimensionType) override { return ++calls, nullptr; }
    };
    // Each call uses a new sink, so the count belongs to that one read. A reader that gives up
    // must leave the sink untouched, otherwise the GDAL path would add its fields and shapes to a
    // half-filled layer.
    auto direct = [&] {
        NullSink sink;
        TGIS_IssueList issues;
        const auto r = GisReadShapefile(base + QStringLiteral(".shp"), 0, sink, issues);
        EXPECT_TRUE(r == GisShapefileRead::Done || sink.calls == 0) << "nothing reaches the sink before handing on";
        return r;
    };
    // The undamaged set must be read directly first. Otherwise the NotHandled below could have a
    // cause other than the ".cpg".
    EXPECT_EQ(direct(), GisShapefileRead::Done);
    // A code page this reader does not decode.
    testsupport::writeFile(base + QStringLiteral(".cpg"), "1252");
    EXPECT_EQ(direct(), GisShapefileRead::NotHandled);
    // The ".cpg" has to go before the next case, or it would decide the result again and hide the
    // effect of the extra record.
    QFile::remove(base + QStringLiteral(".cpg"));
    // More dBASE records than shapes: read here, the layer warns (see below).
    writeDbf(base + QStringLiteral(".dbf"), {{"A", 'C', 2, 0}}, {" ab", " cd", " ef"});
    EXPECT_EQ(direct(), GisShapefileRead::Done);
    writeDbf(base + QStringLiteral(".dbf"), {{"A", 'C', 2, 0}}, {" ab", " cd"});
}

// What a stored layer tells the user and asks before a save, recorded.
struct UserHooks {
    // Installs itself as the program-wide receiver of messages and questions, so one instance at a
    // time can be active. The callbacks capture this, so the object must not be copied or moved
    // while installed. Questions are answered "No" until a test sets answer.
    QStringList told;
    QStringList asked;
    bool answer = false;
    UserHooks()
    {
        GisSetStorageUserHooks({[this](const QString& t) { told << t; },
                                [this](const QString& q) {
                                    asked << q;
                                    return answer;
                                }});
    }
    // Puts empty hooks in place, so no later message calls into a destroyed object. The tests
    // declare the hooks before the layer, which means the layer is destroyed first.
    ~UserHooks() { GisSetStorageUserHooks({}); }
};

TEST(GisShapefile, ShortAttributeTableOrIndexReadsEveryShapeTellsOnceAndAsksBeforeASave)
{
    const std::vector<DbfField> fields{{"A", 'C', 2, 0}};
    const std::vector<QByteArray> rows{" ab", " cd", " ef", " gh"};
    // Each case starts from a sound set of four shapes and four rows and spoils one file. The rows
    // field tells how many values must still read, and says is the file suffix that the message
    // has to name.
    struct Case {
        const char* name;
        std::function<void(const QString& base)> damage;
        int rows; // attribute rows that stay readable
        const char* says;
    } cases[] = {
        {"fewer records", [&](const QString& b) { writeDbf(b + ".dbf", fields, {rows[0], rows[1]}); }, 2, ".dbf"},
        {"table cut short",
         [&](const QString& b) {
             // The sound table has 65 + 4 * 3 + 1 = 78 bytes. Without the last 5 there are 8 bytes
             // of records left, which is two whole rows and a piece of the third, so two rows stay
             // readable.
             QByteArray d = testsupport::readFile(b + ".dbf");
             d.chop(1 + 3 + 1); // end mark, the last record and part of the one before
             testsupport::writeFile(b + ".dbf", d);
         },
         2, ".dbf"},
        {"header says fewer",
         [&](const QString& b) {
             QByteArray d = testsupport::readFile(b + ".dbf");
             // Bytes 4 to 7 hold the record count. All four rows are still in the file, but the
             // header's count of 1 is what the layer goes by.
             qToLittleEndian<quint32>(1, d.data() + 4);
             testsupport::writeFile(b + ".dbf", d);
         },
         1, ".dbf"},
        {"more records", [&](const QString& b) { writeDbf(b + ".dbf", fields, {rows[0], rows[1], rows[2], rows[3], " ij"}); }, 4,
         ".dbf"},
        {"index says fewer",
         [&](const QString& b) {
             QByteArray x = testsupport::readFile(b + ".shx");
             // Byte 24 holds the file length in words. (100 + 2 * 8) / 2 = 58 claims two entries,
             // although the file still has all four.
             qToBigEndian<qint32>((100 + 2 * 8) / 2, x.data() + 24);
             testsupport::writeFile(b + ".shx", x);
         },
         4, ".shx"},
        {"index cut short",
         [&](const QString& b) {
             QByteArray x = testsupport::readFile(b + ".shx");
             // Takes away the last 8-byte entry while the header still claims four, the reverse of
             // the case before.
             x.chop(8);
             testsupport::writeFile(b + ".shx", x);
         },
         4, ".shx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString base = dir.filePath(QStringLiteral("s"));
        writeShp(base, {TGIS_Point(1, 1), TGIS_Point(2, 2), TGIS_Point(3, 3), TGIS_Point(4, 4)});
        writeDbf(base + QStringLiteral(".dbf"), fields, rows);
        c.damage(base);
        // Read after the damage, none of which touches the ".shp". Comparing against it later
        // shows whether the refused save wrote anything.
        const QByteArray shpBefore = testsupport::readFile(base + QStringLiteral(".shp"));

        UserHooks hooks;
        TGIS_LayerSHP l;
        l.SetPath(base + QStringLiteral(".shp"));
        ASSERT_TRUE(l.Open()) << l.LastError().toStdString();
        ASSERT_EQ(l.ShapeCount(), 4) << "every shape of the .shp";
        for (int i = 0; i < 4; ++i) {
            // The X values 1 to 4 identify the records, so a shape that was skipped or read twice
            // shows up here and not just in the count.
            EXPECT_EQ(l.ShapeAt(i)->GetPoint(0, 0).X, i + 1);
            // Shapes beyond the readable rows stay in the layer with null attributes. The mid(1)
            // drops the deletion flag from the expected text.
            if (i < c.rows)
                EXPECT_EQ(l.ShapeAt(i)->GetFieldAsText(QStringLiteral("A")), QString::fromLatin1(rows[size_t(i)].mid(1)));
            else
                EXPECT_TRUE(l.ShapeAt(i)->GetField(QStringLiteral("A")).isNull()) << i;
        }
        ASSERT_EQ(hooks.told.size(), 1) << "told once";
        EXPECT_TRUE(hooks.told.first().contains(QLatin1String(c.says))) << hooks.told.first().toStdString();
        EXPECT_TRUE(l.SaveNeedsConfirmation());

        // A save over the files asks; "No" leaves every byte where it was.
        l.SetMustSave(true);
        // Nothing was edited, so the layer was marked by hand to make SaveAll attempt a write.
        // With answer still false the question is declined, and SaveAll must report failure and
        // set LastError.
        EXPECT_FALSE(l.SaveAll());
        ASSERT_EQ(hooks.asked.size(), 1);
        EXPECT_TRUE(hooks.asked.first().contains(QStringLiteral("保存しますか"))) << hooks.asked.first().toStdString();
        EXPECT_FALSE(l.LastError().isEmpty());
        EXPECT_EQ(testsupport::readFile(base + QStringLiteral(".shp")), shpBefore);
        // A save to another file is no save over these.
        l.SetPath(dir.filePath(QStringLiteral("copy.shp")));
        // The question count stays at 1: the guard belongs to the files that were read, not to
        // saving this layer in general.
        EXPECT_TRUE(l.SaveAll()) << l.LastError().toStdString();
        EXPECT_EQ(hooks.asked.size(), 1);
        l.SetPath(base + QStringLiteral(".shp"));
        l.SetMustSave(true);

        // "Yes" writes the whole layer: the set agrees again and keeps all four shapes.
        hooks.answer = true;
        // The refusal must not have cost any data, since this second attempt writes all four
        // shapes from the same layer.
        ASSERT_TRUE(l.SaveAll()) << l.LastError().toStdString();
        EXPECT_FALSE(l.SaveNeedsConfirmation());
        // Emptied so that a message from the reopened set would stand out in the check further
        // down.
        hooks.told.clear();
        TGIS_LayerSHP back;
        back.SetPath(base + QStringLiteral(".shp"));
        ASSERT_TRUE(back.Open());
        EXPECT_EQ(back.ShapeCount(), 4);
        EXPECT_FALSE(back.SaveNeedsConfirmation());
        EXPECT_TRUE(hooks.told.isEmpty());
        EXPECT_EQ(back.ShapeAt(0)->GetFieldAsText(QStringLiteral("A")), QStringLiteral("ab"));
    }
}

TEST(GisShapefile, ShortAttributeTableReadThroughGdalIsToldAndGuardsTheSave)
{
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("g"));
    writeShp(base, {TGIS_Point(1, 1), TGIS_Point(2, 2), TGIS_Point(3, 3), TGIS_Point(4, 4)});
    writeDbf(base + QStringLiteral(".dbf"), {{"A", 'C', 2, 0}}, {" ab", " cd"});
    // A code page the direct reader hands to GDAL.
    testsupport::writeFile(base + QStringLiteral(".cpg"), "1252");
    // The counts are taken from the files without opening a layer. This is how a mismatch can be
    // noticed on the GDAL path too, where the direct reader has done no reading.
    const GisShapefileCounts counts = GisShapefileRecordCounts(base + QStringLiteral(".shp"));
    EXPECT_EQ(counts.shp, 4);
    EXPECT_EQ(counts.shx, 4);
    EXPECT_EQ(counts.dbf, 2);

    UserHooks hooks;
    TGIS_LayerSHP l;
    l.SetPath(base + QStringLiteral(".shp"));
    ASSERT_TRUE(l.Open()) << l.LastError().toStdString();
    ASSERT_EQ(hooks.told.size(), 1);
    // The message must name the file and its own count, 2, so the user can see which part of the
    // set is short.
    EXPECT_TRUE(hooks.told.first().contains(QStringLiteral(".dbf 2 件"))) << hooks.told.first().toStdString();
    EXPECT_TRUE(l.SaveNeedsConfirmation());
    const QByteArray before = testsupport::readFile(base + QStringLiteral(".shp"));
    l.SetMustSave(true);
    EXPECT_FALSE(l.SaveAll());
    EXPECT_EQ(hooks.asked.size(), 1);
    EXPECT_EQ(testsupport::readFile(base + QStringLiteral(".shp")), before) << "no shape is lost without a yes";
}

TEST(GisShapefile, ShapesThatDoNotDecodeAreToldOnceWithTheirCount)
{
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("b"));
    writeShp(base, {TGIS_Point(1, 1), TGIS_Point(2, 2), TGIS_Point(3, 3)});
    writeDbf(base + QStringLiteral(".dbf"), {{"A", 'C', 2, 0}}, {" ab", " cd", " ef"});
    // The second record says it is a line in a file of points.
    QByteArray shp = testsupport::readFile(base + QStringLiteral(".shp"));
    // Skips the 100-byte file header, the first record (8 + 20 bytes) and the second record's
    // header, and so lands on its shape type at byte 136. Type 3 is a polyline. No length changes,
    // so the three files still agree on their counts.
    qToLittleEndian<qint32>(3, shp.data() + 100 + 28 + 8);
    testsupport::writeFile(base + QStringLiteral(".shp"), shp);

    UserHooks hooks;
    TGIS_LayerSHP l;
    l.SetPath(base + QStringLiteral(".shp"));
    ASSERT_TRUE(l.Open());
    // The undecodable record still counts as a shape, which keeps the later ones in step with
    // their rows.
    EXPECT_EQ(l.ShapeCount(), 3);
    ASSERT_EQ(hooks.told.size(), 1);
    EXPECT_TRUE(hooks.told.first().startsWith(QStringLiteral("1 件の図形を読み込めませんでした"))) << hooks.told.first().toStdString();
    EXPECT_FALSE(l.SaveNeedsConfirmation()) << "the files agree; only a shape is bad";
}

TEST(GisShapefile, DamagedFilesNeverCrashEitherPath)
{
    QTemporaryDir dir;
    TGIS_LayerSHP out;
    const QString shp = dir.filePath(QStringLiteral("d.shp"));
    out.SetPath(shp);
    storagetest::SampleSpec layout;
    layout.z = true;
    storagetest::fillSample(out, layout);
    ASSERT_TRUE(out.SaveData());
    const QByteArray shpBytes = testsupport::readFile(shp);
    const QByteArray dbfBytes = testsupport::readFile(dir.filePath(QStringLiteral("d.dbf")));
    // A fixed seed makes the rounds repeat exactly, so a failing round can be run again.
    std::mt19937 rng(11);
    for (int round = 0; round < 60; ++round) {
        // Starts from the sound bytes in each round, so damage does not pile up. Odd rounds hit
        // the ".shp" and even ones the ".dbf".
        QByteArray s = shpBytes, d = dbfBytes;
        QByteArray& target = round % 2 ? s : d;
        for (int i = 0; i < 4; ++i)
            target[int(rng() % quint32(target.size()))] = char(rng());
        // Every third round also cuts the file at a random length. Multiples of 3 are even and odd
        // in turn, so both files get cut, ten times each.
        if (round % 3 == 0)
            target.truncate(int(rng() % quint32(target.size())));
        testsupport::writeFile(shp, s);
        testsupport::writeFile(dir.filePath(QStringLiteral("d.dbf")), d);
        TGIS_LayerSHP l;
        l.SetPath(shp);
        l.Open(); // may fail; must not crash or hang
    }
}


TEST(GisShapefile, AMissingIndexIsRebuiltFromTheShpAndSaid)
{
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("s"));
    // The null record in the middle makes the entries uneven: 50/10, 64/2 and 70/10. An index
    // rebuilt on the assumption of equal record lengths would go wrong at the third.
    writeShp(base, {TGIS_Point(1, 1), std::nullopt, TGIS_Point(3, 3)});
    writeDbf(base + QStringLiteral(".dbf"), {{"A", 'C', 2, 0}}, {" ab", " cd", " ef"});
    // Kept before the file is removed, as the byte-for-byte measure for the rebuilt index, header
    // included.
    const QByteArray index = testsupport::readFile(base + QStringLiteral(".shx"));
    ASSERT_TRUE(QFile::remove(base + QStringLiteral(".shx")));

    UserHooks hooks;
    TGIS_LayerSHP l;
    l.SetPath(base + QStringLiteral(".shp"));
    ASSERT_TRUE(l.Open()) << l.LastError().toStdString();
    EXPECT_EQ(l.ShapeCount(), 3);
    EXPECT_EQ(l.ShapeAt(2)->GetFieldAsText(QStringLiteral("A")), QStringLiteral("ef"));
    ASSERT_EQ(hooks.told.size(), 1);
    EXPECT_TRUE(hooks.told.first().contains(QStringLiteral("作り直しました"))) << hooks.told.first().toStdString();
    EXPECT_EQ(testsupport::readFile(base + QStringLiteral(".shx")), index) << "the index GDAL would have";
    // The rebuilt index agrees with the ".shp" again, so the user is told but a later save has
    // nothing to ask about.
    EXPECT_FALSE(l.SaveNeedsConfirmation());

    // GDAL opens the set again.
    GdalShapefileLayer viaGdal;
    viaGdal.SetPath(base + QStringLiteral(".shp"));
    EXPECT_TRUE(viaGdal.Open()) << viaGdal.LastError().toStdString();
}

// 50 texts in one code page, a ".cpg" (or none) that may say another. The
// open says what it did where the named code page does not decode the texts;
// one edit and a save keep the other 49 values byte for byte.
TEST(GisShapefile, TextsKeepTheirBytesWhateverTheCpgSays)
{
    // said tells whether the open must report something. That is so where the ".cpg" names a page
    // that does not fit, or where UTF-8 data comes without one.
    struct Case {
        const char* what;
        const char* cpg; // null: no ".cpg"
        bool utf8Data;
        quint8 ldid;
        bool said;
    } cases[] = {
        {"UTF-8 over CP932 data", "UTF-8", false, 0, true},
        {"ANSI 932", "ANSI 932", false, 0, false},
        {"a name nobody knows", "x-\x01garbage", false, 0, true},
        {"UTF-8 data without a .cpg", nullptr, true, 0x57, true},
        {"CP932 data without a .cpg", nullptr, false, 0x57, false},
    };
    // Each case is checked even when an earlier one stops at an assertion.
    auto check = [](const Case& c) {
        QTemporaryDir dir;
        const QString base = dir.filePath(QStringLiteral("t"));
        std::vector<std::optional<TGIS_Point>> points;
        std::vector<QByteArray> rows;
        std::vector<QByteArray> texts;
        for (int i = 0; i < 50; ++i) {
            points.emplace_back(TGIS_Point(i, i));
            const QString text = QStringLiteral("東京%1番地").arg(i);
            // The longest text takes 14 bytes in UTF-8 and 10 in CP932. Both fit the 20-byte
            // column, so padding is enough and no character is cut.
            QByteArray bytes = c.utf8Data ? text.toUtf8() : platform::encodeCp932(text);
            texts.push_back(bytes);
            rows.push_back(' ' + bytes.leftJustified(20, ' '));
        }
        writeShp(base, points);
        writeDbf(base + QStringLiteral(".dbf"), {{"NAME", 'C', 20, 0}}, rows, c.ldid);
        if (c.cpg)
            testsupport::writeFile(base + QStringLiteral(".cpg"), c.cpg);

        UserHooks hooks;
        TGIS_LayerSHP l;
        l.SetPath(base + QStringLiteral(".shp"));
        ASSERT_TRUE(l.Open()) << l.LastError().toStdString();
        ASSERT_EQ(l.ShapeCount(), 50);
        EXPECT_EQ(l.ShapeAt(7)->GetFieldAsText(QStringLiteral("NAME")), QStringLiteral("東京7番地"));
        // One message per open, not one per text, although up to 50 values may be affected.
        EXPECT_EQ(hooks.told.size(), c.said ? 1 : 0) << hooks.told.join(u'|').toStdString();
        // The texts could all be decoded, if not by the page that was named, so a save loses
        // nothing and needs no question.
        EXPECT_FALSE(l.SaveNeedsConfirmation());

        l.ShapeAt(3)->SetField(QStringLiteral("NAME"), QStringLiteral("大阪"));
        ASSERT_TRUE(l.SaveAll()) << l.LastError().toStdString();

        TGIS_LayerSHP again;
        again.SetPath(base + QStringLiteral(".shp"));
        ASSERT_TRUE(again.Open()) << again.LastError().toStdString();
        EXPECT_EQ(again.ShapeAt(3)->GetFieldAsText(QStringLiteral("NAME")), QStringLiteral("大阪"));
        EXPECT_EQ(again.ShapeAt(7)->GetFieldAsText(QStringLiteral("NAME")), QStringLiteral("東京7番地"));
        const QByteArray dbf = testsupport::readFile(base + QStringLiteral(".dbf"));
        int kept = 0;
        // Searches the raw table for the original bytes without their padding. The digits stand
        // between kanji, so the text for 1 does not match inside the one for 11, and each hit
        // counts for its own row. Row 3 was edited and is left out.
        for (int i = 0; i < 50; ++i)
            if (i != 3 && dbf.contains(texts[size_t(i)]))
                ++kept;
        EXPECT_EQ(kept, 49) << "the values nobody edited keep their bytes";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        check(c);
    }
}

// The texts GDAL reads in the code page the table's language byte names: the
// same texts from us, without a ".cpg", and the same again after a save.
TEST(GisShapefile, TheLanguageByteNamesTheCodePageWhereNoCpgDoes)
{
    // bytes and texts run in parallel: entry i of the one must decode to entry i of the other. The
    // third entry is plain ASCII in each case and is the one that gets edited.
    struct Case {
        const char* what;
        quint8 ldid;
        std::vector<QByteArray> bytes;
        QStringList texts;
        bool gdalDecodes; // GDAL reads the byte alone too (not 0x00, not CP932 under 0x57)
    } cases[] = {
        {"Latin-1 under 0x57, as GDAL writes by default", 0x57,
         {QByteArray("Caf\xE9"), QByteArray("Z\xFCrich 3"), QByteArray("plain")},
         {QStringLiteral("Café"), QStringLiteral("Zürich 3"), QStringLiteral("plain")}, true},
        {"CP1252 under 0x03", 0x03,
         {QByteArray("\x80 12"), QByteArray("cr\xE8me br\xFBl\xE9" "e"), QByteArray("plain")},
         {QStringLiteral("€ 12"), QStringLiteral("crème brûlée"), QStringLiteral("plain")}, true},
        {"CP932 under 0x13", 0x13,
         {platform::encodeCp932(QStringLiteral("東京")), platform::encodeCp932(QStringLiteral("ｶﾅ")), QByteArray("plain")},
         {QStringLiteral("東京"), QStringLiteral("ｶﾅ"), QStringLiteral("plain")}, true},
        {"CP932 without a mark", 0x00,
         {platform::encodeCp932(QStringLiteral("東京")), platform::encodeCp932(QStringLiteral("ｶﾅ")), QByteArray("plain")},
         {QStringLiteral("東京"), QStringLiteral("ｶﾅ"), QStringLiteral("plain")}, false},
        {"CP932 under 0x57", 0x57,
         {platform::encodeCp932(QStringLiteral("東京")), platform::encodeCp932(QStringLiteral("ｶﾅ")), QByteArray("plain")},
         {QStringLiteral("東京"), QStringLiteral("ｶﾅ"), QStringLiteral("plain")}, false},
    };
    // Needed because this test opens files through the GDAL C API itself and cannot rely on a
    // layer having registered the drivers.
    GDALAllRegister();
    auto check = [](const Case& c) {
        QTemporaryDir dir;
        const QString base = dir.filePath(QStringLiteral("t"));
        std::vector<std::optional<TGIS_Point>> points;
        std::vector<QByteArray> rows;
        for (size_t i = 0; i < c.bytes.size(); ++i) {
            points.emplace_back(TGIS_Point(double(i), 0));
            rows.push_back(' ' + c.bytes[i].leftJustified(20, ' '));
        }
        writeShp(base, points);
        writeDbf(base + QStringLiteral(".dbf"), {{"NAME", 'C', 20, 0}}, rows, c.ldid);
        // Where GDAL can decode by the language byte, it confirms the expected texts first. A
        // failure there means that the table of cases is wrong, not our reader.
        if (c.gdalDecodes) {
            GDALDatasetH ds = GDALOpenEx((base + QStringLiteral(".shp")).toUtf8().constData(), GDAL_OF_VECTOR,
                                         nullptr, nullptr, nullptr);
            ASSERT_TRUE(ds);
            OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
            QStringList peer;
            while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
                // The returned string belongs to the feature, so it is copied before the feature
                // is destroyed.
                peer << QString::fromUtf8(OGR_F_GetFieldAsString(f, 0));
                OGR_F_Destroy(f);
            }
            GDALClose(ds);
            ASSERT_EQ(peer, c.texts) << "what GDAL reads";
        }
        UserHooks hooks;
        TGIS_LayerSHP l;
        l.SetPath(base + QStringLiteral(".shp"));
        ASSERT_TRUE(l.Open()) << l.LastError().toStdString();
        ASSERT_EQ(l.ShapeCount(), qsizetype(c.texts.size()));
        for (qsizetype i = 0; i < l.ShapeCount(); ++i)
            EXPECT_EQ(l.ShapeAt(i)->GetFieldAsText(QStringLiteral("NAME")), c.texts[i]);
        // Choosing a page by the language byte or the texts is ordinary here and is not reported,
        // also for CP932 under 0x57.
        EXPECT_TRUE(hooks.told.isEmpty()) << hooks.told.join(u'|').toStdString();

        // Changes the ASCII row, so the two others pass through the save unedited. They must read
        // the same from the new files, which fails if the code page and the mark written with it
        // disagree.
        l.ShapeAt(2)->SetField(QStringLiteral("NAME"), QStringLiteral("edited"));
        ASSERT_TRUE(l.SaveAll()) << l.LastError().toStdString();
        TGIS_LayerSHP again;
        again.SetPath(base + QStringLiteral(".shp"));
        ASSERT_TRUE(again.Open()) << again.LastError().toStdString();
        for (qsizetype i = 0; i < 2; ++i)
            EXPECT_EQ(again.ShapeAt(i)->GetFieldAsText(QStringLiteral("NAME")), c.texts[i]) << "after a save";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        check(c);
    }
}

TEST(GisShapefile, TextsNoCodePageDecodesAreSaidAndGuardTheSave)
{
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("g"));
    // The first row below holds 0x81 followed by a space. In CP932 that lead byte needs a second
    // byte from 0x40 upwards, and in UTF-8 0x81 can only continue a character, so neither page can
    // read it.
    writeShp(base, {TGIS_Point(1, 1), TGIS_Point(2, 2)});
    // A lone lead byte: neither CP932 nor UTF-8.
    writeDbf(base + QStringLiteral(".dbf"), {{"NAME", 'C', 4, 0}}, {" ab\x81 ", " cd  "});
    testsupport::writeFile(base + QStringLiteral(".cpg"), "CP932");
    UserHooks hooks;
    TGIS_LayerSHP l;
    l.SetPath(base + QStringLiteral(".shp"));
    ASSERT_TRUE(l.Open()) << l.LastError().toStdString();
    ASSERT_EQ(hooks.told.size(), 1);
    EXPECT_TRUE(hooks.told.first().contains(QStringLiteral("読めませんでした"))) << hooks.told.first().toStdString();
    // Here the original text is not fully known to the layer, so writing it back could lose bytes.
    // That is why this message comes with a guarded save, unlike a wrong ".cpg" over readable
    // texts.
    EXPECT_TRUE(l.SaveNeedsConfirmation());
}

} // namespace
