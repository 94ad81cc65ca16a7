/*
 * Draws the strip of navigation controls over the window's content and leaves the router to decide
 * which one looks selected. A click only asks the router to go to a tab; the router's tabChanged
 * then runs showSelection, which sets the flag on the pills and the avatar. The shared base class
 * eases that flag into a value from 0 to 1, and both paint methods blend their colours by it. The
 * bar has no layout of its own: place() positions the wordmark, the pill group and the avatar by
 * hand at each resize.
 */
#include "Features/MainWindow/TopBar.h"

#include "Utilities/Accessibility.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/Color.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FocusRing.h"
#include "Utilities/RoundedBox.h"
#include "Utilities/Wordmark.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

#include <cmath>

namespace {

constexpr int selectionMs = 180;
// The bar is 14 + 56 = 70 px high, and its controls are centred on the lower 56, at y = 14 + 28 =
// 42.
constexpr int topPadding = 14;
constexpr int barHeight = 56;
constexpr int leadingPadding = 42;
constexpr int trailingPadding = 18;
constexpr int itemSpacing = 14;

// Qt offers an object to the installed factories when it first needs an accessible interface. Null
// for anything but a navigation button leaves the object to the other factories and to Qt's own
// interfaces.
QAccessibleInterface *navigationFactory(const QString &, QObject *object)
{
    if (auto *button = qobject_cast<NavigationButton *>(object))
        return new SelectableButtonAccessible(button, [button] { return button->isSelected(); });
    return nullptr;
}

} // namespace

