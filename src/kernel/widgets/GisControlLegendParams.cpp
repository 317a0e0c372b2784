/*
 * Builds a dialog that edits the style sections of a vector layer on a private copy, m_work, and
 * writes them back in one go. Data makes a round trip: loadPage turns section m_current into
 * widget text, readPage parses the widgets back into a section, and storePage commits that to
 * m_work. Switching, adding and applying go through storePage first, so a page that does not read
 * stops them. The m_loading flag keeps widget signals quiet while code fills the list or the page.
 * Apply fetches the layer afresh through the resolver, then replaces its section list.
 */
#include "kernel/widgets/GisControlLegendParams.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisRenderer.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisControlLegend.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "platform/widgets/TColorBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The position in this table is the numeric value of TGIS_BrushStyle: loadPage selects the row by
// int(Pattern) and readPage casts the row back. Reordering or inserting a name would change what a
// choice stores. The count passed to listBox (8 here) must follow the table's length.
const char* const kPatternNames[] = {"塗りつぶし", "なし", "横線", "縦線", "右下がり斜線", "右上がり斜線", "十字", "斜め十字"};
// Indexed by the numeric value of TGIS_MarkerStyle, under the same rule as the pattern names.
const char* const kMarkerNames[] = {"四角", "円", "十字", "斜め十字", "上三角", "下三角", "左三角", "右三角"};
// Indexed by the numeric value of TGIS_PenStyle; its listBox call passes a count of 6.
const char* const kPenNames[] = {"実線", "破線", "点線", "一点鎖線", "二点鎖線", "なし"};

// Draws a small swatch by the same brush conversion as the label background in the preview. The
// rectangle starts at 1 and is 21 by 13, and the one-pixel outline adds one more, so it ends at x
// 22 and y 14 and leaves a white pixel on each side of the 24 by 16 picture.
QIcon patternIcon(int style)
{
    QPixmap pm(24, 16);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setPen(Qt::gray);
    p.setBrush(QBrush(Qt::black, GisToQtBrushStyle(TGIS_BrushStyle(style))));
    p.drawRect(QRect(1, 1, 21, 13));
    return QIcon(pm);
}

// Moves the origin to (8, 8), the middle of the 16 by 16 picture, before filling the path for the
// style.
QIcon markerIcon(int style)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(8, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPath(GisMarkerPath(TGIS_MarkerStyle(style), 12));
    return QIcon(pm);
}

QIcon penIcon(int style)
{
    QPixmap pm(32, 16);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setPen(QPen(Qt::black, 2, GisToQtPenStyle(TGIS_PenStyle(style))));
    p.drawLine(2, 8, 30, 8);
    return QIcon(pm);
}

// Fills a combo box whose row number doubles as the style value, asking the icon function for a
// picture of each row. The captions array must hold at least count entries, since nothing here
// checks its length. The parent owns the box.
QComboBox* listBox(QWidget* parent, const char* name, const char* const* captions, int count, QIcon (*icon)(int))
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    for (int i = 0; i < count; ++i)
        box->addItem(icon(i), QString::fromUtf8(captions[i]), i);
    return box;
}

