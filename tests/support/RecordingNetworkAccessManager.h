#pragma once

#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

// A network access manager that notes the transfer time-out each request asked for and can cut
// it short, so a test sees what time-out the code chose and can make it fire without waiting.
class RecordingNetworkAccessManager final : public QNetworkAccessManager
{
public:
    using QNetworkAccessManager::QNetworkAccessManager;

    // Milliseconds each request asked for, in order.
    QList<int> requestedTimeouts;
    // When above 0, no request waits longer than this many milliseconds.
    int timeoutCapMs = 0;

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *body) override
    {
        requestedTimeouts.append(request.transferTimeout());
        if (timeoutCapMs <= 0 || request.transferTimeout() <= timeoutCapMs)
            return QNetworkAccessManager::createRequest(operation, request, body);
        QNetworkRequest capped(request);
        capped.setTransferTimeout(timeoutCapMs);
        return QNetworkAccessManager::createRequest(operation, capped, body);
    }
};
