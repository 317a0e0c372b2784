// The options' table link on the Access fixture: a shapefile layer joined to the
// Customers and Orders tables; what the grid, a query and a map tip see; the
// silent and the told failures; nothing of the join in a saved file.
#include "app/AddLayerFromFile.h"
#include "app/AppTestSupport.h"
#include "app/DatabaseLink.h"
#include "app/MainFrm.h"

#include "kernel/GisDataSet.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/access/AccessDb.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "shared/unit_maptip.h"
#include "support/Patience.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test joins an Access table by key to a small point layer opened in a main window's viewer,
// then looks at the joined columns through the layer. SetUp writes a CSV, has ogr2ogr turn it into
// a shapefile and loads that as "shops", so the keys are known. Joined columns read like the
// layer's own, but must stay read-only and out of saved and exported data. Message boxes go to a
// fake, whose collected texts tell a told failure from a success.
const QString kDb = QStringLiteral(BREVANT_TEST_FIXTURES "/access/nwind.mdb");

struct LinkFixture : ::testing::Test {
    QTemporaryDir dir;
    platform::ScopedMessageFake messages;
    std::unique_ptr<TfrmMain> main;
    // Points at the layer held by main's viewer, so it must not be used once main is reset.
    TGIS_LayerVector* shops = nullptr;

