/*
 * Builds the tiles of the home screen and fills them with figures worked out elsewhere. Each
 * tile's constructor lays out its widgets once, and its show() then updates them, so it can be
 * called again after any change. The mascot and voice tiles are wrapped whole in a button that
 * takes the clicks for everything drawn inside it. The recent tile has a flow of its own: the
 * search field sets the query on the shared session model, a small model picks the first rows of
 * it that are sessions, and the height of the page decides how many.
 */
#include "Features/History/HomeTiles.h"

#include "Features/Collection/CollectionArt.h"
#include "Features/Collection/ProgressBar.h"
#include "Features/Collection/TavryStage.h"
#include "Features/History/SessionRows.h"
#include "Foundation/PlatformTexts.h"
#include "Models/LocalizedNumber.h"
#include "Utilities/Accessibility.h"
#include "Utilities/BentoSearchField.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FlushLayout.h"
#include "Utilities/FocusRing.h"
#include "Utilities/KeyCap.h"
#include "Utilities/OverlayText.h"
#include "Utilities/PillButton.h"
#include "Utilities/ReturnKey.h"
#include "Utilities/ScrollBars.h"
#include "Utilities/SymbolLabel.h"
#include "Utilities/TavryImage.h"
#include "Utilities/TextLinkButton.h"
#include "Utilities/Tile.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// `self` filled by `child`.
void fill(QWidget *self, QWidget *child)
{
    auto *layout = new QVBoxLayout(self);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}

// A transparent widget whose children are laid out by `layout`.
QWidget *holder(QLayout *layout, QWidget *parent = nullptr)
{
    auto *widget = new QWidget(parent);
    // Setting the layout also makes the widget the parent of everything already added to it. The
    // constructors below rely on this: they fill a layout without a parent first and hand it over
    // here.
    widget->setLayout(layout);
    widget->setAttribute(Qt::WA_TranslucentBackground);
    return widget;
}

// One cell of the statistics strip: paper, rounded 14, padded 14 by 9.
class PaperCell final : public QWidget
{
public:
    explicit PaperCell(QWidget *parent = nullptr)
        : QWidget(parent)
    { }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(ContinuousCorners::roundedRect(QRectF(rect()), 14), Brand::paper);
    }
};

// The delegate's row height, the body's minimum and recentRowCount all come from the one constant,
// so the number of rows asked for matches the space they take.
constexpr qreal kRowHeight = HomeFigures::recentRowHeight;

} // namespace

// --- WeekBars ---

WeekBars::WeekBars(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"WeekBars"_qs);
    setAccessibleName(u"Words per day this week"_qs);
    setFixedSize(qRound(naturalWidth * scale), qRound(naturalHeight * scale));
    setMouseTracking(true);
}

void WeekBars::setDays(const QList<HomeFigures::DayBar> &days, const QLocale &locale)
{
    // The locale counts as a change too, since the tooltips format their numbers with it; the same
    // data again causes no repaint.
    if (days == m_days && locale == m_locale)
        return;
    m_days = days;
    m_locale = locale;
    update();
}

// Works in the chart's natural units, before scaling, so painting and tooltips share the same
// frames. Seven days in a width of 100 leave 100 - 30 = 70 for the bars: each is 10 wide, and they
// start at 0, 15, 30 and so on.
QList<QRectF> WeekBars::columns(qreal width) const
{
    QList<QRectF> frames;
    const int count = int(m_days.size());
    if (count == 0)
        return frames;
    constexpr qreal spacing = 5;
    const qreal column = (width - spacing * (count - 1)) / count;
    for (int i = 0; i < count; ++i)
        frames.append(QRectF(i * (column + spacing), 0, column, naturalHeight));
    return frames;
}

// A day without words gets the track colour even if it is today, so its 3-point stub does not pass
// for a result.
QColor WeekBars::barColor(const HomeFigures::DayBar &day)
{
    if (day.words == 0)
        return Brand::track;
    return day.isToday ? Brand::orange : Brand::ink;
}

