#pragma once

#include "Services/Auth/CloudAuthorizing.h"
#include "Services/Network/HTTPClient.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// The request shape of the backend's "cleanup" function, shared by rewriting and translation:
// the instructions as a developer message, the user's text as a user message, and a strict
// JSON schema with one string property that the model's answer must follow.
namespace CleanupEnvelope {

// {"type":"object","additionalProperties":false,"properties":{<property>:{"type":"string"}},
//  "required":[<property>]}: the answer is one string and nothing else.
QJsonObject schema(const QString &property);

// The JSON body: "input" (developer and user message) and "text"."format" (the named schema).
QByteArray body(
    const QString &instructions, const QString &userText, const QString &schemaName, const QString &property);

// POST to "functions/v1/cleanup" of the backend with "Content-Type" "application/json" followed by
// the signed-in user's `headers`, and nothing else; `timeout` in seconds.
HTTPRequest request(const CloudAuthorizing &auth, const HTTPHeaders &headers, QByteArray body, double timeout);

// The array's elements as objects, or nothing when it is not an array or any element is not an
// object. Both readers of the reply walk "output" and "content" with it.
std::optional<QList<QJsonObject>> objects(const QJsonValue &value);

} // namespace CleanupEnvelope
