// Unit check_twistFrm.
#include "tools/checks/TwistCheckFrm.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisBusyFeedback.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/inifile/IniFile.h"
#include "platform/dialogs/MessageService.h"
#include "platform/widgets/TColorBox.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/MainWindowLink.h"
#include "shared/SettingsFrm.h"
#include "shared/envbindings.h"
#include "shared/brevantLib.h"
#include "shared/core/vrlib.h"
#include "shared/env.h"
#include "tools/ToolForms.h"
#include "tools/ToolWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

// Runs the twist check from a dialog or, for a macro, without one. g_form is the dialog both ways
// start from: the constructor fills it when empty, and as a QPointer it turns null when the dialog
// is destroyed, so the routines at the end test it first. With a dialog, its controls become a
// TCheckTwistParams in Params and RunCheckTwist does the run; without one, storedParams builds the
// same structure from the settings file. The two builders must stay in step, or a macro would
// check differently from the dialog.
QPointer<TfrmCheckTwist> g_form;

// The viewer's busy display, with the dialog's bar moving beside it.
class TwistDialogFeedback : public GisBusyFeedback {
public:
    TwistDialogFeedback(TGIS_ViewerWnd& viewer, QProgressBar& bar) : GisBusyFeedback(viewer), m_bar(bar) {}
    // The maximum is set before the value because the value is clamped to it, and QProgressBar
    // ignores a value outside its range. The qint64 counts are cut to int: with a total of
    // 3,000,000,000 the maximum is 2,147,483,647, so the bar is already full at 2,500,000,000
    // done.
    void Progress(qint64 done, qint64 total) override
    {
        m_bar.setMaximum(int(std::min<qint64>(total, std::numeric_limits<int>::max())));
        m_bar.setValue(int(std::min<qint64>(done, m_bar.maximum())));
        GisBusyFeedback::Progress(done, total);
    }

private:
    // Held by reference, so the bar must outlive the feedback; RunCheckTwist keeps the feedback on
    // its stack and passes the dialog's own bar.
    QProgressBar& m_bar;
};

// Sends the issues of a macro run to the log, where an interactive run shows them through
// ShowRunIssues.
void logIssues(const TCheckTwistResult& result)
{
    for (const QString& text : result.Texts())
        qWarning("check twist: %s", qPrintable(text));
}

int displayDecimals()
{
    // Taken from the settings window's field as it stands now, not from the file. Without that
    // window or field the text "4" goes through the same parser, which also answers 4 for anything
    // but a whole number 0..15: "6" gives 6, "16" gives 4.
    return DisplayDecimalsOf(frmSettings && frmSettings->editDisplayDecimalColumns
                                 ? frmSettings->editDisplayDecimalColumns->text()
                                 : QStringLiteral("4"));
}

// The colour of a stored colour box index, as a new colour box shows it.
QColor storedColor(const QString& value)
{
    // Text that is not a number becomes 0 and so takes the custom colour below.
    const int index = value.toInt();
    if (index == 0)
        return TColorBox().customColor();
    const QList<QColor>& colors = TColorBox::listColors();
    // Index 0 is the custom entry, so the listed colours start at 1: a stored 3 is colors[2]. An
    // index past either end gives an invalid QColor instead of reading outside the list.
    return index >= 1 && index <= colors.size() ? colors[index - 1] : QColor();
}