QString WeekBars::toolTipAt(const QPoint &position) const
{
    const QList<QRectF> frames = columns(naturalWidth);
    // Back to the chart's own scale: it is drawn at 80 % about its bottom centre.
    const QPointF local(position.x() / scale, position.y() / scale);
    for (int i = 0; i < frames.size(); ++i) {
        // Half of the 5-point spacing goes to the bar on either side, so the tooltip has no gaps.
        // Where two areas meet the left bar wins, as it is tested first. The y position is not
        // looked at: a low bar answers over its whole column.
        if (local.x() >= frames[i].left() - 2.5 && local.x() <= frames[i].right() + 2.5)
            return HomeFigures::dayWordsText(m_days[i].words, m_locale);
    }
    return {};
}

bool WeekBars::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString tip = toolTipAt(help->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        // Taken as handled even when there is no tip, so the request does not go on to the strip
        // around the chart and show its text here.
        return true;
    }
    return QWidget::event(event);
}

void WeekBars::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(width() / naturalWidth, height() / naturalHeight);
    const qint64 peak = HomeFigures::peakWords(m_days);
    const QFont font = kfont(10, BrandFont::semibold, 0);
    const QFontMetricsF metrics(font);
    const qreal letterHeight = metrics.height();
    const QList<QRectF> frames = columns(naturalWidth);
    painter.setFont(font);
    for (int i = 0; i < frames.size(); ++i) {
        const HomeFigures::DayBar &day = m_days[i];
        const QRectF frame = frames[i];
        const qreal bar = HomeFigures::barHeight(day.words, peak);
        const QRectF letter(frame.left(), frame.bottom() - letterHeight, frame.width(), letterHeight);
        // The letter sits on the bottom edge and the bar grows upwards from 4 points above it.
        // With a letter 12 high and a frame ending at 60, a bar of 20 runs from 24 to 44.
        const QRectF barFrame(frame.left(), letter.top() - 4 - bar, frame.width(), bar);
        // The radius is at most half the shorter side, so the smallest bar, 3 high, gets 1.5
        // instead of 6.
        painter.fillPath(ContinuousCorners::roundedRect(barFrame, std::min<qreal>(6, std::min(bar, frame.width()) / 2)),
            barColor(day));
        painter.setPen(Brand::subtle);
        painter.drawText(letter, Qt::AlignCenter | Qt::TextSingleLine, day.letter);
    }
}

// --- HomeTileButton ---

namespace {

// The focus ring of a tile button, drawn over the content that fills the button (a button's own
// painting lies under its children).
class TileFocusRing final : public QWidget
{
public:
    explicit TileFocusRing(QAbstractButton *button)
        : QWidget(button)
        , m_button(button)
    {
        // The ring covers the whole button, so it would swallow each click if it took mouse
        // events.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_button->hasFocus())
            return;
        QPainter painter(this);
        FocusRing::paintRounded(painter, QRectF(rect()), Tile::cornerRadius);
    }

private:
    QAbstractButton *m_button;
};

} // namespace

HomeTileButton::HomeTileButton(QWidget *content, QWidget *parent)
    : QAbstractButton(parent)
    , m_content(content)
    , m_ring(new TileFocusRing(this))
{
    content->setParent(this);
    // Clicks anywhere on the content reach the button.
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The ring became a child in the initialiser list, before the content did, and would otherwise
    // lie under it.
    m_ring->raise();
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void HomeTileButton::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    // There is no layout in the button, so both children are sized here; the ring has to cover the
    // same area as the content.
    m_content->setGeometry(rect());
    m_ring->setGeometry(rect());
}

// QAbstractButton leaves this pure virtual, so it needs a body. The content and the ring do all
// the drawing.
void HomeTileButton::paintEvent(QPaintEvent *) { }

void HomeTileButton::keyPressEvent(QKeyEvent *event)
{
    if (!ReturnKey::clickOn(*this, event))
        QAbstractButton::keyPressEvent(event);
}

// --- HomeFitLabel ---

