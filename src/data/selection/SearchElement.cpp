/*
 * Turns field, operator and keyword rows into query text and runs the window that collects them.
 * OpenSearchForm picks the target layer and has SetSearchTargetLayer open the host's data set on
 * it, which fills the field boxes. bbtnStartClick later builds the query against that same shared
 * data set, so the target has to be set before a basic search can find its fields. The finished
 * query goes either to the host's data panel or to SearchLayerAttributes for the result list.
 * Settings are loaded at the end of construction and saved in the destructor, both through the
 * host.
 */
#include "data/selection/SearchElement.h"

#include "data/selection/SearchResults.h"
#include "kernel/GisLayerVector.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/brevantLib.h"
#include "shared/WindowPlacement.h"
#include "shared/core/vrlib.h"
#include "shared/env.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>

// Being a QPointer, this turns null by itself when the window is deleted with its parent.
QPointer<TfrmSearchElement> frmSearchElement;

namespace {

// Not owned. CreateSearchForm sets it and nothing here clears it, so OpenSearchForm tests the
// window pointer first.
ISearchElementHost* g_host = nullptr;

// The number forms the query language reads; anything else (words, "1 or 1=1",
// "inf") is no number keyword.
bool isNumberText(const QString& text)
{
    // Accepts "5", "-3", "1.", ".5" and "2e-3"; refuses "", "1e", "0x10" and "1,000". Both anchors
    // are needed, since without them a number inside longer text would pass and the rest would
    // reach the query. Surrounding blanks are refused too, so the caller trims first.
    static const QRegularExpression number(QStringLiteral(R"(^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$)"));
    return number.match(text).hasMatch();
}

// Maps "true" in any letter case or "1" to TRUE, and "false" or "0" to FALSE. Other text, such as
// "yes" or "2", gives nullopt, which the caller turns into no condition.
std::optional<QString> booleanLiteral(const QString& text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1"))
        return QStringLiteral("TRUE");
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || t == QLatin1String("0"))
        return QStringLiteral("FALSE");
    return std::nullopt;
}

void plainBox(const QString& text)
{
    platform::MessageRequest r;
    r.kind = platform::MsgKind::Information;
    r.text = text;
    platform::showMessage(r);
}

// The position of an item is its operator number: callers pass currentIndex() on as the operator
// and never parse the item text.
QComboBox* operatorBox(QWidget* parent, const char* name)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->addItems(SearchOperatorNames());
    box->setCurrentIndex(0);
    return box;
}

} // namespace

QStringList SearchOperatorNames()
{
    // The order must follow TSearchOperator from 0 to 7. Moving an item would silently change
    // which comparison the user gets; rewording one changes only the display.
    return {QStringLiteral("= (等しい)"),     QStringLiteral("> (より大きい)"), QStringLiteral(">= (以上）"),
            QStringLiteral("< （より小さい)"), QStringLiteral("<= (以下)"),      QStringLiteral("(含む)"),
            QStringLiteral("(含まない)"),      QStringLiteral("(xxxで始まる)")};
}

QString QuoteSearchField(const QString& field)
{
    // Works on a copy because replace() edits in place. A field named a"b becomes "a""b", so the
    // inner quote does not end the identifier.
    QString s = field;
    s.replace(u'"', QLatin1String("\"\""));
    return u'"' + s + u'"';
}

QString QuoteSearchText(const QString& text)
{
    // The keyword it's becomes 'it''s'. Wildcards for LIKE have to be added before this call, so
    // that they end up inside the quotes.
    QString s = text;
    s.replace(u'\'', QLatin1String("''"));
    return u'\'' + s + u'\'';
}

