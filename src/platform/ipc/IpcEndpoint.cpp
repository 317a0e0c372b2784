/*
 * Turns a service name into a socket path, prepares or checks the folder that holds it, and reads
 * who is at the other end of a connected socket. socketPath joins the folder chosen by
 * ipcFolderPath to the escaped name from socketFileName. The choice is not cached: it is made
 * again on each call from the environment and the file system, so it can change while the program
 * runs. Ownership is compared with the effective user id throughout.
 */
#include "platform/ipc/IpcEndpoint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::ipc {

QString serviceNameFromExecutable(const QString& executablePath)
{
    // A name with a leading dot, such as ".tool", gives an empty service, for which socketFileName
    // returns an empty name.
    return QFileInfo(executablePath).fileName().section(QLatin1Char('.'), 0, 0);
}

QString socketFileName(const QString& service)
{
    if (service.isEmpty())
        return {};
    static constexpr char digits[] = "0123456789ABCDEF";
    QString name;
    // Works on UTF-8 bytes, so "é" becomes "%C3%A9". "/" becomes "%2F", which keeps the name
    // inside the folder, and "%" becomes "%25", so two different lower-cased services cannot share
    // a file name.
    for (const char ch : service.toLower().toUtf8()) {
        const auto c = static_cast<unsigned char>(ch);
        const bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (kept) {
            name.append(QLatin1Char(ch));
        } else {
            name.append(QLatin1Char('%'));
            name.append(QLatin1Char(digits[c >> 4]));
            name.append(QLatin1Char(digits[c & 0x0F]));
        }
    }
    return name + QStringLiteral(".sock");
}

namespace {

// A real folder (not a link) of this user that nobody else may enter.
bool isPrivateFolder(const QByteArray& native)
{
    struct stat st {};
    // The mode must be exactly 0700: the mask 07777 also covers the setuid, setgid and sticky
    // bits, so 0750 and 02700 both fail.
    return ::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 07777) == 0700;
}

bool entryExists(const QByteArray& native)
{
    struct stat st {};
    // lstat does not follow links, so a dangling link counts as a taken name.
    return ::lstat(native.constData(), &st) == 0;
}

} // namespace

QString sharedTempIpcFolder(const QString& sharedTemp)
{
    return QDir::cleanPath(sharedTemp) + QStringLiteral("/brevant-ipc-%1").arg(::geteuid());
}

QString chooseIpcFolder(const QString& runtime, const QString& sharedTemp, const QString& home)
{
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return QDir::cleanPath(runtime) + QStringLiteral("/brevant-ipc");
    // Anyone may create names in the shared temporary folder, so another user
    // can take ours first: it is ours only when we can make it or it already
    // is our own private folder.
    const QString shared = sharedTempIpcFolder(sharedTemp);
    const QByteArray native = QFile::encodeName(shared);
    if (!entryExists(native) || isPrivateFolder(native))
        return shared;
    return QDir::cleanPath(home) + QStringLiteral("/.brevant-ipc");
}

QString ipcFolderPath()
{
    return chooseIpcFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"), QStringLiteral("/tmp"), QDir::homePath());
}

bool ensureIpcFolder(const QString& folder, QString* error)
{
    const QByteArray native = QFile::encodeName(folder);
    auto failWith = [&](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    // EEXIST is no failure here, but it tells nothing about what holds the name; the checks below
    // decide that for new and old folders alike.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return failWith(QStringLiteral("通信用フォルダを作成できません: %1 (%2)")
                            .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    }
    struct stat st {};
    // This must come before the chmod, which follows links and would otherwise change the link's
    // target.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return failWith(QStringLiteral("通信用フォルダが他のユーザーのものか、フォルダではありません: %1").arg(folder));
    if ((st.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        return failWith(QStringLiteral("通信用フォルダの権限を変更できません: %1 (%2)")
                            .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    }
    return true;
}

bool ensureIpcFolder(QString* error)
{
    const QString folder = ipcFolderPath();
    if (ensureIpcFolder(folder, error))
        return true;
    // Another user made the shared-temporary name between our look and our
    // mkdir: the choice now falls on the private folder under the home.
    const QString again = ipcFolderPath();
    // When the choice has not moved, a retry would fail the same way, so the first message stands.
    // After a successful retry *error still holds the first message; go by the return value.
    return again != folder && ensureIpcFolder(again, error);
}

bool ipcFolderIsTrusted(const QString& folder)
{
    struct stat st {};
    const QByteArray native = QFile::encodeName(folder);
    return ::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 077) == 0;
}

QString socketPath(const QString& service)
{
    const QString name = socketFileName(service);
    if (name.isEmpty())
        return {};
    const QString path = ipcFolderPath() + QLatin1Char('/') + name;
    // The limit counts encoded bytes, and ">=" leaves room for the closing NUL: with the 108 bytes
    // of Linux, 107 is the longest path.
    if (QFile::encodeName(path).size() >= qsizetype(sizeof(sockaddr_un::sun_path)))
        return {};
    return path;
}

std::optional<PeerCredentials> peerCredentials(qintptr socketDescriptor)
{
    struct ucred cred {};
    socklen_t length = sizeof(cred);
    // A shorter answer is refused because the zeros left in cred would read as root's uid.
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof(cred))
        return std::nullopt;
    return PeerCredentials{cred.pid, cred.uid, cred.gid};
}

bool peerIsSameUser(qintptr socketDescriptor)
{
    const std::optional<PeerCredentials> cred = peerCredentials(socketDescriptor);
    // Unreadable credentials count as another user.
    return cred && cred->uid == ::geteuid();
}

} // namespace platform::ipc
