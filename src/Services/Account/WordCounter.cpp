#include "Services/Account/WordCounter.h"

#include "Foundation/Logger.h"
#include "Foundation/ThreadSafety.h"
#include "Services/Account/AccountStore.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>

#include <memory>
#include <vector>

namespace {

// Building a word iterator loads its rules, so each one built is kept for the next count: as many
// as counts have run at once. Never taken apart: the words of a dictation kept as the process
// ends are counted after exit() has taken apart what it takes apart.
class WordIterator
{
public:
    WordIterator()
    {
        {
            Idle &kept = idle();
            const MutexLock held(kept.lock);
            if (!kept.iterators.empty()) {
                m_iterator = kept.iterators.back();
                kept.iterators.pop_back();
                return;
            }
        }
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
        if (U_SUCCESS(status))
            m_iterator = created.release();
    }
    ~WordIterator()
    {
        if (!m_iterator)
            return;
        Idle &kept = idle();
        const MutexLock held(kept.lock);
        kept.iterators.push_back(m_iterator);
    }
    WordIterator(const WordIterator &) = delete;
    WordIterator &operator=(const WordIterator &) = delete;

    icu::BreakIterator *get() const { return m_iterator; }

private:
    struct Idle
    {
        Mutex lock;
        std::vector<icu::BreakIterator *> iterators TAVRO_GUARDED_BY(lock);
    };
    static Idle &idle()
    {
        static Idle &shared = *new Idle;
        return shared;
    }

    icu::BreakIterator *m_iterator = nullptr;
};

} // namespace

qint64 WordCounter::wordCount(QStringView text)
{
    if (text.isEmpty())
        return 0;
    const WordIterator borrowed;
    icu::BreakIterator *iterator = borrowed.get();
    if (!iterator)
        return 0;
    // Aliases the text without copying; the iterator is reset before the text goes away.
    const icu::UnicodeString unicode(false, reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()));
    iterator->setText(unicode);
    qint64 words = 0;
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
        if (iterator->getRuleStatus() != UBRK_WORD_NONE)
            ++words;
    }
    iterator->setText(icu::UnicodeString());
    return words;
}

std::optional<Unlock> WordCounter::record(
    QStringView text, AccountStore &store, const Clock &clock, const Calendar &calendar)
{
    const qint64 words = wordCount(text);
    if (words <= 0)
        return std::nullopt;
    return store.recordWords(words, clock.now(), calendar);
}

void WordCounter::logRecorded(QStringView text, const AccountStore &store)
{
    const qint64 words = wordCount(text);
    if (words <= 0)
        return;
    const std::shared_ptr<Account> account = store.account();
    qCDebug(Logger::account).noquote() << u"%1 %2 words (total this week: %3)"_qs.arg(QLatin1StringView(recordedLog))
                                              .arg(words)
                                              .arg(account ? account->wordsThisWeek() : 0);
}
