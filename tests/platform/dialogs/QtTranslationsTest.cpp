/*
 * Installs Qt's Japanese texts on the running application, checks buttons, dialog texts and a
 * folder's type name, then removes them and checks that English is back.
 */
#include "platform/dialogs/QtTranslations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTranslator>

#include <gtest/gtest.h>

TEST(QtTranslations, StandardButtonsAndDialogTextsReadInJapanese)
{
    QTranslator* t = platform::InstallQtJapanese(*qApp);
    ASSERT_NE(t, nullptr) << "Qt's Japanese translations (qt6-translations-l10n) are not installed";
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Save);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("キャンセル"));
    EXPECT_NE(box.button(QDialogButtonBox::Save)->text(), QStringLiteral("Save"));
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
    // The file dialog's type column for a folder, which Qt's files leave in English.
    QTemporaryDir dir;
    EXPECT_EQ(QFileIconProvider().type(QFileInfo(dir.path())), QStringLiteral("フォルダー"));
    // The application object is shared by the tests of this program, so a translator left
    // installed would turn later ones Japanese. It is removed first and then deleted, as the
    // caller owns it.
    QCoreApplication::removeTranslator(t);
    delete t;
    QDialogButtonBox english(QDialogButtonBox::Cancel);
    EXPECT_EQ(english.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));
}
