#pragma once
// A file written whole or not at all, as QSaveFile writes it, but never through
// a link: the new file is made beside the name (".<name>.XXXXXX", created
// exclusively, so a planted name is never opened), synced, and renamed over the
// name. A link standing at the name is replaced by the file, its target is left
// as it was. The new file takes over the permissions of the plain file it
// replaces (0666 less the umask for a new name or a link); a read-only file is
// not replaced. Not committed, the new file is removed.

#include <QFile>

namespace platform {

class SaveFile : public QFile {
public:
    explicit SaveFile(const QString& name, QObject* parent = nullptr);
    ~SaveFile() override;

    // The name the file gets at commit.
    QString fileName() const override;
    // Write modes only (WriteOnly, with Text or Unbuffered).
    bool open(OpenMode mode) override;
    // Flushes, syncs and renames over the name, then syncs the folder. False
    // (and nothing replaced) after a failed write, cancelWriting() or a failed
    // rename.
    bool commit();
    // Makes the next commit() fail and leave the old file.
    void cancelWriting();

private:
    using QFile::open;
    void discard();

    QString m_target;
    QString m_temp;
    bool m_cancelled = false;
};

// Writes bytes to path through a SaveFile; false (with *error set to the system's
// text) when it could not.
bool saveFileBytes(const QString& path, const QByteArray& bytes, QString* error = nullptr);

} // namespace platform
