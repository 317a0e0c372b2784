#pragma once
// A file written whole or not at all, as QSaveFile writes it, but never through
// a link: the new file is made beside the name (".<name>.saving-XXXXXX",
// created exclusively, so a planted name is never opened), synced, and renamed
// over the name. A link standing at the name is replaced by the file, its
// target is left as it was. The new file takes over the permissions and the
// group of the plain file it replaces (0666 less the umask for a new name or
// a link, unless setNewFileMode says otherwise; the group's bits are dropped
// when the user may not give the file that group); a file this user may not
// write is not replaced, and a name that is not a plain file (a pipe, a
// device) is not opened. Not committed, the new file is removed.
//
// The folder is resolved once, when the file is opened (see openSaveFolder),
// and the new file is made and renamed within that folder's descriptor, so a
// link swapped into the path meanwhile cannot send the file elsewhere.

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
    // rename; errorString() then says why (writeErrorText: a full disk is said).
    bool commit();
    // Makes the next commit() fail and leave the old file.
    void cancelWriting();
    // The permissions of a file made anew (before open(); the umask does not
    // apply): 0600 for files that may hold secrets.
    void setNewFileMode(int mode) { m_newFileMode = mode; }
    // open() refused the folder: a link another user planted is on the way
    // (errorString() says which).
    bool folderRefused() const { return m_folderRefused; }
    // A write or sync of the new file failed (errorString() says why: a full
    // disk, say), as against a refusal or cancelWriting().
    bool writeFailed() const { return m_writeError != 0; }

protected:
    qint64 writeData(const char* data, qint64 len) override;

private:
    using QFile::open;
    void discard();
    void failed(int code);

    QString m_target;
    QString m_temp;     // the new file's name in the folder
    int m_folder = -1;  // the folder, opened once
    bool m_cancelled = false;
    int m_newFileMode = -1;
    bool m_folderRefused = false;
    int m_writeError = 0; // the system's code of the first write that failed
};

// Why a write failed, in the program's words where the user can act on it (a
// full disk or quota, the file size limit), else the system's text.
QString writeErrorText(int code);

// Writes bytes to path through a SaveFile; false (with *error set to the system's
// text) when it could not.
bool saveFileBytes(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Opens the folder a file is saved into, resolving its path one folder at a
// time. A link on the way is followed, unless another user owns it and it
// stands in a folder that others may write to (a shared or sticky folder):
// its owner could point it anywhere, at this user's own files too, so the
// save is refused with a message that says so. Returns the folder's
// descriptor (the caller closes it), or -1 with *error set.
// When refused is given, it tells a planted link from a folder that is not there.
int openSaveFolder(const QString& folder, QString* error, bool* refused = nullptr);

// Removes what saves killed half-way left in a folder (given by its
// descriptor): the new files ".<name>.saving-XXXXXX" of SaveFile and of the
// settings files that belong to this user and that no running save holds.
void removeLeftoverSaves(int folder);

} // namespace platform
