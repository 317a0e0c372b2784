#pragma once
// Where the program runs from and where its per-user files go: the location
// part of the settings (env.h), without the settings file itself, for code
// that only needs the folders (reports, lists written beside the program).
//
// The per-user folder is <program folder>/<computer>_<user>. When the program
// folder is not writable it lives in $XDG_DATA_HOME/brevant/ instead; files
// that the system only reads "beside the program" are looked for in the
// program folder first and then there. Nothing is cached: every call looks
// again. UI thread.

#include <QString>

#include <optional>

// Where GetIniFileName works from. By default the running executable and this
// machine's user and computer names; tests put in a program folder of their own.
struct EnvLocation {
    QString programFolder;  // without a trailing separator
    QString exeFileName;    // "brevant"; the settings file is named after it
    QString computerName;
    QString userName;       // may be empty: the user folder then ends in "_"
    // Unset: ask the file system. Set: taken as the answer (root may write anywhere,
    // so tests cannot make a folder unwritable for real).
    std::optional<bool> programFolderWritable;
};

EnvLocation CurrentEnvLocation();
// nullopt returns to the running executable. Also forgets the absolute_ini.txt
// warning, so that each test sees it once.
void SetEnvLocationOverride(const std::optional<EnvLocation>& location);

// $XDG_DATA_HOME/brevant (default ~/.local/share/brevant): where files that the
// system writes beside the program go when the program folder is not writable.
QString UserDataFolder();
// The folder of the per-user settings file: <program>/<computer>_<user>, or the
// same name under UserDataFolder() when the program folder is not writable.
QString PerUserFolder();
// The existing file of that name beside the program (program folder, then
// UserDataFolder()); empty when neither exists.
QString FindBesideProgram(const QString& fileName);

// Whether the program folder takes new files (as the location says, else as
// the file system answers).
bool ProgramFolderWritable(const EnvLocation& location);
// A name in a folder, with one "/" between them.
QString JoinEnvPath(const QString& folder, const QString& name);
// Counts the calls of SetEnvLocationOverride, so that what is told once per
// location (a warning about the settings file) is told again after a change.
int EnvLocationGeneration();
