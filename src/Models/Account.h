#pragma once

#include "Foundation/Calendar.h"
#include "Foundation/Clock.h"
#include "Models/PersistentModel.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// The local account record: running word counts, the current week, the streak and the lists the
// collection is computed from. Kept by AccountStore.
class Account final : public PersistentModel
{
public:
    // Every other attribute starts at its declared default (0, false, empty) or absent.
    Account(const std::optional<QString> &email, qint64 wordsThisWeek, const QDateTime &weekStartsAt,
        const QDateTime &dateCreated, const QDateTime &dateModified);

    static const EntityDescription &entityDescription();
    const EntityDescription &entity() const override { return entityDescription(); }

    // Absent on the record shown. A record with an e-mail holds only the words counted on this
    // computer for that account (lower-cased) that no backend has yet, in `wordsUnsynced`, while
    // another account's counters are on the record shown (AccountStore).
    std::optional<QString> email() const { return m_email; }
    void setEmail(const std::optional<QString> &value) { assign(m_email, value); }
    // Words counted in the week that starts at weekStartsAt. Only incrementWords changes the two.
    qint64 wordsThisWeek() const { return m_wordsThisWeek; }
    QDateTime weekStartsAt() const { return m_weekStartsAt; }
    qint64 wordsAllTime() const { return m_wordsAllTime; }
    void setWordsAllTime(qint64 value) { assign(m_wordsAllTime, value); }
    bool wordsAllTimeSeeded() const { return m_wordsAllTimeSeeded; }
    void setWordsAllTimeSeeded(bool value) { assign(m_wordsAllTimeSeeded, value); }
    qint64 streakDays() const { return m_streakDays; }
    void setStreakDays(qint64 value) { assign(m_streakDays, value); }
    // Start of the day of the last recorded dictation.
    std::optional<QDateTime> lastDictationDay() const { return m_lastDictationDay; }
    void setLastDictationDay(const std::optional<QDateTime> &value) { assign(m_lastDictationDay, value); }
    QStringList specialsUnlocked() const { return m_specialsUnlocked; }
    void setSpecialsUnlocked(const QStringList &value) { assign(m_specialsUnlocked, value); }
    // Month keys ("%04d-%02d") of the months with a dictation.
    QStringList monthsUsed() const { return m_monthsUsed; }
    void setMonthsUsed(const QStringList &value) { assign(m_monthsUsed, value); }
    QStringList appsUsed() const { return m_appsUsed; }
    void setAppsUsed(const QStringList &value) { assign(m_appsUsed, value); }
    QStringList voicesUsed() const { return m_voicesUsed; }
    void setVoicesUsed(const QStringList &value) { assign(m_voicesUsed, value); }
    qint64 wordsUnsynced() const { return m_wordsUnsynced; }
    void setWordsUnsynced(qint64 value) { assign(m_wordsUnsynced, value); }
    // Lower-cased e-mail of the account whose collection the counters belong to.
    std::optional<QString> collectionAccount() const { return m_collectionAccount; }
    void setCollectionAccount(const std::optional<QString> &value) { assign(m_collectionAccount, value); }
    QDateTime dateCreated() const { return m_dateCreated; }
    void setDateCreated(const QDateTime &value) { assign(m_dateCreated, value); }
    QDateTime dateModified() const { return m_dateModified; }
    void setDateModified(const QDateTime &value) { assign(m_dateModified, value); }

    // Adds words to this week, all time and the unsynced count, after starting a new week when
    // the stored one has ended. The week is judged by the current time in the user's current
    // calendar, whatever time the dictation is recorded with. Does not save.
    void incrementWords(
        qint64 words, const Clock &clock = Clock::system(), const Calendar &calendar = Calendar::current());

    // The counters roll only when words are recorded, so after a quiet spell the stored figures
    // still describe an old week or an old streak. These are the figures to show at `now`:
    // this week's words, 0 once the stored week has ended; the streak, 0 once the last
    // dictation day is before yesterday.
    qint64 wordsThisWeekShown(const QDateTime &now, const Calendar &calendar = Calendar::current()) const;
    qint64 streakDaysShown(const QDateTime &now, const Calendar &calendar = Calendar::current()) const;

private:
    Account() = default;
    bool weekHasEnded(const QDateTime &now, const Calendar &calendar) const;
    void setWordsThisWeek(qint64 value) { assign(m_wordsThisWeek, value); }
    void setWeekStartsAt(const QDateTime &value) { assign(m_weekStartsAt, value); }
    void rollWeekIfNeeded(const QDateTime &now, const Calendar &calendar);

    std::optional<QString> m_email;
    qint64 m_wordsThisWeek = 0;
    QDateTime m_weekStartsAt;
    qint64 m_wordsAllTime = 0;
    bool m_wordsAllTimeSeeded = false;
    qint64 m_streakDays = 0;
    std::optional<QDateTime> m_lastDictationDay;
    QStringList m_specialsUnlocked;
    QStringList m_monthsUsed;
    QStringList m_appsUsed;
    QStringList m_voicesUsed;
    qint64 m_wordsUnsynced = 0;
    std::optional<QString> m_collectionAccount;
    QDateTime m_dateCreated;
    QDateTime m_dateModified;
};
