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
    return QFileInfo(executablePath).fileName().section(QLatin1Char('.'), 0, 0);
}

QString socketFileName(const QString& service)
{
    if (service.isEmpty())
        return {};
    static constexpr char digits[] = "0123456789ABCDEF";
    QString name;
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

QString ipcFolderPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return QDir::cleanPath(runtime) + QStringLiteral("/brevant-ipc");
    return QStringLiteral("/tmp/brevant-ipc-%1").arg(geteuid());
}

bool ensureIpcFolder(QString* error)
{
    const QString folder = ipcFolderPath();
    const QByteArray native = QFile::encodeName(folder);
    auto failWith = [&](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return failWith(QStringLiteral("通信用フォルダを作成できません: %1 (%2)")
                            .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    }
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return failWith(QStringLiteral("通信用フォルダが他のユーザーのものか、フォルダではありません: %1").arg(folder));
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        return failWith(QStringLiteral("通信用フォルダの権限を変更できません: %1 (%2)")
                            .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    }
    return true;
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
    if (QFile::encodeName(path).size() >= qsizetype(sizeof(sockaddr_un::sun_path)))
        return {};
    return path;
}

std::optional<PeerCredentials> peerCredentials(qintptr socketDescriptor)
{
    struct ucred cred {};
    socklen_t length = sizeof(cred);
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof(cred))
        return std::nullopt;
    return PeerCredentials{cred.pid, cred.uid, cred.gid};
}

bool peerIsSameUser(qintptr socketDescriptor)
{
    const std::optional<PeerCredentials> cred = peerCredentials(socketDescriptor);
    return cred && cred->uid == ::geteuid();
}

} // namespace platform::ipc
