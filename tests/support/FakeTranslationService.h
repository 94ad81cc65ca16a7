#pragma once

#include "Services/TranslationService.h"

#include <QList>

// A translator in memory: answers the outcome a test sets and records every request.
class FakeTranslationService final : public TranslationService
{
public:
    struct Request
    {
        QString text;
        TranslationTarget target;
        QLocale from;
    };

    Outcome outcome = Translated { QStringLiteral("Hola."), true, std::nullopt };
    mutable QList<Request> requests;

    QCoro::Task<Outcome> translate(QString text, TranslationTarget target, QLocale from) const override
    {
        requests.append({ text, target, from });
        co_return Outcome(outcome); // a copy: the task moves what it is given
    }
};
