// Cutting point clouds by frames in the real window: frames inside a file,
// containing one, crossing two without a corner in either, a triangle, an
// empty name; two files of one base name; a second run; a LAZ file listed;
// the drop filter. Every output is checked against a brute-force count.
#include "kernel/LasTestWriter.h"

#include "data/DropFileList.h"
#include "data/users/UserAuth.h"
#include "kernel/GisLayerLAS.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "support/TestProgramFolder.h"
#include "views/MainLinkStub.h"
#include "views/RapidClipFrm.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// A grid of points every 2 units over [x0, x0 + 100) x [y0, y0 + 100), format 1.
QList<lastest::Pt> grid(double x0, double y0)
{
    // The 0.5 offset keeps points off frame edges at even or whole coordinates, so edge handling
    // can't change a count. For x0 = 0 the columns run 0.5, 2.5 ... 98.5.
    QList<lastest::Pt> pts;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) {
            lastest::Pt p;
            p.x = x0 + 2 * x + 0.5;
            p.y = y0 + 2 * y + 0.5;
            p.z = x + y;
            // The intensity differs for each of the 2500 points of a cloud, so a cut point can be
            // matched to its source.
            p.intensity = x * 50 + y;
            p.gps = x0 + x;
            pts << p;
        }
    return pts;
}

// ASSERT_TRUE leaves only this helper, not its caller, and needs it to return void. The parent
// folder is made first because one of the fixture's files lies in "sub".
void writeCloud(const QString& path, const QList<lastest::Pt>& pts)
{
    lastest::Layout s;
    s.format = 1;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(lastest::write(s, pts));
}

// A part must be opened before points go in. The ring is stored as given, so callers repeat the
// first point at the end to close it.
void addPolygon(TGIS_LayerVector& layer, const QString& name, const QList<TGIS_Point>& ring)
{
    TGIS_Shape* shp = layer.CreateShape(TGIS_ShapeType::Polygon);
    shp->AddPart();
    for (const TGIS_Point& p : ring)
        shp->AddPoint(p);
    shp->SetField("NAME", name);
}

QList<TGIS_Point> box(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}};
}

// Members are built top to bottom and destroyed in reverse: folder needs the path of dir, and link
// needs the viewer. files and clouds run in parallel, so one index names a file and the points
// written to it.
struct Fixture {
    QTemporaryDir dir;
    testsupport::TestProgramFolder folder{dir.path()};
    TGIS_ViewerWnd viewer;
    MainLinkStub link{&viewer};
    QStringList files;
    QList<QList<lastest::Pt>> clouds;
    TGIS_LayerVector* frames = nullptr;

    Fixture()
    {
        // Cloud 2 covers 40 to 140 on both axes and overlaps cloud 0, so "contains" takes 2500
        // points from the first and 35 x 35 = 1225 from the third, 3725 together. Files 0 and 2
        // share the base name "a".
        clouds << grid(0, 0) << grid(200, 0) << grid(40, 40);
        files << dir.filePath("a.las") << dir.filePath("b.las") << dir.filePath("sub/a.las");
        for (int i = 0; i < 3; ++i)
            writeCloud(files[i], clouds[i]);
        auto layer = std::make_unique<TGIS_LayerVector>();
        layer->SetName("frames");
        layer->AddField("NAME", TGIS_FieldType::String, 20);
        addPolygon(*layer, "inside", box(10, 10, 20, 30));
        addPolygon(*layer, "contains", box(-10, -10, 110, 110));
        addPolygon(*layer, "crossing", box(50, -10, 250, 110)); // no corner inside a or b
        addPolygon(*layer, "triangle", {{0, 0}, {60, 0}, {0, 60}, {0, 0}});
        addPolygon(*layer, "", box(200, 0, 210, 10));
        // The viewer takes ownership of the layer; frames is a plain pointer that is valid as long
        // as the viewer keeps it.
        frames = static_cast<TGIS_LayerVector*>(viewer.Add(std::move(layer)));
    }

    // Points of every listed cloud that the frame contains.
    qint64 bruteForce(const TGIS_Shape& frame, const QList<int>& listed) const
    {
        // Asks the frame about each point in turn, with no bounding box shortcut. For "inside" (10
        // to 20 by 10 to 30) that gives 5 columns x 10 rows = 50 points, all from cloud 0.
        qint64 n = 0;
        for (int c : listed)
            for (const lastest::Pt& p : clouds[c])
                n += frame.Contains(TGIS_Point(p.x, p.y)) ? 1 : 0;
        return n;
    }

