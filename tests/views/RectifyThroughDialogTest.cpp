// The whole rectification path: GCP rows as the window holds them, the ".trn"
// the window saves, and the files read back through it - a generated scan whose
// marks draw within a pixel of their targets, and a shapefile whose vertices
// land on theirs - for the three polynomial orders.
#include "views/GCPInput.h"
#include "views/TransFormFrm.h"

#include "kernel/GisLayerPixel.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisRenderJob.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "kernel/GisTransform.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

TGIS_Point target(int order, const TGIS_Point& p)
{
    TGIS_Point q(20000 + 1.6 * p.X - 0.9 * p.Y, 40000 + 0.9 * p.X + 1.6 * p.Y);
    if (order >= 2)
        q = TGIS_Point(q.X + 0.0015 * p.X * p.Y, q.Y - 0.001 * p.X * p.X);
    if (order >= 3)
        q = TGIS_Point(q.X + 3e-6 * p.X * p.X * p.Y, q.Y + 2e-6 * p.Y * p.Y * p.Y);
    return q;
}

} // namespace

TEST(RectifyThroughDialog, MarksAndVerticesLandOnTheirTargetsForEveryOrder)
{
    QTemporaryDir dir;
    const int w = 260, h = 200;
    // 4 x 4 marks (3 x 3 white pixels) on black, no georeference: a pixel centre
    // (c, r) is the map point (c + 0.5, h - r - 0.5).
    QList<QPoint> marks;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            marks << QPoint(20 + 70 * c + (r % 2) * 6, 18 + 52 * r + (c % 2) * 5);
    QImage scan(w, h, QImage::Format_RGB32);
    scan.fill(Qt::black);
    for (const QPoint& m : marks)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                scan.setPixel(m.x() + dx, m.y() + dy, qRgb(255, 255, 255));
    const QString image = dir.filePath(QStringLiteral("scan.png"));
    ASSERT_TRUE(scan.save(image));
    const auto source = [h](const QPoint& p) { return TGIS_Point(p.x() + 0.5, h - p.y() - 0.5); };

    // A drawing digitised on the scan: one point per mark.
    const QString shp = dir.filePath(QStringLiteral("drawing.shp"));
    {
        TGIS_LayerVector mem;
        mem.AddField(QStringLiteral("N"), TGIS_FieldType::Number, 5, 0);
        for (const QPoint& m : marks)
            mem.CreateShape(TGIS_ShapeType::Point)->AddPoint(source(m));
        auto out = GisCreateLayer(QStringLiteral("drawing"), shp);
        ASSERT_TRUE(out && out->ImportLayer(mem));
    }

    for (int order = 1; order <= 3; ++order) {
        SCOPED_TRACE(order);
        QStringList rows;
        for (const QPoint& m : marks)
            rows << FormatGCPRow(source(m), target(order, source(m)));
        QString error;
        ASSERT_TRUE(SaveTransformFile(GisTransformFilePath(image), rows, QString(), order - 1, &error))
            << error.toStdString();
        ASSERT_TRUE(SaveTransformFile(GisTransformFilePath(shp), rows, QString(), order - 1, &error));

        TGIS_LayerPixel layer;
        layer.SetPath(image);
        ASSERT_TRUE(layer.Open()) << layer.LastError().toStdString();
        // About one screen pixel per source pixel (the targets are ~1.8 units apart per pixel).
        const TGIS_Extent e = layer.Extent();
        const double zoom = 0.55;
        const QSize size(int(e.width() * zoom) + 20, int(e.height() * zoom) + 20);
        GisRenderSettings s;
        s.View = GisViewport(size, e.center(), zoom);
        GisRenderJob job(s);
        job.AddLayer(layer, GisRenderPass::Layer);
        const QImage drawn = job.Render().Image.convertToFormat(QImage::Format_ARGB32);
        for (const QPoint& m : marks) {
            const QPointF want = s.View.MapToPixel(target(order, source(m)));
            double sx = 0, sy = 0;
            int n = 0;
            for (int dy = -5; dy <= 5; ++dy)
                for (int dx = -5; dx <= 5; ++dx) {
                    const int x = int(want.x()) + dx, y = int(want.y()) + dy;
                    if (x >= 0 && y >= 0 && x < size.width() && y < size.height() && qGray(drawn.pixel(x, y)) > 200) {
                        sx += x + 0.5;
                        sy += y + 0.5;
                        ++n;
                    }
                }
            ASSERT_GT(n, 0) << m.x() << "," << m.y();
            EXPECT_LE(std::hypot(sx / n - want.x(), sy / n - want.y()), 1.0) << m.x() << "," << m.y();
        }

        auto drawing = GisCreateLayer(QStringLiteral("drawing"), shp);
        ASSERT_TRUE(drawing && drawing->Open()) << drawing->LastError().toStdString();
        EXPECT_TRUE(drawing->IsReadOnly());
        int i = 0;
        for (TGIS_Shape* p : drawing->Loop()) {
            const TGIS_Point want = target(order, source(marks[i++]));
            // The rows keep three decimals: the fit is that close.
            EXPECT_NEAR(p->GetPoint(0, 0).X, want.X, 0.01);
            EXPECT_NEAR(p->GetPoint(0, 0).Y, want.Y, 0.01);
        }
        EXPECT_EQ(i, marks.size());
    }
}
