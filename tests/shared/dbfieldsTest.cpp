/*
 * Checks the helpers that rename columns of SQLite tables and fields of dBASE files, name column
 * types and make file names usable. The table tests share a fixture that gives each of them a new
 * database with one filled table, a path for an alias file and a recorder for message boxes. The
 * dBASE tests build a file byte by byte, let the helper change it on disk and compare the bytes
 * read back. Failing input is tested as closely as good input: table, alias file and neighbouring
 * files must then be as they were.
 */
#include "shared/dbfields.h"

#include "platform/TextCodec.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/fdsqlite.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using platform::SqliteDatabase;

namespace {

// The length is stored in one byte of the descriptor, and a name must stay within the 11 bytes
// before the type byte.
struct DbfField {
    QByteArray name;
    char type;
    int length;
};

// A dBASE III file as shapefile writers leave it: header, descriptors, 0x0D,
// records with a deletion flag, 0x1A.
QByteArray makeDbf(const QList<DbfField>& fields, const QList<QList<QByteArray>>& records)
{
    // The 1 is the deletion flag before each record's values. For kFields this gives 1 + 5 + 4 + 3
    // = 13.
    int recordLength = 1;
    for (const DbfField& f : fields)
        recordLength += f.length;
    // A 32-byte header, 32 bytes for each field and the 0x0D. Three fields give 32 + 96 + 1 = 129,
    // the offset of the first record.
    const int headerLength = 32 + 32 * int(fields.size()) + 1;
    QByteArray out(32, '\0');
    out[0] = 0x03;
    // The format stores its numbers with the low byte first whatever the host's byte order: record
    // count at 4, header length at 8, record length at 10.
    qToLittleEndian<quint32>(quint32(records.size()), out.data() + 4);
    qToLittleEndian<quint16>(quint16(headerLength), out.data() + 8);
    qToLittleEndian<quint16>(quint16(recordLength), out.data() + 10);
    for (const DbfField& f : fields) {
        QByteArray d(32, '\0');
        // Replaces as many bytes as the name has, so the descriptor stays 32 bytes long and zeros
        // follow the name. fieldName() relies on these zeros to find its end.
        d.replace(0, f.name.size(), f.name);
        d[11] = f.type;
        d[16] = char(f.length);
        out += d;
    }
    out += '\x0D';
    for (const auto& r : records) {
        // A space marks a record that is not deleted.
        out += ' ';
        // Pads short values and cuts long ones, so that each record has exactly the length given
        // in the header: "abc" in a field of 5 becomes "abc" and two spaces. Each record needs a
        // value for every field.
        for (int i = 0; i < fields.size(); ++i)
            out += r[i].leftJustified(fields[i].length, ' ', true);
    }
    out += '\x1A';
    return out;
}

QByteArray fieldName(const QByteArray& dbf, int index)
{
    // Descriptor 2, for example, starts at 32 + 64 = 96. A name that fills all 11 bytes has no
    // zero after it and is returned whole.
    const QByteArray raw = dbf.mid(32 + 32 * index, 11);
    return raw.left(raw.indexOf('\0') < 0 ? 11 : raw.indexOf('\0'));
}

const QList<DbfField> kFields = {{"NAME_1", 'C', 5}, {"CODE", 'N', 4}, {"KIND", 'C', 3}};
const QList<QList<QByteArray>> kRecords = {{"abc", "12", "x"}, {"de", "3", "yz"}};

// The order of the members matters: both paths are built from dir, and db is declared after it, so
// the database object is destroyed before the folder is removed.
struct TableFixture : ::testing::Test {
    QTemporaryDir dir;
    QString dbPath = dir.filePath(QStringLiteral("layer.sqlite"));
    QString aliasPath = dir.filePath(QStringLiteral("layer.ttkls.fld"));
    SqliteDatabase db;
    platform::ScopedMessageFake fake;

    void SetUp() override
    {
        ASSERT_TRUE(db.open(dbPath, SqliteDatabase::OpenMode::ReadWriteCreate));
        // The columns have different declared types, so that a rebuilt table shows how each one is
        // translated. The NULL puts an empty value through the copying as well.
        ASSERT_TRUE(db.exec(QStringLiteral(
            "CREATE TABLE \"layer_FEA\" (UID INTEGER, NAME_1 VARCHAR(20), CODE TEXT, OLDID BIGINT, HASH REAL, D DATE);"
            "INSERT INTO \"layer_FEA\" VALUES (1, 'a', 'c1', 10, 1.5, '2024-01-02'), (2, 'b', 'c2', 20, 2.5, NULL);")));
    }

