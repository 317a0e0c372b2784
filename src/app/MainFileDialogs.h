#pragma once
// The file dialogs live in platform/dialogs/FileDialogs.h, so windows of every
// folder use the one replaceable chooser; the main window's units include them here.
#include "platform/dialogs/FileDialogs.h"

#include <QString>

// The dialog names under which the settings keep the folder chosen last.
inline const QString kOpenLayerDialog = QStringLiteral("レイヤーを開く");
inline const QString kReadProjectDialog = QStringLiteral("プロジェクトを読み込む");

// The last folder of a dialog that has a name is kept in the settings file
// (section "ファイルダイアログ", key "<name>：フォルダ").
void InstallFileDialogFolderMemory();
