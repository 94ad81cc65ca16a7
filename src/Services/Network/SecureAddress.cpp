/*
 * Parses text as a strict URL and returns it only when its host and scheme pass.
 */
#include "Services/Network/SecureAddress.h"

#include <QHostAddress>

std::optional<QUrl> secureAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https"_qs)
        return url;
    // A name that is no IP address gives a null QHostAddress, which isn't loopback.
    const bool loopback
        = url.host().compare(u"localhost"_qs, Qt::CaseInsensitive) == 0 || QHostAddress(url.host()).isLoopback();
    if (scheme == u"http"_qs && loopback)
        return url;
    return std::nullopt;
}
