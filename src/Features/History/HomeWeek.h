#pragma once

#include "Features/History/HomeFigures.h"

#include <QLocale>
#include <QObject>

class Calendar;
class ModelContext;

// The week chart's seven days: the words of the stored sessions of each of the last seven
// calendar days, oldest first, today last. One store query reads those days' sessions; the
// result is kept until the store saves or the day, the time zone or the locale changes.
class HomeWeek final : public QObject
{
    Q_OBJECT
public:
    explicit HomeWeek(ModelContext &context, QObject *parent = nullptr);

    QList<HomeFigures::DayBar> days(const QDateTime &now, const Calendar &calendar, const QLocale &locale = QLocale());
    // How many times the store has been asked, for tests of the cache.
    int queries() const { return m_queries; }

Q_SIGNALS:
    // The store saved: what days() gives may have changed.
    void changed();

private:
    ModelContext &m_context;
    QList<HomeFigures::DayBar> m_days;
    QDateTime m_today;
    QByteArray m_zone;
    QString m_locale;
    bool m_valid = false;
    int m_queries = 0;
};
