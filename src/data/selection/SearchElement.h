#pragma once
// The element search window TfrmSearchElement ("要素検索", frmSearchElement):
// finds the shapes of one vector layer whose attributes meet up to three
// conditions (field, operator, keyword, joined by and/or) or a typed query, and
// sends the hits to the main window's result list or its data panel.
//
// Conditions are texts of our query language (GisQuery.h), never SQL sent to a
// database: field names are quoted identifiers, text keywords are quoted
// literals with their quotes doubled, number keywords must read as numbers, so
// a keyword can never add a condition of its own. A typed query (advanced
// mode) is used as typed, as a filter only.
//
// The window lives for the whole run (created with the main window, only shown
// and hidden) and reaches the main window through ISearchElementHost. UI thread
// only.

#include "kernel/GisDataSet.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TGIS_ViewerWnd;
class TRadioGroup;

// Operator indexes of the condition boxes; 8 "(NULL)" only the data panel offers.
enum TSearchOperator : int {
    SearchEqual = 0,
    SearchGreater = 1,
    SearchGreaterEqual = 2,
    SearchLess = 3,
    SearchLessEqual = 4,
    SearchContains = 5,
    SearchNotContains = 6,
    SearchStartsWith = 7,
    SearchNull = 8,
};
// The items of the search window's operator boxes (0 to 7).
QStringList SearchOperatorNames();

// A field name as a quoted identifier and a text as a quoted literal of our query language.
QString QuoteSearchField(const QString& field);
QString QuoteSearchText(const QString& text);

// The condition for one row by the field's type in the data set; empty when none
// can be built: an empty keyword (except operator 8), an operator the type does
// not take, a number field whose keyword is not a number. Text fields: =, LIKE
// '%k%', NOT LIKE '%k%', LIKE 'k%', and for 8 "= '' OR IS NULL"; date fields:
// = only, "/" read as "-" (any other operator shows "日付型の場合、等しい以外の検索は未対応");
// numbers and Booleans: = > >= < <=; operator 8 gives IS NULL for every non-text type.
QString BuildSearchCondition(const TGIS_DataSet& dataSet, const QString& field, int op, const QString& keyword);
// The same by type, without any message (dateRefused tells a refused date operator).
QString BuildSearchConditionForType(TGIS_DataSetFieldType type, const QString& field, int op,
                                    const QString& keyword, bool* dateRefused = nullptr);

struct TSearchRow {
    QString field;
    int op = 0;
    QString keyword;
};
// Each non-empty condition in parentheses, joined by " or " / " and "; nullopt
// when no row gives a condition.
std::optional<QString> BuildBasicSearchQuery(const TGIS_DataSet& dataSet, const QList<TSearchRow>& rows, bool useOr);

// The data set's field names that may be searched (names containing "db." left out), in its order.
QStringList SearchableFieldNames(const TGIS_DataSet& dataSet);

// What the search window needs of the main window.
class ISearchElementHost {
public:
    virtual ~ISearchElementHost() = default;
    virtual TGIS_ViewerWnd* Viewer() = 0;
    virtual QWidget* MainWidget() = 0;
    // The layer selected in the legend of the active tab; empty when none.
    virtual QString CurrentLegendLayerName() = 0;
    virtual void SelectLegendLayer(const QString& name) = 0;
    virtual void ShowLeftSidePanel() = 0;
    // The data panel's jump scale (cmbJunpCurrentLayerScale).
    virtual QString DataPanelJumpScale() = 0;
    // The main window's data set GIS_DataSet1, which the field boxes list.
    virtual TGIS_DataSet& SearchDataSet() = 0;
    // Output "下グリッド": show the data panel on the layer's records meeting the
    // query, then jump to the first one at the scale (or warn that none was found).
    virtual void ShowInDataPanel(const QString& layerName, const QString& query, const QString& scale) = 0;
    // Output "左グリッド", after the hits are listed: the first row's shape is
    // jumped to at the scale and selected, then the double-click action runs.
    virtual void ShowFirstListHit(const QString& scale) = 0;
    virtual void SetStatusPanelText(int panel, const QString& text) = 0;
    // Ends any editing and clears the current shape.
    virtual void ResetSelectionState() = 0;
    // The settings file (GetIniFileName); empty: settings are neither read nor written.
    virtual QString SettingsFile() = 0;
    // The options' priority layer, field and operator for the search (empty / -1 when unset).
    virtual QString PriorityLayerName() = 0;
    virtual QString PriorityFieldName() = 0;
    virtual int PriorityOperator() = 0;
};

