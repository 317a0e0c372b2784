// Entry point of the updater: "_Renewer <path of the main executable>".
#include "updater/AutoUpdateBrevant.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("_Renewer"));

    QString argument = QCoreApplication::arguments().value(1);
    // Started through a Windows-style command line the path may keep its quotes.
    if (argument.size() >= 2 && argument.startsWith(QLatin1Char('"')) && argument.endsWith(QLatin1Char('"')))
        argument = argument.mid(1, argument.size() - 2);

    TfrmAutoUpdateBrevant::Environment environment;
    environment.updaterFolder = QCoreApplication::applicationDirPath();
    environment.ownExecutable = QCoreApplication::applicationFilePath();
    TfrmAutoUpdateBrevant form(argument, environment);
    if (!form.FormCreate())
        return 0;
    form.show();
    return app.exec();
}
