#include "Utilities/Sheet.h"

#include "Utilities/Accessibility.h"
#include "Utilities/Brand.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FocusChain.h"
#include "Utilities/SoftShadow.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <optional>

namespace {

struct ShadowLook
{
    int reach;
    qreal opacity;
    int offsetY;
};

ShadowLook shadowLook(Sheet::Presentation presentation)
{
    return presentation == Sheet::Presentation::sheet ? ShadowLook { 10, 0.30, 10 } : ShadowLook { 6, 0.22, 6 };
}

} // namespace

// The layer that covers the sheet's window while the sheet shows: it dims the window (for a
// sheet), draws the card's shadow and rounded face, and takes every click, wheel turn and key
// that the card leaves, so nothing behind it is reached, by assistive technology neither.
class SheetLayer final : public QWidget
{
public:
    SheetLayer(Sheet *sheet, QWidget *window)
        : QWidget(window)
        , m_sheet(sheet)
    {
        setObjectName(u"sheetLayer"_qs);
        setAttribute(Qt::WA_NoMousePropagation);
        setFocusPolicy(Qt::NoFocus);
        // Nothing under the layer is read as on the screen while it shows.
        Accessibility::coverWhileShown(this);
        hide();
        window->installEventFilter(this);
    }
    ~SheetLayer() override { m_dying = true; }

    bool isDying() const { return m_dying; }

    void attach(QWidget *window)
    {
        if (parentWidget() == window)
            return;
        if (parentWidget())
            parentWidget()->removeEventFilter(this);
        setParent(window);
        window->installEventFilter(this);
    }

    // Covers the window and puts the card where it belongs.
    void place()
    {
        if (!parentWidget())
            return;
        setGeometry(parentWidget()->rect());
        const QSize card = m_sheet->size();
        const int margin = Sheet::windowMargin;
        const auto within = [](int value, int low, int high) { return std::clamp(value, low, std::max(low, high)); };
        QPoint at(within((width() - card.width()) / 2, margin, width() - margin - card.width()),
            within((height() - card.height()) / 2, margin, height() - margin - card.height()));
        m_arrow.reset();
        QWidget *anchor = m_sheet->m_anchor;
        if (m_sheet->presentation() == Sheet::Presentation::popover && anchor && inSameWindow(anchor)) {
            const QRect control(anchor->mapTo(parentWidget(), QPoint(0, 0)), anchor->size());
            at.setX(within(control.center().x() + 1 - card.width() / 2, margin, width() - margin - card.width()));
            at.setY(control.bottom() + 1 + Sheet::anchorGap);
            bool below = true;
            if (at.y() + card.height() > height() - margin
                && control.top() - Sheet::anchorGap - card.height() >= margin) {
                at.setY(control.top() - Sheet::anchorGap - card.height());
                below = false;
            }
            // The arrow points at the control's middle, kept clear of the card's rounded corners.
            const qreal inset = m_sheet->cornerRadius() + Sheet::arrowWidth / 2.0;
            const qreal x = std::clamp(qreal(control.center().x() + 1 - at.x()), inset, card.width() - inset);
            m_arrow = Arrow { x, below };
        }
        m_sheet->move(at);
        update();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
            place();
        return QWidget::eventFilter(watched, event);
    }

