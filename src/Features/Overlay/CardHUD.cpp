/*
 * Draws the large overlay card and rebuilds its content from AppState. rebuild() notes the
 * dictation state in m_shown, drops the old body and has listening(), processing(), inserted() or
 * error() make the new one; idle leaves no body, hence no size and no background shape. Smaller
 * changes avoid a rebuild: partial text goes to updateTranscript() or updateWordCount(), levels go
 * to the bars, and a changed hotkey lock goes through refresh(). Pointers into the body are null
 * when the present state has no such widget, so these updates check them first.
 */
#include "Features/Overlay/CardHUD.h"

#include "App/AppState.h"
#include "Features/Overlay/OverlayPieces.h"
#include "Models/LocalizedNumber.h"
#include "Models/Persona.h"
#include "Platform/Clipboard.h"
#include "Services/Account/WordCounter.h"
#include "Services/TranslationService.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/Chip.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FlushLayout.h"
#include "Utilities/OverlayText.h"
#include "Utilities/PillButton.h"
#include "Utilities/Symbols.h"
#include "Utilities/WaveBars.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {
// Together these allow at most 22 older words and 4 fresh ones.
constexpr int keptWords = 26;
constexpr int freshWords = 4;
constexpr qreal chipHeight = 30;
constexpr qreal chipGlyph = 13;
constexpr qreal chipSpacing = 5;
constexpr qreal cancelSide = 30;

// Shared by sizeHint() and paintEvent(), so the code is measured in the font it is drawn in.
QFont chipCodeFont()
{
    return kfont(12, BrandFont::heavy, 0);
}

// Hands the label back so that it can be named in the middle of an addWidget() call.
BrandLabel *named(BrandLabel *label, const QString &name)
{
    label->setObjectName(name);
    return label;
}

} // namespace

// --- TranslateChip ---

TranslateChip::TranslateChip(AppState &state, QWidget *parent)
    : QAbstractButton(parent)
    , m_state(state)
{
    setObjectName(u"translationChip"_qs);
    // The overlay never takes the keyboard from the application being dictated into.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QStringList names;
    for (const TranslationTarget target : TranslationService::offeredBy(m_state.translator().get()))
        names.append(displayName(target));
    // The last name is taken off the list to be joined with "and": three names read "A, B and C",
    // two read "A and B", and a single one stands alone.
    const QString last = names.size() > 1 ? names.takeLast() : QString();
    setToolTip(tr("Translate: click to switch between %1")
                   .arg(names.join(u", "_qs) + (last.isEmpty() ? QString() : u" and "_qs + last)));
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The next target the translator can carry out; off always is one.
        const QList<TranslationTarget> offered = TranslationService::offeredBy(m_state.translator().get());
        // The offer is read again at each click, so a translator changed since the chip was made
        // is respected. Targets that are not offered are stepped over.
        TranslationTarget target = next(m_state.translationTarget());
        while (!offered.contains(target))
            target = next(target);
        m_state.setTranslationTarget(target);
        // The chip brings itself up to date here and does not depend on its owner passing the
        // change on.
        refresh();
    });
    refresh();
}

QString TranslateChip::accessibleNameFor(TranslationTarget target)
{
    return target == TranslationTarget::off ? tr("Translate: off") : tr("Translating into %1").arg(displayName(target));
}

void TranslateChip::refresh()
{
    // isOn(), the size and the painting all work from this copy, so a target changed elsewhere
    // shows only after refresh().
    m_target = m_state.translationTarget();
    setText(isOn() ? rawValue(m_target).toUpper() : QString());
    setAccessibleName(accessibleNameFor(m_target));
    // The chip is wider with a code than without one, so the layout has to ask for its size again,
    // besides the repaint.
    updateGeometry();
    update();
}

QSize TranslateChip::sizeHint() const
{
    // Off, the width is the globe and 8 on both sides; on, it is the globe, a gap of 5, the code
    // and 10 on both sides. It is rounded up so nothing is cut: a globe 13.4 wide gives 13.4 + 16
    // = 29.4, so 30.
    const qreal padding = isOn() ? 10 : 8;
    qreal width = QFontMetricsF(Symbols::font(chipGlyph)).horizontalAdvance(Symbols::glyph(u"globe"_qs));
    if (isOn())
        width += chipSpacing + QFontMetricsF(chipCodeFont()).horizontalAdvance(text());
    return QSize(int(std::ceil(width + 2 * padding)), int(chipHeight));
}

void TranslateChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    p.fillPath(ContinuousCorners::capsule(r), isOn() ? Brand::orange : Brand::raised);
    p.setPen(isOn() ? Brand::white : Brand::dim);
    // The paddings, fonts and gap repeat those of sizeHint(); change them in both places, or the
    // content no longer sits evenly in the capsule.
    const qreal padding = isOn() ? 10 : 8;
    const QString globe = Symbols::glyph(u"globe"_qs);
    const qreal glyphWidth = QFontMetricsF(Symbols::font(chipGlyph)).horizontalAdvance(globe);
    p.setFont(Symbols::font(chipGlyph));
    p.drawText(QRectF(padding, 0, glyphWidth, r.height()), Qt::AlignCenter, globe);
    if (isOn()) {
        p.setFont(chipCodeFont());
        // The rectangle reaches past the right edge on purpose of nothing but room: the text is
        // left-aligned on one line, so only its start matters.
        p.drawText(QRectF(padding + glyphWidth + chipSpacing, 0, r.width(), r.height()),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
}

bool TranslateChip::hitButton(const QPoint &pos) const
{
    // Only the capsule takes clicks, not the corners around it. The half pixel moves the test from
    // a pixel's top left corner to its centre.
    return ContinuousCorners::capsule(QRectF(rect())).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

// --- CancelButton ---

CancelButton::CancelButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(u"cancel"_qs);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(tr("Cancel"));
    setAccessibleName(tr("Cancel dictation"));
}

QSize CancelButton::sizeHint() const
{
    return QSize(int(cancelSide), int(cancelSide));
}

void CancelButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Brand::raised);
    p.drawEllipse(QRectF(rect()));
    p.setPen(Brand::dim);
    p.setFont(Symbols::font(12));
    p.drawText(QRectF(rect()), Qt::AlignCenter, Symbols::glyph(u"xmark"_qs));
}

bool CancelButton::hitButton(const QPoint &pos) const
{
    // Measures from the pixel's centre to the circle's. At 30 px, pixel (0, 0) is about 20.5 away
    // and misses the radius of 15, while pixel (0, 15) is about 14.5 away and hits.
    const QPointF d = QPointF(pos) + QPointF(0.5, 0.5) - QRectF(rect()).center();
    return std::hypot(d.x(), d.y()) <= width() / 2.0;
}

// --- SkeletonLine ---

SkeletonLine::SkeletonLine(qreal fraction, QWidget *parent)
    : QWidget(parent)
    , m_fraction(fraction)
{
    // The widget takes the full width on offer, and lineWidth() then decides how much of it is
    // painted. The height stays at the hint's 9, the same number paintEvent() draws with.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SkeletonLine::sizeHint() const
{
    return QSize(100, 9);
}

void SkeletonLine::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(ContinuousCorners::roundedRect(QRectF(0, 0, lineWidth(), 9), 5), Brand::skeleton);
}

// --- CardHUD ---

