/*
 * Builds the JSON body and the POST that carries it, and unpacks arrays of objects from a reply.
 * body() wraps both texts with message() and embeds schema(); its bytes then go to request(),
 * which takes the address from the account client but the headers from its caller. Nothing here
 * keeps state or sends anything.
 */
#include "Services/CleanupEnvelope.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

QJsonObject message(const QString &role, const QString &text)
{
    return QJsonObject {
        { QStringLiteral("role"), role },
        { QStringLiteral("content"),
            QJsonArray { QJsonObject {
                { QStringLiteral("type"), QStringLiteral("input_text") }, { QStringLiteral("text"), text } } } },
    };
}

} // namespace

namespace CleanupEnvelope {

QJsonObject schema(const QString &property)
{
    // The one name goes into both "properties" and "required": with additional properties off, a
    // conforming answer holds exactly that key, such as {"text":"Hello"} for the property "text".
    return QJsonObject {
        { QStringLiteral("type"), QStringLiteral("object") },
        { QStringLiteral("additionalProperties"), false },
        { QStringLiteral("properties"),
            QJsonObject { { property, QJsonObject { { QStringLiteral("type"), QStringLiteral("string") } } } } },
        { QStringLiteral("required"), QJsonArray { property } },
    };
}

QByteArray body(
    const QString &instructions, const QString &userText, const QString &schemaName, const QString &property)
{
    const QJsonObject format {
        { QStringLiteral("type"), QStringLiteral("json_schema") },
        { QStringLiteral("name"), schemaName },
        { QStringLiteral("strict"), true },
        { QStringLiteral("schema"), schema(property) },
    };
    const QJsonObject object {
        { QStringLiteral("input"),
            QJsonArray {
                message(QStringLiteral("developer"), instructions), message(QStringLiteral("user"), userText) } },
        { QStringLiteral("text"), QJsonObject { { QStringLiteral("format"), format } } },
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

HTTPRequest request(const CloudAuthorizing &auth, const HTTPHeaders &headers, QByteArray body, double timeout)
{
    HTTPRequest request;
    request.url = auth.functionURL(QStringLiteral("cleanup"));
    request.method = "POST";
    request.timeout = timeout;
    request.setHeader("Content-Type", "application/json");
    // The caller obtains these beforehand, because authorizedHeaders() is a coroutine and this
    // function does not wait.
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.setHeader(it.key().toUtf8(), it.value().toUtf8());
    request.body = std::move(body);
    return request;
}

std::optional<QList<QJsonObject>> objects(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonObject> result;
    for (const QJsonValue &element : value.toArray()) {
        // One wrong element discards the objects gathered so far too: [{}, 1] gives nothing,
        // whereas [] gives an empty list.
        if (!element.isObject())
            return std::nullopt;
        result.append(element.toObject());
    }
    return result;
}

} // namespace CleanupEnvelope