// The parameters a new dialog would run with: the stored options and every
// layer of its tree ticked.
TCheckTwistParams storedParams(const TGIS_ViewerWnd& viewer)
{
    // Options.Query stays unset here; RunCheckTwistToFile puts the macro's query in afterwards.
    TCheckTwistParams p;
    const platform::IniFile ini(GetIniFileName());
    QHash<QString, QString> v;
    // Values are collected under the control name, so a binding without a control has no key to be
    // found by and is passed over.
    for (const SettingBinding& b : FindWindowSettingsSpec(QStringLiteral("CheckTwist")).keys)
        if (!b.control.isEmpty())
            v.insert(b.control, ReadBindingValue(ini, b));
    // A test is on only when its value is exactly "1". A name missing from the bindings yields an
    // empty string and leaves the test off, so these names must match the binding spec letter for
    // letter.
    auto on = [&v](const char* control) { return v.value(QLatin1String(control)) == QLatin1String("1"); };
    p.Mode = v.value(QStringLiteral("radiogrpShoriType")).toInt() >= 1 ? 1 : 0;
    TCheckOptions& o = p.Options;
    o.Unclosed = on("ckUnClose");
    o.DuplicateVertices = on("ckDoublePoints");
    o.Switchback = on("ckSwitchback");
    o.OwnCrossing = on("ckCrossOwn");
    o.CrossOther = on("ckCrossOther");
    o.MatchArea = on("ckMatchArea");
    o.Kickback = on("ckPointKickBack");
    p.SmallAreaOn = on("ckSmallArea");
    p.SmallArea = v.value(QStringLiteral("editSmallArea"));
    p.ShortSegmentOn = on("ckSmallDinsancePoints");
    p.ShortSegment = v.value(QStringLiteral("editSmallDistance"));
    p.FewVerticesOn = on("ckSmallNumVerts");
    p.FewVertices = v.value(QStringLiteral("editSmallNumVerts"));
    p.OutLayerName = v.value(QStringLiteral("editOutLayerName"));
    p.FillColor = storedColor(v.value(QStringLiteral("colorboxIn")));
    p.OutlineColor = storedColor(v.value(QStringLiteral("colorboxOut")));
    const int pattern = v.value(QStringLiteral("cmbPattern")).toInt();
    // Anything outside 0..7 becomes -1, the value currentIndex gives in Params when the combo has
    // no selection. Text that is not a number reads as 0 and so counts as pattern 0.
    p.Pattern = pattern >= 0 && pattern <= 7 ? pattern : -1;
    p.LineWidth = v.value(QStringLiteral("editLineWidth"));
    p.Transparency = v.value(QStringLiteral("editTransparency"));
    p.DisplayDecimals = displayDecimals();
    // The user vector layers in viewer order, as FillLayerTree lists them.
    for (int i = 0; i < viewer.LayerCount(); ++i) {
        const auto* layer = dynamic_cast<const TGIS_LayerVector*>(viewer.Layer(i));
        // Skipped layers get no number, so the numbers run on without gaps over the accepted
        // layers.
        if (CheckUserVectorLayer(viewer, i) != 0 || !layer)
            continue;
        p.Layers << layer->Name();
        // The name was appended just before, so the list size is the 1-based number: three
        // accepted layers give 1, 2, 3 and a NodeCount of 3. This is what Params gives for a flat
        // tree with every node ticked.
        p.NodeNumbers << int(p.Layers.size());
    }
    p.NodeCount = int(p.Layers.size());
    return p;
}

// The section as the dialog writes it when it goes, with the macro's query: the
// stored values (their defaults where nothing is stored yet) and the query.
void storeQuery(const QString& query)
{
    const QString path = GetIniFileName();
    platform::IniFile ini(path);
    // After a failed load the values read back would not be the user's, and saving them could
    // replace settings that were never read; the query is dropped instead.
    if (!ini.loadError().isEmpty()) {
        qWarning("check twist: the settings %s could not be read", qPrintable(path));
        return;
    }
    // Each binding is read and written through the same ini object, and only the one for editQuery
    // takes a new value. Nothing reaches the disk until save.
    for (const SettingBinding& b : FindWindowSettingsSpec(QStringLiteral("CheckTwist")).keys)
        WriteBindingValue(ini, b, b.control == QLatin1String("editQuery") ? query : ReadBindingValue(ini, b));
    if (!EnsureIniFolder(path) || !ini.save())
        qWarning("check twist: the settings %s could not be written", qPrintable(path));
}

} // namespace

// ---------------------------------------------------------------- the dialog