    void SetUp() override
    {
        // Skipping here also skips the test body, but TearDown still runs, with main still null.
        if (!QFile::exists(kDb))
            GTEST_SKIP() << "no Access fixture";
        UseTestProgramFolder(dir.path());
        // The settings are global, so they are put back to their defaults before the window is
        // built.
        brevant_setting = Tbrevant_setting{};
        main = std::make_unique<TfrmMain>();
        // Three shops: two customers of the table and one that is not there.
        QFile csv(dir.filePath("shops.csv"));
        ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
        csv.write("X,Y,CUST,NOTE\n1,1,ALFKI,a\n2,2,ZZZZZ,b\n3,3,ANATR,c\n");
        csv.close();
        QProcess ogr;
        // The -oo options name the coordinate columns; without them the rows would become records
        // with no points.
        ogr.start("ogr2ogr", {"-f", "ESRI Shapefile", "-oo", "X_POSSIBLE_NAMES=X", "-oo", "Y_POSSIBLE_NAMES=Y",
                              dir.filePath("shops.shp"), dir.filePath("shops.csv")});
        ASSERT_TRUE(ogr.waitForFinished(testsupport::kPatienceMs));
        ASSERT_EQ(ogr.exitCode(), 0) << ogr.readAllStandardError().toStdString();
        const AddLayerResult r = AddLayerFromFile(*main->GIS, nullptr, nullptr, dir.filePath("shops.shp"));
        ASSERT_FALSE(r.failed) << r.error.toStdString();
        shops = dynamic_cast<TGIS_LayerVector*>(main->GIS->Get("shops"));
        ASSERT_TRUE(shops);
    }
    void TearDown() override
    {
        // The window goes first, while the settings and program folder it was made with still
        // stand.
        main.reset();
        brevant_setting = Tbrevant_setting{};
        SetEnvLocationOverride(std::nullopt);
    }
    // Searches the shapes one by one and gives null for a key no shop has, so the tests pass keys
    // from the CSV.
    TGIS_Shape* shopOf(const QString& cust)
    {
        for (TGIS_Shape* s : shops->Loop())
            if (s->GetFieldAsText("CUST") == cust)
                return s;
        return nullptr;
    }
    // Asks a separate program for the field list, so the answer shows the file on disk and not the
    // layer in memory.
    QString ogrinfo(const QString& file)
    {
        QProcess p;
        p.start("ogrinfo", {"-al", "-so", file});
        p.waitForFinished(testsupport::kPatienceMs);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
};

TEST_F(LinkFixture, MatchedUnmatchedInTheGridAQueryAndAMapTip)
{
    // The 1 alone does not prove a join, since bad settings return it too; the empty message list
    // completes the check.
    EXPECT_EQ(LinkDatabaseTable(*main->GIS, "shops", "CUST", "CustomerID", "customers", kDb), 1);
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join("|").toStdString();
    EXPECT_EQ(shopOf("ALFKI")->GetFieldAsText("CompanyName"), "Alfreds Futterkiste");
    EXPECT_EQ(shopOf("ANATR")->GetFieldAsText("CompanyName"), "Ana Trujillo Emparedados y helados");
    EXPECT_TRUE(shopOf("ZZZZZ")->GetFieldAsText("CompanyName").isEmpty());
    // Linking is not an edit, so it must not leave the layer waiting to be saved.
    EXPECT_FALSE(shops->MustSave());

    // The data panel's data set lists the joined columns; a query reads them.
    TGIS_DataSet ds;
    ASSERT_TRUE(ds.Open(shops)) << ds.Error().toStdString();
    EXPECT_TRUE(ds.FieldNames().contains("CompanyName"));
    int hits = 0;
    // The condition is on a joined column: only ALFKI's company starts with "Alfreds", and ZZZZZ
    // has no company, hence one hit.
    for (TGIS_Shape* s : shops->Loop(GisWholeWorld(), "CompanyName LIKE 'Alfreds%'"))
        hits += s ? 1 : 0;
    EXPECT_EQ(hits, 1);
    EXPECT_EQ(FillTemplateFields(*shopOf("ALFKI"), "[CUST]: [CompanyName]"), "ALFKI: Alfreds Futterkiste");

    // Read-only, and still there after the layer reads its file again.
    EXPECT_FALSE(shopOf("ALFKI")->SetField("CompanyName", "x"));
    // The shapefile holds no CompanyName, so a value found after reopening must come from the
    // join.
    ASSERT_TRUE(shops->ReOpen());
    EXPECT_EQ(shopOf("ALFKI")->GetFieldAsText("CompanyName"), "Alfreds Futterkiste");
}

TEST_F(LinkFixture, DuplicateKeysTakeTheFirstRow)
{
    // The first order of ALFKI in key order, as the file gives its rows.
    platform::AccessDatabase db;
    ASSERT_TRUE(db.open(kDb));
    platform::AccessQuery q;
    q.orderBy.append({"CustomerID", false});
    platform::AccessRecordset rows = db.select("Orders", q);
    QString first;
    int count = 0;
    while (rows.next())
        if (rows.text("CustomerID") == "ALFKI") {
            // Keeps the order number of the first ALFKI row while the count runs on over the rest.
            if (first.isEmpty())
                first = rows.text("OrderID");
            ++count;
        }
    // With a single order for ALFKI the test would say nothing about duplicate keys.
    ASSERT_GT(count, 1);
    EXPECT_EQ(LinkDatabaseTable(*main->GIS, "shops", "CUST", "CustomerID", "Orders", kDb), 1);
    EXPECT_EQ(shopOf("ALFKI")->GetFieldAsText("OrderID"), first);
    // A second link replaces the first one's columns.
    EXPECT_EQ(LinkDatabaseTable(*main->GIS, "shops", "CUST", "CustomerID", "Customers", kDb), 1);
    // FindField gives a negative number for a column the layer lacks.
    EXPECT_LT(shops->FindField("OrderID"), 0);
    EXPECT_GE(shops->FindField("CompanyName"), 0);
}

TEST_F(LinkFixture, MissingFileIsSilentAndBadSettingsGiveOneBox)
{
    // Returns 0 without a message, unlike the rows below, which return 1 and show one.
    EXPECT_EQ(LinkDatabaseTable(*main->GIS, "shops", "CUST", "CustomerID", "Customers", dir.filePath("none.mdb")), 0);
    EXPECT_EQ(LinkDatabaseTable(*main->GIS, "", "", "", "", ""), 0);
    EXPECT_TRUE(messages.texts().isEmpty());
    struct Row {
        const char* layer;
        const char* layerKey;
        const char* tableKey;
        const char* table;
    };
    // Each row spoils one setting and keeps the others valid: table, table key, layer, layer
    // field, and a table name with a second SQL statement attached.
    for (const Row& r : {Row{"shops", "CUST", "CustomerID", "NoSuchTable"}, Row{"shops", "CUST", "NoSuchKey", "Customers"},
                         Row{"nolayer", "CUST", "CustomerID", "Customers"}, Row{"shops", "NOFIELD", "CustomerID", "Customers"},
                         Row{"shops", "CUST", "CustomerID", "Customers; DROP TABLE Orders"}}) {
        // Emptied for each row, so the comparison below means exactly one box from this call.
        messages.clear();
        EXPECT_EQ(LinkDatabaseTable(*main->GIS, r.layer, r.layerKey, r.tableKey, r.table, kDb), 1);
        EXPECT_EQ(messages.texts(), QStringList{kDatabaseLinkErrorMessage}) << r.table << " " << r.tableKey;
        EXPECT_LT(shops->FindField("CompanyName"), 0);
    }
}

TEST_F(LinkFixture, SavedAndExportedLayersCarryNoJoinedColumn)
{
    ASSERT_EQ(LinkDatabaseTable(*main->GIS, "shops", "CUST", "CustomerID", "Customers", kDb), 1);
    // NOTE is the layer's own column, so it can be edited while the join stands, and the edit
    // gives SaveAll something to write.
    ASSERT_TRUE(shopOf("ALFKI")->SetField("NOTE", "changed"));
    ASSERT_TRUE(shops->MustSave());
    ASSERT_TRUE(shops->SaveAll());
    const QString info = ogrinfo(dir.filePath("shops.shp"));
    // Guards the next check, which would also pass on empty output if ogrinfo had failed.
    EXPECT_TRUE(info.contains("NOTE")) << info.toStdString();
    EXPECT_FALSE(info.contains("CompanyName")) << info.toStdString();
    // The join survives the save.
    EXPECT_EQ(shopOf("ALFKI")->GetFieldAsText("CompanyName"), "Alfreds Futterkiste");

    TGIS_LayerVector copy;
    shops->ExportLayer(copy);
    EXPECT_LT(copy.FindField("CompanyName"), 0);
    EXPECT_GE(copy.FindField("NOTE"), 0);
}

} // namespace
