/*
 * Reduces the shared dialog's list of chosen paths to one path.
 */
#include "views/ViewFileChooser.h"

QString ChooseViewFile(const TFileDialogRequest& request, QWidget* parent)
{
    const QStringList chosen = ChooseFiles(request, parent);
    return chosen.isEmpty() ? QString() : chosen.front();
}
