// The macro interpreter: the line parser on its own; every word whose routine is
// in this build run against the main window offscreen (effect and result); the
// words that hand their work to other units checked through a recording host.
#include "app/AppTestSupport.h"
#include "app/MacroCommand.h"

#include "FileFixtures.h"
#include "app/ProjectFile.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisProject.h"

#include "app/MacroHost.h"
#include "app/MacroLine.h"
#include "app/MainFrm.h"
#include "data/users/UserAuth.h"
#include "data/users/UserDbFixture.h"
#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisControlLegend.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/SettingsFrm.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// ---- a recording host --------------------------------------------------------------

struct RecordingHost : IMacroHost {
    // Log of the host calls in order, each written as "Name(arg|arg)". Tests join it with ";" and
    // compare the whole text, so a missing, extra or misplaced call fails the case as surely as a
    // wrong argument.
    QStringList calls;
    // Handed out by GetCurrentShape, which leaves no entry in the log. Null means no shape is
    // current; SET_FIELDVALUE then answers 1.
    TGIS_Shape* currentShape = nullptr;
    // Answer to JumpToShapeByQuery. With -1 SEARCH_MAIN reports that nothing was found; with 7 it
    // stores that uid as the current element and goes on to ShowShapeInfo.
    TGIS_Uid jumpResult = -1;
    // Answer to FindDataFile. Left empty it means the project was not found, and READ_PROJECT ends
    // with 1 before OpenProjectFile is reached.
    QString dataFile;
    int lengthZeroFound = 0;
    // Answer to CheckInputLayerName. With 0 the placing words go on; with -1 they stop with result
    // 1, and neither the layer nor the input is started.
    int inputLayerCheck = 0;
    // One answer shared by the routines that load or write a file: layer, project, world file and
    // layer configuration. Setting it to false makes each of them fail, so a case should need just
    // one of them.
    bool fileResult = true;

    // Without arguments the entry still has its brackets, as in "ClearAllData()". An empty
    // argument stays visible as nothing beside its bar, so "RunCheckTwistToFile(path|)" shows that
    // an empty query was passed. Bars inside an argument are not escaped.
    void rec(const QString& name, const QStringList& args = {})
    {
        calls << name + "(" + args.join('|') + ")";
    }

    bool AddLayerFromFile(const QString& p) override
    {
        rec("AddLayerFromFile", {p});
        return fileResult;
    }
    QString FindDataFile(const QString& n) override
    {
        rec("FindDataFile", {n});
        return dataFile;
    }
    bool OpenProjectFile(const QString& p) override
    {
        rec("OpenProjectFile", {p});
        return fileResult;
    }
    void ClearAllData() override { rec("ClearAllData"); }
    TGIS_Uid JumpToShapeByQuery(const QString& l, const QString& q, const QString& j, int s) override
    {
        // The start value is logged last, which lets the tests tell the callers apart:
        // READ_PROJECT passes -1 and SEARCH_MAIN passes 0.
        rec("JumpToShapeByQuery", {l, q, j, QString::number(s)});
        return jumpResult;
    }
    // Not recorded, unlike its neighbours. A word that looks at the current shape therefore still
    // counts as having called nothing, which the expected logs for SET_FIELDVALUE depend on.
    TGIS_Shape* GetCurrentShape() override { return currentShape; }
    void ShowShapeInfo() override { rec("ShowShapeInfo"); }
    void RemoveLastTraceVertex() override { rec("RemoveLastTraceVertex"); }
    void ShowSelectWindowForCurrentGroup() override { rec("ShowSelectWindowForCurrentGroup"); }
    void StartSelectMode() override { rec("StartSelectMode"); }
    void ImportGridList(const QString& p) override { rec("ImportGridList", {p}); }
    void OpenSearchForm() override { rec("OpenSearchForm"); }
    int RunCheckTwistToFile(const QString& f, const QString& q) override
    {
        rec("RunCheckTwistToFile", {f, q});
        return 0;
    }
    void DeleteSelectedElement() override { rec("DeleteSelectedElement"); }
    void DeleteResultListElements() override { rec("DeleteResultListElements"); }
    void ShowToolForm(TMacroToolForm form, int flag) override
    {
        // The form is logged as its enum number, so the expected texts depend on the order of
        // TMacroToolForm. "ShowToolForm(4|1)" is what DIALOG_OPEN_CHECKTWIST must give and
        // "ShowToolForm(4|0)" what DIALOG_CLOSE_CHECKTWIST must give; reordering the enum breaks
        // these rows.
        rec("ShowToolForm", {QString::number(int(form)), QString::number(flag)});
    }
    int SearchLengthZeroElements(const QString& l, const QString& q) override
    {
        rec("SearchLengthZeroElements", {l, q});
        return lengthZeroFound;
    }
    void SetOverlapValue(TMacroOverlapField f, const QString& t) override
    {
        // Logged by enum number too: 0 and 1 are the input layer and its query, 2 and 3 the
        // overlay layer and its query, 4 the output layer.
        rec("SetOverlapValue", {QString::number(int(f)), t});
    }
    void RunOverlap() override { rec("RunOverlap"); }
    // The bool is promoted to int, so the log holds 1 or 0 and not "true" or "false".
    void StartRotateSymbol(bool s) override { rec("StartRotateSymbol", {QString::number(s)}); }
    void StartRotateLineWith2Points() override { rec("StartRotateLineWith2Points"); }
    void ReverseElementCourse() override { rec("ReverseElementCourse"); }
    int CheckInputLayerName(const QString& t, const QString& l) override
    {
        rec("CheckInputLayerName", {t, l});
        return inputLayerCheck;
    }
    void OpenOrCreateInputLayer(const QString& l) override { rec("OpenOrCreateInputLayer", {l}); }
    void StartElementInput(const QString& l, const QString& t) override { rec("StartElementInput", {l, t}); }
    void ShowNewElementWindow() override { rec("ShowNewElementWindow"); }
    void CreateSymbolPictureLayer(const TMacroSymbolPicture& r) override
    {
        // The record is flattened in a fixed order with the mode last. The mode is what separates
        // the two words: CREATE_SYMBOLPICTURE gives 1, CREATE_SYMBOLPICTURE_USERFILESTORE gives 2
        // and also fills the database slot before it.
        rec("CreateSymbolPictureLayer", {r.layer, r.symbolSize, r.caption, r.minScale, r.maxScale, r.prefix, r.field,
                                         r.suffix, r.database, QString::number(r.mode)});
    }
    void AddMarkingShapes(double x, double y) override
    {
        // QString::number keeps six significant digits for a double. 100.5 and 200.25 come through
        // whole, but 1234567 would be logged as 1.23457e+06, so coordinates in the test lines have
        // to stay short.
        rec("AddMarkingShapes", {QString::number(x), QString::number(y)});
    }
    void ShowMarkingWindow() override { rec("ShowMarkingWindow"); }
    void CreateAutoTerminateFile() override { rec("CreateAutoTerminateFile"); }
    void DeleteAutoTerminateFile() override { rec("DeleteAutoTerminateFile"); }
    bool WriteWorldFileAs(const QString& folder, const QString& image, const QList<TGIS_Point>& ring) override
    {
        // Only the number of ring points is logged; their coordinates are not checked through this
        // host.
        rec("WriteWorldFileAs", {folder, image, QString::number(ring.size())});
        return fileResult;
    }
    bool LoadLayerConfig(TGIS_Layer& layer, const QString& p) override
    {
        rec("LoadLayerConfig", {layer.Name(), p});
        // Flips the active state on purpose, as loading a configuration may do. READ_CONFIGXML has
        // to put the old state back, and a caller that forgot to would leave Roads inactive where
        // the test expects it active.
        layer.SetActive(!layer.Active());
        return fileResult;
    }
    bool SaveLayerConfig(const QString& p, const QString& l) override
    {
        rec("SaveLayerConfig", {p, l});
        return fileResult;
    }
    void ReadEnvCore(const QString& p) override { rec("ReadEnvCore", {p}); }
    void SaveEnvCore(const QString& p) override { rec("SaveEnvCore", {p}); }
};

