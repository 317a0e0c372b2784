// KML and GML files of several layers (GDAL's own test files) open whole: one
// layer per layer GDAL lists, with GDAL's features, gathered in a legend group
// of the file's name; a save of one of them never drops the others.
#include "app/AddLayerFromFile.h"

#include "app/AppTestSupport.h"
#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>

#include <gdal.h>
#include <ogr_api.h>

#include <gtest/gtest.h>

namespace {

// GDAL's test file copied into the folder.
QString copiedGdalFile(const QTemporaryDir& dir, const QString& relative)
{
    // Only the last part of the relative path is kept, so "kml/samples.kml" lands as "samples.kml"
    // directly in the temporary folder. QFile::copy never overwrites, so a second copy of the same
    // name in one folder gives the empty string, as does a missing source.
    const QString from = testsupport::fixturePath(QStringLiteral("gdal/ogr/data/") + relative);
    const QString to = dir.filePath(QFileInfo(from).fileName());
    return QFile::copy(from, to) ? to : QString();
}

// Each layer GDAL lists, with its feature count.
QList<std::pair<QString, int>> gdalLayers(const QString& path)
{
    GDALAllRegister();
    QList<std::pair<QString, int>> out;
    GDALDatasetH ds = GDALOpenEx(QFile::encodeName(path).constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr,
                                 nullptr, nullptr);
    if (!ds)
        return out;
    for (int i = 0; i < GDALDatasetGetLayerCount(ds); ++i) {
        OGRLayerH l = GDALDatasetGetLayer(ds, i);
        // TRUE lets GDAL scan the whole layer when its driver has no ready count; with FALSE it
        // could answer -1.
        out.append({QString::fromUtf8(OGR_L_GetName(l)), int(OGR_L_GetFeatureCount(l, TRUE))});
    }
    GDALClose(ds);
    return out;
}

QByteArray digest(const QString& path)
{
    // A file that cannot be opened gives an empty array, while a real SHA-256 digest has 32 bytes,
    // even for an empty file.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

} // namespace

TEST_F(LayerFileFixture, FilesOfSeveralLayersOpenEveryLayerInAGroup)
{
    const struct {
        const char* file;
        int layers;
        const char* group;
    } cases[] = {
        {"kml/samples.kml", 10, "Google Earth\\samples"},
        {"kml/emptylayers.kml", 2, "Google Earth\\emptylayers"},
        {"gml/wfs_200_multiplelayers.gml", 2, "wfs_200_multiplelayers"},
    };
    // The three files go into the same viewer one after another, so each needs its own group for
    // the layer counts below to hold.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = copiedGdalFile(dir, QString::fromLatin1(c.file));
        ASSERT_FALSE(path.isEmpty());
        const QList<std::pair<QString, int>> expected = gdalLayers(path);
        // GDAL's own count is compared with the table first, so a GDAL build that reads the file
        // differently stops here and is not taken for an error of the application.
        ASSERT_EQ(expected.size(), c.layers);
        const AddLayerResult opened = AddLayerFromFile(viewer, nullptr, nullptr, path);
        ASSERT_FALSE(opened.failed) << opened.error.toStdString();
        ASSERT_EQ(opened.layers.size(), c.layers);
        // The backslash separates nested groups. A missing group would be created here, empty, so
        // the layer count that follows is what shows that opening the file had filled it.
        TGIS_HierarchyGroup* group = viewer.Hierarchy().FindOrCreatePath(QString::fromLatin1(c.group));
        ASSERT_TRUE(group);
        EXPECT_EQ(group->LayerCount(), c.layers);
        for (qsizetype i = 0; i < opened.layers.size(); ++i) {
            const auto* layer = dynamic_cast<const TGIS_LayerVector*>(opened.layers[i]);
            ASSERT_TRUE(layer);
            // Comparing by index also fixes the order: the layers must come back in the order in
            // which GDAL lists them.
            EXPECT_EQ(layer->Caption(), expected[i].first);
            EXPECT_EQ(layer->ShapeCount(), expected[i].second) << layer->Caption().toStdString();
            EXPECT_TRUE(group->HasLayer(layer->Name()));
            EXPECT_FALSE(layer->MustSave());
        }
    }
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
}

TEST_F(LayerFileFixture, ALayerOfAFileOfSeveralIsNotSavedOverTheOthers)
{
    const QString path = copiedGdalFile(dir, QStringLiteral("kml/samples.kml"));
    // Taken before the file is opened in the viewer, so that a write during opening would show up
    // too.
    const QByteArray before = digest(path);
    const AddLayerResult opened = AddLayerFromFile(viewer, nullptr, nullptr, path);
    ASSERT_EQ(opened.layers.size(), 10);
    auto* placemarks = dynamic_cast<TGIS_LayerVector*>(opened.layers[0]);
    ASSERT_TRUE(placemarks && placemarks->ShapeCount() > 0);
    // The deletion gives the layer a pending edit, so SaveAll has something to write and must
    // refuse it.
    placemarks->DeleteShape(placemarks->ShapeAt(0)->Uid());
    EXPECT_FALSE(placemarks->SaveAll());
    EXPECT_TRUE(placemarks->LastError().contains(QStringLiteral("複数のレイヤー"))) << placemarks->LastError().toStdString();
    // Equal digests mean that the refused save left every byte alone, which the layer count alone
    // would not show.
    EXPECT_EQ(digest(path), before);
    EXPECT_EQ(gdalLayers(path).size(), 10);
}
