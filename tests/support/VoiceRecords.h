#pragma once

#include "Models/Persona.h"

#include <QDateTime>
#include <QTimeZone>
#include <QUuid>

#include <memory>

// A voice of the user's own, as the store keeps it, for the screens that list voices.
inline std::shared_ptr<Persona> customVoice(const QString &name, const QString &description, qint64 sortOrder,
    const QString &icon = u"leaf"_qs, const QString &color = u"#2D6A4F"_qs)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc());
    return std::make_shared<Persona>(QUuid::createUuid(), name, description, icon, color, PersonaTone::neutral,
        PersonaFormality::inherit, PersonaLength::inherit, false, false, false, QString(), false, sortOrder, when, when,
        std::nullopt);
}
