// The input palette over a SQLite palette database with the palette's tables.
#include "tools/input/InputToolsSupport.h"

#include "data/users/UserAuth.h"
#include "platform/sqlite/Sqlite.h"
#include "tools/input/ElementInput.h"
#include "tools/input/ActiveGrid.h"
#include "tools/input/ActiveGridFrm.h"

#include "shared/SettingsFrm.h"

#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>

namespace {

namespace m = brevant_mode;

// Writes a fresh palette database for each test and creates the palette window without opening the
// file, so a test can also look at the window while it is not connected.
struct PaletteFixture : InputToolFixture {
    QString path;
    void SetUp() override
    {
        InputToolFixture::SetUp();
        path = dir.filePath("palette.sqlite");
        // Local to SetUp, so this connection is gone before a test opens the same file through the
        // palette.
        platform::SqliteDatabase db;
        ASSERT_TRUE(db.open(path, platform::SqliteDatabase::OpenMode::ReadWriteCreate));
        // No 次元 column: missing layers are made two-dimensional.
        ASSERT_TRUE(db.exec("CREATE TABLE T_category (カテゴリ TEXT, ソートキー INTEGER, グリッドカラー TEXT, "
                            "グリッドフォントカラー TEXT, タイプ TEXT)"));
        ASSERT_TRUE(db.exec("CREATE TABLE T_item (カテゴリ TEXT, ソートキー INTEGER, 表示名 TEXT, 要素タイプ TEXT, "
                            "レイヤー名 TEXT, リファレンス１ TEXT, リファレンス２ TEXT, リファレンス３ TEXT, "
                            "グリッドカラー TEXT, グリッドフォントカラー TEXT, SEL INTEGER)"));
        // Inserted in the order of the keys 2, 3, 1, so a list that ignored the sort key would
        // show 道路 first.
        ASSERT_TRUE(db.exec("INSERT INTO T_category VALUES ('道路', 2, '255:255:0', '', ''), "
                            "('設定', 3, '', '', 'チェック'), ('建物', 1, '', '0:0:255', '')"));
        // The 道路 items cover a word that starts input (線), two element words that do not (L and
        // S1) and SUBMENU. Their first two rows are also stored against their sort order.
        ASSERT_TRUE(db.exec("INSERT INTO T_item VALUES "
                            "('道路', 2, '国道', '線', 'ROADS', 'KIND', '1', '', '200:0:0', '', 0), "
                            "('道路', 1, '県道', 'L', 'other', '', '', '', '', '', 0), "
                            "('道路', 3, '標識', 'S1', 'signs', '', '', '', '', '', 0), "
                            "('道路', 4, 'サブ', 'SUBMENU', '', '', '', '', '', '', 0), "
                            "('設定', 1, '表示する', 'COM', '', '@ZOOM_ALL', '', '', '', '', 1), "
                            "('建物', 1, '家屋', '面', 'houses', '', '', '', '', '', 0)"));
        // Lower case on purpose: the 国道 item names its layer "ROADS".
        addLayer("roads", TGIS_ShapeType::Arc);
        EnsureActiveGridWindow(nullptr);
    }
    void TearDown() override
    {
        // The accessors give null when a window does not exist, and deleting null does nothing, so
        // this also fits tests that opened no sub-grid.
        delete ActiveGridSubWindow();
        delete ActiveGridWindow();
        InputToolFixture::TearDown();
    }
    // Dereferences the global window, so it may be used only while that window exists.
    TfrmActiveGrid& w() { return *ActiveGridWindow(); }
    QStringList column(QTableWidget* g, int c)
    {
        QStringList out;
        for (int r = 0; r < g->rowCount(); ++r)
            out << g->item(r, c)->text();
        return out;
    }
};

TEST_F(PaletteFixture, ListsFollowTheSortKeysColoursAndCategoryType)
{
    w().OpenActiveGridFile(path);
    ASSERT_TRUE(w().IsConnected());
    EXPECT_EQ(column(w().DBGrid1, 0), (QStringList{"建物", "道路", "設定"}));
    // Opening the file already selects the first category after sorting, without a click.
    EXPECT_EQ(column(w().DBGrid2, 2), QStringList{"家屋"}) << "the first category's items";
    // 建物 has a font colour but no grid colour, so one cell shows both the parsed value 0:0:255 and
    // the fallback.
    EXPECT_EQ(w().DBGrid1->item(0, 0)->foreground().color(), QColor(0, 0, 255));
    EXPECT_EQ(w().DBGrid1->item(0, 0)->background().color(), QColor(255, 255, 255)) << "empty: white";

    // Rows count after sorting: 0 is 建物, 1 is 道路, 2 is 設定.
    w().DBGrid1CellClick(1);
    EXPECT_EQ(column(w().DBGrid2, 2), (QStringList{"県道", "国道", "標識", "サブ"}));
    EXPECT_EQ(column(w().DBGrid2, 1), (QStringList{"L", "線", "S1", "SUBMENU"}));
    EXPECT_EQ(w().DBGrid2->item(1, 2)->background().color(), QColor(200, 0, 0));
    // Column 0 is the SEL check box, column 1 the type word and column 2 the displayed name. An
    // ordinary category has no use for the check box.
    EXPECT_TRUE(w().DBGrid2->isColumnHidden(0));
    EXPECT_FALSE(w().DBGrid2->isColumnHidden(1));
    EXPECT_EQ(w().DBGrid2->horizontalHeaderItem(2)->text(), "内容");

    // A check-list category shows SEL and hides the type even when shown by the menu.
    w().SetTypeColumnShown(true);
    // Row 2 is the category whose タイプ is チェック. That type overrides the menu choice made just
    // before.
    w().DBGrid1CellClick(2);
    EXPECT_FALSE(w().DBGrid2->isColumnHidden(0));
    EXPECT_TRUE(w().DBGrid2->isColumnHidden(1));
    EXPECT_EQ(w().DBGrid2->horizontalHeaderItem(2)->text(), "設定");
    EXPECT_EQ(w().DBGrid2->item(0, 0)->checkState(), Qt::Checked);
}

TEST_F(PaletteFixture, SelClickIsSavedInTheDatabase)
{
    w().OpenActiveGridFile(path);
    w().DBGrid1CellClick(2);
    // SEL starts as 1 in the table, so this click turns it off.
    w().DBGrid2CellClick(0, 0);
    EXPECT_EQ(w().DBGrid2->item(0, 0)->checkState(), Qt::Unchecked);
    QString error;
    // Reads the file through a second store, so the test sees what was saved and not what the grid
    // remembers.
    auto store = OpenPaletteStore(path, &error);
    ASSERT_TRUE(store) << error.toStdString();
    const QList<TPaletteItem> items = PaletteItemsOf(store->Items(), "設定");
    ASSERT_EQ(items.size(), 1);
    EXPECT_FALSE(items[0].sel);
}

TEST_F(PaletteFixture, DoubleClicksStartInputOnlyForTheSixWords)
{
    w().OpenActiveGridFile(path);
    w().DBGrid1CellClick(1);
    gis->SetMode(TGIS_ViewerMode::Select);

    // "L" and "S1": the layer is offered (declined here) but no mode starts.
    for (int row : {0, 2}) {
        // Rows 0 and 2 name the layers "other" and "signs", which are not on the map, so each pass
        // needs its own queued answer.
        messages.answer(platform::MsgButton::No);
        w().DBGrid2DblClick(row);
        EXPECT_EQ(brevant_setting.CURRENT_mode, m::SINGLE_SELECT) << row;
        EXPECT_EQ(messages.texts().back(), QStringLiteral("指定のレイヤーがありません。新規作成しますか？"));
    }
    // Refused while nobody is logged in to the user database.
    BeginLoginSession(dir.filePath("auth_user.sqlite"));
    messages.clear();
    // Row 1 is 国道 with the word 線, which would start input; only the right is lacking.
    w().DBGrid2DblClick(1);
    EXPECT_EQ(messages.texts(), QStringList{kNoCreateRightMessage});
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::SINGLE_SELECT);
    ResetLoginSession();

