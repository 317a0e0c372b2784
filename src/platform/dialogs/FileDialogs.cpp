#include "platform/dialogs/FileDialogs.h"

#include "platform/dialogs/MessageService.h"

#include <QFileDialog>
#include <QFileInfo>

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
    // Nobody is there to choose: cancelled, the command is told what it asked.
    if (platform::isUnattended()) {
        platform::recordUnattended(platform::MsgKind::Question, r.title);
        return {};
    }
    // It opens over the window the user acted in (the owner given is taken when
    // no window of the program is active), in front of every other window.
    QWidget* owner = platform::messageParent(parent);
    QFileDialog dialog(owner, r.title, r.startFolder, QtFilterFromVcl(r.filter));
    platform::KeepModalInFront(dialog, owner);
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

TFileDialogFolderMemory& memory()
{
    static TFileDialogFolderMemory m;
    return m;
}

} // namespace

QStringList ChooseFiles(const TFileDialogRequest& request, QWidget* parent)
{
    TFileDialogRequest r = request;
    const bool remember = !r.rememberAs.isEmpty();
    if (remember && r.startFolder.isEmpty() && memory().read) {
        const QString last = memory().read(r.rememberAs);
        if (!last.isEmpty() && QFileInfo(last).isDir())
            r.startFolder = last;
    }
    const QStringList chosen = chooser() ? chooser()(r, parent) : qtDialog(r, parent);
    if (remember && !chosen.isEmpty() && memory().write) {
        const QFileInfo first(chosen.first());
        memory().write(r.rememberAs, r.kind == TFileDialogRequest::Kind::Folder ? first.absoluteFilePath()
                                                                              : first.absolutePath());
    }
    return chosen;
}

void SetFileDialogFolderMemory(TFileDialogFolderMemory m)
{
    memory() = std::move(m);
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
