/*
 * Runs the print window: it takes a template, a scale, an extent and eight texts from its controls
 * and hands them to the GIS print classes for a preview or a PDF. callfrom decides which viewer,
 * status line and settings suffix are used, so it has to be set before the window is shown. Both
 * outputs take the same path: find the template, refresh the extent boxes and the scale note,
 * resolve the extent, fill the print object, then run it with the highlight off if asked. The free
 * routines parse scales, format dates and expand field macros without needing the window.
 */
#include "views/PrintFrm.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "kernel/GisTemplatePrint.h"
#include "kernel/widgets/GisPrintManager.h"
#include "kernel/widgets/GisPrintPreview.h"
#include "kernel/widgets/GisPrintTemplateDesigner.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageService.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/FormRegistry.h"
#include "shared/LayerDefinitionFiles.h"
#include "shared/MainWindowLink.h"
#include "shared/SettingsFrm.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "shared/progressFrm.h"
#include "views/ExtraView.h"
#include "views/PrintArea.h"
#include "shared/WindowPlacement.h"

#include <algorithm>

#include <QApplication>
#include <QLayout>
#include <QMargins>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// A QPointer turns null by itself when the window is destroyed, for instance together with its
// owner, so code that uses it tests it first.
QPointer<TfrmPrint> frmPrint;

namespace {

const QString kTemplateMissing = QStringLiteral("テンプレートファイルが指定されていないか、\r存在していないようです");
const QString kLayerMissingPreview = QStringLiteral("指定したレイヤー名が見つかりません");
const QString kLayerMissingPdf = QStringLiteral("指定したレイヤー名は、見つからないかベクトルデータではありません");
const QString kNoCurrentShape = QStringLiteral("フィールド値が指定されていますが図形が選択されていません");
const QString kPrintFailed = QStringLiteral("処理を中断しました.");

// A function-local static is built at first use, so a clock can be set whatever the order of
// static initialisation. While it is empty, ExpandPrintMacros uses the system time.
std::function<QDateTime()>& printClock()
{
    static std::function<QDateTime()> c;
    return c;
}

// Stands in for the extra view window. Its two functions are tested separately, so a link may
// supply only one of them and frmExtraView still covers the other.
TPrintViewLink& extraLink()
{
    static TPrintViewLink link;
    return link;
}

// Whole decimal numbers only: "1.5" or an empty text returns false and leaves 0 in out.
bool readInt(const QString& s, qint64& out)
{
    bool ok = false;
    out = s.trimmed().toLongLong(&ok);
    return ok;
}

// A number typed by the user: the locale's form, "." as well.
bool readTyped(const QString& s, double& out)
{
    bool ok = false;
    // The locale's reading goes first and wins where the two differ: under a German locale "1.234"
    // is 1234, and the plain reading is tried only after the locale has refused the text.
    out = QLocale().toDouble(s.trimmed(), &ok);
    if (!ok)
        out = s.trimmed().toDouble(&ok);
    if (!ok)
        out = 0.0;
    return ok;
}

// The typed text split at the separator, field n (from 0); a missing field is
// empty.
QString fieldOf(const QString& text, QChar sep, int n)
{
    return text.split(sep).value(n);
}

QString chooseFile(QWidget* parent, bool save, const QString& title, const QString& filter, const QString& suffix,
                   const QString& startFolder)
{
    TFileDialogRequest r;
    r.kind = save ? TFileDialogRequest::Kind::Save : TFileDialogRequest::Kind::Open;
    r.title = title;
    r.filter = filter;
    r.defaultSuffix = suffix;
    r.startFolder = startFolder;
    // With nothing chosen the list is empty and value(0) gives an empty string, which the callers
    // take as a cancelled dialog.
    return ChooseFiles(r, parent).value(0);
}

// While alive, the current shape is drawn unselected (with the option ticked);
// its selected state comes back afterwards, also when the print throws. The
// shape is looked up again at the end: a command that arrives while the modal
// preview runs may have removed it.
class HighlightOff {
public:
    explicit HighlightOff(bool on) : m_shape(on ? GetCurrentShapeLink() : nullptr)
    {
        if (m_shape) {
            m_was = m_shape->IsSelected();
            m_shape->SetSelected(false);
        }
    }
    ~HighlightOff()
    {
        // The stored pointer is compared before it is used, so a shape that is no longer the
        // current one is not touched, and its selected state is then not put back.
        if (m_shape && GetCurrentShapeLink() == m_shape)
            m_shape->SetSelected(m_was);
    }
    HighlightOff(const HighlightOff&) = delete;
    HighlightOff& operator=(const HighlightOff&) = delete;

private:
    TGIS_Shape* m_shape = nullptr;
    bool m_was = false;
};

QLineEdit* coordinateBox(const char* name)
{
    auto* e = new QLineEdit;
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

} // namespace

// ---------------------------------------------------------------- free routines

double ParsePrintScale(const QString& text)
{
    // '/' is looked for before ':', and the first separator present settles the result. "1/500"
    // and "1:500" both give 0.002. Both parts must be whole numbers and the second must not be 0,
    // so "1/0" and "1/2.5" fall back to 1/1000.
    for (QChar sep : {QLatin1Char('/'), QLatin1Char(':')}) {
        if (!text.contains(sep))
            continue;
        qint64 a = 0, b = 0;
        if (!readInt(fieldOf(text, sep, 0), a) || !readInt(fieldOf(text, sep, 1), b) || b == 0)
            return 1.0 / 1000.0;
        return double(a) / double(b);
    }
    bool ok = false;
    // Without a separator the text is the factor itself: "0.002" means 1/500 where the locale
    // writes a decimal point. Text that does not read as a number gives 1/1000, the same fallback
    // as above.
    const double v = QLocale().toDouble(text.trimmed(), &ok);
    return ok ? v : 0.001;
}

// Walks the pattern one run of equal letters at a time, ignoring case, and lets the length of the
// run pick the form. At 07:08:09 the pattern "h:nn:ss" gives "7:08:09"; for 5 March "m/d" gives
// "3/5" and "mm/dd" gives "03/05". Characters that are not date letters are copied as they stand.
QString FormatPrintDateTime(const QString& pattern, const QDateTime& when)
{
    const QString p = pattern.isEmpty() ? QStringLiteral("yyyy/mm/dd hh:nn:ss") : pattern;
    const QDate d = when.date();
    const QTime t = when.time();
    QString out;
    // The letter m can mean month or minute. It is read as minutes only in a run of one or two
    // that follows an hour with nothing but ':' or spaces between. At 07:08, "hh:mm" gives
    // "07:08", but in "hh/mm" the '/' clears the flag and mm is the month. The letter n is minutes
    // wherever it stands.
    bool afterHour = false;
    auto pad = [](int v, int width) { return QString::number(v).rightJustified(width, QLatin1Char('0')); };
    for (qsizetype i = 0; i < p.size();) {
        const QChar c = p[i];
        const QChar lc = c.toLower();
        qsizetype run = 1;
        while (i + run < p.size() && p[i + run].toLower() == lc)
            ++run;
        // Quoted text is copied without its quotes, so letters inside it are not taken for date
        // parts. Either quote character works and must be closed by the same one; an unclosed
        // quote takes the rest of the pattern.
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype end = p.indexOf(c, i + 1);
            out += p.mid(i + 1, end < 0 ? -1 : end - i - 1);
            i = end < 0 ? p.size() : end + 1;
            continue;
        }
        if (lc == QLatin1Char('y')) {
            // Three or more letters give the year in four digits, one or two give only its last
            // two, zero padded, so a year ending in 07 prints as "07".
            out += run >= 3 ? pad(d.year(), 4) : pad(d.year() % 100, 2);
        } else if (lc == QLatin1Char('m')) {
            if (afterHour && run <= 2)
                out += run == 2 ? pad(t.minute(), 2) : QString::number(t.minute());
            else if (run >= 4)
                out += QLocale().monthName(d.month());
            else if (run == 3)
                out += QLocale().monthName(d.month(), QLocale::ShortFormat);
            else
                out += run == 2 ? pad(d.month(), 2) : QString::number(d.month());
            afterHour = false;
        } else if (lc == QLatin1Char('d')) {
            if (run >= 4)
                out += QLocale().dayName(d.dayOfWeek());
            else if (run == 3)
                out += QLocale().dayName(d.dayOfWeek(), QLocale::ShortFormat);
            else
                out += run == 2 ? pad(d.day(), 2) : QString::number(d.day());
        } else if (lc == QLatin1Char('h')) {
            out += run >= 2 ? pad(t.hour(), 2) : QString::number(t.hour());
            afterHour = true;
            // Advances and leaves here, because the common tail of the loop would clear the flag
            // that has just been set.
            i += run;
            continue;
        } else if (lc == QLatin1Char('n')) {
            out += run >= 2 ? pad(t.minute(), 2) : QString::number(t.minute());
        } else if (lc == QLatin1Char('s')) {
            out += run >= 2 ? pad(t.second(), 2) : QString::number(t.second());
        } else if (lc == QLatin1Char('z')) {
            out += run >= 3 ? pad(t.msec(), 3) : QString::number(t.msec());
        } else {
            out += p.mid(i, run);
            // Separators between an hour and its minutes keep the minute reading.
            i += run;
            if (c != QLatin1Char(':') && c != QLatin1Char(' '))
                afterHour = false;
            continue;
        }
        if (lc != QLatin1Char('m'))
            afterHour = false;
        i += run;
    }
    return out;
}

