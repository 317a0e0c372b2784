#pragma once
// What the login dialog and the project catalogue need of the main window. The
// main window implements it and hands it to StartUserLogin and ShowProjectForm;
// it must outlive both windows.
//
// Calls arrive on the UI thread, some of them from inside a form's close
// handling: closeMainWindow() should queue the close rather than destroy the
// calling form on the spot.

#include "kernel/GisTypes.h"

#include <QString>

class QWidget;

class AuthMainWindow {
public:
    virtual ~AuthMainWindow() = default;

    // Owner of the login and catalogue windows (centring, placement); may be null.
    virtual QWidget* ownerWindow() = 0;
    virtual void showMainWindow() = 0;
    // "終了する", or a start-up window closed by the window manager: close the
    // main window, which ends the program.
    virtual void closeMainWindow() = 0;
    // A text in a panel of the main status bar (the login uses panel 2).
    virtual void setStatusPanelText(int panel, const QString& text) = 0;
    // The tab of the third page ("プロジェクト") of PageControlProjectLegend.
    virtual void setProjectTabVisible(bool visible) = 0;
    // Turns PageControlProjectLegend to its first page.
    virtual void showFirstProjectLegendPage() = 0;
    // The login succeeded (AUTH_USERNAME and AUTH_USERDB are set, the catalogue or
    // the main window is shown): run what was held back while it was pending
    // (program arguments, projects named on the command line, the auto-run
    // command) and start taking commands.
    virtual void loginSucceeded() = 0;

    // The main viewer.
    virtual TGIS_Extent visibleExtent() = 0;
    virtual void setVisibleExtent(const TGIS_Extent& extent) = 0;
    virtual void setViewerVisible(bool visible) = 0;
    // OpenProjectFile on the main viewer; false with a reason (shown to the user).
    virtual bool openProjectFile(const QString& path, QString& error) = 0;
    // The option ckOpenActiveGrid of the options dialog.
    virtual bool openActiveGridOnProjectOpen() = 0;
    // Shows the input palette frmActiveGrid and opens paletteFile in it
    // (OpenActiveGridFile) unless it is empty; false with a reason.
    virtual bool openActiveGrid(const QString& paletteFile, QString& error) = 0;

    // GetIniFileName, and the fallback file beside the program ("brevant.ini").
    virtual QString settingsFile() = 0;
    virtual QString fallbackSettingsFile() = 0;
};
