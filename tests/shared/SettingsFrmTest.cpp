/*
 * Drives the settings window against recording fakes and checks three things: what it pushes to
 * the main window, viewer and kernel, what it writes to its INI file, and what it shows. A typical
 * test builds a form with makeForm, loads it through FormCreate or LoadAppSettings, changes
 * controls, and then reads the fakes or the file saved by FormDestroy or SaveAppSettings. The
 * fixture redirects the environment into a temporary folder, so file tests start without a
 * settings file. The tests share process-wide state (the environment override, the file chooser,
 * the colour picker, brevant_setting and frmSettings), so it has to be put back between tests.
 */
#include "shared/SettingsFrm.h"

#include "kernel/widgets/GisViewerWnd.h"
#include "platform/TextCodec.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/inifile/IniFile.h"
#include "platform/widgets/TColorBox.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/SettingsViewer.h"
#include "shared/env.h"
#include "shared/envbindings.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QGroupBox>
#include <QImage>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

using platform::IniFile;

namespace {

// File contents are compared as raw bytes, so expected Japanese text has to be turned into the
// file's encoding first; comparing with UTF-8 would fail on each Japanese key.
QByteArray cp932(const QString& text)
{
    return platform::encodeCp932(text);
}

// Records what the options push out.
class FakeMainWindow : public ISettingsMainWindow {
public:
    void setMainCaption(const QString& c) override { caption = c; }
    void setStatusPanel5(const QString& t) override { panel5 = t; }
    void setLegendPermissions(const TLegendPermissions& p) override { permissions = p; }
    void setLegendCompact(bool c) override { compact = c; }
    void setLegendRectangleIcons(bool r) override { rectangleIcons = r; }
    void setLegendToolbarsVisible(bool l, bool g) override { toolbars = {l, g}; }
    void setMoveAndRotateEnabled(bool e) override { moveRotate = e; }
    void setModifyAttributeButtonVisible(bool v) override { modifyAttr = v; }
    void setQuickRelationCaption(const QString& c) override { quickCaption = c; }
    void setProjectLinkCaption(const QString& c) override { linkCaption = c; }
    // Keyed by button name, so a repeated push overwrites the earlier one and the map's size
    // counts distinct buttons, not calls.
    void setViewButtonVisible(const QString& name, bool v) override { buttons[name] = v; }
    void setDoubleClickAction(int i) override { doubleClick = i; }
    void setToolbarTextMode(bool iconsOnly) override { toolbarIconsOnly = iconsOnly; }
    void setMainMenuVisible(bool v) override { mainMenu = v; }
    // Appended rather than overwritten, so a test can tell one application of a style from two,
    // and none from an empty name.
    void applyWindowStyle(const QString& s) override { styles << s; }
    void loadMapTipTable(const QString& f) override { mapTips = f; }
    void linkDatabaseTable(const TDatabaseLinkOptions& l) override { link = l.layer; }
    // The one question the form asks of the main window; the others are pushes. A test sets
    // minimapPanel before FormCreate to choose the answer.
    bool isMinimapPanelVisible() const override { return minimapPanel; }
    void openMinimap() override { ++minimapOpened; }
    void setSelectWindowModifyButtonVisible(bool v) override { selectModify = v; }
    void clearSearchListHint() override { ++hintCleared; }
    void setSubWindowRenderer(const QString& n) override { subRenderer = n; }

    // An empty optional means the setter was never called. That keeps "not pushed" apart from a
    // pushed false, 0 or empty string: a caption test expects a pushed QString(), while another
    // case expects multiUser to have no value at all.
    std::optional<QString> caption, panel5, quickCaption, linkCaption, mapTips, link, subRenderer;
    std::optional<TLegendPermissions> permissions;
    std::optional<bool> compact, rectangleIcons, moveRotate, modifyAttr, toolbarIconsOnly, mainMenu, selectModify;
    std::optional<std::pair<bool, bool>> toolbars;
    std::map<QString, bool> buttons;
    std::optional<int> doubleClick;
    QStringList styles;
    // Plain values with a starting state: the first is an input to the form, the two below count
    // calls, so a double call shows as 2.
    bool minimapPanel = false;
    int minimapOpened = 0;
    int hintCleared = 0;
};

// Keeps the last value of each viewer option, with the same meaning of an empty optional as in the
// main window fake. The two renderer queries give fixed answers.
class FakeViewer : public ISettingsViewer {
public:
    void setBackgroundColor(TGIS_Color c) override { background = c; }
    void setAnimations(bool on) override { animations = on; }
    void setSelectionColor(TGIS_Color c) override { selectionColor = c; }
    void setSelectionWidth(int w) override { selectionWidth = w; }
    void setSelectionTransparency(int t) override { selectionTransparency = t; }
    void setSelectionOutlineOnly(bool o) override { outlineOnly = o; }
    void setAutoStyle(bool on) override { autoStyle = on; }
    void setTiledPaint(bool on) override { tiledPaint = on; }
    void setDelayedUpdate(int ms) override { delay = ms; }
    void setMultiUserMode(TSettingsMultiUser m) override { multiUser = m; }
    QStringList rendererNames() const override { return {QStringLiteral("A"), QStringLiteral("B")}; }
    // Deliberately not the first name: B has index 1, so a combo box that ends at index 0 must
    // have taken the stored index and not the viewer's current renderer.
    QString currentRendererName() const override { return QStringLiteral("B"); }
    void setRenderer(const QString& n) override { renderer = n; }

    std::optional<TGIS_Color> background, selectionColor;
    std::optional<bool> animations, outlineOnly, autoStyle, tiledPaint;
    std::optional<int> selectionWidth, selectionTransparency, delay;
    std::optional<TSettingsMultiUser> multiUser;
    std::optional<QString> renderer;
};

// Holds the two settings that go to the kernel instead of a window: the GUI scale and the GML axis
// order.
class FakeKernel : public ISettingsKernel {
public:
    void setGuiScale(double s) override { guiScale = s; }
    void setGmlAxisOrder(const QString& o) override { axisOrder = o; }
    std::optional<double> guiScale;
    std::optional<QString> axisOrder;
};

// Gives each test its own program folder, fakes and message recorder. The form keeps pointers to
// the fakes, so a form must not outlive the fixture; the tests hold theirs as locals, which end
// first.
class SettingsFrmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a usable temporary folder the paths below would point somewhere else, so the
        // test stops here.
        ASSERT_TRUE(m_tmp.isValid());
        m_prog = m_tmp.filePath(QStringLiteral("prog"));
        QDir().mkpath(m_prog);
        // The location names decide where the per-user file lies: PC01 and user1 become the folder
        // PC01_user1 under m_prog, and brevant becomes brevant.ini. perUserIni() spells out the
        // same path, so the two must change together.
        SetEnvLocationOverride(EnvLocation{m_prog, QStringLiteral("brevant"), QStringLiteral("PC01"),
                                           QStringLiteral("user1"), true});
    }
    // Undoes process-wide state, which would otherwise leak into the next test of the same run.
    void TearDown() override
    {
        SetEnvLocationOverride(std::nullopt);
        // Tests install lambdas that capture their own locals by reference. Once the test has
        // returned those locals are gone, so the chooser and the picker must be dropped here.
        TfrmSettings::setFileChooser({});
        SetColorTextPicker({});
        // Tests set the project name and path in this global; a leftover name would change the
        // window caption expected by a later test.
        brevant_setting = Tbrevant_setting{};
    }

    // Sets the targets before anything is loaded or applied, so the first push already lands in
    // the fakes. It loads nothing itself: a test that needs stored values calls FormCreate or
    // LoadAppSettings next.
    std::unique_ptr<TfrmSettings> makeForm()
    {
        auto form = std::make_unique<TfrmSettings>();
        form->setTargets({&main, &viewer, &kernel});
        return form;
    }
    QString perUserIni() const { return m_prog + QStringLiteral("/PC01_user1/brevant.ini"); }

    QTemporaryDir m_tmp;
    QString m_prog;
    FakeMainWindow main;
    FakeViewer viewer;
    FakeKernel kernel;
    // Takes the place of real message boxes for the life of the fixture: it records what would be
    // shown and supplies the answer a test has chosen, so no test waits for a user.
    platform::ScopedMessageFake messages;
};