void SetPrintClock(std::function<QDateTime()> c)
{
    printClock() = std::move(c);
}

// Replaces everything from the first '@' to the last with one field value. "No.
// @CURRENTSHAPE_FIELD=ID@ end" asks the shape for the field ID and keeps "No. " and " end" around
// it. Text with fewer than two '@' comes back unchanged. With a null shape, or no name after the
// '=', the span is replaced by nothing.
QString ExpandFieldMacro(const QString& text, const TGIS_Shape* shape)
{
    const qsizetype p = text.indexOf(QLatin1Char('@'));
    if (p < 0)
        return text;
    const qsizetype q = text.lastIndexOf(QLatin1Char('@'));
    if (q <= p)
        return text;
    const QString inner = text.mid(p + 1, q - p - 1);
    const QString field = fieldOf(inner, QLatin1Char('='), 1);
    QString value;
    if (shape && !field.isEmpty())
        value = shape->GetFieldAsText(field);
    return text.left(p) + value + text.mid(q + 1);
}

void SetPrintExtraView(TPrintViewLink link)
{
    extraLink() = std::move(link);
}

// A viewer function set through SetPrintExtraView goes before the extra view window. The result is
// null when there is neither, so callers have to test it.
TGIS_ViewerWnd* PrintExtraViewer()
{
    if (extraLink().viewer)
        return extraLink().viewer();
    return frmExtraView ? frmExtraView->GISExtra : nullptr;
}

namespace {

void extraStatus(const QString& text)
{
    if (extraLink().status)
        extraLink().status(text);
    else if (frmExtraView)
        frmExtraView->SetStatusPanelText(1, text);
}

} // namespace