// Gives each test a main window with one layer, faked message boxes and a recording host. SetUp
// and TearDown are also called by hand between table rows, so both must leave nothing behind that
// a second round would trip over.
struct MacroFixture : ::testing::Test {
    // Belongs to the fixture object and is not remade by SetUp. Files that a test writes here
    // survive the hand-made TearDown and SetUp between rows, and the paths built from it stay
    // valid.
    QTemporaryDir dir;
    // Optional so that the fake can be removed and installed again within one test; a fresh one
    // starts with no recorded messages.
    std::optional<platform::ScopedMessageFake> fake;
    std::unique_ptr<TfrmMain> main;
    // The interpreter is given the address of this member, so assigning a new RecordingHost to it
    // resets the log and the answers without registering it again.
    RecordingHost host;
    // Owned by the viewer in the main window, not by the fixture. It dangles once the window is
    // reset or the layer is deleted, and SetUp points it at the new layer.
    TGIS_LayerVector* roads = nullptr;

    void SetUp() override
    {
        // Folder, login session and settings are reset before the window is built, because they
        // are shared by the whole process and an earlier test or row could otherwise show through
        // in the new window.
        UseTestProgramFolder(dir.path());
        ResetLoginSession();
        brevant_setting = Tbrevant_setting{};
        fake.emplace();
        // Clears the calls and also the canned answers, so a row that set fileResult to false or
        // dataFile to a path does not affect the next one. A row's "before" must run after this
        // point.
        host = RecordingHost{};
        main = std::make_unique<TfrmMain>();
        // A fixed size makes zoom and extent results independent of the layout that the window
        // would choose.
        main->GIS->resize(400, 300);
        // Two points make exactly one shape, a line from (0, 0) to (100, 100).
        roads = addLayer("Roads", {{0, 0}, {100, 100}});
        SetMacroHost(&host);
    }
    void TearDown() override
    {
        // The global pointers go first, so that nothing can reach the host or the test clock while
        // the window is being destroyed.
        SetMacroHost(nullptr);
        SetMacroClock(nullptr);
        // The window is destroyed while the message fake is still installed; a message raised on
        // the way down would otherwise open a real box and hold up the run.
        main.reset();
        fake.reset();
        brevant_setting = Tbrevant_setting{};
        ResetLoginSession();
        SetEnvLocationOverride(std::nullopt);
    }

    // A line layer with a text field NAME and a date field STAMP, one shape per pair of points.
    TGIS_LayerVector* addLayer(const QString& name, const QList<TGIS_Point>& points)
    {
        auto layer = std::make_unique<TGIS_LayerVector>();
        layer->SetName(name);
        layer->AddField("NAME", TGIS_FieldType::String, 20);
        // Stored as text, 20 characters wide. The longest value written by the tests, "2026/03/04
        // 05:06:07", takes 19.
        layer->AddField("STAMP", TGIS_FieldType::String, 20);
        // Points are consumed two at a time: four give two shapes, and an odd last point is
        // ignored. An empty list gives a layer without shapes.
        for (int i = 0; i + 1 < points.size(); i += 2) {
            TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Arc);
            s->AddPart();
            s->AddPoint(points[i]);
            s->AddPoint(points[i + 1]);
            // A known starting value: the attribute export looks for "old" in the file it wrote.
            s->SetField("NAME", "old");
        }
        // Ownership passes to the viewer. The cast relies on Add returning the same layer that was
        // made here as a TGIS_LayerVector.
        return static_cast<TGIS_LayerVector*>(main->GIS->Add(std::move(layer)));
    }
    void selectRoads()
    {
        // The legend is brought up to date with the viewer before a layer is chosen in it. The
        // words that act on the current layer take it from this legend.
        main->GIS_ControlLegendLayer->Update();
        main->GIS_ControlLegendLayer->SetGIS_Layer(roads);
    }
    // Fetches by the last uid, which is the first shape only as long as the layer has a single
    // one, as Roads does.
    TGIS_Shape* firstShape(TGIS_LayerVector* layer) { return layer->GetShape(layer->GetLastUid()); }
    // A path in the temporary folder as a command file written for Windows carries it.
    QString upper(const QString& name) const { return (dir.path() + "/" + name).toUpper(); }
    // Texts in the order shown. Callers read value(0), which gives an empty string when there was
    // no message, so a missing message fails the comparison instead of indexing past the end.
    QStringList messageTexts() const
    {
        QStringList out;
        for (const auto& m : fake->messages())
            out << m.text;
        return out;
    }
};

// ---- the words whose routines are in this build, on the real main window ----------