CardHUD::CardHUD(AppState &state, Clock &clock, Clipboard &clipboard, QWidget *parent)
    : HUDContent(parent)
    , m_state(state)
    , m_clockSource(clock)
    , m_clipboard(clipboard)
    , m_outer(new QVBoxLayout(this))
{
    // At the card's width of 440 these margins leave 412 px for the body.
    m_outer->setContentsMargins(14, 14, 14, 14);
    m_outer->setSpacing(0);
    setBackground(Brand::ink, wentOutUntranslated(state) ? Brand::blush : Brand::mint,
        state.dictationState().is(DictationState::Kind::inserted));

    // Asks what the card has built, not what AppState says now, so the handlers below only update
    // widgets that belong to the body on show.
    const auto is = [this](DictationState::Kind kind) { return m_shown.is(kind); };
    connect(&state, &AppState::dictationStateChanged, this, &CardHUD::rebuild);
    connect(&state, &AppState::partialTranscriptChanged, this, [this, is] {
        if (is(DictationState::Kind::listening))
            updateTranscript();
        else if (is(DictationState::Kind::processing))
            updateWordCount();
    });
    // Each level update also runs refresh(), and that lets the hint follow a hotkey that is locked
    // or released while the user is talking.
    connect(&state, &AppState::audioLevelsChanged, this, [this] {
        if (m_bars)
            m_bars->setLevels(m_state.audioLevels());
        refresh();
    });
    // While listening, the chip is the only thing that shows the target and can change in place.
    // While processing, the target is part of the title, so the body is made anew.
    connect(&state, &AppState::translationTargetChanged, this, [this, is] {
        if (m_chip)
            m_chip->refresh();
        if (is(DictationState::Kind::processing))
            rebuild();
    });
    // The voice appears in both of these bodies: as a chip while listening, as the badge's icon
    // and the name in the title while processing.
    connect(&state, &AppState::activePersonaChanged, this, [this, is] {
        if (is(DictationState::Kind::listening) || is(DictationState::Kind::processing))
            rebuild();
    });
    // listening() makes a clock only when a start time is known, so a time that arrives or changes
    // later needs a new body.
    connect(&state, &AppState::dictationStartedAtChanged, this, [this, is] {
        if (is(DictationState::Kind::listening))
            rebuild();
    });
    // The summary may change after the inserted state is already on show; the result line, the
    // count and the preview all come from it.
    connect(&state, &AppState::lastInsertionChanged, this, [this, is] {
        if (is(DictationState::Kind::inserted))
            rebuild();
    });
    rebuild();
}

std::optional<CardHUD::TranscriptTail> CardHUD::transcriptTail(const QString &text)
{
    // Only the end is shown: walk back from it to the 26th word instead of splitting it all.
    QStringList kept;
    // Each round first skips blanks, then takes one word. For "a bc " the end moves from 5 to 4,
    // "bc" is kept, and the next round keeps "a". Only the space character separates words, and
    // runs of spaces come out as one.
    qsizetype end = text.size();
    while (end > 0 && kept.size() < keptWords) {
        while (end > 0 && text.at(end - 1) == u' ')
            --end;
        // Only blanks were left at the front; going on would keep an empty word.
        if (end == 0)
            break;
        qsizetype start = end;
        while (start > 0 && text.at(start - 1) != u' ')
            --start;
        // The walk runs backwards, so each word goes in front to restore the reading order.
        kept.prepend(text.mid(start, end - start));
        end = start;
    }
    if (kept.isEmpty())
        return std::nullopt;
    // With 30 words, 26 are kept and split is 22: words 5 to 26 are older, 27 to 30 fresh. With
    // three words split is 0, so older is empty and all three are fresh.
    const qsizetype split = std::max<qsizetype>(0, kept.size() - freshWords);
    TranscriptTail tail;
    tail.older = kept.mid(0, split).join(u' ');
    // The space belongs to the older part, so updateTranscript() can join the two parts as they
    // are.
    if (!tail.older.isEmpty())
        tail.older += u' ';
    tail.fresh = kept.mid(split).join(u' ');
    return tail;
}

QString CardHUD::placeholder()
{
    return tr("Start talking…");
}

QString CardHUD::hintText(const AppState &state)
{
    const HotkeyManager &hotkeys = state.hotkeyManager();
    // A locked hotkey keeps the dictation going without being held, so the hint names the keys to
    // press; otherwise letting go ends it.
    return hotkeys.isLocked() ? tr("Press %1 to finish").arg(hotkeys.currentCombo().displayString())
                              : tr("Release to insert");
}

QString CardHUD::writingLine(const AppState &state)
{
    // Shown verbatim: the voice's name and the language run into one line.
    const std::shared_ptr<Persona> voice = state.effectivePersona();
    // Without a voice and without translation this reads "Writing as you"; a target other than off
    // adds " in " and its name.
    QString line = u"Writing as "_qs + (voice ? voice->name() : u"you"_qs);
    if (state.translationTarget() != TranslationTarget::off)
        line += u" in "_qs + displayName(state.translationTarget());
    return line;
}

