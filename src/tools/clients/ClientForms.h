#pragma once
// Registers the client tools' windows in the form registry (shared/FormRegistry.h);
// the main window's menus call it beside RegisterToolForms. Idempotent.
void RegisterClientForms();
