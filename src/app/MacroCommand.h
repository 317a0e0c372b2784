#pragma once
// The macro command interpreter: one line of text becomes one action on the
// running map application. Every route that carries a command ends here: the
// command socket, the console and command files, function keys, "@" program
// arguments, the project auto-run command and the tools' palette items.
//
// The line is flat: a command word and up to ten arguments separated by "@".
// Carriage-return/line-feed pairs are removed first and the whole line, its
// arguments included, is upper-cased; paths that a command opens or writes are then
// found on disk without case, component by component (a new file keeps the name
// as the line gives it).
//
// While a user database waits for its login no command runs (result 1).
//
// UI thread only. The interpreter keeps no state between calls; the commands act on
// the registered main window and on the host (MacroHost.h) installed for it.

#include <QDateTime>
#include <QString>

#include <functional>
#include <stdexcept>

class IMacroHost;

// Runs one command line: 0 when a command ran, 1 otherwise (no word matched, a
// blank line, a failure the command reports as 1). An unexpected error inside a
// command (a non-numeric ZOOM_MAIN extent, a program that cannot be started, an
// error in a delegated routine) is shown once as an error box and gives 1.
int ExecuteMacroCommand(const QString& text);
// The same; errorShown tells whether such an error ended the command, so that a
// command file can stop at that line.
int ExecuteMacroCommand(const QString& text, bool& errorShown);

// Why the last command line gave 1, where the interpreter or the command knows
// (no such command, an argument it could not read); empty otherwise.
QString MacroCommandProblem();

// A field that should be a number and is not (ZOOM_MAIN).
class MacroConversionError : public std::runtime_error {
public:
    explicit MacroConversionError(const QString& text);
    QString text() const { return m_text; }

private:
    QString m_text;
};

// Visible extent of the main viewer := "xmin,ymin,xmax,ymax", then a redraw.
// Raises MacroConversionError when a field is not a number.
void ZoomToExtentText(const QString& text);

// "a:b" -> a / b; -1 for a missing or non-numeric part or b = 0.
double ScaleRatioFromText(const QString& text);

// The host the interpreter hands delegated routines to. Null (the default) means
// MainMacroHost(). Tests install a recording fake; the caller keeps ownership and
// resets it to null before the fake dies.
void SetMacroHost(IMacroHost* host);
IMacroHost* CurrentMacroHost();

// The clock of "#TODAY" and "#NOW" (SET_FIELDVALUE); null restores the system clock.
void SetMacroClock(std::function<QDateTime()> clock);
// What SLEEP waits with, given the milliseconds it settled on; null sleeps the thread.
void SetMacroPause(std::function<void(int)> pause);
