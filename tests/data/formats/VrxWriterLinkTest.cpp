// EXPORT_VRX to a name another user turned into a link.
#include "data/formats/VrxWriter.h"

#include "support/TestSupport.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "platform/dialogs/MessageFake.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace vrx;

// Replace must put a new file at the name and not write through the link, while Append must refuse
// a link, whether its target exists or not. WriteVRXFile returns 0 for success and 1 for failure,
// with the reason in the last argument.
TEST(VrxWriterLink, ALinkAtTheNameIsReplacedItsTargetKept)
{
    TGIS_LayerVector layer;
    layer.SetName(QStringLiteral("道路"));
    layer.AddField("ID", TGIS_FieldType::Number, 10, 0);
    TGIS_Shape* s = layer.CreateShape(TGIS_ShapeType::Point, TGIS_DimensionType::XYZ);
    s->AddPart();
    s->AddPoint3D({5, 6, 7});
    s->SetField("ID", 1);

    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("home")));
    const QString victim = dir.filePath(QStringLiteral("home/.bashrc"));
    ASSERT_TRUE(testsupport::writeFile(victim, "victim's shell set-up"));
    const QString path = dir.filePath(QStringLiteral("out.vrx"));
    // QFile::link takes the target first and the name of the link second.
    ASSERT_TRUE(QFile::link(victim, path));
    platform::ScopedMessageFake fake;

    ASSERT_EQ(WriteVRXFile(layer, {}, path, 0, 0, false, {"3", VrxPointType::Cell, "SYM"}, VrxFileMode::Replace), 0);
    EXPECT_EQ(testsupport::readFile(victim), QByteArray("victim's shell set-up"));
    // The target's bytes alone would not prove the replacement; the name must also have stopped
    // being a link and hold the exported rows.
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_FALSE(testsupport::readFile(path).isEmpty());

    // Adding to a link would copy what it points to into the new file: refused.
    QFile::remove(path);
    // A link cannot be created over an existing name, so the file written above has to be removed
    // first.
    ASSERT_TRUE(QFile::link(victim, path));
    QString failure;
    EXPECT_EQ(WriteVRXFile(layer, {}, path, 0, 0, false, {"3", VrxPointType::Cell, "SYM"}, VrxFileMode::Append,
                           &failure),
              1);
    EXPECT_TRUE(failure.startsWith(QStringLiteral("VRXの作成に失敗!\r"))) << failure.toStdString();
    // A refusal also leaves the link itself in place.
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    EXPECT_EQ(testsupport::readFile(victim), QByteArray("victim's shell set-up"));

    // So is adding to a link whose target does not exist (yet).
    const QString dangling = dir.filePath(QStringLiteral("dangling.vrx"));
    // QFileInfo::exists follows links and answers false here, so a plain existence test would take
    // this name for a free one.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("home/new.txt")), dangling));
    failure.clear();
    EXPECT_EQ(WriteVRXFile(layer, {}, dangling, 0, 0, false, {"3", VrxPointType::Cell, "SYM"}, VrxFileMode::Append,
                           &failure),
              1);
    EXPECT_TRUE(failure.startsWith(QStringLiteral("VRXの作成に失敗!\r"))) << failure.toStdString();
    EXPECT_TRUE(fake.messages().isEmpty()); // the writer shows nothing itself
    EXPECT_TRUE(QFileInfo(dangling).isSymLink());
    // Opening the link for writing would have created this target.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("home/new.txt"))));
}
