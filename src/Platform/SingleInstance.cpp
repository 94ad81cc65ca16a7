#include "Platform/SingleInstance.h"

#include "Models/Logger.h"
#include "Platform/SingleInstanceDisplay.h"

#include <QDir>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <optional>

namespace {

const QByteArray kOpenMainWindow = "open-main-window\n";
const QByteArray kAcknowledged = "ok\n";
constexpr int kConnectTimeoutMs = 1000;
constexpr int kAnswerTimeoutMs = 3000;
// The running instance answers from its main thread, which a start-up on a busy computer can
// keep for several seconds: a later launch waits for it rather than end without showing anything.
constexpr int kRunningInstanceAnswerTimeoutMs = 15000;
constexpr int kLockTimeoutMs = 5000;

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

namespace {

// Asks the instance listening at `path` to open its main window; nothing when nobody listens.
std::optional<SingleInstance::Outcome> askToOpenMainWindow(const QString &path)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return std::nullopt;
    socket.write(kOpenMainWindow);
    socket.waitForBytesWritten(kConnectTimeoutMs);
    QByteArray answer;
    while (!answer.endsWith('\n') && socket.waitForReadyRead(kRunningInstanceAnswerTimeoutMs))
        answer += socket.readAll();
    if (answer == kAcknowledged) {
        qCInfo(Logger::app) << "Tavro is already running; asked it to open its main window";
        return SingleInstance::Outcome::handedOver;
    }
    qCWarning(Logger::app) << "Tavro is already running but did not answer";
    return SingleInstance::Outcome::noAnswer;
}

// Whether this process shows its windows on an X display (not offscreen, say).
bool onX11Display()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && QGuiApplication::platformName() == u"xcb";
}

} // namespace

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
    if (!lock.tryLock(kLockTimeoutMs))
        qCWarning(Logger::app) << "Could not take the single-instance lock:" << lock.error();

    if (const auto outcome = askToOpenMainWindow(m_serverPath))
        return *outcome;

    // Nobody listens: a socket file left there belongs to an instance that has ended.
    QLocalServer::removeServer(m_serverPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverPath)) {
        qCWarning(Logger::app) << "Could not listen for later launches:" << m_server->errorString();
        return Outcome::primary;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);

    // Another Tavro on the same display, started with another runtime folder, would paste every
    // dictation a second time. Listening comes first, so that whichever launch loses the display
    // can always reach the one that won.
    if (onX11Display()) {
        QString otherPath;
        if (SingleInstanceDisplay::claim(m_serverPath, &otherPath) == SingleInstanceDisplay::Claim::heldByAnother) {
            delete m_server;
            m_server = nullptr;
            if (const auto outcome = askToOpenMainWindow(otherPath))
                return *outcome;
            qCWarning(Logger::app) << "Tavro is already running on this display but could not be reached";
            return Outcome::noAnswer;
        }
    }
    return Outcome::primary;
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
            socket->write(kAcknowledged);
            socket->flush();
            socket->disconnectFromServer();
            Q_EMIT openMainWindowRequested();
        });
    }
}