// Routes by comparing the viewer with the main one. Any other viewer, and null as well, ends up in
// the extra view's status, which does nothing when no link and no extra view exist.
void SetPrintAreaStatus(const TGIS_ViewerWnd* viewer, const QString& text)
{
    if (viewer && viewer == MainViewer())
        SetStatusMessage(text);
    else
        extraStatus(text);
}

// ---------------------------------------------------------------- the window

TfrmPrint::TfrmPrint(QWidget* parent) : QDialog(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmPrint"));
    setWindowTitle(QStringLiteral("印刷"));
    auto* root = new QVBoxLayout(this);

    auto* grpTemplate = new QGroupBox(QStringLiteral("印刷テンプレートファイル"));
    auto* tl = new QHBoxLayout(grpTemplate);
    editTemplateFname = new QLineEdit;
    editTemplateFname->setObjectName(QStringLiteral("editTemplateFname"));
    bbtnSelectPrintTemplate = new QPushButton(QStringLiteral("選択"));
    bbtnSelectPrintTemplate->setObjectName(QStringLiteral("bbtnSelectPrintTemplate"));
    bbtnPrintTemplateDesigner = new QPushButton(QStringLiteral("デザイナ"));
    bbtnPrintTemplateDesigner->setObjectName(QStringLiteral("bbtnPrintTemplateDesigner"));
    tl->addWidget(editTemplateFname, 1);
    tl->addWidget(bbtnSelectPrintTemplate);
    tl->addWidget(bbtnPrintTemplateDesigner);
    root->addWidget(grpTemplate);

    auto* grpScale = new QGroupBox(QStringLiteral("縮尺または率"));
    auto* sl = new QHBoxLayout(grpScale);
    cmbScale = new QComboBox;
    cmbScale->setObjectName(QStringLiteral("cmbScale"));
    cmbScale->setEditable(true);
    cmbScale->addItems({QStringLiteral("1/500"), QStringLiteral("1/1000"), QStringLiteral("1/2500"),
                        QStringLiteral("1/5000"), QStringLiteral("1/10000")});
    cmbScale->setCurrentText(QStringLiteral("1/500"));
    sl->addWidget(cmbScale);
    lblScaleNote = new QLabel;
    lblScaleNote->setObjectName(QStringLiteral("lblScaleNote"));
    lblScaleNote->setWordWrap(true);
    // Red, since this label carries text only when the chosen scale cuts the area; otherwise
    // UpdatePrintScaleNote leaves it empty.
    lblScaleNote->setStyleSheet(QStringLiteral("color: #c00000;"));
    sl->addWidget(lblScaleNote, 1);
    root->addWidget(grpScale);

    radiogrpPrintCentroid = new TRadioGroup(
        QStringLiteral("印刷範囲基準の設定"),
        {QStringLiteral("全体"), QStringLiteral("指定レイヤー"), QStringLiteral("指定座標"), QStringLiteral("現在見えてる範囲")});
    radiogrpPrintCentroid->setObjectName(QStringLiteral("radiogrpPrintCentroid"));
    radiogrpPrintCentroid->setColumns(4);
    radiogrpPrintCentroid->setItemIndex(0);
    root->addWidget(radiogrpPrintCentroid);

    grpTargetExtentLayer = new QGroupBox(QStringLiteral("レイヤー"));
    grpTargetExtentLayer->setObjectName(QStringLiteral("grpTargetExtentLayer"));
    auto* ll = new QHBoxLayout(grpTargetExtentLayer);
    cmbPrintCentroidLayer = new QComboBox;
    cmbPrintCentroidLayer->setObjectName(QStringLiteral("cmbPrintCentroidLayer"));
    cmbPrintCentroidLayer->setEditable(true);
    ll->addWidget(cmbPrintCentroidLayer);
    root->addWidget(grpTargetExtentLayer);

    grpTargetExtent = new QGroupBox(QStringLiteral("指定座標"));
    grpTargetExtent->setObjectName(QStringLiteral("grpTargetExtent"));
    auto* cl = new QGridLayout(grpTargetExtent);
    editXmin = coordinateBox("editXmin");
    editYmin = coordinateBox("editYmin");
    editXmax = coordinateBox("editXmax");
    editYmax = coordinateBox("editYmax");
    cl->addWidget(new QLabel(QStringLiteral("最小Ｘ")), 0, 0);
    cl->addWidget(editXmin, 0, 1);
    cl->addWidget(new QLabel(QStringLiteral("最小Ｙ")), 0, 2);
    cl->addWidget(editYmin, 0, 3);
    cl->addWidget(new QLabel(QStringLiteral("最大Ｘ")), 1, 0);
    cl->addWidget(editXmax, 1, 1);
    cl->addWidget(new QLabel(QStringLiteral("最大Ｙ")), 1, 2);
    cl->addWidget(editYmax, 1, 3);
    root->addWidget(grpTargetExtent);
    auto* areaButtons = new QHBoxLayout;
    bbtnSelectByMouseDrag = new QPushButton(QStringLiteral("マウスで指定"));
    bbtnSelectByMouseDrag->setObjectName(QStringLiteral("bbtnSelectByMouseDrag"));
    bbtnSaveToShapePrintArea = new QPushButton(QStringLiteral("シェープ保存"));
    bbtnSaveToShapePrintArea->setObjectName(QStringLiteral("bbtnSaveToShapePrintArea"));
    areaButtons->addWidget(bbtnSelectByMouseDrag);
    areaButtons->addWidget(bbtnSaveToShapePrintArea);
    areaButtons->addStretch();
    root->addLayout(areaButtons);

    auto* grpTexts = new QGroupBox(QStringLiteral(
        "単体印刷の印字テキスト　(印刷テンプレートファイルの「TEXTn=」に対応）　但しテンプレートファイル内の文字列が優先されます"));
    auto* xl = new QFormLayout(grpTexts);
    // Counted from 1 so that the index is the n of the template's TEXTn; fillTemplate loops over
    // the same 1 to 8. The label shows a full-width digit: U+FF10 is the full-width zero, so 3
    // becomes U+FF13.
    for (int i = 1; i <= 8; ++i) {
        editText[i] = new QLineEdit;
        editText[i]->setObjectName(QStringLiteral("editText%1").arg(i));
        xl->addRow(QStringLiteral("テキスト%1").arg(QChar(0xFF10 + i)), editText[i]);
    }
    root->addWidget(grpTexts);

    ckOffHighLightElement = new QCheckBox(QStringLiteral("ハイライト図形はハイライトをOFFにして実行する"));
    ckOffHighLightElement->setObjectName(QStringLiteral("ckOffHighLightElement"));
    ckOffHighLightElement->setChecked(true);
    root->addWidget(ckOffHighLightElement);

    auto* grpPrinter = new QGroupBox(QStringLiteral("プリンタと用紙設定"));
    auto* pl = new QHBoxLayout(grpPrinter);
    bbtnSettingPrint = new QPushButton(QStringLiteral("設定ダイアログ"));
    bbtnSettingPrint->setObjectName(QStringLiteral("bbtnSettingPrint"));
    pl->addWidget(bbtnSettingPrint);
    pl->addStretch();
    root->addWidget(grpPrinter);

    root->addStretch(1);
    auto* run = new QHBoxLayout;
    bbtnStart = new QPushButton(QStringLiteral("プレビュー"));
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    bbtnOutputPDF = new QPushButton(QStringLiteral("PDFに保存"));
    bbtnOutputPDF->setObjectName(QStringLiteral("bbtnOutputPDF"));
    bbtnSetupPDFPrinter = new QPushButton(QStringLiteral("設定"));
    bbtnSetupPDFPrinter->setObjectName(QStringLiteral("bbtnSetupPDFPrinter"));
    run->addWidget(bbtnStart);
    run->addWidget(bbtnOutputPDF);
    run->addWidget(bbtnSetupPDFPrinter);
    run->addStretch();
    root->addLayout(run);

    // The signals are connected only after the controls have their first values, so building the
    // window triggers none of these handlers. The call of UpdatePrintExtentControls at the end of
    // the constructor makes the first pass instead.
    connect(radiogrpPrintCentroid, &TRadioGroup::itemIndexChanged, this, [this] { UpdatePrintExtentControls(); });
    // Whatever changes what the frame must hold says again whether it fits.
    connect(cmbScale, &QComboBox::currentTextChanged, this, [this] { UpdatePrintScaleNote(); });
    connect(cmbPrintCentroidLayer, &QComboBox::currentTextChanged, this, [this] { UpdatePrintScaleNote(); });
    for (QLineEdit* e : {editTemplateFname, editXmin, editYmin, editXmax, editYmax})
        connect(e, &QLineEdit::textChanged, this, [this] { UpdatePrintScaleNote(); });
    connect(bbtnSelectPrintTemplate, &QPushButton::clicked, this, [this] { selectTemplate(); });
    connect(bbtnPrintTemplateDesigner, &QPushButton::clicked, this, [this] { openDesigner(); });
    connect(bbtnSelectByMouseDrag, &QPushButton::clicked, this, [this] { StartPrintAreaMode(); });
    connect(bbtnSaveToShapePrintArea, &QPushButton::clicked, this, [this] { saveAreaShape(); });
    // The viewer is looked up at the click and not when connecting, because callfrom changes
    // between openings. Without a viewer the click does nothing.
    connect(bbtnStart, &QPushButton::clicked, this, [this] {
        if (TGIS_ViewerWnd* v = PrintViewer())
            PrintPreview(*v, extentMode());
    });
    connect(bbtnOutputPDF, &QPushButton::clicked, this, [this] {
        if (TGIS_ViewerWnd* v = PrintViewer())
            PrintToPdf(*v, extentMode());
    });
    connect(bbtnSetupPDFPrinter, &QPushButton::clicked, this, [this] {
        if (GisPrinters().SetPrinterByName(kGisPdfPrinterName))
            GisPrinters().Setup(this, false);
    });
    connect(bbtnSettingPrint, &QPushButton::clicked, this, [this] { GisPrinters().Setup(this, true); });

    // The designer receives this object by reference, so the window owns it for its whole life
    // instead of making one for each opening. openDesigner only renews its template path.
    m_designerTemplate = std::make_unique<TGIS_TemplatePrint>();
    UpdatePrintExtentControls();
}

