/*
 * Checks attribute search at two levels: the condition texts built from a field, an operator and a
 * keyword, and the form that turns its widgets into such a query. Two table tests feed the built
 * text back into the loop of a five-shape layer and compare the uids found. The form tests set
 * widgets, press the start button and read the result list, the calls recorded by a fake host and
 * the caught messages. The result list is registered in shared state, so the fixture sets it
 * before a test and drops it afterwards.
 */
#include "data/selection/SearchElement.h"

#include "data/selection/SearchResults.h"
#include "kernel/GisLayerVector.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/inifile/IniFile.h"
#include "platform/widgets/TRadioGroup.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace {

// Fields of every type, with values that trip naive condition texts: quotes,
// Japanese, digits in a text field, Null, dates.
std::unique_ptr<TGIS_LayerVector> makeLayer(const QString& name)
{
    auto l = std::make_unique<TGIS_LayerVector>();
    l->SetName(name);
    l->AddField("NAME", TGIS_FieldType::String, 30);
    l->AddField("CODE", TGIS_FieldType::String, 10);
    l->AddField("POP", TGIS_FieldType::Number, 10);
    l->AddField("RATE", TGIS_FieldType::Float, 10, 3);
    l->AddField("DAY", TGIS_FieldType::Date);
    l->AddField("OK", TGIS_FieldType::Boolean);
    // Gets no values below; the tests only look at whether this name is offered.
    l->AddField("db.link", TGIS_FieldType::String, 10);
    l->AddField("my \"f\"", TGIS_FieldType::String, 10);
    // The position of a row gives its uid, counted from 1, and the expected lists rely on it: the
    // O'Brien row is 1, the Null-name row 4. Inserting a row before the end shifts them.
    struct Row {
        QVariant name, code, pop, rate, day, ok, quoted;
    } rows[] = {
        {"O'Brien", "007", 10, 1.5, QDateTime(QDate(2024, 5, 1), QTime(0, 0)), true, "a"},
        {"東京都", "7", 200, 2.25, QDateTime(QDate(2024, 5, 2), QTime(0, 0)), false, "b"},
        {"", "10", 3000, QVariant(), QVariant(), QVariant(), "a"},
        {QVariant(), "x' OR '1'='1", QVariant(), -4.0, QVariant(), true, QVariant()},
        {"東京タワー", "007", 50, 0.5, QVariant(), false, "c"},
    };
    for (const Row& r : rows) {
        TGIS_Shape* s = l->CreateShape(TGIS_ShapeType::Point);
        s->AddPoint({1, 1});
        s->SetField("NAME", r.name);
        s->SetField("CODE", r.code);
        s->SetField("POP", r.pop);
        s->SetField("RATE", r.rate);
        s->SetField("DAY", r.day);
        s->SetField("OK", r.ok);
        s->SetField("my \"f\"", r.quoted);
    }
    return l;
}

// Returns uids in loop order, which callers compare as an ordered list. A query that does not
// parse fails here with its text and error; otherwise it could pass for one without hits.
QList<TGIS_Uid> matches(const TGIS_LayerVector& layer, const QString& query)
{
    QList<TGIS_Uid> uids;
    TGIS_LayerLoop loop = layer.Loop(GisWholeWorld(), query);
    EXPECT_TRUE(loop.IsValid()) << query.toStdString() << ": " << loop.Error().toStdString();
    for (TGIS_Shape* s : loop)
        uids.append(s->Uid());
    return uids;
}

} // namespace

