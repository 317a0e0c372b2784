/*
 * Checks what the program does with its list of search results: sorting, double clicks,
 * highlighting, totals, hints and saving. A row refers to its shape only by text, a layer name and
 * a UID, so many cases feed in rows whose layer or shape does not exist. The first tests work on
 * bare tree widgets and a viewer filled by ListFixture, which also resets the global
 * brevant_setting and captures message boxes. The last two drive the real main window through its
 * widgets' signals and look at the selection, the scale and the files written.
 */
#include "app/MainResultList.h"

#include "app/AppTestSupport.h"
#include "app/MainFrm.h"
#include "platform/dialogs/FileDialogs.h"
#include "shared/env.h"

#include "kernel/GisLayerVector.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/brevant_header.h"
#include "support/Patience.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// The layer text fills columns 0 and 1, the UID column 2 and the value column 3. The list takes
// ownership of the new item.
void addRow(QTreeWidget& list, const QString& layer, const QString& uid, const QString& value = {})
{
    list.addTopLevelItem(new QTreeWidgetItem(QStringList{layer, layer, uid, value}));
}

// Reads one column from top to bottom, so that the row order can be compared as a list.
QStringList column(const QTreeWidget& list, int c)
{
    QStringList out;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        out << list.topLevelItem(i)->text(c);
    return out;
}

// Two layers with a numeric field POP: polygons "a" (a 10 x 10 square and a
// 2 x 2 one) and lines "b" (length 5).
struct ListFixture : ::testing::Test {
    TGIS_ViewerWnd viewer;
    QTreeWidget list;
    // Catches message boxes for the life of the fixture, so no test stops at a dialog and the
    // texts can be checked afterwards.
    platform::ScopedMessageFake fake;

    void SetUp() override
    {
        // The settings are global, so values left by an earlier test are dropped first.
        brevant_setting = Tbrevant_setting{};
        list.setColumnCount(4);
        auto a = std::make_unique<TGIS_LayerVector>();
        a->SetName("a");
        a->AddField("POP", TGIS_FieldType::Number, 10);
        // ID is numeric and filled with 99, yet the totals expected below have no ID entry: a
        // numeric field of that name must not be summed.
        a->AddField("ID", TGIS_FieldType::Number, 10);
        a->AddField("NAME", TGIS_FieldType::String, 10);
        // The tests address these shapes by UID: 1 is the square of side 10, 2 the one of side 2.
        // POP holds the side, so both together give 10 + 2 = 12, and the areas give 100 + 4 = 104.
        for (double side : {10.0, 2.0}) {
            TGIS_Shape* s = a->CreateShape(TGIS_ShapeType::Polygon);
            s->AddPart();
            for (TGIS_Point p : {TGIS_Point{0, 0}, {side, 0}, {side, side}, {0, side}, {0, 0}})
                s->AddPoint(p);
            s->SetField("POP", int(side));
            s->SetField("ID", 99);
            s->SetField("NAME", QStringLiteral("名前"));
        }
        viewer.Add(std::move(a));
        auto b = std::make_unique<TGIS_LayerVector>();
        b->SetName("b");
        // Lower case on purpose: the field must stay apart from POP of layer "a" in the totals.
        b->AddField("pop", TGIS_FieldType::Float, 10, 2);
        TGIS_Shape* l = b->CreateShape(TGIS_ShapeType::Arc);
        l->AddPart();
        l->AddPoint({0, 0});
        // A 3-4-5 triangle, so the line is exactly 5 long.
        l->AddPoint({3, 4});
        l->SetField("pop", 0.5);
        viewer.Add(std::move(b));
    }
};

} // namespace

TEST(ResultListSort, CaseInsensitiveAndDigitsAsText)
{
    QTreeWidget list;
    list.setColumnCount(4);
    // Compared as text, "100" comes before "2" and "9" comes last; a numeric sort would give 2, 9,
    // 10, 100.
    for (const char* uid : {"9", "10", "100", "2"})
        addRow(list, "x", uid);
    SortSearchResults(list, 2);
    EXPECT_EQ(column(list, 2), (QStringList{"10", "100", "2", "9"}));
    list.clear();
    // "beta" and "Beta" are equal without regard to case, and the expected result keeps them in
    // the order they were added.
    for (const char* name : {"beta", "Alpha", "alpha2", "Beta"})
        addRow(list, name, "1");
    SortSearchResults(list, 0);
    EXPECT_EQ(column(list, 0), (QStringList{"Alpha", "alpha2", "beta", "Beta"}));
}

