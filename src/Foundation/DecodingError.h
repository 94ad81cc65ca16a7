#pragma once

#include "Foundation/LocalizedError.h"

// A reply or record that is not the JSON it should be: not JSON at all, a required member
// missing, or a member of the wrong type.
class DecodingError : public LocalizedError
{
public:
    explicit DecodingError(QString detail)
        : m_detail(std::move(detail))
    { }

    const QString &detail() const { return m_detail; }
    QString errorDescription() const override
    {
        return QStringLiteral("The data couldn't be read because it isn't in the correct format (%1).").arg(m_detail);
    }

private:
    QString m_detail;
};
