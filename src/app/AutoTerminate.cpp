#include "app/AutoTerminate.h"

#include "platform/inifile/IniFile.h"
#include "shared/env.h"

#include <QFileInfo>

QString AutoTerminateFilePath()
{
    const EnvLocation where = CurrentEnvLocation();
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
    const int value = ini.ReadString(QStringLiteral("自動終了"), QStringLiteral("値"), QString()).trimmed().toInt(&ok);
    return ok ? value : 0;
}
