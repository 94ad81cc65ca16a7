/*
 * Decides from an application's identifiers whether it is a terminal and which selection it
 * pastes, and cleans dictated text to suit. Both questions are exact lookups in fixed sets, and
 * the xterm set is merged into the terminal set, so an application that pastes PRIMARY also counts
 * as a terminal. Cleaning first unifies line endings, then drops control characters, and only for
 * terminals joins the lines into one.
 */
#include "Core/TextInsertion/InsertionPolicy.h"

namespace {

// xterm and the rxvt family, which paste PRIMARY with Shift+Insert.
const QSet<QString> &xtermFamily()
{
    // Built on first use and deliberately never deleted, so the reference stays valid even while
    // other static objects are destroyed at exit.
    static const QSet<QString> &identifiers = *new QSet<QString> {
        u"xterm"_qs,
        u"XTerm"_qs,
        u"uxterm"_qs,
        u"UXTerm"_qs,
        u"debian-xterm"_qs,
        u"debian-uxterm"_qs,
        u"urxvt"_qs,
        u"URxvt"_qs,
        u"rxvt"_qs,
        u"Rxvt"_qs,
    };
    return identifiers;
}

// An empty identifier list gives false, so an unknown application is treated as no terminal.
bool containsAny(const QSet<QString> &known, const QStringList &identifiers)
{
    return std::any_of(identifiers.begin(), identifiers.end(), [&](const QString &id) { return known.contains(id); });
}

} // namespace

const QSet<QString> &InsertionPolicy::terminalIdentifiers()
{
    // A new name that pastes PRIMARY belongs in xtermFamily alone; the union brings it in here.
    static const QSet<QString> &identifiers = *new QSet<QString>(QSet<QString> {
        // GNOME Terminal and GNOME Console
        u"org.gnome.Terminal"_qs,
        u"gnome-terminal-server"_qs,
        u"Gnome-terminal"_qs,
        u"gnome-terminal"_qs,
        u"org.gnome.Console"_qs,
        u"kgx"_qs,
        u"org.gnome.Ptyxis"_qs,
        // Konsole and Yakuake
        u"org.kde.konsole"_qs,
        u"konsole"_qs,
        u"org.kde.yakuake"_qs,
        u"yakuake"_qs,
        // kitty
        u"kitty"_qs,
        u"net.kovidgoyal.kitty"_qs,
        // Alacritty
        u"Alacritty"_qs,
        u"alacritty"_qs,
        u"org.alacritty"_qs,
        u"io.alacritty"_qs,
        // WezTerm
        u"org.wezfurlong.wezterm"_qs,
        u"wezterm"_qs,
        u"com.github.wez.wezterm"_qs,
        // foot
        u"foot"_qs,
        u"footclient"_qs,
        u"org.codeberg.dnkl.foot"_qs,
        u"org.codeberg.dnkl.footclient"_qs,
        // Tilix
        u"com.gexperts.Tilix"_qs,
        u"tilix"_qs,
        u"Tilix"_qs,
        // Terminator
        u"terminator"_qs,
        u"Terminator"_qs,
        // Xfce Terminal
        u"xfce4-terminal"_qs,
        u"Xfce4-terminal"_qs,
        u"org.xfce.terminal"_qs,
        // Ghostty
        u"com.mitchellh.ghostty"_qs,
        u"ghostty"_qs,
        // Other desktops' and stand-alone terminals
        u"mate-terminal"_qs,
        u"Mate-terminal"_qs,
        u"lxterminal"_qs,
        u"Lxterminal"_qs,
        u"qterminal"_qs,
        u"QTerminal"_qs,
        u"terminology"_qs,
        u"Terminology"_qs,
        u"sakura"_qs,
        u"Sakura"_qs,
        u"guake"_qs,
        u"Guake"_qs,
        u"tilda"_qs,
        u"Tilda"_qs,
        u"st-256color"_qs,
        u"cool-retro-term"_qs,
        u"com.raggesilver.BlackBox"_qs,
        u"hyper"_qs,
        u"Hyper"_qs,
        u"co.zeit.hyper"_qs,
        u"dev.warp.Warp"_qs,
        u"dev.warp.Warp-Stable"_qs,
    }
                                                                     .unite(xtermFamily()));
    return identifiers;
}

bool InsertionPolicy::isTerminal(const QStringList &identifiers)
{
    return containsAny(terminalIdentifiers(), identifiers);
}

// Callers choosing a paste key must ask this before isTerminal, which is true for these
// applications as well.
bool InsertionPolicy::pastesPrimarySelection(const QStringList &identifiers)
{
    return containsAny(xtermFamily(), identifiers);
}

namespace {

// The gap between the ranges keeps tab (0x09) and line feed (0x0A). Carriage return (0x0D) is
// removed, so it must have become a line feed before this runs.
bool isRemovedControl(char16_t unit)
{
    return (unit <= 0x08) || (unit >= 0x0B && unit <= 0x1F) || (unit >= 0x7F && unit <= 0x9F);
}

// U+2028 and U+2029 separate lines and paragraphs but lie outside the removed control ranges, so
// they are caught here.
bool isTerminalSeparator(QChar c)
{
    return c == u'\n' || c == u'\t' || c == QChar(0x2028) || c == QChar(0x2029);
}

} // namespace

QString InsertionPolicy::clean(const QString &text, const QStringList &identifiers)
{
    QString result = text;
    // Pairs go first: replacing single carriage returns first would turn one CRLF into two line
    // breaks.
    result.replace(u"\r\n"_qs, u"\n"_qs);
    result.replace(u'\r', u'\n');
    // Every control character is one UTF-16 unit, so removing units never splits a pair.
    result.removeIf([](QChar c) { return isRemovedControl(c.unicode()); });
    if (!isTerminal(identifiers))
        return result;

    QStringList pieces;
    qsizetype start = 0;
    // The extra step at i == size closes the last piece, and testing it first avoids reading past
    // the end. For "a\n\nb", "a" is taken at i = 1, the empty piece at i = 2 is skipped and "b" is
    // taken at i = 4, giving "a b".
    for (qsizetype i = 0; i <= result.size(); ++i) {
        if (i == result.size() || isTerminalSeparator(result[i])) {
            if (i > start)
                pieces.append(result.mid(start, i - start));
            start = i + 1;
        }
    }
    // Text made only of separators or spaces comes out empty, which insertText reports as success
    // without pasting.
    return pieces.join(u' ').trimmed();
}
