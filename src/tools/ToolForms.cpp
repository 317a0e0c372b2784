#include "tools/ToolForms.h"

#include "shared/FormRegistry.h"

void RegisterToolForms()
{
    // One line per tool unit, e.g.
    //   RegisterForm("frmClip", [](QWidget* owner) -> QWidget* { return new TfrmClip(owner); });
    //   RegisterFormRoutine("ShowMovaForm", [](int flag) { ShowMovaForm(flag); });
}
