/*
 * Supplies the constant tables that tie a section and key to a control, a property or a member of
 * the settings record, together with the kind of value and its default as text. Small row builders
 * fill in the fields, makeAppBindings strings the rows into one flat list, and makeWindowSpecs
 * groups them by window and gives each group a SectionRule. The tables are built on first use,
 * kept in statics and handed out by const reference. Nothing here reads or writes a setting.
 */
#include "shared/envbindings.h"

namespace {

// Decodes the literal as UTF-8, which the Japanese keys need: a Latin-1 conversion would turn each
// of their bytes into a character of its own, and the key would no longer match.
QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// A switch keeps its default as the text "1" or "0", so a row has the same shape whatever its
// kind.
SettingBinding sw(const QString& section, const char* key, const char* control, bool on)
{
    // The braces fill the row by position: section, key, control, property, kind, default. Several
    // of these are strings, so two of them swapped would still compile. The empty braces are the
    // property, which stays blank when the row means the control's own value.
    return {section, u(key), u(control), {}, SettingKind::Switch, on ? u("1") : u("0")};
}

// Leaving out the value gives an empty default, as for "editProjectManual". Numbers and colours
// that belong to an edit field also come through here, so their exact spelling, such as "1.20", is
// kept.
SettingBinding tx(const QString& section, const char* key, const char* control, const QString& value = {})
{
    return {section, u(key), u(control), {}, SettingKind::Text, value};
}

// The index becomes decimal text, so 8 is held as "8". The default names a position and not the
// entry's caption, so it has to be looked at again when the entries of that control change order.
SettingBinding ix(const QString& section, const char* key, const char* control, int index)
{
    return {section, u(key), u(control), {}, SettingKind::Index, QString::number(index)};
}

// A whole number on the window itself or on one of its controls.
SettingBinding geo(const QString& section, const char* key, const char* control, const char* property, int value)
{
    // An empty control name means the window itself; otherwise the property belongs to the named
    // control. For example, ("", "width", 360) is a window width, while ("DBGrid2", "column:1",
    // 60) concerns one column of a grid.
    return {section, u(key), u(control), u(property), SettingKind::Integer, QString::number(value)};
}

// The default key suits the windows that call left(s). Others pass their own key, such as "Left"
// for Print, and must go on doing so, because the key is part of the row's identity.
SettingBinding left(const QString& section, const char* key = "フォーム左位置")
{
    return geo(section, key, "", "left", 0);
}

// The counterpart of left for the vertical position, with a default key of its own and the same
// default of 0. The two are separate rows, so a window that keeps its position needs both calls.
SettingBinding top(const QString& section, const char* key = "フォーム上位置")
{
    return geo(section, key, "", "top", 0);
}

// Makes a row without a control or property; its target is a member of Tbrevant_setting, given as
// a pointer to member. The kind is Text and the default is empty. Code that walks a table holding
// such rows must look at stateField before it uses the control name, which is empty here.
SettingBinding state(const QString& section, const char* key, QString Tbrevant_setting::*field)
{
    SettingBinding b{section, u(key), {}, {}, SettingKind::Text, {}};
    // The initialiser covers the six leading fields and leaves the later ones at their defaults;
    // stateField is then set by name, so it does not depend on its place in the struct.
    b.stateField = field;
    return b;
}

// The two identical sets of automatic aerial-photograph display.
void addAerialSet(std::vector<SettingBinding>& t, const QString& prefix, const QString& suffix,
                  const QString& zone1, const QString& zone2)
{
    // The prefix goes in front of each key and the suffix behind each control name, so the two
    // sets cannot drift apart in content. With the prefix "航空写真自動表示２：" and the suffix "2", the
    // entry "縮尺" becomes the key "航空写真自動表示２：縮尺" on the control "cmbAutoRasterScale2". A line added
    // here adds a row to both sets, so the matching control is needed twice.
    const QString& W = kSectionWork;
    // These lambdas capture the parameters by reference, which is fine as they are used within
    // this call and not kept.
    auto key = [&](const char* k) { return prefix + u(k); };
    auto ctl = [&](const char* c) { return u(c) + suffix; };
    auto add = [&](const char* k, const char* c, SettingKind kind, const QString& def) {
        t.push_back({W, key(k), ctl(c), {}, kind, def});
    };
    add("画面外自動クリア", "ckClearAutoRaster", SettingKind::Switch, u("0"));
    add("ビュー範囲が変更されると自動表示を実行", "ckRasterAutoDisplayByViewExtent", SettingKind::Switch, u("0"));
    add("レジェンドパネルに表示する", "ckDisplayToLegend", SettingKind::Switch, u("0"));
    add("レイヤー名", "editAutoRasterLayer", SettingKind::Text, {});
    add("フィールド名", "editAutoRasterField", SettingKind::Text, {});
    add("縮尺", "cmbAutoRasterScale", SettingKind::Text, u("10000"));
    add("縮尺（個別）", "cmbAutoRasterSingleScale", SettingKind::Text, u("1000000"));
    add("フォルダ名", "editAutoRasterReadFolder", SettingKind::Text, {});
    add("ファイル拡張子", "cmbAutoRasterFileExt", SettingKind::Text, u("JPG"));
    add("透過値", "editTransparency", SettingKind::Text, u("100"));
    add("赤ピクセル", "editPixelRed", SettingKind::Text, u("0"));
    add("緑ピクセル", "editPixelGreen", SettingKind::Text, u("0"));
    add("青ピクセル", "editPixelBlue", SettingKind::Text, u("0"));
    // The zone controls come in as complete names because they do not follow the suffix pattern.
    // The first set uses "editPixelZone1" and "editPixelZone2", the second "editPixelZone2_1" and
    // "editPixelZone2_2"; adding the suffix "2" to the first name would give "editPixelZone12"
    // instead. Only the keys still get the prefix.
    t.push_back({W, key("透明色ピクセルゾーン１"), zone1, {}, SettingKind::Text, u("$FFFFFFFF")});
    t.push_back({W, key("透明色ピクセルゾーン２"), zone2, {}, SettingKind::Text, u("$FFFFFFFF")});
}

// Builds the flat list page by page. The page comments are for the reader: a row does not record
// its page, only its section, key and control.
std::vector<SettingBinding> makeAppBindings()
{
    const QString& W = kSectionWork;
    const QString& M = kSectionMinimap;
    std::vector<SettingBinding> t;
    // The number matches the rows added below: 140 single ones, 24 from the two function key loops
    // and 2 times 15 from the aerial sets. It just saves reallocations and is no limit, so a new
    // row still fits if the number is left alone.
    t.reserve(194);

    // Page "表示とスタイル"
    t.push_back(sw(W, "ハイライトはアウトラインだけにする", "ckHiliteOnlyOutline", false));
    t.push_back(sw(W, "ビューのレンダリングアニメーション", "ckGISViewerAnimation", true));
    t.push_back(sw(W, "３次元ビューベースプレーンを使う", "ckUseBasePlane", false));
    t.push_back(sw(W, "GISオートスタイル", "ckGISAutoStyle", false));
    t.push_back(sw(W, "レジェンドパネルのツールバー（レイヤー）", "ckDisplayToolbarLegendLayer", true));
    t.push_back(sw(W, "レジェンドパネルのツールバー（グループ）", "ckDisplayToolbarLegendGroup", true));
    t.push_back(sw(W, "３次元表示のときにカスタム座標をセットする", "ckUseCustom3dCoords", false));
    t.push_back(sw(W, "水平線下へのカメラ移動可", "ck3DViewRestriction", false));
    t.push_back(sw(W, "タイルドペイント", "ckTiledPaint", false));
    // Colours appear in two forms in this table. Edit fields such as this one hold text with
    // colon-separated numbers, while the colorbox controls further down hold an index, so a
    // default cannot be moved from one form to the other.
    t.push_back(tx(W, "ハイライト色", "editHiliteColor", u("255:0:0")));
    t.push_back(tx(W, "ハイライト線幅", "editHiliteWeight", u("1")));
    t.push_back(tx(W, "ハイライト透過率", "editHiliteTransparency", u("50")));
    t.push_back(tx(W, "フォーム左上のタイトル", "editTitleOfLeftTop", u("GIS Brevant")));
    t.push_back(tx(W, "フォーム右下のタイトル", "editTitleOfRightBottom", u("Brevant")));
    t.push_back(tx(W, "ウィンドウ描画遅延速度", "editDelayGIS", u("200")));
    t.push_back(tx(W, "プロジェクトマニュアル", "editProjectManual"));
    t.push_back(tx(W, "GUIスケール", "editGUIScale", u("1.0")));
    t.push_back(tx(W, "マップチップテーブル", "editMaptiptable"));
    t.push_back(tx(W, "３次元カメラポジションの初期値Ｘ", "edit3dCameraPosX", u("1.57")));
    t.push_back(tx(W, "３次元カメラポジションの初期値Ｙ", "edit3dCameraPosY", u("3.14")));
    t.push_back(tx(W, "３次元カメラポジションの初期値Ｚ", "edit3dCameraPosZ", u("10.0")));
    t.push_back(tx(W, "３次元カメラ角度の初期値Ｘ", "edit3dCameraRotX", u("1.57")));
    t.push_back(tx(W, "３次元カメラ角度の初期値Ｙ", "edit3dCameraRotY", u("0.0")));
    t.push_back(tx(W, "３次元カメラ角度の初期値Ｚ", "edit3dCameraRotZ", u("0.0")));
    t.push_back(ix(W, "３次元リファレンスポイントモード", "cmbReferenceMode", 1));
    t.push_back(tx(W, "３次元リファレンスポイントの初期値Ｘ", "edit3dReferencePointX", u("0.0")));
    t.push_back(tx(W, "３次元リファレンスポイントの初期値Ｙ", "edit3dReferencePointY", u("0.0")));
    t.push_back(tx(W, "３次元リファレンスポイントの初期値Ｚ", "edit3dReferencePointZ", u("0.0")));
    t.push_back(tx(W, "３次元ビューユニバースカラー", "editUniverseColor", u("255:255:255")));
    t.push_back(tx(W, "３次元ビューエッジカラー", "editEdgeColor", u("0:0:0")));
    t.push_back(tx(W, "３次元ビューベースプレーンバックグラウンドカラー", "editBaseplaneBackGroundColor", u("255:255:0")));
    t.push_back(tx(W, "３次元ビューベースプレーングリッドカラー", "editBasePlaneGridColor", u("128:128:128")));
    // The default carries its "SIZE:" prefix and unit, so it has to be a Text row; an Integer row
    // could not hold it. The transparency beside it is a bare number but is likewise kept as text.
    t.push_back(tx(W, "自動複数選択の線幅", "editSelectMultiHiliteLineWidth", u("SIZE:1pt")));
    t.push_back(tx(W, "自動複数選択の透明度", "editSelectMultiHiliteTransparency", u("80")));
    t.push_back(ix(W, "自動複数選択の内面色", "colorboxSelectMultiHiliteIn", 8));
    t.push_back(ix(W, "自動複数選択の外形色", "colorboxSelectMultiHiliteOut", 5));
    t.push_back(ix(W, "自動複数選択のパターン", "cmbSelectMultiHilitePattern", 7));
    t.push_back(ix(W, "レンダリングタイプ", "cmbRenderer", 0));
    t.push_back(tx(W, "設定なしで図形読込時の色", "editSetShapeColor", u("0:0:0")));
    t.push_back(tx(W, "フォームスタイル名", "cmbFormStyle", u("Windows")));
    t.push_back(ix(W, "スクリーンカラー", "radiogrpScreenColor", 1));
    t.push_back(ix(W, "シェープポリゴンのデフォルトパターン", "radiogrpShpPolPattern", 0));
    t.push_back(ix(W, "左上フォームタイトル機能選択", "radiogrpFormMainTitle", 0));
    t.push_back(ix(W, "要素選択時の編集ボタンの表示", "radiogrpSelectElementMofityDisplay", 0));
    t.push_back(ix(W, "設定なしで図形読込時", "radiogrpSetShapeColor", 0));
    t.push_back(ix(W, "レジェンド表示モード", "radiogrpLegendMode", 0));
    t.push_back(ix(W, "レジェンド描画スタイル", "radiogrpLegendDrawStyle", 0));

    // Page "動作"
    t.push_back(sw(W, "ビューの履歴を記録", "ckRecordViewExtent", true));
    t.push_back(sw(W, "メインメニューの状態", "ckHideMainMenu", false));
    t.push_back(sw(W, "ドラッグ＆ドロップでプロジェクトファイルを読み込んだ時に内容を検査する", "ckCheckProjectFile", false));
    // This radio button and the next are two independent switches with opposite defaults, "1" and
    // "0". Nothing in the table ties them together, so a change to one default needs the reverse
    // change to the other.
    t.push_back(sw(W, "マウスホイールでの縮小時にサッと一気に表示", "radiobtnZoomOutSatto", true));
    t.push_back(sw(W, "マウスホイールでの縮小時にジワッと順番に表示", "radiobtnZoomOutJIwatto", false));
    t.push_back(sw(W, "タイトルで起動してたら２重起動させない", "ckStopDoubleStart", true));
    // The default is the same text as for "editTitleOfLeftTop", but the rows are separate:
    // changing one title does not change the other.
    t.push_back(tx(W, "２重起動防止タイトル", "editStopDoubleStartTitle", u("GIS Brevant")));
    t.push_back(tx(W, "2次元ズームイン率", "editRateZoomin", u("1.20")));
    t.push_back(tx(W, "2次元ズームアウト率", "editRateZoomout", u("0.80")));
    t.push_back(tx(W, "3次元ズームイン率", "editRateZoomin3d", u("0.05")));
    t.push_back(tx(W, "3次元ズームアウト率", "editRateZoomout3d", u("0.05")));
    t.push_back(tx(W, "要素選択時のトレランスの精度", "editLocatePrec", u("5")));
    t.push_back(tx(W, "要素選択時のトレランスの精度（候補リスト時）", "editLocatePrecEx", u("0.5")));
    t.push_back(tx(W, "プロジェクトリンクフィールド名", "editProjectLinkField", u("_projectlink")));
    t.push_back(tx(W, "プロジェクトリンク右クリックメニューの表示名", "editProjectLinkMenuCaption", u("詳細図を表示する")));
    t.push_back(tx(W, "プロジェクトを読み込んだ後に実行するコマンド", "editAutoExecAfterReadProject"));
    t.push_back(tx(W, "小数点以下の表示桁数", "editDisplayDecimalColumns", u("4")));
    t.push_back(ix(W, "マウスホイールのズームの向き", "radiogrpWheelZoom", 0));
    t.push_back(ix(W, "GISウィンドウをダブルクリックした時の動作", "radiogrpDoubleClickGISWindow", 0));
    t.push_back(ix(W, "カレントグループ選択時の判定方法", "radiogrpSelectElementJudgeCurrentGroup", 0));
    t.push_back(ix(W, "レイヤースタイルファイルの自動書き出し", "radiogrpUpdateTTKSTYLE", 0));
    t.push_back(ix(W, "通常要素選択の対象", "radiogrpSelectElementType", 0));
    t.push_back(ix(W, "処理進捗フォームの表示位置", "cmbPlaceOfProgressForm", 0));
    t.push_back(ix(W, "マルチユーザーモード", "radiogrpMultiUserMode", 0));

    // Page "編集"
    t.push_back(sw(W, "レイヤー編集を許可", "ckAllowLegendParams", true));
    t.push_back(sw(W, "属性編集を許可", "ckAllowModifyAttr", true));
    t.push_back(sw(W, "図形編集を許可", "ckAllowModifyShape", true));
    t.push_back(sw(W, "新規図形作成後にすぐに保存する", "ckSaveRightAwayNewelement", true));
    t.push_back(tx(W, "新規要素保存フォルダ", "editNewElementSaveFolder"));
    t.push_back(tx(W, "シンボルの回転加算角度", "editSymAddRotate", u("45.0")));
    t.push_back(tx(W, "スナップ：スナップマージン", "editSnapMargin", u("225")));
    t.push_back(tx(W, "スナップ：グリッド幅", "editSnapGridspace", u("0.00001")));

    // Page "キーとボタン"
    t.push_back(sw(W, "ビューイングパネル：選択", "ckViewBtnSelectElement", true));
    t.push_back(sw(W, "ビューイングパネル：拡大", "ckViewbtnZoomin", true));
    t.push_back(sw(W, "ビューイングパネル：縮小", "ckViewbtnZoomout", true));
    t.push_back(sw(W, "ビューイングパネル：ズーム", "ckViewbtnZoom", true));
    t.push_back(sw(W, "ビューイングパネル：ズームEx", "ckViewbtnZoomEx", false));
    t.push_back(sw(W, "ビューイングパネル：全体", "ckViewbtnZoomfull", true));
    t.push_back(sw(W, "ビューイングパネル：パン", "ckViewbtnPan", true));
    t.push_back(sw(W, "ビューイングパネル：３Ｄ", "ckViewbtn3d", true));
    t.push_back(sw(W, "ビューイングパネル：検索", "ckViewbtnSearch", true));
    t.push_back(sw(W, "ビューイングパネル：アクティブパネル", "ckViewbtnAp", false));
    t.push_back(sw(W, "ビューイングパネル：印刷", "ckViewbtnPrint", true));
    t.push_back(sw(W, "ビューイングパネル：カレントレイヤーデータパネル", "ckViewbtnDp", true));
    t.push_back(sw(W, "ビューイングパネル：ビューアンドゥ", "ckViewbtnUndo", false));
    t.push_back(sw(W, "ビューイングパネル：ビューリドゥ", "ckViewbtnRedo", false));
    t.push_back(sw(W, "ビューイングパネル：新規", "ckViewbtnNewElement", false));
    t.push_back(sw(W, "ビューイングパネル：最上描画", "ckRefreshTop", false));
    t.push_back(sw(W, "ビューイングパネル：最全描画", "ckRefreshAll", false));
    t.push_back(sw(W, "ビューイングパネル：再下描画", "ckRefreshBase", false));
    // Another pair of radio buttons stored as two switches. Exactly one of the two defaults is on,
    // and that has to stay so when they are edited.
    t.push_back(sw(W, "ビューイングボタンのスタイル（文字とアイコン）", "radiobtnViewbtnIconText", true));
    t.push_back(sw(W, "ビューイングボタンのスタイル（アイコンのみ）", "radiobtnViewbtnIcon", false));
    // One default for each of F1 to F12, in key order. A thirteenth entry would not compile, but a
    // shorter list would: the missing entries would be null pointers, which fromUtf8 turns into
    // empty strings, so those keys would quietly lose their default.
    static const char* const fkeyDefaults[12] = {"パン",     "ズーム",   "縮小", "拡大",       "全体",               "スナップ",
                                                 "図形編集", "属性編集", "選択", "選択を解除", "アクティブグリッド", "検索"};
    // Counts from 1 because the number appears in both the key and the control name, hence the i -
    // 1 for the array. F1 gives "cmbKeyF1" with "パン", and F12 gives "cmbKeyF12" with "検索".
    for (int i = 1; i <= 12; ++i)
        t.push_back({W, u("ファンクションキー：F%1").arg(i), u("cmbKeyF%1").arg(i), {}, SettingKind::Text,
                     u(fkeyDefaults[i - 1])});
    // The SHIFT keys start empty except SHIFT+F7, which gets a command text ending in "@1". They
    // still need a row each, so that an assignment made by the user has a key to be kept under.
    for (int i = 1; i <= 12; ++i)
        t.push_back({W, u("ファンクションキー：SHIFT+F%1").arg(i), u("cmbKeySHIFTF%1").arg(i), {}, SettingKind::Text,
                     i == 7 ? u("図形パート編集@1") : QString()});

    // Page "検索"
    t.push_back(tx(W, "指定がないときの検索時優先レイヤー名", "editPriorityLayerNameForSearch"));
    t.push_back(tx(W, "指定がないときの検索時優先フィールド名", "editPriorityFieldNameForSearch"));
    t.push_back(tx(W, "データパネルの表示確認件数", "editAskDPElemCount", u("1000000")));
    t.push_back(ix(W, "検索条件", "cmbJoken", 0));
    // The two click actions differ in their defaults, 1 for a single click and 2 for a double
    // click; each is a position in its own radio group.
    t.push_back(ix(W, "検索結果グリッドをシングルクリックした時の動作", "radiogrpActionAfterSingleCrickForSearchResult", 1));
    t.push_back(ix(W, "検索結果グリッドをダブルクリックした時の動作", "radiogrpActionAfterDoubleCrickForSearchResult", 2));

    // Page "航空写真"
    addAerialSet(t, u("航空写真自動表示："), QString(), u("editPixelZone1"), u("editPixelZone2"));
    // The second set differs from the first in its arguments alone. The digit in the key prefix is
    // full-width, while the one in the control suffix is ASCII.
    addAerialSet(t, u("航空写真自動表示２："), u("2"), u("editPixelZone2_1"), u("editPixelZone2_2"));

    // Page "外部リレーション"
    t.push_back(sw(W, "外部アプリとの連携", "ckGaibuApp", false));
    t.push_back(sw(W, "起動時にアクティブグリッドテーブルを開く", "ckOpenActiveGrid", false));
    t.push_back(tx(W, "外部アプリケーションファイル名", "editGaibuApp"));
    t.push_back(tx(W, "外部アプリケーション読込フォルダ", "editGaibuReadDir"));
    t.push_back(tx(W, "外部アプリケーション読込データ拡張子", "editGaibuReadDataExt"));
    t.push_back(tx(W, "データベースリンク：レイヤー１", "editDBLinkLayer1"));
    t.push_back(tx(W, "データベースリンク：プライマルキー１", "editDBLinkPrimalkey1"));
    t.push_back(tx(W, "データベースリンク：データベースファイル名１", "editDBLinkMDBFname1"));
    t.push_back(tx(W, "データベースリンク：テーブル名１", "editDBLinkTable1"));
    t.push_back(tx(W, "データベースリンク：フィールド名１", "editDBLinkField1"));
    t.push_back(tx(W, "外部クイックリレーションに使うフィールド名", "editQuickRelationFieldName"));
    t.push_back(tx(W, "外部クイックリレーションに使う右クリック時表示名", "editQuickRelationDisplayName"));
    t.push_back(tx(W, "アクティブグリッドテーブル", "editActiveGridTable"));
    t.push_back(tx(W, "DDE送信：アプリケーション名", "editDDEAppname"));
    t.push_back(tx(W, "DDE送信：トピック", "editDDETopic"));
    t.push_back(tx(W, "DDE送信：コマンド", "editDDECommand"));
    t.push_back(ix(W, "外部リレーション時に送るデータオプション", "radiogrpSendDataConvert", 0));
    t.push_back(ix(W, "外部リレーションで外部アプリがないとときの動作", "radiogrpOpenFilingIfNoApp", 0));

    // Page "外部フォーマット"
    t.push_back(sw(W, "CityGML：座標値を反転", "ckCityGMLInverse", true));
    t.push_back(sw(W, "CITYGMLのPRJがなければ自動作成", "ckCreateCityGmlPRJ", true));
    t.push_back(tx(W, "Vrxエクスポート時のセル名かフィールド名", "editVrxCellnameOrFieldName", u("NODE1")));
    t.push_back(tx(W, "Vrxエクスポート時の座標値桁数", "editVrxKetasu", u("3")));
    t.push_back(tx(W, "デフォルトのLAS点群のスマートサイズ", "editLASSmartSize", u("SIZE:1px")));
    t.push_back(tx(W, "DGN読込時のテキストサイズ", "editDGNTEXTSIZE", u("SIZE:2500mm")));
    t.push_back(ix(W, "Vrxエクスポート時のポイントの扱い", "radiogrpVrxExportPointType", 0));
    t.push_back(ix(W, "Vrx読み込み時のモード", "radiogrpModeReadVrx", 0));
    t.push_back(ix(W, "NIF2読み込み時のモード", "radiogrpModeReadNif2", 0));
    t.push_back(ix(W, "DM読み込み時のモード", "radiogrpModeReadDM", 0));
    t.push_back(ix(W, "DGN読込時のRtree作成", "radiogrpDGNRtree", 0));
    t.push_back(ix(W, "デフォルトのLAS点群表示モード", "cmbLASOpenmode", 1));

    // Page "その他"
    t.push_back(tx(W, "印刷テンプレートイニシャルフォルダ", "editPrintTemplateDir"));
    // From here the rows belong to the minimap section although they sit in the same list, so code
    // that uses the table must take the section from each row and not assume the work section.
    t.push_back(tx(M, "ミニマッププロジェクトファイル名", "editMinimapProject"));
    t.push_back(tx(M, "ミニマップ対応範囲色", "editMinimapAreaColor", u("0:128:255")));
    t.push_back(tx(M, "ミニマップ対応範囲透過割合率", "editMinimapAreaTransparent", u("30")));
    t.push_back(ix(M, "ミニマップのプロジェクトファイル", "radiogrpMinimapProject", 0));
    return t;
}

// Appends four rows to the caller's list in the caller's section, so it can be called in the
// middle of a block. CreatePolygon and CheckTwist share it. CreateViewBox has its own rows with
// the same keys and defaults, which a change here does not reach.
void addColourStyle(std::vector<SettingBinding>& k, const QString& s)
{
    k.push_back(tx(s, "線幅", "editLineWidth", u("SIZE:1pt")));
    k.push_back(tx(s, "透明度", "editTransparency", u("50")));
    k.push_back(ix(s, "内面色", "colorboxIn", 3));
    k.push_back(ix(s, "外形色", "colorboxOut", 5));
}

// Builds one layout per window. A window's name and its section are unrelated texts, for instance
// "LinkLine" and "線図形のリンク", so both have to be given. Layouts are looked up by the window name.
std::vector<TWindowSettingsLayout> makeWindowSpecs()
{
    std::vector<TWindowSettingsLayout> specs;
    // Appends a layout and returns its list of rows for filling. The reference points into specs,
    // and the next call may reallocate that vector and leave the reference dangling. That is why
    // each window has its own block: k goes out of scope before the next layout is added. Do not
    // hold on to a k across two calls.
    auto layout = [&](const char* window, SectionRule rule = SectionRule::Always) -> std::vector<SettingBinding>& {
        specs.push_back({u(window), {}, rule});
        return specs.back().keys;
    };
    // Windows that keep only the position pair.
    auto positionOnly = [&](const char* window, const char* section) {
        // Both rows use the default keys of left and top. A window that has other position keys,
        // or further values, needs a block of its own.
        auto& k = layout(window);
        k.push_back(left(u(section)));
        k.push_back(top(u(section)));
    };
    // Reused for one section after another. Each block relies on the assignment just before it, so
    // the two must be moved together; otherwise the rows would land in the section of the
    // preceding block.
    QString s;

    s = u("モバイルブレバント連携");
    {
        auto& k = layout("TakeoutDataFromMobile");
        k.push_back(tx(s, "対象データベース", "editTargetDatabase"));
        k.push_back(tx(s, "出力フォルダ", "editOutputDir"));
        k.push_back(tx(s, "テーブル", "cmbTargetTable"));
        k.push_back(tx(s, "クエリ式", "editSQLJoken"));
    }
    s = kSectionPrint;
    {
        auto& k = layout("Print");
        // The highlight switch is shared by both print sections.
        k.push_back(sw(s, "ハイライト図形はハイライトをOFFにして実行する", "ckOffHighLightElement", true));
        // Collects the rows that differ between the print sections, so that they can be marked in
        // one go below. A new print setting belongs in this list if each section keeps its own
        // value, and directly in k if both share it.
        std::vector<SettingBinding> own;
        // A first print starts with the A4 template shipped beside the program.
        own.push_back(tx(s, "テンプレートファイル名", "editTemplateFname", u("print/A4.tpl")));
        // A first print starts at the window's own first scale, not an empty box
        // (which would print at 1/1000).
        own.push_back(tx(s, "縮尺", "cmbScale", u("1/500")));
        own.push_back(tx(s, "印刷の中心基準レイヤー", "cmbPrintCentroidLayer"));
        // The key uses a full-width digit and the control an ASCII one: for i = 1, 0xFF10 + 1 is
        // U+FF11, which gives "テキスト１" and "editText1". This works for a single digit only, since i
        // = 10 would give U+FF1A, a full-width colon.
        for (int i = 1; i <= 8; ++i)
            own.push_back({s, u("テキスト%1").arg(QChar(0xFF10 + i)), u("editText%1").arg(i), {}, SettingKind::Text, {}});
        own.push_back(tx(s, "範囲最小Ｘ", "editXmin", u("0")));
        own.push_back(tx(s, "範囲最小Ｙ", "editYmin", u("0")));
        own.push_back(tx(s, "範囲最大Ｘ", "editXmax", u("100")));
        own.push_back(tx(s, "範囲最大Ｙ", "editYmax", u("100")));
        // Print passes the short keys "Left" and "Top" instead of the default ones. As these rows
        // are in own, the position is kept separately for each print section.
        own.push_back(left(s, "Left"));
        own.push_back(top(s, "Top"));
        own.push_back(ix(s, "印刷の中心基準", "radiogrpPrintCentroid", 0));
        // The loop takes each row by reference and sets the flag before the copy goes into k; set
        // afterwards, it would change own and not the layout. The 18 rows here get the flag, while
        // the highlight switch, already in k, does not.
        for (SettingBinding& b : own) {
            b.suffixed = true;
            k.push_back(b);
        }
    }
    s = u("スナップ");
    {
        auto& k = layout("Snap");
        k.push_back(top(s, "スナップフォーム位置上"));
        k.push_back(left(s, "スナップフォーム位置左"));
        k.push_back(geo(s, "スナップフォーム幅", "", "width", 360));
        // Written out in full because it is a switch on a property of the window itself: sw leaves
        // the property empty, and geo would make it an Integer. The empty control name again
        // stands for the window.
        k.push_back({s, u("スナップフォーム表示状態"), {}, u("visible"), SettingKind::Switch, u("0")});
    }
    s = u("新規図形作成");
    {
        // The rule is named here because layout would otherwise store Always. It applies to the
        // layout as a whole, not to single rows, so settings that need different rules cannot
        // share one layout.
        auto& k = layout("NewElement", SectionRule::OnlyWhenFileExists);
        k.push_back(top(s, "Top"));
        k.push_back(left(s, "Left"));
        k.push_back(sw(s, "角度をつけて入力する", "ckRotate", false));
        k.push_back(sw(s, "直角補正", "ckChoku", false));
        k.push_back(tx(s, "ラベルテキスト", "editLabel"));
        k.push_back(tx(s, "セクションフィールド", "editSectionField"));
        k.push_back(tx(s, "セクションデータ", "editSectionData"));
        k.push_back(tx(s, "加算値", "editAddValue"));
    }
    s = u("アクティブパネル");
    {
        auto& k = layout("ActiveGrid", SectionRule::FallbackWhenMissing);
        // The first rows concern the window and the later ones its two grids. The property text
        // selects what is meant, so the single grid "DBGrid2" can have a font size and two column
        // widths as separate rows.
        k.push_back(geo(s, "アクティブパネル：高さ", "", "height", 1015));
        k.push_back(geo(s, "アクティブパネル：幅", "", "width", 300));
        k.push_back(top(s, "アクティブパネル：Top"));
        k.push_back(left(s, "アクティブパネル：Left"));
        k.push_back(geo(s, "グリッド１の高さ", "DBGrid1", "height", 150));
        k.push_back(geo(s, "カテゴリのフォントサイズ", "DBGrid1", "fontSize", 12));
        k.push_back(geo(s, "アイテムのフォントサイズ", "DBGrid2", "fontSize", 12));
        k.push_back(geo(s, "アイテムタイプの幅", "DBGrid2", "column:1", 60));
        k.push_back(geo(s, "アイテム名の幅", "DBGrid2", "column:2", 120));
    }
    s = u("要素選択");
    {
        auto& k = layout("SelectElement");
        k.push_back(top(s, "要素選択：Top"));
        k.push_back(left(s, "要素選択：Left"));
        k.push_back(geo(s, "要素選択：Width", "", "width", 280));
        k.push_back(geo(s, "要素選択：Height", "", "height", 270));
        // The keys count columns from １ but the property counts from 0: "グリッドカラム幅１" is "column:0"
        // and "グリッドカラム幅３" is "column:2". Keep this shift when adding a column.
        k.push_back(geo(s, "要素選択：グリッドカラム幅１", "StringGrid1", "column:0", 80));
        k.push_back(geo(s, "要素選択：グリッドカラム幅２", "StringGrid1", "column:1", 100));
        k.push_back(geo(s, "要素選択：グリッドカラム幅３", "StringGrid1", "column:2", 50));
        k.push_back(ix(s, "要素選択：方法", "cmbSelectTypeElement", 0));
    }
    s = kSectionGMSync;
    {
        // Shares its section with GMSyncDefaultBindings, which holds the API key and the start
        // position. Those are not listed here, so going through this layout does not touch them. A
        // new key must be unique across both tables.
        auto& k = layout("GMSync");
        k.push_back(top(s, "GMSync：Top"));
        k.push_back(left(s, "GMSync：Left"));
        k.push_back(geo(s, "GMSync：Width", "", "width", 1024));
        k.push_back(geo(s, "GMSync：Height", "", "height", 700));
        k.push_back(sw(s, "GMSync：自動ズーム", "ckJumpDisplay", true));
        k.push_back(tx(s, "GMSync：自動ズームスケール", "cmbJumpScale", u("1:100")));
        k.push_back(ix(s, "GMSync：座標系", "radiogrpSokuchi", 1));
        k.push_back(tx(s, "GMSync：EPSG", "editEPSG", u("2448")));
    }
    s = u("CheckNode");
    {
        auto& k = layout("CheckNode");
        // The CheckNode keys have an ASCII colon after the prefix, whereas the GMSync keys above
        // have a full-width one. The two look alike but are different characters, so copy a key
        // instead of retyping it.
        k.push_back(tx(s, "CheckNode:ネットワークレイヤー１", "cmbNetworklayer1"));
        k.push_back(tx(s, "CheckNode:ネットワークレイヤー２", "cmbNetworklayer2"));
        k.push_back(tx(s, "CheckNode:ネットワークレイヤー３", "cmbNetworklayer3"));
        k.push_back(tx(s, "CheckNode:ネットワークノードエラー", "editLayerNodeError", u("_NodeError")));
        k.push_back(tx(s, "CheckNode:キューブサイズ", "editCubeSize", u("2.5")));
        k.push_back(sw(s, "CheckNode:mode2d", "ckMode2d", false));
    }
    s = u("検索");
    {
        auto& k = layout("SearchElement");
        k.push_back(ix(s, "結果出力先", "radiogrpResultOutput", 0));
        k.push_back(sw(s, "実行後に閉じる", "ckCloseSearchForm", false));
    }
    s = u("ピクセルストアにエクスポート");
    {
        auto& k = layout("ExportPixelStore");
        k.push_back(tx(s, "圧縮率", "editCompression", u("90")));
        k.push_back(tx(s, "DPI", "editDPI", u("300")));
        k.push_back(ix(s, "フォーマット", "cmbFormat", 0));
        k.push_back(ix(s, "色", "cmbColor", 0));
        k.push_back(ix(s, "対象の選択", "radiogrpTarget", 0));
        k.push_back(sw(s, "グレースケール", "ckGrayscale", false));
    }
    s = u("シンボルピクチャ");
    {
        auto& k = layout("SymbolPicture");
        k.push_back(tx(s, "サイズ", "editSize", u("SIZE:1000mm")));
        k.push_back(tx(s, "レイヤー名", "editLayerName", u("_SymbolPicture")));
        // The caption's default happens to be the same text as the section name, but it is a value
        // and may be changed freely; changing the section would move the whole group to another
        // place in the settings.
        k.push_back(tx(s, "レイヤーキャプション", "editLayerCaption", u("シンボルピクチャ")));
        k.push_back(tx(s, "ピクチャーファイル名", "editPictureFname"));
        k.push_back(tx(s, "前に付加する文字", "editAddTextToHead"));
        k.push_back(tx(s, "後に付加する文字", "editAddTextToTail"));
        k.push_back(tx(s, "ユーザーファイルストアファイル名", "editUserFileStore"));
        k.push_back(tx(s, "フィールド名", "cmbField"));
        k.push_back(ix(s, "処理タイプ", "radiogrpShoriType", 0));
        k.push_back(ix(s, "対象の範囲", "radiogrpExtent", 0));
        // The scale filter limits start empty, so a first use has no number in either field,
        // unlike the size above, which starts with one.
        k.push_back(tx(s, "最小スケールフィルタ値", "cmbScaleFilterMin"));
        k.push_back(tx(s, "最大スケールフィルタ値", "cmbScaleFilterMax"));
    }
    s = u("プロジェクト選択");
    {
        auto& k = layout("Project", SectionRule::FallbackWhenMissing);
        k.push_back(sw(s, "現在の表示位置を保持", "ckKeepVisibleExtent", true));
    }
    s = u("GIS属性の編集");
    {
        auto& k = layout("GISDsetModify");
        // This window keeps its size but not its position: there is no left or top row.
        k.push_back(geo(s, "フォーム幅", "", "width", 330));
        k.push_back(geo(s, "フォーム高", "", "height", 490));
    }
    s = u("頂点表示");
    {
        auto& k = layout("Junc");
        k.push_back(left(s));
        k.push_back(top(s));
        k.push_back(ix(s, "形状", "cmbJuncMarker", 0));
        k.push_back(tx(s, "サイズ", "editJuncMarkerSize", u("100")));
    }
    positionOnly("LinkLine", "線図形のリンク");
    positionOnly("TransForm", "トランスフォーム");
    s = u("Googleジオコーディング表示");
    {
        auto& k = layout("GoogleGeoCoding");
        k.push_back(left(s));
        k.push_back(top(s));
        k.push_back(ix(s, "座標系", "radiogrpZahyokei", 0));
        k.push_back(tx(s, "EPSGコード", "editEPSG", u("2448")));
        // Scales are written in the notation of the window concerned: "1:2500" here, "1/500" in
        // Print and plain "10000" in CreateSmartStyle. The rows are text and nothing converts
        // between the forms, so a default must not be copied from one window to another unchanged.
        k.push_back(tx(s, "表示縮尺", "cmbJunpCurrentLayerScale", u("1:2500")));
        // A secret: it goes to the state record, never into a control or a message.
        k.push_back(state(s, "APIキー", &Tbrevant_setting::GOOGLEGEOCODING_APIKEY));
    }
    positionOnly("ColorProperty", "カラープロパティ");
    s = u("レイヤーエクスポート");
    {
        auto& k = layout("LayerExport");
        k.push_back(left(s));
        k.push_back(top(s));
        k.push_back(tx(s, "出力フォルダ", "editOutDir"));
        k.push_back(ix(s, "出力フォーマット", "cmbOutputFormat", 0));
        k.push_back(ix(s, "出力範囲の設定", "cmbExtent", 0));
        k.push_back(tx(s, "変換ヘッダ", "editCvhFname"));
        k.push_back(tx(s, "DMヘッダ", "editDmhFname"));
        k.push_back(tx(s, "変換テーブル", "editConvertTable"));
        k.push_back(tx(s, "CSV区切り文字", "editCSVDelimiter", u(",")));
        // The options for quotation marks, field names, coordinates and header are Index rows on
        // combo boxes, even where they read like a yes or no. Their default 0 is the first
        // position, not a switch that is off.
        k.push_back(ix(s, "CSVクォーテーションをつける", "cmbCSVQuotation", 0));
        k.push_back(ix(s, "CSV先頭にフィールド名をつける", "cmbAddFieldNameToTop", 0));
        k.push_back(ix(s, "CSV図形座標をつける", "cmbAddGeometory", 0));
        k.push_back(ix(s, "GISヘッダ情報をつける", "cmbAddGISHeaderInfo", 0));
    }
    s = u("総当たり最短距離計測図形作成");
    {
        auto& k = layout("ComputeDistance");
        k.push_back(left(s));
        k.push_back(top(s));
        k.push_back(tx(s, "基準側レイヤー名", "cmbBasicLayerName"));
        k.push_back(tx(s, "参照側レイヤー名", "cmbReferenceLayerName"));
        k.push_back(tx(s, "基準側クエリ", "editBasicLayerQuery"));
        k.push_back(tx(s, "参照側への追加フィールド", "cmbAddFieldNameToReference"));
        k.push_back(tx(s, "結果出力ファイル名", "editResultLayerFname"));
    }
    s = u("ケバ線発生");
    {
        auto& k = layout("CreateKeba");
        k.push_back(left(s));
        k.push_back(top(s));
        // The key has the same text as its section. That is no clash, since a setting is
        // identified by section and key together.
        k.push_back(tx(s, "ケバ線発生", "editSearchLong", u("10")));
    }
    // Kept apart from s because two windows write to this section: CreateSmartStyle puts its rows
    // there, and CreateLIDARProject adds some of its own after s has moved on.
    const QString smartStyle = u("スマートスタイル作成");
    s = smartStyle;
    {
        auto& k = layout("CreateSmartStyle");
        k.push_back(left(s));
        k.push_back(top(s));
        k.push_back(tx(s, "対象ファイル名", "editTargetFname"));
        k.push_back(tx(s, "最大縮尺", "cmbScaleMax", u("10000")));
        k.push_back(tx(s, "分割セクション数", "editCount", u("10")));
        k.push_back(tx(s, "最大スマートサイズ", "editSmartSizeMax", u("10")));
        k.push_back(tx(s, "最大ポイントサイズ", "editSizeMax", u("10")));
        k.push_back(tx(s, "サイズの単位", "cmbUnit", u("m")));
    }
    s = u("スマートプロジェクト作成");
    {
        auto& k = layout("CreateLIDARProject");
        k.push_back(left(s));
        k.push_back(top(s));
        k.push_back(tx(s, "出力ファイル名", "editSaveProjectFname"));
        k.push_back(tx(s, "縮尺", "cmbScale", u("500")));
        // These five rows go to the smart style section and not to s, which by now names the
        // project section. The window is therefore spread over two sections, and a key added here
        // must not be one that CreateSmartStyle already uses, or the two windows would overwrite
        // each other's value.
        k.push_back(tx(smartStyle, "広域の色", "editColorWide", u("ARGB:FF0000FF")));
        k.push_back(tx(smartStyle, "詳細の色", "editColorDetails", u("ARGB:FFFF0000")));
        k.push_back(tx(smartStyle, "詳細のサイズ", "editSizeDetails", u("SIZE:5pt")));
        k.push_back(tx(smartStyle, "詳細のスマートサイズ", "editSmartSizeDetails", u("SIZE:5m")));
        k.push_back(ix(smartStyle, "レジェンドパネルへの表示", "radiogrpDisplayLegend", 0));
    }
    s = u("進捗図形作成");
    {
        auto& k = layout("CreateViewBox", SectionRule::OnlyWhenFileExists);
        k.push_back(left(s));
        k.push_back(top(s));
        k.push_back(tx(s, "レイヤー名", "editLayerName", u("_ok")));
        k.push_back(tx(s, "線幅", "editLineWidth", u("SIZE:1pt")));
        k.push_back(tx(s, "透明度", "editTransparency", u("50")));
        k.push_back(tx(s, "描画率", "editRangeRate", u("90")));
        k.push_back(ix(s, "内面色", "colorboxIn", 3));
        k.push_back(ix(s, "外形色", "colorboxOut", 5));
    }
    s = u("図形を分割");
    {
        auto& k = layout("SplitPolygon");
        k.push_back(left(s));
        k.push_back(top(s));
        k.push_back(sw(s, "分割情報を作って書き込む", "ckAddSplitFieldInfo", true));
        k.push_back(sw(s, "分割発生したポリゴンの色を変更する", "ckChangeColorOfSplitPolygon", true));
    }
    s = u("ポリゴンを発生");
    {
        auto& k = layout("CreatePolygon");
        k.push_back(left(s));
        k.push_back(top(s));
        k.push_back(sw(s, "重複点を自動で省く", "ckRemoveDoublePoints", true));
        k.push_back(sw(s, "重複ライン構成を自動で省く", "ckRemoveDoubleLines", true));
        k.push_back(tx(s, "出力レイヤー名", "editOutLayerName", u("_polygons")));
        // The shared rows land between the layer name and the pattern. The pattern index stays
        // outside the helper and is added by the caller.
        addColourStyle(k, s);
        k.push_back(ix(s, "パターン", "cmbPattern", 0));
    }
    s = u("重心を発生");
    {
        auto& k = layout("Centroid");
        k.push_back(left(s));
        k.push_back(top(s));
        k.push_back(tx(s, "出力レイヤー名", "editOutLayerName", u("_centroid")));
        k.push_back(tx(s, "サイズ", "editPointSize", u("SIZE:5pt")));
        k.push_back(ix(s, "ポイント色", "colorboxPoint", 3));
    }
    s = u("指定ポリゴンの統合");
    {
        auto& k = layout("PolMerge");
        k.push_back(left(s));
        k.push_back(top(s));
        k.push_back(ix(s, "処理タイプ", "radiogrpType", 0));
        k.push_back(tx(s, "アルファ値", "editAlpha", u("0.1")));
    }
    s = u("ねじれを検査");
    {
        auto& k = layout("CheckTwist");
        k.push_back(left(s));
        k.push_back(top(s));
        k.push_back(ix(s, "処理タイプ", "radiogrpShoriType", 0));
        // The eleven checks that follow are all on by default. Where a check has a limit, that is
        // a separate text row further down, for example "editSmallAngle" with "10.0" for
        // "ckSmallAngle"; a new check with a limit needs both rows.
        k.push_back(sw(s, "重複点チェック", "ckDoublePoints", true));
        k.push_back(sw(s, "閉じていないチェック", "ckUnClose", true));
        k.push_back(sw(s, "自ポリゴンの交差チェック", "ckCrossOwn", true));
        k.push_back(sw(s, "形状のスイッチバックチェック", "ckSwitchback", true));
        k.push_back(sw(s, "微小面積チェック", "ckSmallArea", true));
        k.push_back(sw(s, "微小構成点チェック", "ckSmallNumVerts", true));
        k.push_back(sw(s, "頂点間距離チェック", "ckSmallDinsancePoints", true));
        k.push_back(sw(s, "他ポリゴンとの交差チェック", "ckCrossOther", true));
        k.push_back(sw(s, "完全一致の交差", "ckMatchArea", true));
        k.push_back(sw(s, "微小角度をチェック", "ckSmallAngle", true));
        k.push_back(sw(s, "自ポリゴン点のキックバック", "ckPointKickBack", true));
        k.push_back(tx(s, "微小角度", "editSmallAngle", u("10.0")));
        k.push_back(tx(s, "出力レイヤー名", "editOutLayerName", u("_twistPoygon")));
        k.push_back(tx(s, "クエリ", "editQuery"));
        k.push_back(tx(s, "微小面積値", "editSmallArea", u("1.0")));
        k.push_back(tx(s, "頂点間距離", "editSmallDistance", u("0.5")));
        k.push_back(tx(s, "微小構成点", "editSmallNumVerts", u("3")));
        addColourStyle(k, s);
        k.push_back(ix(s, "パターン", "cmbPattern", 0));
    }
    positionOnly("MarkingXY", "座標位置をマーキング");
    positionOnly("Mova", "まとめて頂点移動");
    s = u("ホール図形を作成");
    {
        auto& k = layout("CreateHolePolygon");
        k.push_back(left(s));
        k.push_back(top(s));
        k.push_back(sw(s, "ホール図形を作成したらポリゴン１と２を削除", "ckDeletePolygon1and2", true));
    }
    positionOnly("InfoElement", "図形情報を表示");
    s = u("オーバーラップ");
    {
        auto& k = layout("Overlap");
        k.push_back(left(s));
        k.push_back(top(s));
        k.push_back(tx(s, "出力レイヤー", "editOutLayer", u("_overlap")));
        k.push_back(tx(s, "対象クエリ", "editQuery"));
        k.push_back(tx(s, "オーバーラップクエリ", "editOverlapQuery"));
    }
    positionOnly("KivoGetLatLon", "KivoLATLON");
    s = u("パノラマ");
    {
        auto& k = layout("PanoMain", SectionRule::OnlyWhenFileExists);
        k.push_back(left(s));
        k.push_back(top(s));
        k.push_back(geo(s, "フォーム幅", "", "width", 500));
        k.push_back(geo(s, "フォーム高", "", "height", 500));
        // These two switches act on properties of the control "Pano", so they are written out: sw
        // has no argument for a property. Both start as "1", and sharing one control is fine
        // because the property tells them apart.
        k.push_back({s, u("レーダー表示"), u("Pano"), u("radarVisible"), SettingKind::Switch, u("1")});
        k.push_back({s, u("コントローラー表示"), u("Pano"), u("controllerVisible"), SettingKind::Switch, u("1")});
    }
    s = u("サブフォームを表示");
    {
        auto& k = layout("Sub");
        k.push_back(left(s));
        k.push_back(top(s));
        k.push_back(geo(s, "フォーム幅", "", "width", 500));
        k.push_back(geo(s, "フォーム高", "", "height", 500));
        // The width of a panel inside the window, not of the window itself, which has its own row
        // with 500 above.
        k.push_back(geo(s, "レジェンド幅", "PanelLegend", "width", 200));
    }
    s = u("シェープDBFラベル変換");
    {
        auto& k = layout("ConvertSHPDBFLabel");
        k.push_back(left(s));
        k.push_back(top(s));
        k.push_back(tx(s, "対象元フォルダ", "editInDir"));
        k.push_back(tx(s, "書き込みフォルダ", "editOutDir"));
    }
    s = u("ラベル編集");
    {
        auto& k = layout("ModifyLabel", SectionRule::OnlyWhenFileExists);
        k.push_back(left(s));
        k.push_back(top(s));
        k.push_back(sw(s, "更新後に選択解除とクローズ", "ckCloseUnSelectAfterUpdate", true));
    }
    positionOnly("RapidClip", "超高速切出し");
    s = u("Kivo開口部図");
    {
        auto& k = layout("KivoKaikou");
        k.push_back(left(s));
        k.push_back(top(s));
        // The limits and offsets are text and may be negative: the range starts out from -50000 to
        // 4000. The maximum comes first, so watch the order when changing the pair.
        k.push_back(tx(s, "最大開口値Ｙ", "editKaikouMAXY", u("4000")));
        k.push_back(tx(s, "最小開口値Ｙ", "editKaikouMINY", u("-50000")));
        k.push_back(tx(s, "オフセットＸ", "editOffsetX", u("11700")));
        k.push_back(tx(s, "オフセットＹ", "editOffsetY", u("-5000")));
        k.push_back(tx(s, "Ｘドア", "editXDoor", u("1000")));
        k.push_back(tx(s, "Ｙグループ", "editYGroup", u("-2500")));
        k.push_back(sw(s, "カレントレイヤーをアクティブオフ", "ckActiveOffCurrentLayer", true));
        k.push_back(tx(s, "編成セットデータベース", "editKivoHenseiMDB"));
        k.push_back(tx(s, "DWGフォルダ", "editDWGDir"));
        k.push_back(tx(s, "筐体寸法矢先の長さ", "editSunpoYasakiDistance", u("10.0")));
        k.push_back(tx(s, "筐体寸法矢先の角度", "editSunpoYasakiRot", u("20.0")));
        // The two font sizes use different units, "SIZE:100m" and "SIZE:24pt". The unit is part of
        // the stored text, so changing the number alone leaves the unit as it is.
        k.push_back(tx(s, "筐体寸法のフォントサイズ", "editSunpoFontSize", u("SIZE:100m")));
        k.push_back(tx(s, "筐体名称のフォントサイズ", "editKyotaiMeishoFontSize", u("SIZE:24pt")));
    }
    positionOnly("KivoKaikouKyotai", "Kivo開口部図筐体配置");
    return specs;
}

} // namespace

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. The language guarantees that the static is initialised once even if several threads
// arrive together.
const std::vector<SettingBinding>& AppSettingsBindings()
{
    static const std::vector<SettingBinding> table = makeAppBindings();
    return table;
}

