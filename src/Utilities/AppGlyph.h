#pragma once

#include <QString>

#include <optional>

// The symbol that marks where a dictation went, chosen from the application's name and
// identifier by keyword; "text.bubble.fill" when no keyword matches.
namespace AppGlyph {

inline constexpr QStringView fallback = u"text.bubble.fill";

QString symbol(const std::optional<QString> &appName, const std::optional<QString> &bundleID);

} // namespace AppGlyph