QString CardHUD::resultLine(const AppState &state)
{
    const auto summary = state.lastInsertion();
    // The clipboard case is tested first and wins even when an application name is known. A
    // missing summary or name falls back to "your app".
    if (summary && summary->copiedOnly)
        return tr("Copied to clipboard");
    return tr("Inserted into %1").arg(summary && summary->appName ? *summary->appName : tr("your app"));
}

QString CardHUD::wordsHeard(qint64 count)
{
    return tr("%1 words heard").arg(LocalizedNumber::plain(count));
}

QString CardHUD::words(qint64 count)
{
    return tr("%1 words").arg(LocalizedNumber::plain(count));
}

QColor CardHUD::resultInk() const
{
    return wentOutUntranslated(m_state) ? Brand::blushInk : Brand::mintInk;
}

void CardHUD::rebuild()
{
    // One copy serves the whole rebuild, so the kind, the error message and m_shown all come from
    // the same state.
    const DictationState dictation = m_state.dictationState();
    m_shown = dictation;
    // Remembers the lock that the hint is about to be built from; refresh() compares against it.
    m_locked = m_state.hotkeyManager().isLocked();
    const bool isInserted = dictation.is(DictationState::Kind::inserted);
    // Words that went out untranslated are no success: the card takes the warning's colours.
    const bool warned = wentOutUntranslated(m_state);
    setBackground(Brand::ink, warned ? Brand::blush : Brand::mint, isInserted);
    // Child widgets inherit this colour unless they set their own, so the text follows the change
    // from the dark card to the light one.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, isInserted ? resultInk() : Brand::white);
    setPalette(palette);

    if (m_body) {
        // Possibly inside one of its own buttons' clicks: let it go once that returns.
        m_outer->removeWidget(m_body);
        m_body->hide();
        // Leaves the card's tree at once, though the deletion waits for the event loop.
        m_body->setParent(nullptr);
        m_body->deleteLater();
    }
    // The old widgets are still alive at this point, so the guarded pointers have not cleared
    // themselves, and m_header is a plain pointer that never would. Without these resets, an
    // update could reach into the body just dropped.
    m_header = nullptr;
    m_title.clear();
    m_hint.clear();
    m_wordCount.clear();
    m_voiceChip = nullptr;
    m_hintLabel = nullptr;
    m_clock = nullptr;
    m_transcript = nullptr;
    m_chip = nullptr;
    m_cancel = nullptr;
    m_bars = nullptr;
    m_wordCountLabel = nullptr;
    m_skeleton = nullptr;
    m_preview = nullptr;
    m_copy = nullptr;
    m_message = nullptr;

    switch (dictation.kind()) {
    case DictationState::Kind::idle:
        // Set by hand, as the old body may outlive this call; a null body is what fittingSize()
        // and backgroundShape() test for.
        m_body = nullptr;
        break;
    case DictationState::Kind::listening:
        m_body = listening();
        break;
    case DictationState::Kind::processing:
        m_body = processing();
        break;
    case DictationState::Kind::inserted:
        m_body = inserted();
        break;
    case DictationState::Kind::error:
        m_body = error(dictation.message());
        break;
    }
    if (m_body) {
        m_outer->addWidget(m_body);
        m_body->show();
    }
    // The new body may need another height, so the size has to be asked for again as well as the
    // card repainted.
    updateGeometry();
    update();
}

QWidget *CardHUD::stack(QVBoxLayout *&column)
{
    // Made without a parent: rebuild() adds the body to m_outer, and with that the card becomes
    // its owner. The caller fills it through `column`.
    auto *body = new QWidget;
    column = FlushLayout::make<QVBoxLayout>(body, 12);
    return body;
}

QWidget *CardHUD::headerRow(QBoxLayout *&header)
{
    auto *widget = new QWidget;
    // The row is handed out through `header`. Callers pass m_header itself, so headerItems() can
    // later list what they put in.
    header = FlushLayout::make<QHBoxLayout>(nullptr, 10);
    widget->setLayout(header);
    return widget;
}

