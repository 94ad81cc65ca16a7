/*
 * Draws the unlock announcement and runs its entrance. The measured heights of the texts decide
 * the layout, which fixes the widget's size once, in the constructor. The first show stamps a
 * start time from the shared animation clock, and each repaint turns the time since then into a
 * pose through the spring and paints everything under it. A frame timer drives the repaints until
 * the motion is over, while the shared clock's own signal causes repaints independently of it.
 */
#include "Features/Collection/CelebrationCard.h"

#include "Features/Collection/CollectionArt.h"
#include "Features/Collection/TavryStage.h"
#include "Utilities/Animation.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/ContinuousCorners.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr int padding = 22;
// 300 less 22 on either side leaves 256 for the texts.
constexpr qreal contentWidth = CelebrationCard::cardWidth - 2 * padding;
constexpr QSizeF artSize(200, 190);
constexpr qreal shadowBlur = 26;
constexpr qreal shadowOffset = 12;
// The entrance and the confetti are both over by then.
constexpr double animationSeconds = 2.2;

QFont labelFont()
{
    return kfont(11, BrandFont::heavy, 1.2 / 11);
}
QFont titleFont()
{
    return kfont(21, BrandFont::heavy, -0.02);
}
QFont reasonFont()
{
    return kfont(13, BrandFont::regular, 0);
}
QFont hintFont()
{
    return kfont(11, BrandFont::semibold, 0);
}

// Measuring and drawing share these flags, so a text breaks at the same places in both and fits
// the rectangle laid out for it.
constexpr int wrapped = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;

qreal textHeight(const QFont &font, const QString &text)
{
    // The huge height leaves only the width to limit the text, so long names and reasons wrap and
    // are measured in full.
    return std::ceil(QFontMetricsF(font).boundingRect(QRectF(0, 0, contentWidth, 1e6), wrapped, text).height());
}

// Three passes of a box blur over the alpha of `image`, about a Gaussian of `radius`.
void blurAlpha(QImage &image, int radius)
{
    const int w = image.width();
    const int h = image.height();
    // Holds the old values of one row or column while the image is overwritten, as the window
    // still needs those behind the current pixel. The longer side's length serves both directions.
    std::vector<int> line(size_t(std::max(w, h)));
    for (int pass = 0; pass < 3; ++pass) {
        for (int horizontal = 1; horizontal >= 0; --horizontal) {
            const int length = horizontal ? w : h;
            const int lines = horizontal ? h : w;
            for (int l = 0; l < lines; ++l) {
                auto at = [&](int i) -> uchar & { return horizontal ? image.scanLine(l)[i] : image.scanLine(i)[l]; };
                for (int i = 0; i < length; ++i)
                    line[size_t(i)] = at(i);
                int sum = 0;
                // The window spans 2 * radius + 1 values, 17 for a radius of 8; beyond either end
                // the edge value is repeated.
                for (int i = -radius; i <= radius; ++i)
                    sum += line[size_t(std::clamp(i, 0, length - 1))];
                for (int i = 0; i < length; ++i) {
                    at(i) = uchar(sum / (2 * radius + 1));
                    // Moving the window one step adds the value that enters and drops the one that
                    // leaves, so the work per pixel does not grow with the radius.
                    sum += line[size_t(std::min(i + radius + 1, length - 1))];
                    sum -= line[size_t(std::max(i - radius, 0))];
                }
            }
        }
    }
}
} // namespace

CelebrationCard::CelebrationCard(
    const Unlock &unlock, std::function<void()> onOpen, bool reduceMotion, QRandomGenerator *random, QWidget *parent)
    : QAbstractButton(parent)
    , m_unlock(unlock)
    , m_onOpen(std::move(onOpen))
    , m_reduceMotion(reduceMotion)
    , m_confetti(reduceMotion ? QList<Confetti::Piece>() : Confetti::make(random))
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringList { label(), title(unlock.character.name), unlock.reason, hint() }.join(u", "_qs));
    // Needs m_unlock already set, since its name and reason decide how many lines the card has to
    // hold.
    setFixedSize(sizeHint());
    m_frames.setInterval(16);
    connect(&m_frames, &QTimer::timeout, this, [this] {
        // The update below runs even on the tick that stops the timer, so a frame at rest is
        // always requested last.
        if (elapsed() >= animationSeconds)
            m_frames.stop();
        update();
    });
    connect(&AnimationClock::shared(), &AnimationClock::advanced, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_opened)
            return;
        // Set before the callback runs, so a click that arrives during it or later does nothing.
        m_opened = true;
        if (m_onOpen)
            m_onOpen();
    });
}

QString CelebrationCard::label()
{
    return tr("New Tavry unlocked");
}

QString CelebrationCard::title(const QString &name)
{
    return tr("You unlocked %1!").arg(name);
}

QString CelebrationCard::hint()
{
    return tr("Click to see your collection");
}

// The closed form of an underdamped spring, so any moment is computed directly, without stepping
// through the earlier ones. It first peaks near 0.29 s at about 1.08, then settles to 1.
double CelebrationCard::spring(double seconds)
{
    if (seconds <= 0)
        return 0;
    // By then it is within a millionth of rest: the entrance ends exactly in place.
    if (seconds >= animationSeconds)
        return 1;
    constexpr double response = 0.45;
    constexpr double damping = 0.62;
    const double omega = 2 * std::numbers::pi / response;
    const double decay = damping * omega;
    const double ringing = omega * std::sqrt(1 - damping * damping);
    return 1
        - std::exp(-decay * seconds) * (std::cos(ringing * seconds) + decay / ringing * std::sin(ringing * seconds));
}

