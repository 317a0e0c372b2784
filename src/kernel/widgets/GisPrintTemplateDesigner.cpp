/*
 * Edits a page template in memory and shows each change at once. load() reads the file into m_doc
 * and fills the paper boxes, the element list, the property table and the preview from it; edits
 * go the other way, from a widget's signal into m_doc, after which the table or preview is
 * rebuilt. m_current ties the list, the table and the highlighted frame to one element. m_filling
 * is set while code fills widgets, so that their signals are not taken for user edits. The file
 * and the print's template path change only in Save().
 */
#include "kernel/widgets/GisPrintTemplateDesigner.h"

#include "kernel/GisTemplatePrint.h"
#include "platform/dialogs/MessageService.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

using K = TGIS_TemplateElementKind;

QString num(double v)
{
    return QString::number(v, 'g', 10);
}

// load() uses a name's position here as its index in the paper box, so the box must start with
// these names in this order.
const QStringList kPapers = {QStringLiteral("A4"), QStringLiteral("A3"), QStringLiteral("A5"), QStringLiteral("A2"),
                             QStringLiteral("B4"), QStringLiteral("B5"), QStringLiteral("LETTER"), QStringLiteral("LEGAL")};

} // namespace

TGIS_ControlPrintTemplateDesignerForm::TGIS_ControlPrintTemplateDesignerForm(TGIS_TemplatePrint& print,
                                                                             QWidget* parent)
    : QDialog(parent), m_print(print)
{
    setObjectName(QStringLiteral("GIS_ControlPrintTemplateDesignerForm"));
    setWindowTitle(QStringLiteral("印刷テンプレートデザイナ"));
    auto* root = new QHBoxLayout(this);

    auto* left = new QVBoxLayout;
    auto* page = new QHBoxLayout;
    m_paper = new QComboBox;
    m_paper->addItems(kPapers);
    m_orientation = new QComboBox;
    // The order matters: index 1 is landscape both in the handler below and in load().
    m_orientation->addItems({QStringLiteral("縦"), QStringLiteral("横")});
    page->addWidget(new QLabel(QStringLiteral("用紙")));
    page->addWidget(m_paper);
    page->addWidget(m_orientation);
    left->addLayout(page);
    m_list = new QListWidget;
    left->addWidget(m_list, 1);
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("追加"));
    auto* menu = new QMenu(add);
    const std::pair<K, QString> kinds[] = {{K::Map, QStringLiteral("地図")},          {K::Legend, QStringLiteral("凡例")},
                                           {K::ScaleBar, QStringLiteral("縮尺記号")}, {K::NorthArrow, QStringLiteral("方位記号")},
                                           {K::Text, QStringLiteral("テキスト")},     {K::Image, QStringLiteral("画像")}};
    // The init-capture gives each menu action its own copy of the kind, which stays valid after
    // the loop and the array are gone.
    for (const auto& [kind, caption] : kinds)
        menu->addAction(caption, this, [this, kind = kind] { AddElement(kind); });
    add->setMenu(menu);
    auto* del = new QPushButton(QStringLiteral("削除"));
    auto* save = new QPushButton(QStringLiteral("保存"));
    auto* close = new QPushButton(QStringLiteral("閉じる"));
    buttons->addWidget(add);
    buttons->addWidget(del);
    buttons->addWidget(save);
    buttons->addWidget(close);
    left->addLayout(buttons);
    m_table = new QTableWidget(0, 2);
    m_table->setHorizontalHeaderLabels({QStringLiteral("項目"), QStringLiteral("値")});
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    left->addWidget(m_table, 1);
    root->addLayout(left);

    m_page = new QLabel;
    m_page->setMinimumSize(420, 594);
    m_page->setAlignment(Qt::AlignCenter);
    root->addWidget(m_page, 1);

    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) { SelectElement(row); });
    connect(m_table, &QTableWidget::cellChanged, this, [this](int r, int c) { onCellChanged(r, c); });
    connect(del, &QPushButton::clicked, this, [this] { DeleteCurrentElement(); });
    connect(save, &QPushButton::clicked, this, [this] { Save(); });
    // Closing does not save: edits since the last Save() go away with m_doc.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_paper, &QComboBox::currentTextChanged, this, [this](const QString& name) {
        if (m_filling)
            return;
        // A named paper, or the custom "WxH" entry of a page that had one.
        const QSizeF named = GisTemplatePaperSize(name);
        // A custom entry such as "100x150" splits into two positive numbers and becomes a page of
        // 100 by 150 mm. Text that is neither a known paper nor such a pair leaves the page as it
        // was.
        const QStringList wh = name.split(QLatin1Char('x'));
        if (!named.isEmpty()) {
            m_doc.Page.SizeName = name;
            m_doc.Page.Size = named;
        } else if (wh.size() == 2 && wh[0].toDouble() > 0 && wh[1].toDouble() > 0) {
            // An empty name marks a custom size; load() builds the "WxH" entry from the size in
            // that case.
            m_doc.Page.SizeName.clear();
            m_doc.Page.Size = QSizeF(wh[0].toDouble(), wh[1].toDouble());
        }
        refreshPreview();
    });
    connect(m_orientation, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (m_filling)
            return;
        m_doc.Page.Landscape = i == 1;
        refreshPreview();
    });
    m_path = print.TemplatePath;
    // Runs last because it fills the widgets made above and relies on the list's connection.
    load();
}

