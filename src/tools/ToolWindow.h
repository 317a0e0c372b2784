#pragma once
// The show routine of the tool windows that exist once at a time (ShowXxxForm):
// 1 makes the window when there is none (owned by the main window, released
// when closed) and shows it; 0 releases it. UI thread only.

#include "shared/MainWindowLink.h"
#include "shared/env.h"

#include <QComboBox>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

// A tool window's settings (its section of the settings file): read when the
// file exists; written when it exists or, unless onlyWhenFileExists, after
// its folder was made.
inline void LoadToolWindowSettings(QWidget& form, void (*load)(const QString&, QWidget&))
{
    const QString ini = GetIniFileName();
    if (QFileInfo::exists(ini))
        load(ini, form);
}
inline void SaveToolWindowSettings(const QWidget& form, bool (*save)(const QString&, const QWidget&),
                                   bool onlyWhenFileExists = false)
{
    const QString ini = GetIniFileName();
    if (onlyWhenFileExists ? QFileInfo::exists(ini) : EnsureIniFolder(ini))
        save(ini, form);
}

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

// The area pattern list of the tool windows that style their output layer; the
// item index is the brush pattern.
inline QComboBox* MakeAreaPatternCombo(QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("cmbPattern"));
    combo->addItems({QStringLiteral("塗りつぶし"), QStringLiteral("パターンなし"), QStringLiteral("横線"),
                     QStringLiteral("縦線"), QStringLiteral("／／／"), QStringLiteral("＼＼＼"),
                     QStringLiteral("＋＋＋"), QStringLiteral("×××")});
    return combo;
}
