/*
 * Runs the twist check through its dialog and through the macro entry, on the parcels and roads
 * layers of the fixture. Dialog tests open the window, change ticks or fields, press start and
 * compare the recorded boxes, the status text or the report. Macro tests pass a query and a file
 * path and read back the file or the settings section, with no box allowed. The fake records the
 * boxes and is cleared between runs, and an answer has to be queued before the click that asks for
 * it.
 */
#include "tools/checks/TwistCheckFrm.h"

#include "tools/checks/CheckTwistFixture.h"
#include "tools/overlay/OverlayToolFixture.h"

#include "platform/TextCodec.h"
#include "platform/inifile/IniFile.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QTest>

namespace {

struct CheckTwistFrmTest : CheckTwistFixture<OverlayToolFixture> {
    void TearDown() override
    {
        // The dialog is reached through a free function and is no member of the fixture, so it is
        // put away before the base takes down what it works on. One left over would also fail the
        // macro tests, which expect CheckTwistWindow() to be null.
        ShowCheckTwistForm(0);
        CheckTwistFixture<OverlayToolFixture>::TearDown();
    }
};

// Counts the twist dialogs shown while it lives.
struct TwistDialogShows : QObject {
    int shown = 0;
    // A filter on the application also sees a dialog that is shown and closed within one call,
    // which a look at CheckTwistWindow() afterwards would miss.
    TwistDialogShows() { qApp->installEventFilter(this); }
    ~TwistDialogShows() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<TfrmCheckTwist*>(watched))
            ++shown;
        // False lets the event go on to its receiver.
        return false;
    }
};

} // namespace

TEST_F(CheckTwistFrmTest, DialogTicksEveryLayerAndOffersTheReport)
{
    ShowCheckTwistForm(1);
    TfrmCheckTwist* form = CheckTwistWindow();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("ねじれと交差検査"));
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(form->ckSmallAngle->isEnabled());
    int ticked = 0;
    // The comparison adds 0 or 1 per tree item; the expected 2 stands for parcels and roads.
    for (QTreeWidgetItemIterator it(form->tvLayer); *it; ++it)
        ticked += (*it)->checkState(0) == Qt::Checked;
    EXPECT_EQ(ticked, 2);
    form->bbtnCheckOffAllClick();
    EXPECT_TRUE(form->Params().Layers.isEmpty());

    // No node ticked: nothing found, "処理完了." and the status text.
    form->bbtnStart->click();
    EXPECT_EQ(fake.texts(), QStringList{"処理完了."});
    EXPECT_TRUE(form->StatusBar1->text().startsWith(QStringLiteral("処理完了. (")));

    fake.clear();
    form->bbtnCheckOnAllClick();
    fake.answer(platform::MsgButton::No);
    form->bbtnStart->click();
    // Four findings come from parcels 1 and 2, which overlap, and one from the box of roads, whose
    // area of 0.5 by 0.5 is 0.25.
    EXPECT_EQ(fake.texts(), QStringList{"5 件のエラーがあります\r確認しますか？"});
    // The report file is there although the answer was No, with one CRLF per finding.
    EXPECT_EQ(testsupport::readFile(CheckTwistReportPath()).count("\r\n"), 5);
    EXPECT_FALSE(form->FindingsWindow);

    // "はい": the findings are shown, one per line, beside the dialog.
    fake.clear();
    fake.answer(platform::MsgButton::Yes);
    form->bbtnStart->click();
    ASSERT_TRUE(form->FindingsWindow);
    EXPECT_TRUE(form->FindingsWindow->isVisible());
    const auto* memo = form->FindingsWindow->findChild<QPlainTextEdit*>(QStringLiteral("memoFindings"));
    ASSERT_TRUE(memo);
    const QStringList shown = memo->toPlainText().split(u'\n');
    ASSERT_EQ(shown.size(), 5);
    EXPECT_EQ(shown.last(), QStringLiteral("100.2500000000,100.2500000000,1,0.25m2,微小ポリゴンが存在"));
}

TEST_F(CheckTwistFrmTest, ALayerWithNothingFoundIsSaidDoneWithItsErrorLayerEmpty)
{
    TGIS_LayerVector* clean = addLayer("clean", TGIS_ShapeType::Polygon);
    // The boxes are 10 apart and 100 in area, so neither the neighbour tests nor the area limit
    // finds anything.
    addBox(*clean, 0, 0, 10, 10);
    addBox(*clean, 20, 0, 30, 10);
    ShowCheckTwistForm(1);
    TfrmCheckTwist* form = CheckTwistWindow();
    ASSERT_TRUE(form);
    // Only the clean layer ticked, as the user leaves it.
    for (QTreeWidgetItemIterator it(form->tvLayer); *it; ++it)
        (*it)->setCheckState(0, (*it)->text(0).contains(QStringLiteral("clean")) ? Qt::Checked : Qt::Unchecked);
    ASSERT_EQ(form->Params().Layers, QStringList{"clean"});
    fake.clear();
    QTest::mouseClick(form->bbtnStart, Qt::LeftButton);
    EXPECT_EQ(fake.texts(), QStringList{"処理完了."});
    EXPECT_TRUE(form->StatusBar1->text().startsWith(QStringLiteral("処理完了. (")));
    EXPECT_FALSE(QFileInfo::exists(CheckTwistReportPath())) << "nothing to report";
    // The name is read from the dialog's field, so the test follows the default the dialog fills
    // in.
    auto* errors = static_cast<TGIS_LayerVector*>(viewer.Get(form->editOutLayerName->text()));
    ASSERT_TRUE(errors);
    EXPECT_EQ(errors->ShapeCount(), 0);
}

