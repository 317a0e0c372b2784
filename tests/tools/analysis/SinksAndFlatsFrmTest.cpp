// The hydrology chain on a generated DEM: the order of the steps, the grids and
// their colours, the outlet at the greatest accumulation, reset, and the window
// run through every step on a GeoTIFF in the main viewer.
#include "tools/input/InputToolsSupport.h"

#include "kernel/GisLayerPixel.h"
#include "kernel/GisParams.h"
#include "kernel/GisPixelColorMap.h"
#include "shared/FormRegistry.h"
#include "tools/analysis/SinksAndFlatsFrm.h"
#include "tools/ToolForms.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gdal.h>

#include <cmath>
#include <map>
#include <cstdlib>

namespace {

using Chain = TSinksAndFlatsChain;

// 35 x 20 cells of 1000 m over X 370000..405000, Y 690000..710000: a valley
// along column 17 falling to the south edge, with one pit.
TGIS_HydroGrid makeDem()
{
    // Row 0 is the northern row. The height falls by 3 for each column towards the valley and by 1
    // for each row southwards; the last term, at most 0.04, breaks ties without turning the slope.
    // Cell (17, 0) gets 0 + 20 + 0.04 = 20.04 and cell (17, 19) gets 0 + 1 + 0.01 = 1.01.
    TGIS_HydroGrid g(35, 20);
    g.Extent = TGIS_Extent{370000, 690000, 405000, 710000};
    for (int r = 0; r < g.Height; ++r)
        for (int c = 0; c < g.Width; ++c)
            g.at(c, r) = float(3.0 * std::abs(c - 17) + (g.Height - r) + 0.01 * ((c * 7 + r * 3) % 5));
    // The cell drops from 27 + 12 = 39 to 29, below its lowest neighbour (9, 9) at 24 + 11 = 35,
    // so water cannot leave it.
    g.at(8, 8) -= 10.0f; // a pit
    return g;
}

bool writeTiff(const TGIS_HydroGrid& g, const QString& path)
{
    // The drivers have to be registered before one can be looked up by name.
    GDALAllRegister();
    GDALDriverH drv = GDALGetDriverByName("GTiff");
    GDALDatasetH ds = GDALCreate(drv, path.toUtf8().constData(), g.Width, g.Height, 1, GDT_Float32, nullptr);
    if (!ds)
        return false;
    // The origin is the north-west corner and the row step is negative, so row 0 of the grid
    // becomes the northern row of the image: 370000, 1000, 0, 710000, 0, -1000.
    double gt[6] = {g.Extent.XMin, g.CellWidth(), 0, g.Extent.YMax, 0, -g.CellHeight()};
    GDALSetGeoTransform(ds, gt);
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    GDALSetRasterNoDataValue(band, g.NoData);
    // GDALRasterIO takes a writable buffer for both directions; with GF_Write it only reads from
    // it, which is why the const can be cast away.
    const bool ok = GDALRasterIO(band, GF_Write, 0, 0, g.Width, g.Height, const_cast<float*>(g.Values.data()),
                                 g.Width, g.Height, GDT_Float32, 0, 0) == CE_None;
    // Closing flushes the raster to disk, which must happen before the fixture opens the file as a
    // layer.
    GDALClose(ds);
    return ok;
}

std::vector<Chain::Step> enabledSteps(const Chain& chain)
{
    // Collecting every enabled step lets a test compare the whole list, so a step enabled too many
    // fails as well as one missing.
    std::vector<Chain::Step> out;
    for (int i = 0; i < Chain::StepCount; ++i)
        if (chain.Enabled(Chain::Step(i)))
            out.push_back(Chain::Step(i));
    return out;
}

int shapeCount(const TGIS_LayerVector& l)
{
    int n = 0;
    for ([[maybe_unused]] const TGIS_Shape* s : l.Loop())
        ++n;
    return n;
}

} // namespace

