#pragma once

#include "Foundation/Calendar.h"
#include "Models/Account.h"
#include "Models/ModelContext.h"
#include "Models/Special.h"
#include "Models/Unlock.h"
#include "Models/UsageFacts.h"
#include "Services/Account/CollectionPush.h"
#include "Services/Account/CollectionReply.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Clock;

// Keeper of the store's Account record: loads or creates it, counts each dictation's words, keeps
// the streak, the months and the collection lists, decides what to celebrate, and keeps the
// collection counters in step with the server's copy. When another account's counters take the
// record's place, the words the previous account has not sent yet wait for it in a record of their
// own, named by that account's e-mail, until it signs in again; only the record without an e-mail
// is ever shown. Main thread only; nothing here
// fails towards the caller: a failed save is logged and the changes stay on the record until
// the next save succeeds.
//
// `account` notifies when another record (or none) takes its place; changes of the record's
// fields reach screens through the context's didSave.
class AccountStore final : public QObject
{
    Q_OBJECT
public:
    // Its log lines, each followed by ": " and why: the account could not be read, or saved.
    static constexpr const char *notLoadedLog = "Account could not be loaded";
    static constexpr const char *saveFailedLog = "Account save failed";

    // The services it works through; unset ones mean the system's own. `calendar` gives the
    // user's current calendar, asked afresh each time it is needed.
    struct Environment
    {
        Clock *clock = nullptr;
        std::function<Calendar()> calendar;
    };

    explicit AccountStore(QObject *parent = nullptr);
    explicit AccountStore(const Environment &environment, QObject *parent = nullptr);
    ~AccountStore() override;

    // The account record; null until attach() has loaded or created it.
    std::shared_ptr<Account> account() const { return m_account; }
    ModelContext *modelContext() const { return m_modelContext; }

    // Called after progress was saved (words recorded, a skill or voice noted, a special
    // unlocked); never by the seeds or by a collection merge.
    void setOnProgressChanged(std::function<void()> callback) { m_onProgressChanged = std::move(callback); }

    // Works through `context` from now on and loads its account record, or creates one when it
    // holds none. Calling it again loads the record again.
    void attach(ModelContext &context);

    // While one lives, what the store records is not saved by the store itself: the caller saves
    // it with its own changes in one transaction (a dictation's words with its session, so that
    // both reach the file or neither does) and says when that save succeeded. What a failed save
    // did not write stays on the record for the next save, as after any failed save; the progress
    // it held back is told only once it is saved.
    class HeldSaves
    {
    public:
        explicit HeldSaves(AccountStore *store);
        ~HeldSaves();
        HeldSaves(const HeldSaves &) = delete;
        HeldSaves &operator=(const HeldSaves &) = delete;
        // The caller's save wrote what was recorded.
        void saved() { m_saved = true; }

    private:
        QPointer<AccountStore> m_store;
        bool m_saved = false;
    };

    // Whether the words of a dictation pressed while `account` was signed in (none: nobody) count
    // on this record now that `signedIn` is: they count for the account of their press alone,
    // also once it has signed out while the record's counters are still its own (its next
    // sign-in carries them), never for another account.
    bool countsWordsOf(const std::optional<QString> &account, const std::optional<QString> &signedIn) const;
    // Whether the two addresses name one account: the same address, or one the account had before
    // it was renamed in this run.
    bool isSameAccount(const std::optional<QString> &a, const std::optional<QString> &b) const;
    // The account of `from` is named `to` now: the counters bound to it stay its own under the new
    // address (also when the record is loaded later in this run), and words of a dictation made
    // under the old address still count for it.
    void renameAccount(const QString &from, const QString &to);

