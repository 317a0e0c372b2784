// Printing a page template from a real viewer: PDFs read back by poppler's
// pdftoppm (pixels) and pdftotext (texts), the modal preview closed by a timer,
// failures raised, and the printer and paper settings.
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/GisTemplate.h"
#include "kernel/widgets/GisPrintManager.h"
#include "kernel/widgets/GisPrintPreview.h"
#include "kernel/widgets/GisPrintTemplateDesigner.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "support/Patience.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using K = TGIS_TemplateElementKind;
// Used both for rendering the page and by px(), so that a place in millimetres on the page maps to
// a pixel of the image. Both sides have to use the same value.
constexpr double kRasterDpi = 100.0;

// Millimetres on the page to pixels of the raster: 105 mm is 105 * 100 / 25.4, about 413.4.
// Callers cut or round the result themselves.
double px(double mm)
{
    return mm * kRasterDpi / 25.4;
}

// A red polygon over the given extent. The outline is switched off so that red pixels end where
// the area ends and the tests can probe close to its edges. The ring is left open, with four
// points and no repeated first one.
std::unique_ptr<TGIS_LayerVector> squareLayer(const TGIS_Extent& e)
{
    auto l = std::make_unique<TGIS_LayerVector>();
    l->SetName(QStringLiteral("square"));
    l->ParamsList().Current().Area.Color = GisColorFromRGB(255, 0, 0);
    l->ParamsList().Current().Area.OutlineStyle = TGIS_PenStyle::Clear;
    TGIS_Shape* s = l->CreateShape(TGIS_ShapeType::Polygon);
    s->AddPart();
    for (const TGIS_Point& p : {TGIS_Point(e.XMin, e.YMin), TGIS_Point(e.XMax, e.YMin), TGIS_Point(e.XMax, e.YMax),
                                TGIS_Point(e.XMin, e.YMax)})
        s->AddPoint(p);
    return l;
}

// A4 portrait: a framed map, a scale bar, a dialog text and a template text.
TGIS_TemplateDocument samplePage()
{
    // The order of the elements matters to the designer test, which selects the dialog text by its
    // position, 2. The tests also work out their probe points from these rectangles, so moving one
    // means recalculating those points.
    TGIS_TemplateDocument doc;
    TGIS_TemplateElement map;
    map.Kind = K::Map;
    map.Rect = QRectF(20, 20, 170, 170);
    map.Frame = true;
    TGIS_TemplateElement bar;
    bar.Kind = K::ScaleBar;
    bar.Rect = QRectF(20, 200, 120, 15);
    TGIS_TemplateElement dialogText;
    dialogText.Kind = K::Text;
    dialogText.Index = 1;
    dialogText.Rect = QRectF(20, 230, 170, 10);
    // A copy of the dialog text with a text of its own. The fixture also sets a dialog text for
    // index 2, which must lose against this one.
    TGIS_TemplateElement ownText = dialogText;
    ownText.Index = 2;
    ownText.Rect = QRectF(20, 245, 170, 10);
    ownText.Text = QStringLiteral("固定テキスト");
    TGIS_TemplateElement legend;
    legend.Kind = K::Legend;
    legend.Rect = QRectF(150, 200, 40, 20);
    TGIS_TemplateElement arrow;
    arrow.Kind = K::NorthArrow;
    arrow.Rect = QRectF(170, 25, 15, 15);
    doc.Elements = {map, bar, dialogText, ownText, legend, arrow};
    return doc;
}

// White also has a high red channel, so green and blue must be low too. The wide limits allow for
// smoothing at the edges.
bool isRed(const QColor& c)
{
    return c.red() > 200 && c.green() < 80 && c.blue() < 80;
}

bool isDark(const QColor& c)
{
    return c.red() < 100 && c.green() < 100 && c.blue() < 100;
}

