#pragma once

#include <QString>

#include <exception>

// An error that carries its own one-sentence text for the user. The program's error types
// derive from it, so that one place can turn any failure into a message.
class LocalizedError : public std::exception
{
public:
    virtual QString errorDescription() const = 0;
    const char *what() const noexcept override
    {
        m_what = errorDescription().toUtf8();
        return m_what.constData();
    }

private:
    mutable QByteArray m_what;
};
