/*
 * Keeps a stop order in an INI file beside the executable. The order is written or deleted by one
 * pair of functions and read back as a number by another, and the poll turns the number 1 into
 * notice, wait, save and exit through the callbacks it is given. No state is held here, so each
 * call goes by what lies on disk at that moment.
 */
#include "app/AutoTerminate.h"

#include "platform/inifile/IniFile.h"
#include "shared/core/vrlib.h"
#include "shared/env.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QString kSection = QStringLiteral("自動終了");

} // namespace

QString AutoTerminateFilePath()
{
    const EnvLocation where = CurrentEnvLocation();
    // Only the last suffix is dropped: "a.b.exe" gives "a.b.terminate".
    return where.programFolder + QLatin1Char('/') + QFileInfo(where.exeFileName).completeBaseName() +
           QStringLiteral(".terminate");
}

int ReadAutoTerminateFlag()
{
    const QString path = AutoTerminateFilePath();
    if (!QFileInfo::exists(path))
        return 0;
    const platform::IniFile ini(path);
    bool ok = false;
    const int value = ini.ReadString(kSection, QStringLiteral("値"), QString()).trimmed().toInt(&ok);
    return ok ? value : 0;
}

bool CreateAutoTerminateFile(QString* error, const QDateTime& now)
{
    QString user;
    QString computer;
    GetUserAndComputerName(user, computer);
    platform::IniFile ini(AutoTerminateFilePath());
    ini.WriteInteger(kSection, QStringLiteral("値"), 1);
    ini.WriteString(kSection, QStringLiteral("設定された時刻"), now.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")));
    ini.WriteString(kSection, QStringLiteral("実行ユーザー名"), user);
    ini.WriteString(kSection, QStringLiteral("実行マシン名"), computer);
    if (ini.save())
        return true;
    if (error)
        *error = ini.errorString();
    return false;
}

bool DeleteAutoTerminateFile(QString* error)
{
    QFile file(AutoTerminateFilePath());
    if (!file.exists() || file.remove())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

bool PollAutoTerminateFile(const AutoTerminatePollActions& actions)
{
    if (ReadAutoTerminateFlag() != 1)
        return false;
    if (actions.showNotice)
        actions.showNotice();
    if (actions.wait)
        actions.wait(kAutoTerminateNoticeMs);
    // Without a saveEdits callback the poll goes straight on to exitNow. A failed save still
    // returns true, since the flag was 1.
    if (actions.saveEdits && !actions.saveEdits()) {
        if (actions.closeNotice)
            actions.closeNotice();
        return true;
    }
    if (actions.exitNow)
        actions.exitNow();
    return true;
}
