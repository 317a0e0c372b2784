/*
 * Builds the tabbed options window, whose controls themselves hold the program's options, and
 * carries their values to the kernel, the viewer and the main window. Controls are found by object
 * name, which is how the settings bindings fill them from the INI file and read them back. The
 * constructor builds the pages, puts in the defaults and connects the handlers; FormCreate then
 * loads the saved values and FormDestroy saves them. ApplySettings reads the controls and pushes
 * the result to whichever targets are set. Change handlers that reach a target do nothing while
 * values are being loaded.
 */
#include "shared/SettingsFrm.h"

#include "platform/dialogs/MessageService.h"
#include "platform/inifile/IniFile.h"
#include "platform/widgets/TColorBox.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/brevant_header.h"
#include "shared/core/vrlib.h"
#include "shared/env.h"
#include "shared/envbindings.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <cstring>
#include <QPixmap>
#include <QPainter>
#include <QIcon>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyleFactory>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>
#include <vector>

// Set as the last step of the constructor and cleared by the destructor. The free routines below
// test it, so they may be called before the window exists and after it is gone.
TfrmSettings* frmSettings = nullptr;

namespace {

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

QStringList items(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* s : list)
        out << u(s);
    return out;
}

// One chooser shared by the whole program; while it is empty the real file dialogs are used.
TfrmSettings::FileChooser& fileChooser()
{
    static TfrmSettings::FileChooser chooser;
    return chooser;
}

ColorTextPicker& colorTextPicker()
{
    static ColorTextPicker picker;
    return picker;
}

QString chooseWithDialog(const TfrmSettings::FileRequest& request, QWidget* parent)
{
    // A modal dialog would wait for ever when nobody can answer it. The empty result is what a
    // cancelled dialog gives too, so callers handle both alike.
    if (platform::isNonInteractive())
        return QString();
    if (request.folder)
        return QFileDialog::getExistingDirectory(parent, request.title, request.startFolder);
    return QFileDialog::getOpenFileName(parent, request.title, request.startFolder, request.filter);
}

std::optional<QColor> pickWithDialog(const QColor& initial, QWidget* parent)
{
    if (platform::isNonInteractive())
        return std::nullopt;
    // QColorDialog reports a cancel as an invalid colour, which is turned into "no value" here.
    const QColor chosen = QColorDialog::getColor(initial, parent);
    return chosen.isValid() ? std::optional<QColor>(chosen) : std::nullopt;
}

// Lays out one page: a scrolled column of rows, with nested group boxes. Each
// control gets its object name, so that the settings bindings and the rest of the
// program find it.
class PageBuilder {
public:
    // Makes the scrolled page and puts it at the bottom of m_stack. That first level has to exist
    // before any control is added, because currentWidget() and addRow() look at the top of the
    // stack.
    PageBuilder(QTabWidget* tabs, const QString& title)
    {
        auto* scroll = new QScrollArea(tabs);
        // Lets the content follow the width of the tab; otherwise it would keep its own preferred
        // size.
        scroll->setWidgetResizable(true);
        auto* content = new QWidget(scroll);
        m_pageLayout = new QVBoxLayout(content);
        scroll->setWidget(content);
        tabs->addTab(scroll, title);
        m_content = content;
        pushForm(content, m_pageLayout);
    }
    // The stretch after the last row keeps the rows at the top of a short page. It is added when
    // the builder goes out of scope, which is why each page below is built inside its own braces.
    ~PageBuilder() { m_pageLayout->addStretch(1); }

    // Adds a box to the current level and makes it the level for what follows, until the matching
    // endGroup(). Boxes may be nested.
    QGroupBox* group(const QString& title, const char* name = nullptr)
    {
        auto* box = new QGroupBox(title, currentWidget());
        if (name)
            box->setObjectName(u(name));
        // Has to come before the push below: the box belongs in the layout of the level around it,
        // not in its own.
        addRow(box);
        auto* layout = new QFormLayout(box);
        m_stack.push_back({box, layout});
        // Without this, a button made first in the box would land in the last row outside it.
        m_lastRow = nullptr;
        return box;
    }
    void endGroup()
    {
        // Calls must pair with group(). One too many would remove the page's own level and leave
        // the stack empty for the next control.
        m_stack.pop_back();
        m_lastRow = nullptr;
    }

    QCheckBox* check(const char* name, const QString& caption)
    {
        auto* w = named(new QCheckBox(caption, currentWidget()), name);
        addRow(w);
        return w;
    }
    // Radio buttons exclude each other when they have the same parent, so each set of choices
    // needs a group of its own.
    QRadioButton* radio(const char* name, const QString& caption)
    {
        auto* w = named(new QRadioButton(caption, currentWidget()), name);
        addRow(w);
        return w;
    }
    QLineEdit* edit(const char* name, const QString& label)
    {
        // The current widget is only the first parent: labelledRow moves the field into a small
        // row widget, and showSizeInWords relies on finding it there.
        auto* w = named(new QLineEdit(currentWidget()), name);
        labelledRow(label, w);
        return w;
    }
    QComboBox* combo(const char* name, const QString& label, const QStringList& list, bool editable)
    {
        auto* w = named(new QComboBox(currentWidget()), name);
        // An editable combo accepts text that is not in its list, which the function keys, scales
        // and file extensions use.
        w->setEditable(editable);
        w->addItems(list);
        labelledRow(label, w);
        return w;
    }
    TColorBox* colorBox(const char* name, const QString& label)
    {
        auto* w = named(new TColorBox(currentWidget()), name);
        labelledRow(label, w);
        return w;
    }
    TRadioGroup* radioGroup(const char* name, const QString& caption, const QStringList& list, int columns = 1)
    {
        auto* w = named(new TRadioGroup(caption, list, currentWidget()), name);
        w->setColumns(columns);
        addRow(w);
        return w;
    }
    // A button beside the control of the row just added.
    QPushButton* button(const char* name, const QString& caption)
    {
        auto* w = named(new QPushButton(caption, currentWidget()), name);
        // The button joins the row of the labelled field made just before it, and several buttons
        // may follow one field. After a check box, a radio group or the start or end of a group
        // there is no such row, and the button gets its own.
        if (m_lastRow)
            m_lastRow->addWidget(w);
        else
            addRow(w);
        return w;
    }
    // Knows only the most recent labelled row and returns null for an earlier field, so ask
    // directly after creating the field.
    QLabel* labelFor(QWidget* field) const { return m_lastLabel && m_lastLabel->buddy() == field ? m_lastLabel : nullptr; }

private:
    // One open container: the parent for new controls and the layout that receives them. A page
    // has a vertical layout, a group a form layout.
    struct Level {
        QWidget* widget;
        QLayout* layout;
    };

    template <class W>
    W* named(W* widget, const char* name)
    {
        widget->setObjectName(u(name));
        return widget;
    }
    void pushForm(QWidget* widget, QLayout* layout) { m_stack.push_back({widget, layout}); }
    QWidget* currentWidget() const { return m_stack.back().widget; }

    void addRow(QWidget* w)
    {
        // In a form the widget spans both columns, as these controls carry their own caption.
        if (auto* form = qobject_cast<QFormLayout*>(m_stack.back().layout))
            form->addRow(w);
        else
            m_stack.back().layout->addWidget(w);
        m_lastRow = nullptr;
    }
    // Puts the field into a row widget of its own, so that buttons and size labels can be added
    // beside it later. In a form the label goes into the label column; directly on a page, label
    // and row share one more line widget instead.
    void labelledRow(const QString& label, QWidget* field)
    {
        auto* row = new QWidget(currentWidget());
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        // The stretch gives the field all spare width, while buttons added after it keep their
        // natural size.
        h->addWidget(field, 1);
        auto* caption = new QLabel(label, currentWidget());
        // The buddy link is also what labelFor() compares to find the label of a field.
        caption->setBuddy(field);
        caption->setWordWrap(true);
        if (auto* form = qobject_cast<QFormLayout*>(m_stack.back().layout)) {
            form->addRow(caption, row);
        } else {
            auto* line = new QWidget(currentWidget());
            auto* lh = new QHBoxLayout(line);
            lh->setContentsMargins(0, 0, 0, 0);
            lh->addWidget(caption);
            lh->addWidget(row, 1);
            m_stack.back().layout->addWidget(line);
        }
        m_lastRow = h;
        m_lastLabel = caption;
    }

    QWidget* m_content = nullptr;
    QVBoxLayout* m_pageLayout = nullptr;
    // The first entry is the page, the last the innermost open group.
    std::vector<Level> m_stack;
    // Row that takes the next button; null when the last thing added was not a labelled field.
    QHBoxLayout* m_lastRow = nullptr;
    QLabel* m_lastLabel = nullptr;
};

const QStringList& multiHilitePatterns()
{
    static const QStringList list =
        items({"塗りつぶし", "パターンなし", "横線", "縦線", "／／／", "＼＼＼", "＋＋＋", "×××"});
    return list;
}

const QStringList& scaleDenominators()
{
    static const QStringList list =
        items({"500", "1000", "2500", "5000", "10000", "25000", "50000", "100000", "250000", "500000", "1000000"});
    return list;
}