HomeFitLabel::HomeFitLabel(
    const QString &text, const QFont &font, qreal minimumScale, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_font(font)
    , m_minimumScale(minimumScale)
    , m_color(color)
{
    setAccessibleName(text);
    // Ignored lets the layout make the label narrower than its text; fittedSize and the eliding
    // deal with the lack of room.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void HomeFitLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    // A repaint is enough: the height depends on the font alone and the layout ignores the width,
    // so a new text needs no new layout.
    update();
}

qreal HomeFitLabel::fittedSize() const
{
    const qreal size = m_font.pixelSize() > 0 ? m_font.pixelSize() : m_font.pointSizeF();
    const qreal natural = QFontMetricsF(m_font).horizontalAdvance(m_text);
    if (natural <= width() || natural <= 0)
        return size;
    // Scales in proportion and rounds down to a tenth. A size of 32 with text 200 wide in 150
    // gives 24; in 120 it would be 19.2, and with a minimum scale of 0.7 it stops at 22.4, leaving
    // the rest to eliding.
    return std::max(size * m_minimumScale, std::floor(size * width() / natural * 10) / 10);
}

QSize HomeFitLabel::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    return QSize(int(std::ceil(metrics.horizontalAdvance(m_text))), int(std::ceil(metrics.height())));
}

QSize HomeFitLabel::minimumSizeHint() const
{
    return QSize(0, sizeHint().height());
}

void HomeFitLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = m_font;
    // Pixel sizes are whole numbers, so 22.4 becomes 22. Rounding up can make the text slightly
    // too wide again, which the eliding below absorbs.
    if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, int(std::round(fittedSize()))));
    else
        font.setPointSizeF(fittedSize());
    painter.setFont(font);
    painter.setPen(m_color);
    const QString shown = QFontMetricsF(font).elidedText(m_text, Qt::ElideRight, width());
    painter.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

// --- HomeHero ---

HomeHero::HomeHero(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"HomeHero"_qs);
    auto *column = FlushLayout::make<QVBoxLayout>(nullptr, 0);
    column->addWidget(new BrandLabel(u"Dictate anywhere"_qs, 13, BrandFont::semibold, 0, Brand::white));
    column->addSpacing(8);
    m_headline = new HomeFitLabel(u"Speak. It writes."_qs, kfont(32, BrandFont::heavy, -0.04), 0.7, Brand::white);
    column->addWidget(m_headline);
    column->addSpacing(14);
    m_keys = new KeyCapRow(KeyCombo(), KeyCap::Style::onColor, 14);
    column->addWidget(m_keys, 0, Qt::AlignLeft);
    column->addSpacing(8);
    m_hint = new BrandLabel(
        HomeFigures::heroHint(false), 12, BrandFont::medium, 0, Brand::withOpacity(Brand::white, 0.85));
    column->addWidget(m_hint);
    // The stretch pushes the button to the bottom, and the fixed 16 after it remains as the least
    // distance when there is no height to spare.
    column->addStretch(1);
    column->addSpacing(16);
    m_button = new PillButton(u"Start Dictating"_qs,
        PillButtonStyle { Brand::ink, Brand::white, PillButtonStyle::Size::regular, false, true });
    m_button->setObjectName(u"DictationButton"_qs);
    m_button->setSymbol(u"mic.fill"_qs);
    m_button->setSymbolColor(Brand::peach);
    m_button->setToolTip(u"Dictate here. With no text field to type into, the text is copied to your clipboard."_qs);
    column->addWidget(m_button, 0, Qt::AlignLeft);

    auto *content = holder(column);
    auto *tile = new Tile(Brand::orange, Brand::white, 24,
        TileRing { 300, 40, 0.12, Qt::AlignBottom | Qt::AlignRight, 70 }, content, this);
    tile->setContentFills(true);
    fill(this, tile);
}

void HomeHero::show(const DictationState &state, bool handsFree, const KeyCombo &combo)
{
    // Applies the look alone. look.action is left unused, so the meaning of a click is decided
    // outside this method.
    const HomeFigures::HeroButton look = HomeFigures::heroButton(state);
    m_button->setSymbol(look.symbol);
    m_button->setText(look.title);
    m_button->setAccessibleName(look.title);
    m_button->setEnabled(look.enabled);
    m_hint->setText(HomeFigures::heroHint(handsFree));
    m_keys->setCombo(combo);
}

QLabel *HomeHero::hint() const
{
    return m_hint;
}

// --- HomeTavryTile ---

namespace {
// Both the fixed width of the text column and the width the title's height is measured for; the
// two must agree or the title would get the wrong height.
constexpr int textColumnWidth = 136;
} // namespace

