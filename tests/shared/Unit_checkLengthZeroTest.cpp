// The layer tree over a real viewer and offscreen tree widget, and the zero
// length search over an in-memory layer, its rows handed to the main window link.
#include "shared/Unit_checkLengthZero.h"

#include "kernel/GisLayerPixel.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "shared/MainWindowLink.h"
#include "shared/brevant_header.h"
#include "support/TestSupport.h"

#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Feeds layers built in memory to the layer tree filler and to the zero length search, and checks
// the rows that come out. The fixture installs a RecordingLink as the global main window link, so
// a search by layer name finds its layer in the fixture's viewer, and the rows of a search land in
// the link for the tests to read. SetUp resets the global settings and sets the link before each
// test, and TearDown takes it away again.
class RecordingLink : public IMainWindowLink {
public:
    explicit RecordingLink(TGIS_ViewerWnd* v) : m_viewer(v) {}
    QWidget* mainWidget() override { return nullptr; }
    TGIS_ViewerWnd* viewer() override { return m_viewer; }
    void setStatusMessage(const QString&) override {}
    void setStatusPanelText(int, const QString&) override {}
    QString currentLegendLayerName() const override { return {}; }
    QString currentLegendGroupName() const override { return {}; }
    void showSearchResultRows(const TResultList& rows) override
    {
        ++calls;
        // Replaced on each call rather than appended to, so a search without hits shows up as an
        // empty list.
        shown = rows;
    }
    int calls = 0;
    TResultList shown;

private:
    TGIS_ViewerWnd* m_viewer;
};

struct LayerTreeFixture : ::testing::Test {
    TGIS_ViewerWnd viewer;
    // Members are destroyed in reverse order, so the link goes before the viewer it points to.
    RecordingLink link{&viewer};

    void SetUp() override
    {
        brevant_setting = Tbrevant_setting{};
        SetMainWindowLink(&link);
    }
    // The link dies with the fixture, so the global pointer must be cleared here or it would
    // dangle after the test.
    void TearDown() override { SetMainWindowLink(nullptr); }

    TGIS_LayerVector* addVector(const QString& name, const QString& caption = QString())
    {
        auto l = std::make_unique<TGIS_LayerVector>();
        l->SetName(name);
        if (!caption.isEmpty())
            l->SetCaption(caption);
        // The layer is moved into the viewer, so l is empty after this and callers must use the
        // returned pointer.
        return static_cast<TGIS_LayerVector*>(viewer.Add(std::move(l)));
    }
};

TEST_F(LayerTreeFixture, TreeListsUserVectorLayersWithTheirRecords)
{
    TGIS_LayerVector* roads = addVector("Roads", "道路");
    // Two added sections give the SectionCount of 3 checked below; Rivers, with none added, has 1.
    roads->ParamsList().Add();
    roads->ParamsList().Add();
    // The pixel layer takes viewer index 1 and the layer named by SYSTEM_GENERAL_BUFFERS index 2.
    // Neither gets a node, but both still count in the viewer indices behind Position.
    auto pixel = std::make_unique<TGIS_LayerPixel>();
    pixel->SetName("Photo");
    viewer.Add(std::move(pixel));
    addVector(brevant_setting.SYSTEM_GENERAL_BUFFERS);
    addVector("Rivers");
    addVector("Same", "Same");

    QTreeWidget tree;
    TLayerTreeList list;
    ASSERT_EQ(FillLayerTree(list, tree), 3);
    ASSERT_EQ(tree.topLevelItemCount(), 3);
    const QStringList texts{tree.topLevelItem(0)->text(0), tree.topLevelItem(1)->text(0),
                            tree.topLevelItem(2)->text(0)};
    // A caption that differs from the name is shown as caption(name); with no caption, or one
    // equal to the name, the name stands alone.
    EXPECT_EQ(texts, (QStringList{"道路(Roads)", "Rivers", "Same"}));
    for (int i = 0; i < 3; ++i) {
        QTreeWidgetItem* item = tree.topLevelItem(i);
        EXPECT_TRUE(item->flags() & Qt::ItemIsUserCheckable);
        EXPECT_EQ(item->checkState(0), Qt::Unchecked);
        // Compared by address: the lookup returns the list's own element, not a copy, so such a
        // pointer may not outlive a change to the list.
        EXPECT_EQ(LayerTreeEntry(list, item), &list[i]);
    }
    EXPECT_EQ(list[0].LayerName, "Roads");
    EXPECT_EQ(list[0].Caption, "道路");
    EXPECT_EQ(list[0].SectionCount, 3);
    EXPECT_EQ(list[1].LayerName, "Rivers");
    EXPECT_EQ(list[1].SectionCount, 1);
    // Position: viewer index plus the nodes already added in this fill.
    EXPECT_EQ(list[0].Position, 0);
    // Rivers has viewer index 3 and one node before it, giving 4; Same has index 4 and two nodes
    // before it, giving 6.
    EXPECT_EQ(list[1].Position, 3 + 1);
    EXPECT_EQ(list[2].Position, 4 + 2);
    EXPECT_TRUE(list[2].Query.isEmpty());
    EXPECT_TRUE(list[2].Legend.isEmpty());
}