QLineEdit* lineEdit(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

TColorBox* colorBox(QWidget* parent, const char* name)
{
    auto* c = new TColorBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const char* caption)
{
    auto* c = new QCheckBox(QString::fromUtf8(caption), parent);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

// Sizes may be typed without the "SIZE:" of the stored form ("2pt", "0.5 m").
QString sizeText(const QString& typed)
{
    const QString t = typed.trimmed();
    // An emptied size box means zero, not an error.
    if (t.isEmpty())
        return QStringLiteral("0");
    // Whole numbers pass unchanged, because a bare number is a stored form of its own. Text with a
    // colon already carries a prefix, and RENDERER is a keyword. So "8" stays "8", "FIELD:W" stays
    // as typed, and "2pt" becomes "SIZE:2pt".
    bool isInt = false;
    t.toInt(&isInt);
    if (isInt || t.contains(u':') || t.compare(QLatin1String("RENDERER"), Qt::CaseInsensitive) == 0)
        return t;
    return QStringLiteral("SIZE:") + t;
}

// A stored size as the user reads and types it: "8pt", "0.5m", without the
// "SIZE:" of the stored form; a size taken from a field or the renderer is
// shown as stored (sizeText puts the prefix back).
QString shownSizeText(const QString& stored)
{
    static const QLatin1String prefix("SIZE:");
    if (!stored.startsWith(prefix, Qt::CaseInsensitive))
        return stored;
    const QString rest = stored.mid(prefix.size()).trimmed();
    // Only text that sizeText would turn back into the same stored form may lose its prefix. With
    // another colon inside, sizeText would take the rest as already prefixed and not restore
    // "SIZE:".
    if (rest.isEmpty() || rest.contains(u':'))
        return stored;
    bool isInt = false;
    rest.toInt(&isInt);
    // A bare number reads back as a different size (twips, not the unit it had).
    return isInt ? stored : rest;
}

// A scale range end as "1:n" (empty: no limit).
QString scaleText(double scale)
{
    // Written as a negated test so that NaN also gives the empty text, along with zero and
    // negative values.
    if (!(scale > 0.0))
        return QString();
    // Twelve significant digits hide the rounding noise of the division: 0.0002 shows as "1:5000".
    return QStringLiteral("1:%1").arg(QString::number(1.0 / scale, 'g', 12));
}

// Reads the form scaleText writes, and also a lone denominator: "1:5000" and "5000" both give
// 0.0002, and "2:1" gives 2. Empty text gives 0, which stands for no limit, while nullopt means
// the text does not read, so callers must keep the two apart.
std::optional<double> readScale(const QString& typed)
{
    const QString t = typed.trimmed();
    if (t.isEmpty())
        return 0.0;
    const QStringList parts = t.split(u':');
    // ok1 starts true because a lone number has no first part to parse; ok2 is set by the
    // conversion of the last part.
    bool ok1 = true, ok2 = false;
    const double a = parts.size() == 2 ? parts[0].trimmed().toDouble(&ok1) : 1.0;
    const double b = parts.last().trimmed().toDouble(&ok2);
    if (parts.size() > 2 || !ok1 || !ok2 || !(a > 0.0) || !(b > 0.0) || !std::isfinite(a / b))
        return std::nullopt;
    return a / b;
}

// Follows the convention of readScale: empty is 0 (no limit) and nullopt is an error. A typed 0 is
// accepted and shows as empty the next time the page is loaded, because zoomText prints positive
// values only.
std::optional<double> readZoom(const QString& typed)
{
    const QString t = typed.trimmed();
    if (t.isEmpty())
        return 0.0;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || v < 0.0 || !std::isfinite(v))
        return std::nullopt;
    return v;
}

QString zoomText(double zoom)
{
    return zoom > 0.0 ? QString::number(zoom, 'g', 12) : QString();
}

// A colour box's choice: the section's own value (alpha and field binding
// kept) unless the box shows another colour.
TGIS_ParamColor chosen(const TColorBox* box, const TGIS_ParamColor& was)
{
    const QColor c = box->selected();
    // rgb() leaves alpha out, so a colour that differs from the box only in its alpha counts as
    // unchanged and the old value is returned whole. Without this test, merely storing a page
    // would replace colours the user never touched.
    if (!c.isValid() || c.rgb() == GisToQColor(was.Value).rgb())
        return was;
    return TGIS_ParamColor(GisFromQColor(QColor(c.red(), c.green(), c.blue())));
}

} // namespace

TGIS_ControlLegendParamsDialog::TGIS_ControlLegendParamsDialog(Resolver layer, QWidget* parent)
    : QDialog(parent), m_layer(std::move(layer))
{
    // The resolver may return null even here; the dialog then opens with a default section list,
    // and Apply refuses later.
    const TGIS_LayerVector* l = m_layer();
    setWindowTitle(l ? QStringLiteral("レイヤーのプロパティ - %1").arg(l->Caption()) : QStringLiteral("レイヤーのプロパティ"));
    if (l) {
        // This is a copy, so nothing done in the dialog reaches the layer before Apply.
        m_work = l->ParamsList();
        m_shapeType = l->DefaultShapeType();
        // A layer without a declared shape type takes the type of its first shape; an empty one
        // stays Unknown. The type is passed to SectionSymbol for the list icons and the preview.
        if (m_shapeType == TGIS_ShapeType::Unknown && l->ShapeCount() > 0)
            m_shapeType = l->ShapeAt(0)->ShapeType();
        if (!l->Path().isEmpty())
            m_folder = QFileInfo(l->Path()).absolutePath();
    }
    // The widgets must exist before refreshList and loadPage touch them, and m_current must be set
    // before both, as they use it to pick the row and the section.
    build();
    m_current = m_work.Selected();
    refreshList();
    loadPage();
}