QWidget *CardHUD::listening()
{
    QVBoxLayout *column = nullptr;
    QWidget *body = stack(column);

    QWidget *header = headerRow(m_header);
    auto *mark = new PulseDot(40, Brand::orange);
    mark->setObjectName(u"recordingMark"_qs);
    mark->setSymbol(u"mic.fill"_qs, 17, Brand::white);
    m_header->addWidget(mark, 0, Qt::AlignVCenter);
    m_title = tr("Listening");
    m_header->addWidget(
        named(new BrandLabel(m_title, 15, BrandFont::heavy, 0, std::nullopt), u"title"_qs), 0, Qt::AlignVCenter);
    // Without a start time the header simply has no clock; dictationStartedAtChanged rebuilds the
    // body once there is one.
    if (const auto started = m_state.dictationStartedAt()) {
        m_clock = new ElapsedClock(*started, m_clockSource, kfont(13, BrandFont::semibold, 0), Brand::dim);
        m_clock->setObjectName(u"clock"_qs);
        m_header->addWidget(m_clock, 0, Qt::AlignVCenter);
    }
    // Takes up the free width, so the switch, the voice and the cancel button sit at the right
    // end.
    m_header->addStretch(1);
    m_chip = new TranslateChip(m_state);
    m_header->addWidget(m_chip, 0, Qt::AlignVCenter);
    if (const std::shared_ptr<Persona> voice = m_state.effectivePersona()) {
        const ChipColors colors = voice->chipColors();
        m_voiceChip = new Chip(voice->name(), voice->iconName(), colors.bg, colors.ink, 12);
        m_voiceChip->setObjectName(u"voiceChip"_qs);
        m_header->addWidget(m_voiceChip, 0, Qt::AlignVCenter);
    }
    m_cancel = new CancelButton;
    // If cancelling changes the dictation state, rebuild() can run inside this very click, which
    // is why the old body is not deleted on the spot.
    connect(m_cancel, &QAbstractButton::clicked, &m_state, &AppState::cancelDictation);
    m_header->addWidget(m_cancel, 0, Qt::AlignVCenter);
    column->addWidget(header);

    auto *box = new RoundedBox(Brand::raised, 18, 16, 14);
    box->setObjectName(u"transcriptBox"_qs);
    m_transcript = new OverlayText(kfont(17, BrandFont::medium, -0.01), 3, 0, std::nullopt);
    m_transcript->setObjectName(u"transcript"_qs);
    // Keeps the box from shrinking while it holds just the placeholder or a few words.
    m_transcript->setMinimumHeight(52);
    box->layout()->addWidget(m_transcript);
    column->addWidget(box);
    // Must follow the creation of m_transcript, since updateTranscript() returns without doing
    // anything when there is none.
    updateTranscript();

    auto *levels = new QWidget;
    auto *levelRow = FlushLayout::make<QHBoxLayout>(nullptr, 12);
    levelRow->setContentsMargins(4, 0, 4, 0);
    levels->setLayout(levelRow);
    m_bars = new WaveBars(m_state.audioLevels(), Brand::orange, 30, 3, 3);
    m_bars->setObjectName(u"levelBars"_qs);
    levelRow->addWidget(m_bars, 0, Qt::AlignVCenter);
    levelRow->addStretch(1);
    m_hint = hintText(m_state);
    m_hintLabel = named(new BrandLabel(m_hint, 11, BrandFont::semibold, 0, Brand::dim), u"hint"_qs);
    levelRow->addWidget(m_hintLabel, 0, Qt::AlignVCenter);
    column->addWidget(levels);
    return body;
}

void CardHUD::updateTranscript()
{
    if (!m_transcript)
        return;
    if (const auto tail = transcriptTail(m_state.partialTranscript())) {
        const QString text = tail->older + tail->fresh;
        // The range covers the older words and their trailing space in the dim colour; what lies
        // beyond it, the fresh words, takes the white set next.
        m_transcript->setText(text, { { 0, int(tail->older.size()), Brand::dim } });
        m_transcript->setColor(Brand::white);
    } else {
        // No words yet, or only blanks: the prompt stands in and is dim as a whole.
        m_transcript->setText(placeholder());
        m_transcript->setColor(Brand::dim);
    }
}