HomeTavryTile::HomeTavryTile(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"HomeTavryTile"_qs);
    auto *face = new QWidget;
    auto *stack = new QStackedLayout(face);
    stack->setStackingMode(QStackedLayout::StackAll);
    m_stage = new TavryStage(true, 24);

    auto *column = FlushLayout::make<QVBoxLayout>(nullptr, 0);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(
        new BrandLabel(u"Your Tavries"_qs, 13, BrandFont::semibold, 0, Brand::withOpacity(Brand::white, 0.7)));
    header->addStretch(1);
    m_count = new BrandLabel(QString(), 13, BrandFont::heavy, 0, Brand::peach);
    m_count->setObjectName(u"CollectedCount"_qs);
    header->addWidget(m_count);
    column->addLayout(header);

    auto *body = new QHBoxLayout;
    body->setSpacing(8);
    auto *artColumn = new QVBoxLayout;
    artColumn->setContentsMargins(0, 10, 0, 0);
    m_art = new CollectionArt(HomeFigures::welcomeCharacter(), false, 0);
    m_art->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_art->setMinimumSize(1, 1);
    artColumn->addWidget(m_art);
    body->addLayout(artColumn, 1);

    auto *text = FlushLayout::make<QVBoxLayout>(nullptr, 6);
    text->addStretch(1);
    // At most two lines, shrinking to 80 % before it is cut; the column gives it the height of
    // its lines, so no line is clipped.
    m_title = new OverlayText(kfont(20, BrandFont::heavy, -0.02), 0, 2, std::nullopt);
    m_title->setObjectName(u"TavryTitle"_qs);
    m_title->setColor(Brand::white);
    m_title->setMinimumScaleFactor(0.8);
    text->addWidget(m_title);
    m_progress = new ProgressBar(0, Brand::withOpacity(Brand::white, 0.18));
    text->addWidget(m_progress);
    m_remaining = BrandLabel::wrapping(QString(), 12, BrandFont::semibold, 0, Brand::peach);
    m_remaining->setObjectName(u"RemainingWords"_qs);
    text->addWidget(m_remaining);
    text->addStretch(1);
    auto *textHolder = holder(text);
    textHolder->setFixedWidth(textColumnWidth);
    body->addWidget(textHolder);
    column->addLayout(body, 1);

    auto *content = holder(column);
    m_front = new Tile(
        Qt::transparent, Brand::white, 18, TileRing { 260, 34, 0.07, Qt::AlignTop | Qt::AlignRight, 70 }, content);
    static_cast<Tile *>(m_front)->setContentFills(true);
    stack->addWidget(m_stage);
    stack->addWidget(m_front);
    stack->setCurrentWidget(m_front); // the stage shows through from behind

    // The whole face goes into the button, so the art, the texts and the bar take no clicks of
    // their own.
    m_button = new HomeTileButton(face, this);
    m_button->setObjectName(u"TavryTileButton"_qs);
    m_button->setToolTip(u"Open your Tavries Collection"_qs);
    fill(this, m_button);
}

void HomeTavryTile::show(const HomeFigures::MascotTile &tile, const QLocale &locale)
{
    m_art->set(tile.character, tile.artUnlocked);
    m_count->setText(tile.countText(locale));
    m_title->setText(tile.title);
    // Has to follow setText, as the height is that of the new title: one line or two at the
    // column's width.
    m_title->setFixedHeight(m_title->heightForWidth(textColumnWidth));
    // Past the last milestone both are empty and the widgets hide; their old values stay in them
    // unseen until show() brings new ones.
    m_progress->setVisible(tile.progress.has_value());
    m_remaining->setVisible(tile.remaining.has_value());
    if (tile.progress)
        m_progress->setValue(*tile.progress);
    if (tile.remaining)
        m_remaining->setText(HomeFigures::remainingText(*tile.remaining, locale));
    // The button is one control to a screen reader, so its name carries what the tile shows, as in
    // "Your Tavries, 0 of 66. Your first Tavry, 100 words to the next. Opens Collection."
    QString name = u"Your Tavries, "_qs + tile.countText(locale) + u". "_qs + tile.title;
    if (tile.remaining)
        name += u", "_qs + HomeFigures::remainingText(*tile.remaining, locale);
    m_button->setAccessibleName(name + u". Opens Collection."_qs);
}

// --- HomeVoiceTile ---

