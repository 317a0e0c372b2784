/*
 * Runs a one-line text command against the main window. ExecuteMacroCommand parses the line, finds
 * its word in kWords and calls that row's handler with a Ctx holding the line, window, viewer and
 * host; field 1 is the word and arguments start at field 2. Handlers work on the viewer directly
 * or pass the job to IMacroHost. They return 0 or 1, and several show a warning and still return
 * 0. Errors thrown by a handler end either in anyErrorIsOne, as a silent 1, or in
 * ExecuteMacroCommand, which shows them. Host, clock, pause and last problem are shared by all
 * calls, without a lock.
 */
#include "app/MacroCommand.h"

#include "app/AutoTerminate.h"
#include "app/CommandGate.h"
#include "app/MacroHost.h"
#include "app/MacroLine.h"
#include "app/MainFrm.h"
#include "data/exchange/AttributeExport.h"
#include "data/exchange/LayerExportWriters.h"
#include "data/users/ProjectFrm.h"
#include "data/exchange/SQLiteExport.h"
#include "data/users/LayerRightCheck.h"
#include "data/users/UserAuth.h"
#include "data/formats/VrxWriter.h"
#include "kernel/GisDataSet.h"
#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisControlAttributes.h"
#include "kernel/widgets/GisControlLegend.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/LocalPath.h"
#include "platform/dialogs/MessageService.h"
#include "platform/ipc/IpcClient.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "shared/core/vrlib.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTabWidget>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <iterator>

namespace {

// Not owned: whoever sets a host must keep it alive until another one, or null, is set. With null,
// commands run on MainMacroHost().
IMacroHost* g_host = nullptr;
// When empty, the system's local time is used. It supplies the values of #TODAY and #NOW.
std::function<QDateTime()> g_clock;
// When set, it is called with the clamped milliseconds instead of putting the thread to sleep.
std::function<void(int)> g_pause;

// A SLEEP longer than this would freeze the window for good; what integrators
// need is a pause of a few seconds.
constexpr int kMaxSleepMs = 60'000;

const QString kWarnLayerName = QStringLiteral("正しいレイヤー名を指定してください");
const QString kWarnLegendLayer = QStringLiteral("正しいレイヤー名を選択してください");
const QString kWarnFormSize = QStringLiteral("正しいフォームサイズを指定してください");
const QString kWarnNoReportFile = QStringLiteral("エラー出力ファイル名を指定してください");
const QString kWarnLayerNotRead = QStringLiteral("指定されたレイヤーが読み込まれていません");
const QString kWarnNotFoundWithProject = QStringLiteral("%1 は見つかりませんでした!（プロジェクトパスの中も）");
const QString kMsgSelectLayerFirst = QStringLiteral("先に対象のレイヤーを選択してください");
const QString kMsgNoLengthZero = QStringLiteral("長さゼロの要素は見つかりませんでした");
const QString kWarnSearchFailed = QStringLiteral("%1の名前が正しくないか\r%1 の中に %2 は見つかりませんでした");
const QString kWarnBadCoordinate = QStringLiteral("座標は数値2つで指定してください");
const QString kMsgNotRaster = QStringLiteral("ラスターファイルではありません");
const QString kMsgDone = QStringLiteral("処理完了.");
const QString kMsgMoveElementPrompt = QStringLiteral("移動 > 対象の要素を指定してください");
const QString kWarnNoAttributeRight = QStringLiteral("このレイヤーを編集する権限がありません");
const QString kWarnRoutineMissing = QStringLiteral("このコマンドはこの環境ではまだ使用できません\n(%1)");
const QString kExternalAppTitle = QStringLiteral("外部アプリケーション from GIS Brevant");

QString& lastProblem()
{
    // Holds the reason of the latest command: ExecuteMacroCommand empties it at its start, so a
    // text has to be fetched before the next command runs.
    static QString problem;
    return problem;
}

// Lives for one ExecuteMacroCommand call and holds references into it. Work put off until later
// must not keep a Ctx; closeBrevant, for one, hands on a guarded window pointer.
struct Ctx {
    const TMacroLine& l;
    TfrmMain& main;
    TGIS_ViewerWnd& gis;
    IMacroHost& host;

