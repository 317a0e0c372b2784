/*
 * Opens, checks and saves projects for the main window, and saves the modified layers of a viewer.
 * Opening records the project in brevant_setting, disables the viewer during the read, then runs
 * the auto-run command or holds it until RunHeldAutoRunCommand is called. Commands from the
 * arguments and from that option share runMacro. The save and count functions start from one list
 * of user vector layers and differ in their filters; failed saves are collected with their
 * reasons, so one bad layer does not stop the rest.
 */
#include "app/ProjectFile.h"

#include "app/AddLayerFromFile.h"
#include "app/MacroCommand.h"
#include "app/MainCloseSave.h"
#include "app/MainFileDialogs.h"
#include "data/users/UserAuth.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisStorage.h"
#include "kernel/GisStyleFile.h"
#include "kernel/widgets/GisProject.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/LocalPath.h"
#include "platform/TextCodec.h"
#include "platform/dialogs/MessageService.h"
#include "platform/widgets/TRadioGroup.h"
#include "platform/SaveFile.h"
#include "shared/MainWindowLink.h"
#include "shared/SettingsFrm.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "shared/core/vrlib.h"
#include "shared/progressFrm.h"
#include "tools/input/ActiveGridFrm.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>

namespace {

// A counter, not a flag, so that nested suppressions end only with the outermost one.
int g_suppressCloseSave = 0;
bool g_autoRunHeld = false;

void pump()
{
    // Lets the status text be painted while clicks and keys stay queued, so that no other command
    // starts in the middle of opening.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void setProject(const QString& path)
{
    brevant_setting.CURR_PROJECTFILEPATH = path;
    // Only the last extension goes: "/p/a.b.ttkgp" gives the name "a.b".
    brevant_setting.CURR_PROJECTNAME = QFileInfo(path).completeBaseName();
}

// The viewer takes no input while the kernel fills it, whatever path leaves.
class DisabledViewer {
public:
    // The earlier state is remembered, so a viewer that was already disabled stays so afterwards.
    explicit DisabledViewer(TGIS_ViewerWnd& v) : m_viewer(v), m_was(v.isEnabled()) { m_viewer.setEnabled(false); }
    ~DisabledViewer() { m_viewer.setEnabled(m_was); }
    DisabledViewer(const DisabledViewer&) = delete;
    DisabledViewer& operator=(const DisabledViewer&) = delete;

private:
    TGIS_ViewerWnd& m_viewer;
    bool m_was;
};

bool styleOnSave()
{
    // Without the options window no style files are written.
    return frmSettings && frmSettings->radiogrpUpdateTTKSTYLE && frmSettings->radiogrpUpdateTTKSTYLE->itemIndex() == 1;
}

// The layers SaveChangedLayers and CountModifiedLayers walk: user vector layers.
QList<TGIS_LayerVector*> userVectorLayers(TGIS_ViewerWnd& viewer)
{
    QList<TGIS_LayerVector*> out;
    // The IsVector test comes first because the cast below is unchecked.
    for (TGIS_Layer* l : viewer.Items())
        if (l->IsVector() && !l->IsPixel() && !IsSystemLayerName(l->Name()))
            out << static_cast<TGIS_LayerVector*>(l);
    return out;
}

// Saves the layer; a failure is added to `failed` with the reason.
void saveReporting(TGIS_LayerVector& layer, QList<TLayerSaveFailure>& failed)
{
    layer.RecalcExtent();
    if (layer.SaveAll())
        return;
    // The reason is never left empty, since the messages print it after the layer's name.
    const QString why = layer.LastError();
    failed.append({layer.Name(), layer.Caption(), why.isEmpty() ? QStringLiteral("レイヤーを保存できませんでした") : why});
}

TMacroRunner& macroRunner()
{
    static TMacroRunner runner;
    return runner;
}

int runMacro(const QString& command)
{
    // An empty runner means the real command interpreter.
    return macroRunner() ? macroRunner()(command) : ExecuteMacroCommand(command);
}

void runAutoRunCommand()
{
    const QString autoRun = frmSettings && frmSettings->editAutoExecAfterReadProject
                                ? frmSettings->editAutoExecAfterReadProject->text()
                                : QString();
    // A result above 0 counts as failure; an empty option runs nothing and gives no warning.
    if (!autoRun.isEmpty() && runMacro(autoRun) > 0)
        platform::showWarning(kAutoRunFailedMessage);
}

bool isProjectArgument(const QString& arg)
{
    // Upper case makes the test ignore case: "a.TtkGp" is a project too. Only the text after the
    // last dot counts.
    const QString ext = QFileInfo(arg).suffix().toUpper();
    return ext == u"TTKGP" || ext == u"TTKPROJECT";
}

} // namespace

bool OpenProjectFile(TGIS_ViewerWnd& viewer, const QString& path, QString* error)
{
    QElapsedTimer timer;
    timer.start();
    SetStatusMessage(QStringLiteral("(読込中) %1").arg(AbbreviateMiddle(path, 20)));
    pump();
    // Recorded before the read, so that whatever runs during it already finds the new project's
    // path and name.
    setProject(path);
    QString why;
    bool ok;
    {
        // The inner block ends the disabling before the status text changes and before the
        // auto-run command can run.
        DisabledViewer off(viewer);
        ok = viewer.Open(path, &why);
        // The project's palette, or with none named the palette of the options.
        if (ok)
            if (TfrmActiveGrid* palette = ActiveGridWindow())
                palette->OpenActiveGridFile(brevant_setting.APG_PROJECTFINENAME);
    }
    SetStatusMessage(LayerReadyText(timer.elapsed()));
    pump();
    if (!ok) {
        if (error)
            *error = why;
        return false;
    }
    // No command runs before somebody has logged in: the login runs it later.
    if (LoginPending())
        g_autoRunHeld = true;
    else
        runAutoRunCommand();
    return true;
}

void RunHeldAutoRunCommand()
{
    if (!g_autoRunHeld)
        return;
    // Cleared before the command runs, so that a further call from inside it cannot run it twice.
    g_autoRunHeld = false;
    runAutoRunCommand();
}

void ProcessCommandLine(TGIS_ViewerWnd& viewer, const QStringList& args, const TCommandLineHost& host)
{
    for (const QString& arg : args) {
        // "@READ_PROJECT@x.ttkgp" is a command, whatever it ends with.
        if (arg.startsWith(u'@')) {
            runMacro(arg.mid(1));
        } else if (isProjectArgument(arg)) {
            // Stays 1 for the arguments that follow as well; it is reset once after the loop.
            brevant_setting.DURING_ORB_STARTING = 1;
            setProject(arg);
            ShowProgressEx(QStringLiteral("読み込み処理中"), QString(), brevant_setting.CURR_PROJECTNAME);
            QString why;
            bool ok;
            {
                DisabledViewer off(viewer);
                ok = viewer.Open(platform::localPathFromStored(arg), &why);
            }
            if (ok && host.openMinimapIfShown)
                host.openMinimapIfShown();
            // The progress window goes before the error box comes up, so the two are not on screen
            // together.
            CloseProgress();
            if (!ok)
                platform::showError(FileReadErrorMessage(arg, why));
        }
    }
    brevant_setting.DURING_ORB_STARTING = 0;
}

ProjectCloseSaveSuppression::ProjectCloseSaveSuppression()
{
    ++g_suppressCloseSave;
}

ProjectCloseSaveSuppression::~ProjectCloseSaveSuppression()
{
    --g_suppressCloseSave;
}

bool ProjectCloseSaveSuppressed()
{
    return g_suppressCloseSave > 0;
}

TMacroRunner SetProjectMacroRunner(TMacroRunner runner)
{
    // A moved-from std::function has no specified content, so the slot must be assigned anew right
    // after this.
    TMacroRunner previous = std::move(macroRunner());
    macroRunner() = std::move(runner);
    return previous;
}

QString ProjectErrorFileName(const QString& projectPath)
{
    const QFileInfo fi(projectPath);
    // For "/p/a.b.ttkgp" the report is "/p/a.b.err", in the project's own folder.
    return fi.path() + u'/' + fi.completeBaseName() + QStringLiteral(".err");
}

QStringList MissingProjectPaths(const QString& projectText, const QString& projectFolder)
{
    QStringList missing;
    // CR LF stands first in the pattern so that it counts as one break and not as two.
    const QStringList lines = projectText.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    for (const QString& line : lines) {
        const QString upper = line.toUpper();
        if (upper.contains(u"STORAGE=") || upper.contains(u"SUBLAYER NAME="))
            continue;
        // Japanese names are checked like any other: a report that leaves them out
        // would call a project complete that is not.
        const qsizetype at = upper.indexOf(u"PATH=");
        if (at < 0)
            continue;
        // Skips the five characters of "PATH=" in the original line, which keeps the case of the
        // name. `Path="data\a.shp">` gives `data\a.shp` once quotes and ">" are removed.
        QString path = line.mid(at + 5);
        path.remove(u'"');
        path.remove(u'>');
        path = path.trimmed();
        if (path.isEmpty())
            continue;
        QString local = platform::localPathFromStored(path, projectFolder);
        // A folder may be stored with a closing separator; a lone "/" is kept, as it is the root.
        while (local.size() > 1 && (local.endsWith(u'/') || local.endsWith(u'\\')))
            local.chop(1);
        // A save killed half-way is no missing file once it is finished.
        GisCompleteFileSwaps(local);
        // The test uses the local path, but the report lists the path as the project writes it. A
        // path named on two lines is listed twice.
        if (!QFileInfo::exists(local))
            missing << path;
    }
    return missing;
}

QString ProjectCheckMessage(const QString& errFile)
{
    return QStringLiteral("プロジェクトファイルに定義されているマップデータで\r存在していないものがありました\r\r内容を ") +
           errFile + QStringLiteral("として出力しました");
}

QString ProjectCreatedMessage(const QString& path)
{
    return QStringLiteral("次のパスと名前でプロジェクトファイルを新規作成しました\r") + path;
}

QString FileReadErrorMessage(const QString& path, const QString& reason)
{
    QString text = path + QStringLiteral("の読み込み時にエラーが発生");
    if (!reason.isEmpty())
        text += u'\r' + reason;
    return text;
}

QStringList CheckProjectFile(const QString& projectPath)
{
    const QString file = platform::localPathFromStored(projectPath);
    QFile in(file);
    // An unreadable project also returns an empty list; only the warning tells it from a complete
    // one.
    if (!in.open(QIODevice::ReadOnly)) {
        platform::showWarning(FileReadErrorMessage(projectPath));
        return {};
    }
    const QStringList missing = MissingProjectPaths(platform::decodeFileText(in.readAll()), QFileInfo(file).absolutePath());
    if (missing.isEmpty())
        return missing;
    const QString err = ProjectErrorFileName(file);
    QByteArray bytes;
    for (const QString& m : missing)
        bytes += platform::encodeCp932(m) + "\r\n";
    // The list is returned even when the report cannot be written; the message naming the report
    // appears only after a successful write.
    if (!platform::saveFileBytes(err, bytes)) {
        platform::showError(QStringLiteral("%1 を書き込めませんでした").arg(err));
        return missing;
    }
    platform::showWarning(ProjectCheckMessage(err));
    return missing;
}

QList<TLayerSaveFailure> WriteUnwrittenReadFileLayers(TGIS_ViewerWnd& viewer)
{
    QList<TLayerSaveFailure> failed;
    for (TGIS_LayerVector* v : userVectorLayers(viewer)) {
        // Three kinds are passed over: layers not read from exchange files, paths beginning with
        // "[", and files that already exist, which must not be overwritten.
        if (!IsReadFileLayer(*v) || v->Path().startsWith(u'[') || QFileInfo::exists(v->Path()))
            continue;
        saveReporting(*v, failed);
    }
    return failed;
}

QString ProjectLayersUnwrittenQuestion(const QList<TLayerSaveFailure>& failures)
{
    return QStringLiteral("次のレイヤーはファイルに書き出せなかったため、プロジェクトから開くことができません\r\r%1\r\r"
                          "このままプロジェクトを保存しますか？")
        .arg(LayerSaveFailureLines(failures));
}

bool SaveProjectFile(TGIS_ViewerWnd& viewer, const QString& path)
{
    const QList<TLayerSaveFailure> unwritten = WriteUnwrittenReadFileLayers(viewer);
    // The question comes up only after a failed write, and "No" leaves the project file untouched.
    if (!unwritten.isEmpty() && !platform::askYesNo(ProjectLayersUnwrittenQuestion(unwritten), false))
        return false;
    QString error;
    if (!GisSaveProjectAs(viewer, path, true, &error)) {
        platform::showError(error);
        return false;
    }
    return true;
}

bool SaveProjectAsNewFile(TGIS_ViewerWnd& viewer)
{
    TFileDialogRequest r;
    r.kind = TFileDialogRequest::Kind::Save;
    r.defaultSuffix = QStringLiteral("ttkgp");
    r.filter = QStringLiteral("ブレバントプロジェクトファイル(*.ttkproject)|*.ttkproject|"
                              "ブレバントプロジェクトファイル(*.ttkgp)|*.ttkgp|"
                              "レイヤー定義ファイル(*.ttkls)|*.ttkls|全てのファイル(*.*)|*.*");
    const QStringList chosen = ChooseFiles(r, MainWindowLink() ? MainWindowLink()->mainWidget() : nullptr);
    if (chosen.isEmpty())
        return false;
    QString path = chosen.first();
    // A chosen name that still has no extension gets one: "a" becomes "a.ttkgp".
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".ttkgp");
    if (!SaveProjectFile(viewer, path))
        return false;
    // Changed only after a successful save, so a failed one leaves the old project as the current
    // one.
    brevant_setting.CURR_PROJECTFILEPATH = path;
    platform::showInfo(ProjectCreatedMessage(path));
    return true;
}

