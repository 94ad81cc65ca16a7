#include "Platform/SingleInstance.h"

#include "Models/Logger.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

namespace {

const QByteArray kOpenMainWindow = "open-main-window\n";
const QByteArray kAcknowledged = "ok\n";
constexpr int kConnectTimeoutMs = 1000;
constexpr int kAnswerTimeoutMs = 3000;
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

    QLocalSocket socket;
    socket.connectToServer(m_serverPath);
    if (socket.waitForConnected(kConnectTimeoutMs)) {
        socket.write(kOpenMainWindow);
        socket.waitForBytesWritten(kConnectTimeoutMs);
        QByteArray answer;
        while (!answer.endsWith('\n') && socket.waitForReadyRead(kAnswerTimeoutMs))
            answer += socket.readAll();
        if (answer == kAcknowledged) {
            qCInfo(Logger::app) << "Tavro is already running; asked it to open its main window";
            return Outcome::handedOver;
        }
        qCWarning(Logger::app) << "Tavro is already running but did not answer";
        return Outcome::noAnswer;
    }

    // Nobody listens: a socket file left there belongs to an instance that has ended.
    QLocalServer::removeServer(m_serverPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverPath)) {
        qCWarning(Logger::app) << "Could not listen for later launches:" << m_server->errorString();
        return Outcome::primary;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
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
