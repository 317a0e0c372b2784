// The program block of the map application: the splash (unless the first argument
// is a project, a layer definition file or "NOSPLASH"), the windows that live for
// the whole run, main window first, then the event loop until the main window
// closes. SIGTERM and SIGINT close the main window like the user would.
#include "app/CommandLineInfo.h"
#include "app/MainFrm.h"
#include "app/MainStartup.h"
#include "app/MainViewerHandlers.h"
#include "app/MainWindowStyle.h"
#include "app/SignalClose.h"
#include "data/selection/SelectElementFrm.h"
#include "platform/dialogs/MessageService.h"
#include "platform/dialogs/QtTranslations.h"
#include "shared/SettingsFrm.h"
#include "shared/WindowPlacement.h"
#include "shared/core/vrlib.h"
#include "shared/progressFrm.h"
#include "tools/input/ActiveGridFrm.h"
#include "tools/input/NewElementFrm.h"
#include "tools/input/snapfrm.h"
#include "views/PrintFrm.h"

#include <QApplication>
#include <QLabel>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

// "--help" and "--version" answer on standard output before any display is opened.
std::optional<int> answerInfoArguments(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (!args.contains(QLatin1String("--help")) && !args.contains(QLatin1String("-h")) &&
        !args.contains(QLatin1String("--version")))
        return std::nullopt;
    QCoreApplication core(argc, argv);
    QString version;
    try {
        version = GetAppVersionInfo(3);
    } catch (const VrlibError&) {
        // A broken version record: said as unknown.
    }
    const std::optional<QString> text = CommandLineInfoText(args, version);
    if (!text)
        return std::nullopt;
    std::fputs(text->toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (const std::optional<int> code = answerInfoArguments(argc, argv))
        return *code;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("brevant"));
    // The look the desktop (or "-style") gave: the options' "Windows".
    RememberDesktopStyle();
    // Standard dialogs and buttons in Japanese; message boxes under the program's title.
    platform::InstallQtJapanese(app);
    platform::setMessageTitle(QStringLiteral("GIS Brevant"));
    // Tool windows stay above their owner: a window manager lets a plain window
    // fall behind the main window at the first click on the map, and the tool's
    // next click would land on the legend.
    KeepOwnedWindowsAboveTheirOwners();
    // Every window opens whole on the screen (fitted to it when larger), also one
    // with no stored or default position of its own.
    KeepShownWindowsOnScreen();
    const QStringList args = QApplication::arguments().mid(1);

    std::unique_ptr<TfrmSplash> splash;
    if (ShowsSplash(args)) {
        splash = std::make_unique<TfrmSplash>();
        QString version;
        try {
            version = GetAppVersionInfo(3);
        } catch (const VrlibError&) {
            // A broken version record only leaves the label without a number.
        }
        splash->LabelVersion->setText(QStringLiteral("Ver ") + version);
        splash->show();
        frmSplash = splash.get();
    }
    SetSplashMessage(QStringLiteral("メモリとフォームを初期化中..."));

    TSignalClose closeOnSignal([] {
        if (frmMain)
            frmMain->close();
    });

    auto mainWindow = std::make_unique<TfrmMain>();
    // The options hold their saved values before the main window's creation runs
    // the "@" commands of the command line (and its socket takes commands): a
    // command reads its options from this window.
    auto settings = std::make_unique<TfrmSettings>();
    settings->LoadSavedValues();
    if (mainWindow->FormCreate(args) == TfrmMain::CreateResult::Exit)
        return 0;

    settings->setTargets({mainWindow.get(), mainWindow->settingsViewer(), nullptr});
    settings->FormCreate();
    SetSplashMessage(QStringLiteral("各種ツール群の準備..."));
    auto selectElement = CreateSelectElementWindow(*mainWindow);
    // Permanent tool windows, owned by the main window (the snap window shows
    // itself when it was shown at the last end).
    EnsureSnapWindow(mainWindow.get());
    EnsureNewElementWindow(mainWindow.get());
    EnsureActiveGridWindow(mainWindow.get());
    CreatePrintWindowAtStart(mainWindow.get());
    // The new-layer window comes with its tools.
    SetSplashMessage(QStringLiteral("OK! 起動します!"));
    // So do the extra view, the element search and the input palette.

    frmSplash = nullptr;
    splash.reset();
    if (mainWindow->ShowAtStart()) {
        mainWindow->show();
        OpenActiveGridAtStart();
    }

    const int rc = QApplication::exec();
    selectElement.reset();
    settings->FormDestroy();
    settings.reset();
    mainWindow.reset();
    return rc;
}
