#pragma once

#include "Foundation/UserDefaults.h"
#include "Models/DictationSession.h"
#include "Models/ModelContainer.h"
#include "Models/TavroSchema.h"
#include "Services/Account/AccountStore.h"
#include "Services/Auth/AuthClient.h"
#include "Services/Usage/UsageStore.h"
#include "support/SignedInBackend.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>

// What the Account tab and the privacy page are built on: a store in memory with its account
// record, the account client in each state (signed in with or without an address, signed out,
// without a backend), the allowance and settings of their own.
struct AccountTabRig
{
    SignedInBackend backend;
    ModelContainer container { tavroSchema(), ModelConfiguration::inMemory() };
    AccountStore accounts { AccountStore::Environment { &backend.clock, {} } };
    UsageStore usage;
    QTemporaryDir dir;
    UserDefaults defaults { dir.filePath(QStringLiteral("settings.json")) };
    std::unique_ptr<AuthClient> unconfiguredClient;

    AccountTabRig() { accounts.attach(context()); }

    ModelContext &context() { return container.mainContext(); }

    AuthClient &signedIn(const QString &email) { return backend.signIn(email); }
    AuthClient &signedOut() { return backend.signedOut(); }
    // Signed in with a token that names no address.
    AuthClient &signedInWithoutEmail()
    {
        const auto part = [](const QJsonObject &object) {
            return QJsonDocument(object)
                .toJson(QJsonDocument::Compact)
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        };
        const QByteArray token = part({ { QStringLiteral("alg"), QStringLiteral("none") } }) + '.'
            + part({ { QStringLiteral("exp"), backend.clock.now().toSecsSinceEpoch() + 3600 },
                { QStringLiteral("sub"), QStringLiteral("user-1") } })
            + ".signature";
        StoredSession::put(backend.secrets, QString::fromLatin1(token), backend.backend.issueRefreshToken());
        return backend.signedOut();
    }
    // A build without a backend address or key.
    AuthClient &notConfigured()
    {
        unconfiguredClient = std::make_unique<AuthClient>(
            backend.http, backend.keychain, AuthClient::Configuration { QString(), QString() }, backend.clock);
        return *unconfiguredClient;
    }

    // `count` sessions whose clean transcript is `text`, saved.
    void addSessions(int count, const QString &text)
    {
        const QDateTime now = backend.clock.now();
        for (int i = 0; i < count; ++i)
            context().insert(std::make_shared<DictationSession>(QUuid::createUuid(), now.addSecs(-60 * i), text, text,
                std::nullopt, OutputMode::clean, std::nullopt, std::nullopt, 1.0, std::nullopt, std::nullopt));
        context().save();
    }
};