// A click where the user would click: on the page of the control, scrolled into view.
void click(QWidget* w)
{
    // Climbs from the control to the nearest scroll area, which is the page it lies on. A control
    // outside a scroll area is clicked where it is.
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(p)) {
            // A QTabWidget keeps its pages in an inner stacked widget, so the tab widget is two
            // parents above the page. The page has to be made current before scrolling, since a
            // page in the background has no settled layout.
            if (auto* tabs = qobject_cast<QTabWidget*>(scroll->parentWidget()->parentWidget()))
                tabs->setCurrentWidget(scroll);
            scroll->ensureWidgetVisible(w);
            break;
        }
    }
    // A laid-out check box is wider than its text: aim at the box.
    const bool box = qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w);
    // A null QPoint makes QTest click the centre of the widget. For a wide check box the centre
    // may lie beyond the text, where a click does not toggle it, hence 6 pixels from the left edge
    // at half height.
    QTest::mouseClick(w, Qt::LeftButton, {}, box ? QPoint(6, w->height() / 2) : QPoint());
}

// Typing that the key-click helpers cannot do (they take ASCII only).
void type(QWidget* w, const QString& text)
{
    // Sends one key press per UTF-16 unit, with key code 0 and the character as its text, which is
    // what a line edit inserts. sendEvent delivers straight to the widget and returns when it is
    // handled, so the widget needs no focus.
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

// A value other than the binding's default that the control can hold.
QString otherValue(const TfrmSettings& form, const SettingBinding& b, int n)
{
    // These edits are parsed as numbers or colours when options are applied, and a made-up text
    // would be replaced by a fallback or reported. They therefore get valid values that differ
    // from the defaults.
    static const std::map<QString, QString> texts{
        {QStringLiteral("editDelayGIS"), QStringLiteral("350")},
        {QStringLiteral("editHiliteColor"), QStringLiteral("10:20:30")},
        {QStringLiteral("editHiliteWeight"), QStringLiteral("3")},
        {QStringLiteral("editHiliteTransparency"), QStringLiteral("40")},
        {QStringLiteral("editGUIScale"), QStringLiteral("1.25")},
    };
    switch (b.kind) {
    case SettingKind::Switch: return b.defaultValue == QLatin1String("1") ? QStringLiteral("0") : QStringLiteral("1");
    // Takes the item after the default and wraps at the end: with 3 items a default of 2 gives (2
    // + 1) % 3 = 0. A default of -1 gives 0. The wrap keeps the result inside the list, since an
    // index past the end would not come back unchanged.
    case SettingKind::Index: {
        int count = 1;
        if (auto* group = form.findChild<TRadioGroup*>(b.control))
            count = group->count();
        else if (auto* combo = form.findChild<QComboBox*>(b.control))
            count = combo->count();
        return QString::number((b.defaultValue.toInt() + 1) % count);
    }
    case SettingKind::Text: {
        const auto it = texts.find(b.control);
        // The running number makes each free text unique (値0, 値1 and so on), so two keys swapped
        // while saving or loading show up as a mismatch.
        return it != texts.end() ? it->second : QStringLiteral("値%1").arg(n);
    }
    default: return b.defaultValue;
    }
}

// ---- The window and its controls -------------------------------------------------------

TEST_F(SettingsFrmTest, EveryPageAndControlWithItsCaptionAndDefault)
{
    // Built without targets and without FormCreate, so what is checked here comes from
    // construction alone and not from a file.
    TfrmSettings form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("設定"));
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    const QStringList pages{"表示とスタイル", "動作", "編集", "キーとボタン", "検索", "航空写真", "外部リレーション",
                            "外部フォーマット", "その他"};
    // Asserted rather than expected because the loop below indexes both sides; page order matters
    // as well as the names.
    ASSERT_EQ(form.PageControl1->count(), pages.size());
    for (int i = 0; i < pages.size(); ++i)
        EXPECT_EQ(form.PageControl1->tabText(i), pages[i]);

    // Every option control exists under its name and starts at its key's default.
    for (const SettingBinding& b : AppSettingsBindings()) {
        // A control that cannot be found yields no value; the "<missing>" text then differs from
        // the default and the failure names the control.
        EXPECT_EQ(TakeBindingValue(form, b).value_or(QStringLiteral("<missing>")), b.defaultValue)
            << b.control.toStdString();
    }
    // The other controls of the window.
    for (const char* name :
         {"bbtnSelectSetShapeColor", "bbtnSetHiliteColor", "bbtnSelectMaptipTable", "bbtnBaseplaneBackgroundColor",
          "bbtnBasePlaneGridColor", "bbtnEdgeColor", "bbtnUniverseColor", "grp3dCustomCoords",
          "bbtnReset3dReferencePoint", "bbtnSet3dCameraPosToDefault", "bbtnSetCameraRotToDefault",
          "bbtnNewElementSaveFolder", "bbtnSelectAutoRasterReadFolder", "bbtnSelectAutoRasterReadFolder2",
          "bbtnDBLinkMDBFname", "grpboxGaibuApp", "gboxGaibuApp", "bbtnGaibuApp", "gboxGaibuAppExt",
          "gboxGaibuAppDataFolder", "BitBtn1", "gboxDDE", "bbtnActiveGridTable", "lblVrxCellnameOrFieldName",
          "bbtnPrintTemplateDir", "bbtnMinimapProject", "bbtnMinimapAreaColor"})
        EXPECT_TRUE(form.findChild<QWidget*>(QString::fromLatin1(name))) << name;

    // Captions the system gives its controls.
    struct Caption {
        const char* control;
        const char* caption;
    };
    const Caption captions[] = {
        {"radiogrpScreenColor", "スクリーンの色"},
        {"radiogrpSetShapeColor", "設定なしで図形読込時"},
        {"radiogrpSelectElementMofityDisplay", "図形の属性編集ボタン"},
        {"radiogrpFormMainTitle", "左上"},
        {"radiogrpWheelZoom", "マウスホイールの方向"},
        {"ckCheckProjectFile", "ドラッグ＆ドロップで読込時に検査する"},
        {"ckOpenActiveGrid", "起動時に自動的に開く"},
        {"ckSaveRightAwayNewelement", "新規入力確定時（１図形完成時）に即座に保存を実行する"},
        {"ckClearAutoRaster", "範囲外になった航空写真の自動クリア"},
        {"ckDisplayToLegend", "レジェンドパネルに表示する"},
        {"ckRasterAutoDisplayByViewExtent", "ビュー範囲が変更されると自動表示を実行"},
        {"radiobtnViewbtnIconText", "文字とアイコン"},
        {"radiobtnViewbtnIcon", "アイコンのみ"},
        {"editGUIScale", "GUIスケール"},
        {"editTitleOfRightBottom", "右下のタイトル"},
        {"cmbFormStyle", "スタイルチェンジャー（変更後はブレバントの再起動が必要になります）"},
        {"editDBLinkLayer1", "レイヤー名"},
        {"editDBLinkPrimalkey1", "参照に使うキー（フィールド名）"},
        {"bbtnDBLinkMDBFname", "MDBファイル名"},
        {"editDBLinkTable1", "テーブル名"},
        {"editDBLinkField1", "リンクキー（フィールド名）"},
        {"editGaibuApp", "外部アプリ"},
        {"editGaibuReadDir", "データフォルダ"},
        {"editGaibuReadDataExt", "拡張子"},
        {"radiogrpSendDataConvert", "送りデータオプション"},
        {"ckCreateCityGmlPRJ", "PRJファイルがなければ自動生成"},
        {"radiobtnZoomOutSatto", "開放時にサッと一気に描画"},
        {"radiogrpUpdateTTKSTYLE", "保存時にスタイルファイル(*.ttkstyle)を書き出す"},
    };
    // Where a caption lives depends on the kind of control: the title of a group box, the text of
    // a button, or, for edits and combo boxes, the label whose buddy is that control. A label that
    // merely stands beside an edit does not count, so a lost buddy link leaves the text empty and
    // fails.
    for (const Caption& c : captions) {
        QWidget* w = form.findChild<QWidget*>(QString::fromLatin1(c.control));
        ASSERT_TRUE(w) << c.control;
        QString text;
        if (auto* group = qobject_cast<QGroupBox*>(w))
            text = group->title();
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            text = button->text();
        else
            for (QLabel* label : form.findChildren<QLabel*>())
                if (label->buddy() == w)
                    text = label->text();
        EXPECT_EQ(text, QString::fromUtf8(c.caption)) << c.control;
    }
    // The table link's edits sit in the groups of the layer side and the database side.
    const auto groupsOf = [](QWidget* w) {
        // Walks outwards from the control but prepends each title, so the outermost group comes
        // first. For editDBLinkLayer1 it yields the relation group, a slash and then the layer
        // group.
        QStringList titles;
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (auto* box = qobject_cast<QGroupBox*>(p))
                titles.prepend(box->title());
        return titles.join(QLatin1Char('/'));
    };
    EXPECT_EQ(groupsOf(form.editDBLinkLayer1), QStringLiteral("属性のデータベースリレーション表示設定/参照元レイヤー情報"));
    EXPECT_EQ(groupsOf(form.editDBLinkPrimalkey1), groupsOf(form.editDBLinkLayer1));
    for (QWidget* w : {static_cast<QWidget*>(form.editDBLinkMDBFname1), static_cast<QWidget*>(form.editDBLinkTable1),
                       static_cast<QWidget*>(form.editDBLinkField1)})
        EXPECT_EQ(groupsOf(w), QStringLiteral("属性のデータベースリレーション表示設定/参照先データベース情報"))
            << w->objectName().toStdString();
    EXPECT_EQ(form.radiogrpShpPolPattern->count(), 8);
    EXPECT_EQ(form.radiogrpSendDataConvert->count(), 9);
    EXPECT_EQ(form.colorboxSelectMultiHiliteIn->count(), 21);
    EXPECT_EQ(form.cmbKeyF1->count(), 34);
    // The lookup takes the number of the function key and whether Shift is held: 7 with true is
    // the Shift+F7 box. Number 13 has no box and gives null, so callers have to test the result.
    EXPECT_EQ(form.functionKeyCombo(7, true), form.cmbKeySHIFTF7);
    EXPECT_EQ(form.functionKeyCombo(13, false), nullptr);
    // The global points to the live form; free functions such as GetDefaultPolygonPattern find the
    // window through it.
    EXPECT_EQ(frmSettings, &form);
}

