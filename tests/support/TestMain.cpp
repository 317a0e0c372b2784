// The main of every test program: an offscreen QApplication and a message fake
// for the whole run (tests that look at messages install their own on top).
#include "platform/dialogs/MessageFake.h"
#include "support/TestChild.h"

#include <QApplication>
#include <QLocale>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("BREVANT_NONINTERACTIVE", "1");
    QLocale::setDefault(QLocale::c());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("brevant"));
    platform::ScopedMessageFake fake;
    if (const int code = testsupport::runChildIfAsked(argc, argv); code >= 0)
        return code;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