QString BuildSearchConditionForType(TGIS_DataSetFieldType type, const QString& field, int op,
                                    const QString& keyword, bool* dateRefused)
{
    // Cleared before any return, so the caller's flag never keeps an older value; only the date
    // branch sets it.
    if (dateRefused)
        *dateRefused = false;
    // Only a truly empty keyword stops here. A single blank goes on and is a valid keyword for a
    // text field, while the number branch trims it and then refuses it.
    if (keyword.isEmpty() && op != SearchNull)
        return {};
    const QString f = QuoteSearchField(field);
    switch (type) {
    case TGIS_DataSetFieldType::WideString:
        // Every text field compares as text, also one that holds digits only.
        switch (op) {
        case SearchEqual:
            return f + QStringLiteral(" = ") + QuoteSearchText(keyword);
        case SearchContains:
            // For field F and keyword ab this gives "F" LIKE '%ab%'; the starts-with case below
            // leaves out the leading percent sign and gives "F" LIKE 'ab%'.
            return f + QStringLiteral(" LIKE ") + QuoteSearchText(u'%' + keyword + u'%');
        case SearchNotContains:
            return f + QStringLiteral(" NOT LIKE ") + QuoteSearchText(u'%' + keyword + u'%');
        case SearchStartsWith:
            return f + QStringLiteral(" LIKE ") + QuoteSearchText(keyword + u'%');
        case SearchNull:
            // This condition holds a bare OR, so whoever joins it to others must put it in
            // parentheses, as BuildBasicSearchQuery does. Otherwise a neighbouring "and" would
            // bind to just one half of it.
            return f + QStringLiteral(" = '' OR ") + f + QStringLiteral(" IS NULL");
        default:
            // The ordering operators 1 to 4 end here for text, as does -1 from a box without a
            // selection.
            return {};
        }
    case TGIS_DataSetFieldType::DateTime:
        if (op == SearchNull)
            return f + QStringLiteral(" IS NULL");
        // The NULL operator has to be handled above this test, or it would be refused like the
        // other operators.
        if (op != SearchEqual) {
            if (dateRefused)
                *dateRefused = true;
            return {};
        }
        // The keyword is const, so the slashes are replaced in a copy: y/m/d is compared as
        // 'y-m-d'. The text is not checked to be a date.
        return f + QStringLiteral(" = ") + QuoteSearchText(QString(keyword).replace(u'/', u'-'));
    case TGIS_DataSetFieldType::Integer:
    case TGIS_DataSetFieldType::Float:
    case TGIS_DataSetFieldType::Boolean: {
        if (op == SearchNull)
            return f + QStringLiteral(" IS NULL");
        // Indexed directly by the operator, so the entries must stay in the order of SearchEqual
        // to SearchLessEqual. The range test that follows keeps -1 and the text operators 5 to 7
        // from reading outside the array.
        static const char* const ops[] = {" = ", " > ", " >= ", " < ", " <= "};
        if (op < SearchEqual || op > SearchLessEqual)
            return {};
        QString value = keyword.trimmed();
        // A Boolean keyword is replaced by its literal, so "1" is written as TRUE, not as the
        // number.
        if (type == TGIS_DataSetFieldType::Boolean) {
            const auto b = booleanLiteral(value);
            if (!b)
                return {};
            value = *b;
        } else if (!isNumberText(value)) {
            return {};
        }
        // The value is written without quotes, which is acceptable only because it has passed one
        // of the two checks above. Field N with operator 2 and keyword " 10 " gives "N" >= 10.
        return f + QLatin1String(ops[op]) + value;
    }
    }
    // Reached only for a field type that has no case above; each case returns by itself.
    return {};
}

QString BuildSearchCondition(const TGIS_DataSet& dataSet, const QString& field, int op, const QString& keyword)
{
    // The lookup supplies both the type that decides the syntax and the name as the data set
    // spells it, which goes into the condition instead of the caller's text.
    const int index = dataSet.FindField(field);
    if (index < 0 || (keyword.isEmpty() && op != SearchNull))
        return {};
    bool dateRefused = false;
    const QString condition =
        BuildSearchConditionForType(dataSet.Field(index).FieldType, dataSet.Field(index).Name, op, keyword, &dateRefused);
    // Shown once per refused row, so two date rows with a wrong operator bring up two messages
    // while the query is being built.
    if (dateRefused)
        plainBox(kSearchDateOperatorMessage);
    return condition;
}