// No settings file exists in the fresh folder, so loading falls back to the defaults of the
// bindings and still pushes them: the program starts in a defined state without a file.
TEST_F(SettingsFrmTest, FirstStartGivesDefaultsAndPushesThem)
{
    auto form = makeForm();
    form->FormCreate();
    EXPECT_EQ(form->radiogrpWheelZoom->itemIndex(), 0);
    EXPECT_EQ(form->cmbRenderer->count(), 2);  // the viewer's registry; the stored index (0) then selects
    // The fake viewer names B, at index 1, as its current renderer, so 0 shows that the stored
    // value decided.
    EXPECT_EQ(form->cmbRenderer->currentIndex(), 0);
    EXPECT_EQ(main.compact, false);
    EXPECT_EQ(main.rectangleIcons, false);
    EXPECT_EQ(kernel.axisOrder, QStringLiteral("NE"));
    // Comparing an optional with a plain value also fails when nothing was pushed, so these lines
    // check the call as well as its value.
    EXPECT_EQ(kernel.guiScale, 1.0);
    EXPECT_EQ(viewer.delay, 200);
    EXPECT_EQ(viewer.multiUser, TSettingsMultiUser::Default);
    EXPECT_EQ(viewer.background, GisColorFromRGB(255, 255, 255));
    EXPECT_EQ(viewer.selectionColor, GisColorFromRGB(255, 0, 0));
    // The default stored for the key is 1. The width of 10 used for an unreadable or empty edit is
    // a different fallback, covered in the highlight test.
    EXPECT_EQ(viewer.selectionWidth, 1);
    EXPECT_EQ(main.caption, QStringLiteral("GIS Brevant"));
    EXPECT_EQ(main.doubleClick, 2);
    EXPECT_EQ(main.mainMenu, true);
    // Checked before the lookups below, because operator[] on the map adds a missing name with the
    // value false and would change the count.
    EXPECT_EQ(main.buttons.size(), 18u);
    EXPECT_EQ(main.buttons[QStringLiteral("bbtnAreazoominEx")], false);
    EXPECT_EQ(main.buttons[QStringLiteral("bbtnSelect")], true);
    // The form is never shown here, so isVisible() would be false for each child. isHidden() tells
    // whether the control itself was hidden explicitly, which works without a window on screen.
    EXPECT_TRUE(form->grp3dCustomCoords->isHidden());
    EXPECT_TRUE(form->grpboxGaibuApp->isHidden());
    EXPECT_TRUE(form->editMinimapProject->isHidden());
    EXPECT_TRUE(messages.messages().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(perUserIni()));  // loading never writes
}

