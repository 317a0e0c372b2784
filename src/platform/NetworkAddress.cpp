#include "platform/NetworkAddress.h"

namespace platform {

bool IsPermittedRemoteAddress(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return true;
    if (scheme != u"http")
        return false;
    // Written out exactly: other spellings of the loopback address are refused too.
    const QString host = url.host().toLower();
    return host == u"localhost" || host == u"127.0.0.1" || host == u"::1";
}

bool IsPermittedRemoteAddress(const QString& address)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return false;
    // Tolerant: tile templates carry "{TileMatrix}" and the like in their path.
    return IsPermittedRemoteAddress(QUrl(trimmed, QUrl::TolerantMode));
}

QString AddressForDisplay(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

} // namespace platform
