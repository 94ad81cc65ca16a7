#pragma once

#include "Foundation/LocalizedError.h"

// Thrown by asynchronous work whose cancel token fired while it waited; the caller that
// cancelled expects it and shows nothing.
class CancellationError : public LocalizedError
{
public:
    QString errorDescription() const override { return QStringLiteral("The operation was cancelled."); }
};
