/*
 * Collects dropped files in a list box. The drag handlers let a drop with addresses in, dropEvent
 * takes its local files, and addFiles keeps those that accepts approves. The item texts are the
 * sole store, which files reads back.
 */
#include "data/DropFileList.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

TDropFileList::TDropFileList(const QStringList& extensions, QWidget* parent)
    : QListWidget(parent), m_extensions(extensions)
{
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
}

bool TDropFileList::accepts(const QString& path) const
{
    const QString suffix = QFileInfo(path).suffix();
    // "road.shp" is looked up as ".SHP", so the accepted list must be in upper case. A name
    // without an extension is refused.
    return !suffix.isEmpty() && m_extensions.contains(QLatin1Char('.') + suffix.toUpper());
}

int TDropFileList::addFiles(const QStringList& paths)
{
    int taken = 0;
    for (const QString& p : paths)
        if (accepts(p)) {
            addItem(p);
            ++taken;
        }
    return taken;
}

QStringList TDropFileList::files() const
{
    QStringList out;
    for (int i = 0; i < count(); ++i)
        out << item(i)->text();
    return out;
}

void TDropFileList::dragEnterEvent(QDragEnterEvent* event)
{
    // Extensions are not looked at until the drop, so a drag of unsuitable files is let in and
    // adds nothing.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TDropFileList::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

QStringList DroppedLocalFiles(const QMimeData& mime)
{
    QStringList paths;
    for (const QUrl& url : mime.urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    return paths;
}

void TDropFileList::dropEvent(QDropEvent* event)
{
    addFiles(DroppedLocalFiles(*event->mimeData()));
    event->acceptProposedAction();
}