    // Returns the first match or null. An empty name finds the frame whose NAME is empty.
    TGIS_Shape* frameNamed(const QString& name) const
    {
        for (TGIS_Shape* s : frames->Loop())
            if (s->GetFieldAsText("NAME") == name)
                return s;
        return nullptr;
    }
};

TEST(RapidClip, TheWindowCutsEachFrameToExactlyThePointsInside)
{
    Fixture fx;
    platform::ScopedMessageFake fake;
    ShowRapidClipForm(1);
    ASSERT_TRUE(frmRapidClip);
    TfrmRapidClip& form = *frmRapidClip;
    form.cmbClipLayerName->setCurrentText("frames");
    form.cmbClipOutLayerNameField->setCurrentText("NAME");
    // setCurrentText on a combo box that isn't editable leaves the old choice when nothing
    // matches, so the choice is confirmed before the run depends on it.
    ASSERT_EQ(form.cmbClipOutLayerNameField->currentText(), QStringLiteral("NAME"));
    form.AddDroppedFiles(fx.files);
    ASSERT_EQ(form.listShoriFname->count(), 3);

    QTest::mouseClick(form.bbtnStart, Qt::LeftButton);
    ASSERT_FALSE(fake.messages().isEmpty());
    EXPECT_EQ(fake.messages().last().text, QStringLiteral("処理完了.")) << fake.texts().join('\n').toStdString();
    EXPECT_TRUE(form.StatusBar1->currentMessage().startsWith(QStringLiteral("処理時間:0 分 ")));

    // The expected count is multiplied by the number of completed runs, because each run adds its
    // points to the same outputs. An ASSERT in here ends only the lambda.
    auto check = [&](int times) {
        for (const QString& name : {"inside", "contains", "crossing", "triangle", ""}) {
            SCOPED_TRACE(name.toStdString());
            TGIS_Shape* frame = fx.frameNamed(name);
            ASSERT_TRUE(frame);
            // A frame with an empty name gives its output layer the frame's Uid as name.
            const QString out = name.isEmpty() ? QString::number(frame->Uid()) : name;
            const qint64 want = fx.bruteForce(*frame, {0, 1, 2});
            // Without this a frame that catches nothing would pass with an empty output.
            ASSERT_GT(want, 0);
            auto* layer = dynamic_cast<TGIS_LayerVector*>(fx.viewer.Get(out));
            ASSERT_TRUE(layer);
            qint64 got = 0;
            for (TGIS_Shape* s : layer->Loop()) {
                EXPECT_TRUE(frame->Contains(s->GetPoint(0, 0)));
                ++got;
            }
            EXPECT_EQ(got, want * times);
            EXPECT_GE(layer->FindField("GPS_TIME"), 0);
        }
    };
    check(1);
    // The fields come along: a point of b keeps its own values.
    auto* crossing = dynamic_cast<TGIS_LayerVector*>(fx.viewer.Get("crossing"));
    bool sawB = false;
    for (TGIS_Shape* s : crossing->Loop())
        if (s->GetPoint(0, 0).X > 199) {
            sawB = true;
            const TGIS_Point3D p = s->GetPoint3D(0, 0);
            // Reverses the formula of grid(200, 0): the point (210.5, 4.5) gives x = 5 and y = 2,
            // so intensity 252 and height 7.
            const int x = int((p.X - 200.5) / 2), y = int((p.Y - 0.5) / 2);
            EXPECT_EQ(s->GetField("INTENSITY").toInt(), x * 50 + y);
            EXPECT_DOUBLE_EQ(p.Z, x + y);
        }
    EXPECT_TRUE(sawB);

    // A second run opens the same files again and adds to the outputs.
    QTest::mouseClick(form.bbtnStart, Qt::LeftButton);
    EXPECT_EQ(fake.messages().last().text, QStringLiteral("処理完了."));
    check(2);

    // Without the right to change shapes the existing outputs stay as they are.
    BeginLoginSession(QStringLiteral("/nonexistent/users.sqlite"));
    fake.clear();
    QTest::mouseClick(form.bbtnStart, Qt::LeftButton);
    // The session is reset before the assertions, since a failing ASSERT would leave the test and
    // carry the session into the next one.
    ResetLoginSession();
    ASSERT_EQ(fake.messages().size(), 1) << fake.texts().join('\n').toStdString();
    EXPECT_TRUE(fake.texts().first().startsWith(QStringLiteral("このレイヤーに図形を作成する権限がありません")))
        << fake.texts().join('\n').toStdString();
    check(2);

    // Read-only outputs stay as they are too, and the run says why it stopped.
    QList<TGIS_LayerVector*> outputs;
    // Layers that are read-only already are left out, so the loop that lifts the flag later
    // touches only those changed here.
    for (int i = 0; i < fx.viewer.LayerCount(); ++i)
        if (auto* v = dynamic_cast<TGIS_LayerVector*>(fx.viewer.Layer(i)); v && v != fx.frames && !v->IsReadOnly())
            outputs << v;
    for (TGIS_LayerVector* v : outputs)
        v->SetReadOnly(true);
    fake.clear();
    QTest::mouseClick(form.bbtnStart, Qt::LeftButton);
    for (TGIS_LayerVector* v : outputs)
        v->SetReadOnly(false);
    // Exactly one message: the run stops at the first refusal instead of repeating it for each of
    // the five frames.
    ASSERT_EQ(fake.messages().size(), 1) << fake.texts().join('\n').toStdString();
    EXPECT_EQ(fake.texts().first(), QStringLiteral("読み取り専用のレイヤーは編集できません"));
    check(2);

    // A LAZ file among them stops the run before any output.
    const QString laz = fx.dir.filePath("c.laz");
    // The copy holds plain LAS bytes, so only its name marks it as LAZ.
    QFile::copy(fx.files[0], laz);
    const int layersBefore = fx.viewer.LayerCount();
    const qint64 insideBefore = dynamic_cast<TGIS_LayerVector*>(fx.viewer.Get("inside"))->ShapeCount();
    fake.clear();
    form.AddDroppedFiles({laz});
    ASSERT_EQ(fake.messages().size(), 1);
    EXPECT_TRUE(fake.messages().last().text.contains(laz));
    EXPECT_TRUE(fake.messages().last().text.contains(QStringLiteral("LAZ 点群")));
    // The warning doesn't keep the file off the list, which is why the run has to refuse it again.
    EXPECT_EQ(form.listShoriFname->count(), 4);
    QTest::mouseClick(form.bbtnStart, Qt::LeftButton);
    EXPECT_TRUE(fake.messages().last().text.contains(QStringLiteral("LAZ 点群"))) << fake.messages().last().text.toStdString();
    EXPECT_EQ(fx.viewer.LayerCount(), layersBefore);
    EXPECT_EQ(dynamic_cast<TGIS_LayerVector*>(fx.viewer.Get("inside"))->ShapeCount(), insideBefore);

    // Without a field: the name message.
    form.cmbClipOutLayerNameField->setCurrentIndex(-1);
    QTest::mouseClick(form.bbtnStart, Qt::LeftButton);
    EXPECT_EQ(fake.messages().last().text,
              QStringLiteral("レイヤーまたは\rまたは\r出力名に使うフィールド名\r\rを正しく指定してください"));
    // Closing resets the global frmRapidClip; the reference form must not be used after this.
    ShowRapidClipForm(0);
    EXPECT_FALSE(frmRapidClip);
}