TEST_F(MacroFixture, WordsActOnTheMainWindow)
{
    // The window is made anew for every case.
    auto G = [this]() -> TGIS_ViewerWnd& { return *main->GIS; };
    // One command line with its expected result. "before" prepares the fresh window and "check"
    // looks at the effect; either may be left empty.
    struct Case {
        const char* line;
        int result;
        std::function<void()> before;
        std::function<void()> check;
    };
    // The lambdas reach roads and the window through the fixture when they run, not when the table
    // is built. That is why they still work after the loop has replaced both.
    const Case cases[] = {
        {"ZOOM_MAIN@10,20,30,40", 0, {},
         [&] {
             // The four numbers are read as xmin, ymin, xmax, ymax, so the centre is ((10+30)/2,
             // (20+40)/2) = (20, 30). The edges are not compared, because a 20 by 20 extent does
             // not have the proportions of a 400 by 300 view.
             const TGIS_Extent e = G().VisibleExtent();
             EXPECT_NEAR((e.XMin + e.XMax) / 2, 20, 1e-6);
             EXPECT_NEAR((e.YMin + e.YMax) / 2, 30, 1e-6);
         }},
        {"zoom_main_in", 0, [&] { G().SetZoom(1.0); }, [&] { EXPECT_DOUBLE_EQ(G().Zoom(), 2.0); }},
        {"ZOOM_MAIN_OUT", 0, [&] { G().SetZoom(1.0); }, [&] { EXPECT_DOUBLE_EQ(G().Zoom(), 0.5); }},
        {"ZOOM_MAIN_IN@2", 1, [&] { G().SetZoom(1.0); }, [&] { EXPECT_DOUBLE_EQ(G().Zoom(), 1.0); }},
        {"ZOOM_MAIN_FULL", 0, [&] { G().SetZoom(50); }, [&] { EXPECT_LT(G().Zoom(), 50); }},
        {"ZOOM_MAIN_XY@50,60@500", 0, {},
         [&] {
             EXPECT_NEAR(G().Center().X, 50, 1e-6);
             EXPECT_NEAR(G().Center().Y, 60, 1e-6);
             // The third field is the bare denominator here: 500 gives 1:500. CHANGE_MAINSCALE
             // differs, taking "1:750" and refusing "2500".
             EXPECT_EQ(G().ScaleAsText(), "1:500");
         }},
        {"ZOOM_MAIN_XY@50", 1, {}, {}},
        {"LAYER_DISPLAY_MAIN@roads@OFF@REFRESH", 0, {}, [&] { EXPECT_FALSE(roads->Active()); }},
        {"LAYER_DISPLAY_MAIN@ROADS@ON", 0, [&] { roads->SetActive(false); }, [&] { EXPECT_TRUE(roads->Active()); }},
        {"LAYER_DISPLAY_MAIN@NONE@ON", 0, {},
         [&] { EXPECT_TRUE(messageTexts().contains("正しいレイヤー名を指定してください")); }},
        {"CURRENTLAYER_DISPLAY@OFF", 0, [&] { selectRoads(); },
         [&] { EXPECT_FALSE(roads->Active()); }},
        {"CURRENTLAYER_DISPLAY@OFF", 0, [&] { main->GIS_ControlLegendLayer->SetGIS_Layer(nullptr); },
         [&] {
             // With no layer chosen the word still answers 0. The user gets a message and Roads
             // stays as it was.
             EXPECT_TRUE(roads->Active());
             EXPECT_TRUE(messageTexts().contains("正しいレイヤー名を選択してください"));
         }},
        {"REFRESH_MAIN", 0, {}, {}},
        {"REFRESH_MAIN@FOO", 0, {}, {}},
        {"CHANGE_FORMSIZE@800@600", 0, {},
         [&] {
             EXPECT_EQ(main->width(), 800);
             EXPECT_EQ(main->height(), 600);
         }},
        {"CHANGE_FORMSIZE@700@X", 0, {},
         [&] {
             // The width is applied although the height cannot be read: 700 takes effect, the
             // message follows, and the result is still 0.
             EXPECT_EQ(main->width(), 700);
             EXPECT_TRUE(messageTexts().contains("正しいフォームサイズを指定してください"));
         }},
        {"MOVE_FORM@12@34", 0, {}, [&] { EXPECT_EQ(main->pos(), QPoint(12, 34)); }},
        {"CREATE_GROUP@Road Group", 0, {}, [&] { EXPECT_NE(G().Hierarchy().FindGroup("ROAD GROUP"), nullptr); }},
        {"MOVE_ELEMENT", 0, {},
         [&] {
             // The word changes two things that belong together: the program's own mode and the
             // viewer's mode, which must be Select for an element to be picked.
             EXPECT_EQ(brevant_setting.CURRENT_mode, brevant_mode::MOVE_ELEMENT);
             EXPECT_EQ(G().Mode(), TGIS_ViewerMode::Select);
         }},
        {"CHANGE_LEFTSIDEMENU@OFF", 0, {}, [&] { EXPECT_TRUE(main->PanelLeftSideMenu->isHidden()); }},
        {"XYCLEAR", 0,
         [&] {
             // Creates the buffer layer first. Without it XYCLEAR would have nothing to remove and
             // the check would pass even if the word did nothing.
             TGIS_LayerVector* l = nullptr;
             ASSERT_TRUE(EnsureSystemLayer(l, G(), brevant_setting.SYSTEM_GENERAL_BUFFERS));
         },
         [&] { EXPECT_EQ(G().Get(brevant_setting.SYSTEM_GENERAL_BUFFERS), nullptr); }},
        {"DIALOGMSG@hello", 0, {}, [&] { EXPECT_EQ(messageTexts().value(0), "hello"); }},
        {"RESULTGRID_COMMANDTEST", 0, {}, [&] { EXPECT_EQ(messageTexts().value(0), "RESULTGRID_COMMANDTEST"); }},
        // The line is the command word alone, and the word is upper-cased.
        {"resultgrid_commandtest", 0, {}, [&] { EXPECT_EQ(messageTexts().value(0), "RESULTGRID_COMMANDTEST"); }},
        {"layer_display_main@roads@off@refresh", 0, {}, [&] { EXPECT_FALSE(roads->Active()); }},
        {"SELECT_CURRENTLAYER_BY_NAME@roads", 0, {},
         [&] { EXPECT_EQ(main->GIS_ControlLegendLayer->GIS_Layer(), roads); }},
        {"SET_LAYER_HIDEFROMLEGEND@roads@true", 0, {}, [&] { EXPECT_TRUE(roads->HideFromLegend()); }},
        {"SELECT_CURRENTLAYER_BY_NAME@ROADS", 0, {},
         [&] { EXPECT_EQ(main->GIS_ControlLegendLayer->GIS_Layer(), roads); }},
        {"SET_CURRENTLAYER_BY_NAME@NOSUCH", 1, {}, {}},
        {"SET_LAYERCOLOR_FROMRGB@ROADS@255:0:0", 0, {},
         [&] { EXPECT_EQ(roads->Params().Line.Color, RGBTextToColor("255:0:0").value()); }},
        {"SET_LAYERCOLOR_FROMRGB@ROADS@255:0", 1, {}, {}},
        {"SET_CURRENTLAYERCOLOR_FROMRGB@0:0:255", 0, [&] { selectRoads(); },
         [&] { EXPECT_EQ(roads->Params().Area.Color, RGBTextToColor("0:0:255").value()); }},
        {"SET_LAYERSECTIONCOLOR_FROMRGB@ROADS@0:255:0@NAME='B'", 0,
         [&] {
             // One section is prepared with the same query as the command and with a colour of its
             // own, 1:1:1, so the check can tell which entry of the list was coloured.
             roads->ParamsList().Add().Query = "NAME='B'";
             roads->ParamsList().Items(0).Line.Color = RGBTextToColor("1:1:1").value();
         },
         [&] {
             // The new colour must land in entry 1, while entry 0 keeps 1:1:1.
             EXPECT_EQ(roads->ParamsList().Items(1).Line.Color, RGBTextToColor("0:255:0").value());
             EXPECT_EQ(roads->ParamsList().Items(0).Line.Color, RGBTextToColor("1:1:1").value());
         }},
        {"SET_LAYER_SCALEFILTER_MAX@ROADS@1:500", 0, {}, [&] { EXPECT_DOUBLE_EQ(roads->Params().MaxScale, 0.002); }},
        {"SET_LAYER_SCALEFILTER_MIN@ROADS@1:10000@REFRESH", 0, {},
         [&] {
             // The scale text becomes a quotient: 1:10000 is 1/10000 = 0.0001, as 1:500 is 0.002
             // and 1:250 is 0.004 in the rows for the maximum.
             EXPECT_DOUBLE_EQ(roads->Params().MinScale, 0.0001);
             // The limit goes into the scale field alone; the zoom limit beside it must stay at 0.
             EXPECT_EQ(roads->Params().MinZoom, 0.0);
         }},
        {"SET_LAYER_SCALEFILTER_MAX@ROADS@500", 1, {}, [&] { EXPECT_EQ(roads->Params().MaxScale, 0.0); }},
        {"SET_CURRENTLAYER_SCALEFILTER_MAX@1:250", 0, [&] { selectRoads(); },
         [&] { EXPECT_DOUBLE_EQ(roads->Params().MaxScale, 0.004); }},
        {"SET_LAYER_HIDEFROMLEGEND@ROADS@TRUE@REFRESH", 0, {}, [&] { EXPECT_TRUE(roads->HideFromLegend()); }},
        {"SET_LAYER_HIDEFROMLEGEND@NOSUCH@TRUE", 1, {}, {}},
        {"SET_CURRENT_LEGENDGROUP_FROM_NAME@G1", 0, [&] { G().Hierarchy().CreateGroup("G1"); },
         [&] { EXPECT_EQ(main->GIS_ControlLegendGroup->GIS_Group(), G().Hierarchy().FindGroup("G1")); }},
        {"SWITCH_ACTIVE_LAYERSTATUS@ROADS", 0, {}, [&] { EXPECT_FALSE(roads->Active()); }},
        {"SWITCH_ACTIVE_LAYERSTATUS@NOSUCH", 1, {}, {}},
        {"SWITCH_ACTIVE_GROUPSTATUS@G2", 0,
         [&] { G().Hierarchy().CreateGroup("G2")->AddLayer("Roads"); },
         [&] {
             // Switching the group reaches the layer inside it as well as the group's own state.
             EXPECT_FALSE(roads->Active());
             EXPECT_FALSE(G().Hierarchy().FindGroup("G2")->Active());
         }},
        {"SWITCH_ACTIVE_GROUPSTATUS@NOSUCH", 1, {}, {}},
        {"CHANGE_MAINSCALE@1:750", 0, {}, [&] { EXPECT_EQ(G().ScaleAsText(), "1:750"); }},
        {"CHANGE_MAINSCALE@SMALL", 1, {}, {}},
        // Why it did not run, for the console to say: the argument it could not read.
        {"CHANGE_MAINSCALE@2500", 1, {}, [&] {
             EXPECT_TRUE(MacroCommandProblem().contains("2500")) << MacroCommandProblem().toStdString();
         }},
        {"NO_SUCH_WORD@1", 1, {}, [&] { EXPECT_TRUE(MacroCommandProblem().contains("NO_SUCH_WORD")); }},
        {"CHANGE_MAINSCALE", 0, {}, {}},
        {"SLEEP@20", 0, {}, {}},
        {"SLEEP@X", 1, {}, {}},
        {"OPEN_EXTERNAL_APP@/no/such/program", 0, {},
         [&] { EXPECT_TRUE(messageTexts().value(0).startsWith("/no/such/program は見つかりませんでした")); }},
        {"READ_ENV_CORE@/no/such.ini", 1, {}, {}},
        {"SAVE_ENV_CORE@/no/such.ini", 1, {}, {}},
        {"SEND_DDECOMMAND@NOSERVICE@DDEBREVANT@ZOOM_MAIN_FULL", 0, {}, {}},
        {"EXPORT_WORLDFILE@ROADS", 1, {}, [&] { EXPECT_EQ(messageTexts().value(0), "ラスターファイルではありません"); }},
        {"DELETE_LAYER@ROADS@REFRESH", 0, {}, [&] { EXPECT_EQ(G().Get("Roads"), nullptr); }},
        {"DELETE_LAYER@NOSUCH", 0, {}, {}},
        {"NO_SUCH_WORD@1", 1, {}, {}},
        {"", 1, {}, {}},
        {"   ", 1, {}, {}},
        {"ZOOM_MAIN_FULL\r\nDIALOGMSG@x", 1, {}, [&] { EXPECT_TRUE(fake->messages().isEmpty()); }},
    };
    for (const Case& c : cases) {
        // Names the command line in a failure, since the rows share the same assertions.
        SCOPED_TRACE(c.line);
        // Each case on a fresh window and layer.
        TearDown();
        // The framework has already run SetUp before the body and runs TearDown after it. Tearing
        // down first and then setting up keeps the two in pairs.
        SetUp();
        // Calling an empty std::function throws, so rows without a preparation are skipped here,
        // and rows without a check further down.
        if (c.before)
            c.before();
        // Read as UTF-8. The row with a line break in it must answer 1 and run neither of its two
        // commands.
        EXPECT_EQ(ExecuteMacroCommand(QString::fromUtf8(c.line)), c.result);
        if (c.check)
            c.check();
        // None of these words may record a call on the host. An entry here means that a word was
        // handed over instead of being carried out by the interpreter itself.
        EXPECT_TRUE(host.calls.isEmpty()) << host.calls.join(';').toStdString();
    }
}

