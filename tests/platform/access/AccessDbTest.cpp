/*
 * Runs the Access reader against fixture databases and compares what comes back with their known
 * contents. openFixture() opens a file, select() turns a table name and an AccessQuery into a
 * recordset that stands before its first row, and column() reads one field through to the end so
 * that a whole result can be compared in order. Failures show in isOpen() and lastError() of the
 * database or the recordset. The expected names and counts are the fixtures' own, so replacing a
 * fixture means revising them.
 */
#include "platform/access/AccessDb.h"

#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace platform;
using Op = AccessCondition::Op;

namespace {

QString fixture(const char* name)
{
    return testsupport::fixturePath(QStringLiteral("access/") + QLatin1String(name));
}

// A failed open is only recorded here, because the ASSERT macros need a function returning void.
// The test then goes on with a database that is not open, and its later checks fail too.
AccessDatabase openFixture(const char* name)
{
    AccessDatabase db;
    EXPECT_TRUE(db.open(fixture(name))) << db.lastError().toStdString();
    return db;
}

// Reading moves the recordset forward, so it is taken by value and used up. Rows the caller has
// already stepped past are not in the list.
QStringList column(AccessRecordset rs, const QString& field)
{
    QStringList values;
    while (rs.next())
        values << rs.text(field);
    return values;
}

} // namespace

TEST(AccessDb, ListsTablesAndColumnsOfAJet3File)
{
    AccessDatabase db = openFixture("nwind.mdb");
    const QStringList tables = db.tableNames();
    EXPECT_EQ(tables.size(), 9);
    EXPECT_TRUE(tables.contains(QStringLiteral("Order Details")));
    EXPECT_TRUE(tables.contains(QString::fromUtf8("Umsätze")));   // Western European Jet 3 text
    EXPECT_FALSE(tables.contains(QStringLiteral("MSysObjects")));
    // The look-up ignores case and returns the name as the file spells it, but it wants the whole
    // name: "Shipper" does not find "Shippers".
    EXPECT_EQ(db.findTable(QStringLiteral("shippers")), std::optional<QString>(QStringLiteral("Shippers")));
    EXPECT_FALSE(db.findTable(QStringLiteral("Shipper")).has_value());

    const QList<AccessColumn> cols = db.columns(QStringLiteral("Products"));
    ASSERT_EQ(cols.size(), 10);
    // Only five of the ten columns are checked, each by its position in the table, so the size
    // assertion above also keeps these indexes in range.
    const struct {
        int index;
        const char* name;
        AccessFieldType type;
    } expected[] = {
        {0, "ProductID", AccessFieldType::LongInteger}, {1, "ProductName", AccessFieldType::Text},
        {5, "UnitPrice", AccessFieldType::Currency},    {6, "UnitsInStock", AccessFieldType::Integer},
        {9, "Discontinued", AccessFieldType::Boolean},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(cols[e.index].name, QLatin1String(e.name));
        EXPECT_EQ(cols[e.index].type, e.type) << e.name;
    }
    EXPECT_EQ(accessTypeName(cols[0].type), QStringLiteral("Long Integer"));
    // An unknown table gives an empty list, and only lastError() tells it from a table without
    // columns.
    EXPECT_TRUE(db.columns(QStringLiteral("Nothing")).isEmpty());
    EXPECT_TRUE(db.lastError().contains(QStringLiteral("Nothing")));
}

TEST(AccessDb, ReadsTypedValuesAndNulls)
{
    AccessDatabase db = openFixture("nwind.mdb");
    AccessRecordset products = db.select(QStringLiteral("Products"));
    ASSERT_TRUE(products.isOpen());
    ASSERT_TRUE(products.next());
    // Field names are matched without regard to case, as table names are.
    EXPECT_EQ(products.value(QStringLiteral("productid")), QVariant(qlonglong(1)));
    EXPECT_EQ(products.value(QStringLiteral("ProductName")), QVariant(QStringLiteral("Chai")));
    EXPECT_EQ(products.value(QStringLiteral("UnitPrice")), QVariant(18.0));
    // The text form of a currency value drops the empty decimals: 18.0 reads "18".
    EXPECT_EQ(products.text(QStringLiteral("UnitPrice")), QStringLiteral("18"));
    EXPECT_EQ(products.value(QStringLiteral("UnitsInStock")), QVariant(qlonglong(39)));
    EXPECT_EQ(products.value(QStringLiteral("Discontinued")), QVariant(false));
    EXPECT_EQ(products.text(QStringLiteral("Discontinued")), QStringLiteral("False"));

    AccessRecordset customers = db.select(QStringLiteral("Customers"));
    ASSERT_TRUE(customers.next());
    ASSERT_TRUE(customers.next());   // ANATR
    EXPECT_EQ(customers.text(QStringLiteral("City")), QString::fromUtf8("México D.F."));
    // An invalid QVariant counts as null too, so isNull() alone cannot tell an empty field from a
    // misspelt one. The checks by field index and with isValid() separate the two.
    EXPECT_TRUE(customers.value(QStringLiteral("Region")).isNull());
    EXPECT_TRUE(customers.isNull(customers.fieldIndex(QStringLiteral("Region"))));
    EXPECT_FALSE(customers.value(QStringLiteral("NoSuchField")).isValid());

    // An OLE picture comes whole, across its pages, not cut at a zero byte.
    AccessRecordset employees = db.select(QStringLiteral("Employees"));
    ASSERT_TRUE(employees.next());
    const QByteArray photo = employees.value(QStringLiteral("Photo")).toByteArray();
    EXPECT_GT(photo.size(), 10000);
    EXPECT_TRUE(photo.contains("Bitmap Image"));
    EXPECT_TRUE(employees.text(QStringLiteral("Address")).contains(QStringLiteral("\r\nApt. 2A")));
}