NavigationButton::NavigationButton(QWidget *parent)
    : QAbstractButton(parent)
    , m_selection(0, this)
{
    // A function-local static runs its initialiser once, with the first button made, so later
    // buttons do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(navigationFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void NavigationButton::setSelected(bool selected)
{
    // showSelection calls this on the pills and the avatar at each tab change, so a button that
    // keeps its state must neither restart its animation nor announce a change.
    if (m_selected == selected)
        return;
    m_selected = selected;
    m_selection.animateTo(selected ? 1 : 0, selectionMs);
    // The event says which state bit changed, not its new value. A screen reader then asks the
    // interface, which reads m_selected, so the flag has to be set before the event goes out.
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    update();
}

void NavigationButton::keyPressEvent(QKeyEvent *event)
{
    // Auto-repeats go to the base class instead, so holding Return clicks once.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

TabPill::TabPill(AppRouter::Tab tab, QWidget *parent)
    : NavigationButton(parent)
    , m_tab(tab)
{
    setText(rawValue(tab));
    setAccessibleName(text());
    setObjectName(text() + QStringLiteral("Pill"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TabPill::sizeHint() const
{
    // The font has to match the one in paintEvent. The text gets 16 px on each side and 7 px above
    // and below, and rounding up keeps a fractional width from being cut: 41.3 + 32 gives 74.
    const QFontMetricsF metrics(kfont(13, BrandFont::semibold, 0));
    return { int(std::ceil(metrics.horizontalAdvance(text()) + 32)), int(std::ceil(metrics.height() + 14)) };
}

void TabPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule(rect());
    const qreal t = selection();
    // Halfway through the easing, at t = 0.5, the ink capsule is half opaque and the text is
    // midway between body and white.
    if (t > 0)
        painter.fillPath(ContinuousCorners::capsule(capsule), Brand::withOpacity(Brand::ink, t));
    const QColor textColor = Color::mix(Brand::body, Brand::white, t);
    painter.setPen(textColor);
    painter.setFont(kfont(13, BrandFont::semibold, 0));
    painter.drawText(capsule, Qt::AlignCenter | Qt::TextSingleLine, text());
    if (hasFocus())
        FocusRing::paintCapsule(painter, capsule);
}

bool TabPill::hitButton(const QPoint &pos) const
{
    // The corners of the rectangle outside the capsule do not take clicks. The half pixel tests
    // the centre of the pixel rather than its top left corner.
    return ContinuousCorners::capsule(QRectF(rect())).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

AvatarButton::AvatarButton(UserIdentity identity, QWidget *parent)
    : NavigationButton(parent)
    , m_identity(std::move(identity))
{
    setObjectName(QStringLiteral("AccountAvatar"));
    setAccessibleName(QStringLiteral("Account"));
    setToolTip(QStringLiteral("Account"));
    setFixedSize(36, 36);
}

void AvatarButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF whole(rect());
    const qreal t = selection();
    if (t > 0) {
        painter.setBrush(Brand::withOpacity(Brand::paper, t));
        painter.drawEllipse(whole);
        // A 2 px ring inside the circle's edge.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Brand::withOpacity(Brand::orange, t), 2));
        painter.drawEllipse(whole.adjusted(1, 1, -1, -1));
        // The pen is cleared again, or the disc below would get the orange outline too.
        painter.setPen(Qt::NoPen);
    }
    const QRectF disc = whole.adjusted(2, 2, -2, -2);
    painter.setBrush(Brand::ink);
    painter.drawEllipse(disc);
    painter.setPen(Brand::white);
    painter.setFont(kfont(13, BrandFont::bold, 0));
    painter.drawText(disc, Qt::AlignCenter | Qt::TextSingleLine, initials());
    if (hasFocus())
        FocusRing::paintCapsule(painter, whole);
}

bool AvatarButton::hitButton(const QPoint &pos) const
{
    // Tests the distance from the centre against a radius of 18. Pixel (0, 0) is about 24.7 px
    // away and misses; pixel (18, 0) is about 17.5 px away and hits.
    const QPointF centre = QRectF(rect()).center();
    const QPointF offset = QPointF(pos) + QPointF(0.5, 0.5) - centre;
    return std::hypot(offset.x(), offset.y()) <= width() / 2.0;
}

TopBar::TopBar(AppRouter &router, UserIdentity identity, QWidget *parent)
    : QWidget(parent)
    , m_router(router)
    , m_wordmark(new Wordmark(19, Brand::ink, this))
    , m_group(new RoundedBox(Brand::white, RoundedBox::capsule, this)) // the white capsule behind the pills
{
    setObjectName(QStringLiteral("TopBar"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *pills = new QHBoxLayout(m_group);
    pills->setContentsMargins(4, 4, 4, 4);
    pills->setSpacing(2);
    // The order of allCases sets the order of the pills on screen, in m_pills and for the
    // keyboard.
    for (AppRouter::Tab tab : allCases<AppRouter::Tab>()) {
        if (tab == AppRouter::Tab::account)
            continue; // reached through the avatar only
        auto *pill = new TabPill(tab, m_group);
        pills->addWidget(pill);
        m_pills.append(pill);
        connect(pill, &QAbstractButton::clicked, this, [this, tab] { m_router.go(tab); });
    }
    // Made after the pills, so that it follows them in the window's keyboard order from the start.
    m_avatar = new AvatarButton(std::move(identity), this);
    connect(m_avatar, &QAbstractButton::clicked, this, [this] { m_router.go(AppRouter::Tab::account); });
    // Keyboard order follows the eye: the pills from left to right, then the avatar.
    for (qsizetype i = 1; i < m_pills.size(); ++i)
        setTabOrder(m_pills.at(i - 1), m_pills.at(i));
    // last() needs a pill to exist, so the tabs must include one besides account.
    setTabOrder(m_pills.last(), m_avatar);
    connect(&m_router, &AppRouter::tabChanged, this, &TopBar::showSelection);
    // The signal reports later changes only, so the starting tab is shown by hand.
    showSelection();
    setFixedHeight(topPadding + barHeight);
}

void TopBar::showSelection()
{
    for (TabPill *pill : m_pills)
        pill->setSelected(pill->tab() == m_router.tab());
    m_avatar->setSelected(m_router.tab() == AppRouter::Tab::account);
}

QSize TopBar::sizeHint() const
{
    return { leadingPadding + m_wordmark->sizeHint().width() + itemSpacing + m_group->sizeHint().width() + itemSpacing
            + m_avatar->width() + trailingPadding,
        topPadding + barHeight };
}

QSize TopBar::minimumSizeHint() const
{
    return sizeHint();
}

void TopBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void TopBar::place()
{
    const int middle = topPadding + barHeight / 2;
    const QSize mark = m_wordmark->sizeHint();
    m_wordmark->setGeometry(leadingPadding, middle - mark.height() / 2, mark.width(), mark.height());
    m_avatar->move(width() - trailingPadding - m_avatar->width(), middle - m_avatar->height() / 2);
    const QSize group = m_group->sizeHint();
    // Centred on the whole width, not on the space between the wordmark and the avatar: in a 900
    // px bar, a 420 px group starts at x = 240.
    m_group->setGeometry((width() - group.width()) / 2, middle - group.height() / 2, group.width(), group.height());
}