    QStringList columns(const QString& table) { return db.columnNames(table); }
};

} // namespace

TEST_F(TableFixture, SpecialFieldConversionRenamesColumnsByTheAliasFile)
{
    const QString aliases = QStringLiteral(
        "NAME_1=名前\r\n"
        "CODE=コード=ignored\r\n"   // text after a second "=" is no part of the name
        "OLDID=UID\r\n"             // a new name "UID" is ignored
        "HASH=A#B\r\n"
        "no equals sign here\r\n");
    ASSERT_TRUE(testsupport::writeFile(aliasPath, platform::encodeCp932(aliases)));
    ASSERT_TRUE(ConvertSpecialFieldsSQLite(aliasPath, db, QStringLiteral("layer_FEA"), 7))
        << db.lastError().toStdString();

    // The order of the columns is kept. UID and D have no line in the alias file and keep their
    // names, OLDID keeps its own because "UID" is refused, and "A#B" loses its "#".
    EXPECT_EQ(columns(QStringLiteral("layer_FEA")),
              QStringList({QStringLiteral("UID"), QStringLiteral("名前"), QStringLiteral("コード"),
                           QStringLiteral("OLDID"), QStringLiteral("AB"), QStringLiteral("D")}));
    // Success leaves no working table behind and uses up the alias file.
    EXPECT_FALSE(db.tableExists(QStringLiteral("_TMP_TBL")));
    EXPECT_FALSE(QFileInfo::exists(aliasPath));

    SqliteQuery q;
    q.connection = &db;
    // The rebuilt table has simpler types than the old one: VARCHAR and DATE become TEXT, BIGINT
    // becomes INTEGER, and UID is now the primary key.
    ASSERT_TRUE(q.open(QStringLiteral("SELECT name, type, pk FROM pragma_table_info('layer_FEA') ORDER BY cid")));
    QStringList types;
    for (q.first(); !q.eof(); q.next())
        types << q.value(1).toString() + (q.value(2).toInt() ? QStringLiteral("+PK") : QString());
    EXPECT_EQ(types, QStringList({QStringLiteral("INTEGER+PK"), QStringLiteral("TEXT"), QStringLiteral("TEXT"),
                                  QStringLiteral("INTEGER"), QStringLiteral("REAL"), QStringLiteral("TEXT")}));
    // The order makes the record with UID 1 the current one, whose values are compared below.
    ASSERT_TRUE(SelectAllFD(q, QStringLiteral("layer_FEA"), {}, {QStringLiteral("ORDER BY UID")}));
    ASSERT_EQ(q.recordCount(), 2);
    EXPECT_EQ(q.value(QStringLiteral("名前")).toString(), QStringLiteral("a"));
    EXPECT_EQ(q.value(QStringLiteral("AB")).toDouble(), 1.5);
    EXPECT_TRUE(fake.messages().isEmpty());
}

TEST_F(TableFixture, AFailedConversionLeavesTableAndAliasFileAsTheyWere)
{
    // Two columns would get the same name: the rebuilt table cannot be created.
    ASSERT_TRUE(testsupport::writeFile(aliasPath, "NAME_1=X\r\nCODE=x\r\n"));
    const QStringList before = columns(QStringLiteral("layer_FEA"));
    EXPECT_FALSE(ConvertSpecialFieldsSQLite(aliasPath, db, QStringLiteral("layer_FEA")));
    // SQLite compares column names without regard to case, so X and x clash. The reason is left in
    // lastError().
    EXPECT_FALSE(db.lastError().isEmpty());
    EXPECT_EQ(columns(QStringLiteral("layer_FEA")), before);
    EXPECT_FALSE(db.tableExists(QStringLiteral("_TMP_TBL")));
    EXPECT_TRUE(QFileInfo::exists(aliasPath));
    SqliteQuery q;
    q.connection = &db;
    ASSERT_TRUE(SelectAllFD(q, QStringLiteral("layer_FEA")));
    EXPECT_EQ(q.recordCount(), 2);

    // A missing alias file: the box, nothing else.
    EXPECT_FALSE(ConvertSpecialFieldsSQLite(dir.filePath(QStringLiteral("none.fld")), db, QStringLiteral("layer_FEA")));
    // One text for two failures: the name clash above showed no box, the missing file did.
    EXPECT_EQ(fake.texts(), QStringList({QStringLiteral("特殊フィールド変換はできませんでした")}));

    // Access tables cannot be rewritten here.
    fake.clear();
    platform::AccessDatabase access;
    EXPECT_FALSE(ConvertSpecialFieldsAdo(dir.filePath(QStringLiteral("none.fld")), access, QStringLiteral("t")));
    // The alias file exists this time, so the refusal to write is the answer instead of the
    // general failure text.
    EXPECT_FALSE(ConvertSpecialFieldsAdo(aliasPath, access, QStringLiteral("t")));
    EXPECT_EQ(fake.texts(), QStringList({QStringLiteral("特殊フィールド変換はできませんでした"),
                                         platform::accessWriteRefusal()}));
    EXPECT_TRUE(QFileInfo::exists(aliasPath));
}

