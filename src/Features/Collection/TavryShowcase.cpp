/*
 * Lays a dimmed backdrop and a card with one character over the parent, and keeps mouse and
 * keyboard to itself until its owner acts on closeRequested. In ShowcaseArt the pointer sets the
 * target of a SpringPoint, a timer steps that spring, and a repaint turns its value into a
 * ShowcaseTilt through which shadow and picture are drawn. TavryShowcase::build() makes the card
 * and makes it anew when a resize changes the art's height; the share image is rendered once and
 * passed to each new card. Blurred shadows are cached because making them on every repaint would
 * be slow.
 */
#include "Features/Collection/TavryShowcase.h"

#include "Features/Collection/CollectionArt.h"
#include "Features/Collection/ShareCard.h"
#include "Features/Collection/TavryStage.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FocusChain.h"
#include "Utilities/PillButton.h"
#include "Utilities/RoundedBox.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr qreal artWidth = 440;
// The white card's corners; its shadow follows them.
constexpr qreal cardRadius = 34;

qreal radians(qreal degrees)
{
    return degrees * std::numbers::pi / 180;
}

// A soft copy of the picture's outline in black: scaled down and back up smoothly, twice, which
// spreads each edge over about `radius` points.
QImage blurredOutline(const QImage &picture, qreal radius)
{
    if (picture.isNull())
        return {};
    QImage outline = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        // The block ends the painter before the outline is scaled. SourceIn keeps the alpha
        // already there and replaces the colour, so what was opaque turns black and what was clear
        // stays clear.
        QPainter painter(&outline);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(outline.rect(), Qt::black);
    }
    // A radius of 18 gives 4 / 18 = 0.22, so 392 pixels shrink to 87 and are stretched back. A
    // radius of 4 or less gives 1 and no blur.
    const qreal factor = std::clamp<qreal>(4.0 / std::max<qreal>(radius, 1), 0.05, 1);
    // At least one pixel each way, since scaling to an empty size would give a null image.
    const QSize small = (QSizeF(outline.size()) * factor).toSize().expandedTo(QSize(1, 1));
    QImage soft = outline.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .scaled(outline.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The pixel size matches the picture's, so with the same ratio both cover the same area in
    // points.
    soft.setDevicePixelRatio(picture.devicePixelRatio());
    return soft;
}

} // namespace

// Takes the pointer's place relative to the centre, about -0.5 to 0.5 on each axis. The middle of
// the right edge, (0.5, 0), gives a yaw of 11 degrees, an offset of (7, 0) and a shadow offset of
// (-10, 14): the shadow slides against the picture.
ShowcaseTilt ShowcaseTilt::at(QPointF tilt)
{
    ShowcaseTilt result;
    result.yawDegrees = tilt.x() * 22;
    result.pitchDegrees = tilt.y() * -16;
    result.offset = QPointF(tilt.x() * 14, tilt.y() * 10);
    // The exact comparison works because the spring lands on its target exactly when it comes to
    // rest; see SpringPoint::step().
    const bool resting = tilt.x() == 0 && tilt.y() == 0;
    result.shadowOpacity = resting ? 0.08 : 0.18;
    result.shadowOffset = QPointF(tilt.x() * -20, 14 - tilt.y() * 10);
    return result;
}

QTransform ShowcaseTilt::transform(const QRectF &frame, qreal perspective) const
{
    // A point (x, y, 0) about the centre is turned about the vertical axis by the yaw, then
    // about the horizontal axis by the pitch, and projected towards an eye `distance` away.
    // Qt 6.4's QTransform::rotate has no distance to the plane, so the projection is built by
    // hand: for a flat picture it is one 3 × 3 homography.
    const qreal a = radians(yawDegrees);
    const qreal b = radians(pitchDegrees);
    // A larger perspective brings the eye nearer and strengthens the effect: a side of 440 at 0.5
    // puts it 880 away. The lower bound keeps the division from reaching zero.
    const qreal distance = std::max(frame.width(), frame.height()) / std::max<qreal>(perspective, 0.01);
    // After both turns the point lies at x' = r00 x and y' = r10 x + r11 y, with depth z = r20 x +
    // r21 y. The other matrix entries are zero or would multiply the starting depth of 0.
    const qreal r00 = std::cos(a);
    const qreal r10 = std::sin(a) * std::sin(b);
    const qreal r11 = std::cos(b);
    const qreal r20 = -std::sin(a) * std::cos(b);
    const qreal r21 = std::sin(b);
    // QTransform multiplies row vectors, so the rows hold the factors of x, y and 1. The third
    // column gives the divisor 1 - z / distance, which enlarges what turns towards the eye. The
    // centre stays where it is.
    const QTransform projection(r00, r10, -r20 / distance, 0, r11, -r21 / distance, 0, 0, 1);
    const QPointF centre = frame.center();
    // Products apply from left to right: the centre moves to the origin, the projection acts
    // there, and the last step moves it back with the offset added.
    return QTransform::fromTranslate(-centre.x(), -centre.y()) * projection
        * QTransform::fromTranslate(centre.x() + offset.x(), centre.y() + offset.y());
}