TEST(ResultListDoubleClick, DispatchByAction)
{
    QStringList calls;
    // The callbacks only record their name and arguments, so both the choice of action and the
    // order of the calls can be compared.
    const TSearchResultActions actions{
        [&](const QString& l, TGIS_Uid u) { calls << QStringLiteral("info %1 %2").arg(l).arg(u); },
        [&](const QString& l, TGIS_Uid u) { calls << QStringLiteral("select %1 %2").arg(l).arg(u); },
        [&](const QString& l, TGIS_Uid u, const QString& s) { calls << QStringLiteral("jump %1 %2 %3").arg(l).arg(u).arg(s); },
    };
    // Action 2 jumps first and then selects, and only the jump receives the scale. An empty UID
    // calls nothing, but "x" is no number and still goes through as UID 0. The index -1, which a
    // combo box reports when nothing is chosen, and the unknown 3 call nothing.
    struct Case {
        int action;
        const char* uid;
        QStringList calls;
    } cases[] = {
        {0, "5", {"info L 5"}},
        {1, "5", {"select L 5"}},
        {2, "5", {"jump L 5 1:1000", "select L 5"}},
        {2, "", {}},
        {1, "x", {"select L 0"}},
        {-1, "5", {}},
        {3, "5", {}},
    };
    for (const Case& c : cases) {
        calls.clear();
        RunSearchResultDoubleClick(c.action, "L", c.uid, "1:1000", actions);
        EXPECT_EQ(calls, c.calls) << c.action << " " << c.uid;
    }
}

TEST_F(ListFixture, HiliteAllStopsAtTheFirstMissingLayer)
{
    // Row by row: a/1 is highlighted, a/0 has no shape and is passed over, b/1 is highlighted, and
    // "closed" is no loaded layer, so the message appears and the run ends. The valid row a/2
    // after it is not reached, which leaves a count of 2.
    addRow(list, "a", "1");
    addRow(list, "a", "0");
    addRow(list, "b", "1");
    addRow(list, "closed", "1");
    addRow(list, "a", "2");
    EXPECT_EQ(HiliteAllSearchResults(viewer, list), 2);
    EXPECT_EQ(fake.texts(), QStringList{"レイヤーが読み込まれていません"});
    // The highlight layer is looked up by the name held in the settings. The cast gives null both
    // for a missing layer and for one of another type.
    auto* hilite = dynamic_cast<TGIS_LayerVector*>(viewer.Get(brevant_setting.SYSTEM_GENERAL_RESULTSERARCH));
    ASSERT_TRUE(hilite);
    EXPECT_EQ(hilite->ShapeCount(), 2);
    HiliteAllSearchResultsOff(viewer);
    // Switching off empties the layer but leaves it in the viewer, so the pointer taken above is
    // still usable here.
    EXPECT_EQ(hilite->ShapeCount(), 0);
}

TEST_F(ListFixture, TotalsCountRowsOfBothLayersAndSumWhatTheyHave)
{
    addRow(list, "a", "1");
    addRow(list, "b", "1");
    addRow(list, "a", "2");
    addRow(list, "a", "0");
    addRow(list, "a", "x");
    addRow(list, "gone", "1");
    QTreeWidget totals;
    totals.setColumnCount(3);
    // A row left from an earlier run: it must be gone after the refresh.
    totals.addTopLevelItem(new QTreeWidgetItem(QStringList{"old"}));
    RefreshAggregateList(viewer, list, totals);
    QStringList lines;
    for (int i = 0; i < totals.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* r = totals.topLevelItem(i);
        lines << r->text(0) + " " + r->text(1) + " " + r->text(2);
    }
    // "POP" and "pop" are two entries: names are taken exactly.
    EXPECT_EQ(lines, (QStringList{"POP 4 12.00", "_area 5 104.00", "_length 5 5.00", "pop 1 0.50"}));
}

// A vector layer the program opens read-only, such as a GeoJSON file.
class ReadOnlyJsonLayer : public TGIS_LayerVector {
public:
    // Only the reported class name differs from an ordinary vector layer, so code that selects
    // layers by that name would miss this one.
    QString ClassName() const override { return QStringLiteral("TGIS_LayerJSON"); }
};

