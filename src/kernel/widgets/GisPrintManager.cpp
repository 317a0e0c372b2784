/*
 * Keeps the program's choice of printer and page layout, and paints template pages to a printer, a
 * PDF file or an image. TGIS_Printers holds the choice and builds a QPrinter from it; TGIS_Printer
 * wraps one such QPrinter for one print and settles the PDF file name. The manager reads the
 * template anew for each page, connects the viewer through a print map and passes both to
 * GisPaintTemplatePage. Printing failures are thrown as TGIS_PrintError, while dialogs and lookups
 * report theirs by return value.
 */
#include "kernel/widgets/GisPrintManager.h"

#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerVector.h"
#include "kernel/widgets/GisControlLegend.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <array>

namespace {

// Resolution of PDF output: fine lines and text are vectors anyway; rasters and
// markers are drawn at this resolution.
constexpr int kPdfDpi = 300;

// One paper under its three names: the number kept in TGIS_PrinterPaper, Qt's id and the form
// name.
struct PaperCode {
    int code;
    QPageSize::PageSizeId id;
    const char* form;
};
// Searched by code, by id and by form name, so each of the three must stay unique. A size missing
// here gets code 0 and is carried by its Qt name alone.
constexpr std::array<PaperCode, 9> kPaperCodes = {{{1, QPageSize::Letter, "Letter"},
                                                   {5, QPageSize::Legal, "Legal"},
                                                   {8, QPageSize::A3, "A3"},
                                                   {9, QPageSize::A4, "A4"},
                                                   {11, QPageSize::A5, "A5"},
                                                   {12, QPageSize::JisB4, "B4 (JIS)"},
                                                   {13, QPageSize::JisB5, "B5 (JIS)"},
                                                   {66, QPageSize::A2, "A2"},
                                                   {70, QPageSize::A6, "A6"}}};

// Tries the table's names before Qt's, ignoring case and outer blanks: " a4 " gives A4. Custom
// means that no name matched.
QPageSize::PageSizeId paperFromForm(const QString& form)
{
    const QString f = form.trimmed();
    for (const PaperCode& p : kPaperCodes)
        if (f.compare(QLatin1String(p.form), Qt::CaseInsensitive) == 0)
            return p.id;
    for (int id = 0; id <= int(QPageSize::LastPageSize); ++id)
        if (f.compare(QPageSize::name(QPageSize::PageSizeId(id)), Qt::CaseInsensitive) == 0)
            return QPageSize::PageSizeId(id);
    return QPageSize::Custom;
}

QString formOf(const QPageSize& size)
{
    for (const PaperCode& p : kPaperCodes)
        if (p.id == size.id())
            return QString::fromLatin1(p.form);
    return size.name();
}

// Gives the template painter read access to a viewer. The guarded pointer turns null when the
// viewer is destroyed, and each method then returns an empty or neutral answer, so the map may
// outlive the viewer.
class ViewerPrintMap final : public IGIS_PrintMap {
public:
    explicit ViewerPrintMap(TGIS_ViewerWnd& viewer) : m_viewer(&viewer) {}

    TGIS_Extent PrintFullExtent() const override { return m_viewer ? m_viewer->Extent() : TGIS_Extent(1, 1, 0, 0); }
    double PrintRotation() const override { return m_viewer ? m_viewer->RotationAngle() : 0.0; }
    TGIS_CSCoordinateSystemPtr PrintCS() const override { return m_viewer ? m_viewer->CS() : nullptr; }
    std::unique_ptr<GisRenderJob> PrintJob(const GisViewport& view, double dpi) const override
    {
        return m_viewer ? m_viewer->RenderJobFor(view, dpi) : nullptr;
    }
    QList<GisPrintLegendItem> PrintLegend() const override
    {
        QList<GisPrintLegendItem> out;
        if (!m_viewer)
            return out;
        const QList<TGIS_Layer*> layers = m_viewer->Items();
        // Top-most first, as the legend lists them.
        for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
            const TGIS_Layer* l = *it;
            // A layer must be active, not hidden from the legend and shown by the hierarchy, so
            // the printed legend follows what is switched on.
            if (!l->Active() || l->HideFromLegend() || !m_viewer->Hierarchy().IsLayerShown(l->Name()))
                continue;
            GisPrintLegendItem item;
            item.Caption = l->Caption();
            // Only vector layers get a symbol; other layers appear with their caption alone.
            if (const auto* v = dynamic_cast<const TGIS_LayerVector*>(l))
                item.Symbol = TGIS_ControlLegend::SectionSymbol(v->Params(), v->DefaultShapeType(), QSize(48, 24),
                                                                QFileInfo(v->Path()).absolutePath());
            out.push_back(item);
        }
        return out;
    }

private:
    QPointer<TGIS_ViewerWnd> m_viewer;
};

} // namespace