TGIS_ControlLegendParamsDialog::~TGIS_ControlLegendParamsDialog() = default;

// Creates the widgets and connects them, without filling in any section. Connections come last, so
// setting up the combo boxes and the transparency does not trigger preview updates.
void TGIS_ControlLegendParamsDialog::build()
{
    auto* top = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    lstSections = new QListWidget(this);
    lstSections->setObjectName(QStringLiteral("lstSections"));
    btnAddSection = new QPushButton(QStringLiteral("追加"), this);
    btnAddSection->setObjectName(QStringLiteral("btnAddSection"));
    btnDeleteSection = new QPushButton(QStringLiteral("削除"), this);
    btnDeleteSection->setObjectName(QStringLiteral("btnDeleteSection"));
    auto* sectionButtons = new QHBoxLayout;
    sectionButtons->addWidget(btnAddSection);
    sectionButtons->addWidget(btnDeleteSection);
    left->addWidget(new QLabel(QStringLiteral("表示区分"), this));
    left->addWidget(lstSections);
    left->addLayout(sectionButtons);
    lblPreview = new QLabel(this);
    lblPreview->setObjectName(QStringLiteral("lblPreview"));
    lblPreview->setMinimumSize(160, 80);
    lblPreview->setAlignment(Qt::AlignCenter);
    left->addWidget(new QLabel(QStringLiteral("プレビュー"), this));
    left->addWidget(lblPreview);
    top->addLayout(left);

    auto* right = new QVBoxLayout;
    auto* tabs = new QTabWidget(this);
    auto page = [&](const QString& caption) {
        auto* w = new QWidget(tabs);
        auto* form = new QFormLayout(w);
        tabs->addTab(w, caption);
        return std::make_pair(w, form);
    };

    auto [general, gf] = page(QStringLiteral("全般"));
    editCaption = lineEdit(general, "editCaption");
    editQuery = lineEdit(general, "editQuery");
    ckVisible = checkBox(general, "ckVisible", "表示する");
    editMinZoom = lineEdit(general, "editMinZoom");
    editMaxZoom = lineEdit(general, "editMaxZoom");
    editMinScale = lineEdit(general, "editMinScale");
    editMaxScale = lineEdit(general, "editMaxScale");
    gf->addRow(QStringLiteral("表示名"), editCaption);
    gf->addRow(QStringLiteral("条件"), editQuery);
    gf->addRow(QString(), ckVisible);
    gf->addRow(QStringLiteral("最小ズーム"), editMinZoom);
    gf->addRow(QStringLiteral("最大ズーム"), editMaxZoom);
    gf->addRow(QStringLiteral("最小縮尺"), editMinScale);
    gf->addRow(QStringLiteral("最大縮尺"), editMaxScale);
    spnTransparency = new QSpinBox(general);
    spnTransparency->setObjectName(QStringLiteral("spnTransparency"));
    spnTransparency->setRange(0, 100);
    spnTransparency->setSuffix(QStringLiteral(" %"));
    // Set once here and not in loadPage, because the value belongs to the layer: changing section
    // must not discard what the user has entered.
    if (const TGIS_LayerVector* l = m_layer())
        spnTransparency->setValue(l->Transparency());
    gf->addRow(QStringLiteral("レイヤーの不透明度"), spnTransparency);

    auto [area, af] = page(QStringLiteral("面"));
    cbAreaColor = colorBox(area, "cbAreaColor");
    cmbAreaPattern = listBox(area, "cmbAreaPattern", kPatternNames, 8, patternIcon);
    cbAreaOutlineColor = colorBox(area, "cbAreaOutlineColor");
    editAreaOutlineWidth = lineEdit(area, "editAreaOutlineWidth");
    af->addRow(QStringLiteral("塗りつぶしの色"), cbAreaColor);
    af->addRow(QStringLiteral("塗りつぶしパターン"), cmbAreaPattern);
    af->addRow(QStringLiteral("外周線の色"), cbAreaOutlineColor);
    af->addRow(QStringLiteral("外周線の幅"), editAreaOutlineWidth);

    auto [line, lf] = page(QStringLiteral("線"));
    cbLineColor = colorBox(line, "cbLineColor");
    editLineWidth = lineEdit(line, "editLineWidth");
    cmbLineStyle = listBox(line, "cmbLineStyle", kPenNames, 6, penIcon);
    lf->addRow(QStringLiteral("線の色"), cbLineColor);
    lf->addRow(QStringLiteral("線の幅"), editLineWidth);
    lf->addRow(QStringLiteral("線の種類"), cmbLineStyle);

    auto [marker, mf] = page(QStringLiteral("マーカー"));
    cbMarkerColor = colorBox(marker, "cbMarkerColor");
    cmbMarkerStyle = listBox(marker, "cmbMarkerStyle", kMarkerNames, 8, markerIcon);
    editMarkerSize = lineEdit(marker, "editMarkerSize");
    editMarkerSymbol = lineEdit(marker, "editMarkerSymbol");
    editMarkerRotate = lineEdit(marker, "editMarkerRotate");
    mf->addRow(QStringLiteral("マーカーの色"), cbMarkerColor);
    mf->addRow(QStringLiteral("マーカーの形"), cmbMarkerStyle);
    mf->addRow(QStringLiteral("マーカーのサイズ"), editMarkerSize);
    mf->addRow(QStringLiteral("シンボル画像"), editMarkerSymbol);
    mf->addRow(QStringLiteral("回転"), editMarkerRotate);

    auto [label, bf] = page(QStringLiteral("ラベル"));
    ckLabelVisible = checkBox(label, "ckLabelVisible", "ラベルを表示する");
    cmbLabelField = new QComboBox(label);
    cmbLabelField->setObjectName(QStringLiteral("cmbLabelField"));
    cmbLabelField->setEditable(true); // a field, or a template such as "{NAME}駅"
    // The empty first row lets the user choose no field.
    cmbLabelField->addItem(QString());
    if (const TGIS_LayerVector* l = m_layer())
        cmbLabelField->addItems(l->FieldNames());
    cmbLabelFont = new QFontComboBox(label);
    cmbLabelFont->setObjectName(QStringLiteral("cmbLabelFont"));
    editLabelFontSize = lineEdit(label, "editLabelFontSize");
    ckLabelBold = checkBox(label, "ckLabelBold", "太字");
    ckLabelItalic = checkBox(label, "ckLabelItalic", "斜体");
    cbLabelFontColor = colorBox(label, "cbLabelFontColor");
    cbLabelColor = colorBox(label, "cbLabelColor");
    cmbLabelPattern = listBox(label, "cmbLabelPattern", kPatternNames, 8, patternIcon);
    cbLabelOutlineColor = colorBox(label, "cbLabelOutlineColor");
    editLabelOutlineWidth = lineEdit(label, "editLabelOutlineWidth");
    editLabelRotate = lineEdit(label, "editLabelRotate");
    auto* styleRow = new QHBoxLayout;
    styleRow->addWidget(ckLabelBold);
    styleRow->addWidget(ckLabelItalic);
    bf->addRow(QString(), ckLabelVisible);
    bf->addRow(QStringLiteral("ラベルのフィールド"), cmbLabelField);
    bf->addRow(QStringLiteral("フォント"), cmbLabelFont);
    bf->addRow(QStringLiteral("フォントのサイズ"), editLabelFontSize);
    bf->addRow(QString(), styleRow);
    bf->addRow(QStringLiteral("文字の色"), cbLabelFontColor);
    bf->addRow(QStringLiteral("背景の色"), cbLabelColor);
    bf->addRow(QStringLiteral("背景のパターン"), cmbLabelPattern);
    bf->addRow(QStringLiteral("枠の色"), cbLabelOutlineColor);
    bf->addRow(QStringLiteral("枠の幅"), editLabelOutlineWidth);
    bf->addRow(QStringLiteral("回転"), editLabelRotate);

    right->addWidget(tabs);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    right->addWidget(buttons);
    top->addLayout(right, 1);

    // QDialog::accept is virtual, so OK runs this class's accept() and closes the dialog only when
    // Apply succeeds.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(btnAddSection, &QPushButton::clicked, this, [this] { AddSection(); });
    connect(btnDeleteSection, &QPushButton::clicked, this, [this] { DeleteSection(); });
    // Skips row changes caused by refreshList itself, including the -1 reported when the list is
    // cleared. If the page does not read, SetCurrentSection refuses and the highlight is put back
    // on m_current. Signals are blocked for that step, so that list and page agree again without
    // another round.
    connect(lstSections, &QListWidget::currentRowChanged, this, [this](int row) {
        if (m_loading || row == m_current || row < 0)
            return;
        if (!SetCurrentSection(row)) {
            const QSignalBlocker block(lstSections);
            lstSections->setCurrentRow(m_current);
        }
    });
    // Every change redraws the preview.
    const auto changed = [this] { updatePreview(); };
    // findChildren searches the whole widget tree, so this must run after all pages are built; a
    // box created later would not refresh the preview. It also finds the font combo box, which
    // derives from QComboBox.
    for (QLineEdit* e : findChildren<QLineEdit*>())
        connect(e, &QLineEdit::textChanged, this, changed);
    for (QComboBox* c : findChildren<QComboBox*>())
        connect(c, &QComboBox::currentIndexChanged, this, changed);
    for (QCheckBox* c : findChildren<QCheckBox*>())
        connect(c, &QCheckBox::toggled, this, changed);
    // Typing a template into the editable box need not change its index, so the text is watched as
    // well.
    connect(cmbLabelField, &QComboBox::editTextChanged, this, changed);
}

