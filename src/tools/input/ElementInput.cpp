/*
 * Turns a type word into a drawing mode of the viewer or into the run of an outside item, and
 * opens the layer file that drawn elements go to. StartElementInput tries the element words first
 * and then the four run kinds, whose helpers read their arguments from the APG_REFERENCE fields of
 * brevant_setting, so these must be filled before the call. Those helpers return nothing and
 * report a failure to the user themselves. OpenOrCreateInputLayer gets its folder from
 * GetNewElementFolder and passes a missing layer on to the callback stored by SetNewLayerOffer.
 */
#include "tools/input/ElementInput.h"

#include "data/users/LayerRightCheck.h"
#include "data/users/UserAuth.h"
#include "kernel/GisLayerSqlSqlite.h"
#include "kernel/GisParams.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "platform/LocalPath.h"
#include "platform/ipc/IpcClient.h"
#include "shared/LayerDefinitionFiles.h"
#include "shared/MainWindowLink.h"
#include "shared/SettingsFrm.h"
#include "shared/brevant_header.h"
#include "shared/core/vrlib.h"
#include "shared/env.h"
#include "tools/input/LinePolygonInput.h"
#include "tools/input/PointTextInput.h"
#include "tools/ToolHost.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

#include <initializer_list>

namespace {

namespace m = brevant_mode;

bool oneOf(const QString& word, std::initializer_list<const char16_t*> words)
{
    for (const char16_t* w : words)
        if (word == QStringView(w))
            return true;
    return false;
}

// Built on first use, so SetNewLayerOffer does not depend on the order of static initialisation.
// It starts as an empty function, and calling an empty std::function throws, so test it before the
// call.
TNewLayerOffer& newLayerOffer()
{
    static TNewLayerOffer offer;
    return offer;
}

// An empty prompt leaves the status text as it is; the line and polygon modes start that way.
void startMode(TGIS_ViewerWnd& viewer, QLatin1StringView mode, const QString& prompt)
{
    brevant_setting.CURRENT_mode = mode;
    viewer.SetMode(TGIS_ViewerMode::Edit);
    if (!prompt.isEmpty())
        SetStatusMessage(prompt);
}

const QString kAngledPrompt = QStringLiteral("方向テキストを入力 > 基準位置を指定してください(右クリックでキャンセル)");

void runCom()
{
    const QString password = brevant_setting.APG_REFERENCE3;
    if (!password.isEmpty()) {
        platform::InputRequest ask{QStringLiteral("パスワード入力画面"), QStringLiteral("パスワードを入力して下さい"),
                                   QStringLiteral("*******")};
        ask.masked = true;
        // A cancelled dialog becomes an empty string, so cancelling gets the same warning as
        // confirming an empty field, and the command is not run.
        const QString typed = platform::askText(ask).value_or(QString());
        if (typed.isEmpty()) {
            platform::showWarning(QStringLiteral("パスワードは必須入力です"));
            return;
        }
        if (typed != password) {
            platform::showWarning(QStringLiteral("パスワードが違います!"));
            return;
        }
    }
    // With no handler installed the result counts as one failure, so the user gets the warning
    // instead of silence.
    const int failed = ToolHost().executeMacroCommand ? ToolHost().executeMacroCommand(brevant_setting.APG_REFERENCE1) : 1;
    if (failed > 0)
        platform::showWarning(QStringLiteral("そのコマンドは実行できませんでした"));
}

void runDde()
{
    using platform::ipc::IpcClient;
    using platform::ipc::IpcResult;
    const QString service = brevant_setting.APG_REFERENCE1;
    const QString topic = brevant_setting.APG_REFERENCE2;
    const IpcResult r = IpcClient::post(service, topic, brevant_setting.APG_REFERENCE3);
    // Sent counts as success as well as Acknowledged, so a receiver that does not answer is no
    // error. Other results go to the status bar, without a message box, and are dropped when there
    // is no main window link.
    if (r != IpcResult::Sent && r != IpcResult::Acknowledged) {
        if (IMainWindowLink* link = MainWindowLink())
            link->setStatusMessage(IpcClient::describe(r, service, topic));
    }
}

void runExe()
{
    QString program = FindDataFile(brevant_setting.APG_REFERENCE1);
    // When the search finds no file, the stored text is passed on unchanged, so a bare program
    // name still reaches RunOrActivate.
    if (program.isEmpty())
        program = brevant_setting.APG_REFERENCE1;
    // A VrlibError ends here as a warning; other exception types pass on to the caller.
    try {
        RunOrActivate(program, brevant_setting.APG_REFERENCE2, QStringLiteral("外部連携"));
    } catch (const VrlibError& e) {
        platform::showWarning(QString::fromStdString(e.what()));
    }
}

void runBat()
{
    const int failed = ToolHost().runCommandFile ? ToolHost().runCommandFile(brevant_setting.APG_REFERENCE1) : 1;
    if (failed > 0)
        platform::showWarning(QStringLiteral("いくつかのコマンドが実行できませんでした"));
}

// The name becomes a file name in the input folder: nothing that leaves it or
// that no file name can hold.
bool leavesFolder(const QString& name)
{
    // Two dots are refused at any place, so "a..b" fails while "a.b" passes.
    if (name.contains(u'/') || name.contains(u'\\') || name.contains(QLatin1String("..")))
        return true;
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    // An empty name also gives false, so callers test for emptiness themselves.
    return false;
}

} // namespace

