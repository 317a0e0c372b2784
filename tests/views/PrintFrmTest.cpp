// The print window: scale texts, text macros, extent modes, the print-area mode
// on real viewers driven by mouse events, the area's shapefile read by ogrinfo,
// both settings sections and the printer index, and real prints (a PDF read back
// by pdftotext, the modal preview closed by a timer, a failing print).
#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisRenderer.h"
#include "kernel/GisShape.h"
#include "kernel/GisTemplate.h"
#include "kernel/widgets/GisPrintManager.h"
#include "kernel/widgets/GisPrintPreview.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "support/ViewerTestDriver.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/inifile/IniFile.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/MainWindowLink.h"
#include "shared/SettingsFrm.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "views/ExtraView.h"
#include "views/PrintArea.h"
#include "views/PrintFrm.h"
#include "support/Patience.h"
#include "support/TestProgramFolder.h"
#include "support/TestSupport.h"

#include <QLayout>
#include <QScreen>

#include <map>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace {

using platform::IniFile;

class FakeMainWindow : public IMainWindowLink {
public:
    TGIS_ViewerWnd* gis = nullptr;
    QStringList status;
    QWidget* mainWidget() override { return nullptr; }
    TGIS_ViewerWnd* viewer() override { return gis; }
    void setStatusMessage(const QString& text) override { status << text; }
    void setStatusPanelText(int, const QString&) override {}
    QString currentLegendLayerName() const override { return {}; }
    QString currentLegendGroupName() const override { return {}; }
};

std::unique_ptr<TGIS_LayerVector> boxLayer(const QString& name, const TGIS_Extent& e, const QString& field = {},
                                           const QString& value = {})
{
    auto l = std::make_unique<TGIS_LayerVector>();
    l->SetName(name);
    l->ParamsList().Current().Area.Color = GisColorFromRGB(255, 0, 0);
    if (!field.isEmpty())
        l->AddField(field, TGIS_FieldType::String, 40, 0);
    TGIS_Shape* s = l->CreateShape(TGIS_ShapeType::Polygon);
    s->AddPart();
    for (const TGIS_Point& p : {TGIS_Point(e.XMin, e.YMin), TGIS_Point(e.XMax, e.YMin), TGIS_Point(e.XMax, e.YMax),
                                TGIS_Point(e.XMin, e.YMax)})
        s->AddPoint(p);
    if (!field.isEmpty())
        s->SetField(field, value);
    return l;
}

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(testsupport::kPatienceMs);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The polygon's vertices as ogrinfo prints them, in the order of the shapefile
// (outer rings are stored clockwise; a ring of the other turn comes back reversed).
QList<QPointF> ringOf(const QString& shp)
{
    const QString info = run(QStringLiteral("ogrinfo"), {QStringLiteral("-al"), QStringLiteral("-q"), shp});
    const qsizetype at = info.indexOf(QStringLiteral("POLYGON Z (("));
    if (at < 0)
        return {};
    const QString body = info.mid(at + 12, info.indexOf(QStringLiteral("))"), at) - at - 12);
    QList<QPointF> out;
    for (const QString& v : body.split(QLatin1Char(','))) {
        const QStringList xyz = v.trimmed().split(QLatin1Char(' '));
        if (xyz.size() == 3 && xyz[2].toDouble() == 0.0)
            out << QPointF(xyz[0].toDouble(), xyz[1].toDouble());
    }
    return out;
}

// The ring as written or reversed, as ogrinfo would show it.
QList<QPointF> ring(const QList<QPointF>& written)
{
    double area = 0;
    for (qsizetype i = 0; i + 1 < written.size(); ++i)
        area += written[i].x() * written[i + 1].y() - written[i + 1].x() * written[i].y();
    QList<QPointF> r = written;
    if (area > 0) // counter-clockwise: stored the other way round
        std::reverse(r.begin(), r.end());
    return r;
}

struct PrintWindowFixture : ::testing::Test {
    QTemporaryDir dir;
    testsupport::TestProgramFolder folder{dir.path(), true};
    platform::ScopedMessageFake messages;
    FakeMainWindow main;
    TGIS_ViewerWnd gis;
    TGIS_ViewerWnd extra;
    ViewerTestDriver driveMain{gis};
    ViewerTestDriver driveExtra{extra};
    QStringList extraStatus;
    TfrmPrint* w = nullptr;
    TGIS_Shape* currentShape = nullptr;

    void SetUp() override
    {
        main.gis = &gis;
        SetMainWindowLink(&main);
        MainWindowServices().getCurrentShape = [this] { return currentShape; };
        driveMain.SetOnePixelPerUnit(400);
        driveExtra.SetOnePixelPerUnit(400);
        gis.Add(boxLayer(QStringLiteral("Parcels"), {100, 100, 200, 150}, QStringLiteral("NAME"), QStringLiteral("一番地")));
        gis.Add(boxLayer(QStringLiteral("_SelectMulti_Points"), {0, 0, 1, 1}));
        extra.Add(boxLayer(QStringLiteral("Photo"), {10, 10, 20, 20}));
        driveMain.SetOnePixelPerUnit(400);
        driveExtra.SetOnePixelPerUnit(400);
        SetPrintExtraView({[this] { return &extra; }, [this](const QString& t) { extraStatus << t; }});
        w = CreatePrintWindowAtStart(nullptr);
        w->callfrom = QStringLiteral("GIS");
        brevant_setting.CURRENT_mode = QString(brevant_mode::SINGLE_SELECT);
        brevant_setting.PRINT_SELECT_CLICK = 0;
        brevant_setting.CURR_PROJECTNAME = QStringLiteral("試験プロジェクト");
        // The viewers hand their events to the print-area handlers as the main
        // window's table and the extra view do (the extra view has no mouse-up).
        hook(gis, true);
        hook(extra, false);
        SetPrintClock([] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); });
    }

    void TearDown() override
    {
        SetPrintClock({});
        SetPrintExtraView({});
        MainWindowServices().getCurrentShape = nullptr;
        SetMainWindowLink(nullptr);
        delete w;
        brevant_setting.CURRENT_mode = QString(brevant_mode::SINGLE_SELECT);
    }

    void hook(TGIS_ViewerWnd& v, bool withUp)
    {
        auto event = [&v](Qt::MouseButton b, int x, int y) {
            ToolEvent ev;
            ev.viewer = &v;
            ev.button = b;
            ev.pixel = QPoint(x, y);
            ev.mapPoint = v.ScreenToMap(ev.pixel);
            return ev;
        };
        QObject::connect(&v, &TGIS_ViewerWnd::MouseDown, &v, [=](Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
            ToolEvent ev = event(b, x, y);
            PrintAreaMouseDown(ev);
        });
        QObject::connect(&v, &TGIS_ViewerWnd::MouseMove, &v, [=](Qt::KeyboardModifiers, int x, int y) {
            ToolEvent ev = event(Qt::NoButton, x, y);
            PrintAreaMouseMove(ev);
        });
        if (withUp)
            QObject::connect(&v, &TGIS_ViewerWnd::MouseUp, &v, [=](Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
                ToolEvent ev = event(b, x, y);
                PrintAreaMouseUp(ev);
            });
    }

    QString boxes() const
    {
        return QStringLiteral("%1 %2 %3 %4")
            .arg(w->editXmin->text(), w->editYmin->text(), w->editXmax->text(), w->editYmax->text());
    }

    QString writeTemplate()
    {
        TGIS_TemplateDocument doc;
        TGIS_TemplateElement map;
        map.Kind = TGIS_TemplateElementKind::Map;
        map.Rect = QRectF(20, 20, 170, 170);
        map.Frame = true;
        doc.Elements.push_back(map);
        for (int i = 1; i <= 3; ++i) {
            TGIS_TemplateElement t;
            t.Kind = TGIS_TemplateElementKind::Text;
            t.Index = i;
            t.Rect = QRectF(20, 200 + 12 * i, 170, 10);
            doc.Elements.push_back(t);
        }
        const QString path = dir.filePath(QStringLiteral("page.tpl"));
        EXPECT_TRUE(GisSaveTemplate(path, doc));
        return path;
    }

    // The PDF button, with the file chooser giving pdf, set here to the file
    // of that name; the PDF is added to pdfs (for one reading of all pages).
    // False when it was not written.
    bool printPdfTo(QString& pdf, const QString& name, QStringList& pdfs)
    {
        pdf = dir.filePath(name);
        messages.clear();
        w->show();
        w->bbtnOutputPDF->click();
        EXPECT_TRUE(QFileInfo::exists(pdf)) << messages.texts().join(u'|').toStdString();
        pdfs << pdf;
        return QFileInfo::exists(pdf);
    }
};