TGIS_ControlPrintTemplateDesignerForm::~TGIS_ControlPrintTemplateDesignerForm() = default;

// Blocks until the designer closes. The form keeps a reference to the print, which must therefore
// outlive it.
void TGIS_ControlPrintTemplateDesignerForm::ShowPrintTemplateDesigner(TGIS_TemplatePrint& print, QWidget* parent)
{
    TGIS_ControlPrintTemplateDesignerForm form(print, parent);
    form.exec();
}

void TGIS_ControlPrintTemplateDesignerForm::load()
{
    m_doc = TGIS_TemplateDocument();
    // A path with no file behind it is kept, so Save() later creates the file there without
    // asking.
    if (!m_path.isEmpty() && QFileInfo(m_path).isFile()) {
        QString error;
        if (!GisLoadTemplate(m_path, m_doc, &error)) {
            // Not ours: never written over.
            platform::showWarning(error);
            m_doc = TGIS_TemplateDocument();
            // With no path left, Save() has to ask for a new name.
            m_path.clear();
        }
    }
    m_filling = true;
    const qsizetype at = kPapers.indexOf(m_doc.Page.SizeName);
    if (at < 0 && !m_doc.Page.SizeName.isEmpty())
        m_paper->addItem(m_doc.Page.SizeName);
    if (m_doc.Page.SizeName.isEmpty())
        m_paper->addItem(QStringLiteral("%1x%2").arg(num(m_doc.Page.Size.width()), num(m_doc.Page.Size.height())));
    // When the name is not among the standard papers, the entry just added is the last one, hence
    // count() - 1.
    m_paper->setCurrentIndex(at >= 0 ? int(at) : m_paper->count() - 1);
    m_orientation->setCurrentIndex(m_doc.Page.Landscape ? 1 : 0);
    m_filling = false;
    fillList();
    refreshPreview();
}

void TGIS_ControlPrintTemplateDesignerForm::fillList()
{
    // Clearing the list can report row -1; without the guard SelectElement() would take it and
    // lose m_current.
    m_filling = true;
    m_list->clear();
    for (const TGIS_TemplateElement& e : m_doc.Elements)
        m_list->addItem(e.SectionName());
    m_filling = false;
    // Keeps the selection inside the list after a deletion: with two elements left, row 2 becomes
    // 1, and with none left row 0 becomes -1, meaning no selection.
    if (m_current >= int(m_doc.Elements.size()))
        m_current = int(m_doc.Elements.size()) - 1;
    // The guard is off by now, so a changed row runs SelectElement(). An empty list stays at -1
    // and sends no signal, which is why the table is also filled directly below.
    m_list->setCurrentRow(m_current);
    fillTable();
}

void TGIS_ControlPrintTemplateDesignerForm::fillTable()
{
    m_filling = true;
    m_table->setRowCount(0);
    if (m_current >= 0 && m_current < int(m_doc.Elements.size())) {
        const auto props = GisTemplateElementProperties(m_doc.Elements[size_t(m_current)]);
        m_table->setRowCount(int(props.size()));
        for (int i = 0; i < props.size(); ++i) {
            auto* key = new QTableWidgetItem(props[i].first);
            // Keys are read-only because onCellChanged() uses their text to find the property to
            // set.
            key->setFlags(key->flags() & ~Qt::ItemIsEditable);
            m_table->setItem(i, 0, key);
            m_table->setItem(i, 1, new QTableWidgetItem(props[i].second));
        }
    }
    m_filling = false;
}

