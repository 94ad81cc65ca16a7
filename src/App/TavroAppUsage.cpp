#include "App/TavroApp.h"

#include "App/AppState.h"
#include "Foundation/Clock.h"
#include "Foundation/UserDefaults.h"
#include "Services/Account/AccountStore.h"
#include "Services/Account/LocalDataGuard.h"
#include "Services/Account/NormalizedEmail.h"
#include "Services/Account/ShortcutPromptGuard.h"
#include "Services/Auth/AuthClient.h"
#include "Services/Auth/CloudAuthorizing.h"
#include "Services/Network/HTTPClient.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QPointer>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

constexpr auto kWelcomeCelebrationDelay = 1500ms;
constexpr double kCheckinTimeout = 20.0;
// Each account identifier with every address it was signed in under here, "<id>\t<address>", the
// latest last.
const QString knownAddressesKey = QStringLiteral("accountAddresses");

QCoro::Task<> celebrateLater(QPointer<AppState> appState, Clock &clock, Unlock unlock)
{
    co_await clock.sleep(kWelcomeCelebrationDelay);
    if (appState)
        appState->setCelebration(unlock);
}

// Only status 200 counts as delivered; any other answer, or none, is for the counts to retry.
QCoro::Task<bool> sendCheckin(CloudAuthorizing *auth, QPointer<QNetworkAccessManager> session, QJsonObject payload)
{
    // Without a configured backend the address is a placeholder: nothing is sent anywhere.
    if (!auth->isConfigured())
        co_return false;
    HTTPRequest request;
    request.url = auth->functionURL(u"checkin"_qs);
    request.method = "POST";
    request.timeout = kCheckinTimeout;
    request.setHeader("Content-Type", "application/json");
    const QMap<QString, QString> headers = co_await auth->headersAllowingAnonymous();
    for (auto it = headers.begin(); it != headers.end(); ++it)
        request.setHeader(it.key().toUtf8(), it.value().toUtf8());
    request.body = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    try {
        const HTTPReply reply = co_await HTTPClient(session).data(std::move(request));
        co_return reply.response.statusCode == 200;
    } catch (...) {
        co_return false;
    }
}

} // namespace

Special TavroApp::welcomeSpecial()
{
    return Special { { Collection::welcomeId, u"Tavry"_qs, u"The original. Where it all started."_qs },
        u"Sign up for Tavro"_qs, u"You joined Tavro"_qs };
}

void TavroApp::unlockWelcomeTavry(
    const CloudAuthorizing &auth, AccountStore &accountStore, AppState &appState, Clock &clock)
{
    if (!auth.isSignedIn())
        return;
    const Special welcome = welcomeSpecial();
    if (!accountStore.unlock(welcome))
        return;
    celebrateLater(&appState, clock, Unlock { welcome.character, welcome.done });
}

UsageAnalytics::Transport TavroApp::checkinTransport(CloudAuthorizing &auth, QNetworkAccessManager *session)
{
    // The delivery's state lives in its own frame: the transport may be replaced while one runs.
    return [auth = &auth, session = QPointer<QNetworkAccessManager>(session)](
               QJsonObject payload) { return sendCheckin(auth, session, std::move(payload)); };
}

void TavroApp::followAccountRenames(AuthClient &auth, AccountStore &accounts, LocalDataGuard &localData,
    ShortcutPromptGuard &shortcutPrompt, UserDefaults &defaults)
{
    const auto rename
        = [accounts = QPointer<AccountStore>(&accounts), localData = QPointer<LocalDataGuard>(&localData),
              prompt = QPointer<ShortcutPromptGuard>(&shortcutPrompt)](const QString &from, const QString &to) {
              if (accounts)
                  accounts->renameAccount(from, to);
              if (localData)
                  localData->accountRenamed(from, to);
              if (prompt)
                  prompt->accountRenamed(from, to);
          };
    QObject::connect(&auth, &AuthClient::accountRenamed, &accounts, rename);

    // The client tells a new address of the account signed in; one given since the account was
    // last signed in here (on another computer, or before a sign-out) shows only when it signs in
    // under it. Every address an account had here stays its own, for what this computer keeps
    // under it (a recording kept under an old address is taken up at a later launch). Told before
    // the screens hear of the sign-in, which ask whose history this is.
    const auto signedInAs = [auth = QPointer<AuthClient>(&auth), defaults = &defaults, rename] {
        if (!auth || !auth->isSignedIn() || !auth->userID() || !auth->email())
            return;
        const QString prefix = *auth->userID() + u'\t';
        const QString address = normalizedEmail(*auth->email());
        const QStringList known = defaults->stringListValue(knownAddressesKey).value_or(QStringList());
        QStringList kept;
        QStringList older;
        for (const QString &line : known) {
            if (line == prefix + address)
                continue;
            if (line.startsWith(prefix))
                older.append(line.mid(prefix.size()));
            // An address another account had before names this one now.
            if (line.startsWith(prefix) || line.section(u'\t', 1) != address)
                kept.append(line);
        }
        kept.append(prefix + address);
        if (kept != known)
            defaults->setValue(knownAddressesKey, kept);
        for (const QString &before : older)
            rename(before, address);
    };
    QObject::connect(&auth, &AuthClient::isSignedInChanged, &accounts, signedInAs);
    QObject::connect(&auth, &AuthClient::emailChanged, &accounts, signedInAs);
    signedInAs();
}

void TavroApp::startAnonymousCounts(CloudAuthorizing &auth, QNetworkAccessManager *session, UsageAnalytics &analytics)
{
    analytics.transport = checkinTransport(auth, session);
    analytics.start();
}