    // Counted from 1, and field 1 is the command word, so a handler's first argument is f(2).
    const QString& f(int n) const { return l.f(n); }
    // Why the command gives 1, for the console to say (MacroCommandProblem).
    int refuse(const QString& why) const;
    void redraw() const { gis.InvalidateWholeMap(); }
    void redrawOn(int n) const
    {
        // Field n of the line decides about the redraw, so a batch that changes many layers can
        // leave it to its last command.
        if (l.refresh(n))
            redraw();
    }
    // The legends rebuild their trees from the viewer on their own time; a layer
    // or group that an earlier command of the same batch made must be there first.
    void selectLegendLayer(TGIS_Layer* layer) const
    {
        if (main.GIS_ControlLegendLayer) {
            main.GIS_ControlLegendLayer->Update();
            main.GIS_ControlLegendLayer->SetGIS_Layer(layer);
        }
    }
    void selectLegendGroup(TGIS_HierarchyGroup* group) const
    {
        // The group may be null when a search by name or caption found none; it is passed to the
        // legend as it is.
        if (main.GIS_ControlLegendGroup) {
            main.GIS_ControlLegendGroup->Update();
            main.GIS_ControlLegendGroup->SetGIS_Group(group);
        }
    }
    TGIS_Layer* legendLayer() const
    {
        return main.GIS_ControlLegendLayer ? main.GIS_ControlLegendLayer->GIS_Layer() : nullptr;
    }
};

// A path named in a command: stored Windows forms made local, then matched to an
// existing file without case (command files written for Windows name files in
// any case); a file that does not exist yet keeps the name as written.
QString macroPath(const QString& text)
{
    // An empty name stays empty, so a later isEmpty test still means that the argument was
    // missing.
    return text.isEmpty() ? text : platform::localPathFromStored(text);
}

TGIS_LayerVector* vectorLayer(TGIS_Layer* layer)
{
    // Null goes in and comes out as null, so a lookup result can be passed without a test.
    // IsVector must come before the cast, because static_cast checks nothing at run time.
    return layer && layer->IsVector() ? static_cast<TGIS_LayerVector*>(layer) : nullptr;
}

QDateTime now() { return g_clock ? g_clock() : QDateTime::currentDateTime(); }

// ---- the commands, in the order of the table ---------------------------------------

int zoomMain(Ctx& c)
{
    // A field that is no number throws MacroConversionError. This word is not wrapped in
    // anyErrorIsOne, so ExecuteMacroCommand shows the text.
    ZoomToExtentText(c.f(2));
    return 0;
}

int zoomIn(Ctx& c)
{
    c.gis.SetZoom(c.gis.Zoom() * 2);
    return 0;
}

int zoomOut(Ctx& c)
{
    c.gis.SetZoom(c.gis.Zoom() / 2);
    return 0;
}

int zoomFull(Ctx& c)
{
    c.gis.FullExtent();
    return 0;
}

int zoomMainXY(Ctx& c)
{
    // The field holds the denominator alone: "500" becomes "1:500". The scale is applied before
    // the coordinates are read, so a line refused for its coordinates has already changed the
    // scale.
    const QString scale = c.f(3).isEmpty() ? QStringLiteral("1:2500") : QStringLiteral("1:") + c.f(3);
    if (!c.gis.SetScaleAsText(scale))
        return 1;
    bool okX = false;
    bool okY = false;
    // Tokens count from 1: "1200,-350" gives x 1200 and y -350. Both must convert, or the centre
    // stays where it is.
    const double x = GetToken(QLatin1Char(','), c.f(2), 1).toDouble(&okX);
    const double y = GetToken(QLatin1Char(','), c.f(2), 2).toDouble(&okY);
    if (!okX || !okY)
        return 1;
    c.gis.SetCenter(TGIS_Point(x, y));
    return 0;
}

int layerDisplayMain(Ctx& c)
{
    TGIS_Layer* layer = c.gis.Get(c.f(2));
    if (!layer) {
        platform::showWarning(kWarnLayerName);
        return 0;
    }
    // ON shows the layer; another text, or none, hides it.
    layer->SetActive(c.l.is(3, "ON"));
    c.redrawOn(4);
    return 0;
}

int currentLayerDisplay(Ctx& c)
{
    TGIS_Layer* layer = c.legendLayer();
    if (!layer) {
        platform::showWarning(kWarnLegendLayer);
        return 0;
    }
    layer->SetActive(c.l.is(2, "ON"));
    c.redrawOn(3);
    return 0;
}

int refreshMain(Ctx& c)
{
    // No argument means the same as ALL. A word outside these four draws nothing and still gives
    // 0.
    if (c.f(2).isEmpty() || c.l.is(2, "ALL"))
        c.redraw();
    else if (c.l.is(2, "TOPMOST"))
        c.gis.InvalidateTopmost();
    else if (c.l.is(2, "BASEMAP"))
        c.gis.InvalidateBasemap();
    else if (c.l.is(2, "SELECTION"))
        c.gis.InvalidateSelection();
    return 0;
}

int changeFormSize(Ctx& c)
{
    int w = 0;
    int h = 0;
    // The sides are applied one at a time: with 800 and an unreadable height, the window becomes
    // 800 wide, keeps its height and the warning is shown.
    if (!ParseMacroInt(c.f(2), w)) {
        platform::showWarning(kWarnFormSize);
        return 0;
    }
    c.main.resize(w, c.main.height());
    if (!ParseMacroInt(c.f(3), h)) {
        platform::showWarning(kWarnFormSize);
        return 0;
    }
    c.main.resize(c.main.width(), h);
    return 0;
}

int checkTwistPolygon(Ctx& c)
{
    if (c.f(2).isEmpty()) {
        platform::showWarning(kWarnNoReportFile);
        return 1;
    }
    c.host.RunCheckTwistToFile(macroPath(c.f(2)), c.f(3));
    return 0;
}

int createGroup(Ctx& c)
{
    c.gis.Hierarchy().ParseHierarchy(QStringList{c.f(2)}, true);
    c.redraw();
    return 0;
}

int symbolPicture(Ctx& c, int mode)
{
    TGIS_LayerVector* layer = nullptr;
    if (FindVectorLayer(layer, c.gis, c.f(2)) < 0 || !layer) {
        platform::showWarning(kWarnLayerNotRead);
        return 0;
    }
    TMacroSymbolPicture r;
    // The name comes from the layer that was found, not from the line, so the host gets the
    // spelling the viewer uses.
    r.layer = layer->Name();
    r.symbolSize = c.f(3);
    r.caption = c.f(4);
    r.minScale = c.f(5);
    r.maxScale = c.f(6);
    r.prefix = c.f(7);
    r.field = c.f(8);
    r.suffix = c.f(9);
    // Field 10 counts in mode 2 alone; mode 1 passes an empty database path.
    r.database = mode == 2 ? macroPath(c.f(10)) : QString();
    r.mode = mode;
    c.host.CreateSymbolPictureLayer(r);
    c.redraw();
    return 0;
}

int createSymbolPicture(Ctx& c) { return symbolPicture(c, 1); }
int createSymbolPictureUserFileStore(Ctx& c) { return symbolPicture(c, 2); }

int createAutoTerminateFile(Ctx& c)
{
    c.host.CreateAutoTerminateFile();
    platform::showInfo(kAutoTerminateCreatedMessage);
    return 0;
}

int deleteAutoTerminateFile(Ctx& c)
{
    c.host.DeleteAutoTerminateFile();
    platform::showInfo(kAutoTerminateDeletedMessage);
    return 0;
}

int moveForm(Ctx& c)
{
    int left = 0;
    int top = 0;
    if (!ParseMacroInt(c.f(2), left)) {
        platform::showWarning(kWarnFormSize);
        return 0;
    }
    // As with the form size, the left edge is applied before the top is read, and each move keeps
    // the other coordinate.
    c.main.move(left, c.main.y());
    if (!ParseMacroInt(c.f(3), top)) {
        platform::showWarning(kWarnFormSize);
        return 0;
    }
    c.main.move(c.main.x(), top);
    return 0;
}

int moveElement(Ctx& c)
{
    // Just the mode and the prompt are set; the command returns before the user has picked an
    // element.
    brevant_setting.CURRENT_mode = brevant_mode::MOVE_ELEMENT;
    c.gis.SetMode(TGIS_ViewerMode::Select);
    c.main.setStatusPanelText(1, kMsgMoveElementPrompt);
    return 0;
}

int changeLeftSideMenu(Ctx& c)
{
    c.main.ShowLeftSideMenu(c.f(2));
    return 0;
}

int readLayer(Ctx& c)
{
    // A file that could not be read used to count as a command that ran.
    return c.host.AddLayerFromFile(macroPath(c.f(2))) ? 0 : 1;
}

int deleteElement(Ctx& c)
{
    c.host.DeleteSelectedElement();
    return 0;
}

int deleteElementOfGrid(Ctx& c)
{
    c.host.DeleteResultListElements();
    return 0;
}

int deleteLayer(Ctx& c)
{
    // A missing layer is no error here.
    c.gis.Delete(c.f(2));
    c.redrawOn(3);
    return 0;
}

// The open words pass flag 1 and the close words 0; CheckTwist and Overlap are the two forms that
// have a close word.
int toolForm(Ctx& c, TMacroToolForm form, int flag)
{
    c.host.ShowToolForm(form, flag);
    return 0;
}

int openCreateViewBox(Ctx& c) { return toolForm(c, TMacroToolForm::CreateViewBox, 1); }
int openNewElement(Ctx& c) { return toolForm(c, TMacroToolForm::NewElement, 1); }
int openSplitPolygon(Ctx& c) { return toolForm(c, TMacroToolForm::SplitPolygon, 1); }
int openMergePolygon(Ctx& c) { return toolForm(c, TMacroToolForm::MergePolygon, 1); }
int openCheckTwist(Ctx& c) { return toolForm(c, TMacroToolForm::CheckTwist, 1); }
int openOverlap(Ctx& c) { return toolForm(c, TMacroToolForm::Overlap, 1); }
int closeCheckTwist(Ctx& c) { return toolForm(c, TMacroToolForm::CheckTwist, 0); }
int closeOverlap(Ctx& c) { return toolForm(c, TMacroToolForm::Overlap, 0); }

int readProject(Ctx& c)
{
    // The host may find the file in another place than the one named, so the path it returns is
    // used from here on, while the warning quotes the text as written.
    const QString path = c.host.FindDataFile(macroPath(c.f(2)));
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        platform::showWarning(kWarnNotFoundWithProject.arg(c.f(2)));
        return 1;
    }
    // With SKIPSAME in field 6, a project that is already open is not read again and the jump
    // below still runs. Case is ignored in comparing the paths.
    const bool same = c.l.is(6, "SKIPSAME")
        && path.compare(brevant_setting.CURR_PROJECTFILEPATH, Qt::CaseInsensitive) == 0;
    if (!same && !c.host.OpenProjectFile(path))
        return 1;
    // The result of the jump is not looked at: a query that finds no shape still gives 0, as the
    // project is open.
    if (!c.f(3).isEmpty())
        c.host.JumpToShapeByQuery(c.f(3), c.f(4), c.f(5).toUpper(), -1);
    return 0;
}

