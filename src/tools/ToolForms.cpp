#include "tools/ToolForms.h"

#include "shared/FormRegistry.h"
#include "tools/ClipFrm.h"
#include "tools/CorrelateFrm.h"
#include "tools/DissolveFrm.h"
#include "tools/IntersectFrm.h"
#include "tools/NewElementFrm.h"
#include "tools/snapfrm.h"

void RegisterToolForms()
{
    // One line per tool unit, e.g.
    //   RegisterForm("frmClip", [](QWidget* owner) -> QWidget* { return new TfrmClip(owner); });
    //   RegisterFormRoutine("ShowMovaForm", [](int flag) { ShowMovaForm(flag); });
    RegisterForm("frmClip", [](QWidget* owner) -> QWidget* { return new TfrmClip(owner); });
    RegisterForm("frmIntersect", [](QWidget* owner) -> QWidget* { return new TfrmIntersect(owner); });
    RegisterForm("frmDissolve", [](QWidget* owner) -> QWidget* { return new TfrmDissolve(owner); });
    RegisterForm("frmCorrelate", [](QWidget* owner) -> QWidget* { return new TfrmCorrelate(owner); });
    RegisterForm("frmAddRelated", [](QWidget* owner) -> QWidget* { return new TfrmAddRelated(owner); });
    RegisterFormRoutine("ShowSnapForm", [](int flag) { ShowSnapForm(flag); });
    RegisterFormRoutine("ShowNewElementForm", [](int flag) { ShowNewElementForm(flag); });
}