TEST(PrintScale, Texts)
{
    struct Case {
        const char* text;
        double ratio;
    };
    const Case cases[] = {
        {"1/500", 0.002},  {"1:500", 0.002}, {"0.002", 0.002}, {"", 0.001},     {"1:2500", 0.0004},
        {"1/2500", 0.0004}, {"0.0004", 0.0004}, {"1/x", 0.001}, {"1.5/500", 0.001}, {"a:b", 0.001},
        {"abc", 0.001},    {"2/1000", 0.002}, {"1/0", 0.001}, {" 1 / 250 ", 0.004},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ParsePrintScale(QString::fromUtf8(c.text)), c.ratio) << c.text;
}

TEST(PrintMacros, DateTimePatterns)
{
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7, 89));
    struct Case {
        const char* pattern;
        const char* text;
    };
    const Case cases[] = {{"yyyy/mm/dd", "2026/03/04"},  {"yyyy年m月d日", "2026年3月4日"}, {"hh:nn:ss", "05:06:07"},
                          {"hh:mm", "05:06"},            {"yy.mm.dd hh時", "26.03.04 05時"}, {"\"at\" h:n", "at 5:6"},
                          {"", "2026/03/04 05:06:07"}, {"zzz", "089"}};
    for (const Case& c : cases)
        EXPECT_EQ(FormatPrintDateTime(QString::fromUtf8(c.pattern), when), QString::fromUtf8(c.text)) << c.pattern;
}

TEST_F(PrintWindowFixture, MacrosExpandAsTheyArePrinted)
{
    auto* parcels = static_cast<TGIS_LayerVector*>(gis.Get(QStringLiteral("Parcels")));
    TGIS_Shape* shape = parcels->GetShape(parcels->GetLastUid());
    w->cmbScale->setCurrentText(QStringLiteral("1/1000"));
    struct Case {
        const char* text;
        bool withShape;
        const char* result;
        int warnings;
    };
    const Case cases[] = {
        {"作成日 @DATETIME@:yyyy/mm/dd", false, "2026/03/04", 0}, // words before the date are dropped
        {"@datetime@:hh:nn", false, "05", 0},                     // the format is cut at its ":"
        {"地番 @CURRENTSHAPE_FIELD=NAME@ 様", true, "地番 一番地 様", 0},
        {"@CURRENTSHAPE_FIELD=NOFIELD@", true, "", 0},
        {"@CURRENTSHAPE_FIELD=NAME@", false, "", 1},
        {"@PRINTSCALE@", false, "1/1000", 0},
        {"@projectname@", false, "試験プロジェクト", 0},
        {" @PROJECTNAME@", false, " @PROJECTNAME@", 0},
        {"縮尺 @PRINTSCALE@", false, "縮尺 @PRINTSCALE@", 0},
        {"ただの文字", false, "ただの文字", 0},
    };
    for (const Case& c : cases) {
        messages.clear();
        currentShape = c.withShape ? shape : nullptr;
        EXPECT_EQ(w->ExpandPrintMacros(QString::fromUtf8(c.text)), QString::fromUtf8(c.result)) << c.text;
        EXPECT_EQ(messages.messages().size(), c.warnings) << c.text;
    }
    EXPECT_EQ(w->ExpandPrintMacros(QStringLiteral("@VIEWSCALE@")), gis.ScaleAsText());
    EXPECT_EQ(ExpandFieldMacro(QStringLiteral("a@X=NAME@b"), shape), QStringLiteral("a一番地b"));
    EXPECT_EQ(ExpandFieldMacro(QStringLiteral("no macro"), shape), QStringLiteral("no macro"));
}