// ---- the words handed to other units, through the recording host -------------------

TEST_F(MacroFixture, DelegatedWordsCallTheirRoutines)
{
    // The folder and file have mixed-case names on disk, so a command in capitals or small letters
    // matches them only if the path is looked up without regard to case.
    QDir(dir.path()).mkpath("Data");
    QFile f(dir.path() + "/Data/Sheet.shp");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // An empty file is enough: the host only logs the path and does not read it.
    f.close();
    const QString sheet = dir.path() + "/Data/Sheet.shp";
    const QString env = dir.path() + "/Data/Sheet.shp"; // any existing file stands for a settings file

    struct Case {
        // A QString here, because many lines contain the temporary folder and are put together at
        // run time.
        QString line;
        int result;
        // The complete expected log. An empty text means that the word must end without recording
        // a call, whether it answers 0 or 1.
        QString calls;
        std::function<void()> before = {};
    };
    // Paths are resolved part by part: what exists takes its spelling from disk and the rest stays
    // as typed. So NEW/X.SHP keeps its capitals after the real folder name, while DATA/ERR.TXT
    // becomes Data/ERR.TXT.
    const Case cases[] = {
        {"read_layer@" + dir.path() + "/data/sheet.shp@ignored", 0, "AddLayerFromFile(" + sheet + ")"},
        {"READ_LAYER@" + upper("new/x.shp"), 0, "AddLayerFromFile(" + dir.path() + "/NEW/X.SHP)"},
        {"DELETE_ELEMENT", 0, "DeleteSelectedElement()"},
        {"DELETE_ELEMENTOFGRID", 0, "DeleteResultListElements()"},
        {"DIALOG_OPEN_CREATEVIEWBOX", 0, "ShowToolForm(0|1)"},
        {"DIALOG_OPEN_NEWELEMENT", 0, "ShowToolForm(1|1)"},
        {"DIALOG_OPEN_SPLITPOLYGON", 0, "ShowToolForm(2|1)"},
        {"DIALOG_OPEN_MERGEPOLYGON", 0, "ShowToolForm(3|1)"},
        {"DIALOG_OPEN_CHECKTWIST", 0, "ShowToolForm(4|1)"},
        {"DIALOG_OPEN_OVERLAP", 0, "ShowToolForm(5|1)"},
        {"DIALOG_CLOSE_CHECKTWIST", 0, "ShowToolForm(4|0)"},
        {"DIALOG_CLOSE_OVERLAP", 0, "ShowToolForm(5|0)"},
        {"DELETE_PROJECT", 0, "ClearAllData()"},
        {"CLEAR_ALL", 0, "ClearAllData()"},
        {"CHECK_TWISTPOLYGON@" + upper("data/err.txt") + "@NAME='A'", 0,
         "RunCheckTwistToFile(" + dir.path() + "/Data/ERR.TXT|NAME='A')"},
        {"CHECK_TWISTPOLYGON@@Q", 1, ""},
        // A new file keeps the name as written; the folder and an existing file are found without case.
        {"check_twistpolygon@" + dir.path() + "/data/twist.txt@name='a'", 0,
         "RunCheckTwistToFile(" + dir.path() + "/Data/twist.txt|name='a')"},
        {"CHECK_TWISTPOLYGON@" + dir.path() + "/DATA/SHEET.SHP@", 0, "RunCheckTwistToFile(" + sheet + "|)"},
        {"CREATE_SYMBOLPICTURE@ROADS@8@CAP@500@5000@PRE@NAME@.JPG", 0,
         "CreateSymbolPictureLayer(Roads|8|CAP|500|5000|PRE|NAME|.JPG||1)"},
        {"CREATE_SYMBOLPICTURE_USERFILESTORE@ROADS@8@@@@@NAME@@" + upper("data/sheet.shp"), 0,
         "CreateSymbolPictureLayer(Roads|8|||||NAME||" + sheet + "|2)"},
        {"CREATE_SYMBOLPICTURE@NOSUCH", 0, ""},
        {"CREATE_AUTOTERMINATEFILE", 0, "CreateAutoTerminateFile()"},
        {"DELETE_AUTOTERMINATEFILE", 0, "DeleteAutoTerminateFile()"},
        {"READ_PROJECT@A.TTKGP@ROADS@NAME='X'@1", 0,
         "FindDataFile(A.TTKGP);OpenProjectFile(" + sheet + ");JumpToShapeByQuery(ROADS|NAME='X'|1|-1)",
         [&] { host.dataFile = sheet; }},
        {"READ_PROJECT@A.TTKGP@@@@SKIPSAME", 0, "FindDataFile(A.TTKGP)",
         [&] {
             // The file found is the project already open, apart from letter case. SKIPSAME then
             // stops after the lookup with result 0, and OpenProjectFile is not called.
             host.dataFile = sheet;
             brevant_setting.CURR_PROJECTFILEPATH = sheet.toLower();
         }},
        {"READ_PROJECT@A.TTKGP", 1, "FindDataFile(A.TTKGP)"},
        {"READ_PROJECT@A.TTKGP@ROADS@Q", 1, "FindDataFile(A.TTKGP);OpenProjectFile(" + sheet + ")",
         [&] {
             // The file is found but does not open. The result is 1, and the jump to ROADS asked
             // for in the same line is not tried.
             host.dataFile = sheet;
             host.fileResult = false;
         }},
        {"READ_LAYER@/X.SHP", 1, "AddLayerFromFile(/X.SHP)", [&] { host.fileResult = false; }},
        {"SEARCH_LENGTHZERO@Q", 0, "SearchLengthZeroElements(Roads|Q)",
         [&] { selectRoads(); }},
        {"SEARCH_LENGTHZERO@Q", 0, ""},
        {"XY@100.5 200.25", 0, "AddMarkingShapes(100.5|200.25)"},
        {"XY@100.5, 200.25", 0, "AddMarkingShapes(100.5|200.25)"},
        {"XY@ABC", 1, ""},
        {"XY", 0, "ShowMarkingWindow()"},
        {"SEARCH_MAIN", 0, "OpenSearchForm()"},
        {"SEARCH_MAIN@ROADS@NAME='A'@2", 0, "JumpToShapeByQuery(ROADS|NAME='A'|2|0);ShowShapeInfo()",
         [&] { host.jumpResult = 7; }},
        {"SEARCH_MAIN@ROADS@NAME='A'", 0, "JumpToShapeByQuery(ROADS|NAME='A'||0)"},
        {"search_main@roads@name='a'@center", 0, "JumpToShapeByQuery(roads|name='a'|CENTER|0)"},
        {"SELECT_ELEMENT_GROUPNAME@G1", 0, "ShowSelectWindowForCurrentGroup()",
         [&] { main->GIS->Hierarchy().CreateGroup("G1"); }},
        {"SELECT_ELEMENT_GROUPCAPTION@G1", 0, "ShowSelectWindowForCurrentGroup()"},
        {"SET_OVERLAP_VALUE_INPUTLAYERNAME@A", 0, "SetOverlapValue(0|A)"},
        {"SET_OVERLAP_VALUE_INPUTLAYERNAMEQUERY@A", 0, "SetOverlapValue(1|A)"},
        {"SET_OVERLAP_VALUE_OVERLAYLAYERNAME@A", 0, "SetOverlapValue(2|A)"},
        {"SET_OVERLAP_VALUE_OVERLAYLAYERNAMEQUERY@A", 0, "SetOverlapValue(3|A)"},
        {"SET_OVERLAP_VALUE_OUTLAYERNAME@A", 0, "SetOverlapValue(4|A)"},
        {"START_OVERLAP", 0, "RunOverlap()"},
        {"ROTATE_SYMBOL@SELECTION", 0, "StartRotateSymbol(1)"},
        {"ROTATE_SYMBOL", 0, "StartRotateSymbol(0)"},
        {"ROTATE_POLYGON_WITH_3P", 0, "StartRotateLineWith2Points()"},
        {"READ_ENV_CORE@" + upper("data/sheet.shp"), 0, "ReadEnvCore(" + env + ")"},
        {"SAVE_ENV_CORE@" + upper("data/sheet.shp"), 0, "SaveEnvCore(" + env + ")"},
        {"CHANGE_COURSE", 0, "ReverseElementCourse()"},
        {"PLACE_POINT@2PT@PTS@REF", 0,
         "CheckInputLayerName(点角|PTS);OpenOrCreateInputLayer(PTS);StartElementInput(PTS|点角)"},
        {"PLACE_POINT@@ROADS", 0, "CheckInputLayerName(点|ROADS);StartElementInput(ROADS|点)"},
        {"PLACE_POINT@@BAD NAME", 1, "CheckInputLayerName(点|BAD NAME)", [&] { host.inputLayerCheck = -1; }},
        {"PLACE_POINT_MOBILEBREVANT@@NAME@P", 0, "CheckInputLayerName(点|Roads);StartElementInput(Roads|点)",
         [&] { selectRoads(); }},
        {"PLACE_POINT_MOBILEBREVANT@@NAME@P", 1, ""},
        {"PLACE_CURRENTLAYER_ELEMENT", 0, "ShowNewElementWindow()"},
        {"IMPORT_GRIDLIST@" + upper("data/sheet.shp"), 0, "ImportGridList(" + sheet + ")"},
        {"EXPORT_WORLDFILE@NOSUCH", 1, ""},
        {"READ_CONFIGXML@ROADS@" + upper("data/sheet.shp") + "@REFRESH", 0, "LoadLayerConfig(Roads|" + sheet + ")"},
        {"READ_CONFIGXML@NOSUCH@X", 1, ""},
        {"SAVE_CONFIGXML@ROADS@" + upper("data/new.xml"), 0,
         "SaveLayerConfig(" + dir.path() + "/Data/NEW.XML|ROADS)"},
        {"SAVE_CONFIGXML@Roads@" + dir.path() + "/data/new.xml", 0,
         "SaveLayerConfig(" + dir.path() + "/Data/new.xml|Roads)"},
        {"CREATE_SYMBOLPICTURE@roads@8@Caption@500@5000@pre@name@.jpg", 0,
         "CreateSymbolPictureLayer(Roads|8|Caption|500|5000|pre|name|.jpg||1)"},
        {"UNDO_CURRENTEDITPOINT", 0, "RemoveLastTraceVertex()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // A new host and window for each row. The folder is kept, so Sheet.shp, written once
        // above, is still there for the later rows.
        TearDown();
        SetUp();
        if (c.before)
            c.before();
        EXPECT_EQ(ExecuteMacroCommand(c.line), c.result);
        // Compared as one text, which checks the order of the calls along with their arguments.
        EXPECT_EQ(host.calls.join(';').toStdString(), c.calls.toStdString());
    }
}

TEST_F(MacroFixture, AutoTerminateWordsConfirmWhatTheyDid)
{
    EXPECT_EQ(ExecuteMacroCommand("CREATE_AUTOTERMINATEFILE"), 0);
    // Stops here if nothing was shown, because last() on an empty list is not allowed.
    ASSERT_FALSE(fake->messages().isEmpty());
    EXPECT_EQ(fake->messages().last().kind, platform::MsgKind::Information);
    EXPECT_EQ(fake->messages().last().text,
              "アプリケーション自動終了命令が実行されました\r(*.terminateファイルが作成されました) "
              "\r\rアプリケーションは最大10分以内に終了します");
    EXPECT_EQ(ExecuteMacroCommand("DELETE_AUTOTERMINATEFILE"), 0);
    EXPECT_EQ(fake->messages().last().kind, platform::MsgKind::Information);
    EXPECT_EQ(fake->messages().last().text, "アプリケーション自動終了命令ファイルに\r削除命令が実行されました");
}

// Unlike the table tests, this one runs on a single window without resets, so later steps see the
// settings left by earlier ones. Keep the order, or set the state again when moving a step.
TEST_F(MacroFixture, DelegatedWordsTouchTheirStateAndWindows)
{
    // SEARCH_MAIN makes the found shape current.
    host.jumpResult = 7;
    EXPECT_EQ(ExecuteMacroCommand("SEARCH_MAIN@ROADS@NAME='A'"), 0);
    EXPECT_EQ(brevant_setting.CURRENT_ELEMENT_UID, 7);
    // The layer's own spelling is stored, not the ROADS typed in the command.
    EXPECT_EQ(brevant_setting.CURRENT_ELEMENT_LAYERNAME, "Roads");
    host.jumpResult = -1;
    EXPECT_EQ(ExecuteMacroCommand("SEARCH_MAIN@ROADS@NAME='B'"), 0);
    // Finding nothing is not a failure of the command: the result stays 0 and the message repeats
    // the layer and the query as typed.
    EXPECT_EQ(fake->messages().last().text, "ROADSの名前が正しくないか\rROADS の中に NAME='B' は見つかりませんでした");
    // A query that does not read says what is wrong with it and searches nothing.
    const struct {
        const char* query;
        // The position in the text counts from 1. In "NAME = 'B" the unclosed quote is character
        // 8; in "NAME = 'B' GARBAGE" the word that does not belong starts at character 12.
        const char* message;
    } badQueries[] = {
        {"NAME = 'B", "クエリに誤りがあります（8 文字目）：文字列の終わりの ' がありません"},
        {"NAME = 'B' GARBAGE", "クエリに誤りがあります（12 文字目）：「GARBAGE」はここには書けません"},
        {"NOFIELD = 1", "クエリのフィールド「NOFIELD」がレイヤーにありません"},
    };
    for (const auto& b : badQueries) {
        SCOPED_TRACE(b.query);
        // Drops the calls of the earlier searches, so the check for an empty log speaks for this
        // query alone.
        host.calls.clear();
        // The result is 0 although an error box appears, so a caller cannot recognise a bad query
        // from the result.
        EXPECT_EQ(ExecuteMacroCommand(QStringLiteral("SEARCH_MAIN@ROADS@") + QString::fromUtf8(b.query)), 0);
        EXPECT_EQ(fake->messages().last().kind, platform::MsgKind::Error);
        EXPECT_EQ(fake->messages().last().text, QString::fromUtf8(b.message));
        EXPECT_TRUE(host.calls.isEmpty());
    }

    // Group selection resets the mode and selects the group in the group legend.
    TGIS_HierarchyGroup* g = main->GIS->Hierarchy().CreateGroup("G1");
    // The caption differs from the name G1, so the group can be found only by its caption.
    g->SetCaption("道路");
    // Set to another mode first; otherwise the return to SINGLE_SELECT could not be seen.
    brevant_setting.CURRENT_mode = brevant_mode::MOVE_ELEMENT;
    EXPECT_EQ(ExecuteMacroCommand("SELECT_ELEMENT_GROUPCAPTION@道路"), 0);
    EXPECT_EQ(brevant_setting.CURRENT_mode, brevant_mode::SINGLE_SELECT);
    EXPECT_EQ(main->GIS_ControlLegendGroup->GIS_Group(), g);

    // The placing words fill the input template.
    brevant_setting.APG_REFERENCE2 = "stale";
    EXPECT_EQ(ExecuteMacroCommand("PLACE_POINT@@PTS@REF1"), 0);
    EXPECT_EQ(brevant_setting.APG_CURRENTLAYER, "PTS");
    EXPECT_EQ(brevant_setting.APG_REFERENCE1, "REF1");
    // The command gives one reference. The second must be emptied, or the value left from an
    // earlier input would go into the next element.
    EXPECT_EQ(brevant_setting.APG_REFERENCE2, "");
    selectRoads();
    // Gives the layer a value that begins with the prefix P of the next command. That command must
    // fill the second reference; its exact text is not compared.
    firstShape(roads)->SetField("NAME", "P7");
    EXPECT_EQ(ExecuteMacroCommand("PLACE_POINT_MOBILEBREVANT@@NAME@P"), 0);
    EXPECT_EQ(brevant_setting.APG_CURRENTLAYER, "Roads");
    EXPECT_FALSE(brevant_setting.APG_REFERENCE2.isEmpty());

    // IMPORT_GRIDLIST shows the result page; READ_CONFIGXML keeps the active state.
    EXPECT_EQ(ExecuteMacroCommand("IMPORT_GRIDLIST@X"), 0);
    EXPECT_EQ(main->PageControlAttr->currentIndex(), 1);
    // Fixes the starting state for the next check, in which the recording host flips it and the
    // word has to restore it.
    EXPECT_TRUE(roads->Active());
    EXPECT_EQ(ExecuteMacroCommand("READ_CONFIGXML@ROADS@X"), 0);
    EXPECT_TRUE(roads->Active());
    host.fileResult = false;
    EXPECT_EQ(ExecuteMacroCommand("READ_CONFIGXML@ROADS@X"), 1);
}

TEST_F(MacroFixture, SetFieldValueWritesTheCurrentShape)
{
    TGIS_Shape* shape = firstShape(roads);
    host.currentShape = shape;
    // A fixed clock gives #TODAY and #NOW known values. Month, day, hour, minute and second all
    // differ, so two swapped parts would show. TearDown removes the clock.
    SetMacroClock([] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); });
    struct {
        const char* line;
        int result;
        // A null QVariant means that the field must be null afterwards, which is more than an
        // empty text.
        QVariant expected;
    } cases[] = {
        {"SET_FIELDVALUE@NAME=abc", 0, "abc"},
        {"SET_FIELDVALUE@name=Mixed Case", 0, "Mixed Case"},
        {"SET_FIELDVALUE@STAMP=#today", 0, "2026/03/04"},
        {"SET_FIELDVALUE@NAME=", 0, QVariant()},
        {"SET_FIELDVALUE@STAMP=#NOW", 0, "2026/03/04 05:06:07"},
        {"SET_FIELDVALUE@STAMP=#TODAY", 0, "2026/03/04"},
        {"SET_FIELDVALUE@NAME=B=C", 0, "B"},
        {"SET_FIELDVALUE@NOFIELD=1", 1, {}},
    };
    // The rows run one after another on the same shape. "NAME=" comes after NAME has been given a
    // value, so the null it expects must come from the command itself. "NAME=B=C" stores B: what
    // follows the second "=" is dropped.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ExecuteMacroCommand(c.line), c.result);
        if (c.result == 0) {
            // Takes the field name back out of the line: "SET_FIELDVALUE@NAME=abc" gives
            // "NAME=abc" after the first "@" and "NAME" before the first "=". For the row with
            // "name" the lookup has to ignore case.
            const QString field = QString(c.line).section('@', 1).section('=', 0, 0);
            EXPECT_EQ(shape->GetField(field).isNull(), c.expected.isNull());
            if (!c.expected.isNull()) {
                EXPECT_EQ(shape->GetFieldAsText(field), c.expected.toString());
            }
        }
    }
    // The fields after the assignment are a refresh, a text to show and FREESELECT, which sends
    // the program back to select mode through the host.
    EXPECT_EQ(ExecuteMacroCommand("SET_FIELDVALUE@NAME=X@REFRESH@done@FREESELECT"), 0);
    EXPECT_EQ(fake->messages().last().text, "done");
    // The log has not been cleared since the start, so this also shows that the plain assignments
    // recorded no host call.
    EXPECT_EQ(host.calls.join(';'), "StartSelectMode()");
    host.currentShape = nullptr;
    EXPECT_EQ(ExecuteMacroCommand("SET_FIELDVALUE@NAME=Y"), 1);
}