    bool event(QEvent *event) override
    {
        // Every key belongs to the card while it shows: the window's shortcuts wait. The
        // application's own commands (Quit) do not belong to the window, and go on.
        if (event->type() == QEvent::ShortcutOverride
            && !FocusChain::isApplicationCommand(*static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
        return QWidget::event(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Sheet::Presentation presentation = m_sheet->presentation();
        if (presentation == Sheet::Presentation::sheet)
            painter.fillRect(rect(), Brand::withOpacity(Qt::black, Sheet::dimOpacity));
        const QRect card = m_sheet->geometry();
        const qreal radius = m_sheet->cornerRadius();
        const ShadowLook look = shadowLook(presentation);
        if (m_shadowSize != card.size()) {
            m_shadow = SoftShadow::image(card.size(), radius, look.reach, look.opacity);
            m_shadowSize = card.size();
        }
        const int margin = SoftShadow::margin(look.reach);
        painter.drawImage(card.topLeft() + QPoint(-margin, -margin + look.offsetY), m_shadow);
        QPainterPath face = ContinuousCorners::roundedRect(QRectF(card), radius);
        if (m_arrow) {
            const qreal x = card.left() + m_arrow->x;
            const qreal base = m_arrow->below ? card.top() + 1 : card.top() + card.height() - 1;
            const qreal tip
                = m_arrow->below ? card.top() - Sheet::arrowHeight : card.top() + card.height() + Sheet::arrowHeight;
            QPainterPath arrow;
            arrow.moveTo(x - Sheet::arrowWidth / 2.0, base);
            arrow.lineTo(x, tip);
            arrow.lineTo(x + Sheet::arrowWidth / 2.0, base);
            arrow.closeSubpath();
            face = face.united(arrow);
        }
        painter.fillPath(face, m_sheet->cardColor());
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        // A popover closes at a click outside it, and the click goes no further.
        if (m_sheet->presentation() == Sheet::Presentation::popover
            && !m_sheet->geometry().contains(event->position().toPoint()))
            m_sheet->reject();
    }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }
    void mouseMoveEvent(QMouseEvent *event) override { event->accept(); }
    void wheelEvent(QWheelEvent *event) override { event->accept(); }
    void keyPressEvent(QKeyEvent *event) override { event->accept(); }
    void keyReleaseEvent(QKeyEvent *event) override { event->accept(); }

    // Tab and Shift+Tab go round the card's own controls.
    bool focusNextPrevChild(bool next) override
    {
        FocusChain::cycle(m_sheet, next);
        return true;
    }

private:
    bool inSameWindow(QWidget *widget) const { return widget->window() == parentWidget()->window(); }

    struct Arrow
    {
        qreal x; // from the card's left edge
        bool below; // the card hangs below its control, the arrow on its top edge
    };

    Sheet *m_sheet;
    std::optional<Arrow> m_arrow;
    QImage m_shadow;
    QSize m_shadowSize;
    bool m_dying = false;
};

Sheet::Sheet(QWidget *presenter, Presentation presentation)
    : QDialog(presenter)
    , m_presentation(presentation)
    , m_presenter(presenter)
    , m_cardColor(presentation == Presentation::sheet ? Brand::paper : Brand::white)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, m_cardColor);
    palette.setColor(QPalette::WindowText, Brand::ink);
    setPalette(palette);
    setAutoFillBackground(false);
}

Sheet::~Sheet()
{
    if (m_layer && !m_layer->isDying()) {
        m_layer->hide();
        m_layer->deleteLater();
    }
}

void Sheet::setCardColor(const QColor &color)
{
    m_cardColor = color;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, color);
    setPalette(palette);
    if (m_layer)
        m_layer->update();
}

qreal Sheet::cornerRadius() const
{
    return m_presentation == Presentation::sheet ? sheetRadius : popoverRadius;
}

QWidget *Sheet::backdrop() const
{
    return m_layer;
}

void Sheet::setVisible(bool visible)
{
    // Without a window on the screen to lie in (the main window closed to the tray, say), it comes
    // as a window of its own, drawn on its card's colour.
    const bool inWindow = m_presenter && (m_layer || m_presenter->window()->isVisible());
    if (visible && !inWindow)
        setAutoFillBackground(true);
    if (visible && !isVisible() && inWindow) {
        QWidget *window = m_presenter->window();
        if (!m_layer) {
            m_layer = new SheetLayer(this, window);
            // The sheet goes with the view that presented it.
            connect(m_presenter, &QObject::destroyed, m_layer, [layer = m_layer] { delete layer.data(); });
        } else {
            m_layer->attach(window);
        }
        if (parentWidget() != m_layer)
            setParent(m_layer, Qt::Widget);
        m_returnFocus = window->focusWidget();
        m_layer->place();
        m_layer->show();
        m_layer->raise();
    }
    QDialog::setVisible(visible);
    if (!m_layer || m_layer->isDying())
        return;
    if (visible) {
        m_layer->place();
        focusFirst();
        return;
    }
    m_layer->hide();
    // The keyboard goes back where it was before the sheet came.
    if (m_returnFocus && m_returnFocus->isVisible() && m_returnFocus->isEnabled())
        m_returnFocus->setFocus(Qt::OtherFocusReason);
}

void Sheet::focusFirst()
{
    QWidget *target = m_initialFocus && isAncestorOf(m_initialFocus) ? m_initialFocus.data() : nullptr;
    if (!target) {
        const QList<QWidget *> stops = FocusChain::stops(this);
        target = stops.isEmpty() ? this : stops.first();
    }
    target->setFocus(Qt::OtherFocusReason);
}

void Sheet::showEvent(QShowEvent *event)
{
    // Placed by its layer, not by the dialog's own placement beside its parent.
    QWidget::showEvent(event);
}

void Sheet::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    if (m_layer && m_layer->isVisible())
        m_layer->place();
}
