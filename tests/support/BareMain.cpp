// The main of the test programs that link no widget library: an offscreen
// QGuiApplication (fonts and pictures, no widgets) and nothing else, so a
// program built on it shows that what it tests runs without Qt Widgets.
#include <QGuiApplication>
#include <QLocale>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("BREVANT_NONINTERACTIVE", "1");
    QLocale::setDefault(QLocale::c());
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("brevant"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
