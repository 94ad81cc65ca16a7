/*
 * Appends a function's path to the backend address, keeping any path the address already has.
 */
#include "Services/Auth/CloudAuthorizing.h"

QUrl CloudAuthorizing::functionURL(const QString &name) const
{
    QUrl url = baseURL();
    QString path = url.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + QStringLiteral("functions/v1/") + name);
    return url;
}