// Gives the bound controls a value, saves, loads into a second form and compares. It goes through
// the binding table, so a new binding is covered without touching this test.
TEST_F(SettingsFrmTest, EveryOptionRoundTripsThroughTheFile)
{
    auto form = makeForm();
    // otherValue depends on this counter, so the second loop must start again at 0 and visit the
    // bindings in the same order to arrive at the same expected values.
    int n = 0;
    for (const SettingBinding& b : AppSettingsBindings())
        ASSERT_TRUE(PutBindingValue(*form, b, otherValue(*form, b, n++))) << b.control.toStdString();
    // SetUp creates just the program folder, so success here also covers bringing the PC01_user1
    // folder into being.
    ASSERT_TRUE(SaveAppSettings(perUserIni(), *form));

    auto again = makeForm();
    LoadAppSettings(perUserIni(), *again);
    n = 0;
    for (const SettingBinding& b : AppSettingsBindings())
        EXPECT_EQ(TakeBindingValue(*again, b).value_or(QStringLiteral("<missing>")), otherValue(*form, b, n++))
            << b.control.toStdString();

    const QByteArray bytes = testsupport::readFile(perUserIni());
    // Looks at the bytes themselves, because reading back through the same code would also succeed
    // with a wrong encoding or wrong line ends, as long as both directions agreed.
    EXPECT_TRUE(bytes.contains(cp932(QStringLiteral("[作業環境]\r\n"))));
    EXPECT_TRUE(bytes.contains(cp932(QStringLiteral("[ミニマップ]\r\n"))));
    EXPECT_TRUE(bytes.contains(cp932(QStringLiteral("ハイライト色=10:20:30\r\n"))));
    // With CRLF line ends even a blank line reads \r\n\r\n, so two line feeds side by side would
    // mean that a carriage return was lost.
    EXPECT_FALSE(bytes.contains("\n\n"));
    // The saver's side effects.
    EXPECT_EQ(main.toolbarIconsOnly, true);
    EXPECT_EQ(viewer.autoStyle, true);
}

TEST_F(SettingsFrmTest, WindowsFileLoadsAndSavesBackWithOtherLinesKept)
{
    const QString path = m_prog + QStringLiteral("/win.ini");
    // Mixes bound keys with content the form does not own: a leading comment, a window width kept
    // by the main window and a foreign section. Saving must leave these where they are.
    const QByteArray original = cp932(QStringLiteral(
        "; written by the Windows edition\r\n"
        "[作業環境]\r\n"
        "フォーム幅=1000\r\n"
        "スクリーンカラー=3\r\n"
        "ハイライト線幅=4\r\n"
        "自動複数選択のパターン=6\r\n"
        "ファンクションキー：F3=縮尺変更@1:750\r\n"
        "タイルドペイント=5\r\n"
        "GUIスケール=1.25\r\n"
        "\r\n"
        "[よその設定]\r\n"
        "キー=値\r\n"
        "[ミニマップ]\r\n"
        "ミニマップのプロジェクトファイル=1\r\n"));
    ASSERT_TRUE(testsupport::writeFile(path, original));

    auto form = makeForm();
    LoadAppSettings(path, *form);
    EXPECT_EQ(form->radiogrpScreenColor->itemIndex(), 3);
    // The file stores the position in the list, not the text: 6 selects the seventh pattern.
    EXPECT_EQ(form->cmbSelectMultiHilitePattern->currentText(), QStringLiteral("＋＋＋"));
    EXPECT_EQ(form->cmbKeyF3->currentText(), QStringLiteral("縮尺変更@1:750"));
    // The file says 5, yet the switch reads as on. Saving writes it back as 1, as checked further
    // down.
    EXPECT_TRUE(form->ckTiledPaint->isChecked());
    EXPECT_EQ(viewer.tiledPaint, true);
    // Index 3 of the screen colours is the dark blue.
    EXPECT_EQ(viewer.background, GisColorFromRGB(0, 0, 100));
    EXPECT_EQ(viewer.selectionWidth, 4);
    EXPECT_EQ(kernel.guiScale, 1.25);
    EXPECT_FALSE(form->editMinimapProject->isHidden());

    ASSERT_TRUE(SaveAppSettings(path, *form));
    const QByteArray saved = testsupport::readFile(path);
    // Comparing the start of the file fixes the order too: existing keys are updated in place and
    // new ones may not be put in front of them.
    EXPECT_TRUE(saved.startsWith(cp932(QStringLiteral("; written by the Windows edition\r\n[作業環境]\r\nフォーム幅=1000\r\n"
                                                      "スクリーンカラー=3\r\n"))));
    EXPECT_TRUE(saved.contains(cp932(QStringLiteral("\r\n[よその設定]\r\nキー=値\r\n"))));
    EXPECT_TRUE(saved.contains(cp932(QStringLiteral("タイルドペイント=1\r\n"))));
    const IniFile ini(path);
    // The file began with a handful of keys, so the count shows that a save writes the full set of
    // options, defaults included. The extra one is the window width, which has no binding here.
    EXPECT_EQ(ini.ReadSection(QStringLiteral("作業環境")).size(), 190 + 1);  // ours and the main window's
    EXPECT_EQ(ini.ReadSection(QStringLiteral("ミニマップ")).size(), 4);
}

// Goes through a whole session with real input events: open, click and type, close, save, and open
// again. Other tests set values directly and would miss a control whose signals are not connected.
TEST_F(SettingsFrmTest, SimulatedEditsAreSavedAtTheEndAndComeBack)
{
    auto form = makeForm();
    form->FormCreate();
    form->show();
    // Focus, scrolling and mouse positions need a window that is really on screen; input sent
    // earlier could go astray.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));

    click(form->ckTiledPaint);
    EXPECT_EQ(viewer.tiledPaint, true);
    // Cleared first because typed keys are inserted into the existing text: the default 1 would
    // otherwise stay and join the 7.
    form->editHiliteWeight->clear();
    QTest::keyClicks(form->editHiliteWeight, QStringLiteral("7"));
    click(form->radiogrpScreenColor->button(0));
    EXPECT_EQ(viewer.background, GisColorFromRGB(0, 0, 0));
    EXPECT_EQ(viewer.selectionWidth, 7);  // the click applied every option
    click(form->ckUseCustom3dCoords);
    EXPECT_FALSE(form->grp3dCustomCoords->isHidden());

    form->PageControl1->setCurrentIndex(1);
    // The keyboard path does not go through click(), so the page and the scroll position are set
    // by hand before the focus is given.
    qobject_cast<QScrollArea*>(form->PageControl1->currentWidget())->ensureWidgetVisible(form->cmbPlaceOfProgressForm);
    form->cmbPlaceOfProgressForm->setFocus();
    QTest::keyClick(form->cmbPlaceOfProgressForm, Qt::Key_Down);
    EXPECT_EQ(form->cmbPlaceOfProgressForm->currentIndex(), 1);

    click(form->radiobtnViewbtnIcon);
    EXPECT_EQ(main.toolbarIconsOnly, true);
    // An editable combo box takes its typing in the inner line edit. The text is Japanese, so it
    // needs type() and not the QTest key clicks.
    form->cmbKeyF5->lineEdit()->clear();
    type(form->cmbKeyF5->lineEdit(), QStringLiteral("再全描画"));

    form->close();
    EXPECT_EQ(main.panel5, QStringLiteral("Brevant"));
    // Closing the window and saving are separate steps: close() sets the status panel, and
    // FormDestroy() writes the file and returns whether that worked.
    ASSERT_TRUE(form->FormDestroy());
    // The first form is destroyed before the second is built, so frmSettings cannot refer to the
    // old one and the values below can come just from the file.
    form.reset();

    const IniFile ini(perUserIni());
    const QString W = QStringLiteral("作業環境");
    // The empty default makes a missing key fail the comparison instead of passing as some valid
    // value.
    EXPECT_EQ(ini.ReadString(W, QStringLiteral("タイルドペイント"), {}), QStringLiteral("1"));
    EXPECT_EQ(ini.ReadString(W, QStringLiteral("ハイライト線幅"), {}), QStringLiteral("7"));
    EXPECT_EQ(ini.ReadString(W, QStringLiteral("スクリーンカラー"), {}), QStringLiteral("0"));
    EXPECT_EQ(ini.ReadString(W, QStringLiteral("処理進捗フォームの表示位置"), {}), QStringLiteral("1"));
    EXPECT_EQ(ini.ReadString(W, QStringLiteral("ビューイングボタンのスタイル（アイコンのみ）"), {}), QStringLiteral("1"));
    EXPECT_EQ(ini.ReadString(W, QStringLiteral("ファンクションキー：F5"), {}), QStringLiteral("再全描画"));

    // Clears what the first form pushed, so the width of 7 and the black background below must
    // have been pushed again by the second form while loading.
    viewer = FakeViewer{};
    auto next = makeForm();
    next->FormCreate();
    EXPECT_TRUE(next->ckTiledPaint->isChecked());
    EXPECT_EQ(next->radiogrpScreenColor->itemIndex(), 0);
    EXPECT_EQ(next->cmbKeyF5->currentText(), QStringLiteral("再全描画"));
    EXPECT_EQ(viewer.selectionWidth, 7);
    EXPECT_EQ(viewer.background, GisColorFromRGB(0, 0, 0));
}

