#pragma once
// The tool windows the main window's menus open, by form name, without the menus
// reaching into the folders that build them (tools, data and views cannot see app,
// and app must not include every tool window's header to launch it).
//
// A folder registers its windows once at start: a factory for windows held in a
// form variable (`frmClip`, `frmCreateTriangle`, ...) and a show routine for those
// opened through their unit's routine (`ShowMovaForm`, ...). The launcher table of
// the main window then decides how a window is launched (first use, new each time,
// permanent, routine, placed) and what must hold first; a factory only builds.
//
// Factory contract: build the window with `owner` as parent and the `Qt::Window`
// flag, do not show it, return null when it cannot be built. The launcher owns the
// result: for "first use" and "new each time" it sets `Qt::WA_DeleteOnClose`, so
// the window goes when the user closes it and its form variable (a QPointer) is
// empty again; a permanent window is built once and only shown and hidden.
//
// Show routine contract: flag 1 shows the window (building it when missing), 0
// saves its settings and releases it.
//
// Registering a name twice replaces the first entry (tests use this to install
// fake windows). UI thread only.

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

using FormFactory = std::function<QWidget*(QWidget* owner)>;
using FormShowRoutine = std::function<void(int flag)>;
// A routine of a window that takes a text (SetNewElementTargetLayer(layer), ...).
using FormTextRoutine = std::function<void(const QString& text)>;

void RegisterForm(const QString& formName, FormFactory factory);
void RegisterFormRoutine(const QString& routineName, FormShowRoutine routine);
void RegisterFormTextRoutine(const QString& routineName, FormTextRoutine routine);
void UnregisterForm(const QString& name); // any kind

bool IsFormRegistered(const QString& formName);
bool IsFormRoutineRegistered(const QString& routineName);

// Null when the name is not registered or the factory failed.
QWidget* CreateRegisteredForm(const QString& formName, QWidget* owner);
// False when the routine is not registered (nothing done).
bool CallFormRoutine(const QString& routineName, int flag);
bool CallFormTextRoutine(const QString& routineName, const QString& text);

QStringList RegisteredFormNames(); // factories and routines, sorted

// Who owns which windows registers them in one call each folder makes at start
// (FormRegistrations.h of that folder); a static initialiser would be dropped by
// the linker from a static library nobody references.