TEST_F(MacroFixture, ExportsWriteIntoCaseResolvedFolders)
{
    QDir(dir.path()).mkpath("Out");
    EXPECT_EQ(ExecuteMacroCommand("EXPORT_SQLITE@roads@" + upper("out")), 0);
    // The layer name is written as the command gives it; the folder is found without case.
    EXPECT_TRUE(QFileInfo::exists(dir.path() + "/Out/roads.sqlite")) << QDir(dir.path() + "/Out").entryList().join(',').toStdString();
    // A layer name with a folder step in it is refused.
    EXPECT_EQ(ExecuteMacroCommand("EXPORT_SQLITE@../ROADS@" + upper("out")), 1);

    // Fields 5 to 8 empty and 9 "1": UTF-8 without a header line, comma-delimited.
    EXPECT_EQ(ExecuteMacroCommand("EXPORT_ATTRIBUTE@ROADS@" + upper("out/attr.csv") + "@@@@@@1"), 0);
    // The folder keeps its spelling Out, while the new file takes the capitals of the command.
    QFile csv(dir.path() + "/Out/ATTR.CSV");
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray text = csv.readAll();
    EXPECT_FALSE(text.startsWith("NAME")) << text.constData();
    EXPECT_TRUE(text.contains("old")) << text.constData();
    EXPECT_EQ(ExecuteMacroCommand("EXPORT_ATTRIBUTE@ROADS@" + upper("out/bad.csv") + "@@@@@@X"), 1);
    // The unreadable last field is noticed before the file is created, so no empty file is left
    // behind.
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/Out/BAD.CSV"));

    EXPECT_EQ(ExecuteMacroCommand("EXPORT_VRX@ROADS@" + upper("out/r.vrx")), 0);
    EXPECT_TRUE(QFileInfo::exists(dir.path() + "/Out/R.VRX"));
    EXPECT_EQ(ExecuteMacroCommand("EXPORT_VRX@NOSUCH@" + upper("out/n.vrx")), 1);

    // Names written in small letters are written so, not in capitals.
    EXPECT_EQ(ExecuteMacroCommand("EXPORT_VRX@roads@" + dir.path() + "/out/small.vrx"), 0);
    EXPECT_TRUE(QFileInfo::exists(dir.path() + "/Out/small.vrx")) << QDir(dir.path() + "/Out").entryList().join(',').toStdString();
    // This needs a file system that tells letter case apart; elsewhere small.vrx would be found
    // under this name too.
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/Out/SMALL.VRX"));
    // The decimals are the options window's.
    std::unique_ptr<TfrmSettings> ownSettings;
    // The options window is a global that may or may not exist by now. If it is missing the test
    // makes one and keeps it until the end; the next step relies on the constructor having set
    // frmSettings.
    if (!frmSettings)
        ownSettings = std::make_unique<TfrmSettings>();
    frmSettings->editVrxKetasu->setText("6");
    EXPECT_EQ(ExecuteMacroCommand("EXPORT_VRX@roads@" + dir.path() + "/out/six.vrx"), 0);
    const QString six = QString::fromLatin1(testsupport::readFile(dir.path() + "/Out/six.vrx"));
    // Looks for a number with exactly six decimals between two commas. The next check makes sure
    // that no neighbouring pair was still written with three.
    EXPECT_TRUE(six.contains(QRegularExpression(",-?[0-9]+\\.[0-9]{6},"))) << six.toStdString();
    EXPECT_FALSE(six.contains(QRegularExpression(",-?[0-9]+\\.[0-9]{3},-?[0-9]+\\.[0-9]{3},"))) << six.toStdString();
    // Put back, because the options window may outlive this test and its value decides the
    // decimals of later exports.
    frmSettings->editVrxKetasu->setText("3");
    EXPECT_EQ(ExecuteMacroCommand("export_attribute@roads@" + dir.path() + "/out/small.csv@@@@@@1"), 0);
    EXPECT_TRUE(QFileInfo::exists(dir.path() + "/Out/small.csv"));
}

