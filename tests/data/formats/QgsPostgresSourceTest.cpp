// Connections of PostGIS layers in QGIS projects, from the data source texts
// QGIS writes: quoted and bare values, escapes, schema-qualified tables with
// their geometry column, and sources that name no table.
#include "data/formats/QgsProjectFormat.h"

#include <gtest/gtest.h>

namespace {

// Presets the provider that PostgresSourceOf accepts; the table-driven test below overwrites it to
// try another one.
qgs::ProjectLayer postgres(const QString& source)
{
    qgs::ProjectLayer l;
    l.provider = QStringLiteral("postgres");
    l.dataSource = source;
    return l;
}

TEST(QgsPostgresSource, KeysQuotesAndTableAreRead)
{
    // Two escape rules meet here. In a single-quoted value a backslash protects the quote, so
    // it\'s becomes it's; in a double-quoted identifier a doubled quote stands for one, so ""A""
    // becomes "A".
    const auto s = qgs::PostgresSourceOf(postgres(QStringLiteral(
        "dbname='gis db' host=db.example.jp port=5433 user='測量' password='it\\'s secret' sslmode=verify-full "
        "key='id' srid=6677 type=Point checkPrimaryKeyUnicity='1' table=\"public\".\"区画 \"\"A\"\"\" (geom)")));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->database, QStringLiteral("gis db"));
    EXPECT_EQ(s->host, QStringLiteral("db.example.jp"));
    // The port stays text, as it stood in the source.
    EXPECT_EQ(s->port, QStringLiteral("5433"));
    EXPECT_EQ(s->user, QStringLiteral("測量"));
    EXPECT_EQ(s->password, QStringLiteral("it's secret"));
    EXPECT_EQ(s->sslmode, QStringLiteral("verify-full"));
    EXPECT_EQ(s->schema, QStringLiteral("public"));
    EXPECT_EQ(s->table, QStringLiteral("区画 \"A\""));
    EXPECT_EQ(s->geometryColumn, QStringLiteral("geom"));
}

TEST(QgsPostgresSource, OtherProvidersAndSourcesWithoutTableGiveNothing)
{
    struct Case {
        const char* provider;
        const char* source;
        bool table;
    };
    // A table is enough: the first case has neither dbname nor schema, and its table name is
    // unquoted. The last one names a table but fails on its provider.
    const Case cases[] = {
        {"postgres", "service='gis' table=parcels", true},
        {"postgres", "dbname='gis' host=localhost", false},
        {"postgres", "", false},
        {"ogr", "dbname='gis' table=\"public\".\"t\" (g)", false},
    };
    for (const Case& c : cases) {
        qgs::ProjectLayer l = postgres(QString::fromUtf8(c.source));
        l.provider = QString::fromLatin1(c.provider);
        const auto s = qgs::PostgresSourceOf(l);
        EXPECT_EQ(bool(s), c.table) << c.source;
        // Only the first case gets here, which is why one fixed table name will do.
        if (s)
            EXPECT_EQ(s->table, QStringLiteral("parcels"));
    }
}

} // namespace
