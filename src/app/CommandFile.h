#pragma once
// Command files: text files of one macro command per line, read whole before the
// first line runs. A byte-order mark selects UTF-8 or UTF-16; without one the
// text is code page 932. Every line, an empty one included, is one command;
// a line break after the last line starts no further line. UI thread only.

#include <QString>
#include <QStringList>

// The lines of a command file's bytes, as described above.
QStringList CommandFileLines(const QByteArray& bytes);

// 1 when the file does not exist (its name is resolved without regard to case);
// otherwise the sum of RunMacroCommand's results over all lines in order, that is
// the number of lines that ran no command (0 when every line ran). While the login
// is pending every line is refused, so the count is the number of lines. An error
// that ends a command ends the run at that line: later lines do not run, and that
// line counts as one that ran no command. No line waits on a box (its boxes are
// answered by default, RunUnattendedMacroCommand); notRun, when given, gets one
// entry per line that did not run or warned: "<n> 行目: " and what was said.
int RunCommandFile(const QString& fileName, QStringList* notRun = nullptr);

// The warning of the console and the palette when the count is above 0.
inline const QString kSomeCommandsFailedMessage = QStringLiteral("いくつかのコマンドが実行できませんでした");
