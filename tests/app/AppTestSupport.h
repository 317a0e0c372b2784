#pragma once
// The program folder of a main-window test: the settings file, scratch files and
// the program's own files land in the test's temporary folder, under fixed
// computer and user names, so no test reads or writes the real installation.
#include "shared/env.h"

#include <QString>

#include <optional>

// writable: nullopt tests the real folder.
inline void UseTestProgramFolder(const QString& folder, std::optional<bool> writable = true)
{
    EnvLocation where;
    where.programFolder = folder;
    where.exeFileName = QStringLiteral("brevant");
    where.computerName = QStringLiteral("host");
    where.userName = QStringLiteral("user");
    where.programFolderWritable = writable;
    SetEnvLocationOverride(where);
}