// Defined here, where the header of TGIS_TemplatePrint is included: deleting through the
// unique_ptr member needs the complete type.
TfrmPrint::~TfrmPrint() = default;

// The radio index is cast straight to the enum, so the order of the buttons and the order of the
// enum values have to stay the same. An index outside 0..3, such as -1, is pulled to the nearest
// end.
TPrintExtentMode TfrmPrint::extentMode() const
{
    return TPrintExtentMode(std::clamp(radiogrpPrintCentroid->itemIndex(), 0, 3));
}

// Any callfrom other than "GIS", an empty one included, means the extra viewer. The result may be
// null.
TGIS_ViewerWnd* TfrmPrint::PrintViewer() const
{
    return callfrom == QLatin1String("GIS") ? MainViewer() : PrintExtraViewer();
}

void TfrmPrint::SetPrintStatus(const QString& text) const
{
    if (callfrom == QLatin1String("GIS"))
        SetStatusMessage(text);
    else
        extraStatus(text);
}

void TfrmPrint::UpdatePrintExtentControls()
{
    const int mode = radiogrpPrintCentroid->itemIndex();
    // Modes 2 and 3 share the coordinate boxes and the two buttons below them: in mode 2 the boxes
    // are the input, in mode 3 they show what the viewer currently sees.
    const bool coords = mode >= 2;
    grpTargetExtentLayer->setVisible(mode == 1);
    grpTargetExtent->setVisible(coords);
    bbtnSelectByMouseDrag->setVisible(coords);
    bbtnSaveToShapePrintArea->setVisible(coords);
    if (mode == int(TPrintExtentMode::Visible))
        if (TGIS_ViewerWnd* v = PrintViewer())
            ShowVisibleExtent(*v);
    // The note is set before the height is fitted, because a wrapped note changes the height that
    // the layout asks for.
    UpdatePrintScaleNote();
    fitHeightToContents();
}