TEST(AccessDb, DatesOfEveryRangeAndMemoText)
{
    AccessDatabase db = openFixture("DateTestDatabase.mdb");
    // The query's members are the conditions, the sort keys and the row limit, where -1 sets no
    // limit. Sorting by IDCol ties the rows to the order of the table below.
    AccessRecordset rs = db.select(QStringLiteral("DateTest"), {{}, {{QStringLiteral("IDCol")}}, -1});
    const struct {
        const char* dateTime;
        const char* memo;
    } rows[] = {
        {"2021/12/02 00:00:00", "Hello"},
        {"9999/01/01 00:00:00", "Year 9999"},
        {"1898/01/01 00:00:00", "Pre-1900 years"},   // before Jet's day zero
        {"0632/01/01 00:00:00", "Pre-1000 years"},
        {"2021/12/02 00:00:00", "Escaped new line \\r\\n in field"},
        {"2021/12/02 00:00:00", "New line\r\nin field"},
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(rs.next());
        EXPECT_EQ(rs.text(QStringLiteral("DateTimeCol")), QLatin1String(row.dateTime));
        // The fifth memo holds backslashes and letters, the sixth a real carriage return and line
        // feed. Both must come back as stored, neither escaped nor unescaped.
        EXPECT_EQ(rs.text(QStringLiteral("LongTextCol")), QLatin1String(row.memo));
    }
    EXPECT_FALSE(rs.next());
    EXPECT_EQ(db.columns(QStringLiteral("DateTest"))[4].type, AccessFieldType::Memo);
}

TEST(AccessDb, AccdbFilesOfAccess2007AreRead)
{
    AccessDatabase db = openFixture("ASampleDatabase.accdb");
    EXPECT_EQ(db.tableNames(), QStringList({QStringLiteral("Asset Items")}));
    AccessRecordset rs = db.select(QStringLiteral("Asset Items"));
    ASSERT_TRUE(rs.next());
    EXPECT_EQ(rs.text(QStringLiteral("Asset No")), QStringLiteral("30050"));
    EXPECT_EQ(rs.value(QStringLiteral("Cost")), QVariant(1995.5));
    EXPECT_EQ(rs.value(QStringLiteral("Acquired")).toDateTime().date(), QDate(1997, 9, 2));
    // Starts at 1 because the first row has already been read above; the loop counts the other 64.
    int count = 1;
    while (rs.next())
        ++count;
    EXPECT_EQ(count, 65);
}

TEST(AccessDb, ConditionsSortingAndLimits)
{
    AccessDatabase db = openFixture("nwind.mdb");
    struct Case {
        const char* name;
        AccessQuery query;
        QStringList names;   // ProductName of the rows, in order
    };
    // Conditions are joined with AND, and true in a sort key means descending. Values are fitted
    // to the column's type: "50" is compared with UnitPrice as a number, since as text a price of
    // 9 would be greater than it. Likewise both false and -1 work against a Boolean column. An
    // empty list of names means the query must open and yield no row.
    const Case cases[] = {
        {"text equality ignores case",
         {{{QStringLiteral("ProductName"), Op::Equal, QStringLiteral("CHAI")}}, {}, -1},
         {QStringLiteral("Chai")}},
        {"numbers given as text, sorted descending, limited",
         {{{QStringLiteral("UnitPrice"), Op::Greater, QStringLiteral("50")}},
          {{QStringLiteral("UnitPrice"), true}}, 3},
         {QString::fromUtf8("Côte de Blaye"), QStringLiteral("Thüringer Rostbratwurst"),
          QStringLiteral("Mishi Kobe Niku")}},
        {"like with both wildcards, two conditions",
         {{{QStringLiteral("ProductName"), Op::Like, QStringLiteral("c_a%")},
           {QStringLiteral("Discontinued"), Op::Equal, false}},
          {{QStringLiteral("ProductName")}}, -1},
         {QStringLiteral("Chai"), QStringLiteral("Chang"), QStringLiteral("Chartreuse verte")}},
        {"a switch compared with -1 (Access's True)",
         {{{QStringLiteral("Discontinued"), Op::Equal, -1}, {QStringLiteral("UnitPrice"), Op::LessEqual, 10}},
          {{QStringLiteral("ProductName")}}, -1},
         {QStringLiteral("Guaraná Fantástica")}},
        {"a value that looks like SQL is only a value",
         {{{QStringLiteral("ProductName"), Op::Equal, QStringLiteral("x' OR '1'='1")}}, {}, -1},
         {}},
    };
    for (const Case& c : cases) {
        AccessRecordset rs = db.select(QStringLiteral("Products"), c.query);
        ASSERT_TRUE(rs.isOpen()) << c.name << ": " << rs.lastError().toStdString();
        // The message is taken from rs before this point, because column() receives the recordset
        // itself and leaves nothing to read here.
        EXPECT_EQ(column(std::move(rs), QStringLiteral("ProductName")), c.names) << c.name;
    }

    // The three counts fit together: 60 customers without a region and 31 with one make 91. Of
    // those 31, 28 differ from "WA", so 3 are equal to it, and the 60 nulls appear in neither
    // group.
    AccessQuery nulls{{{QStringLiteral("Region"), Op::IsNull, {}}}, {}, -1};
    EXPECT_EQ(column(db.select(QStringLiteral("Customers"), nulls), QStringLiteral("CustomerID")).size(), 60);
    nulls.where[0].op = Op::IsNotNull;
    EXPECT_EQ(column(db.select(QStringLiteral("Customers"), nulls), QStringLiteral("CustomerID")).size(), 31);
    AccessQuery none{{{QStringLiteral("Region"), Op::NotEqual, QStringLiteral("WA")}}, {}, -1};
    // NULL is neither equal nor unequal to anything.
    EXPECT_EQ(column(db.select(QStringLiteral("Customers"), none), QStringLiteral("CustomerID")).size(), 28);
}

