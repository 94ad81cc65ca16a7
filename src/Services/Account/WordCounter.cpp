#include "Services/Account/WordCounter.h"

#include "Foundation/Logger.h"
#include "Services/Account/AccountStore.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>

#include <memory>

namespace {

// Building a word iterator loads its rules; each thread keeps one and reuses it.
icu::BreakIterator *wordIterator()
{
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(created) : nullptr;
    }();
    return iterator.get();
}

} // namespace

qint64 WordCounter::wordCount(QStringView text)
{
    if (text.isEmpty())
        return 0;
    icu::BreakIterator *iterator = wordIterator();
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