bool IsPointTypeWord(const QString& w) { return oneOf(w, {u"点", u"点角", u"S", u"S1", u"S2"}); }
bool IsTextTypeWord(const QString& w) { return oneOf(w, {u"字", u"字角", u"T", u"T1", u"T2"}); }
bool IsLineTypeWord(const QString& w) { return oneOf(w, {u"線", u"線分", u"ライン", u"連続線分", u"L"}); }
bool IsPolygonTypeWord(const QString& w) { return oneOf(w, {u"面", u"エリア", u"ポリゴン", u"P", u"A"}); }
bool IsElementTypeWord(const QString& w)
{
    // The four word lists have no word in common. Mind the Latin letters: "P" is a polygon word,
    // while points use "S", "S1" and "S2".
    return IsPointTypeWord(w) || IsTextTypeWord(w) || IsLineTypeWord(w) || IsPolygonTypeWord(w);
}

void StartElementInput(TGIS_ViewerWnd& viewer, const QString&, const QString& word)
{
    // Tested before the upper-casing below, which keeps element words case-sensitive: "l" is no
    // line word, falls through to the run kinds and matches none of them.
    if (IsElementTypeWord(word)) {
        if (word == u"点") {
            PointInput().Start();
            startMode(viewer, m::CREATE_NEWELEMENT_POINT_REPEAT,
                      QStringLiteral("ポイントを入力 > 入力場所を指定してください(右クリックでキャンセル)"));
        } else if (word == u"点角") {
            AngledPointInput().Start();
            startMode(viewer, m::CREATE_NEWELEMENT_2PTPOINT_REPEAT, kAngledPrompt);
        } else if (word == u"字") {
            TextInput().Start();
            startMode(viewer, m::CREATE_NEWELEMENT_TEXT,
                      QStringLiteral("テキストを入力 > 入力場所を指定してください(右クリックでキャンセル)"));
        } else if (word == u"字角") {
            AngledTextInput().Start();
            startMode(viewer, m::CREATE_NEWELEMENT_2PTTEXT, kAngledPrompt);
        } else if (word == u"線") {
            startMode(viewer, m::CREATE_NEWELEMENT_LINE, {});
            // Start drops vertices left over from a shape that was never finished, so the next
            // click is the first vertex again.
            LineInput().Start(viewer);
        } else if (word == u"面") {
            startMode(viewer, m::CREATE_NEWELEMENT_POLYGON, {});
            PolygonInput().Start(viewer);
        }
        // Reached for synonyms such as "S1" or "ライン" too: they match no branch above, so mode and
        // viewer stay as they were.
        return;
    }
    const QString kind = word.toUpper();
    // The run kinds draw into no layer, so the target of an earlier element input is cleared
    // before they run. An unknown word leaves it alone.
    if (kind == u"DDE" || kind == u"COM" || kind == u"EXE" || kind == u"BAT")
        brevant_setting.APG_CURRENTLAYER.clear();
    if (kind == u"DDE")
        runDde();
    else if (kind == u"COM")
        runCom();
    else if (kind == u"EXE")
        runExe();
    else if (kind == u"BAT")
        runBat();
}

