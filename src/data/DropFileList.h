#pragma once
// A list box that takes files dropped on it: those whose extension (compared in
// upper case) is one of the accepted ones are appended in drop order, duplicates
// kept; any other dropped file is ignored without a message.

#include <QListWidget>

class QMimeData;

// The local files of a drop, in drop order (other addresses left out).
QStringList DroppedLocalFiles(const QMimeData& mime);

class TDropFileList : public QListWidget {
    Q_OBJECT
public:
    // Extensions with their dot: ".SHP", ".SQLITE", ...
    TDropFileList(const QStringList& extensions, QWidget* parent = nullptr);

    // Appends the accepted ones; returns how many were taken.
    int addFiles(const QStringList& paths);
    QStringList files() const;
    bool accepts(const QString& path) const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QStringList m_extensions;
};