TEST(SinksAndFlatsChain, EachStepEnablesOnlyTheNextAndResetReturnsToTheStart)
{
    Chain chain;
    // The layers taken from the chain are kept here by step, so that their colours can be examined
    // once the loop has ended.
    std::map<int, std::unique_ptr<TGIS_Layer>> grids;
    std::vector<std::unique_ptr<TGIS_Layer>> vectors;
    EXPECT_EQ(enabledSteps(chain), std::vector<Chain::Step>{Chain::Sinks});
    // Out of order or without a DEM nothing runs.
    const TToolRunResult early = chain.Run(Chain::Fill);
    // A step whose turn has not come is refused without a message, whereas the first step without
    // a DEM reports an error and stays enabled for another try.
    EXPECT_FALSE(early.Completed);
    EXPECT_TRUE(early.Issues.isEmpty());
    const TToolRunResult noDem = chain.Run(Chain::Sinks);
    EXPECT_FALSE(noDem.Completed);
    EXPECT_EQ(noDem.Texts(), QStringList{QStringLiteral("使用する画像レイヤーを選択してください")});
    EXPECT_EQ(noDem.Issues.front().Severity, TGIS_RunSeverity::Error);
    EXPECT_EQ(enabledSteps(chain), std::vector<Chain::Step>{Chain::Sinks});

    chain.SetDem(makeDem());
    for (int i = 0; i < Chain::StepCount; ++i) {
        SCOPED_TRACE(i);
        const TToolRunResult run = chain.Run(Chain::Step(i));
        ASSERT_TRUE(run.Completed) << run.Texts().join(' ').toStdString();
        EXPECT_TRUE(run.Issues.isEmpty());
        // The refused second run comes before the checks below, so they also show that it neither
        // moves the chain on nor drops the layers waiting to be taken.
        EXPECT_FALSE(chain.Run(Chain::Step(i)).Completed); // a step runs once
        const auto now = enabledSteps(chain);
        if (i + 1 < Chain::StepCount)
            EXPECT_EQ(now, std::vector<Chain::Step>{Chain::Step(i + 1)});
        else
            EXPECT_TRUE(now.empty());
        // The caller owns the layers from here on. Vectorise gives two, the basins and the
        // streams; the other steps give one each.
        auto layers = chain.TakeLayers();
        ASSERT_EQ(layers.size(), i == Chain::Vectorise ? 2u : 1u);
        if (i == Chain::Outlets) {
            auto* points = dynamic_cast<TGIS_LayerVector*>(layers[0].get());
            ASSERT_TRUE(points);
            EXPECT_EQ(points->Name(), QStringLiteral("流動点"));
            // One outlet, on the valley's cell at the south edge (greatest accumulation).
            ASSERT_EQ(shapeCount(*points), 1);
            // The outlet stands at the centre of its cell: column 17 gives X 387500, and the
            // southern row, half a cell above the edge, gives Y 690500. It is handed back first
            // below and so keeps number 1.
            const TGIS_Point p = points->ShapeAt(0)->GetPoint(0, 0);
            EXPECT_DOUBLE_EQ(p.X, 370000 + 17.5 * 1000);
            EXPECT_DOUBLE_EQ(p.Y, 690000 + 0.5 * 1000);
            // A second outlet on the side slope, as a user would add one.
            chain.SetOutlets({p, {370000 + 5.5 * 1000, 690000 + 6.5 * 1000}});
        } else if (i != Chain::Vectorise) {
            auto* grid = dynamic_cast<TGIS_LayerPixel*>(layers[0].get());
            ASSERT_TRUE(grid);
            EXPECT_TRUE(grid->IsGrid());
            EXPECT_EQ(grid->Name(), Chain::ResultName(Chain::Step(i)));
            EXPECT_EQ(grid->Extent(), makeDem().Extent);
            grids[i] = std::move(layers[0]);
        } else {
            vectors = std::move(layers);
        }
    }
    // The styles of the grids.
    auto map = [&](Chain::Step s) -> const TGIS_PixelColorMap& {
        // The cast holds only for steps that stored a grid. Outlets and Vectorise store none, and
        // asking for them would dereference a null pointer.
        return static_cast<TGIS_LayerPixel*>(grids[s].get())->ColorMap();
    };
    ASSERT_EQ(map(Chain::Sinks).Zones.size(), 1u);
    EXPECT_EQ(map(Chain::Sinks).Zones[0].Color, QColor(165, 15, 21));
    EXPECT_EQ(map(Chain::Fill).Ramp, GisColorRamp(QStringLiteral("YellowGreen")));
    EXPECT_TRUE(map(Chain::Fill).GridShadow);
    EXPECT_FALSE(map(Chain::Fill).Legend);
    // Eight zones ending at 128 fit direction codes that double from 1 to 2^7, one for each
    // neighbour of a cell.
    ASSERT_EQ(map(Chain::FlowDirection).Zones.size(), 8u);
    EXPECT_EQ(map(Chain::FlowDirection).Zones[7].Min, 128);
    EXPECT_EQ(map(Chain::FlowAccumulation).Zones.size(), 5u);
    EXPECT_EQ(grids[Chain::Watershed]->Transparency(), 50);
    EXPECT_FALSE(map(Chain::Basin).Zones.empty());
    EXPECT_FALSE(map(Chain::Basin).Legend);
    EXPECT_EQ(map(Chain::StreamOrder).Zones.size(), 4u);

    // The pit is a sink; watersheds of both outlets; stream orders from 1.
    const TGIS_HydroGrid* sinks = chain.Grid(QStringLiteral("危険個所ポイント"));
    ASSERT_TRUE(sinks);
    EXPECT_NE(sinks->at(8, 8), sinks->NoData);
    const TGIS_HydroGrid* shed = chain.Grid(QStringLiteral("流域"));
    ASSERT_TRUE(shed);
    // The values are the outlets' numbers, counted from 1 in the order given to SetOutlets.
    EXPECT_EQ(shed->at(17, 5), 1.0f); // the valley drains to the first outlet
    // This is the second outlet's own cell: 5500 / 1000 gives column 5, and (710000 - 696500) /
    // 1000 = 13.5 gives row 13.
    EXPECT_EQ(shed->at(5, 13), 2.0f); // the slope above the second
    EXPECT_EQ(shed->at(29, 3), 1.0f);
    const TGIS_HydroGrid* order = chain.Grid(QStringLiteral("水域次数"));
    ASSERT_TRUE(order);
    // An order of 2 needs streams that join, so the maximum shows that the network branches.
    EXPECT_GE(*std::max_element(order->Values.begin(), order->Values.end()), 2.0f);

    ASSERT_EQ(vectors.size(), 2u);
    std::vector<TGIS_LayerVector*> layers;
    // The raw pointers only borrow; the layers stay owned by the vector filled in the loop.
    for (auto& l : vectors)
        layers.push_back(dynamic_cast<TGIS_LayerVector*>(l.get()));
    ASSERT_TRUE(layers[0] && layers[1]);
    EXPECT_EQ(layers[0]->Name(), QStringLiteral("流域（ベクトル）"));
    EXPECT_GT(shapeCount(*layers[0]), 1);
    EXPECT_GE(layers[0]->FindField(QStringLiteral("盆地番号")), 0);
    EXPECT_EQ(layers[1]->Name(), QStringLiteral("流れ（ベクトル）"));
    EXPECT_GT(shapeCount(*layers[1]), 0);
    EXPECT_EQ(layers[1]->Params().Render.Expression, QStringLiteral("オーダー"));
    EXPECT_EQ(layers[1]->Params().Labels.Value, QStringLiteral("{オーダー}"));

    chain.Reset();
    EXPECT_EQ(enabledSteps(chain), std::vector<Chain::Step>{Chain::Sinks});
    // Reset drops the chain's grids, so the grid pointers fetched above must not be used after it.
    EXPECT_EQ(chain.Grid(QStringLiteral("流域")), nullptr);
}

