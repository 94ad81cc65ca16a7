/*
 * Sends one request per data row through the service that owns it, while the backend double
 * answers with a redirect to a second local listener. The services signal failure differently: by
 * an exception, a fallback result, a false return or unchanged state. outcome() reduces each of
 * these to a string, so one test body can check every row. The redirect has to be in place before
 * outcome() is called, because the request is made inside it.
 */
#include "Foundation/LocalizedError.h"
#include "Foundation/UserDefaults.h"
#include "Models/ModelContainer.h"
#include "Models/TavroSchema.h"
#include "Services/Account/AccountStore.h"
#include "Services/Account/CollectionSync.h"
#include "Services/Account/LocalDataGuard.h"
#include "Services/LLMCompositionService.h"
#include "Services/RuleBasedCompositionService.h"
#include "Services/Transcription/WhisperCloudTranscriptionService.h"
#include "Services/Usage/UsageStore.h"
#include "support/AwaitTask.h"
#include "support/SignedInBackend.h"
#include "support/SpeechTestData.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

const QString amy = u"amy@example.com"_qs;
// The allowance the store holds before the refresh; comparing against it afterwards shows whether
// the reply replaced it.
const CloudQuota held { u"words"_qs, 10, 2000, 1990, std::nullopt, false };

enum class Kind { transcription, cleanup, usage, collection, refresh, sendCode, verifyCode };

// Makes one request of `kind` through the service that sends it, against the backend of `b`,
// and tells what the caller was left with.
QString outcome(Kind kind, SignedInBackend &b)
{
    switch (kind) {
    case Kind::transcription: {
        WhisperCloudTranscriptionService service(
            WhisperCloudTranscriptionService::Endpoint::managed(b.signIn(amy)), b.http);
        // One format serves both the service and the generated tone, so the samples match what the
        // service was told to expect.
        const AudioFormat format { 48000, 1 };
        service.setCapturedFormat(format);
        // Only a LocalizedError becomes text; an exception of another type leaves outcome() and
        // fails the row.
        try {
            const TranscriptionResult result
                = awaitTask(service.transcribe(SpeechTestData::tone(2.0, format, 0.3f), {}));
            return u"transcribed: "_qs + result.text;
        } catch (const LocalizedError &error) {
            return u"failed: "_qs + error.errorDescription();
        }
    }
    case Kind::cleanup: {
        // Declared before the defaults, so the folder outlives the object whose file lies in it
        // and is removed after it.
        QTemporaryDir folder;
        UserDefaults defaults(folder.filePath(u"defaults.json"_qs));
        defaults.setValue(u"aiCleanupEnabled"_qs, true);
        const auto onDevice = std::make_shared<RuleBasedCompositionService>();
        LLMCompositionService service(b.signIn(amy), b.http.session(), onDevice, defaults);
        CompositionRequest request;
        request.rawTranscript = u"meet me at noon"_qs;
        const CompositionResponse response = awaitTask(service.compose(request));
        // The origin is inferred by equality with the on-device answer to the same request. That
        // alone would also hold if no request had been made, which is why the test body counts
        // requests too.
        return response == awaitTask(onDevice->compose(request)) ? u"composed on this computer"_qs
                                                                 : u"composed elsewhere"_qs;
    }
    case Kind::usage: {
        UsageStore store(b.http);
        store.setAuth(&b.signIn(amy));
        // Set before the refresh; set afterwards, the comparison would hold whatever the refresh
        // did.
        store.setQuota(held);
        awaitTask(store.refresh());
        return store.quota() == held ? u"allowance kept"_qs : u"allowance replaced"_qs;
    }
    case Kind::collection: {
        // Called for its effect: b.auth is dereferenced below, after the sign-in.
        b.signIn(amy);
        // Declared before the store and the sync that work on it, so it is destroyed after them.
        ModelContainer container(tavroSchema(), ModelConfiguration::inMemory());
        AccountStore store(AccountStore::Environment { &b.clock, [] { return Calendar(QTimeZone::utc()); } });
        store.attach(container.mainContext());
        CollectionSync sync(*b.auth, store, b.clock, b.http);
        return awaitTask(sync.sync()) ? u"applied"_qs : u"not applied"_qs;
    }
    case Kind::refresh: {
        AuthClient &auth = b.signIn(amy);
        const bool refreshed = awaitTask(auth.refreshSession());
        // Two facts in one string: a failed refresh must not also end the session.
        return (refreshed ? u"refreshed"_qs : u"not refreshed"_qs)
            + (auth.isSignedIn() ? u", still signed in"_qs : u", signed out"_qs);
    }
    case Kind::sendCode: {
        AuthClient &auth = b.signedOut();
        const bool sent = awaitTask(auth.requestCode(amy));
        // A missing error leaves the bare prefix, which does not match the expected message.
        return (sent ? u"sent: "_qs : u"not sent: "_qs) + auth.lastError().value_or(QString());
    }
    case Kind::verifyCode: {
        AuthClient &auth = b.signedOut();
        const bool verified = awaitTask(auth.verifyCode(amy, u"123456"_qs));
        return (verified ? u"signed in: "_qs : u"not signed in: "_qs) + auth.lastError().value_or(QString());
    }
    }
    // Reached only by a value outside the enumerators, since each case returns or throws.
    return {};
}

} // namespace

