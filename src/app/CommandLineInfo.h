#pragma once
// "--help" and "--version" on the command line: the usage (how the program reads
// its arguments) or the program's version on standard output, and the program
// ends before any window is made or a display is needed.

#include <QString>
#include <QStringList>

#include <optional>

// The usage text printed for "--help".
QString CommandLineUsage();

// The text to print when args (without the program's name) ask for the usage or
// the version; nullopt when the program is to start as usual.
std::optional<QString> CommandLineInfoText(const QStringList& args, const QString& version);
