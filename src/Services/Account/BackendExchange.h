#pragma once

#include "Services/Network/HTTPClient.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <QCoroTask>

#include <optional>

// What the account services' own backend calls (the allowance, the collection) share.
namespace BackendExchange {

// A request carrying the signed-in user's `headers` after any the caller set already.
HTTPRequest signedInRequest(const QUrl &url, const QByteArray &method, double timeout,
    const QList<QPair<QByteArray, QByteArray>> &ownHeaders, const QMap<QString, QString> &headers);

// Sends `request` as it is. A transport failure is logged at error level on the "Account"
// category as `failure` ("...: %1") with its description, and gives nothing, like a reply that
// is not HTTP (which is not logged). Never throws.
QCoro::Task<std::optional<HTTPReply>> send(HTTPClient http, HTTPRequest request, QString failure);

// The JSON object of a reply body; throws DecodingError when the body is not one.
QJsonObject jsonObject(const QByteArray &body);

} // namespace BackendExchange