TEST_F(PrintWindowFixture, ExtentModesAndTheirControls)
{
    w->show();
    struct Case {
        TPrintExtentMode mode;
        bool layerBox, coordinates;
    };
    const Case cases[] = {{TPrintExtentMode::Whole, false, false},
                          {TPrintExtentMode::Layer, true, false},
                          {TPrintExtentMode::Coordinates, false, true},
                          {TPrintExtentMode::Visible, false, true}};
    for (const Case& c : cases) {
        w->radiogrpPrintCentroid->setItemIndex(int(c.mode));
        EXPECT_EQ(w->grpTargetExtentLayer->isVisible(), c.layerBox);
        EXPECT_EQ(w->grpTargetExtent->isVisible(), c.coordinates);
        EXPECT_EQ(w->bbtnSelectByMouseDrag->isVisible(), c.coordinates);
        EXPECT_EQ(w->bbtnSaveToShapePrintArea->isVisible(), c.coordinates);
    }
    // "現在見えてる範囲" shows what it prints in the boxes.
    EXPECT_EQ(boxes(), QStringLiteral("0.000 0.000 400.000 400.000"));
    w->editXmin->setText(QStringLiteral("1.5"));
    w->editYmin->setText(QStringLiteral("2"));
    w->editXmax->setText(QStringLiteral("30"));
    w->editYmax->setText(QStringLiteral("40"));

    TGIS_Extent e;
    ASSERT_TRUE(w->ResolvePrintExtent(gis, TPrintExtentMode::Whole, QStringLiteral("w"), e));
    EXPECT_EQ(e, gis.Extent());
    ASSERT_TRUE(w->ResolvePrintExtent(gis, TPrintExtentMode::Visible, QStringLiteral("w"), e));
    EXPECT_EQ(e, gis.VisibleExtent());
    ASSERT_TRUE(w->ResolvePrintExtent(gis, TPrintExtentMode::Coordinates, QStringLiteral("w"), e));
    EXPECT_EQ(e, TGIS_Extent(1.5, 2, 30, 40));
    w->editYmax->setText(QStringLiteral("forty"));
    ASSERT_TRUE(w->ResolvePrintExtent(gis, TPrintExtentMode::Coordinates, QStringLiteral("w"), e));
    EXPECT_EQ(e, TGIS_Extent(0, 0, 0, 0));

    w->FillPrintLayerCombo();
    EXPECT_EQ(w->cmbPrintCentroidLayer->findText(QStringLiteral("_SelectMulti_Points")), -1);
    w->cmbPrintCentroidLayer->setCurrentText(QStringLiteral("parcels")); // case is ignored
    ASSERT_TRUE(w->ResolvePrintExtent(gis, TPrintExtentMode::Layer, QStringLiteral("w"), e));
    EXPECT_EQ(e, TGIS_Extent(100, 100, 200, 150));
    // The main viewer's layer is not among the extra view's: the warning ends the print.
    messages.clear();
    EXPECT_FALSE(w->ResolvePrintExtent(extra, TPrintExtentMode::Layer, QStringLiteral("指定したレイヤー名が見つかりません"), e));
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_EQ(messages.messages()[0].text, QStringLiteral("指定したレイヤー名が見つかりません"));
}

TEST_F(PrintWindowFixture, AreaDraggedBothWaysOnTheMainViewer)
{
    w->callfrom = QStringLiteral("GIS");
    w->StartPrintAreaMode();
    EXPECT_EQ(brevant_setting.CURRENT_mode, QString(brevant_mode::PRINTAREA_SELECT_RECTANGLE));
    EXPECT_EQ(gis.Mode(), TGIS_ViewerMode::Select);
    EXPECT_EQ(main.status.last(), QStringLiteral("印刷範囲をマウスで指定 > 四隅の１点目をクリックしてください"));

    driveMain.Press({50, 60});
    EXPECT_EQ(brevant_setting.PRINT_SELECT_CLICK, 1);
    EXPECT_EQ(main.status.last(), QStringLiteral("印刷範囲を指定 > 左クリックで２点目を指定後確定します"));
    driveMain.Move({120, 200});
    EXPECT_EQ(boxes(), QStringLiteral("50.000 60.000 120.000 200.000"));
    driveMain.Release({120, 200});
    EXPECT_EQ(brevant_setting.PRINT_SELECT_CLICK, 0);
    EXPECT_EQ(main.status.last(), QStringLiteral("印刷範囲を指定 > 左クリックで１点目を指定してください"));

    // From the lower right to the upper left: minimum values still in the minimum boxes.
    driveMain.Press({300, 50});
    driveMain.Move({210, 330});
    driveMain.Release({210, 330});
    EXPECT_EQ(boxes(), QStringLiteral("210.000 50.000 300.000 330.000"));
    // Moving after the release changes nothing; the mode stays.
    driveMain.Move({10, 10});
    EXPECT_EQ(boxes(), QStringLiteral("210.000 50.000 300.000 330.000"));
    EXPECT_EQ(brevant_setting.CURRENT_mode, QString(brevant_mode::PRINTAREA_SELECT_RECTANGLE));

    // Other buttons and other modes do not start an area.
    driveMain.Press({5, 5}, Qt::RightButton);
    EXPECT_EQ(brevant_setting.PRINT_SELECT_CLICK, 0);
    driveMain.Release({5, 5}, Qt::RightButton);
    gis.SetMode(TGIS_ViewerMode::UserDefined);
    driveMain.Press({5, 5});
    EXPECT_EQ(brevant_setting.PRINT_SELECT_CLICK, 0);
    EXPECT_EQ(main.status.last(), QStringLiteral("メッセージ > モードを指定してください"));
}

TEST_F(PrintWindowFixture, AreaClickMoveClickOnTheExtraView)
{
    w->callfrom = QStringLiteral("GISExtra");
    w->StartPrintAreaMode();
    EXPECT_EQ(extraStatus.last(), QStringLiteral("印刷範囲をマウスで指定 > 四隅の１点目をクリックしてください"));
    EXPECT_TRUE(main.status.isEmpty());
    driveExtra.Click({20, 30});
    EXPECT_EQ(brevant_setting.PRINT_SELECT_CLICK, 1); // no mouse-up: still stretching
    driveExtra.Move({80, 90});
    EXPECT_EQ(boxes(), QStringLiteral("20.000 30.000 80.000 90.000"));

    // The rubber band while stretching: a 1-pixel frame, nothing inside.
    QImage image(400, 400, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        TGIS_Renderer renderer(p, extra.Viewport());
        PrintAreaPaintExtra(renderer, &extra);
    }
    const QPoint a = extra.MapToScreen({20, 30});
    const QPoint b = extra.MapToScreen({80, 90});
    EXPECT_NE(image.pixelColor(a.x(), (a.y() + b.y()) / 2), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor((a.x() + b.x()) / 2, (a.y() + b.y()) / 2), QColor(Qt::white));

    driveExtra.Click({80, 90}); // the next left click fixes it
    EXPECT_EQ(brevant_setting.PRINT_SELECT_CLICK, 0);
    driveExtra.Move({150, 150});
    EXPECT_EQ(boxes(), QStringLiteral("20.000 30.000 80.000 90.000"));
    EXPECT_EQ(extraStatus.last(), QStringLiteral("印刷範囲を指定 > 左クリックで１点目を指定してください"));
}

