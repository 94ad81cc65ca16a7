#include "Services/Account/AccountStore.h"

#include "Foundation/Clock.h"
#include "Foundation/Logger.h"
#include "Models/DictationSession.h"
#include "Models/Milestone.h"
#include "Models/ModelContext.h"
#include "Services/Account/NormalizedEmail.h"
#include "Services/Account/WordCounter.h"
#include "Services/Analytics/UsageAnalytics.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

bool isSameDay(const QDateTime &a, const QDateTime &b, const Calendar &calendar)
{
    return calendar.startOfDay(a) == calendar.startOfDay(b);
}

// Appends `item` unless the list already holds it; true when it was appended.
bool appendIfMissing(QStringList &list, const QString &item)
{
    if (list.contains(item))
        return false;
    list.append(item);
    return true;
}

// The union of both lists without duplicates, in ascending order of their code units.
QStringList sortedUnion(const QStringList &ours, const QStringList &theirs)
{
    QStringList merged = ours + theirs;
    std::sort(merged.begin(), merged.end());
    merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
    return merged;
}

QSet<QString> toSet(const QStringList &list)
{
    return QSet<QString>(list.cbegin(), list.cend());
}

// The stored dictations; a store that cannot be read counts as holding none.
QList<std::shared_ptr<DictationSession>> storedDictations(ModelContext &context)
{
    try {
        return context.fetch<DictationSession>();
    } catch (const StoreError &) {
        return {};
    }
}

} // namespace

AccountStore::AccountStore(QObject *parent)
    : AccountStore(Environment(), parent)
{ }

AccountStore::AccountStore(const Environment &environment, QObject *parent)
    : QObject(parent)
    , m_clock(environment.clock ? *environment.clock : Clock::system())
    , m_calendar(environment.calendar ? environment.calendar : &Calendar::current)
{ }

AccountStore::~AccountStore() = default;

void AccountStore::attach(ModelContext &context)
{
    if (m_modelContext != &context) {
        m_modelContext = &context;
        Q_EMIT modelContextChanged();
    }
    loadOrCreate();
}

void AccountStore::setAccount(std::shared_ptr<Account> account)
{
    if (m_account == account)
        return;
    m_account = std::move(account);
    Q_EMIT accountChanged();
}

void AccountStore::loadOrCreate()
{
    if (!m_modelContext)
        return;
    QList<std::shared_ptr<Account>> found;
    try {
        found = m_modelContext->fetch<Account>();
    } catch (const StoreError &error) {
        // A store that cannot be read may still hold the account: making another one now would
        // split the user's counts over two records. This run goes on without one.
        qCWarning(Logger::account).noquote() << u"%1: %2"_qs.arg(QLatin1StringView(notLoadedLog), error.description());
        return;
    }
    // Records named by an e-mail hold words waiting for an account signed in before; the record
    // shown is the one without.
    found.removeIf([](const std::shared_ptr<Account> &account) { return account->email().has_value(); });
    if (!found.isEmpty()) {
        const std::shared_ptr<Account> loaded = found.first();
        setAccount(loaded);
        followRenames(*loaded);
        seedAllTimeWords(*loaded);
        seedMonthsUsed(*loaded);
        qCInfo(Logger::account) << "Account loaded";
        return;
    }

    // A new record is seeded from the stored dictations the next time it is loaded.
    const QDateTime now = m_clock.now();
    auto created = std::make_shared<Account>(std::nullopt, 0, m_calendar().startOfWeek(now), now, now);
    m_modelContext->insert(created);
    save();
    setAccount(created);
    qCInfo(Logger::account) << "Created a new account";
}