int CheckInputLayerName(const QString& word, const QString& name)
{
    int result = 0;
    // The emptiness test must come first, because front() needs at least one character. The range
    // covers ASCII digits only.
    if (!name.isEmpty() && name.front() >= u'0' && name.front() <= u'9') {
        platform::showWarning(QStringLiteral("レイヤー名の先頭文字に数字を使わないでください"));
        result = -1;
    }
    if (HasDoubleByteChars(name)) {
        platform::showWarning(QStringLiteral("レイヤー名に全角文字を入れないでください\r必要時はキャプションに入れてください"));
        result = -2;
    }
    // The tests do not exclude one another: "1a/b" warns about the digit and then about the slash,
    // and returns -3. An empty name passes for a word that is no element word, such as "EXE".
    if ((IsElementTypeWord(word) && name.isEmpty()) || leavesFolder(name)) {
        platform::showWarning(QStringLiteral("レイヤー名が正しく設定されていないようです"));
        result = -3;
    }
    return result;
}

QString GetNewElementFolder()
{
    // Without the settings form or its edit field the option counts as not set, and the per-user
    // folder is used.
    const QString configured =
        frmSettings && frmSettings->editNewElementSaveFolder ? frmSettings->editNewElementSaveFolder->text().trimmed()
                                                             : QString();
    if (configured.isEmpty()) {
        // The per-user folder is created without asking; the question below is for a configured
        // folder.
        const QString folder = PerUserFolder();
        QDir().mkpath(folder);
        return folder;
    }
    const QString folder = platform::localPathFromStored(configured);
    if (QFileInfo(folder).isDir())
        return folder;
    if (!platform::askYesNo(folder + u'\r' + QStringLiteral("は存在しません。作りますか？"))) {
        platform::showInfo(QStringLiteral("作成するのをやめて中断しました"));
        return {};
    }
    QDir().mkpath(folder);
    return folder;
}

bool OpenOrCreateInputLayer(TGIS_ViewerWnd& viewer, const QString& name, const QString& caption, int kind,
                            int dimension)
{
    if (name.isEmpty() || leavesFolder(name))
        return false;
    const QString folder = GetNewElementFolder();
    if (folder.isEmpty())
        return false;
    const QString definition = QDir(folder).filePath(name + QStringLiteral(".ttkls"));
    if (!QFileInfo::exists(definition)) {
        // False is returned even when the user agreed and the offer ran, so a caller can't take
        // false as an error. The layer is not opened in this call.
        if (platform::askYesNo(QStringLiteral("指定のレイヤーがありません。新規作成しますか？")) && newLayerOffer())
            newLayerOffer()(name, caption, kind, dimension);
        return false;
    }
    auto layer = std::make_unique<TGIS_LayerSqlSqlite>();
    layer->SetName(name);
    layer->SetPath(definition);
    layer->SetCaption(caption);
    const QString style = definition + QStringLiteral(".ttkstyle");
    if (QFileInfo::exists(style)) {
        // The style file is named before Open, so that it is already set when the layer loads.
        layer->SetConfigName(style);
        layer->SetUseConfig(true);
    }
    // The layer still belongs to the unique_ptr here, so a failed open destroys it. Ownership
    // passes to the viewer only with Add.
    if (!layer->Open()) {
        platform::showWarning(QStringLiteral("次のレイヤの取得に失敗しました\r") + name);
        return false;
    }
    // Set after Open, on top of what the layer has by then: labels show the field _TEXT, and
    // labels and point markers both turn by the degrees in _ROTATE2.
    layer->Params().SetAsText(QStringLiteral("Labels.Field"), QStringLiteral("_TEXT"));
    layer->Params().SetLabelsRotateAsText(QStringLiteral("FIELD:_ROTATE2:1 deg"));
    layer->Params().SetMarkerSymbolRotateAsText(QStringLiteral("FIELD:_ROTATE2:1 deg"));
    viewer.Add(std::move(layer));
    viewer.InvalidateWholeMap();
    return true;
}

void SetNewLayerOffer(TNewLayerOffer offer)
{
    // Replaces the earlier callback; passing an empty function switches the offer off again.
    newLayerOffer() = std::move(offer);
}

bool RequireCreateRight(const QString& layerName)
{
    return RequireLayerRight(layerName, QStringLiteral("modify_shape"), kNoCreateRightMessage);
}