TEST_F(ListFixture, TotalsTakeReadOnlyVectorLayersToo)
{
    auto c = std::make_unique<ReadOnlyJsonLayer>();
    c->SetName("c");
    c->AddField("POP", TGIS_FieldType::Number, 10);
    TGIS_Shape* s = c->CreateShape(TGIS_ShapeType::Arc);
    s->AddPart();
    s->AddPoint({0, 0});
    s->AddPoint({6, 8});
    s->SetField("POP", 7);
    viewer.Add(std::move(c));
    addRow(list, "a", "2");
    // The shape stays valid after its layer has moved into the viewer, because only the owning
    // pointer was handed over. Its UID is read from the shape rather than assumed.
    addRow(list, "c", QString::number(s->Uid()));
    QTreeWidget totals;
    totals.setColumnCount(3);
    RefreshAggregateList(viewer, list, totals);
    QStringList lines;
    for (int i = 0; i < totals.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* r = totals.topLevelItem(i);
        lines << r->text(0) + " " + r->text(1) + " " + r->text(2);
    }
    // POP is 2 + 7 = 9, the area is the 2 x 2 square alone, and the length is the line from 0,0 to
    // 6,8, which is 10.
    EXPECT_EQ(lines, (QStringList{"POP 2 9.00", "_area 2 4.00", "_length 2 10.00"}));
}

TEST(SearchListHint, PaddedByCp932BytesWithoutKernelFields)
{
    // Names and values are trimmed, including the full-width space after 東京. Of the kernel fields
    // GIS_UID stays, while GIS_SELECTED, GIS_AREA and GIS_LENGTH are dropped.
    const QString text = BuildSearchListHintText({{"GIS_UID", "3"},
                                                  {"GIS_SELECTED", "False"},
                                                  {"名前", " 東京　"},
                                                  {" CODE ", "7"},
                                                  {"GIS_AREA", "1.5"},
                                                  {"GIS_LENGTH", "2"}});
    // The widest name is GIS_SELECTED (12 bytes) even though it is left out.
    EXPECT_EQ(text, QStringLiteral("GIS_UID       :3\r名前          :東京\rCODE          :7"));
    // Names are padded to the widest plus two: 名前 takes 4 bytes in CP932, so the colon follows 6
    // columns and ID gets four spaces. In the text above it is 12 + 2 = 14. Lines are joined with
    // a carriage return, with none at the end.
    EXPECT_EQ(BuildSearchListHintText({{"名前", "a"}, {"ID", "b"}}), QStringLiteral("名前  :a\rID    :b"));
}

TEST_F(ListFixture, HintOfTheSelectedRow)
{
    addRow(list, "a", "2");
    addRow(list, "a", "0");
    list.setCurrentItem(list.topLevelItem(0));
    ShowSearchListHint(list, viewer);
    EXPECT_TRUE(list.toolTip().contains(QStringLiteral("POP")));
    EXPECT_TRUE(list.toolTip().contains(QStringLiteral(":名前")));
    // UID 0 matches no shape. The hint must then be cleared, or the tooltip of the row before
    // would remain.
    list.setCurrentItem(list.topLevelItem(1));
    ShowSearchListHint(list, viewer);
    EXPECT_TRUE(list.toolTip().isEmpty());
}

// The real main window as a first start shows it: no settings file, a program
// folder of its own.
struct MainWindowResultList : MainWindowFixture {
    // A layer "lots" in the main map with one 10 x 10 square at the origin.
    TGIS_Shape* addSquareLayer()
    {
        auto lots = std::make_unique<TGIS_LayerVector>();
        lots->SetName(QStringLiteral("lots"));
        TGIS_Shape* square = lots->CreateShape(TGIS_ShapeType::Polygon);
        square->AddPart();
        for (TGIS_Point p : {TGIS_Point{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}})
            square->AddPoint(p);
        // The viewer takes over the layer, and the returned shape lives as long as the layer stays
        // in it.
        main->GIS->Add(std::move(lots));
        return square;
    }
};

