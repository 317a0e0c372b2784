#pragma once
// The main window's reduced menu, the captions of its button bar and the
// application style. The options window drives all three (through the main
// window's settings target); the key handler restores the full menu. UI thread only.

#include <QString>

#include <utility>
#include <vector>

class QComboBox;
class TfrmMain;

// "ON" (compared exactly) shows the whole menu; any other text hides the File,
// Edit, Tools and Window menus and the items of the full menu only, and checks
// the option ckHideMainMenu ("ON" unchecks it).
void SetMainMenuVisible(TfrmMain& main, const QString& text);

// The sixteen buttons with their captions ("\r": a line break).
const std::vector<std::pair<const char*, QString>>& ToolbarCaptionTable();
// Nonzero: icons only (no caption, width 40); zero: captions, width 80.
void SetToolbarTextMode(TfrmMain& main, int iconsOnly);

// Replaces the items with the style names this program can take; the current
// text stays.
void FillStyleNames(QComboBox& combo);
// Applies the style to the application and records it as the window's
// "StyleName". "Windows", the name the settings carry by default, is the
// desktop's own look (RememberDesktopStyle): a style picked before gives way
// to it. A name that is no style here leaves the
// style as it was; with report it says "スタイル変更に失敗しました" (a stored
// name from another system is ignored quietly at start). False when not applied.
bool ApplyVclStyle(TfrmMain& main, const QString& name, bool report);
// Takes the application's style now as the desktop's own look; the program
// calls it once, right after the application is made.
void RememberDesktopStyle();
// The name of the style that draws the program now (lower case, as Qt names it).
QString CurrentStyleName();

// Hints come up pauseMs after the pointer rests on a control, under every
// style applied later too (ApplyVclStyle keeps the pause).
void SetHintPause(int pauseMs);
int HintPause();

inline const QString kStyleChangeFailedMessage = QStringLiteral("スタイル変更に失敗しました");