TEST_F(PrintWindowFixture, AreaOnTheRealExtraViewWindow)
{
    // The extra view window itself, found by the print window without a link.
    SetPrintExtraView({});
    TfrmExtraView& view = CreateExtraViewAtStart(nullptr);
    view.resize(500, 500);
    view.GISExtra->Add(boxLayer(QStringLiteral("Photo"), {0, 0, 400, 400}));
    ViewerTestDriver drive(*view.GISExtra);
    drive.SetOnePixelPerUnit(400);
    EXPECT_EQ(PrintExtraViewer(), view.GISExtra);
    w->callfrom = QStringLiteral("GISExtra");
    EXPECT_EQ(w->PrintViewer(), view.GISExtra);
    w->StartPrintAreaMode();
    EXPECT_EQ(view.StatusPanelText(1), QStringLiteral("印刷範囲をマウスで指定 > 四隅の１点目をクリックしてください"));
    drive.Click({250, 300});
    EXPECT_EQ(view.StatusPanelText(1), QStringLiteral("印刷範囲を指定 > 左クリックで２点目を指定後確定します"));
    drive.Move({50, 100});
    EXPECT_EQ(boxes(), QStringLiteral("50.000 100.000 250.000 300.000"));
    drive.Click({50, 100});
    EXPECT_EQ(brevant_setting.PRINT_SELECT_CLICK, 0);
    drive.Move({10, 10});
    EXPECT_EQ(boxes(), QStringLiteral("50.000 100.000 250.000 300.000"));
    EXPECT_EQ(view.StatusPanelText(1), QStringLiteral("印刷範囲を指定 > 左クリックで１点目を指定してください"));
    delete &view;
}

TEST_F(PrintWindowFixture, TemplateChooserAreaSaveDesignerAndPdfSetUp)
{
    QList<TFileDialogRequest> asked;
    QString answer;
    auto previous = SetFileDialogChooser([&](const TFileDialogRequest& r, QWidget*) {
        asked << r;
        return answer.isEmpty() ? QStringList() : QStringList{answer};
    });
    // "選択" starts in the option's template folder when it exists.
    TfrmSettings settings;
    settings.editPrintTemplateDir->setText(dir.path());
    answer = dir.filePath(QStringLiteral("chosen.tpl"));
    w->bbtnSelectPrintTemplate->click();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].kind, TFileDialogRequest::Kind::Open);
    EXPECT_EQ(asked[0].title, QStringLiteral("印刷テンプレートファイルを指定してください"));
    EXPECT_EQ(asked[0].startFolder, dir.path());
    EXPECT_EQ(asked[0].defaultSuffix, QStringLiteral("tpl"));
    EXPECT_EQ(w->editTemplateFname->text(), answer);

    // "シェープ保存": empty boxes are refused before any dialog.
    w->editXmin->clear();
    w->bbtnSaveToShapePrintArea->click();
    EXPECT_EQ(asked.size(), 1);
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_EQ(messages.messages()[0].text, QStringLiteral("印刷範囲を指定して座標を決定してください"));
    w->editXmin->setText(QStringLiteral("1"));
    w->editYmin->setText(QStringLiteral("2"));
    w->editXmax->setText(QStringLiteral("3"));
    w->editYmax->setText(QStringLiteral("4"));
    answer = dir.filePath(QStringLiteral("area.shp"));
    w->bbtnSaveToShapePrintArea->click();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1].kind, TFileDialogRequest::Kind::Save);
    EXPECT_EQ(asked[1].title, QStringLiteral("保存するシェープファイル名を指定してください"));
    EXPECT_TRUE(QFileInfo::exists(answer));
    EXPECT_EQ(messages.messages().last().text, QStringLiteral("保存完了"));
    SetFileDialogChooser(previous);

    // "デザイナ" opens the designer on the typed name, modal.
    w->editTemplateFname->setText(writeTemplate());
    QString designerTitle;
    QTimer::singleShot(50, [&] {
        if (QWidget* m = QApplication::activeModalWidget()) {
            designerTitle = m->windowTitle();
            m->close();
        }
    });
    w->bbtnPrintTemplateDesigner->click();
    EXPECT_EQ(designerTitle, QStringLiteral("印刷テンプレートデザイナ"));

    // "設定" makes the PDF target the current printer (its set-up shows nothing here).
    GisPrinters().SetPrinterIndex(0);
    w->bbtnSetupPDFPrinter->click();
    EXPECT_TRUE(GisPrinters().IsPdf());
}

TEST_F(PrintWindowFixture, AreaShapefileReadByOgr)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ogrinfo")).isEmpty())
        GTEST_SKIP() << "ogrinfo missing";
    w->editXmin->setText(QStringLiteral("10.5"));
    w->editYmin->setText(QStringLiteral("20"));
    w->editXmax->setText(QStringLiteral("30"));
    w->editYmax->setText(QStringLiteral("40.25"));
    // The main viewer is in plane rectangular zone IX: the file carries it.
    gis.SetCS(TGIS_CSFactory::ByEPSG(6677));
    const QString path = dir.filePath(QStringLiteral("area.shp"));
    QString error;
    ASSERT_TRUE(w->SavePrintAreaShape(path, &error)) << error.toStdString();
    EXPECT_EQ(ringOf(path), ring({{10.5, 20}, {10.5, 40.25}, {30, 40.25}, {30, 20}, {10.5, 20}}));
    const QString summary = run(QStringLiteral("ogrinfo"), {QStringLiteral("-so"), QStringLiteral("-al"), path});
    EXPECT_TRUE(summary.contains(QStringLiteral("Feature Count: 1"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("3D Polygon"))) << summary.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("area.prj"))));
    EXPECT_TRUE(summary.contains(QStringLiteral("JGD2011"))) << summary.toStdString();

    // A corner whose two boxes do not both read is (0, 0).
    w->editYmax->setText(QStringLiteral("top"));
    const QString path2 = dir.filePath(QStringLiteral("area2.shp"));
    ASSERT_TRUE(w->SavePrintAreaShape(path2, &error));
    EXPECT_EQ(ringOf(path2), ring({{10.5, 20}, {0, 0}, {0, 0}, {30, 20}, {10.5, 20}}));
}