    // A layer named in another case is used as it is, not opened again.
    messages.clear();
    // The item says "ROADS" and the map has "roads". No question appears, so the lookup ignores
    // case.
    w().DBGrid2DblClick(1);
    EXPECT_TRUE(messages.messages().isEmpty());
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::CREATE_NEWELEMENT_LINE);
    // The settings keep the spelling of the palette item, not that of the layer on the map.
    EXPECT_EQ(brevant_setting.APG_CURRENTLAYER, "ROADS");
    EXPECT_EQ(brevant_setting.APG_REFERENCE1, "KIND");
    EXPECT_EQ(brevant_setting.APG_REFERENCE2, "1");

    // SUBMENU: nothing on a double click, the empty sub-grid on a click.
    brevant_setting.CURRENT_mode = m::SINGLE_SELECT;
    // Row 3 is the SUBMENU item. The mode was put back first, so a start by mistake would show.
    w().DBGrid2DblClick(3);
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::SINGLE_SELECT);
    EXPECT_EQ(ActiveGridSubWindow(), nullptr);
    w().DBGrid2CellClick(3, 2);
    ASSERT_NE(ActiveGridSubWindow(), nullptr);
    EXPECT_EQ(ActiveGridSubWindow()->windowTitle(), "テスト");
    EXPECT_EQ(ActiveGridSubWindow()->DBGrid1->rowCount(), 0);
}

