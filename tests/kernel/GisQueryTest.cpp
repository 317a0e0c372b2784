/*
 * Runs query texts through TGIS_Query against a small layer built in memory and compares the uids
 * of the matching shapes with expected sets. Prepare parses a text and binds it to the layer's
 * fields, after which Matches is asked of one shape at a time. Parse alone is used where just the
 * grammar is under test, since it needs no fields. Texts that are wrong or nested too deeply must
 * come back as a false result with a message in the error string.
 */
#include "kernel/GisLayerVector.h"
#include "kernel/GisQuery.h"
#include "kernel/GisShape.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <set>

namespace {

// Five shapes; shape 5 has every field null.
class QueryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        l.AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 20);
        l.AddField(QStringLiteral("CODE"), TGIS_FieldType::Number, 10);
        l.AddField(QStringLiteral("H"), TGIS_FieldType::Float, 10, 2);
        l.AddField(QStringLiteral("OK"), TGIS_FieldType::Boolean);
        l.AddField(QStringLiteral("DAY"), TGIS_FieldType::Date);
        l.AddField(QStringLiteral("名前"), TGIS_FieldType::String, 20);
        l.AddField(QStringLiteral("two words"), TGIS_FieldType::Number);
        const struct {
            const char* name;
            int code;
            double h;
            bool ok;
            const char* day;
            const char* jp;
        } rows[] = {
            {"Tokyo", 1, 1.5, true, "2024-01-10", "東京"},
            {"tokyo tower", 2, -3.25, false, "2024-02-01", "東京タワー"},
            {"O'Hare", 3, 10, true, "2023-12-31 23:59:00", "空港"},
            {"50%_off", 10, 0, false, "2024-01-10", ""},
        };
        for (const auto& r : rows) {
            // Uids count from 1 in the order of creation, and the expected sets below name them,
            // so a new row has to go after the existing ones and not between them.
            TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Arc);
            s->AddPoint({0, 0});
            s->AddPoint({double(r.code), 0}); // GIS_LENGTH = CODE
            s->SetField(QStringLiteral("NAME"), QString::fromUtf8(r.name));
            s->SetField(QStringLiteral("CODE"), r.code);
            s->SetField(QStringLiteral("H"), r.h);
            s->SetField(QStringLiteral("OK"), r.ok);
            s->SetField(QStringLiteral("DAY"), QString::fromLatin1(r.day));
            s->SetField(QStringLiteral("名前"), QString::fromUtf8(r.jp));
            s->SetField(QStringLiteral("two words"), r.code * 100);
        }
        // No SetField call follows, so comparisons on this shape's fields come out unknown. A
        // point has no length or area, so it still satisfies GIS_AREA = 0.
        TGIS_Shape* empty = l.CreateShape(TGIS_ShapeType::Point);
        empty->AddPoint({0, 0});
        // GetShape takes a uid, while ShapeAt in run() takes an index from 0. This selects "tokyo
        // tower", the one shape GIS_SELECTED = TRUE finds.
        l.GetShape(2)->SetSelected(true);
    }

    // Returns the uids of the shapes that match. A text that can't be prepared is recorded as a
    // failure and gives an empty set, so cases that expect no match can't pass by failing to
    // parse.
    std::set<TGIS_Uid> run(const QString& q)
    {
        std::set<TGIS_Uid> out;
        QString error;
        auto query = TGIS_Query::Prepare(q, l.Fields(), &error);
        EXPECT_TRUE(query) << q.toStdString() << ": " << error.toStdString();
        if (!query)
            return out;
        for (qsizetype i = 0; i < l.ShapeCount(); ++i)
            if (query->Matches(*l.ShapeAt(i)))
                out.insert(l.ShapeAt(i)->Uid());
        return out;
    }

    // The framework builds a new fixture object for each test, so a test may change shapes without
    // disturbing the others.
    TGIS_LayerVector l;
};

} // namespace