TEST_F(SettingsFrmTest, FallbackFileBesideTheProgramUntilTheUserHasOne)
{
    // Only the shared file beside the program exists at first. FormCreate reads it, but
    // FormDestroy writes to the user's own path, which from then on takes precedence.
    ASSERT_TRUE(testsupport::writeFile(m_prog + QStringLiteral("/brevant.ini"),
                                       cp932(QStringLiteral("[作業環境]\r\nシンボルの回転加算角度=30.0\r\n"))));
    auto form = makeForm();
    form->FormCreate();
    // The text comes back as 30.0 and not as 30: edits carry the stored text and do not reformat
    // numbers.
    EXPECT_EQ(form->editSymAddRotate->text(), QStringLiteral("30.0"));
    ASSERT_TRUE(form->FormDestroy());
    EXPECT_EQ(IniFile(perUserIni()).ReadString(QStringLiteral("作業環境"), QStringLiteral("シンボルの回転加算角度"), {}),
              QStringLiteral("30.0"));

    // From now on the user's own file is read.
    platform::WritePrivateProfileString(QStringLiteral("作業環境"), QStringLiteral("シンボルの回転加算角度"),
                                        QStringLiteral("15.0"), perUserIni());
    auto next = makeForm();
    next->FormCreate();
    EXPECT_EQ(next->editSymAddRotate->text(), QStringLiteral("15.0"));
}

TEST_F(SettingsFrmTest, FailedSaveAtTheEndIsShown)
{
    // A folder of that name makes writing fail for any account, whereas a read-only flag would not
    // stop an administrator.
    ASSERT_TRUE(QDir().mkpath(perUserIni()));  // a folder where the file should be
    auto form = makeForm();
    EXPECT_FALSE(form->FormDestroy());
    // Exactly one message: the failure is reported to the user as well as returned, but not once
    // per key.
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_EQ(messages.messages()[0].kind, platform::MsgKind::Error);
}

// ---- Loading ---------------------------------------------------------------------------

TEST_F(SettingsFrmTest, LoadingPushesOptionsIntoTheMainWindowAndViewer)
{
    // Each row writes a few INI lines, loads them and hands the form and the fakes to its own
    // check, because the rows look at different targets.
    struct Case {
        const char* what;
        const char* lines;
        std::function<void(TfrmSettings&, FakeMainWindow&, FakeViewer&, FakeKernel&)> check;
    };
    const Case cases[] = {
        {"multi-user past the last item", "マルチユーザーモード=5",
         [](TfrmSettings& f, FakeMainWindow&, FakeViewer& v, FakeKernel&) {
             // An index past the end is brought back to the last item: 5 becomes 2 in a group of
             // three, and the viewer gets the mode of that item.
             EXPECT_EQ(f.radiogrpMultiUserMode->itemIndex(), 2);
             EXPECT_EQ(v.multiUser, TSettingsMultiUser::MultiUser);
         }},
        {"multi-user none", "マルチユーザーモード=-1",
         [](TfrmSettings& f, FakeMainWindow&, FakeViewer& v, FakeKernel&) {
             // -1 is kept as "nothing selected", and then no mode is pushed, so the viewer keeps
             // the one it has.
             EXPECT_EQ(f.radiogrpMultiUserMode->itemIndex(), -1);
             EXPECT_FALSE(v.multiUser.has_value());
         }},
        {"delay not a number", "ウィンドウ描画遅延速度=abc\r\nレジェンド表示モード=1",
         [](TfrmSettings& f, FakeMainWindow& m, FakeViewer& v, FakeKernel&) {
             // A delay that is no number falls back to 200, and the edit is rewritten to match, so
             // the window does not show a value that is not in force.
             EXPECT_EQ(v.delay, 200);
             EXPECT_EQ(f.editDelayGIS->text(), QStringLiteral("200"));
             EXPECT_EQ(m.compact, true);   // later keys are still read
             EXPECT_TRUE(m.caption.has_value());       // and everything applied
         }},
        {"legend styles and GML axes", "レジェンド描画スタイル=1\r\nCityGML：座標値を反転=0",
         [](TfrmSettings&, FakeMainWindow& m, FakeViewer&, FakeKernel& k) {
             EXPECT_EQ(m.rectangleIcons, true);
             EXPECT_EQ(k.axisOrder, QStringLiteral("EN"));
         }},
        {"the option wins over the main window's double-click key", "検索結果グリッドをダブルクリックした時の動作=0",
         [](TfrmSettings&, FakeMainWindow& m, FakeViewer&, FakeKernel&) { EXPECT_EQ(m.doubleClick, 0); }},
        {"no style applied when its key is empty", "フォームスタイル名=",
         [](TfrmSettings&, FakeMainWindow& m, FakeViewer&, FakeKernel&) { EXPECT_TRUE(m.styles.isEmpty()); }},
        {"a style applied", "フォームスタイル名=Fusion",
         [](TfrmSettings&, FakeMainWindow& m, FakeViewer&, FakeKernel&) {
             EXPECT_EQ(m.styles, QStringList{QStringLiteral("Fusion")});
         }},
    };
    const QString path = m_prog + QStringLiteral("/case.ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied by assignment, so their addresses stay valid for setTargets. Without this a row
        // could pass on values left by the row before, above all the rows that expect nothing to
        // be pushed.
        main = FakeMainWindow{};
        viewer = FakeViewer{};
        kernel = FakeKernel{};
        testsupport::writeFile(path, cp932(QStringLiteral("[作業環境]\r\n") + QString::fromUtf8(c.lines) +
                                           QStringLiteral("\r\n")));
        auto form = makeForm();
        LoadAppSettings(path, *form);
        c.check(*form, main, viewer, kernel);
    }
    // The bad values among the rows are corrected silently while loading.
    EXPECT_TRUE(messages.messages().isEmpty());
}

// ---- ApplySettings ---------------------------------------------------------------------

TEST_F(SettingsFrmTest, GuiScale)
{
    auto form = makeForm();
    // Accepted are numbers above 0 and below 50: 49.9 passes, while 50, 0 and -2 give 1.0, as do
    // empty and unreadable texts. The fake is not cleared between rows, so the 1.0 after 1.25
    // shows that the fallback is really pushed and the old scale does not stay.
    const std::pair<const char*, double> cases[] = {{"1.25", 1.25}, {"abc", 1.0}, {"50", 1.0}, {"49.9", 49.9},
                                                    {"", 1.0},      {"0", 1.0},   {"-2", 1.0}};
    for (const auto& [text, expected] : cases) {
        form->editGUIScale->setText(QString::fromLatin1(text));
        form->ApplySettings();
        EXPECT_EQ(kernel.guiScale, expected) << text;
    }
}

