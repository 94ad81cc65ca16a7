/*
 * Runs the keyring store, and the sign-in client on top of it, against a live Secret Service, and
 * checks results both through the store and through secret-tool, which shares no code with it. The
 * session tests use the account names the real client uses, so they need a keyring that holds no
 * session when they start, and they sign out at the end. A failed check returns from its test at
 * once and leaves its items for the next run to find.
 */
#include "Foundation/Clock.h"
#include "Platform/SecretStore.h"
#include "Services/Auth/AuthClient.h"
#include "Services/Network/HTTPClient.h"
#include "Services/Security/KeychainError.h"
#include "Services/Security/KeychainStore.h"
#include "support/AwaitTask.h"
#include "support/BackendDouble.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTest>

namespace {

// How many items of our service and `account` the Secret Service holds, asked with libsecret's
// own tool rather than through our code.
int countItems(const QString &account)
{
    QProcess tool;
    tool.start(
        u"secret-tool"_qs, { u"search"_qs, u"--all"_qs, u"user"_qs, account, u"server"_qs, u"com.tavro.app"_qs });
    // A tool that cannot start or hangs gives -1, which matches no expected count, so a check for
    // 0 items cannot pass by accident.
    if (!tool.waitForFinished(10000))
        return -1;
    // The streams are joined so that an item's heading is counted whichever of the two it is
    // printed on.
    const QByteArray out = tool.readAllStandardOutput() + tool.readAllStandardError();
    int count = 0;
    // An item is counted by the line with its object path: "[/a/1]", "label = x", "secret = y"
    // adds 1, not 3.
    for (const QByteArray &line : out.split('\n'))
        count += line.startsWith("[/") ? 1 : 0;
    return count;
}

} // namespace

// The keyring store on the real Secret Service (gnome-keyring of the test services).
class TestKeychainStoreDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void storesReplacesAndDeletes();
    void valueOfAnotherProgramThatIsNotText();
    void sessionSurvivesARelaunch();
    void sessionOfTheEarlierFormIsTakenUp();

private:
    KeychainStore m_store { SecretStore::system(), Clock::system() };
};

void TestKeychainStoreDesktop::storesReplacesAndDeletes()
{
    const QString account = u"tavro.test.replace"_qs;
    // An absent item is an empty optional, not an error. An item left by an earlier run fails
    // here.
    QCOMPARE(awaitTask(m_store.get(account)), std::nullopt);
    awaitTask(m_store.set(u"first value"_qs, account));
    awaitTask(m_store.set(u"second value"_qs, account));
    QCOMPARE(awaitTask(m_store.get(account)), u"second value"_qs);
    // Reading the second value back would not show that the first is gone; only the count rules
    // out a duplicate.
    QCOMPARE(countItems(account), 1);

    QVERIFY(awaitTask(m_store.deleteItem(account)));
    // Deleting what is no longer there succeeds too.
    QVERIFY(awaitTask(m_store.deleteItem(account)));
    QCOMPARE(awaitTask(m_store.get(account)), std::nullopt);
    QCOMPARE(countItems(account), 0);

    // An empty value is still a value: get must return an optional that holds an empty string, not
    // nullopt.
    awaitTask(m_store.set(QString(), u"tavro.test.empty"_qs));
    QCOMPARE(awaitTask(m_store.get(u"tavro.test.empty"_qs)), QString());
}

void TestKeychainStoreDesktop::valueOfAnotherProgramThatIsNotText()
{
    const QString account = u"tavro.test.binary"_qs;
    QProcess tool;
    // The item must match what the store searches by. Otherwise get would find nothing, return
    // nullopt and run into the QFAIL below.
    tool.start(u"secret-tool"_qs,
        { u"store"_qs, u"--label=Not text"_qs, u"xdg:schema"_qs, u"org.qt.keychain"_qs, u"user"_qs, account,
            u"server"_qs, u"com.tavro.app"_qs, u"type"_qs, u"plaintext"_qs });
    QVERIFY(tool.waitForStarted());
    // 0xff and 0xfe occur nowhere in UTF-8. The length is 3 bytes, a space and 5 letters, 9 in
    // all.
    tool.write(QByteArray("\xff\xfe\xfd token", 9));
    // The tool reads the secret until its input ends, so it would wait on an open channel.
    tool.closeWriteChannel();
    QVERIFY(tool.waitForFinished(10000));
    QCOMPARE(tool.exitCode(), 0);
    try {
        awaitTask(m_store.get(account));
        QFAIL("bytes that are not UTF-8 must not be read as text");
    } catch (const KeychainError &error) {
        QCOMPARE(error.kind(), KeychainError::Kind::decodingFailed);
    }
    // Deleting does not need the value to be readable.
    QVERIFY(awaitTask(m_store.deleteItem(account)));
}

