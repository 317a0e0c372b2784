#include "tools/ToolForms.h"

#include "shared/FormRegistry.h"
#include "tools/ClipFrm.h"

void RegisterToolForms()
{
    // One line per tool unit, e.g.
    //   RegisterForm("frmClip", [](QWidget* owner) -> QWidget* { return new TfrmClip(owner); });
    //   RegisterFormRoutine("ShowMovaForm", [](int flag) { ShowMovaForm(flag); });
    RegisterForm("frmClip", [](QWidget* owner) -> QWidget* { return new TfrmClip(owner); });
}
