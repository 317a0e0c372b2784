/*
 * Gives the form registry a factory for each window of the data folder, so that callers can open
 * them by name without knowing their classes. Registration creates no window; that happens when a
 * factory runs.
 */
#include "data/DataForms.h"

#include "data/stores/CreateLayoutPointFrm.h"
#include "data/stores/MatchingFieldCopy.h"
#include "data/stores/MergeDBFrm.h"
#include "data/stores/MergeShapeFrm.h"
#include "data/stores/RenumberingFrm.h"
#include "data/stores/SymbolPicture.h"
#include "data/stores/TakeoutDataFromMobileFrm.h"
#include "data/stores/UserFileStoreFrm.h"
#include "shared/FormRegistry.h"
#include "shared/env.h"

// Each factory returns a new window for the owner it is given and keeps no pointer to it. All of
// them return QWidget*, which gives the different classes one common signature.
void RegisterDataForms()
{
    RegisterForm(QStringLiteral("frmMatchingFieldCopy"),
                 [](QWidget* owner) -> QWidget* { return new TfrmMatchingFieldCopy(owner); });
    RegisterForm(QStringLiteral("frmSymbolPicture"), [](QWidget* owner) -> QWidget* { return new TfrmSymbolPicture(owner); });
    RegisterForm(QStringLiteral("frmUserFileStore"), [](QWidget* owner) -> QWidget* { return new TfrmUserFileStore(owner); });
    RegisterForm(QStringLiteral("frmMergeDB"), [](QWidget* owner) -> QWidget* { return new TfrmMergeDB(owner); });
    // The INI name is fetched when the factory runs, not at registration.
    RegisterForm(QStringLiteral("frmTakeoutDataFromMobile"),
                 [](QWidget* owner) -> QWidget* { return new TfrmTakeoutDataFromMobile(owner, GetIniFileName()); });
    RegisterForm(QStringLiteral("frmMergeShape"), [](QWidget* owner) -> QWidget* { return new TfrmMergeShape(owner); });
    RegisterForm(QStringLiteral("frmCreateLayoutPoint"),
                 [](QWidget* owner) -> QWidget* { return new TfrmCreateLayoutPoint(owner); });
    RegisterForm(QStringLiteral("frmRenumbering"), [](QWidget* owner) -> QWidget* { return new TfrmRenumbering(owner); });
}