HomeVoiceTile::HomeVoiceTile(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"HomeVoiceTile"_qs);
    const QColor soft = Brand::withOpacity(Brand::white, 0.75);
    auto *column = FlushLayout::make<QVBoxLayout>(nullptr, 0);
    auto *header = new QHBoxLayout;
    header->addWidget(new BrandLabel(u"Active voice"_qs, 13, BrandFont::semibold, 0, soft));
    header->addStretch(1);
    header->addWidget(SymbolLabel::make(u"arrow.left.arrow.right"_qs, 12, soft, nullptr));
    column->addLayout(header);
    column->addStretch(1);
    m_icon = SymbolLabel::make(u"text.alignleft"_qs, 30, Brand::withOpacity(Brand::white, 0.85), nullptr);
    column->addWidget(m_icon);
    column->addSpacing(6);
    m_title = new HomeFitLabel(QString(), kfont(30, BrandFont::heavy, -0.03), 0.6, Brand::white);
    m_title->setObjectName(u"VoiceTitle"_qs);
    column->addWidget(m_title);
    column->addSpacing(2);
    m_subtitle = new BrandLabel(QString(), 12, BrandFont::medium, 0, soft);
    m_subtitle->setObjectName(u"VoiceSubtitle"_qs);
    m_subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    column->addWidget(m_subtitle);

    auto *content = holder(column);
    m_tile = new Tile(Brand::navy, Brand::white, 20, std::nullopt, content);
    m_tile->setContentFills(true);
    // The tile itself is the button's content, and m_tile keeps it reachable for show() to change
    // its background with the voice.
    m_button = new HomeTileButton(m_tile, this);
    m_button->setObjectName(u"VoiceTileButton"_qs);
    m_button->setToolTip(u"Change voice"_qs);
    fill(this, m_button);
}

void HomeVoiceTile::show(const HomeFigures::VoiceTile &tile)
{
    m_tile->setBackground(tile.colour);
    SymbolLabel::setSymbol(m_icon, tile.icon);
    m_title->setText(tile.title);
    m_subtitle->setText(tile.subtitle);
    m_button->setAccessibleName(HomeFigures::voiceAccessibleLabel(tile));
}

// --- HomeStatsStrip ---

HomeStatsStrip::HomeStatsStrip(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"HomeStatsStrip"_qs);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    // Cell 1: this week's words beside the chart; it keeps the width it needs.
    auto *first = new PaperCell;
    auto *firstRow = new QHBoxLayout(first);
    firstRow->setContentsMargins(14, 9, 14, 9);
    firstRow->setSpacing(14);
    auto *numbers = new QVBoxLayout;
    numbers->setSpacing(2);
    numbers->addStretch(1);
    auto *weekValue = new BrandLabel(u"0"_qs, 22, BrandFont::heavy, -0.02, Brand::ink);
    auto *weekLabel = new BrandLabel(u"words this week"_qs, 11, BrandFont::semibold, 0, Brand::muted);
    numbers->addWidget(weekValue);
    numbers->addWidget(weekLabel);
    numbers->addStretch(1);
    firstRow->addLayout(numbers);
    m_chart = new WeekBars;
    firstRow->addWidget(m_chart, 0, Qt::AlignBottom);
    // The fixed width keeps the chart and its number whole while the other cells divide what is
    // left.
    first->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    row->addWidget(first);
    // m_cells is filled in the order of the texts in show(), with the week first. That method
    // writes five pairs by index, so a cell added, moved or removed here must change there as
    // well.
    m_cells.append(std::make_pair(weekValue, weekLabel));

    for (int i = 0; i < 4; ++i) {
        auto *cell = new PaperCell;
        auto *column = new QVBoxLayout(cell);
        column->setContentsMargins(14, 9, 14, 9);
        column->setSpacing(2);
        column->addStretch(1);
        // On one line each, whole or ending in "…" where the window leaves the cell too narrow.
        auto *value = BrandLabel::eliding(QString(), 18, BrandFont::heavy, -0.02, Brand::ink);
        auto *label = BrandLabel::eliding(QString(), 11, BrandFont::semibold, 0, Brand::muted);
        column->addWidget(value);
        column->addWidget(label);
        column->addStretch(1);
        // With their hints ignored the four cells share by their equal stretch alone; show() then
        // sets the least width that keeps a figure whole.
        cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
        row->addWidget(cell, 1);
        m_cells.append(std::make_pair(value, label));
    }

    auto *tile = new Tile(Brand::white, Brand::ink, 14, std::nullopt, holder(row));
    tile->setContentFills(true);
    fill(this, tile);
}