// A spring with unit mass: a smaller response is quicker, and a damping of 1 just avoids
// overshoot. The art's 0.35 and 0.7 give a stiffness of about 322 and a friction of about 25, so
// it overshoots slightly. The response must not be zero.
SpringPoint::SpringPoint(qreal response, qreal damping)
    : m_stiffness(std::pow(2 * std::numbers::pi / response, 2))
    , m_friction(4 * std::numbers::pi * damping / response)
{ }

void SpringPoint::jumpTo(QPointF value)
{
    m_value = value;
    m_target = value;
    // Left over, the old velocity would carry the value off its target at the next step.
    m_velocity = QPointF();
}

bool SpringPoint::step(qreal seconds)
{
    // Small fixed steps keep the integration stable whatever the frame rate.
    constexpr qreal dt = 1.0 / 240;
    // The last step takes the remainder: 0.016 s is three steps of 1/240 s and one of 0.0035 s.
    for (qreal left = seconds; left > 0; left -= dt) {
        const qreal h = std::min(dt, left);
        const QPointF force = (m_target - m_value) * m_stiffness - m_velocity * m_friction;
        // The velocity changes first and the new one moves the value. Moving with the old velocity
        // would feed energy into the spring and make it less stable.
        m_velocity += force * h;
        m_value += m_velocity * h;
    }
    const QPointF gap = m_target - m_value;
    // Gap and speed must both be small, because a spring swinging through its target has no gap
    // but is still moving.
    if (std::abs(gap.x()) < 1e-4 && std::abs(gap.y()) < 1e-4 && std::abs(m_velocity.x()) < 1e-3
        && std::abs(m_velocity.y()) < 1e-3) {
        jumpTo(m_target);
        return false;
    }
    return true;
}

ShowcaseArt::ShowcaseArt(const CollectionEntry &entry, int artHeight, bool reduceMotion, QWidget *parent)
    : QWidget(parent)
    , m_entry(entry)
    , m_reduceMotion(reduceMotion)
    , m_spring(0.35, 0.7)
{
    setFixedSize(int(artWidth), artHeight);
    // Without tracking, moves would arrive only while a button is held down.
    setMouseTracking(true);
    setAccessibleName(CollectionArt::accessibleLabel(entry.character, entry.unlocked));
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, &ShowcaseArt::frame);
}

void ShowcaseArt::pointerAt(std::optional<QPointF> position)
{
    // With reduced motion the target is never set and the timer never starts, so the picture does
    // not follow the pointer.
    if (m_reduceMotion)
        return;
    // At x = 330 on a width of 440 the target is 0.25. No position means the centre, which is the
    // resting pose.
    m_spring.setTarget(position ? QPointF(position->x() / width() - 0.5, position->y() / height() - 0.5) : QPointF());
    if (!m_timer.isActive()) {
        // Started afresh only when the timer was idle, so the idle time does not count as part of
        // the first frame.
        m_clock.start();
        m_timer.start();
    }
}

void ShowcaseArt::settle()
{
    // Skips the rest of the motion and shows its end pose directly.
    m_spring.jumpTo(m_spring.target());
    m_timer.stop();
    update();
}

void ShowcaseArt::frame()
{
    // A stalled frame counts as 0.1 s at most, so the motion goes on from where it was instead of
    // leaping ahead.
    const qreal seconds = std::min<qreal>(m_clock.restart() / 1000.0, 0.1);
    if (!m_spring.step(seconds))
        m_timer.stop();
    // Also needed after the final step, which still moves the value onto its target.
    update();
}

void ShowcaseArt::mouseMoveEvent(QMouseEvent *event)
{
    pointerAt(event->position());
}

void ShowcaseArt::leaveEvent(QEvent *)
{
    pointerAt(std::nullopt);
}