// A thin line drawn at a place: some pixel within 2 of it is clearly dark.
bool lineNear(const QImage& page, int x, int y)
{
    // The search runs along a row, so it suits upright lines such as the left and right border of
    // a frame. The caller keeps x at least 2 pixels away from the image's sides.
    for (int dx = -2; dx <= 2; ++dx)
        if (qGray(page.pixel(x + dx, y)) < 140)
            return true;
    return false;
}

// Each test gets a folder, a viewer with one red 10 m square, and a saved template with its print
// settings. The manager holds a pointer to print and is declared after it, so it is destroyed
// first.
struct PrintFixture : ::testing::Test {
    QTemporaryDir dir;
    TGIS_ViewerWnd viewer;
    platform::ScopedMessageFake messages;
    TGIS_TemplatePrint print;
    TGIS_PrintManager manager;
    // Numbers the output files, so a test that prints twice does not write over its first PDF.
    int m_prints = 0;

    void SetUp() override
    {
        // The skip in SetUp also keeps the test body from running. pdftotext comes with the same
        // package and is not looked for separately.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
            GTEST_SKIP() << "poppler-utils missing";
        viewer.resize(400, 400);
        viewer.Add(squareLayer({0, 0, 10, 10}));
        viewer.FullExtent();
        print.TemplatePath = dir.filePath(QStringLiteral("page.tpl"));
        ASSERT_TRUE(GisSaveTemplate(print.TemplatePath, samplePage()));
        print.SetText(1, QStringLiteral("印刷テスト"));
        // The template has its own text at index 2. This one is set so that a test can show it
        // does not reach the page.
        print.SetText(2, QStringLiteral("ダイアログの文字"));
        manager.SetTemplate(&print);
        // The current printer is shared by the whole process, so it is set again for each test and
        // not left to what ran before.
        GisPrinters().SetPrinterByName(kGisPdfPrinterName);
    }

    // Prints at the given scale and returns the path of the PDF. The ratio applies to map 1; 0
    // sets no scale and the extent is fitted to the frame. The printer is local, so it is gone
    // before the caller opens the file.
    QString printPdf(double ratio)
    {
        print.SetGIS_ViewerScale(1, ratio);
        const QString pdf = dir.filePath(QStringLiteral("out%1.pdf").arg(++m_prints));
        TGIS_Printer printer(nullptr, pdf);
        manager.Print(&viewer, printer);
        return pdf;
    }

    QImage raster(const QString& pdf)
    {
        // With -singlefile pdftoppm renders one page and adds no page number, so the image is
        // exactly base plus ".png". If the tool fails there is no such file and the QImage is
        // null.
        const QString base = pdf + QStringLiteral("-page");
        QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(kRasterDpi),
                                                       QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, base});
        return QImage(base + QStringLiteral(".png"));
    }

    static QString text(const QString& pdf)
    {
        QProcess p;
        // The "-" sends the text to standard output instead of a file. On a timeout the result is
        // whatever had arrived by then.
        p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        p.waitForFinished(testsupport::kPatienceMs);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // The dark run along the middle row of the scale bar, in mm.
    static double barLengthMm(const QImage& page)
    {
        // First a column just inside the bar's left end is searched for its dark rows, which gives
        // the middle row. Then the length is taken on that row. The column has to fall on a dark
        // part of the bar; if nothing dark is found there, the result is 0.
        const int x0 = int(px(23));
        int top = -1, bottom = -1;
        for (int y = int(px(200)); y < int(px(215)); ++y)
            if (isDark(page.pixelColor(x0, y))) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        if (top < 0)
            return 0;
        const int y = (top + bottom) / 2;
        // The length runs from the first dark pixel to the last, so light stretches inside the bar
        // do not shorten it.
        int first = -1, last = -1;
        for (int x = int(px(18)); x < int(px(145)); ++x)
            if (isDark(page.pixelColor(x, y))) {
                if (first < 0)
                    first = x;
                last = x;
            }
        // The + 1 counts both end pixels. A pixel is 0.254 mm, so the tolerance of 0.6 mm in the
        // tests is a little over two pixels.
        return (last - first + 1) * 25.4 / kRasterDpi;
    }
};