// ---------------------------------------------------------------- printers

TGIS_Printers& GisPrinters()
{
    // One shared instance, built at the first call.
    static TGIS_Printers printers;
    return printers;
}

QStringList TGIS_Printers::Names() const
{
    QStringList names = QPrinterInfo::availablePrinterNames();
    // Removed before it is appended, so the PDF entry occurs once and is the last, even if the
    // system lists a printer of that name. PrinterIndex relies on that position.
    names.removeAll(kGisPdfPrinterName);
    names << kGisPdfPrinterName;
    return names;
}

int TGIS_Printers::PrinterIndex() const
{
    const QStringList names = Names();
    // The list is read anew at each call, so a stored index may no longer fit. The system's
    // default printer is used then, and the PDF entry at the end when there is no default. The
    // list is never empty, so the result is a valid index.
    if (m_index >= 0 && m_index < names.size())
        return m_index;
    const QString def = QPrinterInfo::defaultPrinterName();
    const qsizetype at = def.isEmpty() ? -1 : names.indexOf(def);
    return at >= 0 ? int(at) : int(names.size() - 1);
}

void TGIS_Printers::SetPrinterIndex(int index)
{
    const int count = int(Names().size());
    // -1 means no fixed choice, which leaves it to PrinterIndex. Other values outside the list
    // select the first entry: with three names, 7 becomes 0.
    if (index == -1)
        m_index = -1;
    else
        m_index = index >= 0 && index < count ? index : 0;
}

QString TGIS_Printers::PrinterName() const
{
    return Names().value(PrinterIndex());
}

bool TGIS_Printers::SetPrinterByName(const QString& name)
{
    const qsizetype at = Names().indexOf(name);
    // An unknown name leaves the current choice as it was.
    if (at < 0)
        return false;
    m_index = int(at);
    return true;
}

TGIS_Printers::PdfFileChooser TGIS_Printers::SetPdfFileChooser(PdfFileChooser chooser)
{
    // The old chooser is handed back so that a caller can put it in place again later.
    PdfFileChooser previous = std::move(m_chooser);
    m_chooser = std::move(chooser);
    return previous;
}