// Each condition the builder makes is run through the query evaluator: the text
// must parse and pick exactly the intended shapes.
TEST(SearchCondition, SingleConditionsPickTheIntendedShapes)
{
    auto layer = makeLayer("t");
    TGIS_DataSet ds;
    ASSERT_TRUE(ds.Open(layer.get()));
    // An empty uid list without none still demands a condition, one that parses and matches
    // nothing, as with the keyword ' OR ''=' on code.
    struct Case {
        const char* field;
        int op;
        const char* keyword;
        QList<TGIS_Uid> uids; // empty list with `none` means no condition
        bool none = false;
    } cases[] = {
        {"NAME", SearchEqual, "O'Brien", {1}},
        {"NAME", SearchEqual, "東京都", {2}},
        {"NAME", SearchContains, "東京", {2, 5}},
        {"NAME", SearchNotContains, "東京", {1, 3}},
        {"NAME", SearchStartsWith, "O'", {1}},
        {"NAME", SearchNull, "", {3, 4}},
        {"NAME", SearchGreater, "a", {}, true},
        {"NAME", SearchEqual, "", {}, true},
        // Digits in a text field compare as text: "7" is not "007".
        {"CODE", SearchEqual, "7", {2}},
        {"CODE", SearchEqual, "007", {1, 5}},
        // An injection attempt is one literal.
        {"CODE", SearchEqual, "x' OR '1'='1", {4}},
        {"code", SearchEqual, "' OR ''='", {}},
        {"POP", SearchEqual, "200", {2}},
        {"POP", SearchGreater, "50", {2, 3}},
        {"POP", SearchGreaterEqual, "50", {2, 3, 5}},
        {"POP", SearchLess, "50", {1}},
        {"POP", SearchLessEqual, " 50 ", {1, 5}},
        {"POP", SearchNull, "", {4}},
        {"POP", SearchEqual, "1 OR 1=1", {}, true},
        {"POP", SearchContains, "1", {}, true},
        {"RATE", SearchLess, "-1", {4}},
        {"RATE", SearchGreaterEqual, "2.25", {2}},
        {"DAY", SearchEqual, "2024/05/02", {2}},
        {"DAY", SearchNull, "", {3, 4, 5}},
        {"OK", SearchEqual, "true", {1, 4}},
        {"OK", SearchEqual, "yes", {}, true},
        {"my \"f\"", SearchEqual, "a", {1, 3}},
        {"missing", SearchEqual, "a", {}, true},
    };
    // Two traces: NAME not containing 東京 gives 1 and 3, since the empty string in row 3 passes but
    // the Null in row 4 does not. POP at most " 50 " gives 1 and 5, so blanks around a number do
    // no harm.
    for (const Case& c : cases) {
        const QString cond = BuildSearchCondition(ds, c.field, c.op, QString::fromUtf8(c.keyword));
        SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.op) + " " + c.keyword + " -> " + cond.toStdString());
        if (c.none) {
            EXPECT_TRUE(cond.isEmpty());
            continue;
        }
        ASSERT_FALSE(cond.isEmpty());
        EXPECT_EQ(matches(*layer, cond), c.uids);
    }
}

TEST(SearchCondition, TextsOfTheBuilder)
{
    using T = TGIS_DataSetFieldType;
    EXPECT_EQ(BuildSearchConditionForType(T::WideString, "N", SearchEqual, "it's"), "\"N\" = 'it''s'");
    // Null on a text field also takes the empty string, which is why the table above expects both
    // 3 and 4 for NAME.
    EXPECT_EQ(BuildSearchConditionForType(T::WideString, "N", SearchNull, ""), "\"N\" = '' OR \"N\" IS NULL");
    // Slashes become hyphens and nothing is padded: 2024/5/1 gives 2024-5-1, not 2024-05-01.
    EXPECT_EQ(BuildSearchConditionForType(T::DateTime, "D", SearchEqual, "2024/5/1"), "\"D\" = '2024-5-1'");
    bool refused = false;
    // The empty text alone does not say why; the optional flag reports that the date refused the
    // operator.
    EXPECT_EQ(BuildSearchConditionForType(T::DateTime, "D", SearchGreater, "2024/5/1", &refused), "");
    EXPECT_TRUE(refused);
    EXPECT_EQ(BuildSearchConditionForType(T::Integer, "P", SearchLessEqual, "12"), "\"P\" <= 12");
}

// With a data set, the same refusal also reaches the user as a message.
TEST(SearchCondition, DateOperatorOtherThanEqualSaysSo)
{
    auto layer = makeLayer("t");
    TGIS_DataSet ds;
    ASSERT_TRUE(ds.Open(layer.get()));
    platform::ScopedMessageFake fake;
    EXPECT_TRUE(BuildSearchCondition(ds, "DAY", SearchLess, "2024/01/01").isEmpty());
    EXPECT_EQ(fake.texts(), QStringList{kSearchDateOperatorMessage});
}

// Each usable row is bracketed before joining. A text field's Null condition holds an OR of its
// own, and as AND binds tighter, A and B = '' OR B IS NULL would otherwise mean (A and B = '') OR
// B IS NULL.
TEST(SearchCondition, RowsAreWrappedAndJoined)
{
    auto layer = makeLayer("t");
    TGIS_DataSet ds;
    ASSERT_TRUE(ds.Open(layer.get()));
    // A query without a value means that no row gave a condition. Rows with an empty field name
    // are left out without affecting the rest.
    struct Case {
        QList<TSearchRow> rows;
        bool useOr;
        std::optional<QString> query;
        QList<TGIS_Uid> uids;
    } cases[] = {
        {{{"POP", SearchGreater, "40"}, {"", 0, ""}, {"", 0, ""}}, false, "(\"POP\" > 40)", {2, 3, 5}},
        {{{"POP", SearchGreater, "40"}, {"NAME", SearchContains, "東京"}, {"", 0, ""}},
         false,
         "(\"POP\" > 40) and (\"NAME\" LIKE '%東京%')",
         {2, 5}},
        {{{"CODE", SearchEqual, "7"}, {"NAME", SearchEqual, "O'Brien"}, {"POP", SearchNull, ""}},
         true,
         "(\"CODE\" = '7') or (\"NAME\" = 'O''Brien') or (\"POP\" IS NULL)",
         {1, 2, 4}},
        {{{"NAME", SearchGreater, "x"}, {"POP", SearchContains, "1"}, {"", 0, ""}}, false, std::nullopt, {}},
    };
    // In the last case both rows name real fields but pair them with operators their types refuse,
    // so no query comes back. In the OR case the hits come in layer order 1, 2, 4, though the rows
    // match 2, 1, 4.
    for (const Case& c : cases) {
        const auto q = BuildBasicSearchQuery(ds, c.rows, c.useOr);
        EXPECT_EQ(q, c.query);
        if (q) {
            EXPECT_EQ(matches(*layer, *q), c.uids);
        }
    }
}

