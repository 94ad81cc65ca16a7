// Gallery entries of the shared look: palette, type, every component in each variant and state,
// the mascot pictures, the tray icon and the symbols.

#include "Gallery.h"

#include "Foundation/KeyCombo.h"
#include "Utilities/Animation.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/Chip.h"
#include "Utilities/KeyCap.h"
#include "Utilities/MenuBarIcon.h"
#include "Utilities/PillButton.h"
#include "Utilities/SegmentedPill.h"
#include "Utilities/Symbols.h"
#include "Utilities/TavroSwitch.h"
#include "Utilities/TavryImage.h"
#include "Utilities/Tile.h"
#include "Utilities/VoiceStyle.h"
#include "Utilities/WaveBars.h"
#include "Utilities/Wordmark.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>

using namespace Gallery;

namespace {
// Each backdrop helper fixes one ground colour, so an entry chooses its ground by the helper it
// calls and passes content whose foreground reads on it.
QWidget *paperBackdrop(QWidget *content)
{
    return backdrop(Brand::paper, content);
}

QWidget *whiteBackdrop(QWidget *content)
{
    return backdrop(Brand::white, content);
}

// Brand::ink is the ground here and the text colour on the light grounds, so content placed on it
// needs a foreground other than ink, such as white or orange, or a component's own dark look.
QWidget *darkBackdrop(QWidget *content)
{
    return backdrop(Brand::ink, content);
}

// The three sizes of one pill style in a row, for each state of a pill.
QList<PillButton *> pills(const PillButtonStyle &base, const QString &label)
{
    // The pills are created without a parent, and the list only points at them. They must end up
    // under the entry's root widget, because the later steps find them there with findChildren.
    QList<PillButton *> list;
    for (const auto size :
        { PillButtonStyle::Size::small, PillButtonStyle::Size::regular, PillButtonStyle::Size::large }) {
        // A copy for each size, so every other property of the base style stays the same along the
        // row.
        PillButtonStyle style = base;
        style.size = size;
        list << new PillButton(label, style);
    }
    return list;
}

QWidget *pillRow(const QList<PillButton *> &list)
{
    // A QList of PillButton pointers does not convert to a QList of QWidget pointers, so a new
    // list is built from the iterators, which converts each pointer. The pills themselves are not
    // copied.
    return row(QList<QWidget *>(list.begin(), list.end()), 16, Qt::AlignVCenter);
}

// The regular size is only a starting value in the state pictures, where pills() sets the size of
// each copy. The full-width entry uses the orange style at this size and makes its copy of the
// paper style small.
const PillButtonStyle inkPill { Brand::ink, Brand::white, PillButtonStyle::Size::regular, false, true };
const PillButtonStyle orangePill { Brand::orange, Brand::white, PillButtonStyle::Size::regular, false, true };
const PillButtonStyle paperPill { Brand::paper, Brand::ink, PillButtonStyle::Size::regular, false, true };

// Builds nine pills, three styles in three sizes. The optional apply step runs on each pill while
// the entry is being built, which suits lasting properties such as being disabled. States that
// need a shown widget, such as hover or focus, are set by the entry's second function instead.
QWidget *pillStates(const std::function<void(PillButton *)> &apply, bool dimsWhenDisabled = true)
{
    QList<QWidget *> rows;
    // The style is taken by value, so changing its dimming flag leaves the shared constants
    // untouched.
    for (PillButtonStyle style : { inkPill, orangePill, paperPill }) {
        style.dimsWhenDisabled = dimsWhenDisabled;
        const QList<PillButton *> list = pills(style, u"Start Dictation"_qs);
        rows << pillRow(list);
        // Entries that need no change pass {}, which makes an empty std::function. Calling one
        // throws std::bad_function_call, so it is tested first.
        if (apply) {
            for (PillButton *pill : list)
                apply(pill);
        }
    }
    return whiteBackdrop(column(rows));
}

// Reaches the pills from the outermost widget, which is all that an entry's second function
// receives. findChildren searches through every level, so the column and rows in between do not
// matter.
void forEachPill(QWidget *root, const std::function<void(PillButton *)> &f)
{
    for (PillButton *pill : root->findChildren<PillButton *>())
        f(pill);
}

// Each option pairs the id that a selection is compared with and the text shown. The order matters
// too: the focus and sliding entries pick segments by position, 0 for raw, 1 for clean and 2 for
// structured.
const QList<SegmentedPill::Option> outputModes {
    { u"raw"_qs, u"Word for word"_qs },
    { u"clean"_qs, u"Clean"_qs },
    { u"structured"_qs, u"Structured"_qs },
};

// The dark flag sets both the pill's look and its backdrop, so the two cannot disagree. A
// selection is one of the option ids; an id outside the list is how the entry without a selection
// is made.
QWidget *segmented(const QVariant &selection, bool dark, bool small, int width = 360)
{
    auto *pill = new SegmentedPill(outputModes, selection, dark, small);
    pill->setFixedWidth(width);
    return dark ? darkBackdrop(pill) : whiteBackdrop(pill);
}

QWidget *keyCapRows(KeyCap::Style style, qreal size)
{
    // The first and last combos come from KeyCombo, so their pictures follow its definitions. The
    // others are a code with a modifier mask whose bits add up: Shift alone is 0x20000, and
    // Super+Shift is 0x100000 + 0x20000 = 0x120000. A mask of 0 leaves the key by itself.
    const QList<KeyCombo> combos {
        KeyCombo::defaultShortcut(),
        { 2, 0x120000 }, // Super+Shift+D
        { 49, 0xC0000 }, // Ctrl+Alt+Space
        { 1002, 0x20000 }, // Shift+middle button
        { 53, 0 }, // Esc
        KeyCombo::rightCommandOption(),
    };
    QList<QWidget *> rows;
    for (const KeyCombo &combo : combos)
        rows << new KeyCapRow(combo, style, size);
    return column(rows, 10);
}

// The two small labels are given fg directly, the upper one at 70% opacity, while the large number
// is given no colour of its own.
QWidget *tile(const std::optional<TileRing> &ring, const QColor &bg, const QColor &fg)
{
    auto *content = column({ new MicroLabel(u"Words this week"_qs, Brand::withOpacity(fg, 0.7)),
                               new BrandLabel(u"1,284"_qs, 44, BrandFont::heavy, -0.04, std::nullopt),
                               new TileLabel(u"Up 12% on last week"_qs, fg) },
        6);
    auto *t = new Tile(bg, fg, 20, ring, content);
    // One fixed size for all the tile entries, so that their pictures differ only in ring and
    // colours.
    t->setFixedSize(300, 180);
    return t;
}

// Draws one symbol as a character of the symbol font, centred in its box. The name is looked up on
// every paint and is also the tooltip.
class SymbolSwatch final : public QWidget
{
public:
    SymbolSwatch(const QString &name, const QColor &ink)
        : m_name(name)
        , m_ink(ink)
    {
        // The 36 px box leaves room round a glyph set at 24, so a wide or tall symbol is less
        // likely to be clipped.
        setFixedSize(36, 36);
        setToolTip(name);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(Symbols::font(24));
        p.setPen(m_ink);
        p.drawText(rect(), Qt::AlignCenter, Symbols::glyph(m_name));
    }

private:
    QString m_name;
    QColor m_ink;
};

// Shows the tray icon without a system tray. The icon is made once, in the constructor, for the
// given state and ink; painting only draws it.
class IconSwatch final : public QWidget
{
public:
    IconSwatch(bool recording, int size, const QColor &ink)
        : m_icon(MenuBarIcon::image(recording, ink))
        , m_size(size)
    {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The icon is asked to fill the widget's rectangle, so the fixed size set in the
        // constructor decides how large it is drawn, from 18 px up to the 300 px of the design
        // entry.
        m_icon.paint(&p, rect());
    }

private:
    QIcon m_icon;
    int m_size;
};

// A page title in the inherited foreground, here ink on paper.
QWidget *pageTitle(const QString &title, const std::optional<QString> &subtitle)
{
    auto *widget = new PageTitle(title, subtitle);
    // palette() returns a const reference, so the colour is changed in a copy and set back.
    // Setting it on the title widget lets child labels without a colour of their own inherit it.
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, Brand::ink);
    widget->setPalette(p);
    return paperBackdrop(widget);
}