// Rebuilds the rows so that row i is section i, which the selection handler relies on. A section
// without a caption shows its one-based number, so the first reads "(1)". m_loading covers both
// the clearing and the reselection; without it the handler would see them as the user's choice.
void TGIS_ControlLegendParamsDialog::refreshList()
{
    m_loading = true;
    lstSections->clear();
    for (int i = 0; i < m_work.Count(); ++i) {
        const TGIS_ParamsSectionVector& sec = m_work.Items(i);
        auto* item = new QListWidgetItem(sec.Caption.isEmpty() ? QStringLiteral("(%1)").arg(i + 1) : sec.Caption);
        item->setIcon(QIcon(QPixmap::fromImage(TGIS_ControlLegend::SectionSymbol(sec, m_shapeType, QSize(16, 16)))));
        lstSections->addItem(item);
    }
    lstSections->setCurrentRow(m_current);
    m_loading = false;
}

// Fills every page from section m_current and redraws the preview once at the end. While m_loading
// is set, the change signals of the widgets are ignored; otherwise each assignment would redraw
// from a mixture of the old and the new section. It overwrites whatever the widgets hold, so
// callers that want to keep the edits run storePage first.
void TGIS_ControlLegendParamsDialog::loadPage()
{
    if (m_current < 0 || m_current >= m_work.Count())
        return;
    m_loading = true;
    const TGIS_ParamsSectionVector& s = m_work.Items(m_current);
    editCaption->setText(s.Caption);
    editQuery->setText(s.Query);
    ckVisible->setChecked(s.Visible);
    editMinZoom->setText(zoomText(s.MinZoom));
    editMaxZoom->setText(zoomText(s.MaxZoom));
    editMinScale->setText(scaleText(s.MinScale));
    editMaxScale->setText(scaleText(s.MaxScale));

    cbAreaColor->setSelected(GisToQColor(s.Area.Color.Value));
    cmbAreaPattern->setCurrentIndex(int(s.Area.Pattern));
    cbAreaOutlineColor->setSelected(GisToQColor(s.Area.OutlineColor.Value));
    // The key must be the one readPage uses for this box, since readPage compares the text with
    // GetAsText under that key to see whether it changed.
    editAreaOutlineWidth->setText(shownSizeText(s.GetAsText(QStringLiteral("Area.OutlineWidth"))));

    cbLineColor->setSelected(GisToQColor(s.Line.Color.Value));
    editLineWidth->setText(shownSizeText(s.GetAsText(QStringLiteral("Line.Width"))));
    cmbLineStyle->setCurrentIndex(int(s.Line.Style));

    cbMarkerColor->setSelected(GisToQColor(s.Marker.Color.Value));
    cmbMarkerStyle->setCurrentIndex(int(s.Marker.Style));
    editMarkerSize->setText(shownSizeText(s.GetAsText(QStringLiteral("Marker.Size"))));
    editMarkerSymbol->setText(s.Marker.Symbol);
    editMarkerRotate->setText(s.GetAsText(QStringLiteral("Marker.SymbolRotate")));

    ckLabelVisible->setChecked(s.Labels.Visible);
    const QString field = s.Labels.Field();
    // A value that is a single listed field selects its row. Anything else, including a field the
    // layer does not list, goes into the edit text.
    const int at = field.isEmpty() ? -1 : cmbLabelField->findText(field, Qt::MatchFixedString);
    if (at >= 0)
        cmbLabelField->setCurrentIndex(at);
    else
        cmbLabelField->setEditText(s.Labels.Value); // a template, shown as it is
    if (s.Labels.FontName.isEmpty())
        cmbLabelFont->setCurrentFont(QFont());
    else
        cmbLabelFont->setCurrentFont(QFont(s.Labels.FontName));
    // Read back from the box instead of from the section, because the box may show another family
    // than the one asked for. readPage compares against this, so an unset font name stays unset
    // until the user picks a different family.
    m_loadedFamily = cmbLabelFont->currentFont().family();
    editLabelFontSize->setText(shownSizeText(s.GetAsText(QStringLiteral("Labels.FontSize"))));
    ckLabelBold->setChecked(s.Labels.FontBold);
    ckLabelItalic->setChecked(s.Labels.FontItalic);
    cbLabelFontColor->setSelected(GisToQColor(s.Labels.FontColor.Value));
    cbLabelColor->setSelected(GisToQColor(s.Labels.Color.Value));
    cmbLabelPattern->setCurrentIndex(int(s.Labels.Pattern));
    cbLabelOutlineColor->setSelected(GisToQColor(s.Labels.OutlineColor.Value));
    editLabelOutlineWidth->setText(shownSizeText(s.GetAsText(QStringLiteral("Labels.OutlineWidth"))));
    editLabelRotate->setText(s.GetAsText(QStringLiteral("Labels.Rotate")));
    btnDeleteSection->setEnabled(true);
    m_loading = false;
    updatePreview();
}

