#include "tools/checks/TwistCheckFrm.h"

#include "tools/overlay/OverlayToolFixture.h"

#include "kernel/GisParams.h"
#include "platform/TextCodec.h"
#include "platform/inifile/IniFile.h"
#include "platform/widgets/TColorBox.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/env.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {

struct CheckTwistFrmTest : OverlayToolFixture {
    QTemporaryDir dir;
    TGIS_LayerVector* parcels = nullptr;
    TGIS_LayerVector* roads = nullptr;

    void SetUp() override
    {
        OverlayToolFixture::SetUp();
        EnvLocation here;
        here.programFolder = dir.path();
        here.exeFileName = QStringLiteral("brevant");
        here.computerName = QStringLiteral("pc");
        here.userName = QStringLiteral("user");
        SetEnvLocationOverride(here);
        parcels = addLayer("parcels", TGIS_ShapeType::Polygon);
        addBox(*parcels, 0, 0, 10, 10);   // 1: crosses 2
        addBox(*parcels, 5, 5, 15, 15);   // 2
        addBox(*parcels, 40, 40, 50, 50); // 3: clean
        roads = addLayer("roads", TGIS_ShapeType::Polygon);
        addBox(*roads, 100, 100, 100.5, 100.5); // small area
    }
    void TearDown() override
    {
        ShowCheckTwistForm(0);
        SetEnvLocationOverride(std::nullopt);
        OverlayToolFixture::TearDown();
    }

    static TCheckTwistParams params(const QStringList& layers)
    {
        TCheckTwistParams p;
        p.Layers = layers;
        p.NodeCount = int(layers.size());
        for (int i = 0; i < layers.size(); ++i)
            p.NodeNumbers << i + 1;
        p.Options.Switchback = p.Options.Kickback = false;
        return p;
    }
};

} // namespace

TEST_F(CheckTwistFrmTest, OneLayerAtATimeWithAReusedErrorLayer)
{
    TCheckTwistParams p = params({"parcels", "roads"});
    p.FillColor = Qt::red;
    TCheckTwistResult r = RunCheckTwistChecks(map, p, feedback);
    EXPECT_EQ(r.Lines, (QStringList{"10.0000000000,10.0000000000,1,ポリゴン形成頂点が他のポリゴン内に存在",
                                     "15.0000000000,5.0000000000,1,自ポリゴン形成線が他ポリゴン形成線と交差",
                                     "5.0000000000,5.0000000000,2,ポリゴン形成頂点が他のポリゴン内に存在",
                                     "10.0000000000,10.0000000000,2,自ポリゴン形成線が他ポリゴン形成線と交差",
                                     "100.2500000000,100.2500000000,1,0.25m2,微小ポリゴンが存在"}));
    TGIS_LayerVector* errors = vectorLayer("_twistPolygon");
    ASSERT_TRUE(errors);
    EXPECT_EQ(shapeCount(*errors), 5);
    EXPECT_EQ(errors->Params().Area.Color.Value, GisColorFromRGB(255, 0, 0));

    // Again with other colours: old shapes go, the style stays.
    p.FillColor = Qt::blue;
    p.Layers = {"roads", "_twistPolygon"}; // the error layer is passed over
    r = RunCheckTwistChecks(map, p, feedback);
    EXPECT_EQ(r.Lines.size(), 1);
    EXPECT_EQ(shapeCount(*errors), 1);
    EXPECT_EQ(errors->Params().Area.Color.Value, GisColorFromRGB(255, 0, 0));
    EXPECT_TRUE(fake.messages().isEmpty());
}

TEST_F(CheckTwistFrmTest, FailedLayersAreToldAndSkipped)
{
    TCheckTwistParams p = params({"nosuch", "roads"});
    TCheckTwistResult r = RunCheckTwistChecks(map, p, feedback);
    EXPECT_EQ(r.Issues, (TGIS_RunIssues{{TGIS_RunSeverity::Warning, kTwistLayerFailed}}));
    EXPECT_EQ(r.Lines.size(), 1); // roads still checked
    EXPECT_TRUE(r.Completed);

    p.Layers = {"parcels", "roads"};
    p.SmallArea = QStringLiteral("abc");
    r = RunCheckTwistChecks(map, p, feedback);
    EXPECT_EQ(r.Texts(), (QStringList{kTwistLayerFailed, kTwistLayerFailed}));
    EXPECT_TRUE(r.Lines.isEmpty());

    // The merged run is guarded the same way and leaves nothing behind.
    p.Mode = 1;
    r = RunCheckTwistChecks(map, p, feedback);
    EXPECT_EQ(r.Texts(), QStringList{kTwistLayerFailed});
    EXPECT_EQ(layersNamed("_CHECKTWISTALL"), 0);
    // The run shows no box itself.
    EXPECT_TRUE(fake.messages().isEmpty());
}