TEST_F(PrintFixture, PdfShowsFrameSquareAtItsPlaceScaleBarAndTexts)
{
    const QString pdf = printPdf(1.0 / 500);
    const QImage page = raster(pdf);
    ASSERT_FALSE(page.isNull());
    EXPECT_NEAR(page.width(), px(210), 2);
    EXPECT_NEAR(page.height(), px(297), 2);
    // The 10 m square at 1/500 is 20 mm wide, centred in the map frame (105, 105 mm).
    EXPECT_TRUE(isRed(page.pixelColor(int(px(105)), int(px(105)))));
    // The square covers 95 to 115 mm both ways. 96 and 114 are 1 mm inside it, 93 and 117 are 2 mm
    // outside, so a wrong scale or a shifted centre shows up.
    EXPECT_TRUE(isRed(page.pixelColor(int(px(96)), int(px(96)))));
    EXPECT_TRUE(isRed(page.pixelColor(int(px(114)), int(px(114)))));
    EXPECT_FALSE(isRed(page.pixelColor(int(px(93)), int(px(105)))));
    EXPECT_FALSE(isRed(page.pixelColor(int(px(117)), int(px(105)))));
    // The frame's border at x = 20 mm, the page white outside it.
    EXPECT_TRUE(lineNear(page, int(std::lround(px(20))), int(px(100))));
    // The frame starts at 20 mm and is 170 mm wide, so its right border is at 190 mm.
    EXPECT_TRUE(lineNear(page, int(std::lround(px(190))), int(px(100))));
    EXPECT_FALSE(lineNear(page, int(px(15)), int(px(100))));
    // 60 mm is inside the frame but left of the square, where the map is blank.
    EXPECT_FALSE(lineNear(page, int(px(60)), int(px(100))));
    // 116 mm of room at 1/500 is 58 m: the bar shows 50 m, 100 mm long.
    EXPECT_NEAR(barLengthMm(page), 100.0, 0.6);
    const QString words = text(pdf);
    EXPECT_TRUE(words.contains(QStringLiteral("印刷テスト"))) << words.toStdString();
    EXPECT_TRUE(words.contains(QStringLiteral("固定テキスト")));
    // The template's own text wins over the dialog text with the same index.
    EXPECT_FALSE(words.contains(QStringLiteral("ダイアログの文字")));
    EXPECT_TRUE(words.contains(QStringLiteral("50 m")));
    EXPECT_TRUE(words.contains(QStringLiteral("square"))); // the legend's layer
    EXPECT_TRUE(words.contains(QStringLiteral("N")));
}

TEST_F(PrintFixture, OutlinedAreaPrintsFillAndOutline)
{
    // A vector target takes fill and outline as one path: both must show.
    auto box = squareLayer({20, 0, 30, 10});
    box->SetName(QStringLiteral("outlined"));
    box->ParamsList().Current().Area.Color = GisColorFromRGB(0, 200, 0);
    box->ParamsList().Current().Area.OutlineStyle = TGIS_PenStyle::Solid;
    box->ParamsList().Current().Area.OutlineColor = GisColorFromRGB(0, 0, 0);
    box->ParamsList().Current().Area.OutlineWidth = TGIS_ParamSize::FromInt(-4); // pixels
    viewer.Add(std::move(box));
    // Keeps the map centred on the red square, at (5, 5), although the layer just added lies to
    // its right. The ratio passed to printPdf still sets the scale.
    print.SetGIS_ViewerExtent(1, {0, 0, 10, 10});
    const QImage page = raster(printPdf(1.0 / 500));
    // 20..30 m lies 40..60 mm right of the square's left edge (95 mm): 135..155 mm.
    const QColor inside = page.pixelColor(int(px(145)), int(px(105)));
    EXPECT_TRUE(inside.green() > 150 && inside.red() < 80) << inside.name().toStdString();
    EXPECT_TRUE(lineNear(page, int(std::lround(px(135))), int(px(105))));
    EXPECT_TRUE(lineNear(page, int(std::lround(px(155))), int(px(105))));
}

