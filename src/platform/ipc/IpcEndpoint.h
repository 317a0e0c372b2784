#pragma once
// Where the command sockets live and who is on the other end of one.
//
// Folder: "$XDG_RUNTIME_DIR/brevant-ipc" when that variable names an existing
// absolute folder, else "/tmp/brevant-ipc-<uid>" when that name is free or
// already this user's own private folder, else "~/.brevant-ipc" (another user
// took the name in /tmp first). Either way the folder must be a real folder
// (not a link) owned by this user; the server makes it 0700.
// Socket: "<folder>/<service>.sock", the service lower-cased (services compare
// without case) and every byte outside [a-z0-9._-] of its UTF-8 written as %XX.

#include <QString>

#include <optional>

namespace platform::ipc {

// The service a program serves: its file name up to the first "."
// ("/opt/x/brevant.bin" -> "brevant").
QString serviceNameFromExecutable(const QString& executablePath);

// The socket's file name for a service; empty for an empty service.
QString socketFileName(const QString& service);

// The folder's path (nothing is created): the choice above, from the
// environment, "/tmp" and the home folder.
QString ipcFolderPath();
// The same choice from the given places (runtime may be empty).
QString chooseIpcFolder(const QString& runtime, const QString& sharedTemp, const QString& home);
// The name this user's folder has in a shared temporary folder.
QString sharedTempIpcFolder(const QString& sharedTemp);

// Creates the folder if needed, owner only (0700), and checks it. On failure
// returns false and sets *error to a message for the user.
bool ensureIpcFolder(QString* error);
bool ensureIpcFolder(const QString& folder, QString* error);

// Checks without changing anything that the folder exists and belongs to this
// user with no access for others, so that a client never talks to a socket
// someone else put there.
bool ipcFolderIsTrusted(const QString& folder);

// The socket's full path; empty when the service is empty or the path would not
// fit into a socket address.
QString socketPath(const QString& service);

struct PeerCredentials {
    qint64 pid = 0;
    uint uid = 0;
    uint gid = 0;
};

// The credentials of the process at the other end of a connected local socket,
// as the kernel recorded them when it connected (SO_PEERCRED).
std::optional<PeerCredentials> peerCredentials(qintptr socketDescriptor);

// True when the peer runs as this process's effective user.
bool peerIsSameUser(qintptr socketDescriptor);

} // namespace platform::ipc