TEST(RapidClip, DropFilterAndElapsedText)
{
    Fixture fx;
    platform::ScopedMessageFake fake;
    ShowRapidClipForm(1);
    TfrmRapidClip& form = *frmRapidClip;
    QMimeData mime;
    QList<QUrl> urls;
    // Five names pass whatever their letter case. "g.las.bak" fails because the last suffix
    // decides. None of these files exists, so the filter goes by name alone.
    for (const char* n : {"a.SHP", "b.sqlite", "c.ttkls", "d.las", "e.LAZ", "f.txt", "g.las.bak", "noext"})
        urls << QUrl::fromLocalFile(fx.dir.filePath(n));
    mime.setUrls(urls);
    // The events keep only a pointer to mime, so it must outlive both. The drag is accepted
    // although three of its files will be left out.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &drop);
    QStringList listed;
    for (int i = 0; i < form.listShoriFname->count(); ++i)
        listed << QFileInfo(form.listShoriFname->item(i)->text()).fileName();
    EXPECT_EQ(listed, QStringList({"a.SHP", "b.sqlite", "c.ttkls", "d.las", "e.LAZ"}));
    EXPECT_EQ(fake.messages().size(), 1); // the LAZ file, named
    QTest::mouseClick(form.bbtnClearList, Qt::LeftButton);
    EXPECT_EQ(form.listShoriFname->count(), 0);
    ShowRapidClipForm(0);

    // Whole hours are dropped: 3725 seconds show as 2 minutes 5 seconds. Milliseconds are cut off,
    // not rounded, so 59999 stays at 59 seconds.
    EXPECT_EQ(RapidClipElapsedText((3600 + 2 * 60 + 5) * 1000), QStringLiteral("処理時間:2 分 5 秒 )"));
    EXPECT_EQ(RapidClipElapsedText(59999), QStringLiteral("処理時間:0 分 59 秒 )"));
}

} // namespace
