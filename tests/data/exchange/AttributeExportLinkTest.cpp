// EXPORT_ATTRIBUTE to a name another user turned into a link.
#include "data/exchange/AttributeExport.h"

#include "support/TestSupport.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "platform/dialogs/MessageFake.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

// Exports a one-record point layer to out.csv, which is already a link when the export starts, and
// then looks at both ends: the file the link led to and the name itself.
TEST(AttributeExportLink, ALinkAtTheNameIsReplacedItsTargetKept)
{
    TGIS_LayerVector layer;
    layer.SetName(QStringLiteral("roads"));
    layer.AddField("NAME", TGIS_FieldType::String, 20);
    TGIS_Shape* s = layer.CreateShape(TGIS_ShapeType::Point, TGIS_DimensionType::XY);
    s->AddPart();
    s->AddPoint({1, 2});
    s->SetField("NAME", QStringLiteral("東京"));

    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("home")));
    const QString victim = dir.filePath(QStringLiteral("home/.bashrc"));
    ASSERT_TRUE(testsupport::writeFile(victim, "victim's shell set-up"));
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    // QFile::link takes the target first, so out.csv is the link and home/.bashrc the file it
    // leads to.
    ASSERT_TRUE(QFile::link(victim, path));
    platform::ScopedMessageFake fake;

    ASSERT_EQ(ExportLayerAttributes(path, layer, {}, ",", "0", "0", "0", "0", 0, 0), 0); // with the header row
    EXPECT_TRUE(fake.messages().isEmpty());
    EXPECT_EQ(testsupport::readFile(victim), QByteArray("victim's shell set-up"));
    // Unchanged target bytes alone would also fit an export that wrote nothing, so the name must
    // now be a plain file holding the header.
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_TRUE(testsupport::readFile(path).contains("NAME"));
}
