#pragma once

#include "Platform/OnDeviceTranslator.h"

#include <QStringList>

#include <chrono>
#include <optional>

// On-device translation with Apertium. A pair is installed when `apertium -l` lists a mode for
// it; the text goes to `apertium -u <mode>` on standard input (never on a command line, never
// through a shell) and the translation comes back on standard output. Each run is given
// `timeout`; a run that outlives it is killed with everything it started.
class ApertiumTranslator final : public OnDeviceTranslator
{
public:
    // Apertium starts a pipeline of several programs for every text, which takes a second or two;
    // a run still going after this long has hung.
    static constexpr std::chrono::milliseconds defaultTimeout { 15000 };

    // `program` is found on PATH unless it is a path.
    explicit ApertiumTranslator(
        QString program = QStringLiteral("apertium"), std::chrono::milliseconds timeout = defaultTimeout);

    QCoro::Task<Availability> status(QLocale::Language from, QLocale::Language to) override;
    QCoro::Task<QString> translate(QString text, QLocale::Language from, QLocale::Language to) override;

    // The mode among the listed ones that translates `from` into `to`: a plain one ("eng-spa")
    // before a regional variant ("eng-spa_ES"). Languages may be named by two- or three-letter
    // codes.
    static std::optional<QString> modeFor(const QStringList &modes, QLocale::Language from, QLocale::Language to);
    // The Debian package that adds the pair, or the empty text when there is none.
    QString packageFor(QLocale::Language from, QLocale::Language to) const override;

private:
    QString m_program;
    std::chrono::milliseconds m_timeout;
};