bool SaveLayerStyleFile(TGIS_ViewerWnd& viewer, const QString& layerName, QString* error)
{
    TGIS_Layer* layer = viewer.Get(layerName);
    // The null test must come first. A layer without a real path has no place for a style file
    // beside it.
    if (!layer || !layer->IsVector() || layer->Path().isEmpty() || layer->Path().startsWith(u'[')) {
        if (error)
            *error = QStringLiteral("%1 のスタイルファイルを書き出せません").arg(layerName);
        return false;
    }
    return GisWriteStyleFile(layer->Path() + QStringLiteral(".ttkstyle"),
                             static_cast<TGIS_LayerVector*>(layer)->ParamsList(), error, layer->Caption());
}

int SaveChangedLayers(TGIS_ViewerWnd& viewer)
{
    return int(SaveChangedLayersReporting(viewer).size());
}

QList<TGIS_LayerVector*> LayersToSave(TGIS_ViewerWnd& viewer)
{
    QList<TGIS_LayerVector*> out;
    for (TGIS_LayerVector* v : userVectorLayers(viewer))
        if (v->MustSave() && !v->IsReadOnly() && !IsLayerReadOnly(*v))
            out << v;
    return out;
}

QList<TGIS_LayerVector*> UnsavedLayers(TGIS_ViewerWnd& viewer)
{
    QList<TGIS_LayerVector*> out;
    for (TGIS_LayerVector* v : userVectorLayers(viewer))
        if (v->MustSave())
            out << v;
    return out;
}

