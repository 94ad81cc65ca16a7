/*
 * Keeps one account's counters and works out how they read at a given moment. Recording goes
 * through incrementWords, which closes an ended week before adding, while the two Shown methods
 * compute their figures and change nothing. Both paths judge the week by weekHasEnded, so the
 * figure shown and the next roll agree.
 */
#include "Models/Account.h"

Account::Account(const std::optional<QString> &email, qint64 wordsThisWeek, const QDateTime &weekStartsAt,
    const QDateTime &dateCreated, const QDateTime &dateModified)
    : m_email(email)
    , m_wordsThisWeek(wordsThisWeek)
    , m_weekStartsAt(weekStartsAt)
    , m_dateCreated(dateCreated)
    , m_dateModified(dateModified)
{ }

const EntityDescription &Account::entityDescription()
{
    using A = Account;
    // Built on the first call and never deleted, so references to it stay valid until the process
    // ends. A fourth argument repeats the member's initialiser in the class; keep the two equal.
    // make uses new because the default constructor is private and out of reach of
    // std::make_shared.
    static const EntityDescription &description = *new EntityDescription {
        .name = u"Account"_qs,
        .table = storedName(u"Account"),
        .attributes = {
            attribute(u"email"_qs, &A::email, &A::setEmail),
            attribute(u"wordsThisWeek"_qs, &A::wordsThisWeek, &A::setWordsThisWeek),
            attribute(u"weekStartsAt"_qs, &A::weekStartsAt, &A::setWeekStartsAt),
            attribute(u"wordsAllTime"_qs, &A::wordsAllTime, &A::setWordsAllTime, qint64(0)),
            attribute(u"wordsAllTimeSeeded"_qs, &A::wordsAllTimeSeeded, &A::setWordsAllTimeSeeded, false),
            attribute(u"streakDays"_qs, &A::streakDays, &A::setStreakDays, qint64(0)),
            attribute(u"lastDictationDay"_qs, &A::lastDictationDay, &A::setLastDictationDay),
            attribute(u"specialsUnlocked"_qs, &A::specialsUnlocked, &A::setSpecialsUnlocked, QStringList()),
            attribute(u"monthsUsed"_qs, &A::monthsUsed, &A::setMonthsUsed, QStringList()),
            attribute(u"appsUsed"_qs, &A::appsUsed, &A::setAppsUsed, QStringList()),
            attribute(u"voicesUsed"_qs, &A::voicesUsed, &A::setVoicesUsed, QStringList()),
            attribute(u"wordsUnsynced"_qs, &A::wordsUnsynced, &A::setWordsUnsynced, qint64(0)),
            attribute(u"collectionAccount"_qs, &A::collectionAccount, &A::setCollectionAccount),
            attribute(u"dateCreated"_qs, &A::dateCreated, &A::setDateCreated),
            attribute(u"dateModified"_qs, &A::dateModified, &A::setDateModified),
        },
        .indexedAttributes = {},
        .make = [] { return std::shared_ptr<PersistentModel>(new Account()); },
    };
    return description;
}

void Account::incrementWords(qint64 words, const Clock &clock, const Calendar &calendar)
{
    const QDateTime now = clock.now();
    // Must come before the additions, or the roll would wipe the new words: with 120 words in an
    // ended week, adding 30 leaves 30 this week, while the all-time and unsynced counts each grow
    // by 30.
    rollWeekIfNeeded(now, calendar);
    setWordsThisWeek(m_wordsThisWeek + words);
    setWordsAllTime(m_wordsAllTime + words);
    setWordsUnsynced(m_wordsUnsynced + words);
    setDateModified(now);
}

bool Account::weekHasEnded(const QDateTime &now, const Calendar &calendar) const
{
    // Calendar arithmetic: the week ends at the same local time a week later. When no end can
    // be formed, the stored week counts as ended at its start.
    QDateTime end = calendar.addingWeeks(m_weekStartsAt, 1);
    if (!end.isValid())
        end = m_weekStartsAt;
    // The end itself is outside the week: exactly one week after the start, the week has ended.
    return !(now < end);
}

qint64 Account::wordsThisWeekShown(const QDateTime &now, const Calendar &calendar) const
{
    return weekHasEnded(now, calendar) ? 0 : m_wordsThisWeek;
}

qint64 Account::streakDaysShown(const QDateTime &now, const Calendar &calendar) const
{
    if (!m_lastDictationDay)
        return 0;
    // On a Wednesday, a last dictation day of Tuesday keeps the stored streak and one of Monday
    // gives 0.
    const QDateTime yesterday = calendar.addingDays(calendar.startOfDay(now), -1);
    if (!yesterday.isValid() || *m_lastDictationDay < yesterday)
        return 0;
    return m_streakDays;
}

void Account::rollWeekIfNeeded(const QDateTime &now, const Calendar &calendar)
{
    if (!weekHasEnded(now, calendar))
        return;
    setWordsThisWeek(0);
    // Taken from now rather than from the old start plus a week, so several idle weeks are passed
    // in one roll.
    setWeekStartsAt(calendar.startOfWeek(now));
    setDateModified(now);
}
