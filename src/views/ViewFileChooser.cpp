#include "views/ViewFileChooser.h"

#include "platform/dialogs/MessageService.h"

#include <QFileDialog>

namespace {

TViewFileChooser& chooser()
{
    static TViewFileChooser c;
    return c;
}

QString builtIn(const TViewFileRequest& r, QWidget* parent)
{
    if (platform::isNonInteractive())
        return {};
    if (r.kind == TViewFileRequest::Kind::Folder)
        return QFileDialog::getExistingDirectory(parent, r.title, r.start);
    QFileDialog dlg(parent, r.title, r.start, r.filter);
    dlg.setAcceptMode(r.kind == TViewFileRequest::Kind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(r.kind == TViewFileRequest::Kind::Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The overwrite question is the window's own.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!r.defaultSuffix.isEmpty())
        dlg.setDefaultSuffix(r.defaultSuffix);
    return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().front() : QString();
}

} // namespace

TViewFileChooser SetViewFileChooser(TViewFileChooser c)
{
    TViewFileChooser previous = std::move(chooser());
    chooser() = std::move(c);
    return previous;
}

QString ChooseViewFile(const TViewFileRequest& request, QWidget* parent)
{
    return chooser() ? chooser()(request, parent) : builtIn(request, parent);
}