TfrmCheckTwist::TfrmCheckTwist(QWidget* owner) : QDialog(owner, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmCheckTwist"));
    setWindowTitle(QStringLiteral("ねじれと交差検査"));
    // The object names are the strings storedParams looks up as binding controls, odd spellings
    // such as ckSmallDinsancePoints included; a name changed in one place must change in the
    // other.
    auto check = [this](const char* name, const QString& caption) {
        auto* c = new QCheckBox(caption, this);
        c->setObjectName(QLatin1String(name));
        c->setChecked(true);
        return c;
    };
    auto edit = [this](const char* name, const QString& text) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    auto* treeBox = new QGroupBox(QStringLiteral("検査に使うレイヤーを選択"), this);
    tvLayer = new QTreeWidget(treeBox);
    tvLayer->setObjectName(QStringLiteral("tvLayer"));
    tvLayer->setHeaderHidden(true);
    tvLayer->setEditTriggers(QAbstractItemView::NoEditTriggers);
    bbtnCheckOnAll = new QPushButton(QStringLiteral("全てチェックオン"), treeBox);
    bbtnCheckOnAll->setObjectName(QStringLiteral("bbtnCheckOnAll"));
    bbtnCheckOffAll = new QPushButton(QStringLiteral("全てチェックオフ"), treeBox);
    bbtnCheckOffAll->setObjectName(QStringLiteral("bbtnCheckOffAll"));
    auto* treeLayout = new QVBoxLayout(treeBox);
    treeLayout->addWidget(tvLayer);
    auto* tickRow = new QHBoxLayout;
    tickRow->addWidget(bbtnCheckOnAll);
    tickRow->addWidget(bbtnCheckOffAll);
    treeLayout->addLayout(tickRow);

    ckUnClose = check("ckUnClose", QStringLiteral("閉じていない"));
    ckDoublePoints = check("ckDoublePoints", QStringLiteral("頂点重複"));
    ckSmallDinsancePoints = check("ckSmallDinsancePoints", QStringLiteral("頂点間距離"));
    editSmallDistance = edit("editSmallDistance", QStringLiteral("0.5"));
    ckSwitchback = check("ckSwitchback", QStringLiteral("形状のスイッチバック"));
    ckSmallArea = check("ckSmallArea", QStringLiteral("微小面積"));
    editSmallArea = edit("editSmallArea", QStringLiteral("1.0"));
    ckSmallNumVerts = check("ckSmallNumVerts", QStringLiteral("微小構成頂点"));
    editSmallNumVerts = edit("editSmallNumVerts", QStringLiteral("3"));
    ckCrossOwn = check("ckCrossOwn", QStringLiteral("自ポリゴンの交差"));
    ckCrossOther = check("ckCrossOther", QStringLiteral("他ポリゴンとの交差"));
    ckMatchArea = check("ckMatchArea", QStringLiteral("完全一致の交差"));
    ckPointKickBack = check("ckPointKickBack", QStringLiteral("自ポリゴン点のキックバック"));
    editQuery = edit("editQuery", QString());
    ckSmallAngle = check("ckSmallAngle", QStringLiteral("微小角度"));
    editSmallAngle = edit("editSmallAngle", QStringLiteral("10"));
    ckSingleLineDouble = check("ckSingleLineDouble", QStringLiteral("自ポリゴンの単線重複"));
    // Shown as the original shows them; no test uses them.
    ckSmallAngle->setEnabled(false);
    editSmallAngle->setEnabled(false);
    ckSingleLineDouble->setEnabled(false);

    auto* tests = new QGridLayout;
    int row = 0;
    // Without a value field the unit is ignored and only the box is placed. The row counter is
    // captured by reference and moves on with each call, so after the twelve tests in rows 0 to 11
    // the query lands in row 12.
    auto withValue = [&](QCheckBox* box, QLineEdit* value, const QString& unit) {
        tests->addWidget(box, row, 0);
        if (value) {
            tests->addWidget(value, row, 1);
            tests->addWidget(new QLabel(unit, this), row, 2);
        }
        ++row;
    };
    withValue(ckUnClose, nullptr, {});
    withValue(ckDoublePoints, nullptr, {});
    withValue(ckSmallDinsancePoints, editSmallDistance, QStringLiteral("m"));
    withValue(ckSwitchback, nullptr, {});
    withValue(ckSmallArea, editSmallArea, QStringLiteral("m2"));
    withValue(ckSmallNumVerts, editSmallNumVerts, QStringLiteral("点"));
    withValue(ckCrossOwn, nullptr, {});
    withValue(ckCrossOther, nullptr, {});
    withValue(ckMatchArea, nullptr, {});
    withValue(ckPointKickBack, nullptr, {});
    withValue(ckSmallAngle, editSmallAngle, QStringLiteral("度"));
    withValue(ckSingleLineDouble, nullptr, {});
    tests->addWidget(new QLabel(QStringLiteral("クエリ"), this), row, 0);
    tests->addWidget(editQuery, row, 1, 1, 2);

    editOutLayerName = edit("editOutLayerName", QStringLiteral("_twistPolygon"));
    colorboxIn = new TColorBox(this);
    colorboxIn->setObjectName(QStringLiteral("colorboxIn"));
    colorboxIn->setItemIndex(3);
    colorboxOut = new TColorBox(this);
    colorboxOut->setObjectName(QStringLiteral("colorboxOut"));
    colorboxOut->setItemIndex(5);
    cmbPattern = MakeAreaPatternCombo(this);
    editLineWidth = edit("editLineWidth", QStringLiteral("SIZE:1pt"));
    editTransparency = edit("editTransparency", QStringLiteral("50"));
    auto* style = new QGridLayout;
    style->addWidget(new QLabel(QStringLiteral("出力レイヤー名"), this), 0, 0);
    style->addWidget(editOutLayerName, 0, 1);
    style->addWidget(new QLabel(QStringLiteral("内面色"), this), 1, 0);
    style->addWidget(colorboxIn, 1, 1);
    style->addWidget(new QLabel(QStringLiteral("外形色"), this), 2, 0);
    style->addWidget(colorboxOut, 2, 1);
    style->addWidget(cmbPattern, 3, 1);
    style->addWidget(new QLabel(QStringLiteral("線幅"), this), 4, 0);
    style->addWidget(editLineWidth, 4, 1);
    style->addWidget(new QLabel(QStringLiteral("透明度"), this), 5, 0);
    style->addWidget(editTransparency, 5, 1);
    style->addWidget(new QLabel(QStringLiteral("(少ない程薄い)"), this), 5, 2);

    radiogrpShoriType = new TRadioGroup(QStringLiteral("処理タイプ"),
                                        {QStringLiteral("１レイヤーずつ"), QStringLiteral("１つに束ねる")}, this);
    radiogrpShoriType->setObjectName(QStringLiteral("radiogrpShoriType"));
    radiogrpShoriType->setItemIndex(0);
    bbtnStart = new QPushButton(QStringLiteral("実行"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    StatusBar1 = new QLabel(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));

    auto* right = new QVBoxLayout;
    right->addLayout(tests);
    right->addLayout(style);
    right->addWidget(radiogrpShoriType);
    right->addWidget(bbtnStart);
    auto* body = new QHBoxLayout;
    body->addWidget(treeBox, 1);
    body->addLayout(right);
    auto* top = new QVBoxLayout(this);
    top->addLayout(body);
    top->addWidget(ProgressBar1);
    top->addWidget(StatusBar1);

    connect(bbtnCheckOnAll, &QPushButton::clicked, this, &TfrmCheckTwist::bbtnCheckOnAllClick);
    connect(bbtnCheckOffAll, &QPushButton::clicked, this, &TfrmCheckTwist::bbtnCheckOffAllClick);
    connect(bbtnStart, &QPushButton::clicked, this, &TfrmCheckTwist::bbtnStartClick);
    // The first dialog keeps the place: another one built while it lives does not displace it.
    if (!g_form)
        g_form = this;
}

TfrmCheckTwist::~TfrmCheckTwist()
{
    // The controls are still alive here, since Qt deletes child widgets in the base class
    // destructor, after this body has run.
    SaveCheckTwistSettings(GetIniFileName(), *this);
}

void TfrmCheckTwist::FormShow()
{
    // Each show starts from the stored options and a fresh tree, because layers may have come or
    // gone since the last one. The ticks are set last, as setTicks only reaches items already in
    // the tree; without a viewer the tree stays empty.
    LoadCheckTwistSettings(GetIniFileName(), *this);
    tvLayer->clear();
    m_list.clear();
    if (TGIS_ViewerWnd* viewer = MainViewer())
        FillLayerTree(m_list, *tvLayer, *viewer);
    setTicks(true);
}

void TfrmCheckTwist::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. Reloading on those would throw away the user's ticks and edits.
    if (!event->spontaneous())
        FormShow();
}