void AccountStore::seedAllTimeWords(Account &account)
{
    if (account.wordsAllTimeSeeded() || !m_modelContext)
        return;
    qint64 stored = 0;
    for (const auto &session : storedDictations(*m_modelContext))
        stored += WordCounter::wordCount(session->cleanTranscript());
    // Dictations recorded since the record was made are both stored and counted: the largest of
    // the three counts them once.
    account.setWordsAllTime(std::max({ stored, account.wordsAllTime(), account.wordsThisWeek() }));
    account.setWordsAllTimeSeeded(true);
    save();
}

void AccountStore::seedMonthsUsed(Account &account)
{
    if (!account.monthsUsed().isEmpty() || !m_modelContext)
        return;
    const Calendar calendar = m_calendar();
    QStringList months;
    for (const auto &session : storedDictations(*m_modelContext))
        months.append(Specials::monthKey(session->timestamp(), calendar));
    account.setMonthsUsed(sortedUnion(months, {}));
    save();
}

AccountStore::HeldSaves::HeldSaves(AccountStore *store)
    : m_store(store)
{
    if (m_store)
        ++m_store->m_savesHeld;
}

AccountStore::HeldSaves::~HeldSaves()
{
    if (!m_store || --m_store->m_savesHeld > 0)
        return;
    if (std::exchange(m_store->m_progressHeld, false) && m_saved)
        m_store->progressChanged();
}

bool AccountStore::countsWordsOf(const std::optional<QString> &account, const std::optional<QString> &signedIn) const
{
    if (account == signedIn || (account && signedIn && isSameAccount(account, signedIn)))
        return true;
    return !signedIn && account && m_account && m_account->collectionAccount()
        && isSameAccount(m_account->collectionAccount(), account);
}

QString AccountStore::currentAddress(const std::optional<QString> &email) const
{
    QString address = normalizedEmail(email.value_or(QString()));
    // Each rename points to a later address; the bound keeps a loop of renames from hanging.
    for (qsizetype step = 0; step <= m_renamed.size() && m_renamed.contains(address); ++step)
        address = m_renamed.value(address);
    return address;
}

bool AccountStore::isSameAccount(const std::optional<QString> &a, const std::optional<QString> &b) const
{
    const QString first = currentAddress(a);
    return !first.isEmpty() && first == currentAddress(b);
}

void AccountStore::renameAccount(const QString &from, const QString &to)
{
    const QString before = normalizedEmail(from);
    const QString after = normalizedEmail(to);
    if (before.isEmpty() || after.isEmpty() || before == after)
        return;
    m_renamed.insert(before, after);
    // An address given up and taken again later names the account anew.
    m_renamed.remove(after);
    if (m_account)
        followRenames(*m_account);
    bool renamedWaiting = false;
    for (const std::shared_ptr<Account> &record : waitingRecords()) {
        if (normalizedEmail(record->email().value_or(QString())) == before) {
            record->setEmail(after);
            record->setCollectionAccount(after);
            renamedWaiting = true;
        }
    }
    if (renamedWaiting)
        save();
}

void AccountStore::followRenames(Account &account)
{
    const std::optional<QString> bound = account.collectionAccount();
    if (!bound)
        return;
    if (!m_renamed.contains(normalizedEmail(*bound)))
        return;
    account.setCollectionAccount(currentAddress(bound));
    save();
}

bool AccountStore::save()
{
    if (!m_modelContext || m_savesHeld > 0)
        return false;
    try {
        m_modelContext->save();
    } catch (const StoreError &error) {
        qCCritical(Logger::account).noquote()
            << u"%1: %2"_qs.arg(QLatin1StringView(saveFailedLog), error.description());
        return false;
    }
    return true;
}

void AccountStore::progressChanged()
{
    if (m_savesHeld > 0) {
        m_progressHeld = true;
        return;
    }
    if (m_onProgressChanged)
        m_onProgressChanged();
}

