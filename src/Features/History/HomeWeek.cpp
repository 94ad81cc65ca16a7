/*
 * Adds up the words dictated on each of the last seven calendar days and remembers the result.
 * days() starts with bars at zero, fetches the sessions of that span and adds each one's words to
 * the bar of its day. A save clears m_valid before changed() goes out, so a listener that calls
 * days() at once gets new counts.
 */
#include "Features/History/HomeWeek.h"

#include "Features/History/SessionKey.h"
#include "Foundation/Calendar.h"
#include "Models/ModelContext.h"
#include "Services/Account/WordCounter.h"

HomeWeek::HomeWeek(ModelContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    connect(&context, &ModelContext::didSave, this, [this] {
        m_valid = false;
        Q_EMIT changed();
    });
}

QList<HomeFigures::DayBar> HomeWeek::days(const QDateTime &now, const Calendar &calendar, const QLocale &locale)
{
    const QDateTime today = calendar.startOfDay(now);
    const QByteArray zone = calendar.timeZone().id();
    if (m_valid && today == m_today && zone == m_zone && locale.name() == m_locale)
        return m_days;

    const QList<QDateTime> starts = HomeFigures::lastSevenDays(now, calendar);
    QList<HomeFigures::DayBar> days;
    for (const QDateTime &start : starts)
        days.append({ start, HomeFigures::narrowWeekday(start, calendar, locale), 0, start == today });

    const QDateTime tomorrow = calendar.addingDays(today, 1);
    if (!days.isEmpty() && tomorrow.isValid()) {
        ++m_queries;
        const QString column = attributeFor(&DictationSession::timestamp).column;
        // The end is exclusive: a session stamped exactly at the next midnight belongs to tomorrow
        // and is not fetched.
        const Predicate<DictationSession> window(u"%1 >= ? AND %1 < ?"_qs.arg(column),
            { days.constFirst().id.toMSecsSinceEpoch(), tomorrow.toMSecsSinceEpoch() });
        for (const std::shared_ptr<DictationSession> &session : m_context.fetch<DictationSession>(window)) {
            // The day is the session's calendar day, so one saved at 23:59 counts for that day.
            const QDateTime day = calendar.startOfDay(session->timestamp());
            for (HomeFigures::DayBar &bar : days) {
                if (bar.id == day) {
                    bar.words += WordCounter::wordCount(session->cleanTranscript());
                    break;
                }
            }
        }
    }
    // Reached only when the fetch did not throw, so a failed read never passes for a valid result.
    m_days = days;
    m_today = today;
    m_zone = zone;
    m_locale = locale.name();
    m_valid = true;
    return m_days;
}
