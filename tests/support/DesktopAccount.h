#pragma once

#include "Services/Auth/AuthClient.h"
#include "support/BackendDouble.h"
#include "support/FrontApplication.h"

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>

#include <optional>

// A user of the real program with an account on the backend double: the session in the test
// desktop's keyring, where the program looks for it, and the settings of someone signed in. The
// keyring's session items are removed when it is made and when it goes, so that no other test
// starts signed in.
class DesktopAccount
{
public:
    DesktopAccount(BackendDouble &backend, const QString &email);
    ~DesktopAccount();
    DesktopAccount(const DesktopAccount &) = delete;
    DesktopAccount &operator=(const DesktopAccount &) = delete;

    // Keeps a session in the keyring as the program writes it: an access token of the user that
    // expires `secondsAhead` from now (negative: that long ago) and a refresh token the backend
    // accepts once, which it returns.
    QString keepSession(qint64 secondsAhead);
    // The same in the form an earlier version wrote: each token in an item of its own.
    QString keepSessionOfEarlierForm(qint64 secondsAhead);
    // Replaces the session's access token alone, in the form the keyring holds it.
    void keepAccessToken(qint64 secondsAhead);
    // The session the keyring holds now, in either form, and its refresh token.
    static std::optional<SessionTokens> session();
    static std::optional<QString> refreshToken();
    // An item of the program's service, as stored; nothing when there is none.
    static std::optional<QByteArray> item(const QString &account);

    // Makes `tavro`, not yet launched, the program of this user signed in for the next hour, who
    // owns the data on this computer and has seen the shortcut prompt; false when its settings
    // could not be written.
    bool signIn(FrontApplication::Program &tavro);
    // The same, with cloud accuracy on: dictations go to the backend's transcription.
    bool signInWithCloudAccuracy(FrontApplication::Program &tavro);

    // The variables that point the program at the backend as its account service.
    QProcessEnvironment environment() const { return reaching(m_backend); }
    static QProcessEnvironment reaching(const BackendDouble &backend);

private:
    static void forget();
    QString accessToken(qint64 secondsAhead) const;
    // signIn() on top of `settings`, which become tavro's settings.
    bool signInWith(FrontApplication::Program &tavro, QJsonObject settings);

    BackendDouble &m_backend;
    QString m_email;
};