std::optional<Unlock> AccountStore::recordWords(qint64 words, const QDateTime &at, const Calendar &calendar)
{
    if (!m_account)
        return std::nullopt;
    Account &account = *m_account;
    const qint64 previousTotal = account.wordsAllTime();
    // The week is judged by the current time in the user's calendar, not by `at`.
    account.incrementWords(words, m_clock, m_calendar());

    const QDateTime today = calendar.startOfDay(at);
    const std::optional<QDateTime> lastDay = account.lastDictationDay();
    if (!lastDay) {
        account.setStreakDays(1);
    } else if (!isSameDay(*lastDay, today, calendar)) {
        const QDateTime yesterday = calendar.addingDays(today, -1);
        // A gap, or a last day after today (the clock was set back), starts a new streak.
        const bool continues = yesterday.isValid() && isSameDay(*lastDay, yesterday, calendar);
        account.setStreakDays(continues ? account.streakDays() + 1 : 1);
    }
    account.setLastDictationDay(today);

    QStringList months = account.monthsUsed();
    appendIfMissing(months, Specials::monthKey(at, calendar));
    account.setMonthsUsed(months);

    QStringList unlocked = account.specialsUnlocked();
    QList<Special> newSpecials;
    for (const Special &special : Specials::earned(at, account.streakDays(), toSet(months), calendar)) {
        if (appendIfMissing(unlocked, special.id()))
            newSpecials.append(special);
    }
    account.setSpecialsUnlocked(unlocked);

    save();
    progressChanged();

    const QList<Milestone> &milestones = Milestones::all();
    const qint64 total = account.wordsAllTime();
    for (auto milestone = milestones.crbegin(); milestone != milestones.crend(); ++milestone) {
        if (previousTotal < milestone->words && milestone->words <= total)
            return Unlock { milestone->character, u"You've now written "_qs + milestone->title };
    }
    if (!newSpecials.isEmpty())
        return Unlock { newSpecials.first().character, newSpecials.first().done };
    return std::nullopt;
}

std::optional<Special> AccountStore::recordSkills(const UsageFacts &facts)
{
    if (!m_account)
        return std::nullopt;
    Account &account = *m_account;
    QStringList apps = account.appsUsed();
    if (facts.appBundleID)
        appendIfMissing(apps, *facts.appBundleID);
    account.setAppsUsed(apps);
    QStringList voices = account.voicesUsed();
    if (facts.voiceName)
        appendIfMissing(voices, *facts.voiceName);
    account.setVoicesUsed(voices);

    QStringList unlocked = account.specialsUnlocked();
    std::optional<Special> firstNew;
    for (const Special &skill : Skills::earned(facts, toSet(apps), toSet(voices))) {
        if (appendIfMissing(unlocked, skill.id()) && !firstNew)
            firstNew = skill;
    }
    account.setSpecialsUnlocked(unlocked);

    save();
    // A voice counts as progress even when it was used before; a new application alone does not.
    if (firstNew || facts.voiceName)
        progressChanged();
    return firstNew;
}

bool AccountStore::unlock(const Special &special)
{
    if (!m_account)
        return false;
    QStringList unlocked = m_account->specialsUnlocked();
    if (!appendIfMissing(unlocked, special.id()))
        return false;
    m_account->setSpecialsUnlocked(unlocked);
    save();
    progressChanged();
    return true;
}

QSet<QString> AccountStore::specialsUnlocked() const
{
    return m_account ? toSet(m_account->specialsUnlocked()) : QSet<QString>();
}

void AccountStore::prepareCollectionSync(const QString &email)
{
    if (!m_account)
        return;
    Account &account = *m_account;
    const QString owner = normalizedEmail(email);
    const std::optional<QString> bound = account.collectionAccount();
    if (bound && normalizedEmail(*bound) == owner) {
        bool changed = respell(account, owner);
        // Words waiting for this account although its counters are bound here (the store could not
        // be read when they were bound) go with this push.
        if (const qint64 waiting = takeWaitingWords(owner); waiting > 0) {
            account.setWordsAllTime(account.wordsAllTime() + waiting);
            account.setWordsUnsynced(account.wordsUnsynced() + waiting);
            changed = true;
        }
        if (changed)
            save();
        return;
    }
    if (bound) {
        switchCollection(account, owner);
        return;
    }
    // Words of a dictation of this account counted while the record was nobody's wait for it too.
    account.setWordsAllTime(account.wordsAllTime() + takeWaitingWords(owner));
    account.setWordsUnsynced(account.wordsAllTime());
    account.setCollectionAccount(owner);
    save();
}