TEST_F(MacroFixture, ReadProjectAmongTheProgramArgumentsOpensTheProjectPath)
{
    // An argument that starts with "@" is a command even when it ends ".ttkgp".
    SetMacroHost(nullptr);
    // With the recording host gone, the project is opened for real, and the opener has to be
    // installed before the command runs.
    GisInstallProjectOpener();
    const QString shp = dir.path() + "/Parcels.shp";
    ASSERT_TRUE(fixtures::makeVector("ESRI Shapefile", shp, true));
    // A separate viewer writes the project, so Parcels can appear in the main window only through
    // the command.
    TGIS_ViewerWnd source;
    auto layer = GisCreateLayer("Parcels", shp);
    ASSERT_TRUE(layer && layer->Open());
    source.Add(std::move(layer));
    const QString project = dir.path() + "/Town.ttkgp";
    ASSERT_TRUE(GisSaveProjectAs(source, project, true, nullptr));

    // Roads exists only in memory. It is removed first so that the window holds no such layer when
    // the project is opened; the test expects no message at all.
    main->GIS->Delete("Roads");
    ProcessCommandLine(*main->GIS, {"@READ_PROJECT@" + project});
    EXPECT_TRUE(fake->messages().isEmpty()) << messageTexts().join('|').toStdString();
    EXPECT_NE(main->GIS->Get("Parcels"), nullptr);
    EXPECT_EQ(brevant_setting.CURR_PROJECTFILEPATH, project);
    SetMacroHost(&host);
}