// The numbers of the options are typed by the user: the user's locale first,
// then the "." form.
std::optional<double> typedNumber(const QString& text)
{
    const QString t = text.trimmed();
    bool ok = false;
    // In a locale with a decimal comma "0,5" is read here; the second attempt, which expects a
    // point, would refuse it.
    double v = QLocale().toDouble(t, &ok);
    if (!ok)
        v = t.toDouble(&ok);
    // Qt also accepts texts such as "inf" and "nan" as numbers, and these must not reach a scale
    // or a size.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// The whole text must be an integer apart from blanks around it: " 12 " gives 12, while "12.5",
// "12px" and an empty text give no value.
std::optional<int> typedInteger(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

// Writes the form that ParseColorText reads, for example "255:0:0" for red; alpha is not kept.
QString colorText(const QColor& c)
{
    return QStringLiteral("%1:%2:%3").arg(c.red()).arg(c.green()).arg(c.blue());
}

// Shows the colour in the field as an icon on its button and keeps the two in step. A text that is
// no colour, as happens in the middle of typing, removes the icon.
void showColourOnButton(QPushButton* button, QLineEdit* edit)
{
    if (!button || !edit)
        return;
    auto update = [button, edit] {
        int r = 0, g = 0, b = 0;
        if (!ParseColorText(r, g, b, edit->text())) {
            button->setIcon(QIcon());
            return;
        }
        QPixmap swatch(16, 16);
        swatch.fill(QColor(r, g, b));
        QPainter p(&swatch);
        p.setPen(Qt::gray);
        // With a one-pixel pen this outline reaches pixel 15 on both axes, the edge of the
        // 16-pixel swatch; it keeps a white colour visible on a light button.
        p.drawRect(0, 0, 15, 15);
        // Painting has to be finished before the pixmap is copied into the icon.
        p.end();
        button->setIcon(QIcon(swatch));
    };
    QObject::connect(edit, &QLineEdit::textChanged, button, update);
    // textChanged reports only later edits, so the text already in the field is shown by this
    // first call.
    update();
}

void showSizeInWords(QLineEdit* edit)
{
    // Relies on the row widget that PageBuilder::labelledRow puts around a field. A field placed
    // in any other way gets no label, without an error.
    QWidget* row = edit ? edit->parentWidget() : nullptr;
    auto* layout = row ? qobject_cast<QHBoxLayout*>(row->layout()) : nullptr;
    if (!layout)
        return;
    auto* words = new QLabel(row);
    // The label is named after its field, for example "editLASSmartSizeWords".
    words->setObjectName(edit->objectName() + QStringLiteral("Words"));
    layout->addWidget(words);
    auto update = [edit, words] { words->setText(SizeTextInWords(edit->text())); };
    QObject::connect(edit, &QLineEdit::textChanged, words, update);
    update();
}

// Keeps the options window from hiding a dialog opened over it, while that
// dialog is open.
class NotOnTop {
public:
    // Acts only when the window exists and is on top at this moment; otherwise m_restore stays
    // false and the destructor leaves the window alone.
    explicit NotOnTop(QWidget* window) : m_window(window)
    {
        if (m_window && m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
            m_restore = true;
            setOnTop(false);
        }
    }
    ~NotOnTop()
    {
        if (m_restore)
            setOnTop(true);
    }
    NotOnTop(const NotOnTop&) = delete;
    NotOnTop& operator=(const NotOnTop&) = delete;

private:
    void setOnTop(bool on)
    {
        // Has to be read before the flag changes, because afterwards the window no longer counts
        // as visible.
        const bool visible = m_window->isVisible();
        m_window->setWindowFlag(Qt::WindowStaysOnTopHint, on);
        if (visible)
            m_window->show();  // changing the flags hides a top-level window
    }
    QWidget* m_window;
    bool m_restore = false;
};

} // namespace

// ---- Free routines ---------------------------------------------------------------------

void ApplySettings()
{
    if (frmSettings)
        frmSettings->ApplySettings();
}

// Without a window the answer is 0, the same value the window gives for an unusable choice.
int GetDefaultPolygonPattern()
{
    return frmSettings ? frmSettings->GetDefaultPolygonPattern() : 0;
}

// Turns "SIZE:1pt" into "1 ポイント": the prefix is removed, the unit is found at the end of "1pt",
// and the remaining "1" must be a number. Any other text gives an empty result, so the label
// beside the field is simply blank.
QString SizeTextInWords(const QString& text)
{
    // The order matters: "m" has to stay last, since "10km", "10mm" and "10cm" end in it too, and
    // "10k" would then fail as a number.
    static const std::pair<const char*, const char*> units[] = {
        {"twips", "トゥイップ"}, {"mm", "ミリメートル"}, {"cm", "センチメートル"}, {"km", "キロメートル"},
        {"pt", "ポイント"}, {"px", "ピクセル"}, {"m", "メートル"},
    };
    const QString t = text.trimmed();
    if (!t.startsWith(QLatin1String("SIZE:"), Qt::CaseInsensitive))
        return {};
    const QString value = t.mid(5).trimmed();
    for (const auto& [unit, word] : units) {
        if (!value.endsWith(QLatin1String(unit), Qt::CaseInsensitive))
            continue;
        const QString number = value.left(value.size() - qsizetype(std::strlen(unit))).trimmed();
        bool ok = false;
        number.toDouble(&ok);
        if (ok)
            return number + u' ' + QString::fromUtf8(word);
        // A unit matched but no number stood before it, as in "SIZE:pt". Later entries need no
        // try, as a shorter unit would only leave more letters in the number.
        break;
    }
    return {};
}

// Reads three whole numbers from 0 to 255 separated by ":". The results are written only after all
// three have passed, so on false the caller's variables keep their values; "255:256:0" changes
// nothing.
bool ParseColorText(int& red, int& green, int& blue, const QString& text)
{
    int values[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        // GetToken is asked for parts 1 to 3, hence the i + 1.
        const std::optional<int> v = typedInteger(GetToken(QLatin1Char(':'), text, i + 1));
        if (!v || *v < 0 || *v > 255)
            return false;
        values[i] = *v;
    }
    red = values[0];
    green = values[1];
    blue = values[2];
    return true;
}

ColorTextPicker SetColorTextPicker(ColorTextPicker picker)
{
    // The old picker is handed back so that the caller can install it again afterwards.
    ColorTextPicker previous = std::move(colorTextPicker());
    colorTextPicker() = std::move(picker);
    return previous;
}

// Changes the text only when a valid colour was chosen. The picker opens with the colour in the
// text, or with white when the text is no colour.
bool PickColorText(QString& text)
{
    int r = 0, g = 0, b = 0;
    const QColor initial = ParseColorText(r, g, b, text) ? QColor(r, g, b) : QColor(Qt::white);
    std::optional<QColor> chosen;
    {
        // The inner braces limit this to the time of the dialog, so the window is on top again
        // before the result is used. Works with a null frmSettings too.
        NotOnTop notOnTop(frmSettings);
        const ColorTextPicker& picker = colorTextPicker();
        chosen = picker ? picker(initial, frmSettings) : pickWithDialog(initial, frmSettings);
    }
    if (!chosen || !chosen->isValid())
        return false;
    text = colorText(*chosen);
    return true;
}

// ---- The window ------------------------------------------------------------------------

TfrmSettings::FileChooser TfrmSettings::setFileChooser(FileChooser chooser)
{
    // Same exchange as SetColorTextPicker: the previous chooser is returned for putting back.
    FileChooser previous = std::move(fileChooser());
    fileChooser() = std::move(chooser);
    return previous;
}

// Choices offered by all the function key combos, with and without SHIFT. Those combos are
// editable, so a key can also hold a text that is not listed here.
const QStringList& TfrmSettings::functionKeyActions()
{
    static const QStringList list = items(
        {"選択", "マルチ選択", "選択を解除", "再表示", "拡大", "縮小", "ズーム", "ズームEx", "全体", "パン",
         "アクティブグリッド", "データパネル", "検索", "印刷", "３次元表示", "図形編集", "図形パート編集@0",
         "図形パート編集@1", "属性編集", "スナップ", "スナップトレース", "移動", "航空写真を個別に表示",
         "航空写真を自動で表示", "航空写真をクリア", "縮尺変更@1:500", "縮尺変更@1:1000", "縮尺変更@1:2500",
         "縮尺変更@1:5000", "再全描画", "再上描画", "再下描画", "レイヤー表示切替", "グループ表示切替"});
    return list;
}

QString TfrmSettings::defaultRendererName()
{
    // The only entry of cmbRenderer until FormCreate replaces the list with the names the viewer
    // reports.
    return QStringLiteral("TGIS_RendererQt");
}

// The order of the steps matters: every later one needs the controls made by buildPages, and the
// defaults go in before any handler is connected.
TfrmSettings::TfrmSettings(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(QStringLiteral("設定"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    resize(720, 640);
    buildPages();
    {
        // The designed values of the controls are the defaults of their keys.
        LoadingGuard guard(*this);
        for (const SettingBinding& b : AppSettingsBindings())
            PutBindingValue(*this, b, b.defaultValue);
    }
    // Connected after the defaults, so putting those in called none of these handlers. The
    // visibility they would have set is made good by the ApplySettings call that follows.
    connectHandlers();
    ApplySettings();  // the window's own layout; there are no targets yet
    // Published last, so the free routines cannot reach a window that is still being built.
    frmSettings = this;
}

TfrmSettings::~TfrmSettings()
{
    // If a second window has been created in the meantime, the pointer belongs to that one and
    // must stay.
    if (frmSettings == this)
        frmSettings = nullptr;
}

// The member's name also becomes the control's object name: MAKE(editEdgeColor, edit, u("..."))
// stands for editEdgeColor = b.edit("editEdgeColor", u("...")). Renaming a member therefore
// changes the name under which the bindings and findChild look for it. The macro expects a
// PageBuilder called b in scope.
#define MAKE(member, call, ...) member = b.call(#member, __VA_ARGS__)

// Each braced block makes one tab, and the order of the calls is the order on screen. A button
// must directly follow the field it belongs to, because it is added to the latest labelled row.
void TfrmSettings::buildPages()
{
    auto* layout = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(PageControl1);

    {
        PageBuilder b(PageControl1, u("表示とスタイル"));
        MAKE(radiogrpScreenColor, radioGroup, u("スクリーンの色"), items({"黒", "白", "灰色", "紺色"}), 4);
        MAKE(radiogrpShpPolPattern, radioGroup, u("シェープポリゴンのデフォルトパターン"),
             items({"べた塗り", "中抜き", "横線", "縦線", "左上から右下の斜線", "右上から左下の斜線", "まっすぐなクロス",
                    "斜めクロス"}),
             4);
        MAKE(radiogrpSetShapeColor, radioGroup, u("設定なしで図形読込時"), items({"ランダム色", "指定"}), 2);
        MAKE(editSetShapeColor, edit, u("設定なしで図形読込時の色"));
        MAKE(bbtnSelectSetShapeColor, button, u("色..."));

        b.group(u("単一選択のハイライト"));
        MAKE(editHiliteColor, edit, u("ハイライト色"));
        MAKE(bbtnSetHiliteColor, button, u("色..."));
        MAKE(editHiliteWeight, edit, u("ハイライト線幅"));
        MAKE(editHiliteTransparency, edit, u("ハイライト透過率"));
        MAKE(ckHiliteOnlyOutline, check, u("ハイライトはアウトラインだけにする"));
        b.endGroup();

        b.group(u("複数選択のハイライト"));
        MAKE(editSelectMultiHiliteLineWidth, edit, u("線幅"));
        MAKE(cmbSelectMultiHilitePattern, combo, u("パターン"), multiHilitePatterns(), false);
        MAKE(colorboxSelectMultiHiliteOut, colorBox, u("外形色"));
        MAKE(colorboxSelectMultiHiliteIn, colorBox, u("内面色"));
        MAKE(editSelectMultiHiliteTransparency, edit, u("透明度"));
        b.endGroup();

        b.group(u("ウィンドウ"));
        MAKE(editGUIScale, edit, u("GUIスケール"));
        MAKE(radiogrpFormMainTitle, radioGroup, u("左上"), items({"GIS Brevant", "指定タイトル", "プロジェクトファイル名"}),
             3);
        MAKE(editTitleOfLeftTop, edit, u("左上のタイトル"));
        MAKE(editTitleOfRightBottom, edit, u("右下のタイトル"));
        // Starts without entries; FormCreate adds the styles that Qt offers on this platform.
        MAKE(cmbFormStyle, combo, u("スタイルチェンジャー（変更後はブレバントの再起動が必要になります）"), QStringList(), true);
        b.endGroup();

        b.group(u("レジェンドと選択"));
        MAKE(radiogrpLegendMode, radioGroup, u("レジェンド表示モード"), items({"ノーマル", "コンパクト"}), 2);
        MAKE(radiogrpLegendDrawStyle, radioGroup, u("レジェンド描画スタイル"), items({"通常", "長方形"}), 2);
        MAKE(ckDisplayToolbarLegendLayer, check, u("レジェンドパネルのツールバー（レイヤー）"));
        MAKE(ckDisplayToolbarLegendGroup, check, u("レジェンドパネルのツールバー（グループ）"));
        MAKE(radiogrpSelectElementMofityDisplay, radioGroup, u("図形の属性編集ボタン"), items({"表示しない", "表示する"}), 2);
        b.endGroup();

        b.group(u("描画"));
        MAKE(ckGISViewerAnimation, check, u("ビューのレンダリングアニメーション"));
        MAKE(cmbRenderer, combo, u("レンダリングタイプ"), QStringList{defaultRendererName()}, false);
        MAKE(ckTiledPaint, check, u("タイルドペイント"));
        MAKE(ckGISAutoStyle, check, u("GISオートスタイル"));
        MAKE(editDelayGIS, edit, u("ウィンドウ描画遅延速度（ミリ秒）"));
        b.endGroup();

        b.group(u("ファイル"));
        MAKE(editProjectManual, edit, u("プロジェクトマニュアル"));
        MAKE(editMaptiptable, edit, u("マップチップテーブル"));
        MAKE(bbtnSelectMaptipTable, button, u("..."));
        b.endGroup();

        b.group(u("３次元表示"));
        MAKE(editBaseplaneBackGroundColor, edit, u("ベースプレーンバックグラウンドカラー"));
        MAKE(bbtnBaseplaneBackgroundColor, button, u("色..."));
        MAKE(editBasePlaneGridColor, edit, u("ベースプレーングリッドカラー"));
        MAKE(bbtnBasePlaneGridColor, button, u("色..."));
        MAKE(editEdgeColor, edit, u("エッジカラー"));
        MAKE(bbtnEdgeColor, button, u("色..."));
        MAKE(editUniverseColor, edit, u("ユニバースカラー"));
        MAKE(bbtnUniverseColor, button, u("色..."));
        MAKE(ckUseBasePlane, check, u("３次元ビューベースプレーンを使う"));
        MAKE(ck3DViewRestriction, check, u("水平線下へのカメラ移動可"));
        MAKE(ckUseCustom3dCoords, check, u("３次元表示のときにカスタム座標をセットする"));
        // Kept in a member because ApplySettings shows and hides the whole box. Its check box
        // stands before it, outside, so that it remains reachable while the box is hidden.
        grp3dCustomCoords = b.group(u("カスタム座標"), "grp3dCustomCoords");
        MAKE(cmbReferenceMode, combo, u("リファレンスポイントモード"),
             items({"base", "zero", "lowest", "highest", "onDem", "fly on Dem"}), false);
        MAKE(edit3dReferencePointX, edit, u("リファレンスポイントＸ"));
        MAKE(edit3dReferencePointY, edit, u("リファレンスポイントＹ"));
        MAKE(edit3dReferencePointZ, edit, u("リファレンスポイントＺ"));
        MAKE(bbtnReset3dReferencePoint, button, u("初期値"));
        MAKE(edit3dCameraPosX, edit, u("カメラポジションＸ"));
        MAKE(edit3dCameraPosY, edit, u("カメラポジションＹ"));
        MAKE(edit3dCameraPosZ, edit, u("カメラポジションＺ"));
        MAKE(bbtnSet3dCameraPosToDefault, button, u("初期値"));
        MAKE(edit3dCameraRotX, edit, u("カメラ角度Ｘ"));
        MAKE(edit3dCameraRotY, edit, u("カメラ角度Ｙ"));
        MAKE(edit3dCameraRotZ, edit, u("カメラ角度Ｚ"));
        MAKE(bbtnSetCameraRotToDefault, button, u("初期値"));
        b.endGroup();
        // Closes the surrounding 3D group; the call before it closed only the custom coordinates.
        b.endGroup();
    }
    {
        PageBuilder b(PageControl1, u("動作"));
        b.group(u("マウスホイール"));
        MAKE(radiogrpWheelZoom, radioGroup, u("マウスホイールの方向"),
             items({"上(前)方向に回すと「拡大」", "上(前)方向に回すと「縮小」"}));
        MAKE(editRateZoomin, edit, u("2次元ズームイン率"));
        MAKE(editRateZoomout, edit, u("2次元ズームアウト率"));
        MAKE(editRateZoomin3d, edit, u("3次元ズームイン率"));
        MAKE(editRateZoomout3d, edit, u("3次元ズームアウト率"));
        // This button and the next exclude each other because both sit in the mouse wheel group.
        MAKE(radiobtnZoomOutSatto, radio, u("開放時にサッと一気に描画"));
        MAKE(radiobtnZoomOutJIwatto, radio, u("縮小時にジワッと順番に表示"));
        b.endGroup();

        b.group(u("要素選択"));
        MAKE(editLocatePrec, edit, u("要素選択時のトレランスの精度"));
        MAKE(editLocatePrecEx, edit, u("要素選択時のトレランスの精度（候補リスト時）"));
        MAKE(radiogrpSelectElementJudgeCurrentGroup, radioGroup, u("カレントグループ選択時の判定方法"),
             items({"直属の名前が一致", "ツリー上のどれかの名前が一致"}));
        MAKE(radiogrpSelectElementType, radioGroup, u("通常要素選択の対象"),
             items({"おまかせで選択", "カレントレイヤーのみ選択"}));
        MAKE(radiogrpDoubleClickGISWindow, radioGroup, u("GISウィンドウをダブルクリックした時の動作"),
             items({"何もしない", "レイヤープロパティダイアログ", "クイックリレーション", "属性情報を表示"}), 2);
        b.endGroup();

        b.group(u("プロジェクト"));
        MAKE(editProjectLinkField, edit, u("プロジェクトリンクフィールド名"));
        MAKE(editProjectLinkMenuCaption, edit, u("プロジェクトリンク右クリックメニューの表示名"));
        MAKE(ckCheckProjectFile, check, u("ドラッグ＆ドロップで読込時に検査する"));
        MAKE(radiogrpUpdateTTKSTYLE, radioGroup, u("保存時にスタイルファイル(*.ttkstyle)を書き出す"), items({"いいえ", "はい"}), 2);
        MAKE(editAutoExecAfterReadProject, edit, u("プロジェクトを読み込んだ後に実行するコマンド"));
        b.endGroup();

        b.group(u("その他の動作"));
        MAKE(ckHideMainMenu, check, u("メインメニューを非表示にする（配布モード）"));
        MAKE(ckRecordViewExtent, check, u("ビューの履歴を記録"));
        MAKE(cmbPlaceOfProgressForm, combo, u("処理進捗フォームの表示位置"),
             items({"中心", "左下", "左上", "右上", "右下", "右上外"}), false);
        MAKE(editDisplayDecimalColumns, edit, u("小数点以下の表示桁数"));
        MAKE(radiogrpMultiUserMode, radioGroup, u("マルチユーザーモード"), items({"デフォルト", "シングル", "マルチ"}), 3);
        MAKE(ckStopDoubleStart, check, u("タイトルで起動してたら２重起動させない"));
        MAKE(editStopDoubleStartTitle, edit, u("２重起動防止タイトル"));
        b.endGroup();
    }
    {
        PageBuilder b(PageControl1, u("編集"));
        MAKE(ckAllowModifyShape, check, u("図形編集を許可"));
        MAKE(ckAllowModifyAttr, check, u("属性編集を許可"));
        MAKE(ckAllowLegendParams, check, u("レイヤー編集を許可"));
        MAKE(editSnapMargin, edit, u("スナップマージン"));
        // 225 / 1440 inch is 0.15625 inch, which makes 15 pixels on a screen of 96 pixels per
        // inch.
        editSnapMargin->setToolTip(u("単位は twip（1/1440 インチ）：225 で画面の 15 ピクセル以内をスナップします"));
        MAKE(editSnapGridspace, edit, u("スナップのグリッド幅"));
        MAKE(editSymAddRotate, edit, u("シンボルの回転加算角度"));
        MAKE(editNewElementSaveFolder, edit, u("新規要素保存フォルダ"));
        MAKE(bbtnNewElementSaveFolder, button, u("..."));
        MAKE(ckSaveRightAwayNewelement, check, u("新規入力確定時（１図形完成時）に即座に保存を実行する"));
    }
    {
        PageBuilder b(PageControl1, u("キーとボタン"));
        const QStringList& actions = functionKeyActions();
        b.group(u("ファンクションキー"));
        // functionKeyCombo() composes these names from the key's number, so the pattern cmbKeyF1
        // to cmbKeyF12, and the SHIFT set after it, has to be kept.
        MAKE(cmbKeyF1, combo, u("F1"), actions, true);
        MAKE(cmbKeyF2, combo, u("F2"), actions, true);
        MAKE(cmbKeyF3, combo, u("F3"), actions, true);
        MAKE(cmbKeyF4, combo, u("F4"), actions, true);
        MAKE(cmbKeyF5, combo, u("F5"), actions, true);
        MAKE(cmbKeyF6, combo, u("F6"), actions, true);
        MAKE(cmbKeyF7, combo, u("F7"), actions, true);
        MAKE(cmbKeyF8, combo, u("F8"), actions, true);
        MAKE(cmbKeyF9, combo, u("F9"), actions, true);
        MAKE(cmbKeyF10, combo, u("F10"), actions, true);
        MAKE(cmbKeyF11, combo, u("F11"), actions, true);
        MAKE(cmbKeyF12, combo, u("F12"), actions, true);
        b.endGroup();
        b.group(u("ファンクションキー（SHIFT）"));
        MAKE(cmbKeySHIFTF1, combo, u("SHIFT+F1"), actions, true);
        MAKE(cmbKeySHIFTF2, combo, u("SHIFT+F2"), actions, true);
        MAKE(cmbKeySHIFTF3, combo, u("SHIFT+F3"), actions, true);
        MAKE(cmbKeySHIFTF4, combo, u("SHIFT+F4"), actions, true);
        MAKE(cmbKeySHIFTF5, combo, u("SHIFT+F5"), actions, true);
        MAKE(cmbKeySHIFTF6, combo, u("SHIFT+F6"), actions, true);
        MAKE(cmbKeySHIFTF7, combo, u("SHIFT+F7"), actions, true);
        MAKE(cmbKeySHIFTF8, combo, u("SHIFT+F8"), actions, true);
        MAKE(cmbKeySHIFTF9, combo, u("SHIFT+F9"), actions, true);
        MAKE(cmbKeySHIFTF10, combo, u("SHIFT+F10"), actions, true);
        MAKE(cmbKeySHIFTF11, combo, u("SHIFT+F11"), actions, true);
        MAKE(cmbKeySHIFTF12, combo, u("SHIFT+F12"), actions, true);
        b.endGroup();
        b.group(u("ビューイングパネルのボタン"));
        // Each check box of this group is paired with a button of the main window in
        // ApplySettings. A new one needs an entry in that table as well, or it has no effect
        // there.
        MAKE(ckViewBtnSelectElement, check, u("選択"));
        MAKE(ckViewbtnZoomin, check, u("拡大"));
        MAKE(ckViewbtnZoomout, check, u("縮小"));
        MAKE(ckViewbtnZoom, check, u("ズーム"));
        MAKE(ckViewbtnZoomEx, check, u("ズームEx"));
        MAKE(ckViewbtnZoomfull, check, u("全体"));
        MAKE(ckViewbtnPan, check, u("パン"));
        MAKE(ckViewbtn3d, check, u("３Ｄ"));
        MAKE(ckViewbtnSearch, check, u("検索"));
        MAKE(ckViewbtnAp, check, u("アクティブパネル"));
        MAKE(ckViewbtnPrint, check, u("印刷"));
        MAKE(ckViewbtnDp, check, u("カレントレイヤーデータパネル"));
        MAKE(ckViewbtnUndo, check, u("ビューアンドゥ"));
        MAKE(ckViewbtnRedo, check, u("ビューリドゥ"));
        MAKE(ckViewbtnNewElement, check, u("新規"));
        MAKE(ckRefreshAll, check, u("再全描画"));
        MAKE(ckRefreshTop, check, u("再上描画"));
        MAKE(ckRefreshBase, check, u("再下描画"));
        b.endGroup();
        b.group(u("ビューイングボタンのスタイル"));
        // Only this radio button has a handler. The other one of the pair needs none, as choosing
        // it switches this one off.
        MAKE(radiobtnViewbtnIconText, radio, u("文字とアイコン"));
        MAKE(radiobtnViewbtnIcon, radio, u("アイコンのみ"));
        b.endGroup();
    }
    {
        PageBuilder b(PageControl1, u("検索"));
        MAKE(editPriorityLayerNameForSearch, edit, u("指定がないときの検索時優先レイヤー名"));
        MAKE(editPriorityFieldNameForSearch, edit, u("指定がないときの検索時優先フィールド名"));
        MAKE(cmbJoken, combo, u("検索条件"),
             items({"= (等しい)", "> (より大きい)", ">= (以上）", "< （より小さい)", "<= (以下)", "(含む)", "(含まない)",
                    "(xxxで始まる)"}),
             false);
        MAKE(radiogrpActionAfterDoubleCrickForSearchResult, radioGroup, u("検索結果グリッドをダブルクリックした時の動作"),
             items({"属性表示", "ハイライト", "ジャンプ＆ハイライト"}), 3);
        MAKE(radiogrpActionAfterSingleCrickForSearchResult, radioGroup, u("検索結果グリッドをシングルクリックした時の動作"),
             items({"何もしない", "対象図形の属性情報をヒント表示する"}), 2);
        MAKE(editAskDPElemCount, edit, u("データパネルの表示確認件数"));
    }
    {
        PageBuilder b(PageControl1, u("航空写真"));
        const QStringList exts = items({"JPG", "TIF"});
        b.group(u("航空写真自動表示"));
        MAKE(editAutoRasterLayer, edit, u("レイヤー名"));
        MAKE(editAutoRasterField, edit, u("フィールド名"));
        MAKE(editAutoRasterReadFolder, edit, u("フォルダ名"));
        MAKE(bbtnSelectAutoRasterReadFolder, button, u("..."));
        MAKE(cmbAutoRasterScale, combo, u("縮尺"), scaleDenominators(), true);
        MAKE(cmbAutoRasterSingleScale, combo, u("縮尺（個別）"), scaleDenominators(), true);
        MAKE(cmbAutoRasterFileExt, combo, u("ファイル拡張子"), exts, true);
        MAKE(ckClearAutoRaster, check, u("範囲外になった航空写真の自動クリア"));
        MAKE(ckRasterAutoDisplayByViewExtent, check, u("ビュー範囲が変更されると自動表示を実行"));
        MAKE(editTransparency, edit, u("透過値"));
        MAKE(editPixelRed, edit, u("赤ピクセル"));
        MAKE(editPixelGreen, edit, u("緑ピクセル"));
        MAKE(editPixelBlue, edit, u("青ピクセル"));
        MAKE(editPixelZone1, edit, u("透明色ピクセルゾーン１"));
        MAKE(editPixelZone2, edit, u("透明色ピクセルゾーン２"));
        MAKE(ckDisplayToLegend, check, u("レジェンドパネルに表示する"));
        b.endGroup();
        b.group(u("航空写真自動表示２"));
        MAKE(editAutoRasterLayer2, edit, u("レイヤー名"));
        MAKE(editAutoRasterField2, edit, u("フィールド名"));
        MAKE(editAutoRasterReadFolder2, edit, u("フォルダ名"));
        MAKE(bbtnSelectAutoRasterReadFolder2, button, u("..."));
        MAKE(cmbAutoRasterScale2, combo, u("縮尺"), scaleDenominators(), true);
        MAKE(cmbAutoRasterSingleScale2, combo, u("縮尺（個別）"), scaleDenominators(), true);
        MAKE(cmbAutoRasterFileExt2, combo, u("ファイル拡張子"), exts, true);
        MAKE(ckClearAutoRaster2, check, u("範囲外になった航空写真の自動クリア"));
        MAKE(ckRasterAutoDisplayByViewExtent2, check, u("ビュー範囲が変更されると自動表示を実行"));
        MAKE(editTransparency2, edit, u("透過値"));
        MAKE(editPixelRed2, edit, u("赤ピクセル"));
        MAKE(editPixelGreen2, edit, u("緑ピクセル"));
        MAKE(editPixelBlue2, edit, u("青ピクセル"));
        MAKE(editPixelZone2_1, edit, u("透明色ピクセルゾーン１"));
        MAKE(editPixelZone2_2, edit, u("透明色ピクセルゾーン２"));
        MAKE(ckDisplayToLegend2, check, u("レジェンドパネルに表示する"));
        b.endGroup();
    }
    {
        PageBuilder b(PageControl1, u("外部リレーション"));
        b.group(u("属性のデータベースリレーション表示設定"));
        b.group(u("参照元レイヤー情報"));
        MAKE(editDBLinkLayer1, edit, u("レイヤー名"));
        MAKE(editDBLinkPrimalkey1, edit, u("参照に使うキー（フィールド名）"));
        b.endGroup();
        b.group(u("参照先データベース情報"));
        // The label is left empty because the caption of the button beside the field already names
        // it.
        MAKE(editDBLinkMDBFname1, edit, QString());
        MAKE(bbtnDBLinkMDBFname, button, u("MDBファイル名"));
        MAKE(editDBLinkTable1, edit, u("テーブル名"));
        MAKE(editDBLinkField1, edit, u("リンクキー（フィールド名）"));
        b.endGroup();
        b.endGroup();

        // Stands outside the box it controls; inside, it would disappear together with the box and
        // could not be ticked again.
        MAKE(ckGaibuApp, check, u("外部アプリとの連携"));
        grpboxGaibuApp = b.group(u("外部アプリ"), "grpboxGaibuApp");
        MAKE(radiogrpSendDataConvert, radioGroup, u("送りデータオプション"),
             items({"そのまま送る", "全てを半角に変換にして送る", "全てを全角に変換にして送る", "DDEでそのまま送る",
                    "パラメータ起動でそのまま送る", "DDEでフォルダ名をつけて送る", "DDEで選択図形情報を送る",
                    "パノラマでそのまま開く", "パノラマでフォルダ名をつけて開く"}),
             2);
        // This box and the three other named ones below are kept in members because ApplySettings
        // shows each according to the chosen way of sending.
        gboxGaibuApp = b.group(u("外部アプリケーション"), "gboxGaibuApp");
        MAKE(editGaibuApp, edit, u("外部アプリ"));
        MAKE(bbtnGaibuApp, button, u("..."));
        b.endGroup();
        gboxGaibuAppExt = b.group(u("読込データ"), "gboxGaibuAppExt");
        MAKE(editGaibuReadDataExt, edit, u("拡張子"));
        b.endGroup();
        gboxGaibuAppDataFolder = b.group(u("読込フォルダ"), "gboxGaibuAppDataFolder");
        MAKE(editGaibuReadDir, edit, u("データフォルダ"));
        MAKE(BitBtn1, button, u("..."));
        b.endGroup();
        MAKE(radiogrpOpenFilingIfNoApp, radioGroup, u("外部リレーションで外部アプリがないときの動作"),
             items({"ファイル拡張子の関連付け起動", "内蔵ファイリングビューア"}), 2);
        gboxDDE = b.group(u("DDE送信"), "gboxDDE");
        MAKE(editDDEAppname, edit, u("アプリケーション名"));
        MAKE(editDDETopic, edit, u("トピック"));
        MAKE(editDDECommand, edit, u("コマンド"));
        b.endGroup();
        b.endGroup();

        b.group(u("外部クイックリレーション"));
        MAKE(editQuickRelationFieldName, edit, u("外部クイックリレーションに使うフィールド名"));
        MAKE(editQuickRelationDisplayName, edit, u("外部クイックリレーションに使う右クリック時表示名"));
        b.endGroup();

        b.group(u("アクティブグリッド"));
        MAKE(editActiveGridTable, edit, u("アクティブグリッドテーブル"));
        MAKE(bbtnActiveGridTable, button, u("..."));
        MAKE(ckOpenActiveGrid, check, u("起動時に自動的に開く"));
        b.endGroup();
    }
    {
        PageBuilder b(PageControl1, u("外部フォーマット"));
        b.group(u("点群"));
        MAKE(editLASSmartSize, edit, u("デフォルトのLAS点群のスマートサイズ"));
        MAKE(cmbLASOpenmode, combo, u("デフォルトのLAS点群表示モード"),
             items({"ポイントクラウドモード", "ボクセル細線化モード", "デフォルトモード"}), false);
        b.endGroup();
        b.group(u("CityGML"));
        MAKE(ckCityGMLInverse, check, u("CityGML：座標値を反転"));
        MAKE(ckCreateCityGmlPRJ, check, u("PRJファイルがなければ自動生成"));
        b.endGroup();
        b.group(u("読み込み"));
        const QStringList modes = items({"高速（データタイプ分け）", "通常（全レイヤー分け）"});
        MAKE(radiogrpModeReadVrx, radioGroup, u("Vrx読み込み時のモード"), modes, 2);
        MAKE(radiogrpModeReadNif2, radioGroup, u("NIF2読み込み時のモード"), modes, 2);
        MAKE(radiogrpModeReadDM, radioGroup, u("DM読み込み時のモード"),
             items({"少し高速（データタイプ分け）", "通常（全レイヤー分け）"}), 2);
        MAKE(radiogrpDGNRtree, radioGroup, u("DGN読込時のRtree作成"), items({"外部ファイルに作成", "メモリ内に作成"}), 2);
        MAKE(editDGNTEXTSIZE, edit, u("DGN読込時のテキストサイズ"));
        b.endGroup();
        b.group(u("Vrxエクスポート"));
        MAKE(radiogrpVrxExportPointType, radioGroup, u("Vrxエクスポート時のポイントの扱い"), items({"シンボル", "テキスト"}),
             2);
        MAKE(editVrxCellnameOrFieldName, edit, u("セル名"));
        // Must stay directly after the field is made: one more labelled row in between and
        // labelFor() returns null, which the next line would use.
        lblVrxCellnameOrFieldName = b.labelFor(editVrxCellnameOrFieldName);
        lblVrxCellnameOrFieldName->setObjectName(QStringLiteral("lblVrxCellnameOrFieldName"));
        MAKE(editVrxKetasu, edit, u("Vrxエクスポート時の座標値桁数"));
        b.endGroup();
    }
    {
        PageBuilder b(PageControl1, u("その他"));
        MAKE(editPrintTemplateDir, edit, u("印刷テンプレートイニシャルフォルダ"));
        MAKE(bbtnPrintTemplateDir, button, u("..."));
        b.group(u("ミニマップ"));
        MAKE(radiogrpMinimapProject, radioGroup, u("ミニマップのプロジェクトファイル"), items({"メインと同じ", "別のファイル"}),
             2);
        MAKE(editMinimapProject, edit, u("ミニマッププロジェクトファイル名"));
        MAKE(bbtnMinimapProject, button, u("..."));
        MAKE(editMinimapAreaColor, edit, u("ミニマップ対応範囲色"));
        MAKE(bbtnMinimapAreaColor, button, u("色..."));
        MAKE(editMinimapAreaTransparent, edit, u("ミニマップ対応範囲透過割合率"));
        b.endGroup();
    }
}

#undef MAKE

// Finds the combo by its composed name: 5 with the modifier looks for "cmbKeySHIFTF5". Null for
// any number outside 1 to 12.
QComboBox* TfrmSettings::functionKeyCombo(int n, bool withModifier) const
{
    if (n < 1 || n > 12)
        return nullptr;
    return findChild<QComboBox*>((withModifier ? QStringLiteral("cmbKeySHIFTF%1") : QStringLiteral("cmbKeyF%1")).arg(n));
}

void TfrmSettings::connectHandlers()
{
    // Fields whose button only fills in the text. The highlight colour is missing on purpose from
    // this table: its button has a further step and is connected separately below.
    const std::pair<QPushButton*, QLineEdit*> colourButtons[] = {
        {bbtnSelectSetShapeColor, editSetShapeColor}, {bbtnBaseplaneBackgroundColor, editBaseplaneBackGroundColor},
        {bbtnBasePlaneGridColor, editBasePlaneGridColor}, {bbtnEdgeColor, editEdgeColor},
        {bbtnUniverseColor, editUniverseColor}, {bbtnMinimapAreaColor, editMinimapAreaColor},
    };
    // The pointer is copied under a new name since C++17 does not let a lambda capture a
    // structured binding directly.
    for (const auto& [button, edit] : colourButtons)
        connect(button, &QPushButton::clicked, this, [this, edit = edit] { pickColorInto(edit); });
    // A colour typed as "r:g:b" is shown on its button too, as it changes.
    for (const auto& [button, edit] : colourButtons)
        showColourOnButton(button, edit);
    showColourOnButton(bbtnSetHiliteColor, editHiliteColor);
    // Sizes are kept as the kernel writes them ("SIZE:1pt"): a label beside says them in words.
    for (QLineEdit* edit : {editSelectMultiHiliteLineWidth, editLASSmartSize, editDGNTEXTSIZE})
        showSizeInWords(edit);
    connect(bbtnSetHiliteColor, &QPushButton::clicked, this, [this] {
        pickColorInto(editHiliteColor);
        int r = 0, g = 0, b = 0;
        // The chosen colour goes to the viewer at once, without waiting for ApplySettings. After a
        // cancel the colour already in the field is sent again, and a text that is no colour sends
        // nothing.
        if (m_targets.viewer && ParseColorText(r, g, b, editHiliteColor->text()))
            m_targets.viewer->setSelectionColor(GisColorFromRGB(r, g, b));
    });

    connect(bbtnGaibuApp, &QPushButton::clicked, this, [this] {
        // The final true makes chooseFileInto refuse a file that cannot be executed; the other
        // file buttons pass false.
        chooseFileInto(editGaibuApp, u("連携させる外部アプリを指定してください"), u("全てのファイル (*)"), true);
    });
    connect(bbtnMinimapProject, &QPushButton::clicked, this, [this] {
        chooseFileInto(editMinimapProject, u("ミニマップのファイルを指定してください"),
                       u("プロジェクトファイル (*.ttkproject *.ttkgp);;シェープファイル (*.shp);;全てのファイル (*)"), false);
    });
    connect(bbtnActiveGridTable, &QPushButton::clicked, this, [this] {
        chooseFileInto(editActiveGridTable, u("アクティブグリッドテーブルを指定してください"),
                       u("データベース (*.mdb *.sqlite);;全てのファイル (*)"), false);
    });
    connect(bbtnSelectMaptipTable, &QPushButton::clicked, this, [this] {
        chooseFileInto(editMaptiptable, u("マップチップテーブルを指定してください"),
                       u("テキストファイル (*.txt);;全てのファイル (*)"), false);
    });
    connect(bbtnDBLinkMDBFname, &QPushButton::clicked, this, [this] {
        chooseFileInto(editDBLinkMDBFname1, u("リンクするデータベースを指定してください"),
                       u("データベース (*.mdb);;全てのファイル (*)"), false);
    });
    const QString pickFolder = u("フォルダを指定してください");
    connect(bbtnNewElementSaveFolder, &QPushButton::clicked, this,
            [this, pickFolder] { chooseFolderInto(editNewElementSaveFolder, pickFolder); });
    connect(bbtnSelectAutoRasterReadFolder, &QPushButton::clicked, this,
            [this, pickFolder] { chooseFolderInto(editAutoRasterReadFolder, pickFolder); });
    connect(BitBtn1, &QPushButton::clicked, this, [this, pickFolder] { chooseFolderInto(editGaibuReadDir, pickFolder); });
    connect(bbtnPrintTemplateDir, &QPushButton::clicked, this,
            [this] { chooseFolderInto(editPrintTemplateDir, u("印刷テンプレートフォルダを指定してください")); });

    connect(bbtnReset3dReferencePoint, &QPushButton::clicked, this, [this] {
        edit3dReferencePointX->setText(QStringLiteral("0.0"));
        edit3dReferencePointY->setText(QStringLiteral("0.0"));
        edit3dReferencePointZ->setText(QStringLiteral("0.0"));
    });
    connect(bbtnSet3dCameraPosToDefault, &QPushButton::clicked, this, [this] {
        // The button's own values: its Y (3.15) is not the key's default (3.14).
        edit3dCameraPosX->setText(QStringLiteral("1.57"));
        edit3dCameraPosY->setText(QStringLiteral("3.15"));
        edit3dCameraPosZ->setText(QStringLiteral("10.0"));
    });
    connect(bbtnSetCameraRotToDefault, &QPushButton::clicked, this, [this] {
        edit3dCameraRotX->setText(QStringLiteral("1.57"));
        edit3dCameraRotY->setText(QStringLiteral("0.0"));
        edit3dCameraRotZ->setText(QStringLiteral("0.0"));
    });

    // This window's own layout follows its controls even while loading.
    connect(ckGaibuApp, &QCheckBox::toggled, grpboxGaibuApp, &QWidget::setVisible);
    // Item 0 uses the main project, so a file name is needed only for the other choice.
    // ApplySettings repeats this rule, and the two have to agree.
    connect(radiogrpMinimapProject, &TRadioGroup::itemIndexChanged, this, [this](int index) {
        bbtnMinimapProject->setVisible(index != 0);
        editMinimapProject->setVisible(index != 0);
    });
    connect(radiogrpVrxExportPointType, &TRadioGroup::itemIndexChanged, this, [this](int index) {
        // The same field holds a cell name for symbols (0) or a field name for texts (1), so only
        // its label changes. With nothing selected the label stays as it is.
        if (index == 1)
            lblVrxCellnameOrFieldName->setText(u("文字列出力フィールド名"));
        else if (index == 0)
            lblVrxCellnameOrFieldName->setText(u("セル名"));
    });

    // Handlers that reach the main window, the viewer or the kernel: user actions only.
    connect(ckCityGMLInverse, &QCheckBox::toggled, this, [this](bool on) {
        // Loading passes this by; ApplyLoadedOptions sends the loaded value with the same "NE" and
        // "EN" pairing.
        if (!loading() && m_targets.kernel)
            m_targets.kernel->setGmlAxisOrder(on ? QStringLiteral("NE") : QStringLiteral("EN"));
    });
    connect(ckGISAutoStyle, &QCheckBox::toggled, this, [this](bool on) {
        if (!loading() && m_targets.viewer)
            m_targets.viewer->setAutoStyle(on);
    });
    connect(ckGISViewerAnimation, &QCheckBox::toggled, this, [this](bool on) {
        if (!loading() && m_targets.viewer)
            m_targets.viewer->setAnimations(on);
    });
    connect(ckTiledPaint, &QCheckBox::toggled, this, [this](bool on) {
        if (!loading() && m_targets.viewer)
            m_targets.viewer->setTiledPaint(on);
    });
    connect(ckHideMainMenu, &QCheckBox::toggled, this, &TfrmSettings::onHideMainMenuToggled);
    // textActivated comes only from the user's choice, not from code that fills or sets the combo,
    // so refilling the list in FormCreate restyles nothing.
    connect(cmbFormStyle, &QComboBox::textActivated, this, [this](const QString& name) {
        if (!loading() && m_targets.mainWindow)
            m_targets.mainWindow->applyWindowStyle(name);
    });
    connect(cmbRenderer, &QComboBox::textActivated, this, [this](const QString& name) {
        if (loading())
            return;
        // Two receivers: the main viewer here, and the sub windows through the main window. Either
        // may be missing without stopping the other.
        if (m_targets.viewer)
            m_targets.viewer->setRenderer(name);
        if (m_targets.mainWindow)
            m_targets.mainWindow->setSubWindowRenderer(name);
    });
    connect(radiogrpSelectElementMofityDisplay, &TRadioGroup::itemIndexChanged, this, [this](int index) {
        if (!loading() && m_targets.mainWindow)
            m_targets.mainWindow->setSelectWindowModifyButtonVisible(index != 0);
    });
    connect(radiobtnViewbtnIconText, &QRadioButton::toggled, this, [this](bool iconText) {
        // Note the reversal: the button means "text and icon", so the main window gets false when
        // it is on. ApplySavedOptions uses the same reversal.
        if (!loading() && m_targets.mainWindow)
            m_targets.mainWindow->setToolbarTextMode(!iconText);
    });
    connect(radiogrpActionAfterSingleCrickForSearchResult, &TRadioGroup::itemIndexChanged, this, [this](int index) {
        // Only a change to item 0, "do nothing", needs action here: a hint that is still showing
        // has to go.
        if (!loading() && index == 0 && m_targets.mainWindow)
            m_targets.mainWindow->clearSearchListHint();
    });
    connect(radiogrpLegendDrawStyle, &TRadioGroup::itemIndexChanged, this, [this](int index) {
        if (!loading() && m_targets.mainWindow)
            m_targets.mainWindow->setLegendRectangleIcons(index != 0);
    });
    connect(radiogrpLegendMode, &TRadioGroup::itemIndexChanged, this, [this](int index) {
        if (!loading() && m_targets.mainWindow)
            m_targets.mainWindow->setLegendCompact(index != 0);
    });

    // Controls whose change applies every option at once.
    auto apply = [this] {
        // During loading each value set would otherwise apply a half-loaded set of options.
        if (!loading())
            ApplySettings();
    };
    // Typed fields are not connected here. Their values take effect at the next ApplySettings, at
    // the latest when the window is closed.
    for (QCheckBox* box : {ckAllowModifyShape, ckAllowModifyAttr, ckAllowLegendParams, ckUseCustom3dCoords})
        connect(box, &QCheckBox::toggled, this, apply);
    for (TRadioGroup* group : {radiogrpFormMainTitle, radiogrpScreenColor, radiogrpSendDataConvert})
        connect(group, &TRadioGroup::itemIndexChanged, this, apply);
}

// Hiding the menu asks first, since the menu is then reachable only by the shortcut named in the
// question; showing it again needs no answer.
void TfrmSettings::onHideMainMenuToggled(bool checked)
{
    // Only the user's click while the window is shown asks; the loader and
    // SetMainMenuVisible tick the box silently.
    if (loading() || m_inHideMainMenu || !isVisible())
        return;
    // Blocks a second entry: unticking the box below raises this same signal again, and so does
    // the main window when it sets the box to match its menu.
    m_inHideMainMenu = true;
    if (checked) {
        const bool hide = platform::askYesNo(
            u("メインメニューを非表示にした場合、表示を復元させるときは\r\r[Ctrl]+[Alt]+M\r\rで復元することができます\r"
              "実行してもよろしいですか？"));
        // After a "no" the box is unticked, and the call below then receives true, so the menu is
        // shown.
        if (!hide)
            ckHideMainMenu->setChecked(false);
        if (m_targets.mainWindow)
            m_targets.mainWindow->setMainMenuVisible(!hide);
    } else if (m_targets.mainWindow) {
        m_targets.mainWindow->setMainMenuVisible(true);
    }
    // No path between the two assignments returns early; one that did would leave the check box
    // dead for the rest of the window's life.
    m_inHideMainMenu = false;
}

void TfrmSettings::pickColorInto(QLineEdit* edit)
{
    QString text = edit->text();
    // setText also raises textChanged, which redraws the swatch on the field's button. After a
    // cancel the field is untouched.
    if (PickColorText(text))
        edit->setText(text);
}

// Puts a chosen file into the field. If nothing is chosen, or the file fails the executable test,
// a warning is shown and the old text stays.
void TfrmSettings::chooseFileInto(QLineEdit* edit, const QString& title, const QString& filter, bool executable)
{
    FileRequest request;
    request.title = title;
    request.filter = filter;
    const QFileInfo current(edit->text());
    // Starts in the folder of the current file even when the file itself is gone: "/data/a.shp"
    // opens "/data" as long as that folder exists. Otherwise the home folder is used.
    request.startFolder = !edit->text().isEmpty() && current.absoluteDir().exists() ? current.absolutePath()
                                                                                    : QDir::homePath();
    const FileChooser& chooser = fileChooser();
    // An installed chooser replaces the dialog, but its answer passes through the same checks
    // below.
    const QString chosen = chooser ? chooser(request, this) : chooseWithDialog(request, this);
    if (chosen.isEmpty()) {
        platform::showWarning(u("選択されませんでした"));
        return;
    }
    if (executable && !QFileInfo(chosen).isExecutable()) {
        platform::showWarning(u("実行できるファイルを指定してください"));
        return;
    }
    edit->setText(chosen);
}

// Folder version of chooseFileInto. A cancel leaves the field as it was and, unlike there, shows
// no warning.
void TfrmSettings::chooseFolderInto(QLineEdit* edit, const QString& title)
{
    FileRequest request;
    request.folder = true;
    request.title = title;
    // The field already names a folder, so that folder itself is opened, not the one above it.
    request.startFolder = !edit->text().isEmpty() && QFileInfo(edit->text()).isDir() ? edit->text() : QDir::homePath();
    const FileChooser& chooser = fileChooser();
    const QString chosen = chooser ? chooser(request, this) : chooseWithDialog(request, this);
    if (!chosen.isEmpty())
        edit->setText(chosen);
}

// ---- Options in and out ----------------------------------------------------------------

namespace {

// The per-user file, else the fallback INI beside the program when there is one.
QString savedOptionsFile()
{
    // The fallback is taken only when the per-user file is missing and a fallback is named.
    // FormDestroy writes to the per-user file, so after the first save the fallback is no longer
    // read.
    const QString iniPath = GetIniFileName();
    const QString fallback = GetFallbackIniFileName();
    return QFileInfo(iniPath).isFile() || fallback.isEmpty() ? iniPath : fallback;
}

} // namespace

// Only fills the controls from the saved file, with the handlers kept quiet. Nothing is sent to
// the targets, in contrast to FormCreate.
void TfrmSettings::LoadSavedValues()
{
    const platform::IniFile ini(savedOptionsFile());
    LoadingGuard guard(*this);
    LoadBindings(ini, AppSettingsBindings(), *this);
}

// Expects the targets to be set beforehand. The lists of the combos are filled first, then the
// saved values are loaded, and only then are the steps run that read those values.
void TfrmSettings::FormCreate()
{
    if (m_targets.viewer) {
        const QStringList names = m_targets.viewer->rendererNames();
        // A viewer that reports no names leaves the built-in entry in place rather than an empty
        // list.
        if (!names.isEmpty()) {
            cmbRenderer->clear();
            cmbRenderer->addItems(names);
            // A current renderer that is not in the list gives index -1, which leaves the combo
            // without a selection.
            cmbRenderer->setCurrentIndex(names.indexOf(m_targets.viewer->currentRendererName()));
        }
    }
    // FillStyleNames; the text is kept, so a style this platform lacks survives a save.
    {
        // Taken before clear(), which empties the text of an editable combo as well.
        const QString style = cmbFormStyle->currentText();
        cmbFormStyle->clear();
        cmbFormStyle->addItems(QStyleFactory::keys());
        cmbFormStyle->setCurrentText(style);
    }

    LoadAppSettings(savedOptionsFile(), *this);

    if (m_targets.mainWindow) {
        if (!editMaptiptable->text().isEmpty())
            m_targets.mainWindow->loadMapTipTable(editMaptiptable->text());
        // The database link and the minimap are set up only for a project file ending in
        // ".ttkproject", in any case; a ".ttkgp" project passes both by.
        if (brevant_setting.CURR_PROJECTFILEPATH.endsWith(QLatin1String(".TTKPROJECT"), Qt::CaseInsensitive)) {
            m_targets.mainWindow->linkDatabaseTable({editDBLinkLayer1->text(), editDBLinkPrimalkey1->text(),
                                                     editDBLinkMDBFname1->text(), editDBLinkTable1->text(),
                                                     editDBLinkField1->text()});
            if (m_targets.mainWindow->isMinimapPanelVisible())
                m_targets.mainWindow->openMinimap();
        }
    }
    ApplySettings();
    // Needed separately: ApplySettings does not touch the main menu, and the check box's handler
    // ignores changes made by loading or while the window is hidden.
    if (m_targets.mainWindow)
        m_targets.mainWindow->setMainMenuVisible(!ckHideMainMenu->isChecked());
}

// Saves the controls' values, so it has to run while the window still exists. False means the file
// could not be written, and the user has then been told.
bool TfrmSettings::FormDestroy()
{
    const QString iniPath = GetIniFileName();
    if (SaveAppSettings(iniPath, *this))
        return true;
    ShowSettingsWriteError(iniPath);
    return false;
}

void TfrmSettings::closeEvent(QCloseEvent* event)
{
    if (m_targets.mainWindow)
        m_targets.mainWindow->setStatusPanel5(editTitleOfRightBottom->text());
    // Closing is the point where typed values take effect without any further click. It does not
    // write the INI file; that is left to FormDestroy.
    ApplySettings();
    QDialog::closeEvent(event);
}

// Sends the freshly loaded values that ApplySettings does not cover, since the handlers that would
// have sent them are silent during loading. It ends with ApplySettings for the rest.
void TfrmSettings::ApplyLoadedOptions()
{
    if (m_targets.kernel)
        m_targets.kernel->setGmlAxisOrder(ckCityGMLInverse->isChecked() ? QStringLiteral("NE") : QStringLiteral("EN"));
    if (m_targets.viewer)
        m_targets.viewer->setTiledPaint(ckTiledPaint->isChecked());
    // A delay that is not a whole number is taken as missing: one typo must not
    // break every later start.
    const std::optional<int> delay = typedInteger(editDelayGIS->text());
    // The field is corrected along with the viewer, so the two agree and the next save stores 200
    // instead of the typing error.
    if (!delay)
        editDelayGIS->setText(QStringLiteral("200"));
    if (m_targets.viewer)
        m_targets.viewer->setDelayedUpdate(delay.value_or(200));
    if (m_targets.mainWindow) {
        // An empty text means that no style was ever chosen, and the present one is kept.
        if (!cmbFormStyle->currentText().isEmpty())
            m_targets.mainWindow->applyWindowStyle(cmbFormStyle->currentText());
        m_targets.mainWindow->setDoubleClickAction(radiogrpActionAfterDoubleCrickForSearchResult->itemIndex());
        m_targets.mainWindow->setLegendCompact(radiogrpLegendMode->itemIndex() != 0);
        m_targets.mainWindow->setLegendRectangleIcons(radiogrpLegendDrawStyle->itemIndex() != 0);
    }
    const int multiUser = radiogrpMultiUserMode->itemIndex();
    // -1 stands for no selection and must not be cast. The other indexes are cast directly, so the
    // order of the radio items has to match the values of TSettingsMultiUser.
    if (m_targets.viewer && multiUser >= 0)
        m_targets.viewer->setMultiUserMode(TSettingsMultiUser(multiUser));
    ApplySettings();
}

// Sends two options that neither ApplySettings nor ApplyLoadedOptions covers; while the window is
// in use, their own handlers send them on each change.
void TfrmSettings::ApplySavedOptions()
{
    if (m_targets.mainWindow)
        m_targets.mainWindow->setToolbarTextMode(!radiobtnViewbtnIconText->isChecked());
    if (m_targets.viewer)
        m_targets.viewer->setAutoStyle(ckGISAutoStyle->isChecked());
}

int TfrmSettings::GetDefaultPolygonPattern() const
{
    const int index = radiogrpShpPolPattern->itemIndex();
    // The group has eight items, 0 to 7. No selection (-1) falls back to item 0, the solid fill.
    return index >= 1 && index <= 7 ? index : 0;
}

// Reads the controls afresh at every call and may be run any number of times. Steps for a missing
// target are skipped, while those that show or hide this window's own controls still run, which is
// what the constructor calls it for.
void TfrmSettings::ApplySettings()
{
    ISettingsMainWindow* main = m_targets.mainWindow;
    ISettingsViewer* viewer = m_targets.viewer;

    // 1. The kernel dialogs' scale: 1.0 for anything unusable.
    if (m_targets.kernel) {
        const std::optional<double> scale = typedNumber(editGUIScale->text());
        // Both limits are excluded: "1.5" gives 1.5, while "0", "50", "-2" and "abc" all give 1.0.
        m_targets.kernel->setGuiScale(scale && *scale > 0 && *scale < 50 ? *scale : 1.0);
    }
    // 2.
    grp3dCustomCoords->setVisible(ckUseCustom3dCoords->isChecked());
    // 3., 4.
    if (viewer) {
        // In the order of the items of radiogrpScreenColor: black, white, grey and navy. With
        // nothing selected the background is left alone.
        static const TGIS_Color screens[] = {GisColorFromRGB(0, 0, 0), GisColorFromRGB(255, 255, 255),
                                             GisColorFromRGB(192, 192, 192), GisColorFromRGB(0, 0, 100)};
        const int screen = radiogrpScreenColor->itemIndex();
        if (screen >= 0 && screen < 4)
            viewer->setBackgroundColor(screens[screen]);
        viewer->setAnimations(ckGISViewerAnimation->isChecked());
    }
    // 5. The selection highlight; a bad value falls back to its default.
    {
        QStringList problems;
        int r = 255, g = 0, b = 0;
        if (!ParseColorText(r, g, b, editHiliteColor->text())) {
            r = 255, g = 0, b = 0;
            problems << u("ハイライト色「%1」").arg(editHiliteColor->text());
        }
        // An empty field takes the default silently; only a text that is not a whole number is
        // reported. "abc" therefore gives 10 and a warning, "" gives 10 without one. The
        // transparency below follows the same rule.
        int width = 10;
        if (!editHiliteWeight->text().isEmpty()) {
            if (const std::optional<int> v = typedInteger(editHiliteWeight->text()))
                width = *v;
            else
                problems << u("ハイライト線幅「%1」").arg(editHiliteWeight->text());
        }
        int transparency = 50;
        if (!editHiliteTransparency->text().isEmpty()) {
            if (const std::optional<int> v = typedInteger(editHiliteTransparency->text()))
                transparency = *v;
            else
                problems << u("ハイライト透過率「%1」").arg(editHiliteTransparency->text());
        }
        if (viewer) {
            viewer->setSelectionColor(GisColorFromRGB(r, g, b));
            viewer->setSelectionWidth(width);
            viewer->setSelectionTransparency(transparency);
            viewer->setSelectionOutlineOnly(ckHiliteOnlyOutline->isChecked());
        }
        // ApplySettings runs after many small changes, so the same list of problems is shown only
        // once. The comparison is with the previous run: a value that is corrected and later
        // spoilt again warns again.
        if (!problems.isEmpty() && problems != m_lastHighlightProblems)
            platform::showWarning(u("次の設定値が正しくないため、既定値を使います。\n") + problems.join(QLatin1Char('\n')));
        m_lastHighlightProblems = problems;
    }
    // 6.
    switch (radiogrpFormMainTitle->itemIndex()) {
    case 0:
        editTitleOfLeftTop->setVisible(false);
        if (main)
            main->setMainCaption(QStringLiteral("GIS Brevant"));
        break;
    case 1:
        // The only mode with a title typed by the user, so the field is shown here and hidden in
        // the other cases.
        editTitleOfLeftTop->setVisible(true);
        if (main)
            main->setMainCaption(editTitleOfLeftTop->text());
        break;
    case 2:
        editTitleOfLeftTop->setVisible(false);
        if (main)
            main->setMainCaption(brevant_setting.CURR_PROJECTNAME);
        break;
    // With nothing selected the main window keeps the caption it has.
    default:
        editTitleOfLeftTop->setVisible(false);
        break;
    }
    if (main) {
        // 7., 8.
        main->setStatusPanel5(editTitleOfRightBottom->text());
        TLegendPermissions permissions;
        // One option sets both whether the layer parameters can be changed and whether they are
        // shown; the other permissions keep the defaults of the struct.
        permissions.allowParams = permissions.allowParamsVisible = ckAllowLegendParams->isChecked();
        main->setLegendPermissions(permissions);
    }
    // 9.
    grpboxGaibuApp->setVisible(ckGaibuApp->isChecked());
    // 10.
    if (main) {
        main->setMoveAndRotateEnabled(ckAllowModifyShape->isChecked());
        main->setModifyAttributeButtonVisible(ckAllowModifyAttr->isChecked());
    }
    // 11.
    const bool ownMinimap = radiogrpMinimapProject->itemIndex() != 0;
    // Same rule as in the group's own handler. It is repeated because that handler runs only when
    // the index changes, not for the value the window starts with.
    bbtnMinimapProject->setVisible(ownMinimap);
    editMinimapProject->setVisible(ownMinimap);
    // 12.
    if (main) {
        // An empty field leaves the menu text as it is. "&" marks the shortcut letter, so "Link"
        // becomes "Link(&Q)" and Q selects it; the project link uses J.
        if (!editQuickRelationDisplayName->text().isEmpty())
            main->setQuickRelationCaption(editQuickRelationDisplayName->text() + QStringLiteral("(&Q)"));
        if (!editProjectLinkMenuCaption->text().isEmpty())
            main->setProjectLinkCaption(editProjectLinkMenuCaption->text() + QStringLiteral("(&J)"));
    }
    // 13. Which parts of the external relation the chosen way of sending uses.
    {
        // Positions in the list of radiogrpSendDataConvert. 3 and 6 send by DDE and show only the
        // DDE box; 5 sends by DDE with a folder and shows the data folder too. The rest, no
        // selection included, show everything except the DDE box. A new item inside that list
        // shifts these numbers.
        const int mode = radiogrpSendDataConvert->itemIndex();
        const bool ddeOnly = mode == 3 || mode == 6;
        const bool ddeWithFolder = mode == 5;
        const bool application = !ddeOnly && !ddeWithFolder;
        gboxDDE->setVisible(!application);
        gboxGaibuApp->setVisible(application);
        gboxGaibuAppExt->setVisible(application);
        // The one box that two ways share: an application needs the folder, and so does DDE with a
        // folder name.
        gboxGaibuAppDataFolder->setVisible(application || ddeWithFolder);
        radiogrpOpenFilingIfNoApp->setVisible(application);
    }
    if (main) {
        // 14.
        const std::pair<QCheckBox*, const char*> buttons[] = {
            {ckViewBtnSelectElement, "bbtnSelect"},  {ckViewbtnZoomin, "bbtnZoomin"},
            {ckViewbtnZoomout, "bbtnZoomout"},       {ckViewbtnZoom, "bbtnAreazoomin"},
            {ckViewbtnZoomEx, "bbtnAreazoominEx"},   {ckViewbtnZoomfull, "bbtnFullExtent"},
            {ckViewbtnPan, "bbtnPan"},               {ckViewbtn3d, "bbtnChangeDimention"},
            {ckViewbtnSearch, "bbtnSearchElement"},  {ckViewbtnAp, "bbtnActiveGrid"},
            {ckViewbtnDp, "bbtnDataPanel"},          {ckViewbtnPrint, "bbtnPrint"},
            {ckViewbtnUndo, "bbtnVUndo"},            {ckViewbtnRedo, "bbtnVRedo"},
            {ckViewbtnNewElement, "bbtnNewElement"}, {ckRefreshAll, "bbtnRefreshAll"},
            {ckRefreshTop, "bbtnRefreshTop"},        {ckRefreshBase, "bbtnRefreshBase"},
        };
        // The buttons belong to the main window and are known here only by name, so the spelling
        // in the table has to match there. All pairs are sent each time, whether or not a box has
        // changed.
        for (const auto& [box, name] : buttons)
            main->setViewButtonVisible(QString::fromLatin1(name), box->isChecked());
        // 15.
        main->setLegendToolbarsVisible(ckDisplayToolbarLegendLayer->isChecked(), ckDisplayToolbarLegendGroup->isChecked());
    }
}