// The table covers three-valued logic as well as syntax. For NOT CODE = 1 the fifth shape has no
// CODE, the comparison is unknown, its negation is unknown too, and the shape stays out of the
// result.
TEST_F(QueryFixture, Evaluation)
{
    using U = std::set<TGIS_Uid>;
    // To trace a precedence case: CODE = 1 OR CODE = 3 AND H = 0 groups the AND first. Shape 3 has
    // H = 10, so that half fails and shape 1 alone remains. With the parentheses of the next case
    // and H = 10, shape 3 alone remains.
    const struct {
        const char* query;
        U expect;
    } cases[] = {
        {"", U{1, 2, 3, 4, 5}},
        {"   ", U{1, 2, 3, 4, 5}},
        {"CODE = 2", U{2}},
        {"code=2", U{2}},
        {"CODE <> 2", U{1, 3, 4}}, // the null row is neither equal nor unequal
        {"CODE < 3", U{1, 2}},
        {"CODE <= 3", U{1, 2, 3}},
        {"CODE > 2", U{3, 4}},
        {"CODE >= 10", U{4}},
        {"CODE = '2'", U{2}},               // a quoted number still compares as a number
        {"CODE = 2.0", U{2}},
        {"H < 0", U{2}},
        {"H = -3.25", U{2}},
        {"H > 1e0", U{1, 3}},
        {"NAME = 'Tokyo'", U{1}},           // case matters for =
        {"NAME = 'TOKYO'", U{}},
        {"NAME LIKE 'tokyo%'", U{1, 2}},    // but not for LIKE
        {"NAME like '%o%'", U{1, 2, 3, 4}},
        {"NAME LIKE 'T_kyo'", U{1}},
        {"NAME NOT LIKE '%tower'", U{1, 3, 4}},
        {"NAME = 'O''Hare'", U{3}},         // doubled quote
        {"NAME LIKE '50%'", U{4}},
        {"NAME IN ('Tokyo', 'O''Hare')", U{1, 3}},
        {"CODE IN (1, 10)", U{1, 4}},
        {"CODE NOT IN (1, 10)", U{2, 3}},
        {"NAME IS NULL", U{5}},
        {"NAME IS NOT NULL", U{1, 2, 3, 4}},
        {"NAME = NULL", U{5}},              // written meaning IS NULL
        {"NAME = '' or NAME = NULL", U{5}},
        {"名前 = ''", U{4}},
        {"名前 LIKE '東京%'", U{1, 2}},
        {"\"名前\" = '空港'", U{3}},
        {"[two words] = 300", U{3}},
        {"\"two words\" >= 200", U{2, 3, 4}},
        {"OK = TRUE", U{1, 3}},
        {"OK = 'False'", U{2, 4}},
        {"OK = 1", U{1, 3}},
        {"DAY = '2024-01-10'", U{1, 4}},
        {"DAY = '2024/01/10'", U{1, 4}},
        {"DAY > '2024-01-10'", U{2}},
        {"DAY < '2024-01-01'", U{3}},
        {"GIS_UID = 3", U{3}},
        {"GIS_UID=3 OR GIS_UID=5", U{3, 5}},
        {"GIS_LENGTH > 2.5", U{3, 4}},
        {"GIS_AREA = 0", U{1, 2, 3, 4, 5}},
        {"GIS_SELECTED = TRUE", U{2}},
        {"CODE > 1 AND CODE < 10", U{2, 3}},
        {"CODE = 1 OR CODE = 3 AND H = 0", U{1}}, // AND binds tighter
        {"(CODE = 1 OR CODE = 3) AND H = 10", U{3}},
        {"NOT CODE = 1", U{2, 3, 4}},          // NOT of unknown stays unknown
        {"NOT (CODE = 1 OR NAME IS NULL)", U{2, 3, 4}},
        {"NOT NOT CODE = 1", U{1}},
        {"CODE > 1 AND NOT (NAME LIKE '%o%')", U{}},
        {"((((CODE = 2))))", U{2}},
        {"2 = CODE", U{2}},
        {"3 > CODE", U{1, 2}},
        {"1.5 <= H", U{1, 3}},
        {"NAME = 123", U{}},                  // text that is no number compares as text
        {"CODE = -1", U{}},
    };
    // The query is decoded as UTF-8 because some cases name a Japanese field. EXPECT rather than
    // ASSERT lets the remaining cases run after a mismatch.
    for (const auto& c : cases)
        EXPECT_EQ(run(QString::fromUtf8(c.query)), c.expect) << c.query;
}

// Parse has to refuse these texts from their grammar alone. An unknown field is a different
// failure, which shows up once the query is bound to a field list.
TEST_F(QueryFixture, MalformedQueriesAreErrorsWithAMessage)
{
    const char* bad[] = {
        "CODE =",
        "CODE = = 2",
        "= 2",
        "CODE 2",
        "CODE",
        "(CODE = 2",
        "CODE = 2)",
        "NAME = 'open",
        "\"NAME = 'x'",
        "[NAME = 'x'",
        "CODE IN 1, 2",
        "CODE IN (1, 2",
        "CODE IN ()",
        "CODE IN (1,)",
        "NAME LIKE x",
        "NAME IS 5",
        "NAME IS NOT",
        "CODE = 2 AND",
        "OR CODE = 2",
        "CODE = 2 CODE = 3",
        "CODE = 12abc",
        "CODE ; DROP TABLE x",
        "CODE = 2 -- comment",
        "AND",
        "NOT",
        "()",
    };
    for (const char* q : bad) {
        QString error;
        const auto query = TGIS_Query::Parse(QString::fromUtf8(q), &error);
        EXPECT_FALSE(query) << q;
        // Whatever the mistake is, the message must open with the same Japanese sentence.
        EXPECT_TRUE(error.startsWith(QStringLiteral("クエリに誤りがあります"))) << q << " -> " << error.toStdString();
    }
    // A field the layer lacks fails at binding, naming the field.
    QString error;
    EXPECT_FALSE(TGIS_Query::Prepare(QStringLiteral("MISSING = 1"), l.Fields(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("MISSING")));
}

TEST_F(QueryFixture, HostileTextNeverCrashes)
{
    // The parentheses balance, so depth is the sole ground for refusal; four levels are accepted
    // in Evaluation.
    QString deep = QString(5000, u'(') + QStringLiteral("CODE = 1") + QString(5000, u')');
    QString error;
    EXPECT_FALSE(TGIS_Query::Parse(deep, &error));
    EXPECT_FALSE(error.isEmpty());
    QString nots;
    for (int i = 0; i < 5000; ++i)
        nots += QStringLiteral("NOT ");
    // A chain of NOT nests as deeply as parentheses do, without any bracket to count.
    EXPECT_FALSE(TGIS_Query::Parse(nots + QStringLiteral("CODE = 1"), &error));
    // Pathological LIKE stays fast (no exponential backtracking).
    TGIS_Shape* s = l.GetShape(1);
    s->SetField(QStringLiteral("NAME"), QString(3000, u'a'));
    // The name is all "a" and has no "b", so the match must fail. A matcher that retried each
    // wildcard at each position would need an astronomical number of steps to find that out.
    auto q = TGIS_Query::Prepare(QStringLiteral("NAME LIKE '%a%a%a%a%a%a%a%a%a%a%b'"), l.Fields(), &error);
    // ASSERT, because q is dereferenced next.
    ASSERT_TRUE(q);
    EXPECT_FALSE(q->Matches(*s));
    EXPECT_EQ(q->FieldNames(), QStringList{QStringLiteral("NAME")});
}