QWidget *CardHUD::processing()
{
    QVBoxLayout *column = nullptr;
    QWidget *body = stack(column);

    QWidget *header = headerRow(m_header);
    const std::shared_ptr<Persona> voice = m_state.effectivePersona();
    // The badge carries the voice's own icon, or the sparkles when no voice is in effect.
    auto *glyph = new SymbolBadge(voice ? voice->iconName() : u"sparkles"_qs, 16, Brand::skyLight, Brand::navy, 36);
    glyph->setObjectName(u"glyph"_qs);
    m_header->addWidget(glyph, 0, Qt::AlignVCenter);
    m_title = writingLine(m_state);
    m_header->addWidget(
        named(new BrandLabel(m_title, 14, BrandFont::heavy, 0, std::nullopt), u"writing"_qs), 0, Qt::AlignVCenter);
    m_header->addStretch(1);
    auto *dots = new ThinkingDots(Brand::skyLight);
    dots->setObjectName(u"thinkingDots"_qs);
    m_header->addWidget(dots, 0, Qt::AlignVCenter);
    column->addWidget(header);

    auto *box = new RoundedBox(Brand::raised, 16, 14, 14);
    box->setObjectName(u"skeleton"_qs);
    box->layout()->setSpacing(8);
    // In a content width of 300 px the lines come out 276, 234 and 162 long, like a paragraph
    // running out.
    for (const qreal fraction : { 0.92, 0.78, 0.54 })
        box->layout()->addWidget(new SkeletonLine(fraction));
    m_skeleton = box;
    column->addWidget(box);

    m_wordCountLabel = named(new BrandLabel(QString(), 11, BrandFont::semibold, 0, Brand::dim), u"wordsHeard"_qs);
    m_wordCountLabel->setContentsMargins(4, 0, 4, 0);
    column->addWidget(m_wordCountLabel);
    // The label starts out empty; this call fills or hides it, and needs m_wordCountLabel to be
    // set already.
    updateWordCount();
    return body;
}

void CardHUD::updateWordCount()
{
    if (!m_wordCountLabel)
        return;
    const qint64 count = WordCounter::wordCount(m_state.partialTranscript());
    // A count of zero gives an empty text and hides the label, so no blank row is left. As this
    // changes the height the card needs, the geometry is announced as changed below.
    m_wordCount = count >= 1 ? wordsHeard(count) : QString();
    m_wordCountLabel->setText(m_wordCount);
    m_wordCountLabel->setAccessibleName(m_wordCount);
    m_wordCountLabel->setVisible(count >= 1);
    updateGeometry();
}

QList<SkeletonLine *> CardHUD::skeletonLines() const
{
    // The lines are looked up in the skeleton box, not stored; outside processing there is no box
    // and the list is empty.
    return m_skeleton ? m_skeleton->findChildren<SkeletonLine *>() : QList<SkeletonLine *>();
}

QWidget *CardHUD::inserted()
{
    const auto summary = m_state.lastInsertion();
    QVBoxLayout *column = nullptr;
    QWidget *body = stack(column);

    QWidget *header = headerRow(m_header);
    const bool warned = wentOutUntranslated(m_state);
    auto *glyph = warned ? new SymbolBadge(u"exclamationmark"_qs, 16, Brand::white, Brand::orange, 36)
                         : new SymbolBadge(u"checkmark"_qs, 16, Brand::white, Brand::forest, 36);
    glyph->setObjectName(u"glyph"_qs);
    m_header->addWidget(glyph, 0, Qt::AlignVCenter);
    m_title = resultLine(m_state);
    m_header->addWidget(
        named(new BrandLabel(m_title, 14, BrandFont::heavy, 0, std::nullopt), u"result"_qs), 0, Qt::AlignVCenter);
    m_header->addStretch(1);
    // Without a summary the card still builds, with a count of 0 and an empty preview.
    m_wordCount = words(summary ? summary->words : 0);
    m_header->addWidget(
        named(new BrandLabel(m_wordCount, 12, BrandFont::bold, 0, resultInk()), u"words"_qs), 0, Qt::AlignVCenter);
    column->addWidget(header);
    // The summary is dereferenced here without a check of its own: this relies on
    // wentOutUntranslated() being true only when the last insertion carries that message.
    if (warned) {
        // The words went out untranslated: said here, where the user is looking.
        column->addWidget(named(
            BrandLabel::wrapping(*summary->untranslated, 12, BrandFont::semibold, 0, resultInk()), u"untranslated"_qs));
    }

    auto *box = new RoundedBox(Brand::white, 16, 14, 12);
    box->setObjectName(u"previewBox"_qs);
    m_preview = new OverlayText(kfont(14, BrandFont::regular, 0), 2, 3, std::nullopt);
    m_preview->setObjectName(u"preview"_qs);
    m_preview->setColor(Brand::ink);
    m_preview->setText(summary ? summary->preview : QString());
    box->layout()->addWidget(m_preview);
    column->addWidget(box);

    m_copy = new PillButton(tr("Copy"), { Brand::white, Brand::ink, PillButtonStyle::Size::small, false, true });
    m_copy->setObjectName(u"copy"_qs);
    m_copy->setSymbol(u"doc.on.doc"_qs);
    m_copy->setFocusPolicy(Qt::NoFocus);
    connect(m_copy, &QAbstractButton::clicked, this, &CardHUD::copyPreview);
    column->addWidget(m_copy, 0, Qt::AlignLeft);
    return body;
}