QList<TLayerSaveFailure> SaveChangedLayersReporting(TGIS_ViewerWnd& viewer,
                                                   const std::function<bool(const TGIS_LayerVector&)>& take)
{
    // Read once, so that all layers of one run are treated alike.
    const bool style = styleOnSave();
    QList<TLayerSaveFailure> failed;
    for (TGIS_LayerVector* v : userVectorLayers(viewer)) {
        // Style files come before the filters, so unmodified and read-only layers, and those
        // `take` refuses, get theirs too. A failure here is not reported.
        if (style)
            SaveLayerStyleFile(viewer, v->Name());
        if (!v->MustSave() || v->IsReadOnly() || IsLayerReadOnly(*v))
            continue;
        // `take` is asked only about layers that need saving and can be saved.
        if (take && !take(*v))
            continue;
        // A layer that cannot be written keeps its edits in memory; the next layer goes on.
        saveReporting(*v, failed);
    }
    return failed;
}

QString LayerSaveFailureLines(const QList<TLayerSaveFailure>& failures)
{
    QStringList lines;
    for (const TLayerSaveFailure& f : failures) {
        // Caption "Roads" with name "r1" gives "Roads(r1)"; an empty or equal caption gives the
        // name alone.
        const QString who = f.caption.isEmpty() || f.caption == f.name ? f.name : QStringLiteral("%1(%2)").arg(f.caption, f.name);
        // Line breaks inside a reason become spaces, because "\r" separates the failures.
        lines << QStringLiteral("%1: %2").arg(who, QString(f.reason).replace(u'\r', u' ').replace(u'\n', u' '));
    }
    return lines.join(u'\r');
}

int CountModifiedLayers(TGIS_ViewerWnd& viewer)
{
    // Counting is not free of side effects: with the option set, it writes the style files too.
    const bool style = styleOnSave();
    int count = 0;
    for (TGIS_LayerVector* v : userVectorLayers(viewer)) {
        if (style)
            SaveLayerStyleFile(viewer, v->Name());
        if (v->MustSave() && !v->IsReadOnly() && !IsLayerReadOnly(*v))
            ++count;
    }
    return count;
}
