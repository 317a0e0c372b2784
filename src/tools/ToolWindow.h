#pragma once
// The show routine of the tool windows that exist once at a time (ShowXxxForm):
// 1 makes the window when there is none (owned by the main window, released
// when closed) and shows it; 0 releases it. UI thread only.

#include "shared/MainWindowLink.h"
#include "shared/env.h"

#include <QComboBox>
#include <QLayout>
#include <QPointer>
#include <QWidget>

// A tool window's settings (its section of the settings file), read from and
// written to the per-user file whether or not it exists yet: a first start shows
// the section's defaults, and the first close makes the file. The sections kept
// only while the user has a file say so in their own table (env.h).
inline void LoadToolWindowSettings(QWidget& form, void (*load)(const QString&, QWidget&))
{
    load(GetIniFileName(), form);
}
inline void SaveToolWindowSettings(const QWidget& form, bool (*save)(const QString&, const QWidget&))
{
    save(GetIniFileName(), form);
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

// A window with a fixed border: its design's client size, or what its rows
// need with this system's fonts where that is more; the user cannot resize it.
inline void FixToolWindowSize(QWidget& form, int width, int height)
{
    QSize size(width, height);
    if (QLayout* layout = form.layout()) {
        layout->invalidate();
        size = size.expandedTo(layout->minimumSize());
    }
    form.setFixedSize(size);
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