void TfrmCheckTwist::closeEvent(QCloseEvent* event)
{
    // A run still uses this dialog's bar, label and button, so a close request that arrives during
    // it is refused.
    if (m_running) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TfrmCheckTwist::setTicks(bool on)
{
    // The iterator visits nested items as well as top-level ones and ends when it points at null.
    for (QTreeWidgetItemIterator it(tvLayer); *it; ++it)
        (*it)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
}

void TfrmCheckTwist::bbtnCheckOnAllClick()
{
    setTicks(true);
}

void TfrmCheckTwist::bbtnCheckOffAllClick()
{
    setTicks(false);
}

TCheckTwistParams TfrmCheckTwist::Params() const
{
    TCheckTwistParams p;
    int number = 0;
    for (QTreeWidgetItemIterator it(tvLayer); *it; ++it) {
        // Counted before the tick is tested, so a number is the node's place in the whole tree: of
        // three nodes with the second unticked, the numbers are 1 and 3 and NodeCount is 3.
        ++number;
        if ((*it)->checkState(0) != Qt::Checked)
            continue;
        // A node without an entry keeps its number but adds no layer. Layers and NodeNumbers are
        // appended together, so the same index in both means the same layer.
        if (const TLayerTreeEntry* e = LayerTreeEntry(m_list, *it)) {
            p.Layers << e->LayerName;
            p.NodeNumbers << number;
        }
    }
    p.NodeCount = number;
    p.Mode = radiogrpShoriType->itemIndex() == 1 ? 1 : 0;
    TCheckOptions& o = p.Options;
    o.Unclosed = ckUnClose->isChecked();
    o.DuplicateVertices = ckDoublePoints->isChecked();
    o.Switchback = ckSwitchback->isChecked();
    o.OwnCrossing = ckCrossOwn->isChecked();
    o.CrossOther = ckCrossOther->isChecked();
    o.MatchArea = ckMatchArea->isChecked();
    o.Kickback = ckPointKickBack->isChecked();
    o.Query = editQuery->text();
    // The three tests with a limit travel as a tick and the raw text of the field; nothing is
    // parsed here, and the matching numbers in Options are not set.
    p.SmallAreaOn = ckSmallArea->isChecked();
    p.SmallArea = editSmallArea->text();
    p.ShortSegmentOn = ckSmallDinsancePoints->isChecked();
    p.ShortSegment = editSmallDistance->text();
    p.FewVerticesOn = ckSmallNumVerts->isChecked();
    p.FewVertices = editSmallNumVerts->text();
    p.OutLayerName = editOutLayerName->text();
    p.FillColor = colorboxIn->selected();
    p.OutlineColor = colorboxOut->selected();
    p.Pattern = cmbPattern->currentIndex();
    p.LineWidth = editLineWidth->text();
    p.Transparency = editTransparency->text();
    p.DisplayDecimals = displayDecimals();
    return p;
}

void TfrmCheckTwist::RunCheckTwist(const QString& reportFile)
{
    TGIS_ViewerWnd* viewer = MainViewer();
    // An empty reportFile means an interactive run, any other a macro's. A start during a run is
    // dropped, which also covers calls that do not come from the disabled button.
    if (!viewer || m_running)
        return;
    QElapsedTimer clock;
    clock.start();
    m_running = true;
    bbtnStart->setEnabled(false);
    TwistDialogFeedback feedback(*viewer, *ProgressBar1);
    const auto status = [this](const QString& text) { StatusBar1->setText(text); };
    // Only the interactive run gets the status callback; in a macro's run the label changes just
    // once, to the closing text.
    TCheckTwistResult result = reportFile.isEmpty() ? RunCheckTwistChecks(viewer->Map(), Params(), feedback, status)
                                                    : RunCheckTwistIntoFile(viewer->Map(), Params(), reportFile, feedback);
    ProgressBar1->setValue(0);
    viewer->InvalidateWholeMap();
    StatusBar1->setText(CheckTwistDoneText(clock.elapsed()));
    // Cleared before any box opens, so the run counts as finished while a box waits for its
    // answer, and the dialog can be closed or started again.
    m_running = false;
    bbtnStart->setEnabled(true);

    // The macro's run never shows a box.
    if (!reportFile.isEmpty()) {
        logIssues(result);
        return;
    }
    // Issues come first, even when there are no findings. The report is written before the
    // question is asked, so the path in the findings window's title names a file that already
    // exists.
    ShowRunIssues(result.Issues);
    if (result.Lines.isEmpty()) {
        platform::showInfo(QStringLiteral("処理完了."));
        return;
    }
    const QString path = CheckTwistReportPath();
    if (!WriteCheckTwistReport(path, result.Lines)) {
        platform::showWarning(CheckTwistWriteFailedText(path));
        return;
    }
    if (platform::askYesNo(QStringLiteral("%1 件のエラーがあります\r確認しますか？").arg(result.Lines.size()), false))
        showFindings(path, result.Lines);
}

// The findings are shown by the program itself: a desktop without a handler
// for text files would otherwise answer "はい" with nothing at all.
void TfrmCheckTwist::showFindings(const QString& path, const QStringList& lines)
{
    // Built only when none is open; a later run puts its title and text into the open window, so
    // findings do not pile up in several windows.
    if (!FindingsWindow) {
        auto* w = new QDialog(this, Qt::Window);
        w->setObjectName(QStringLiteral("frmCheckTwistFindings"));
        // Closing destroys the window instead of hiding it, and the null test above relies on
        // FindingsWindow being empty from then on.
        w->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(w);
        // Created without a parent; the layout installed on the window hands it over, so it is
        // deleted with the window. The close button gets its parent the same way when its row is
        // added.
        auto* text = new QPlainTextEdit;
        text->setObjectName(QStringLiteral("memoFindings"));
        text->setReadOnly(true);
        text->setLineWrapMode(QPlainTextEdit::NoWrap);
        layout->addWidget(text);
        auto* close = new QPushButton(QStringLiteral("閉じる"));
        connect(close, &QPushButton::clicked, w, &QDialog::close);
        auto* row = new QHBoxLayout;
        row->addStretch();
        row->addWidget(close);
        layout->addLayout(row);
        w->resize(640, 400);
        FindingsWindow = w;
    }
    FindingsWindow->setWindowTitle(QStringLiteral("%1 - %2").arg(windowTitle(), QDir::toNativeSeparators(path)));
    // Found by the object name given when the window was built, and used without a null test, so
    // both names must stay the same.
    FindingsWindow->findChild<QPlainTextEdit*>(QStringLiteral("memoFindings"))->setPlainText(lines.join(u'\n'));
    FindingsWindow->show();
    FindingsWindow->raise();
}

void TfrmCheckTwist::bbtnStartClick()
{
    RunCheckTwist(QString());
}

// ---------------------------------------------------------------- routines

TfrmCheckTwist* CheckTwistWindow()
{
    return g_form.data();
}

void ShowCheckTwistForm(int flag)
{
    // Every flag is ignored during a run, so a dialog at work can be neither reloaded nor
    // dismissed from here.
    if (g_form && g_form->IsRunning())
        return;
    // An open dialog takes the stored options again; a new one loads them when shown.
    if (flag == 1 && g_form && g_form->isVisible())
        LoadCheckTwistSettings(GetIniFileName(), *g_form);
    ShowToolWindow(g_form, flag);
}

int RunCheckTwistToFile(const QString& reportFile, const QString& query)
{
    if (g_form) {
        // An open dialog runs with its ticks and the stored options, and goes.
        if (g_form->IsRunning())
            return 0;
        LoadCheckTwistSettings(GetIniFileName(), *g_form);
        // Set after the load, because the query is one of the stored options and loading would
        // overwrite it.
        g_form->editQuery->setText(query);
        // Needs a non-empty reportFile: an empty one would select the interactive run with its
        // boxes.
        g_form->RunCheckTwist(reportFile);
        // Comes after the run has ended, since the call does nothing while the dialog is running.
        ShowCheckTwistForm(0);
        return 0;
    }
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return 0;
    TCheckTwistParams params = storedParams(*viewer);
    params.Options.Query = query;
    {
        // The block ends the busy display before the map is invalidated and the query stored.
        GisBusyFeedback feedback(*viewer);
        logIssues(RunCheckTwistIntoFile(viewer->Map(), params, reportFile, feedback));
    }
    viewer->InvalidateWholeMap();
    // Leaves the settings as a closing dialog would, so the next dialog opens with this query.
    storeQuery(query);
    return 0;
}
