/*
 * Gives each named file dialog a memory for its last folder: one callback reads it from the user's
 * settings file, the other writes it back.
 */
#include "app/MainFileDialogs.h"

#include "platform/inifile/IniFile.h"
#include "shared/env.h"

namespace {

const QString kSection = QStringLiteral("ファイルダイアログ");

// "レイヤーを開く" becomes the key "レイヤーを開く：フォルダ". The colon is the full-width one; an ASCII colon would
// miss folders already stored.
QString key(const QString& dialog)
{
    return dialog + QStringLiteral("：フォルダ");
}

} // namespace

void InstallFileDialogFolderMemory()
{
    SetFileDialogFolderMemory({[](const QString& dialog) {
                                   platform::IniFile ini(GetIniFileName());
                                   return ini.ReadString(kSection, key(dialog), QString());
                               },
                               [](const QString& dialog, const QString& folder) {
                                   platform::IniFile ini(GetIniFileName());
                                   ini.WriteString(kSection, key(dialog), folder);
                                   // A settings file that cannot be written only forgets the folder.
                                   (void)ini.save();
                               }});
}
