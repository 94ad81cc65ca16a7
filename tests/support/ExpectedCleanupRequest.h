#pragma once

#include "support/BackendDouble.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

// What a "cleanup" request to the backend must be, written out by hand rather than with the code
// that builds it, so that a test compares the two.
namespace ExpectedCleanupRequest {

// The JSON body: the instructions and the user's text as messages, and a strict schema of one
// string property.
inline QJsonObject body(
    const QString &instructions, const QString &userText, const QString &schemaName, const QString &property)
{
    const auto message = [](const QString &role, const QString &text) {
        return QJsonObject { { QStringLiteral("role"), role },
            { QStringLiteral("content"),
                QJsonArray { QJsonObject {
                    { QStringLiteral("type"), QStringLiteral("input_text") }, { QStringLiteral("text"), text } } } } };
    };
    const QJsonObject schema {
        { QStringLiteral("type"), QStringLiteral("object") },
        { QStringLiteral("additionalProperties"), false },
        { QStringLiteral("properties"),
            QJsonObject { { property, QJsonObject { { QStringLiteral("type"), QStringLiteral("string") } } } } },
        { QStringLiteral("required"), QJsonArray { property } },
    };
    return QJsonObject {
        { QStringLiteral("input"),
            QJsonArray {
                message(QStringLiteral("developer"), instructions), message(QStringLiteral("user"), userText) } },
        { QStringLiteral("text"),
            QJsonObject { { QStringLiteral("format"),
                QJsonObject { { QStringLiteral("type"), QStringLiteral("json_schema") },
                    { QStringLiteral("name"), schemaName }, { QStringLiteral("strict"), true },
                    { QStringLiteral("schema"), schema } } } } },
    };
}

// The method and the headers that every signed-in request carries (with FakeCloudAuth's token
// and key), one line each, for a single comparison.
inline QStringList envelope(const BackendDouble::Request &request)
{
    QStringList lines { QString::fromLatin1(request.method) };
    for (const QByteArray name : { "Content-Type", "Authorization", "apikey" })
        lines.append(QString::fromLatin1(name + ": " + request.header(name)));
    return lines;
}

inline const QStringList signedInEnvelope { QStringLiteral("POST"), QStringLiteral("Content-Type: application/json"),
    QStringLiteral("Authorization: Bearer access-token"), QStringLiteral("apikey: anon-key") };

} // namespace ExpectedCleanupRequest