TEST(AccessDb, BadQueriesAndFilesFailWithAMessage)
{
    AccessDatabase db = openFixture("nwind.mdb");
    // Each row pairs a query that cannot run with the word its message must contain: the unknown
    // table, the unknown field in a condition or sort key, or the field whose value does not
    // convert to its type.
    const struct {
        const char* table;
        AccessQuery query;
        const char* says;
    } bad[] = {
        {"Nope", {}, "Nope"},
        {"Products", {{{QStringLiteral("Price"), Op::Equal, 1}}, {}, -1}, "Price"},
        {"Products", {{}, {{QStringLiteral("Sort")}}, -1}, "Sort"},
        {"Products", {{{QStringLiteral("UnitPrice"), Op::Equal, QStringLiteral("cheap")}}, {}, -1}, "UnitPrice"},
        {"Employees", {{{QStringLiteral("BirthDate"), Op::Less, QStringLiteral("soon")}}, {}, -1}, "BirthDate"},
    };
    for (const auto& b : bad) {
        AccessRecordset rs = db.select(QLatin1String(b.table), b.query);
        EXPECT_FALSE(rs.isOpen()) << b.says;
        // A recordset that failed to open can still be asked for a row; it answers false and keeps
        // its message.
        EXPECT_FALSE(rs.next());
        EXPECT_TRUE(rs.lastError().contains(QLatin1String(b.says))) << rs.lastError().toStdString();
    }

    QTemporaryDir dir;
    const QString garbage = dir.filePath(QStringLiteral("garbage.mdb"));
    const QString truncated = dir.filePath(QStringLiteral("truncated.mdb"));
    ASSERT_TRUE(testsupport::writeFile(garbage, QByteArray(8192, 'x')));
    // The first 4096 bytes keep the genuine file header, so this file starts like a database and
    // fails only for what is cut off. The garbage file is larger but has no such header.
    ASSERT_TRUE(testsupport::writeFile(truncated, testsupport::readFile(fixture("nwind.mdb")).left(4096)));
    // The last path is the folder itself, which exists but is no file. In each case the message
    // must name the path that was tried.
    for (const QString& path : {dir.filePath(QStringLiteral("missing.mdb")), garbage, truncated, dir.path()}) {
        AccessDatabase broken;
        EXPECT_FALSE(broken.open(path));
        EXPECT_TRUE(broken.lastError().contains(path)) << broken.lastError().toStdString();
        EXPECT_FALSE(broken.isOpen());
        EXPECT_TRUE(broken.tableNames().isEmpty());
    }
    EXPECT_TRUE(accessWriteRefusal().contains(QStringLiteral("Access")));
}

TEST(AccessDb, ARecordsetOutlivesItsConnection)
{
    // Declared outside the block so that the database is both closed and destroyed before the
    // first row is read. The recordset therefore has to keep alive whatever it reads from.
    AccessRecordset rs;
    {
        AccessDatabase db = openFixture("nwind.mdb");
        rs = db.select(QStringLiteral("Shippers"));
        db.close();
    }
    EXPECT_EQ(column(std::move(rs), QStringLiteral("CompanyName")),
              QStringList({QStringLiteral("Speedy Express"), QStringLiteral("United Package"),
                           QStringLiteral("Federal Shipping")}));
}