// The boxes only display the extent: in Visible mode extentOf asks the viewer again and does not
// read them. They hold it rounded to three decimals, which is what saving the shape or switching
// to the coordinate mode then works with. Every changed box also fires textChanged and so renews
// the scale note.
void TfrmPrint::ShowVisibleExtent(TGIS_ViewerWnd& viewer)
{
    const TGIS_Extent e = viewer.VisibleExtent();
    const double v[4] = {e.XMin, e.YMin, e.XMax, e.YMax};
    QLineEdit* boxes[4] = {editXmin, editYmin, editXmax, editYmax};
    for (int i = 0; i < 4; ++i)
        boxes[i]->setText(QString::asprintf("%.3f", v[i]));
}

// Lays out map 1 of the template with the current scale and extent, without printing, and returns
// a text only when the layout reports the map as cut. An unknown file, an unreadable template or a
// missing layer gives an empty note and no message box, because this runs on each change of the
// text boxes.
QString TfrmPrint::PrintScaleNote(TGIS_ViewerWnd& viewer, TPrintExtentMode mode) const
{
    const QString path = FindDataFile(editTemplateFname->text().trimmed());
    TGIS_TemplateDocument doc;
    TGIS_Extent extent;
    if (path.isEmpty() || !GisLoadTemplate(path, doc) || !extentOf(viewer, mode, extent))
        return QString();
    TGIS_TemplatePrint print;
    print.SetGIS_Viewer(1, GisPrintMapOf(viewer));
    print.SetGIS_ViewerScale(1, ParsePrintScale(cmbScale->currentText()));
    print.SetGIS_ViewerExtent(1, extent);
    // The resolution only rounds the frame to whole pixels: a fine one.
    const std::optional<GisPrintedMap> m = GisLayTemplateMap(doc, print, 1, 1200.0);
    // Written as a negated comparison so that a NaN is refused as well as zero and negative
    // values, and the division below gets a positive number.
    if (!m || !m->Cut || !(m->FitScale > 0.0))
        return QString();
    // Rounded up, since a larger denominator means a smaller scale that still holds the whole
    // area: a fitting scale of 1/1234.2 is shown as 1/1235. Subtracting 1e-6 keeps floating-point
    // noise from turning an exact 1/1000 into 1/1001.
    const double denominator = std::ceil(1.0 / m->FitScale - 1e-6);
    return QStringLiteral("%1 では範囲の一部だけが印刷されます（範囲全体は 1/%2 で入ります）")
        .arg(cmbScale->currentText().trimmed(), QString::number(qint64(denominator)));
}

void TfrmPrint::UpdatePrintScaleNote()
{
    if (!lblScaleNote)
        return;
    TGIS_ViewerWnd* v = PrintViewer();
    // Without a viewer there is nothing to measure against, so an older note is cleared instead of
    // being left standing.
    lblScaleNote->setText(v ? PrintScaleNote(*v, extentMode()) : QString());
}

void TfrmPrint::fitHeightToContents()
{
    // The groups of a mode come and go: the window takes the height its controls
    // now need (not more, not less) and stays whole on the screen, rather than
    // growing with each mode down to the screen's edge.
    if (!isVisible() || !layout())
        return;
    // Brings the layout up to date after the groups were shown or hidden; the sizes read below
    // would otherwise still be those of the previous mode.
    layout()->activate();
    // A wrapped note gives its height for the window's width.
    const int height = layout()->hasHeightForWidth()
                           ? layout()->totalHeightForWidth(width())
                           : std::max(layout()->minimumSize().height(), layout()->sizeHint().height());
    // Leaves a window that already fits alone, so that a change of the note which needs no other
    // height does not move or resize anything.
    if (height == this->height())
        return;
    const QRect frame = WindowFrame(*this);
    const QRect inside = geometry();
    // The thickness of the title bar and borders on each side, taken as the difference between the
    // outer frame and the inner area. The new inner size grown by it is the new frame size, while
    // the top left corner and the width stay. With 8 on the left and right, 31 on top and 8 below,
    // an inner 600 by 500 becomes a frame of 616 by 539.
    const QMargins m(inside.left() - frame.left(), inside.top() - frame.top(), frame.right() - inside.right(),
                     frame.bottom() - inside.bottom());
    RestoreWindowFrame(*this, QRect(frame.topLeft(), QSize(width(), height).grownBy(m)));
}

void TfrmPrint::FillPrintLayerCombo()
{
    // clear() also empties the edit line, and adding items may put the first layer there, so the
    // typed name is kept and set back at the end, even when no layer has that name.
    const QString typed = cmbPrintCentroidLayer->currentText();
    cmbPrintCentroidLayer->clear();
    if (TGIS_ViewerWnd* v = MainViewer()) {
        QStringList names;
        ListVectorLayerNames(names, *v);
        // These two names are only kept out of the list. The combo is editable, so a typed name
        // still reaches FindVectorLayer as it is.
        names.removeAll(QStringLiteral("_SelectMulti_Buffers"));
        names.removeAll(QStringLiteral("_SelectMulti_Points"));
        cmbPrintCentroidLayer->addItems(names);
    }
    cmbPrintCentroidLayer->setCurrentText(typed);
}

