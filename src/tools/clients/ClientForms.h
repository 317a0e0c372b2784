#pragma once
// Registers the client tools' windows in the form registry (shared/FormRegistry.h);
// the main window's menus call it beside RegisterToolForms. Idempotent.
//
// ShowClientWindow is the routine pattern the client windows share: flag 1
// makes the one window (owned by the main window, released when closed) with
// its saved settings and shows it without blocking; flag 0 saves them and
// releases it.

#include "shared/MainWindowLink.h"
#include "tools/ToolWindow.h"

#include <QPointer>
#include <QWidget>

void RegisterClientForms();

template <class Form>
void ShowClientWindow(QPointer<Form>& form, int flag, void (*load)(const QString&, QWidget&),
                      bool (*save)(const QString&, const QWidget&))
{
    if (flag == 0) {
        if (form)
            SaveToolWindowSettings(*form, save);
        delete form.data();
        return;
    }
    if (!form) {
        form = new Form(MainWindowLink() ? MainWindowLink()->mainWidget() : nullptr);
        form->setAttribute(Qt::WA_DeleteOnClose);
        LoadToolWindowSettings(*form, load);
    }
    form->show();
    form->raise();
}
