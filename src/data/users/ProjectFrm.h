#pragma once
// The project catalogue window TfrmProject ("プロジェクト選択"): the projects of
// the logged-in user's group, a keyword filter, and opening the chosen project
// with its palette file. The listing and filtering live in TProjectCatalogue;
// the main window is reached through AuthMainWindow.
//
// Modes of ShowProjectForm: 0 start-up (right after the login, the only way on
// to the hidden main window: closing it by any other way than opening a project
// ends the program), 1 from the main window's page control, 2 from the macro
// command SELECT_PROJECT.
//
// The window is created on first use into the form variable frmProject(),
// releases itself when it closes, and is created anew at the next showing. UI
// thread only.

#include "data/users/ProjectCatalogue.h"

#include <QWidget>

class AuthMainWindow;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QStatusBar;
class QTableView;

class TfrmProject : public QWidget {
    Q_OBJECT
public:
    TfrmProject(AuthMainWindow& host, QWidget* parent = nullptr);
    ~TfrmProject() override;

    int mode() const { return m_mode; }
    TProjectCatalogue& catalogue() { return m_catalogue; }

    // Lays the window out for a mode (step 4 of the showing).
    void applyMode(int mode);
    // Fills the grid from the catalogue (LoadProjectList with AUTH_USERNAME).
    bool loadList();
    // Closes after a project was opened: not a way out of the start-up mode.
    void closeAfterOpen();

    void bbtnSelectProjectClick();
    void DBGrid1DblClick();
    void editFilterChange();
    void bbtnCloseMainClick();
    void bbtnProjectDialogCloseClick();

    QTableView* DBGrid1 = nullptr;
    QStandardItemModel* DataSourceT_project = nullptr;
    QLineEdit* editFilter = nullptr;
    QPushButton* bbtnSelectProject = nullptr;
    QCheckBox* ckKeepVisibleExtent = nullptr;
    QPushButton* bbtnCloseMain = nullptr;
    QPushButton* bbtnProjectDialogClose = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* Image1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void refreshGrid();
    void loadSettings();
    void saveSettings();

    AuthMainWindow& m_host;
    TProjectCatalogue m_catalogue;
    int m_mode = 0;
    bool m_closeAllowed = false;
};

// The form variable: the open catalogue, or null.
TfrmProject* frmProject();

// Creates the window on first use and shows it with the user's projects. When
// the user database (AUTH_USERDB) is missing or its project table cannot be
// read: the warning "プロジェクトテーブルが読み込まれていません" and the window
// is not shown; in mode 0 the main window is then shown, so that the program is
// never left running with no visible window. False when not shown.
bool ShowProjectForm(int mode, AuthMainWindow& host);

// Opens a project from the catalogue or from SELECT_PROJECT: the project file
// must exist; the visible extent is kept when the open catalogue's
// ckKeepVisibleExtent is shown and on; the main window is shown; the palette is
// opened when the option ckOpenActiveGrid is on; the catalogue closes. Stored
// Windows paths are taken as local paths (relative ones against the folder of
// the user database). Refused without a word while the login is pending. A
// failure is shown: when the project does not open the catalogue stays open;
// when only the palette fails the project stays open. False when the project
// was not opened.
bool OpenCatalogueProject(const QString& projectFile, const QString& paletteFile, AuthMainWindow& host);

// Section and key of the catalogue in the settings file.
inline const QString kProjectSettingsSection = QStringLiteral("プロジェクト選択");
inline const QString kKeepVisibleExtentKey = QStringLiteral("現在の表示位置を保持");