TEST_F(MacroFixture, ErrorsAndRefusals)
{
    // A non-numeric extent is an error of the command: shown once, reported to a command file.
    bool errorShown = false;
    EXPECT_EQ(ExecuteMacroCommand("ZOOM_MAIN@1,2,X,4", errorShown), 1);
    EXPECT_TRUE(errorShown);
    // One box and no second one from the caller, which is told through errorShown that the user
    // has already seen it.
    ASSERT_EQ(fake->messages().size(), 1);
    EXPECT_EQ(fake->messages()[0].kind, platform::MsgKind::Error);
    EXPECT_EQ(ExecuteMacroCommand("ZOOM_MAIN_FULL", errorShown), 0);
    // The flag is reset by a command that succeeds; it does not stay true from the call before.
    EXPECT_FALSE(errorShown);

    // Before the login nothing runs.
    BeginLoginSession(dir.path() + "/auth_user.sqlite");
    main->GIS->SetZoom(1.0);
    // A session has begun but nobody has logged in. The word answers 1 and the zoom stays at 1.0
    // instead of going to 2.0.
    EXPECT_EQ(ExecuteMacroCommand("ZOOM_MAIN_IN"), 1);
    EXPECT_DOUBLE_EQ(main->GIS->Zoom(), 1.0);
    // Ends the session, or the commands in the rest of this test would be refused as well.
    ResetLoginSession();

    // SLEEP does not take a negative time for a long one, and a long one stops at the cap.
    QList<int> waits;
    // Replaces the real waiting, so the times are collected at once. The lambda refers to a local
    // list and has to be unset before that list goes.
    SetMacroPause([&waits](int ms) { waits << ms; });
    EXPECT_EQ(ExecuteMacroCommand("SLEEP@-5"), 0);
    EXPECT_EQ(ExecuteMacroCommand("SLEEP@250"), 0);
    EXPECT_EQ(ExecuteMacroCommand("SLEEP@999999999"), 0);
    SetMacroPause(nullptr);
    // In milliseconds: -5 becomes 0, 250 passes unchanged and 999999999 is cut to 60000, one
    // minute.
    EXPECT_EQ(waits, (QList<int>{0, 250, 60000}));

    // A routine this build lacks: the user is told, the result is 1, no error escapes.
    struct LackingHost : RecordingHost {
        // Throws in place of doing the work, which is how a host says that it has no such routine.
        void DeleteSelectedElement() override { throw TMacroRoutineMissing{QStringLiteral("DeleteSelectedElement")}; }
    } lacking;
    SetMacroHost(&lacking);
    fake->messages();
    // The fake still holds the messages of the earlier steps, so the new one is counted from here.
    const qsizetype before = fake->messages().size();
    EXPECT_EQ(ExecuteMacroCommand("DELETE_ELEMENT", errorShown), 1);
    // The user has been told, yet this does not count as a shown command error; the result 1 is
    // what reports it.
    EXPECT_FALSE(errorShown);
    ASSERT_EQ(fake->messages().size(), before + 1);
    EXPECT_TRUE(fake->messages().last().text.contains("DeleteSelectedElement"));
    // The other host is a local object, so the pointer must be moved off it before the test ends.
    SetMacroHost(&host);

    // CLOSE_BREVANT closes the window once the event loop runs. The fixture's
    // layers are held only in memory: the close asks before they go.
    main->show();
    // Prepares the answer before the command is given, because the question comes up later, while
    // the loop below is running.
    fake->answer(platform::MsgButton::Yes);
    EXPECT_EQ(ExecuteMacroCommand("CLOSE_BREVANT"), 0);
    // Handling the pending events is not enough to close the window. The command has returned 0
    // and the window must still be there.
    QApplication::processEvents();
    EXPECT_TRUE(main->isVisible()) << "not before an event loop runs";
    QEventLoop loop;
    // Ends the loop after 50 ms; without the timer exec() would have nothing here to make it
    // return.
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_FALSE(main->isVisible());
}

