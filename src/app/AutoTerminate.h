#pragma once
// The auto-terminate file: a maintenance stop for every copy started from one
// program folder. "<program>.terminate" beside the executable, an INI file with the
// section "自動終了" and the stop flag "値". UI thread only.

#include <QString>

// Where the file lies: the executable's path with its extension replaced by ".terminate".
QString AutoTerminateFilePath();
// 0 when the file does not exist; else the whole number in "値" (0 when missing or
// not a whole number).
int ReadAutoTerminateFlag();
