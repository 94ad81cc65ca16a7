#pragma once

#include "Services/Auth/AuthClient.h"
#include "support/InMemorySecretStore.h"

#include <optional>

// The sign-in session in the keyring double: in the form the program writes (one item of both
// tokens) or in the earlier one (the access token and the refresh token in items of their own).
namespace StoredSession {

inline void put(InMemorySecretStore &secrets, const QString &access, const std::optional<QString> &refresh)
{
    secrets.put(AuthClient::accessTokenAccount, SessionTokens { access, refresh }.encoded().toUtf8());
}

inline void putEarlierForm(InMemorySecretStore &secrets, const QString &access, const std::optional<QString> &refresh)
{
    secrets.put(AuthClient::accessTokenAccount, access.toUtf8());
    if (refresh)
        secrets.put(AuthClient::refreshTokenAccount, refresh->toUtf8());
}

// The session the keyring holds, in either form.
inline std::optional<SessionTokens> of(const InMemorySecretStore &secrets)
{
    const std::optional<QByteArray> item = secrets.item(AuthClient::accessTokenAccount);
    if (!item)
        return std::nullopt;
    if (std::optional<SessionTokens> tokens = SessionTokens::decode(QString::fromUtf8(*item)))
        return tokens;
    SessionTokens earlier { QString::fromUtf8(*item), std::nullopt };
    if (const std::optional<QByteArray> refresh = secrets.item(AuthClient::refreshTokenAccount))
        earlier.refreshToken = QString::fromUtf8(*refresh);
    return earlier;
}

inline std::optional<QString> accessToken(const InMemorySecretStore &secrets)
{
    const std::optional<SessionTokens> tokens = of(secrets);
    return tokens ? std::optional<QString>(tokens->accessToken) : std::nullopt;
}

inline std::optional<QString> refreshToken(const InMemorySecretStore &secrets)
{
    const std::optional<SessionTokens> tokens = of(secrets);
    return tokens ? tokens->refreshToken : std::nullopt;
}

} // namespace StoredSession