TEST_F(TableFixture, SQLiteTypesOfFieldsAndTableNames)
{
    // Covers mixed letter case, types of two words, a type with a size and, with o, a column
    // without any type.
    ASSERT_TRUE(db.exec(QStringLiteral(
        "CREATE TABLE kinds (a VARCHAR(20), b INTEGER, c bigint, d SmallInt, e REAL, f DOUBLE PRECISION, g FLOAT,"
        " h DATE, i DATETIME, j BOOLEAN, k CURRENCY, l NUMERIC(10,2), m BLOB, n POINT, o)")));
    SqliteQuery q;
    q.connection = &db;
    // The table has no records, so the types can come from the declarations alone.
    ASSERT_TRUE(SelectLimitFD(q, QStringLiteral("kinds"), {}, {}, 1));
    // These are not SQLite's own affinity rules: POINT contains "INT" and would have integer
    // affinity there, but TEXT is expected here, as for NUMERIC and BLOB.
    const char* expected[] = {"TEXT", "INTEGER", "INTEGER", "INTEGER", "REAL", "REAL", "REAL", "TEXT",
                              "TEXT", "TEXT",    "TEXT",    "TEXT",    "TEXT", "TEXT", "TEXT"};
    ASSERT_EQ(q.fieldCount(), 15);
    for (int i = 0; i < q.fieldCount(); ++i)
        EXPECT_EQ(SQLiteTypeOfField(q, i), QLatin1String(expected[i])) << q.field(i).name.toStdString();
    // An index past the last field gives TEXT rather than an error.
    EXPECT_EQ(SQLiteTypeOfField(q, 99), QStringLiteral("TEXT"));

    // Expressions have no declared type: their value decides.
    ASSERT_TRUE(q.open(QStringLiteral("SELECT 1 + 1, 0.5, 'x'")));
    EXPECT_EQ(SQLiteTypeOfField(q, 0), QStringLiteral("INTEGER"));
    EXPECT_EQ(SQLiteTypeOfField(q, 1), QStringLiteral("REAL"));
    EXPECT_EQ(SQLiteTypeOfField(q, 2), QStringLiteral("TEXT"));

    QStringList list{QStringLiteral("kept")};
    // Names are appended to the list, and the result counts the added ones: 2, though the list
    // then holds 3.
    EXPECT_EQ(GetSQLiteTableNames(list, db), 2);
    EXPECT_EQ(list, QStringList({QStringLiteral("kept"), QStringLiteral("layer_FEA"), QStringLiteral("kinds")}));
}