TEST(SearchCondition, FieldsWithDbDotAreNotOffered)
{
    auto layer = makeLayer("t");
    TGIS_DataSet ds;
    ASSERT_TRUE(ds.Open(layer.get()));
    const QStringList names = SearchableFieldNames(ds);
    EXPECT_FALSE(names.contains("db.link"));
    EXPECT_TRUE(names.contains("NAME"));
    // GIS_UID is not among the fields added in makeLayer; the data set supplies it.
    EXPECT_TRUE(names.contains("GIS_UID"));
}

namespace {

// Answers the form's questions with fixed or preset values and appends the actions it asks for to
// calls, in order, so comparing the whole list also catches an extra call.
struct FakeSearchHost : ISearchElementHost {
    TGIS_ViewerWnd* viewer = nullptr;
    QString legendLayer;
    TGIS_DataSet dataSet;
    QString settings;
    QStringList calls;
    QString panel2;
    TGIS_ViewerWnd* Viewer() override { return viewer; }
    QWidget* MainWidget() override { return nullptr; }
    QString CurrentLegendLayerName() override { return legendLayer; }
    void SelectLegendLayer(const QString& name) override { calls << "select " + name; }
    void ShowLeftSidePanel() override { calls << "left"; }
    QString DataPanelJumpScale() override { return "1:250"; }
    TGIS_DataSet& SearchDataSet() override { return dataSet; }
    void ShowInDataPanel(const QString& layer, const QString& query, const QString& scale) override
    {
        calls << "panel " + layer + " " + query + " " + scale;
    }
    void ShowFirstListHit(const QString& scale) override { calls << "hit " + scale; }
    // Text for other panels is dropped, and each new text for panel 2 replaces the last.
    void SetStatusPanelText(int panel, const QString& text) override
    {
        if (panel == 2)
            panel2 = text;
    }
    void ResetSelectionState() override { calls << "reset"; }
    QString SettingsFile() override { return settings; }
    QString PriorityLayerName() override { return {}; }
    QString PriorityFieldName() override { return {}; }
    int PriorityOperator() override { return -1; }
};

// Gives each form test two layers with the same fields and a settings file of its own. A form made
// in a test body is destroyed before these members, so the host it refers to outlives it.
struct SearchFormFixture : ::testing::Test {
    TGIS_ViewerWnd viewer;
    QTreeWidget list;
    FakeSearchHost host;
    QTemporaryDir dir;
    platform::ScopedMessageFake fake;

    void SetUp() override
    {
        viewer.Add(makeLayer("town"));
        viewer.Add(makeLayer("other"));
        host.viewer = &viewer;
        host.settings = dir.filePath("user.ini");
        list.setColumnCount(4);
        SetSearchResultsView(&list, nullptr);
    }
    void TearDown() override { SetSearchResultsView(nullptr, nullptr); }
};

} // namespace

TEST_F(SearchFormFixture, BasicSearchFillsTheListAndReportsTheCount)
{
    TfrmSearchElement form(host);
    form.SetSearchTargetLayer(viewer, "town");
    EXPECT_EQ(form.LabelTargetLayername->text(), "town");
    EXPECT_EQ(form.cmbField->findText("db.link"), -1);
    // The target layer and the legend's layer are separate inputs; without the latter the start
    // button only produces a message.
    host.legendLayer = "town";
    form.cmbField->setCurrentText("NAME");
    // The operator constants double as combo box positions.
    form.cmbJoken->setCurrentIndex(SearchContains);
    form.editTargetKeyword1->setText("東京");
    form.bbtnStart->click();
    // The hits are uids 2 and 5; column 3 carries the value of the searched field.
    ASSERT_EQ(list.topLevelItemCount(), 2);
    EXPECT_EQ(list.topLevelItem(1)->text(3), "東京タワー");
    EXPECT_EQ(host.calls, QStringList{"hit 1:500"});
    EXPECT_EQ(host.panel2, "2 件見つかりました");
    EXPECT_TRUE(fake.messages().isEmpty());

    // No hit: the warning names the query.
    form.editTargetKeyword1->setText("大阪");
    form.bbtnStart->click();
    EXPECT_EQ(list.topLevelItemCount(), 0);
    ASSERT_EQ(fake.texts().size(), 1);
    EXPECT_EQ(fake.texts()[0], "（条件：(\"NAME\" LIKE '%大阪%')）は見つかりませんでした");
    EXPECT_EQ(host.panel2, "0 件見つかりました");
}

