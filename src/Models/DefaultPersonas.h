#pragma once

#include "Foundation/Clock.h"
#include "Models/Persona.h"

#include <QList>
#include <QStringList>

#include <memory>

// The four built-in voices every user has: Professional, Casual, Executive and Creative.
class DefaultPersonas
{
public:
    DefaultPersonas() = delete;

    // Four new records in that order (sortOrder 0 to 3), with fresh ids and the clock's time as
    // their creation and change dates; not inserted anywhere.
    static QList<std::shared_ptr<Persona>> all(const Clock &clock = Clock::system());
    // Their names, in the same order.
    static const QStringList &names();
};
