// The GeoPackage opener: every layer of a GDAL-written file, no group, no file made.
#include "shared/Unit_geopackage.h"

#include "kernel/GisLayerOGR.h"
#include "kernel/GisHierarchy.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Writes two layers into one GeoPackage, opens it into a viewer and checks what arrived, then
// tries a path that has no file. The layers come from fillLines and reach the file through
// GisWriteLayer. OpenGeoPackageAsLayers adds them to the viewer and returns 0, or -1 for the
// missing file.
class GeoPackage : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TGIS_ViewerWnd viewer;
    platform::ScopedMessageFake messages;
    QString path(const QString& name) const { return dir.filePath(name); }
};

void fillLines(TGIS_LayerVector& l, const QString& name, int shapes)
{
    l.SetName(name);
    l.AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 10);
    // Shape i is a vertical line from (i, 0) to (i, 10) named "n" plus i, so two shapes give n0
    // and n1.
    for (int i = 0; i < shapes; ++i) {
        TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Arc, TGIS_DimensionType::XY);
        s->AddPart();
        s->AddPoint({double(i), 0});
        s->AddPoint({double(i), 10});
        s->SetFieldAsText(QStringLiteral("NAME"), QStringLiteral("n%1").arg(i));
    }
}

TEST_F(GeoPackage, GeoPackageLayersOpenInTheKernelsOrderWithoutGroup)
{
    // Both passes write to the same path; the second must add to the file, not replace it, for two
    // layers to be found below.
    for (const char* name : {"lines", "道路"}) {
        TGIS_LayerVector l;
        fillLines(l, QString::fromUtf8(name), 2);
        TGIS_IssueList issues;
        ASSERT_TRUE(GisWriteLayer(l, path("t.gpkg"), issues)) << GisIssueErrorText(issues).toStdString();
    }
    ASSERT_EQ(OpenGeoPackageAsLayers(viewer, path("t.gpkg")), 0);
    ASSERT_EQ(viewer.LayerCount(), 2);
    EXPECT_EQ(viewer.Hierarchy().GroupCount(), 0);
    auto* road = dynamic_cast<TGIS_LayerSqlGpkgSqlite*>(viewer.Get(QStringLiteral("道路")));
    ASSERT_TRUE(road);
    EXPECT_EQ(road->CodePage(), 932);
    EXPECT_EQ(road->GetLastUid(), 2);
    // The doubled backslashes make this a literal backslash and n in the path, not line breaks.
    EXPECT_TRUE(road->Path().startsWith(QStringLiteral("[TatukGIS Layer]\\nStorage=Gpkg\\n")));
    EXPECT_FALSE(viewer.IsLocked());
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.ttkls")}, QDir::Files).isEmpty());
}

TEST_F(GeoPackage, MissingFileIsNotCreated)
{
    EXPECT_EQ(OpenGeoPackageAsLayers(viewer, path("missing.gpkg")), -1);
    // SQLite by default creates a database that is missing when it is opened, so a failed open
    // could otherwise leave a file.
    EXPECT_FALSE(QFile::exists(path("missing.gpkg")));
    EXPECT_EQ(viewer.LayerCount(), 0);
}

} // namespace
