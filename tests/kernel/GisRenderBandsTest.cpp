// A drawing split into bands on several threads is the drawing of one thread,
// pixel for pixel.
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisRenderJob.h"
#include "kernel/GisShape.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

constexpr int kW = 640;
// Tall enough for a band per core of a large machine (a band is 64 rows at least).
constexpr int kH = 1100;

void ring(TGIS_Shape* s, double cx, double cy, double r, int corners)
{
    s->AddPart();
    for (int k = 0; k <= corners; ++k) {
        const double a = 2 * std::numbers::pi * (k % corners) / corners;
        s->AddPoint({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
}

// Polygons with holes in a hatch and solid, dashed wide lines with an outline,
// dashed lines and outlines thin and wide, solid lines a pixel wide,
// every marker style, labels with boxes, with the allocator and without, a translucent
// layer and a selection: every way of drawing that crosses band edges.
struct Scene {
    TGIS_LayerVector areas, lines, dashes, points;

    Scene()
    {
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> x(-20.0, kW + 20.0), y(-20.0, kH + 20.0), r(8.0, 45.0);

        areas.SetName(QStringLiteral("areas"));
        areas.AddField(QStringLiteral("NAME"), TGIS_FieldType::String);
        TGIS_ParamsSectionVector& a = areas.ParamsList().Current();
        a.Area.Color = GisColorFromRGB(120, 170, 220);
        a.Area.OutlineColor = GisColorFromRGB(30, 60, 90);
        a.Area.OutlineWidth = TGIS_ParamSize::FromInt(-2);
        a.Labels.Value = QStringLiteral("区域{NAME}");
        a.Labels.Pattern = TGIS_BrushStyle::Solid;
        a.Labels.OutlineWidth = TGIS_ParamSize::FromInt(-1);
        for (int i = 0; i < 60; ++i) {
            TGIS_Shape* s = areas.CreateShape(TGIS_ShapeType::Polygon);
            const double cx = x(rng), cy = y(rng), rr = r(rng);
            s->Lock();
            ring(s, cx, cy, rr, 7 + i % 30);
            if (i % 3 == 0)
                ring(s, cx, cy, rr / 2, 5);
            s->Unlock();
            s->SetField(QStringLiteral("NAME"), QString::number(i));
            if (i % 4 == 0)
                s->Params().Area.Pattern = TGIS_BrushStyle(2 + i % 6);
            if (i % 9 == 0)
                s->SetSelected(true);
        }

        lines.SetName(QStringLiteral("lines"));
        lines.SetTransparency(60);
        TGIS_ParamsSectionVector& l = lines.ParamsList().Current();
        l.Line.Color = GisColorFromRGB(200, 60, 20);
        l.Line.Width = TGIS_ParamSize::FromInt(-3);
        l.Line.Style = TGIS_PenStyle::DashDot;
        l.Line.OutlineWidth = TGIS_ParamSize::FromInt(-1);
        l.Line.OutlineColor = GisColorFromRGB(20, 20, 20);
        l.Labels.Value = QStringLiteral("線");
        l.Labels.Allocator = false;
        l.Labels.Pattern = TGIS_BrushStyle::Solid;
        for (int i = 0; i < 40; ++i) {
            TGIS_Shape* s = lines.CreateShape(TGIS_ShapeType::Arc);
            s->AddPart();
            for (int k = 0; k < 6; ++k)
                s->AddPoint({x(rng), y(rng)});
        }

        // Dashes of opaque lines, thin and wide, and of area outlines (their
        // pattern runs on across the bands' edges), and solid lines a pixel
        // wide (laid pixel by pixel along the line).
        dashes.SetName(QStringLiteral("dashes"));
        TGIS_ParamsSectionVector& d = dashes.ParamsList().Current();
        d.Line.Color = GisColorFromRGB(90, 20, 160);
        d.Line.Width = TGIS_ParamSize::FromInt(-1);
        d.Line.Style = TGIS_PenStyle::Dash;
        d.Area.Color = GisColorFromRGB(240, 230, 200);
        d.Area.OutlineWidth = TGIS_ParamSize::FromInt(-2);
        d.Area.OutlineStyle = TGIS_PenStyle::Dot;
        for (int i = 0; i < 30; ++i) {
            TGIS_Shape* s = dashes.CreateShape(i % 3 == 2 ? TGIS_ShapeType::Polygon : TGIS_ShapeType::Arc);
            if (i % 3 == 2) {
                s->Lock();
                ring(s, x(rng), y(rng), r(rng) * 2, 11);
                s->Unlock();
                continue;
            }
            s->AddPart();
            for (int k = 0; k < 8; ++k)
                s->AddPoint({x(rng), y(rng)});
            if (i % 3 == 1) {
                s->Params().Line.Width = TGIS_ParamSize::FromInt(-4);
                s->Params().Line.Style = TGIS_PenStyle::DashDotDot;
            } else if (i % 6 == 3) {
                s->Params().Line.Style = TGIS_PenStyle::Solid;
            }
        }

        points.SetName(QStringLiteral("points"));
        points.AddField(QStringLiteral("N"), TGIS_FieldType::Number, 6);
        TGIS_ParamsSectionVector& p = points.ParamsList().Current();
        p.Marker.Color = GisColorFromRGB(0, 150, 0);
        p.Marker.Size = TGIS_ParamSize::FromInt(-9);
        p.Labels.Value = QStringLiteral("{N}");
        p.Labels.Allocator = true;
        for (int i = 0; i < 3000; ++i) {
            TGIS_Shape* s = points.CreateShape(TGIS_ShapeType::Point);
            s->AddPoint({x(rng), y(rng)});
            s->SetFieldBySlot(0, QVariant::fromValue<qint64>(i));
            if (i % 50 == 0) {
                TGIS_ParamsSectionVector& own = s->Params();
                own.Marker.Style = TGIS_MarkerStyle(i / 50 % 8);
                own.Marker.Size = TGIS_ParamSize::FromInt(-16);
                own.Marker.SymbolRotate.Radians = 0.3 * (i / 50);
                own.Marker.OutlineWidth = TGIS_ParamSize::FromInt(-2);
                own.Marker.Pattern = i % 100 == 0 ? TGIS_BrushStyle::Cross : TGIS_BrushStyle::Solid;
                own.Labels.Allocator = false;
            }
            if (i % 400 == 0)
                s->SetSelected(true);
        }
    }
};

QImage drawOn(const Scene& scene, int threads, double rotation)
{
    GisRenderSettings s;
    s.View = GisViewport(QSize(kW, kH), TGIS_Point(kW / 2.0, kH / 2.0), 1.0, rotation);
    s.Threads = threads;
    GisRenderJob job(s);
    job.AddLayer(scene.areas, GisRenderPass::Both);
    job.AddLayer(scene.lines, GisRenderPass::Both);
    job.AddLayer(scene.dashes, GisRenderPass::Both);
    job.AddLayer(scene.points, GisRenderPass::Both);
    return job.Render().Image;
}

} // namespace

TEST(GisRenderBands, BandsOnSeveralThreadsGiveTheOneThreadPicture)
{
    const Scene scene;
    // Turned (labels and markers turn with the view) and not.
    for (double rotation : {0.2, 0.0}) {
        const QImage one = drawOn(scene, 1, rotation);
        for (int threads : {2, 5, 16}) {
            const QImage split = drawOn(scene, threads, rotation);
            ASSERT_EQ(split.size(), one.size());
            int differ = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    differ += split.pixel(x, y) != one.pixel(x, y);
            EXPECT_EQ(differ, 0) << threads << " threads, view turned " << rotation;
        }
    }
}

// Image memory goes back for the next drawing only when no image is on it any more.
TEST(GisRenderBands, ImageMemoryIsReusedOnlyOnceItIsFree)
{
    const Scene scene;
    const QImage first = drawOn(scene, 2, 0.2);
    const QImage kept = first.copy();
    GisRenderSettings other;
    other.View = GisViewport(QSize(kW, kH), TGIS_Point(0, 0), 3.0);
    other.Background = GisColorFromRGB(10, 20, 30);
    for (int i = 0; i < 3; ++i) {
        const QImage next = GisRenderJob(other).Render().Image;
        EXPECT_NE(next.constBits(), first.constBits());
        EXPECT_EQ(next.pixel(0, 0), qRgb(10, 20, 30));
    }
    EXPECT_EQ(first, kept) << "a drawing never lands on an image still held";
}
