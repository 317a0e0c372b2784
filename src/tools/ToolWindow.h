#pragma once
// The show routine of the tool windows that exist once at a time (ShowXxxForm):
// 1 makes the window when there is none (owned by the main window, released
// when closed) and shows it; 0 releases it. The window saves its settings as
// it goes. UI thread only.

#include "shared/MainWindowLink.h"

#include <QPointer>
#include <QWidget>

template <class Form>
void ShowToolWindow(QPointer<Form>& form, int flag)
{
    if (flag == 0) {
        delete form.data();
        return;
    }
    if (!form) {
        form = new Form(MainWindowLink() ? MainWindowLink()->mainWidget() : nullptr);
        form->setAttribute(Qt::WA_DeleteOnClose);
    }
    form->show();
    form->raise();
}