// Once the static is filled its vector no longer grows, so pointers and references to a layout or
// to its rows stay valid, unlike those used while makeWindowSpecs is still building.
const std::vector<TWindowSettingsLayout>& WindowSettingsLayouts()
{
    static const std::vector<TWindowSettingsLayout> specs = makeWindowSpecs();
    return specs;
}

// Searches from the front and compares the exact text, case included. If two layouts had the same
// window name, the later one would never be found.
const TWindowSettingsLayout& FindWindowSettingsSpec(const QString& window)
{
    for (const TWindowSettingsLayout& layout : WindowSettingsLayouts())
        if (layout.window == window)
            return layout;
    // An unknown window gets this layout without rows, so a caller can loop over its keys and
    // simply do nothing. It must be static because a reference to it is returned. To tell it from
    // a real layout, check whether window is empty.
    static const TWindowSettingsLayout none;
    return none;
}

// Lists the values that go to members of Tbrevant_setting, made with state so that no row names a
// control. They are in a table of their own and are not found through
// FindWindowSettingsSpec("GMSync"), so code that needs them has to ask for them here.
const std::vector<SettingBinding>& GMSyncDefaultBindings()
{
    // The API key is a secret: these values never reach a control, a log or a message.
    static const std::vector<SettingBinding> table{
        state(kSectionGMSync, "GMSyncAPIキー", &Tbrevant_setting::GMSYNC_APIKEY),
        state(kSectionGMSync, "GMSync開始緯度", &Tbrevant_setting::GMSYNC_START_LADITUDE),
        state(kSectionGMSync, "GMSync開始経度", &Tbrevant_setting::GMSYNC_START_LONGTITUDE),
        state(kSectionGMSync, "GMSync開始ズーム", &Tbrevant_setting::GMSYNC_START_ZOOM),
    };
    return table;
}
