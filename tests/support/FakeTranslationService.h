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
        QString sourceLanguage;
    };

    Outcome outcome = Outcome::translated(QStringLiteral("Hola."), true);
    QList<Request> requests;

    QCoro::Task<Outcome> translate(QString text, TranslationTarget target, QString sourceLanguage) override
    {
        requests.append({ text, target, sourceLanguage });
        co_return Outcome(outcome); // a copy: the task moves what it is given
    }
};