void TfrmPrint::LoadPrintSettings(const QString& iniPath, const QString& suffix)
{
    // The leading :: picks the free function; without it the name would resolve to this member.
    // That function gets the window itself to work on and returns only the printer and paper
    // values.
    const TPrinterPaperSettings paper = ::LoadPrintSettings(iniPath, suffix, *this);
    // Filled by position, so the order here has to follow the member order of TGIS_PrinterPaper.
    GisSetPrinterPaper({paper.printerIndex, paper.formName, paper.paperSizeFlag, paper.orientation});
}

bool TfrmPrint::SavePrintSettings(const QString& iniPath, const QString& suffix)
{
    // The paper comes from the shared printer settings and not from a control of this window, so
    // whatever is current there at the moment of saving is what gets stored.
    const TGIS_PrinterPaper p = GisGetPrinterPaper();
    TPrinterPaperSettings paper;
    paper.formName = p.FormName;
    paper.paperSizeFlag = p.PaperSize;
    paper.orientation = p.Orientation;
    paper.printerIndex = p.PrinterIndex;
    return ::SavePrintSettings(iniPath, suffix, *this, paper);
}

void TfrmPrint::OpenFrom(const QString& from)
{
    // Set first, because the steps below depend on it: it chooses the suffix of the settings, and
    // the controls' signal handlers ask PrintViewer, which reads it. The main viewer's settings
    // carry no suffix, the extra view's carry "GISExtra".
    callfrom = from;
    FillPrintLayerCombo();
    LoadPrintSettings(GetIniFileName(), from == QLatin1String("GIS") ? QString() : QStringLiteral("GISExtra"));
    UpdatePrintExtentControls();
    show();
    raise();
    activateWindow();
}

void TfrmPrint::closeEvent(QCloseEvent* event)
{
    // Closing only hides the window: the settings are saved, then the event is ignored so that Qt
    // does not go on with the close itself, and frmPrint stays valid for the next opening. The
    // close() at the end of a successful PDF passes through here too and so saves the settings as
    // well.
    SavePrintSettings(GetIniFileName(), callfrom == QLatin1String("GIS") ? QString() : QStringLiteral("GISExtra"));
    hide();
    event->ignore();
}

QString TfrmPrint::ExpandPrintMacros(const QString& text) const
{
    // The tests run in order and the first match decides. The date and field macros are recognised
    // anywhere in the text, while the last three have to be the entire text, so "Scale
    // @PRINTSCALE@" is returned unchanged. Upper and lower case are equal for the macro names.
    const QString upper = text.toUpper();
    if (upper.contains(QLatin1String("@DATETIME@"))) {
        const QDateTime now = printClock() ? printClock()() : QDateTime::currentDateTime();
        // The pattern is the part after the first ':', as in "@DATETIME@:yyyy/mm/dd". Without one
        // the pattern is empty and the default form of FormatPrintDateTime applies. The date
        // becomes the whole text.
        return FormatPrintDateTime(fieldOf(text, QLatin1Char(':'), 1), now);
    }
    if (upper.contains(QLatin1String("@CURRENTSHAPE_FIELD="))) {
        const TGIS_Shape* shape = GetCurrentShapeLink();
        if (!shape) {
            // Each of the eight texts is expanded separately, so the warning comes once for each
            // text that asks for a field. Printing goes on with that text empty.
            platform::showWarning(kNoCurrentShape);
            return QString();
        }
        return ExpandFieldMacro(text, shape);
    }
    if (upper == QLatin1String("@PRINTSCALE@"))
        return cmbScale->currentText();
    if (upper == QLatin1String("@VIEWSCALE@")) {
        TGIS_ViewerWnd* v = MainViewer();
        return v ? v->ScaleAsText() : QString();
    }
    if (upper == QLatin1String("@PROJECTNAME@"))
        return brevant_setting.CURR_PROJECTNAME;
    return text;
}

TGIS_Extent TfrmPrint::TypedExtent() const
{
    double v[4];
    bool all = true;
    const QLineEdit* boxes[4] = {editXmin, editYmin, editXmax, editYmax};
    // The call stands left of the && on purpose: every box is read even after one has failed, so
    // no element of v stays unset. A single unreadable box turns the whole extent into zeros.
    for (int i = 0; i < 4; ++i)
        all = readTyped(boxes[i]->text(), v[i]) && all;
    if (!all)
        return {0, 0, 0, 0};
    return {v[0], v[1], v[2], v[3]};
}

// Adds the message box to extentOf. PrintScaleNote calls extentOf directly because it has to stay
// silent. On false the extent must not be used, and both print routines stop.
bool TfrmPrint::ResolvePrintExtent(TGIS_ViewerWnd& viewer, TPrintExtentMode mode, const QString& missingLayerWarning,
                                   TGIS_Extent& extent) const
{
    if (extentOf(viewer, mode, extent))
        return true;
    platform::showWarning(missingLayerWarning);
    return false;
}