TEST_F(PrintFixture, ImageBesideTheTemplateIsPlacedInItsFrame)
{
    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(QColor(0, 0, 255));
    ASSERT_TRUE(logo.save(dir.filePath(QStringLiteral("logo.png"))));
    TGIS_TemplateDocument doc = samplePage();
    TGIS_TemplateElement image;
    image.Kind = K::Image;
    // The frame runs from 260 to 290 mm down the page and the picture takes 265 to 285 mm of it.
    // Below, 275 hits the picture, while 263 and 287 hit the white strips above and under it.
    image.Rect = QRectF(150, 260, 40, 30); // the picture keeps its 2:1: 40 x 20 mm, centred
    // A bare file name, found in the folder of the template, where the logo was saved.
    image.Path = QStringLiteral("logo.png");
    doc.Elements.push_back(image);
    ASSERT_TRUE(GisSaveTemplate(print.TemplatePath, doc));
    // Rendered straight to an image, without a PDF between. Using the same resolution keeps px()
    // valid.
    const QImage page = manager.RenderPage(&viewer, kRasterDpi);
    EXPECT_EQ(page.pixelColor(int(px(170)), int(px(275))), QColor(0, 0, 255));
    EXPECT_EQ(page.pixelColor(int(px(170)), int(px(263))), QColor(Qt::white));
    EXPECT_EQ(page.pixelColor(int(px(170)), int(px(287))), QColor(Qt::white));
}

TEST_F(PrintFixture, NorthArrowTurnsWithTheView)
{
    // The arrow's dark half lies left of its axis; turned by 90 degrees the map's
    // north points left on the page, and the dark half lies below the axis.
    auto darkShare = [&](const QImage& page, bool upperHalf) {
        int dark = 0;
        // The window is the arrow's rectangle less 1 mm on each side, 171 to 184 mm across and 26
        // to 39 mm down. 32.5 mm is its middle.
        for (int y = int(px(26)); y < int(px(39)); ++y)
            for (int x = int(px(171)); x < int(px(184)); ++x)
                if ((y < px(32.5)) == upperHalf && isDark(page.pixelColor(x, y)))
                    ++dark;
        return dark;
    };
    const QImage upright = raster(printPdf(1.0 / 500));
    // The angle is in radians, here a quarter turn.
    viewer.SetRotationAngle(M_PI / 2);
    const QImage turned = raster(printPdf(1.0 / 500));
    EXPECT_GT(darkShare(turned, false), 2 * darkShare(turned, true));
    // Upright, the dark half runs along the whole height, so the upper and lower counts are close.
    // The strict comparison also fails when nothing dark was drawn, since 0 is not less than 0.
    EXPECT_LT(std::abs(darkShare(upright, false) - darkShare(upright, true)), darkShare(upright, false));
}

TEST_F(PrintFixture, ScaleBarAtOneTo2500)
{
    const QString pdf = printPdf(1.0 / 2500);
    const QImage page = raster(pdf);
    // 116 mm at 1/2500 is 290 m: a 200 m bar of 80 mm; the square is 4 mm wide.
    EXPECT_NEAR(barLengthMm(page), 80.0, 0.6);
    EXPECT_TRUE(text(pdf).contains(QStringLiteral("200 m")));
    EXPECT_TRUE(isRed(page.pixelColor(int(px(105)), int(px(105)))));
    // The square covers 103 to 107 mm at this scale, so 109 is outside.
    EXPECT_FALSE(isRed(page.pixelColor(int(px(109)), int(px(105)))));
}

