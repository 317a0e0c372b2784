#pragma once
// The English texts of the main window (every item of its menu bar, tab sheets,
// buttons, the data panel's labels and the attribute page's headings), set once
// while the window is created when the language setting is "ENGLISH". Texts the
// user or the data gives (layer names, scales) and the windows' messages stay as
// they are. Each menu's access keys stay distinct in both languages. UI thread only.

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
