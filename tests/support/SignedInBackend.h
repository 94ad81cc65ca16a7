#pragma once

#include "Services/Auth/AuthClient.h"
#include "Services/Network/HTTPClient.h"
#include "Services/Security/KeychainStore.h"
#include "support/BackendDouble.h"
#include "support/FakeClock.h"
#include "support/InMemorySecretStore.h"
#include "support/RecordingNetworkAccessManager.h"
#include "support/StoredSession.h"

#include <QTimeZone>

#include <memory>

// The account client against the backend double, its keyring in memory, on a fake clock that
// stands at a whole second of the real time (the double dates its tokens by the real clock).
// The client is made by signIn() or signedOut(); requests go through `http`, whose manager
// records the time-out each one asked for.
struct SignedInBackend
{
    BackendDouble backend;
    InMemorySecretStore secrets;
    FakeClock clock { QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), QTimeZone::utc()) };
    KeychainStore keychain { secrets, clock };
    RecordingNetworkAccessManager manager;
    HTTPClient http { &manager };
    std::unique_ptr<AuthClient> auth;

    // A client restored signed in as `email`, with an access token valid for `secondsAhead`
    // and a refresh token the double accepts once.
    AuthClient &signIn(const QString &email, qint64 secondsAhead = 3600)
    {
        StoredSession::put(secrets,
            QString::fromLatin1(BackendDouble::jwt(email, clock.now().toSecsSinceEpoch() + secondsAhead)),
            backend.issueRefreshToken());
        return make();
    }
    AuthClient &signedOut() { return make(); }
    // A client built without the address of an account service, as a build that names none.
    AuthClient &unconfigured()
    {
        auth = std::make_unique<AuthClient>(http, keychain, AuthClient::Configuration {}, clock);
        return *auth;
    }

private:
    AuthClient &make()
    {
        auth = std::make_unique<AuthClient>(http, keychain,
            AuthClient::Configuration { backend.baseURL().toString(), QStringLiteral("anon-key") }, clock);
        return *auth;
    }
};