void HomeStatsStrip::show(const Figures &figures, const QLocale &locale)
{
    const QList<std::pair<QString, QString>> texts {
        { LocalizedNumber::grouped(figures.wordsThisWeek, locale), u"words this week"_qs },
        { HomeFigures::typingSaved(figures.wordsAllTime, locale), u"typing saved"_qs },
        { HomeFigures::keystrokesSaved(figures.wordsAllTime, locale), u"keystrokes saved"_qs },
        { LocalizedNumber::grouped(figures.wordsAllTime, locale), u"words all time"_qs },
        { HomeFigures::streakValue(figures.streakDays, locale),
            HomeFigures::streakLabel(figures.hasAccount, figures.streakDays) },
    };
    for (int i = 0; i < texts.size(); ++i) {
        m_cells[i].first->setText(texts[i].first);
        m_cells[i].second->setText(texts[i].second);
    }
    // The cells after the first share the width alike, but never so that one cuts its figure or
    // caption: one that needs more than its share (a new account's "under a minute") takes it from
    // the others. Whatever they show, the four fit beside each other at the window's least width.
    for (qsizetype i = 1; i < m_cells.size(); ++i) {
        const auto &[value, label] = m_cells[i];
        QWidget *cell = value->parentWidget();
        const QMargins margins = cell->layout()->contentsMargins();
        // An ignored size hint still leaves the minimum width in force. A value 90 wide over a
        // caption 80 wide, with margins of 14 on both sides, needs 90 + 28 = 118. It is worked out
        // on each call, so a cell can shrink again after a long text.
        cell->setMinimumWidth(
            std::max(value->sizeHint().width(), label->sizeHint().width()) + margins.left() + margins.right());
    }
    m_chart->setDays(figures.days, locale);
    // Over the whole strip: a tooltip nothing inside it answers comes here.
    setToolTip(
        PlatformTexts::Home::statisticsHelp(LocalizedNumber::plain(40, locale), LocalizedNumber::plain(150, locale)));
}

QList<std::pair<QString, QString>> HomeStatsStrip::cells() const
{
    QList<std::pair<QString, QString>> texts;
    for (const auto &[value, label] : m_cells)
        texts.append({ value->text(), label->text() });
    return texts;
}

// --- HomeRecentModel ---

HomeRecentModel::HomeRecentModel(SessionListModel &source, QObject *parent)
    : QAbstractListModel(parent)
    , m_source(source)
{
    // m_rows holds row numbers of the source, which go stale when rows are inserted, removed or
    // moved, so such a change rebuilds the list. dataChanged is included because this model
    // forwards the source's data and its own views must hear of it.
    connect(&source, &QAbstractItemModel::modelReset, this, &HomeRecentModel::rebuild);
    connect(&source, &QAbstractItemModel::layoutChanged, this, &HomeRecentModel::rebuild);
    connect(&source, &QAbstractItemModel::rowsInserted, this, &HomeRecentModel::rebuild);
    connect(&source, &QAbstractItemModel::rowsRemoved, this, &HomeRecentModel::rebuild);
    connect(&source, &QAbstractItemModel::rowsMoved, this, &HomeRecentModel::rebuild);
    connect(&source, &QAbstractItemModel::dataChanged, this, &HomeRecentModel::rebuild);
    rebuild();
}

void HomeRecentModel::setLimit(int limit)
{
    limit = std::max(1, limit);
    if (limit == m_limit)
        return;
    m_limit = limit;
    rebuild();
}

int HomeRecentModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant HomeRecentModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    // Forwards the role to the source row behind this one. If rows 0 and 3 of the source are not
    // sessions, m_rows is 1, 2, 4 and row 2 here reads row 4 there.
    return m_source.index(m_rows[index.row()]).data(role);
}