TEST_F(PrintFixture, ExtentWithoutScaleFitsTheFrame)
{
    print.SetGIS_ViewerExtent(1, {0, 0, 10, 10});
    const QImage page = raster(printPdf(0.0)); // 0: fit
    // The 10 m extent fills the whole 170 mm frame, from 20 to 190 mm, so places 2 mm inside
    // either border are already red.
    EXPECT_TRUE(isRed(page.pixelColor(int(px(22)), int(px(105)))));
    EXPECT_TRUE(isRed(page.pixelColor(int(px(188)), int(px(105)))));
}

TEST_F(PrintFixture, FailuresRaise)
{
    // The target's folder is not created on the way; the print raises instead.
    TGIS_Printer noFolder(nullptr, dir.filePath(QStringLiteral("missing/folder/out.pdf")));
    EXPECT_THROW(manager.Print(&viewer, noFolder), TGIS_PrintError);

    ASSERT_TRUE(QFile(print.TemplatePath).remove());
    QFile windowsTemplate(print.TemplatePath);
    ASSERT_TRUE(windowsTemplate.open(QIODevice::WriteOnly));
    // Readable XML, but not a template this program writes.
    windowsTemplate.write("<template><page size=\"A4\"/></template>");
    windowsTemplate.close();
    TGIS_Printer printer(nullptr, dir.filePath(QStringLiteral("x.pdf")));
    EXPECT_THROW(manager.Print(&viewer, printer), TGIS_PrintError);
    // The template is read before the target is opened, so a bad one leaves no empty PDF behind.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("x.pdf"))));

    // A manager that was given no template raises as well.
    TGIS_PrintManager empty;
    EXPECT_THROW(empty.Print(&viewer, printer), TGIS_PrintError);

    // The PDF target without a file (the chooser cancelled).
    auto previous = GisPrinters().SetPdfFileChooser([](QWidget*) { return QString(); });
    TGIS_Printer cancelled;
    EXPECT_FALSE(cancelled.IsReady());
    GisPrinters().SetPdfFileChooser(previous);
}

TEST_F(PrintFixture, PreviewIsModalAndShowsThePage)
{
    print.SetGIS_ViewerScale(1, 1.0 / 500);
    TGIS_ControlPrintPreviewSimple preview;
    preview.SetGIS_Viewer(&viewer);
    bool wasShown = false;
    const QString pdf = dir.filePath(QStringLiteral("from-preview.pdf"));
    // The chooser captures this by reference, so changing it between the two clicks sends the
    // second print to another file.
    QString target = pdf;
    auto previous = GisPrinters().SetPdfFileChooser([&](QWidget*) { return target; });
    // Preview() does not return until the dialog is closed, so the clicks are queued beforehand
    // and run in its event loop. The lambda must end by closing the dialog, or the test would
    // hang.
    QTimer::singleShot(50, [&] {
        wasShown = preview.isVisible() && preview.isModal();
        preview.PrintButton()->click(); // prints on the current printer, the PDF target here
        target = dir.filePath(QStringLiteral("no/folder/x.pdf"));
        preview.PrintButton()->click(); // fails: said once, the preview stays
        wasShown = wasShown && preview.isVisible();
        preview.CloseButton()->click();
    });
    preview.Preview(manager); // returns only once closed
    GisPrinters().SetPdfFileChooser(previous);
    EXPECT_TRUE(wasShown);
    EXPECT_TRUE(text(pdf).contains(QStringLiteral("印刷テスト")));
    // Two prints and one message: the first succeeded without a word and only the second, into a
    // missing folder, was reported.
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_EQ(messages.messages()[0].text, QStringLiteral("処理を中断しました."));
    EXPECT_FALSE(preview.isVisible());
    // The page image can still be read after the dialog has closed. It has the preview's own
    // resolution, so the places are scaled with kPreviewDpi and not with px().
    const QImage page = preview.PageImage();
    const double d = TGIS_ControlPrintPreviewSimple::kPreviewDpi / 25.4;
    EXPECT_NEAR(page.width(), 210 * d, 2);
    EXPECT_TRUE(isRed(page.pixelColor(int(105 * d), int(105 * d))));
}