std::optional<QString> BuildBasicSearchQuery(const TGIS_DataSet& dataSet, const QList<TSearchRow>& rows, bool useOr)
{
    QStringList parts;
    for (const TSearchRow& row : rows) {
        const QString c = BuildSearchCondition(dataSet, row.field, row.op, row.keyword);
        // Rows without a condition drop out, so unused rows may stay blank. Two usable rows joined
        // by "and" give ("A" = 1) and ("B" LIKE 'x%').
        if (!c.isEmpty())
            parts.append(u'(' + c + u')');
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(useOr ? QStringLiteral(" or ") : QStringLiteral(" and "));
}

QStringList SearchableFieldNames(const TGIS_DataSet& dataSet)
{
    QStringList names;
    for (int i = 0; i < dataSet.FieldCount(); ++i) {
        const QString& name = dataSet.Field(i).Name;
        // The match is case-sensitive and may be anywhere in the name, not just at its start.
        if (!name.contains(QLatin1String("db.")))
            names.append(name);
    }
    return names;
}

// ---------------------------------------------------------------------------------

TfrmSearchElement::TfrmSearchElement(ISearchElementHost& host, QWidget* parent) : QDialog(parent), m_host(host)
{
    // Builds all widgets by hand, with each object name equal to its member name. Signals are
    // connected only after the initial values are set, so none of those assignments runs a
    // handler.
    setObjectName(QStringLiteral("frmSearchElement"));
    setWindowTitle(QStringLiteral("要素検索"));
    setModal(false);

    LabelTargetLayerNameCaption = new QLabel(QStringLiteral("対象のレイヤー"), this);
    LabelTargetLayerNameCaption->setObjectName(QStringLiteral("LabelTargetLayerNameCaption"));
    LabelTargetLayername = new QLabel(QStringLiteral("－対象レイヤーを選択してください－"), this);
    LabelTargetLayername->setObjectName(QStringLiteral("LabelTargetLayername"));

    radiogrpJoken = new TRadioGroup(QStringLiteral("条件設定"),
                                    {QStringLiteral("基本検索（項目指定）"), QStringLiteral("応用検索（クエリ式）")}, this);
    radiogrpJoken->setObjectName(QStringLiteral("radiogrpJoken"));
    // Index 0 is the basic search and 1 the typed query; UpdateSearchModeControls, ShowSearchForm
    // and bbtnStartClick all test for 1.
    radiogrpJoken->setItemIndex(0);

    grpJokenBasic = new QGroupBox(QStringLiteral("基本検索"), this);
    grpJokenBasic->setObjectName(QStringLiteral("grpJokenBasic"));
    auto fieldBox = [&](const char* name) {
        auto* box = new QComboBox(grpJokenBasic);
        box->setObjectName(QLatin1String(name));
        box->setMinimumWidth(120);
        return box;
    };
    auto keywordEdit = [&](const char* name) {
        auto* e = new QLineEdit(grpJokenBasic);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    cmbField = fieldBox("cmbField");
    cmbField2 = fieldBox("cmbField2");
    cmbField3 = fieldBox("cmbField3");
    cmbJoken = operatorBox(grpJokenBasic, "cmbJoken");
    cmbJoken2 = operatorBox(grpJokenBasic, "cmbJoken2");
    cmbJoken3 = operatorBox(grpJokenBasic, "cmbJoken3");
    editTargetKeyword1 = keywordEdit("editTargetKeyword1");
    editTargetKeyword1B = keywordEdit("editTargetKeyword1B");
    editTargetKeyword1C = keywordEdit("editTargetKeyword1C");
    // The two buttons share a parent, so Qt makes them exclusive. With "and" checked at the start,
    // one joiner is in force from the beginning.
    radiobtnAnd = new QRadioButton(QStringLiteral("and"), grpJokenBasic);
    radiobtnAnd->setObjectName(QStringLiteral("radiobtnAnd"));
    radiobtnAnd->setChecked(true);
    radiobtnOr = new QRadioButton(QStringLiteral("or"), grpJokenBasic);
    radiobtnOr->setObjectName(QStringLiteral("radiobtnOr"));
    {
        auto* g = new QGridLayout(grpJokenBasic);
        // Entry r of the three arrays forms one search row. bbtnStartClick pairs the same widgets,
        // so a change here has to be made there as well.
        QComboBox* fields[] = {cmbField, cmbField2, cmbField3};
        QComboBox* ops[] = {cmbJoken, cmbJoken2, cmbJoken3};
        QLineEdit* keys[] = {editTargetKeyword1, editTargetKeyword1B, editTargetKeyword1C};
        for (int r = 0; r < 3; ++r) {
            g->addWidget(fields[r], r, 0);
            g->addWidget(ops[r], r, 1);
            g->addWidget(keys[r], r, 2);
        }
        auto* joiners = new QHBoxLayout;
        joiners->addWidget(radiobtnAnd);
        joiners->addWidget(radiobtnOr);
        joiners->addStretch(1);
        g->addLayout(joiners, 3, 0, 1, 3);
    }

    grpJokenAdvance = new QGroupBox(QStringLiteral("応用検索 ([例] フィールド名='123' )"), this);
    grpJokenAdvance->setObjectName(QStringLiteral("grpJokenAdvance"));
    editTargetKeyword2 = new QLineEdit(grpJokenAdvance);
    editTargetKeyword2->setObjectName(QStringLiteral("editTargetKeyword2"));
    {
        auto* l = new QVBoxLayout(grpJokenAdvance);
        l->addWidget(new QLabel(QStringLiteral("クエリ式 ※文字列はシングルクォーテーション ' で囲んで指定してください"),
                                grpJokenAdvance));
        l->addWidget(editTargetKeyword2);
    }

    cmbJunpScale = new QComboBox(this);
    cmbJunpScale->setObjectName(QStringLiteral("cmbJunpScale"));
    // Being editable lets the user type another scale, and lets OpenSearchForm show the data
    // panel's scale even when it is not in the list; setCurrentText on a fixed list ignores
    // unknown text.
    cmbJunpScale->setEditable(true);
    cmbJunpScale->addItems({"1:10", "1:25", "1:50", "1:100", "1:250", "1:500", "1:1000", "1:2500", "1:5000",
                            "1:10000", "1:25000", "1:50000"});
    cmbJunpScale->setCurrentText(QStringLiteral("1:500"));
    radiogrpResultOutput =
        new TRadioGroup(QStringLiteral("結果出力先"), {QStringLiteral("左グリッド"), QStringLiteral("下グリッド")}, this);
    radiogrpResultOutput->setObjectName(QStringLiteral("radiogrpResultOutput"));
    // Index 0 is the left grid and 1 the lower grid; bbtnStartClick branches on 1.
    radiogrpResultOutput->setItemIndex(0);
    ckCloseSearchForm = new QCheckBox(QStringLiteral("実行後に閉じる"), this);
    ckCloseSearchForm->setObjectName(QStringLiteral("ckCloseSearchForm"));
    bbtnStart = new QPushButton(QStringLiteral("実行"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    clearHilite = new QPushButton(QStringLiteral("ハイライトクリア"), this);
    clearHilite->setObjectName(QStringLiteral("clearHilite"));

    auto* top = new QVBoxLayout(this);
    auto* target = new QHBoxLayout;
    target->addWidget(LabelTargetLayerNameCaption);
    target->addWidget(LabelTargetLayername, 1);
    top->addLayout(target);
    top->addWidget(radiogrpJoken);
    top->addWidget(grpJokenBasic);
    top->addWidget(grpJokenAdvance);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("表示縮尺"), this));
    bottom->addWidget(cmbJunpScale);
    bottom->addWidget(radiogrpResultOutput);
    top->addLayout(bottom);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ckCloseSearchForm);
    buttons->addStretch(1);
    buttons->addWidget(clearHilite);
    buttons->addWidget(bbtnStart);
    top->addLayout(buttons);

    connect(radiogrpJoken, &TRadioGroup::itemIndexChanged, this, [this] { UpdateSearchModeControls(); });
    connect(bbtnStart, &QPushButton::clicked, this, &TfrmSearchElement::bbtnStartClick);
    connect(clearHilite, &QPushButton::clicked, this, &TfrmSearchElement::clearHiliteClick);
    UpdateSearchModeControls();
    // Comes last because the loader receives the whole window, so every widget must already exist.
    FormCreate();
}

TfrmSearchElement::~TfrmSearchElement()
{
    // The child widgets are still alive here, since the QWidget base destructor deletes them after
    // this body. The host must be alive as well, because it supplies the file name.
    FormDestroy();
}

void TfrmSearchElement::FormCreate()
{
    const QString file = m_host.SettingsFile();
    if (!file.isEmpty())
        LoadSearchElementSettings(file, *this);
}

void TfrmSearchElement::FormDestroy()
{
    // Written at every end of the run, also the first one (which makes the file).
    const QString file = m_host.SettingsFile();
    if (!file.isEmpty())
        SaveSearchElementSettings(file, *this);
}

void TfrmSearchElement::UpdateSearchModeControls()
{
    // Anything but 1 counts as basic, including -1 for no selection, so one of the two groups is
    // always chosen for display.
    const bool basic = radiogrpJoken->itemIndex() != 1;
    grpJokenBasic->setVisible(basic);
    LabelTargetLayerNameCaption->setVisible(basic);
    LabelTargetLayername->setVisible(basic);
    grpJokenAdvance->setVisible(!basic);
}

void TfrmSearchElement::ShowSearchForm()
{
    // Brings the visible groups in line with the selected mode before the window appears, so the
    // focus set at the end goes to a field of the group on display.
    UpdateSearchModeControls();
    show();
    // show() alone does nothing for a window that is already visible, possibly behind another one.
    raise();
    (radiogrpJoken->itemIndex() == 1 ? editTargetKeyword2 : editTargetKeyword1)->setFocus();
}

void TfrmSearchElement::SetSearchTargetLayer(TGIS_ViewerWnd& viewer, const QString& layerName)
{
    int index;
    // With exactly one user vector layer that layer becomes the target whatever name was passed;
    // otherwise the name decides. A negative index means that nothing was found in either case.
    if (CountUserVectorLayers(viewer) == 1) {
        index = FirstUserVectorLayer(viewer);
        if (index < 0) {
            plainBox(kSearchNoVectorLayerMessage);
            return;
        }
    } else {
        index = IndexOfLayer(layerName, viewer);
    }
    QComboBox* boxes[] = {cmbField, cmbField2, cmbField3};
    // The choices must be read before the boxes are cleared further down, as clearing loses them.
    QString kept[3];
    for (int i = 0; i < 3; ++i)
        kept[i] = boxes[i]->currentText();
    if (index < 0) {
        hide();
        plainBox(kSearchNoLayerSelectedMessage);
        return;
    }
    // The cast gives null for a layer that is not a vector layer. The data set is then closed, and
    // the function ends with empty field boxes.
    auto* layer = dynamic_cast<TGIS_LayerVector*>(viewer.Layer(index));
    // Opened anew every time: a data set left open on a layer that has since
    // been closed must never be read.
    TGIS_DataSet& ds = m_host.SearchDataSet();
    if (layer)
        ds.Open(layer);
    else
        ds.Close();
    for (QComboBox* b : boxes)
        b->clear();
    LabelTargetLayername->setText(layerName);
    update();
    if (!ds.Active())
        return;
    const QStringList names = SearchableFieldNames(ds);
    for (int i = 0; i < 3; ++i) {
        boxes[i]->addItems(names);
        // A name the new layer lacks gives index -1, which leaves the box blank. With fields A and
        // B, a kept B selects index 1 and a kept C selects nothing.
        boxes[i]->setCurrentIndex(int(names.indexOf(kept[i])));
    }
}

void TfrmSearchElement::bbtnStartClick()
{
    // The layer is read from the legend at the time of the click, while the conditions are built
    // from the data set opened by SetSearchTargetLayer.
    const QString layerName = m_host.CurrentLegendLayerName();
    TGIS_ViewerWnd* viewer = m_host.Viewer();
    if (layerName.isEmpty() || !viewer) {
        platform::showWarning(kSearchSelectFirstMessage);
    } else {
        QString query;
        if (radiogrpJoken->itemIndex() == 1) {
            query = editTargetKeyword2->text();
        } else {
            const QList<TSearchRow> rows{
                {cmbField->currentText(), cmbJoken->currentIndex(), editTargetKeyword1->text()},
                {cmbField2->currentText(), cmbJoken2->currentIndex(), editTargetKeyword1B->text()},
                {cmbField3->currentText(), cmbJoken3->currentIndex(), editTargetKeyword1C->text()},
            };
            // nullopt means that no row gave a condition. The return below leaves the window open,
            // even with the close box ticked, so the input can be corrected.
            const auto built = BuildBasicSearchQuery(m_host.SearchDataSet(), rows, radiobtnOr->isChecked());
            if (!built) {
                platform::showWarning(kSearchWrongConditionMessage);
                return;
            }
            query = *built;
        }
        // The data panel runs the query and reports the outcome itself, so this branch neither
        // counts hits nor touches the status panel.
        if (radiogrpResultOutput->itemIndex() == 1) {
            m_host.ShowInDataPanel(layerName, query, cmbJunpScale->currentText());
        } else {
            QString error;
            // An error text takes precedence over the count. The host is asked to show the first
            // hit only when there is no error and at least one hit.
            const int n = SearchLayerAttributes(*viewer, layerName, cmbField->currentText(), query, &error);
            if (!error.isEmpty())
                platform::showWarning(error);
            else if (n > 0)
                m_host.ShowFirstListHit(cmbJunpScale->currentText());
            else
                platform::showWarning(QStringLiteral("（条件：%1）は見つかりませんでした").arg(query));
            m_host.SetStatusPanelText(2, QStringLiteral("%1 件見つかりました").arg(n));
        }
    }
    // Also reached after a warning or a search without hits, so a ticked box hides the window then
    // too. hide() keeps the widgets and their contents for the next use.
    if (ckCloseSearchForm->isChecked())
        hide();
}

void TfrmSearchElement::clearHiliteClick()
{
    TGIS_ViewerWnd* viewer = m_host.Viewer();
    if (!viewer)
        return;
    // Runs before the highlight shapes are reverted, so that no edit is still open at that point.
    m_host.ResetSelectionState();
    TGIS_LayerVector* hilite = nullptr;
    // The layer comes back through the reference argument, hence the null test before it is used.
    EnsureHatchedHiliteLayer(hilite, *viewer, brevant_setting.SYSTEM_GENERAL_RESULTSERARCH);
    if (hilite)
        hilite->RevertShapes();
    viewer->InvalidateWholeMap();
}

TfrmSearchElement* CreateSearchForm(ISearchElementHost& host, QWidget* parent)
{
    // The host is kept by address here and by reference in the window, so it must outlive the
    // window, whose destructor still calls it.
    g_host = &host;
    frmSearchElement = new TfrmSearchElement(host, parent);
    return frmSearchElement.data();
}

void OpenSearchForm()
{
    TfrmSearchElement* form = frmSearchElement.data();
    // Returns silently if the window or the viewer does not exist yet; the references taken below
    // depend on this test.
    if (!form || !g_host || !g_host->Viewer())
        return;
    ISearchElementHost& host = *g_host;
    TGIS_ViewerWnd& viewer = *host.Viewer();
    host.ShowLeftSidePanel();
    QString layerName = host.CurrentLegendLayerName();
    form->cmbJunpScale->setCurrentText(host.DataPanelJumpScale());
    QString priorityField;
    // -1 stands for no preset operator and leaves the box as it is. The options are consulted only
    // when the legend has no selected layer, so a legend selection wins over them.
    int priorityOp = -1;
    if (layerName.isEmpty()) {
        layerName = host.PriorityLayerName();
        if (layerName.isEmpty()) {
            platform::showWarning(kSearchSelectLayerMessage);
            return;
        }
        priorityField = host.PriorityFieldName();
        priorityOp = host.PriorityOperator();
    }
    TGIS_LayerVector* layer = nullptr;
    if (FindVectorLayer(layer, viewer, layerName) < 0) {
        platform::showWarning(kSearchPriorityLayerMissingMessage);
        return;
    }
    // bbtnStartClick takes its layer from the legend, so selecting it here makes a priority layer
    // the one that is really searched.
    host.SelectLegendLayer(layerName);
    auto place = [&] {
        form->SetSearchTargetLayer(viewer, layerName);
        form->ShowSearchForm();
        if (QWidget* main = host.MainWidget())
            PlaceWindowBeside(*form, *main, QStringLiteral("右下"));
    };
    // The first pass lists the fields; the priority field and operator go into
    // the boxes then, and the second pass clears a field the layer does not have.
    form->SetSearchTargetLayer(viewer, layerName);
    if (!priorityField.isEmpty()) {
        // The box is not editable, so setCurrentText takes only listed names; a missing field is
        // therefore added for the moment. If the layer has just A and B and the priority field is
        // X, X is added and selected, then the second pass rebuilds the list and leaves the box
        // blank.
        if (form->cmbField->findText(priorityField) < 0)
            form->cmbField->addItem(priorityField);
        form->cmbField->setCurrentText(priorityField);
    }
    // The box holds operators 0 to 7, so SearchNull (8) fails this test and the earlier choice
    // stays.
    if (priorityOp >= 0 && priorityOp < form->cmbJoken->count())
        form->cmbJoken->setCurrentIndex(priorityOp);
    // Must follow the presets above, because its SetSearchTargetLayer call reads the box texts and
    // keeps those that the layer has.
    place();
}
