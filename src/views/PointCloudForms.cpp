/*
 * Registers two captureless lambdas: one builds a new window on each call and points the shared
 * form variable at it, the other forwards its flag unchanged.
 */
#include "views/PointCloudForms.h"

#include "shared/FormRegistry.h"
#include "views/CreateLIDARProjectFrm.h"
#include "views/RapidClipFrm.h"

void RegisterPointCloudForms()
{
    RegisterForm(QStringLiteral("frmCreateLIDARProject"), [](QWidget* owner) -> QWidget* {
        frmCreateLIDARProject = new TfrmCreateLIDARProject(owner);
        return frmCreateLIDARProject.data();
    });
    RegisterFormRoutine(QStringLiteral("ShowRapidClipForm"), [](int flag) { ShowRapidClipForm(flag); });
}
