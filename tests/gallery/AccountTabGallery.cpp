// Gallery entries of the Account tab (the on-device tile, the cloud allowance in words and in
// hours, used up, signed out, without a backend, a keyring that has not answered yet) and of the privacy page (on-device, cloud,
// no recogniser, sharing, with the crash-reports tile).

#include "Gallery.h"

#include "App/AppRouter.h"
#include "Features/About/PrivacyView.h"
#include "Features/Account/AccountView.h"
#include "Foundation/Calendar.h"
#include "Services/Security/KeychainStore.h"
#include "Utilities/Brand.h"
#include "support/AccountTabRig.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPainter>

using namespace Gallery;

namespace {

void waitUntil(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

enum class Auth { signedIn, signedOut, notConfigured, keyringLate };

// A window's content area on paper, holding a screen made over its own rig.
class Host final : public QWidget
{
public:
    explicit Host(QSize size) { setFixedSize(size); }
    ~Host() override { delete screen; }

    AuthClient &auth(Auth state)
    {
        switch (state) {
        case Auth::signedIn:
            return rig.signedIn(u"amy@example.com"_qs);
        case Auth::signedOut:
            return rig.signedOut();
        case Auth::keyringLate: {
            // Still unlocking after login: past its limit, not answered yet.
            rig.backend.secrets.hold();
            AuthClient &late = rig.signedIn(u"amy@example.com"_qs);
            rig.backend.clock.advance(KeychainStore::timeout * 2);
            QCoreApplication::processEvents();
            return late;
        }
        case Auth::notConfigured:
            break;
        }
        return rig.notConfigured();
    }
    void place(QWidget *made)
    {
        screen = made;
        screen->setParent(this);
        screen->setGeometry(rect());
    }

    AccountTabRig rig;
    AppRouter router;
    QWidget *screen = nullptr;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Brand::paper); }
};

QWidget *account(Auth state, std::optional<CloudQuota> quota, int width = 1000)
{
    auto *host = new Host(QSize(width, 600));
    AuthClient &auth = host->auth(state);
    host->rig.accounts.recordWords(1234, host->rig.backend.clock.now(), Calendar::current());
    host->rig.addSessions(120, u"Please send the quarterly numbers to the whole team before Friday."_qs);
    host->rig.usage.setQuota(quota);
    // A sample person, never whoever renders the pictures.
    auto *view = new AccountView(host->rig.accounts, auth, host->rig.usage, host->rig.context(), nullptr,
        Clock::system(), UserIdentity([] { return u"Amy Chen"_qs; }));
    host->place(view);
    waitUntil([view] { return view->wordsInHistoryText() != u"\u2026"_qs; });
    return host;
}

CloudQuota words(qint64 used, qint64 limit, bool exhausted = false)
{
    return CloudQuota { u"words"_qs, used, limit, limit - used, u"2026-03-01T00:00:00.000Z"_qs, exhausted };
}

struct PrivacySetup
{
    Auth auth = Auth::signedOut;
    bool cloudAccuracy = false;
    bool model = true;
    bool counts = false;
    bool crashReports = false;
    bool reporter = false;
};

QWidget *privacy(const PrivacySetup &setup)
{
    auto *host = new Host(QSize(1000, 1180));
    AuthClient &auth = host->auth(setup.auth);
    host->rig.addSessions(37, u"A short note."_qs);
    host->rig.defaults.setValue(u"cloudAccuracyEnabled"_qs, setup.cloudAccuracy);
    host->rig.defaults.setValue(u"shareAnonymousCounts"_qs, setup.counts);
    host->rig.defaults.setValue(u"sendCrashReports"_qs, setup.crashReports);
    host->rig.defaults.setValue(u"aiCleanupEnabled"_qs, setup.auth == Auth::signedIn);
    host->router.setTab(AppRouter::Tab::settings);
    host->router.setShowPrivacy(true);
    PrivacyView::Sources sources { [model = setup.model] { return model; },
        [reporter = setup.reporter] {
            return reporter ? std::optional<QString>(u"https://crash.example.com/1"_qs) : std::nullopt;
        },
        [] { return qint64(186); } };
    host->place(new PrivacyView(host->router, auth, host->rig.context(), host->rig.defaults, nullptr, sources));
    return host;
}

const Registrar registrar([] {
    add(u"account"_qs, u"local"_qs, [] { return account(Auth::signedIn, std::nullopt); });
    add(u"account"_qs, u"words"_qs, [] { return account(Auth::signedIn, words(7655, 20000)); });
    add(u"account"_qs, u"hours"_qs, [] {
        return account(Auth::signedIn, CloudQuota { u"seconds"_qs, 5400, 36000, 30600, std::nullopt, false });
    });
    add(u"account"_qs, u"used-up"_qs, [] { return account(Auth::signedIn, words(20000, 20000, true)); });
    add(u"account"_qs, u"signed-out"_qs, [] { return account(Auth::signedOut, words(7655, 20000)); });
    add(u"account"_qs, u"unconfigured"_qs, [] { return account(Auth::notConfigured, std::nullopt); });
    // The keyring has not answered yet: the session it may hold is not known.
    add(u"account"_qs, u"keyring-late"_qs, [] { return account(Auth::keyringLate, std::nullopt); });
    // The window at its narrowest: the profile tile is at its narrowest too.
    add(u"account"_qs, u"unconfigured-960"_qs, [] { return account(Auth::notConfigured, std::nullopt, 960); });
    add(u"account"_qs, u"signed-out-960"_qs, [] { return account(Auth::signedOut, words(7655, 20000), 960); });

    add(u"privacy"_qs, u"on-device"_qs, [] { return privacy({}); });
    add(u"privacy"_qs, u"cloud"_qs, [] { return privacy({ .auth = Auth::signedIn, .cloudAccuracy = true }); });
    add(u"privacy"_qs, u"no-model"_qs, [] { return privacy({ .model = false }); });
    // A build that names no account service: no server to speak of.
    add(u"privacy"_qs, u"no-account-service"_qs, [] { return privacy({ .auth = Auth::notConfigured }); });
    add(u"privacy"_qs, u"shared"_qs,
        [] { return privacy({ .counts = true, .crashReports = true, .reporter = true }); });
    add(u"privacy"_qs, u"crash-tile"_qs, [] { return privacy({ .crashReports = true, .reporter = true }); });
});

} // namespace
