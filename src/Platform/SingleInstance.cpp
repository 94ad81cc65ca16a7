#include "Platform/SingleInstance.h"

#include "Foundation/Logger.h"
#include "Platform/Linux/SingleInstanceDisplay.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <optional>

namespace {

const QByteArray kOpenMainWindow = "open-main-window\n";
const QByteArray kAcknowledged = "ok\n";
// The answer of an instance that has begun to end: it will not open its main window.
const QByteArray kEnding = "ending\n";
constexpr int kConnectTimeoutMs = 1000;
constexpr int kAnswerTimeoutMs = 3000;
// The running instance answers from its main thread, which a start-up on a busy computer can
// keep for several seconds: a later launch waits for it rather than end without showing anything.
constexpr int kRunningInstanceAnswerTimeoutMs = 15000;
// How long a launch waits for an instance that is ending to be gone (an end waits at most 2 s for
// the dictations under way, 2 s for a clipboard manager and 2 s for unfinished work).
constexpr int kEndingInstanceTimeoutMs = 10000;
// How long a launch keeps trying an instance that holds the display, says nothing of ending, and
// cannot be reached: it may have begun to quit a moment ago.
constexpr int kUnreachableGraceMs = 2000;
// How long a launch waits for the launch lock: longer than another launch holds it, which may
// wait for an ending instance and then for the new running one's answer. A launch never decides
// without the lock while another holds it: two could then both listen, each removing the other's
// socket, and the running Tavro would be unreachable.
constexpr int kLockTimeoutMs
    = kEndingInstanceTimeoutMs + kConnectTimeoutMs + kRunningInstanceAnswerTimeoutMs + kUnreachableGraceMs;
constexpr int kRetryIntervalMs = 50;

enum class Asked {
    answered, // it will open its main window
    ending, // it has begun to end, and will be gone soon
    silent, // it is there but did not answer
    gone, // nobody listens, or the listener went away without answering: an ended instance
};

// Asks the instance listening at `path` to open its main window.
Asked askToOpenMainWindow(const QString &path)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return Asked::gone;
    socket.write(kOpenMainWindow);
    socket.waitForBytesWritten(kConnectTimeoutMs);
    QByteArray answer;
    while (!answer.endsWith('\n') && socket.waitForReadyRead(kRunningInstanceAnswerTimeoutMs))
        answer += socket.readAll();
    answer += socket.readAll();
    if (answer == kAcknowledged) {
        qCInfo(Logger::app) << SingleInstance::handedOverLog;
        return Asked::answered;
    }
    if (answer == kEnding)
        return Asked::ending;
    // A connection taken while the instance was ending is closed unanswered when it stops listening.
    if (socket.state() == QLocalSocket::UnconnectedState && answer.isEmpty())
        return Asked::gone;
    qCWarning(Logger::app) << "Tavro is already running but did not answer";
    return Asked::silent;
}

// What asking decided: handed over, or no answer; nothing when nobody was there.
std::optional<SingleInstance::Outcome> decided(Asked asked)
{
    switch (asked) {
    case Asked::answered:
        return SingleInstance::Outcome::handedOver;
    case Asked::silent:
        return SingleInstance::Outcome::noAnswer;
    case Asked::ending:
    case Asked::gone:
        break;
    }
    return std::nullopt;
}

// Whether this process shows its windows on an X display (not offscreen, say).
bool onX11Display()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && QGuiApplication::platformName() == u"xcb";
}

} // namespace

SingleInstance::SingleInstance(const QString &name, QObject *parent)
    : QObject(parent)
{
    // Qt makes the runtime folder private to the user (mode 0700) or refuses to use it.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!folder.isEmpty()) {
        m_serverPath = QDir(folder).filePath(name + u".instance"_qs);
        m_lockPath = QDir(folder).filePath(name + u".instance.lock"_qs);
    }
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::problemMessage(Outcome outcome)
{
    switch (outcome) {
    case Outcome::noAnswer:
        return u"The Tavro that is running did not answer. Wait a moment, then open Tavro again."_qs;
    case Outcome::unreachable:
        return u"The Tavro running on this display could not be reached. Quit it from its tray icon or its window, "
               u"then open Tavro again."_qs;
    case Outcome::primary:
    case Outcome::handedOver:
        break;
    }
    return {};
}

bool SingleInstance::listen()
{
    // Nobody listens: a socket file left there belongs to an instance that has ended.
    QLocalServer::removeServer(m_serverPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverPath)) {
        qCWarning(Logger::app) << "Could not listen for later launches:" << m_server->errorString();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    return true;
}

