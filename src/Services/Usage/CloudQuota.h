#pragma once

#include <QString>

// The cloud allowance the backend reports.
struct CloudQuota
{
    QString unit; // "words" for a weekly word allowance, else hours a month
    qint64 limit = 0;
    qint64 remaining = 0;
    bool exhausted = false;

    friend bool operator==(const CloudQuota &, const CloudQuota &) = default;
};