// At 0 s the card is clear, at 0.85 of its size, with the artwork at 0.4 and turned -12 degrees.
// At the spring's peak of about 1.08 the card reaches 1.01, the artwork 1.05 and about 1 degree
// past upright; only the opacity is clamped, as it cannot exceed 1. With reduced motion the
// opacity alone follows the spring.
CelebrationCard::Pose CelebrationCard::pose(double seconds, bool reduceMotion)
{
    const double p = spring(seconds);
    Pose pose;
    pose.opacity = std::clamp(p, 0.0, 1.0);
    pose.scale = reduceMotion ? 1.0 : 0.85 + 0.15 * p;
    pose.artScale = reduceMotion ? 1.0 : 0.4 + 0.6 * p;
    pose.artRotation = reduceMotion ? 0.0 : -12 * (1 - p);
    return pose;
}

// Stacks the parts downwards, each starting a gap below the one before, so a text that wraps
// pushes down all that follows. Texts start at 30 + 22 = 52 and the artwork at 30 + (300 - 200) /
// 2 = 80. The card's height comes last, from where the hint ends.
CelebrationCard::Layout CelebrationCard::layout() const
{
    Layout l;
    const qreal left = margin + padding;
    qreal y = margin + padding;
    l.label = QRectF(left, y, contentWidth, textHeight(labelFont(), label().toUpper()));
    y = l.label.bottom() + 10;
    l.art = QRectF(margin + (cardWidth - artSize.width()) / 2, y, artSize.width(), artSize.height());
    y = l.art.bottom() + 14;
    l.title = QRectF(left, y, contentWidth, textHeight(titleFont(), title(m_unlock.character.name)));
    y = l.title.bottom() + 4;
    l.reason = QRectF(left, y, contentWidth, textHeight(reasonFont(), m_unlock.reason));
    y = l.reason.bottom() + 12;
    l.hint = QRectF(left, y, contentWidth, textHeight(hintFont(), hint()));
    y = l.hint.bottom() + padding;
    l.card = QRectF(margin, margin, cardWidth, y - margin);
    return l;
}

QSize CelebrationCard::sizeHint() const
{
    // The card's bottom edge already counts the upper margin, so only the lower one is added.
    return QSize(width, int(std::ceil(layout().card.bottom())) + margin);
}

void CelebrationCard::replay()
{
    m_startMs = AnimationClock::shared().nowMs();
    m_frames.start();
    update();
}

void CelebrationCard::showEvent(QShowEvent *event)
{
    QAbstractButton::showEvent(event);
    // A negative start means the entrance has never run; hiding and showing the card again does
    // not repeat it.
    if (m_startMs < 0)
        replay();
}

double CelebrationCard::elapsed() const
{
    if (m_startMs < 0)
        return 0;
    return double(AnimationClock::shared().nowMs() - m_startMs) / 1000.0;
}

const QImage &CelebrationCard::shadow(const QSize &card)
{
    // Room for the blur to spread: three passes of radius 8 reach 24 pixels, inside the 26 added
    // on each side.
    const int spread = int(shadowBlur);
    const QSize size = card + QSize(2 * spread, 2 * spread);
    // The blurred image is kept until the card's size changes, so frames of the entrance do not
    // blur it again.
    if (m_shadow.size() == size)
        return m_shadow;
    m_shadow = QImage(size, QImage::Format_Alpha8);
    m_shadow.fill(0);
    {
        // This painter ends with its block, before the blur works on the pixels directly.
        QPainter painter(&m_shadow);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(ContinuousCorners::roundedRect(QRectF(QPointF(spread, spread), QSizeF(card)), cornerRadius),
            QColor(0, 0, 0, int(0.22 * 255)));
    }
    blurAlpha(m_shadow, int(shadowBlur / 3));
    return m_shadow;
}

void CelebrationCard::paintEvent(QPaintEvent *)
{
    const double seconds = elapsed();
    const Pose now = pose(seconds, m_reduceMotion);
    const Layout l = layout();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setOpacity(now.opacity);
    const QPointF centre = QRectF(rect()).center();
    // Moving the origin to the centre and back makes the card grow from its middle, not from its
    // top left corner.
    painter.translate(centre);
    painter.scale(now.scale, now.scale);
    painter.translate(-centre);

    const QImage &blurred = shadow(l.card.size().toSize());
    // The image begins 26 outside the card because of its spread; the offset then lowers the
    // shadow by 12.
    painter.drawImage(l.card.topLeft() + QPointF(-shadowBlur, -shadowBlur + shadowOffset), blurred);
    painter.fillPath(ContinuousCorners::roundedRect(l.card, cornerRadius), Brand::white);

    painter.setFont(labelFont());
    painter.setPen(Brand::orange);
    painter.drawText(l.label, wrapped, label().toUpper());

    painter.save();
    // Turns and scales about the artwork's own centre, on top of the card's scale; restore() keeps
    // this from the texts below.
    painter.translate(l.art.center());
    painter.rotate(now.artRotation);
    painter.scale(now.artScale, now.artScale);
    painter.translate(-l.art.center());
    TavryStage::paint(painter, l.art, true, 24);
    CollectionArt::paint(painter, l.art, m_unlock.character, true, 8);
    painter.restore();

    painter.setFont(titleFont());
    painter.setPen(Brand::ink);
    painter.drawText(l.title, wrapped, title(m_unlock.character.name));
    painter.setFont(reasonFont());
    painter.setPen(Brand::muted);
    painter.drawText(l.reason, wrapped, m_unlock.reason);
    painter.setFont(hintFont());
    painter.setPen(Brand::subtle);
    painter.drawText(l.hint, wrapped, hint());

    // Painted last to lie over the card, still under the card's scale and opacity. The list is
    // empty with reduced motion.
    if (!m_confetti.isEmpty())
        Confetti::paint(painter, QPointF(centre.x(), margin + 160), m_confetti, seconds);
}