TEST(dbfields, MakeSafeFileName)
{
    // A hyphen becomes an underscore just where the file name starts with a digit, which also gets
    // an underscore before it. So "roads-2.shp" stays, while "2020-roads-a.shp" becomes
    // "_2020_roads_a.shp". Both kinds of slash end the folder part.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"/data/roads-2.shp", "/data/roads-2.shp"},
        {"/data/2020-roads-a.shp", "/data/_2020_roads_a.shp"},
        {"C:\\map\\9-a.ttkls", "C:\\map\\_9_a.ttkls"},
        {"/1-folder/x-y.shp", "/1-folder/x-y.shp"},   // only the file name counts
        {"3d", "_3d"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeSafeFileName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(dbfields, RenameDbfFieldsRewritesNamesOnlyAndKeepsABackup)
{
    QTemporaryDir dir;
    const QString dbf = dir.filePath(QStringLiteral("roads.dbf"));
    const QByteArray original = makeDbf(kFields, kRecords);
    ASSERT_TRUE(testsupport::writeFile(dbf, original));

    ASSERT_TRUE(RenameDbfFields({QStringLiteral("名前"), QStringLiteral("CODE"), QStringLiteral("ＡＢＣＤＥＦ")}, dbf, 0));
    const QByteArray renamed = testsupport::readFile(dbf);
    EXPECT_EQ(fieldName(renamed, 0), platform::encodeCp932(QStringLiteral("名前")));
    EXPECT_EQ(fieldName(renamed, 1), QByteArray("CODE"));
    // Six full-width letters are 12 bytes: cut after five, not inside the sixth.
    EXPECT_EQ(fieldName(renamed, 2), platform::encodeCp932(QStringLiteral("ＡＢＣＤＥ")));
    EXPECT_EQ(renamed.size(), original.size());
    // 32 + 3 * 32 = 128 is the offset of the 0x0D, so the comparison covers that byte, the records
    // and the end mark.
    EXPECT_EQ(renamed.mid(32 + 3 * 32), original.mid(32 + 3 * 32));   // records untouched
    EXPECT_EQ(testsupport::readFile(dir.filePath(QStringLiteral("roads.bak"))), original);
}

TEST(dbfields, RenameDbfFieldsCanLeaveOutTheFirstField)
{
    QTemporaryDir dir;
    const QString dbf = dir.filePath(QStringLiteral("roads.dbf"));
    ASSERT_TRUE(testsupport::writeFile(dbf, makeDbf(kFields, kRecords)));
    // With 1 as the last argument the first field is dropped, and the names apply from the second
    // field on. The surplus third name is ignored.
    ASSERT_TRUE(RenameDbfFields({QStringLiteral("C2"), QStringLiteral("K2"), QStringLiteral("unused")}, dbf, 1));
    // Compared with a file built anew, so the lengths in the header must shrink too: the header
    // from 129 to 97 bytes, a record from 13 to 1 + 4 + 3 = 8.
    EXPECT_EQ(testsupport::readFile(dbf),
              makeDbf({{"C2", 'N', 4}, {"K2", 'C', 3}}, {{"12", "x"}, {"3", "yz"}}));
}

TEST(dbfields, RenameDbfFieldsWithTheWrongNamesChangesNothing)
{
    QTemporaryDir dir;
    const QString dbf = dir.filePath(QStringLiteral("roads.dbf"));
    const QByteArray original = makeDbf(kFields, kRecords);
    ASSERT_TRUE(testsupport::writeFile(dbf, original));
    ASSERT_TRUE(testsupport::writeFile(dir.filePath(QStringLiteral("roads.shp")), "shp"));
    ASSERT_TRUE(testsupport::writeFile(dir.filePath(QStringLiteral("roads.shx")), "shx"));
    platform::ScopedMessageFake fake;

    // Too few names: the geometry beside the table stays, and so does the table.
    QString why;
    EXPECT_FALSE(RenameDbfFields({QStringLiteral("A"), QStringLiteral("B")}, dbf, 0, &why));
    EXPECT_EQ(why, QStringLiteral("定義フィールドの数が異なります（並びも合わせる必要があります）"));
    // Names that would repeat once cut to ten bytes.
    EXPECT_FALSE(RenameDbfFields({QStringLiteral("LONGNAME_01"), QStringLiteral("longname_02"), QStringLiteral("K")}, dbf, 0,
                                 &why));
    // Both long names have 11 bytes. Cut to ten they are LONGNAME_0 and longname_0, which count as
    // equal despite their case.
    EXPECT_TRUE(why.startsWith(QStringLiteral("フィールド名が空か重複しています"))) << why.toStdString();
    EXPECT_FALSE(RenameDbfFields({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")},
                                 dir.filePath(QStringLiteral("roads.shp")), 0, &why));   // no dBASE file
    EXPECT_TRUE(why.startsWith(QStringLiteral("dBASE ファイルとして読み込めません"))) << why.toStdString();
    EXPECT_TRUE(fake.messages().isEmpty()) << "the caller shows the reason";

    EXPECT_EQ(testsupport::readFile(dbf), original);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("roads.shp"))));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("roads.shx"))));
    // No backup either: the names are checked before anything is written.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("roads.bak"))));
}