TEST_F(MacroFixture, EnvCoreWordsSaveAndLoadTheMainWindowKeys)
{
    // Runs the routines of the build instead of the recording host, so the values really go
    // through the file.
    SetMacroHost(nullptr);
    const QString ini = dir.path() + "/Other.ini";
    // The file has to exist beforehand: SAVE_ENV_CORE answers 1 for a path that is not there.
    ASSERT_TRUE(testsupport::writeFile(ini, ""));
    main->setGeometry(10, 20, 777, 555);
    EXPECT_EQ(ExecuteMacroCommand("SAVE_ENV_CORE@" + ini.toUpper()), 0);
    // Moves away from the saved size, so that 777 by 555 can only come back from the file.
    // Position is changed too but not compared.
    main->setGeometry(0, 0, 600, 400);
    EXPECT_EQ(ExecuteMacroCommand("READ_ENV_CORE@" + ini.toUpper()), 0);
    EXPECT_EQ(main->width(), 777);
    EXPECT_EQ(main->height(), 555);
    SetMacroHost(&host);
}

TEST_F(MacroFixture, XyMarksAndXyClearRemovesTheMarks)
{
    SetMacroHost(nullptr);
    // A semicolon separates the two coordinates here, besides the space and the comma used in the
    // table above.
    EXPECT_EQ(ExecuteMacroCommand("XY@10.5;20"), 0);
    auto* points = dynamic_cast<TGIS_LayerVector*>(main->GIS->Get(brevant_setting.SYSTEM_GENERAL_POINTS));
    ASSERT_NE(points, nullptr);
    ASSERT_NE(points->GetShape(points->GetLastUid()), nullptr);
    EXPECT_EQ(ExecuteMacroCommand("XYCLEAR"), 0);
    EXPECT_EQ(main->GIS->Get(brevant_setting.SYSTEM_GENERAL_POINTS), nullptr);
    // XYCLEAR takes away the points and the buffers, both of which are system layers.
    EXPECT_EQ(main->GIS->Get(brevant_setting.SYSTEM_GENERAL_BUFFERS), nullptr);
    SetMacroHost(&host);
}

TEST_F(MacroFixture, SetFieldValueAsksTheAttributeRightOfTheLoggedInUser)
{
    authtest::UserDb db;
    db.create(false);
    db.user(QStringLiteral("taro"), QStringLiteral("t-pass"), QStringLiteral("太郎"), QStringLiteral("g1"));
    // The last list names the layers whose attributes the group may edit. It says "roads" while
    // the layer is Roads, so the comparison must ignore case. Group g2 lacks the layer.
    db.group(QStringLiteral("g1"), QStringLiteral("*"), QStringLiteral("OTHER,roads"));
    db.group(QStringLiteral("g2"), QStringLiteral("*"), QStringLiteral("OTHER"));
    BeginLoginSession(db.path);
    ASSERT_TRUE(TAuthUserLogin(db.path).login(QStringLiteral("taro"), QStringLiteral("t-pass")).ok);
    host.currentShape = firstShape(roads);
    EXPECT_EQ(ExecuteMacroCommand("SET_FIELDVALUE@NAME=granted"), 0);
    EXPECT_EQ(firstShape(roads)->GetFieldAsText("NAME"), "granted");

    // The user is moved to g2 while still logged in. The next command must be refused, which shows
    // that the right is read from the database each time and not kept from the login.
    db.run(QStringLiteral("UPDATE T_user SET [group] = 'g2'"), {});
    EXPECT_EQ(ExecuteMacroCommand("SET_FIELDVALUE@NAME=refused"), 1);
    // The refused command must leave the earlier value in place.
    EXPECT_EQ(firstShape(roads)->GetFieldAsText("NAME"), "granted");
    EXPECT_TRUE(fake->messages().last().text.startsWith("このレイヤーを編集する権限がありません"));
    brevant_setting.AUTH_USERNAME.clear();
}

} // namespace
