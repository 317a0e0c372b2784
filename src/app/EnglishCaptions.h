#pragma once
// The English texts of the main window (menus, tab sheets, buttons and the data
// panel's labels), set once while the window is created when the language setting
// is "ENGLISH". Every other text of the window stays Japanese. UI thread only.

#include <QString>

#include <utility>
#include <vector>

class QWidget;

// Object name -> English caption, in the window's order.
const std::vector<std::pair<QString, QString>>& EnglishCaptionTable();

// ApplyEnglishCaptions: nothing unless language is "ENGLISH"; otherwise every
// object of the table found under window (an action, a menu, a button, a check
// box, a label, or a tab sheet whose tab then gets the caption) takes its English
// caption. Returns how many objects were found.
int ApplyEnglishCaptions(QWidget& window, const QString& language);