struct SinksAndFlatsFrmTest : InputToolFixture {
    QTemporaryDir dir;
    void SetUp() override
    {
        InputToolFixture::SetUp();
        RegisterToolForms();
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("dem.tif"));
        ASSERT_TRUE(writeTiff(makeDem(), path));
        auto dem = std::make_unique<TGIS_LayerPixel>();
        dem->SetName(QStringLiteral("dem"));
        dem->SetPath(path);
        // The layer is opened while the test still owns it, because adding it to the viewer moves
        // the pointer away.
        ASSERT_TRUE(dem->Open()) << dem->LastError().toStdString();
        gis->Add(std::move(dem));
        // A vector layer beside the DEM, to show that the window's list leaves it out and that
        // reset does not remove it.
        addLayer(QStringLiteral("roads"), TGIS_ShapeType::Arc);
    }
};

TEST_F(SinksAndFlatsFrmTest, TheButtonsRunTheChainIntoTheViewerAndResetClearsIt)
{
    // The guarded pointer turns null if the form is destroyed on closing, and the delete at the
    // end then does nothing.
    QPointer<QWidget> w = CreateRegisteredForm(QStringLiteral("frmSinksAndFlats"), nullptr);
    auto* form = qobject_cast<TfrmSinksAndFlats*>(w.data());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("氾濫と分析"));
    form->show();
    // The chain's picture stands left of the step buttons.
    auto* picture = form->findChild<QLabel*>(QStringLiteral("imgChain"));
    ASSERT_TRUE(picture);
    EXPECT_FALSE(picture->pixmap().isNull());
    EXPECT_LT(picture->geometry().right(), form->stepButtons[0]->geometry().left());
    // Only the raster layers are offered.
    ASSERT_EQ(form->cmbTargetLayer->count(), 1);
    EXPECT_EQ(form->cmbTargetLayer->itemText(0), QStringLiteral("dem"));

    for (int i = 0; i < Chain::StepCount; ++i) {
        SCOPED_TRACE(i);
        for (int j = 0; j < Chain::StepCount; ++j)
            EXPECT_EQ(form->stepButtons[size_t(j)]->isEnabled(), j == i);
        QTest::mouseClick(form->stepButtons[size_t(i)], Qt::LeftButton);
        // The source DEM stays visible until the Fill step has run and is hidden from then on.
        EXPECT_EQ(gis->Get(QStringLiteral("dem"))->Active(), i < Chain::Fill);
    }
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('\n')).toStdString();
    for (QPushButton* b : form->stepButtons)
        EXPECT_FALSE(b->isEnabled());

    auto* points = dynamic_cast<TGIS_LayerVector*>(gis->Get(QStringLiteral("流動点")));
    auto* basins = dynamic_cast<TGIS_LayerVector*>(gis->Get(QStringLiteral("流域（ベクトル）")));
    auto* streams = dynamic_cast<TGIS_LayerVector*>(gis->Get(QStringLiteral("流れ（ベクトル）")));
    ASSERT_TRUE(points && basins && streams);
    // No second outlet is added here, so only the one the chain finds itself is in the layer.
    EXPECT_EQ(shapeCount(*points), 1);
    EXPECT_GT(shapeCount(*basins), 1);
    EXPECT_GT(shapeCount(*streams), 0);
    // The basin polygons cover the DEM's extent.
    basins->RecalcExtent();
    EXPECT_NEAR(basins->Extent().XMin, 370000, 1e-6);
    EXPECT_NEAR(basins->Extent().YMax, 710000, 1e-6);

    // The picture: the stream down the valley over basins in the colours of the "Unique" ramp.
    const TGIS_Extent all{370000, 690000, 405000, 710000};
    // 35000 m over 350 pixels is 100 m to a pixel, so each DEM cell covers 10 by 10 pixels.
    const QImage shot = gis->RenderToImage(QSize(350, 200), 96.0, all);
    ASSERT_FALSE(shot.isNull());
    if (qEnvironmentVariableIsSet("BREVANT_SAVE_SHOTS"))
        shot.save(qEnvironmentVariable("BREVANT_SAVE_SHOTS") + QStringLiteral("/hydrology.png"));
    const auto pixel = [&](double x, double y) {
        // Image rows count downwards from the north edge, so Y is flipped: (387500, 693000) falls
        // on pixel (175, 170).
        return shot.pixelColor(int((x - all.XMin) / 100.0), int((all.YMax - y) / 100.0));
    };
    const auto close = [](const QColor& a, const QColor& b) {
        // The channel differences are summed, and a total below 40 still counts as the same
        // colour, which leaves room for smoothed edges.
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40;
    };
    // X 387500 is the middle of column 17, the valley's floor, three cells up from the south edge.
    const QColor stream = pixel(387500, 693000);
    EXPECT_TRUE(close(stream, QColor(0x04, 0x5A, 0x8D))) << stream.name().toStdString();
    // Most of a column away from the valley is basin fill (the rest outlines, lines and labels).
    const TGIS_ColorRamp& unique = *GisColorRamp(QStringLiteral("Unique"));
    // Pixel column 20 lies at X 372000, some 15 cells west of the valley. Each row that matches
    // any stop of the ramp adds one, and more than 100 of the 200 must match.
    int filled = 0;
    for (int y = 0; y < shot.height(); ++y) {
        const QColor c = shot.pixelColor(20, y);
        filled += std::any_of(unique.Stops.begin(), unique.Stops.end(), [&](const QColor& u) { return close(u, c); });
    }
    EXPECT_GT(filled, shot.height() / 2);
    // The grids are hidden by then, the source DEM too.
    for (const char* name : {"水域次数", "盆地", "流れの蓄積", "水文学ポリゴン", "流域", "流動点"})
        EXPECT_FALSE(gis->Get(QString::fromUtf8(name))->Active()) << name;

    QTest::mouseClick(form->bbtnReset, Qt::LeftButton);
    EXPECT_TRUE(form->stepButtons[0]->isEnabled());
    for (size_t j = 1; j < form->stepButtons.size(); ++j)
        EXPECT_FALSE(form->stepButtons[j]->isEnabled());
    // The layers the chain made must be gone from the viewer, while the DEM and the roads, which
    // it did not make, remain.
    for (const QString& name : Chain::ResetNames())
        EXPECT_EQ(gis->Get(name), nullptr) << name.toStdString();
    EXPECT_TRUE(gis->Get(QStringLiteral("dem")));
    EXPECT_TRUE(gis->Get(QStringLiteral("roads")));

    // The chain runs again after the reset.
    QTest::mouseClick(form->stepButtons[0], Qt::LeftButton);
    // The second step opens only if the first has completed, so the DEM was found again after the
    // reset.
    EXPECT_TRUE(form->stepButtons[1]->isEnabled());
    form->close();
    delete w.data();
}