void HomeRecentModel::rebuild()
{
    // Only the sessions that fit are looked at: the list stops at the limit.
    QList<int> rows;
    for (int row = 0; row < m_source.rowCount() && rows.size() < m_limit; ++row) {
        if (m_source.kind(row) == SessionListModel::Kind::session)
            rows.append(row);
    }
    // A short list has room for more, so another page is requested unless a search is on. Rows
    // that arrive run rebuild() again, until the limit is met or the source has nothing left to
    // fetch.
    if (rows.size() < m_limit && m_source.canFetchMore({}) && !m_source.isSearching()) {
        // Ask for the next page; its rows come back through rowsInserted.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Asked again, since the source may have changed between the request and this
                // queued call. The queue also keeps fetchMore out of the source signal that may be
                // running now, and with this object as context the call is dropped if the model is
                // destroyed first.
                if (m_source.canFetchMore({}))
                    m_source.fetchMore({});
            },
            Qt::QueuedConnection);
    }
    // A full reset even if the rows are the same, as their data may differ. Attached views lose
    // their current row and selection with it.
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

// --- HomeRecentList ---

HomeRecentList::HomeRecentList(QWidget *parent)
    : QListView(parent)
{
    setObjectName(u"RecentRows"_qs);
    setAccessibleName(u"Recent"_qs);
    setFrameShape(QFrame::NoFrame);
    ScrollBars::apply(*this, Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(u"QListView { background: transparent; }"_qs);
    Accessibility::currentItemOnlyWhileFocused(this);
    connect(this, &QListView::clicked, this, &HomeRecentList::opened);
}

void HomeRecentList::keyPressEvent(QKeyEvent *event)
{
    if (ReturnKey::isPlain(event) && currentIndex().isValid()) {
        Q_EMIT opened(currentIndex());
        return;
    }
    QListView::keyPressEvent(event);
}

// --- HomeRecentTile ---

HomeRecentTile::HomeRecentTile(SessionListModel &sessions, QWidget *parent)
    : QWidget(parent)
    , m_sessions(sessions)
{
    setObjectName(u"HomeRecentTile"_qs);
    auto *column = FlushLayout::make<QVBoxLayout>(nullptr, 0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 18, 20, 8);
    header->setSpacing(10);
    header->addWidget(new BrandLabel(u"Recent"_qs, 18, BrandFont::heavy, -0.02, Brand::ink));
    header->addStretch(1);
    m_allSessions = new TextLinkButton(u"All sessions"_qs, Brand::muted);
    m_allSessions->setObjectName(u"AllSessions"_qs);
    header->addWidget(m_allSessions);
    m_search = new BentoSearchField(HomeFigures::searchPrompt(0), 190, true);
    header->addWidget(m_search);
    column->addLayout(header);

    m_body = new QStackedWidget;
    m_rowsPage = new QWidget;
    auto *rowsLayout = new QVBoxLayout(m_rowsPage);
    rowsLayout->setContentsMargins(12, 0, 12, 0);
    m_list = new HomeRecentList;
    m_model = new HomeRecentModel(sessions, this);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new RecentRow(2, int(kRowHeight), m_list));
    rowsLayout->addWidget(m_list);
    // Placed after the model is made, because a resize of the page runs fitRows, which uses it.
    // The page is watched since its height, not the list's content, sets the number of rows.
    m_rowsPage->installEventFilter(this);
    // Pages are addressed by number: Body's values are cast to and from the stack's index, so the
    // order rows, no results, empty must stay in step with the enum.
    m_body->addWidget(m_rowsPage);

    auto *noResults = new QWidget;
    auto *noResultsColumn = new QVBoxLayout(noResults);
    noResultsColumn->setSpacing(6);
    noResultsColumn->addStretch(1);
    // The query as typed may be as long as a dictation: two lines of it at most, so that it never
    // pushes the search field out of the window.
    m_noResults = new OverlayText(kfont(14, BrandFont::semibold, 0), 0, 2, std::nullopt);
    m_noResults->setObjectName(u"NoResults"_qs);
    m_noResults->setColor(Brand::muted);
    m_noResults->setAlignment(Qt::AlignHCenter);
    noResultsColumn->addWidget(m_noResults);
    m_clearSearch = new TextLinkButton(u"Clear search"_qs, Brand::orange);
    m_clearSearch->setObjectName(u"ClearSearch"_qs);
    noResultsColumn->addWidget(m_clearSearch, 0, Qt::AlignHCenter);
    noResultsColumn->addStretch(1);
    m_body->addWidget(noResults);

    auto *empty = new QWidget;
    auto *emptyRow = new QHBoxLayout(empty);
    emptyRow->setContentsMargins(24, 0, 24, 0);
    emptyRow->setSpacing(20);
    auto *face = new TavryImage(TavryImage::Style::face);
    face->setFixedSize(110, 110);
    emptyRow->addWidget(face, 0, Qt::AlignVCenter);
    auto *emptyText = new QVBoxLayout;
    emptyText->setSpacing(6);
    emptyText->addWidget(new BrandLabel(u"Nothing here yet"_qs, 18, BrandFont::heavy, -0.02, Brand::ink));
    m_hint = BrandLabel::wrapping(QString(), 13, BrandFont::regular, 0, Brand::muted);
    m_hint->setObjectName(u"EmptyHint"_qs);
    emptyText->addWidget(m_hint);
    emptyRow->addLayout(emptyText, 1);
    emptyRow->setAlignment(emptyText, Qt::AlignVCenter);
    m_body->addWidget(empty);
    // A body too low for its content still gets the height left; the tile's shape clips it. It
    // never gets less than two rows: one whole row, ring and all, and the next one for the arrow
    // keys to move to. Where the banners leave less, Home scrolls.
    m_body->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    m_body->setMinimumHeight(2 * int(kRowHeight));
    column->addWidget(m_body, 1);

    auto *tile = new Tile(Brand::white, Brand::ink, 0, std::nullopt, holder(column));
    tile->setContentFills(true);
    fill(this, tile);

    // The query goes to the model first, because refreshBody reads it and the result state back
    // from there.
    connect(m_search, &BentoSearchField::textChanged, this, [this](const QString &text) {
        m_sessions.setQuery(text);
        refreshBody();
    });
    connect(&m_sessions, &SessionListModel::searchStateChanged, this, &HomeRecentTile::refreshBody);
    // Clears the field and not the model, so that the text and the query empty together through
    // textChanged.
    connect(m_clearSearch, &QAbstractButton::clicked, this, [this] { m_search->setText(QString()); });
    connect(m_allSessions, &QAbstractButton::clicked, this, &HomeRecentTile::allSessionsRequested);
    connect(m_list, &HomeRecentList::opened, this, [this](const QModelIndex &index) {
        const QUuid id = index.data(SessionListModel::SessionIdRole).toUuid();
        if (!id.isNull())
            Q_EMIT sessionOpened(id);
    });
}

