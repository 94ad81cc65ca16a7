/*
 * Turns stored symbol names into characters of an icon font and supplies that font. A fixed table
 * is indexed by name into a hash on the first lookup, and the font is registered from the
 * resources on the first request for it. Each of these is built once and kept for the life of the
 * process. A glyph has to be drawn with the font given here, since its code point lies in
 * Unicode's private use area and has no agreed meaning in other fonts.
 */
#include "Utilities/Symbols.h"

#include <QFontDatabase>
#include <QHash>

#include <algorithm>
#include <cmath>

// Names do not map one to one: "pencil" and "pencil.circle.fill" share 0xE3C9, and "circle" and
// "circle.dashed" share 0xE836, so a code point cannot be turned back into its name. A new entry's
// code point has to fit in 16 bits, because it becomes a single QChar.
const QList<Symbols::Entry> &Symbols::table()
{
    // Never deleted, so the reference stays valid even while other statics are being destroyed at
    // exit. The language makes the first initialisation thread-safe.
    static const QList<Entry> &entries = *new QList<Entry> {
        { "lock.fill", "lock", 0xE897 },
        { "checkmark", "check", 0xE5CA },
        { "exclamationmark.circle.fill", "error", 0xE000 },
        { "exclamationmark", "priority_high", 0xE645 },
        { "exclamationmark.triangle.fill", "warning", 0xE002 },
        { "exclamationmark.circle", "error_outline", 0xE001 },
        { "mic.fill", "mic", 0xE029 },
        { "stop.fill", "stop", 0xE047 },
        { "xmark", "close", 0xE5CD },
        { "globe", "language", 0xE894 },
        { "sparkles", "auto_awesome", 0xE65F },
        { "doc.on.doc", "content_copy", 0xE14D },
        { "text.quote", "format_quote", 0xE244 },
        // The setup's voice cards: the tidy-up card and an unchosen card's mark.
        { "text.alignleft", "format_align_left", 0xE236 },
        { "circle", "radio_button_unchecked", 0xE836 },
        { "envelope.fill", "mail", 0xE158 },
        { "number", "tag", 0xE9EF },
        { "bubble.left.and.bubble.right.fill", "forum", 0xE0BF },
        { "message.fill", "chat", 0xE0B7 },
        { "paperplane.fill", "send", 0xE163 },
        { "doc.text.fill", "description", 0xE873 },
        { "note.text", "sticky_note_2", 0xF1FC },
        { "doc.richtext.fill", "article", 0xEF42 },
        { "checklist", "checklist", 0xE6B1 },
        { "hammer.fill", "handyman", 0xF10B },
        { "chevron.left.forwardslash.chevron.right", "code", 0xE86F },
        { "terminal.fill", "terminal", 0xEB8E },
        { "safari.fill", "explore", 0xE87A },
        { "play.rectangle.fill", "slideshow", 0xE41B },
        { "calendar", "calendar_today", 0xE935 },
        { "text.bubble.fill", "chat_bubble", 0xE0CA },
        { "briefcase", "work", 0xE8F9 },
        { "bubble.left", "chat_bubble_outline", 0xE0CB },
        { "crown", "workspace_premium", 0xE7AF },
        { "paintbrush", "brush", 0xE3AE },
        { "person.circle", "account_circle", 0xE853 },
        { "externaldrive.badge.exclamationmark", "disc_full", 0xE610 },
        { "checkmark.circle.fill", "check_circle", 0xE86C },
        { "bolt.fill", "flash_on", 0xE3E7 },
        { "magnifyingglass", "search", 0xE8B6 },
        { "xmark.circle.fill", "cancel", 0xE5C9 },
        // The voice editor's icon picker, its back arrow, icon badge and notes.
        { "heart", "favorite_border", 0xE87E },
        { "bolt", "bolt", 0xEA0B },
        { "star.circle", "stars", 0xE8D0 },
        { "flame", "local_fire_department", 0xEF55 },
        { "leaf", "eco", 0xEA35 },
        { "pencil", "edit", 0xE3C9 },
        { "text.cursor", "text_fields", 0xE262 },
        { "book.closed", "book", 0xE865 },
        { "mic", "mic_none", 0xE02A },
        { "waveform", "graphic_eq", 0xE1B8 },
        { "lightbulb", "lightbulb", 0xE0F0 },
        { "megaphone", "campaign", 0xEF49 },
        { "graduationcap", "school", 0xE80C },
        { "desktopcomputer", "desktop_windows", 0xE30C },
        { "network", "lan", 0xEB2F },
        { "chart.bar", "bar_chart", 0xE26B },
        { "doc.text", "description", 0xE873 },
        { "envelope", "mail_outline", 0xE0E1 },
        { "phone", "phone", 0xE0CD },
        { "figure.walk", "directions_walk", 0xE536 },
        { "hand.raised", "pan_tool", 0xE925 },
        { "moon.stars", "nights_stay", 0xEA46 },
        { "arrow.left", "arrow_back", 0xE5C4 },
        // Drawn on a filled circle by its user: the font has no circled pencil.
        { "pencil.circle.fill", "edit", 0xE3C9 },
        { "info.circle", "info_outline", 0xE88F },
        // Stands for a progress spinner beside a label that says work is under way.
        { "arrow.triangle.2.circlepath", "autorenew", 0xE863 },
        { "person.2.fill", "group", 0xE7EF },
        { "character.book.closed.fill", "menu_book", 0xEA19 },
        { "circle.dashed", "radio_button_unchecked", 0xE836 },
        { "arrow.right", "arrow_forward", 0xE5C8 },
        // The history's session actions.
        { "arrow.down.right.and.arrow.up.left", "close_fullscreen", 0xF1CF },
        { "textformat", "text_format", 0xE165 },
        { "list.bullet", "format_list_bulleted", 0xE241 },
        { "doc.text.magnifyingglass", "find_in_page", 0xE880 },
        { "chevron.left", "chevron_left", 0xE5CB },
        { "square.and.arrow.up", "ios_share", 0xE6B8 },
        { "trash", "delete_outline", 0xE92E },
        { "cloud.fill", "cloud", 0xE2BD },
        { "checkmark.shield.fill", "verified_user", 0xE8E8 },
        { "camera.fill", "photo_camera", 0xE412 },
        { "macwindow", "web_asset", 0xE069 },
        { "chart.line.downtrend.xyaxis", "trending_down", 0xE8E3 },
        { "text.bubble", "chat_bubble_outline", 0xE0CB },
        { "server.rack", "dns", 0xE875 },
        { "doc.on.clipboard", "content_paste", 0xE14F },
        { "ladybug", "bug_report", 0xE868 },
        // The Home screen's voice tile and the consent banner.
        { "arrow.left.arrow.right", "swap_horiz", 0xE8D4 },
        { "hand.raised.fill", "pan_tool", 0xE925 },
        { "plus", "add", 0xE145 },
        { "ear", "hearing", 0xE023 },
        // The voices gallery: the hover mark of a voice tile and the "New Voice" button.
        { "checkmark.circle", "check_circle_outline", 0xE92D },
        // The settings window's sections and cards.
        { "person.crop.circle", "account_circle", 0xE853 },
        { "keyboard", "keyboard", 0xE312 },
        { "pencil.line", "edit_note", 0xE745 },
        { "checkmark.shield", "verified_user", 0xE8E8 },
        { "lock", "lock_outline", 0xE899 },
        { "gearshape", "settings", 0xE8B8 },
        { "hand.point.up.left.fill", "touch_app", 0xE913 },
        // The collection's share and save buttons.
        { "arrow.down.to.line", "download", 0xF090 },
    };
    return entries;
}