// Parses the widgets into s in a fixed order and stops at the first value that fails. On false, s
// therefore holds the fields read before the failure and keeps its old values from there on, so
// callers pass a copy. The incoming values of s matter too: they decide which colours, texts and
// label settings count as unchanged.
bool TGIS_ControlLegendParamsDialog::readPage(TGIS_ParamsSectionVector& s, QString* what) const
{
    auto text = [&](const char* key, const QString& value, const QString& caption) {
        // Unchanged text is not parsed again, so the stored value stays exactly as it was. For
        // example, a stored "SIZE:2pt" is shown as "2pt", sizeText restores the prefix, and the
        // two are equal.
        if (value == s.GetAsText(QString::fromLatin1(key)))
            return true;
        if (s.SetAsText(QString::fromLatin1(key), value))
            return true;
        if (what)
            *what = QStringLiteral("%1 の値が正しくありません: %2").arg(caption, value);
        return false;
    };
    auto range = [&](QLineEdit* e, double& out, bool scale, const QString& caption) {
        const auto v = scale ? readScale(e->text()) : readZoom(e->text());
        if (!v) {
            if (what)
                *what = QStringLiteral("%1 の値が正しくありません: %2").arg(caption, e->text());
            return false;
        }
        out = *v;
        return true;
    };
    s.Caption = editCaption->text().trimmed();
    s.Query = editQuery->text().trimmed();
    s.Visible = ckVisible->isChecked();
    // The || chain stops at the first bad range, so the message names that one. An empty box reads
    // as 0, no limit.
    if (!range(editMinZoom, s.MinZoom, false, QStringLiteral("最小ズーム")) ||
        !range(editMaxZoom, s.MaxZoom, false, QStringLiteral("最大ズーム")) ||
        !range(editMinScale, s.MinScale, true, QStringLiteral("最小縮尺")) ||
        !range(editMaxScale, s.MaxScale, true, QStringLiteral("最大縮尺")))
        return false;

    s.Area.Color = chosen(cbAreaColor, s.Area.Color);
    s.Area.Pattern = TGIS_BrushStyle(cmbAreaPattern->currentIndex());
    s.Area.OutlineColor = chosen(cbAreaOutlineColor, s.Area.OutlineColor);
    if (!text("Area.OutlineWidth", sizeText(editAreaOutlineWidth->text()), QStringLiteral("外周線の幅")))
        return false;

    s.Line.Color = chosen(cbLineColor, s.Line.Color);
    s.Line.Style = TGIS_PenStyle(cmbLineStyle->currentIndex());
    if (!text("Line.Width", sizeText(editLineWidth->text()), QStringLiteral("線の幅")))
        return false;

    s.Marker.Color = chosen(cbMarkerColor, s.Marker.Color);
    s.Marker.Style = TGIS_MarkerStyle(cmbMarkerStyle->currentIndex());
    s.Marker.Symbol = editMarkerSymbol->text().trimmed();
    // Angles do not go through sizeText, since "SIZE:" belongs to sizes; an empty angle is written
    // as "0 deg" instead.
    if (!text("Marker.Size", sizeText(editMarkerSize->text()), QStringLiteral("マーカーのサイズ")) ||
        !text("Marker.SymbolRotate", editMarkerRotate->text().trimmed().isEmpty() ? QStringLiteral("0 deg")
                                                                                   : editMarkerRotate->text().trimmed(),
              QStringLiteral("マーカーの回転")))
        return false;

    s.Labels.Visible = ckLabelVisible->isChecked();
    const QString label = cmbLabelField->currentText().trimmed();
    // The box may show either the raw value or the bare field name, so both count as unchanged.
    // Otherwise a brace marks a template: "{NAME}駅" is stored as the value itself, while "NAME"
    // goes through SetField.
    if (label != s.Labels.Value && label != s.Labels.Field()) {
        if (label.contains(u'{'))
            s.Labels.Value = label;
        else
            s.Labels.SetField(label);
    }
    const QString family = cmbLabelFont->currentFont().family();
    if (family != m_loadedFamily)
        s.Labels.FontName = family;
    s.Labels.FontBold = ckLabelBold->isChecked();
    s.Labels.FontItalic = ckLabelItalic->isChecked();
    s.Labels.FontColor = chosen(cbLabelFontColor, s.Labels.FontColor);
    s.Labels.Color = chosen(cbLabelColor, s.Labels.Color);
    s.Labels.Pattern = TGIS_BrushStyle(cmbLabelPattern->currentIndex());
    s.Labels.OutlineColor = chosen(cbLabelOutlineColor, s.Labels.OutlineColor);
    if (!text("Labels.FontSize", sizeText(editLabelFontSize->text()), QStringLiteral("フォントのサイズ")) ||
        !text("Labels.OutlineWidth", sizeText(editLabelOutlineWidth->text()), QStringLiteral("枠の幅")) ||
        !text("Labels.Rotate", editLabelRotate->text().trimmed().isEmpty() ? QStringLiteral("0 deg")
                                                                           : editLabelRotate->text().trimmed(),
              QStringLiteral("ラベルの回転")))
        return false;
    return true;
}