QString TGIS_Printers::AskPdfFile(QWidget* parent) const
{
    // Asked before the non-interactive test, so a chooser also supplies a name when no dialog may
    // open. An empty result means that no file was chosen.
    if (m_chooser)
        return m_chooser(parent);
    if (platform::isNonInteractive())
        return QString();
    QFileDialog dialog(parent, QStringLiteral("PDFファイル名を指定してください"), QString(),
                       QStringLiteral("PDF (*.pdf);;全てのファイル (*)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

std::unique_ptr<QPrinter> TGIS_Printers::MakeQPrinter() const
{
    std::unique_ptr<QPrinter> p;
    if (IsPdf()) {
        p = std::make_unique<QPrinter>(QPrinter::HighResolution);
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setResolution(kPdfDpi);
    } else {
        p = std::make_unique<QPrinter>(QPrinterInfo::printerInfo(PrinterName()), QPrinter::HighResolution);
    }
    // Applied to both kinds of output, so the PDF and the real printers start from the same stored
    // page layout.
    p->setPageLayout(m_layout);
    return p;
}

void TGIS_Printers::TakeFrom(const QPrinter& printer)
{
    m_layout = printer.pageLayout();
}

bool TGIS_Printers::Setup(QWidget* parent, bool choosePrinter)
{
    if (platform::isNonInteractive())
        return false;
    // The dialogs work on a temporary printer; cancelling drops it and leaves the stored choice
    // and layout unchanged.
    std::unique_ptr<QPrinter> printer = MakeQPrinter();
    if (choosePrinter) {
        QPrintDialog dialog(printer.get(), parent);
        dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        // A printer that is not in the list by name cannot be stored as an index, so the PDF entry
        // is selected instead.
        if (printer->outputFormat() == QPrinter::PdfFormat || !SetPrinterByName(printer->printerName()))
            SetPrinterByName(kGisPdfPrinterName);
    } else {
        QPageSetupDialog dialog(printer.get(), parent);
        if (dialog.exec() != QDialog::Accepted)
            return false;
    }
    // Both dialogs can change paper and orientation, so the layout is taken over on either path.
    TakeFrom(*printer);
    return true;
}

QPageSize::PageSizeId GisPaperFromCode(int code)
{
    for (const PaperCode& p : kPaperCodes)
        if (p.code == code)
            return p.id;
    return QPageSize::Custom;
}

int GisPaperCode(QPageSize::PageSizeId id)
{
    for (const PaperCode& p : kPaperCodes)
        if (p.id == id)
            return p.code;
    // 0 matches no table entry, so GisSetPrinterPaper goes on to the form name when it reads this
    // value back.
    return 0;
}

TGIS_PrinterPaper GisGetPrinterPaper()
{
    const TGIS_Printers& printers = GisPrinters();
    TGIS_PrinterPaper out;
    out.PrinterIndex = printers.PrinterIndex();
    const QPageLayout layout = printers.PageLayout();
    out.FormName = formOf(layout.pageSize()).left(32);
    // For A4 landscape the result holds form name "A4", paper size 9 and orientation 2.
    out.PaperSize = GisPaperCode(layout.pageSize().id());
    out.Orientation = layout.orientation() == QPageLayout::Landscape ? 2 : 1;
    return out;
}

void GisSetPrinterPaper(const TGIS_PrinterPaper& paper)
{
    TGIS_Printers& printers = GisPrinters();
    printers.SetPrinterIndex(paper.PrinterIndex);
    QPageLayout layout = printers.PageLayout();
    // The code goes before the form name. With code 0 and "b5 (jis)" the code finds nothing and
    // the name gives JisB5. If neither is known, the current page size stays and only the
    // orientation is set.
    QPageSize::PageSizeId id = GisPaperFromCode(paper.PaperSize);
    if (id == QPageSize::Custom)
        id = paperFromForm(paper.FormName);
    if (id != QPageSize::Custom)
        layout.setPageSize(QPageSize(id));
    // 0 is the stored default: the printer's own, portrait here.
    layout.setOrientation(paper.Orientation == 2 ? QPageLayout::Landscape : QPageLayout::Portrait);
    printers.SetPageLayout(layout);
}

// ---------------------------------------------------------------- one print

TGIS_Printer::TGIS_Printer(QWidget* parent, const QString& pdfFile)
    : m_printer(GisPrinters().MakeQPrinter())
{
    // Only PDF output needs a file. A name passed in avoids the question; an empty answer leaves
    // the printer not ready, which Print refuses.
    if (m_printer->outputFormat() == QPrinter::PdfFormat) {
        const QString file = pdfFile.isEmpty() ? GisPrinters().AskPdfFile(parent) : pdfFile;
        m_ready = !file.isEmpty();
        m_printer->setOutputFileName(file);
    }
}

TGIS_Printer::~TGIS_Printer() = default;

QString TGIS_Printer::OutputFile() const
{
    return m_printer->outputFileName();
}

// The map only refers to the viewer and does not own it.
std::shared_ptr<const IGIS_PrintMap> GisPrintMapOf(TGIS_ViewerWnd& viewer)
{
    return std::make_shared<ViewerPrintMap>(viewer);
}

// ---------------------------------------------------------------- manager

TGIS_TemplateDocument TGIS_PrintManager::LoadDocument() const
{
    if (!m_template)
        throw TGIS_PrintError("no template");
    TGIS_TemplateDocument doc;
    QString error;
    if (!GisLoadTemplate(m_template->TemplatePath, doc, &error))
        throw TGIS_PrintError(error.toStdString());
    return doc;
}

void TGIS_PrintManager::bindViewer(TGIS_ViewerWnd* viewer)
{
    // Fills slot 1 only while it is empty, so a map set there beforehand is kept, and so is the
    // first viewer bound when a later call passes another.
    if (viewer && m_template && !m_template->GIS_Viewer(1))
        m_template->SetGIS_Viewer(1, GisPrintMapOf(*viewer));
}

void TGIS_PrintManager::Print(TGIS_ViewerWnd* viewer, TGIS_Printer& printer)
{
    // Read before the printer is touched, so a missing or unreadable template throws before a
    // print job starts.
    const TGIS_TemplateDocument doc = LoadDocument();
    if (!printer.IsReady())
        throw TGIS_PrintError("no output file");
    bindViewer(viewer);
    QPrinter& qp = printer.Printer();
    // The size is asked for unturned because QPageLayout turns it itself for landscape: 210 x 297
    // becomes 297 x 210. A size turned beforehand would be turned back.
    const QSizeF portrait = TGIS_TemplatePage{QString(), doc.Page.Size, false}.LaidOut();
    // Full page and zero margins put the origin at the corner of the paper, matching the image in
    // RenderPage. The layout below replaces the stored one, so the template decides the paper.
    qp.setFullPage(true);
    qp.setPageLayout(QPageLayout(QPageSize(portrait, QPageSize::Millimeter), doc.Page.Landscape ? QPageLayout::Landscape
                                                                                                : QPageLayout::Portrait,
                                 QMarginsF(0, 0, 0, 0)));
    QPainter painter;
    if (!painter.begin(&qp))
        throw TGIS_PrintError(("the printer does not start: " + qp.outputFileName()).toStdString());
    GisPaintTemplatePage(painter, qp.resolution(), doc, *m_template, QFileInfo(m_template->TemplatePath).absolutePath());
    // Ended explicitly because the destructor could not report a failure, and so that the state
    // and the file are checked after the output is finished.
    if (!painter.end())
        throw TGIS_PrintError("the printer did not finish");
    if (qp.printerState() == QPrinter::Error || qp.printerState() == QPrinter::Aborted)
        throw TGIS_PrintError("the printer failed");
    if (qp.outputFormat() == QPrinter::PdfFormat && !QFileInfo::exists(qp.outputFileName()))
        throw TGIS_PrintError("no PDF written");
}

QImage TGIS_PrintManager::RenderPage(TGIS_ViewerWnd* viewer, double dpi, GisPagePaintResult* result)
{
    const TGIS_TemplateDocument doc = LoadDocument();
    bindViewer(viewer);
    const QSizeF mm = doc.Page.LaidOut();
    // Millimetres to pixels at 25.4 mm to the inch: A4 portrait at 300 dpi gives 2480 x 3508. Here
    // the turned size is right, since an image has no orientation of its own.
    QImage image(QSize(int(std::lround(mm.width() * dpi / 25.4)), int(std::lround(mm.height() * dpi / 25.4))),
                 QImage::Format_ARGB32_Premultiplied);
    // QImage is null when the size is not positive or the memory cannot be had.
    if (image.isNull())
        throw TGIS_PrintError("page too large");
    // A new QImage holds undefined pixels; white stands for the paper.
    image.fill(Qt::white);
    QPainter painter(&image);
    GisPagePaintResult r =
        GisPaintTemplatePage(painter, dpi, doc, *m_template, QFileInfo(m_template->TemplatePath).absolutePath());
    if (result)
        *result = std::move(r);
    return image;
}