int clearAll(Ctx& c)
{
    c.host.ClearAllData();
    return 0;
}

// Closes the window once an event loop runs. From the start-up arguments the
// window is not shown yet and the start pumps events before it shows it: a close
// then would be undone by the show, and the program would never end.
void closeWhenRunning(QPointer<TfrmMain> window)
{
    // The window is also the timer's context, so the call is dropped if the window is destroyed
    // first. loopLevel() is 0 while no exec() runs, even when processEvents delivers the timer;
    // the call then puts itself in the queue again until a real loop is running.
    QTimer::singleShot(0, window, [window] {
        if (!window)
            return;
        if (QThread::currentThread()->loopLevel() == 0)
            closeWhenRunning(window);
        else
            window->close();
    });
}

int closeBrevant(Ctx& c)
{
    // Returns before the window closes, so further commands of the same batch can still run.
    closeWhenRunning(&c.main);
    return 0;
}

int searchLengthZero(Ctx& c)
{
    TGIS_Layer* layer = c.legendLayer();
    if (!layer) {
        platform::showInfo(kMsgSelectLayerFirst);
        return 0;
    }
    // A count of zero or below brings the message that nothing was found; the command gives 0
    // either way.
    if (c.host.SearchLengthZeroElements(layer->Name(), c.f(2)) <= 0)
        platform::showInfo(kMsgNoLengthZero);
    return 0;
}

int markXY(Ctx& c)
{
    // Without coordinates the word opens the marking window and marks nothing.
    if (c.f(2).isEmpty()) {
        c.host.ShowMarkingWindow();
        return 0;
    }
    double x = 0;
    double y = 0;
    // A text that is not two numbers used to mark (0.01, 0.01) as if it were a
    // place; it is refused instead.
    if (!ParseMarkingXY(c.f(2), x, y)) {
        platform::showWarning(kWarnBadCoordinate);
        return 1;
    }
    c.host.AddMarkingShapes(x, y);
    c.redraw();
    return 0;
}

int clearXY(Ctx& c)
{
    c.gis.Delete(brevant_setting.SYSTEM_GENERAL_BUFFERS);
    c.gis.Delete(brevant_setting.SYSTEM_GENERAL_POINTS);
    c.redraw();
    return 0;
}

int searchMain(Ctx& c)
{
    if (c.f(2).isEmpty()) {
        c.host.OpenSearchForm();
        return 0;
    }
    // A query that does not read would only find nothing: say what is wrong
    // with it, as the export words do.
    if (const TGIS_LayerVector* layer = vectorLayer(c.gis.Get(c.f(2)))) {
        // The loop is made just to have the query parsed; no shape is read from it. A name that is
        // no vector layer skips this test and goes on to the jump.
        const TGIS_LayerLoop loop = layer->Loop(GisWholeWorld(), c.f(3));
        if (!loop.IsValid()) {
            platform::showError(loop.Error());
            return 0;
        }
    }
    const TGIS_Uid uid = c.host.JumpToShapeByQuery(c.f(2), c.f(3), c.f(4).toUpper(), 0);
    if (uid >= 0) {
        // ShowShapeInfo takes no argument, so the element's uid and layer name are stored before
        // it is called. A negative uid means that nothing was found and leaves both as they were.
        brevant_setting.CURRENT_ELEMENT_UID = int(uid);
        // The layer's own name, whatever case the line wrote it in.
        const TGIS_Layer* layer = c.gis.Get(c.f(2));
        brevant_setting.CURRENT_ELEMENT_LAYERNAME = layer ? layer->Name() : c.f(2);
        c.host.ShowShapeInfo();
    } else {
        platform::showWarning(kWarnSearchFailed.arg(c.f(2), c.f(3)));
    }
    return 0;
}

int selectInGroup(Ctx& c, bool byCaption)
{
    // The order matters: mode first, then the shapes in the buffer layer and the old selection are
    // cleared, then the group is chosen in the legend. ShowSelectWindowForCurrentGroup takes no
    // group, so the legend must point to the right one before it is called.
    brevant_setting.CURRENT_mode = brevant_mode::SINGLE_SELECT;
    c.gis.SetMode(TGIS_ViewerMode::Select);
    TGIS_LayerVector* buffers = nullptr;
    if (EnsureSystemLayer(buffers, c.gis, brevant_setting.SYSTEM_GENERAL_BUFFERS) && buffers)
        buffers->RevertShapes();
    DeselectAllVectorLayers(c.gis);
    c.redraw();
    c.selectLegendGroup(byCaption ? FindGroupByCaption(c.gis, c.f(2)) : FindGroup(c.gis, c.f(2)));
    c.host.ShowSelectWindowForCurrentGroup();
    return 0;
}