TEST_F(PrintWindowFixture, BothSettingsSectionsAndThePrinterIndex)
{
    const QString ini = GetIniFileName();
    {
        IniFile f(ini);
        f.WriteString(QStringLiteral("印刷設定"), QStringLiteral("テンプレートファイル名"), QStringLiteral("main.tpl"));
        f.WriteString(QStringLiteral("印刷設定"), QStringLiteral("縮尺"), QStringLiteral("1/2500"));
        f.WriteString(QStringLiteral("印刷設定"), QStringLiteral("テキスト３"), QStringLiteral("主"));
        f.WriteString(QStringLiteral("印刷設定"), QStringLiteral("ハイライト図形はハイライトをOFFにして実行する"), QStringLiteral("0"));
        f.WriteInteger(QStringLiteral("印刷設定"), QStringLiteral("印刷の中心基準"), 2);
        f.WriteInteger(QStringLiteral("印刷設定"), QStringLiteral("プリンタインデックス"), 99);
        f.WriteInteger(QStringLiteral("印刷設定"), QStringLiteral("紙サイズフラグ"), 8);
        f.WriteInteger(QStringLiteral("印刷設定"), QStringLiteral("紙の向き"), 2);
        f.WriteString(QStringLiteral("印刷設定GISExtra"), QStringLiteral("テンプレートファイル名"), QStringLiteral("extra.tpl"));
        f.WriteString(QStringLiteral("印刷設定GISExtra"), QStringLiteral("縮尺"), QStringLiteral("1/500"));
        f.WriteInteger(QStringLiteral("印刷設定GISExtra"), QStringLiteral("印刷の中心基準"), 3);
        ASSERT_TRUE(f.save());
    }
    w->OpenFrom(QStringLiteral("GIS"));
    EXPECT_EQ(w->editTemplateFname->text(), QStringLiteral("main.tpl"));
    EXPECT_EQ(w->cmbScale->currentText(), QStringLiteral("1/2500"));
    EXPECT_EQ(w->editText[3]->text(), QStringLiteral("主"));
    EXPECT_EQ(w->radiogrpPrintCentroid->itemIndex(), 2);
    EXPECT_TRUE(w->grpTargetExtent->isVisible());
    EXPECT_FALSE(w->ckOffHighLightElement->isChecked());
    EXPECT_EQ(GisPrinters().PrinterIndex(), 0); // 99 is out of range: the first printer
    EXPECT_EQ(GisPrinters().PageLayout().pageSize().id(), QPageSize::A3);
    EXPECT_EQ(w->editXmax->text(), QStringLiteral("100")); // defaults of missing keys

    w->OpenFrom(QStringLiteral("GISExtra"));
    EXPECT_EQ(w->editTemplateFname->text(), QStringLiteral("extra.tpl"));
    EXPECT_EQ(w->radiogrpPrintCentroid->itemIndex(), 3);
    EXPECT_FALSE(w->ckOffHighLightElement->isChecked()); // shared by both sections

    // Closing saves into the section of the viewer it serves.
    w->editText[1]->setText(QStringLiteral("エクストラ"));
    w->ckOffHighLightElement->setChecked(true);
    w->close();
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(frmPrint.isNull());
    IniFile back(ini);
    EXPECT_EQ(back.ReadString(QStringLiteral("印刷設定GISExtra"), QStringLiteral("テキスト１"), {}), QStringLiteral("エクストラ"));
    EXPECT_EQ(back.ReadString(QStringLiteral("印刷設定"), QStringLiteral("テキスト１"), QStringLiteral("none")), QStringLiteral("none"));
    EXPECT_EQ(back.ReadString(QStringLiteral("印刷設定"), QStringLiteral("ハイライト図形はハイライトをOFFにして実行する"), {}),
              QStringLiteral("1"));
    EXPECT_EQ(back.ReadInteger(QStringLiteral("印刷設定GISExtra"), QStringLiteral("プリンタインデックス"), -5), 0);
    EXPECT_EQ(back.ReadInteger(QStringLiteral("印刷設定GISExtra"), QStringLiteral("紙サイズフラグ"), -5), 9); // A4 default
    EXPECT_EQ(back.ReadString(QStringLiteral("印刷設定GISExtra"), QStringLiteral("紙の種類"), {}), QStringLiteral("A4"));
}

TEST_F(PrintWindowFixture, PdfFromTheWindowPrintsTheExpandedTexts)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "poppler-utils missing";
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    auto previous = GisPrinters().SetPdfFileChooser([&](QWidget*) { return pdf; });
    // A relative template name is found beside the program, as the preview finds it.
    writeTemplate();
    w->editTemplateFname->setText(QStringLiteral("page.tpl"));
    w->editText[1]->setText(QStringLiteral("@PROJECTNAME@"));
    w->editText[2]->setText(QStringLiteral("@DATETIME@:yyyy年mm月dd日"));
    w->editText[3]->setText(QStringLiteral("縮尺 @PRINTSCALE@"));
    w->radiogrpPrintCentroid->setItemIndex(0);
    w->show();
    w->bbtnOutputPDF->click();
    GisPrinters().SetPdfFileChooser(previous);
    ASSERT_TRUE(QFileInfo::exists(pdf));
    // Some CJK glyphs come back as their Kangxi radicals ("⽉" for "月"): compare compatibility forms.
    const QString words =
        run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).normalized(QString::NormalizationForm_KC);
    EXPECT_TRUE(words.contains(QStringLiteral("試験プロジェクト"))) << words.toStdString();
    EXPECT_TRUE(words.contains(QStringLiteral("2026年03月04日"))) << words.toStdString();
    EXPECT_TRUE(words.contains(QStringLiteral("縮尺 @PRINTSCALE@")));
    EXPECT_FALSE(w->isVisible()); // a finished print closes the window
    ASSERT_FALSE(messages.messages().isEmpty());
    EXPECT_EQ(messages.messages().last().text, QStringLiteral("処理完了."));
}

// What a PDF of the window shows, read back at a resolution: where the sheet (a
// blue 800 x 600 m area) and the block (green) landed on the page, the scale
// bar's length and whether any highlight red is on the page.
struct PrintedPage {
    QImage image;
    double dpi = 100.0;
    QString text; // what pdftotext reads off the page (ReadAll)
    double mm(int px) const { return px * 25.4 / dpi; }
    int px(double mm) const { return int(std::lround(mm * dpi / 25.4)); }

    // The one-page PDFs, in order, read with one run of each poppler program
    // (a busy machine is slow to start every one of them): joined into
    // base.pdf, each page drawn at dpi and its text.
    static std::vector<PrintedPage> ReadAll(const QStringList& pdfs, const QString& base, double dpi)
    {
        const QString joined = base + QStringLiteral(".pdf");
        QProcess::execute(QStringLiteral("pdfunite"), QStringList(pdfs) << joined);
        QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                                                       joined, base});
        const QStringList texts = run(QStringLiteral("pdftotext"), {joined, QStringLiteral("-")}).split(QLatin1Char('\f'));
        // pdftoppm gives every page number the digits of the last one.
        const int digits = int(QString::number(pdfs.size()).size());
        std::vector<PrintedPage> pages;
        for (int i = 0; i < pdfs.size(); ++i)
            pages.push_back({QImage(QStringLiteral("%1-%2.png").arg(base).arg(i + 1, digits, 10, QLatin1Char('0'))), dpi,
                             texts.value(i)});
        return pages;
    }

    // The box of the pixels of a colour, in page mm (within a part of the page,
    // in mm, when given); empty when none.
    QRectF boxOf(const std::function<bool(const QColor&)>& is, const QRectF& within = QRectF()) const
    {
        const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
        int x0 = image.width(), y0 = image.height(), x1 = -1, y1 = -1;
        const QRect part = within.isEmpty() ? rgb.rect()
                                            : QRect(QPoint(px(within.left()), px(within.top())),
                                                    QPoint(px(within.right()) - 1, px(within.bottom()) - 1)) & rgb.rect();
        for (int y = part.top(); y <= part.bottom(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            for (int x = part.left(); x <= part.right(); ++x)
                if (is(QColor(line[x]))) {
                    x0 = std::min(x0, x);
                    y0 = std::min(y0, y);
                    x1 = std::max(x1, x);
                    y1 = std::max(y1, y);
                }
        }
        if (x1 < 0)
            return {};
        return QRectF(QPointF(mm(x0), mm(y0)), QPointF(mm(x1 + 1), mm(y1 + 1)));
    }
    static bool blue(const QColor& c) { return c.blue() > 180 && c.red() < 90 && c.green() < 90; }
    static bool green(const QColor& c) { return c.green() > 150 && c.red() < 90 && c.blue() < 90; }
    static bool red(const QColor& c) { return c.red() > 150 && c.green() < 120 && c.blue() < 120; }
    static bool dark(const QColor& c) { return c.red() < 90 && c.green() < 90 && c.blue() < 90; }
    // The contour's own colour (its highlight would turn it red).
    static bool orange(const QColor& c) { return c.red() > 200 && c.green() > 150 && c.green() < 230 && c.blue() < 90; }

    // The length of the bar of a scale bar element at band (page mm): the dark
    // run along the middle of the bar, measured clear of the "0" label above its
    // left end (the bar starts 2 mm inside the element, its first segment is black).
    double barMm(const QRectF& band) const
    {
        const int x = px(band.left() + 7.0);
        int top = -1, bottom = -1;
        for (int y = px(band.top()); y < px(band.bottom()); ++y)
            if (dark(image.pixelColor(x, y))) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        if (top < 0)
            return 0.0;
        const int y = (top + bottom) / 2;
        // Black and white segments: from the first dark pixel to the last (the
        // labels stand above the bar, off this row).
        int first = -1, last = -1;
        for (int xx = px(band.left()); xx < px(band.right()); ++xx)
            if (dark(image.pixelColor(xx, y))) {
                if (first < 0)
                    first = xx;
                last = xx;
            }
        return mm(last - first + 1);
    }
};

