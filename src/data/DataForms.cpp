#include "data/DataForms.h"

#include "data/CreateLayoutPointFrm.h"
#include "data/MatchingFieldCopy.h"
#include "data/MergeDBFrm.h"
#include "data/MergeShapeFrm.h"
#include "data/RenumberingFrm.h"
#include "data/SymbolPicture.h"
#include "data/TakeoutDataFromMobileFrm.h"
#include "data/UserFileStoreFrm.h"
#include "shared/FormRegistry.h"
#include "shared/env.h"

void RegisterDataForms()
{
    RegisterForm(QStringLiteral("frmMatchingFieldCopy"),
                 [](QWidget* owner) -> QWidget* { return new TfrmMatchingFieldCopy(owner); });
    RegisterForm(QStringLiteral("frmSymbolPicture"), [](QWidget* owner) -> QWidget* { return new TfrmSymbolPicture(owner); });
    RegisterForm(QStringLiteral("frmUserFileStore"), [](QWidget* owner) -> QWidget* { return new TfrmUserFileStore(owner); });
    RegisterForm(QStringLiteral("frmMergeDB"), [](QWidget* owner) -> QWidget* { return new TfrmMergeDB(owner); });
    RegisterForm(QStringLiteral("frmTakeoutDataFromMobile"),
                 [](QWidget* owner) -> QWidget* { return new TfrmTakeoutDataFromMobile(owner, GetIniFileName()); });
    RegisterForm(QStringLiteral("frmMergeShape"), [](QWidget* owner) -> QWidget* { return new TfrmMergeShape(owner); });
    RegisterForm(QStringLiteral("frmCreateLayoutPoint"),
                 [](QWidget* owner) -> QWidget* { return new TfrmCreateLayoutPoint(owner); });
    RegisterForm(QStringLiteral("frmRenumbering"), [](QWidget* owner) -> QWidget* { return new TfrmRenumbering(owner); });
}