TEST_F(PaletteFixture, StartShowsThePaletteOnlyWithTheOptionAndNoUserDatabase)
{
    // The fixture has already made a window; without this the null checks below could not tell
    // whether the start opened one.
    delete ActiveGridWindow();
    TfrmSettings settings;
    // The option is not ticked yet, so nothing may open.
    OpenActiveGridAtStart();
    EXPECT_EQ(ActiveGridWindow(), nullptr);
    settings.ckOpenActiveGrid->setChecked(true);
    settings.editActiveGridTable->setText(path);
    // An empty file is enough, because the start goes by the presence of the user database. The
    // temporary QFile closes it at the end of the statement.
    QFile(dir.filePath("auth_user.sqlite")).open(QIODevice::WriteOnly);
    OpenActiveGridAtStart();
    EXPECT_EQ(ActiveGridWindow(), nullptr) << "the catalogue opens it after the login";
    // With the user database gone the same settings open the palette, so the file alone had held
    // it back.
    QFile::remove(dir.filePath("auth_user.sqlite"));
    OpenActiveGridAtStart();
    ASSERT_NE(ActiveGridWindow(), nullptr);
    EXPECT_TRUE(ActiveGridWindow()->isVisible());
    EXPECT_TRUE(ActiveGridWindow()->IsConnected());
}

TEST_F(PaletteFixture, ClosedStoreAndFontLimitsAreReported)
{
    // No palette file has been opened in this test yet, so there is no store behind the grid.
    w().DBGrid2DblClick(0);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("オプションメニューから正しくアクティブグリッドテーブルを指定してください")});
    w().OpenActiveGridFile(dir.filePath("missing.sqlite"));
    EXPECT_FALSE(w().IsConnected()) << "a missing file does nothing";

    // A palette file that is there but cannot be read names the option's text after a CR.
    TfrmSettings settings;
    // The option text differs from the real path opened below, so the message shows which of the
    // two it quotes.
    settings.editActiveGridTable->setText(QStringLiteral("palette/broken.sqlite"));
    QFile broken(dir.filePath("broken.sqlite"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a palette database, only text");
    // Closing writes the buffered text out before the palette reads the file.
    broken.close();
    messages.clear();
    w().OpenActiveGridFile(broken.fileName());
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral(
                                    "次のアクティブグリッドファイルが指定されていますが見つかりません\rpalette/broken.sqlite")});
    EXPECT_FALSE(w().IsConnected());

    messages.clear();
    // 40 steps of 2 would add 80 points, more than the limit of 72 from whatever size the grid
    // starts with.
    for (int i = 0; i < 40; ++i)
        w().ChangeFontSize(w().DBGrid1, 2);
    EXPECT_EQ(messages.texts().back(), QStringLiteral("これ以上大きくできません"));
    // At most 72 and not exactly 72, as steps of 2 may stop just short of the limit.
    EXPECT_LE(w().DBGrid1->font().pointSize(), 72);

    // A colour needs three numeric parts separated by colons. With a part missing or not a number
    // the given default is used whole, with no mixing of parts.
    EXPECT_EQ(PaletteColor("1:2:3", Qt::white), QColor(1, 2, 3));
    EXPECT_EQ(PaletteColor("1:2", Qt::white), QColor(Qt::white));
    EXPECT_EQ(PaletteColor("1:x:3", Qt::black), QColor(Qt::black));
    // Points and texts share kind 0, lines are 1 and polygons 2. This is the number that goes with
    // the offer of a new layer.
    EXPECT_EQ(PaletteKindIndex("字"), 0);
    EXPECT_EQ(PaletteKindIndex("A"), 2);
    EXPECT_EQ(PaletteKindIndex("L"), 1);
    EXPECT_EQ(PaletteDimensionIndex(3), 1);
    EXPECT_EQ(PaletteDimensionIndex(2), 0);
}

} // namespace