TEST_F(PrintWindowFixture, EveryExtentModePrintsAroundItsCentreAtTheChosenScale)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        GTEST_SKIP() << "poppler-utils missing";
    gis.Close();
    auto sheet = boxLayer(QStringLiteral("Sheet"), {0, 0, 800, 600});
    sheet->ParamsList().Current().Area.Color = GisColorFromRGB(0, 0, 255);
    gis.Add(std::move(sheet));
    auto block = boxLayer(QStringLiteral("Block"), {100, 100, 300, 250});
    block->ParamsList().Current().Area.Color = GisColorFromRGB(0, 200, 0);
    gis.Add(std::move(block));
    // A contour across the sheet (orange): the current shape, selected (its
    // highlight turns it red).
    auto contours = std::make_unique<TGIS_LayerVector>();
    contours->SetName(QStringLiteral("Contour"));
    contours->ParamsList().Current().Line.Color = GisColorFromRGB(255, 190, 0);
    contours->ParamsList().Current().Line.Width = TGIS_ParamSize::FromInt(-3);
    TGIS_Shape* contour = contours->CreateShape(TGIS_ShapeType::Arc);
    contour->AddPart();
    contour->AddPoint(TGIS_Point(20, 200));
    contour->AddPoint(TGIS_Point(780, 400));
    gis.Add(std::move(contours));
    contour->SetSelected(true);
    currentShape = contour;
    driveMain.SetOnePixelPerUnit(400); // visible: 0..400 x 0..400

    // Without a stored scale the box keeps the window's first scale.
    const QString ini = dir.filePath(QStringLiteral("print.ini"));
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    w->cmbScale->setCurrentText(QString());
    w->LoadPrintSettings(ini, QString());
    EXPECT_EQ(w->cmbScale->currentText(), QStringLiteral("1/500"));
    EXPECT_TRUE(w->ckOffHighLightElement->isChecked());

    struct Case {
        const char* name;
        const char* paper;
        double frame; // the map frame's side at (20, 20) mm
        TPrintExtentMode mode;
        const char* scale;
        QRectF sheet;  // mm on the page (clipped by the frame)
        QRectF block;  // empty: not looked at
        double bar;    // mm
        const char* label;
    };
    // The page holds the scale chosen: the extent's centre is the frame's
    // centre and what does not fit is cut by the frame.
    const Case cases[] = {
        // 85 m of the sheet around its centre (400, 300): the frame is all sheet.
        {"whole sheet on A4 at 1/500", "A4", 170, TPrintExtentMode::Whole, "1/500", {20, 20, 170, 170}, {}, 100.0,
         "50 m"},
        // At 1/10000 the sheet fits the A3 frame: 80 x 60 mm around its centre (145, 145).
        {"whole sheet on A3 at 1/10000", "A3", 250, TPrintExtentMode::Whole, "1/10000", {105, 115, 80, 60}, {}, 100.0,
         "1 km"},
        // The block (200 x 150 m) fits at 1/2500: 80 x 60 mm around the frame's centre.
        {"layer at 1/2500", "A4", 170, TPrintExtentMode::Layer, "1/2500", {25, 20, 165, 155}, {65, 75, 80, 60}, 80.0,
         "200 m"},
        // 1600 x 1200 m typed around (400, 300): 85 m of it at 1/500.
        {"typed area at 1/500", "A4", 170, TPrintExtentMode::Coordinates, "1/500", {20, 20, 170, 170}, {}, 100.0,
         "50 m"},
        // The visible 400 x 400 m around (200, 200): 170 m of it at 1/1000, the
        // block's top (y 250) 35 mm below the frame's, the block over the rest.
        {"visible area at 1/1000", "A4", 170, TPrintExtentMode::Visible, "1/1000", {20, 20, 170, 35},
         {20, 55, 170, 135}, 100.0, "100 m"},
    };
    QString pdf;
    auto previous = GisPrinters().SetPdfFileChooser([&](QWidget*) { return pdf; });
    const auto restoreChooser = qScopeGuard([&] { GisPrinters().SetPdfFileChooser(previous); });
    // Every case is printed first, then all the pages are read at once.
    QStringList pdfs;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGIS_TemplateDocument doc;
        doc.Page.SizeName = QLatin1String(c.paper);
        doc.Page.Size = GisTemplatePaperSize(doc.Page.SizeName);
        TGIS_TemplateElement map;
        map.Kind = TGIS_TemplateElementKind::Map;
        map.Rect = QRectF(20, 20, c.frame, c.frame);
        TGIS_TemplateElement bar;
        bar.Kind = TGIS_TemplateElementKind::ScaleBar;
        bar.Rect = QRectF(20, 30 + c.frame, 120, 15);
        doc.Elements = {map, bar};
        const QString tpl = dir.filePath(QStringLiteral("sheet%1.tpl").arg(++n));
        ASSERT_TRUE(GisSaveTemplate(tpl, doc));
        w->editTemplateFname->setText(tpl);
        w->cmbScale->setCurrentText(QLatin1String(c.scale));
        w->radiogrpPrintCentroid->setItemIndex(int(c.mode));
        w->cmbPrintCentroidLayer->setCurrentText(QStringLiteral("Block"));
        w->editXmin->setText(QStringLiteral("-400"));
        w->editYmin->setText(QStringLiteral("-300"));
        w->editXmax->setText(QStringLiteral("1200"));
        w->editYmax->setText(QStringLiteral("900"));
        ASSERT_TRUE(printPdfTo(pdf, QStringLiteral("sheet%1.pdf").arg(n), pdfs));
        EXPECT_TRUE(contour->IsSelected()); // the highlight comes back after the print
    }

    // Unticked, the paper shows the highlight as the map does.
    w->ckOffHighLightElement->setChecked(false);
    w->radiogrpPrintCentroid->setItemIndex(0);
    ASSERT_TRUE(printPdfTo(pdf, QStringLiteral("highlighted.pdf"), pdfs));

    const std::vector<PrintedPage> pages = PrintedPage::ReadAll(pdfs, dir.filePath(QStringLiteral("page")), 100);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const PrintedPage& page = pages[i];
        ASSERT_FALSE(page.image.isNull());
        const QSizeF paper = GisTemplatePaperSize(QLatin1String(c.paper));
        EXPECT_NEAR(page.mm(page.image.width()), paper.width(), 0.6);
        const QRectF blue = page.boxOf(&PrintedPage::blue);
        EXPECT_NEAR(blue.left(), c.sheet.left(), 0.8);
        EXPECT_NEAR(blue.top(), c.sheet.top(), 0.8);
        EXPECT_NEAR(blue.right(), c.sheet.right(), 0.8);
        EXPECT_NEAR(blue.bottom(), c.sheet.bottom(), 0.8);
        if (!c.block.isEmpty()) {
            const QRectF green = page.boxOf(&PrintedPage::green);
            EXPECT_NEAR(green.left(), c.block.left(), 0.8);
            EXPECT_NEAR(green.top(), c.block.top(), 0.8);
            EXPECT_NEAR(green.right(), c.block.right(), 0.8);
            EXPECT_NEAR(green.bottom(), c.block.bottom(), 0.8);
        }
        EXPECT_NEAR(page.barMm(QRectF(18, 30 + c.frame, 124, 15)), c.bar, 0.6);
        EXPECT_TRUE(page.text.contains(QLatin1String(c.label))) << page.text.toStdString();
        // The contour is printed in its own colour, inside the map frame, and
        // nothing in the highlight's red.
        EXPECT_TRUE(page.boxOf(&PrintedPage::red).isEmpty());
        const QRectF line = page.boxOf(&PrintedPage::orange);
        EXPECT_FALSE(line.isEmpty());
        EXPECT_TRUE(QRectF(19, 19, c.frame + 2, c.frame + 2).contains(line));
    }
    const PrintedPage& page = pages.back();
    ASSERT_FALSE(page.image.isNull());
    const QRectF red = page.boxOf(&PrintedPage::red);
    EXPECT_FALSE(red.isEmpty());
    EXPECT_TRUE(QRectF(19, 19, 172, 172).contains(red));
}