TEST_F(SettingsFrmTest, HighlightFallsBackToItsDefaultsAndTellsOnce)
{
    auto form = makeForm();
    // An empty edit counts as "use the default" and is no error: the width becomes 10 and the
    // transparency 50 without a message.
    form->editHiliteWeight->clear();
    form->editHiliteTransparency->clear();
    form->ApplySettings();
    EXPECT_EQ(viewer.selectionWidth, 10);
    EXPECT_EQ(viewer.selectionTransparency, 50);
    EXPECT_TRUE(messages.messages().isEmpty());

    // Two bad fields beside a good one: the colour has two parts instead of three and the weight
    // is no number. Each falls back by itself, so the transparency of 30 still gets through, and
    // both complaints share one message.
    form->editHiliteColor->setText(QStringLiteral("255:0"));
    form->editHiliteWeight->setText(QStringLiteral("abc"));
    form->editHiliteTransparency->setText(QStringLiteral("30"));
    form->ckHiliteOnlyOutline->setChecked(true);
    form->ApplySettings();
    EXPECT_EQ(viewer.selectionColor, GisColorFromRGB(255, 0, 0));
    EXPECT_EQ(viewer.selectionWidth, 10);
    EXPECT_EQ(viewer.selectionTransparency, 30);
    EXPECT_EQ(viewer.outlineOnly, true);
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_TRUE(messages.messages()[0].text.contains(QStringLiteral("255:0")));
    EXPECT_TRUE(main.caption.has_value());  // the steps after the highlight still ran

    form->ApplySettings();
    EXPECT_EQ(messages.messages().size(), 1);  // the same bad values are told once
    form->editHiliteColor->setText(QStringLiteral("0:0:255"));
    form->ApplySettings();
    EXPECT_EQ(viewer.selectionColor, GisColorFromRGB(0, 0, 255));
    EXPECT_EQ(messages.messages().size(), 2);  // the weight is still bad, and now alone
}

TEST_F(SettingsFrmTest, WindowTitleScreenColourAndLegends)
{
    auto form = makeForm();
    // Setting the index is enough to push the caption; ApplySettings is not called. The caption is
    // pushed even though it is empty, since no project name is set.
    form->radiogrpFormMainTitle->setItemIndex(2);  // no project open
    EXPECT_EQ(main.caption, QString());
    EXPECT_TRUE(form->editTitleOfLeftTop->isHidden());
    // The form has no notice of a change in this global, so ApplySettings has to be called for the
    // new name to reach the caption.
    brevant_setting.CURR_PROJECTNAME = QStringLiteral("駅前");
    form->ApplySettings();
    EXPECT_EQ(main.caption, QStringLiteral("駅前"));
    form->editTitleOfLeftTop->setText(QStringLiteral("私の地図"));
    // Item 1 takes the user's own title and is the choice for which the title edit is shown.
    form->radiogrpFormMainTitle->setItemIndex(1);
    EXPECT_EQ(main.caption, QStringLiteral("私の地図"));
    EXPECT_FALSE(form->editTitleOfLeftTop->isHidden());

    const TGIS_Color screens[] = {GisColorFromRGB(0, 0, 0), GisColorFromRGB(255, 255, 255),
                                  GisColorFromRGB(192, 192, 192), GisColorFromRGB(0, 0, 100)};
    // Each step differs from the one before, so the change of index has to push the background
    // without help. The array lists the colours in item order.
    for (int i = 3; i >= 0; --i) {
        form->radiogrpScreenColor->setItemIndex(i);
        EXPECT_EQ(viewer.background, screens[i]);
    }

    form->ckAllowLegendParams->setChecked(false);
    TLegendPermissions limited;
    // Unchecking the box takes away both the permission and the visibility of the parameters; the
    // other permissions keep their defaults, which the comparison of the whole struct confirms.
    limited.allowParams = limited.allowParamsVisible = false;
    EXPECT_EQ(main.permissions, limited);
    form->ckAllowLegendParams->setChecked(true);
    EXPECT_EQ(main.permissions, TLegendPermissions{});
    form->ckAllowModifyShape->setChecked(false);
    EXPECT_EQ(main.moveRotate, false);

    form->editQuickRelationDisplayName->setText(QStringLiteral("台帳"));
    form->ApplySettings();
    // The menu shortcut is appended to what the user typed: 台帳 becomes 台帳(&Q). The typed name
    // itself carries no shortcut.
    EXPECT_EQ(main.quickCaption, QStringLiteral("台帳(&Q)"));
    EXPECT_EQ(main.linkCaption, QStringLiteral("詳細図を表示する(&J)"));
}

TEST_F(SettingsFrmTest, ExternalRelationGroupsFollowTheWayOfSending)
{
    auto form = makeForm();
    struct Case {
        int item;
        bool dde, app, ext, folder, filing;
    };
    // Items 0 and 8 hand over to an external program and show its groups; 3, 5 and 6 go by DDE and
    // show that group instead. Item 5 is the mixed one: DDE, but with the data folder still
    // needed.
    const Case cases[] = {
        {0, false, true, true, true, true},    {3, true, false, false, false, false},
        {5, true, false, false, true, false},  {6, true, false, false, false, false},
        {8, false, true, true, true, true},
    };
    for (const Case& c : cases) {
        form->radiogrpSendDataConvert->setItemIndex(c.item);
        form->ApplySettings();
        // The form is not on screen, so the negated isHidden() stands for "would be shown".
        EXPECT_EQ(!form->gboxDDE->isHidden(), c.dde) << c.item;
        EXPECT_EQ(!form->gboxGaibuApp->isHidden(), c.app) << c.item;
        EXPECT_EQ(!form->gboxGaibuAppExt->isHidden(), c.ext) << c.item;
        EXPECT_EQ(!form->gboxGaibuAppDataFolder->isHidden(), c.folder) << c.item;
        EXPECT_EQ(!form->radiogrpOpenFilingIfNoApp->isHidden(), c.filing) << c.item;
    }
    form->ckGaibuApp->setChecked(true);
    EXPECT_FALSE(form->grpboxGaibuApp->isHidden());
}

TEST_F(SettingsFrmTest, ApplySettingsReachesARealViewer)
{
    TGIS_ViewerWnd gis;
    // Replaces the fake by the adapter that the real viewer uses, to check that the pushed values
    // arrive in the viewer itself. Both are declared before the form and so outlive it.
    TSettingsViewer target(gis);
    auto form = makeForm();
    // A second call replaces the targets given by makeForm; it has to come before the changes
    // below, or they would reach the fake.
    form->setTargets({&main, &target, &kernel});
    form->radiogrpScreenColor->setItemIndex(2);
    form->editHiliteColor->setText(QStringLiteral("0:128:0"));
    form->editHiliteWeight->setText(QStringLiteral("4"));
    form->editHiliteTransparency->setText(QStringLiteral("25"));
    form->ckHiliteOnlyOutline->setChecked(true);
    form->ApplySettings();
    EXPECT_EQ(gis.Color(), GisColorFromRGB(192, 192, 192));
    const GisSelectionStyle style = gis.SelectionStyle();
    EXPECT_EQ(style.Color, GisColorFromRGB(0, 128, 0));
    // The option is a whole number while the viewer keeps the width as a floating-point value.
    EXPECT_EQ(style.Width, 4.0);
    EXPECT_EQ(style.Transparency, 25);
    EXPECT_TRUE(style.OutlineOnly);
    EXPECT_EQ(target.rendererNames(), QStringList{TfrmSettings::defaultRendererName()});
}