void ShowcaseArt::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame(rect());
    // Painted before any transform is set, so the stage stays still while the picture tilts above
    // it.
    TavryStage::paint(painter, frame, m_entry.unlocked, 28);

    constexpr qreal inset = 24;
    const QRectF area = frame.adjusted(inset, inset, -inset, -inset);
    const qreal ratio = devicePixelRatioF();
    // The widget's size is fixed, so a changed pixel ratio, as on another screen, is what makes
    // the cached picture stale. The shadow is made from it and must be renewed with it.
    if (m_picture.isNull() || !qFuzzyCompare(m_picture.devicePixelRatio(), ratio)) {
        m_picture = CollectionArt::picture(m_entry.character, m_entry.unlocked, area.size().toSize(), ratio);
        m_shadow = blurredOutline(m_picture, 18);
    }
    const ShowcaseTilt tilt = ShowcaseTilt::at(m_spring.value());
    const QTransform turned = tilt.transform(frame);
    painter.save();
    // The shift comes after the turn, so it moves the shadow in screen directions. Passing true
    // adds to the painter's present transform instead of replacing it. The shadow goes first so
    // that the picture covers it.
    painter.setTransform(turned * QTransform::fromTranslate(tilt.shadowOffset.x(), tilt.shadowOffset.y()), true);
    painter.setOpacity(tilt.shadowOpacity);
    painter.drawImage(area.topLeft(), m_shadow);
    painter.restore();
    painter.save();
    painter.setTransform(turned, true);
    painter.drawImage(area.topLeft(), m_picture);
    painter.restore();
}

TavryShowcase::TavryShowcase(
    const CollectionEntry &entry, bool reduceMotion, const ShareCardButtons::Environment &share, QWidget *parent)
    : QWidget(parent)
    , m_entry(entry)
    , m_reduceMotion(reduceMotion)
    , m_shareEnvironment(share)
{
    // Mouse events stop here instead of travelling on to the parent beneath.
    setAttribute(Qt::WA_NoMousePropagation);
    setAccessibleName(entry.unlocked ? entry.character.name : u"Locked"_qs);
    // The share card is drawn once for the showcase, never on a repaint.
    if (entry.unlocked)
        m_shareImage = renderShareCard(entry.character, entry.share);
    if (parent)
        setGeometry(parent->rect());
    // Comes after the geometry is set, because the art's height is worked out from height().
    build();
}

int TavryShowcase::artHeight(int offeredHeight)
{
    // Leaves 300 points for the rest: a height of 600 gives 300 for the art, 480 or less gives
    // 180, and 700 or more gives 400.
    return std::clamp(offeredHeight - 300, 180, 400);
}

void TavryShowcase::build()
{
    const int art = artHeight(height());
    // Runs on every resize, so the card is kept while the art's height stays the same, for
    // instance above 700.
    if (art == m_builtFor)
        return;
    m_builtFor = art;
    // Asked before the card is deleted, since the focus goes with the button that held it.
    const bool hadFocus = m_card && m_card->isAncestorOf(focusWidget());
    // The art, labels and buttons are the card's children and go with it, so the members pointing
    // at them have to be set again below.
    delete m_card;

    auto *card = new RoundedBox(Brand::white, cardRadius, 24, 24, this);
    m_card = card;
    m_card->setObjectName(u"ShowcaseCard"_qs);
    // Leaves 24 points on either side of the art.
    m_card->setFixedWidth(int(artWidth) + 48);
    QVBoxLayout *column = card->column();

    m_art = new ShowcaseArt(m_entry, art, m_reduceMotion, m_card);
    column->addWidget(m_art, 0, Qt::AlignHCenter);

    column->addSpacing(20);
    const bool unlocked = m_entry.unlocked;
    m_name = BrandLabel::wrapping(
        unlocked ? m_entry.character.name : u"Locked"_qs, 34, BrandFont::heavy, -0.03, std::nullopt, m_card);
    m_name->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_name);
    column->addSpacing(8);
    BrandLabel *detail = unlocked
        ? BrandLabel::wrapping(m_entry.detail, 14, BrandFont::semibold, 0, Brand::orange, m_card)
        : BrandLabel::wrapping(m_entry.detail, 15, BrandFont::regular, 0, Brand::muted, m_card);
    detail->setAlignment(Qt::AlignHCenter);
    column->addWidget(detail);
    if (!unlocked && m_entry.footnote) {
        column->addSpacing(8);
        BrandLabel *footnote = BrandLabel::wrapping(*m_entry.footnote, 13, BrandFont::bold, 0, Brand::orange, m_card);
        footnote->setAlignment(Qt::AlignHCenter);
        column->addWidget(footnote);
    }

    column->addSpacing(18);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    // Cleared because a locked entry makes no share buttons, and the old pointer would outlive its
    // object.
    m_shareButtons = nullptr;
    if (unlocked) {
        m_shareButtons
            = new ShareCardButtons(m_entry.character, m_entry.share, m_shareImage, m_shareEnvironment, m_card);
        buttons->addWidget(m_shareButtons, 0, Qt::AlignTop);
    }
    m_close = new PillButton(u"Close"_qs, { Brand::paper, Brand::ink, PillButtonStyle::Size::small }, m_card);
    connect(m_close, &QAbstractButton::clicked, this, &TavryShowcase::closeRequested);
    buttons->addWidget(m_close, 0, Qt::AlignTop);
    buttons->addStretch(1);
    column->addLayout(buttons);

    m_card->adjustSize();
    m_card->move((width() - m_card->width()) / 2, (height() - m_card->height()) / 2);
    m_card->installEventFilter(this);
    // A child added to a parent that is already visible stays hidden until it is shown.
    m_card->show();
    // Close is there for locked and unlocked entries alike, so it can take over the focus from
    // whichever control had it.
    if (hadFocus)
        m_close->setFocus();
}

