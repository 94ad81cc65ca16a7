/*
 * Paints the sign-in code as a row of boxes while an invisible line edit over them takes the
 * input. Text changes in the field and focus changes, seen through an event filter, both lead to
 * refreshRing(), which fades the ring towards the active box and asks for a repaint. Painting
 * reads the digits afresh from the field, so there is no second copy of the code to keep in step.
 */
#include "Features/Account/CodeBoxes.h"

#include "Features/Account/SignInCode.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FocusRing.h"

#include <QEvent>
#include <QPainter>

namespace {
// m_ring in the header has six entries, so the code length has to stay at six: more boxes would
// index past the array, fewer would leave null entries that the constructor dereferences.
constexpr int boxCount = SignInCode::length;
constexpr qreal spacing = 10;
constexpr int boxHeight = 64;
constexpr qreal cornerRadius = 16;
constexpr qreal ringWidth = 2;
constexpr int ringMs = 120;
constexpr int minimumBoxWidth = 36;

// The field the code is typed into: present and focusable, but drawing nothing, its caret
// included, since the boxes show what it holds.
class HiddenCodeField final : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

protected:
    void paintEvent(QPaintEvent *) override { }
};
} // namespace

CodeBoxes::CodeBoxes(std::optional<bool> highlight, QWidget *parent)
    : QWidget(parent)
    , m_highlight(highlight)
    , m_field(new HiddenCodeField(this))
{
    setObjectName(u"CodeBoxes"_qs);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusProxy(m_field);

    m_field->setObjectName(u"codeField"_qs);
    m_field->setAccessibleName(u"6-digit sign-in code"_qs);
    m_field->setFrame(false);
    m_field->setPlaceholderText(QString());
    // These hints steer an on-screen keyboard and don't filter what is typed or pasted; digit()
    // and activeIndex() clean the text when they read it.
    m_field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    m_field->setContextMenuPolicy(Qt::DefaultContextMenu);
    QPalette palette = m_field->palette();
    for (const QPalette::ColorRole role :
        { QPalette::Text, QPalette::Base, QPalette::Highlight, QPalette::HighlightedText, QPalette::PlaceholderText })
        palette.setColor(role, Qt::transparent);
    m_field->setPalette(palette);
    m_field->setAutoFillBackground(false);
    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::textChanged, this, [this] {
        refreshRing();
        update();
    });

    for (int i = 0; i < boxCount; ++i)
        m_ring[i] = std::make_unique<AnimatedValue>(0.0, this);
    // refreshRing() starts a fade, and the jump after it puts each ring at its end value, so the
    // first paint shows no animation.
    refreshRing();
    for (auto &ring : m_ring)
        ring->jumpTo(ring->target());
}

QString CodeBoxes::digit(int index) const
{
    const QString digits = SignInCode::clean(code());
    return index >= 0 && index < digits.size() ? digits.mid(index, 1) : QString();
}

std::optional<int> CodeBoxes::activeIndex() const
{
    const bool ring = m_highlight.value_or(m_field->hasFocus());
    if (!ring)
        return std::nullopt;
    // Two digits give index 2, the third box; six would give 6 and are held at 5.
    return std::min<int>(int(SignInCode::clean(code()).size()), boxCount - 1);
}

QSize CodeBoxes::sizeHint() const
{
    return QSize(int(boxCount * 56 + (boxCount - 1) * spacing), boxHeight);
}

QSize CodeBoxes::minimumSizeHint() const
{
    return QSize(int(boxCount * minimumBoxWidth + (boxCount - 1) * spacing), boxHeight);
}

QRectF CodeBoxes::boxRect(int index) const
{
    const qreal width = (qreal(this->width()) - (boxCount - 1) * spacing) / boxCount;
    return QRectF(index * (width + spacing), 0, width, boxHeight);
}

void CodeBoxes::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(kfont(30, BrandFont::heavy, 0));
    for (int i = 0; i < boxCount; ++i) {
        const QRectF box = boxRect(i);
        p.fillPath(ContinuousCorners::roundedRect(box, cornerRadius), Brand::white);
        if (const qreal ring = m_ring[i]->value(); ring > 0) {
            // The fading opacity applies to the ring alone; restore() undoes it before the digit
            // is drawn.
            p.save();
            p.setOpacity(ring);
            FocusRing::paintRounded(p, box, cornerRadius);
            p.restore();
        }
        p.setPen(Brand::ink);
        p.drawText(box, Qt::AlignCenter, digit(i));
    }
}

void CodeBoxes::resizeEvent(QResizeEvent *event)
{
    m_field->setGeometry(rect());
    QWidget::resizeEvent(event);
}

bool CodeBoxes::eventFilter(QObject *watched, QEvent *event)
{
    // Qt has already moved the focus when it sends these events, so hasFocus() in activeIndex()
    // gives the new state.
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        refreshRing();
    return QWidget::eventFilter(watched, event);
}

void CodeBoxes::refreshRing()
{
    const std::optional<int> active = activeIndex();
    for (int i = 0; i < boxCount; ++i) {
        // An empty optional equals no index, so without an active box all rings fade out.
        const qreal target = active == i ? 1.0 : 0.0;
        // Comparing targets leaves a running fade alone instead of restarting it at each
        // keystroke.
        if (m_ring[i]->target() != target)
            m_ring[i]->animateTo(target, ringMs);
    }
    update();
}