// ---- Colour texts and the pattern ------------------------------------------------------

TEST(ParseColorText, Cases)
{
    struct Case {
        const char* text;
        bool ok;
        // Defaults let the rejected rows leave out the colour parts.
        int r = 0, g = 0, b = 0;
    };
    // Blanks around the parts are allowed and a fourth part is ignored. Fewer than three parts,
    // text, fractions and values outside 0 to 255 are rejected, so 255 passes and 256 does not.
    const Case cases[] = {
        {"255:0:0", true, 255, 0, 0},   {"0:128:255", true, 0, 128, 255}, {" 1 : 2 : 3 ", true, 1, 2, 3},
        {"1:2:3:4", true, 1, 2, 3},     {"255:0", false},                {"", false},
        {"a:b:c", false},               {"256:0:0", false},              {"-1:0:0", false},
        {"1.5:0:0", false},
    };
    for (const Case& c : cases) {
        // -7 cannot result from a valid text, so it shows whether the function wrote to its
        // output. A rejected text must leave the caller's value alone.
        int r = -7, g = -7, b = -7;
        EXPECT_EQ(ParseColorText(r, g, b, QString::fromLatin1(c.text)), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(r, c.r) << c.text;
            EXPECT_EQ(g, c.g) << c.text;
            EXPECT_EQ(b, c.b) << c.text;
        } else {
            EXPECT_EQ(r, -7) << c.text;
        }
    }
}

TEST_F(SettingsFrmTest, PickColorTextDropsStayOnTopWhileTheDialogIsOpen)
{
    auto form = makeForm();
    form->show();
    // The picker below captures this by reference, so assigning a new answer later changes what
    // the next pick returns.
    std::optional<QColor> answer = QColor(1, 2, 3);
    // Starts as true so that the check fails if the picker is never called.
    bool onTopDuringPick = true;
    QColor initial;
    SetColorTextPicker([&](const QColor& start, QWidget*) {
        initial = start;
        // Read inside the callback, the one moment at which the dialog would be open; before and
        // after it the flag is set. A window that stays on top could cover the dialog.
        onTopDuringPick = frmSettings->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        return answer;
    });
    QString text = QStringLiteral("10:20:30");
    EXPECT_TRUE(PickColorText(text));
    EXPECT_EQ(text, QStringLiteral("1:2:3"));
    // The dialog starts from the colour already in the text, 10:20:30.
    EXPECT_EQ(initial, QColor(10, 20, 30));
    EXPECT_FALSE(onTopDuringPick);
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Qt hides a widget when its window flags change, so the form must be shown again after the
    // flag is restored.
    EXPECT_TRUE(form->isVisible());

    // An empty answer stands for a cancelled dialog: the function returns false and the text stays
    // as it was.
    answer = std::nullopt;
    EXPECT_FALSE(PickColorText(text));
    EXPECT_EQ(text, QStringLiteral("1:2:3"));

    // The highlight button sets the viewer's selection colour at once.
    answer = QColor(0, 0, 255);
    click(form->bbtnSetHiliteColor);
    EXPECT_EQ(form->editHiliteColor->text(), QStringLiteral("0:0:255"));
    EXPECT_EQ(viewer.selectionColor, GisColorFromRGB(0, 0, 255));
    click(form->bbtnMinimapAreaColor);
    EXPECT_EQ(form->editMinimapAreaColor->text(), QStringLiteral("0:0:255"));
}

TEST_F(SettingsFrmTest, DefaultPolygonPattern)
{
    // Asked before a form exists, while frmSettings has nothing to point to; the function must
    // then answer 0.
    EXPECT_EQ(GetDefaultPolygonPattern(), 0);  // no window
    auto form = makeForm();
    // The pattern equals the index, except that "nothing selected" (-1) also gives 0.
    const std::pair<int, int> cases[] = {{-1, 0}, {0, 0}, {1, 1}, {6, 6}, {7, 7}};
    for (const auto& [index, pattern] : cases) {
        form->radiogrpShpPolPattern->setItemIndex(index);
        EXPECT_EQ(GetDefaultPolygonPattern(), pattern) << index;
    }
}

// ---- Handlers --------------------------------------------------------------------------

TEST_F(SettingsFrmTest, FileAndFolderButtons)
{
    auto form = makeForm();
    QString answer;
    TfrmSettings::FileRequest last;
    // Stands in for the file dialog and keeps the request, so a test can check title, start folder
    // and kind. An empty answer means the user cancelled.
    TfrmSettings::setFileChooser([&](const TfrmSettings::FileRequest& r, QWidget*) {
        last = r;
        return answer;
    });

    click(form->bbtnSelectMaptipTable);
    // A cancelled file choice is told to the user, unlike a cancelled folder choice further down.
    // With an empty edit the dialog starts in the home folder.
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("選択されませんでした")});
    EXPECT_EQ(last.startFolder, QDir::homePath());
    answer = m_prog + QStringLiteral("/tips.txt");
    click(form->bbtnSelectMaptipTable);
    EXPECT_EQ(form->editMaptiptable->text(), answer);

    // The external program must be something that can run.
    testsupport::writeFile(m_prog + QStringLiteral("/tool"), "#!/bin/sh\n");
    answer = m_prog + QStringLiteral("/tool");
    messages.clear();
    click(form->bbtnGaibuApp);
    EXPECT_EQ(last.title, QStringLiteral("連携させる外部アプリを指定してください"));
    EXPECT_TRUE(form->editGaibuApp->text().isEmpty());
    EXPECT_EQ(messages.messages().size(), 1);
    QFile::setPermissions(answer, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    click(form->bbtnGaibuApp);
    EXPECT_EQ(form->editGaibuApp->text(), answer);

    // Folders start where the edit points; a cancel changes nothing and says nothing.
    form->editPrintTemplateDir->setText(m_prog);
    answer.clear();
    messages.clear();
    click(form->bbtnPrintTemplateDir);
    EXPECT_TRUE(last.folder);
    EXPECT_EQ(last.title, QStringLiteral("印刷テンプレートフォルダを指定してください"));
    EXPECT_EQ(last.startFolder, m_prog);
    EXPECT_EQ(form->editPrintTemplateDir->text(), m_prog);
    EXPECT_TRUE(messages.messages().isEmpty());
    answer = m_tmp.path();
    click(form->BitBtn1);
    EXPECT_EQ(form->editGaibuReadDir->text(), m_tmp.path());
}

TEST_F(SettingsFrmTest, HidingTheMainMenuAsksFirst)
{
    auto form = makeForm();
    form->ckHideMainMenu->setChecked(true);  // not showing: no question
    EXPECT_TRUE(messages.messages().isEmpty());
    form->ckHideMainMenu->setChecked(false);

    form->show();
    // The answer must be set before the click, because the question is asked and answered while
    // the click is being handled.
    messages.answer(platform::MsgButton::No);
    click(form->ckHideMainMenu);
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_EQ(messages.messages()[0].text,
              QStringLiteral("メインメニューを非表示にした場合、表示を復元させるときは\r\r[Ctrl]+[Alt]+M\r\r"
                             "で復元することができます\r実行してもよろしいですか？"));
    // Answering No puts the check mark back, so the box keeps matching the menu, which is still
    // visible.
    EXPECT_FALSE(form->ckHideMainMenu->isChecked());
    EXPECT_EQ(main.mainMenu, true);

    messages.answer(platform::MsgButton::Yes);
    click(form->ckHideMainMenu);
    EXPECT_TRUE(form->ckHideMainMenu->isChecked());
    EXPECT_EQ(main.mainMenu, false);
    // Bringing the menu back needs no confirmation: the count of messages stays at the two
    // questions asked for hiding it.
    click(form->ckHideMainMenu);
    EXPECT_EQ(main.mainMenu, true);
    EXPECT_EQ(messages.messages().size(), 2);
}

