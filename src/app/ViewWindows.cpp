#include "app/ViewWindows.h"

#include "app/AddLayerFromFile.h"
#include "app/CurrentShape.h"
#include "app/ProjectFile.h"
#include "kernel/GisStorage.h"
#include "platform/dialogs/FileDialogs.h"
#include "shared/FormRegistry.h"
#include "shared/MainWindowLink.h"
#include "views/ExtraView.h"
#include "views/SubFrm.h"
#include "views/ViewRotation.h"

void InstallViewWindows(QWidget* mainWindow)
{
    TMainWindowServices& s = MainWindowServices();
    s.addLayerFromFile = [](TGIS_ViewerWnd& viewer, TGIS_ControlLegend* legend, TGIS_ControlLegend* groupLegend,
                            const QString& path, QString* error) {
        const AddLayerResult r = AddLayerFromFile(viewer, legend, groupLegend, path);
        if (error)
            *error = r.error;
        return !r.failed;
    };
    s.checkProjectFile = [](const QString& path) { return CheckProjectFile(path); };
    s.getCurrentShape = [] { return GetCurrentShape(); };
    // What a killed save left in its hidden folder is put in place before a dialog
    // lists the folder, or the file would not be there to choose.
    SetFileDialogFolderPreparer([](const QString& folder) { GisCompleteFileSwapsInFolder(folder); });

    CreateExtraViewAtStart(mainWindow);
    // One rotation dialog for both windows: the menus' launcher gets the same one.
    RegisterForm(QStringLiteral("frmViewRotation"),
                 [](QWidget* owner) -> QWidget* { return &EnsureViewRotationWindow(owner); });
    RegisterFormRoutine(QStringLiteral("ShowSubForm"), [](int flag) { ShowSubForm(flag); });
}