TEST_F(CheckTwistFrmTest, MergedRunComparesAcrossLayersWithSourceUids)
{
    TGIS_LayerVector* other = addLayer("other", TGIS_ShapeType::Polygon);
    addShape(*other, TGIS_ShapeType::Arc, {{{-5, 5}, {20, 5}}}); // lines are not merged
    addBox(*other, 8, -20, 9, -10);
    addBox(*other, 8, -5, 9, 2); // 3: crosses parcels 1
    TCheckTwistParams p = params({"other", "parcels"});
    p.Mode = 1;
    p.SmallAreaOn = false;
    const TCheckTwistResult r = RunCheckTwistChecks(map, p, feedback);
    // parcels 1 meets other 3 first (UID order in the merged layer) and stops there.
    EXPECT_EQ(r.Lines, (QStringList{"9.0000000000,2.0000000000,3,ポリゴン形成頂点が他のポリゴン内に存在",
                                     "10.0000000000,0.0000000000,3,自ポリゴン形成線が他ポリゴン形成線と交差",
                                     "9.0000000000,2.0000000000,1,自ポリゴン形成線が他ポリゴン形成線と交差",
                                     "5.0000000000,5.0000000000,2,ポリゴン形成頂点が他のポリゴン内に存在",
                                     "10.0000000000,10.0000000000,2,自ポリゴン形成線が他ポリゴン形成線と交差"}))
        << r.Lines.join('\n').toStdString();
    EXPECT_EQ(layersNamed("_CHECKTWISTALL"), 0);
}

TEST_F(CheckTwistFrmTest, ReportIsCp932WithCrLf)
{
    const QString path = dir.filePath("report.txt");
    ASSERT_TRUE(WriteCheckTwistReport(path, {"1.0000000000,2.0000000000,3,頂点が重複", "ポリゴンの始終点が不一致"}));
    EXPECT_EQ(testsupport::readFile(path).toHex(),
              QByteArray("1.0000000000,2.0000000000,3,").toHex() + "92b8935f82aa8f6495a1" + "0d0a" +
                  "837c838a8353839382cc8e6e8f49935f82aa957388ea9276" + "0d0a");
    EXPECT_FALSE(WriteCheckTwistReport(dir.filePath("no/such/folder/r.txt"), {"x"}));
    EXPECT_EQ(CheckTwistReportPath(), QDir(dir.path()).filePath("_checktwist_error.txt"));
    EXPECT_EQ(CheckTwistDoneText(125400), QStringLiteral("処理完了. (2 分 5 秒 )"));
}

TEST_F(CheckTwistFrmTest, DialogTicksEveryLayerAndOffersTheReport)
{
    ShowCheckTwistForm(1);
    TfrmCheckTwist* form = CheckTwistWindow();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("ねじれと交差検査"));
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(form->ckSmallAngle->isEnabled());
    int ticked = 0;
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
    EXPECT_EQ(fake.texts(), QStringList{"5 件のエラーがあります\n確認しますか？"});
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

// Each error shape names the shape it was found on (layer and UID) and carries
// that shape's fields, in either run mode.
TEST_F(CheckTwistFrmTest, ErrorShapesCarryTheCheckedShapesLayerUidAndFields)
{
    TGIS_LayerVector* lots = addLayer("lots", TGIS_ShapeType::Polygon, {{"CHIBAN", TGIS_FieldType::String}});
    addBox(*lots, 200, 200, 210, 210, {{"CHIBAN", "1-1"}});
    addBox(*lots, 300, 300, 300.5, 300.5, {{"CHIBAN", "2-7"}}); // 2: small area
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        TCheckTwistParams p = params({"roads", "lots"});
        p.Mode = mode;
        const TCheckTwistResult r = RunCheckTwistChecks(map, p, feedback);
        ASSERT_EQ(r.Lines.size(), 2) << r.Lines.join('\n').toStdString();
        TGIS_LayerVector* errors = vectorLayer("_twistPolygon");
        ASSERT_TRUE(errors);
        QStringList found;
        for (TGIS_Shape* s : errors->Loop(errors->Extent()))
            found << QStringLiteral("%1 %2 %3").arg(s->GetFieldAsText(kTwistLayerField), s->GetFieldAsText(kTwistUidField),
                                                    s->GetFieldAsText(QStringLiteral("CHIBAN")));
        EXPECT_EQ(found, (QStringList{"roads 1 ", "lots 2 2-7"}));
    }
}

// Counts the twist dialogs shown while it lives.
struct TwistDialogShows : QObject {
    int shown = 0;
    TwistDialogShows() { qApp->installEventFilter(this); }
    ~TwistDialogShows() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<TfrmCheckTwist*>(watched))
            ++shown;
        return false;
    }
};

TEST_F(CheckTwistFrmTest, DialogShowsTheRunsWarnings)
{
    ShowCheckTwistForm(1);
    TfrmCheckTwist* form = CheckTwistWindow();
    ASSERT_TRUE(form);
    form->editSmallArea->setText(QStringLiteral("abc"));
    form->bbtnStart->click();
    EXPECT_EQ(fake.texts(), (QStringList{kTwistLayerFailed, kTwistLayerFailed, "処理完了."}));
}

TEST_F(CheckTwistFrmTest, MacroRunTakesTheStoredOptionsWithoutTheDialog)
{
    const QString ini = GetIniFileName();
    QDir().mkpath(QFileInfo(ini).path());
    {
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

TEST_F(CheckTwistFrmTest, MacroRunWritesTheFileAndNeverShowsABox)
{
    TwistDialogShows shows;
    const QString path = dir.filePath("macro.txt");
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
