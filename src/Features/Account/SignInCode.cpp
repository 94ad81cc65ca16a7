#include "Features/Account/SignInCode.h"

#include <QChar>
#include <QList>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>

QString SignInCode::clean(const QString &text)
{
    QString code;
    // A character is a grapheme cluster: a digit carrying a combining mark or a keycap sign is
    // not a plain digit and does not count. ICU finds the clusters: Qt's finder splits a
    // character outside the basic plane in two when another follows it.
    const icu::UnicodeString unicode(false, reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::BreakIterator> graphemes(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !graphemes)
        return code;
    graphemes->setText(unicode);
    int32_t start = graphemes->first();
    for (int32_t end = graphemes->next(); end != icu::BreakIterator::DONE && code.size() < length;
         start = end, end = graphemes->next()) {
        const auto codePoints = QStringView(text).sliced(start, end - start).toUcs4();
        if (codePoints.size() != 1)
            continue;
        const char32_t codePoint = codePoints.first();
        if (QChar::category(codePoint) != QChar::Number_DecimalDigit)
            continue;
        const int value = QChar::digitValue(codePoint);
        if (value >= 0 && value <= 9)
            code.append(QChar(u'0' + value));
    }
    return code;
}