// Stands outside the unnamed namespace because the macro specialises a Qt template, which has to
// be done at global scope.
Q_DECLARE_METATYPE(Kind)

// Every request to the backend, answered with a redirect to another address: nothing goes
// there, and the caller is left with what an unsuccessful status gives it.
class TestBackendRedirects : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void redirectsAreNotFollowed_data();
    void redirectsAreNotFollowed();
};

void TestBackendRedirects::redirectsAreNotFollowed_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("expected");
    const QString somethingWentWrong = u"Something went wrong. Please try again."_qs;
    // The status is part of the expected text, so this row also depends on the redirect being a
    // 307.
    QTest::newRow("transcription") << Kind::transcription << u"functions/v1/transcribe"_qs
                                   << u"failed: Transcription network error: HTTP 307"_qs;
    QTest::newRow("cleanup") << Kind::cleanup << u"functions/v1/cleanup"_qs << u"composed on this computer"_qs;
    QTest::newRow("usage") << Kind::usage << u"functions/v1/usage"_qs << u"allowance kept"_qs;
    QTest::newRow("collection") << Kind::collection << u"functions/v1/collection"_qs << u"not applied"_qs;
    QTest::newRow("refresh") << Kind::refresh << u"auth/v1/token"_qs << u"not refreshed, still signed in"_qs;
    QTest::newRow("sign-in code sent to the e-mail address")
        << Kind::sendCode << u"auth/v1/otp"_qs << u"not sent: "_qs + somethingWentWrong;
    QTest::newRow("sign-in code verified")
        << Kind::verifyCode << u"auth/v1/verify"_qs << u"not signed in: "_qs + somethingWentWrong;
}

void TestBackendRedirects::redirectsAreNotFollowed()
{
    QFETCH(Kind, kind);
    QFETCH(QString, endpoint);
    QFETCH(QString, expected);
    // Built anew for each row, so the request counts below belong to this row alone.
    SignedInBackend b;
    BackendDouble elsewhere;
    // Without a working listener, the zero requests expected at the end would prove nothing.
    QVERIFY(elsewhere.port() != 0);
    QUrl target = elsewhere.baseURL();
    // The endpoint names carry no leading slash, so "auth/v1/otp" becomes "/auth/v1/otp".
    target.setPath(u"/"_qs + endpoint);
    b.backend.setReply(endpoint, BackendDouble::redirect(target));

    const QString result = outcome(kind, b);
    // A follow would have reached the other listener before the caller had its answer; a late
    // one is given the time to arrive.
    QTest::qWait(100);
    QCOMPARE(elsewhere.requests().size(), 0);
    // Exactly one: the request did go out, and the redirect did not lead to a retry.
    QCOMPARE(b.backend.requests(endpoint).size(), 1);
    QCOMPARE(result, expected);
}

QTEST_MAIN(TestBackendRedirects)
#include "tst_BackendRedirects.moc"
