/*
 * Hands an attribute value to something outside the map: a file opener, a configured application,
 * a panorama view or another program's message topic. QuickRelation takes the value from the
 * current shape and branches on the mode; modes without a branch of their own go to
 * SendToExternalApp, which converts the value, lets ResolveExternalRelation decide and then
 * carries out that one step. The decision only looks at the file system, so it can be checked
 * without starting anything. The outward calls for files, applications and messages pass through
 * the replaceable ports, which are shared by the whole process.
 */
#include "app/ExternalRelation.h"

#include "app/CurrentShape.h"
#include "app/MainMenus.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "platform/dialogs/MessageService.h"
#include "platform/ipc/IpcClient.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/FormRegistry.h"
#include "shared/SettingsFrm.h"
#include "shared/ShellOpenBox.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "shared/core/vrlib.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

namespace {

// The one set of ports, created empty on first use; an empty member means the real function is
// called.
TExternalRelationPorts& ports()
{
    static TExternalRelationPorts p;
    return p;
}

bool shellOpen(const QString& file)
{
    if (ports().shellOpen)
        return ports().shellOpen(file);
    return ShellOpen(file);
}

void runOrActivate(const QString& app, const QStringList& args, const QString& title)
{
    if (ports().runOrActivate) {
        ports().runOrActivate(app, args, title);
        return;
    }
    // RunOrActivate reports failure by throwing VrlibError; it is turned into a warning here so
    // that it does not reach the caller. Exceptions of a replaced port are not caught.
    try {
        RunOrActivate(app, args, title);
    } catch (const VrlibError& e) {
        platform::showWarning(e.message());
    }
}

bool post(const QString& service, const QString& topic, const QString& text)
{
    if (ports().post)
        return ports().post(service, topic, text);
    // Any result other than Sent counts as not sent.
    return platform::ipc::IpcClient::post(service, topic, text) == platform::ipc::IpcResult::Sent;
}

QString text(const QLineEdit* edit)
{
    return edit ? edit->text() : QString();
}

int index(const TRadioGroup* group)
{
    return group ? group->itemIndex() : 0;
}

// Folder and name joined as the settings mean them ("\" there, "/" here).
QString joined(const QString& folder, const QString& name)
{
    // filePath returns an absolute name unchanged, so a value holding a full path ignores the
    // folder.
    return QDir(folder).filePath(name);
}

bool isFile(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool isFolder(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// Only modes 1 and 2 change the width of the characters; the other modes use the value as stored.
QString converted(const TExternalRelationSettings& s, const QString& value)
{
    if (s.mode == 1)
        return ToHalfWidth(value);
    if (s.mode == 2)
        return ToFullWidth(value);
    return value;
}

// Text that would add fields (or lines) to the other program's macro.
bool unsafeForMacro(const QString& value)
{
    return value.contains(QLatin1Char('@')) || value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'));
}

void sendMacro(const TExternalRelationSettings& s, const QString& macro)
{
    // An empty macro, which QuickRelationMacroText gives for modes without one, is not posted and
    // ends in the same warning as a failed send.
    if (macro.isEmpty() || !post(s.ddeService, s.ddeTopic, macro))
        platform::showWarning(kRelationSendFailedMessage);
}

} // namespace

TExternalRelationSettings ExternalRelationSettingsFromOptions()
{
    TExternalRelationSettings s;
    // Without the settings form the defaults stay: empty texts, mode 0 and the desktop as opener.
    if (frmSettings) {
        s.application = text(frmSettings->editGaibuApp);
        s.dataFolder = text(frmSettings->editGaibuReadDir);
        s.extension = text(frmSettings->editGaibuReadDataExt);
        s.mode = index(frmSettings->radiogrpSendDataConvert);
        s.openWithoutApp = index(frmSettings->radiogrpOpenFilingIfNoApp);
        s.quickField = text(frmSettings->editQuickRelationFieldName);
        s.ddeService = text(frmSettings->editDDEAppname);
        s.ddeTopic = text(frmSettings->editDDETopic);
        s.ddeCommand = text(frmSettings->editDDECommand);
    }
    s.projectFile = brevant_setting.CURR_PROJECTFILEPATH;
    return s;
}

TExternalRelationPorts SetExternalRelationPorts(TExternalRelationPorts p)
{
    // After the swap p holds the former ports, so a caller can put them back later by passing in
    // the returned value.
    std::swap(ports(), p);
    return p;
}

TRelationStep ResolveExternalRelation(const TExternalRelationSettings& s, const QString& value)
{
    using K = TRelationStep::Kind;
    if (value.isEmpty())
        return {K::Warning, QStringLiteral("外部アプリにデータを送る設定をされていますが、フィールドにデータが入っていません"), {}};
    QString ext = s.extension;
    // "pdf" and ".pdf" both become ".pdf"; an empty extension stays empty, so value + ext is then
    // the value itself.
    if (!ext.isEmpty() && !ext.startsWith(QLatin1Char('.')))
        ext.prepend(QLatin1Char('.'));
    const bool folderExists = isFolder(s.dataFolder);

    // Without a usable application the file itself is looked for: first the value as a path, then
    // in the data folder, with the bare name before the one with the extension.
    if (!isFile(s.application)) {
        if (isFile(value))
            return {K::OpenFile, {}, value};
        if (folderExists) {
            for (const QString& f : {joined(s.dataFolder, value), joined(s.dataFolder, value + ext)})
                if (isFile(f))
                    return {K::OpenFile, {}, f};
            return {K::Warning, QStringLiteral("ファイル名") + value + QStringLiteral("は開くことができません"), {}};
        }
        // The data folder was not found as written, so it is taken from the project's folder:
        // project "/p/a.prj", folder "docs", value "x" and extension "pdf" give "/p/docs/x", then
        // "/p/docs/x.pdf".
        const QString base = joined(QFileInfo(s.projectFile).absolutePath(), s.dataFolder);
        for (const QString& f : {joined(base, value), joined(base, value + ext)})
            if (isFile(f))
                return {K::OpenFile, {}, f};
        return {K::Warning, QStringLiteral("起動ファイル名") + value + QStringLiteral("がみつかりません"), {}};
    }
    if (folderExists) {
        // A value that names a folder, such as a bare subfolder, is no file to hand over; the
        // default step Nothing ends it without a message.
        if (isFolder(joined(s.dataFolder, value)))
            return {};
        // With an application only the name with the extension is tried, and the message shows the
        // full path that was missing.
        const QString file = joined(s.dataFolder, value + ext);
        if (isFile(file))
            return {K::StartApplication, {}, file};
        return {K::Information, QStringLiteral("「") + file + QStringLiteral("」\rはありませんでした"), {}};
    }
    if (isFolder(value))
        return {};
    return {K::Warning, QStringLiteral("外部アプリが読み取るデータフォルダがみつかりません"), {}};
}

void SendToExternalApp(const TExternalRelationSettings& s, const QString& rawValue)
{
    using K = TRelationStep::Kind;
    // The conversion comes before the decision, so the file names tested and the title passed on
    // are made from the converted text.
    const QString value = converted(s, rawValue);
    const TRelationStep step = ResolveExternalRelation(s, value);
    switch (step.kind) {
    case K::Nothing: return;
    case K::Warning: platform::showWarning(step.text); return;
    case K::Information: platform::showInfo(step.text); return;
    case K::OpenFile:
        if (s.openWithoutApp == 1) {
            // The built-in viewer is the extra view's; it opens the file when its window is here.
            if (!CallFormTextRoutine(QStringLiteral("OpenFileInExtraView"), step.file))
                platform::showWarning(kNotAvailableMessage);
            return;
        }
        if (!shellOpen(step.file))
            ReportShellOpenFailure();
        return;
    case K::StartApplication: runOrActivate(s.application, {step.file}, value); return;
    }
}

void SendToExternalApp(const QString& value)
{
    SendToExternalApp(ExternalRelationSettingsFromOptions(), value);
}

void RunExternalAppWithParam(const TExternalRelationSettings& s, const QString& value)
{
    // When the application is not an existing file nothing happens and no message appears. The
    // value goes out as it is, without a check that it names a file.
    if (isFile(s.application))
        runOrActivate(s.application, {value}, QStringLiteral("写真を表示するアプリ"));
}

QString QuickRelationMacroText(const TExternalRelationSettings& s, const QString& value, const QString& layerName,
                               const QString& uid)
{
    // With command "OPEN", value "12" and folder "D:\x", mode 3 gives "OPEN@12" and mode 5
    // "OPEN@12@D:\x"; mode 6 with layer "Road" and uid 7 gives "Road@7".
    switch (s.mode) {
    case 3: return s.ddeCommand + QLatin1Char('@') + value;
    case 5: return s.ddeCommand + QLatin1Char('@') + value + QLatin1Char('@') + s.dataFolder;
    case 6: return layerName + QLatin1Char('@') + uid;
    default: return QString();
    }
}

void QuickRelation(const TExternalRelationSettings& s)
{
    const QString failed = QStringLiteral("指定されているフィールドでデータ取得ができませんでした");
    TGIS_Shape* shape = GetCurrentShape();
    TGIS_LayerVector* layer = shape ? shape->Layer() : nullptr;
    TGIS_FieldType type{};
    // The tests run from left to right, so *layer is reached only when both pointers are set. An
    // empty selection and an unknown field give the same warning.
    if (!shape || !layer || FindFieldIndex(type, *layer, s.quickField) < 0) {
        platform::showWarning(failed);
        return;
    }
    const QString value = shape->GetFieldAsText(s.quickField);
    switch (s.mode) {
    case 3:
    case 5:
    case 6: {
        const QString layerName = layer->Name();
        const QString uid = QString::number(shape->Uid());
        // The texts checked for separators before sending. Mode 6 sends the layer name and a uid,
        // which is only a number and needs no check.
        const QStringList parts = s.mode == 6 ? QStringList{layerName} : QStringList{value, s.dataFolder};
        for (const QString& part : parts)
            if (unsafeForMacro(part)) {
                platform::showWarning(kRelationSendFailedMessage);
                return;
            }
        sendMacro(s, QuickRelationMacroText(s, value, layerName, uid));
        return;
    }
    case 4: RunExternalAppWithParam(s, value); return;
    case 7:
    case 8: {
        // Mode 7 takes the value as the image's path, mode 8 as a name inside the data folder.
        const QString image = s.mode == 7 ? value : joined(s.dataFolder, value);
        if (!CallFormTextRoutine(QStringLiteral("ShowPanoramaImage"), image))
            platform::showWarning(kNotAvailableMessage);
        return;
    }
    default: SendToExternalApp(s, value); return;
    }
}

void QuickRelation()
{
    QuickRelation(ExternalRelationSettingsFromOptions());
}