TEST_F(LayerTreeFixture, SecondFillGoesBesideTheSelectedNode)
{
    addVector("A");
    QTreeWidget tree;
    auto* group = new QTreeWidgetItem(QStringList{"group"});
    tree.addTopLevelItem(group);
    auto* child = new QTreeWidgetItem(QStringList{"child"});
    group->addChild(child);
    tree.setCurrentItem(child);
    TLayerTreeList list;
    // A record from before the fill: the return value still counts only the node added now, and
    // that node must resolve to its own record, not to this one.
    list.append(TLayerTreeEntry{"earlier"});
    ASSERT_EQ(FillLayerTree(list, tree), 1);
    ASSERT_EQ(group->childCount(), 2);
    EXPECT_EQ(group->child(1)->text(0), "A");
    EXPECT_EQ(LayerTreeEntry(list, group->child(1))->LayerName, "A");
    // A node without a record of the list.
    EXPECT_EQ(LayerTreeEntry(list, group), nullptr);
}

TEST_F(LayerTreeFixture, ZeroLengthSearchFindsOnlyExactZeroArcsAndPolygons)
{
    TGIS_LayerVector* layer = addVector("Check");
    layer->AddField("KIND", TGIS_FieldType::String, 10);
    struct Case {
        const char* kind;
        TGIS_ShapeType type;
        std::vector<TGIS_Point> points;
        bool found;
    };
    // The outline of "flat" is 16 long, yet it counts as a hit because its points lie on one line
    // and enclose no area. "short" is 0.000001 long and is no hit, so the search allows no
    // tolerance of that size. A point shape is not reported at all.
    const std::vector<Case> cases{
        {"same", TGIS_ShapeType::Arc, {{10, 20}, {10, 20}}, true},
        {"flat", TGIS_ShapeType::Polygon, {{0, 0}, {4, 0}, {8, 0}, {0, 0}}, true},
        {"short", TGIS_ShapeType::Arc, {{1, 1}, {1, 1.000001}}, false},
        {"point", TGIS_ShapeType::Point, {{5, 5}}, false},
        {"square", TGIS_ShapeType::Polygon, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, false},
    };
    // Shapes are created in table order, which is why "same" is expected as Uid 1 and "flat" as
    // Uid 2.
    for (const Case& c : cases) {
        TGIS_Shape* s = layer->CreateShape(c.type);
        s->AddPart();
        for (const TGIS_Point& p : c.points)
            s->AddPoint(p);
        s->SetField("KIND", QString::fromLatin1(c.kind));
    }
    const TResultList rows = FindLengthZeroElements(*layer, QString());
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].LayerName, "Check");
    EXPECT_EQ(rows[0].Uid, "1");
    // The position as text, X then Y with two decimals: (10, 20) becomes "10.00,20.00".
    EXPECT_EQ(rows[0].Value, "10.00,20.00");
    EXPECT_DOUBLE_EQ(rows[0].Centroid.X, 10.0);
    EXPECT_EQ(rows[1].Uid, "2");
    EXPECT_TRUE(rows[1].LayerCaption.isEmpty());

    // The query narrows the search; the rows reach the main window's list.
    EXPECT_EQ(SearchLengthZeroElements("check", "KIND = 'flat'"), 1);
    // The layer was added as "Check" and asked for as "check", so the lookup by name ignores case.
    ASSERT_EQ(link.shown.size(), 1);
    EXPECT_EQ(link.shown[0].Uid, "2");

    // Nothing found: the list is still emptied.
    link.shown = rows;
    // The list was just filled with the two earlier rows, so it can only be empty afterwards if
    // this call passed on an empty result.
    EXPECT_EQ(SearchLengthZeroElements(*layer, "KIND = 'short'"), 0);
    EXPECT_TRUE(link.shown.isEmpty());

    QString error;
    // A query that cannot be parsed also gives no rows; the error text is what tells it apart from
    // a search without hits.
    EXPECT_TRUE(FindLengthZeroElements(*layer, "KIND = = 1", &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(SearchLengthZeroElements("NoSuchLayer", QString()), 0);
}

} // namespace
