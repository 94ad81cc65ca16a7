#include "Utilities/Symbols.h"

#include <QFontDatabase>
#include <QHash>

#include <algorithm>
#include <cmath>

const QList<Symbols::Entry> &Symbols::table()
{
    static const QList<Entry> entries {
        { "lock.fill", "lock", 0xE897 },
        { "checkmark", "check", 0xE5CA },
        { "exclamationmark.circle.fill", "error", 0xE000 },
        { "exclamationmark", "priority_high", 0xE645 },
        { "exclamationmark.circle", "error_outline", 0xE001 },
        { "mic.fill", "mic", 0xE029 },
        { "stop.fill", "stop", 0xE047 },
        { "xmark", "close", 0xE5CD },
        { "globe", "language", 0xE894 },
        { "sparkles", "auto_awesome", 0xE65F },
        { "doc.on.doc", "content_copy", 0xE14D },
        { "text.quote", "format_quote", 0xE244 },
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
    };
    return entries;
}

namespace {
const QHash<QString, char16_t> &byName()
{
    static const QHash<QString, char16_t> map = [] {
        QHash<QString, char16_t> m;
        for (const Symbols::Entry &e : Symbols::table())
            m.insert(QString::fromLatin1(e.name), e.codePoint);
        return m;
    }();
    return map;
}
} // namespace

QChar Symbols::glyph(const QString &name)
{
    return QChar(byName().value(name, fallbackCodePoint));
}

bool Symbols::isKnown(const QString &name)
{
    return byName().contains(name);
}

QString Symbols::family()
{
    static const QString registered = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/symbols/MaterialIcons-Regular.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.first();
    }();
    return registered;
}

QFont Symbols::font(qreal pixelSize)
{
    QFont f(family());
    f.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}
