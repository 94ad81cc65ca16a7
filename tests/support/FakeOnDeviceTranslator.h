#pragma once

#include "Platform/OnDeviceTranslator.h"

#include <QList>
#include <QMap>
#include <QPair>

#include <optional>

// On-device translation as the test sets it up: each language pair is installed, supported
// with a package, or (by default) unsupported; an installed pair translates by tagging the text
// with the target's language code ("[es] hello"), or fails with the error the test gave.
// Records every query and translation.
class FakeOnDeviceTranslator final : public OnDeviceTranslator
{
public:
    using Pair = QPair<QLocale::Language, QLocale::Language>;

    QCoro::Task<Availability> status(QLocale::Language from, QLocale::Language to) override
    {
        m_statusQueries.append({ from, to });
        co_return m_availability.value({ from, to });
    }

    QCoro::Task<QString> translate(QString text, QLocale::Language, QLocale::Language to) override
    {
        m_translations.append(text);
        if (m_failure)
            throw OnDeviceTranslationError(*m_failure);
        co_return QStringLiteral("[%1] ").arg(QLocale::languageToCode(to)) + text;
    }

    QString packageFor(QLocale::Language from, QLocale::Language to) const override
    {
        return m_availability.value({ from, to }).package;
    }

    void install(QLocale::Language from, QLocale::Language to)
    {
        m_availability.insert({ from, to }, { Status::installed, {} });
    }
    void offer(QLocale::Language from, QLocale::Language to, const QString &package)
    {
        m_availability.insert({ from, to }, { Status::supported, package });
    }
    // Every translation fails with this description from now on.
    void failWith(const QString &description) { m_failure = description; }

    QList<Pair> statusQueries() const { return m_statusQueries; }
    // The texts given to translate, in order.
    QList<QString> translations() const { return m_translations; }

private:
    QMap<Pair, Availability> m_availability;
    std::optional<QString> m_failure;
    QList<Pair> m_statusQueries;
    QList<QString> m_translations;
};