TEST_F(CheckTwistFrmTest, DialogShowsTheRunsWarnings)
{
    ShowCheckTwistForm(1);
    TfrmCheckTwist* form = CheckTwistWindow();
    ASSERT_TRUE(form);
    form->editSmallArea->setText(QStringLiteral("abc"));
    form->bbtnStart->click();
    // Each layer is checked on its own, so the unreadable area limit is told once for parcels and
    // once for roads, and the run still ends as done.
    EXPECT_EQ(fake.texts(), (QStringList{kTwistLayerFailed, kTwistLayerFailed, "処理完了."}));
}

TEST_F(CheckTwistFrmTest, MacroRunTakesTheStoredOptionsWithoutTheDialog)
{
    const QString ini = GetIniFileName();
    QDir().mkpath(QFileInfo(ini).path());
    {
        // The block ends the writer's life before the macro run reads the file.
        platform::IniFile file(ini);
        file.WriteString(QStringLiteral("ねじれを検査"), QStringLiteral("他ポリゴンとの交差チェック"), QStringLiteral("0"));
        ASSERT_TRUE(file.save());
    }
    TwistDialogShows shows;
    const QString path = dir.filePath("macro.txt");
    RunCheckTwistToFile(path, QStringLiteral("GIS_UID = 1"));
    EXPECT_EQ(shows.shown, 0);
    EXPECT_EQ(CheckTwistWindow(), nullptr);
    // Without the tests against other shapes only the small box of roads is found.
    EXPECT_EQ(platform::decodeCp932(testsupport::readFile(path)),
              QStringLiteral("100.2500000000,100.2500000000,1,0.25m2,微小ポリゴンが存在\r\n"));
    // The query is kept as the dialog keeps it.
    EXPECT_EQ(platform::IniFile(ini).ReadString(QStringLiteral("ねじれを検査"), QStringLiteral("クエリ"), QString()),
              QStringLiteral("GIS_UID = 1"));
    EXPECT_TRUE(fake.messages().isEmpty());
}

// A user with no settings file yet: the macro's run leaves the section the
// dialog would have written, defaults and the query.
TEST_F(CheckTwistFrmTest, MacroRunWritesTheSectionWhenNoSettingsAreStored)
{
    const QString ini = GetIniFileName();
    // Without the file, the values below can only come from the defaults and the query passed in.
    QFile::remove(ini);
    RunCheckTwistToFile(dir.filePath("macro.txt"), QStringLiteral("GIS_UID = 2"));
    const platform::IniFile file(ini);
    const QString s = QStringLiteral("ねじれを検査");
    EXPECT_EQ(file.ReadString(s, QStringLiteral("クエリ"), QString()), QStringLiteral("GIS_UID = 2"));
    EXPECT_EQ(file.ReadString(s, QStringLiteral("出力レイヤー名"), QString()), QStringLiteral("_twistPoygon"));
    EXPECT_EQ(file.ReadString(s, QStringLiteral("微小面積値"), QString()), QStringLiteral("1.0"));
    EXPECT_EQ(file.ReadString(s, QStringLiteral("他ポリゴンとの交差チェック"), QString()), QStringLiteral("1"));
    EXPECT_TRUE(fake.messages().isEmpty());
}

TEST_F(CheckTwistFrmTest, MacroRunWritesTheFileAndNeverShowsABox)
{
    TwistDialogShows shows;
    const QString path = dir.filePath("macro.txt");
    // UID 3 exists only in parcels and stands apart from the others, so nothing is found, yet the
    // file still gets a line.
    RunCheckTwistToFile(path, QStringLiteral("GIS_UID = 3"));
    EXPECT_EQ(testsupport::readFile(path), QByteArray("\x83\x47\x83\x89\x81\x5b\x82\xcd\x8c\x9f\x8f\x6f\x82\xb3\x82\xea\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\r\n"));
    EXPECT_EQ(CheckTwistWindow(), nullptr);
    RunCheckTwistToFile(path, QStringLiteral("nonsense = = 1"));
    EXPECT_TRUE(fake.messages().isEmpty());
    RunCheckTwistToFile(path, QString());
    const QString report = platform::decodeCp932(testsupport::readFile(path));
    EXPECT_TRUE(report.contains("15.0000000000,5.0000000000,1,自ポリゴン形成線が他ポリゴン形成線と交差\r\n"));
    EXPECT_TRUE(fake.messages().isEmpty());
    EXPECT_EQ(shows.shown, 0);
}
