#pragma once
// The macro command interpreter: one line of text becomes one action on the
// running map application. Every route that carries a command ends here: the
// command socket, the console and command files, function keys, "@" program
// arguments, the project auto-run command and the tools' palette items.
//
// The line is flat: a command word and up to ten arguments separated by "@".
// Carriage-return/line-feed pairs are removed first and the whole line, its
// arguments included, is upper-cased; paths that a command opens or writes are then
// found on disk without case, component by component.
//
// UI thread only. The interpreter keeps no state between calls; the commands act on
// the registered main window (or on the host installed for tests).

#include <QString>

class IMacroHost;

// Runs one command line: 0 when a command ran, 1 otherwise (no word matched, a
// blank line, a failure the command reports as 1, and the three words that report 1
// although they ran). An unexpected error inside a command is shown once through
// the message service and gives 1.
int ExecuteMacroCommand(const QString& text);

// Visible extent of the main viewer := "xmin,ymin,xmax,ymax", then a redraw.
// Raises MacroConversionError when a field is not a number.
void ZoomToExtentText(const QString& text);

// "a:b" -> a / b; -1 for a missing or non-numeric part or b = 0.
double ScaleRatioFromText(const QString& text);

// The host the interpreter acts on. Null (the default) means the one bound to the
// registered main window. Tests install a recording fake; the caller keeps
// ownership and resets it to null before the fake dies.
void SetMacroHost(IMacroHost* host);
IMacroHost* CurrentMacroHost();