// Signed in with a code, the next launch finds the session in the keyring; signing out leaves
// nothing behind.
void TestKeychainStoreDesktop::sessionSurvivesARelaunch()
{
    BackendDouble backend;
    QNetworkAccessManager manager;
    HTTPClient http(&manager);
    const AuthClient::Configuration configuration { backend.baseURL().toString(), u"anon-key"_qs };
    {
        // The scope destroys this client before the second one exists, leaving the keyring as the
        // link between them.
        AuthClient auth(http, m_store, configuration, Clock::system());
        QVERIFY(auth.waitForRestore(KeychainStore::timeout));
        QVERIFY(awaitTask(auth.verifyCode(u"amy@example.com"_qs, u"123456"_qs)));
    }
    // Both tokens in one item.
    QCOMPARE(countItems(AuthClient::accessTokenAccount), 1);
    QCOMPARE(countItems(AuthClient::refreshTokenAccount), 0);
    const std::optional<QString> stored = awaitTask(m_store.get(AuthClient::accessTokenAccount));
    QVERIFY(stored && SessionTokens::decode(*stored) && SessionTokens::decode(*stored)->refreshToken);

    AuthClient relaunched(http, m_store, configuration, Clock::system());
    QVERIFY(relaunched.waitForRestore(KeychainStore::timeout));
    QVERIFY(relaunched.isSignedIn());
    QCOMPARE(relaunched.email(), u"amy@example.com"_qs);
    QVERIFY(awaitTask(relaunched.authorizedHeaders()).has_value());

    relaunched.signOut();
    // signOut does not wait for the keyring, so the count is polled.
    QTRY_COMPARE(countItems(AuthClient::accessTokenAccount), 0);
    QTRY_COMPARE(countItems(AuthClient::refreshTokenAccount), 0);
}

// A keyring an earlier version wrote, each token in an item of its own: the user is still signed
// in, and the next session stored replaces both items with one.
void TestKeychainStoreDesktop::sessionOfTheEarlierFormIsTakenUp()
{
    BackendDouble backend;
    QNetworkAccessManager manager;
    HTTPClient http(&manager);
    const AuthClient::Configuration configuration { backend.baseURL().toString(), u"anon-key"_qs };
    const QString refresh = backend.issueRefreshToken();
    // Valid for another 3600 seconds, so the restored session has not expired.
    awaitTask(m_store.set(
        QString::fromLatin1(BackendDouble::jwt(u"amy@example.com"_qs, QDateTime::currentSecsSinceEpoch() + 3600)),
        AuthClient::accessTokenAccount));
    awaitTask(m_store.set(refresh, AuthClient::refreshTokenAccount));

    AuthClient auth(http, m_store, configuration, Clock::system());
    QVERIFY(auth.waitForRestore(KeychainStore::timeout));
    QVERIFY(auth.isSignedIn());
    QCOMPARE(auth.email(), u"amy@example.com"_qs);
    QVERIFY(awaitTask(auth.refreshSession()));
    // The request carried the token from the separate item, so that item was really read.
    QCOMPARE(backend.requests(u"auth/v1/token"_qs).constLast().json().value(u"refresh_token").toString(), refresh);
    QTRY_COMPARE(countItems(AuthClient::refreshTokenAccount), 0);
    QCOMPARE(countItems(AuthClient::accessTokenAccount), 1);
    const std::optional<QString> stored = awaitTask(m_store.get(AuthClient::accessTokenAccount));
    const std::optional<SessionTokens> pair = stored ? SessionTokens::decode(*stored) : std::nullopt;
    // A different refresh token shows that the stored pair is the renewed one, not the two old
    // items merged.
    QVERIFY(pair && pair->refreshToken && *pair->refreshToken != refresh);

    auth.signOut();
    QTRY_COMPARE(countItems(AuthClient::accessTokenAccount), 0);
}

QTEST_GUILESS_MAIN(TestKeychainStoreDesktop)
#include "tst_KeychainStore_desktop.moc"
