#include "views/ViewForms.h"

#include "shared/FormRegistry.h"
#include "views/GMSyncFrm.h"
#include "views/GoogleGeoCodingFrm.h"
#include "views/ImageryForms.h"
#include "views/PanoMainFrm.h"
#include "views/PointCloudForms.h"
#include "views/WMTSFrm.h"

void RegisterViewForms()
{
    // One line per window unit, e.g.
    //   RegisterForm("frmXxx", [](QWidget* owner) -> QWidget* { return new TfrmXxx(owner); });
    //   RegisterFormRoutine("ShowXxxForm", [](int flag) { ShowXxxForm(flag); });
    RegisterImageryForms();
    RegisterPointCloudForms();
    RegisterFormRoutine("ShowPanoMainForm", [](int flag) { ShowPanoMainForm(flag); });
    // A shape's external relation opens the window with a photograph.
    RegisterFormTextRoutine("ShowPanoramaImage", [](const QString& path) {
        ShowPanoMainForm(1);
        LoadPanoramaImage(path);
    });
    RegisterForm(QStringLiteral("frmWMTS"), [](QWidget* owner) -> QWidget* { return new TfrmWMTS(owner); });
    RegisterForm(QStringLiteral("frmGoogleGeoCoding"),
                 [](QWidget* owner) -> QWidget* { return new TfrmGoogleGeoCoding(owner); });
    RegisterForm(QStringLiteral("frmGMSync"), [](QWidget* owner) -> QWidget* { return new TfrmGMSync(owner); });
}