bool TfrmPrint::extentOf(TGIS_ViewerWnd& viewer, TPrintExtentMode mode, TGIS_Extent& extent) const
{
    switch (mode) {
    case TPrintExtentMode::Whole: extent = viewer.Extent(); return true;
    case TPrintExtentMode::Layer: {
        TGIS_LayerVector* layer = nullptr;
        // A negative result and a null layer both count as not found. The name is taken from the
        // edit line, so it may be one that the list does not offer.
        if (FindVectorLayer(layer, viewer, cmbPrintCentroidLayer->currentText()) < 0 || !layer)
            return false;
        extent = layer->Extent();
        return true;
    }
    case TPrintExtentMode::Coordinates: extent = TypedExtent(); return true;
    case TPrintExtentMode::Visible: extent = viewer.VisibleExtent(); return true;
    }
    return false;
}

void TfrmPrint::fillTemplate(TGIS_TemplatePrint& print, TGIS_ViewerWnd& viewer, const QString& path,
                             const TGIS_Extent& extent) const
{
    print.TemplatePath = path;
    // Map number 1, its scale and its extent are set the same way in PrintScaleNote. The two have
    // to change together, or the note would describe another layout than the one that is printed.
    print.SetGIS_Viewer(1, GisPrintMapOf(viewer));
    print.SetGIS_ViewerScale(1, ParsePrintScale(cmbScale->currentText()));
    for (int n = 1; n <= 8; ++n)
        print.SetText(n, ExpandPrintMacros(editText[n]->text()));
    print.SetGIS_ViewerExtent(1, extent);
}

void TfrmPrint::PrintPreview(TGIS_ViewerWnd& viewer, TPrintExtentMode mode)
{
    const QString path = FindDataFile(editTemplateFname->text().trimmed());
    // Checked before anything else happens, so a missing template leaves the boxes and the note as
    // they were.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        platform::showWarning(kTemplateMissing);
        return;
    }
    // Has to come before the extent is resolved, so that the boxes and the note on screen belong
    // to the view that is about to be printed.
    refreshBeforePrint(viewer, mode);
    TGIS_ControlPrintPreviewSimple preview(QApplication::activeWindow());
    preview.SetGIS_Viewer(&viewer);
    TGIS_PrintManager manager;
    TGIS_TemplatePrint print;
    TGIS_Extent extent;
    if (!ResolvePrintExtent(viewer, mode, kLayerMissingPreview, extent))
        return;
    fillTemplate(print, viewer, path, extent);
    manager.SetTemplate(&print);
    // A named object lives to the end of the function and so spans the whole preview. An unnamed
    // temporary would end within its own statement and bring the highlight back before the preview
    // is drawn.
    const HighlightOff off(ckOffHighLightElement->isChecked());
    preview.Preview(manager);
}

void TfrmPrint::PrintToPdf(TGIS_ViewerWnd& viewer, TPrintExtentMode mode)
{
    // The PDF target is built in, so it is always found.
    if (!GisPrinters().SetPrinterByName(kGisPdfPrinterName))
        return;
    // The template is resolved as the preview resolves it, so a relative name
    // that previews also prints.
    refreshBeforePrint(viewer, mode);
    QString path = FindDataFile(editTemplateFname->text().trimmed());
    // A name that FindDataFile does not resolve is passed on as typed, so unlike the preview this
    // routine does not stop here.
    if (path.isEmpty())
        path = editTemplateFname->text().trimmed();
    TGIS_PrintManager manager;
    TGIS_TemplatePrint print;
    TGIS_Extent extent;
    if (!ResolvePrintExtent(viewer, mode, kLayerMissingPdf, extent))
        return;
    fillTemplate(print, viewer, path, extent);

    // Made only after the extent has been resolved, so an unknown layer ends the job before a
    // printer object exists. The window is passed as its parent.
    TGIS_Printer printer(this);
    if (!printer.IsReady())
        return; // no file chosen
    ShowProgress(QStringLiteral("PDFを出力中"), QStringLiteral("しばらくお待ちください"));
    PlaceProgressForm();
    // The handler only notes the failure, so that CloseProgress runs on both paths before a
    // message box appears. The highlight guard lives inside the try block, so the selection is
    // already back by then.
    bool failed = false;
    try {
        // The PDF honours the option as the preview does: a selected shape in
        // the highlight colour on paper is not what the sheet shows.
        const HighlightOff off(ckOffHighLightElement->isChecked());
        manager.SetTemplate(&print);
        manager.Print(&viewer, printer);
    } catch (const std::exception&) {
        failed = true;
    }
    CloseProgress();
    if (failed) {
        platform::showWarning(kPrintFailed);
        return;
    }
    // Reached only after success. After a failure the window stays open with its values, so
    // another attempt can follow.
    close();
    platform::showInfo(QStringLiteral("処理完了."));
}

void TfrmPrint::refreshBeforePrint(TGIS_ViewerWnd& viewer, TPrintExtentMode mode)
{
    // The view may have moved since the mode was chosen.
    if (mode == TPrintExtentMode::Visible)
        ShowVisibleExtent(viewer);
    // Uses the viewer and mode handed to the print and not those of the controls, which
    // UpdatePrintScaleNote would ask, so the note is right also when a caller prints in a mode
    // other than the selected one.
    lblScaleNote->setText(PrintScaleNote(viewer, mode));
}

