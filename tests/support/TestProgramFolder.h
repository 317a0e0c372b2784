#pragma once
// Points GetIniFileName and the other program-folder look-ups at a folder of
// the test's own (user "user" on computer "pc"), and back to the running
// executable when it goes. Whether the folder is writable is asked of the file
// system unless the test gives the answer. TestProgramLocation is the same
// location for a fixture that sets it itself and undoes it in its TearDown.
// For test programs that link the shared library.

#include "shared/env.h"

#include <QString>

#include <optional>

namespace testsupport {

// The location of a program folder of the test's own, as the scope below sets it.
inline EnvLocation TestProgramLocation(const QString& folder, std::optional<bool> writable = std::nullopt)
{
    EnvLocation here;
    here.programFolder = folder;
    here.exeFileName = QStringLiteral("brevant");
    here.computerName = QStringLiteral("pc");
    here.userName = QStringLiteral("user");
    here.programFolderWritable = writable;
    return here;
}

class TestProgramFolder {
public:
    explicit TestProgramFolder(const QString& folder, std::optional<bool> writable = std::nullopt)
    {
        SetEnvLocationOverride(TestProgramLocation(folder, writable));
    }
    ~TestProgramFolder() { SetEnvLocationOverride(std::nullopt); }
    TestProgramFolder(const TestProgramFolder&) = delete;
    TestProgramFolder& operator=(const TestProgramFolder&) = delete;
};

} // namespace testsupport