    // Counts one finished dictation of `words` words made at `at`; `calendar` decides its day
    // and month. Returns what to celebrate: the largest word milestone crossed, else the first
    // special newly earned, else nothing.
    std::optional<Unlock> recordWords(qint64 words, const QDateTime &at, const Calendar &calendar);
    // Notes the application and voice of a dictation and unlocks the skills it shows. Returns
    // the first skill newly unlocked.
    std::optional<Special> recordSkills(const UsageFacts &facts);
    // True when the special was not unlocked before.
    bool unlock(const Special &special);
    QSet<QString> specialsUnlocked() const;

    // Binds the collection counters to the signed-in account before a sync. The first binding
    // sends every word counted here so far; another account's binding starts it from the words
    // waiting for it here, the previous account's unsent words waiting for that one in turn.
    // Addresses are taken normalised (normalizedEmail), a binding stored in another spelling
    // included.
    void prepareCollectionSync(const QString &email);
    // Starts the counters clean for `email` unless they already belong to it (normalised, as
    // above); the words counted
    // here for another account are not carried over (they wait for that account).
    void startCollectionClean(const QString &email);
    // Words of the account of `email` that no backend has (a push refused or never sent, a
    // dictation of that account finished after another signed in): on the counters while they
    // are that account's, else waiting for its next sign-in. Saved as any change of the store's.
    void keepWordsFor(const QString &email, qint64 words);
    // The words waiting here for the account of `email`, its counters not bound here now.
    qint64 wordsWaitingFor(const QString &email) const;
    // What a sync sends now; none without an account record. Changes nothing.
    std::optional<CollectionPush> collectionPush(const Calendar &calendar) const;
    // Merges the server's answer to a push that carried `pushedWords` words. Words recorded
    // while the push was under way stay unsynced for the next one.
    void applyCollection(const CollectionReply &reply, qint64 pushedWords, const Calendar &calendar);
    // Takes `pushedWords` words off the unsynced count for a push that goes to the server, which
    // counts it as it arrives, and saves; the rest of the record stays as it is. False, with the
    // count as it was, when the store did not take the save: then the file holds neither these
    // words' sessions nor their leaving the count, and the push must not go.
    bool acknowledgePushedWords(qint64 pushedWords);
    // Gives back to the unsynced count the words of a push the server did not take.
    void returnPushedWords(qint64 pushedWords);

Q_SIGNALS:
    void accountChanged();
    void modelContextChanged();

private:
    void loadOrCreate();
    void seedAllTimeWords(Account &account);
    void seedMonthsUsed(Account &account);
    // True when the store's file took the save.
    bool save();
    void progressChanged();
    void setAccount(std::shared_ptr<Account> account);
    static void resetCollectionProgress(Account &account);
    // Binds the counters to `owner` from a clean start: the unsent words of the account they were
    // bound to wait for it, and those waiting for `owner` come onto the counters. Saves.
    void switchCollection(Account &account, const QString &owner);
    // Binds the counters to `owner`, another spelling of the address they are bound to; true when
    // the binding changed (not saved).
    static bool respell(Account &account, const QString &owner);
    // The records of words waiting for an account; none when the store cannot be read.
    QList<std::shared_ptr<Account>> waitingRecords() const;
    // Removes the records of words waiting for the account of `owner`; gives their words.
    qint64 takeWaitingWords(const QString &owner);
    void addWaitingWords(const QString &email, qint64 words);
    static std::optional<QDateTime> parseDay(QStringView text, const Calendar &calendar);
    // The address the account of `email` has now, as far as this run has seen it renamed; empty
    // for none.
    QString currentAddress(const std::optional<QString> &email) const;
    // Binds the loaded record's counters to the address their account has now.
    void followRenames(Account &account);

    Clock &m_clock;
    std::function<Calendar()> m_calendar;
    std::shared_ptr<Account> m_account;
    QPointer<ModelContext> m_modelContext;
    std::function<void()> m_onProgressChanged;
    // Old address to new, for the accounts renamed in this run.
    QHash<QString, QString> m_renamed;
    int m_savesHeld = 0;
    bool m_progressHeld = false;
};