bool TfrmPrint::SavePrintAreaShape(const QString& path, QString* error) const
{
    auto readBox = [](const QLineEdit* e) {
        double v = 0;
        const bool ok = readTyped(e->text(), v);
        return std::pair<bool, double>(ok, v);
    };
    const auto [okx0, x0] = readBox(editXmin);
    const auto [oky0, y0] = readBox(editYmin);
    const auto [okx1, x1] = readBox(editXmax);
    const auto [oky1, y1] = readBox(editYmax);
    // A vertex whose two boxes do not both read is (0, 0).
    auto vertex = [](bool okx, double x, bool oky, double y) {
        return okx && oky ? TGIS_Point3D{x, y, 0.0} : TGIS_Point3D{0.0, 0.0, 0.0};
    };
    TGIS_LayerVector layer;
    layer.SetName(QStringLiteral("印刷範囲"));
    // The corners are in the printed view's system: the file says which (.prj).
    if (TGIS_ViewerWnd* v = PrintViewer())
        layer.SetCS(v->CS());
    TGIS_Shape* shape = layer.CreateShape(TGIS_ShapeType::Polygon, TGIS_DimensionType::XYZ);
    if (!shape) {
        if (error)
            *error = QStringLiteral("図形を作成できません");
        return false;
    }
    // One closed ring with height 0 whose last point repeats the first. The boxes 0, 0, 20, 10
    // give (0,0), (0,10), (20,10), (20,0), (0,0), which runs clockwise with Y up, the direction
    // the shapefile format expects of an outer ring.
    shape->AddPart();
    shape->AddPoint3D(vertex(okx0, x0, oky0, y0));
    shape->AddPoint3D(vertex(okx0, x0, oky1, y1));
    shape->AddPoint3D(vertex(okx1, x1, oky1, y1));
    shape->AddPoint3D(vertex(okx1, x1, oky0, y0));
    shape->AddPoint3D(vertex(okx0, x0, oky0, y0));
    layer.RecalcExtent();
    TGIS_IssueList issues;
    if (!GisWriteLayer(layer, path, issues)) {
        if (error)
            *error = GisIssueHasError(issues) ? GisIssueErrorText(issues) : path;
        return false;
    }
    return true;
}

void TfrmPrint::StartPrintAreaMode()
{
    brevant_setting.CURRENT_mode = QString(brevant_mode::PRINTAREA_SELECT_RECTANGLE);
    // Drops a drag left over from before, so the next left press sets a first corner and does not
    // end the old area.
    brevant_setting.PRINT_SELECT_CLICK = 0;
    SetPrintStatus(QStringLiteral("印刷範囲をマウスで指定 > 四隅の１点目をクリックしてください"));
    if (TGIS_ViewerWnd* v = PrintViewer())
        v->SetMode(TGIS_ViewerMode::Select);
}

void TfrmPrint::selectTemplate()
{
    // The settings window and its edit box may both be absent, in which case the folder is empty.
    // A folder that does not exist is also passed on as empty text.
    const QString folder =
        frmSettings && frmSettings->editPrintTemplateDir ? frmSettings->editPrintTemplateDir->text().trimmed() : QString();
    const QString chosen = chooseFile(this, false, QStringLiteral("印刷テンプレートファイルを指定してください"),
                                      QStringLiteral("印刷テンプレート(*.tpl)|*.tpl|全てのファイル(*.*)|*.*"), QStringLiteral("tpl"),
                                      QDir(folder).exists() ? folder : QString());
    // A cancelled dialog keeps the template that was set before.
    if (!chosen.isEmpty())
        editTemplateFname->setText(chosen);
}

void TfrmPrint::openDesigner()
{
    m_designerTemplate->TemplatePath = editTemplateFname->text();
    TGIS_ControlPrintTemplateDesignerForm::ShowPrintTemplateDesigner(*m_designerTemplate, this);
}

void TfrmPrint::saveAreaShape()
{
    // All four boxes have to be filled before a file name is asked for; the first empty one ends
    // the routine with a single warning.
    for (const QLineEdit* e : {editXmin, editYmin, editXmax, editYmax})
        if (e->text().isEmpty()) {
            platform::showWarning(QStringLiteral("印刷範囲を指定して座標を決定してください"));
            return;
        }
    const QString path = chooseFile(this, true, QStringLiteral("保存するシェープファイル名を指定してください"),
                                    QStringLiteral("シェープファイル(*.shp)|*.shp|全てのファイル(*.*)|*.*"), QStringLiteral("shp"), QString());
    if (path.isEmpty())
        return;
    QString error;
    if (!SavePrintAreaShape(path, &error)) {
        platform::showWarning(error);
        return;
    }
    platform::showInfo(QStringLiteral("保存完了"));
}

// ---------------------------------------------------------------- at start

TfrmPrint* CreatePrintWindowAtStart(QWidget* owner)
{
    // Builds the window once. A later call, also one through the factory registered below, returns
    // the existing window and ignores its owner argument. After the window has been destroyed the
    // pointer is null and a new one is made.
    if (!frmPrint)
        frmPrint = new TfrmPrint(owner);
    RegisterForm(QStringLiteral("frmPrint"), [](QWidget* o) -> QWidget* { return CreatePrintWindowAtStart(o); });
    RegisterFormTextRoutine(QStringLiteral("ShowPrintDialog"), [](const QString& from) {
        // Tested when the routine runs and not when it is registered, because the window may be
        // gone by then. An empty name counts as "GIS", the main viewer.
        if (frmPrint)
            frmPrint->OpenFrom(from.isEmpty() ? QStringLiteral("GIS") : from);
    });
    RegisterFormTextRoutine(QStringLiteral("SavePrintSettings"), [](const QString& suffix) {
        if (frmPrint)
            frmPrint->SavePrintSettings(GetIniFileName(), suffix);
    });
    return frmPrint;
}

void ShowPrintWindowFromKey()
{
    if (!frmPrint)
        return;
    // Unlike OpenFrom this does not read the settings again, so the controls keep what they last
    // showed. callfrom is set before the combo is refilled, because a change of its text makes the
    // scale note ask for the viewer.
    frmPrint->callfrom = QStringLiteral("GIS");
    frmPrint->FillPrintLayerCombo();
    frmPrint->show();
    frmPrint->raise();
}