TEST_F(SettingsFrmTest, SmallHandlers)
{
    auto form = makeForm();
    // One edit of each group is changed, so each button has something to reset; the buttons
    // restore their own group of three coordinates.
    form->edit3dCameraPosY->setText(QStringLiteral("9"));
    form->edit3dReferencePointX->setText(QStringLiteral("9"));
    form->edit3dCameraRotZ->setText(QStringLiteral("9"));
    click(form->bbtnSet3dCameraPosToDefault);
    click(form->bbtnReset3dReferencePoint);
    click(form->bbtnSetCameraRotToDefault);
    EXPECT_EQ(form->edit3dCameraPosX->text(), QStringLiteral("1.57"));
    EXPECT_EQ(form->edit3dCameraPosY->text(), QStringLiteral("3.15"));
    EXPECT_EQ(form->edit3dCameraPosZ->text(), QStringLiteral("10.0"));
    EXPECT_EQ(form->edit3dReferencePointX->text(), QStringLiteral("0.0"));
    EXPECT_EQ(form->edit3dCameraRotZ->text(), QStringLiteral("0.0"));

    form->radiogrpVrxExportPointType->setItemIndex(1);
    EXPECT_EQ(form->lblVrxCellnameOrFieldName->text(), QStringLiteral("文字列出力フィールド名"));
    form->radiogrpVrxExportPointType->setItemIndex(0);
    EXPECT_EQ(form->lblVrxCellnameOrFieldName->text(), QStringLiteral("セル名"));

    form->ckCityGMLInverse->setChecked(false);
    EXPECT_EQ(kernel.axisOrder, QStringLiteral("EN"));
    form->ckGISAutoStyle->setChecked(true);
    EXPECT_EQ(viewer.autoStyle, true);
    form->ckGISViewerAnimation->setChecked(false);
    EXPECT_EQ(viewer.animations, false);
    form->radiogrpLegendMode->setItemIndex(1);
    EXPECT_EQ(main.compact, true);
    form->radiogrpSelectElementMofityDisplay->setItemIndex(1);
    EXPECT_EQ(main.selectModify, true);
    // Choosing the item clears the hint once; a counter is used because the call carries no value
    // to compare.
    form->radiogrpActionAfterSingleCrickForSearchResult->setItemIndex(0);
    EXPECT_EQ(main.hintCleared, 1);
    form->radiogrpMinimapProject->setItemIndex(1);
    EXPECT_FALSE(form->bbtnMinimapProject->isHidden());

    form->show();
    // Filled by hand because FormCreate, which takes the names from the viewer, has not run here.
    form->cmbRenderer->clear();
    form->cmbRenderer->addItems({QStringLiteral("A"), QStringLiteral("B")});
    form->cmbRenderer->setCurrentIndex(0);
    form->cmbRenderer->setFocus();
    // A key press takes the route of a user's choice. The new name has to reach the viewer and
    // also the setting for the sub-windows.
    QTest::keyClick(form->cmbRenderer, Qt::Key_Down);
    EXPECT_EQ(viewer.renderer, QStringLiteral("B"));
    EXPECT_EQ(main.subRenderer, QStringLiteral("B"));
}

TEST_F(SettingsFrmTest, FormCreateLinksTheProjectDatabaseAndMapTips)
{
    // The project path, the minimap panel and the file all have to be in place before FormCreate,
    // which acts on them in one go.
    brevant_setting.CURR_PROJECTFILEPATH = QStringLiteral("/data/town.TtkProject");
    main.minimapPanel = true;
    testsupport::writeFile(m_prog + QStringLiteral("/brevant.ini"),
                           cp932(QStringLiteral("[作業環境]\r\nデータベースリンク：レイヤー１=道路\r\n"
                                                "マップチップテーブル=tips.txt\r\nメインメニューの状態=1\r\n")));
    auto form = makeForm();
    form->FormCreate();
    EXPECT_EQ(main.link, QStringLiteral("道路"));
    EXPECT_EQ(main.minimapOpened, 1);
    EXPECT_EQ(main.mapTips, QStringLiteral("tips.txt"));
    // A stored menu state of 1 means hidden, so the value pushed is the opposite of the number in
    // the file.
    EXPECT_EQ(main.mainMenu, false);
}

} // namespace

// Colours typed as "r:g:b" show on their buttons; sizes kept in the kernel's
// form ("SIZE:1pt") are said in words beside them, and stay stored as typed.
TEST_F(SettingsFrmTest, ColoursShowOnTheirButtonsAndSizesReadInWords)
{
    // Words appear just for a SIZE: prefix followed by a number and a unit; a blank between the
    // two is allowed. A bare 1pt or a size that is no number gives an empty text instead of a
    // guess.
    const struct {
        const char* text;
        const char* words;
    } sizes[] = {{"SIZE:1pt", "1 ポイント"},  {"SIZE:2500mm", "2500 ミリメートル"}, {"SIZE:5m", "5 メートル"},
                 {"SIZE:1px", "1 ピクセル"}, {"SIZE:0.5 cm", "0.5 センチメートル"}, {"1pt", ""},
                 {"SIZE:big", ""}};
    for (const auto& c : sizes)
        EXPECT_EQ(SizeTextInWords(QString::fromUtf8(c.text)), QString::fromUtf8(c.words)) << c.text;

    TfrmSettings form;
    form.editHiliteColor->setText(QStringLiteral("0:128:255"));
    const QImage swatch = form.bbtnSetHiliteColor->icon().pixmap(16, 16).toImage();
    ASSERT_FALSE(swatch.isNull());
    // The middle of the 16 by 16 icon is sampled, away from any border drawn around the colour.
    EXPECT_EQ(swatch.pixelColor(8, 8), QColor(0, 128, 255));
    // A text that cannot be parsed removes the icon, so the button does not go on showing the
    // former colour.
    form.editHiliteColor->setText(QStringLiteral("not a colour"));
    EXPECT_TRUE(form.bbtnSetHiliteColor->icon().isNull());

    // The label is found by the name of its edit with "Words" added.
    auto* words = form.findChild<QLabel*>(QStringLiteral("editSelectMultiHiliteLineWidthWords"));
    ASSERT_TRUE(words);
    // Already filled before anything is typed, from the default text of the edit; after that it
    // follows each change.
    EXPECT_EQ(words->text(), QStringLiteral("1 ポイント"));
    form.editSelectMultiHiliteLineWidth->setText(QStringLiteral("SIZE:3pt"));
    EXPECT_EQ(words->text(), QStringLiteral("3 ポイント"));
    // The words are for display only. The edit keeps the kernel's form, since its text is what
    // gets saved.
    EXPECT_EQ(form.editSelectMultiHiliteLineWidth->text(), QStringLiteral("SIZE:3pt"));
}