// The search tab of the real main window, as a first start shows it (no
// settings file): the double-click action box holds its three items with the
// jump chosen, so a double click on a row selects the shape; all four columns
// fit the panel; and the listed shapes are saved as shapefiles that OGR reads.
TEST_F(MainWindowResultList, FirstStartActsOnDoubleClickShowsEveryColumnAndSaves)
{
    QComboBox* action = main->cmbDoWhenDoubleClick;
    ASSERT_EQ(action->count(), 3);
    EXPECT_EQ(action->itemText(0), QStringLiteral("属性表示"));
    EXPECT_EQ(action->itemText(1), QStringLiteral("ハイライト&フラッシュ"));
    EXPECT_EQ(action->itemText(2), QStringLiteral("ジャンプ&ハイライト&フラッシュ"));
    EXPECT_EQ(action->currentIndex(), 2);

    QTreeWidget* list = main->ListViewSearch;
    int total = 0;
    for (int c = 0; c < 4; ++c)
        total += list->columnWidth(c);
    EXPECT_LE(total, 250) << "the UID and 項目 columns are in view in a panel of 250 pixels";

    TGIS_Shape* square = addSquareLayer();
    // A second layer of another shape type, because saving writes one shapefile for each type.
    auto marks = std::make_unique<TGIS_LayerVector>();
    marks->SetName(QStringLiteral("marks"));
    TGIS_Shape* mark = marks->CreateShape(TGIS_ShapeType::Point);
    mark->AddPart();
    mark->AddPoint({5, 5});
    main->GIS->Add(std::move(marks));
    addRow(*list, QStringLiteral("lots"), QStringLiteral("1"), QStringLiteral("一番地"));
    addRow(*list, QStringLiteral("marks"), QStringLiteral("1"), QStringLiteral("杭"));

    list->setCurrentItem(list->topLevelItem(0));
    // The signal is emitted directly instead of simulating the mouse; slots in the same thread
    // have run by the time it returns, so the selection can be checked at once.
    Q_EMIT list->itemDoubleClicked(list->topLevelItem(0), 0);
    EXPECT_TRUE(square->IsSelected()) << "the double click jumps to the shape and selects it";

    const QString path = dir.filePath(QStringLiteral("found.shp"));
    // Answers the file dialog with the fixed path, so the click on save does not wait for a user.
    const TFileDialogChooser previous =
        SetFileDialogChooser([&](const TFileDialogRequest&, QWidget*) { return QStringList{path}; });
    // The chooser refers to the local path, so it must be replaced however the test ends,
    // including a failed assertion or the skip below.
    const auto restoreChooser = qScopeGuard([&] { SetFileDialogChooser(previous); });
    auto* save = main->findChild<QToolButton*>(QStringLiteral("bbtnSaveSearchResult"));
    ASSERT_TRUE(save);
    save->click();
    // Checked first because last() must not be called on an empty list.
    ASSERT_FALSE(messages.messages().isEmpty());
    EXPECT_TRUE(messages.messages().last().text.startsWith(QStringLiteral("保存完了"))) << messages.texts().join('|').toStdString();
    // The save and its message have been checked by now; only reading the files back needs the
    // external tool.
    if (QStandardPaths::findExecutable(QStringLiteral("ogrinfo")).isEmpty())
        GTEST_SKIP() << "ogrinfo missing";
    // If the tool cannot open a file, its standard output lacks the expected text and the checks
    // below fail.
    auto info = [](const QString& file) {
        QProcess p;
        p.start(QStringLiteral("ogrinfo"), {QStringLiteral("-al"), QStringLiteral("-q"), file});
        p.waitForFinished(testsupport::kPatienceMs);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    // The chosen name found.shp is not used as it stands: the shape type is added to it, and the
    // LAYER field of each record names the layer it came from.
    const QString polygons = info(dir.filePath(QStringLiteral("found_polygon.shp")));
    EXPECT_TRUE(polygons.contains(QStringLiteral("LAYER (String) = lots"))) << polygons.toStdString();
    EXPECT_TRUE(polygons.contains(QStringLiteral("POLYGON")));
    const QString points = info(dir.filePath(QStringLiteral("found_point.shp")));
    EXPECT_TRUE(points.contains(QStringLiteral("LAYER (String) = marks"))) << points.toStdString();
    EXPECT_TRUE(points.contains(QStringLiteral("POINT (5 5)")));
}

TEST_F(MainWindowResultList, JumpScaleOffersItsScalesAndADoubleClickJumpsAtOneToThousand)
{
    QComboBox* scale = main->cmbScaleForSearch;
    QStringList items;
    for (int i = 0; i < scale->count(); ++i)
        items << scale->itemText(i);
    EXPECT_EQ(items, (QStringList{"1:100", "1:250", "1:500", "1:600", "1:1000", "1:2500", "1:5000", "1:10000",
                                  "1:25000", "1:50000", "1:100000"}));
    EXPECT_EQ(scale->currentText(), QStringLiteral("1:1000"));

    main->resize(1000, 700);
    TGIS_Shape* square = addSquareLayer();
    // Starts from the scale that fits the 10 x 10 square into the window, so that 1:1000 has to
    // come from the jump. The action box is left at its first-start choice, which is the jump.
    main->GIS->FullExtent();
    addRow(*main->ListViewSearch, QStringLiteral("lots"), QStringLiteral("1"));
    Q_EMIT main->ListViewSearch->itemDoubleClicked(main->ListViewSearch->topLevelItem(0), 0);
    EXPECT_TRUE(square->IsSelected());
    // The scale is a fraction, 0.001 for 1:1000, so the tolerance allows one part in a million.
    EXPECT_NEAR(main->GIS->ScaleAsFloat(), 1.0 / 1000.0, 1e-9) << main->GIS->ScaleAsText().toStdString();
}