// A surveyor's sheet at 1/1000 with the shipped A4 template, which a first
// start takes (its map frame is 180 x 215 mm at (15, 25), its scale bar 95 mm
// wide at (100, 245)): in every extent mode the page holds 1:1000 to 0.5 %,
// read off a 100 m square and off the scale bar, and the window says when
// the frame cuts the extent, with the scale that would hold all of it.
TEST_F(PrintWindowFixture, OneToThousandHoldsInEveryExtentMode)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        GTEST_SKIP() << "poppler-utils missing";
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("print")));
    ASSERT_TRUE(QFile::copy(testsupport::fixturePath(QStringLiteral("../../resources/print/A4.tpl")),
                            dir.filePath(QStringLiteral("print/A4.tpl"))));
    gis.Close();
    auto sheet = boxLayer(QStringLiteral("Sheet"), {0, 0, 800, 600});
    sheet->ParamsList().Current().Area.Color = GisColorFromRGB(0, 0, 255);
    gis.Add(std::move(sheet));
    auto square = boxLayer(QStringLiteral("Square"), {350, 250, 450, 350});
    square->ParamsList().Current().Area.Color = GisColorFromRGB(0, 200, 0);
    gis.Add(std::move(square));
    driveMain.SetOnePixelPerUnit(400, TGIS_Point(230, 110)); // visible 230..630 x 110..510

    const QString ini = dir.filePath(QStringLiteral("first.ini"));
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    w->editTemplateFname->clear();
    w->LoadPrintSettings(ini, QString());
    ASSERT_FALSE(w->editTemplateFname->text().isEmpty()); // the shipped template, found beside the program

    struct Case {
        const char* name;
        TPrintExtentMode mode;
        TGIS_Point centre; // of the extent: the frame's centre (105, 132.5) mm
        const char* note;  // empty: the extent fits
    };
    const Case cases[] = {
        {"whole", TPrintExtentMode::Whole, {400, 300}, "1/1000 では範囲の一部だけが印刷されます（範囲全体は 1/4445 で入ります）"},
        {"layer", TPrintExtentMode::Layer, {400, 300}, ""},
        {"typed", TPrintExtentMode::Coordinates, {420, 310}, "1/1000 では範囲の一部だけが印刷されます（範囲全体は 1/1667 で入ります）"},
        {"visible", TPrintExtentMode::Visible, {430, 310}, "1/1000 では範囲の一部だけが印刷されます（範囲全体は 1/2223 で入ります）"},
    };
    QString pdf;
    auto previous = GisPrinters().SetPdfFileChooser([&](QWidget*) { return pdf; });
    const auto restoreChooser = qScopeGuard([&] { GisPrinters().SetPdfFileChooser(previous); });
    // Every case is printed first, then all the pages are read at once.
    QStringList pdfs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->cmbScale->setCurrentText(QStringLiteral("1/1000"));
        w->cmbPrintCentroidLayer->setCurrentText(QStringLiteral("Square"));
        w->editXmin->setText(QStringLiteral("270"));
        w->editYmin->setText(QStringLiteral("230"));
        w->editXmax->setText(QStringLiteral("570"));
        w->editYmax->setText(QStringLiteral("390"));
        w->radiogrpPrintCentroid->setItemIndex(int(c.mode));
        if (c.mode == TPrintExtentMode::Visible) // the boxes show what is printed
            EXPECT_EQ(boxes(), QStringLiteral("230.000 110.000 630.000 510.000"));
        EXPECT_EQ(w->lblScaleNote->text(), QString::fromUtf8(c.note));
        ASSERT_TRUE(printPdfTo(pdf, QStringLiteral("survey_%1.pdf").arg(QLatin1String(c.name)), pdfs));
    }

    // A building drawn half transparent with an outline, as the screen shows it:
    // filled on paper too.
    auto buildings = boxLayer(QStringLiteral("Buildings"), {330, 360, 345, 380});
    buildings->ParamsList().Current().Area.Color = GisColorFromRGB(255, 0, 255);
    buildings->ParamsList().Current().Area.OutlineColor = GisColorFromRGB(0, 0, 0);
    buildings->ParamsList().Current().SetAsText(QStringLiteral("Area.OutlineWidth"), QStringLiteral("SIZE:0.43pt"));
    buildings->SetTransparency(50);
    gis.Add(std::move(buildings));
    w->radiogrpPrintCentroid->setItemIndex(int(TPrintExtentMode::Whole));
    ASSERT_TRUE(printPdfTo(pdf, QStringLiteral("survey_buildings.pdf"), pdfs));

    const std::vector<PrintedPage> pages = PrintedPage::ReadAll(pdfs, dir.filePath(QStringLiteral("survey")), 300);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const PrintedPage& page = pages[i];
        ASSERT_FALSE(page.image.isNull());
        // The sheet fills the frame as far as it reaches; nothing of it outside.
        const QRectF frame(15, 25, 180, 215);
        const QRectF blue = page.boxOf(&PrintedPage::blue, QRectF(0, 0, 210, 243));
        EXPECT_TRUE(frame.adjusted(-0.5, -0.5, 0.5, 0.5).contains(blue)) << blue.left() << " " << blue.top();
        // The square: 100 m is 100 mm, at its place around the frame's centre.
        const QRectF green = page.boxOf(&PrintedPage::green, frame);
        EXPECT_NEAR(green.width(), 100.0, 0.5);
        EXPECT_NEAR(green.height(), 100.0, 0.5);
        EXPECT_NEAR(green.left(), 105.0 + (350 - c.centre.X), 0.5);
        EXPECT_NEAR(green.top(), 132.5 - (350 - c.centre.Y), 0.5);
        // The bar: 91 mm of room hold 50 m, 50 mm long (its outline adds 0.2 mm).
        EXPECT_NEAR(page.barMm(QRectF(100, 245, 95, 14)) - 0.2, 50.0, 0.25);
        EXPECT_TRUE(page.text.contains(QStringLiteral("50 m"))) << page.text.toStdString();
    }
    const PrintedPage& page = pages.back();
    ASSERT_FALSE(page.image.isNull());
    // Its middle: (337.5, 370) around (400, 300) is (42.5, 62.5) mm on the page.
    const QColor middle = page.image.pixelColor(page.px(42.5), page.px(62.5));
    EXPECT_GT(middle.red(), 100) << middle.name().toStdString();
}