TEST(GisPrinters, IndexAndPaperSettings)
{
    TGIS_Printers& p = GisPrinters();
    const int count = int(p.Names().size());
    ASSERT_GE(count, 1);
    // The PDF target is the last name in the list, so the list has at least one entry even on a
    // system without printers.
    EXPECT_EQ(p.Names().last(), kGisPdfPrinterName);
    // in goes to GisSetPrinterPaper, and out is what GisGetPrinterPaper must give back. They
    // differ where a value is replaced or filled in: index 99 comes back as 0, orientation 0 as 1,
    // and B4 (JIS) without a code comes back with code 12.
    struct Case {
        TGIS_PrinterPaper in;
        int index;
        QPageSize::PageSizeId paper;
        QPageLayout::Orientation orientation;
        TGIS_PrinterPaper out;
    };
    const Case cases[] = {
        // out of range: the first printer
        {{99, QStringLiteral("A3"), 8, 2}, 0, QPageSize::A3, QPageLayout::Landscape, {0, QStringLiteral("A3"), 8, 2}},
        // the code wins over the form name; 0 is portrait
        {{0, QStringLiteral("A3"), 9, 0}, 0, QPageSize::A4, QPageLayout::Portrait, {0, QStringLiteral("A4"), 9, 1}},
        // no code: the Windows form name
        {{0, QStringLiteral("B4 (JIS)"), 0, 1}, 0, QPageSize::JisB4, QPageLayout::Portrait,
         {0, QStringLiteral("B4 (JIS)"), 12, 1}},
        {{0, QStringLiteral("Letter"), 1, 2}, 0, QPageSize::Letter, QPageLayout::Landscape,
         {0, QStringLiteral("Letter"), 1, 2}},
    };
    for (const Case& c : cases) {
        GisSetPrinterPaper(c.in);
        EXPECT_EQ(p.PrinterIndex(), c.index) << c.in.FormName.toStdString();
        EXPECT_EQ(p.PageLayout().pageSize().id(), c.paper) << c.in.FormName.toStdString();
        EXPECT_EQ(p.PageLayout().orientation(), c.orientation);
        const TGIS_PrinterPaper got = GisGetPrinterPaper();
        EXPECT_EQ(got.PrinterIndex, c.out.PrinterIndex);
        EXPECT_EQ(got.FormName, c.out.FormName);
        EXPECT_EQ(got.PaperSize, c.out.PaperSize);
        EXPECT_EQ(got.Orientation, c.out.Orientation);
    }
    // -1: the system's default printer, the PDF target when it has none.
    p.SetPrinterIndex(-1);
    // The PDF target is last, so its index is count - 1.
    EXPECT_EQ(p.PrinterIndex(), QPrinterInfo::defaultPrinterName().isEmpty() ? count - 1
                                                                             : int(p.Names().indexOf(QPrinterInfo::defaultPrinterName())));
    EXPECT_TRUE(p.SetPrinterByName(kGisPdfPrinterName));
    EXPECT_TRUE(p.IsPdf());
    // An unknown name is reported by the return value and not raised.
    EXPECT_FALSE(p.SetPrinterByName(QStringLiteral("no such printer")));
}

