#pragma once

#include "Platform/OnDeviceTranslator.h"
#include "Services/Auth/CloudAuthorizing.h"
#include "Services/TranslationTarget.h"

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <variant>

class QNetworkAccessManager;

// Translates a finished dictation into the user's chosen language: on this computer when the
// language pair is installed (private, works signed out), otherwise through the backend's
// "cleanup" function for a signed-in user. It never fails with an error: every call ends in an
// Outcome, either the text to use or a short message for the user, in which case the dictation
// goes on with its own words. It keeps nothing between calls.
class TranslationService
{
public:
    // The text to use: translated, or passed through unchanged when there was nothing to
    // translate. `onDevice` is false only when the backend translated it; `tip` is a hint for
    // the user.
    struct Translated
    {
        QString text;
        bool onDevice = true;
        std::optional<QString> tip;
        friend bool operator==(const Translated &, const Translated &) = default;
    };
    // Nothing was translated; `message` says so to the user.
    struct Failed
    {
        QString message;
        friend bool operator==(const Failed &, const Failed &) = default;
    };
    using Outcome = std::variant<Translated, Failed>;

    // Seconds a backend translation may take before it fails.
    static constexpr double requestTimeout = 30.0;

    // Its log lines: a translation done, followed by " " and the language's code; one that failed
    // or was refused, followed by ": " and why or the HTTP status.
    static constexpr const char *translatedOnDeviceLog = "Translated on-device into";
    static constexpr const char *translatedOnServerLog = "Translated on the server into";
    static constexpr const char *onDeviceFailedLog = "On-device translation failed";
    static constexpr const char *serverFailedLog = "Server translation failed";
    static constexpr const char *serverRefusedLog = "Server translation refused";

    // `auth` and `onDevice` live as long as the application (they must outlive every call);
    // `timeout` is in seconds.
    TranslationService(CloudAuthorizing &auth, QNetworkAccessManager *session,
        OnDeviceTranslator &onDevice = OnDeviceTranslator::system(), double timeout = requestTimeout);
    virtual ~TranslationService() = default;

    // `text` in `target`'s language. `from` is the language the text is in (the user's locale);
    // the same language as the target, no target or a blank text give the text back as it is.
    virtual QCoro::Task<Outcome> translate(QString text, TranslationTarget target, QLocale from = QLocale()) const;
    // The targets this build can translate into, in case order, off first: every language when
    // there is an account service to sign in to, else only those whose pair from English (the
    // language speech is recognised in) a system package adds here.
    virtual QList<TranslationTarget> offeredTargets() const;
    // What `translator` offers; every target while there is none.
    static QList<TranslationTarget> offeredBy(const TranslationService *translator);
    // The system package that adds the pair from English into `target` on this computer; empty
    // for off, for a language no package adds, and for a stand-in without an on-device translator.
    QString onDevicePackage(TranslationTarget target) const;
    // The backend's translation of `text`, or nothing (signed out, refused, unusable answer).
    // Each failure is logged.
    QCoro::Task<std::optional<QString>> translateOnServer(QString text, TranslationTarget target) const;

    // The instructions that tell the backend's language model to translate into `target`.
    static QString translationPrompt(TranslationTarget target);
    // The translation in a "cleanup" reply: the first answer, at the top level ("output_text")
    // or among the "output_text" parts of "output", whose JSON holds a non-blank "translation";
    // trimmed.
    static std::optional<QString> translationFromResponsesAPI(const QByteArray &body);

    struct Dependencies;

protected:
    // For stand-ins in tests that answer `translate` themselves.
    TranslationService() = default;

private:
    std::shared_ptr<const Dependencies> m_dependencies;
};