TEST_F(PrintWindowFixture, FailingPdfSaysSoAndKeepsTheWindow)
{
    QString chosen; // cancelled: nothing printed, nothing said
    auto previous = GisPrinters().SetPdfFileChooser([&](QWidget*) { return chosen; });
    w->editTemplateFname->setText(writeTemplate());
    w->show();
    w->bbtnOutputPDF->click();
    EXPECT_TRUE(messages.messages().isEmpty());
    EXPECT_TRUE(w->isVisible());
    const QString bad = dir.filePath(QStringLiteral("no/such/folder/out.pdf"));
    chosen = bad;
    w->bbtnOutputPDF->click();
    GisPrinters().SetPdfFileChooser(previous);
    ASSERT_FALSE(messages.messages().isEmpty());
    EXPECT_EQ(messages.messages().last().text, QStringLiteral("処理を中断しました."));
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(QFileInfo::exists(bad));
}

TEST_F(PrintWindowFixture, PreviewRunsModalAndPutsTheHighlightBack)
{
    auto* parcels = static_cast<TGIS_LayerVector*>(gis.Get(QStringLiteral("Parcels")));
    currentShape = parcels->GetShape(parcels->GetLastUid());
    currentShape->SetSelected(true);
    w->ckOffHighLightElement->setChecked(true);

    w->editTemplateFname->setText(QStringLiteral("missing.tpl"));
    w->bbtnStart->click();
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_EQ(messages.messages()[0].text, QStringLiteral("テンプレートファイルが指定されていないか、\r存在していないようです"));

    w->editTemplateFname->setText(writeTemplate());
    bool selectedWhileShown = true;
    bool sawPreview = false;
    QTimer::singleShot(50, [&] {
        auto* preview = qobject_cast<TGIS_ControlPrintPreviewSimple*>(QApplication::activeModalWidget());
        sawPreview = preview != nullptr;
        selectedWhileShown = currentShape->IsSelected();
        if (preview)
            preview->CloseButton()->click();
    });
    w->bbtnStart->click(); // returns once the preview is closed
    EXPECT_TRUE(sawPreview);
    EXPECT_FALSE(selectedWhileShown);
    EXPECT_TRUE(currentShape->IsSelected());

    // Without a current shape the preview simply runs.
    currentShape = nullptr;
    QTimer::singleShot(50, [] {
        if (QWidget* m = QApplication::activeModalWidget())
            m->close();
    });
    w->bbtnStart->click();
    EXPECT_EQ(messages.messages().size(), 1);
}

} // namespace

namespace {

// Each mode's groups come and go: the window takes the height its controls need
// for the mode, back again when they go, and never grows past the screen.
TEST_F(PrintWindowFixture, TheWindowsHeightFollowsItsModeAndStaysOnTheScreen)
{
    w->show();
    QCoreApplication::processEvents();
    const QRect area = w->screen()->availableGeometry();
    w->move(area.topLeft());
    QCoreApplication::processEvents();
    std::map<int, int> heights;
    for (int round = 0; round < 2; ++round)
        for (const TPrintExtentMode mode : {TPrintExtentMode::Whole, TPrintExtentMode::Visible, TPrintExtentMode::Layer,
                                            TPrintExtentMode::Coordinates, TPrintExtentMode::Whole}) {
            w->radiogrpPrintCentroid->setItemIndex(int(mode));
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            SCOPED_TRACE(int(mode));
            QLayout* l = w->layout();
            EXPECT_EQ(w->height(), l->hasHeightForWidth() ? l->totalHeightForWidth(w->width())
                                                          : std::max(l->minimumSize().height(), l->sizeHint().height()));
            // Whole on the screen where it fits (the test screen is small), else from its top down.
            if (w->frameGeometry().height() <= area.height())
                EXPECT_TRUE(area.contains(w->frameGeometry()));
            else
                EXPECT_EQ(w->frameGeometry().top(), area.top());
            if (round == 0)
                heights[int(mode)] = w->height();
            else
                EXPECT_EQ(w->height(), heights[int(mode)]) << "the same mode, the same height";
        }
    EXPECT_LT(heights[int(TPrintExtentMode::Whole)], heights[int(TPrintExtentMode::Visible)]);
}

} // namespace