void CardHUD::copyPreview()
{
    // Read again at the click and not captured when the button was made. What gets copied is the
    // summary's preview string itself, not the lines the widget has room for.
    const auto summary = m_state.lastInsertion();
    if (!summary)
        return;
    // Plain text only: none of the markers of an insertion, and nothing restored afterwards.
    m_clipboard.setContents({ { u"text/plain"_qs, summary->preview.toUtf8() } });
}

QWidget *CardHUD::error(const QString &message)
{
    auto *body = new QWidget;
    auto *errorRow = FlushLayout::make<QHBoxLayout>(nullptr, 12);
    body->setLayout(errorRow);
    // The row is the whole body here, and it is still registered as the header so that
    // headerItems() covers errors too.
    m_header = errorRow;
    auto *glyph = new SymbolBadge(u"exclamationmark"_qs, 16, Brand::white, Brand::orange, 36);
    glyph->setObjectName(u"glyph"_qs);
    errorRow->addWidget(glyph, 0, Qt::AlignVCenter);
    m_message = new OverlayText(kfont(14, BrandFont::semibold, 0), 0, 0, std::nullopt);
    m_message->setObjectName(u"message"_qs);
    m_message->setText(message);
    // The message takes all the width the badge leaves and wraps within it, which is what makes
    // the card's height depend on its width.
    errorRow->addWidget(m_message, 1, Qt::AlignVCenter);
    errorRow->addStretch(0);
    return body;
}

void CardHUD::refresh()
{
    // Catches a state that changed without the card having been rebuilt for it; the new body then
    // includes the right hint, so nothing else is left to do.
    if (m_shown != m_state.dictationState()) {
        rebuild();
        return;
    }
    // Only the listening body has a hint, and it needs a new text only when the lock differs from
    // the one it was written for.
    if (!m_shown.is(DictationState::Kind::listening) || m_state.hotkeyManager().isLocked() == m_locked)
        return;
    // The two values were just found to differ, so flipping the stored one makes it equal to the
    // hotkey's.
    m_locked = !m_locked;
    m_hint = hintText(m_state);
    if (m_hintLabel)
        m_hintLabel->setText(m_hint);
}

QSize CardHUD::fittingSize() const
{
    if (!m_body)
        return QSize(0, 0);
    // Wrapped text needs more height the narrower it is, so the layout is asked for its height at
    // exactly 440 px; a body without such text gives its plain hint.
    const int height
        = m_outer->hasHeightForWidth() ? m_outer->totalHeightForWidth(cardWidth) : m_outer->totalSizeHint().height();
    return QSize(cardWidth, height);
}

QPainterPath CardHUD::backgroundShape() const
{
    // With no body there is nothing to paint behind, so the path is empty.
    if (!m_body)
        return {};
    return ContinuousCorners::roundedRect(QRectF(rect()), cornerRadius());
}

QStringList CardHUD::headerItems() const
{
    return HUDContent::itemNames(m_header);
}