void TGIS_ControlPrintTemplateDesignerForm::refreshPreview()
{
    const QSizeF mm = m_doc.Page.LaidOut();
    if (mm.isEmpty())
        return;
    // Takes the smaller of the two fitting resolutions so the whole page fits the label's minimum
    // size of 420 x 594. Upright A4 (210 x 297 mm) gives 50.8 dpi both ways; turned on its side,
    // the width limits it to about 35.9 dpi, an image about 297 pixels high.
    const double dpi = std::min(m_page->minimumWidth() / (mm.width() / 25.4), m_page->minimumHeight() / (mm.height() / 25.4));
    QImage image(QSize(int(mm.width() / 25.4 * dpi), int(mm.height() / 25.4 * dpi)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        GisPaintTemplatePage(p, dpi, m_doc, m_print, QFileInfo(m_path).absolutePath(), true);
        if (m_current >= 0 && m_current < int(m_doc.Elements.size())) {
            const QRectF r = m_doc.Elements[size_t(m_current)].Rect;
            QPen pen(QColor(0, 120, 215));
            pen.setWidth(2);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            // Element rectangles are in millimetres, so 25.4 mm of the page cover dpi pixels.
            p.drawRect(QRectF(r.x() / 25.4 * dpi, r.y() / 25.4 * dpi, r.width() / 25.4 * dpi, r.height() / 25.4 * dpi));
        }
    }
    m_preview = image;
    m_page->setPixmap(QPixmap::fromImage(image));
}

void TGIS_ControlPrintTemplateDesignerForm::SelectElement(int row)
{
    if (m_filling)
        return;
    m_current = row;
    // A call from code, not from the list, must move the list's row too; the guard stops that from
    // coming back here.
    if (m_list->currentRow() != row) {
        m_filling = true;
        m_list->setCurrentRow(row);
        m_filling = false;
    }
    fillTable();
    refreshPreview();
}

void TGIS_ControlPrintTemplateDesignerForm::AddElement(TGIS_TemplateElementKind kind)
{
    TGIS_TemplateElement e;
    e.Kind = kind;
    // The index is taken before the element joins the list, so the new element is not counted
    // itself.
    e.Index = m_doc.NextIndex(kind);
    const QSizeF page = m_doc.Page.LaidOut();
    // Starting rectangles in millimetres, measured from the laid-out page. On a 210 x 297 page the
    // map is 190 x 207.9 at (10, 10), and the legend and scale bar start below it at y = 222.75.
    switch (kind) {
    case K::Map: e.Rect = QRectF(10, 10, page.width() - 20, page.height() * 0.7); e.Frame = true; break;
    case K::Legend: e.Rect = QRectF(10, page.height() * 0.75, 60, 40); break;
    case K::ScaleBar: e.Rect = QRectF(page.width() - 90, page.height() * 0.75, 80, 12); break;
    case K::NorthArrow: e.Rect = QRectF(page.width() - 30, 15, 15, 15); break;
    case K::Text: e.Rect = QRectF(10, page.height() - 25, page.width() - 20, 10); break;
    case K::Image: e.Rect = QRectF(page.width() - 50, page.height() - 40, 40, 25); break;
    }
    m_doc.Elements.push_back(e);
    m_current = int(m_doc.Elements.size()) - 1;
    fillList();
    refreshPreview();
}

void TGIS_ControlPrintTemplateDesignerForm::DeleteCurrentElement()
{
    if (m_current < 0 || m_current >= int(m_doc.Elements.size()))
        return;
    // m_current is left alone, so the element that followed the deleted one becomes current;
    // fillList() pulls it back when the last one was deleted.
    m_doc.Elements.erase(m_doc.Elements.begin() + m_current);
    fillList();
    refreshPreview();
}

void TGIS_ControlPrintTemplateDesignerForm::onCellChanged(int row, int column)
{
    if (m_filling || column != 1 || m_current < 0 || m_current >= int(m_doc.Elements.size()))
        return;
    TGIS_TemplateElement& e = m_doc.Elements[size_t(m_current)];
    const QString key = m_table->item(row, 0)->text();
    if (!GisSetTemplateElementProperty(e, key, m_table->item(row, 1)->text()))
        platform::showWarning(QStringLiteral("%1 の値が正しくありません").arg(key));
    // The rebuild also puts the old value back after a refused one, and its guard keeps the new
    // cells from calling this handler again.
    fillTable(); // shows the value as it stands
    refreshPreview();
}

bool TGIS_ControlPrintTemplateDesignerForm::Save()
{
    if (m_path.isEmpty()) {
        if (platform::isNonInteractive())
            return false;
        m_path = QFileDialog::getSaveFileName(this, QStringLiteral("印刷テンプレートファイルを指定してください"), QString(),
                                              QStringLiteral("印刷テンプレート (*.tpl);;全てのファイル (*)"));
        if (m_path.isEmpty())
            return false;
        // A name typed without an extension gets one: "page" becomes "page.tpl", while "page.txt"
        // stays as typed.
        if (QFileInfo(m_path).suffix().isEmpty())
            m_path += QStringLiteral(".tpl");
    }
    QString error;
    if (!GisSaveTemplate(m_path, m_doc, &error)) {
        platform::showWarning(error);
        return false;
    }
    // The print is pointed at the file only after a successful write, so a failed save leaves it
    // on its earlier template.
    m_print.TemplatePath = m_path;
    return true;
}