QWidget *mascot(TavryImage::Style style, const QSize &size, const QColor &background)
{
    auto *image = new TavryImage(style);
    // The frame is fixed by the caller and need not have the picture's proportions; the fitted
    // entry depends on that.
    image->setFixedSize(size);
    return backdrop(background, image);
}

QWidget *iconEntry(bool recording, int size, bool onDark)
{
    // Ink and ground are chosen by the same flag, white on navy or ink on paper, so the icon keeps
    // its contrast. The dark ground is navy here, not the ink of darkBackdrop.
    const QColor ink = onDark ? Brand::white : Brand::ink;
    return backdrop(onDark ? Brand::navy : Brand::paper, new IconSwatch(recording, size, ink), 8);
}

// Each entry gives a screen name, a state name and a function that builds a new widget, and some
// add a second function that acts on that widget once it is shown. The focus sheets look an entry
// up as screen-state and take the first match, so a repeated pair would hide the later one. The
// functions run after this lambda has returned, so what they capture must be captured by value.
const Registrar registrar([] {
    // Palette and type
    add(u"brand"_qs, u"palette"_qs, [] {
        const std::pair<const char *, QColor> swatches[] = { { "paper", Brand::paper }, { "white", Brand::white },
            { "ink", Brand::ink }, { "orange", Brand::orange }, { "peach", Brand::peach }, { "navy", Brand::navy },
            { "mint", Brand::mint }, { "mintInk", Brand::mintInk }, { "mintSoft", Brand::mintSoft },
            { "forest", Brand::forest }, { "leaf", Brand::leaf }, { "violet", Brand::violet },
            { "violetSoft", Brand::violetSoft }, { "violetInk", Brand::violetInk }, { "sky", Brand::sky },
            { "skyInk", Brand::skyInk }, { "skyLight", Brand::skyLight }, { "blush", Brand::blush },
            { "blushInk", Brand::blushInk }, { "body", Brand::body }, { "muted", Brand::muted },
            { "subtle", Brand::subtle }, { "dim", Brand::dim }, { "raised", Brand::raised }, { "track", Brand::track },
            { "danger", Brand::danger }, { "switchOff", Brand::switchOff } };
        auto *grid = new QWidget;
        auto *layout = new QGridLayout(grid);
        layout->setSpacing(12);
        int i = 0;
        for (const auto &[name, color] : swatches) {
            // Text on a swatch is ink when the colour's HSL lightness is above 0.6 and white
            // otherwise. Pure white has lightness 1.0 and gets ink; a mid grey of about 0.5 gets
            // white, as does a value of exactly 0.6.
            const QColor ink = color.lightnessF() > 0.6 ? Brand::ink : Brand::white;
            // The hex text is read from the colour itself, so it cannot drift from what is
            // painted. HexRgb leaves out any alpha.
            auto *swatch = new Tile(color, ink, 12, std::nullopt,
                column({ new TileLabel(QString::fromLatin1(name), ink),
                           new MicroLabel(color.name(QColor::HexRgb), Brand::withOpacity(ink, 0.75)) },
                    2));
            swatch->setFixedSize(132, 72);
            // Six swatches to a row, filled from the left. The 27 colours take four full rows and
            // three cells of a fifth: the last has i = 26, which gives row 4, column 2.
            layout->addWidget(swatch, i / 6, i % 6);
            ++i;
        }
        return paperBackdrop(grid);
    });
    add(u"brand"_qs, u"type"_qs, [] {
        QList<QWidget *> lines;
        const std::pair<const char *, QFont::Weight> weights[]
            = { { "Regular", BrandFont::regular }, { "Medium", BrandFont::medium }, { "Semibold", BrandFont::semibold },
                  { "Bold", BrandFont::bold }, { "Heavy", BrandFont::heavy } };
        for (const auto &[name, weight] : weights) {
            // The weight name is plain ASCII and can go through fromLatin1. The sentence holds an
            // em dash, which Latin-1 lacks, so it has to stay in the UTF-16 literal.
            lines << new BrandLabel(
                QString::fromLatin1(name) + u" — Say it, Tavro writes it."_qs, 22, weight, 0, Brand::ink);
        }
        lines << new BrandLabel(u"Heavy 44, tracking −0.04"_qs, 44, BrandFont::heavy, -0.04, Brand::ink);
        return paperBackdrop(column(lines, 8));
    });

    // Pill buttons
    add(u"pillbutton"_qs, u"normal"_qs, [] { return pillStates({}); });
    // Built exactly like the normal entry; only the step after showing differs, so any difference
    // between the two pictures comes from the hover.
    add(
        u"pillbutton"_qs, u"hover"_qs, [] { return pillStates({}); },
        [](QWidget *w) { forEachPill(w, [](PillButton *p) { hover(p); }); });
    add(
        u"pillbutton"_qs, u"pressed"_qs, [] { return pillStates({}); },
        [](QWidget *w) { forEachPill(w, [](PillButton *p) { press(p); }); });
    // Only one widget can have the keyboard focus, so one pill stands for all. Position 1 is the
    // ink pill of regular size, as long as the rows keep the order in which pills() makes them.
    add(
        u"pillbutton"_qs, u"focused"_qs, [] { return pillStates({}); },
        [](QWidget *w) { focus(w->findChildren<PillButton *>().at(1)); });
    // The pills are disabled while being built and then hovered, so a hover look that a disabled
    // pill still took on would show in the picture.
    add(
        u"pillbutton"_qs, u"disabled-dimmed"_qs, [] { return pillStates([](PillButton *p) { p->setEnabled(false); }); },
        [](QWidget *w) { forEachPill(w, [](PillButton *p) { hover(p); }); });
    // The same steps as for the dimmed entry with only dimsWhenDisabled turned off, so the two
    // pictures can be compared directly.
    add(
        u"pillbutton"_qs, u"disabled-undimmed"_qs,
        [] { return pillStates([](PillButton *p) { p->setEnabled(false); }, false); },
        [](QWidget *w) { forEachPill(w, [](PillButton *p) { hover(p); }); });
    add(u"pillbutton"_qs, u"fullwidth"_qs, [] {
        PillButtonStyle style = orangePill;
        style.fullWidth = true;
        // The last argument is an empty alignment. In a Qt layout that means an item fills its
        // cell, whereas a set alignment would hold it at its preferred width.
        auto *content = column({ new PillButton(u"Open Tavro"_qs, style),
                                   new PillButton(u"Quit"_qs,
                                       [] {
                                           // A lambda called on the spot, so a changed copy of the
                                           // constant can be made inside the argument list.
                                           PillButtonStyle s = paperPill;
                                           s.fullWidth = true;
                                           s.size = PillButtonStyle::Size::small;
                                           return s;
                                       }()) },
            10, {});
        // Full-width pills need a width to fill; without this the content would shrink to what the
        // labels ask for.
        content->setFixedWidth(320);
        return whiteBackdrop(content);
    });

    // Segmented pills
    add(u"segmentedpill"_qs, u"light"_qs, [] { return segmented(u"clean"_qs, false, false); });
    add(u"segmentedpill"_qs, u"light-small"_qs, [] { return segmented(u"raw"_qs, false, true, 300); });
    add(u"segmentedpill"_qs, u"dark"_qs, [] { return segmented(u"clean"_qs, true, false); });
    add(u"segmentedpill"_qs, u"dark-small"_qs, [] { return segmented(u"structured"_qs, true, true, 300); });
    // The id "other" belongs to none of the options, so no segment matches the selection.
    add(u"segmentedpill"_qs, u"no-selection"_qs, [] { return segmented(u"other"_qs, false, false); });
    // Focuses the last segment while the middle one is selected, so the ring and the selection
    // appear on different segments.
    add(
        u"segmentedpill"_qs, u"focused"_qs, [] { return segmented(u"clean"_qs, false, false); },
        [](QWidget *w) { focus(w->findChildren<SegmentedPillSegment *>().at(2)); });
    add(
        u"segmentedpill"_qs, u"focused-dark"_qs, [] { return segmented(u"clean"_qs, true, false); },
        [](QWidget *w) { focus(w->findChildren<SegmentedPillSegment *>().at(0)); });
    add(
        u"segmentedpill"_qs, u"sliding"_qs, [] { return segmented(u"raw"_qs, false, false); },
        [](QWidget *w) {
            // Halfway through the slide from the first segment to the last.
            w->findChildren<SegmentedPillSegment *>().at(2)->click();
            // The click has to come first, since it starts the slide that the shared clock then
            // moves on by 40 ms. Freezing comes last and holds the pill in that position for the
            // picture.
            AnimationClock::shared().advance(40);
            freeze(w);
        });
    // Squeezes the three labels into 220 px instead of the usual 360, with the longer word
    // Structured selected.
    add(u"segmentedpill"_qs, u"narrow"_qs, [] { return segmented(u"structured"_qs, false, false, 220); });

    // Switches: the settings panes' size and the compact rows' size, off and on.
    const auto switches = [] {
        QList<QWidget *> all;
        for (const TavroSwitch::Size size : { TavroSwitch::Size::regular, TavroSwitch::Size::small }) {
            // Size is the outer loop, so the switches stand as regular off, regular on, small off,
            // small on. The focus entries below count on these positions, 1 and 2.
            for (const bool on : { false, true }) {
                auto *toggle = new TavroSwitch(u"Sound effects"_qs, size);
                toggle->setChecked(on);
                all << toggle;
            }
        }
        return whiteBackdrop(row(all));
    };
    add(u"switch"_qs, u"states"_qs, switches);
    add(u"switch"_qs, u"focused-on"_qs, switches, [](QWidget *w) { focus(w->findChildren<TavroSwitch *>().at(1)); });
    add(u"switch"_qs, u"focused-small-off"_qs, switches,
        [](QWidget *w) { focus(w->findChildren<TavroSwitch *>().at(2)); });

    // Chips
    add(u"chip"_qs, u"text"_qs, [] {
        return whiteBackdrop(row({ new Chip(u"Dictation"_qs, std::nullopt, Brand::paper, Brand::ink, 12),
            new Chip(u"Spanish"_qs, std::nullopt, Brand::sky, Brand::skyInk, 11) }));
    });
    add(u"chip"_qs, u"icon"_qs, [] {
        // The last chip asks for a symbol name made up for this entry, to show how a chip looks
        // when its icon is unknown.
        return whiteBackdrop(row({ new Chip(u"Mail"_qs, u"envelope.fill"_qs, Brand::paper, Brand::ink, 12),
            new Chip(u"Terminal"_qs, u"terminal.fill"_qs, Brand::paper, Brand::ink, 12),
            new Chip(u"Translate"_qs, u"globe"_qs, Brand::orange, Brand::white, 11),
            new Chip(u"Unknown"_qs, u"no.such.symbol"_qs, Brand::track, Brand::body, 12) }));
    });
    add(u"chip"_qs, u"voices"_qs, [] {
        QList<QWidget *> chips;
        for (const char *name : { "Professional", "Casual", "Executive", "Creative", "Pirate" }) {
            const ChipColors colors = VoiceStyle::chip(QString::fromLatin1(name));
            chips << new Chip(QString::fromLatin1(name), std::nullopt, colors.bg, colors.ink, 12);
        }
        const QColor own = Brand::forest;
        // Ground and text come from the same colour, the ground at 16% opacity, so changing that
        // one colour changes the whole chip.
        chips << new Chip(u"My own voice"_qs, u"sparkles"_qs, Brand::withOpacity(own, 0.16), own, 12);
        return whiteBackdrop(row(chips, 8));
    });

    // Key caps
    add(u"keycap"_qs, u"onlight"_qs, [] { return whiteBackdrop(keyCapRows(KeyCap::Style::onLight, 13)); });
    add(u"keycap"_qs, u"ondark"_qs, [] { return darkBackdrop(keyCapRows(KeyCap::Style::onDark, 13)); });
    add(u"keycap"_qs, u"oncolor"_qs, [] { return backdrop(Brand::orange, keyCapRows(KeyCap::Style::onColor, 13)); });
    // Single caps built directly at 22 rather than rows made from combos at 13: two words, a
    // letter and a sign, to compare cap widths.
    add(u"keycap"_qs, u"large"_qs, [] {
        return whiteBackdrop(row(
            { new KeyCap(u"Super"_qs, KeyCap::Style::onLight, 22), new KeyCap(u"D"_qs, KeyCap::Style::onLight, 22),
                new KeyCap(u"Space"_qs, KeyCap::Style::onLight, 22), new KeyCap(u"⌘"_qs, KeyCap::Style::onLight, 22) },
            6));
    });

    // Tiles and labels
    add(u"tile"_qs, u"plain"_qs, [] { return paperBackdrop(tile(std::nullopt, Brand::white, Brand::ink)); });
    add(u"tile"_qs, u"ring-top-trailing"_qs, [] {
        return paperBackdrop(
            tile(TileRing { 180, 22, 0.18, Qt::AlignTop | Qt::AlignRight, 40 }, Brand::orange, Brand::white));
    });
    add(u"tile"_qs, u"ring-bottom-leading"_qs, [] {
        return paperBackdrop(
            tile(TileRing { 140, 16, 0.12, Qt::AlignBottom | Qt::AlignLeft, 30 }, Brand::navy, Brand::white));
    });
    add(u"tile"_qs, u"ring-centre"_qs, [] {
        return paperBackdrop(tile(TileRing { 120, 10, 0.3, Qt::AlignCenter, 40 }, Brand::forest, Brand::white));
    });
    add(u"labels"_qs, u"tile-and-micro"_qs, [] {
        return whiteBackdrop(column(
            { new MicroLabel(u"Active voice"_qs, Brand::subtle), new TileLabel(u"Professional"_qs, Brand::ink) }, 6));
    });
    add(u"pagetitle"_qs, u"with-subtitle"_qs,
        [] { return pageTitle(u"Dictionary"_qs, u"Words Tavro should always spell your way."_qs); });
    // The subtitle is absent here, which std::nullopt keeps apart from a subtitle that is present
    // but empty.
    add(u"pagetitle"_qs, u"title-only"_qs, [] { return pageTitle(u"Settings"_qs, std::nullopt); });

    // Wordmark and level bars
    add(u"wordmark"_qs, u"light"_qs, [] {
        return paperBackdrop(column({ new Wordmark(44, Brand::ink), new Wordmark(22, Brand::ink) }, 8));
    });
    add(u"wordmark"_qs, u"dark"_qs, [] { return darkBackdrop(new Wordmark(32, Brand::white)); });
    add(u"wavebars"_qs, u"levels"_qs, [] {
        QList<double> levels;
        // The levels climb from 0 to 1 in seven steps, 0, 1/6, 2/6 and so on, four times over the
        // 28 bars. The divisor is 6.0 because integer division would turn every step but the last
        // into 0.
        for (int i = 0; i < 28; ++i)
            levels << (i % 7) / 6.0;
        return darkBackdrop(new WaveBars(levels, Brand::orange, 28, 3, 2));
    });
    add(u"wavebars"_qs, u"edges"_qs, [] {
        // Below 0, 0, tiny, half, 1 and above 1.
        return whiteBackdrop(new WaveBars({ -1, 0, 0.01, 0.5, 1, 3 }, Brand::ink, 40, 6, 6));
    });
    // The parentheses matter: QList<double>(28, 0.0) is 28 zeros, while braces would make a list
    // of the two numbers 28 and 0.
    add(u"wavebars"_qs, u"quiet"_qs,
        [] { return darkBackdrop(new WaveBars(QList<double>(28, 0.0), Brand::white, 28, 3, 2)); });
    add(u"wavebars"_qs, u"empty"_qs, [] {
        auto *bars = new WaveBars({}, Brand::orange, 28, 3, 2);
        // With no levels there may be nothing to see, so a label above the bars gives the picture
        // some content.
        auto *frame = column({ new TileLabel(u"No levels yet"_qs, Brand::white), bars }, 6);
        return darkBackdrop(frame);
    });
    add(
        u"wavebars"_qs, u"rising"_qs,
        [] { return darkBackdrop(new WaveBars(QList<double>(12, 0.0), Brand::orange, 28, 3, 2)); },
        [](QWidget *w) {
            // 60 ms into the 120 ms glide from silence to full level.
            auto *bars = w->findChild<WaveBars *>();
            // The new list has 12 levels like the one the bars were built with, so every bar has a
            // level to rise from. The clock is advanced only after the change, then frozen so the
            // picture catches the bars on their way.
            bars->setLevels(QList<double>(12, 1.0));
            AnimationClock::shared().advance(60);
            freeze(w);
        });

    // Mascot pictures
    add(u"tavry"_qs, u"full"_qs, [] { return mascot(TavryImage::Style::full, QSize(200, 200), Brand::paper); });
    add(u"tavry"_qs, u"face"_qs, [] { return mascot(TavryImage::Style::face, QSize(200, 146), Brand::paper); });
    add(u"tavry"_qs, u"faceondark"_qs,
        [] { return mascot(TavryImage::Style::faceOnDark, QSize(200, 146), Brand::ink); });
    // A frame of another shape: the picture keeps its proportions, centred.
    add(u"tavry"_qs, u"fitted"_qs, [] { return mascot(TavryImage::Style::full, QSize(240, 120), Brand::track); });

    // Tray icon, both looks at 18 and 36 px
    for (const int size : { 18, 36 }) {
        // The size goes into the state name, giving names such as template-18 and colour-36, so
        // the two passes of the loop do not register the same name twice.
        const QString px = QString::number(size);
        add(u"menubaricon"_qs, u"template-"_qs + px, [size] { return iconEntry(false, size, false); });
        add(u"menubaricon"_qs, u"template-ondark-"_qs + px, [size] { return iconEntry(false, size, true); });
        add(u"menubaricon"_qs, u"colour-"_qs + px, [size] { return iconEntry(true, size, false); });
    }
    add(u"menubaricon"_qs, u"design-600"_qs, [] {
        // Two swatches of 300 px stand side by side, idle and then recording, which makes 600 px
        // of icon without the gap.
        auto *pair = row({ new IconSwatch(false, 300, Brand::ink), new IconSwatch(true, 300, Brand::ink) }, 24);
        return whiteBackdrop(pair);
    });
    add(u"appicon"_qs, u"svg"_qs, [] {
        auto *label = new QLabel;
        // QIcon renders the SVG through Qt's SVG support. If that or the resource is absent, the
        // pixmap is null and the label stays blank instead of reporting an error.
        label->setPixmap(QIcon(u":/icons/com.tavro.app.svg"_qs).pixmap(256, 256));
        return whiteBackdrop(label);
    });

    // Symbols
    add(u"symbols"_qs, u"table"_qs, [] {
        auto *grid = new QWidget;
        auto *layout = new QGridLayout(grid);
        layout->setHorizontalSpacing(18);
        layout->setVerticalSpacing(6);
        int i = 0;
        for (const Symbols::Entry &entry : Symbols::table()) {
            auto *cell
                = row({ new SymbolSwatch(QString::fromLatin1(entry.name), Brand::ink),
                          new BrandLabel(QString::fromLatin1(entry.name), 11, BrandFont::medium, 0, Brand::body) },
                    6);
            // Three cells to a row: the eighth symbol has i = 7 and goes to row 2, column 1.
            layout->addWidget(cell, i / 3, i % 3);
            ++i;
        }
        // After the loop i equals the number of symbols, so this cell takes the next free place.
        // With ten symbols it would be row 3, column 1. Its made-up name shows what the lookup
        // gives for a name it does not know.
        layout->addWidget(row({ new SymbolSwatch(u"unknown.symbol"_qs, Brand::danger),
                                  new BrandLabel(u"(unknown name)"_qs, 11, BrandFont::medium, 0, Brand::danger) },
                              6),
            i / 3, i % 3);
        return whiteBackdrop(grid);
    });
});
} // namespace