namespace {
// Built from the table on first use, so that a lookup does not scan the list. Should a name appear
// twice in the table, insert keeps the later entry.
const QHash<QString, char16_t> &byName()
{
    static const QHash<QString, char16_t> &map = *new QHash<QString, char16_t>([] {
        QHash<QString, char16_t> m;
        for (const Symbols::Entry &e : Symbols::table())
            m.insert(QString::fromLatin1(e.name), e.codePoint);
        return m;
    }());
    return map;
}
} // namespace

// Matching is exact and case-sensitive. An unknown or empty name yields the fallback 0xEF4A, which
// no table entry uses, so it differs from the glyph of the stored name "circle", 0xE836.
QChar Symbols::glyph(const QString &name)
{
    return QChar(byName().value(name, fallbackCodePoint));
}

// Tells a real match from the fallback, which glyph() hands back without any sign that the name
// was missing.
bool Symbols::isKnown(const QString &name)
{
    return byName().contains(name);
}

// The font database needs the application object, so the first call has to come after that is
// constructed. The outcome is kept either way: after a failed registration, later calls return the
// same empty name and do not try again.
QString Symbols::family()
{
    static const QString &registered = *new QString([] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/symbols/MaterialIcons-Regular.ttf"));
        // A failed registration gives the id -1, for which the list of families is empty.
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.first();
    }());
    return registered;
}

// Sizes go to the nearest whole pixel, so 13.5 becomes 14, and anything that would round to 0 or
// below becomes 1, because Qt accepts only pixel sizes above zero.
QFont Symbols::font(qreal pixelSize)
{
    QFont f(family());
    f.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    // Keeps Qt from taking a character this font lacks from some other font.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}
