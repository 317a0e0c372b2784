/*
 * Shows the project catalogue and opens the project picked in it. ShowProjectForm creates or
 * reuses the window, connects the catalogue, lays the window out for the mode and loads the rows
 * before anything becomes visible. Opening goes through OpenCatalogueProject, which works with or
 * without the window and closes it after success. The mode and m_closeAllowed together decide in
 * closeEvent whether closing ends the program, so both must be set before the window closes.
 */
#include "data/users/ProjectFrm.h"

#include "data/users/AuthMainWindow.h"
#include "data/users/UserAuth.h"
#include "platform/LocalPath.h"
#include "platform/dialogs/MessageService.h"
#include "platform/inifile/IniFile.h"
#include "shared/brevant_header.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Holds the one catalogue window, which may exist without being visible after a refused showing.
QPointer<TfrmProject> g_frmProject;

// Left edges of the select button. Outside start-up the check box takes x 8 to 148, so the button
// starts at 150; at start-up the box is hidden and the button moves left.
constexpr int kSelectLeftStartUp = 80;
constexpr int kSelectLeftOther = 150;
constexpr int kBelowMainTop = 30;

// A hidden owner has no useful place on the screen, so the free area of the screen is used
// instead, as happens right after the login.
void centreOnOwner(QWidget* form)
{
    const QWidget* owner = form->parentWidget();
    QRect reference;
    if (owner && owner->isVisible())
        reference = owner->frameGeometry();
    else if (form->screen())
        reference = form->screen()->availableGeometry();
    if (reference.isValid())
        form->move(reference.center() - form->rect().center());
}

// Stored paths may be Windows paths; relative ones are taken against the folder
// of the user database, where the site keeps the catalogue.
QString localProjectPath(const QString& stored)
{
    // Without this test an empty entry could be resolved to the base folder instead of being seen
    // as missing.
    if (stored.isEmpty())
        return {};
    // AUTH_USERDB is set by a successful login; a program without a user database falls back to
    // its own folder.
    const QString base = brevant_setting.AUTH_USERDB.isEmpty()
                             ? QCoreApplication::applicationDirPath()
                             : QFileInfo(brevant_setting.AUTH_USERDB).absolutePath();
    return platform::localPathFromStored(stored, base);
}

// The messages passed in end with a line break, so the path stands on a line of its own and the
// reason, if any, on the next.
QString withReason(const QString& message, const QString& path, const QString& reason)
{
    return reason.isEmpty() ? message + path : message + path + u'\r' + reason;
}

} // namespace

// Builds the widgets only. The database connection, the rows and the mode's layout come later from
// ShowProjectForm.
TfrmProject::TfrmProject(AuthMainWindow& host, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      m_host(host)
{
    setObjectName(QStringLiteral("frmProject"));
    setWindowTitle(QStringLiteral("プロジェクト選択"));
    setAttribute(Qt::WA_DeleteOnClose);

    Image1 = new QLabel(this);
    Image1->setPixmap(style()->standardIcon(QStyle::SP_DirOpenIcon).pixmap(32, 32));
    editFilter = new QLineEdit(this);
    editFilter->setObjectName(QStringLiteral("editFilter"));
    auto* top = new QHBoxLayout;
    top->addWidget(Image1);
    top->addWidget(new QLabel(QStringLiteral("キーワード"), this));
    top->addWidget(editFilter, 1);

    DataSourceT_project = new QStandardItemModel(this);
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setModel(DataSourceT_project);
    DBGrid1->setToolTip(QStringLiteral("ダブルクリックでも開くことができます"));
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->verticalHeader()->hide();

    // The buttons sit at fixed places, the select button moving with the mode.
    auto* buttons = new QWidget(this);
    buttons->setFixedHeight(40);
    ckKeepVisibleExtent = new QCheckBox(QStringLiteral("現在の表示位置を保持"), buttons);
    ckKeepVisibleExtent->setObjectName(QStringLiteral("ckKeepVisibleExtent"));
    ckKeepVisibleExtent->setGeometry(8, 10, 140, 22);
    bbtnSelectProject = new QPushButton(QStringLiteral("開く"), buttons);
    bbtnSelectProject->setObjectName(QStringLiteral("bbtnSelectProject"));
    bbtnSelectProject->setGeometry(kSelectLeftStartUp, 6, 100, 28);
    bbtnCloseMain = new QPushButton(QStringLiteral("終了する"), buttons);
    bbtnCloseMain->setObjectName(QStringLiteral("bbtnCloseMain"));
    bbtnProjectDialogClose = new QPushButton(QStringLiteral("閉じる"), buttons);
    bbtnProjectDialogClose->setObjectName(QStringLiteral("bbtnProjectDialogClose"));
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 0);
    layout->addLayout(top);
    layout->addWidget(DBGrid1, 1);
    layout->addWidget(buttons);
    layout->addWidget(StatusBar1);

    setFixedSize(640, 420);
    // The right-hand buttons are placed once the panel has its final width.
    const int panelWidth = width() - 12;
    // The layout margins take 6 on each side, so the panel is 628 wide and the button spans 520 to
    // 620. Both closing buttons share this place because applyMode shows just one of them.
    bbtnCloseMain->setGeometry(panelWidth - 108, 6, 100, 28);
    bbtnProjectDialogClose->setGeometry(panelWidth - 108, 6, 100, 28);

    connect(bbtnSelectProject, &QPushButton::clicked, this, &TfrmProject::bbtnSelectProjectClick);
    connect(DBGrid1, &QTableView::doubleClicked, this, &TfrmProject::DBGrid1DblClick);
    connect(editFilter, &QLineEdit::textChanged, this, &TfrmProject::editFilterChange);
    connect(bbtnCloseMain, &QPushButton::clicked, this, &TfrmProject::bbtnCloseMainClick);
    connect(bbtnProjectDialogClose, &QPushButton::clicked, this, &TfrmProject::bbtnProjectDialogCloseClick);
}