class TfrmSearchElement : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSearchElement(ISearchElementHost& host, QWidget* parent = nullptr);
    ~TfrmSearchElement() override;

    // Makes the layer the search target and refills the field boxes (keeping each
    // box's choice when the new target has that field).
    void SetSearchTargetLayer(TGIS_ViewerWnd& viewer, const QString& layerName);
    void ShowSearchForm();
    void UpdateSearchModeControls();
    void bbtnStartClick();
    void clearHiliteClick();
    void FormCreate();
    void FormDestroy();

    QLabel* LabelTargetLayerNameCaption = nullptr;
    QLabel* LabelTargetLayername = nullptr;
    TRadioGroup* radiogrpJoken = nullptr;
    QGroupBox* grpJokenBasic = nullptr;
    QComboBox* cmbField = nullptr;
    QComboBox* cmbField2 = nullptr;
    QComboBox* cmbField3 = nullptr;
    QComboBox* cmbJoken = nullptr;
    QComboBox* cmbJoken2 = nullptr;
    QComboBox* cmbJoken3 = nullptr;
    QLineEdit* editTargetKeyword1 = nullptr;
    QLineEdit* editTargetKeyword1B = nullptr;
    QLineEdit* editTargetKeyword1C = nullptr;
    QRadioButton* radiobtnAnd = nullptr;
    QRadioButton* radiobtnOr = nullptr;
    QGroupBox* grpJokenAdvance = nullptr;
    QLineEdit* editTargetKeyword2 = nullptr;
    QComboBox* cmbJunpScale = nullptr;
    TRadioGroup* radiogrpResultOutput = nullptr;
    QCheckBox* ckCloseSearchForm = nullptr;
    QPushButton* bbtnStart = nullptr;
    QPushButton* clearHilite = nullptr;

private:
    ISearchElementHost& m_host;
};

// The window of the run; null before the main window creates it.
extern QPointer<TfrmSearchElement> frmSearchElement;
// Made by the main window with its host; the window is its child.
TfrmSearchElement* CreateSearchForm(ISearchElementHost& host, QWidget* parent);
// "検索": prepares the window for the legend's layer (or the options' priority
// layer) and shows it at the lower right of the main window.
void OpenSearchForm();

// Messages of the search window.
inline const QString kSearchSelectLayerMessage = QStringLiteral("検索対象のレイヤーを選択してください");
inline const QString kSearchPriorityLayerMissingMessage =
    QStringLiteral("検索優先レイヤーが設定されていますが、そのレイヤーが読み込まれていません");
inline const QString kSearchNoVectorLayerMessage = QStringLiteral("有効なベクトルレイヤーがみつかりません");
inline const QString kSearchNoLayerSelectedMessage = QStringLiteral("レイヤーが選択されていません");
inline const QString kSearchDateOperatorMessage = QStringLiteral("日付型の場合、等しい以外の検索は未対応");
inline const QString kSearchSelectFirstMessage = QStringLiteral("先に対象のレイヤーを選択してから実行してください");
inline const QString kSearchWrongConditionMessage =
    QStringLiteral("条件指定に誤りがあります。\r数値型に「含む」の検索指定や文字列型に「以上」検索等");
inline const QString kSearchNotFoundInDataPanelMessage = QStringLiteral("指定の条件では見つかりませんでした");
