// Drawings: the release check, the DXF read in place of a drawing GDAL cannot
// read, and the CAD layer of every shape in DWG_LAYER.

#include "kernel/GisLayerDWG.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// A DXF drawing with two door lines on layer "ドア" and a wall on "壁", written by GDAL's DXF driver.
void writeTrainDxf(const QString& path)
{
    TGIS_LayerVector src;
    src.SetName(QStringLiteral("車両"));
    // GDAL's DXF driver takes the CAD layer of an entity from the attribute of this name, so the
    // field name must stay as it is.
    src.AddField(QStringLiteral("Layer"), TGIS_FieldType::String);
    const struct {
        const char* layer;
        double x0, x1;
    } lines[] = {{"ドア", 100, 900}, {"壁", 0, 20000}, {"ドア", 5300, 4100}};
    for (const auto& l : lines) {
        TGIS_Shape* s = src.CreateShape(TGIS_ShapeType::Arc, TGIS_DimensionType::XY);
        s->AddPart();
        s->AddPoint({l.x0, 0});
        s->AddPoint({l.x1, 0});
        s->SetField(QStringLiteral("Layer"), QString::fromUtf8(l.layer));
    }
    TGIS_IssueList issues;
    // ASSERT_TRUE needs a function returning void, and on failure it leaves just this helper, not
    // the test that called it.
    ASSERT_TRUE(GisWriteLayer(src, path, issues)) << GisIssueErrorText(issues).toStdString();
}

} // namespace

TEST(GisLayerDWG, ReleaseIsReadFromTheHeader)
{
    QTemporaryDir dir;
    // The first head ends at its first NUL, because QByteArray measures a plain literal like a C
    // string; six bytes are therefore enough. An unlisted AC code is returned unchanged, while a
    // foreign signature or a code cut short gives an empty text.
    const struct {
        QByteArray head;
        const char* release;
    } cases[] = {{"AC1015\0\0\0\0", "R2000"}, {"AC1018xxxx", "R2004"}, {"AC1032", "R2018"},
                 {"AC9999", "AC9999"},     {"PK\3\4zip", ""},       {"AC1", ""}};
    for (const auto& c : cases) {
        const QString p = dir.filePath(QStringLiteral("a.dwg"));
        ASSERT_TRUE(testsupport::writeFile(p, c.head));
        EXPECT_EQ(GisDwgRelease(p), QLatin1String(c.release)) << c.head.constData();
    }
    // A missing file gives the same empty result as a file that is no drawing, so callers can't
    // tell the two apart by this value.
    EXPECT_EQ(GisDwgRelease(dir.filePath(QStringLiteral("missing.dwg"))), QString());
}

TEST(GisLayerDWG, OtherReleaseReadsTheDxfBesideWithItsCadLayers)
{
    GisRegisterStorage();
    QTemporaryDir dir;
    const QString dwg = dir.filePath(QStringLiteral("E233.dwg"));
    // The header names R2004 and zeros follow, so shapes can only come from a DXF next to it.
    ASSERT_TRUE(testsupport::writeFile(dwg, QByteArray("AC1018") + QByteArray(200, '\0')));

    // With no DXF there yet, opening fails, the message names the release and no shapes are left
    // behind.
    TGIS_LayerDWG refused;
    refused.SetPath(dwg);
    EXPECT_FALSE(refused.Open());
    EXPECT_TRUE(refused.LastError().contains(QStringLiteral("R2004"))) << refused.LastError().toStdString();
    EXPECT_EQ(refused.ShapeCount(), 0);

    // The extension is in capitals on purpose of the check: the lookup has to find it whatever its
    // case, also where file names are case-sensitive.
    writeTrainDxf(dir.filePath(QStringLiteral("E233.DXF")));
    TGIS_LayerDWG layer;
    layer.SetPath(dwg);
    ASSERT_TRUE(layer.Open()) << layer.LastError().toStdString();
    // The name comes from the drawing's file, not from the source layer 車両.
    EXPECT_EQ(layer.Name(), QStringLiteral("E233"));
    EXPECT_EQ(layer.ClassName(), QStringLiteral("TGIS_LayerDWG"));
    // A negative index means the field is absent: the DXF's Layer is presented as DWG_LAYER, not
    // kept beside it.
    EXPECT_LT(layer.FindField(QStringLiteral("Layer")), 0);
    ASSERT_GE(layer.FindField(QStringLiteral("DWG_LAYER")), 0);
    QStringList cad;
    for (TGIS_Shape* s : layer.Loop())
        cad << s->GetField(QStringLiteral("DWG_LAYER")).toString();
    // Shapes keep the order they were written in, one entry per shape, so ドア appears twice.
    EXPECT_EQ(cad, QStringList({QStringLiteral("ドア"), QStringLiteral("壁"), QStringLiteral("ドア")}));
    EXPECT_FALSE(layer.SaveData());
}

TEST(GisLayerDWG, NoDrawingOrNoFileIsRefused)
{
    QTemporaryDir dir;
    const QString notDwg = dir.filePath(QStringLiteral("x.dwg"));
    ASSERT_TRUE(testsupport::writeFile(notDwg, "hello"));
    TGIS_LayerDWG a;
    a.SetPath(notDwg);
    EXPECT_FALSE(a.Open());
    EXPECT_TRUE(a.LastError().contains(QStringLiteral("DWGファイルではありません"))) << a.LastError().toStdString();
    TGIS_LayerDWG b;
    // Here the message has to carry the file name, unlike the wrong-content case above, which is
    // told by its wording.
    b.SetPath(dir.filePath(QStringLiteral("none.dwg")));
    EXPECT_FALSE(b.Open());
    EXPECT_TRUE(b.LastError().contains(QStringLiteral("none.dwg")));
    // A damaged R2000 header: the CAD driver's refusal, no crash.
    const QString broken = dir.filePath(QStringLiteral("broken.dwg"));
    // AC1015 is a known release, so the header check alone doesn't stop this file and the failure
    // has to come from reading what follows.
    ASSERT_TRUE(testsupport::writeFile(broken, QByteArray("AC1015") + QByteArray(64, '\x01')));
    TGIS_LayerDWG c;
    c.SetPath(broken);
    EXPECT_FALSE(c.Open());
    EXPECT_FALSE(c.LastError().isEmpty());
}