void AccountStore::startCollectionClean(const QString &email)
{
    if (!m_account)
        return;
    const QString owner = normalizedEmail(email);
    const std::optional<QString> bound = m_account->collectionAccount();
    if (bound && normalizedEmail(*bound) == owner) {
        if (respell(*m_account, owner))
            save();
        return;
    }
    switchCollection(*m_account, owner);
}

bool AccountStore::respell(Account &account, const QString &owner)
{
    // A binding stored in another spelling of the address (capitals, white space) is the same
    // account's; it is kept in the one spelling from now on.
    if (account.collectionAccount() == owner)
        return false;
    account.setCollectionAccount(owner);
    return true;
}

void AccountStore::switchCollection(Account &account, const QString &owner)
{
    // Words counted here for an account that no backend has yet are that account's still: they
    // wait for its next sign-in, whoever signs in meanwhile.
    if (const std::optional<QString> bound = account.collectionAccount(); bound && account.wordsUnsynced() > 0)
        addWaitingWords(*bound, account.wordsUnsynced());
    resetCollectionProgress(account);
    account.setCollectionAccount(owner);
    const qint64 waiting = takeWaitingWords(owner);
    account.setWordsUnsynced(waiting);
    account.setWordsAllTime(waiting);
    save();
}

qint64 AccountStore::takeWaitingWords(const QString &owner)
{
    qint64 waiting = 0;
    for (const std::shared_ptr<Account> &record : waitingRecords()) {
        if (isSameAccount(record->email(), owner)) {
            waiting += record->wordsUnsynced();
            m_modelContext->remove(record);
        }
    }
    return waiting;
}

QList<std::shared_ptr<Account>> AccountStore::waitingRecords() const
{
    if (!m_modelContext)
        return {};
    try {
        return m_modelContext->fetch<Account>([](const Account &account) { return account.email().has_value(); });
    } catch (const StoreError &) {
        return {};
    }
}

void AccountStore::addWaitingWords(const QString &email, qint64 words)
{
    if (!m_modelContext || words <= 0)
        return;
    const QString owner = currentAddress(email);
    for (const std::shared_ptr<Account> &record : waitingRecords()) {
        if (normalizedEmail(record->email().value_or(QString())) == owner) {
            record->setWordsUnsynced(record->wordsUnsynced() + words);
            return;
        }
    }
    const QDateTime now = m_clock.now();
    auto waiting = std::make_shared<Account>(owner, 0, m_calendar().startOfWeek(now), now, now);
    waiting->setCollectionAccount(owner);
    waiting->setWordsUnsynced(words);
    waiting->setWordsAllTimeSeeded(true);
    m_modelContext->insert(waiting);
}

void AccountStore::keepWordsFor(const QString &email, qint64 words)
{
    if (!m_account || words <= 0)
        return;
    if (isSameAccount(m_account->collectionAccount(), email)) {
        returnPushedWords(words);
        return;
    }
    addWaitingWords(email, words);
    save();
}

qint64 AccountStore::wordsWaitingFor(const QString &email) const
{
    qint64 words = 0;
    for (const std::shared_ptr<Account> &record : waitingRecords()) {
        if (isSameAccount(record->email(), email))
            words += record->wordsUnsynced();
    }
    return words;
}