int selectGroupCaption(Ctx& c) { return selectInGroup(c, true); }
int selectGroupName(Ctx& c) { return selectInGroup(c, false); }

int sendDdeCommand(Ctx& c)
{
    // The peer is not waited for and a failed link is not reported: the caller
    // cannot act on either.
    platform::ipc::IpcClient::post(c.f(2), c.f(3), c.f(4));
    return 0;
}

// The box is what these words are for: sent by another program it still opens
// for whoever is at the screen, and the command does not wait for it.
void showPlainText(const QString& text)
{
    platform::MessageRequest r;
    r.text = text;
    r.shownUnattended = true;
    platform::showMessage(r);
}

int dialogMsg(Ctx& c)
{
    showPlainText(c.f(2));
    return 0;
}

int resultGridCommandTest(Ctx& c)
{
    // The line is the word alone (a whole-line word), shown upper-cased like every word.
    showPlainText(c.l.f(1));
    return 0;
}

int setCurrentLayerByName(Ctx& c)
{
    // The first layer whose name matches without regard to case is chosen; with no match the
    // legend keeps its selection and the command gives 1.
    const QList<TGIS_Layer*> layers = c.gis.Items();
    for (TGIS_Layer* layer : layers) {
        if (layer->Name().compare(c.f(2), Qt::CaseInsensitive) == 0) {
            c.selectLegendLayer(layer);
            return 0;
        }
    }
    return 1;
}

int colorLayer(Ctx& c, TGIS_Layer* layer, const QString& color, int refreshField)
{
    // A missing layer, one that is no vector layer and a colour that SetLayerColor answers with a
    // negative value all give 1, without a redraw.
    TGIS_LayerVector* v = vectorLayer(layer);
    if (!v || SetLayerColor(*v, color) < 0)
        return 1;
    c.redrawOn(refreshField);
    return 0;
}

// The words for the legend's layer name no layer, so the value is in field 2 and the refresh flag
// in field 3. The words that name a layer have both one field later, as with the scale limits
// below.
int setCurrentLayerColor(Ctx& c) { return colorLayer(c, c.legendLayer(), c.f(2), 3); }
int setLayerColor(Ctx& c) { return colorLayer(c, c.gis.Get(c.f(2)), c.f(3), 4); }

int setLayerSectionColor(Ctx& c)
{
    TGIS_LayerVector* layer = vectorLayer(c.gis.Get(c.f(2)));
    // The colour is tested before the loop, so an unreadable one changes no section and does not
    // move the selection in the list.
    if (!layer || !RGBTextToColor(c.f(3)))
        return 1;
    TGIS_ParamsList& list = layer->ParamsList();
    for (int i = 0; i < list.Count(); ++i) {
        // SetLayerColor takes the layer and no section, so section i is selected before the call.
        // An empty field 4 colours every section; otherwise just those whose query equals it, case
        // aside.
        list.SetSelected(i);
        if (c.f(4).isEmpty() || c.f(4).compare(list.Current().Query, Qt::CaseInsensitive) == 0)
            SetLayerColor(*layer, c.f(3));
    }
    c.redrawOn(5);
    return 0;
}

// The scale range of the current section. A text that is not a ratio used to
// store -1 and leave the section with a limit no scale meets; it is refused.
int scaleFilter(Ctx& c, TGIS_Layer* layer, const QString& ratioText, bool maximum, int refreshField)
{
    // Null for a missing layer or a raster; that and a negative ratio leave through the same 1
    // before a limit is touched.
    TGIS_LayerVector* v = vectorLayer(layer);
    const double ratio = ScaleRatioFromText(ratioText);
    if (!v || ratio < 0)
        return 1;
    if (maximum)
        v->Params().MaxScale = ratio;
    else
        v->Params().MinScale = ratio;
    c.redrawOn(refreshField);
    return 0;
}

int currentScaleMax(Ctx& c) { return scaleFilter(c, c.legendLayer(), c.f(2), true, 3); }
int currentScaleMin(Ctx& c) { return scaleFilter(c, c.legendLayer(), c.f(2), false, 3); }
int layerScaleMax(Ctx& c) { return scaleFilter(c, c.gis.Get(c.f(2)), c.f(3), true, 4); }
int layerScaleMin(Ctx& c) { return scaleFilter(c, c.gis.Get(c.f(2)), c.f(3), false, 4); }

int hideFromLegend(Ctx& c)
{
    TGIS_Layer* layer = c.gis.Get(c.f(2));
    if (!layer)
        return 1;
    layer->SetHideFromLegend(c.l.is(3, "TRUE"));
    if (c.l.refresh(4))
        c.gis.SetZoom(c.gis.Zoom() + 0.001);
    return 0;
}

int legendGroupFromName(Ctx& c)
{
    // A name that matches no group hands null to the legend and still gives 0.
    c.selectLegendGroup(FindGroup(c.gis, c.f(2)));
    return 0;
}

int legendGroupFromCaption(Ctx& c)
{
    c.selectLegendGroup(FindGroupByCaption(c.gis, c.f(2)));
    return 0;
}

int setFieldValue(Ctx& c)
{
    QString name;
    QString value;
    SplitFieldAssignment(c.f(2), name, value);
    // The target is the host's current shape, not one named in the line. Without such a shape, or
    // with one that belongs to no layer, the command stops before the right is tested.
    TGIS_Shape* shape = c.host.GetCurrentShape();
    if (!shape || !shape->Layer())
        return 1;
    TGIS_LayerVector* layer = shape->Layer();
    // Tested before the data set is opened, so a user without the right changes nothing.
    if (!RequireLayerRight(layer->Name(), kRightModifyAttribute, kWarnNoAttributeRight))
        return 1;

    // With an empty value v stays invalid, so the field is given no value instead of an empty
    // text. #TODAY and #NOW are stored as text, not as a date type, with the time taken from
    // now().
    QVariant v;
    if (value.compare(QLatin1String("#TODAY"), Qt::CaseInsensitive) == 0)
        v = now().toString(QStringLiteral("yyyy/MM/dd"));
    else if (value.compare(QLatin1String("#NOW"), Qt::CaseInsensitive) == 0)
        v = now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    else if (!value.isEmpty())
        v = value;
    {
        // Every shape of the layer lies in the whole world; the layer's own extent
        // may lag behind an edit that has not been recalculated yet.
        TGIS_DataSet ds;
        // The query narrows the set to the one shape: uid 17 gives "GIS_UID=17". The inner block
        // ends the data set before the redraw and the attribute panel read the shape.
        if (!ds.Open(layer, GisWholeWorld(), QStringLiteral("GIS_UID=%1").arg(shape->Uid())))
            return 1;
        // The steps run from left to right and stop at the first that fails, so Post is reached
        // only when the record was found, opened for editing and given its value.
        if (!ds.First() || ds.Eof() || !ds.Edit() || !ds.SetValue(name, v) || !ds.Post())
            return 1;
    }
    if (c.l.refresh(3)) {
        c.redraw();
        try {
            if (c.main.GIS_ControlAttributes)
                c.main.GIS_ControlAttributes->ShowShape(shape);
        } catch (const std::exception&) {
            // The value is stored; only its display failed.
        }
    }
    // Field 4 is a text shown once the value is stored; a line that failed has returned before it.
    if (!c.f(4).isEmpty())
        platform::showInfo(c.f(4));
    if (c.l.is(5, "FREESELECT"))
        c.host.StartSelectMode();
    return 0;
}

