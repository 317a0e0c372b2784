#include "platform/dialogs/FileDialogs.h"

#include "platform/dialogs/MessageService.h"

#include <QFileDialog>

namespace {

TFileDialogChooser& chooser()
{
    static TFileDialogChooser c;
    return c;
}

TFileDialogFolderPreparer& preparer()
{
    static TFileDialogFolderPreparer p;
    return p;
}

void prepareFolder(const QString& folder)
{
    if (preparer())
        preparer()(folder);
}

QStringList qtDialog(const TFileDialogRequest& r, QWidget* parent)
{
    // What a killed save left in its hidden folder is put in place before the
    // dialog lists a folder, or the file would not be there to choose.
    prepareFolder(r.startFolder);
    if (platform::isNonInteractive())
        return {};
    QFileDialog dialog(parent, r.title, r.startFolder, QtFilterFromVcl(r.filter));
    if (r.startFolder.isEmpty())
        prepareFolder(dialog.directory().absolutePath());
    QObject::connect(&dialog, &QFileDialog::directoryEntered, &dialog,
                     [](const QString& folder) { prepareFolder(folder); });
    dialog.setDefaultSuffix(r.defaultSuffix);
    switch (r.kind) {
    case TFileDialogRequest::Kind::Open:
        dialog.setFileMode(QFileDialog::ExistingFile);
        break;
    case TFileDialogRequest::Kind::OpenMany:
        dialog.setFileMode(QFileDialog::ExistingFiles);
        break;
    case TFileDialogRequest::Kind::Save:
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        break;
    case TFileDialogRequest::Kind::Folder:
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

} // namespace

QStringList ChooseFiles(const TFileDialogRequest& request, QWidget* parent)
{
    return chooser() ? chooser()(request, parent) : qtDialog(request, parent);
}

void SetFileDialogFolderPreparer(TFileDialogFolderPreparer p)
{
    preparer() = std::move(p);
}

TFileDialogChooser SetFileDialogChooser(TFileDialogChooser c)
{
    TFileDialogChooser previous = std::move(chooser());
    chooser() = std::move(c);
    return previous;
}

QString QtFilterFromVcl(const QString& filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList masks = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& m : masks)
            if (m.trimmed() == u"*.*")
                m = QStringLiteral("*");
        QString desc = parts[i];
        // A description that already shows its masks keeps them once.
        const qsizetype paren = desc.indexOf(u'(');
        if (paren > 0)
            desc = desc.left(paren);
        out << QStringLiteral("%1 (%2)").arg(desc.trimmed(), masks.join(u' '));
    }
    return out.join(QStringLiteral(";;"));
}
