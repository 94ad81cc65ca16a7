#pragma once

#include "Foundation/Calendar.h"
#include "Foundation/CancelToken.h"
#include "Models/UsageFacts.h"
#include "Platform/Bundle.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class UserDefaults;

// The anonymous daily counts: while the user agrees to share them ("shareAnonymousCounts"), one
// small record per local calendar day of how many dictations, words and seconds of speech there
// were and which features were used, kept in the settings under "analyticsDays". The records
// hold counts and feature names only, never dictated text or application names. Once a day is
// over its record is sent once through the transport; turning sharing off deletes everything
// and asks the backend to forget the install identifier. Main thread.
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

    // `calendar` turns a date into its day key; `clock` drives the minute timer; `bundle` gives
    // the version and build number sent.
    UsageAnalytics(UserDefaults &defaults, const Calendar &calendar, Transport transport = {}, Clock *clock = nullptr,
        const Bundle &bundle = Bundle::main());
    ~UsageAnalytics();
    UsageAnalytics(const UsageAnalytics &) = delete;
    UsageAnalytics &operator=(const UsageAnalytics &) = delete;

    // The one instance of the process, over the standard settings and the user's calendar as it
    // was when first used.
    static UsageAnalytics &shared();

    UserDefaults &defaults() const { return *m_defaults; }
    const Calendar &calendar() const { return m_calendar; }

    // Installed by start-up, replacing any earlier one; without one nothing is sent.
    Transport transport;
    // Whether the main window is open; by default a visible, unminimised window titled "Tavro".
    std::function<bool()> isWindowOpen;
    // The user's locale as a BCP 47 identifier; by default QLocale().name() with "-" for "_".
    std::function<QString()> localeIdentifier;

    // Whether the user agreed to share the counts; read afresh at every call.
    bool isSharing() const;

    // Sends again the forget requests that were not answered, then, while sharing is on and
    // the minute timer does not run yet, starts the timer and schedules a first send pass.
    void start();
    // Whether the minute timer runs.
    bool isCounting() const { return m_timer.has_value(); }
    bool isSending() const { return m_isSending; }

    // Records the user's answer: on makes the install identifier (once) and starts counting;
    // off stops counting, deletes the identifier and the records and asks the backend to
    // forget the identifier (kept under "analyticsForgetIDs" until it answers).
    void setEnabled(bool enabled);

    // One minute of counting (when `addMinute`) and a scheduled send pass, while sharing is on.
    void tick(bool addMinute, const QDateTime &now);

    // One send pass: every finished day of the last seven, oldest first, until the transport
    // refuses one; older and empty days are deleted unsent; today is kept.
    QCoro::Task<> sendFinishedDays(QDateTime now);

    // The feature names of one dictation: "word_for_word", "translation", "hands_free", "voices"
    // (a voice was used), "dictionary", "mouse_shortcut" and "custom_voice", for those that hold.
    static QSet<QString> features(const UsageFacts &facts, bool usedVoice);

    // Adds one finished dictation to the record of the day of `now`, while sharing is on:
    // negative words and seconds count as 0, the seconds are rounded to whole seconds.
    void recordDictation(qint64 words, double speechSeconds, const QSet<QString> &features, const QDateTime &now);

    // The check-in payload of one finished day.
    QJsonObject payload(const QString &installID, const QString &day, const DayStats &stats) const;
    // `identifier` when it is a language of 2 or 3 lower-case letters with at most one subtag
    // of 2 to 8 letters or digits ("en-US", "es-419"); none otherwise ("zh-Hans-CN", "C").
    static std::optional<QString> wellFormedLocale(const QString &identifier);
    // The major number of the operating system's version ("12" on Debian 12).
    static QString osMajor();

    // The default window test.
    static bool mainWindowIsOpen();

    // "%04d-%02d-%02d": the date's year, month and day in the calendar (zeros for an invalid
    // date). As text it sorts in date order.
    static QString dayString(const QDateTime &date, const Calendar &calendar);

private:
    // A stored value that cannot be read as a whole reads as no days.
    QMap<QString, DayStats> loadDays() const;
    void saveDays(const QMap<QString, DayStats> &days);
    std::optional<QString> installID() const;
    // Runs `work` on the main thread after the current step, unless this object is gone.
    void later(std::function<void()> work);
    QCoro::Task<> sendPendingForgets();
    static QCoro::Task<> runMinuteTimer(UsageAnalytics *self, std::weak_ptr<void> alive, CancelToken token);

    UserDefaults *m_defaults;
    Calendar m_calendar;
    Clock *m_clock;
    Bundle m_bundle;
    std::optional<CancelSource> m_timer;
    bool m_isSending = false;
    bool m_isForgetting = false;
    // Expires with the object, so work it scheduled or awaits can tell.
    std::shared_ptr<void> m_alive;
};
