/*
 * Serialises one push as the body of its request, building a single flat JSON object.
 */
#include "Services/Account/CollectionPush.h"

#include "Models/JsonFields.h"

#include <QJsonDocument>
#include <QJsonObject>

QByteArray CollectionPush::body() const
{
    QJsonObject object {
        { QStringLiteral("words_delta"), wordsDelta },
        { QStringLiteral("streak_days"), streakDays },
    };
    JsonFields::put(object, QStringLiteral("last_dictation_day"), lastDay);
    JsonFields::put(object, QStringLiteral("specials"), specials);
    JsonFields::put(object, QStringLiteral("months"), months);
    JsonFields::put(object, QStringLiteral("voices"), voices);
    // QJsonObject keeps its keys sorted, so the order of the insertions above does not change the
    // bytes.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
