// A read DM town sheet printed to PDF at its own scale (1:1000 and 1:5000), in
// both read modes, with the style set that ships with the program: the
// annotations are on the paper as text (pdftotext) at the size of the printed
// sheet, and the lines in the shipped colours (pdftoppm pixels). Slow: it runs
// poppler four times, beside the pictures of the same sheet on the screen.
#include "app/AddLayerFromFile.h"

#include "DMTownSheet.h"
#include "app/AppTestSupport.h"
#include "kernel/GisTemplate.h"
#include "kernel/GisTemplatePrint.h"
#include "kernel/widgets/GisPrintManager.h"
#include "platform/widgets/TRadioGroup.h"
#include "support/Patience.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>

using namespace dmtown;

namespace {

constexpr double kDpi = 100.0;

int px(double mm)
{
    return int(std::lround(mm * kDpi / 25.4));
}

struct Case {
    int mode; // 0 by kind, 1 per code
    int scale;
};

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    return (info.param.mode == 0 ? std::string("ByKind") : std::string("PerCode")) + "_1_" +
           std::to_string(info.param.scale);
}

class DMSheetPrint : public LayerFileFixture, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            GTEST_SKIP() << "poppler-utils missing";
        LayerFileFixture::SetUp();
        ASSERT_TRUE(dmtown::CopyShippedStyleSet(dir.path()));
        UseTestProgramFolder(dir.path());
    }
    void TearDown() override
    {
        SetEnvLocationOverride(std::nullopt);
        LayerFileFixture::TearDown();
    }
};

int distance(const QColor& c, Rgb want)
{
    return std::abs(c.red() - want.r) + std::abs(c.green() - want.g) + std::abs(c.blue() - want.b);
}

} // namespace

TEST_P(DMSheetPrint, AnnotationsAndColoursReachThePaperAtTheSheetsScale)
{
    const TownSheet sheet(GetParam().scale);
    settings->radiogrpModeReadDM->setItemIndex(GetParam().mode);
    const QString file = dir.filePath(QStringLiteral("town.dm"));
    ASSERT_TRUE(testsupport::writeFile(file, sheet.bytes()));
    ASSERT_FALSE(AddLayerFromFile(viewer, nullptr, nullptr, file).failed);
    viewer.FullExtent();

    // A4, one map frame of 190 mm square at (10, 20) mm showing 180 m (at
    // 1:1000) around the sheet's middle: map (x, y) lies at paper
    // (5 + x, 215 - y) mm in the 1:1000 layout.
    TGIS_TemplateDocument doc;
    TGIS_TemplateElement map;
    map.Kind = TGIS_TemplateElementKind::Map;
    map.Rect = QRectF(10, 20, 190, 190);
    doc.Elements = {map};
    TGIS_TemplatePrint print;
    print.TemplatePath = dir.filePath(QStringLiteral("page.tpl"));
    ASSERT_TRUE(GisSaveTemplate(print.TemplatePath, doc));
    const TGIS_Point low = sheet.at(10, 10), high = sheet.at(190, 190);
    print.SetGIS_ViewerExtent(1, TGIS_Extent(low.X, low.Y, high.X, high.Y));
    print.SetGIS_ViewerScale(1, 1.0 / GetParam().scale);
    TGIS_PrintManager manager;
    manager.SetTemplate(&print);
    GisPrinters().SetPrinterByName(kGisPdfPrinterName);
    const QString pdf = dir.filePath(QStringLiteral("town.pdf"));
    {
        TGIS_Printer printer(nullptr, pdf);
        manager.Print(&viewer, printer);
    }

    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(testsupport::kPatienceMs));
    const QString words = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(words.contains(kLabelText)) << "the place name: " << words.toStdString();
    EXPECT_TRUE(words.contains(kValueText)) << "the contour value: " << words.toStdString();

    const QString base = pdf + QStringLiteral("-page");
    QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(kDpi), QStringLiteral("-png"),
                                                   QStringLiteral("-singlefile"), pdf, base});
    const QImage page(base + QStringLiteral(".png"));
    ASSERT_FALSE(page.isNull());
    const auto paper = [](double x, double y) { return QPoint(px(5 + x), px(215 - y)); };

    // 字大 40 on the sheet: 4 mm on the paper of its scale. The ink of the
    // characters stands between 2.5 and 5 mm tall, four characters wide.
    const QPoint at = paper(kLabel.X, kLabel.Y);
    QRect ink;
    for (int y = at.y() - px(8); y <= at.y() + px(8); ++y)
        for (int x = at.x() - px(1); x <= at.x() + px(40); ++x)
            if (page.rect().contains(x, y) && qGray(page.pixel(x, y)) < 110)
                ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty()) << "no label ink on the paper";
    EXPECT_GE(ink.height(), px(2.5));
    EXPECT_LE(ink.height(), px(5.0));
    EXPECT_GE(ink.width(), px(12.0)) << "four characters of 4 mm";

    // 100 dots an inch: the contour's 0.13 mm is half a dot, the railway's 0.5 mm two.
    EXPECT_TRUE(lineOfColour(page, paper(50, kContourY), kBrown, 0.3)) << "contour brown";
    EXPECT_TRUE(lineOfColour(page, paper(50, kIndexY), kBrown, 0.6)) << "index contour brown";
    EXPECT_TRUE(lineOfColour(page, paper(50, kWaterY), kWater, 0.3)) << "water line blue";
    EXPECT_TRUE(lineOfColour(page, paper(50, kRailY), kBlack, 1.5)) << "railway black";
    // The buildings are filled on paper as on the screen.
    const QPointF b = kBuilding.center(), s = kSolid.center();
    EXPECT_LT(distance(page.pixelColor(paper(b.x(), b.y())), kBuildingFill), 20) << "ordinary building filled";
    EXPECT_LT(distance(page.pixelColor(paper(s.x(), s.y())), kSolidFill), 20) << "solid building grey";
}

INSTANTIATE_TEST_SUITE_P(Sheets, DMSheetPrint,
                         ::testing::Values(Case{0, 1000}, Case{1, 1000}, Case{0, 5000}, Case{1, 5000}), caseName);