TfrmProject::~TfrmProject() = default;

void TfrmProject::applyMode(int mode)
{
    m_mode = mode;
    const bool startUp = mode == 0;
    // Hiding the box also switches its effect off: OpenCatalogueProject keeps the extent only when
    // the box is shown, and at start-up there is no earlier view to keep.
    ckKeepVisibleExtent->setVisible(!startUp);
    bbtnSelectProject->move(startUp ? kSelectLeftStartUp : kSelectLeftOther, bbtnSelectProject->y());
    bbtnCloseMain->setVisible(startUp);
    bbtnProjectDialogClose->setVisible(!startUp);
    QWidget* owner = parentWidget();
    // Mode 1 lines the window up with the main window: a frame at (200, 100) puts it at (200,
    // 130). The other modes, or a missing owner, centre it.
    if (mode == 1 && owner) {
        const QRect main = owner->frameGeometry();
        move(main.left(), main.top() + kBelowMainTop);
    } else {
        centreOnOwner(this);
    }
}

bool TfrmProject::loadList()
{
    const bool ok = m_catalogue.LoadProjectList(brevant_setting.AUTH_USERNAME);
    // Also runs after a failed load, so the grid does not go on showing rows the catalogue has
    // dropped.
    refreshGrid();
    return ok;
}

void TfrmProject::refreshGrid()
{
    // clear() removes the headers and columns too, which is why they are set again on each
    // refresh.
    DataSourceT_project->clear();
    const QStringList& columns = m_catalogue.columns();
    DataSourceT_project->setColumnCount(int(columns.size()));
    DataSourceT_project->setHorizontalHeaderLabels(columns);
    const int rows = m_catalogue.recordCount();
    DataSourceT_project->setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns.size(); ++c) {
            auto* item = new QStandardItem(m_catalogue.value(r, c).toString());
            DataSourceT_project->setItem(r, c, item);
        }
    }
    // Selects the first match, so the open button works without a click in the grid. Grid rows and
    // filtered catalogue rows have the same numbers; sorting the view through a proxy would break
    // bbtnSelectProjectClick.
    if (rows > 0)
        DBGrid1->setCurrentIndex(DataSourceT_project->index(0, 0));
    StatusBar1->showMessage(m_catalogue.statusText());
}

void TfrmProject::editFilterChange()
{
    m_catalogue.setKeyword(editFilter->text());
    refreshGrid();
}

void TfrmProject::bbtnSelectProjectClick()
{
    // An empty grid gives -1, for which the catalogue returns null values; the empty path then
    // ends in the missing-file warning.
    const int row = DBGrid1->currentIndex().isValid() ? DBGrid1->currentIndex().row() : -1;
    const QString project = m_catalogue.value(row, QStringLiteral("projectfilepath")).toString();
    const QString palette = m_catalogue.value(row, QStringLiteral("activegridfilepath")).toString();
    // The setting takes the resolved path, while the call below gets the stored texts, because
    // OpenCatalogueProject resolves them itself and shows them unchanged in its warnings.
    brevant_setting.APG_PROJECTFINENAME = localProjectPath(palette);
    // The host may close this window; nothing here touches it afterwards.
    OpenCatalogueProject(project, palette, m_host);
}

void TfrmProject::DBGrid1DblClick()
{
    bbtnSelectProjectClick();
}

void TfrmProject::bbtnCloseMainClick()
{
    // Set first, so that closeEvent leaves ending the program to the call below and the host is
    // asked once.
    m_closeAllowed = true;
    close();
    m_host.closeMainWindow();
}

void TfrmProject::bbtnProjectDialogCloseClick()
{
    // This button is hidden at start-up, so here the main window stays behind as the place to
    // return to.
    m_closeAllowed = true;
    close();
}

void TfrmProject::closeAfterOpen()
{
    m_closeAllowed = true;
    close();
}

void TfrmProject::showEvent(QShowEvent* event)
{
    // Read at each showing rather than in the constructor, since a window refused once can be
    // shown much later.
    loadSettings();
    QWidget::showEvent(event);
}