// Commits the page to m_work, all or nothing: the section is read into a copy that replaces the
// original only when every field reads. On failure the user is told which value is wrong. With no
// section shown there is nothing to store, which counts as success.
bool TGIS_ControlLegendParamsDialog::storePage()
{
    if (m_current < 0 || m_current >= m_work.Count())
        return true;
    TGIS_ParamsSectionVector sec = m_work.Items(m_current);
    QString what;
    if (!readPage(sec, &what)) {
        platform::showWarning(what);
        return false;
    }
    m_work.Items(m_current) = sec;
    return true;
}

// Takes the page in like storePage, but without a message: a page that does not read leaves the
// section as last stored. The returned reference is to m_work itself, so later edits show through
// it.
const TGIS_ParamsList& TGIS_ControlLegendParamsDialog::Sections()
{
    if (m_current >= 0 && m_current < m_work.Count()) {
        TGIS_ParamsSectionVector sec = m_work.Items(m_current);
        if (readPage(sec, nullptr))
            m_work.Items(m_current) = sec;
    }
    return m_work;
}

bool TGIS_ControlLegendParamsDialog::SetCurrentSection(int index)
{
    if (index < 0 || index >= m_work.Count())
        return false;
    if (index == m_current)
        return true;
    // Must run before m_current changes, because storePage writes to the section m_current names;
    // in the other order the page would overwrite the section being opened.
    if (!storePage())
        return false;
    m_current = index;
    // The rebuild also brings the caption and icon of the section just left up to date.
    refreshList();
    loadPage();
    return true;
}

