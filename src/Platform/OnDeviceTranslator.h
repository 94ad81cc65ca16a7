#pragma once

#include "Foundation/LocalizedError.h"

#include <QLocale>
#include <QString>

#include <QCoroTask>

// Translation on this computer, without the network.
class OnDeviceTranslator
{
public:
    enum class Status {
        // The pair can be translated here now.
        installed,
        // The pair can be translated here once `package` is installed.
        supported,
        // Not offered here.
        unsupported,
    };

    struct Availability
    {
        Status status = Status::unsupported;
        // The system package that adds the pair; set only when it is supported.
        QString package;

        friend bool operator==(const Availability &, const Availability &) = default;
    };

    virtual ~OnDeviceTranslator() = default;

    // Whether text in `from` can be translated into `to` here. Never throws.
    virtual QCoro::Task<Availability> status(QLocale::Language from, QLocale::Language to) = 0;
    // The translation of `text` over an installed pair; throws OnDeviceTranslationError.
    virtual QCoro::Task<QString> translate(QString text, QLocale::Language from, QLocale::Language to) = 0;
    // The system package that adds the pair, known without asking the system; empty when no
    // package does.
    virtual QString packageFor(QLocale::Language from, QLocale::Language to) const
    {
        Q_UNUSED(from);
        Q_UNUSED(to);
        return {};
    }

    // Apertium, as installed on the system.
    static OnDeviceTranslator &system();
};

// Why an on-device translation gave no text.
class OnDeviceTranslationError : public LocalizedError
{
public:
    explicit OnDeviceTranslationError(QString description)
        : m_description(std::move(description))
    { }
    QString errorDescription() const override { return m_description; }

private:
    QString m_description;
};
