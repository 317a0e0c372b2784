#pragma once
// The program's file dialogs (open, save, several files, a folder), behind one
// replaceable chooser so that commands can be driven by tests. Filters are given
// in the system's own form "description|*.a;*.b|description|*.*" and turned into
// Qt's filter syntax here. UI thread only.

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

struct TFileDialogRequest {
    enum class Kind { Open, OpenMany, Save, Folder };
    Kind kind = Kind::Open;
    QString title;
    QString filter;        // "desc|*.a;*.b|..."
    QString defaultSuffix; // without the dot ("ttkgp")
    QString startFolder;
    // The dialog's name under which the settings keep the folder chosen last: with
    // no start folder given it opens there (where that folder still exists), and
    // the folder of what the user chose is kept for the next time.
    QString rememberAs;
};

// Where the last folders are kept (the program's settings file); nothing is
// remembered until one is installed.
struct TFileDialogFolderMemory {
    std::function<QString(const QString& dialog)> read;
    std::function<void(const QString& dialog, const QString& folder)> write;
};
void SetFileDialogFolderMemory(TFileDialogFolderMemory memory);

// The chosen paths; empty when the user cancelled. With BREVANT_NONINTERACTIVE=1,
// and while nobody is at the boxes (platform::TUnattendedMessages), the built-in
// chooser cancels without showing anything.
// The folder a dialog is about to list is handed to the preparer first (the program
// puts what a killed save left in place there, so the file is there to choose).
using TFileDialogFolderPreparer = std::function<void(const QString& folder)>;
void SetFileDialogFolderPreparer(TFileDialogFolderPreparer preparer);

using TFileDialogChooser = std::function<QStringList(const TFileDialogRequest& request, QWidget* parent)>;
// The dialog opens over the window the user acted in (parent when none of the
// program's windows is active), in front of every window of the program.
QStringList ChooseFiles(const TFileDialogRequest& request, QWidget* parent = nullptr);
// Replaces the chooser (tests); returns the previous one. An empty one restores QFileDialog.
TFileDialogChooser SetFileDialogChooser(TFileDialogChooser chooser);

// "desc|*.a;*.b|all|*.*" -> "desc (*.a *.b);;all (*)".
QString QtFilterFromVcl(const QString& filter);