int overlapValue(Ctx& c, TMacroOverlapField field)
{
    // Each word hands over one value. RunOverlap takes no arguments, so these lines have to come
    // before START_OVERLAP.
    c.host.SetOverlapValue(field, c.f(2));
    return 0;
}

int overlapInputLayer(Ctx& c) { return overlapValue(c, TMacroOverlapField::InputLayer); }
int overlapInputQuery(Ctx& c) { return overlapValue(c, TMacroOverlapField::InputLayerQuery); }
int overlapOverlayLayer(Ctx& c) { return overlapValue(c, TMacroOverlapField::OverlayLayer); }
int overlapOverlayQuery(Ctx& c) { return overlapValue(c, TMacroOverlapField::OverlayLayerQuery); }
int overlapOutLayer(Ctx& c) { return overlapValue(c, TMacroOverlapField::OutLayer); }

// START_OVERLAP, ROTATE_POLYGON_WITH_3P and PLACE_CURRENTLAYER_ELEMENT once
// reported 1 after they had run, so command files counted them as failed lines;
// they report 0 like every command that ran.
int startOverlap(Ctx& c)
{
    c.host.RunOverlap();
    return 0;
}

int switchGroup(Ctx& c)
{
    TGIS_HierarchyGroup* group = FindGroup(c.gis, c.f(2));
    if (!group)
        return 1;
    // The group's own state decides, not that of its layers: with the group on and its layers
    // mixed, they are all switched off. Names for which the viewer has no layer are passed over.
    const bool on = !group->Active();
    for (const QString& name : group->Layers()) {
        if (TGIS_Layer* layer = c.gis.Get(name))
            layer->SetActive(on);
    }
    group->SetActive(on);
    c.redraw();
    return 0;
}

int switchLayer(Ctx& c)
{
    TGIS_Layer* layer = c.gis.Get(c.f(2));
    if (!layer)
        return 1;
    layer->SetActive(!layer->Active());
    c.redraw();
    return 0;
}

int selectProject(Ctx& c)
{
    // No argument opens the project form; otherwise the first path is opened with the second
    // beside it.
    if (c.f(2).isEmpty())
        ShowProjectForm(2, c.main);
    else
        OpenCatalogueProject(macroPath(c.f(2)), macroPath(c.f(3)), c.main);
    return 0;
}

int openExternalApp(Ctx& c)
{
    QString program = macroPath(c.f(2));
    // The path is tried as written first and then below the folder of the open project. With the
    // project "/p/a.x", "tools\run.exe" is looked for as "/p/tools/run.exe", and case differences
    // are resolved.
    if (program.isEmpty() || !QFileInfo(program).isFile()) {
        const QString folder = QFileInfo(brevant_setting.CURR_PROJECTFILEPATH).absolutePath();
        // Without an open project, or without a program name, there is nothing to look for in its
        // folder, and the empty path leads to the warning.
        const QString inProject = brevant_setting.CURR_PROJECTFILEPATH.isEmpty() || c.f(2).isEmpty()
            ? QString()
            : platform::resolvePathCase(QDir(folder).filePath(QString(c.f(2)).replace(u'\\', u'/')));
        if (inProject.isEmpty() || !QFileInfo(inProject).isFile()) {
            platform::showWarning(kWarnNotFoundWithProject.arg(c.f(2)));
            return 0;
        }
        program = inProject;
    }
    // RunOrActivate starts the program from an argument vector, never a shell.
    RunOrActivate(program, c.f(3), kExternalAppTitle);
    return 0;
}

int rotateSymbol(Ctx& c)
{
    c.host.StartRotateSymbol(c.l.is(2, "SELECTION"));
    return 0;
}

int rotatePolygon3P(Ctx& c)
{
    c.host.StartRotateLineWith2Points();
    return 0;
}

int readEnvCore(Ctx& c)
{
    const QString path = macroPath(c.f(2));
    // isFile also turns away a folder, which a test for existence alone would let through.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return 1;
    c.host.ReadEnvCore(path);
    return 0;
}

int changeMainScale(Ctx& c)
{
    // An empty scale changes nothing and counts as run. An unreadable one goes through refuse, so
    // the reason is kept for MacroCommandProblem and no box is shown.
    if (c.f(2).isEmpty())
        return 0;
    if (c.gis.SetScaleAsText(c.f(2)))
        return 0;
    return c.refuse(QStringLiteral("縮尺「%1」を読み取れませんでした（「1:2500」の形で指定してください）").arg(c.f(2)));
}

int changeCourse(Ctx& c)
{
    c.host.ReverseElementCourse();
    return 0;
}

// Steps 2 to 5 of the point words: the element type, the layer check, the layer
// opened or offered when the viewer lacks it, and the input started.
int startPointInput(Ctx& c, const QString& layerName)
{
    // 2PT asks for a point with an angle; any other text gives a plain point. The same type goes
    // to the check and to the input, so they cannot disagree.
    const QString type = c.l.is(2, "2PT") ? QStringLiteral("点角") : QStringLiteral("点");
    if (c.host.CheckInputLayerName(type, layerName) < 0)
        return 1;
    // StartElementInput gets the layer by name, so a layer the viewer lacks has to be opened or
    // made before that call.
    TGIS_LayerVector* layer = nullptr;
    if (FindVectorLayer(layer, c.gis, layerName) < 0 || !layer)
        c.host.OpenOrCreateInputLayer(layerName);
    c.host.StartElementInput(layerName, type);
    return 0;
}

