#pragma once
// Points GetIniFileName and the other program-folder look-ups at a folder of
// the test's own (user "user" on computer "pc"), and back to the running
// executable when it goes. For test programs that link the shared library.

#include "shared/env.h"

#include <QString>

namespace testsupport {

class TestProgramFolder {
public:
    explicit TestProgramFolder(const QString& folder)
    {
        EnvLocation here;
        here.programFolder = folder;
        here.exeFileName = QStringLiteral("brevant");
        here.computerName = QStringLiteral("pc");
        here.userName = QStringLiteral("user");
        SetEnvLocationOverride(here);
    }
    ~TestProgramFolder() { SetEnvLocationOverride(std::nullopt); }
    TestProgramFolder(const TestProgramFolder&) = delete;
    TestProgramFolder& operator=(const TestProgramFolder&) = delete;
};

} // namespace testsupport
