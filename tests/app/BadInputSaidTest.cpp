// What the main window says about bad input and about its own view, on the real
// window offscreen: a shapefile without its attribute table, a shapefile GDAL
// cannot open, and the status bar following the view (the scale after a zoom
// without a mouse move, the prompt after the select button).
#include "app/AppTestSupport.h"
#include "app/LayerFileCommands.h"
#include "app/MainMouse.h"
#include "app/MainStatusBar.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "platform/dialogs/FileDialogs.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct BadInputSaid : MainWindowFixture {
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        GisRegisterStorage();
        main->resize(1000, 700);
        main->show();
    }
    void TearDown() override
    {
        // The chooser is program-wide and would otherwise go on answering file dialogs in later
        // tests.
        SetFileDialogChooser({});
        MainWindowFixture::TearDown();
    }
    // "一般データ読み込み" with the file chosen in its dialog.
    void openThroughTheMenu(const QString& file)
    {
        // Stands in for the dialog and answers each request with this one file. It captures file
        // by value because it stays installed after this method returns, until the next call or
        // TearDown.
        SetFileDialogChooser([file](const TFileDialogRequest&, QWidget*) { return QStringList{file}; });
        OpenVectorFiles();
    }
    QString writeShapefile(const QString& name)
    {
        TGIS_LayerVector l;
        l.SetDefaultShapeType(TGIS_ShapeType::Point);
        l.AddField(QStringLiteral("name"), TGIS_FieldType::String, 10);
        for (int i = 0; i < 3; ++i) {
            TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Point);
            s->AddPart();
            s->AddPoint({100.0 * i, 50.0});
            s->SetField(QStringLiteral("name"), QStringLiteral("p%1").arg(i));
        }
        const QString path = dir.filePath(name);
        TGIS_IssueList issues;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. A failed write is reported and the path is still returned.
        EXPECT_TRUE(GisWriteLayer(l, path, issues)) << GisIssueErrorText(issues).toStdString();
        return path;
    }
    QString joined() const { return messages.texts().join(u'|'); }
};

TEST_F(BadInputSaid, ShapefileWithoutItsTableOpensWithShapesAndSaysSoOnce)
{
    const QString shp = writeShapefile(QStringLiteral("nodbf.shp"));
    // Also proves that the write made a table; with none to remove, the test would stop here.
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("nodbf.dbf"))));
    messages.clear();
    openThroughTheMenu(shp);
    auto* layer = dynamic_cast<TGIS_LayerVector*>(main->GIS->Get(QStringLiteral("nodbf")));
    ASSERT_TRUE(layer) << joined().toStdString();
    EXPECT_EQ(layer->ShapeCount(), 3);
    EXPECT_TRUE(layer->Fields().isEmpty());
    ASSERT_EQ(messages.texts().size(), 1) << joined().toStdString();
    EXPECT_EQ(messages.texts()[0],
              QStringLiteral("属性テーブル (.dbf) がないため、図形だけを読み込みました (属性はありません): %1").arg(shp));

    // The whole set opens without a word.
    const QString whole = writeShapefile(QStringLiteral("whole.shp"));
    messages.clear();
    openThroughTheMenu(whole);
    ASSERT_TRUE(main->GIS->Get(QStringLiteral("whole")));
    EXPECT_TRUE(messages.texts().isEmpty()) << joined().toStdString();
}