void TavryShowcase::resizeEvent(QResizeEvent *)
{
    build();
    // build() may have kept the old card, which then still has to be centred in the new size.
    m_card->adjustSize();
    m_card->move((width() - m_card->width()) / 2, (height() - m_card->height()) / 2);
}

bool TavryShowcase::eventFilter(QObject *watched, QEvent *event)
{
    // A line that comes or goes under the buttons ("Image copied.") changes the card's height:
    // the card grows or shrinks at its bottom and keeps its top, so its rows never move and are
    // never pressed together.
    if (watched == m_card && event->type() == QEvent::LayoutRequest) {
        const int top = m_card->y();
        // Brings the layout up to date first, so that adjustSize() works from the new content.
        m_card->layout()->activate();
        m_card->adjustSize();
        // In a height of 600, a card at 20 that grows to 590 moves up to 10. One taller than the
        // showcase starts at 0; the inner maximum keeps the clamp's upper bound from falling below
        // its lower one.
        m_card->move(m_card->x(), std::clamp(top, 0, std::max(0, height() - m_card->height())));
        // The shadow is painted by the showcase, not the card, so the showcase must repaint when
        // the card changes size.
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void TavryShowcase::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Brand::withOpacity(Qt::black, 0.35));
    // The card's soft shadow, 12 points down, made once per card size.
    constexpr int blur = 30;
    // The image is 30 points larger on each side to give the blur room: a card 488 wide needs one
    // 548 wide.
    if (m_cardShadow.isNull() || m_cardShadow.size() != m_card->size() + QSize(2 * blur, 2 * blur)) {
        QImage shape(m_card->size() + QSize(2 * blur, 2 * blur), QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        QPainter shapePainter(&shape);
        shapePainter.setRenderHint(QPainter::Antialiasing);
        shapePainter.fillPath(
            ContinuousCorners::roundedRect(QRectF(QPointF(blur, blur), QSizeF(m_card->size())), cardRadius), Qt::black);
        shapePainter.end();
        m_cardShadow = blurredOutline(shape, blur);
    }
    painter.setOpacity(0.18);
    // Moving back by the 30-point border lines the shape up with the card, before the 12 points
    // down.
    painter.drawImage(m_card->pos() + QPoint(-blur, 12 - blur), m_cardShadow);
}

void TavryShowcase::takeKeyboard()
{
    m_close->setFocus(Qt::OtherFocusReason);
}

bool TavryShowcase::event(QEvent *event)
{
    // Every key belongs to the showcase while it is up: the window's shortcuts wait, except the
    // application's own commands (Quit).
    if (event->type() == QEvent::ShortcutOverride
        && !FocusChain::isApplicationCommand(*static_cast<QKeyEvent *>(event))) {
        // An accepted ShortcutOverride makes Qt deliver the key as an ordinary key press instead
        // of triggering a shortcut.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

// Receives the keys that the focused control leaves unhandled. Escape closes only without
// modifiers.
void TavryShowcase::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
        Q_EMIT closeRequested();
    // Nothing under the showcase is reached from the keyboard.
    event->accept();
}

bool TavryShowcase::focusNextPrevChild(bool next)
{
    // Tab and Shift+Tab go round the card's own controls.
    FocusChain::cycle(this, next);
    // Reports the move as handled, so Qt does not look for the next widget outside the showcase.
    return true;
}

// Presses that the card and its children ignore arrive here too, so the position has to be checked
// against the card.
void TavryShowcase::mousePressEvent(QMouseEvent *event)
{
    // A click on the dimmed backdrop closes; one on the card does nothing.
    if (!m_card->geometry().contains(event->position().toPoint()))
        Q_EMIT closeRequested();
}
