#pragma once

#include "Platform/Bundle.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

// What one check for updates found.
struct UpdateCheck
{
    enum class Outcome { available, current, failed };
    Outcome outcome = Outcome::failed;
    QString currentVersion;
    // The feed's version and download page; set for available and current.
    QString version;
    QUrl page;

    friend bool operator==(const UpdateCheck &, const UpdateCheck &) = default;
};

// "Check for Updates…": a notify-only check of the update feed the build names
// ("UPDATE_FEED_URL", a JSON object {"version": "1.2.0", "url": "https://…"}). It only tells
// whether a newer version exists and where its download page is; nothing is downloaded or run.
// Without a feed no check can start. Main thread.
class AppUpdater final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
public:
    struct Environment
    {
        std::optional<QUrl> feed;
        QNetworkAccessManager *session = nullptr;
        // Under tests the updater is made but never started.
        bool runningTests = false;
        QString currentVersion = Bundle::main().appVersion();
        std::chrono::milliseconds timeout { 15000 };
    };

    explicit AppUpdater(Environment environment, QObject *parent = nullptr);

    // "UPDATE_FEED_URL" from the environment, else from the build; none when neither is set or
    // the address is neither https nor loopback.
    static std::optional<QUrl> feedURL(const Bundle &bundle = Bundle::main());

    // True with a feed, once started, while no check runs.
    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    bool isStarted() const { return m_started; }

    // One check; none when no check can start now.
    QCoro::Task<std::optional<UpdateCheck>> check();
    // The menu item's action: a check whose result arrives through checkFinished.
    void checkForUpdates();

    // What a feed's reply body says against `currentVersion`: available when its version is
    // newer, current when the same or older, failed when the body is not a JSON object with a
    // version of dotted numbers and an https download page.
    static UpdateCheck evaluate(const QByteArray &body, const QString &currentVersion);

Q_SIGNALS:
    void canCheckForUpdatesChanged();
    void checkFinished(const UpdateCheck &result);

private:
    void setChecking(bool checking);

    Environment m_environment;
    bool m_started = false;
    bool m_checking = false;
    bool m_canCheckForUpdates = false;
};
