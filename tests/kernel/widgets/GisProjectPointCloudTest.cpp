// Point clouds in projects: the XML project form (folders with "\" or "/",
// scale bounds in either order, 0 as a bound, the overview suffix), and the
// INI project form keeping a cloud's mode suffix, sections and relative path.
#include "../LasTestWriter.h"

#include "kernel/GisLayerLAS.h"
#include "kernel/GisParams.h"
#include "kernel/widgets/GisProject.h"
#include "kernel/widgets/GisViewerWnd.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Makes missing parent folders first, so "las/a.las" can be written straight into an empty folder.
// WriteOnly truncates, which lets a test rewrite the same project path. A failed ASSERT_TRUE
// returns only from this helper: the test is marked failed but runs on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Ten points on the diagonal from (0, 0) to (9, 9); the PointCount checks in both tests rest on
// this number.
QByteArray smallCloud()
{
    lastest::Layout s;
    QList<lastest::Pt> pts;
    for (int i = 0; i < 10; ++i) {
        lastest::Pt p;
        p.x = i;
        p.y = i;
        pts << p;
    }
    return lastest::write(s, pts);
}

// The layer text goes in unescaped, so callers must pass well-formed XML.
QByteArray xmlProject(const QString& layers)
{
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<TatukGIS>\r\n  <Layers>\r\n" + layers +
            "  </Layers>\r\n</TatukGIS>\r\n")
        .toUtf8();
}

// The name lands in both the Name attribute and the caption and is not escaped here: "b &amp; c"
// must come back as "b & c". Note the order of the arguments to arg(): the optional legend line is
// %3, ahead of the two scales.
QString xmlLayer(const QString& name, const QString& path, const QString& minScale, const QString& maxScale,
                 bool hide)
{
    return QStringLiteral("    <Layer Name=\"%1\" Path=\"%2\">\r\n      <Sections>\r\n        <Section>\r\n%3"
                          "          <CodePage>932</CodePage>\r\n          <Caption>%1 cap</Caption>\r\n"
                          "          <Visible>YES</Visible>\r\n          <Marker>\r\n"
                          "            <Size>SIZE:2px</Size>\r\n            <Color>ARGB:FF00FF00</Color>\r\n"
                          "          </Marker>\r\n          <MinScale>%4</MinScale>\r\n"
                          "          <MaxScale>%5</MaxScale>\r\n        </Section>\r\n      </Sections>\r\n    </Layer>\r\n")
        .arg(name, path, hide ? QStringLiteral("        <HideFromLegend>YES</HideFromLegend>\r\n") : QString(),
             minScale, maxScale);
}

TEST(GisProjectPointCloud, XmlProjectsReadBothSeparatorsAndEitherScaleOrder)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("las/a.las"), smallCloud());
    writeFile(dir.filePath("b.las"), smallCloud());
    const QString project = dir.filePath("p.ttkproject");
    // The scales pass through as written: "a" states 1.0 as minimum and 0.002 as maximum and must
    // be read as 0.002 to 1.0, while "a_voxel" runs from 0.00199601 down to 0, which must stay a
    // plain bound.
    writeFile(project, xmlProject(xmlLayer("a", "las\\a.las", "1.00000000", "0.00200000", false) +
                                  xmlLayer("a_voxel", "las/a.las?pcf", "0.00199601", "0.00000000", true) +
                                  xmlLayer("b &amp; c", "b.las", "0.5", "0.1", false)));
    GisInstallProjectOpener();
    TGIS_ViewerWnd viewer;
    QString error;
    ASSERT_TRUE(viewer.Open(project, &error)) << error.toStdString();
    ASSERT_EQ(viewer.LayerCount(), 3);
    struct Want {
        const char* name;
        double lo, hi;
        bool voxel, hidden;
    } wants[] = {{"a", 0.002, 1.0, false, false}, {"a_voxel", 0.0, 0.00199601, true, true}, {"b & c", 0.1, 0.5, false, false}};
    for (const Want& w : wants) {
        SCOPED_TRACE(w.name);
        // The cast gives null for a missing name as well as for a layer of another class, so the
        // next line covers both.
        auto* las = dynamic_cast<TGIS_LayerLAS*>(viewer.Get(QString::fromUtf8(w.name)));
        ASSERT_TRUE(las);
        EXPECT_EQ(las->PointCount(), 10);
        EXPECT_EQ(las->IsVoxelOverview(), w.voxel);
        EXPECT_EQ(las->HideFromLegend(), w.hidden);
        EXPECT_EQ(las->CodePage(), 932);
        EXPECT_EQ(las->Caption(), QString::fromUtf8(w.name) + " cap");
        const TGIS_ParamsSectionVector& sec = las->Params();
        EXPECT_DOUBLE_EQ(sec.MinScale, w.lo);
        EXPECT_DOUBLE_EQ(sec.MaxScale, w.hi);
        // ARGB:FF00FF00 is alpha 255, red 0, green 255, blue 0.
        EXPECT_EQ(sec.Marker.Color.Value, GisColorFromRGB(0, 255, 0));
        EXPECT_EQ(sec.Marker.Size.AsText(), QStringLiteral("SIZE:2px"));
    }

    // A missing file names itself and leaves the others.
    writeFile(project, xmlProject(xmlLayer("gone", "gone.las", "1", "0", false) + xmlLayer("b", "b.las", "1", "0", false)));
    // A new viewer, so the count below holds only this project's layers. Open returns false
    // although "b" was loaded: false does not mean that nothing opened.
    TGIS_ViewerWnd second;
    EXPECT_FALSE(second.Open(project, &error));
    EXPECT_TRUE(error.contains(u"gone")) << error.toStdString();
    EXPECT_EQ(second.LayerCount(), 1);

    // Broken XML gives a message, not a crash.
    writeFile(project, "<?xml version=\"1.0\"?>\n<TatukGIS><Layers><Layer Name=\"x\" Path=");
    // The text stops inside the tag, before the value of Path.
    TGIS_ViewerWnd third;
    EXPECT_FALSE(third.Open(project, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(GisProjectPointCloud, IniProjectsKeepTheModeSuffixAndSections)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("data/c.las"), smallCloud());
    TGIS_ViewerWnd viewer;
    // The "?pcf" suffix is part of the path handed to the layer, not of the file name on disk; it
    // turns on the voxel overview checked after reading back.
    auto las = std::make_unique<TGIS_LayerLAS>(dir.filePath("data/c.las") + "?pcf", "c");
    ASSERT_TRUE(las->Open());
    las->Params().MaxScale = 0.001;
    las->Params().Marker.Color = GisColorFromRGB(1, 2, 3);
    viewer.Add(std::move(las));
    const QString project = dir.filePath("p.ttkgp");
    QString error;
    ASSERT_TRUE(GisSaveProjectAs(viewer, project, true, &error)) << error.toStdString();
    QFile f(project);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The layer was opened by its full path; the project must hold it relative to its own folder,
    // with "/" and the suffix still attached.
    EXPECT_TRUE(f.readAll().contains("Path=data/c.las?pcf"));

    TGIS_ViewerWnd back;
    // Called directly rather than through viewer.Open, so this test installs no project opener.
    ASSERT_TRUE(GisOpenProject(back, project, &error)) << error.toStdString();
    auto* c = dynamic_cast<TGIS_LayerLAS*>(back.Get("c"));
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->IsVoxelOverview());
    EXPECT_EQ(c->PointCount(), 10);
    EXPECT_DOUBLE_EQ(c->Params().MaxScale, 0.001);
    EXPECT_EQ(c->Params().Marker.Color.Value, GisColorFromRGB(1, 2, 3));
}

} // namespace