SingleInstance::Outcome SingleInstance::start()
{
    if (m_server)
        return Outcome::primary;
    if (m_serverPath.isEmpty()) {
        qCWarning(Logger::app) << "No runtime folder; running without the single-instance check";
        return Outcome::primary;
    }
    // Held while deciding, so that two launches at the same moment cannot both start listening.
    QLockFile lock(m_lockPath);
    // Tried often: the launch that holds it may let it go any moment, and this one then hands
    // over to the running instance at once.
    const QDeadlineTimer lockDeadline(kLockTimeoutMs);
    bool locked = lock.tryLock(0);
    while (!locked && lock.error() == QLockFile::LockFailedError && !lockDeadline.hasExpired()) {
        QThread::msleep(kRetryIntervalMs);
        locked = lock.tryLock(0);
    }
    if (!locked) {
        // Another launch has held it for longer than any decision takes: it hangs, and so would
        // this one.
        if (lock.error() == QLockFile::LockFailedError) {
            qCWarning(Logger::app) << "Another launch of Tavro holds the single-instance lock and does not let it go";
            return Outcome::noAnswer;
        }
        // No lock can be had at all (its folder cannot be written): decided without it.
        qCWarning(Logger::app) << "Could not take the single-instance lock:" << lock.error();
    }

    const QDeadlineTimer endingDeadline(kEndingInstanceTimeoutMs);
    const QDeadlineTimer unreachableDeadline(kUnreachableGraceMs);
    bool toldWaiting = false;
    // An instance that is ending still listens until its event loop has ended; this launch waits
    // until it is gone rather than take its socket from under it.
    const auto waitForTheEnding = [&] {
        if (!std::exchange(toldWaiting, true))
            qCInfo(Logger::app) << SingleInstance::waitingLog;
        QThread::msleep(kRetryIntervalMs);
    };
    for (;;) {
        const Asked asked = askToOpenMainWindow(m_serverPath);
        if (asked == Asked::ending) {
            if (endingDeadline.hasExpired()) {
                qCWarning(Logger::app) << "Tavro is ending but has not ended in time";
                return Outcome::noAnswer;
            }
            waitForTheEnding();
            continue;
        }
        if (const std::optional<Outcome> outcome = decided(asked))
            return *outcome;
        if (!listen())
            return Outcome::primary;
        // Another Tavro on the same display, started with another runtime folder, would paste
        // every dictation a second time. Listening comes first, so that whichever launch loses
        // the display can always reach the one that won.
        SingleInstanceDisplay::Holder holder;
        if (!onX11Display()
            || SingleInstanceDisplay::claim(m_serverPath, &holder) != SingleInstanceDisplay::Claim::heldByAnother)
            return Outcome::primary;
        delete m_server;
        m_server = nullptr;
        if (holder.serverPath != m_serverPath && !holder.serverPath.isEmpty()) {
            const Asked holderAsked = askToOpenMainWindow(holder.serverPath);
            if (const std::optional<Outcome> outcome = decided(holderAsked))
                return *outcome;
            holder.ending = holder.ending || holderAsked == Asked::ending;
        }
        // The Tavro that holds the display cannot be reached. One that is ending holds it until
        // its process has gone, which is waited for; this launch then takes its place.
        if (holder.ending ? endingDeadline.hasExpired() : unreachableDeadline.hasExpired()) {
            qCWarning(Logger::app) << "Tavro is already running on this display but could not be reached";
            return Outcome::unreachable;
        }
        if (holder.ending)
            waitForTheEnding();
        else
            QThread::msleep(kRetryIntervalMs);
    }
}

void SingleInstance::setEnding(bool ending)
{
    if (m_ending == ending)
        return;
    m_ending = ending;
    SingleInstanceDisplay::markEnding(ending);
}

void SingleInstance::stopListening()
{
    setEnding(true);
    if (!m_server)
        return;
    m_server->close();
    delete m_server;
    m_server = nullptr;
}

void SingleInstance::acceptConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that says nothing useful is dropped.
        QTimer::singleShot(kAnswerTimeoutMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kOpenMainWindow.size())
                    socket->abort();
                return;
            }
            const QByteArray request = socket->readLine(kOpenMainWindow.size() + 1);
            if (request != kOpenMainWindow) {
                socket->abort();
                return;
            }
            if (m_ending) {
                socket->write(kEnding);
                socket->flush();
                socket->disconnectFromServer();
                return;
            }
            socket->write(kAcknowledged);
            socket->flush();
            socket->disconnectFromServer();
            Q_EMIT openMainWindowRequested();
        });
    }
}