// PLACE_POINT_MOBILEBREVANT numbers over the legend layer, whose name it stores
// as the input layer, and starts the input on that same layer: f3 is the field
// that holds the numbers.
int placePointMobile(Ctx& c)
{
    TGIS_LayerVector* layer = vectorLayer(c.legendLayer());
    if (!layer)
        return 1;
    // The APG settings are shared state and must be complete before startPointInput runs.
    // Reference 3 and the input text are cleared so that values of an earlier input do not carry
    // over.
    brevant_setting.APG_CURRENTLAYER = layer->Name();
    // An empty field 4 keeps the reference of the previous command.
    if (!c.f(4).isEmpty())
        brevant_setting.APG_REFERENCE1 = c.f(4);
    QString next;
    GetNextNumberedValue(*layer, c.f(3), c.f(4), next, c.f(5).isEmpty() ? 2 : 1);
    brevant_setting.APG_REFERENCE2 = next;
    brevant_setting.APG_REFERENCE3.clear();
    brevant_setting.APG_INPUTTEXT.clear();
    return startPointInput(c, layer->Name());
}

int placePoint(Ctx& c)
{
    // This word does no numbering: the layer comes from field 3 instead of the legend, and
    // reference 2 is cleared where the mobile word stores the next number.
    brevant_setting.APG_CURRENTLAYER = c.f(3);
    if (!c.f(4).isEmpty())
        brevant_setting.APG_REFERENCE1 = c.f(4);
    brevant_setting.APG_REFERENCE2.clear();
    brevant_setting.APG_REFERENCE3.clear();
    brevant_setting.APG_INPUTTEXT.clear();
    return startPointInput(c, c.f(3));
}

int placeCurrentLayerElement(Ctx& c)
{
    c.host.ShowNewElementWindow();
    return 0;
}

int importGridList(Ctx& c)
{
    c.host.ImportGridList(macroPath(c.f(2)));
    // Index 1 is the second page, as tabs count from 0; a window without the tab control skips
    // this.
    if (c.main.PageControlAttr)
        c.main.PageControlAttr->setCurrentIndex(1);
    return 0;
}

int exportVrx(Ctx& c)
{
    TGIS_LayerVector* layer = vectorLayer(c.gis.Get(c.f(2)));
    if (!layer || c.f(3).isEmpty())
        return 1;
    int mode = 0;
    int epsg = 0;
    // The value is set to 0 again because a failed parse may have written to it.
    if (!ParseMacroInt(c.f(4), mode))
        mode = 0;
    if (!ParseMacroInt(c.f(5), epsg))
        epsg = 0;
    // Replace writes the new file beside the old one and renames it into place:
    // the old file is never deleted before the new one exists.
    QString failure;
    // Here 0 means written. The texts of fields 6 and 5 are optional: any text in field 6 turns
    // its flag on, and an unreadable field 5 counts as 0.
    if (vrx::WriteVRXFile(*layer, c.f(7), macroPath(c.f(3)), mode, epsg, !c.f(6).isEmpty(),
                          layerexport::VrxWriteOptionsFromSettings(), vrx::VrxFileMode::Replace, &failure) == 0)
        return 0;
    platform::showError(failure);
    return 1;
}

TExportStatus exportStatus(TfrmMain& main)
{
    // processEvents lets the status text be painted while the export holds the UI thread, but it
    // also delivers other waiting events. The function keeps a reference to the window, so it must
    // not outlive it.
    return [&main](const QString& text) {
        main.setStatusMessage(text);
        QCoreApplication::processEvents();
    };
}

int exportSqlite(Ctx& c)
{
    TGIS_ViewerWnd& gis = c.gis;
    // The layers are reached through a lookup function, so the export needs no viewer of its own.
    // Its result is returned unchanged as the command's.
    return RunExportSQLiteCommand({c.f(2), macroPath(c.f(3)), c.f(4)},
                                  [&gis](const QString& name) { return gis.Get(name); }, exportStatus(c.main));
}

int exportAttribute(Ctx& c)
{
    TGIS_ViewerWnd& gis = c.gis;
    // Fields 2 to 10 are passed on as text in their order; just the file name is made local here,
    // and reading the options is left to the export.
    TExportAttributeCommand cmd;
    cmd.Layer = c.f(2);
    cmd.File = macroPath(c.f(3));
    cmd.Query = c.f(4);
    cmd.Delimiter = c.f(5);
    cmd.EndPoints = c.f(6);
    cmd.QuoteMode = c.f(7);
    cmd.LengthArea = c.f(8);
    cmd.HeaderAndEncoding = c.f(9);
    cmd.OmitUid = c.f(10);
    return RunExportAttributeCommand(cmd, [&gis](const QString& name) { return gis.Get(name); },
                                     exportStatus(c.main));
}

int exportWorldFile(Ctx& c)
{
    // A missing layer and one without pixels get the same message and give 1.
    TGIS_Layer* layer = c.gis.Get(c.f(2));
    if (!layer || !layer->IsPixel()) {
        platform::showInfo(kMsgNotRaster);
        return 1;
    }
    const TGIS_Extent e = layer->Extent();
    // The corners run clockwise from the lower left and close the ring: an extent from (0,0) to
    // (10,5) gives (0,0), (0,5), (10,5), (10,0), (0,0).
    const QList<TGIS_Point> ring{TGIS_Point(e.XMin, e.YMin), TGIS_Point(e.XMin, e.YMax), TGIS_Point(e.XMax, e.YMax),
                                 TGIS_Point(e.XMax, e.YMin), TGIS_Point(e.XMin, e.YMin)};
    // Without a folder in field 3 the world file goes beside the raster.
    const QString folder = c.f(3).isEmpty() ? QFileInfo(layer->Path()).absolutePath() : macroPath(c.f(3));
    if (!c.host.WriteWorldFileAs(folder, layer->Path(), ring))
        return 1;
    // A "1" in field 4 suppresses the closing message, so a batch is not held up by it.
    if (c.f(4) != QLatin1String("1"))
        platform::showInfo(kMsgDone);
    return 0;
}

int sleepMs(Ctx& c)
{
    int ms = 0;
    if (!ParseMacroInt(c.f(2), ms))
        return 1;
    // -5 becomes 0 and 90000 becomes 60000. Without the clamp a negative number would turn into a
    // huge pause in the cast to unsigned.
    const int wait = std::clamp(ms, 0, kMaxSleepMs);
    if (g_pause)
        g_pause(wait);
    else
        QThread::msleep(ulong(wait));
    return 0;
}

