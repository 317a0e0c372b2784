#pragma once
// Qt's own texts (file and colour dialogs, OK/Cancel and the other standard
// buttons, context menus of edits) in Japanese, from the translations that the
// system's Qt installs (Debian: qt6-translations-l10n).

class QCoreApplication;
class QTranslator;

namespace platform {

// Loads Qt's Japanese translation into the application. Returns the installed
// translator (owned by the application), or null when the files are missing;
// the program then simply shows Qt's English texts.
QTranslator* InstallQtJapanese(QCoreApplication& app);

} // namespace platform
