#pragma once
// Printing page templates: the printers the program can print on, the printer
// object of one print, the print manager that lays a template on it, and a map
// source over a viewer.
//
// Printers: the system's printers (CUPS, in their order) and, last, the
// built-in PDF target, which is always there and asks for its output file.
// The current printer and its paper live in one process-wide object
// (GisPrinters()); a printer set-up dialog changes it. UI thread only.
//
// Paper and orientation are also kept as the Windows codes that settings files
// hold (A4 = 9, A3 = 8, B4 = 12, B5 = 13, Letter = 1, ...; orientation 1
// portrait, 2 landscape, 0 the default), so stored values keep their meaning.

#include "kernel/GisTemplatePrint.h"

#include <QPageLayout>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

class QPrinter;
class QWidget;
class TGIS_ViewerWnd;

inline const QString kGisPdfPrinterName = QStringLiteral("PDF");

// A failed print (TGIS_PrintManager::Print raises it).
class TGIS_PrintError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The printer and paper the program prints on.
class TGIS_Printers {
public:
    // The system's printers, then the PDF target.
    QStringList Names() const;
    // The current printer's place in Names().
    int PrinterIndex() const;
    // An index out of range takes the first printer; -1 the system's default
    // printer (the PDF target when the system has none).
    void SetPrinterIndex(int index);
    QString PrinterName() const;
    bool SetPrinterByName(const QString& name); // false when there is none of that name
    bool IsPdf() const { return PrinterName() == kGisPdfPrinterName; }

    QPageLayout PageLayout() const { return m_layout; }
    void SetPageLayout(const QPageLayout& layout) { m_layout = layout; }

    // The PDF target's file for the next print: asked each time through the
    // chooser (QFileDialog; nothing under BREVANT_NONINTERACTIVE). Empty: cancelled.
    using PdfFileChooser = std::function<QString(QWidget* parent)>;
    PdfFileChooser SetPdfFileChooser(PdfFileChooser chooser); // returns the previous one
    QString AskPdfFile(QWidget* parent) const;

    // The system's printer set-up for the current printer: the page set-up
    // (QPageSetupDialog), or with choosePrinter the printer dialog, which also
    // picks the printer. True when the user accepted. Under
    // BREVANT_NONINTERACTIVE nothing shows.
    bool Setup(QWidget* parent, bool choosePrinter = false);

    // A printer configured as the current one (its paper, its file for PDF).
    std::unique_ptr<QPrinter> MakeQPrinter() const;
    void TakeFrom(const QPrinter& printer); // after a set-up dialog

private:
    int m_index = -1;
    QPageLayout m_layout{QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)};
    PdfFileChooser m_chooser;
};

TGIS_Printers& GisPrinters();

// Windows paper and orientation codes (0 and unknown codes: none).
QPageSize::PageSizeId GisPaperFromCode(int code);
int GisPaperCode(QPageSize::PageSizeId id); // 0 for sizes without a code
// Settings of the print window: the printer index, form name (up to 32
// characters), paper code and orientation code of the current printer; and back.
struct TGIS_PrinterPaper {
    int PrinterIndex = -1;
    QString FormName;
    int PaperSize = 0;
    int Orientation = 0;
};
TGIS_PrinterPaper GisGetPrinterPaper();
void GisSetPrinterPaper(const TGIS_PrinterPaper& paper);

// The printer of one print: a QPrinter over the current printer. For the PDF
// target the output file is asked when the printer is made (or given).
class TGIS_Printer {
public:
    explicit TGIS_Printer(QWidget* parent = nullptr, const QString& pdfFile = QString());
    ~TGIS_Printer();
    QPrinter& Printer() { return *m_printer; }
    // False when the PDF target has no file (the user cancelled).
    bool IsReady() const { return m_ready; }
    QString OutputFile() const;

private:
    std::unique_ptr<QPrinter> m_printer;
    bool m_ready = true;
};

// A map source over a viewer: its shown layers, rotation, system and legend.
// The viewer is watched: a source over a closed viewer prints nothing.
std::shared_ptr<const IGIS_PrintMap> GisPrintMapOf(TGIS_ViewerWnd& viewer);

class TGIS_PrintManager {
public:
    TGIS_TemplatePrint* Template() const { return m_template; }
    void SetTemplate(TGIS_TemplatePrint* print) { m_template = print; }

    // Reads the template's file (TGIS_PrintError when it does not read).
    TGIS_TemplateDocument LoadDocument() const;
    // The page in mm as the template lays it out.
    QSizeF PageSize(const TGIS_TemplateDocument& doc) const { return doc.Page.LaidOut(); }

    // Prints the template on the printer; the viewer prints in map frame 1 when
    // the template has no viewer of its own there. Raises TGIS_PrintError on any
    // failure (no template, a file that does not read, a printer that does not
    // start, a PDF without a file).
    void Print(TGIS_ViewerWnd* viewer, TGIS_Printer& printer);
    // The page as an image at a resolution (preview, tests).
    QImage RenderPage(TGIS_ViewerWnd* viewer, double dpi, GisPagePaintResult* result = nullptr);

private:
    void bindViewer(TGIS_ViewerWnd* viewer);
    TGIS_TemplatePrint* m_template = nullptr;
};