bool TGIS_ControlLegendParamsDialog::AddSection()
{
    // Storing first makes the copy include what is typed on the page.
    if (!storePage())
        return false;
    // Add copies the list's selected section, so the one shown is selected for the call. The
    // earlier selection is then put back, because m_work is later assigned to the layer and merely
    // editing should not move it.
    const int selected = m_work.Selected();
    m_work.SetSelected(m_current);
    m_work.Add(); // a copy of the section shown, made current by the list
    m_current = m_work.Count() - 1;
    m_work.SetSelected(selected);
    refreshList();
    loadPage();
    return true;
}

void TGIS_ControlLegendParamsDialog::DeleteSection()
{
    if (m_current < 0)
        return;
    // The page is not stored first, as its contents belong to the section being removed.
    m_work.Delete(m_current);
    // Keeps the same position, which now holds the next section, or steps back at the end:
    // deleting index 2 of three gives min(2, 1) = 1.
    m_current = std::min(m_current, m_work.Count() - 1);
    refreshList();
    loadPage();
}

// Paints the section as currently typed, without committing it to m_work, and keeps the image for
// PreviewImage().
void TGIS_ControlLegendParamsDialog::updatePreview()
{
    if (m_loading || m_current < 0 || m_current >= m_work.Count())
        return;
    TGIS_ParamsSectionVector sec = m_work.Items(m_current);
    // Passing null for the message keeps half-typed values from raising a warning on every
    // keystroke. Reading stops at the first bad value, so the fields after it are previewed as
    // last stored.
    readPage(sec, nullptr); // what reads is shown; the rest as it was
    const QSize size(160, 80);
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawImage(QPoint(8, 8), TGIS_ControlLegend::SectionSymbol(sec, m_shapeType, QSize(64, 64), m_folder));
    if (sec.Labels.Visible && !sec.Labels.Value.isEmpty()) {
        QFont font;
        if (!sec.Labels.FontName.isEmpty())
            font.setFamily(sec.Labels.FontName);
        font.setBold(sec.Labels.FontBold);
        font.setItalic(sec.Labels.FontItalic);
        // A size in map units has no fixed point size without a map scale, so 9 pt stands in,
        // which gives 9 * 96 / 72 = 12 pixels. The clamp to 4..40 keeps the sample legible and
        // within the 80-pixel height.
        const double pt = sec.Labels.FontSize.IsMapUnits() ? 9.0 : sec.Labels.FontSize.ToPoints(96.0);
        font.setPixelSize(std::clamp(int(std::lround(pt * 96.0 / 72.0)), 4, 40));
        const QString sample = QStringLiteral("地名 Aa");
        const QFontMetrics fm(font);
        // The symbol takes x 8 to 72, so the label starts at 80; a width of at most 76 ends it at
        // 156, inside the 160-pixel image. Subtracting half the font height and the 2-pixel
        // padding centres the box on y 40.
        const QRect box(80, 40 - fm.height() / 2 - 2, std::min(76, fm.horizontalAdvance(sample) + 6), fm.height() + 4);
        const QBrush back(GisToQColor(sec.Labels.Color.Value), GisToQtBrushStyle(sec.Labels.Pattern));
        // A width bound to a field may have no fixed value here, so a binding alone is enough to
        // show the frame. The sample frame is one pixel wide whatever the real width.
        const bool framed = sec.Labels.OutlineWidth.Value > 0.0 || sec.Labels.OutlineWidth.Binding.IsSet();
        p.setBrush(sec.Labels.Pattern == TGIS_BrushStyle::Clear ? QBrush(Qt::NoBrush) : back);
        p.setPen(framed ? QPen(GisToQColor(sec.Labels.OutlineColor.Value), 1) : QPen(Qt::NoPen));
        if (sec.Labels.Pattern != TGIS_BrushStyle::Clear || framed)
            p.drawRect(box);
        p.setFont(font);
        p.setPen(GisToQColor(sec.Labels.FontColor.Value));
        p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, sample);
    }
    // Painting must end before the image is shared with m_preview and converted to a pixmap.
    p.end();
    m_preview = img;
    lblPreview->setPixmap(QPixmap::fromImage(img));
}

bool TGIS_ControlLegendParamsDialog::Apply()
{
    // Resolved anew on each call, since the layer may have gone while the dialog was open; the
    // pointer is not kept beyond this method.
    TGIS_LayerVector* l = m_layer();
    if (!l) {
        platform::showWarning(QStringLiteral("レイヤーが閉じられたため設定できません"));
        return false;
    }
    // Must come before the assignment below: it brings the page into m_work, and on failure the
    // layer has not been touched yet.
    if (!storePage())
        return false;
    l->ParamsList() = m_work;
    // The setter is called only for a real change.
    if (l->Transparency() != spnTransparency->value())
        l->SetTransparency(spnTransparency->value());
    refreshList();
    // Emitted last, so that connected slots find the layer already holding the new sections and
    // transparency.
    Q_EMIT Applied();
    return true;
}

// A failed Apply leaves the dialog open with the typed values in place, so the user can correct
// them.
void TGIS_ControlLegendParamsDialog::accept()
{
    if (Apply())
        QDialog::accept();
}
