#include "Foundation/Clock.h"
#include "Platform/SecretStore.h"
#include "Services/Auth/AuthClient.h"
#include "Services/Network/HTTPClient.h"
#include "Services/Security/KeychainError.h"
#include "Services/Security/KeychainStore.h"
#include "support/AwaitTask.h"
#include "support/BackendDouble.h"
#include "support/TemporaryHome.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

namespace {

// The desktop's keyring as seen through a counter of what was asked of it.
class CountingSecretStore final : public SecretStore
{
public:
    int removals = 0;
    QCoro::Task<Result> read(QString service, QString account) override
    {
        co_return co_await SecretStore::system().read(service, account);
    }
    QCoro::Task<Result> write(QString service, QString account, QString text) override
    {
        co_return co_await SecretStore::system().write(service, account, text);
    }
    QCoro::Task<Result> remove(QString service, QString account) override
    {
        ++removals;
        co_return co_await SecretStore::system().remove(service, account);
    }
};

// A session bus of our own on which no service runs and none can be started.
class EmptyBus
{
public:
    bool start()
    {
        if (!m_dir.isValid())
            return false;
        const QString config = m_dir.filePath(u"bus.conf"_qs);
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:dir="
            + m_dir.path().toUtf8()
            + "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
              "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
              "</policy>"
              "</busconfig>\n");
        file.close();
        // The daemon forks away from our pipes once it listens, and tells where and which it is.
        QProcess daemon;
        daemon.setStandardErrorFile(QProcess::nullDevice());
        daemon.start(u"dbus-daemon"_qs,
            { u"--config-file="_qs + config, u"--fork"_qs, u"--print-address=1"_qs, u"--print-pid=1"_qs });
        if (!daemon.waitForFinished(10000) || daemon.exitCode() != 0)
            return false;
        const QList<QByteArray> lines = daemon.readAllStandardOutput().split('\n');
        m_pid = lines.value(1).trimmed().toInt();
        if (lines.value(0).isEmpty() || m_pid <= 0)
            return false;
        qputenv("DBUS_SESSION_BUS_ADDRESS", lines.value(0).trimmed());
        return true;
    }
    // Ends the daemon and waits (up to 2 s) until it has, so that it has taken its socket away
    // before the folder goes.
    ~EmptyBus()
    {
        if (m_pid <= 0 || ::kill(m_pid, SIGTERM) != 0)
            return;
        (void)QTest::qWaitFor([this] { return !running(); }, 2000);
    }

private:
    // Whether the daemon is still there: not a process that has ended (a zombie, until whoever
    // inherited it reaps it).
    bool running() const
    {
        if (::kill(m_pid, 0) != 0)
            return false;
        QFile stat(u"/proc/%1/stat"_qs.arg(m_pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
    }

    QTemporaryDir m_dir;
    pid_t m_pid = 0;
};

} // namespace

// Without a Secret Service the keyring fails, sign-in says so, and no secret lands in a file.
class TestKeychainWithoutService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void operationsFail();
    void signInWithoutKeyring();

private:
    CountingSecretStore m_secrets;
    KeychainStore m_store { m_secrets, Clock::system() };
};

void TestKeychainWithoutService::operationsFail()
{
    for (const bool reading : { true, false }) {
        try {
            if (reading)
                awaitTask(m_store.get(AuthClient::accessTokenAccount));
            else
                awaitTask(m_store.set(u"token"_qs, AuthClient::accessTokenAccount));
            QFAIL("without a Secret Service the keyring must fail");
        } catch (const KeychainError &error) {
            QCOMPARE(error.kind(), KeychainError::Kind::operationFailed);
            // The failure is the keyring's own answer, not the wait running out.
            QVERIFY(error.status() != KeychainStore::noAnswerStatus);
            QCOMPARE(error.errorDescription(), u"Keychain operation failed (error %1)."_qs.arg(error.status()));
        }
    }
}

void TestKeychainWithoutService::signInWithoutKeyring()
{
    TemporaryHome home;
    BackendDouble backend;
    const BackendDouble::Reply session = backend.sessionReply(u"amy@example.com"_qs);
    backend.setReply(u"auth/v1/verify"_qs, session);
    QNetworkAccessManager manager;
    HTTPClient http(&manager);
    AuthClient auth(http, m_store, { backend.baseURL().toString(), u"anon-key"_qs }, Clock::system());
    QVERIFY(auth.waitForRestore(KeychainStore::timeout));
    QVERIFY(!auth.isSignedIn());
    QCOMPARE(m_secrets.removals, 0);

    QVERIFY(!awaitTask(auth.verifyCode(u"amy@example.com"_qs, u"123456"_qs)));
    QCOMPARE(auth.lastError(), u"Something went wrong. Please try again."_qs);
    QVERIFY(!auth.isSignedIn());

    const QJsonObject reply = QJsonDocument::fromJson(session.body).object();
    const QByteArray access = reply.value(u"access_token").toString().toUtf8();
    const QByteArray refresh = reply.value(u"refresh_token").toString().toUtf8();
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY2(!content.contains(access) && !content.contains(refresh), qPrintable(file.fileName()));
    }
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Before anything connects to the session bus.
    EmptyBus bus;
    if (!bus.start()) {
        qCritical("could not start a private D-Bus daemon");
        return 1;
    }
    QCoreApplication::setOrganizationName(u"Tavro"_qs);
    QCoreApplication::setApplicationName(u"Tavro"_qs);
    TestKeychainWithoutService test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_KeychainWithoutService_desktop.moc"
