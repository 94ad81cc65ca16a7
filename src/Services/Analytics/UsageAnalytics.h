#pragma once

#include "Models/UsageFacts.h"
#include "Platform/Calendar.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class UserDefaults;

// The anonymous daily counts: while the user agrees to share them ("shareAnonymousCounts"), one
// small record per local calendar day of how many dictations, words and seconds of speech there
// were and which features were used, kept in the settings under "analyticsDays". The records
// hold counts and feature names only, never dictated text or application names. Main thread.
class UsageAnalytics
{
public:
    // Delivers one payload to the backend; true when the backend accepted it. Never throws.
    using Transport = std::function<QCoro::Task<bool>(QJsonObject payload)>;

    // One day's record; the empty record stands for a day without one.
    struct DayStats
    {
        qint64 dictations = 0;
        qint64 words = 0;
        qint64 speechSeconds = 0;
        qint64 runningMinutes = 0;
        qint64 windowMinutes = 0;
        QSet<QString> features;

        // Keys "dictations", "words", "speechSeconds", "runningMinutes", "windowMinutes" and
        // "features" (an array of strings); reading fails (none) when one is missing or of the
        // wrong type.
        QJsonObject toJson() const;
        static std::optional<DayStats> fromJson(const QJsonObject &object);

        friend bool operator==(const DayStats &, const DayStats &) = default;
    };

    // `calendar` turns a date into its day key.
    UsageAnalytics(UserDefaults &defaults, const Calendar &calendar, Transport transport = {});

    // The one instance of the process, over the standard settings and the user's calendar as it
    // was when first used.
    static UsageAnalytics &shared();

    UserDefaults &defaults() const { return *m_defaults; }
    const Calendar &calendar() const { return m_calendar; }

    // Installed by start-up, replacing any earlier one; without one nothing is sent.
    Transport transport;

    // Whether the user agreed to share the counts; read afresh at every call.
    bool isSharing() const;

    // Begins the counting of a run.
    void start();

    // The feature names of one dictation: "word_for_word", "translation", "hands_free", "voices"
    // (a voice was used), "dictionary", "mouse_shortcut" and "custom_voice", for those that hold.
    static QSet<QString> features(const UsageFacts &facts, bool usedVoice);

    // Adds one finished dictation to the record of the day of `now`, while sharing is on:
    // negative words and seconds count as 0, the seconds are rounded to whole seconds.
    void recordDictation(qint64 words, double speechSeconds, const QSet<QString> &features, const QDateTime &now);

    // "%04d-%02d-%02d": the date's year, month and day in the calendar (zeros for an invalid
    // date). As text it sorts in date order.
    static QString dayString(const QDateTime &date, const Calendar &calendar);

private:
    // A stored value that cannot be read as a whole reads as no days.
    QMap<QString, DayStats> loadDays() const;
    void saveDays(const QMap<QString, DayStats> &days);

    UserDefaults *m_defaults;
    Calendar m_calendar;
};