TEST_F(PrintFixture, DesignerAddsEditsDeletesAndSaves)
{
    print.SetGIS_ViewerScale(1, 1.0 / 500);
    TGIS_ControlPrintTemplateDesignerForm form(print);
    const size_t n = samplePage().Elements.size();
    ASSERT_EQ(form.Document().Elements.size(), n);
    const QImage before = form.PreviewImage();
    ASSERT_FALSE(before.isNull());

    // The new element goes to the end of the list and becomes the current one. The page already
    // has a north arrow, so this one is number 2.
    form.AddElement(K::NorthArrow);
    ASSERT_EQ(form.ElementList()->count(), int(n + 1));
    EXPECT_EQ(form.ElementList()->currentItem()->text(), QStringLiteral("NORTHARROW2"));
    // Typed into the property table: the value reads, the element moves.
    QTableWidget* t = form.PropertyTable();
    // The rows are found by the property name in column 0, not by a fixed position. Setting an
    // item's text raises the table's change signal, just as typing into the cell does.
    for (int r = 0; r < t->rowCount(); ++r)
        if (t->item(r, 0)->text() == QLatin1String("LEFT"))
            t->item(r, 1)->setText(QStringLiteral("12.5"));
    EXPECT_DOUBLE_EQ(form.Document().Elements.back().Rect.x(), 12.5);
    // A value that does not read is refused and shown as it stands.
    for (int r = 0; r < t->rowCount(); ++r)
        if (t->item(r, 0)->text() == QLatin1String("WIDTH"))
            t->item(r, 1)->setText(QStringLiteral("wide"));
    // The refused text must not turn into a width of 0, and the user is told once.
    EXPECT_GT(form.Document().Elements.back().Rect.width(), 0);
    EXPECT_EQ(messages.messages().size(), 1);

    // Position 2 is the dialog text, index 1. One element added and one deleted bring the count
    // back to n.
    form.SelectElement(2); // TEXT1
    form.DeleteCurrentElement();
    ASSERT_EQ(form.Document().Elements.size(), n);
    EXPECT_EQ(form.Document().Find(K::Text, 1), nullptr);
    EXPECT_NE(form.PreviewImage(), before);

    // The page: a named paper, turned; the custom size of a page that had one comes back.
    form.PaperBox()->setCurrentText(QStringLiteral("A3"));
    form.OrientationBox()->setCurrentIndex(1);
    // A3 is 297 x 420 mm upright; turned, the width and height change places.
    EXPECT_EQ(form.Document().Page.LaidOut(), QSizeF(420, 297));
    EXPECT_EQ(form.PreviewImage().width() > form.PreviewImage().height(), true);

    ASSERT_TRUE(form.Save());
    TGIS_TemplateDocument back;
    ASSERT_TRUE(GisLoadTemplate(print.TemplatePath, back));
    // What was saved reads back equal to the document in the form, including the 12.5 typed above
    // and the turned page.
    EXPECT_EQ(back, form.Document());
}

TEST_F(PrintFixture, DesignerKeepsACustomPageSize)
{
    TGIS_TemplateDocument doc = samplePage();
    // With an empty SizeName the page is laid out from Size, and the paper box names it by its
    // measures.
    doc.Page.SizeName.clear();
    doc.Page.Size = QSizeF(200, 300);
    ASSERT_TRUE(GisSaveTemplate(print.TemplatePath, doc));
    TGIS_ControlPrintTemplateDesignerForm form(print);
    EXPECT_EQ(form.PaperBox()->currentText(), QStringLiteral("200x300"));
    // Choosing a named paper must not drop the custom entry. Going back to it has to restore both
    // the size and the empty name, or the page would be saved under a paper name it does not have.
    form.PaperBox()->setCurrentText(QStringLiteral("A4"));
    form.PaperBox()->setCurrentText(QStringLiteral("200x300"));
    EXPECT_TRUE(form.Document().Page.SizeName.isEmpty());
    EXPECT_EQ(form.Document().Page.LaidOut(), QSizeF(200, 300));
}

TEST_F(PrintFixture, DesignerNeverWritesOverAForeignTemplate)
{
    QFile f(print.TemplatePath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("binary\x01\x02 template");
    f.close();
    TGIS_ControlPrintTemplateDesignerForm form(print);
    // A file that cannot be read as a template does not keep the form from opening. It starts with
    // an empty document and no path, so Save() has no file it could write over without asking.
    EXPECT_TRUE(form.Path().isEmpty());
    EXPECT_TRUE(form.Document().Elements.empty());
    EXPECT_FALSE(form.Save()); // asks a new name; none under the non-interactive run
    // The bytes are compared as a whole, so even a partial write to the file would show.
    EXPECT_EQ(testsupport::readFile(print.TemplatePath), QByteArray("binary\x01\x02 template"));
}

} // namespace