TEST_F(BadInputSaid, UnreadableShapefilesGetTheProgramsOwnMessage)
{
    // A valid file to cut the damaged one from, so that its 60 bytes are real header bytes.
    QFile model(writeShapefile(QStringLiteral("model.shp")));
    ASSERT_TRUE(model.open(QIODevice::ReadOnly));
    const QByteArray bytes = model.readAll();
    model.close();
    // Each case gets a little further than the one before. A shapefile header is 100 bytes: the
    // first file has none of it, the second ends inside it at byte 60, and the third is long
    // enough at 200 bytes but does not hold a header's contents.
    const struct {
        const char* name;
        QByteArray content;
        const char* reason;
    } cases[] = {
        {"empty.shp", QByteArray(), "ファイルが空です (0 バイト)"},
        {"cut.shp", bytes.left(60), "シェープファイルのヘッダーが途中で切れています (60 バイト)"},
        {"text.shp", QByteArray(200, 'x'), "シェープファイルの形式ではありません"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(testsupport::writeFile(path, c.content));
        messages.clear();
        // Google Test allows one stderr capture at a time, so it is ended before the first ASSERT
        // that could leave the loop.
        testing::internal::CaptureStderr();
        openThroughTheMenu(path);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(main->GIS->Get(QFileInfo(path).completeBaseName()));
        ASSERT_EQ(messages.texts().size(), 1) << joined().toStdString();
        const QString text = messages.texts()[0];
        EXPECT_TRUE(text.contains(QStringLiteral("ファイルを開けませんでした: %1").arg(path))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.reason))) << text.toStdString();
        // No English apart from the path: GDAL's own sentence is in the log.
        QString words = text;
        // The path goes before shp: taking shp out first would change the path inside the text,
        // and it would no longer match. Digits and brackets may stay, as in (60 バイト), because the
        // check refuses ASCII letters only.
        words.remove(path);
        words.remove(QStringLiteral("shp"));
        EXPECT_FALSE(std::any_of(words.begin(), words.end(), [](QChar ch) { return ch.unicode() < 0x80 && ch.isLetter(); }))
            << text.toStdString();
        EXPECT_NE(log.find("(GDAL:"), std::string::npos) << log;
        EXPECT_NE(log.find(QFileInfo(path).fileName().toStdString()), std::string::npos) << log;
    }
}

TEST_F(BadInputSaid, StatusBarFollowsTheViewAtOnce)
{
    auto layer = std::make_unique<TGIS_LayerVector>();
    layer->SetName(QStringLiteral("points"));
    layer->SetDefaultShapeType(TGIS_ShapeType::Point);
    for (int i = 0; i < 4; ++i) {
        TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Point);
        s->AddPart();
        s->AddPoint({1000.0 * i, 1000.0 * i});
    }
    main->GIS->Add(std::move(layer));
    main->GIS->FullExtent();
    // Lets events still queued from showing the window and fitting the view run out, so they
    // cannot change the panel between the readings below.
    QCoreApplication::processEvents();
    TMainStatusBar& bar = *main->StatusBar1;
    // Formats the viewer's present state at each call, so the expected text follows the real zoom
    // and no fixed numbers depend on the window size.
    auto viewState = [&] { return FormatViewState(main->GIS->Zoom(), main->GIS->ZoomEx(), main->GIS->ScaleAsText()); };

    // The zoom button, the scale set as text: no mouse move, the panel has the new scale.
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step);
        const QString before = bar.panelText(4);
        if (step == 0)
            QTest::mouseClick(main->bbtnZoomin, Qt::LeftButton);
        else
            main->GIS->SetScaleAsText(QStringLiteral("1:2500"));
        // Without a real change the next check would pass on a panel that was never updated. The
        // loop calls no processEvents, so the panel must be current as soon as the step returns.
        EXPECT_NE(viewState(), before);
        EXPECT_EQ(bar.panelText(4), viewState());
    }
    EXPECT_TRUE(bar.panelText(4).endsWith(main->GIS->ScaleAsText()));

    // The measuring prompt goes when the select button is pressed.
    main->findChild<QAction*>(QStringLiteral("MenuItemMeasureDistance"))->trigger();
    // The prompt must be there first, or the empty panel expected at the end would prove nothing.
    ASSERT_TRUE(bar.panelText(1).startsWith(QStringLiteral("ライン入力で計測"))) << bar.panelText(1).toStdString();
    QTest::mouseClick(main->bbtnSelect, Qt::LeftButton);
    EXPECT_EQ(bar.panelText(1), QString());
}

} // namespace
