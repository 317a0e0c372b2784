/*
 * Checks which projects a user gets to see and how a typed keyword narrows them. LoadProjectList
 * finds the user's group, whose code list becomes a WHERE clause with bound values; setKeyword
 * then filters the listing, and recordCount, value and statusText report what is left. A
 * connection has to exist before a listing, and the keyword survives a new listing. Each test
 * works on its own database with four projects and six users, one for each form of code list.
 */
#include "data/users/ProjectCatalogue.h"

#include "data/users/UserDbFixture.h"

#include <gtest/gtest.h>

using namespace authtest;

namespace {

class CatalogueTest : public ::testing::Test {
protected:
    UserDb db;
    TProjectCatalogue catalogue;

    void SetUp() override
    {
        resetState();
        db.create();
        db.user(QStringLiteral("a"), QStringLiteral("p"), QStringLiteral("A"), QStringLiteral("pair"));
        db.user(QStringLiteral("s"), QStringLiteral("p"), QStringLiteral("S"), QStringLiteral("star"));
        db.user(QStringLiteral("e"), QStringLiteral("p"), QStringLiteral("E"), QStringLiteral("empty"));
        db.user(QStringLiteral("t"), QStringLiteral("p"), QStringLiteral("T"), QStringLiteral("trimmed"));
        db.user(QStringLiteral("o"), QStringLiteral("p"), QStringLiteral("O"), QStringLiteral("single"));
        db.user(QStringLiteral("x"), QStringLiteral("p"), QStringLiteral("X"), QStringLiteral("hostile"));
        db.group(QStringLiteral("pair"), {}, {}, QStringLiteral("B02,A01"));
        db.group(QStringLiteral("star"), {}, {}, QStringLiteral("*"));
        db.group(QStringLiteral("empty"), {}, {}, QString());
        // One plain blank after A01 and an ideographic one before C03. Neither code matches a
        // project unless the blanks are removed, which must not happen.
        db.group(QStringLiteral("trimmed"), {}, {}, QStringLiteral(" A01 ,　C03"));
        db.group(QStringLiteral("single"), {}, {}, QStringLiteral("C03"));
        // Holds no comma, so the whole text counts as one code. Bound as a value it equals no
        // project code and the listing stays empty.
        db.group(QStringLiteral("hostile"), {}, {}, QStringLiteral("A01') OR 1=1 --"));
        // Inserted out of order: the listing sorts by code.
        db.project(QStringLiteral("C03"), QStringLiteral("河川台帳"), QStringLiteral("c.ttkproject"),
                   QStringLiteral("c.grid"));
        db.project(QStringLiteral("B02"), QStringLiteral("道路50%_版"), QStringLiteral("b.ttkproject"),
                   QString());
        db.project(QStringLiteral("A01"), QStringLiteral("O'Hara 下水"), QStringLiteral("a.ttkproject"),
                   QStringLiteral("a.grid"));
        db.project(QStringLiteral("D川4"), QStringLiteral("公園"), QStringLiteral("d.ttkproject"), QString());
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on an
        // open connection.
        ASSERT_TRUE(catalogue.connect(db.path));
    }
    // Reads the rows in listing order after filtering, so one comparison covers both selection and
    // sorting.
    QStringList codes() const
    {
        QStringList out;
        for (int r = 0; r < catalogue.recordCount(); ++r)
            out << catalogue.value(r, QStringLiteral("code")).toString();
        return out;
    }
};

TEST_F(CatalogueTest, ListsTheGroupsProjectsOrderedByCode)
{
    struct Case {
        const char* user;
        QStringList codes;
    } cases[] = {
        {"a", {"A01", "B02"}},
        {"s", {"A01", "B02", "C03", "D川4"}},
        {"e", {"A01", "B02", "C03", "D川4"}},
        // Blanks belong to the codes: " A01 " and "　C03" name no project.
        {"t", {}},
        {"o", {"C03"}},
        {"x", {}},
    };
    // The same catalogue serves all users, so each listing must replace the one before: "x" has to
    // end up empty although "o" left C03.
    for (const Case& c : cases) {
        ASSERT_TRUE(catalogue.LoadProjectList(QString::fromUtf8(c.user))) << catalogue.lastError().toStdString();
        EXPECT_EQ(codes(), c.codes) << c.user;
    }
    ASSERT_TRUE(catalogue.LoadProjectList(QStringLiteral("a")));
    EXPECT_EQ(catalogue.statusText(), QStringLiteral(" 2 件のレコードが見つかりました"));
    EXPECT_EQ(catalogue.columns(), (QStringList{"id", "code", "projectname", "projectfilepath", "picturefilepath",
                                                "attributefilepath", "activegridfilepath", "memo"}));
    // The palette file travels with its project.
    EXPECT_EQ(catalogue.value(0, QStringLiteral("activegridfilepath")).toString(), QStringLiteral("a.grid"));
    // Column names are found whatever their case. Row 1 is B02, which was stored without a grid
    // file.
    EXPECT_TRUE(catalogue.value(1, QStringLiteral("ACTIVEGRIDFILEPATH")).toString().isEmpty());
    // User "a" has two rows, so row 2 lies past the end and must give an invalid value.
    EXPECT_FALSE(catalogue.value(2, QStringLiteral("code")).isValid());
}

TEST_F(CatalogueTest, FilterBindsTheGroupsCodes)
{
    SqlClause clause;
    ASSERT_TRUE(BuildProjectFilter(catalogue.connection(), QStringLiteral("trimmed"), clause));
    // Two codes give two placeholders; the codes themselves travel only in the value list.
    EXPECT_EQ(clause.text, QStringLiteral("WHERE \"code\" IN (?, ?)"));
    EXPECT_EQ(clause.values, (QVariantList{QStringLiteral(" A01 "), QStringLiteral("　C03")}));
    // Reuses the filled clause, so "*" must clear the old text and values and not merely add
    // nothing.
    ASSERT_TRUE(BuildProjectFilter(catalogue.connection(), QStringLiteral("star"), clause));
    EXPECT_TRUE(clause.text.isEmpty());
    EXPECT_TRUE(clause.values.isEmpty());
}

TEST_F(CatalogueTest, KeywordFilterKeepsNameOrCodeMatches)
{
    ASSERT_TRUE(catalogue.LoadProjectList(QStringLiteral("s")));
    struct Case {
        const char* keyword;
        QStringList codes;
    } cases[] = {
        {"川", {"C03", "D川4"}},   // name of C03, code of D川4
        {"a0", {"A01"}},          // letters without case
        {"%", {"B02"}},           // no wildcards
        {"_", {"B02"}},
        {"'", {"A01"}},
        {"存在しない", {}},
        {"", {"A01", "B02", "C03", "D川4"}},
    };
    // Each keyword works on the whole listing and not on the previous result: "a0" finds A01 right
    // after "川" had filtered it out.
    for (const Case& c : cases) {
        catalogue.setKeyword(QString::fromUtf8(c.keyword));
        EXPECT_EQ(codes(), c.codes) << c.keyword;
    }
    catalogue.setKeyword(QStringLiteral("川"));
    // The status counts the filtered rows, 2 of 4.
    EXPECT_EQ(catalogue.statusText(), QStringLiteral(" 2 件のレコードが見つかりました"));
    // A new listing keeps the keyword.
    ASSERT_TRUE(catalogue.LoadProjectList(QStringLiteral("s")));
    EXPECT_EQ(codes(), (QStringList{"C03", "D川4"}));
}

TEST_F(CatalogueTest, MissingOrUnreadableTables)
{
    UserDb noProjects;
    noProjects.create(false);
    noProjects.user(QStringLiteral("a"), QStringLiteral("p"), QStringLiteral("A"), QStringLiteral("g"));
    TProjectCatalogue other;
    ASSERT_TRUE(other.connect(noProjects.path));
    // Connecting succeeds because the file is a valid database. The missing table shows only when
    // the list is loaded.
    EXPECT_FALSE(other.LoadProjectList(QStringLiteral("a")));
    EXPECT_EQ(other.lastError(), kProjectTableMissingMessage);
    EXPECT_EQ(other.recordCount(), 0);

    const FileState before = fileState(db.path);
    ASSERT_TRUE(catalogue.LoadProjectList(QStringLiteral("a")));
    catalogue.disconnect();
    // Compared after disconnect(), so a write made while closing would be noticed too.
    EXPECT_EQ(fileState(db.path), before);
    EXPECT_FALSE(catalogue.LoadProjectList(QStringLiteral("a")));
    EXPECT_FALSE(other.connect(QDir(noProjects.folder).filePath(QStringLiteral("none.sqlite"))));
    // The failed connect above must not have left an empty database behind.
    EXPECT_FALSE(QFileInfo::exists(QDir(noProjects.folder).filePath(QStringLiteral("none.sqlite"))));
}

} // namespace