void TfrmProject::closeEvent(QCloseEvent* event)
{
    // Releases the database file now instead of at the deferred deletion.
    m_catalogue.disconnect();
    saveSettings();
    event->accept();
    // Emptied at once, so a showing requested before the deletion creates a new window instead of
    // reviving this one.
    if (g_frmProject == this)
        g_frmProject = nullptr;
    m_host.setProjectTabVisible(true);
    m_host.showFirstProjectLegendPage();
    // In the start-up mode nothing else is visible: a close by the window manager
    // would leave a hidden program running, so it ends the program like "終了する".
    if (m_mode == 0 && !m_closeAllowed)
        m_host.closeMainWindow();
}

void TfrmProject::loadSettings()
{
    QString file = m_host.settingsFile();
    // The fallback file is only read; saveSettings writes to the host's settings file, which from
    // then on takes precedence.
    if (!QFileInfo(file).isFile())
        file = m_host.fallbackSettingsFile();
    // With neither file present the extent is kept by default.
    bool keep = true;
    if (QFileInfo(file).isFile())
        keep = platform::IniFile(file).ReadBool(kProjectSettingsSection, kKeepVisibleExtentKey, true);
    ckKeepVisibleExtent->setChecked(keep);
}

void TfrmProject::saveSettings()
{
    const QString file = m_host.settingsFile();
    // The host may have no settings file name; the switch is then not stored.
    if (file.isEmpty())
        return;
    platform::IniFile ini(file);
    ini.WriteBool(kProjectSettingsSection, kKeepVisibleExtentKey, ckKeepVisibleExtent->isChecked());
    // A settings file that cannot be written loses this one switch, nothing more.
    ini.save();
}

TfrmProject* frmProject()
{
    return g_frmProject.data();
}

bool ShowProjectForm(int mode, AuthMainWindow& host)
{
    // A window already open, or left hidden by an earlier refusal, is used again.
    if (!g_frmProject)
        g_frmProject = new TfrmProject(host, host.ownerWindow());
    TfrmProject* form = g_frmProject.data();
    // The common way out of each failure. In mode 0 the main window is still hidden, so it has to
    // appear after the warning.
    auto refuse = [&] {
        platform::showWarning(kProjectTableMissingMessage);
        if (mode == 0)
            host.showMainWindow();
        return false;
    };
    if (!QFileInfo(brevant_setting.AUTH_USERDB).isFile())
        return refuse();
    // connect() closes an earlier connection first, so this also works for a window that is
    // already open.
    if (!form->catalogue().connect(brevant_setting.AUTH_USERDB))
        return refuse();
    // Comes before show(), so the window appears in its final place, and closeEvent finds the
    // right mode.
    form->applyMode(mode);
    if (!form->loadList()) {
        // No connection stays open behind a window that is not shown.
        form->catalogue().disconnect();
        return refuse();
    }
    form->show();
    form->raise();
    form->activateWindow();
    return true;
}

bool OpenCatalogueProject(const QString& projectFile, const QString& paletteFile, AuthMainWindow& host)
{
    // Whatever the route (a command sent before the login), no project opens and
    // the main window stays hidden until someone has logged in.
    if (LoginPending())
        return false;
    const QString project = localProjectPath(projectFile);
    if (project.isEmpty() || !QFileInfo(project).isFile()) {
        platform::showWarning(kProjectFileMissingMessage + projectFile);
        return false;
    }
    // Guarded, because the calls into the host below may close and delete the window; it is tested
    // again before its last use.
    QPointer<TfrmProject> form = g_frmProject;
    // Without an open catalogue, as with a macro command, the project's own extent applies.
    const bool keepExtent = form && form->isVisible() && form->ckKeepVisibleExtent->isVisibleTo(form) &&
                            form->ckKeepVisibleExtent->isChecked();
    TGIS_Extent extent;
    if (keepExtent) {
        extent = host.visibleExtent();
        // The viewer stays hidden until the old extent is back, so the jump to the project's own
        // extent is not seen.
        host.setViewerVisible(false);
    }
    QString error;
    const bool opened = host.openProjectFile(project, error);
    // Placed before the test of opened, so that a failed opening also brings the viewer back.
    if (keepExtent) {
        host.setVisibleExtent(extent);
        host.setViewerVisible(true);
    }
    if (!opened) {
        platform::showWarning(withReason(kProjectOpenFailedMessage, projectFile, error));
        return false;
    }
    // Shown before the catalogue closes; at start-up the catalogue is the only visible window.
    host.showMainWindow();
    if (host.openActiveGridOnProjectOpen()) {
        // Drops text left by the project step, so that a palette warning cannot carry the wrong
        // reason.
        error.clear();
        if (!host.openActiveGrid(localProjectPath(paletteFile), error))
            platform::showWarning(withReason(kPaletteOpenFailedMessage, paletteFile, error));
    }
    // Reached after a palette failure as well: the project is open, so the catalogue has done its
    // work.
    if (form)
        form->closeAfterOpen();
    return true;
}
