#pragma once

#include "Services/TranslationTarget.h"

#include <QString>

#include <QCoroTask>

#include <optional>

// Translates a finished dictation into the chosen language. Never fails towards the caller:
// every failure is an outcome that says the untranslated words were used.
class TranslationService
{
public:
    struct Outcome
    {
        enum class Kind { translated, failed };
        Kind kind = Kind::failed;
        // translated: the text in the target language, whether it was made on this computer, and
        // an optional tip for the user.
        QString text;
        bool onDevice = false;
        std::optional<QString> tip;
        // failed: the sentence shown to the user.
        QString message;

        static Outcome translated(QString text, bool onDevice, std::optional<QString> tip = std::nullopt)
        {
            return { Kind::translated, std::move(text), onDevice, std::move(tip), QString() };
        }
        static Outcome failed(QString message)
        {
            return { Kind::failed, QString(), false, std::nullopt, std::move(message) };
        }
    };

    virtual ~TranslationService() = default;

    // `target` is never off; `sourceLanguage` is a language code such as "en".
    virtual QCoro::Task<Outcome> translate(QString text, TranslationTarget target, QString sourceLanguage) = 0;
};
