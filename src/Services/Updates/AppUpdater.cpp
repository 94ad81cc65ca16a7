/*
 * Fetches the feed, compares its version with the installed one and reports the outcome.
 * checkForUpdates() runs check() and passes the result on as a signal; check() does the request
 * and leaves judging the body to evaluate(), which touches no object state. One flag, recomputed
 * by setChecking(), both drives the property and admits a single check at a time.
 */
#include "Services/Updates/AppUpdater.h"

#include "Services/Network/HTTPClient.h"
#include "Services/Network/SecureAddress.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QVersionNumber>

namespace {

// The whole text must be a version: "1.2.0-beta" stops parsing at index 5 of 10 and is rejected.
std::optional<QVersionNumber> plainVersion(const QString &text)
{
    qsizetype suffix = 0;
    const QVersionNumber version = QVersionNumber::fromString(text, &suffix);
    if (version.isNull() || suffix != text.size())
        return std::nullopt;
    // "1.2" and "1.2.0" are the same version.
    return version.normalized();
}

} // namespace

// m_started reads m_environment, which works because the class declares m_environment first.
AppUpdater::AppUpdater(Environment environment, QObject *parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_started(!m_environment.runningTests)
{
    m_canCheckForUpdates = m_started && m_environment.feed.has_value();
}

std::optional<QUrl> AppUpdater::feedURL(const Bundle &bundle)
{
    // A non-empty variable replaces the build's address outright: if it is then rejected, the
    // build's is not tried.
    const QString environment = qEnvironmentVariable("UPDATE_FEED_URL");
    const std::optional<QString> address
        = environment.isEmpty() ? bundle.object(Bundle::updateFeedURLKey) : std::optional(environment);
    return address ? secureAddress(*address) : std::nullopt;
}

void AppUpdater::setChecking(bool checking)
{
    m_checking = checking;
    const bool can = m_started && m_environment.feed && !m_checking;
    if (can == m_canCheckForUpdates)
        return;
    m_canCheckForUpdates = can;
    Q_EMIT canCheckForUpdatesChanged();
}

void AppUpdater::checkForUpdates()
{
    // The pointer is a parameter, not a capture, because the lambda object is gone after this
    // statement while its coroutine may still be suspended.
    [](QPointer<AppUpdater> self) -> QCoro::Task<> {
        const std::optional<UpdateCheck> result = co_await self->check();
        if (self && result)
            Q_EMIT self->checkFinished(*result);
    }(this);
}

QCoro::Task<std::optional<UpdateCheck>> AppUpdater::check()
{
    if (!m_canCheckForUpdates)
        co_return std::nullopt;
    // Set before the first suspension, so a second call made meanwhile returns nothing.
    setChecking(true);
    // The updater may be destroyed during the request; after it, only locals are used until this
    // pointer has been tested.
    const QPointer<AppUpdater> self(this);
    const QString current = m_environment.currentVersion;

    HTTPRequest request;
    request.url = *m_environment.feed;
    request.timeout = std::chrono::duration<double>(m_environment.timeout).count();
    request.setHeader("Accept", "application/json");
    // The whole check, not only a stalled transfer, ends at the time-out.
    CancelSource deadline;
    // Declared after the deadline its handler refers to, so it is destroyed first.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&deadline] { deadline.cancel(); });
    timer.start(m_environment.timeout);

    // Stays failed after an exception, a status outside 200 to 299 or a rejected final address.
    UpdateCheck result { UpdateCheck::Outcome::failed, current, {}, {} };
    try {
        const HTTPReply reply = co_await HTTPClient(m_environment.session).data(std::move(request), deadline.token());
        const int status = reply.response.statusCode;
        // A redirect may not lead the check off to a plain address elsewhere.
        if (status >= 200 && status < 300 && secureAddress(reply.response.url.toString()))
            result = evaluate(reply.body, current);
    } catch (...) { }
    if (self)
        self->setChecking(false);
    co_return result;
}

UpdateCheck AppUpdater::evaluate(const QByteArray &body, const QString &currentVersion)
{
    UpdateCheck result { UpdateCheck::Outcome::failed, currentVersion, {}, {} };
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return result;
    const QJsonObject feed = document.object();
    const QJsonValue version = feed.value(u"version"_qs);
    const QJsonValue url = feed.value(u"url"_qs);
    if (!version.isString() || !url.isString())
        return result;
    const std::optional<QVersionNumber> offered = plainVersion(version.toString());
    const QUrl page(url.toString(), QUrl::StrictMode);
    // Only an https page is ever handed to the browser.
    if (!offered || !page.isValid() || page.scheme() != u"https"_qs || page.host().isEmpty())
        return result;
    // An installed version that does not parse counts as 0, so a feed offering 1.0 is reported as
    // available.
    const QVersionNumber installed = plainVersion(currentVersion).value_or(QVersionNumber(0));
    result.outcome = *offered > installed ? UpdateCheck::Outcome::available : UpdateCheck::Outcome::current;
    result.version = version.toString();
    result.page = page;
    return result;
}