TEST_F(SearchFormFixture, RefusalsAndAdvancedAndDataPanelOutput)
{
    TfrmSearchElement form(host);
    form.SetSearchTargetLayer(viewer, "town");
    // No legend layer.
    form.bbtnStart->click();
    EXPECT_EQ(fake.texts(), QStringList{kSearchSelectFirstMessage});
    fake.clear();
    // All rows empty.
    host.legendLayer = "town";
    form.bbtnStart->click();
    EXPECT_EQ(fake.texts(), QStringList{kSearchWrongConditionMessage});
    fake.clear();
    // Advanced: an empty query lists every shape; a bad one says why.
    form.radiogrpJoken->setItemIndex(1);
    EXPECT_TRUE(form.grpJokenBasic->isHidden());
    form.bbtnStart->click();
    EXPECT_EQ(list.topLevelItemCount(), 5);
    // Here the typed text is the query itself, so the doubled quote is typed by hand. It picks uid
    // 1 by name and uid 2 by POP.
    form.editTargetKeyword2->setText("NAME = 'O''Brien' OR POP = 200");
    form.bbtnStart->click();
    EXPECT_EQ(list.topLevelItemCount(), 2);
    form.editTargetKeyword2->setText("NAME = ");
    form.bbtnStart->click();
    // A query that fails to parse still empties the list, so the two rows of the previous search
    // do not remain.
    EXPECT_EQ(list.topLevelItemCount(), 0);
    EXPECT_EQ(fake.messages().size(), 1);
    // The data panel output hands the query over.
    form.editTargetKeyword2->setText("POP > 1");
    form.radiogrpResultOutput->setItemIndex(1);
    host.calls.clear();
    form.bbtnStart->click();
    EXPECT_EQ(host.calls, QStringList{"panel town POP > 1 1:500"});
}

TEST_F(SearchFormFixture, FieldChoicesSurviveATargetChangeWhenTheFieldExists)
{
    auto third = std::make_unique<TGIS_LayerVector>();
    third->SetName("third");
    third->AddField("NAME", TGIS_FieldType::String, 10);
    viewer.Add(std::move(third));
    TfrmSearchElement form(host);
    form.SetSearchTargetLayer(viewer, "town");
    form.cmbField->setCurrentText("NAME");
    form.cmbField2->setCurrentText("POP");
    // The new target has NAME but no POP, so the first row keeps its choice and the second goes
    // blank.
    form.SetSearchTargetLayer(viewer, "third");
    EXPECT_EQ(form.cmbField->currentText(), "NAME");
    EXPECT_EQ(form.cmbField2->currentText(), "");
    // An unknown target closes the window with a box.
    form.SetSearchTargetLayer(viewer, "nowhere");
    EXPECT_EQ(fake.texts(), QStringList{kSearchNoLayerSelectedMessage});
}

TEST_F(SearchFormFixture, OutputAndCloseChoiceAreKeptInTheSettingsFile)
{
    // A first run that leaves the choices as they are still writes the section.
    { TfrmSearchElement untouched(host); }
    {
        // The default is an empty string, so a key that was never written would fail the
        // comparison with 0.
        const platform::IniFile first(host.settings);
        EXPECT_EQ(first.ReadString("検索", "結果出力先", ""), "0");
        EXPECT_EQ(first.ReadString("検索", "実行後に閉じる", ""), "0");
    }
    {
        TfrmSearchElement form(host);
        form.radiogrpResultOutput->setItemIndex(1);
        form.ckCloseSearchForm->setChecked(true);
    }
    const platform::IniFile ini(host.settings);
    EXPECT_EQ(ini.ReadString("検索", "結果出力先", ""), "1");
    EXPECT_EQ(ini.ReadString("検索", "実行後に閉じる", ""), "1");
    // The widgets of a new form start afresh, so it has to pick the choices up from the file.
    TfrmSearchElement again(host);
    EXPECT_EQ(again.radiogrpResultOutput->itemIndex(), 1);
    EXPECT_TRUE(again.ckCloseSearchForm->isChecked());
}
