#pragma once

#include "Foundation/CancelToken.h"
#include "Services/Account/CloudQuota.h"
#include "Services/Network/HTTPClient.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

#include <optional>

class AuthClient;
class Clock;

// The latest cloud allowance of the signed-in account. `quota` notifies only when it changes.
// Main thread only.
class UsageStore final : public QObject
{
    Q_OBJECT
public:
    // Its log lines: a refresh that failed, followed by ": " and why, and an allowance, asked for
    // or come with a transcription, that arrived for an account no longer signed in.
    static constexpr const char *refreshFailedLog = "Couldn't refresh usage";
    static constexpr const char *usageDroppedLog
        = "Usage reply dropped: the account changed while the request was under way";
    static constexpr const char *allowanceDroppedLog
        = "Allowance in a transcription reply dropped: the account changed while it was under way";

    // A refresh that found no headers while the account is signed in is tried again this much
    // later (the keyring's own limit), at most `retries` times in a row, while no allowance is known.
    static constexpr std::chrono::milliseconds retryDelay { 5000 };
    static constexpr int retries = 3;

    explicit UsageStore(QObject *parent = nullptr);
    // Asks the backend through `http` (the process-wide client unless a test gives another), and
    // waits on `clock` (the system's unless given).
    explicit UsageStore(HTTPClient http, QObject *parent = nullptr);
    UsageStore(HTTPClient http, Clock &clock, QObject *parent = nullptr);

    AuthClient *auth() const { return m_auth; }
    void setAuth(AuthClient *auth);

    std::optional<CloudQuota> quota() const { return m_quota; }
    void setQuota(const std::optional<CloudQuota> &quota);
    // Where an allowance carried in the reply to a request made now goes: into `quota`, but only
    // while the account session of now is still the current one (a report after a sign-out, a
    // sign-in, a change of account or clear() is dropped and logged, as a usage reply is). Made
    // on the main thread; the handler may be called from any thread and writes on the main one.
    std::function<void(const CloudQuota &)> reportForCurrentSession();

    // Asks the backend's "usage" function for the allowance. Signed out or without an account
    // client the allowance is forgotten; still signed in without request headers (a keyring that
    // did not answer, a refresh that failed for now) it is kept, as after any failure (a
    // transport or decoding failure is logged, an error status is not), and asked again later
    // while none is known. Never throws.
    // A cancelled `token` leaves the allowance as it is, whatever the backend answers, and so
    // does a reply to a request made for another session: one made before a sign-out, a
    // sign-in or clear() is dropped and logged.
    QCoro::Task<> refresh(CancelToken token = {});
    void clear();

Q_SIGNALS:
    void quotaChanged();

private:
    static QCoro::Task<> retryLater(QPointer<UsageStore> self, quint64 session);

    HTTPClient m_http;
    Clock &m_clock;
    // The retries in a row of a refresh without headers.
    int m_retried = 0;
    QPointer<AuthClient> m_auth;
    std::optional<CloudQuota> m_quota;
    // Moves on at every sign-in, sign-out, change of account and clear(), never at a refresh of
    // the session's tokens: a reply is only for the account session its request was made in.
    quint64 m_sessionGeneration = 0;
};
