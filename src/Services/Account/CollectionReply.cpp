/*
 * Decodes a reply in two stages: jsonObject rejects a body that is not a JSON object, then one
 * shared reader takes out the members in turn. The first failure throws, so a caller gets a whole
 * record or none.
 */
#include "Services/Account/CollectionReply.h"

#include "Foundation/DecodingError.h"
#include "Models/JsonFields.h"
#include "Services/Account/BackendExchange.h"

CollectionReply CollectionReply::decode(const QByteArray &body)
{
    const QJsonObject object = BackendExchange::jsonObject(body);
    JsonFields::Reader reader(object);
    // Each member is checked as it is read, so that the error names the first one that failed.
    const auto read = [&reader](auto &field, const char *key, auto readField) {
        // Assigned before the check, which does no harm: the half-filled reply is local to decode
        // and goes with the throw.
        field = readField(QString::fromLatin1(key));
        if (!reader.ok())
            throw DecodingError(QStringLiteral("\"%1\" is missing or not of its type").arg(QLatin1String(key)));
    };
    const auto integer = [&reader](const QString &key) { return reader.required<qint64>(key); };
    const auto list = [&reader](const QString &key) { return reader.required<QStringList>(key); };
    CollectionReply reply;
    read(reply.wordsAllTime, "words_all_time", integer);
    read(reply.streakDays, "streak_days", integer);
    // A null or absent day leaves this field empty, where the same in "streak_days" would throw.
    read(reply.lastDictationDay, "last_dictation_day",
        [&reader](const QString &key) { return reader.optional<QString>(key); });
    read(reply.specials, "specials", list);
    read(reply.months, "months", list);
    read(reply.voices, "voices", list);
    return reply;
}