void AccountStore::resetCollectionProgress(Account &account)
{
    account.setWordsAllTime(0);
    account.setStreakDays(0);
    account.setLastDictationDay(std::nullopt);
    account.setSpecialsUnlocked({});
    account.setMonthsUsed({});
    account.setAppsUsed({});
    account.setVoicesUsed({});
    account.setWordsUnsynced(0);
}

std::optional<CollectionPush> AccountStore::collectionPush(const Calendar &calendar) const
{
    if (!m_account)
        return std::nullopt;
    const Account &account = *m_account;
    std::optional<QString> lastDay;
    if (const std::optional<QDateTime> day = account.lastDictationDay())
        lastDay = UsageAnalytics::dayString(*day, calendar);
    return CollectionPush { account.wordsUnsynced(), account.streakDays(), lastDay, account.specialsUnlocked(),
        account.monthsUsed(), account.voicesUsed() };
}

void AccountStore::applyCollection(const CollectionReply &reply, qint64 pushedWords, const Calendar &calendar)
{
    if (!m_account)
        return;
    Account &account = *m_account;
    // Only what the push carried is acknowledged; words recorded meanwhile go with the next one.
    const qint64 unsynced = std::max<qint64>(0, account.wordsUnsynced() - pushedWords);
    account.setWordsUnsynced(unsynced);
    account.setWordsAllTime(reply.wordsAllTime + unsynced);
    account.setSpecialsUnlocked(sortedUnion(account.specialsUnlocked(), reply.specials));
    account.setMonthsUsed(sortedUnion(account.monthsUsed(), reply.months));
    account.setVoicesUsed(sortedUnion(account.voicesUsed(), reply.voices));

    // A local day later than the server's (a dictation during the request) keeps its streak.
    const std::optional<QDateTime> serverDay
        = reply.lastDictationDay ? parseDay(*reply.lastDictationDay, calendar) : std::nullopt;
    if (serverDay) {
        const std::optional<QDateTime> localDay = account.lastDictationDay();
        if (!localDay || *serverDay >= calendar.startOfDay(*localDay)) {
            account.setLastDictationDay(*serverDay);
            account.setStreakDays(reply.streakDays);
        }
    }
    save();
}

bool AccountStore::acknowledgePushedWords(qint64 pushedWords)
{
    if (!m_account)
        return false;
    // A save refused earlier left its words on the record with their session unsaved beside it:
    // both reach the file in this save, or the words are not pushed. A push of words no stored
    // session holds would count them at the account for a dictation the history lacks, and again
    // when a kept recording of it is taken up later.
    const qint64 before = m_account->wordsUnsynced();
    m_account->setWordsUnsynced(std::max<qint64>(0, before - pushedWords));
    if (save())
        return true;
    m_account->setWordsUnsynced(before);
    return false;
}

void AccountStore::returnPushedWords(qint64 pushedWords)
{
    if (!m_account || pushedWords <= 0)
        return;
    m_account->setWordsUnsynced(m_account->wordsUnsynced() + pushedWords);
    save();
}

std::optional<QDateTime> AccountStore::parseDay(QStringView text, const Calendar &calendar)
{
    // Pieces that are not plain decimal numbers are passed over.
    QList<qint64> numbers;
    for (QStringView piece : text.split(u'-', Qt::SkipEmptyParts)) {
        const QStringView digits = piece.startsWith(u'+') ? piece.mid(1) : piece;
        const bool isDecimal = !digits.isEmpty()
            && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        bool fits = false;
        const qint64 number = digits.toLongLong(&fits, 10);
        if (isDecimal && fits)
            numbers.append(number);
    }
    if (numbers.size() != 3)
        return std::nullopt;
    const auto inRange
        = [](qint64 n) { return n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max(); };
    if (!std::all_of(numbers.cbegin(), numbers.cend(), inRange))
        return std::nullopt;
    const QDateTime day = calendar.date(int(numbers[0]), int(numbers[1]), int(numbers[2]));
    return day.isValid() ? std::optional<QDateTime>(day) : std::nullopt;
}
