// Printing figures: an A3 landscape page at 300 dpi to PDF through the print
// manager, the map frame showing a generated layer.
//
//   bench_print_page [vertices] [--runs N] [--keep FILE] [--no-image]
//       a layer of polygons of 20 vertices each, about `vertices` in all
//       (default 1,000,000), fitted into the page's map frame; prints the
//       layer's size, the median and the first time of a whole print (page
//       laid out, map drawn, PDF written and closed) and the PDF's size.
//       --keep writes the last PDF to FILE. Then the same page drawn into an
//       image, for the drawing's share of the time (left out with --no-image).
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/GisTemplate.h"
#include "kernel/widgets/GisPrintManager.h"
#include "kernel/widgets/GisViewerWnd.h"

#include <QApplication>
#include <QPrinter>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <random>

namespace {

std::unique_ptr<TGIS_LayerVector> makeLayer(long vertices)
{
    auto layer = std::make_unique<TGIS_LayerVector>();
    layer->SetName(QStringLiteral("parcels"));
    layer->ParamsList().Current().Area.Color = GisColorFromRGB(230, 200, 120);
    layer->ParamsList().Current().Area.OutlineColor = GisColorFromRGB(90, 60, 20);
    const int perShape = 20;
    const long shapes = std::max(1L, vertices / perShape);
    const int side = int(std::ceil(std::sqrt(double(shapes))));
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> jitter(0.6, 1.0);
    long made = 0;
    for (int row = 0; row < side && made < shapes; ++row)
        for (int col = 0; col < side && made < shapes; ++col, ++made) {
            TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Polygon);
            s->AddPart();
            const double cx = col * 10.0 + 5, cy = row * 10.0 + 5;
            for (int i = 0; i < perShape; ++i) {
                const double a = 2 * std::numbers::pi * i / perShape;
                const double r = 4.5 * jitter(rng);
                s->AddPoint({cx + r * std::cos(a), cy + r * std::sin(a)});
            }
        }
    layer->RecalcExtent();
    return layer;
}

TGIS_TemplateDocument a3Page()
{
    TGIS_TemplateDocument doc;
    doc.Page.SizeName = QStringLiteral("A3");
    doc.Page.Size = GisTemplatePaperSize(doc.Page.SizeName);
    doc.Page.Landscape = true;
    TGIS_TemplateElement map;
    map.Kind = TGIS_TemplateElementKind::Map;
    map.Rect = QRectF(10, 10, 400, 260);
    map.Frame = true;
    TGIS_TemplateElement bar;
    bar.Kind = TGIS_TemplateElementKind::ScaleBar;
    bar.Rect = QRectF(10, 275, 100, 15);
    TGIS_TemplateElement title;
    title.Kind = TGIS_TemplateElementKind::Text;
    title.Rect = QRectF(150, 275, 260, 12);
    title.Text = QStringLiteral("印刷ベンチマーク");
    doc.Elements = {map, bar, title};
    return doc;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    long vertices = 1000000;
    int runs = 3;
    QString keep;
    bool image = true;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--no-image"))
            image = false;
        else if (!std::strcmp(argv[i], "--keep") && i + 1 < argc)
            keep = QString::fromLocal8Bit(argv[++i]);
        else
            vertices = std::max(1L, std::atol(argv[i]));
    }

#ifdef NDEBUG
    std::printf("build: optimised\n");
#else
    std::printf("build: debug (figures are slower than an optimised build)\n");
#endif
    QTemporaryDir dir;
    TGIS_ViewerWnd viewer;
    viewer.resize(1200, 800);
    QElapsedTimer t;
    t.start();
    TGIS_LayerVector* layer = static_cast<TGIS_LayerVector*>(viewer.Add(makeLayer(vertices)));
    viewer.FullExtent();
    long count = 0;
    for (qsizetype i = 0; i < layer->ShapeCount(); ++i)
        if (const TGIS_Shape* s = layer->GetShape(TGIS_Uid(i + 1)))
            count += s->GetNumPoints();
    std::printf("layer: %lld polygons, %ld vertices, made in %.0f ms\n", (long long)layer->ShapeCount(), count,
                t.nsecsElapsed() / 1e6);

    TGIS_TemplatePrint print;
    print.TemplatePath = dir.filePath(QStringLiteral("a3.tpl"));
    if (!GisSaveTemplate(print.TemplatePath, a3Page()))
        return 1;
    print.SetGIS_ViewerScale(1, 0.0); // fit the whole layer
    TGIS_PrintManager manager;
    manager.SetTemplate(&print);
    GisPrinters().SetPrinterByName(kGisPdfPrinterName);

    std::vector<double> times;
    qint64 size = 0;
    int dpi = 0;
    for (int r = 0; r < runs; ++r) {
        const QString pdf = r + 1 == runs && !keep.isEmpty() ? keep : dir.filePath(QStringLiteral("page%1.pdf").arg(r));
        t.restart();
        TGIS_Printer printer(nullptr, pdf);
        dpi = printer.Printer().resolution();
        try {
            manager.Print(&viewer, printer);
        } catch (const std::exception& e) {
            std::printf("print failed: %s\n", e.what());
            return 1;
        }
        times.push_back(t.nsecsElapsed() / 1e6);
        size = QFileInfo(pdf).size();
    }
    const double first = times.front();
    std::sort(times.begin(), times.end());
    std::printf("A3 landscape at %d dpi to PDF: first %.0f ms, median %.0f ms of %d, PDF %.1f MB\n",
                dpi, first, times[times.size() / 2], runs, size / 1e6);
    // The same page drawn into an image at the same resolution: what the map's
    // drawing costs without the PDF file.
    if (!image)
        return 0;
    t.restart();
    const QImage page = manager.RenderPage(&viewer, dpi);
    std::printf("the same page into a %dx%d image: %.0f ms\n", page.width(), page.height(), t.nsecsElapsed() / 1e6);
    return 0;
}
