/*
 * Picks a symbol name by searching an application's name and identifier, joined into one
 * lower-case text, for a fixed table of keywords.
 */
#include "Utilities/AppGlyph.h"

#include <utility>

namespace AppGlyph {

namespace {

// Tested in order and the first keyword found anywhere wins, so "xcode" must come before
// "code" and every "…mail…" stops at the first row.
constexpr std::pair<QStringView, QStringView> rows[] = {
    { u"mail", u"envelope.fill" },
    { u"outlook", u"envelope.fill" },
    { u"slack", u"number" },
    { u"discord", u"bubble.left.and.bubble.right.fill" },
    { u"messages", u"message.fill" },
    { u"whatsapp", u"message.fill" },
    { u"telegram", u"paperplane.fill" },
    { u"signal", u"message.fill" },
    { u"notion", u"doc.text.fill" },
    { u"notes", u"note.text" },
    { u"obsidian", u"note.text" },
    { u"bear", u"note.text" },
    { u"pages", u"doc.richtext.fill" },
    { u"word", u"doc.richtext.fill" },
    { u"docs", u"doc.richtext.fill" },
    { u"linear", u"checklist" },
    { u"jira", u"checklist" },
    { u"asana", u"checklist" },
    { u"xcode", u"hammer.fill" },
    { u"code", u"chevron.left.forwardslash.chevron.right" },
    { u"cursor", u"chevron.left.forwardslash.chevron.right" },
    { u"terminal", u"terminal.fill" },
    { u"safari", u"safari.fill" },
    { u"chrome", u"globe" },
    { u"arc", u"globe" },
    { u"keynote", u"play.rectangle.fill" },
    { u"powerpoint", u"play.rectangle.fill" },
    { u"calendar", u"calendar" },
};
// Adding or removing a row stops the build until this count is changed too.
static_assert(std::size(rows) == 28);

} // namespace

// Matching is by substring, not by whole word, so a short new keyword can catch unrelated names
// and its place in the table matters. "Xcode" with no identifier becomes "xcode ", passes the rows
// above and stops at "hammer.fill".
QString symbol(const std::optional<QString> &appName, const std::optional<QString> &bundleID)
{
    // The space keeps a keyword from matching across the join. With both values absent only the
    // space remains, and the fallback is returned.
    const QString text = (appName.value_or(QString()) + u' ' + bundleID.value_or(QString())).toLower();
    for (const auto &[keyword, name] : rows)
        if (text.contains(keyword))
            return name.toString();
    return fallback.toString();
}

} // namespace AppGlyph