void HomeRecentTile::show(qint64 sessionCount, bool handsFree, const QString &shortcut, const QLocale &locale)
{
    m_hint->setText(HomeFigures::emptyHint(handsFree, shortcut));
    // The prompt is rewritten only when the count or the locale it is built from has changed. The
    // hint is set on each call, as it depends on the mode and the shortcut.
    if (sessionCount != m_count || locale != m_locale) {
        m_count = sessionCount;
        m_locale = locale;
        m_search->setPrompt(HomeFigures::searchPrompt(sessionCount, locale));
        m_search->lineEdit()->setAccessibleName(HomeFigures::searchPrompt(sessionCount, locale));
    }
    refreshBody();
}

HomeRecentTile::Body HomeRecentTile::body() const
{
    return Body(m_body->currentIndex());
}

void HomeRecentTile::refreshBody()
{
    // m_count is the number of sessions given to show(), independent of the search, so a search
    // without a match does not count as an empty history.
    const bool none = m_count == 0;
    m_allSessions->setVisible(!none);
    m_search->setVisible(!none);
    Body body = Body::rows;
    // No sessions at all outranks a search without results: the search field is hidden then, and a
    // page that offers to clear it would make no sense.
    if (none)
        body = Body::empty;
    else if (m_sessions.hasNoResults())
        body = Body::noResults;
    m_noResults->setText(HomeFigures::noResultsMessage(m_sessions.query()));
    m_body->setCurrentIndex(int(body));
}

void HomeRecentTile::fitRows()
{
    // A page 500 high gives 500 / 68, cut to 7 whole rows. setLimit returns early for the same
    // number, so dragging the window rebuilds the model only when a row more or less fits.
    m_model->setLimit(HomeFigures::recentRowCount(m_rowsPage->height()));
}

bool HomeRecentTile::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_rowsPage && event->type() == QEvent::Resize)
        fitRows();
    // The resize is observed and not consumed, so the page still gets it and lays out its list.
    return QWidget::eventFilter(watched, event);
}
