#pragma once

#include <QList>
#include <QString>

#include <optional>

// The two legal pages the reader shows, in this order. The raw value is also the page's title.
enum class LegalPage { terms, privacy };

namespace LegalPages {

// Both pages, terms first.
const QList<LegalPage> &all();
// "Terms of Use" or "Privacy Policy".
QString rawValue(LegalPage page);
// The page whose raw value is exactly `rawValue`; none for any other text.
std::optional<LegalPage> fromRawValue(const QString &rawValue);

} // namespace LegalPages