int readConfigXml(Ctx& c)
{
    TGIS_Layer* layer = c.gis.Get(c.f(2));
    if (!layer)
        return 1;
    // Loading a configuration may change whether the layer is shown, so the state is noted before
    // and put back after, even when the load failed.
    const bool active = layer->Active();
    const bool ok = c.host.LoadLayerConfig(*layer, macroPath(c.f(3)));
    layer->SetActive(active);
    if (!ok)
        return 1;
    c.redrawOn(4);
    return 0;
}

int saveConfigXml(Ctx& c)
{
    // The line names the layer first and the file second; the host takes them the other way round.
    c.host.SaveLayerConfig(macroPath(c.f(3)), c.f(2));
    return 0;
}

int saveEnvCore(Ctx& c)
{
    const QString path = macroPath(c.f(2));
    // As in readEnvCore, the path must name a file that exists; otherwise the host is not called
    // and the command gives 1.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return 1;
    c.host.SaveEnvCore(path);
    return 0;
}

int undoCurrentEditPoint(Ctx& c)
{
    c.host.RemoveLastTraceVertex();
    return 0;
}

// The words whose failures the table answers with 1: an error from their
// routines is that failure, not an error of the interpreter.
template <int (*Run)(Ctx&)>
int anyErrorIsOne(Ctx& c)
{
    // Run is a template argument, so each wrapped word is a plain function that fits the run
    // pointer of the table. The error is neither shown nor kept: the caller sees 1 with errorShown
    // still false.
    try {
        return Run(c);
    } catch (const std::exception&) {
        return 1;
    }
}

struct TMacroWord {
    // Must be in upper case, because it is compared exactly with the upper-cased first field.
    const char* word;
    // The word must be the whole line (it takes no arguments).
    bool wholeLine;
    // Gives 0 when the command ran and 1 when it did not; this becomes the result of
    // ExecuteMacroCommand.
    int (*run)(Ctx&);
};

// The 84 words in the order they are tested.
const TMacroWord kWords[] = {
    {"ZOOM_MAIN", false, zoomMain},
    {"ZOOM_MAIN_IN", true, zoomIn},
    {"ZOOM_MAIN_OUT", true, zoomOut},
    {"ZOOM_MAIN_FULL", true, zoomFull},
    {"ZOOM_MAIN_XY", false, anyErrorIsOne<zoomMainXY>},
    {"LAYER_DISPLAY_MAIN", false, layerDisplayMain},
    {"CURRENTLAYER_DISPLAY", false, currentLayerDisplay},
    {"REFRESH_MAIN", false, refreshMain},
    {"CHANGE_FORMSIZE", false, changeFormSize},
    {"CHECK_TWISTPOLYGON", false, checkTwistPolygon},
    {"CREATE_GROUP", false, createGroup},
    {"CREATE_SYMBOLPICTURE", false, createSymbolPicture},
    {"CREATE_SYMBOLPICTURE_USERFILESTORE", false, createSymbolPictureUserFileStore},
    {"CREATE_AUTOTERMINATEFILE", false, createAutoTerminateFile},
    {"DELETE_AUTOTERMINATEFILE", false, deleteAutoTerminateFile},
    {"MOVE_FORM", false, moveForm},
    {"MOVE_ELEMENT", false, moveElement},
    {"CHANGE_LEFTSIDEMENU", false, changeLeftSideMenu},
    {"READ_LAYER", false, readLayer},
    {"DELETE_ELEMENT", false, deleteElement},
    {"DELETE_ELEMENTOFGRID", false, deleteElementOfGrid},
    {"DELETE_LAYER", false, anyErrorIsOne<deleteLayer>},
    {"DIALOG_OPEN_CREATEVIEWBOX", false, openCreateViewBox},
    {"DIALOG_OPEN_NEWELEMENT", false, openNewElement},
    {"DIALOG_OPEN_SPLITPOLYGON", false, openSplitPolygon},
    {"DIALOG_OPEN_MERGEPOLYGON", false, openMergePolygon},
    {"DIALOG_OPEN_CHECKTWIST", false, openCheckTwist},
    {"DIALOG_OPEN_OVERLAP", false, openOverlap},
    {"DIALOG_CLOSE_CHECKTWIST", false, closeCheckTwist},
    {"DIALOG_CLOSE_OVERLAP", false, closeOverlap},
    {"READ_PROJECT", false, readProject},
    {"DELETE_PROJECT", false, clearAll},
    {"CLEAR_ALL", false, clearAll},
    {"CLOSE_BREVANT", false, closeBrevant},
    {"SEARCH_LENGTHZERO", false, searchLengthZero},
    {"XY", false, markXY},
    {"XYCLEAR", false, clearXY},
    {"SEARCH_MAIN", false, searchMain},
    {"SELECT_ELEMENT_GROUPCAPTION", false, selectGroupCaption},
    {"SELECT_ELEMENT_GROUPNAME", false, selectGroupName},
    {"SEND_DDECOMMAND", false, sendDdeCommand},
    {"DIALOGMSG", false, dialogMsg},
    {"RESULTGRID_COMMANDTEST", true, resultGridCommandTest},
    {"SELECT_CURRENTLAYER_BY_NAME", false, setCurrentLayerByName},
    {"SET_CURRENTLAYER_BY_NAME", false, setCurrentLayerByName},
    {"SET_CURRENTLAYERCOLOR_FROMRGB", false, anyErrorIsOne<setCurrentLayerColor>},
    {"SET_LAYERCOLOR_FROMRGB", false, anyErrorIsOne<setLayerColor>},
    {"SET_LAYERSECTIONCOLOR_FROMRGB", false, anyErrorIsOne<setLayerSectionColor>},
    {"SET_CURRENTLAYER_SCALEFILTER_MAX", false, anyErrorIsOne<currentScaleMax>},
    {"SET_CURRENTLAYER_SCALEFILTER_MIN", false, anyErrorIsOne<currentScaleMin>},
    {"SET_LAYER_SCALEFILTER_MAX", false, anyErrorIsOne<layerScaleMax>},
    {"SET_LAYER_SCALEFILTER_MIN", false, anyErrorIsOne<layerScaleMin>},
    {"SET_LAYER_HIDEFROMLEGEND", false, anyErrorIsOne<hideFromLegend>},
    {"SET_CURRENT_LEGENDGROUP_FROM_NAME", false, legendGroupFromName},
    {"SET_CURRENT_LEGENDGROUP_FROM_CAPTION", false, legendGroupFromCaption},
    {"SET_FIELDVALUE", false, anyErrorIsOne<setFieldValue>},
    {"SET_OVERLAP_VALUE_INPUTLAYERNAME", false, overlapInputLayer},
    {"SET_OVERLAP_VALUE_INPUTLAYERNAMEQUERY", false, overlapInputQuery},
    {"SET_OVERLAP_VALUE_OVERLAYLAYERNAME", false, overlapOverlayLayer},
    {"SET_OVERLAP_VALUE_OVERLAYLAYERNAMEQUERY", false, overlapOverlayQuery},
    {"SET_OVERLAP_VALUE_OUTLAYERNAME", false, overlapOutLayer},
    {"START_OVERLAP", false, startOverlap},
    {"SWITCH_ACTIVE_GROUPSTATUS", false, anyErrorIsOne<switchGroup>},
    {"SWITCH_ACTIVE_LAYERSTATUS", false, anyErrorIsOne<switchLayer>},
    {"SELECT_PROJECT", false, selectProject},
    {"OPEN_EXTERNAL_APP", false, openExternalApp},
    {"ROTATE_SYMBOL", false, rotateSymbol},
    {"ROTATE_POLYGON_WITH_3P", false, rotatePolygon3P},
    {"READ_ENV_CORE", false, readEnvCore},
    {"CHANGE_MAINSCALE", false, changeMainScale},
    {"CHANGE_COURSE", false, changeCourse},
    {"PLACE_POINT_MOBILEBREVANT", false, anyErrorIsOne<placePointMobile>},
    {"PLACE_POINT", false, anyErrorIsOne<placePoint>},
    {"PLACE_CURRENTLAYER_ELEMENT", false, placeCurrentLayerElement},
    {"IMPORT_GRIDLIST", false, importGridList},
    {"EXPORT_VRX", false, anyErrorIsOne<exportVrx>},
    {"EXPORT_SQLITE", false, anyErrorIsOne<exportSqlite>},
    {"EXPORT_ATTRIBUTE", false, anyErrorIsOne<exportAttribute>},
    {"EXPORT_WORLDFILE", false, anyErrorIsOne<exportWorldFile>},
    {"SLEEP", false, sleepMs},
    {"READ_CONFIGXML", false, anyErrorIsOne<readConfigXml>},
    {"SAVE_CONFIGXML", false, saveConfigXml},
    {"SAVE_ENV_CORE", false, saveEnvCore},
    {"UNDO_CURRENTEDITPOINT", false, undoCurrentEditPoint},
};
// Stops the build when a row is added or lost without the number being changed with it.
static_assert(std::size(kWords) == 84);

