#include "platform/dialogs/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace platform {
namespace {

// Qt's translation files lag behind its sources: texts the file dialog shows and
// the files do not have yet (its type column says "Folder" in a Japanese dialog).
class JapaneseQtTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override
    {
        const QString own = missing(QLatin1String(context), QLatin1String(sourceText));
        if (!own.isEmpty())
            return own;
        return QTranslator::translate(context, sourceText, disambiguation, n);
    }

    bool isEmpty() const override { return false; }

private:
    static QString missing(QLatin1String context, QLatin1String text)
    {
        if (context != QLatin1String("QAbstractFileIconProvider") && context != QLatin1String("QFileSystemModel"))
            return {};
        if (text == QLatin1String("Folder") || text == QLatin1String("File Folder"))
            return QStringLiteral("フォルダー");
        if (text == QLatin1String("Drive"))
            return QStringLiteral("ドライブ");
        if (text == QLatin1String("File"))
            return QStringLiteral("ファイル");
        if (text == QLatin1String("Shortcut"))
            return QStringLiteral("ショートカット");
        return {};
    }
};

} // namespace

QTranslator* InstallQtJapanese(QCoreApplication& app)
{
    auto* translator = new JapaneseQtTranslator(&app);
    // "qt_ja" pulls in qtbase_ja and the other modules' files installed beside it.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qt"), QStringLiteral("_"), folder) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

} // namespace platform
