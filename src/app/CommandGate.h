#pragma once
// The one test every command route asks before it runs a command: the program
// arguments beginning with "@", the project auto-run command, command files, the
// command console and the command socket. While a user database was found at
// start and nobody has logged in yet, no command of any route runs (the socket
// still answers, and its "come to the front" request still works). UI thread.

#include <QString>

// True while commands must be refused because the login is still pending.
bool CommandsRefusedBeforeLogin();

// What a refused command is told.
inline const QString kCommandsWaitForLoginMessage = QStringLiteral("ログインが済むまでコマンドは実行できません");