const TMacroWord* findWord(const TMacroLine& line)
{
    // Each word is tested on its own, in table order; no line can equal two words,
    // so the first match is the only one.
    for (const TMacroWord& w : kWords) {
        // A whole-line word followed by arguments does not match, so ZOOM_MAIN_IN with an extra
        // field is reported as an unknown command. The other words compare field 1 and leave the
        // rest to their handler.
        if (w.wholeLine ? line.wholeIs(w.word) : line.f(1) == QLatin1String(w.word))
            return &w;
    }
    return nullptr;
}

int Ctx::refuse(const QString& why) const
{
    lastProblem() = why;
    return 1;
}

} // namespace

// The base class gets a UTF-8 copy for what(), while m_text keeps the QString, so text() needs no
// conversion back.
MacroConversionError::MacroConversionError(const QString& text)
    : std::runtime_error(text.toStdString()), m_text(text)
{
}

void SetMacroHost(IMacroHost* host) { g_host = host; }
// Null when no host was set, although commands then run on MainMacroHost().
IMacroHost* CurrentMacroHost() { return g_host; }
void SetMacroClock(std::function<QDateTime()> clock) { g_clock = std::move(clock); }
void SetMacroPause(std::function<void(int)> pause) { g_pause = std::move(pause); }

int ExecuteMacroCommand(const QString& text, bool& errorShown)
{
    // Both are reset before the first return, so a refused command leaves no trace of the one
    // before.
    errorShown = false;
    lastProblem().clear();
    // Nothing runs before the login: commands may come from other programs.
    if (LoginPending()) {
        lastProblem() = kCommandsWaitForLoginMessage;
        return 1;
    }
    // The word is looked up before the window is tested, so an empty or unknown command gets its
    // reason even when there is no main window.
    const TMacroLine line = ParseMacroLine(text);
    const TMacroWord* word = findWord(line);
    if (!word) {
        lastProblem() = line.f(1).isEmpty() ? QStringLiteral("コマンドが空です")
                                            : QStringLiteral("「%1」というコマンドはありません").arg(line.f(1));
        return 1;
    }
    if (!frmMain || !frmMain->GIS)
        return 1;
    // Refers to the line above, which therefore has to stay in scope until the handler returns.
    // The host is picked anew for each command.
    Ctx ctx{line, *frmMain, *frmMain->GIS, g_host ? *g_host : MainMacroHost()};
    // The first clause that fits is taken, so the special types stand before std::exception, from
    // which MacroConversionError derives. A missing routine returns from its own clause with
    // errorShown false; the other three go on to the line that sets it.
    try {
        return word->run(ctx);
    } catch (const TMacroRoutineMissing& m) {
        platform::showWarning(kWarnRoutineMissing.arg(m.routine));
        return 1;
    } catch (const MacroConversionError& e) {
        platform::showError(e.text());
    } catch (const VrlibError& e) {
        platform::showError(e.message());
    } catch (const std::exception& e) {
        platform::showError(QString::fromUtf8(e.what()));
    }
    errorShown = true;
    return 1;
}

int ExecuteMacroCommand(const QString& text)
{
    // For callers that need just the result; the flag is dropped, but an error is shown all the
    // same.
    bool errorShown = false;
    return ExecuteMacroCommand(text, errorShown);
}

QString MacroCommandProblem()
{
    // Empty after a command that ran, and also after one that gave 1 without recording a reason,
    // such as a handler that showed its own warning.
    return lastProblem();
}

void ZoomToExtentText(const QString& text)
{
    // The four numbers are read before the viewer is asked for, so a bad one throws with the view
    // unchanged, even when there is no viewer. In "10,abc,30,40" the second field stops the loop
    // and the error quotes 'abc'.
    double v[4];
    for (int i = 0; i < 4; ++i) {
        const QString field = GetToken(QLatin1Char(','), text, i + 1);
        bool ok = false;
        v[i] = field.toDouble(&ok);
        if (!ok)
            throw MacroConversionError(QStringLiteral("'%1' は正しい数値ではありません").arg(field));
    }
    TGIS_ViewerWnd* gis = MainViewer();
    if (!gis)
        return;
    gis->SetVisibleExtent(TGIS_Extent(v[0], v[1], v[2], v[3]));
    gis->InvalidateWholeMap();
}

double ScaleRatioFromText(const QString& text) { return ParseScaleRatio(text); }
